// Decoding of character references.
#include "check/html_entities.h"

#include <algorithm>
#include <cstdint>

namespace qlx {
namespace {

// Longest candidate tried after "&"; a table name longer than this could never be found.
constexpr size_t kLongestName = 32;

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Encodes cp as UTF-8 in one to four bytes, e.g. 0xE9 gives 0xC3 0xA9. Its only caller passes
// values from NumericCharacter, which never exceed 0x10FFFF.
void AppendCodePoint(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What HTML makes of a numeric reference's number.
uint32_t NumericCharacter(uint64_t n) {
  // 0x80..0x9F name the characters windows-1252 gives those bytes (0 where it has none).
  static constexpr uint16_t kWindows1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
  // Table entries of 0 fall through, so those numbers keep their own value.
  if (n >= 0x80 && n <= 0x9F && kWindows1252[n - 0x80] != 0) return kWindows1252[n - 0x80];
  return static_cast<uint32_t>(n);
}

// A numeric reference at text[at] (just past "&#"); the length taken, 0 when there is none.
size_t DecodeNumeric(std::string_view text, size_t at, std::string& out) {
  // at may equal text.size() when "&#" ends the text; every index is checked before use.
  const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  size_t i = hex ? at + 1 : at;
  const size_t digitsFrom = i;
  uint64_t n = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) break;
    // Clamping at 0x110000 keeps n from overflowing on long digit runs and still lands past
    // U+10FFFF, so "&#99999999999999999999;" gives U+FFFD.
    n = std::min<uint64_t>(n * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
  }
  // No digits ("&#;", "&#x"): returning 0 makes the caller keep the "&" as text.
  if (i == digitsFrom) return 0;
  // The ";" is optional and counted only when present: "&#x41;" returns 4 and appends "A".
  if (i < text.size() && text[i] == ';') ++i;
  AppendCodePoint(NumericCharacter(n), out);
  return i - at;
}

// The longest named reference at text[at] (just past "&"); null when none.
const NamedReference* LongestName(std::string_view text, size_t at, size_t& length) {
  const NamedReference* begin = kNamedReferences;
  const NamedReference* end = kNamedReferences + kNamedReferenceCount;
  const size_t most = std::min(kLongestName, text.size() - at);
  // Prefixes are tried from longest to shortest, so the first hit is the longest name. Each try is
  // a binary search over the byte-ordered table.
  for (size_t n = most; n > 0; --n) {
    const std::string_view name = text.substr(at, n);
    const NamedReference* hit = std::lower_bound(
        begin, end, name, [](const NamedReference& r, std::string_view v) { return r.name < v; });
    if (hit != end && hit->name == name) {
      length = n;
      return hit;
    }
  }
  return nullptr;
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t amp = text.find('&', i);
    out.append(text.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
    if (amp == std::string_view::npos) break;
    i = amp + 1;
    if (i < text.size() && text[i] == '#') {
      const size_t taken = DecodeNumeric(text, i + 1, out);
      if (taken > 0) {
        // Skips the "#" as well as the length DecodeNumeric took.
        i += 1 + taken;
        continue;
      }
    } else if (size_t length = 0; const NamedReference* named = LongestName(text, i, length)) {
      // A name without its final ";" is a legacy form. The hit's name equals the matched text, so
      // its last byte is at length - 1.
      const bool legacy = named->name[length - 1] != ';';
      const size_t after = i + length;
      // A legacy match directly followed by "=" or a letter or digit is left undecoded; at the end
      // of the text it is decoded.
      if (!legacy || after >= text.size() || !(text[after] == '=' || IsAsciiAlnum(text[after]))) {
        out += named->value;
        i = after;
        continue;
      }
    }
    // Nothing was decoded, so the "&" stays. Scanning resumes just after it, and the following
    // text is copied unchanged.
    out += '&';
  }
  return out;
}

}  // namespace qlx
