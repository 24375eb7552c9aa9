// Entries from the caller build the same file, byte for byte, as the HTML text format builds
// from their equivalent text; pairs without an equivalent text, or that the encoding cannot
// hold, fail naming the pair.
#include "sources/entry_feed.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver.h"
#include "driver/recording_reporter.h"
#include "support/equivalent_text.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::EquivalentText;
using test::Pairs;
using test::WithoutDate;

// Gives the pairs in order and returns false once they run out; it has no way to rewind and keeps
// a reference, so the Pairs must outlive the feed.
class PairFeed final : public EntryFeed {
 public:
  explicit PairFeed(const Pairs& pairs) : pairs_(pairs) {}
  bool Next(std::string& key, std::string& content) override {
    if (next_ == pairs_.size()) return false;
    key = pairs_[next_].first;
    content = pairs_[next_].second;
    ++next_;
    return true;
  }

 private:
  const Pairs& pairs_;
  size_t next_ = 0;
};

// name becomes the instance suffix; indexK and recordK become the index and record block sizes of
// the request.
struct FeedCase {
  const char* name;
  int32_t encoding;
  bool caseSensitive, stripKey;
  uint32_t indexK, recordK;
};

class EntryFeedTest : public ::testing::TestWithParam<FeedCase> {
 protected:
  // Builds one file with the suite's options; the reporter is reset first, so its lines hold only
  // this build's log.
  BuildOutcome Build(const std::string& target, EntryFeed* feed, const std::string& source) {
    const FeedCase& c = GetParam();
    BuildRequest request;
    request.sourcePath = source;
    request.targetPath = target;
    request.sourceFormat = kFormatQuollaHtml;
    request.encodingItem = c.encoding;
    request.keyCaseSensitive = c.caseSensitive;
    request.stripKey = c.stripKey;
    request.indexBlockK = c.indexK;
    request.recordBlockK = c.recordK;
    request.title = std::u16string(1, u'T');  // not assigned from a literal: see above
    request.threads = 2;
    request.entries = feed;
    reporter = test::RecordingReporter{};
    return RunBuild(request, reporter);
  }

  test::TempDir dir;
  test::RecordingReporter reporter;
};

