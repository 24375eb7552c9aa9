// The build job's lookups: the header "Format" of a source format code, and the encoding
// name and code page of an encoding list item.
#include "format/build_job.h"

namespace qlx {

std::u16string FormatNameOf(int32_t sourceFormat) {
  switch (sourceFormat) {
    case kFormatSugarDict:
    case kFormatQuollaCompact:
    case kFormatQuollaHtml:
    case kFormatSugarDictPhonetic:
    case kFormatKDic: return u"Html";
    default: return u"Text";
  }
}

bool ResolveEncoding(int32_t encodingItem, std::u16string& encoding, int32_t& codePage) {
  struct Row {
    int32_t item;
    const char16_t* name;
    int32_t codePage;
  };
  // Code page 0 stands for the system's ANSI code page.
  static constexpr Row kTable[] = {
      {kEncodingGbk, u"GBK", 936},
      {kEncodingBig5, u"BIG5", 950},
      {kEncodingLatin1, u"ISO8859-1", 0},
      {kEncodingUtf8, u"UTF-8", 65001},
      {kEncodingUtf16, u"UTF-16", kCodePageUtf16},
  };
  for (const Row& row : kTable) {
    if (row.item != encodingItem) continue;
    encoding = row.name;
    codePage = row.codePage;
    return true;
  }
  return false;
}

}  // namespace qlx
