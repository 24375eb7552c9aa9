// The file header: its text, one empty XML element whose attributes describe the file,
// followed by CR LF, framed by its length and checksum.
#include "format/header.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "format/block_codec.h"

#include "text/code_page.h"
#include "xml/markup.h"

namespace qlx {
namespace {

const char16_t* YesNo(bool value) { return value ? u"Yes" : u"No"; }

// The style sheet as UTF-16: the 8-bit job holds it in the source's code page.
std::u16string StyleSheetText(const BuildJob_T<char16_t>& job) { return job.styleSheet; }

std::u16string StyleSheetText(const BuildJob_T<char>& job) {
  std::u16string wide;
  if (job.styleSheet.empty()) return wide;
  // A failed conversion leaves `wide` empty, and the attribute is written empty.
  (void)ToWide(job.styleSheet, job.codePage, wide);
  return wide;
}

std::u16string DateText(int year, int month, int day) {
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%d-%d-%d", year, month, day);
  return std::u16string(text, text + (length > 0 ? length : 0));
}

}  // namespace

template <class C>
std::u16string BuildHeaderText(const BuildJob_T<C>& job, int year, int month, int day) {
  CMarkup doc;
  doc.PrependRootElement(job.isDataArchive ? u"Library_Data" : u"Dictionary");
  doc.SetAttribute(u"GeneratedByEngineVersion", u"2.0");
  doc.SetAttribute(u"RequiredEngineVersion", u"2.0");
  doc.SetAttribute(u"Format", job.format);
  doc.SetAttribute(u"KeyCaseSensitive", YesNo(job.keyCaseSensitive));
  doc.SetAttribute(u"StripKey", YesNo(job.stripKey));
  doc.SetAttribute(u"Encrypted", int32_t{0});
  doc.SetAttribute(u"Description", job.description);
  doc.SetAttribute(u"Title", job.title);
  doc.SetAttribute(u"Encoding", job.encoding);
  doc.SetAttribute(u"CreationDate", DateText(year, month, day));
  if (job.isDataArchive) return doc.GetDocumentText();

  doc.SetAttribute(u"Compact", YesNo(job.compact));
  doc.SetAttribute(u"Compat", YesNo(job.compact));
  doc.SetAttribute(u"Left2Right", YesNo(!job.rightToLeft));
  if (!job.filters.empty()) doc.SetAttribute(u"Filters", job.filters);
  doc.SetAttribute(u"DataSourceFormat",
                   job.storedFormat != 0 ? job.storedFormat : job.sourceFormat);
  doc.SetAttribute(u"StyleSheet", StyleSheetText(job));
  return doc.GetDocumentText();
}

template <class C>
std::u16string BuildHeaderText(const BuildJob_T<C>& job) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return BuildHeaderText(job, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

template <class C>
WriteResult WriteHeader(const ZDBStore_T<C>& store, ByteSink& target) {
  const std::u16string& headerText = store.headerText;
  // L = text bytes + the NUL unit; L itself is a 32-bit field.
  const uint64_t textBytes = uint64_t{headerText.size()} * 2;
  if (textBytes + 2 > std::numeric_limits<uint32_t>::max()) return WriteResult::WriteFailed;
  const uint32_t length = static_cast<uint32_t>(textBytes + 2);
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(size_t{length} + 8, 0);
  } catch (const std::bad_alloc&) {
    return WriteResult::OutOfMemory;
  }
  PutBE32(bytes.data(), length);
  uint8_t* text = bytes.data() + 4;
  for (size_t i = 0; i < headerText.size(); ++i) PutLE16(text + 2 * i, headerText[i]);
  // The two zero bytes of the terminator are already there.
  PutLE32(text + length, Adler32(text, length));
  if (!target.Write(bytes.data(), bytes.size())) return WriteResult::WriteFailed;
  return WriteResult::Success;
}

template std::u16string BuildHeaderText(const BuildJob_T<char>&);
template std::u16string BuildHeaderText(const BuildJob_T<char16_t>&);
template std::u16string BuildHeaderText(const BuildJob_T<char>&, int, int, int);
template std::u16string BuildHeaderText(const BuildJob_T<char16_t>&, int, int, int);
template WriteResult WriteHeader(const ZDBStore_T<char>&, ByteSink&);
template WriteResult WriteHeader(const ZDBStore_T<char16_t>&, ByteSink&);

}  // namespace qlx
