// Reading back what a test built, through the reader library (reader/qlx_reader.h): the whole
// file opened and verified (every checksum, size and offset, every block, the key order), then
// handed back as plain bytes: the header text, each section's numbers, each block's type and
// decoded bytes, the keys with their record offsets and each entry's content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlx::test {

// Every parse function returns "" on success, otherwise a description of the first fault
// found (use as ASSERT_EQ(ParseX(...), "")). On failure the output is partly filled.

// One decoded block (compression type 0 or 2; the Adler-32 of the output checked).
struct DecodedBlock {
  uint32_t type = 0;           // compression type from the block header
  uint32_t checksum = 0;       // the block's stored Adler-32 (big-endian field)
  std::vector<uint8_t> bytes;  // the decompressed bytes
};

// Decodes the `size` bytes at `data` as exactly one block whose decompressed size must be
// `decompressedSize`: type 0 (stored) or 2 (a complete zlib stream that uses up the payload).
// A zlib payload larger than its input is refused too: the writer stores such a block.
[[nodiscard]] std::string DecodeBlock(const uint8_t* data, size_t size, uint64_t decompressedSize,
                                      DecodedBlock& out);

// One record of the key block info.
struct KeyBlockInfo {
  uint64_t entryCount = 0;
  std::vector<uint8_t> firstSortKey;  // key bytes without the terminator
  std::vector<uint8_t> lastSortKey;   // key bytes without the terminator
  uint64_t compressedSize = 0;        // block header included
  uint64_t decompressedSize = 0;
};

// One key entry of a key block.
struct KeyEntry {
  uint64_t recordOffset = 0;
  std::vector<uint8_t> key;  // key bytes as stored (UTF-16LE or 8-bit), without the terminator
};

struct KeySection {
  uint64_t sectionSize = 0;  // 44 + I + K
  uint64_t blockCount = 0;
  uint64_t entryCount = 0;
  uint64_t infoSize = 0;            // decompressed
  uint64_t infoCompressedSize = 0;  // I
  uint64_t blocksSize = 0;          // K
  uint32_t infoType = 0;            // compression type of the info block
  std::vector<uint8_t> infoBytes;   // the decompressed key block info
  std::vector<KeyBlockInfo> blocks;
  std::vector<uint32_t> blockTypes;              // compression type of each key block
  std::vector<std::vector<uint8_t>> blockBytes;  // each key block, decompressed
  std::vector<KeyEntry> keys;                    // all key entries in file order
};

// Parses a key section at `data` (`size` bytes available; the section may be followed by
// more bytes). `unitSize` is 1 (8-bit keys) or 2 (UTF-16LE keys). The section is read as part
// of a file with a minimal header and an empty record section: the header checksum, the sizes,
// every block, that each block holds as many entries as its info record says, that the
// first/last sort keys have their 16-bit lengths right, and that the entry counts add up.
[[nodiscard]] std::string ParseKeySection(const uint8_t* data, size_t size, unsigned unitSize,
                                          KeySection& out);

struct RecordBlockInfo {
  uint64_t compressedSize = 0;  // block header included
  uint64_t decompressedSize = 0;
};

struct RecordSection {
  uint64_t sectionSize = 0;  // 32 + 16 * B + R
  uint64_t blockCount = 0;
  uint64_t entryCount = 0;
  uint64_t infoSize = 0;    // 16 * B
  uint64_t blocksSize = 0;  // R
  std::vector<RecordBlockInfo> blocks;
  std::vector<uint32_t> blockTypes;
  std::vector<uint8_t> stream;  // the whole decompressed record stream
};

// Parses a record section at `data`; with `mustEnd` the section must end exactly at `size`.
// It is read as part of a file with a minimal header and an empty key section.
[[nodiscard]] std::string ParseRecordSection(const uint8_t* data, size_t size, bool mustEnd,
                                             RecordSection& out);

// A whole file.
struct QlxFile {
  uint32_t headerLength = 0;  // L
  std::u16string headerText;  // without the NUL unit
  unsigned unitSize = 0;      // 1 or 2, as used for the keys
  KeySection keySection;
  RecordSection recordSection;
  uint64_t keySectionOffset = 0;  // L + 8
  uint64_t recordSectionOffset = 0;
  // One per key entry, in key order: the bytes from its recordOffset to the next entry's
  // (the last one to the end of the stream).
  std::vector<std::vector<uint8_t>> contents;
};

// Parses a whole file image: opened and verified with the reader library (on one thread),
// then every block decoded again for the tables above. `unitSize` 0 takes it from the header;
// any other value must match the header's. Beyond the library's checks: the first record
// offset is 0, the header text holds no NUL unit and no zlib block is larger than its input.
[[nodiscard]] std::string ParseQlx(const std::vector<uint8_t>& bytes, QlxFile& out,
                                   unsigned unitSize = 0);
[[nodiscard]] std::string ReadQlxFile(const std::string& path, QlxFile& out, unsigned unitSize = 0);

// Key bytes as text: one unit per byte (8-bit) or UTF-16LE pairs.
[[nodiscard]] std::string KeyText8(const std::vector<uint8_t>& key);
[[nodiscard]] std::u16string KeyText16(const std::vector<uint8_t>& key);

}  // namespace qlx::test
