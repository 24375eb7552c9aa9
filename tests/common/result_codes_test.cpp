// The writers' result codes and the log texts they are shown with.
#include "common/result_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

// Each code is checked for both its numeric value and its text, so a reordered enum or an edited
// message fails here.
TEST(WriteResultMessage, GivesTheLogTextOfEveryCode) {
  struct Case {
    WriteResult code;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {WriteResult::Success, 0, "Success"},
      {WriteResult::Interrupted, 1, "Process interrupted by User"},
      {WriteResult::OutOfMemory, 2, "Out of memory or memory error"},
      {WriteResult::WriteFailed, 3, "Write to target file failed"},
      {WriteResult::ReadFromFileFailed, 4, "Read from file failed"},
      {WriteResult::CompressionFailed, 5, "Compression action failed"},
      {WriteResult::KeyTooLong, 6, "Keyword too long"},
  };
  for (const Case& c : cases) {
    // The numbers are pinned because callers compare results as plain ints; a cancelled build, for
    // example, is checked as 1.
    EXPECT_EQ(static_cast<int>(c.code), c.value);
    EXPECT_EQ(std::string(WriteResultMessage(c.code)), c.text) << c.value;
  }
}

// Values just past the table (7) and below it (-1) both give an empty string rather than failing.
TEST(WriteResultMessage, CodeOutsideTheTableGivesEmptyText) {
  EXPECT_STREQ(WriteResultMessage(static_cast<WriteResult>(7)), "");
  EXPECT_STREQ(WriteResultMessage(static_cast<WriteResult>(-1)), "");
}

// Ok must be 0 and Cancelled 1, matching the first two WriteResult values.
TEST(SourceLoadResult, SuccessAndCancelAreZeroAndOne) {
  EXPECT_EQ(static_cast<int>(SourceLoadResult::Ok), 0);
  EXPECT_EQ(static_cast<int>(SourceLoadResult::Cancelled), 1);
}

}  // namespace
}  // namespace qlx
