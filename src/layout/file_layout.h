// The layout shared by the writer and the reader of dictionary files and data archives.
//
// A file is: the header, the key section, the record section.
//   header:         BE32 length L, L bytes of UTF-16LE XML text ending in a NUL unit, LE32
//                   Adler-32 of those L bytes.
//   key section:    a 44-byte header (five BE64 numbers, then the BE32 Adler-32 of those 40
//                   bytes), the key block info as one block, then the key blocks.
//   record section: a 32-byte header (four BE64 numbers), 16 bytes of block info per record
//                   block (BE64 size with the block header, BE64 decoded size), then the
//                   record blocks.
// Every block begins with its type (LE32: 0 stored, 2 zlib) and the Adler-32 of its decoded
// bytes (BE32), followed by the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlx {

inline constexpr uint32_t kBlockStored = 0;
inline constexpr uint32_t kBlockZlib = 2;
inline constexpr size_t kBlockHeaderSize = 8;

// The length field before the header text and the checksum after it.
inline constexpr size_t kHeaderFrame = 8;

inline constexpr size_t kKeyHeaderSize = 44;
inline constexpr size_t kKeyBlockCountAt = 0;
inline constexpr size_t kKeyEntryCountAt = 8;
inline constexpr size_t kKeyInfoSizeAt = 16;        // the key block info decoded
inline constexpr size_t kKeyInfoPackedSizeAt = 24;  // the key block info as stored
inline constexpr size_t kKeyBlocksSizeAt = 32;
inline constexpr size_t kKeyChecksumAt = 40;

inline constexpr size_t kRecordHeaderSize = 32;
inline constexpr size_t kRecordBlockCountAt = 0;
inline constexpr size_t kRecordEntryCountAt = 8;
inline constexpr size_t kRecordInfoSizeAt = 16;
inline constexpr size_t kRecordBlocksSizeAt = 24;
inline constexpr size_t kRecordInfoEntrySize = 16;

// The data archive that goes with the dictionary at `path`: ".qlx" (its last occurrence)
// replaced by ".qld", or ".qld" appended when the name has none.
[[nodiscard]] std::string DataArchivePathOf(const std::string& path);

// Adler-32 (RFC 1950, initial value 1).
[[nodiscard]] uint32_t Adler32(const uint8_t* data, size_t size);

}  // namespace qlx
