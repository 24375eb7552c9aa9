// Whole builds through RunBuild: the log of every stage, load failures, cancels, the two
// code-unit twins, the verdict rule, and what a failed build leaves on disk.
#include "driver/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/result_codes.h"
#include "common/utf.h"
#include "driver/recording_reporter.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// A format code that no reader takes.
constexpr int32_t kFormatWithoutReader = 111;

using test::ExpectLog;
using test::RecordingReporter;
using test::TempDir;

// Like the other log lines here that begin with "~", this one holds \\d+ where the figure changes
// from run to run, here the seconds of a stage.
const char* const kTimeLine = "~Time used for this section: \\d+ seconds\r\n";
// The engine logs this notice when it sees the stop request; the cancel tests check where it falls
// and that it appears once.
const char* const kNotice = "\r\nInterupting conversion, please wait...\r\n";

// Three entries in source order; sorted they are Apple, banana, cherry.
const char* const kSourceText =
    "banana\r\n<b>banana</b>\r\nyellow\r\n</>\r\n"
    "Apple\r\nred fruit\r\n</>\r\n"
    "cherry\r\n</>\r\n";

// With utf16 set, the text becomes little-endian UTF-16 after an FF FE mark, low byte first: 'A'
// (0x0041) gives 41 00. Otherwise the UTF-8 bytes are returned as they are.
std::vector<uint8_t> EncodeSource(const std::string& utf8, bool utf16) {
  if (!utf16) return std::vector<uint8_t>(utf8.begin(), utf8.end());
  std::vector<uint8_t> bytes{0xFF, 0xFE};  // byte-order mark, dropped by the reader
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Counts the entries in a directory; tests use it on "out" to prove that no temporary or partial
// file is left beside the target.
size_t CountFiles(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Each test starts from a compact Quolla source in UTF-8, built on one thread, with the target
// inside an "out" directory that exists but is empty.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target's parent must exist for the success cases, and the file counts on "out" start
    // from zero.
    std::filesystem::create_directories(dir.File("out"));
    request.sourcePath = dir.File("source.txt");
    request.targetPath = dir.File("out/dict.qlx");
    request.sourceFormat = kFormatQuollaCompact;
    request.encodingItem = kEncodingUtf8;
    request.threads = 1;
  }
  void WriteSource(const std::string& utf8, bool utf16 = false) {
    ASSERT_TRUE(test::WriteAllBytes(request.sourcePath, EncodeSource(utf8, utf16)));
  }
  BuildVerdict Run() {
    // The cancel pointer is taken at each run because several tests replace the reporter by
    // assignment before running again; an older pointer would not follow the new reporter's
    // request.
    request.cancel = reporter.cancel.get();
    outcome = RunBuild(request, reporter);
    return outcome.verdict;
  }
  std::string Target() const { return request.targetPath; }
  // These bytes are written over the target before a build so a test can see whether a failed or
  // stopped build replaced it.
  std::vector<uint8_t> Earlier() const { return {'g', 'o', 'o', 'd'}; }

  TempDir dir;
  BuildRequest request;
  RecordingReporter reporter;
  BuildOutcome outcome;
};

// The log of a successful dictionary build without data directory, with the size line of
// the output checked against the file that was written.
std::vector<std::string> SuccessLog(uint64_t sourceSize, uint64_t fileSize, size_t entries) {
  // Sizes are whole KB by integer division and the ratio is fileSize * 100 / sourceSize: a
  // 2048-byte source and a 1536-byte output give "2KB", "1KB" and 75%. The other lines are literal
  // or hold \\d+ patterns for figures that vary.
  return {
      "Begining loading source file...\r\n",
      "Done\r\n",
      kTimeLine,
      "Sorting dictionary...\r\n",
      "Done!\r\n",
      "Begin processing index...\r\n",
      "Done!\r\n",
      "~Original index size = \\d+KB, compressed size = \\d+KB, compression ratio = \\d+%\r\n",
      kTimeLine,
      "Begin processing data contents...\r\n",
      "Done!\n",
      "~Original text size = \\d+KB, compressed size = \\d+KB, compression ratio = \\d+%\r\n",
      kTimeLine,
      FormatText("Original data file size = %lldKB, Converted file size = %lldKB, "
                 "compression ratio = %d%%\r\n",
                 static_cast<long long>(sourceSize / 1024), static_cast<long long>(fileSize / 1024),
                 static_cast<int>(fileSize * 100 / sourceSize)),
      FormatText("Number of entries: %d\r\n", static_cast<int>(entries)),
      "Conversion succeed!\r\n"};
}

// The keys and contents of a built file as UTF-8 text, contents without their NUL unit.
void ReadBack(const std::string& path, std::vector<std::string>& keys,
              std::vector<std::string>& contents) {
  // ReadQlxFile returns "" on success and an error text otherwise. keys[i] and contents[i] are
  // taken as one entry. A failed ASSERT here leaves only this helper, and its failure is still
  // recorded for the test.
  test::QlxFile file;
  ASSERT_EQ(test::ReadQlxFile(path, file), "");
  for (size_t i = 0; i < file.keySection.keys.size(); ++i) {
    const std::vector<uint8_t>& key = file.keySection.keys[i].key;
    std::vector<uint8_t> content = file.contents[i];
    ASSERT_GE(content.size(), file.unitSize);
    // Each content ends with one NUL code unit of unitSize bytes (1 or 2), cut here so both twins
    // compare as the same text.
    content.resize(content.size() - file.unitSize);
    if (file.unitSize == 2) {
      keys.push_back(Utf16ToUtf8(test::KeyText16(key)));
      contents.push_back(Utf16ToUtf8(test::KeyText16(content)));
    } else {
      keys.push_back(test::KeyText8(key));
      contents.emplace_back(content.begin(), content.end());
    }
  }
}

