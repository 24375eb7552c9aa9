// Replacing a file through a temporary file beside it: where the temporary file is made,
// and what a successful and a failed replacement leave behind.
#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::TempDir;

size_t CountEntries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFile, TemporaryFileIsHiddenBesideTheTargetAndReplacesIt) {
  TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("dict.qlx"), "old"));
  std::string temp;
  const int fd = CreateTempBeside(dir.File("dict.qlx"), temp);
  ASSERT_GE(fd, 0);
  const std::filesystem::path tempPath(temp);
  EXPECT_EQ(tempPath.parent_path(), dir.path());
  EXPECT_TRUE(tempPath.filename().string().starts_with(".dict.qlx."));
  ASSERT_EQ(write(fd, "new", 3), 3);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(test::ReadAllBytes(dir.File("dict.qlx")), (std::vector<uint8_t>{'o', 'l', 'd'}));

  ASSERT_TRUE(ReplaceWithTemp(temp, dir.File("dict.qlx")));
  EXPECT_EQ(test::ReadAllBytes(dir.File("dict.qlx")), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(CountEntries(dir.path()), 1u);
}

TEST(ReplaceFile, EveryCallGivesAFreshNameWithinTheNameLimit) {
  TempDir dir;
  const std::string target = dir.File(std::string(255, 'n'));  // the longest name allowed
  std::string first, second;
  const int a = CreateTempBeside(target, first);
  const int b = CreateTempBeside(target, second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  close(a);
  close(b);
  EXPECT_NE(first, second);
  EXPECT_LE(std::filesystem::path(first).filename().string().size(), 255u);
}

TEST(ReplaceFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  std::string temp;
  EXPECT_EQ(CreateTempBeside(dir.File("missing/dict.qlx"), temp), -1);

  // A directory that is not empty cannot be replaced by a file.
  std::filesystem::create_directories(dir.File("busy/inner"));
  const int fd = CreateTempBeside(dir.File("busy"), temp);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(ReplaceWithTemp(temp, dir.File("busy")));
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("busy/inner")));
}

}  // namespace
}  // namespace qlx
