// The build job: everything one build of one output file needs, and its entry store.
#pragma once

#include <cstdint>
#include <string>

#include "format/entry_store.h"

namespace qlx {

// Source format codes (the format list's item numbers).
inline constexpr int32_t kFormatSugarDict = 105;
inline constexpr int32_t kFormatQuollaCompact = 106;
inline constexpr int32_t kFormatQuollaHtml = 107;
inline constexpr int32_t kFormatSugarDictPhonetic = 110;
inline constexpr int32_t kFormatKDic = 112;

// Encoding list items.
inline constexpr int32_t kEncodingGbk = 102;
inline constexpr int32_t kEncodingBig5 = 103;
inline constexpr int32_t kEncodingLatin1 = 104;
inline constexpr int32_t kEncodingUtf8 = 108;
inline constexpr int32_t kEncodingUtf16 = 109;

inline constexpr int32_t kCodePageUtf16 = 1200;

// "Html" for 105, 106, 107, 110 and 112, "Text" for any other code.
[[nodiscard]] std::u16string FormatNameOf(int32_t sourceFormat);
// Encoding name and code page of an encoding item; false (outputs untouched) for an item
// outside the table.
[[nodiscard]] bool ResolveEncoding(int32_t encodingItem, std::u16string& encoding,
                                   int32_t& codePage);

template <class C>
struct BuildJob_T {
  // Paths are native (UTF-8) strings; header texts are UTF-16.
  std::string sourcePath;
  std::string targetPath;
  std::string dataDir;
  std::string styleFile;
  std::u16string format;
  std::u16string description;
  std::u16string title;
  std::u16string encoding;
  std::u16string filters;
  std::basic_string<C> styleSheet;
  int32_t codePage = 0;
  int32_t sourceFormat = 0;
  bool keyCaseSensitive = false;
  bool contentsInMemory = false;
  bool phonetic = false;
  bool compact = false;
  bool rightToLeft = false;
  bool isDataArchive = false;
  bool stripKey = false;
  ZDBStore_T<C> store;
};

}  // namespace qlx
