// The data archive: archive path, key form, directory scan into entries, and the archive half
// of a build with its log, checked through the test reader.
#include "driver/data_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/result_codes.h"
#include "common/utf.h"
#include "driver/recording_reporter.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ExpectLog;
using test::RecordingReporter;
using test::TempDir;

// Parent directories are created first so that nested paths can be written. An ASSERT inside this
// void helper ends only the helper, not the calling test.
void MakeFile(const std::string& path, const std::string& text = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(test::WriteAllText(path, text));
}

// A small resource tree with the special names: upper case, no dot, nested, empty, dot file.
void MakeTree(const std::string& root) {
  // The creation order here is the order in which the scan test later expects the entries.
  MakeFile(root + "/Upper/FILE.PNG", "upper");
  MakeFile(root + "/nested/a/b/deep.txt", "deep contents");
  MakeFile(root + "/.dot", "hidden");
  MakeFile(root + "/Mixed.Png", "mixed");
  MakeFile(root + "/empty.txt", "");
  MakeFile(root + "/nodot", std::string(70000, 'n'));  // spans two record blocks
}

// The scanned entries in scan order as "key|lineNumber|contentSize".
std::vector<std::string> Describe(const BuildJob_T<char16_t>& job) {
  // lineNumber holds each entry's index in scan order, so the six tree entries read 0 to 5.
  std::vector<std::string> out;
  for (const auto& entry : job.store.entries) {
    out.push_back(Utf16ToUtf8(entry.key) + "|" + std::to_string(entry.lineNumber) + "|" +
                  std::to_string(entry.contentSize));
  }
  return out;
}

// Only dataDir and targetPath are set. The target sits one level above the data directory, so the
// archive path is derived from ".../out.qlx".
BuildJob_T<char16_t> ArchiveJobFor(const std::string& dataDir) {
  BuildJob_T<char> dictionary;
  dictionary.dataDir = dataDir;
  dictionary.targetPath = dataDir + "/../out.qlx";
  return MakeDataArchiveJob(dictionary);
}

// The last lowercase ".qlx" and all that follows it become ".qld", even across a separator:
// "/a.qlx/dict" gives "/a.qld". Without a lowercase ".qlx", ".qld" is appended, so ".QLX" is kept.
TEST(DataArchive, ArchivePathReplacesTheLastQlxAndEverythingAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"/out/dict.qlx", "/out/dict.qld"}, {"/out/dict.QLX", "/out/dict.QLX.qld"},
      {"/a.qlx/dict", "/a.qld"},          {"/x.qlx/y.qlx", "/x.qlx/y.qld"},
      {"/out/dict", "/out/dict.qld"},     {"dict.qlx.bak", "dict.qld"},
  };
  for (const auto& [target, archive] : cases) EXPECT_EQ(ArchivePathOf(target), archive) << target;
}

TEST(DataArchive, NormalizeRemovesDotSegmentsAndKeepsATrailingSeparator) {
  // Relative inputs resolve against the current directory, so the expected values are built from
  // it.
  const std::string cwd = std::filesystem::current_path().string();
  // "/.." stays at "/". A trailing separator is kept, but a final "." segment is dropped without
  // leaving one.
  const std::pair<std::string, std::string> cases[] = {
      {"/data/res", "/data/res"},
      {"/data/res/", "/data/res/"},
      {"/data/./x/../res", "/data/res"},
      {"/data//res", "/data/res"},
      {"/data/res/.", "/data/res"},
      {"/..", "/"},
      {"/", "/"},
      {"res", cwd + "/res"},
      {"./res/", cwd + "/res/"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(NormalizeDataPath(input), expected) << input;
}

// The whole path is folded only when it holds no lowercase letter. One lowercase letter anywhere,
// such as in "Logo" or a final é, leaves it unchanged. Non-ASCII capitals such as É and Greek fold
// too. A path of digits alone has nothing to fold, and the emoji's surrogate pair passes through.
TEST(DataArchive, LowercaseRuleTouchesOnlyPathsWithoutLowercaseLetters) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/RES/A.PNG", u"/res/a.png"},
      {u"/RES/Logo.png", u"/RES/Logo.png"},
      {u"/DATA/\u00c9T\u00c9_1.PNG", u"/data/\u00e9t\u00e9_1.png"},
      {u"/\u0391\u0392\u0393", u"/\u03b1\u03b2\u03b3"},
      {u"/123/456", u"/123/456"},
      {u"/X/\U0001F600", u"/x/\U0001F600"},
      {u"/DATA/\u00e9", u"/DATA/\u00e9"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ApplyLowercaseRule(input), expected) << Utf16ToUtf8(input);
  }
}

