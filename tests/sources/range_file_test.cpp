// Range reads of a plain data file: whatever order records are asked for in (file order, which
// the read-ahead window serves, backwards, overlapping, larger than the window, up to the last
// byte), each read gives exactly the bytes at its range, and a range past the end fails.
#include "sources/range_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

struct Range {
  uint64_t offset, length;
};

// 700 KiB of bytes that differ from place to place, so a read from a wrong offset shows.
std::string Pattern() {
  std::string bytes(700 << 10, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(RangeFile, EveryOrderOfReadsGivesTheBytesOfItsRange) {
  const std::string bytes = Pattern();
  const uint64_t size = bytes.size();
  const std::vector<std::vector<Range>> orders = {
      // in file order, then on past the window's end and with small gaps
      {{0, 100},
       {100, 5000},
       {5100, 70000},
       {75100, 200000},
       {275100, 10},
       {276000, 1},
       {280000, 50000}},
      // backwards, and back into a window already read
      {{600000, 1000}, {500000, 1000}, {0, 10}, {10, 10}, {5, 20}, {30, 250000}, {200, 100}},
      // larger than half the window, then empty ranges and the last bytes of the file
      {{1000, 200000}, {201000, 300000}, {0, 0}, {size, 0}, {size - 7, 7}, {size - 1, 1}},
  };
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("db.dict"), bytes));
  for (size_t o = 0; o < orders.size(); ++o) {
    RangeFile file;
    ASSERT_EQ(file.Open(dir.File("db.dict"), false), "");
    for (const Range& r : orders[o]) {
      std::string out = "left over";
      ASSERT_TRUE(file.Read(r.offset, r.length, out)) << o << ": " << r.offset;
      EXPECT_EQ(out, bytes.substr(r.offset, r.length)) << o << ": " << r.offset << "+" << r.length;
    }
  }
}

TEST(RangeFile, RangesPastTheEndFail) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllText(dir.File("db.dict"), "0123456789"));
  RangeFile file;
  ASSERT_EQ(file.Open(dir.File("db.dict"), false), "");
  std::string out;
  ASSERT_TRUE(file.Read(0, 4, out));  // fills the window with the whole file
  for (const Range& r : {Range{8, 3}, Range{11, 0}, Range{4, UINT64_MAX}, Range{UINT64_MAX, 2}})
    EXPECT_FALSE(file.Read(r.offset, r.length, out)) << r.offset << "+" << r.length;
  EXPECT_TRUE(file.Read(4, 6, out));
  EXPECT_EQ(out, "456789");
}

}  // namespace
}  // namespace qlx
