// The table of source formats and the table of encodings. Everything that names a format or
// an encoding (the loader, the header, the settings file, the dialog's lists, qlxbuild's
// option values, its help and completion) reads these rows: adding a source format is its
// reader and one row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/build_job.h"
#include "sources/source_reader.h"

namespace qlx {

// Source format codes (the format list's item numbers).
inline constexpr int32_t kFormatTab = 120;
inline constexpr int32_t kFormatDictd = 121;
inline constexpr int32_t kFormatStarDict = 122;
inline constexpr int32_t kFormatDsl = 123;
inline constexpr int32_t kFormatXdxf = 124;

struct SourceFormatRow {
  int32_t code;
  const char16_t* text;          // the settings file's text for it
  const char16_t* listText;      // the dialog's list text (the same text)
  const char* name;              // qlxbuild's --format name
  const char16_t* headerFormat;  // the header's "Format"
  int32_t storedFormat;          // the header's DataSourceFormat; 0 writes the code
  bool compact;                  // contents are compact HTML with style markers
  bool phonetic;                 // SugarDict with a phonetic field
  bool contentsInMemory;         // entries hold their contents (else they point into the source)
  // Contents are converted to HTML (the common model of the open formats): Unicode builds
  // only, alternate headwords, contents made again at write time.
  bool converted;
  bool usesStyle;  // a style file applies
  bool usesData;   // a data folder applies
  // Ends of source names (lower case) that choose this format when none is named.
  std::span<const std::string_view> endings;
  // The dialog's source chooser: its filter, as "TEXT(*.x)|*.x||" pairs, and whether the
  // chosen file must exist.
  const char* chooserFilter;
  bool chooserMustExist;
  // The dialog's data chooser: null picks a folder; else the filter of a file that may
  // stand for the folder (a .zip of the media).
  const char* dataFilter;
  // An empty source fails the load with a message naming it (else it is a read failure,
  // as for the family's formats).
  bool emptyFails;
  SourceReader<char> read8;
  SourceReader<char16_t> read16;
};

struct EncodingRow {
  int32_t code;
  const char16_t* text;        // the settings file's and the list's text; null: not in the list
  const char* name;            // qlxbuild's --encoding name
  const char16_t* headerName;  // the header's "Encoding"
  int32_t codePage;            // 936, 950, 0 (system ANSI), 65001 or 1200 (UTF-16)
  bool unicode;                // UTF-8 or UTF-16: allowed for converted formats
};

// Every row, in qlxbuild's order; the dialog shows the first five sorted by text and the
// others after them in this order.
[[nodiscard]] std::span<const SourceFormatRow> SourceFormats();
[[nodiscard]] std::span<const EncodingRow> Encodings();

// The row of a code; nullptr for a code without one.
[[nodiscard]] const SourceFormatRow* SourceFormatOf(int32_t code);
[[nodiscard]] const EncodingRow* EncodingOf(int32_t code);

// The header's "Format" of a source format code: its row's, else "Text".
[[nodiscard]] std::u16string FormatNameOf(int32_t sourceFormat);
// Encoding name and code page of an encoding item; false (outputs untouched) for an item
// outside the table.
[[nodiscard]] bool ResolveEncoding(int32_t encodingItem, std::u16string& encoding,
                                   int32_t& codePage);

// The format whose endings end `path` (letter case ignored), or nullptr.
[[nodiscard]] const SourceFormatRow* DetectSourceFormat(std::string_view path);

}  // namespace qlx
