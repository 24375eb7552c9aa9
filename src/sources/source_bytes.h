// The bytes a source of a compressible format (DSL, XDXF) is read from: a plain file, or the
// decompressed bytes of a .dz beside it (dictzip or plain gzip). They are read in order while
// loading and by range while writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qlx {

class SourceBytes {
 public:
  virtual ~SourceBytes() = default;
  // Reads the next bytes in order: up to `size` of them into `out`, `got` of them (0 at the
  // end). False when reading fails.
  [[nodiscard]] virtual bool Next(char* out, size_t size, size_t& got) = 0;
  // Replaces `out` with the `length` bytes at `offset`. False when they are not all there.
  [[nodiscard]] virtual bool Range(uint64_t offset, uint64_t length, std::string& out) = 0;
  // The position in the file that `offset` bytes read stand for, for the load's progress.
  [[nodiscard]] virtual uint64_t FilePosition(uint64_t offset) const { return offset; }
  // True when the bytes are the decompressed data of the file.
  [[nodiscard]] virtual bool compressed() const { return false; }
};

// Opens the bytes of the source at `path`, whose stream `file` (at its start) the load reads
// in order; the stream is not used once the load is over. A source starting with the gzip
// magic is decompressed. Null when it cannot be opened, with `message` saying why when the
// compressed data are at fault.
[[nodiscard]] std::unique_ptr<SourceBytes> OpenSourceBytes(const std::string& path, std::FILE* file,
                                                           std::string& message);

}  // namespace qlx