// Every dictionary field is set to something non-default, so each reset below is visible.
TEST(DataArchive, ArchiveJobTakesOnlyTitlesAndDirectoryFromTheDictionary) {
  BuildJob_T<char> dictionary;
  dictionary.targetPath = "/out/dict.qlx";
  dictionary.dataDir = "/res";
  dictionary.title = u"T";
  dictionary.description = u"D";
  dictionary.format = u"Html";
  dictionary.encoding = u"UTF-8";
  dictionary.codePage = 65001;
  dictionary.sourceFormat = 106;
  dictionary.keyCaseSensitive = true;
  dictionary.stripKey = true;
  dictionary.sourcePath = "/src.txt";
  dictionary.styleFile = "/style.txt";
  dictionary.store.SetBlockSizes(32768, 131072);
  dictionary.store.threads = 3;
  const BuildJob_T<char16_t> job = MakeDataArchiveJob(dictionary);
  // The archive job keeps the derived archive path, dataDir, title, description and store.threads.
  // Everything else is reset: code page 1200, no key options, and block sizes 16384 and 65536
  // whatever the dictionary used.
  EXPECT_EQ(job.targetPath, "/out/dict.qld");
  EXPECT_EQ(job.dataDir, "/res");
  EXPECT_EQ(job.title, u"T");
  EXPECT_EQ(job.description, u"D");
  EXPECT_TRUE(job.format.empty());
  EXPECT_TRUE(job.encoding.empty());
  EXPECT_TRUE(job.sourcePath.empty());
  EXPECT_TRUE(job.styleFile.empty());
  EXPECT_EQ(job.codePage, 1200);
  EXPECT_EQ(job.sourceFormat, 0);
  EXPECT_TRUE(job.isDataArchive);
  EXPECT_FALSE(job.keyCaseSensitive);
  EXPECT_FALSE(job.stripKey);
  EXPECT_FALSE(job.contentsInMemory);
  EXPECT_EQ(job.store.keyBlockSize, 16384u);
  EXPECT_EQ(job.store.recordBlockSize, 65536u);
  EXPECT_EQ(job.store.threads, 3u);
}

TEST(DataArchive, ScanGivesRelativeKeysWithBackslashesInScanOrder) {
  TempDir dir;
  MakeTree(dir.File("res"));
  BuildJob_T<char16_t> job = ArchiveJobFor(dir.File("res"));
  ConvertProgress progress;
  progress.compressedSize = 77;  // the scan starts from a cleared record
  // A null callback means no progress reports and no way to stop.
  ASSERT_EQ(ScanDataDirectory(job, progress, nullptr), ScanResult::Done);
  // Keys are the part of the path after dataDir with '/' written as '\\'. They start with a
  // backslash because dataDir has no trailing separator.
  EXPECT_EQ(Describe(job), (std::vector<std::string>{
                               "\\Upper\\FILE.PNG|0|5",
                               "\\nested\\a\\b\\deep.txt|1|13",
                               "\\.dot|2|6",
                               "\\Mixed.Png|3|5",
                               "\\empty.txt|4|0",
                               "\\nodot|5|70000",
                           }));
  // total counts the files and position is the index of the last one. originalSize adds the sizes:
  // 5+13+6+5+0+70000 = 70029.
  EXPECT_EQ(progress.total, 6u);
  EXPECT_EQ(progress.position, 5u);
  EXPECT_EQ(progress.originalSize, 5u + 13 + 6 + 5 + 0 + 70000);
  EXPECT_EQ(progress.compressedSize, 0u);
  EXPECT_EQ(progress.currentEntry, &job.store.entries.back());
  // The file is reached by its real path; the sort key folds case and keeps punctuation.
  EXPECT_EQ(job.store.FilePathOf(job.store.entries[0]), dir.File("res") + "/Upper/FILE.PNG");
  EXPECT_EQ(job.store.entries[0].sortKey, u"\\upper\\file.png");
  // The scan records only paths and sizes; contents are read later through FilePathOf.
  EXPECT_TRUE(job.store.contents.empty());
}