// Unsorted keys, equal keys, case and punctuation twins, empty and multi-line contents,
// non-ASCII text the encoding holds, and enough entries for many blocks.
Pairs SamplePairs() {
  // The loop adds w0 to w3999, each exactly once, because 7919 and 4000 share no factor: i = 1
  // gives w3919 and i = 2 gives 15838 % 4000 = 3838. Contents run from 0 to 299 'x's.
  Pairs pairs{{"zebra", "<b>striped</b>"},
              {"Apple", "red\r\nsecond line"},
              {"apple", ""},
              {"a-pple", "with a dash"},
              {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87 text\nLF only"},
              {"zebra", "second zebra"},
              {"  spaced key ", "content </> inside a line"}};
  for (int i = 0; i < 4000; ++i)
    pairs.emplace_back(std::string("w").append(std::to_string(i * 7919 % 4000)),
                       std::string(i % 300, 'x'));
  return pairs;
}

TEST_P(EntryFeedTest, SameBytesAsTheEquivalentTextBuild) {
  const Pairs pairs = SamplePairs();
  const std::string source = dir.File("equivalent.txt");
  ASSERT_TRUE(test::WriteAllBytes(source, EquivalentText(pairs, GetParam().encoding)));
  // The reference build reads the equivalent text from a file, with no feed.
  const BuildOutcome text = Build(dir.File("text.qlx"), nullptr, source);
  ASSERT_EQ(text.verdict, BuildVerdict::Succeeded);
  const std::vector<std::string> textLog = reporter.lines;

  PairFeed feed(pairs);
  // The source path names no file, so success shows that a build with a feed never reads it.
  const BuildOutcome fed = Build(dir.File("fed.qlx"), &feed, dir.File("no_such_source.txt"));
  ASSERT_EQ(fed.verdict, BuildVerdict::Succeeded) << reporter.Log();
  EXPECT_EQ(fed.statistics.entries, pairs.size());
  // Both parts that WithoutDate returns are compared, so the files must match byte for byte once
  // the date is set aside.
  const auto expected = WithoutDate(test::ReadAllBytes(dir.File("text.qlx")));
  const auto actual = WithoutDate(test::ReadAllBytes(dir.File("fed.qlx")));
  EXPECT_EQ(actual.first, expected.first);
  ASSERT_FALSE(expected.second.empty());
  EXPECT_TRUE(actual.second == expected.second);
  // No spool files may be left behind after either build.
  EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
  // The log too, the times aside: the source size is the equivalent text's.
  ASSERT_EQ(reporter.lines.size(), textLog.size());
  // Lines starting "Time used" vary from run to run; every other line must match at the same
  // index.
  for (size_t i = 0; i < textLog.size(); ++i)
    if (!textLog[i].starts_with("Time used")) {
      EXPECT_EQ(reporter.lines[i], textLog[i]);
    }
}

// Entries are numbered from 1 and named with their key in parentheses; a "</>" line is rejected
// whether it is ended by CRLF or LF, and mid-content or last.
TEST_P(EntryFeedTest, PairsWithoutEquivalentTextFailNamingThePair) {
  const std::pair<Pairs, std::string> cases[] = {
      {{{"a", "x"}, {"", "y"}}, "Entry 2 (): the key is empty"},
      {{{"a\nb", "x"}}, "Entry 1 (a\nb): the key holds a line break"},
      {{{"a", "x\r\n</>\r\nmore"}}, "Entry 1 (a): the content holds a line \"</>\""},
      {{{"a", "x\n</>"}}, "Entry 1 (a): the content holds a line \"</>\""},
  };
  for (const auto& [pairs, line] : cases) {
    PairFeed feed(pairs);
    EXPECT_EQ(Build(dir.File("bad.qlx"), &feed, "").verdict, BuildVerdict::NoVerdict);
    // The guard keeps lines[1] from being read when the count check has already failed.
    EXPECT_EQ(reporter.lines.size(), 3u);
    if (reporter.lines.size() == 3) {
      EXPECT_EQ(reporter.lines[1], line + "\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.qlx")));
    EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
  }
}

// Block sizes as small as 1 and 2 force many index blocks over the 4007 sample pairs, and the GBK
// case also keeps case and key spacing.
INSTANTIATE_TEST_SUITE_P(
    Options, EntryFeedTest,
    ::testing::Values(FeedCase{"Utf8Defaults", kEncodingUtf8, false, true, 32, 64},
                      FeedCase{"Utf16SmallBlocks", kEncodingUtf16, false, true, 1, 16},
                      FeedCase{"GbkCaseSensitiveUnstripped", kEncodingGbk, true, false, 2, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// The second key is one that the expected message says GBK cannot hold; the failure carries the
// SourceContent code and the entry's number and key.
TEST(EntryFeed, WordTheEncodingCannotHoldFailsNamingIt) {
  test::TempDir dir;
  const Pairs pairs{{"ok", "x"}, {"\xd9\x83", "Arabic"}};
  PairFeed feed(pairs);
  BuildRequest request;
  request.targetPath = dir.File("gbk.qlx");
  request.sourceFormat = kFormatQuollaHtml;
  request.encodingItem = kEncodingGbk;
  request.entries = &feed;
  test::RecordingReporter reporter;
  const BuildOutcome outcome = RunBuild(request, reporter);
  EXPECT_EQ(outcome.verdict, BuildVerdict::NoVerdict);
  EXPECT_EQ(outcome.error.code, BuildErrorCode::SourceContent);
  EXPECT_EQ(outcome.error.message, "Entry 2 (\xd9\x83): cannot be written in GBK");
}

}  // namespace
}  // namespace qlx
