// Entries from the caller loaded as their equivalent HTML text would be.
#include "sources/entry_feed.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/byte_order.h"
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

// The spool's bytes of a content: its units as the source file would hold them (UTF-16
// little-endian), without the NUL unit, which the record section adds.
template <class C>
void SpoolBytes(const std::basic_string<C>& units, std::string& out) {
  if constexpr (sizeof(C) == 1) {
    out.assign(units);
  } else {
    out.resize(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i)
      PutLE16(reinterpret_cast<uint8_t*>(out.data()) + 2 * i, static_cast<uint16_t>(units[i]));
  }
}

// Adds one pair to the job: its key to the store, its content to the spool.
template <class C>
class PairLoader {
 public:
  PairLoader(BuildJob_T<C>& job, EntrySpool& spool) : job_(job), spool_(spool) {}

  // Ok, or the failure of pair number `number` (from 1), with the job's loadMessage set.
  SourceLoadResult Add(size_t number, const std::string& key, std::string& content,
                       ConvertProgress& progress) {
    const std::string name = "Entry " + std::to_string(number) + " (" + key + "): ";
    if (std::string why = Refusal(key, content); !why.empty()) return Refuse(name + why);
    if (!content.empty()) content += "\r\n";
    if (!UnitsIn<C>(key, job_.codePage, keyUnits_) ||
        !UnitsIn<C>(content, job_.codePage, contentUnits_))
      return Refuse(name + "cannot be written in " + Utf16ToUtf8(job_.encoding));
    const std::basic_string<C> sortKey =
        MakeSortKey<C>(keyUnits_, job_.codePage, !job_.keyCaseSensitive, job_.stripKey);
    auto& entry = job_.store.AddEntry(keyUnits_, sortKey);
    entry.lineNumber = static_cast<int32_t>(number);
    progress.currentEntry = &entry;
    const uint64_t contentSize = (uint64_t{contentUnits_.size()} + 1) * sizeof(C);
    if (contentSize > kMaxContentSize) return SourceLoadResult::ContentTooLong;
    SpoolBytes(contentUnits_, bytes_);
    if (!spool_.Write(bytes_.data(), bytes_.size())) return SpoolFailed();
    entry.sourceOffset = spooled_;
    entry.contentSize = static_cast<uint32_t>(contentSize);
    spooled_ += bytes_.size();
    textUnits_ += keyUnits_.size() + 2 + contentUnits_.size() + 5;  // CR LF, "</>" CR LF
    progress.position = textUnits_ * sizeof(C);
    return SourceLoadResult::Ok;
  }

  // After the last pair: the feed's own failure, else the spool closed and the size of the
  // equivalent text in progress.total.
  SourceLoadResult Finish(const EntryFeed& feed, ConvertProgress& progress) {
    if (std::string message; feed.Failed(message)) return Refuse(std::move(message));
    if (!spool_.Close()) return SpoolFailed();
    progress.total = textUnits_ * sizeof(C);
    return SourceLoadResult::Ok;
  }

 private:
  SourceLoadResult Refuse(std::string message) {
    job_.loadMessage = std::move(message);
    return SourceLoadResult::SourceError;
  }
  SourceLoadResult SpoolFailed() {
    return Refuse("Cannot write the entries' spool file " + spool_.path() + ": " +
                  std::strerror(errno));
  }

  BuildJob_T<C>& job_;
  EntrySpool& spool_;
  std::basic_string<C> keyUnits_, contentUnits_;
  std::string bytes_;
  uint64_t spooled_ = 0;  // bytes in the spool so far: the next content's offset
  // The equivalent text's size: UTF-16 text begins with its byte-order mark.
  uint64_t textUnits_ = sizeof(C) == 2 ? 1 : 0;
};

template <class C>
SourceLoadResult Feed(BuildJob_T<C>& job, EntryFeed& feed, EntrySpool& spool,
                      ConvertProgress& progress, const ProgressCallbackFn& callback) {
  PairLoader<C> loader(job, spool);
  std::string key, content;
  size_t entriesRead = 0;
  while (feed.Next(key, content)) {
    const SourceLoadResult result = loader.Add(entriesRead + 1, key, content, progress);
    if (result != SourceLoadResult::Ok) return result;
    if (CountEntryAndAskStop(entriesRead, progress, callback)) return SourceLoadResult::Cancelled;
  }
  return loader.Finish(feed, progress);
}

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// mkstemp in `folder`; the open file, or null.
std::FILE* MakeTemporary(const std::string& folder, std::string& path) {
  std::string name = folder + (folder.ends_with('/') ? "" : "/") + ".qlx-entries-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  path = std::move(name);
  return file;
}

}  // namespace

EntrySpool::~EntrySpool() {
  if (file_ != nullptr) std::fclose(file_);
  if (!path_.empty()) unlink(path_.c_str());
}

bool EntrySpool::Create(const std::string& targetPath, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folders[] = {FolderOf(targetPath), tmp != nullptr && *tmp != 0 ? tmp : "/tmp",
                                 "/tmp"};
  for (const std::string& folder : folders) {
    file_ = MakeTemporary(folder, path_);
    if (file_ != nullptr) return true;
  }
  error = std::string("Cannot create the entries' spool file: ") + std::strerror(errno);
  return false;
}

bool EntrySpool::Write(const void* bytes, size_t size) {
  return file_ != nullptr && std::fwrite(bytes, 1, size, file_) == size;
}

bool EntrySpool::Close() {
  if (file_ == nullptr) return false;
  const bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

template <class C>
SourceLoadResult LoadEntryFeed(BuildJob_T<C>& job, EntryFeed& feed, EntrySpool& spool,
                               ConvertProgress& progress, const ProgressCallbackFn& callback) {
  progress.Clear();
  const SourceFormatRow* row = SourceFormatOf(kFormatQuollaHtml);
  job.sourceFormat = kFormatQuollaHtml;
  job.compact = false;
  job.phonetic = false;
  job.storedFormat = row != nullptr ? row->storedFormat : 0;
  job.contentsInMemory = false;
  if (!spool.Create(job.targetPath, job.loadMessage)) return SourceLoadResult::SourceError;
  // The record section reads the contents back from the spool as from a text source.
  job.sourcePath = spool.path();
  try {
    return Feed(job, feed, spool, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult LoadEntryFeed(BuildJob_T<char>&, EntryFeed&, EntrySpool&,
                                        ConvertProgress&, const ProgressCallbackFn&);
template SourceLoadResult LoadEntryFeed(BuildJob_T<char16_t>&, EntryFeed&, EntrySpool&,
                                        ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
