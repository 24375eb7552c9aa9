// Style sheet parsing and marker expansion of compact contents.
#include "reader/style_expand.h"

#include <vector>

#include "common/utf.h"

namespace qlx {
namespace {

// Style numbers start at 1, so 0 serves as the "no style" result of StyleNumber and MarkerAt.
constexpr int kMaxStyle = 255;
constexpr size_t kMaxMarkerDigits = 3;

// The value of a line of digits only, or 0 when it is no style number.
int StyleNumber(std::string_view line) {
  // The value is checked after each digit, so a long line stops once it passes 255 without
  // overflow: "300" gives 3, 30, 300 and then 0, while "007" gives 7.
  if (line.empty()) return 0;
  int value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > kMaxStyle) return 0;
  }
  return value;
}

// A final LF adds no empty line, while two LFs in a row give an empty line between them.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Length of the marker at `at` (a grave accent) and its number; 0 when there is none.
size_t MarkerAt(std::string_view content, size_t at, int& number) {
  size_t digits = 0;
  // Counting goes on to a fourth digit only to tell that the run is too long: "`1234`" counts 4
  // and yields no marker.
  while (at + 1 + digits < content.size() && digits <= kMaxMarkerDigits &&
         content[at + 1 + digits] >= '0' && content[at + 1 + digits] <= '9')
    ++digits;
  const size_t close = at + 1 + digits;
  if (digits == 0 || digits > kMaxMarkerDigits || close >= content.size() || content[close] != '`')
    return 0;
  number = StyleNumber(content.substr(at + 1, digits));
  // The length covers both grave accents: "`12`" gives 2 digits and length 4.
  return number == 0 ? 0 : digits + 2;
}

}  // namespace

StyleSheet ParseStyleSheet(std::u16string_view text) {
  const std::vector<std::string> lines = SplitLines(Utf16ToUtf8(text));
  StyleSheet sheet;
  // Groups are taken at fixed steps of three lines, so a skipped group still uses up its two text
  // lines.
  for (size_t i = 0; i < lines.size(); i += 3) {
    const int number = StyleNumber(lines[i]);
    if (number == 0) continue;
    Style style;
    if (i + 1 < lines.size()) style.begin = lines[i + 1];
    if (i + 2 < lines.size()) style.end = lines[i + 2];
    sheet.emplace(number, std::move(style));
  }
  return sheet;
}

std::string ExpandStyles(std::string_view content, const StyleSheet& sheet) {
  std::string out;
  out.reserve(content.size());
  const Style* open = nullptr;
  for (size_t i = 0; i < content.size();) {
    int number = 0;
    // Grave accents and ASCII digits never occur inside a multibyte UTF-8 sequence, so copying
    // other bytes one at a time keeps the text intact.
    const size_t length = content[i] == '`' ? MarkerAt(content, i, number) : 0;
    if (length == 0) {
      out += content[i++];
      continue;
    }
    if (open != nullptr) out += open->end;
    const auto found = sheet.find(number);
    open = found == sheet.end() ? nullptr : &found->second;
    if (open != nullptr) out += open->begin;
    i += length;
  }
  if (open != nullptr) out += open->end;
  return out;
}

}  // namespace qlx