// The 8-bit (UTF-8) and UTF-16 twins of the whole build run through the same cases.
template <class C>
class DriverTwinTest : public DriverTest {
 protected:
  // char16_t is two bytes and char is one, so only the char16_t run builds with UTF-16.
  static constexpr bool kUtf16 = sizeof(C) == 2;
  void SetUp() override {
    DriverTest::SetUp();
    request.encodingItem = kUtf16 ? kEncodingUtf16 : kEncodingUtf8;
  }
};
using CodeUnits = ::testing::Types<char, char16_t>;
// Each typed test below runs once with char (the UTF-8 twin) and once with char16_t (the UTF-16
// twin).
TYPED_TEST_SUITE(DriverTwinTest, CodeUnits);

// Three small entries fit in one key block and one record block, and with no data directory the
// archive figures stay at zero.
TYPED_TEST(DriverTwinTest, SuccessfulBuildLogsEveryStageInOrder) {
  this->WriteSource(kSourceText, this->kUtf16);
  ASSERT_EQ(this->Run(), BuildVerdict::Succeeded);
  const uint64_t sourceSize = std::filesystem::file_size(this->request.sourcePath);
  const uint64_t fileSize = std::filesystem::file_size(this->Target());
  ExpectLog(this->reporter.lines, SuccessLog(sourceSize, fileSize, 3));
  EXPECT_TRUE(this->reporter.messages.empty());
  // Only dict.qlx itself may be in "out".
  EXPECT_EQ(CountFiles(this->dir.File("out")), 1u);  // no temporary file left
  EXPECT_EQ(this->outcome.stage, BuildStage::Done);
  EXPECT_EQ(this->outcome.error.code, BuildErrorCode::None);
  const BuildStatistics& figures = this->outcome.statistics;
  EXPECT_EQ(figures.entries, 3u);
  EXPECT_EQ(figures.bytesIn, sourceSize);
  EXPECT_EQ(figures.bytesOut, fileSize);
  EXPECT_EQ(figures.keyBlocks, 1u);
  EXPECT_EQ(figures.recordBlocks, 1u);
  EXPECT_EQ(figures.dataEntries, 0u);
}

// The figures of a build with many blocks and a data archive, against the files written.
TEST_F(DriverTest, StatisticsCountBlocksAndTheDataArchive) {
  // 3000 entries with contents of 100 to 149 'x' bytes; together with the tiny 1 KB index blocks
  // and 16 KB record blocks below, each section splits into more than ten blocks.
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "word" + std::to_string(i) + "\r\n" + std::string(100 + i % 50, 'x') + "\r\n</>\r\n";
  WriteSource(text);
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/img/a.png"), "png bytes"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/b.css"), "css"));
  request.dataDir = dir.File("res");
  request.indexBlockK = 1;
  request.recordBlockK = 16;
  ASSERT_EQ(Run(), BuildVerdict::Succeeded);
  test::QlxFile file;
  ASSERT_EQ(test::ReadQlxFile(Target(), file), "");
  const BuildStatistics& figures = outcome.statistics;
  EXPECT_EQ(figures.entries, 3000u);
  EXPECT_EQ(figures.keyBlocks, file.keySection.blocks.size());
  EXPECT_EQ(figures.recordBlocks, file.recordSection.blocks.size());
  EXPECT_GT(figures.keyBlocks, 10u);
  EXPECT_GT(figures.recordBlocks, 10u);
  EXPECT_EQ(figures.bytesOut, std::filesystem::file_size(Target()));
  EXPECT_EQ(figures.dataEntries, 2u);
  // The data files hold "png bytes" (9 bytes) and "css" (3 bytes), so 12 bytes go in; the archive
  // is written beside the target as out/dict.qld.
  EXPECT_EQ(figures.dataBytesIn, 12u);
  EXPECT_EQ(figures.dataBytesOut, std::filesystem::file_size(dir.File("out/dict.qld")));
  // Stage times are never negative and, over 3000 entries, add up to more than zero.
  EXPECT_GE(figures.loadSeconds, 0.0);
  EXPECT_GT(figures.loadSeconds + figures.sortSeconds + figures.keySeconds + figures.recordSeconds +
                figures.dataSeconds,
            0.0);
}

