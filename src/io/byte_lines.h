// Whole lines of bytes from a stream, with the offset where each starts: the line reader of
// the converted sources, whose lines may hold NUL bytes and have no length limit of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

class ByteLineReader {
 public:
  // Reads `file` from its current position, whose offset is taken as `startOffset`.
  explicit ByteLineReader(std::FILE* file, uint64_t startOffset = 0);

  // The next line without its LF (a CR before it is kept), valid until the next call. False
  // at the end of the file or when a read fails (failed() tells which). A last line without
  // LF is delivered; an empty file has no line.
  [[nodiscard]] bool Next(std::string_view& line);

  // Offset of the first byte of the line Next delivered last.
  [[nodiscard]] uint64_t lineOffset() const { return lineOffset_; }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  bool Refill();

  std::FILE* file_;
  std::vector<char> buffer_;
  size_t begin_ = 0;           // first byte not yet delivered
  size_t end_ = 0;             // one past the last byte read into the buffer
  uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  uint64_t lineOffset_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// Reads byte ranges of a file by offset (pread), for contents read again at write time.
class FileRanges {
 public:
  // Opens `path` (not a directory or named pipe). False when it cannot be opened.
  [[nodiscard]] bool Open(const std::string& path);
  // Replaces `out` with the `length` bytes at `offset`. False when they are not all there.
  [[nodiscard]] bool Read(uint64_t offset, uint64_t length, std::string& out) const;
  // The file's size when opened.
  [[nodiscard]] uint64_t size() const { return size_; }

  FileRanges() = default;
  ~FileRanges();
  FileRanges(const FileRanges&) = delete;
  FileRanges& operator=(const FileRanges&) = delete;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace qlx
