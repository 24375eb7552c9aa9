// Decoding of one block, the unit every section is made of: type (LE32), Adler-32 of the decoded
// bytes (BE32), payload. Types 0 (stored) and 2 (zlib) are read; the other codes of the format are
// named as not supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

// The largest decoded size a block of `blockSize` bytes (header included) can justify:
// deflate expands at most 1032 times (a 258-byte match per two bits at best), a stored
// block not at all, and no block of the format exceeds 32-bit sizes.
[[nodiscard]] uint64_t MaxDecodedSize(uint64_t blockSize);

// Decodes the `size` bytes at `block` into exactly `decodedSize` bytes in `out`. Returns
// the empty text on success, else what is wrong ("unknown compression type 7", "checksum
// mismatch", ...). The caller checks `decodedSize` against MaxDecodedSize first; this
// function refuses it too, so no allocation follows an unchecked size.
[[nodiscard]] std::string DecodeBlock(const uint8_t* block, size_t size, uint64_t decodedSize,
                                      std::vector<uint8_t>& out);

}  // namespace qlx
