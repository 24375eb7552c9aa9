// The build's options in one table shared by both front ends: for each value the settings
// file's attribute, qlxbuild's option, the list items (texts, names, codes) and the default.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/driver.h"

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
  SettingsValues();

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
  [[nodiscard]] std::span<const ListItem> Items() const;
  [[nodiscard]] std::span<const ListItem> Names() const;
};

// The rows in the order the settings file stores their attributes.
[[nodiscard]] std::span<const BuildOption> BuildOptions();

// The lists' items in qlxbuild's order (the order of --help and its messages).
[[nodiscard]] std::span<const ListItem> SourceFormatNames();
[[nodiscard]] std::span<const ListItem> EncodingNames();

// The lists in display order (sorted by text without regard to case), with item codes.
[[nodiscard]] const ListItem* SourceFormatItems(size_t& count);  // KDic, Quolla(Compact), ...
[[nodiscard]] const ListItem* EncodingItems(size_t& count);      // BIG5, GBK, UTF-16, UTF-8

// First item, in display order, whose text begins with `value` ignoring case; nullptr if none.
[[nodiscard]] const ListItem* MatchListItem(const ListItem* items, size_t count,
                                            std::u16string_view value);

// Accepted ranges of the two block sizes, in KiB.
inline constexpr uint32_t kIndexBlockMinK = 16, kIndexBlockMaxK = 128;
inline constexpr uint32_t kRecordBlockMinK = 64, kRecordBlockMaxK = 256;

// The build's values from read-back fields. The list codes come resolved, since the front
// ends differ when a list's text names no item; `threads` 0 uses every core.
[[nodiscard]] BuildRequest ToBuildRequest(const SettingsValues& values, int32_t sourceFormat,
                                          int32_t encodingItem, unsigned threads);

}  // namespace qlx
