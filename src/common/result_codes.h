// Result codes of the build stages, one enum per code set with its log texts beside it:
// loading a source, writing a file's sections, scanning a data directory.
// 0 is success and 1 is "cancelled" in every code set.
#pragma once

#include <cstdint>

namespace qlx {

// Result of the header writer and the two section writers.
enum class WriteResult : int {
  Success = 0,
  Interrupted = 1,
  OutOfMemory = 2,
  WriteFailed = 3,
  ReadFromFileFailed = 4,
  CompressionFailed = 5,
  KeyTooLong = 6,
};

// The log text of a writer code, without line end ("Success", "Process interrupted by User", ...).
// A value outside the table gives an empty text.
[[nodiscard]] const char* WriteResultMessage(WriteResult result);

// Result of loading a dictionary source (front end and every reader).
enum class SourceLoadResult : int {
  Ok = 0,
  Cancelled = 1,
  OpenFailed = 2,
  ReadFailed = 3,
  InvalidKeyword = 4,
  KeywordTooLong = 5,
  ContentTooLong = 6,
  UnsupportedFormat = 7,  // a source-format code without a reader; logged only as a failed load
  SourceError = 8,        // a converted source's reader names the fault in the job's loadMessage
  MalformedLine = -1,     // a SugarDict line without any blank
};

// The log line of a failed load, a printf format with its CR LF: InvalidKeyword takes the
// position (%lld); KeywordTooLong and ContentTooLong take the limit (%d), then the position
// (%lld). Ok and the codes without a line of their own give nullptr.
[[nodiscard]] const char* SourceLoadMessage(SourceLoadResult result);

// Result of scanning a data directory.
enum class ScanResult : int {
  Done = 0,
  Interrupted = 1,
};

// The log line that ends a scan, with its CR LF.
[[nodiscard]] const char* ScanResultMessage(ScanResult result);

}  // namespace qlx
