// A zip file as the data directory: the members' order against the directory scan's, the
// archive a zip gives against the archive of the folder it extracts to, and the zips and
// member names that are refused.
#include "driver/zip_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>

#include "driver/data_archive.h"
#include "driver/dir_scan.h"
#include "driver/recording_reporter.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ExpectLog;
using test::RecordingReporter;
using test::TempDir;

const std::string kSampleZip = std::string(QLX_TEST_DATA_DIR) + "/dsl/sample.dsl.files.zip";

// Extracts every member of the zip at `path` below `folder` (folders for names ending "/").
void Extract(const std::string& path, const std::string& folder) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const std::string name = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    const std::filesystem::path target = std::filesystem::path(folder) / name;
    if (name.ends_with('/')) {
      std::filesystem::create_directories(target);
      continue;
    }
    std::filesystem::create_directories(target.parent_path());
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
    std::vector<uint8_t> bytes(stat.size);
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(zip_fread(file, bytes.data(), bytes.size()), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    ASSERT_TRUE(test::WriteAllBytes(target.string(), bytes));
  }
  zip_discard(zip);
}

struct Member {
  std::string name;
  std::string bytes;
  bool link = false;
  // The name written in the file instead (as long as `name`): libzip adds no two members
  // of one name.
  std::string stored = {};
};

// Writes a zip of `members`, in order, names stored as they are.
void WriteZip(const std::string& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const Member& member : members) {
    zip_source_t* source = zip_source_buffer(zip, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, member.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << member.name;
    zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
    if (member.link) {
      zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
  }
  ASSERT_EQ(zip_close(zip), 0);
  std::vector<uint8_t> bytes = test::ReadAllBytes(path);
  for (const Member& member : members) {
    if (member.stored.empty()) continue;
    ASSERT_EQ(member.stored.size(), member.name.size());
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), member.name.begin(),
                                                    member.name.end())) != bytes.end();)
      at = std::copy(member.stored.begin(), member.stored.end(), at);
  }
  ASSERT_TRUE(test::WriteAllBytes(path, bytes));
}

TEST(ZipScan, MembersComeInTheOrderOfTheFolderScan) {
  struct Case {
    std::vector<std::string> names;
    std::vector<size_t> order;
  };
  const Case cases[] = {
      {{"b", "a", "c"}, {1, 0, 2}},
      // Folders first, children before their parent, the top folder's files last.
      {{"top.txt", "d/x", "d/e/y", "f/z", "d/a"}, {2, 4, 1, 3, 0}},
      // Folder entries give no file; byte order puts "B" before "a" and "a" before "a.b".
      {{"a.b", "dir/", "a", "B", "dir/sub/"}, {3, 2, 0}},
      // A name that is a file and a folder's name too, and names given twice.
      {{"x", "x/y", "n", "n"}, {1, 2, 3, 0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> order;
    size_t bad = 99;
    EXPECT_TRUE(OrderZipMembers(c.names, order, bad));
    EXPECT_EQ(order, c.order) << c.names.size();
  }
  for (const char* name : {"/abs", "../up", "a/../b", "a//b", "./a", "a/.", "", "/"}) {
    const std::vector<std::string> names = {"ok", name};
    std::vector<size_t> order;
    size_t bad = 99;
    EXPECT_FALSE(OrderZipMembers(names, order, bad)) << name;
    EXPECT_EQ(bad, 1u) << name;
  }
}

TEST(ZipScan, OnlyRegularFilesEndingInZipAreZips) {
  TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("a.ZIP"), "x"));
  std::filesystem::create_directories(dir.File("folder.zip"));
  ASSERT_TRUE(test::WriteAllText(dir.File("a.zip.txt"), "x"));
  EXPECT_TRUE(IsDataZipPath(dir.File("a.ZIP")));
  EXPECT_FALSE(IsDataZipPath(dir.File("folder.zip")));
  EXPECT_FALSE(IsDataZipPath(dir.File("a.zip.txt")));
  EXPECT_FALSE(IsDataZipPath(dir.File("missing.zip")));
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  // Builds the data archive of `data` into out-NAME.qld; its log and last result.
  std::vector<uint8_t> Build(const std::string& data, const std::string& name,
                             RecordingReporter& reporter, int& lastResult) {
    BuildJob_T<char> dictionary;
    dictionary.dataDir = data;
    dictionary.targetPath = dir.File("out-" + name + ".qlx");
    EXPECT_TRUE(BuildDataArchive(dictionary, reporter, MakeProgressCallback(reporter, nullptr),
                                 lastResult));
    return test::ReadAllBytes(dir.File("out-" + name + ".qld"));
  }

  // The zip and the folder it extracts to give the same archive and the same log.
  void ExpectSameAsFolder(const std::string& zip, const std::string& folder) {
    Extract(zip, folder);
    RecordingReporter fromZip, fromFolder;
    int zipResult = -1, folderResult = -1;
    const std::vector<uint8_t> zipped = Build(zip, "zip", fromZip, zipResult);
    const std::vector<uint8_t> extracted = Build(folder, "folder", fromFolder, folderResult);
    EXPECT_EQ(zipResult, 0) << fromZip.Log();
    EXPECT_EQ(folderResult, 0) << fromFolder.Log();
    ASSERT_FALSE(zipped.empty());
    EXPECT_TRUE(zipped == extracted) << "the zip's archive differs from its folder's";
    EXPECT_EQ(fromZip.Log(), fromFolder.Log());
  }

  TempDir dir;
};

