// The files beside a dictd or StarDict source (data, index, synonyms), read by byte ranges:
// a plain file by pread, a .dz or .gz file through its dictzip chunks or its inflated copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/byte_lines.h"
#include "io/dictzip.h"

namespace qlx {

// True when something exists at `path` (a file the reader must then be able to open).
[[nodiscard]] bool PathExists(const std::string& path);

// `path` without `ending` when it ends with it in any ASCII letter case; else `path`.
[[nodiscard]] std::string WithoutEnding(const std::string& path, std::string_view ending);

class RangeFile {
 public:
  // Opens `path`, as gzip or dictzip when `compressed`. "" when it opened, else a message
  // naming the file and what is wrong with it.
  [[nodiscard]] std::string Open(const std::string& path, bool compressed);
  // Replaces `out` with the `length` bytes at `offset` of the (decompressed) data. False
  // when they are not all there or cannot be read.
  [[nodiscard]] bool Read(uint64_t offset, uint64_t length, std::string& out);
  // Size of the (decompressed) data.
  [[nodiscard]] uint64_t size() const { return compressed_ ? packed_.size() : plain_.size(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  bool ReadPlain(uint64_t offset, uint64_t length, std::string& out);

  FileRanges plain_;
  DictZipRanges packed_;
  bool compressed_ = false;
  std::string path_;
  // A plain file's records are mostly asked for in file order (the index lists them so, and
  // sorted headwords follow it closely): a read that starts at or just after the previous one's
  // end fills this window once for many records instead of making a system call each.
  std::string window_;
  uint64_t windowAt_ = 0;
  uint64_t lastEnd_ = UINT64_MAX;
};

// Reads a RangeFile front to back in pieces (at most 1 MiB, and no larger than the file):
// records that end at a delimiter byte, each followed by a fixed number of bytes.
class PieceReader {
 public:
  enum class Next { Record, End, Cut, Failed };

  explicit PieceReader(RangeFile& file) : file_(file) {}

  // The bytes before the next `delimiter` and the `tailSize` bytes after it, valid until the
  // next call. End when no byte is left; Cut when the file ends inside a record (rest() then
  // holds its bytes); Failed when a read fails.
  [[nodiscard]] Next Read(char delimiter, size_t tailSize, std::string_view& record,
                          const uint8_t*& tail);
  // The next line without its LF (a CR before it is kept); a last line without LF is
  // delivered too. Record, End or Failed.
  [[nodiscard]] Next Line(std::string_view& line);
  // The bytes not yet delivered (after Cut: the cut record).
  [[nodiscard]] std::string_view rest() const;
  // File offset of the first byte not yet delivered.
  [[nodiscard]] uint64_t offset() const { return bufferAt_ + begin_; }

 private:
  bool More();

  RangeFile& file_;
  std::string buffer_, piece_;
  size_t begin_ = 0;
  uint64_t bufferAt_ = 0;  // file offset of buffer_[0]
  bool failed_ = false;
};

}  // namespace qlx
