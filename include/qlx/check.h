// The check of a dictionary before it ships, with the data archive beside it: entry links
// that name no entry, files the entries name that the archive does not hold (errors); archive
// files nothing names, unbalanced HTML, empty contents and repeated entries (warnings).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qlx/error.h"
#include "qlx/export.h"
#include "qlx/reader.h"

namespace qlx {

enum class FindingKind {
  BrokenLink,     // error: an entry link ("entry://word") whose word matches no key
  MissingMedia,   // error: a file name the data archive does not hold (or there is none)
  UnusedFile,     // warning: an archive file that no reference names
  BrokenHtml,     // warning: an element left open, or an end tag that closes nothing
  EmptyContent,   // warning: nothing, or only ASCII white space
  RepeatedEntry,  // warning: the same key and content as an earlier entry
};
inline constexpr size_t kFindingKinds = 6;

[[nodiscard]] inline bool IsError(FindingKind kind) {
  return kind == FindingKind::BrokenLink || kind == FindingKind::MissingMedia;
}

struct Finding {
  FindingKind kind = FindingKind::BrokenLink;
  std::string key;        // the entry's key (the archive file's, for an unused file), UTF-8
  uint64_t index = 0;     // the entry's position in file order, from 0
  std::string reference;  // "entry://W", a file name, "<b>", "</i>" or ""
  uint64_t offset = 0;    // the entry's record offset in the decoded record stream
  uint64_t sameAs = 0;    // a repeated entry: the index of the first copy
};

struct CheckResult {
  bool hasArchive = false;  // a data archive was found beside the dictionary
  std::array<std::vector<Finding>, kFindingKinds> findings;  // by kind, each in file order

  [[nodiscard]] const std::vector<Finding>& Of(FindingKind kind) const {
    return findings[static_cast<size_t>(kind)];
  }
  [[nodiscard]] uint64_t Errors() const {
    return Of(FindingKind::BrokenLink).size() + Of(FindingKind::MissingMedia).size();
  }
  [[nodiscard]] uint64_t Warnings() const {
    uint64_t total = 0;
    for (const std::vector<Finding>& list : findings) total += list.size();
    return total - Errors();
  }
};

// Checks the dictionary at `path` with the data archive of the same name beside it
// (NAME.qld for NAME.qlx) when there is one, into `result` (replaced). Reads every entry
// once on `threads` threads (0: one per core). The error's message begins with the path of
// the file at fault: Io, NotThisKind (a data archive given, or a dictionary where the
// archive should be), Unsupported or Damaged when either file cannot be read. Findings are
// not errors: the call succeeds however many there are.
[[nodiscard]] QLX_API Error CheckDictionaryFile(const std::string& path, CheckResult& result,
                                                unsigned threads = 0);

// The name the check gives a reference value (an href or src with its character references
// decoded and white space trimmed): the fragment cut at the first "#", then %XX escapes
// decoded as UTF-8 bytes. A program that marks the findings of EntryCheck in the entry's
// own HTML finds them by this name ("entry://" and the name, for a link).
[[nodiscard]] QLX_API std::string ReferenceName(std::string_view value);

// One entry's broken links and missing files, found as CheckDictionaryFile finds them, for a
// program that shows the entry and marks them. Threads: the check reads through its Readers
// and follows their rule: one thread at a time uses them together.
class QLX_API EntryCheck {
 public:
  // `dictionary`, and `archive` when it is not null, must outlive the check. Without an
  // archive every file an entry names is missing.
  EntryCheck(Reader& dictionary, Reader* archive);
  ~EntryCheck();
  EntryCheck(const EntryCheck&) = delete;
  EntryCheck& operator=(const EntryCheck&) = delete;

  // The BrokenLink and MissingMedia findings of entry `index` in the order of its content,
  // into `out` (replaced), each with the entry's key, index and record offset and its
  // reference ("entry://W" or the file name, decoded). NotFound past the last entry; Damaged
  // or Io when the entry cannot be read. The archive's keys are read at the first call; when
  // they cannot be read, ArchiveError() says why and no file is found missing.
  [[nodiscard]] Error Check(uint64_t index, std::vector<Finding>& out);
  // Why the archive's keys could not be read; ok() while they could or are not read yet.
  [[nodiscard]] const Error& ArchiveError() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qlx
