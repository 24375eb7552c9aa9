// The record section writer: a 32-byte header and the record block info, filled in at the
// end, and the compressed record blocks, streamed to the target as they are made.
#pragma once

#include <cstdio>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/entry_store.h"
#include "io/byte_sink.h"

namespace qlx {

// Writes the record section of `store` (Prepare done) to the end of `target`. Contents come
// from `source` (when not null) at sourceOffset, else from the store's resource files when it
// has any, else from the contents it holds in memory. Returns Success, Interrupted, OutOfMemory,
// WriteFailed, ReadFromFileFailed or CompressionFailed (also for a store without entries).
template <class C>
[[nodiscard]] WriteResult WriteRecordSection(const ZDBStore_T<C>& store, std::FILE* source,
                                             ByteSink& target, ConvertProgress& progress,
                                             const ProgressCallbackFn& callback);

}  // namespace qlx
