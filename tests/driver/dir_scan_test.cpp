// The directory scanner: post-order directories, byte-ordered names, links and cycles.
#include "driver/dir_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::TempDir;
using test::WriteAllText;

// Cuts the root prefix off each directory path in reader order, so the root itself shows as "" and
// every path below it starts with "/". This works only while each listed path begins with the
// exact root string, which is why trailing separators matter in the tests below.
std::vector<std::string> DirPaths(const CSADirRead& reader, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& dir : reader.directories) out.push_back(dir.path.substr(root.size()));
  return out;
}

// Does for files what DirPaths does for directories, keeping the reader's order, so a test can
// compare the whole listing with one vector.
std::vector<std::string> FilePaths(const CSADirRead& reader, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& file : reader.files) out.push_back(file.path.substr(root.size()));
  return out;
}

// Parent directories are made first, so a nested name such as "a/b/c/in_c.txt" takes one call. The
// ASSERT_TRUE inside this void helper leaves only the helper on failure, not the calling test.
void MakeFile(const TempDir& dir, const std::string& name, const std::string& text = "") {
  std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
  ASSERT_TRUE(WriteAllText(dir.File(name), text));
}

// The expected order is post-order: each directory comes after all of its subdirectories, siblings
// in name order ("a" before "z"), and the root comes last as "". Files follow that directory
// order, so root.txt, which sits in the root, is listed last.
TEST(DirScan, ListsDirectoriesChildrenFirstWithTheRootLast) {
  TempDir dir;
  MakeFile(dir, "a/b/c/in_c.txt");
  MakeFile(dir, "a/in_a");
  MakeFile(dir, "z/in_z");
  MakeFile(dir, "root.txt");
  CSADirRead reader;
  // The second argument turns on descent into subdirectories (compare the false case further
  // down). Every test here calls CollectDirectories before CollectFiles.
  reader.CollectDirectories(dir.path(), true);
  // The first flag asks for files and the second for folders, as the folders-only test below shows
  // with (false, true).
  reader.CollectFiles(true, false);
  EXPECT_EQ(DirPaths(reader, dir.path()),
            (std::vector<std::string>{"/a/b/c", "/a/b", "/a", "/z", ""}));
  EXPECT_EQ(FilePaths(reader, dir.path()),
            (std::vector<std::string>{"/a/b/c/in_c.txt", "/a/in_a", "/z/in_z", "/root.txt"}));
}

// Names sort by raw byte value and case matters: '.' (0x2E) < 'B' (0x42) < '_' (0x5F) < 'a' < 'b'
// < 'n', and a name whose first byte is 0xC3 or higher sorts after every ASCII name. emptydir is
// absent from the expected files because folders are not asked for.
TEST(DirScan, NamesComeInByteOrderHiddenAndDotlessIncluded) {
  TempDir dir;
  for (const char* name :
       {"b.png", "B.png", ".hidden", "nodot", "a b", "\xc3\xa9t\xc3\xa9", "_x"}) {
    MakeFile(dir, name, "data");
  }
  std::filesystem::create_directory(dir.File("emptydir"));
  CSADirRead reader;
  reader.CollectDirectories(dir.path(), true);
  reader.CollectFiles(true, false);
  EXPECT_EQ(FilePaths(reader, dir.path()),
            (std::vector<std::string>{"/.hidden", "/B.png", "/_x", "/a b", "/b.png", "/nodot",
                                      "/\xc3\xa9t\xc3\xa9"}));
  // files[1] is "B.png", written with the four bytes "data", so size is the file's length in
  // bytes.
  ASSERT_EQ(reader.files.size(), 7u);
  EXPECT_EQ(reader.files[1].size, 4u);
  EXPECT_FALSE(reader.files[1].isFolder);
}

// With only folders asked for, "sub" is listed with isFolder set and the file inside it is left
// out.
TEST(DirScan, FoldersAreListedOnlyWhenAskedFor) {
  TempDir dir;
  MakeFile(dir, "sub/f");
  CSADirRead reader;
  reader.CollectDirectories(dir.path(), true);
  reader.CollectFiles(false, true);
  ASSERT_EQ(FilePaths(reader, dir.path()), (std::vector<std::string>{"/sub"}));
  EXPECT_TRUE(reader.files[0].isFolder);
}