TEST(DataArchive, TrailingSeparatorOrRelativeDirectoryGiveConsistentKeys) {
  TempDir dir;
  MakeTree(dir.File("res"));
  // With a trailing "/", the separator belongs to the directory, so keys lose their leading
  // backslash.
  BuildJob_T<char16_t> trailing = ArchiveJobFor(dir.File("res") + "/");
  ConvertProgress progress;
  ASSERT_EQ(ScanDataDirectory(trailing, progress, nullptr), ScanResult::Done);
  ASSERT_EQ(trailing.store.entries.size(), 6u);
  EXPECT_EQ(trailing.store.entries[0].key, u"Upper\\FILE.PNG");
  EXPECT_EQ(trailing.store.entries[1].key, u"nested\\a\\b\\deep.txt");

  const auto cwd = std::filesystem::current_path();
  // The working directory is changed so that "./res/../res" resolves into the temporary tree. It
  // is restored before any ASSERT, because a failing ASSERT would return with the directory still
  // changed.
  std::filesystem::current_path(dir.path());
  BuildJob_T<char16_t> relative = ArchiveJobFor("./res/../res");
  const ScanResult result = ScanDataDirectory(relative, progress, nullptr);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(result, ScanResult::Done);
  ASSERT_EQ(relative.store.entries.size(), 6u);
  // After normalization the relative form acts like the absolute path without a trailing
  // separator: the leading backslash is kept and the file path is absolute.
  EXPECT_EQ(relative.store.entries[0].key, u"\\Upper\\FILE.PNG");
  EXPECT_EQ(relative.store.FilePathOf(relative.store.entries[0]),
            dir.File("res") + "/Upper/FILE.PNG");
}

TEST(DataArchive, ScanReportsEveryThousandFilesAndStopsWhenAsked) {
  TempDir dir;
  for (int i = 0; i < 999; ++i) MakeFile(dir.File("many/f" + std::to_string(i)));
  std::vector<uint64_t> positions;
  // The callback records each reported position and returns false, which lets the scan go on.
  // Returning true asks it to stop.
  const ProgressCallbackFn count = [&](const ConvertProgress& p) {
    positions.push_back(p.position);
    return false;
  };
  BuildJob_T<char16_t> job = ArchiveJobFor(dir.File("many"));
  ConvertProgress progress;
  ASSERT_EQ(ScanDataDirectory(job, progress, count), ScanResult::Done);
  EXPECT_TRUE(positions.empty());  // 999 files: no report

  MakeFile(dir.File("many/last"));
  job = ArchiveJobFor(dir.File("many"));
  // With 1000 files there is exactly one report, made after the 1000th file, whose position is its
  // index 999.
  ASSERT_EQ(ScanDataDirectory(job, progress, count), ScanResult::Done);
  EXPECT_EQ(positions, (std::vector<uint64_t>{999}));

  job = ArchiveJobFor(dir.File("many"));
  const ProgressCallbackFn stop = [](const ConvertProgress&) { return true; };
  EXPECT_EQ(ScanDataDirectory(job, progress, stop), ScanResult::Interrupted);
  // The stop is seen at that first report, so all 1000 entries are already stored. total is 1000
  // although progress is reused, because each scan starts from a cleared record.
  EXPECT_EQ(job.store.entries.size(), 1000u);  // entries so far stay
  EXPECT_EQ(progress.total, 1000u);
}

