// The style sheet loader: groups of three lines (style number, begin text, end text).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qlx {

// Appends the normalised style sheet of `path` (number, begin, end lines, each + LF) to
// `styleSheet`. False when the file cannot be opened or read, or a number line is invalid.
template <class C>
[[nodiscard]] bool LoadStyleSheet(const std::string& path, std::basic_string<C>& styleSheet);
// The same from a stream the caller opened and closes.
template <class C>
[[nodiscard]] bool LoadStyleSheetFrom(std::FILE* file, std::basic_string<C>& styleSheet);

// Digits only, value 1..255.
template <class C>
[[nodiscard]] bool IsStyleNumber(std::basic_string_view<C> line);

}  // namespace qlx
