// Sort keys: the comparison form of a key (case folding and punctuation stripping), the
// UTF-16 folding table, and the double-byte pair tests of the GBK and BIG5 code pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlx {

// True when (first, second) is a BIG5 double-byte character: first 0xA1..0xF9, second
// 0x40..0x7E or 0xA1..0xFE.
[[nodiscard]] bool IsBig5Pair(uint8_t first, uint8_t second);
// True when first*256+second lies in 0x8141..0xFEFD and second is not 0xFF.
[[nodiscard]] bool IsGbkPair(uint8_t first, uint8_t second);
// Pair test of a code page: 936 uses IsGbkPair, 950 IsBig5Pair, any other has no pairs.
[[nodiscard]] bool IsDoubleBytePair(int32_t codePage, uint8_t first, uint8_t second);

// Pair test over code units: only 8-bit text has double-byte pairs; a UTF-16 unit never
// starts one.
template <class C>
[[nodiscard]] inline bool IsUnitPair(int32_t codePage, C first, C second) {
  if constexpr (sizeof(C) == 1) {
    return IsDoubleBytePair(codePage, static_cast<uint8_t>(first), static_cast<uint8_t>(second));
  } else {
    (void)codePage, (void)first, (void)second;
    return false;
  }
}

// The system's case folding of one UTF-16 unit; units not in the table come back unchanged.
[[nodiscard]] char16_t FoldCase(char16_t unit);

// Sort key of `key` (up to its first NUL). The 8-bit form honours double-byte pairs of code
// pages 936 and 950 and folds ASCII letters only; the UTF-16 form folds with FoldCase.
template <class C>
[[nodiscard]] std::basic_string<C> MakeSortKey(std::basic_string_view<C> key, int32_t codePage,
                                               bool fold, bool strip);

// Key order: unit by unit as unsigned numbers (bytes 0..255, or 16-bit units), the first
// differing unit decides, and a key that is a prefix of the other comes first. Below, equal
// to or above zero as `a` comes before, with or after `b`. The view's compare is this order:
// char_traits<char> compares as unsigned char, and char16_t is unsigned.
template <class C>
[[nodiscard]] inline int CompareSortKeys(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  return a.compare(b);
}

template <class C>
[[nodiscard]] inline bool SortKeyLess(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  return CompareSortKeys(a, b) < 0;
}

}  // namespace qlx
