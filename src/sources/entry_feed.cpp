// Entries from the caller loaded as their equivalent HTML text would be.
#include "sources/entry_feed.h"

#include <new>

#include "common/utf.h"
#include "sources/reader_support.h"
#include "sources/source_formats.h"
#include "text/code_page.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// `text` (UTF-8) in the job's code units; false when the code page cannot hold it.
template <class C>
bool UnitsIn(std::string_view text, int32_t codePage, std::basic_string<C>& out) {
  if constexpr (sizeof(C) == 2) {
    out = Utf8ToUtf16(text);
    return true;
  } else {
    if (codePage == 65001) {
      out.assign(text);
      return true;
    }
    return FromWide(Utf8ToUtf16(text), codePage, out);
  }
}

// A content line "</>" would end the entry in the equivalent text.
bool HasTerminatorLine(std::string_view content) {
  for (size_t at = content.find("</>"); at != std::string_view::npos;
       at = content.find("</>", at + 1)) {
    const bool lineStart = at == 0 || content[at - 1] == '\n';
    const size_t end = at + 3;
    const bool lineEnd =
        end == content.size() || content[end] == '\n' ||
        (content[end] == '\r' && (end + 1 == content.size() || content[end + 1] == '\n'));
    if (lineStart && lineEnd) return true;
  }
  return false;
}

// Why a pair has no equivalent text, or "".
std::string Refusal(std::string_view key, std::string_view content) {
  if (key.empty()) return "the key is empty";
  if (key.find_first_of("\r\n") != std::string_view::npos) return "the key holds a line break";
  if (HasTerminatorLine(content)) return "the content holds a line \"</>\"";
  return {};
}

template <class C>
SourceLoadResult Feed(BuildJob_T<C>& job, EntryFeed& feed, ConvertProgress& progress,
                      const ProgressCallbackFn& callback) {
  std::string key, content;
  std::basic_string<C> keyUnits, contentUnits;
  size_t entriesRead = 0;
  // The equivalent text's size: UTF-16 text begins with its byte-order mark.
  uint64_t textUnits = sizeof(C) == 2 ? 1 : 0;
  while (feed.Next(key, content)) {
    const std::string number = "Entry " + std::to_string(entriesRead + 1) + " (" + key + "): ";
    if (std::string why = Refusal(key, content); !why.empty()) {
      job.loadMessage = number + why;
      return SourceLoadResult::SourceError;
    }
    if (!content.empty()) content += "\r\n";
    if (!UnitsIn<C>(key, job.codePage, keyUnits) ||
        !UnitsIn<C>(content, job.codePage, contentUnits)) {
      job.loadMessage = number + "cannot be written in " + Utf16ToUtf8(job.encoding);
      return SourceLoadResult::SourceError;
    }
    const std::basic_string<C> sortKey =
        MakeSortKey<C>(keyUnits, job.codePage, !job.keyCaseSensitive, job.stripKey);
    auto& entry = job.store.AddEntry(keyUnits, sortKey);
    entry.lineNumber = static_cast<int32_t>(entriesRead + 1);
    progress.currentEntry = &entry;
    if (StoreContent<C>(job.store, entry, contentUnits) > kMaxContentSize)
      return SourceLoadResult::ContentTooLong;
    textUnits += keyUnits.size() + 2 + contentUnits.size() + 5;  // CR LF, "</>" CR LF
    progress.position = textUnits * sizeof(C);
    if (CountEntryAndAskStop(entriesRead, progress, callback)) return SourceLoadResult::Cancelled;
  }
  if (std::string message; feed.Failed(message)) {
    job.loadMessage = message;
    return SourceLoadResult::SourceError;
  }
  progress.total = textUnits * sizeof(C);
  return SourceLoadResult::Ok;
}

}  // namespace

template <class C>
SourceLoadResult LoadEntryFeed(BuildJob_T<C>& job, EntryFeed& feed, ConvertProgress& progress,
                               const ProgressCallbackFn& callback) {
  progress.Clear();
  const SourceFormatRow* row = SourceFormatOf(kFormatQuollaHtml);
  job.sourceFormat = kFormatQuollaHtml;
  job.compact = false;
  job.phonetic = false;
  job.storedFormat = row != nullptr ? row->storedFormat : 0;
  job.contentsInMemory = true;
  try {
    return Feed(job, feed, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult LoadEntryFeed(BuildJob_T<char>&, EntryFeed&, ConvertProgress&,
                                        const ProgressCallbackFn&);
template SourceLoadResult LoadEntryFeed(BuildJob_T<char16_t>&, EntryFeed&, ConvertProgress&,
                                        const ProgressCallbackFn&);

}  // namespace qlx
