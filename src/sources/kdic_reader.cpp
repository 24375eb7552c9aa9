// Reader of KDic text sources: one entry per line "keyword TAB definition", converted into
// compact HTML "`1`keyword`2`definition" with HTML escaping, held in memory.
#include <new>

#include "sources/line_reader.h"
#include "sources/reader_support.h"
#include "sources/source_loader.h"
#include "text/code_page.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

template <class C>
SourceLoadResult ReadEntries(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                             const ProgressCallbackFn& callback) {
  auto& entries = job.store.entries;
  entries.reserve(10000);
  SourceLineReader<C> reader(file);
  std::basic_string_view<C> piece;
  std::basic_string<C> raw;
  std::basic_string<C> content;
  size_t entriesRead = 0;

  while (!reader.AtEnd()) {
    const LineRead read = reader.ReadSourceLine(piece);
    if (read == LineRead::Failed) return SourceLoadResult::ReadFailed;
    if (read == LineRead::NoData) break;
    std::basic_string_view<C> line = piece.substr(0, TrimLineEnd(piece));
    if (line.empty()) return SourceLoadResult::InvalidKeyword;
    if (entriesRead == 0) DropByteOrderMark(line);

    // Lines that start with a TAB or hold none are not entries; they are skipped silently.
    const size_t tab = line.find(C{'\t'});
    if (tab == 0 || tab == line.npos) continue;

    auto& entry = entries.emplace_back();
    entry.key.assign(line.substr(0, tab));
    entry.sortKey = MakeSortKey<C>(entry.key, job.codePage, !job.keyCaseSensitive, job.stripKey);
    if (entry.key.size() > kMaxKeywordUnits) return SourceLoadResult::KeywordTooLong;

    raw.clear();
    AppendStyleMarker(raw, '1');
    raw.append(entry.key);
    AppendStyleMarker(raw, '2');
    raw.append(line.substr(tab + 1));
    content.clear();
    HtmlEscape<C>(raw, content, job.codePage);
    if (StoreContent<C>(entry, content) > kMaxContentSize) return SourceLoadResult::ContentTooLong;

    progress.position = reader.Offset();
    progress.currentEntry = &entry;
    if (CountEntryAndAskStop(entriesRead, progress, callback)) return SourceLoadResult::Cancelled;
  }
  return SourceLoadResult::Ok;
}

}  // namespace

template <class C>
SourceLoadResult ReadKDicSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  try {
    return ReadEntries(job, file, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadKDicSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult ReadKDicSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                   ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