// 0x100000005 is 4 GiB plus 5 bytes and 0x100000000 exactly 4 GiB; both are refused. Only the
// first in scan order is named, and the scan still returns Done with the message in refusal.
TEST(DataArchive, ScanNamesTheFirstFileOfFourGibibytesOrMore) {
  TempDir dir;
  MakeFile(dir.File("big/a_small"), "abc");
  MakeFile(dir.File("big/b_huge"));
  MakeFile(dir.File("big/c_huge"));
  std::error_code error;
  std::filesystem::resize_file(dir.File("big/b_huge"), 0x100000005ull, error);
  // Making a 4 GiB file needs sparse-file support, so the test is skipped without it.
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  std::filesystem::resize_file(dir.File("big/c_huge"), 0x100000000ull, error);
  BuildJob_T<char16_t> job = ArchiveJobFor(dir.File("big"));
  ConvertProgress progress;
  std::string refusal = "stale";
  ASSERT_EQ(ScanDataDirectory(job, progress, nullptr, &refusal), ScanResult::Done);
  EXPECT_EQ(refusal, "Data file is 4 GiB or larger:" + dir.File("big/b_huge") + "\r\n");
  ASSERT_EQ(job.store.entries.size(), 3u);
  EXPECT_EQ(job.store.entries[1].contentSize, 5u);  // the low 32 bits
  EXPECT_EQ(job.store.entries[2].contentSize, 0u);

  RecordingReporter reporter;
  BuildJob_T<char> dictionary;
  dictionary.dataDir = dir.File("big");
  dictionary.targetPath = dir.File("out.qlx");
  // BuildDataArchive returns true although the archive is refused. The failure shows only in a
  // nonzero lastResult, and no .qld is written beside out.qlx.
  int lastResult = 0;
  EXPECT_TRUE(
      BuildDataArchive(dictionary, reporter, MakeProgressCallback(reporter, nullptr), lastResult));
  EXPECT_NE(lastResult, 0);
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n",
                             "Data file is 4 GiB or larger:" + dir.File("big/b_huge") + "\r\n"});
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.qld")));
}

// Each test builds the archive of res/ into out/dict.qld with a fresh reporter.
class ArchiveBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dictionary.dataDir = dir.File("res");
    dictionary.targetPath = dir.File("out/dict.qlx");
    // out/ is created so that the target's directory exists and FilesInOut can list it.
    std::filesystem::create_directories(dir.File("out"));
  }
  bool Build() {
    // The reporter's cancel flag is passed on, so setting cancelAfter can stop a build midway.
    return BuildDataArchive(dictionary, reporter,
                            MakeProgressCallback(reporter, reporter.cancel.get()), lastResult);
  }
  std::string Archive() const { return dir.File("out/dict.qld"); }
  size_t FilesInOut() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("out"))) ++n;
    return n;
  }

  TempDir dir;
  RecordingReporter reporter;
  BuildJob_T<char> dictionary;
  // -99 is neither success nor any result code, so a test can tell whether the build set it.
  int lastResult = -99;
};

// "Original text size = 68KB" is 70029 bytes divided by 1024 and truncated.
TEST_F(ArchiveBuildTest, WritesEveryFileUnderItsKeyAndLogsEachStage) {
  MakeTree(dir.File("res"));
  ASSERT_TRUE(Build());
  EXPECT_EQ(lastResult, 0);
  ExpectLog(reporter.lines,
            {"Begining scaning data directory ...\r\n", "Done\r\n",
             "Begin processing  data file index...\r\n", "Done!\r\n",
             "~Original index size = 0KB, compressed size = 0KB, compression ratio = \\d+%\r\n",
             "Begin processing data file contents...\r\n", "Done!\n",
             "~Original text size = 68KB, compressed size = 0KB, compression ratio = 0%\r\n",
             "~Original data file size = 68KB, Converted file size = \\d+KB, "
             "compression ratio = [0-9]%\r\n",
             "Number of entries: 6\r\n"});

  // The archive reads back with the test reader like any .qlx, and its header names the
  // data-archive kind.
  test::QlxFile file;
  ASSERT_EQ(test::ReadQlxFile(Archive(), file), "");
  EXPECT_NE(file.headerText.find(u"<Library_Data "), std::u16string::npos);
  std::vector<std::string> keys, contents;
  for (size_t i = 0; i < file.keySection.keys.size(); ++i) {
    keys.push_back(Utf16ToUtf8(test::KeyText16(file.keySection.keys[i].key)));
    contents.emplace_back(file.contents[i].begin(), file.contents[i].end());
  }
  // Ordered by the case-folded keys; each record is the file's bytes, nothing added.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"\\.dot", "\\empty.txt", "\\Mixed.Png",
                                      "\\nested\\a\\b\\deep.txt", "\\nodot", "\\Upper\\FILE.PNG"}));
  EXPECT_EQ(contents, (std::vector<std::string>{"hidden", "", "mixed", "deep contents",
                                                std::string(70000, 'n'), "upper"}));
  // Only the archive is in out/, so no temporary file is left behind.
  EXPECT_EQ(FilesInOut(), 1u);
}

