// Message tables of the result codes.
#include "common/result_codes.h"

namespace qlx {

const char* WriteResultMessage(WriteResult result) {
  // Indexed by the enum value, so this order must match WriteResult's 0 to 6.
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
  // Out-of-range values get "" rather than null, so the result can always be printed.
  if (index < 0 || index >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "";
  return kMessages[index];
}

const char* SourceLoadMessage(SourceLoadResult result) {
  switch (result) {
    // The returned texts are printf formats; their placeholders must keep to the order the header
    // gives.
    case SourceLoadResult::Cancelled: return "Process interrupted by User\r\n";
    case SourceLoadResult::OpenFailed: return "Can't open source file\r\n";
    case SourceLoadResult::ReadFailed: return "Failed to read source file\r\n";
    case SourceLoadResult::InvalidKeyword:
      return "Invalid keyword at position: %lld of the source file\r\n";
    case SourceLoadResult::KeywordTooLong:
      return "Keyword is longer than %d at position: %lld of the source file\r\n";
    case SourceLoadResult::ContentTooLong:
      return "Content is longer then %d at position: %lld of the source file\r\n";
    // Ok, UnsupportedFormat, SourceError and MalformedLine land here and give nullptr.
    default: return nullptr;
  }
}

const char* ScanResultMessage(ScanResult result) {
  // Any value other than Done, not only Interrupted, gives the interrupted line.
  return result == ScanResult::Done ? "Done\r\n" : "Process interrupted by User\r\n";
}

}  // namespace qlx
