// The byte sinks: room left with Skip and filled later with WriteAt, the end kept where it
// was after a WriteAt, and refusals, the same for a stream and for memory.
#include "io/byte_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

// "ab", two bytes of room, "cd", then the room filled with "XY", then "e": the way the record
// section leaves room for its header and fills it in at the end.
void WriteWithRoom(ByteSink& sink) {
  const uint8_t ab[] = {'a', 'b'}, cd[] = {'c', 'd'}, xy[] = {'X', 'Y'}, e[] = {'e'};
  uint64_t room = 0;
  ASSERT_TRUE(sink.Write(ab, 2));
  ASSERT_TRUE(sink.Position(room));
  ASSERT_TRUE(sink.Skip(2));
  ASSERT_TRUE(sink.Write(cd, 2));
  ASSERT_TRUE(sink.WriteAt(room, xy, 2));
  uint64_t end = 0;
  ASSERT_TRUE(sink.Position(end));
  EXPECT_EQ(end, room + 4);
  ASSERT_TRUE(sink.Write(e, 1));
}

TEST(ByteSink, MemoryFillsTheRoomAndKeepsTheEnd) {
  MemorySink sink;
  WriteWithRoom(sink);
  EXPECT_EQ(sink.bytes, (Bytes{'a', 'b', 'X', 'Y', 'c', 'd', 'e'}));
}

// Positions are the stream's own: a sink over a stream that already holds bytes fills its
// room there, not at the start of the file.
TEST(ByteSink, StreamFillsTheRoomAndKeepsTheEnd) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite("head", 1, 4, file.get()), 4u);
  FileSink sink(file.get());
  WriteWithRoom(sink);
  EXPECT_EQ(ftello(file.get()), 11);
  EXPECT_EQ(test::ReadWholeStream(file.get()),
            (Bytes{'h', 'e', 'a', 'd', 'a', 'b', 'X', 'Y', 'c', 'd', 'e'}));
}

TEST(ByteSink, StreamThatCannotBeWrittenRefuses) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("ro"), "abc"));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(dir.File("ro").c_str(), "rb"),
                                                       &std::fclose);
  ASSERT_NE(file, nullptr);
  FileSink sink(file.get());
  const uint8_t x[] = {'x'};
  EXPECT_FALSE(sink.Write(x, 1));
  EXPECT_FALSE(sink.WriteAt(0, x, 1));
}

// Memory has no bytes beyond its end to overwrite.
TEST(ByteSink, MemoryRefusesWritesAtPlacesNotYetWritten) {
  MemorySink sink;
  const uint8_t x[] = {'x', 'y'};
  ASSERT_TRUE(sink.Write(x, 1));
  EXPECT_FALSE(sink.WriteAt(0, x, 2));
  EXPECT_FALSE(sink.WriteAt(2, x, 0));
  EXPECT_TRUE(sink.WriteAt(1, x, 0));
  EXPECT_EQ(sink.bytes, Bytes{'x'});
}

}  // namespace
}  // namespace qlx
