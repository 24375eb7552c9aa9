// Tests of the KDic reader: entries and their compact contents, skipped lines, result codes
// with their positions, byte-order marks, double-byte text and cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/kdic_reader.h"
#include "sources/source_test_util.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ContentText;
using test::FileBytes;
using test::FileBytesOf;
using test::HeldContent;
using test::LoadBytes;
using test::Stored;
using test::Units;

// Writes each source into its own temporary directory and loads it as KDic with the twin's code
// page.
template <class C>
class KDicReader : public ::testing::Test {
 protected:
  // The callback defaults to empty; CancelIsSeenEveryThousandEntries passes one that cancels.
  test::LoadedSource<C> Load(const std::vector<uint8_t>& bytes,
                             const ProgressCallbackFn& callback = {}) {
    return LoadBytes<C>(dir_, bytes, kFormatKDic, test::kTwinCodePage<C>, callback);
  }
  // Each character becomes one unit of C, so positions below count sizeof(C) bytes per character.
  test::LoadedSource<C> Load(const std::string& ascii) { return Load(FileBytesOf<C>(ascii)); }
  test::TempDir dir_;
};
TYPED_TEST_SUITE(KDicReader, test::Twins);

TYPED_TEST(KDicReader, ConvertsTheAppleLine) {
  using C = TypeParam;
  // 21 units in all, CR LF included, which the progress check at the end relies on.
  const auto loaded = this->Load("apple\ta <red> fruit\r\n");
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, Units<C>("apple"));
  EXPECT_EQ(entries[0].sortKey, Units<C>("apple"));
  // "`1`apple`2`a &lt;red&gt; fruit" is 30 units, then the NUL unit.
  EXPECT_EQ(ContentText<C>(HeldContent(loaded.job.store, entries[0])),
            Stored<C>("`1`apple`2`a &lt;red&gt; fruit"));
  EXPECT_EQ(entries[0].contentSize, 31 * sizeof(C));
  EXPECT_EQ(HeldContent(loaded.job.store, entries[0]).size(), entries[0].contentSize);
  EXPECT_TRUE(loaded.job.contentsInMemory);
  // The position has passed the whole file, line end included.
  EXPECT_EQ(loaded.progress.position, 21 * sizeof(C));
}

// Traces: \n in the definition becomes <br>; \t and the backslash at the end are removed; a
// literal tab is kept; quotes become &quot; in the definition, while the key is only escaped for &
// < >; a leading blank in the key is kept; a lone CR cuts the rest of the line.
TYPED_TEST(KDicReader, BuildsContentsFromKeywordAndDefinition) {
  using C = TypeParam;
  const struct {
    const char* line;
    const char* key;
    const char* content;
  } cases[] = {
      {"apple\t", "apple", "`1`apple`2`"},
      {"k\tline1\\nline2", "k", "`1`k`2`line1<br>line2"},
      {"k\ta\\tb\\", "k", "`1`k`2`ab"},
      {"k\ta\tb", "k", "`1`k`2`a\tb"},
      {"R&D\t\"q\" > p", "R&D", "`1`R&amp;D`2`&quot;q&quot; &gt; p"},
      {" lead\tx", " lead", "`1` lead`2`x"},
      {"k\tlone CR\rdropped", "k", "`1`k`2`lone CR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto loaded = this->Load(std::string(c.line) + "\r\n");
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    ASSERT_EQ(loaded.job.store.entries.size(), 1u);
    EXPECT_EQ(loaded.job.store.entries[0].key, Units<C>(c.key));
    EXPECT_EQ(ContentText<C>(HeldContent(loaded.job.store, loaded.job.store.entries[0])),
              Stored<C>(c.content));
  }
}

// One source, the result it must give and the keys of the entries it must store.
struct KDicCase {
  const char* name;
  std::string source;
  SourceLoadResult result;
  // The progress position expected at the end, in units; the test multiplies it by sizeof(C).
  uint64_t positionUnits;
  // One per entry expected; nullptr still counts an entry but leaves its key unchecked.
  std::vector<const char*> keys;
};

// Traces: 4 + 8 + 13 = 25 units in the first case; a failing case stops at the start of the bad
// line (5 after "a\tb\r\n", 0 for an empty first line) and keeps the entries before it; 1024 + 1 +
// 1 + 2 = 1028 units for the longest key accepted; at 1025 units two entries are expected, the
// second unchecked.
TYPED_TEST(KDicReader, SkipsNonEntriesAndStopsAtErrors) {
  using C = TypeParam;
  const std::string key1024(1024, 'k');
  const KDicCase cases[] = {
      {"LinesWithoutTabOrStartingWithTabAreSkipped",
       "\tx\r\nno tab\r\napple\tfruit\r\n",
       SourceLoadResult::Ok,
       25,
       {"apple"}},
      {"LastLineWithoutLineEnd", "a\tb\r\nc\td", SourceLoadResult::Ok, 8, {"a", "c"}},
      {"EmptyLineInTheMiddle", "a\tb\r\n\r\nc\td\r\n", SourceLoadResult::InvalidKeyword, 5, {"a"}},
      {"TrailingEmptyLine", "x\r\na\tb\r\n\r\n", SourceLoadResult::InvalidKeyword, 8, {"a"}},
      {"EmptyFirstLine", "\r\na\tb\r\n", SourceLoadResult::InvalidKeyword, 0, {}},
      {"EmptyLineAfterSkippedLines",
       "a\tb\r\nskip\r\n\r\n",
       SourceLoadResult::InvalidKeyword,
       5,
       {"a"}},
      {"LfOnlyLines", "a\tb\nc\td\n", SourceLoadResult::Ok, 8, {"a", "c"}},
      {"KeywordOf1024Units", key1024 + "\tx\r\n", SourceLoadResult::Ok, 1028, {key1024.c_str()}},
      {"KeywordOf1025Units",
       "a\tb\r\n" + key1024 + "k\tx\r\n",
       SourceLoadResult::KeywordTooLong,
       5,
       {"a", nullptr}},
  };
  for (const KDicCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = this->Load(c.source);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_EQ(loaded.progress.position, c.positionUnits * sizeof(C));
    const auto& entries = loaded.job.store.entries;
    ASSERT_EQ(entries.size(), c.keys.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (c.keys[i]) {
        EXPECT_EQ(entries[i].key, Units<C>(c.keys[i])) << i;
      }
    }
  }
}

// Each line "k<n>\tx\r\n" is 9 units, n having four digits from 1000 to 2499. The callback runs
// once, after 1000 entries, at 9000 units.
TYPED_TEST(KDicReader, CancelIsSeenEveryThousandEntries) {
  using C = TypeParam;
  std::string source;
  for (int i = 0; i < 1500; ++i)
    source.append("k").append(std::to_string(1000 + i)).append("\tx\r\n");
  int calls = 0;
  const auto loaded = this->Load(FileBytesOf<C>(source), [&](const ConvertProgress& p) {
    ++calls;
    EXPECT_EQ(p.position, 1000u * 9 * sizeof(C));
    // Returning true cancels the load, which stops with 1000 entries of the 1500.
    return true;
  });
  EXPECT_EQ(loaded.result, SourceLoadResult::Cancelled);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loaded.job.store.entries.size(), 1000u);
}

