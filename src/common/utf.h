// UTF-8 <-> UTF-16 conversion for paths and texts that cross between the file system,
// the log (UTF-8) and the file format (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace qlx {

// Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
// Copies `text` to `out` (replacing its contents) with each maximal ill-formed subpart of
// invalid UTF-8 made one U+FFFD. True when anything was replaced.
bool ScrubUtf8(std::string_view text, std::string& out);
// Number of UTF-16 units the UTF-8 text `text` (valid, as ScrubUtf8 leaves it) takes.
[[nodiscard]] size_t Utf16Length(std::string_view text);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qlx
