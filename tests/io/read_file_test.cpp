// Tests of opening a file for reading by path: which paths open, in both pipe modes.
#include "io/read_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace qlx {
namespace {

TEST(ReadFile, OpensOnlyFilesThatExist) {
  test::TempDir dir;
  const std::string file = dir.File("source.txt");
  ASSERT_TRUE(test::WriteAllText(file, "x"));
  for (const NamedPipe pipe : {NamedPipe::Refuse, NamedPipe::Open}) {
    const UniqueFile opened = OpenForReading(file, pipe);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(std::fgetc(opened.get()), 'x');
    EXPECT_EQ(OpenForReading("", pipe), nullptr);
    EXPECT_EQ(OpenForReading(dir.path(), pipe), nullptr);  // a directory is no file
    EXPECT_EQ(OpenForReading(dir.path() + "/", pipe), nullptr);
    EXPECT_EQ(OpenForReading(dir.File("missing"), pipe), nullptr);
  }
}

// Opening a named pipe for reading waits for a writer: the pipe is held open for writing
// here, so a regression fails instead of waiting.
TEST(ReadFile, ANamedPipeOpensOnlyWhenAllowed) {
  test::TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int holder = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  EXPECT_TRUE(OpenForReading(pipe, NamedPipe::Refuse) == nullptr);

  ASSERT_EQ(write(holder, "y", 1), 1);
  const UniqueFile opened = OpenForReading(pipe, NamedPipe::Open);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(std::fgetc(opened.get()), 'y');
  close(holder);
}

}  // namespace
}  // namespace qlx
