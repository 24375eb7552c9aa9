// The build job: everything one build of one output file needs, and its entry store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Pairs of key and content handed over by the caller in place of a source file
// (sources/entry_feed.h; the library's EntrySource).
class EntrySource;
using EntryFeed = EntrySource;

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
  // Converted sources: an alternate headword's content is a link to the main headword
  // rather than a copy of the article.
  bool linkAlternates = false;
  // DataSourceFormat written in the header; 0 writes sourceFormat. Converted sources store
  // plain HTML and are written as the HTML text format.
  int32_t storedFormat = 0;
  // What a converted source's reader says of a failed load (the file and the line, record or
  // word), and the notes it leaves for the log of a load that went on; each without line end.
  std::string loadMessage;
  std::vector<std::string> loadNotes;
  // When set, the entries come from it and no source file is read.
  EntryFeed* entryFeed = nullptr;
  ZDBStore_T<C> store;
};

}  // namespace qlx
