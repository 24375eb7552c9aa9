// The compression level a file's zlib blocks announce. The second byte of a zlib stream's
// header holds FLEVEL in its top two bits, which deflate encoders set from the level they ran
// at: 0 fastest, 1 fast, 2 default, 3 maximum compression. The bits do not change how the
// stream decodes. zlib at level 9 and libdeflate at level 12 both write 3, libdeflate at
// level 4 writes 1: a file of qlxbuild's fast choice can be told from the other two, which
// cannot be told from each other.
#pragma once

#include "reader/qlx_reader.h"
#include "reader/read_fault.h"

namespace qlx {

enum class DeflateLevel {
  Stored,  // no zlib block: every block is stored
  Fastest,
  Fast,
  Default,
  Maximum,
  Mixed,  // the zlib blocks announce different levels
};

// "stored", "fastest", "fast", "default", "maximum" or "mixed".
[[nodiscard]] const char* DeflateLevelName(DeflateLevel level);

// Reads the header of the key block info and of every key and record block (their type and
// the first two bytes of a zlib payload) and gives the level they announce.
[[nodiscard]] ReadFault FindDeflateLevel(const QlxReader& reader, DeflateLevel& level);

}  // namespace qlx
