// Reader of SugarDict sources (plain and with phonetic): one entry per line, converted into
// compact HTML and held in memory. An empty line ends the source.
#include "sources/sugardict_reader.h"

#include "sources/line_reader.h"
#include "sources/reader_support.h"
#include "text/code_page.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// Length of the double-byte pair that starts at text[i] (2), or 1. Only the 8-bit form with
// code page 936 or 950 has pairs, and a pair needs a second unit that is not NUL.
template <class C>
size_t UnitsAt(std::span<const C> text, size_t i, int32_t codePage) {
  const bool pair =
      i + 1 < text.size() && text[i + 1] != 0 && IsUnitPair<C>(codePage, text[i], text[i + 1]);
  return pair ? 2 : 1;
}

// Appends marker `digit`, then the translated and escaped field.
template <class C>
void AppendField(std::span<C> field, char digit, std::basic_string<C>& content, int32_t codePage) {
  AppendStyleMarker(content, digit);
  TranslateSugarDictText(field, codePage);
  HtmlEscape<C>(std::basic_string_view<C>(field.data(), field.size()), content, codePage);
}

}  // namespace

template <class C>
void TranslateSugarDictText(std::span<C> text, int32_t codePage) {
  for (size_t i = 0; i < text.size() && text[i] != C{0};) {
    const size_t units = UnitsAt<C>(text, i, codePage);
    if (units == 1) {
      C& unit = text[i];
      if (unit == C{'^'}) {
        unit = C{'\n'};
      } else if (unit == C{'_'}) {
        unit = C{' '};
      } else if (unit == C{'\r'} || unit == C{'\n'}) {
        unit = C{0};
      }
    }
    i += units;
  }
}

template <class C>
void ConvertPhonetic(std::span<C> field, int32_t codePage) {
  for (size_t i = 0; i < field.size();) {
    const size_t units = UnitsAt<C>(field, i, codePage);
    if (units == 1) {
      // Every character is looked up from the first pair on; the first match decides.
      for (size_t pair = 0; pair + 1 < PhoneticTable.size(); pair += 2) {
        if (field[i] == static_cast<C>(PhoneticTable[pair])) {
          field[i] = static_cast<C>(PhoneticTable[pair + 1]);
          break;
        }
      }
    }
    i += units;
  }
}

template <class C>
void ConvertSugarDictLine(std::basic_string<C>& line, std::basic_string<C>& content,
                          int32_t codePage, bool phonetic) {
  const size_t first = line.find(C{' '});
  if (first == line.npos) return;
  const std::span<C> all(line.data(), line.size());
  AppendField(all.subspan(0, first), '1', content, codePage);

  const size_t second = line.find(C{' '}, first + 1);
  if (second == line.npos) return;  // phonetic field and definition are dropped
  const std::span<C> phon = all.subspan(first + 1, second - first - 1);
  if (!phon.empty()) {
    if (phonetic) ConvertPhonetic(phon, codePage);
    AppendField(phon, '3', content, codePage);
  }
  AppendField(all.subspan(second + 1), '2', content, codePage);
}

template <class C>
std::basic_string<C> SugarDictKey(std::basic_string_view<C> keyword, int32_t codePage) {
  std::basic_string<C> key(keyword);
  const std::span<const C> units(key.data(), key.size());
  for (size_t i = 0; i < key.size();) {
    const size_t n = UnitsAt<C>(units, i, codePage);
    if (n == 1 && key[i] == C{'_'}) key[i] = C{' '};
    i += n;
  }
  return key;
}

// A SugarDict line: keyword, blank, phonetic field, blank, definition. A line without any
// blank is malformed; an empty line ends the source.
template <class C>
struct SugarDictLines {
  SourceLoadResult emptyLine = SourceLoadResult::Ok;

  LineKind Split(std::basic_string_view<C> line, size_t& keyEnd) const {
    keyEnd = line.find(C{' '});
    return keyEnd == line.npos ? LineKind::Malformed : LineKind::Entry;
  }

  std::basic_string<C> Key(std::basic_string_view<C> keyword, int32_t codePage) const {
    return SugarDictKey(keyword, codePage);
  }

  void Content(std::basic_string_view<C> line, size_t, const BuildJob_T<C>& job,
               std::basic_string<C>& content) const {
    std::basic_string<C> fields(line);  // translated in place
    ConvertSugarDictLine(fields, content, job.codePage, job.phonetic);
  }
};

template <class C>
SourceLoadResult ReadSugarDictSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                     const ProgressCallbackFn& callback) {
  return ReadEntryPerLine(job, file, progress, callback, SugarDictLines<C>{});
}

template void TranslateSugarDictText<char>(std::span<char>, int32_t);
template void TranslateSugarDictText<char16_t>(std::span<char16_t>, int32_t);
template void ConvertPhonetic<char>(std::span<char>, int32_t);
template void ConvertPhonetic<char16_t>(std::span<char16_t>, int32_t);
template void ConvertSugarDictLine<char>(std::string&, std::string&, int32_t, bool);
template void ConvertSugarDictLine<char16_t>(std::u16string&, std::u16string&, int32_t, bool);
template std::string SugarDictKey<char>(std::string_view, int32_t);
template std::u16string SugarDictKey<char16_t>(std::u16string_view, int32_t);
template SourceLoadResult ReadSugarDictSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                                    const ProgressCallbackFn&);
template SourceLoadResult ReadSugarDictSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                        ConvertProgress&,
                                                        const ProgressCallbackFn&);

}  // namespace qlx
