// Where the section writers put a file's bytes: an open stream or a buffer in memory. The
// record section is streamed block by block and its header filled in at the end, so a sink
// can leave room and write into it later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qlx {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `size` bytes at the end. False when not all of them were taken.
  [[nodiscard]] virtual bool Write(const uint8_t* data, size_t size) = 0;
  // Moves the end `size` bytes on without writing; the room is filled later with WriteAt.
  [[nodiscard]] virtual bool Skip(uint64_t size) = 0;
  // The end's position, the place the next Write goes to. False when it cannot be told.
  [[nodiscard]] virtual bool Position(uint64_t& position) = 0;
  // Overwrites bytes at `position` (taken from Position earlier) and leaves the end where it
  // was.
  [[nodiscard]] virtual bool WriteAt(uint64_t position, const uint8_t* data, size_t size) = 0;
};

// Writes at the stream's current position; positions are the stream's own (ftello). The
// stream stays open and owned by the caller.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  [[nodiscard]] bool Write(const uint8_t* data, size_t size) override;
  [[nodiscard]] bool Skip(uint64_t size) override;
  [[nodiscard]] bool Position(uint64_t& position) override;
  [[nodiscard]] bool WriteAt(uint64_t position, const uint8_t* data, size_t size) override;

 private:
  std::FILE* file_;
};

// Collects the bytes in `bytes`; skipped room holds zeros until written. Positions count from
// the buffer's start.
class MemorySink final : public ByteSink {
 public:
  std::vector<uint8_t> bytes;

  [[nodiscard]] bool Write(const uint8_t* data, size_t size) override;
  [[nodiscard]] bool Skip(uint64_t size) override;
  [[nodiscard]] bool Position(uint64_t& position) override;
  [[nodiscard]] bool WriteAt(uint64_t position, const uint8_t* data, size_t size) override;
};

}  // namespace qlx
