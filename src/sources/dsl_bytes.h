// The lines of a DSL source's bytes, cut in the source's code units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/source_bytes.h"

namespace qlx {

class DslDecoder;

// Lines of SourceBytes in the source's code units, with the offset where each starts.
class DslLineStream {
 public:
  // `longest`: a line longer than this many bytes stops the stream (tooLong()).
  DslLineStream(SourceBytes& bytes, size_t longest) : bytes_(bytes), longest_(longest) {}

  // Reads the first bytes; head() then holds them (at least 4 unless the source is shorter).
  // False when reading fails.
  [[nodiscard]] bool Start();
  [[nodiscard]] std::string_view head() const;
  // Skips `count` bytes of the head (a byte-order mark) and cuts lines by `decoder` from
  // then on.
  void Begin(const DslDecoder& decoder, size_t count);

  // The next line with its LF unit (none on the last line when the source ends without one),
  // valid until the next call. False at the end, when reading fails or a line is too long.
  [[nodiscard]] bool Next(std::string_view& line);
  [[nodiscard]] uint64_t lineOffset() const { return lineOffset_; }
  [[nodiscard]] uint64_t offset() const { return bufferOffset_ + begin_; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool tooLong() const { return tooLong_; }

 private:
  bool Refill();

  SourceBytes& bytes_;
  const DslDecoder* decoder_ = nullptr;
  size_t longest_;
  std::vector<char> buffer_;
  bool lastShort_ = false;  // the last read gave fewer bytes than asked
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t bufferOffset_ = 0;
  uint64_t lineOffset_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool tooLong_ = false;
};

}  // namespace qlx
