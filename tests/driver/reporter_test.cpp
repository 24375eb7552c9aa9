// Log helpers, progress registration and callback, build flags and the stage timer.
#include "driver/reporter.h"

#include <gtest/gtest.h>

#include "driver/recording_reporter.h"

namespace qlx {
namespace {

using test::RecordingReporter;

// Two tick readings in milliseconds, and the line LogElapsed must log for them.
struct ElapsedCase {
  uint32_t start;
  uint32_t end;
  const char* line;
};

class LogElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

// The cases agree with (end − start + 1) / 1000 whole seconds: 998 ms gives 0, and 999 ms gives
// (999 + 1) / 1000 = 1.
TEST_P(LogElapsedTest, RoundsUpOnlyFromTheLastMillisecond) {
  RecordingReporter reporter;
  LogElapsed(GetParam().start, GetParam().end, reporter);
  ASSERT_EQ(reporter.lines.size(), 1u);
  EXPECT_EQ(reporter.lines[0], GetParam().line);
}

// In the last case, 0xFFFFFC18 is 1000 ticks before the unsigned wrap, so end − start is 1000 +
// 3000 = 4000, which with the added 1 gives 4001 / 1000 = 4.
INSTANTIATE_TEST_SUITE_P(
    Ticks, LogElapsedTest,
    ::testing::Values(ElapsedCase{1000, 1998, "Time used for this section: 0 seconds\r\n"},
                      ElapsedCase{1000, 1999, "Time used for this section: 1 seconds\r\n"},
                      ElapsedCase{0, 1998, "Time used for this section: 1 seconds\r\n"},
                      ElapsedCase{0, 1999, "Time used for this section: 2 seconds\r\n"},
                      ElapsedCase{5, 5, "Time used for this section: 0 seconds\r\n"},
                      // The tick counter wrapped between the two readings.
                      ElapsedCase{0xFFFFFC18u, 3000, "Time used for this section: 4 seconds\r\n"}));

// The bar shows position × 100 / total in integer division: 100 × 100 / 400 = 25, and 399 gives
// 99. The callback still moves the bar after a stop request, and it returns true while the request
// is raised.
TEST(Reporter, ProgressCallbackMovesTheBarAndAnswersTheStopRequest) {
  RecordingReporter reporter;
  CancelToken cancel;
  const ProgressCallbackFn callback = MakeProgressCallback(reporter, &cancel);
  ConvertProgress progress;
  progress.total = 400;
  progress.position = 100;
  EXPECT_FALSE(callback(progress));
  cancel.Request();
  progress.position = 399;
  EXPECT_TRUE(callback(progress));
  EXPECT_TRUE(callback(progress));  // a request stays raised
  progress.total = 0;               // a stage without work shows 0, not a division fault
  EXPECT_TRUE(callback(progress));
  progress.total = 10;
  progress.position = 20;  // a position past the end shows a full bar
  EXPECT_TRUE(callback(progress));
  EXPECT_EQ(reporter.bars, (std::vector<uint32_t>{25, 99, 99, 0, 100}));
}

TEST(Reporter, ProgressCallbackWithoutTokenNeverStops) {
  RecordingReporter reporter;
  // With no token there is nothing to ask, so the callback only moves the bar: 1 × 100 / 2 = 50.
  const ProgressCallbackFn callback = MakeProgressCallback(reporter, nullptr);
  ConvertProgress progress;
  progress.total = 2;
  progress.position = 1;
  EXPECT_FALSE(callback(progress));
  EXPECT_EQ(reporter.bars, (std::vector<uint32_t>{50}));
}

TEST(Reporter, SizeLinesUseKilobytesAndTheRatioOfCompressedToOriginal) {
  RecordingReporter reporter;
  ConvertProgress progress;
  // 11263 bytes divided by 1024 gives 10; the fraction is dropped, not rounded.
  progress.originalSize = 10 * 1024 + 1023;  // 10 KB by integer division
  progress.compressedSize = 3 * 1024;        // 3072 * 100 / 11263 = 27
  LogIndexSizes(progress, reporter);
  LogTextSizes(progress, reporter);
  // These sizes need 64 bits: 5000000000 / 1024 = 4882812 KB and 2500000000 / 1024 = 2441406 KB, a
  // ratio of 50%; the entry count gets a line of its own.
  LogOutputSizes(5000000000ull, 2500000000ull, 8799, reporter);
  progress = ConvertProgress{};  // an empty section: a base of 0 shows 0%
  LogIndexSizes(progress, reporter);
  test::ExpectLog(reporter.lines,
                  {"Original index size = 10KB, compressed size = 3KB, compression ratio = 27%\r\n",
                   "Original text size = 10KB, compressed size = 3KB, compression ratio = 27%\r\n",
                   "Original data file size = 4882812KB, Converted file size = 2441406KB, "
                   "compression ratio = 50%\r\n",
                   "Number of entries: 8799\r\n",
                   "Original index size = 0KB, compressed size = 0KB, compression ratio = 0%\r\n"});
}

TEST(Reporter, GrownSectionShowsARatioAbove100) {
  RecordingReporter reporter;
  ConvertProgress progress;
  progress.originalSize = 2048;
  // 3072 × 100 / 2048 = 150, so the ratio is not capped at 100.
  progress.compressedSize = 3072;
  LogIndexSizes(progress, reporter);
  EXPECT_EQ(reporter.Log(),
            "Original index size = 2KB, compressed size = 3KB, compression ratio = 150%\r\n");
}

TEST(Reporter, FormatTextHandlesLongTexts) {
  // A 5000-byte argument shows the result grows to fit the whole text and is not cut at a fixed
  // length.
  const std::string path(5000, 'x');
  EXPECT_EQ(FormatText("Failed to read from data file:%s\r\n", path.c_str()),
            "Failed to read from data file:" + path + "\r\n");
  // 1 << 40 = 1099511627776, which needs the 64-bit %lld.
  EXPECT_EQ(FormatText("%lld|%d", 1ll << 40, -3), "1099511627776|-3");
}

}  // namespace
}  // namespace qlx
