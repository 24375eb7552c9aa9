// Tab-separated sources built whole: the entries a worked example gives, the equivalence
// with the HTML text format in both encodings, alternates copied or linked, the load's notes,
// and the lines that fail a load.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/converted_build.h"

namespace qlx {
namespace {

using test::BuildLogged;
using test::BuiltEntries;
using test::BuiltEntry;
using test::TempDir;

class TabSourceTest : public test::ConvertedSourceTest {
 protected:
  void SetUp() override { Start(dir.File("words.tsv"), kFormatTab, "words.qlx"); }
  void Write(const std::string& bytes) {
    ASSERT_TRUE(test::WriteAllText(request.sourcePath, bytes));
  }
};

// A byte-order mark, CR LF and LF lines, an empty line, escapes in both columns, "|"
// alternates with a repeat and an empty one, and a content with markup left as it is.
const char* const kWorkedSource =
    "\xEF\xBB\xBF"
    "apple|Apfel|apple\tA fruit\\nred & <b>sweet</b>\r\n"
    "\n"
    "a\\|b\\\\c| |x\\y\tone\\ttwo\\\\three\\q\n"
    " pear  \t\\n\\n green \\n\r\n";

TEST_P(TabSourceTest, WorkedExampleGivesTheseEntriesInKeyOrder) {
  Write(kWorkedSource);
  Build();
  const std::vector<BuiltEntry> expected = {
      {"a|b\\c", "one\ttwo\\three\\q\r\n"},
      {"Apfel", "A fruit\r\nred & <b>sweet</b>\r\n"},
      {"apple", "A fruit\r\nred & <b>sweet</b>\r\n"},
      {"pear", " green\r\n"},  // leading LFs go, a leading blank stays
      {"x\\y", "one\ttwo\\three\\q\r\n"},
  };
  EXPECT_EQ(BuiltEntries(request.targetPath), expected);
  test::ExpectSameAsEquivalentText(request);
}

TEST_P(TabSourceTest, LinkedAlternatesPointAtTheMainHeadword) {
  Write("apple|Apfel|\"quoted\" & co\tA fruit\n");
  request.linkAlternates = true;
  Build();
  // Keys compare without punctuation: "quoted" & co sorts as "quotedco".
  const std::vector<BuiltEntry> expected = {
      {"Apfel", "<a href=\"entry://apple\">apple</a>\r\n"},
      {"apple", "A fruit\r\n"},
      {"\"quoted\" & co", "<a href=\"entry://apple\">apple</a>\r\n"},
  };
  EXPECT_EQ(BuiltEntries(request.targetPath), expected);
  test::ExpectSameAsEquivalentText(request);
}

TEST_P(TabSourceTest, BytesThatAreNotUtf8AndHeadwordlessLinesAreNotedOnce) {
  Write("ok\tfine\n \t dropped\nbad\xFF\tstill \xE2\x82 here\n|\tgone too\n");
  const std::string log = Build();
  EXPECT_NE(log.find("2 headwords or contents held bytes that are not UTF-8, each replaced by "
                     "U+FFFD; the first is a headword at line 3\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("2 articles without a headword were left out; the first is at line 2\r\n"),
            std::string::npos)
      << log;
  const std::vector<BuiltEntry> expected = {
      {"bad\xEF\xBF\xBD", "still \xEF\xBF\xBD here\r\n"},
      {"ok", "fine\r\n"},
  };
  EXPECT_EQ(BuiltEntries(request.targetPath), expected);
}

// A line without TAB fails the load naming it, and the earlier file is kept.
TEST_P(TabSourceTest, LineWithoutTabFailsNamingItAndKeepsTheEarlierFile) {
  ASSERT_TRUE(test::WriteAllText(request.targetPath, "earlier"));
  Write("one\t1\n\ntwo 2\nthree\t3\n");
  const std::string log = Build(BuildVerdict::NoVerdict);
  EXPECT_EQ(log, "Begining loading source file...\r\nNo TAB in line 3 of " + request.sourcePath +
                     "\r\nFailed to load source file, process cancelled\r\n");
  EXPECT_EQ(test::ReadAllBytes(request.targetPath),
            (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);  // the source and the earlier file: no temporary file left
}

// Contents are read again when their block is written: a source cut short in between fails
// the record section naming the entry's line, and leaves no file.
TEST_P(TabSourceTest, SourceCutShortBeforeTheRecordsAreWrittenFailsTheBuild) {
  Write("one\tfirst\ntwo\tsecond\n");
  test::RecordingReporter reporter;
  reporter.hookAfter = "Begin processing index...\r\n";
  reporter.onProgressAfter = [this] { ASSERT_TRUE(test::WriteAllText(request.sourcePath, "x")); };
  request.cancel = reporter.cancel.get();
  EXPECT_EQ(RunBuild(request, reporter).verdict, BuildVerdict::Failed);
  EXPECT_NE(reporter.Log().find("Failed to read from source file:" + request.sourcePath +
                                " for record(line):1\r\n"),
            std::string::npos)
      << reporter.Log();
  EXPECT_FALSE(std::filesystem::exists(request.targetPath));
}

INSTANTIATE_TEST_SUITE_P(Encodings, TabSourceTest, ::testing::Values(kEncodingUtf8, kEncodingUtf16),
                         [](const auto& info) {
                           return info.param == kEncodingUtf8 ? "Utf8" : "Utf16";
                         });

TEST(TabSource, GbkIsRefusedBeforeAnythingIsRead) {
  TempDir dir;
  BuildRequest request;
  request.sourcePath = dir.File("words.tsv");
  request.targetPath = dir.File("words.qlx");
  request.sourceFormat = kFormatTab;
  request.encodingItem = kEncodingGbk;
  ASSERT_TRUE(test::WriteAllText(request.sourcePath, "a\tb\n"));
  const std::string log = BuildLogged(request);
  EXPECT_NE(log.find("The tab format is built in UTF-8 or UTF-16 only\r\n"), std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(request.targetPath));
}

}  // namespace
}  // namespace qlx