// The summary compares the finished archive file with the data files' total. With 1000
// incompressible bytes the archive is larger than its data, and its size in KB differs from
// the compressed size of the records alone.
TEST_F(ArchiveBuildTest, SummaryLineUsesTheArchiveFileSize) {
  std::string noise(1000, '\0');
  uint32_t state = 12345;
  for (char& c : noise) {
    // A linear congruential step with a fixed seed. Taking its top byte gives the same bytes on
    // every run, and they barely compress.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  MakeFile(dir.File("res/noise.bin"), noise);
  ASSERT_TRUE(Build());
  ASSERT_EQ(lastResult, 0);
  const uint64_t size = std::filesystem::file_size(Archive());
  ASSERT_GE(size, 1024u);
  ASSERT_GE(reporter.lines.size(), 2u);
  // 1000 data bytes show as 0KB because 1000/1024 truncates. The ratio is the file size times 100
  // over 1000: an archive of 1100 bytes reads 1KB and 110%.
  EXPECT_EQ(reporter.lines[reporter.lines.size() - 2],
            FormatText("Original data file size = 0KB, Converted file size = %lldKB, "
                       "compression ratio = %d%%\r\n",
                       static_cast<long long>(size / 1024), static_cast<int>(size * 100 / 1000)));
  EXPECT_EQ(reporter.lines.back(), "Number of entries: 1\r\n");
}

TEST_F(ArchiveBuildTest, CorpusResourceTreeKeepsEveryNameAndByte) {
  // The expected keys are built with the standard library's recursive listing, independently of
  // the scanner.
  const std::string root = std::string(QLX_TEST_DATA_DIR) + "/resources";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  // Expected keys from an independent listing: relative path, "/" written as "\\".
  std::map<std::u16string, std::vector<uint8_t>> expected;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    // The remainder after root keeps its leading '/', which becomes the key's leading backslash.
    std::string relative = item.path().string().substr(root.size());
    std::replace(relative.begin(), relative.end(), '/', '\\');
    expected[Utf8ToUtf16(relative)] = test::ReadAllBytes(item.path().string());
  }
  dictionary.dataDir = root;
  ASSERT_TRUE(Build());
  EXPECT_EQ(lastResult, 0);
  test::QlxFile file;
  ASSERT_EQ(test::ReadQlxFile(Archive(), file), "");
  std::map<std::u16string, std::vector<uint8_t>> actual;
  std::vector<std::u16string> order;
  for (size_t i = 0; i < file.keySection.keys.size(); ++i) {
    order.push_back(test::KeyText16(file.keySection.keys[i].key));
    actual[order.back()] = file.contents[i];
  }
  // The map would merge duplicate keys, so the key count is compared separately.
  EXPECT_EQ(order.size(), expected.size());
  EXPECT_TRUE(actual == expected);
  EXPECT_EQ(actual.count(u"\\odd-names\\smile-\U0001F600.svg"), 1u);
  EXPECT_EQ(actual.count(u"\\odd-names\\th\u00e9-\u6771\u4eac.png"), 1u);
  // Names equal but for case share a sort key and keep their scan order.
  const auto upper = std::find(order.begin(), order.end(), u"\\odd-names\\pair\\Star.png");
  ASSERT_NE(upper, order.end());
  ASSERT_NE(upper + 1, order.end());
  EXPECT_EQ(*(upper + 1), u"\\odd-names\\pair\\star.png");
}

