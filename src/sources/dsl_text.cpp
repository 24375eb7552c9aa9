// Encodings, lines and comments of DSL sources.
#include "sources/dsl_text.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qlx {
namespace {

// Stands for a character that cannot be decoded; never part of valid UTF-8.
constexpr char kUndecodable = '\xFF';

// Only 'A' to 'Z' are lowered; every other byte, including each byte of a multi-byte UTF-8
// character, is compared as it is.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// A null name tells Init that the encoding needs no code-page table: UTF-8 and both UTF-16 orders
// fall here.
const char* IconvNameOf(DslEncoding encoding) {
  switch (encoding) {
    case DslEncoding::Windows1252: return "CP1252";
    case DslEncoding::Windows1251: return "CP1251";
    case DslEncoding::Windows1250: return "CP1250";
    default: return nullptr;
  }
}

template <bool kBigEndian>
char16_t UnitAt(const unsigned char* p) {
  return kBigEndian ? static_cast<char16_t>((p[0] << 8) | p[1])
                    : static_cast<char16_t>(p[0] | (p[1] << 8));
}

// Decodes into a small buffer appended in pieces of at most 256 units (768 bytes and an odd
// byte's mark): no per-character growth of `out`, and no zero-filling of unused room.
template <bool kBigEndian>
void DecodeUtf16(std::string_view bytes, std::string& out) {
  // A trailing odd byte is not counted in `units`; it becomes one kUndecodable mark at the end.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  // This reserve is a guess of 1.5 bytes per unit. For example, 100 units reserve 151 more bytes.
  // Text with many 3-byte characters still grows through append.
  out.reserve(out.size() + units + units / 2 + 1);
  char buffer[1024];
  size_t i = 0;
  while (i < units) {
    const size_t pieceEnd = std::min(units, i + 256);
    char* w = buffer;
    const auto put = [&w](unsigned value) { *w++ = static_cast<char>(value); };
    while (i < pieceEnd) {
#if defined(__SSE2__)
      // Eight ASCII units (none of them U+0000) at once.
      if (!kBigEndian && i + 8 <= pieceEnd) {
        // Only little-endian, because the register's 16-bit lanes then match the unit order. A
        // unit passes when masking with 0xFF80 gives zero (below 0x80) and it is not zero, since
        // U+0000 is dropped below.
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const __m128i none = _mm_setzero_si128();
        const __m128i ascii =
            _mm_cmpeq_epi16(_mm_and_si128(eight, _mm_set1_epi16(static_cast<short>(0xFF80))), none);
        const __m128i nul = _mm_cmpeq_epi16(eight, none);
        // A mask of 0xFFFF means all eight units passed. packus narrows each to one byte, and the
        // low 8 bytes are stored. If any unit fails, only that one unit goes through the scalar
        // path before the next try.
        if (_mm_movemask_epi8(_mm_andnot_si128(nul, ascii)) == 0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(eight, eight));
          w += 8;
          i += 8;
          continue;
        }
      }
#endif
      // The scalar path is a plain UTF-8 encode. For example, U+00E9 gives C3 A9. A lone or
      // reversed surrogate becomes one kUndecodable byte.
      const char16_t u = UnitAt<kBigEndian>(p + 2 * i);
      if (u < 0x80) {
        if (u != 0) put(u);
      } else if (u < 0x800) {
        put(0xC0 | (u >> 6));
        put(0x80 | (u & 0x3F));
      } else if (u < 0xD800 || u > 0xDFFF) {
        put(0xE0 | (u >> 12));
        put(0x80 | ((u >> 6) & 0x3F));
        put(0x80 | (u & 0x3F));
      } else if (u < 0xDC00 && i + 1 < units && UnitAt<kBigEndian>(p + 2 * i + 2) >= 0xDC00 &&
                 UnitAt<kBigEndian>(p + 2 * i + 2) <= 0xDFFF) {
        // The pair may end one unit past the piece: 4 bytes for two units still fit.
        const char32_t c =
            0x10000 + ((char32_t{u} - 0xD800) << 10) + (UnitAt<kBigEndian>(p + 2 * i + 2) - 0xDC00);
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
        // This skips the low surrogate. i may then pass pieceEnd by one, and the next piece starts
        // from there.
        ++i;
      } else {
        *w++ = kUndecodable;
      }
      ++i;
    }
    out.append(buffer, static_cast<size_t>(w - buffer));
  }
  if (bytes.size() % 2 != 0) out.push_back(kUndecodable);
}

