// The check of a dictionary before it ships: entry links that name no entry, files the
// entries name that the data archive does not hold, archive files nothing names, unbalanced
// HTML, empty contents and repeated entries. The check returns typed findings and prints
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/content_scan.h"
#include "qlx/check.h"
#include "reader/qlx_reader.h"

namespace qlx {

// FindingKind, Finding and CheckResult are the library's (qlx/check.h).

// The keys of a data archive as the check matches file names against them: "/" and "\" are
// alike, one leading separator is dropped, and letter case is folded by the archive's own
// folding (its sort keys' table). Keys equal after that form one group, used together.
class ArchiveKeys {
 public:
  // Reads every key of `archive` (its key blocks only).
  [[nodiscard]] ReadFault Load(QlxReader& archive);
  // True when the archive holds the file `name` (UTF-8, decoded).
  [[nodiscard]] bool Holds(std::string_view name) const;
  // The group of keys `name` matches, or -1 when none does.
  [[nodiscard]] int64_t GroupOf(std::string_view name) const;
  [[nodiscard]] size_t GroupCount() const { return groups_.size(); }
  // The archive files whose group `used` (by group) does not mark, in file order, as
  // UnusedFile findings.
  [[nodiscard]] std::vector<Finding> Unused(const std::vector<uint8_t>& used) const;

  // The form both sides are compared in.
  [[nodiscard]] static std::u16string MatchForm(std::u16string name);

 private:
  struct File {
    uint64_t index = 0, offset = 0;
    uint32_t group = 0;
    std::string key;
  };
  std::unordered_map<std::u16string, uint32_t> groups_;
  std::vector<File> files_;
};

// True when some key of `dictionary` matches `word` (UTF-8) the way a look-up matches it.
[[nodiscard]] bool HasEntry(QlxReader& dictionary, std::string_view word);

// One content's problems, for a view that marks them: broken entry links and missing files.
//
// `stored` is the content as QlxReader::ReadContent gives it (its NUL unit may stay on);
// `reader` is the dictionary it comes from (its encoding decodes the values). `linkExists`
// tells whether an entry link's word (UTF-8, decoded, fragment cut) names an entry: pass
// [&](std::string_view w) { return HasEntry(reader, w); } for the file's own look-up.
// `mediaExists` tells whether the data archive holds a file name (UTF-8, decoded, fragment
// cut): pass [&](std::string_view n) { return keys.Holds(n); } with the ArchiveKeys of the
// archive, or null when there is no archive (every file is then missing). Each problem is a
// BrokenLink or MissingMedia with its reference as the whole check reports it ("entry://W",
// or the file name) and the code unit offset of the tag's "<" in the content, in the
// content's order. Comments and raw-text elements make no problems.
struct ContentProblem {
  FindingKind kind = FindingKind::BrokenLink;
  std::string reference;
  size_t at = 0;
};
[[nodiscard]] std::vector<ContentProblem> FindContentProblems(
    const std::vector<uint8_t>& stored, const QlxReader& reader,
    const std::function<bool(std::string_view)>& linkExists,
    const std::function<bool(std::string_view)>& mediaExists);

// The whole check of `dictionary`, with `archive` (null when there is none). Reads the key
// blocks, then every entry's content once, on `threads` threads (0: one per core) that each
// take a run of key blocks; then the archive's keys. Memory: 16 to 32 bytes a key for the set
// of sort-key hashes (a power of two of 8-byte slots, at most half of them taken), 8 a content
// for the repeated-entry test (about 12 more while collisions are sought, once the set is
// gone), a few blocks per thread, besides the findings. The fault, the first in file order, is set
// when a part of either file cannot be read.
[[nodiscard]] ReadFault CheckDictionary(QlxReader& dictionary, QlxReader* archive,
                                        CheckResult& result, unsigned threads = 0);

}  // namespace qlx