// Both readers must give the same relative paths; this holds only because rootPath is stored with
// the "//" removed, so cutting dir.path().size() characters lines up in both.
TEST(DirScan, TrailingSeparatorsGiveTheSameListing) {
  TempDir dir;
  MakeFile(dir, "x/y");
  CSADirRead plain, trailing;
  plain.CollectDirectories(dir.path(), true);
  plain.CollectFiles(true, false);
  trailing.CollectDirectories(dir.path() + "//", true);
  trailing.CollectFiles(true, false);
  EXPECT_EQ(trailing.rootPath, dir.path());
  EXPECT_EQ(FilePaths(trailing, dir.path()), FilePaths(plain, dir.path()));
  EXPECT_EQ(FilePaths(trailing, dir.path()), (std::vector<std::string>{"/x/y"}));
}

// An empty root and a path that does not exist are handled alike: one directory entry equal to the
// given root and no files, with no error raised.
TEST(DirScan, EmptyOrMissingRootGivesOnlyTheRoot) {
  TempDir dir;
  for (const std::string& root : {dir.path(), dir.File("missing")}) {
    CSADirRead reader;
    reader.CollectDirectories(root, true);
    reader.CollectFiles(true, false);
    ASSERT_EQ(reader.directories.size(), 1u);
    EXPECT_EQ(reader.directories[0].path, root);
    EXPECT_TRUE(reader.files.empty());
  }
}

// Without descent only the root's own files are listed: "sub/deep" is not reached, and "sub"
// itself is absent because folders were not asked for.
TEST(DirScan, WithoutRecursionOnlyTheRootIsSearched) {
  TempDir dir;
  MakeFile(dir, "sub/deep");
  MakeFile(dir, "top");
  CSADirRead reader;
  reader.CollectDirectories(dir.path(), false);
  reader.CollectFiles(true, false);
  EXPECT_EQ(FilePaths(reader, dir.path()), (std::vector<std::string>{"/top"}));
}

// "other" is walked twice, once at its own path and once through real/tothe_other, while real/up,
// which leads back to the root, adds no directory. The dangling link is still listed as a file,
// and in the root "dangling" sorts before "filelink".
TEST(DirScan, LinksAreFollowedButACycleIsWalkedOnce) {
  TempDir dir;
  MakeFile(dir, "real/file.txt", "12345");
  MakeFile(dir, "other/o.txt");
  std::filesystem::create_symlink("real/file.txt", dir.File("filelink"));
  std::filesystem::create_directory_symlink("../other", dir.File("real/tothe_other"));
  std::filesystem::create_directory_symlink("..", dir.File("real/up"));  // back to the root
  std::filesystem::create_symlink("nowhere", dir.File("dangling"));
  CSADirRead reader;
  reader.CollectDirectories(dir.path(), true);
  reader.CollectFiles(true, false);
  EXPECT_EQ(DirPaths(reader, dir.path()),
            (std::vector<std::string>{"/other", "/real/tothe_other", "/real", ""}));
  EXPECT_EQ(FilePaths(reader, dir.path()),
            (std::vector<std::string>{"/other/o.txt", "/real/tothe_other/o.txt", "/real/file.txt",
                                      "/dangling", "/filelink"}));
  // Index 4 is /filelink; its size of 5 is that of real/file.txt's "12345".
  EXPECT_EQ(reader.files[4].size, 5u);  // the link's file, not the link
}

// A FIFO in the scanned directory is dropped from the listing, so only the regular file remains.
TEST(DirScan, PipesAndOtherSpecialFilesAreNotListed) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  MakeFile(dir, "plain");
  CSADirRead reader;
  reader.CollectDirectories(dir.path(), true);
  reader.CollectFiles(true, false);
  EXPECT_EQ(FilePaths(reader, dir.path()), (std::vector<std::string>{"/plain"}));
}

// Trailing '/' characters are removed, and "/" alone becomes "". A space after a slash goes with
// it ("/data/res/ " gives "/data/res"), but a trailing space with no slash is kept ("/data/res "
// stays). An empty path stays empty.
TEST(DirScan, TrimTrailingSeparatorsTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"/data/res//", "/data/res"},
      {"/data/res", "/data/res"},
      {"/data/res/ ", "/data/res"},
      {"/data/res ", "/data/res "},
      {"/", ""},
      {"res/", "res"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string path = input;
    TrimTrailingSeparators(path);
    EXPECT_EQ(path, expected) << "input: '" << input << "'";
  }
}

}  // namespace
}  // namespace qlx