TEST_F(ZipArchiveTest, SampleZipGivesTheArchiveOfItsFolder) {
  const std::string zip = dir.File("sample.dsl.files.zip");
  std::filesystem::copy_file(kSampleZip, zip);
  ExpectSameAsFolder(zip, dir.File("sample.dsl.files"));
}

// Under a path without lowercase letters the keys are made lowercase, for the zip as for
// the folder. Such a path cannot sit in the usual temporary directory.
TEST_F(ZipArchiveTest, LowercaseRuleAppliesAsToTheFolder) {
  const std::string root = "/QLXZIP" + std::to_string(getpid());
  std::error_code error;
  if (!std::filesystem::create_directory(root, error)) GTEST_SKIP() << "cannot create " << root;
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{root};
  WriteZip(root + "/DATA.ZIP", {{"A.PNG", "a"}, {"SUB/B.PNG", "b"}, {"Mixed.png", "m"}});
  ExpectSameAsFolder(root + "/DATA.ZIP", root + "/DATA");
  BuildJob_T<char16_t> job;
  job.dataDir = root + "/DATA.ZIP";
  ConvertProgress progress;
  ASSERT_EQ(ScanDataDirectory(job, progress, nullptr), ScanResult::Done);
  ASSERT_EQ(job.store.entries.size(), 3u);
  EXPECT_EQ(job.store.entries[0].key, u"\\sub\\b.png");
  EXPECT_EQ(job.store.entries[1].key, u"\\a.png");
  EXPECT_EQ(job.store.entries[2].key, u"\\Mixed.png");  // its full path has a lowercase letter
}

// Zips the archive cannot be made from: the log names the zip or the member, and no archive
// is written.
struct BadZipCase {
  const char* name;
  std::vector<Member> members;
  std::string line;  // "@" stands for the zip's path
};

class ZipRefusalTest : public ZipArchiveTest, public ::testing::WithParamInterface<BadZipCase> {};

TEST_P(ZipRefusalTest, NamesTheFaultAndWritesNoArchive) {
  const std::string zip = dir.File("media.zip");
  WriteZip(zip, GetParam().members);
  RecordingReporter reporter;
  int lastResult = 0;
  EXPECT_TRUE(Build(zip, "bad", reporter, lastResult).empty());
  EXPECT_NE(lastResult, 0);
  std::string line = GetParam().line;
  if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, zip);
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n", line});
}

INSTANTIATE_TEST_SUITE_P(
    Members, ZipRefusalTest,
    ::testing::Values(BadZipCase{"ParentFolder",
                                 {{"ok.png", "x"}, {"../evil.png", "x"}},
                                 "Data file name is not a plain relative path:@/../evil.png\r\n"},
                      BadZipCase{"Absolute",
                                 {{"/etc/evil", "x"}},
                                 "Data file name is not a plain relative path:@//etc/evil\r\n"},
                      BadZipCase{"EmptySegment",
                                 {{"a//b.png", "x"}},
                                 "Data file name is not a plain relative path:@/a//b.png\r\n"},
                      BadZipCase{"NotUtf8",
                                 {{"a.png", "x"}, {"b\xFF.png", "x"}},
                                 "Data file name is not valid UTF-8:@/b\xEF\xBF\xBD.png\r\n"},
                      BadZipCase{"Backslash",
                                 {{"..\\..\\evil.png", "x"}},
                                 "Data file name contains a backslash:@/..\\..\\evil.png\r\n"},
                      BadZipCase{"Link",
                                 {{"a.png", "x"}, {"link.png", "/etc/passwd", true}},
                                 "Data file is a symbolic link:@/link.png\r\n"},
                      BadZipCase{"SameNameTwice",
                                 {{"a.png", "1"}, {"b.png", "2", false, "a.png"}},
                                 "Data zip file cannot be read:@: File already exists\r\n"},
                      BadZipCase{"OnlyFolders",
                                 {{"empty/", ""}},
                                 "No data file found in the data directory\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipArchiveTest, ZipThatCannotBeReadIsNamed) {
  const std::string zip = dir.File("not-a.zip");
  ASSERT_TRUE(test::WriteAllText(zip, "PK but not really a zip file"));
  RecordingReporter reporter;
  int lastResult = 0;
  EXPECT_TRUE(Build(zip, "bad", reporter, lastResult).empty());
  EXPECT_NE(lastResult, 0);
  ExpectLog(reporter.lines, {"Begining scaning data directory ...\r\n", "Done\r\n",
                             "Data zip file cannot be read:" + zip + ": Not a zip archive\r\n"});
}

TEST_F(ZipArchiveTest, DamagedMemberFailsTheRecordsNamingIt) {
  const std::string zip = dir.File("media.zip");
  const std::string payload(300, 'Q');
  WriteZip(zip, {{"a.txt", "fine"}, {"b.txt", payload}});
  std::vector<uint8_t> bytes = test::ReadAllBytes(zip);
  const auto at = std::search(bytes.begin(), bytes.end(), payload.begin(), payload.end());
  ASSERT_NE(at, bytes.end());
  *(at + 100) = 'R';  // the stored data no longer matches its CRC
  ASSERT_TRUE(test::WriteAllBytes(zip, bytes));
  RecordingReporter reporter;
  int lastResult = 0;
  EXPECT_TRUE(Build(zip, "bad", reporter, lastResult).empty());
  EXPECT_EQ(lastResult, static_cast<int>(WriteResult::ReadFromFileFailed));
  ASSERT_FALSE(reporter.lines.empty());
  EXPECT_EQ(reporter.lines.back(), "Failed to read from data file:" + zip + "/b.txt\r\n");
}

}  // namespace
}  // namespace qlx
