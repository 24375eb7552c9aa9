// Reader of KDic text sources: one entry per line "keyword TAB definition", converted into
// compact HTML "`1`keyword`2`definition" with HTML escaping, held in memory.
#include "sources/kdic_reader.h"

#include "sources/line_reader.h"
#include "sources/reader_support.h"
#include "text/code_page.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// A KDic line: the keyword, a TAB, the definition. Lines that start with a TAB or hold none
// are not entries and are skipped; an empty line is an error.
template <class C>
struct KDicLines {
  SourceLoadResult emptyLine = SourceLoadResult::InvalidKeyword;

  LineKind Split(std::basic_string_view<C> line, size_t& keyEnd) const {
    keyEnd = line.find(C{'\t'});
    return keyEnd == 0 || keyEnd == line.npos ? LineKind::Skip : LineKind::Entry;
  }

  std::basic_string<C> Key(std::basic_string_view<C> keyword, int32_t) const {
    return std::basic_string<C>(keyword);
  }

  // "`1`" keyword "`2`" definition, escaped as one text.
  void Content(std::basic_string_view<C> line, size_t tab, const BuildJob_T<C>& job,
               std::basic_string<C>& content) const {
    std::basic_string<C> raw;
    AppendStyleMarker(raw, '1');
    raw.append(line.substr(0, tab));
    AppendStyleMarker(raw, '2');
    raw.append(line.substr(tab + 1));
    HtmlEscape<C>(raw, content, job.codePage);
  }
};

}  // namespace

template <class C>
SourceLoadResult ReadKDicSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  return ReadEntryPerLine(job, file, progress, callback, KDicLines<C>{});
}

template SourceLoadResult ReadKDicSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult ReadKDicSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                   ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