TYPED_TEST(KDicReader, ReportsAReadFailure) {
  using C = TypeParam;
  BuildJob_T<C> job;
  // The read fails inside the last line "c\td", which has no line end; the entry of the first line
  // stays in the store.
  EXPECT_EQ(test::ReadUntilFailure<C>("a\tb\r\nc\td", ReadKDicSource<C>, job),
            SourceLoadResult::ReadFailed);
  EXPECT_EQ(job.store.entries.size(), 1u);
}

TEST(KDicReaderUtf16, RemovesByteOrderMarksUntilTheFirstEntry) {
  test::TempDir dir;
  const auto loaded = LoadBytes<char16_t>(
      dir, FileBytes<char16_t>(u"\uFEFFskip\r\n\uFEFFa\tb\r\n\uFEFFc\td\r\n"), kFormatKDic);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, u"a");
  EXPECT_EQ(entries[1].key, u"\uFEFFc");
}

// The 8-bit reader removes no UTF-8 mark; its three bytes become part of the first key.
TEST(KDicReader8Bit, KeepsAUtf8ByteOrderMark) {
  test::TempDir dir;
  const auto loaded = LoadBytes<char>(dir,
                                      FileBytesOf<char>("\xEF\xBB\xBF"
                                                        "a\tb\r\n"),
                                      kFormatKDic);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  ASSERT_EQ(loaded.job.store.entries.size(), 1u);
  EXPECT_EQ(loaded.job.store.entries[0].key,
            "\xEF\xBB\xBF"
            "a");
}

TEST(KDicReader8Bit, EscapesWithTheJobsCodePage) {
  // BIG5 A5 5C is one character whose second byte has the value of a backslash; followed by
  // "n" it must not become a line break.
  test::TempDir dir;
  const std::vector<uint8_t> source = {0xA5, 0x5C, '\t', 0xA5, 0x5C, 'n', '\r', '\n'};
  const auto big5 = LoadBytes<char>(dir, source, kFormatKDic, 950);
  ASSERT_EQ(big5.result, SourceLoadResult::Ok);
  ASSERT_EQ(big5.job.store.entries.size(), 1u);
  // The key keeps both bytes of the character.
  EXPECT_EQ(big5.job.store.entries[0].key, "\xA5\x5C");
  // 3 + 2 + 3 + 3 = 11 bytes, then the NUL: "\xA5\x5Cn" stays as it is and does not become <br>.
  EXPECT_EQ(ContentText<char>(HeldContent(big5.job.store, big5.job.store.entries[0])),
            std::string("`1`\xA5\x5C`2`\xA5\x5Cn", 11) + '\0');

  // Without pairs the key's 0x5C is a backslash: it takes the grave accent after it away.
  const auto utf8 = LoadBytes<char>(dir, source, kFormatKDic, 65001);
  ASSERT_EQ(utf8.job.store.entries.size(), 1u);
  // Trace: in the key, 0x5C takes away the grave accent after it, giving "`1`\xA5" then "2`"; in
  // the definition, \n becomes <br>: 3 + 1 + 2 + 1 + 4 = 11 bytes.
  EXPECT_EQ(ContentText<char>(HeldContent(utf8.job.store, utf8.job.store.entries[0])),
            std::string("`1`\xA5"
                        "2`\xA5"
                        "<br>",
                        11) +
                '\0');
}

}  // namespace
}  // namespace qlx
