// Ordered block pipeline of the section writers: blocks are cut on the calling thread,
// compressed on worker threads and appended in order on the calling thread, so the output
// and every progress report are the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/result_codes.h"
#include "format/block_codec.h"

namespace qlx {

// One block on its way through the pipeline.
struct PipelineBlock {
  size_t index = 0;       // block number, from 0
  size_t firstEntry = 0;  // entries [firstEntry, endEntry) of the store
  size_t endEntry = 0;
  size_t currentEntry = 0;      // the entry the progress record shows when this block is appended
  std::vector<uint8_t> raw;     // gathered bytes; released after compression
  uint64_t rawSize = 0;         // raw.size(), kept after the release
  std::vector<uint8_t> packed;  // the finished block (header + payload)
  // Success, or the failure met while gathering (e.g. ReadFromFileFailed) or compressing
  // (CompressionFailed). A failed block is still handed to `append`, in its turn.
  WriteResult status = WriteResult::Success;
};

// Fills `block.raw` (cleared, possibly with capacity from an earlier block) and the entry
// fields for block number `block.index`; sets `block.status` on failure.
using GatherBlockFn = std::function<void(PipelineBlock& block)>;
// Takes a block in block order. For a block whose status is not Success it must return a
// failure (normally that status) after updating what the caller reports. Returning anything
// but Success stops the pipeline with that code.
using AppendBlockFn = std::function<WriteResult(PipelineBlock& block)>;

// Number of compressing threads for a `threads` setting: 0 means one per core.
[[nodiscard]] unsigned ResolveThreadCount(unsigned threads);

// Runs `blockCount` blocks: gather (calling thread, in order), CompressBlock with the zlib
// type and the `compression` encoder (on `threads` workers; 1 runs everything inline), append
// (calling thread, in order).
// At most 2 x threads + 1 blocks are in flight. Gathering stops after the first failed block;
// every earlier block is still appended. Returns Success or the first non-Success code that
// `append` returned. Workers are joined before it returns; no exception leaves it.
// `spare` (may be empty) is handed to the first block as its raw buffer.
[[nodiscard]] WriteResult RunBlockPipeline(size_t blockCount, unsigned threads,
                                           const GatherBlockFn& gather, const AppendBlockFn& append,
                                           std::vector<uint8_t> spare = {},
                                           Compression compression = Compression::Standard);

}  // namespace qlx
