// The entry record and the entry store of one output file: key order, record offsets and the
// rules that cut the sorted entries into key blocks and record blocks. The header, key
// section and record section writers (header.h, key_section.h, record_section.h) read it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/block_codec.h"
#include "io/source_view.h"

namespace qlx {

class CancelToken;
template <class C>
class ContentProducer;

// One entry, kept small: a large dictionary holds millions of them. C is char (8-bit code
// pages) or char16_t (UTF-16). The key and sort key live in the store's key arena; a content
// held in memory and a resource file's path live in the store's side tables, which only the
// sources and the data archive that need them fill.
template <class C>
struct ZDBRecord_T {
  std::basic_string_view<C> key;      // written into the key blocks (terminator added on write)
  std::basic_string_view<C> sortKey;  // comparison form of key; decides the order
  int32_t lineNumber = 0;     // text sources: keyword line from 1; data archive: ordinal from 0
  uint32_t contentSize = 0;   // bytes in the record stream (dictionary: NUL unit included)
  uint64_t recordOffset = 0;  // set by Prepare
  // Where the content lies: text sources, its offset in the source file; contents held in
  // memory, its offset in the store's `contents`; data archive, the index of its resource
  // file in the store's `filePaths`.
  uint64_t sourceOffset = 0;
};

// Keys and sort keys of a store, copied into large chunks so that an entry costs its units
// and not a heap block of its own. Chunks never move, so the views handed out stay valid
// for the arena's life; the arena moves but is not copied. The first chunk is small and each
// new one twice the last, up to 1 MiB: a store of a few keys never claims a megabyte, a large
// one soon gets full-size chunks.
template <class C>
class KeyArena {
 public:
  // Copies `units` into the arena and returns the copy.
  std::basic_string_view<C> Store(std::basic_string_view<C> units);
  void Clear();

 private:
  static constexpr size_t kFirstChunkUnits = 1024;
  static constexpr size_t kChunkUnits = (size_t{1} << 20) / sizeof(C);
  std::vector<std::unique_ptr<C[]>> chunks_;
  size_t used_ = 0;      // units taken in the last chunk
  size_t capacity_ = 0;  // units in the last chunk
};

// Size in bytes of one code unit, and so of the key and content terminators.
template <class C>
inline constexpr uint32_t kTerminatorSize = sizeof(C);

template <class C>
class ZDBStore_T {
 public:
  // A deque, not a vector: it grows without copying every entry into a buffer twice as
  // large, which for millions of entries would double the peak memory.
  std::deque<ZDBRecord_T<C>> entries;
  KeyArena<C> keys;
  // Contents held in memory (sources whose contents are converted while read), each with its
  // NUL unit, one after the other.
  std::vector<uint8_t> contents;
  // Resource files of the data archive, native paths.
  std::vector<std::string> filePaths;
  // Sources whose contents are converted: makes each content again when its record block
  // is written (content_producer.h). Null for the other sources.
  std::shared_ptr<ContentProducer<C>> producer;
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

  // Appends an entry whose key and sort key are copied into the arena.
  ZDBRecord_T<C>& AddEntry(std::basic_string_view<C> key, std::basic_string_view<C> sortKey);
  // Appends `bytes` to `contents` as the content of `entry` (sourceOffset and contentSize).
  void StoreContent(ZDBRecord_T<C>& entry, const uint8_t* bytes, size_t size);
  // The content held in memory of `entry`, at most contentSize bytes.
  [[nodiscard]] std::span<const uint8_t> ContentOf(const ZDBRecord_T<C>& entry) const;
  // Makes `entry` name a resource file (sourceOffset becomes its index in `filePaths`).
  void SetFilePath(ZDBRecord_T<C>& entry, std::string path);
  // The resource file of `entry`, or "" when the store has no such table.
  [[nodiscard]] const std::string& FilePathOf(const ZDBRecord_T<C>& entry) const;

  void SetBlockSizes(uint32_t keyBlockBytes, uint32_t recordBlockBytes);
  // Stores the header text, sorts the entries stably by sort key and assigns record offsets.
  // False, with the entries in no particular order, when `cancel` (may be null) was raised
  // during the sort.
  bool Prepare(std::u16string headerText, const CancelToken* cancel = nullptr);
  void Clear();

  // Length of the record stream: last entry's recordOffset + contentSize (0 without entries).
  [[nodiscard]] uint64_t RecordStreamSize() const;

  // Block cutting. Each returns the index one past the last entry of the block that starts
  // at `first` (first < entries.size()).
  [[nodiscard]] size_t NextKeyBlockEnd(size_t first) const;
  [[nodiscard]] size_t NextRecordBlockEnd(size_t first) const;
};

extern template class KeyArena<char>;
extern template class KeyArena<char16_t>;
extern template struct ZDBRecord_T<char>;
extern template struct ZDBRecord_T<char16_t>;
extern template class ZDBStore_T<char>;
extern template class ZDBStore_T<char16_t>;

}  // namespace qlx
