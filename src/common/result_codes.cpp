// Message table of the writers' result codes.
#include "common/result_codes.h"

namespace qlx {

const char* WriteResultMessage(WriteResult result) {
  static constexpr const char* kMessages[] = {
      "Success",
      "Process interrupted by User",
      "Out of memory or memory error",
      "Write to target file failed",
      "Read from file failed",
      "Compression action failed",
      "Keyword too long",
  };
  const int index = static_cast<int>(result);
  if (index < 0 || index >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "";
  return kMessages[index];
}

}  // namespace qlx
