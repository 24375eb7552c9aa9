// The settings file: the dialog's values as attributes of one "Setting" element, stored as
// UTF-16LE with a byte-order mark. Shared by the dialog and the command-line builder.
#pragma once

#include <cstdint>
#include <string>

namespace qlx {

// The dialog's values as a plain record. Texts are UTF-16 as the file stores them.
struct SettingsValues {
  std::u16string inputFile, outputFile, dataDir, styleFile;
  std::u16string sourceFormat = u"Quolla(Compact HTML)";  // the selected list item's text
  std::u16string encoding = u"GBK";                       // the selected list item's text
  int32_t keyCaseSensitive = 0;
  int32_t rightToLeftText = 0;
  int32_t stripKey = 1;
  std::u16string title = u"Title (No HTML code allowed)";
  std::u16string description =
      u"<font size=5 color=red>Paste the description of this product in HTML source code "
      u"format here</font>";
  int32_t buildDataOnly = 0;
  int32_t indexBlockSize = 32;   // KiB
  int32_t recordBlockSize = 64;  // KiB
};

// Display order of the two lists (sorted by text without regard to case), with item codes.
struct ListItem {
  int32_t code;
  const char16_t* text;
};
[[nodiscard]] const ListItem* SourceFormatItems(size_t& count);  // KDic, Quolla(Compact), ...
[[nodiscard]] const ListItem* EncodingItems(size_t& count);      // BIG5, GBK, UTF-16, UTF-8

// First item, in display order, whose text begins with `value` ignoring case; nullptr if none.
[[nodiscard]] const ListItem* MatchListItem(const ListItem* items, size_t count,
                                            std::u16string_view value);

// Loads `path` into `values`. False (values untouched) when the file is missing, empty,
// unreadable, does not parse or has no "Setting" root; true replaces every field.
bool LoadSettings(const std::string& path, SettingsValues& values);
// Writes FF FE and the document text as UTF-16LE. False when the file cannot be written.
bool SaveSettings(const std::string& path, const SettingsValues& values);

// "$XDG_CONFIG_HOME/QlxBuilder/QlxBuilder.cfg" (default ~/.config/QlxBuilder/QlxBuilder.cfg).
[[nodiscard]] std::string DefaultSettingsPath();

}  // namespace qlx
