// UTF-8 <-> UTF-16 conversion for paths and texts that cross between the file system,
// the log (UTF-8) and the file format (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace qlx {

// Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qlx
