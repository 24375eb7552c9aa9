// The style sheet loader: groups of three lines (style number 1..255, begin text, end text)
// normalised into "number LF begin LF end LF" per group.
#include "sources/style_sheet.h"

#include <new>

#include "io/read_file.h"
#include "sources/line_reader.h"
#include "sources/reader_support.h"

namespace qlx {
namespace {

// One line of the style file, without its line end. Once the file is exhausted every
// further read gives an empty line. False when the read fails.
template <class C>
bool ReadStyleLine(SourceLineReader<C>& reader, std::basic_string_view<C>& line) {
  std::basic_string_view<C> piece;
  const LineRead read = reader.ReadSourceLine(piece);
  if (read == LineRead::Failed) return false;
  line =
      read == LineRead::NoData ? std::basic_string_view<C>{} : piece.substr(0, TrimLineEnd(piece));
  return true;
}

template <class C>
bool LoadGroups(std::FILE* file, std::basic_string<C>& styleSheet) {
  SourceLineReader<C> reader(file);
  std::basic_string_view<C> line;
  while (!reader.AtEnd()) {
    if (!ReadStyleLine(reader, line)) return false;
    if (line.empty()) break;  // an empty number line ends the style sheet
    if (styleSheet.empty()) DropByteOrderMark(line);
    if (!IsStyleNumber(line)) return false;
    styleSheet.append(line).push_back(C{'\n'});
    for (int text = 0; text < 2; ++text) {  // begin text, then end text
      if (!ReadStyleLine(reader, line)) return false;
      styleSheet.append(line).push_back(C{'\n'});
    }
  }
  return true;
}

}  // namespace

template <class C>
bool IsStyleNumber(std::basic_string_view<C> line) {
  if (line.empty()) return false;
  unsigned value = 0;
  for (const C unit : line) {
    if (unit < C{'0'} || unit > C{'9'}) return false;
    // Leading zeros are allowed; past 255 the value only needs to stay above it.
    value = value * 10 + static_cast<unsigned>(unit - C{'0'});
    if (value > 255) value = 256;
  }
  return value >= 1 && value <= 255;
}

template <class C>
bool LoadStyleSheet(const std::string& path, std::basic_string<C>& styleSheet) {
  const UniqueFile file = OpenForReading(path, NamedPipe::Refuse);
  if (!file) return false;
  return LoadStyleSheetFrom(file.get(), styleSheet);
}

template <class C>
bool LoadStyleSheetFrom(std::FILE* file, std::basic_string<C>& styleSheet) {
  try {
    return LoadGroups(file, styleSheet);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

template bool IsStyleNumber<char>(std::string_view);
template bool IsStyleNumber<char16_t>(std::u16string_view);
template bool LoadStyleSheet<char>(const std::string&, std::string&);
template bool LoadStyleSheet<char16_t>(const std::string&, std::u16string&);
template bool LoadStyleSheetFrom<char>(std::FILE*, std::string&);
template bool LoadStyleSheetFrom<char16_t>(std::FILE*, std::u16string&);

}  // namespace qlx
