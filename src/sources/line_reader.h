// The line reader shared by every source reader and the style loader: a source file read as
// line pieces of bytes (8-bit sources) or 16-bit little-endian units (UTF-16 sources).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

// Longest line piece, in code units. A longer line arrives as several consecutive pieces,
// each of which the readers handle like a line of its own.
inline constexpr size_t kMaxLinePieceUnits = 8388607;

// What one ReadSourceLine call brought.
enum class LineRead {
  Delivered,  // a piece was read (it may be empty when the piece starts with a NUL unit)
  NoData,     // nothing was delivered because the file is at its end
  Failed,     // the read failed before the end of the file
};

// Reads a file from its current position, one line piece at a time, through a buffer of its
// own that grows with the file up to `chunkUnits`. A piece is the units up to and including the
// next LF, at most kMaxLinePieceUnits units, or up to the end of the file; its text is measured up
// to its first NUL unit. In the UTF-16 form an odd trailing byte of the file is dropped. The file
// must not be read by anything else while the reader is in use.
template <class C>
class SourceLineReader {
 public:
  explicit SourceLineReader(std::FILE* file, size_t chunkUnits = size_t{1} << 20,
                            size_t maxPieceUnits = kMaxLinePieceUnits);
  SourceLineReader(const SourceLineReader&) = delete;
  SourceLineReader& operator=(const SourceLineReader&) = delete;

  // Reads the next piece into `piece` (valid until the next call). On NoData and Failed
  // `piece` is left as it was.
  [[nodiscard]] LineRead ReadSourceLine(std::basic_string_view<C>& piece);

  // True once a read has met the end of the file (like feof): a piece that ends with LF,
  // or that reached the piece limit, does not look past its last unit.
  [[nodiscard]] bool AtEnd() const { return atEnd_; }

  // Byte offset in the file just after the last piece read.
  [[nodiscard]] uint64_t Offset() const { return offset_; }

 private:
  // Refills the chunk; returns the number of units now available (0 at the end or on error).
  size_t Refill();

  // Units of the first chunk; later chunks grow up to chunkLimit_.
  static constexpr size_t kFirstChunkUnits = 4096;

  std::FILE* file_;
  size_t maxPieceUnits_;
  size_t chunkLimit_;
  // Filled by fread before it is looked at, so never zeroed; its contents need not survive a
  // refill, which only comes once every unit of it was taken.
  std::unique_ptr<C[]> chunk_;
  size_t chunkSize_ = 0;
  size_t chunkPos_ = 0;
  size_t chunkEnd_ = 0;
  size_t carry_ = 0;  // UTF-16 form: 1 when an odd byte waits for the next refill
  unsigned char carryByte_ = 0;
  std::vector<C> spill_;  // a piece that spans two chunks
  uint64_t offset_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// Number of units before the first CR or LF of `piece` (its length when it has neither).
template <class C>
[[nodiscard]] uint64_t TrimLineEnd(std::basic_string_view<C> piece);

// True when `piece` is an entry terminator line: exactly "</>", "</>" CR LF or "</>" LF.
template <class C>
[[nodiscard]] bool IsEntryTerminator(std::basic_string_view<C> piece);

extern template class SourceLineReader<char>;
extern template class SourceLineReader<char16_t>;

}  // namespace qlx
