// Random access to the bytes of a file without reading it whole: a file read with pread, or
// bytes already in memory. Reads are safe from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlx {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual uint64_t Size() const = 0;
  // Reads `size` bytes at `offset` into `out`. False when the range is not inside the file
  // or the read fails.
  [[nodiscard]] virtual bool ReadAt(uint64_t offset, size_t size, uint8_t* out) const = 0;
  // The same into a vector, resized to `size`. False (vector emptied) on any failure.
  [[nodiscard]] bool Read(uint64_t offset, size_t size, std::vector<uint8_t>& out) const;
  // True when [offset, offset + size) lies inside the file.
  [[nodiscard]] bool Holds(uint64_t offset, uint64_t size) const {
    return offset <= Size() && size <= Size() - offset;
  }
};

// Opens `path` for reading. Null, with `error` set to the system's reason, when the file
// cannot be opened or is not a plain file.
[[nodiscard]] std::unique_ptr<ByteSource> OpenFileSource(const std::string& path,
                                                         std::string& error);
// A source over a copy of `bytes`.
[[nodiscard]] std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);

}  // namespace qlx