// The kind of a line from its code units; U+0000 is not part of the text.
template <class Unit>
DslLineKind KindOfUnits(size_t count, Unit unit) {
  // Leading U+0000 units are skipped. The first other unit decides blank versus not, so a line of
  // only blanks and NULs is Empty.
  size_t i = 0;
  while (i < count && unit(i) == 0) ++i;
  if (i == count) return DslLineKind::Empty;
  const bool blank = unit(i) == ' ' || unit(i) == '\t';
  for (; i < count; ++i) {
    const unsigned u = unit(i);
    if (u != 0 && u != ' ' && u != '\t') return blank ? DslLineKind::Body : DslLineKind::Headword;
  }
  return DslLineKind::Empty;
}

}  // namespace

// markBytes is how many mark bytes the reader skips. Without a mark, a NUL second byte is taken as
// UTF-16LE text whose first character is ASCII.
DslStart DetectDslEncoding(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) return {DslEncoding::Utf8, 3};
  if (head.starts_with("\xFF\xFE")) return {DslEncoding::Utf16Le, 2};
  if (head.starts_with("\xFE\xFF")) return {DslEncoding::Utf16Be, 2};
  if (head.size() >= 2 && head[1] == '\0') return {DslEncoding::Utf16Le, 0};
  return {DslEncoding::Utf8, 0};
}

// The names match case-insensitively. On false, `encoding` is left unchanged.
bool DslCodePageOf(std::string_view value, DslEncoding& encoding) {
  if (EqualsFolded(value, "Latin")) {
    encoding = DslEncoding::Windows1252;
  } else if (EqualsFolded(value, "Cyrillic")) {
    encoding = DslEncoding::Windows1251;
  } else if (EqualsFolded(value, "EasternEuropean")) {
    encoding = DslEncoding::Windows1250;
  } else {
    return false;
  }
  return true;
}

// The flags are set before the early return. This lets Init switch the same decoder from UTF-8 to
// a code page once the header is read.
bool DslDecoder::Init(DslEncoding encoding) {
  encoding_ = encoding;
  wide_ = encoding == DslEncoding::Utf16Le || encoding == DslEncoding::Utf16Be;
  bigEndian_ = encoding == DslEncoding::Utf16Be;
  const char* name = IconvNameOf(encoding);
  codePage_ = name != nullptr;
  if (!codePage_) return true;
  // The upper half of the code page, one byte at a time, through iconv.
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    std::array<char, 4>& slot = upper_[b - 0x80];
    // Zero-filling lets Finish stop at the first zero byte. With outLeft at 3, the fourth byte
    // always stays zero.
    slot.fill(0);
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = slot.data();
    size_t outLeft = 3;  // every character of these code pages takes at most 3 bytes
    // This resets the conversion state so that each byte is converted on its own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A byte the code page does not map, or one iconv cannot finish, becomes the single
    // kUndecodable mark.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      slot.fill(0);
      slot[0] = kUndecodable;
    }
  }
  iconv_close(cd);
  return true;
}

// The result is the line's length with its LF. npos means no complete LF in `data` from `from`.
size_t DslDecoder::FindLineEnd(std::string_view data, size_t from) const {
  while (from < data.size()) {
    const void* hit = std::memchr(data.data() + from, '\n', data.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const size_t at = static_cast<const char*>(hit) - data.data();
    if (!wide_) return at + 1;
    // The LF unit is 0A 00 (little-endian) or 00 0A (big-endian) at a unit boundary.
    if (bigEndian_) {
      if (at % 2 == 1 && data[at - 1] == '\0') return at + 1;
    } else if (at % 2 == 0) {
      if (at + 1 >= data.size()) return std::string_view::npos;  // its other half is not here
      if (data[at + 1] == '\0') return at + 2;
    }
    from = at + 1;
  }
  return std::string_view::npos;
}

// One LF and then one CR are removed, so LF and CRLF endings both work. A wide line must have an
// even length for its end units to count.
std::string_view DslDecoder::LineContent(std::string_view line) const {
  if (!wide_) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  const auto endsWithUnit = [this](std::string_view text, char c) {
    if (text.size() < 2 || text.size() % 2 != 0) return false;
    const char* unit = text.data() + text.size() - 2;
    return bigEndian_ ? (unit[0] == '\0' && unit[1] == c) : (unit[0] == c && unit[1] == '\0');
  };
  if (endsWithUnit(line, '\n')) line.remove_suffix(2);
  if (endsWithUnit(line, '\r')) line.remove_suffix(2);
  return line;
}

void DslDecoder::Text(std::string_view content, std::string& out) const {
  out.clear();
  if (wide_) {
    out.reserve(content.size());
    if (bigEndian_) {
      DecodeUtf16<true>(content, out);
    } else {
      DecodeUtf16<false>(content, out);
    }
    return;
  }
  // Narrow text keeps its bytes but loses every NUL. The memchr check avoids the byte-by-byte copy
  // when there is none.
  if (std::memchr(content.data(), '\0', content.size()) == nullptr) {
    out.assign(content);
    return;
  }
  for (const char c : content)
    if (c != '\0') out.push_back(c);
}

// Code-page bytes from 0x80 up are replaced by their table entries. The returned view is either
// `text` itself or `scratch`, and lasts only until that buffer changes.
std::string_view DslDecoder::Finish(std::string_view text, std::string& scratch) const {
  if (!codePage_) return text;
  scratch.clear();
  scratch.reserve(text.size() + text.size() / 2);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      scratch.push_back(c);
      continue;
    }
    const std::array<char, 4>& slot = upper_[b - 0x80];
    for (size_t i = 0; i < 3 && slot[i] != 0; ++i) scratch.push_back(slot[i]);
  }
  return scratch;
}

