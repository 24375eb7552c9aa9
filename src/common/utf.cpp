// UTF-8 <-> UTF-16 conversion. Invalid UTF-8 is replaced per maximal ill-formed subpart
// (one U+FFFD for each broken sequence start); unpaired surrogates become U+FFFD.
#include "common/utf.h"

#include <cstdint>
#include <cstring>

namespace qlx {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the sequence a lead byte announces (0 for a byte that cannot lead), and the
// allowed range of the second byte, which rules out overlong forms, surrogates and
// code points above U+10FFFF.
struct LeadInfo {
  int length;
  uint8_t secondLow;
  uint8_t secondHigh;
};

LeadInfo Lead(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const LeadInfo lead = Lead(b);
    if (lead.length == 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = b & (0x7F >> lead.length);
    size_t used = 1;
    for (; used < static_cast<size_t>(lead.length) && i + used < text.size(); ++used) {
      const auto c = static_cast<uint8_t>(text[i + used]);
      const uint8_t low = used == 1 ? lead.secondLow : 0x80;
      const uint8_t high = used == 1 ? lead.secondHigh : 0xBF;
      if (c < low || c > high) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (used == static_cast<size_t>(lead.length)) {
      AppendUtf16(out, cp);
    } else {
      out.push_back(kReplacement);  // the valid prefix of a broken sequence is one error
    }
    i += used;
  }
  return out;
}

bool ScrubUtf8(std::string_view text, std::string& out) {
  out.clear();
  bool replaced = false;
  size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are copied whole.
    size_t ascii = i;
    // Eight bytes at a time while none has its high bit set.
    for (uint64_t word = 0; ascii + 8 <= text.size(); ascii += 8) {
      std::memcpy(&word, text.data() + ascii, 8);
      if ((word & 0x8080808080808080u) != 0) break;
    }
    while (ascii < text.size() && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
    out.append(text.data() + i, ascii - i);
    i = ascii;
    if (i == text.size()) break;
    const LeadInfo lead = Lead(static_cast<uint8_t>(text[i]));
    size_t used = 1;
    for (; used < static_cast<size_t>(lead.length) && i + used < text.size(); ++used) {
      const auto c = static_cast<uint8_t>(text[i + used]);
      const uint8_t low = used == 1 ? lead.secondLow : 0x80;
      const uint8_t high = used == 1 ? lead.secondHigh : 0xBF;
      if (c < low || c > high) break;
    }
    if (lead.length != 0 && used == static_cast<size_t>(lead.length)) {
      out.append(text.data() + i, used);
    } else {
      AppendUtf8(out, kReplacement);  // the valid prefix of a broken sequence is one error
      replaced = true;
    }
    i += used;
  }
  return replaced;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if ((b & 0xC0) != 0x80) ++units;  // one per sequence start
    if (b >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace qlx
