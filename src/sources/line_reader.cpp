// Line reader of the source files: pieces cut at LF or at the piece limit, read through a
// large chunk buffer so that a big source costs a few hundred reads, not one call per line.
#include "sources/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qlx {
namespace {

// Position of the first `unit` in [begin, begin + count), or nullptr.
const char* FindUnit(const char* begin, size_t count, char unit) {
  return static_cast<const char*>(std::memchr(begin, unit, count));
}
const char16_t* FindUnit(const char16_t* begin, size_t count, char16_t unit) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four units per step: a 16-bit lane equal to `unit` becomes a zero lane, and the lowest
    // flagged lane is the first zero one.
    constexpr uint64_t kOnes = 0x0001000100010001u;
    constexpr uint64_t kHighs = 0x8000800080008000u;
    const uint64_t pattern = kOnes * unit;
    for (; i + 4 <= count; i += 4) {
      uint64_t word;
      std::memcpy(&word, begin + i, sizeof word);
      word ^= pattern;
      const uint64_t zeros = (word - kOnes) & ~word & kHighs;
      if (zeros) return begin + i + std::countr_zero(zeros) / 16;
    }
  }
  for (; i < count; ++i) {
    if (begin[i] == unit) return begin + i;
  }
  return nullptr;
}

// The piece's text ends at its first NUL unit.
template <class C>
std::basic_string_view<C> UpToNul(const C* begin, size_t count) {
  const C* nul = FindUnit(begin, count, C{0});
  return {begin, nul ? static_cast<size_t>(nul - begin) : count};
}

}  // namespace

template <class C>
SourceLineReader<C>::SourceLineReader(std::FILE* file, size_t chunkUnits, size_t maxPieceUnits)
    : file_(file),
      maxPieceUnits_(std::max<size_t>(maxPieceUnits, 1)),
      chunkLimit_(std::max<size_t>(chunkUnits, 1)),
      chunk_(std::make_unique_for_overwrite<C[]>(std::min(chunkLimit_, kFirstChunkUnits))),
      chunkSize_(std::min(chunkLimit_, kFirstChunkUnits)) {
  const auto start = file ? ftello(file) : -1;
  offset_ = start > 0 ? static_cast<uint64_t>(start) : 0;
}

template <class C>
size_t SourceLineReader<C>::Refill() {
  // The chunk starts small and doubles each time a read fills it, up to its limit: a small
  // file never pays for a large buffer, a large one soon reads in large chunks.
  if (chunkEnd_ == chunkSize_ && chunkSize_ < chunkLimit_) {
    const size_t grown = std::min(chunkSize_ * 2, chunkLimit_);
    chunk_ = std::make_unique_for_overwrite<C[]>(grown);
    chunkSize_ = grown;
  }
  chunkPos_ = chunkEnd_ = 0;
  if constexpr (sizeof(C) == 1) {
    const size_t n = std::fread(chunk_.get(), 1, chunkSize_, file_);
    if (n == 0 && std::ferror(file_)) failed_ = true;
    chunkEnd_ = n;
    return n;
  } else {
    // Units are little-endian byte pairs, read straight into the chunk; an odd byte waits
    // for its partner in the next read, and is dropped when the file ends first.
    auto* bytes = reinterpret_cast<unsigned char*>(chunk_.get());
    const size_t room = chunkSize_ * 2;
    for (;;) {
      if (carry_) bytes[0] = carryByte_;
      const size_t n = std::fread(bytes + carry_, 1, room - carry_, file_);
      if (n == 0) {
        if (std::ferror(file_)) failed_ = true;
        return 0;
      }
      const size_t total = carry_ + n;
      const size_t units = total / 2;
      carry_ = total % 2;
      if (carry_) carryByte_ = bytes[total - 1];
      if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < units; ++i) {
          chunk_[i] = static_cast<char16_t>((chunk_[i] >> 8) | (chunk_[i] << 8));
        }
      }
      if (units) {
        chunkEnd_ = units;
        return units;
      }
    }
  }
}

template <class C>
LineRead SourceLineReader<C>::ReadSourceLine(std::basic_string_view<C>& piece) {
  if (failed_) return LineRead::Failed;
  spill_.clear();
  size_t taken = 0;
  for (;;) {
    if (chunkPos_ == chunkEnd_ && Refill() == 0) {
      if (failed_) return LineRead::Failed;
      atEnd_ = true;
      break;
    }
    const C* begin = chunk_.get() + chunkPos_;
    const size_t avail = std::min(chunkEnd_ - chunkPos_, maxPieceUnits_ - taken);
    const C* lf = FindUnit(begin, avail, C{'\n'});
    const size_t n = lf ? static_cast<size_t>(lf - begin) + 1 : avail;
    const bool complete = lf != nullptr || taken + n == maxPieceUnits_;
    chunkPos_ += n;
    if (complete && taken == 0) {  // the whole piece lies in the chunk: hand out a view
      offset_ += uint64_t{n} * sizeof(C);
      piece = UpToNul(begin, n);
      return LineRead::Delivered;
    }
    spill_.insert(spill_.end(), begin, begin + n);
    taken += n;
    if (complete) break;
  }
  if (taken == 0) return LineRead::NoData;
  offset_ += uint64_t{taken} * sizeof(C);
  piece = UpToNul(spill_.data(), taken);
  return LineRead::Delivered;
}

template <class C>
uint64_t TrimLineEnd(std::basic_string_view<C> piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == C{'\r'} || piece[i] == C{'\n'}) return i;
  }
  return piece.size();
}

template <class C>
bool IsEntryTerminator(std::basic_string_view<C> piece) {
  static constexpr C kTerminator[] = {C{'<'}, C{'/'}, C{'>'}, C{'\r'}, C{'\n'}};
  const std::basic_string_view<C> mark(kTerminator, 3);
  if (piece.size() < 3 || piece.substr(0, 3) != mark) return false;
  const std::basic_string_view<C> rest = piece.substr(3);
  // "</>" alone ends the file's last entry; "</>" LF is the Unix form of "</>" CR LF.
  return rest.empty() || rest == std::basic_string_view<C>(kTerminator + 3, 2) ||
         rest == std::basic_string_view<C>(kTerminator + 4, 1);
}

template class SourceLineReader<char>;
template class SourceLineReader<char16_t>;
template uint64_t TrimLineEnd<char>(std::string_view);
template uint64_t TrimLineEnd<char16_t>(std::u16string_view);
template bool IsEntryTerminator<char>(std::string_view);
template bool IsEntryTerminator<char16_t>(std::u16string_view);

}  // namespace qlx
