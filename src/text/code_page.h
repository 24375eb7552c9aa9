// Code pages: conversion of 8-bit text to UTF-16, and HTML escaping of reader text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlx {

// iconv name of a code page: 936 "CP936", 950 "CP950", 65001 "UTF-8", 0 "WINDOWS-1252".
// Any other value gives nullptr.
[[nodiscard]] const char* CodePageCharset(int32_t codePage);

// Converts 8-bit text in `codePage` (up to its first NUL) to UTF-16. Clears `out`; false
// (and `out` empty) for empty input, a code page without a charset, or when the conversion
// produced nothing. Each byte that starts no decodable sequence becomes one U+FFFD.
[[nodiscard]] bool ToWide(std::string_view text, int32_t codePage, std::u16string& out);

// Converts UTF-16 text to 8-bit text in `codePage`, the reverse of ToWide. Clears `out`;
// false (and `out` empty) for a code page without a charset or a character the code page
// cannot hold. Empty input gives true and empty output.
[[nodiscard]] bool FromWide(std::u16string_view text, int32_t codePage, std::string& out);

// Appends the escaped form of `text` (up to its first NUL) to `out`: LF and backslash-n give
// "<br>", " & < > give entity references, a backslash with any other unit drops both. With
// code page 936 or 950 (8-bit form only) a double-byte pair is copied whole.
template <class C>
void HtmlEscape(std::basic_string_view<C> text, std::basic_string<C>& out, int32_t codePage);

}  // namespace qlx
