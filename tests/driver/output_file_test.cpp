// Atomic output files: the target changes only on Commit, and no temporary file remains.
#include "driver/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ReadAllBytes;
using test::TempDir;
using test::WriteAllText;

// Counts every entry, hidden temporaries with a leading dot included, so a count of 1 after a
// build shows that no temporary file is left beside the target.
size_t EntryCount(const std::string& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

// Keeps only the permission bits (the 0777 mask drops the file type and the setuid, setgid and
// sticky bits); if stat fails, the test is marked failed and the zero-filled struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Leaves out the terminating NUL so the result compares directly with what ReadAllBytes returns.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

TEST(OutputFile, CommitReplacesTheTargetWithTheWrittenBytes) {
  TempDir dir;
  const std::string target = dir.File("dict.qlx");
  ASSERT_TRUE(WriteAllText(target, "old contents"));
  OutputFile out;
  ASSERT_TRUE(out.Open(target));
  std::fputs("new", out.file());
  // Until the commit, the earlier file is what readers see.
  EXPECT_EQ(ReadAllBytes(target), Bytes("old contents"));
  // Commit moves the temporary onto the target's name, so readers see the old or the new bytes
  // whole and never a mix.
  EXPECT_EQ(out.Commit(), WriteResult::Success);
  EXPECT_EQ(ReadAllBytes(target), Bytes("new"));
  // The single entry is the target itself, so the temporary was renamed, not copied.
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, DiscardOrDestructionLeavesTheEarlierFileAndNoTemporary) {
  TempDir dir;
  const std::string target = dir.File("dict.qlx");
  ASSERT_TRUE(WriteAllText(target, "good"));
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(target));
    std::fputs("partial", out.file());
    // The temporary still exists here, so its removal at the end of the block is the destructor's
    // doing.
    EXPECT_TRUE(std::filesystem::exists(out.tempPath()));
  }
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(target));
    out.Discard();
    // Discard also closes the stream, so no write can follow it.
    EXPECT_EQ(out.file(), nullptr);
  }
  EXPECT_EQ(ReadAllBytes(target), Bytes("good"));
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, NewTargetAppearsOnlyAtCommit) {
  TempDir dir;
  const std::string target = dir.File("fresh.qld");
  OutputFile out;
  ASSERT_TRUE(out.Open(target));
  EXPECT_FALSE(std::filesystem::exists(target));
  // The temporary sits in the target's own directory, so the rename at Commit stays within one
  // file system.
  EXPECT_EQ(std::filesystem::path(out.tempPath()).parent_path(), dir.path());
  EXPECT_EQ(out.Commit(), WriteResult::Success);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, RefusesTargetsThatCannotBeWrittenAsFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  OutputFile out;
  EXPECT_FALSE(out.Open(dir.File("folder")));
  EXPECT_FALSE(out.Open(dir.File("folder/")));
  EXPECT_FALSE(out.Open(dir.File("missing/dict.qlx")));
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(out.Open(dir.File("pipe")));  // replacing it would remove the pipe
  EXPECT_EQ(out.file(), nullptr);
  // The two entries are the folder and the pipe: none of the refused Opens left a temporary.
  EXPECT_EQ(EntryCount(dir.path()), 2u);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe")));
}

TEST(OutputFile, RefusesAnExistingTargetWithoutWritePermission) {
  // Root can write a file even when its mode is 0444, so the refusal could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const std::string target = dir.File("locked.qlx");
  ASSERT_TRUE(WriteAllText(target, "keep"));
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  OutputFile out;
  // The refusal comes at Open, before anything is written, not at Commit.
  EXPECT_FALSE(out.Open(target));
  EXPECT_EQ(ReadAllBytes(target), Bytes("keep"));
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode) {
  TempDir dir;
  // With umask 0027, a file created with mode 0666 gets 0666 & ~0027 = 0640; the old mask is kept
  // so it can be restored.
  const mode_t mask = umask(0027);
  OutputFile fresh;
  ASSERT_TRUE(fresh.Open(dir.File("new.qlx")));
  ASSERT_EQ(fresh.Commit(), WriteResult::Success);
  EXPECT_EQ(ModeOf(dir.File("new.qlx")), 0640u);

  ASSERT_TRUE(WriteAllText(dir.File("old.qlx"), "x"));
  ASSERT_EQ(chmod(dir.File("old.qlx").c_str(), 0604), 0);
  OutputFile replacing;
  ASSERT_TRUE(replacing.Open(dir.File("old.qlx")));
  ASSERT_EQ(replacing.Commit(), WriteResult::Success);
  // The mask is restored before the last check; 0604 differs from the 0640 the mask would give, so
  // the replaced file's mode was copied from the old target.
  umask(mask);
  EXPECT_EQ(ModeOf(dir.File("old.qlx")), 0604u);
}

TEST(OutputFile, TargetThatIsALinkKeepsTheLinkAndReplacesItsFile) {
  TempDir dir;
  ASSERT_TRUE(WriteAllText(dir.File("real.qlx"), "old"));
  std::filesystem::create_symlink("real.qlx", dir.File("link.qlx"));
  OutputFile out;
  // Open resolves the link, so the temporary replaces real.qlx and the link itself is left in
  // place.
  ASSERT_TRUE(out.Open(dir.File("link.qlx")));
  std::fputs("new", out.file());
  ASSERT_EQ(out.Commit(), WriteResult::Success);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.qlx")));
  EXPECT_EQ(ReadAllBytes(dir.File("real.qlx")), Bytes("new"));
}

