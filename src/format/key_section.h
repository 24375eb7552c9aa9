// The key section writer: the section header with its checksum, the compressed key block
// info and the compressed key blocks, made from a prepared store.
#pragma once

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/entry_store.h"
#include "io/byte_sink.h"

namespace qlx {

// Writes the key section of `store` (Prepare done) to the end of `target`. Returns Success,
// Interrupted (the callback answered true after a block), CompressionFailed (also for a store
// without entries), KeyTooLong (a sort key of more than 65,535 units), OutOfMemory or
// WriteFailed; nothing is written unless all blocks were made.
template <class C>
[[nodiscard]] WriteResult WriteKeySection(const ZDBStore_T<C>& store, ByteSink& target,
                                          ConvertProgress& progress,
                                          const ProgressCallbackFn& callback);

}  // namespace qlx
