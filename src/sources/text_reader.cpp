// Reader of the Quolla text format: keyword line, content lines, terminator line "</>".
// Contents stay in the source file; an entry records where its content starts and its size.
#include "sources/text_reader.h"

#include <new>

#include "sources/line_reader.h"
#include "sources/reader_support.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

template <class C>
SourceLoadResult ReadEntries(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                             const ProgressCallbackFn& callback) {
  SourceLineReader<C> reader(file);
  std::basic_string_view<C> piece;  // after NoData the keyword read is empty, see below
  uint32_t lineCounter = 1;         // counts every piece read; wraps rather than overflows
  size_t entriesRead = 0;

  while (!reader.AtEnd()) {
    if (reader.ReadSourceLine(piece) == LineRead::Failed) return SourceLoadResult::ReadFailed;
    std::basic_string_view<C> keyword = piece.substr(0, TrimLineEnd(piece));
    if (keyword.empty()) {
      if (reader.AtEnd()) break;
      return SourceLoadResult::InvalidKeyword;  // position: just after the last terminator
    }
    if (entriesRead == 0) DropByteOrderMark(keyword);

    const std::basic_string<C> sortKey =
        MakeSortKey<C>(keyword, job.codePage, !job.keyCaseSensitive, job.stripKey);
    auto& entry = job.store.AddEntry(keyword, sortKey);
    entry.sourceOffset = reader.Offset();
    entry.lineNumber = static_cast<int32_t>(lineCounter);

    // Content lines are kept whole, line ends included; only their length is needed here.
    uint64_t contentUnits = 0;
    while (!reader.AtEnd()) {
      ++lineCounter;
      const LineRead read = reader.ReadSourceLine(piece);
      if (read == LineRead::Failed) return SourceLoadResult::ReadFailed;
      if (read == LineRead::NoData || IsEntryTerminator(piece)) break;
      contentUnits += piece.size();
    }

    const uint64_t contentSize = (contentUnits + 1) * sizeof(C);
    entry.contentSize = static_cast<uint32_t>(contentSize);
    progress.currentEntry = &entry;
    if (contentSize > kMaxContentSize) return SourceLoadResult::ContentTooLong;
    progress.position = reader.Offset();
    if (CountEntryAndAskStop(entriesRead, progress, callback)) return SourceLoadResult::Cancelled;
    ++lineCounter;
    // A read that delivers nothing at the end of the file must give an empty keyword.
    piece = {};
  }
  return SourceLoadResult::Ok;
}

}  // namespace

template <class C>
SourceLoadResult ReadTextSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  try {
    return ReadEntries(job, file, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadTextSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult ReadTextSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                   ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
