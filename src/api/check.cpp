// The check of a dictionary file with its data archive, through the engine's check.
#include "qlx/check.h"

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>

#include "api/read_error.h"
#include "api/reader_engine.h"
#include "check/dictionary_check.h"
#include "layout/file_layout.h"

namespace qlx {
namespace {

// False for a missing path, a folder or a stat failure, so any of these counts as no archive
// rather than as an error.
bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The error of `fault` with the file's path before its message.
Error ErrorIn(const std::string& path, const ReadFault& fault) {
  Error error = ErrorOf(fault);
  error.message = path + ": " + error.message;
  return error;
}

// Opens `path` as a dictionary, or as a data archive when `archive` is set.
std::unique_ptr<QlxReader> OpenAs(const std::string& path, bool archive, Error& error) {
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path, fault);
  // A file of the other kind becomes a header fault, which ErrorOf reports as NotThisKind, and the
  // reader that did open is dropped.
  if (reader && reader->header().isDataArchive != archive)
    fault = Fault("header", 4, archive ? "not a data archive" : "a data archive, not a dictionary");
  if (fault.ok()) return reader;
  error = ErrorIn(path, fault);
  return nullptr;
}

}  // namespace

// Its data archive is opened only when DataArchivePathOf names a regular file; otherwise the check
// runs with none. An archive that exists but fails to open, or turns out to be a dictionary, stops
// the check with that file's error.
Error CheckDictionaryFile(const std::string& path, CheckResult& result, unsigned threads) {
  // Cleared first, so an early return leaves an empty result.
  result = {};
  try {
    Error error;
    std::unique_ptr<QlxReader> dictionary = OpenAs(path, false, error);
    if (!dictionary) return error;
    const std::string archivePath = DataArchivePathOf(path);
    std::unique_ptr<QlxReader> archive;
    if (IsFile(archivePath) && !(archive = OpenAs(archivePath, true, error))) return error;
    const ReadFault fault = CheckDictionary(*dictionary, archive.get(), result, threads);
    return fault.ok() ? Error{} : ErrorIn(path, fault);
  } catch (const std::exception&) {
    // Any standard exception lands here, not only bad_alloc, since the check also takes a thread
    // count.
    return {ErrorCode::Io, path + ": out of memory or threads while checking"};
  }
}

std::string ReferenceName(std::string_view value) { return DecodeReferenceName(value); }

// State kept between Check calls: the engine readers are borrowed from the Readers given to the
// constructor, and the archive keys are read once.
struct EntryCheck::Impl {
  QlxReader* dictionary = nullptr;
  QlxReader* archive = nullptr;
  std::unique_ptr<ArchiveKeys> keys;  // null until read, and when they cannot be read
  bool keysRead = false;
  Error archiveError;
  std::vector<uint8_t> stored;

  void ReadArchiveKeys() {
    // Set before loading, so an archive whose keys fail to load is tried only once and its error
    // stays in archiveError.
    keysRead = true;
    auto loaded = std::make_unique<ArchiveKeys>();
    if (const ReadFault fault = loaded->Load(*archive); !fault.ok()) {
      archiveError = ErrorOf(fault);
    } else {
      keys = std::move(loaded);
    }
  }

  // The stored content of entry `index` into `stored`, its key and offset into `finding`.
  Error ReadEntry(uint64_t index, Finding& finding) {
    // The empty-prefix walk from `index` starts at that entry, and the visitor stops after it; an
    // index past the last entry visits nothing and gives NotFound.
    bool found = false;
    ReadFault contentFault;
    const ReadFault fault = dictionary->Prefix("", index, [&](const EntryRef& e) {
      found = true;
      finding.index = e.index;
      finding.key = dictionary->ToUtf8(*e.key);
      finding.offset = e.recordOffset;
      contentFault = dictionary->ReadContent(e.recordOffset, e.contentSize, stored);
      return false;
    });
    if (!fault.ok() || !contentFault.ok()) return ErrorOf(fault.ok() ? contentFault : fault);
    if (!found) return {ErrorCode::NotFound, "no entry " + std::to_string(index)};
    return {};
  }
};

// When Impl cannot be allocated, impl_ stays null: each Check then reports out of memory, and
// ArchiveError returns an empty error.
EntryCheck::EntryCheck(Reader& dictionary, Reader* archive) {
  try {
    impl_ = std::make_unique<Impl>();
  } catch (const std::bad_alloc&) {
    return;  // every Check says so
  }
  impl_->dictionary = &ReaderEngine::Of(dictionary);
  if (archive != nullptr) impl_->archive = &ReaderEngine::Of(*archive);
}

EntryCheck::~EntryCheck() = default;

const Error& EntryCheck::ArchiveError() const {
  static const Error kNone;
  return impl_ ? impl_->archiveError : kNone;
}

Error EntryCheck::Check(uint64_t index, std::vector<Finding>& out) {
  out.clear();
  try {
    if (!impl_) throw std::bad_alloc();
    Impl& check = *impl_;
    if (check.archive != nullptr && !check.keysRead) check.ReadArchiveKeys();
    Finding entry;
    if (Error error = check.ReadEntry(index, entry)) return error;
    // Left empty when there is no archive; with a damaged one every name counts as present, so no
    // missing-media finding comes from it.
    std::function<bool(std::string_view)> mediaExists;
    if (check.keys) {
      mediaExists = [&check](std::string_view name) { return check.keys->Holds(name); };
    } else if (check.archive != nullptr) {
      mediaExists = [](std::string_view) { return true; };  // a damaged archive marks nothing
    }
    const auto linkExists = [&check](std::string_view word) {
      return HasEntry(*check.dictionary, word);
    };
    for (ContentProblem& problem :
         FindContentProblems(check.stored, *check.dictionary, linkExists, mediaExists)) {
      Finding finding = entry;
      finding.kind = problem.kind;
      finding.reference = std::move(problem.reference);
      out.push_back(std::move(finding));
    }
    return {};
  } catch (const std::bad_alloc&) {
    // Cleared again so that findings added before the allocation failed are not returned with the
    // error.
    out.clear();
    return {ErrorCode::Io, "out of memory while checking an entry"};
  }
}

}  // namespace qlx
