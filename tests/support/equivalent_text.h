// Helpers for builds from entries: the equivalent text of (key, content) pairs, which the
// HTML text format builds into the same file, and a file's bytes without its creation date.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qlx::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The equivalent text of `pairs` in the encoding of the list item `item` (UTF-8, GBK or
// UTF-16 with its byte-order mark): for each pair the key line, the content and a line break
// unless it is empty, then "</>", with CR LF line ends.
[[nodiscard]] std::vector<uint8_t> EquivalentText(const Pairs& pairs, int32_t item);

// A dictionary file as its header text without the creation date, which differs between two
// builds a second apart, and the bytes after the header; both empty for a file too short.
[[nodiscard]] std::pair<std::string, std::vector<uint8_t>> WithoutDate(
    const std::vector<uint8_t>& file);

// Names of the entries' spool files left in `folder` (none after any build).
[[nodiscard]] std::vector<std::string> SpoolFilesIn(const std::string& folder);

}  // namespace qlx::test
