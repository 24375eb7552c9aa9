// Shared pieces of the source readers.
#include "sources/reader_support.h"

#include "common/byte_order.h"

namespace qlx {

template <class C>
void DropByteOrderMark(std::basic_string_view<C>& text) {
  // Only the UTF-16 form (2-byte units) drops U+FEFF; the 8-bit form is left as it is, so a UTF-8
  // mark's three bytes stay in the text.
  if constexpr (sizeof(C) == 2) {
    if (!text.empty() && text.front() == kByteOrderMark) text.remove_prefix(1);
  }
}

template <class C>
void AppendStyleMarker(std::basic_string<C>& content, char digit) {
  content.push_back(C{'`'});
  content.push_back(static_cast<C>(digit));
  content.push_back(C{'`'});
}

template <class C>
uint64_t StoreContent(ZDBStore_T<C>& store, ZDBRecord_T<C>& entry,
                      std::basic_string_view<C> content) {
  // Units plus the closing NUL, times the unit size: a 3-unit UTF-16 content takes (3 + 1) * 2 = 8
  // bytes.
  const uint64_t bytes = (uint64_t{content.size()} + 1) * sizeof(C);
  // The entry's offset is taken before the resize, so it points at the first byte of the space
  // added below.
  entry.sourceOffset = store.contents.size();
  store.contents.resize(store.contents.size() + bytes);
  uint8_t* out = store.contents.data() + entry.sourceOffset;
  if constexpr (sizeof(C) == 1) {
    for (const C unit : content) *out++ = static_cast<uint8_t>(unit);
    *out = 0;
  } else {
    for (const C unit : content) {
      // PutLE16 fixes the byte order, so the stored UTF-16 bytes are little-endian whatever the
      // host's order.
      PutLE16(out, static_cast<uint16_t>(unit));
      out += 2;
    }
    PutLE16(out, 0);
  }
  entry.contentSize = static_cast<uint32_t>(bytes);
  return bytes;
}

bool CountEntryAndAskStop(size_t& entriesRead, const ConvertProgress& progress,
                          const ProgressCallbackFn& callback) {
  ++entriesRead;
  // The entry is counted even without a callback. With kEntriesPerReport at 1000, the callback is
  // asked after entries 1000, 2000 and so on; with no callback the reader never stops.
  if (entriesRead % kEntriesPerReport != 0 || !callback) return false;
  return callback(progress);
}

// Explicit instantiations for the two unit types the readers use, matching the templates declared
// in the header.
template void DropByteOrderMark<char>(std::string_view&);
template void DropByteOrderMark<char16_t>(std::u16string_view&);
template void AppendStyleMarker<char>(std::string&, char);
template void AppendStyleMarker<char16_t>(std::u16string&, char);
template uint64_t StoreContent<char>(ZDBStore_T<char>&, ZDBRecord_T<char>&, std::string_view);
template uint64_t StoreContent<char16_t>(ZDBStore_T<char16_t>&, ZDBRecord_T<char16_t>&,
                                         std::u16string_view);

}  // namespace qlx
