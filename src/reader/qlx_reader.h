// Reading a dictionary file (.qlx) or data archive (.qld) through random access: the header
// and the section tables are checked when the file opens; key blocks and record blocks are
// inflated on demand and kept in a small cache. Look-up and prefix search use the file's own
// sort-key rules. A reader is used by one thread at a time.
//
// Layout: header (BE32 length L, UTF-16LE text + NUL unit, LE32 Adler-32), key section (44-byte
// header with BE Adler-32, key block info block, key blocks), record section (32-byte header,
// 16 bytes of block info per block, record blocks).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/file_layout.h"
#include "reader/byte_source.h"
#include "reader/read_fault.h"

namespace qlx {

// Keys and sort keys are held as code units whatever the file's width: bytes of an 8-bit
// file are widened unchanged, so comparing two unit strings is the file's key order.
using KeyUnits = std::u16string;

struct HeaderInfo {
  std::u16string text;  // the XML text without its NUL unit
  bool isDataArchive = false;
  std::u16string format, title, description, encoding, creationDate, styleSheet;
  bool keyCaseSensitive = false, stripKey = false, compact = false, rightToLeft = false;
  int32_t dataSourceFormat = 0;
  int32_t codePage = 0;   // 936, 950, 65001, 0 or 1200
  unsigned unitSize = 1;  // bytes per key and content code unit
};

struct KeyBlockInfo {
  uint64_t entryCount = 0;
  KeyUnits firstSortKey, lastSortKey;
  uint64_t compressedSize = 0, decodedSize = 0;
  uint64_t fileOffset = 0;  // where the block starts in the file
  uint64_t firstEntry = 0;  // index of its first entry in file order
};

struct RecordBlockInfo {
  uint64_t compressedSize = 0, decodedSize = 0;
  uint64_t fileOffset = 0;    // where the block starts in the file
  uint64_t streamOffset = 0;  // where its bytes start in the record stream
};

struct KeyEntry {
  uint64_t recordOffset = 0;
  KeyUnits key;
};

// One entry in file order with the extent of its content in the record stream.
struct EntryRef {
  uint64_t index = 0;
  const KeyUnits* key = nullptr;
  uint64_t recordOffset = 0;
  uint64_t contentSize = 0;
};

class QlxReader {
 public:
  // Opens and checks the header, the key section's header and checksum, the key block info,
  // and the record section's header and block info, each size against the file. Null with
  // `fault` set when any check fails.
  [[nodiscard]] static std::unique_ptr<QlxReader> Open(std::unique_ptr<ByteSource> source,
                                                       ReadFault& fault);

  [[nodiscard]] const ByteSource& source() const { return *source_; }
  [[nodiscard]] const HeaderInfo& header() const { return header_; }
  [[nodiscard]] uint64_t entryCount() const { return entryCount_; }
  [[nodiscard]] const std::vector<KeyBlockInfo>& keyBlocks() const { return keyBlocks_; }
  [[nodiscard]] const std::vector<RecordBlockInfo>& recordBlocks() const { return recordBlocks_; }
  [[nodiscard]] uint64_t keySectionOffset() const { return keySectionOffset_; }
  [[nodiscard]] uint64_t keyInfoOffset() const { return keySectionOffset_ + kKeyHeaderSize; }
  [[nodiscard]] uint64_t keyInfoDecodedSize() const { return keyInfoDecodedSize_; }
  [[nodiscard]] uint64_t keyInfoCompressedSize() const { return keyInfoCompressedSize_; }
  [[nodiscard]] uint64_t recordSectionOffset() const { return recordSectionOffset_; }
  [[nodiscard]] uint64_t recordSectionEnd() const { return recordSectionEnd_; }
  [[nodiscard]] uint64_t recordStreamSize() const { return recordStreamSize_; }

  // Inflates key block `index` (cached) and splits it into its entries.
  [[nodiscard]] ReadFault LoadKeyBlock(size_t index,
                                       std::shared_ptr<const std::vector<KeyEntry>>& out);
  // Reads `size` bytes of the record stream at `offset`, across blocks when needed.
  [[nodiscard]] ReadFault ReadContent(uint64_t offset, uint64_t size, std::vector<uint8_t>& out);