TEST(OutputFile, FailedRenameIsAWriteFailureAndRemovesTheTemporary) {
  TempDir dir;
  const std::string target = dir.File("dict.qlx");
  OutputFile out;
  ASSERT_TRUE(out.Open(target));
  // A directory appears at the target's name while the file is written.
  std::filesystem::create_directory(target);
  // The directory is given a file, so the rename onto its name cannot succeed.
  ASSERT_TRUE(WriteAllText(target + "/inside", "x"));
  EXPECT_EQ(out.Commit(), WriteResult::WriteFailed);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // The one entry left is the directory: the failed Commit removed its temporary.
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

// The number of a process that has ended (and was reaped), free for now.
pid_t EndedProcess() {
  // The child exits at once and waitpid reaps it, so its number belongs to no running process, at
  // least until the system hands it out again.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// Names in a directory, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds ".<target>.<pid>.<hex>.tmp"; for example, TempName("dict.qlx", 42) gives
// ".dict.qlx.42.0badf00d.tmp".
std::string TempName(const std::string& target, long pid, const char* hex = "0badf00d") {
  return "." + target + "." + std::to_string(pid) + "." + hex + ".tmp";
}

// A build killed while it writes leaves its temporary file; the next build of the same
// target removes it.
TEST(OutputFile, NextBuildRemovesTheTemporaryOfAKilledBuild) {
  TempDir dir;
  const std::string target = dir.File("dict.qlx");
  ASSERT_TRUE(WriteAllText(target, "earlier"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile out;
    if (out.Open(target)) {
      std::fputs("partial output", out.file());
      // The flush puts the partial bytes into the temporary before the kill; SIGKILL runs no
      // destructor, so the file stays.
      std::fflush(out.file());
    }
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), 2u);
  // rfind with position 0 checks for a prefix; the leading "." sorts before "d", so the temporary
  // is left[0], named with the child's process number.
  EXPECT_EQ(left[0].rfind(".dict.qlx." + std::to_string(child) + ".", 0), 0u) << left[0];
  EXPECT_EQ(left[1], "dict.qlx");

  OutputFile out;
  ASSERT_TRUE(out.Open(target));
  ASSERT_EQ(out.Commit(), WriteResult::Success);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"dict.qlx"});
}

TEST(OutputFile, StaleTemporariesGoAndEverythingElseStays) {
  TempDir dir;
  const pid_t ended = EndedProcess();
  // The parent of the test process is still running, so a temporary with its number counts as a
  // live build and must stay.
  const std::string live = TempName("dict.qlx", getppid());
  const std::vector<std::string> kept{
      live,                                     // a live build of another process
      TempName("other.qlx", ended),             // another target's
      TempName("dict.qlx", ended, "0BADF00D"),  // not a name this program makes
      TempName("dict.qlx", ended, "badf00d"),
      TempName("dict.qlx", ended) + ".keep",
      std::string(".dict.qlx.x") + std::to_string(ended) + ".0badf00d.tmp",
      "dict.qlx." + std::to_string(ended) + ".0badf00d.tmp",
  };
  for (const std::string& name : kept) ASSERT_TRUE(WriteAllText(dir.File(name), "x"));
  // A directory of a temporary's name is never removed.
  std::filesystem::create_directory(dir.File(TempName("dict.qlx", ended, "00000000")));
  ASSERT_TRUE(WriteAllText(dir.File(TempName("dict.qlx", ended)), "dead build"));
  // The number of a live process, but the file is older than that process: the number was
  // taken again after the build that wrote the file ended.
  const std::string reused = TempName("dict.qlx", getpid(), "12345678");
  ASSERT_TRUE(WriteAllText(dir.File(reused), "reused number"));
  // A time long before this test process started; flags 0 sets both the access and the
  // modification time on the file itself.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.File(reused).c_str(), old, 0), 0);

  OutputFile out;
  ASSERT_TRUE(out.Open(dir.File("dict.qlx")));
  ASSERT_EQ(out.Commit(), WriteResult::Success);
  // Both the dead build's temporary and the one whose process number was taken again are missing
  // from the expected names.
  std::vector<std::string> expected = kept;
  expected.push_back(TempName("dict.qlx", ended, "00000000"));
  expected.push_back("dict.qlx");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
}

// Two builds of one target at a time: the second leaves the first one's file alone.
TEST(OutputFile, LiveBuildOfTheSameTargetKeepsItsTemporary) {
  TempDir dir;
  const std::string target = dir.File("dict.qlx");
  OutputFile first;
  ASSERT_TRUE(first.Open(target));
  std::fputs("first", first.file());
  OutputFile second;
  // The first temporary carries this process's own number and is newer than the process, so the
  // second Open keeps it.
  ASSERT_TRUE(second.Open(target));
  EXPECT_TRUE(std::filesystem::exists(first.tempPath()));
  std::fputs("second", second.file());
  ASSERT_EQ(second.Commit(), WriteResult::Success);
  // The later Commit's rename lands last, so "first" wins even though "second" was committed
  // earlier.
  ASSERT_EQ(first.Commit(), WriteResult::Success);
  EXPECT_EQ(ReadAllBytes(target), Bytes("first"));
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, IsDirectoryPathFollowsLinks) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("d"));
  std::filesystem::create_directory_symlink("d", dir.File("l"));
  ASSERT_TRUE(WriteAllText(dir.File("f"), ""));
  EXPECT_TRUE(IsDirectoryPath(dir.File("d")));
  // The link to a directory counts as a directory; a name that does not exist gives false.
  EXPECT_TRUE(IsDirectoryPath(dir.File("l")));
  EXPECT_FALSE(IsDirectoryPath(dir.File("f")));
  EXPECT_FALSE(IsDirectoryPath(dir.File("none")));
}

}  // namespace
}  // namespace qlx
