// The settings file and the build options' table: the dialog's values as the settings file
// keeps them (UTF-16 XML), each option's attribute, qlxbuild option and default, the lists of
// formats and encodings as the dialog shows them, and the dialog's checks on the values.
// Front ends that offer the dialog's options (qlxbuild, the dialog) share them from here.
//
// Threads: every call may run on several threads at once. Lifetimes: the tables and list
// items live as long as the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qlx/builder.h"
#include "qlx/export.h"

namespace qlx {

// One item of the format or encoding list.
struct ListItem {
  int32_t code;
  const char16_t* text;  // the list's text, as the settings file stores it
  const char* name;      // qlxbuild's name for it
};

// The dialog's values as a plain record. Texts are UTF-16 as the settings file stores them.
// A new record holds every option's default.
struct SettingsValues {
  QLX_API SettingsValues();

  std::u16string inputFile, outputFile, dataDir, styleFile;
  std::u16string sourceFormat;  // the selected list item's text
  std::u16string encoding;      // the selected list item's text
  int32_t keyCaseSensitive;
  int32_t rightToLeftText;
  int32_t stripKey;
  std::u16string title;
  std::u16string description;
  int32_t buildDataOnly;
  int32_t indexBlockSize;   // KiB
  int32_t recordBlockSize;  // KiB
};

// How an option's value is kept and read from the settings file.
enum class OptionKind {
  Text,    // a UTF-16 text, stored as it is
  List,    // the text of one list item; a stored text naming none leaves the value alone
  Check,   // a check box's number, stored as it is (shown by ShownCheckState)
  Flag,    // 0 or 1; any stored number other than 0 reads as 1
  Number,  // a block size in KiB, stored as it is
};

// One row of the table. `text` is set for Text and List rows, `number` for the others.
struct BuildOption {
  const char16_t* attribute;  // the settings file's attribute
  const char* optionName;     // qlxbuild's long option that sets it
  OptionKind kind;
  std::u16string SettingsValues::*text;
  int32_t SettingsValues::*number;
  const char16_t* textDefault;
  int32_t numberDefault;

  // List rows: the items in display order, and in qlxbuild's order (its help and messages);
  // both come from the tables of source formats and encodings. Empty for other rows.
  [[nodiscard]] QLX_API std::span<const ListItem> Items() const;
  [[nodiscard]] QLX_API std::span<const ListItem> Names() const;
};

// The rows in the order the settings file stores their attributes.
[[nodiscard]] QLX_API std::span<const BuildOption> BuildOptions();

// The lists' items in qlxbuild's order (the order of --help and its messages).
[[nodiscard]] QLX_API std::span<const ListItem> SourceFormatNames();
[[nodiscard]] QLX_API std::span<const ListItem> EncodingNames();

// The lists in display order (sorted by text without regard to case), with item codes.
[[nodiscard]] QLX_API const ListItem* SourceFormatItems(
    size_t& count);                                                  // KDic, Quolla(Compact), ...
[[nodiscard]] QLX_API const ListItem* EncodingItems(size_t& count);  // BIG5, GBK, UTF-16, UTF-8

// First item, in display order, whose text begins with `value` ignoring case; nullptr if none.
[[nodiscard]] QLX_API const ListItem* MatchListItem(const ListItem* items, size_t count,
                                                    std::u16string_view value);

// Loads `path` into `values`. False (values untouched) when the file is missing, empty,
// unreadable, does not parse or has no "Setting" root; true replaces every field.
QLX_API bool LoadSettings(const std::string& path, SettingsValues& values);
// Writes FF FE and the document text as UTF-16LE. False when the file cannot be written.
QLX_API bool SaveSettings(const std::string& path, const SettingsValues& values);

// "$XDG_CONFIG_HOME/QlxBuilder/QlxBuilder.cfg" (default ~/.config/QlxBuilder/QlxBuilder.cfg).
// SaveSettings creates the folder when it saves to this path.
[[nodiscard]] QLX_API std::string DefaultSettingsPath();

// How a check box shows a stored value: 1 and 2 as checked (gives 1), 0 and every other
// number as cleared (gives 0). Read back, a check box gives the shown state.
[[nodiscard]] QLX_API int32_t ShownCheckState(int32_t stored);

// The dialog's read-back of a block size box: after leading blanks the text must begin with a
// decimal number, read up to the first character that is not a digit; the number is stored in
// `value` (saturated at 2^32-1) before its range is checked. Returns the empty text when the
// number lies in [low, high], else the message to show: "Enter a positive integer." (no
// number; `value` unchanged) or "Enter an integer between <low> and <high>.".
[[nodiscard]] QLX_API std::string ReadBlockSize(std::u16string_view text, uint32_t low,
                                                uint32_t high, uint32_t& value);

// The field a failed start check is about, for a front end that shows it.
enum class StartField { None, Source, Target };
struct StartCheck {
  std::string message;  // empty when the build may start
  StartField field = StartField::None;
};

// Start's own checks, after the read-back of the fields, in their order: a source unless
// only the data archive is built ("Please select a input file"), then a target ("Please
// select a output file").
[[nodiscard]] QLX_API StartCheck CheckStart(const SettingsValues& values);

// Settings texts are UTF-16; these convert them from and to UTF-8. Invalid UTF-8 sequences
// and unpaired surrogates become U+FFFD.
[[nodiscard]] QLX_API std::u16string SettingsText(std::string_view utf8);
[[nodiscard]] QLX_API std::string Utf8Text(std::u16string_view text);

// The build request of read-back values (ReadBlockSize and ShownCheckState applied), with
// the list items chosen: the paths, texts, key rules, block sizes and data-only of `values`,
// and `threads`. The request's other values keep their defaults.
[[nodiscard]] QLX_API Request RequestOf(const SettingsValues& values, SourceFormat format,
                                        Encoding encoding, unsigned threads);

}  // namespace qlx
