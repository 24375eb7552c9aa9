// Conversion of 8-bit code-page text to UTF-16 through iconv, and the HTML escaping that the
// KDic and SugarDict converters apply, in both code unit widths.
#include "text/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <vector>

#include "text/sort_key.h"

namespace qlx {

const char* CodePageCharset(int32_t codePage) {
  switch (codePage) {
    case 936: return "CP936";
    case 950: return "CP950";
    case 65001: return "UTF-8";
    case 0: return "WINDOWS-1252";  // the system ANSI code page
    default: return nullptr;
  }
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Owns one iconv descriptor.
class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

void AppendLittleEndianUnits(const std::vector<char>& bytes, size_t count, std::u16string& out) {
  for (size_t i = 0; i + 1 < count; i += 2) {
    const auto lo = static_cast<uint8_t>(bytes[i]);
    const auto hi = static_cast<uint8_t>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
}

// Converts `text` completely. A byte that starts no decodable sequence (invalid, or an
// incomplete sequence at the end) becomes U+FFFD and the conversion goes on after it, so
// every call ends after at most one step per input byte.
void ConvertAll(iconv_t cd, std::string_view text, std::u16string& out) {
  // Every input byte yields at most two UTF-16 units (four bytes).
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not written
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    AppendLittleEndianUnits(buffer, buffer.size() - outLeft, out);
    if (rc != static_cast<size_t>(-1)) break;
    if (err == EILSEQ || err == EINVAL) {
      out.push_back(kReplacement);
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    } else if (err != E2BIG) {
      break;  // unknown failure: keep what was converted
    }
  }
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
    AppendLittleEndianUnits(buffer, buffer.size() - outLeft, out);
  }
}

}  // namespace

bool ToWide(std::string_view text, int32_t codePage, std::u16string& out) {
  out.clear();
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.empty()) return false;
  const char* charset = CodePageCharset(codePage);
  if (charset == nullptr) return false;
  try {
    Converter converter(charset);
    if (!converter.ok()) return false;
    ConvertAll(converter.get(), text, out);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return !out.empty();
}

bool FromWide(std::u16string_view text, int32_t codePage, std::string& out) {
  out.clear();
  const char* charset = CodePageCharset(codePage);
  if (charset == nullptr) return false;
  if (text.empty()) return true;
  const iconv_t cd = iconv_open(charset, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  try {
    std::vector<char> in(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      in[2 * i] = static_cast<char>(text[i] & 0xFF);
      in[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    // Every UTF-16 unit gives at most 3 bytes in the code pages here (a pair at most 4).
    out.resize(text.size() * 3 + 16);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
         iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
    out.resize(out.size() - outLeft);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  iconv_close(cd);
  if (!ok) out.clear();
  return ok;
}

namespace {

template <class C>
void AppendAscii(std::basic_string<C>& out, const char* text) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<C>(*text));
}

}  // namespace

template <class C>
void HtmlEscape(std::basic_string_view<C> text, std::basic_string<C>& out, int32_t codePage) {
  const size_t nul = text.find(C{0});
  if (nul != std::basic_string_view<C>::npos) text = text.substr(0, nul);
  for (size_t i = 0; i < text.size(); ++i) {
    const C unit = text[i];
    // A double-byte character is copied whole: its second byte may have the value of a
    // backslash (0x5C, common in BIG5) or of a quote or bracket, but it is not one.
    if (i + 1 < text.size() && IsUnitPair<C>(codePage, unit, text[i + 1])) {
      out.push_back(unit);
      out.push_back(text[++i]);
      continue;
    }
    switch (unit) {
      case C('\n'): AppendAscii(out, "<br>"); break;
      case C('"'): AppendAscii(out, "&quot;"); break;
      case C('&'): AppendAscii(out, "&amp;"); break;
      case C('<'): AppendAscii(out, "&lt;"); break;
      case C('>'): AppendAscii(out, "&gt;"); break;
      case C('\\'):
        // Backslash escapes: "\n" is a line break, any other escaped unit is dropped with
        // the backslash, and a final backslash is dropped.
        if (i + 1 < text.size()) {
          if (text[i + 1] == C('n')) AppendAscii(out, "<br>");
          ++i;
        }
        break;
      default: out.push_back(unit); break;
    }
  }
}

template void HtmlEscape<char>(std::string_view, std::string&, int32_t);
template void HtmlEscape<char16_t>(std::u16string_view, std::u16string&, int32_t);

}  // namespace qlx
