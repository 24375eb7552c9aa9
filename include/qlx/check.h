// The check of a dictionary before it ships, with the data archive beside it: entry links
// that name no entry, files the entries name that the archive does not hold (errors); archive
// files nothing names, unbalanced HTML, empty contents and repeated entries (warnings).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qlx/error.h"
#include "qlx/export.h"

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

}  // namespace qlx
