// The full check of a file: every block inflated and its Adler-32 checked, on several threads;
// the key order; the entry counts; the record offsets inside the record stream.
#pragma once

#include "reader/qlx_reader.h"

namespace qlx {

// Checks everything QlxReader::Open does not: every key and record block, the key order
// within and across blocks, each block's first and last sort key against its entries, the
// record offsets (never decreasing, inside the stream), and that the record section ends the
// file. `threads` 0 means the number of cores. Returns the first fault in file order.
[[nodiscard]] ReadFault VerifyFile(const QlxReader& reader, unsigned threads = 0);

}  // namespace qlx