// No fallback for an encoding the engine does not know: the build is refused with a notice,
// logs nothing and writes nothing.
TEST_F(DriverTest, UnknownEncodingIsRefused) {
  // 77 is not among the engine's encodings, so the build stops at the Request stage. The text goes
  // to messages rather than the log, and "out" stays empty.
  WriteSource(kSourceText);
  request.encodingItem = 77;
  EXPECT_EQ(Run(), BuildVerdict::NoVerdict);
  EXPECT_EQ(outcome.stage, BuildStage::Request);
  EXPECT_EQ(outcome.error.code, BuildErrorCode::InvalidRequest);
  EXPECT_EQ(outcome.error.message, "Unknown encoding: 77");
  EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Unknown encoding: 77"}));
  EXPECT_TRUE(reporter.lines.empty());
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

// The sort reads the stop request: a request made as the sort begins stops it, the notice
// and the interruption are logged as in the writing stages, and no file is written.
TEST_F(DriverTest, CancelWhileSortingStopsTheSort) {
  // 40000 entries whose keys are out of source order (i = 1 gives w7919, i = 2 gives w15838, i = 6
  // gives w7514), so the sort has work to do when the request comes.
  std::string text;
  for (int i = 0; i < 40000; ++i)
    text.append("w").append(std::to_string(i * 7919 % 40000)).append("\r\nx\r\n</>\r\n");
  WriteSource(text);
  ASSERT_TRUE(test::WriteAllBytes(Target(), Earlier()));
  reporter.cancelOnLog = "Sorting dictionary...\r\n";
  ASSERT_EQ(Run(), BuildVerdict::Interrupted);
  const std::vector<std::string> tail{"Sorting dictionary...\r\n", kNotice,
                                      "Process interrupted by User", "Conversion failed!\r\n"};
  ASSERT_GE(reporter.lines.size(), tail.size());
  // Only the last four lines are compared, since everything before the sort varies with the
  // loader.
  ExpectLog(std::vector<std::string>(reporter.lines.end() - static_cast<long>(tail.size()),
                                     reporter.lines.end()),
            tail);
  EXPECT_EQ(outcome.stage, BuildStage::Sort);
  EXPECT_EQ(outcome.error.code, BuildErrorCode::Interrupted);
  // The earlier target bytes are untouched and no other file is left in "out".
  EXPECT_EQ(test::ReadAllBytes(Target()), Earlier());
  EXPECT_EQ(CountFiles(dir.File("out")), 1u);
}

// A fourth entry with multi-byte UTF-8 key and content is added. Both twins must give the same
// sorted keys; the empty last content belongs to "cherry", whose source has no content lines.
TYPED_TEST(DriverTwinTest, BothTwinsStoreTheSameKeysAndContents) {
  this->WriteSource(std::string(kSourceText) + "caf\xc3\xa9\r\n\xe6\x97\xa5\xe6\x9c\xac\r\n</>\r\n",
                    this->kUtf16);
  ASSERT_EQ(this->Run(), BuildVerdict::Succeeded);
  std::vector<std::string> keys, contents;
  ReadBack(this->Target(), keys, contents);
  EXPECT_EQ(keys, (std::vector<std::string>{"Apple", "banana", "caf\xc3\xa9", "cherry"}));
  EXPECT_EQ(contents, (std::vector<std::string>{"red fruit\r\n", "<b>banana</b>\r\nyellow\r\n",
                                                "\xe6\x97\xa5\xe6\x9c\xac\r\n", ""}));
}

TYPED_TEST(DriverTwinTest, CancelWhileWritingLeavesTheEarlierFile) {
  const std::pair<const char*, BuildStage> stages[] = {
      {"Begin processing index...\r\n", BuildStage::Keys},
      {"Begin processing data contents...\r\n", BuildStage::Records}};
  for (const auto& [stage, stageCode] : stages) {
    SCOPED_TRACE(stage);
    // A fresh reporter gives this pass its own stop request, since nothing in the build clears one
    // left from the previous stage.
    this->reporter = RecordingReporter{};
    this->reporter.cancelAfter = stage;
    this->WriteSource(kSourceText, this->kUtf16);
    ASSERT_TRUE(test::WriteAllBytes(this->Target(), this->Earlier()));
    // The stop is asked for right after the stage's own line is logged.
    ASSERT_EQ(this->Run(), BuildVerdict::Interrupted);  // after its verdict line
    ASSERT_GE(this->reporter.lines.size(), 4u);
    const size_t n = this->reporter.lines.size();
    EXPECT_EQ(this->reporter.lines[n - 4], stage);
    // The engine's notice, once, between the stage's line and its reaction.
    EXPECT_EQ(this->reporter.lines[n - 3], kNotice);
    EXPECT_EQ(this->reporter.lines[n - 2], "Process interrupted by User");
    // find and rfind agree only when the notice appears once in the whole log.
    EXPECT_EQ(this->reporter.Log().find("Interupting"), this->reporter.Log().rfind("Interupting"));
    EXPECT_EQ(this->outcome.stage, stageCode);
    EXPECT_EQ(this->outcome.error.code, BuildErrorCode::Interrupted);
    EXPECT_EQ(this->outcome.error.message, "Process interrupted by User");
    EXPECT_EQ(this->reporter.lines[n - 1], "Conversion failed!\r\n");
    // After either stage the earlier target bytes survive and "out" holds nothing else.
    EXPECT_EQ(test::ReadAllBytes(this->Target()), this->Earlier());
    EXPECT_EQ(CountFiles(this->dir.File("out")), 1u);
  }
}

// Nothing between the two halves clears a cancel request: the archive's key section stops
// at its first heeded report as well, and neither file appears.
TEST_F(DriverTest, CancelInTheDictionaryStandsForTheDataArchive) {
  WriteSource(kSourceText);
  std::filesystem::create_directories(dir.File("res"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/a.png"), "png"));
  request.dataDir = dir.File("res");
  reporter.cancelAfter = "Begin processing index...\r\n";
  ASSERT_EQ(Run(), BuildVerdict::Interrupted);
  const std::vector<std::string> tail{"Begin processing index...\r\n",
                                      kNotice,
                                      "Process interrupted by User",
                                      "Begining scaning data directory ...\r\n",
                                      "Done\r\n",
                                      "Begin processing  data file index...\r\n",
                                      "Process interrupted by User",
                                      "Conversion failed!\r\n"};
  ASSERT_GE(reporter.lines.size(), tail.size());
  ExpectLog(std::vector<std::string>(reporter.lines.end() - static_cast<long>(tail.size()),
                                     reporter.lines.end()),
            tail);
  // Zero files means that neither the dictionary, the archive nor a temporary file remains.
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

// The same 284 corpus entries are stored once as UTF-8 and once as UTF-16LE. Each twin gets its
// own target and a fresh reporter, and both must read back to identical keys and contents.
TEST_F(DriverTest, CorpusDictionaryGivesTheSameEntriesInBothTwins) {
  const std::string quolla = std::string(QLX_TEST_DATA_DIR) + "/quolla/";
  std::vector<std::string> keys[2], contents[2];
  const char* const sources[2] = {"eng-fra.utf8.284.txt", "eng-fra.utf16le.284.txt"};
  for (int twin = 0; twin < 2; ++twin) {
    reporter = RecordingReporter{};
    request.sourcePath = quolla + sources[twin];
    request.encodingItem = twin == 0 ? kEncodingUtf8 : kEncodingUtf16;
    request.targetPath = dir.File("out/twin" + std::to_string(twin) + ".qlx");
    ASSERT_EQ(Run(), BuildVerdict::Succeeded);
    EXPECT_EQ(reporter.lines.back(), "Conversion succeed!\r\n");
    // The entry count comes just before the verdict line.
    EXPECT_EQ(reporter.lines[reporter.lines.size() - 2], "Number of entries: 284\r\n");
    ReadBack(request.targetPath, keys[twin], contents[twin]);
  }
  ASSERT_EQ(keys[0].size(), 284u);
  EXPECT_TRUE(keys[0] == keys[1]);
  EXPECT_TRUE(contents[0] == contents[1]);
}

// 1500 entries take the loader past its report after the 1000th entry, where it reads the stop
// request. In the load stage the interruption line ends with CR LF and is followed by the load
// failure line.
TEST_F(DriverTest, CancelWhileLoadingStopsWithoutVerdict) {
  std::string text;
  for (int i = 0; i < 1500; ++i)
    text.append("word").append(std::to_string(i)).append("\r\ncontent\r\n</>\r\n");
  WriteSource(text);
  reporter.cancelAfter = "Begining loading source file...\r\n";
  EXPECT_EQ(Run(), BuildVerdict::Interrupted);
  ExpectLog(reporter.lines,
            {"Begining loading source file...\r\n", kNotice, "Process interrupted by User\r\n",
             "Failed to load source file, process cancelled\r\n"});
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

// The stop request belongs to the caller and nothing in the build clears it: one made before
// the build opens its source stops the load at its first report.
TEST_F(DriverTest, CancelBeforeTheBuildStartsStopsTheLoad) {
  std::string text;
  for (int i = 0; i < 1500; ++i)
    text.append("word").append(std::to_string(i)).append("\r\ncontent\r\n</>\r\n");
  WriteSource(text);
  reporter.cancel->Request();
  EXPECT_EQ(Run(), BuildVerdict::Interrupted);
  // lastResult keeps the loader's own result code, here its cancelled value.
  EXPECT_EQ(outcome.lastResult, static_cast<int>(SourceLoadResult::Cancelled));
  EXPECT_EQ(outcome.stage, BuildStage::Load);
  EXPECT_EQ(outcome.error.code, BuildErrorCode::Interrupted);
  // The request was there before the first log line: the notice comes first.
  ExpectLog(reporter.lines,
            {kNotice, "Begining loading source file...\r\n", "Process interrupted by User\r\n",
             "Failed to load source file, process cancelled\r\n"});
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

// A KDic source whose second line's keyword is one byte over the 1024-byte limit.
const std::string kOverlongKDicKeywordSource = "ok\tdef\r\n" + std::string(1025, 'k') + "\tdef\r\n";

// One failed load: the name of the case, the format asked for, how the source is laid out, the
// line logged for the failure, and the error code expected.
struct LoadFailureCase {
  const char* name;
  int32_t sourceFormat;
  const char* sourceText;   // nullptr: no source file; "<dir>": the source is a directory
  const char* failureLine;  // "" for a code without a line of its own
  BuildErrorCode error;
};

class DriverLoadFailureTest : public DriverTest,
                              public ::testing::WithParamInterface<LoadFailureCase> {};

// The log is the start line, the case's failure line when it has one, then the load failure line.
// The error message is that failure line without CR LF, or the last line when the case has none.
// The earlier target must survive.
TEST_P(DriverLoadFailureTest, LogsTheFailureAndStopsWithoutVerdict) {
  const LoadFailureCase& c = GetParam();
  request.sourceFormat = c.sourceFormat;
  // The "<dir>" marker puts a directory at the source path instead of a file.
  if (c.sourceText != nullptr && std::string(c.sourceText) == "<dir>") {
    std::filesystem::create_directory(request.sourcePath);
  } else if (c.sourceText != nullptr) {
    WriteSource(c.sourceText);
  }
  ASSERT_TRUE(test::WriteAllBytes(Target(), Earlier()));
  EXPECT_EQ(Run(), BuildVerdict::NoVerdict);
  // Every failed load leaves a non-zero lastResult.
  EXPECT_NE(outcome.lastResult, 0);
  std::vector<std::string> expected{"Begining loading source file...\r\n"};
  if (*c.failureLine != '\0') expected.push_back(c.failureLine);
  expected.push_back("Failed to load source file, process cancelled\r\n");
  ExpectLog(reporter.lines, expected);
  EXPECT_EQ(outcome.stage, BuildStage::Load);
  EXPECT_EQ(outcome.error.code, c.error);
  EXPECT_EQ(outcome.error.message + "\r\n",
            *c.failureLine != '\0' ? c.failureLine : expected.back());
  EXPECT_EQ(test::ReadAllBytes(Target()), Earlier());
  EXPECT_EQ(CountFiles(dir.File("out")), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DriverLoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"Missing", kFormatQuollaCompact, nullptr, "Can't open source file\r\n",
                        BuildErrorCode::SourceOpen},
        LoadFailureCase{"Directory", kFormatQuollaCompact, "<dir>", "Can't open source file\r\n",
                        BuildErrorCode::SourceOpen},
        LoadFailureCase{"Empty", kFormatQuollaCompact, "", "Failed to read source file\r\n",
                        BuildErrorCode::SourceRead},
        // "a" CR LF "x" CR LF "</>" CR LF = 11 bytes, then an empty line where a keyword belongs.
        LoadFailureCase{"BlankLineAfterLastEntry", kFormatQuollaHtml, "a\r\nx\r\n</>\r\n\r\n",
                        "Invalid keyword at position: 11 of the source file\r\n",
                        BuildErrorCode::SourceContent},
        // The first line (8 bytes) made an entry; the second line's keyword has 1025 bytes.
        LoadFailureCase{"KDicKeywordTooLong", kFormatKDic, kOverlongKDicKeywordSource.c_str(),
                        "Keyword is longer than 1024 at position: 8 of the source file\r\n",
                        BuildErrorCode::SourceContent},
        LoadFailureCase{"FormatWithoutReader", kFormatWithoutReader, "a\r\nx\r\n</>\r\n", "",
                        BuildErrorCode::InvalidRequest}),
    [](const auto& info) { return std::string(info.param.name); });

// After the index stage begins, the source is cut to zero bytes, so the record stage cannot read
// back contents it left in the file. This gives a Failed verdict rather than NoVerdict. The keys
// and source lines are: banana 1, its content 2 and 3, "</>" 4, Apple 5.
TEST_F(DriverTest, SourceChangedBeforeTheRecordsNamesTheEntryAndLeavesNoFile) {
  WriteSource(kSourceText);
  ASSERT_TRUE(test::WriteAllBytes(Target(), Earlier()));
  // The source shrinks to nothing after loading, before its contents are read again.
  reporter.hookAfter = "Begin processing index...\r\n";
  // hookAfter picks the log line; onProgressAfter runs at a progress report that comes after it.
  reporter.onProgressAfter = [this] { std::filesystem::resize_file(request.sourcePath, 0); };
  ASSERT_EQ(Run(), BuildVerdict::Failed);
  EXPECT_EQ(outcome.lastResult, static_cast<int>(WriteResult::ReadFromFileFailed));
  const size_t n = reporter.lines.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(reporter.lines[n - 3], "Begin processing data contents...\r\n");
  // Apple, the first key, has its keyword on line 5 of the source.
  EXPECT_EQ(reporter.lines[n - 2],
            "Failed to read from source file:" + request.sourcePath + " for record(line):5\r\n");
  EXPECT_EQ(reporter.lines[n - 1], "Conversion failed!\r\n");
  EXPECT_EQ(test::ReadAllBytes(Target()), Earlier());
  EXPECT_EQ(CountFiles(dir.File("out")), 1u);
}

// Both formats get 1000 entries, and the source is deleted at the reader's report after the
// 1000th. KDic still succeeds, while the compact Quolla build passes the index ("Done!\r\n") and
// then fails to open the source by its path for the records, with no verdict.
TEST_F(DriverTest, SourceDeletedWhileLoadingMattersOnlyWhenContentsStayInIt) {
  std::string kdic, quolla;
  for (int i = 0; i < 1000; ++i) {
    kdic.append("w").append(std::to_string(i)).append("\tdef\r\n");
    quolla.append("w").append(std::to_string(i)).append("\r\ndef\r\n</>\r\n");
  }
  for (const auto& [format, text] :
       {std::pair{kFormatKDic, kdic}, std::pair{kFormatQuollaCompact, quolla}}) {
    SCOPED_TRACE(format);
    reporter = RecordingReporter{};
    request.sourceFormat = format;
    WriteSource(text);
    // The reader reports after its 1000th entry; the open file stays readable.
    reporter.hookAfter = "Begining loading source file...\r\n";
    reporter.onProgressAfter = [this] { std::filesystem::remove(request.sourcePath); };
    const BuildVerdict verdict = Run();
    // Proves the hook ran before the checks below depend on it.
    ASSERT_FALSE(std::filesystem::exists(request.sourcePath));
    if (format == kFormatKDic) {
      EXPECT_EQ(verdict, BuildVerdict::Succeeded);
      EXPECT_EQ(reporter.lines.back(), "Conversion succeed!\r\n");
      EXPECT_TRUE(std::filesystem::exists(Target()));
    } else {
      EXPECT_EQ(verdict, BuildVerdict::NoVerdict);
      ASSERT_GE(reporter.lines.size(), 2u);
      EXPECT_EQ(reporter.lines[reporter.lines.size() - 2], "Done!\r\n");
      EXPECT_EQ(reporter.lines.back(), "Fail to open source file!\n");
    }
    // The target is removed so neither pass sees the other's output.
    std::filesystem::remove(Target());
  }
}

// A style file with bad content, a directory and a missing path are each refused before any log
// line, with one notice and nothing written to "out". The bad content differs from the accepted
// style file in the header test only in its first line.
TEST_F(DriverTest, RejectedStyleFileShowsTheNoticeAndLogsNothing) {
  WriteSource(kSourceText);
  ASSERT_TRUE(test::WriteAllText(dir.File("bad_style.txt"), "x\r\n<b>\r\n</b>\r\n"));
  std::filesystem::create_directory(dir.File("style_dir"));
  for (const std::string& style :
       {dir.File("bad_style.txt"), dir.File("style_dir"), dir.File("no_such_style.txt")}) {
    reporter = RecordingReporter{};
    request.styleFile = style;
    EXPECT_EQ(Run(), BuildVerdict::NoVerdict) << style;
    EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Invalid style format file"}));
    EXPECT_TRUE(reporter.lines.empty());
  }
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

// With the Html format the style file is never read, so even a bad one gives a clean success with
// no messages.
TEST_F(DriverTest, HtmlFormatNeverLoadsTheStyleFile) {
  WriteSource(kSourceText);
  ASSERT_TRUE(test::WriteAllText(dir.File("bad_style.txt"), "x\r\n"));
  request.styleFile = dir.File("bad_style.txt");
  request.sourceFormat = kFormatQuollaHtml;
  ASSERT_EQ(Run(), BuildVerdict::Succeeded);
  EXPECT_TRUE(reporter.messages.empty());
  EXPECT_EQ(reporter.lines.back(), "Conversion succeed!\r\n");
}

// Request values must appear as header attributes, with XML escaping: "&" becomes "&amp;" and "<",
// ">" become "&lt;", "&gt;". rightToLeft set gives Left2Right="No". A StyleSheet attribute is
// present but not empty, and no Filters attribute is written.
TEST_F(DriverTest, RequestValuesReachTheHeader) {
  WriteSource(kSourceText);
  ASSERT_TRUE(test::WriteAllText(dir.File("style.txt"), "1\r\n<b>\r\n</b>\r\n"));
  request.styleFile = dir.File("style.txt");
  request.title = u"Fruit & more";
  request.description = u"A <small> test";
  request.keyCaseSensitive = true;
  request.stripKey = false;
  request.rightToLeft = true;
  request.sourceFormat = kFormatQuollaCompact;
  ASSERT_EQ(Run(), BuildVerdict::Succeeded);
  test::QlxFile file;
  ASSERT_EQ(test::ReadQlxFile(Target(), file), "");
  const std::string header = Utf16ToUtf8(file.headerText);
  for (const char* attribute :
       {"<Dictionary ", " Format=\"Html\"", " KeyCaseSensitive=\"Yes\"", " StripKey=\"No\"",
        " Title=\"Fruit &amp; more\"", " Description=\"A &lt;small&gt; test\"",
        " Encoding=\"UTF-8\"", " Left2Right=\"No\"", " DataSourceFormat=\"106\"",
        " Compact=\"Yes\""}) {
    EXPECT_NE(header.find(attribute), std::string::npos) << attribute << " in " << header;
  }
  EXPECT_EQ(header.find(" StyleSheet=\"\""), std::string::npos) << header;
  EXPECT_EQ(header.find("Filters"), std::string::npos) << header;
}

// Each content is 39998 'x' plus CR LF, 40000 bytes, 120000 in all: more than one 65536-byte block
// but within one 262144-byte block. The same target is rebuilt for each size.
TEST_F(DriverTest, RecordBlockSizeComesFromTheRequest) {
  // Three contents of 40,000 bytes: 64 KiB blocks need two or more, 256 KiB blocks one.
  std::string text;
  for (const char* word : {"one", "two", "three"}) {
    text += std::string(word) + "\r\n" + std::string(39998, 'x') + "\r\n</>\r\n";
  }
  WriteSource(text);
  for (const auto& [recordK, manyBlocks] : {std::pair{64u, true}, std::pair{256u, false}}) {
    request.recordBlockK = recordK;
    ASSERT_EQ(Run(), BuildVerdict::Succeeded);
    test::QlxFile file;
    ASSERT_EQ(test::ReadQlxFile(Target(), file), "");
    EXPECT_EQ(file.recordSection.blockCount > 1, manyBlocks) << recordK;
  }
}

// Enough entries for many key and record blocks, and resource files for several archive
// blocks, one of them noise (stored).
std::string ManyEntriesSource() {
  // Keys repeat the numbered word inside HTML content, so the record data is compressible text.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i * 7919 % 10007);
    text += "word" + n + "\r\n<b>word" + n + "</b> means number " + n + ", see word" +
            std::to_string(i) + "\r\n</>\r\n";
  }
  return text;
}

// Runs the compression test once for each Compression choice.
class DriverCompressionTest : public DriverTest,
                              public ::testing::WithParamInterface<Compression> {};

// Every choice gives files that read back (every block inflated with zlib, every checksum
// right) to the standard build's entries, the same bytes with one and with three threads,
// and the standard header; the data archive follows the choice.
TEST_P(DriverCompressionTest, SameEntriesAndSameBytesWhateverTheThreads) {
  // The data directory holds compressible text and 150000 bytes made from the index by a multiply
  // and shift, in a subdirectory, so the archive has both kinds of file.
  WriteSource(ManyEntriesSource());
  std::filesystem::create_directories(dir.File("res/sub"));
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "file text " + std::to_string(i % 97) + " ";
  ASSERT_TRUE(test::WriteAllText(dir.File("res/a.txt"), words));
  std::vector<uint8_t> noise(150000);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  ASSERT_TRUE(test::WriteAllBytes(dir.File("res/sub/b.bin"), noise));
  request.dataDir = dir.File("res");
  request.recordBlockK = 64;

  // Builds with the given choice and thread count and returns the dictionary and archive bytes.
  // The log is cleared so the next build's last line is its own.
  const auto build = [&](Compression compression, unsigned threads) {
    request.compression = compression;
    request.threads = threads;
    EXPECT_EQ(Run(), BuildVerdict::Succeeded);
    EXPECT_EQ(reporter.lines.back(), "Conversion succeed!\r\n");
    reporter.lines.clear();
    return std::pair{test::ReadAllBytes(Target()), test::ReadAllBytes(dir.File("out/dict.qld"))};
  };
  // The Standard build on one thread is the reference that every choice must read back to.
  const auto standard = build(Compression::Standard, 1);
  const auto one = build(GetParam(), 1);
  const auto three = build(GetParam(), 3);
  EXPECT_TRUE(one.first == three.first) << "dictionary differs between 1 and 3 threads";
  EXPECT_TRUE(one.second == three.second) << "data archive differs between 1 and 3 threads";
  // A choice other than Standard must change the bytes of both files, or it was not applied.
  if (GetParam() != Compression::Standard) {
    EXPECT_FALSE(one.first == standard.first) << "the dictionary ignored the choice";
    EXPECT_FALSE(one.second == standard.second) << "the data archive ignored the choice";
  }

  // Both outputs are parsed from memory and compared part by part with the reference: header text,
  // keys and their record offsets, contents and the record stream, with more than one record block
  // required.
  for (const auto& [image, reference] :
       {std::pair{&one.first, &standard.first}, std::pair{&one.second, &standard.second}}) {
    test::QlxFile file, expected;
    ASSERT_EQ(test::ParseQlx(*image, file), "");
    ASSERT_EQ(test::ParseQlx(*reference, expected), "");
    EXPECT_EQ(file.headerText, expected.headerText);
    ASSERT_EQ(file.keySection.keys.size(), expected.keySection.keys.size());
    for (size_t i = 0; i < file.keySection.keys.size(); ++i) {
      EXPECT_EQ(file.keySection.keys[i].key, expected.keySection.keys[i].key) << i;
      EXPECT_EQ(file.keySection.keys[i].recordOffset, expected.keySection.keys[i].recordOffset);
    }
    EXPECT_GT(file.recordSection.blockCount, 1u);
    EXPECT_EQ(file.contents, expected.contents);
    EXPECT_EQ(file.recordSection.stream, expected.recordSection.stream);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, DriverCompressionTest,
                         ::testing::Values(Compression::Standard, Compression::Fast,
                                           Compression::Smallest));

// A target whose parent is missing and a target that is a directory both fail only after the index
// ("Done!\r\n"), with a last line that has no CR LF and no verdict.
TEST_F(DriverTest, UnwritableTargetStopsWithoutVerdict) {
  WriteSource(kSourceText);
  std::filesystem::create_directory(dir.File("out/dir.qlx"));
  for (const std::string& target : {dir.File("missing/dict.qlx"), dir.File("out/dir.qlx")}) {
    reporter = RecordingReporter{};
    request.targetPath = target;
    EXPECT_EQ(Run(), BuildVerdict::NoVerdict);
    ASSERT_FALSE(reporter.lines.empty());
    EXPECT_EQ(reporter.lines[reporter.lines.size() - 2], "Done!\r\n");
    EXPECT_EQ(reporter.lines.back(), "Failed to open target file for writing!");
  }
}

// A failure in either half fails the verdict, whatever the other half did. Each case builds
// a dictionary (or fails to) and then an archive (or fails to), over an earlier dictionary.
struct FaultCase {
  // Used as the test's name suffix.
  const char* name;
  int32_t format;
  const char* source;
  // Done through the same progress hook as the shrink test above.
  bool shrinkSource;               // the source is cut to nothing before its records are read
  std::vector<std::string> files;  // below the data directory
  bool upperCaseRoot;              // the data directory's path has no lowercase letter
  // An "@" is replaced by the source path when the line contains "source file:", and by the data
  // directory otherwise.
  std::vector<std::string> tail;   // the log's last lines before the verdict ("@" = data dir)
  // Whether the target bytes differ from the earlier bytes at the end.
  bool dictionaryWritten;
  // Whether out/dict.qld exists at the end.
  bool archiveWritten;
};

// Runs AnyFailedStageFailsTheVerdict once for each FaultCase below.
class DriverFaultTest : public DriverTest, public ::testing::WithParamInterface<FaultCase> {};

// Each case builds both halves over an earlier target. The verdict must be Failed, the log must
// end with the case's tail and the failure line, and each file's presence must match the case.
TEST_P(DriverFaultTest, AnyFailedStageFailsTheVerdict) {
  const FaultCase& param = GetParam();
  request.sourceFormat = param.format;
  WriteSource(param.source);
  ASSERT_TRUE(test::WriteAllBytes(Target(), Earlier()));
  std::string root = dir.File("res");
  // Removes the upper-case root when the test leaves, including after a failed ASSERT or a skip;
  // an empty path means there is nothing to remove.
  struct Remove {
    std::string path;
    ~Remove() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  } remove;
  if (param.upperCaseRoot) {
    // The temporary directory's own path has lowercase letters, so use one below "/".
    root = "/QLXDRIVER" + std::to_string(getpid());
    std::error_code error;
    // Creating a directory under "/" can be refused, and then the case is skipped rather than
    // failed.
    if (!std::filesystem::create_directory(root, error)) GTEST_SKIP() << "cannot create " << root;
    remove.path = root;
  }
  // For the upper-case root this finds the directory already made; otherwise it creates res inside
  // the temporary directory.
  std::filesystem::create_directories(root);
  for (const std::string& file : param.files) {
    ASSERT_TRUE(test::WriteAllText(root + "/" + file, "data"));
  }
  request.dataDir = root;
  if (param.shrinkSource) {
    reporter.hookAfter = "Begin processing index...\r\n";
    reporter.onProgressAfter = [this] { std::filesystem::resize_file(request.sourcePath, 0); };
  }
  ASSERT_EQ(Run(), BuildVerdict::Failed);

  // Builds the expected tail with each "@" filled in, then adds the verdict line.
  std::vector<std::string> expected;
  for (const std::string& line : param.tail) {
    const size_t at = line.find('@');
    const std::string source =
        line.find("source file:") != std::string::npos ? request.sourcePath : root;
    expected.push_back(at == std::string::npos ? line
                                               : line.substr(0, at) + source + line.substr(at + 1));
  }
  expected.push_back("Conversion failed!\r\n");
  ASSERT_GE(reporter.lines.size(), expected.size());
  ExpectLog(std::vector<std::string>(reporter.lines.end() - static_cast<long>(expected.size()),
                                     reporter.lines.end()),
            expected);
  if (param.dictionaryWritten) {
    EXPECT_NE(test::ReadAllBytes(Target()), Earlier());
  } else {
    EXPECT_EQ(test::ReadAllBytes(Target()), Earlier());
  }
  EXPECT_EQ(std::filesystem::exists(dir.File("out/dict.qld")), param.archiveWritten);
}

// The archive's lines when it succeeds with one file.
const std::vector<std::string> kArchiveOfOneFile{
    "Begining scaning data directory ...\r\n",
    "Done\r\n",
    "Begin processing  data file index...\r\n",
    "Done!\r\n",
    "~Original index size = \\d+KB, compressed size = \\d+KB, compression ratio = \\d+%\r\n",
    "Begin processing data file contents...\r\n",
    "Done!\n",
    "~Original text size = \\d+KB, compressed size = \\d+KB, compression ratio = \\d+%\r\n",
    "~Original data file size = \\d+KB, Converted file size = \\d+KB, compression ratio = "
    "\\d+%\r\n",
    "Number of entries: 1\r\n"};

// Returns head followed by rest, taking head by value so the case lists below can pass
// temporaries.
std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& rest) {
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

// The end of a good three-entry dictionary and the start of the directory scan, which come before
// every archive name failure.
const std::vector<std::string> kScanned{"Number of entries: 3\r\n",
                                        "Begining scaning data directory ...\r\n", "Done\r\n"};

// The first two cases fail the dictionary and then build the archive; the last three build the
// dictionary and then fail the archive. Either way the verdict is Failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFaultTest,
    ::testing::Values(
        // Apple, the first key, has its keyword on line 5 of the source.
        FaultCase{"RecordsFailThenArchiveSucceeds",
                  kFormatQuollaCompact,
                  kSourceText,
                  true,
                  {"a.txt"},
                  false,
                  Join({"Begin processing data contents...\r\n",
                        "Failed to read from source file:@ for record(line):5\r\n"},
                       kArchiveOfOneFile),
                  false,
                  true},
        // A KDic source without a TAB line yields no entry: the key section fails.
        FaultCase{
            "NoEntriesThenArchiveSucceeds",
            kFormatKDic,
            "no tab on this line\r\n",
            false,
            {"a.txt"},
            false,
            Join({"Begin processing index...\r\n", "Compression action failed"}, kArchiveOfOneFile),
            false,
            true},
        FaultCase{"NameNotUtf8",
                  kFormatQuollaCompact,
                  kSourceText,
                  false,
                  {"a.txt", "x\xff.bin", "x\xfe.bin"},
                  false,
                  Join(kScanned, {"Data file name is not valid UTF-8:@/x\uFFFD.bin\r\n"}),
                  true,
                  false},
        FaultCase{"NameWithBackslash",
                  kFormatQuollaCompact,
                  kSourceText,
                  false,
                  {"..\\..\\evil.txt", "a.txt"},
                  false,
                  Join(kScanned, {"Data file name contains a backslash:@/..\\..\\evil.txt\r\n"}),
                  true,
                  false},
        FaultCase{"DuplicateKey",
                  kFormatQuollaCompact,
                  kSourceText,
                  false,
                  {"A.TXT", "a.txt"},
                  true,
                  Join(kScanned, {"Two data files have the same key:\\a.txt\r\n"}),
                  true,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty data directory fails the archive after a good dictionary: the target exists, the stage
// is DataArchive, and the three-entry statistics are kept.
TEST_F(DriverTest, ArchiveFailureAfterAGoodDictionaryFailsTheVerdict) {
  WriteSource(kSourceText);
  request.dataDir = dir.File("empty_res");
  std::filesystem::create_directory(request.dataDir);
  ASSERT_EQ(Run(), BuildVerdict::Failed);
  const size_t n = reporter.lines.size();
  ASSERT_GE(n, 5u);
  EXPECT_EQ(reporter.lines[n - 5], "Number of entries: 3\r\n");
  EXPECT_EQ(reporter.lines[n - 4], "Begining scaning data directory ...\r\n");
  EXPECT_EQ(reporter.lines[n - 3], "Done\r\n");
  EXPECT_EQ(reporter.lines[n - 2], "No data file found in the data directory\r\n");
  EXPECT_EQ(reporter.lines[n - 1], "Conversion failed!\r\n");
  EXPECT_TRUE(std::filesystem::exists(Target()));
  EXPECT_EQ(outcome.stage, BuildStage::DataArchive);
  EXPECT_EQ(outcome.error.message, "No data file found in the data directory");
  EXPECT_EQ(outcome.statistics.entries, 3u);
}

// With buildDataOnly set, only the archive lines and the verdict are logged. The two-byte file
// shows as 0KB, and only out/dict.qld is written.
TEST_F(DriverTest, DataArchiveOnlyLogsOnlyTheArchive) {
  std::filesystem::create_directories(dir.File("res/sub"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/sub/b.png"), "bb"));
  request.dataDir = dir.File("res");
  request.buildDataOnly = true;
  request.sourcePath = dir.File("not_there.txt");  // never opened
  ASSERT_EQ(Run(), BuildVerdict::Succeeded);
  ExpectLog(reporter.lines,
            {"Begining scaning data directory ...\r\n", "Done\r\n",
             "Begin processing  data file index...\r\n", "Done!\r\n",
             "~Original index size = 0KB, compressed size = 0KB, compression ratio = \\d+%\r\n",
             "Begin processing data file contents...\r\n", "Done!\n",
             "~Original text size = 0KB, compressed size = 0KB, compression ratio = \\d+%\r\n",
             "~Original data file size = 0KB, Converted file size = \\d+KB, "
             "compression ratio = \\d+%\r\n",
             "Number of entries: 1\r\n", "Conversion succeed!\r\n"});
  EXPECT_TRUE(std::filesystem::exists(dir.File("out/dict.qld")));
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

// Asking for the archive alone with no data directory builds nothing; the only line logged is the
// failure, and lastResult is kNothingBuilt.
TEST_F(DriverTest, DataArchiveOnlyWithoutDirectoryBuildsNothingAndFails) {
  request.buildDataOnly = true;
  ASSERT_EQ(Run(), BuildVerdict::Failed);
  EXPECT_EQ(outcome.lastResult, BuildOutcome::kNothingBuilt);
  ExpectLog(reporter.lines, {"Conversion failed!\r\n"});
  EXPECT_EQ(CountFiles(dir.File("out")), 0u);
}

}  // namespace
}  // namespace qlx