// A subdirectory with no files in it yields no entries.
TEST_F(ArchiveBuildTest, EmptyDirectoryWritesNoArchiveAndFails) {
  std::filesystem::create_directories(dir.File("res/empty_sub"));
  ASSERT_TRUE(test::WriteAllText(Archive(), "earlier"));
  // Build still returns true, and the failure shows in lastResult. The earlier archive's bytes
  // stay untouched because nothing is written.
  ASSERT_TRUE(Build());
  EXPECT_NE(lastResult, 0);
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n",
                             "No data file found in the data directory\r\n"});
  EXPECT_EQ(test::ReadAllBytes(Archive()),
            (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST_F(ArchiveBuildTest, UnreadableDataFileNamesItAndLeavesNoArchive) {
  MakeFile(dir.File("res/a.txt"), "a");
  // A broken symlink is listed by the scan but cannot be read. The failure therefore comes at the
  // contents stage, after the index was processed.
  std::filesystem::create_symlink("nowhere", dir.File("res/broken"));
  ASSERT_TRUE(Build());
  // The failing read gives ReadFromFileFailed (4). out/ stays empty, so neither the archive nor a
  // temporary file is left.
  EXPECT_EQ(lastResult, static_cast<int>(WriteResult::ReadFromFileFailed));
  ASSERT_FALSE(reporter.lines.empty());
  EXPECT_EQ(reporter.lines.back(),
            "Failed to read from data file:" + dir.File("res/broken") + "\r\n");
  EXPECT_EQ(reporter.lines[reporter.lines.size() - 2],
            "Begin processing data file contents...\r\n");
  EXPECT_EQ(FilesInOut(), 0u);
}

// A directory at the archive path makes opening the target fail. This is the one case here where
// Build returns false, and its log line has no line end.
TEST_F(ArchiveBuildTest, ArchivePathNamingADirectoryEndsTheBuild) {
  MakeFile(dir.File("res/a.txt"), "a");
  std::filesystem::create_directories(Archive());
  EXPECT_FALSE(Build());
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n",
                             "Failed to open target file for writing!"});
}

// Names that cannot become a faithful key: the first offending file in scan order is named,
// the archive is not written and an earlier one stays.
struct BadNameCase {
  // Used as the suffix of each parameterized test's name.
  const char* name;
  std::vector<std::string> files;  // below res/, created in this order
  std::string refused;             // the named file below res/
  std::string line;                // the log line's text before the path
};

class ArchiveBadNameTest : public ArchiveBuildTest,
                           public ::testing::WithParamInterface<BadNameCase> {};

