// The entry record and the entry store of one output file: key order, record offsets and the
// rules that cut the sorted entries into key blocks and record blocks. The header, key
// section and record section writers (header.h, key_section.h, record_section.h) read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/block_codec.h"
#include "io/source_view.h"


namespace qlx {

// One entry. C is char (8-bit code pages) or char16_t (UTF-16).
template <class C>
struct ZDBRecord_T {
  std::basic_string<C> key;      // written into the key blocks (terminator added on write)
  std::basic_string<C> sortKey;  // comparison form of key; decides the order
  int32_t lineNumber = 0;        // text sources: keyword line from 1; data archive: ordinal from 0
  uint32_t contentSize = 0;      // bytes in the record stream (dictionary: NUL unit included)
  uint64_t recordOffset = 0;     // set by Prepare
  uint64_t sourceOffset = 0;     // where the content starts in the source file
  std::vector<uint8_t> content;  // content held in memory, NUL unit included
  std::string filePath;          // resource file whose bytes are the content (native path)
};

// Size in bytes of one code unit, and so of the key and content terminators.
template <class C>
inline constexpr uint32_t kTerminatorSize = sizeof(C);

template <class C>
class ZDBStore_T {
 public:
  std::vector<ZDBRecord_T<C>> entries;
  uint32_t recordBlockSize = 65536;
  uint32_t keyBlockSize = 16384;
  std::u16string headerText;
  // Compressing threads of the section writers; 0 means the number of cores. The bytes
  // written never depend on it.
  unsigned threads = 1;
  // The deflate encoder of every block the section writers make.
  Compression compression = Compression::Standard;
  // How the record section writer reads contents left in the source file.
  SourceViewOptions sourceReads;

  void SetBlockSizes(uint32_t keyBlockBytes, uint32_t recordBlockBytes);
  // Stores the header text, sorts the entries stably by sort key and assigns record offsets.
  void Prepare(std::u16string headerText);
  void Clear();

  // Length of the record stream: last entry's recordOffset + contentSize (0 without entries).
  [[nodiscard]] uint64_t RecordStreamSize() const;

  // Block cutting. Each returns the index one past the last entry of the block that starts
  // at `first` (first < entries.size()).
  [[nodiscard]] size_t NextKeyBlockEnd(size_t first) const;
  [[nodiscard]] size_t NextRecordBlockEnd(size_t first) const;
};

extern template struct ZDBRecord_T<char>;
extern template struct ZDBRecord_T<char16_t>;
extern template class ZDBStore_T<char>;
extern template class ZDBStore_T<char16_t>;

}  // namespace qlx