  // Calls `visit` for every entry in file order until it returns false.
  [[nodiscard]] ReadFault ForEachEntry(const std::function<bool(const EntryRef&)>& visit);
  // Entries whose key has the sort key of `word` (UTF-8) under the file's rules, in file order.
  [[nodiscard]] ReadFault Lookup(std::string_view word,
                                 const std::function<bool(const EntryRef&)>& visit);
  // Entries whose key's sort key begins with the sort key of `text` (UTF-8), in file order.
  [[nodiscard]] ReadFault Prefix(std::string_view text,
                                 const std::function<bool(const EntryRef&)>& visit);
  // The same from entry `fromEntry` (an index in file order) on, so that a long list of
  // matches can be read a page at a time: only the key blocks from that entry on are read.
  [[nodiscard]] ReadFault Prefix(std::string_view text, uint64_t fromEntry,
                                 const std::function<bool(const EntryRef&)>& visit);

  // The sort key of `key` under the file's rules (KeyCaseSensitive, StripKey, code page).
  [[nodiscard]] KeyUnits SortKeyOf(const KeyUnits& key) const;
  // `text` (UTF-8) in the file's code units; false when the code page cannot hold it.
  [[nodiscard]] bool UnitsOf(std::string_view text, KeyUnits& out) const;
  // Code units of the file as UTF-8 (undecodable bytes become U+FFFD).
  [[nodiscard]] std::string ToUtf8(const KeyUnits& units) const;
  // The stored bytes of a key in the file's encoding (UTF-16LE or 8-bit), without terminator.
  [[nodiscard]] std::string StoredBytes(const KeyUnits& units) const;

 private:
  explicit QlxReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  ReadFault ReadHeader();
  ReadFault ReadKeySection();
  ReadFault ReadKeyBlockInfo(const std::vector<uint8_t>& info, uint64_t blockCount,
                             uint64_t blocksSize);
  ReadFault ReadRecordSection();
  ReadFault LoadRecordBlock(size_t index, std::shared_ptr<const std::vector<uint8_t>>& out);
  // Visits the entries from entry `firstEntry` of key block `firstBlock` on, in order, while
  // `visit` says so.
  ReadFault Walk(size_t firstBlock, size_t firstEntry,
                 const std::function<int(const EntryRef&)>& visit);
  [[nodiscard]] size_t FirstBlockNotBelow(const KeyUnits& sortKey) const;
  [[nodiscard]] size_t BlockOfEntry(uint64_t index) const;

  std::unique_ptr<ByteSource> source_;
  HeaderInfo header_;
  uint64_t entryCount_ = 0;
  uint64_t keySectionOffset_ = 0, keyInfoDecodedSize_ = 0, keyInfoCompressedSize_ = 0;
  uint64_t recordSectionOffset_ = 0, recordSectionEnd_ = 0, recordStreamSize_ = 0;
  std::vector<KeyBlockInfo> keyBlocks_;
  std::vector<RecordBlockInfo> recordBlocks_;
  // Small caches of inflated blocks; when one is full, its lowest-numbered block makes room
  // (the oldest, in a walk through the file).
  std::map<size_t, std::shared_ptr<const std::vector<KeyEntry>>> keyCache_;
  std::map<size_t, std::shared_ptr<const std::vector<uint8_t>>> recordCache_;
};

// Splits the decoded bytes of a key block into `count` entries of `unitSize`-byte units:
// BE64 record offset, key units, NUL unit. The empty text on success, else the fault.
[[nodiscard]] std::string SplitKeyBlock(const std::vector<uint8_t>& bytes, uint64_t count,
                                        unsigned unitSize, std::vector<KeyEntry>& out);

// Opens a file by path: OpenFileSource, then QlxReader::Open.
[[nodiscard]] std::unique_ptr<QlxReader> OpenQlxFile(const std::string& path, ReadFault& fault);

}  // namespace qlx