TEST_P(ArchiveBadNameTest, NamesTheFileAndWritesNoArchive) {
  const BadNameCase& param = GetParam();
  // Each file holds its own name as content; only names and order matter here.
  for (const std::string& file : param.files) MakeFile(dir.File("res/" + file), file);
  ASSERT_TRUE(test::WriteAllText(Archive(), "earlier"));
  ASSERT_TRUE(Build());
  EXPECT_NE(lastResult, 0);
  // A name that is not UTF-8 is shown with U+FFFD for each byte that does not decode.
  const std::string shown = Utf16ToUtf8(Utf8ToUtf16(dir.File("res/" + param.refused)));
  ExpectLog(reporter.lines,
            {"Begining scaning data directory ...\r\n", "Done\r\n", param.line + shown + "\r\n"});
  EXPECT_EQ(test::ReadAllBytes(Archive()),
            (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  // Only the earlier archive remains in out/.
  EXPECT_EQ(FilesInOut(), 1u);
}

// The log prefixes for the two ways a name can be refused; the offending path follows each.
const char* const kNotUtf8 = "Data file name is not valid UTF-8:";
const char* const kBackslash = "Data file name contains a backslash:";

INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveBadNameTest,
    ::testing::Values(
        // Both would become the key "\\x\uFFFD.bin"; the first in byte order is named.
        BadNameCase{"TwoNamesNotUtf8", {"x\xff.bin", "x\xfe.bin", "y.bin"}, "x\xfe.bin", kNotUtf8},
        BadNameCase{"TruncatedSequence", {"a.txt", "b\xe2\x82.txt"}, "b\xe2\x82.txt", kNotUtf8},
        BadNameCase{"FolderNotUtf8", {"d\xc0/a.txt"}, "d\xc0/a.txt", kNotUtf8},
        BadNameCase{"ParentEscape", {"ok.txt", "..\\..\\evil.txt"}, "..\\..\\evil.txt", kBackslash},
        BadNameCase{"DriveLetter", {"C:\\x.txt"}, "C:\\x.txt", kBackslash},
        BadNameCase{"FolderWithBackslash", {"a\\b/c.txt"}, "a\\b/c.txt", kBackslash},
        // Each file is checked for UTF-8 before its backslashes, files in scan order.
        BadNameCase{"NotUtf8BeforeBackslash", {"m\\\xff"}, "m\\\xff", kNotUtf8},
        BadNameCase{"ScanOrderDecides", {"a\\b", "b\xff"}, "a\\b", kBackslash}),
    [](const auto& info) { return std::string(info.param.name); });

// The data directory's own name is not part of any key, so it may hold what a key may not.
TEST_F(ArchiveBuildTest, DataDirectoryNameItselfIsNotChecked) {
  // The directory's own name holds both a backslash and a byte that is not UTF-8, and the build
  // still succeeds.
  dictionary.dataDir = dir.File("r\\es\xff");
  MakeFile(dictionary.dataDir + "/a.txt", "a");
  ASSERT_TRUE(Build());
  EXPECT_EQ(lastResult, 0);
  EXPECT_EQ(reporter.lines.back(), "Number of entries: 1\r\n");
}

// Each file's name is checked before its size, files in scan order.
TEST_F(ArchiveBuildTest, NameChecksComeBeforeTheSizeCheckOfTheSameFile) {
  // b\huge breaks both the name rule and the size rule; c_huge breaks only the size rule.
  MakeFile(dir.File("res/b\\huge"));
  MakeFile(dir.File("res/c_huge"));
  std::error_code error;
  std::filesystem::resize_file(dir.File("res/b\\huge"), 0x100000000ull, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  std::filesystem::resize_file(dir.File("res/c_huge"), 0x100000000ull, error);
  ASSERT_TRUE(Build());
  // The name check of b\huge wins over its size, and it comes before c_huge in scan order.
  EXPECT_EQ(reporter.lines.back(), kBackslash + dir.File("res/b\\huge") + "\r\n");

  // After the rename, c_huge comes before d\huge in scan order. Its size is refused first, so
  // d\huge's name is never reached.
  std::filesystem::rename(dir.File("res/b\\huge"), dir.File("res/d\\huge"));
  // A fresh reporter makes the log hold only the second build.
  reporter = RecordingReporter{};
  ASSERT_TRUE(Build());
  EXPECT_EQ(reporter.lines.back(),
            "Data file is 4 GiB or larger:" + dir.File("res/c_huge") + "\r\n");
}

// The lowercase rule folds a path without lowercase letters, so under an all-uppercase data
// directory "A.TXT" and "a.txt" both give the key "\\a.txt". Such a directory cannot sit in
// the usual temporary directory, whose path holds lowercase letters.
TEST_F(ArchiveBuildTest, TwoFilesWithTheSameKeyFailTheArchive) {
  // The path has no lowercase letters so that the rule can fold it. The process id keeps
  // concurrent runs apart.
  const std::string root = "/QLXKEYS" + std::to_string(getpid());
  std::error_code error;
  if (!std::filesystem::create_directory(root, error)) GTEST_SKIP() << "cannot create " << root;
  // The tree at the root is removed when the test leaves scope, even when an ASSERT returns early.
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{root};
  dictionary.dataDir = root + "/RES";
  MakeFile(root + "/RES/A.TXT", "upper");
  MakeFile(root + "/RES/B.TXT", "b");
  // A.TXT folds to "\\a.txt", the key that a.txt already has. B.TXT folds to "\\b.txt" without a
  // clash.
  MakeFile(root + "/RES/a.txt", "lower");
  ASSERT_TRUE(Build());
  EXPECT_NE(lastResult, 0);
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n",
                             "Two data files have the same key:\\a.txt\r\n"});
  // The duplicate key is found before anything is written, so out/ stays empty.
  EXPECT_EQ(FilesInOut(), 0u);
}

TEST_F(ArchiveBuildTest, CancelledScanStopsTheKeySectionAndLeavesNoArchive) {
  // 1000 files give the scan one progress report, where the cancel flag set after the first log
  // line is seen.
  for (int i = 0; i < 1000; ++i) MakeFile(dir.File("res/file" + std::to_string(i) + ".bin"), "x");
  reporter.cancelAfter = "Begining scaning data directory ...\r\n";
  ASSERT_TRUE(Build());
  // 1 is WriteResult::Interrupted. The index stage still logs its start and then reports the
  // interruption, and no archive is left.
  EXPECT_EQ(lastResult, 1);
  ExpectLog(reporter.lines,
            {"Begining scaning data directory ...\r\n", "Process interrupted by User\r\n",
             "Begin processing  data file index...\r\n", "Process interrupted by User"});
  EXPECT_EQ(FilesInOut(), 0u);
}

}  // namespace
}  // namespace qlx
