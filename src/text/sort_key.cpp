// Sort keys of both code unit widths, the UTF-16 folding table and the GBK/BIG5 pair tests.
#include "text/sort_key.h"

#include <algorithm>
#include <iterator>

namespace qlx {

bool IsBig5Pair(uint8_t first, uint8_t second) {
  return first >= 0xA1 && first <= 0xF9 &&
         ((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE));
}

bool IsGbkPair(uint8_t first, uint8_t second) {
  const unsigned value = first * 256u + second;
  return value >= 0x8141 && value <= 0xFEFD && second != 0xFF;
}

bool IsDoubleBytePair(int32_t codePage, uint8_t first, uint8_t second) {
  if (codePage == 936) return IsGbkPair(first, second);
  if (codePage == 950) return IsBig5Pair(first, second);
  return false;
}

namespace {

// One row of the folding table: the units first..last (only those of the row's parity
// when it has one) fold by adding `delta`. A single-unit row is a range of one.
enum class Parity : uint8_t { All, Even, Odd };

struct FoldRow {
  char16_t first;
  char16_t last;
  Parity parity;
  int32_t delta;
};

constexpr FoldRow Range(char16_t first, char16_t last, int32_t delta) {
  return {first, last, Parity::All, delta};
}
constexpr FoldRow Even(char16_t first, char16_t last, int32_t delta) {
  return {first, last, Parity::Even, delta};
}
constexpr FoldRow Odd(char16_t first, char16_t last, int32_t delta) {
  return {first, last, Parity::Odd, delta};
}
constexpr FoldRow To(char16_t unit, char16_t folded) {
  return {unit, unit, Parity::All, int32_t{folded} - int32_t{unit}};
}

// Rows in ascending order, without overlaps. This table is the folding of the file format:
// a reader folds its search text the same way, so rows are kept exactly as they are,
// including the ones that differ from Unicode's simple case folding (U+00D7 -> U+00F7,
// U+038F and U+1FF8..U+1FF9 unchanged, the parity rows between U+01CB and U+02FF).
// clang-format off
constexpr FoldRow kFoldTable[] = {
    Range(0x0041, 0x005A, 0x20),
    To(0x00B5, 0x03BC),
    Range(0x00C0, 0x00DE, 0x20),
    Even(0x0100, 0x012E, 1),
    Even(0x0132, 0x0136, 1),
    Odd(0x0139, 0x0147, 1),
    Even(0x014A, 0x0176, 1),
    To(0x0178, 0x00FF),
    Odd(0x0179, 0x017D, 1),
    To(0x017F, 0x0073),
    To(0x0181, 0x0253),
    Even(0x0182, 0x0184, 1),
    To(0x0186, 0x0254),
    To(0x0187, 0x0188),
    Range(0x0189, 0x018A, 0xCD),
    To(0x018B, 0x018C),
    To(0x018E, 0x01DD),
    To(0x018F, 0x0259),
    To(0x0190, 0x025B),
    To(0x0191, 0x0192),
    To(0x0193, 0x0260),
    To(0x0194, 0x0263),
    To(0x0196, 0x0269),
    To(0x0197, 0x0268),
    To(0x0198, 0x0199),
    To(0x019C, 0x026F),
    To(0x019D, 0x0272),
    To(0x019F, 0x0275),
    Even(0x01A0, 0x01A4, 1),
    To(0x01A6, 0x0280),
    To(0x01A7, 0x01A8),
    To(0x01A9, 0x0283),
    To(0x01AC, 0x01AD),
    To(0x01AE, 0x0288),
    To(0x01AF, 0x01B0),
    Range(0x01B1, 0x01B2, 0xD9),
    Odd(0x01B3, 0x01B5, 1),
    To(0x01B7, 0x0292),
    To(0x01B8, 0x01B9),
    To(0x01BC, 0x01BD),
    To(0x01C4, 0x01C6),
    To(0x01C5, 0x01C6),
    To(0x01C7, 0x01C9),
    To(0x01C8, 0x01C9),
    To(0x01CA, 0x01CC),
    Odd(0x01CB, 0x01DD, 1),
    Even(0x01DE, 0x01EE, 1),
    Odd(0x01EF, 0x01F7, 1),
    Even(0x01F8, 0x021E, 1),
    Odd(0x021F, 0x0221, 1),
    Even(0x0222, 0x0232, 1),
    Odd(0x0233, 0x02FF, 1),
    To(0x0345, 0x03B9),
    To(0x0386, 0x03AC),
    Range(0x0388, 0x038A, 0x25),
    To(0x038C, 0x03CC),
    To(0x038E, 0x03CD),
    Range(0x0391, 0x03A1, 0x20),
    Range(0x03A3, 0x03AB, 0x20),
    To(0x03C2, 0x03C3),
    To(0x03D0, 0x03B2),
    To(0x03D1, 0x03B8),
    To(0x03D5, 0x03C6),
    To(0x03D6, 0x03C0),
    Even(0x03D8, 0x03EE, 1),
    To(0x03F0, 0x03BA),
    To(0x03F1, 0x03C1),
    To(0x03F2, 0x03C3),
    To(0x03F4, 0x03B8),
    To(0x03F5, 0x03B5),
    Range(0x0400, 0x040F, 0x50),
    Range(0x0410, 0x042F, 0x20),
    Even(0x0460, 0x0480, 1),
    Even(0x048A, 0x04BE, 1),
    Odd(0x04C1, 0x04CD, 1),
    Even(0x04D0, 0x04F4, 1),
    To(0x04F8, 0x04F9),
    Even(0x0500, 0x050E, 1),
    Range(0x0531, 0x0556, 0x30),
    Even(0x1E00, 0x1E94, 1),
    To(0x1E9B, 0x1E61),
    Even(0x1EA0, 0x1EF8, 1),
    Range(0x1F08, 0x1F0F, -0x8),
    Range(0x1F18, 0x1F1D, -0x8),
    Range(0x1F28, 0x1F2F, -0x8),
    Range(0x1F38, 0x1F3F, -0x8),
    Range(0x1F48, 0x1F4D, -0x8),
    Odd(0x1F59, 0x1F5F, -0x8),
    Range(0x1F68, 0x1F6F, -0x8),
    Range(0x1F88, 0x1F8F, -0x8),
    Range(0x1F98, 0x1F9F, -0x8),
    Range(0x1FA8, 0x1FAF, -0x8),
    Range(0x1FB8, 0x1FB9, -0x8),
    Range(0x1FBA, 0x1FBB, -0x4A),
    To(0x1FBC, 0x1FB3),
    To(0x1FBE, 0x03B9),
    Range(0x1FC8, 0x1FCB, -0x56),
    To(0x1FCC, 0x1FC3),
    Range(0x1FD8, 0x1FD9, -0x8),
    Range(0x1FDA, 0x1FDB, -0x64),
    Range(0x1FE8, 0x1FE9, -0x8),
    Range(0x1FEA, 0x1FEB, -0x70),
    To(0x1FEC, 0x1FE5),
    Range(0x1FFA, 0x1FFB, -0x7E),
    To(0x1FFC, 0x1FF3),
    To(0x2126, 0x03C9),
    To(0x212A, 0x006B),
    To(0x212B, 0x00E5),
    Range(0x2160, 0x216F, 0x10),
    Range(0x24B6, 0x24CF, 0x1A),
    Range(0xFF21, 0xFF3A, 0x20),
};
// clang-format on

constexpr bool TableIsOrdered() {
  for (size_t i = 0; i < std::size(kFoldTable); ++i) {
    if (kFoldTable[i].first > kFoldTable[i].last) return false;
    if (i > 0 && kFoldTable[i - 1].last >= kFoldTable[i].first) return false;
  }
  return true;
}
static_assert(TableIsOrdered(), "fold rows must be ascending and disjoint");

bool IsAsciiAlnum(unsigned u) {
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// What differs between the 8-bit and the UTF-16 sort key.
template <class C>
struct SortKeyTraits;

template <>
struct SortKeyTraits<char> {
  static unsigned Value(char c) { return static_cast<uint8_t>(c); }
  // Bytes of 0x80 and above are never folded: the 8-bit key folds ASCII letters only.
  static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
};

template <>
struct SortKeyTraits<char16_t> {
  static unsigned Value(char16_t c) { return c; }
  static char16_t Fold(char16_t c) { return FoldCase(c); }
};

template <class C>
std::basic_string_view<C> UpToNul(std::basic_string_view<C> text) {
  const size_t nul = text.find(C{0});
  return nul == std::basic_string_view<C>::npos ? text : text.substr(0, nul);
}

}  // namespace

char16_t FoldCase(char16_t unit) {
  // The last row whose first unit is <= unit is the only one that can hold it.
  const auto* row = std::upper_bound(std::begin(kFoldTable), std::end(kFoldTable), unit,
                                     [](char16_t u, const FoldRow& r) { return u < r.first; });
  if (row == std::begin(kFoldTable)) return unit;
  --row;
  if (unit > row->last) return unit;
  if (row->parity == Parity::Even && (unit & 1) != 0) return unit;
  if (row->parity == Parity::Odd && (unit & 1) == 0) return unit;
  return static_cast<char16_t>(int32_t{unit} + row->delta);
}

template <class C>
std::basic_string<C> MakeSortKey(std::basic_string_view<C> key, int32_t codePage, bool fold,
                                 bool strip) {
  using Traits = SortKeyTraits<C>;
  key = UpToNul(key);
  std::basic_string<C> out;
  out.reserve(key.size());
  for (size_t i = 0; i < key.size(); ++i) {
    const C unit = key[i];
    // A double-byte character is kept whole, never folded or stripped, even when its
    // second byte has the value of an ASCII letter or punctuation mark.
    if (i + 1 < key.size() && IsUnitPair<C>(codePage, unit, key[i + 1])) {
      out.push_back(unit);
      out.push_back(key[++i]);
      continue;
    }
    const unsigned value = Traits::Value(unit);
    if (IsAsciiAlnum(value) || value >= 0x80) {
      out.push_back(fold ? Traits::Fold(unit) : unit);
    } else if (!strip) {
      out.push_back(unit);
    }
  }
  return out;
}

template std::string MakeSortKey<char>(std::string_view, int32_t, bool, bool);
template std::u16string MakeSortKey<char16_t>(std::u16string_view, int32_t, bool, bool);

}  // namespace qlx
