// The bytes a DSL source is read from: a plain file, or the decompressed bytes of a .dsl.dz
// (dictzip or plain gzip). They are read in order while loading and by range while writing,
// and are cut into lines of the source's code units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

class DslDecoder;

class DslBytes {
 public:
  virtual ~DslBytes() = default;
  // Reads the next bytes in order: up to `size` of them into `out`, `got` of them (0 at the
  // end). False when reading fails.
  [[nodiscard]] virtual bool Next(char* out, size_t size, size_t& got) = 0;
  // Replaces `out` with the `length` bytes at `offset`. False when they are not all there.
  [[nodiscard]] virtual bool Range(uint64_t offset, uint64_t length, std::string& out) = 0;
  // The position in the file that `offset` bytes read stand for, for the load's progress.
  [[nodiscard]] virtual uint64_t FilePosition(uint64_t offset) const { return offset; }
};

// Opens the bytes of the source at `path`, whose stream `file` (at its start) the load reads
// in order; the stream is not used once the load is over. A source starting with the gzip
// magic is decompressed. Null when it cannot be opened, with `message` saying why when the
// compressed data are at fault.
[[nodiscard]] std::unique_ptr<DslBytes> OpenDslBytes(const std::string& path, std::FILE* file,
                                                     std::string& message);

// Lines of DslBytes in the source's code units, with the offset where each starts.
class DslLineStream {
 public:
  // `longest`: a line longer than this many bytes stops the stream (tooLong()).
  DslLineStream(DslBytes& bytes, size_t longest) : bytes_(bytes), longest_(longest) {}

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

  DslBytes& bytes_;
  const DslDecoder* decoder_ = nullptr;
  size_t longest_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t bufferOffset_ = 0;
  uint64_t lineOffset_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool tooLong_ = false;
};

}  // namespace qlx
