// Percent: the integer ratio used by the progress bar and every compression ratio.
#include "common/progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qlx {
namespace {

TEST(Percent, TruncatesTheIntegerRatio) {
  struct Case {
    uint64_t a;
    uint64_t b;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 1000, 0},    {1000, 1000, 100},
      {1, 3, 33},                        // truncated, not rounded
      {2, 3, 66},      {150, 100, 150},  // a section that grew is above 100
      {999, 1000, 99}, {5'000'000'000ULL, 10'000'000'000ULL, 50},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Percent(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

TEST(Percent, BaseZeroGivesZero) {
  EXPECT_EQ(Percent(0, 0), 0u);
  EXPECT_EQ(Percent(12345, 0), 0u);
}

TEST(ConvertProgress, ClearResetsEveryField) {
  ConvertProgress progress;
  progress.total = 1;
  progress.position = 2;
  progress.originalSize = 3;
  progress.compressedSize = 4;
  progress.currentEntry = &progress;
  progress.Clear();
  EXPECT_EQ(progress.total, 0u);
  EXPECT_EQ(progress.position, 0u);
  EXPECT_EQ(progress.originalSize, 0u);
  EXPECT_EQ(progress.compressedSize, 0u);
  EXPECT_EQ(progress.currentEntry, nullptr);
}

}  // namespace
}  // namespace qlx
