// Reading source contents by offset: ranges within the size taken at the start, through the
// mapping and through the stream fallback.
#include "format/source_view.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kText = "0123456789abcdefghij";

// Reads a range through the view; false when the view refuses it.
bool ReadRange(SourceView& view, uint64_t offset, size_t length, std::string& out) {
  Bytes buffer(length + 1, 0xEE);
  if (!view.Read(offset, length, buffer.data())) return false;
  if (buffer[length] != 0xEE) return false;  // nothing written past the range
  out.assign(buffer.begin(), buffer.begin() + static_cast<long>(length));
  return true;
}

struct RangeCase {
  uint64_t offset;
  size_t length;
  bool ok;
};

const RangeCase kRanges[] = {
    {0, 20, true},      // the whole file
    {5, 3, true},
    {19, 1, true},      // the last byte
    {20, 0, true},      // empty range at the end
    {18, 3, false},     // one byte past the end
    {21, 0, false},     // starts past the end
    {UINT64_MAX - 1, 4, false},  // offset + length wraps around
};

void CheckRanges(SourceView& view) {
  for (const RangeCase& c : kRanges) {
    std::string got;
    EXPECT_EQ(ReadRange(view, c.offset, c.length, got), c.ok) << c.offset << "+" << c.length;
    if (c.ok) {
      EXPECT_EQ(got, kText.substr(static_cast<size_t>(c.offset), c.length));
    }
  }
}

TEST(SourceView, MappedFileReadsRangesWithinItsSize) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("src"), kText));
  std::FILE* file = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceView view(file);
    EXPECT_TRUE(view.mapped());
    EXPECT_EQ(view.size(), 20u);
    CheckRanges(view);
  }
  std::fclose(file);
}

// A stream without a file descriptor cannot be mapped: the same answers through fseeko/fread.
TEST(SourceView, UnmappableStreamFallsBackToReads) {
  std::string text = kText;
  std::FILE* file = fmemopen(text.data(), text.size(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceView view(file);
    EXPECT_FALSE(view.mapped());
    EXPECT_EQ(view.size(), 20u);
    CheckRanges(view);
  }
  std::fclose(file);
}

// Bytes appended after the view was made are outside it.
TEST(SourceView, SizeIsTakenAtTheStart) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("src"), kText));
  std::FILE* file = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceView view(file);
    std::FILE* append = std::fopen(dir.File("src").c_str(), "ab");
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(std::fwrite("more", 1, 4, append), 4u);
    std::fclose(append);
    std::string got;
    EXPECT_FALSE(ReadRange(view, 20, 4, got));
    EXPECT_TRUE(ReadRange(view, 16, 4, got));
  }
  std::fclose(file);
}

// A source shortened by another program after it was mapped: the pages past the new end are
// gone, and reading them fails like a short read instead of ending the process.
TEST(SourceView, FileShortenedAfterMappingFailsTheReadCleanly) {
  test::TempDir dir;
  const std::string big(3 * 65536, 'x');
  ASSERT_TRUE(test::WriteAllText(dir.File("src"), big));
  std::FILE* file = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceView view(file);
    ASSERT_TRUE(view.mapped());
    ASSERT_EQ(truncate(dir.File("src").c_str(), 100), 0);
    std::string got;
    EXPECT_FALSE(ReadRange(view, 2 * 65536, 1000, got));
    EXPECT_TRUE(ReadRange(view, 0, 50, got));
    EXPECT_EQ(got, big.substr(0, 50));
  }
  std::fclose(file);
}

TEST(SourceView, EmptyFileHasOnlyTheEmptyRange) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("src"), ""));
  std::FILE* file = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceView view(file);
    std::string got;
    EXPECT_TRUE(ReadRange(view, 0, 0, got));
    EXPECT_FALSE(ReadRange(view, 0, 1, got));
  }
  std::fclose(file);
}

}  // namespace
}  // namespace qlx