// inComment_ lasts across calls, so a {{...}} may span lines. Inside a comment backslashes do not
// count: the first "}}" ends it. For example, "a{{b}}c" appends "ac".
void DslCommentStripper::Strip(std::string_view line, std::string& out) {
  size_t i = 0;
  while (i < line.size()) {
    if (inComment_) {
      const size_t end = line.find("}}", i);
      if (end == std::string_view::npos) return;
      inComment_ = false;
      i = end + 2;
      continue;
    }
    // Copies up to the next "{{" that no backslash escapes.
    size_t j = i;
    while (j < line.size()) {
      const char c = line[j];
      if (c == '\\') {
        j += 2;
        continue;
      }
      if (c == '{' && j + 1 < line.size() && line[j + 1] == '{') break;
      ++j;
    }
    // A backslash as the last byte moves j two past it; this clamps j back to the line's end.
    j = std::min(j, line.size());
    out.append(line.data() + i, j - i);
    if (j >= line.size()) return;
    inComment_ = true;
    i = j + 2;
  }
}

// The kind is read from the undecoded bytes. That is enough because blanks and NUL are the same
// units in UTF-8 and in the code pages.
DslLineKind DslDecoder::KindOf(std::string_view content) const {
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  if (!wide_) return KindOfUnits(content.size(), [p](size_t i) -> unsigned { return p[i]; });
  // An odd last byte decodes to a mark that is not blank.
  const size_t units = content.size() / 2;
  const bool odd = content.size() % 2 != 0;
  // Index `units` exists only for an odd line. It returns 0xFFFF, so the line counts as not empty.
  const auto unit = [p, units, this](size_t i) -> unsigned {
    if (i == units) return 0xFFFF;
    return bigEndian_ ? UnitAt<true>(p + 2 * i) : UnitAt<false>(p + 2 * i);
  };
  return KindOfUnits(units + (odd ? 1 : 0), unit);
}

bool DslLineJoiner::Add(std::string_view rawLine) {
  const std::string_view content = decoder_.LineContent(rawLine);
  // On the fast path the line's raw content is kept undecoded in pending_ and the line is complete
  // at once. pending_ views the caller's bytes, so they must stay valid until kind() or text() is
  // called.
  if (!continuing_ && std::memchr(content.data(), '{', content.size()) == nullptr) {
    pending_ = content;
    return true;
  }
  pending_ = {};
  // While a comment is open, text_ keeps the earlier lines' stripped text and the next line is
  // appended to it. Add returns false until the comment closes.
  if (!continuing_) text_.clear();
  decoder_.Text(content, decoded_);
  stripper_.Strip(decoded_, text_);
  continuing_ = stripper_.inComment();
  return !continuing_;
}

// A pending line is classed from its raw bytes. A stripped or joined line is classed from its text
// without comments.
DslLineKind DslLineJoiner::kind() const {
  return pending_.data() != nullptr ? decoder_.KindOf(pending_) : KindOfDslLine(text_);
}

// The first call decodes a pending line and clears pending_, so later calls return the same text_
// without decoding again.
const std::string& DslLineJoiner::text() {
  if (pending_.data() != nullptr) {
    decoder_.Text(pending_, text_);
    pending_ = {};
  }
  return text_;
}

// Only blank and TAB count as white space here, unlike KindOfUnits, which also passes over NUL
// units.
DslLineKind KindOfDslLine(std::string_view text) {
  if (text.find_first_not_of(" \t") == std::string_view::npos) return DslLineKind::Empty;
  return text[0] == ' ' || text[0] == '\t' ? DslLineKind::Body : DslLineKind::Headword;
}

}  // namespace qlx
