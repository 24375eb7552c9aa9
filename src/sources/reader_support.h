// Pieces shared by the source readers: opening a source file, the limits of keys and
// contents, storing a converted content in an entry, and the every-1,000-entries report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"
#include "format/entry_store.h"
#include "sources/line_reader.h"
#include "text/sort_key.h"

namespace qlx {

// Longest keyword of the KDic and SugarDict readers, in code units.
inline constexpr size_t kMaxKeywordUnits = 1024;
// Largest contentSize in bytes: an entry's size must fit in 31 bits. The ContentTooLong log
// line names 8388608 all the same: that figure is part of the message's fixed text, while this
// is the limit the readers enforce. Both are kept on purpose.
inline constexpr uint64_t kMaxContentSize = 2147483647;
// The readers report to the progress callback once per this many entries.
inline constexpr size_t kEntriesPerReport = 1000;
// U+FEFF, removed from the start of a UTF-16 source.
inline constexpr char16_t kByteOrderMark = 0xFEFF;

// UTF-16 form: drops a leading U+FEFF from `text`. The 8-bit form keeps every byte.
template <class C>
void DropByteOrderMark(std::basic_string_view<C>& text);

// Appends a style marker: grave accent, `digit`, grave accent.
template <class C>
void AppendStyleMarker(std::basic_string<C>& content, char digit);

// Stores `content` plus one NUL unit in `store` as the entry's bytes (UTF-16 units
// little-endian). Returns the byte count, NUL unit included; contentSize gets it truncated to
// 32 bits, so the caller checks it against kMaxContentSize.
template <class C>
uint64_t StoreContent(ZDBStore_T<C>& store, ZDBRecord_T<C>& entry,
                      std::basic_string_view<C> content);

// Counts one more entry read and, at every multiple of kEntriesPerReport, asks the callback
// whether to stop. True: the reader must return Cancelled.
[[nodiscard]] bool CountEntryAndAskStop(size_t& entriesRead, const ConvertProgress& progress,
                                        const ProgressCallbackFn& callback);

// What a line of a one-entry-per-line source holds.
enum class LineKind { Entry, Skip, Malformed };

// Reads a source with one entry per line (KDic, SugarDict). `format` gives the differences:
//   emptyLine                      result for an empty line (Ok: the source ends there)
//   Split(line, keyEnd)            whether the line is an entry, and where its keyword ends
//   Key(keyword, codePage)         the entry's key
//   Content(line, keyEnd, job, out) the converted content, before its NUL unit
// Contents are held in the entries. An allocation failure reads as ReadFailed.
template <class C, class Format>
SourceLoadResult ReadEntryPerLine(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                  const ProgressCallbackFn& callback, const Format& format) {
  try {
    SourceLineReader<C> reader(file);
    std::basic_string_view<C> piece;
    std::basic_string<C> content;
    size_t entriesRead = 0;
    while (!reader.AtEnd()) {
      const LineRead read = reader.ReadSourceLine(piece);
      if (read == LineRead::Failed) return SourceLoadResult::ReadFailed;
      if (read == LineRead::NoData) break;
      std::basic_string_view<C> line = piece.substr(0, TrimLineEnd(piece));
      if (line.empty()) return format.emptyLine;
      if (entriesRead == 0) DropByteOrderMark(line);

      size_t keyEnd = 0;
      const LineKind kind = format.Split(line, keyEnd);
      if (kind == LineKind::Skip) continue;
      if (kind == LineKind::Malformed) return SourceLoadResult::MalformedLine;

      const std::basic_string<C> key = format.Key(line.substr(0, keyEnd), job.codePage);
      const std::basic_string<C> sortKey =
          MakeSortKey<C>(key, job.codePage, !job.keyCaseSensitive, job.stripKey);
      auto& entry = job.store.AddEntry(key, sortKey);
      if (entry.key.size() > kMaxKeywordUnits) return SourceLoadResult::KeywordTooLong;

      content.clear();
      format.Content(line, keyEnd, job, content);
      if (StoreContent<C>(job.store, entry, content) > kMaxContentSize)
        return SourceLoadResult::ContentTooLong;

      progress.position = reader.Offset();
      progress.currentEntry = &entry;
      if (CountEntryAndAskStop(entriesRead, progress, callback)) return SourceLoadResult::Cancelled;
    }
    return SourceLoadResult::Ok;
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

}  // namespace qlx
