// Reader of SugarDict sources (plain and with phonetic), and the conversion of its lines
// "keyword SP phonetic SP definition" into compact HTML: "`1`keyword", "`3`phonetic" (when
// not empty), "`2`definition", each field translated ("_" blank, "^" line break) and
// HTML-escaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sources/source_reader.h"

namespace qlx {

// One entry per line, converted into compact HTML and held in memory; an empty line ends the
// source.
template <class C>
[[nodiscard]] SourceLoadResult ReadSugarDictSource(BuildJob_T<C>& job, std::FILE* file,
                                                   ConvertProgress& progress,
                                                   const ProgressCallbackFn& callback);

// The phonetic conversion table of "SugarDict with phonetic": 22 pairs of adjacent
// characters (from, to). Repeated first members (E, u) and pairs of equal members belong to
// the table as it stands.
inline constexpr std::string_view PhoneticTable = "OCaBEEAQQWTTSFZVNNXAeZUJuuiiII'5``M7g^B\\EPuU";

// Rewrites `text` in place up to its end or its first NUL: "^" becomes LF, "_" a blank, CR
// and LF become NUL. With code page 936 or 950 (8-bit form) double-byte pairs are skipped.
template <class C>
void TranslateSugarDictText(std::span<C> text, int32_t codePage);

// Rewrites the phonetic field in place, one character for one: a character equal to the first
// member of a pair of PhoneticTable becomes the second member of the first such pair. With
// code page 936 or 950 (8-bit form) double-byte pairs are left alone.
template <class C>
void ConvertPhonetic(std::span<C> field, int32_t codePage);

// Appends the compact content of `line` (without its line end) to `content`, translating the
// line's fields in place. A line without a blank appends nothing; a line with one blank gives
// only the keyword part. `phonetic`: convert the phonetic field with ConvertPhonetic first.
template <class C>
void ConvertSugarDictLine(std::basic_string<C>& line, std::basic_string<C>& content,
                          int32_t codePage, bool phonetic);

// The entry key of a SugarDict keyword: every "_" becomes a blank (with code page 936 or 950
// in the 8-bit form, the second byte of a double-byte pair is kept).
template <class C>
[[nodiscard]] std::basic_string<C> SugarDictKey(std::basic_string_view<C> keyword,
                                                int32_t codePage);

}  // namespace qlx
