// The block sizes a file was built with, worked out from its blocks: the writer closes a
// block when it holds the target size or more, or when the next item would take it past the
// target; every block boundary and every item that joined a block bound the target.
#pragma once

#include <cstdint>
#include <vector>

#include "reader/qlx_reader.h"

namespace qlx {

// The range of targets (bytes) consistent with the blocks seen so far.
class BlockCutRange {
 public:
  // One block of items in order: `cost` is what the writer compares with the room left,
  // `added` what the item then adds (key blocks add a terminator beyond the cost).
  struct Item {
    uint64_t cost = 0, added = 0;
  };
  // `nextCost` is the cost of the item that starts the next block; `last` marks the final block.
  void AddBlock(const std::vector<Item>& items, uint64_t nextCost, bool last);
  // Smallest multiple of 1024 in [minK, maxK] KiB inside the range; 0 when there is none.
  [[nodiscard]] uint32_t SmallestKiB(uint32_t minK, uint32_t maxK) const;

  uint64_t low = 1, high = UINT64_MAX;
};

struct BuiltBlockSizes {
  uint32_t indexK = 0;   // 16..128, 0 when no size reproduces the key blocks
  uint32_t recordK = 0;  // 64..256, 0 when no size reproduces the record blocks
};

// Reads every key block and works out the smallest sizes in the ranges a build accepts that
// reproduce the file's key and record blocks.
[[nodiscard]] ReadFault FindBuiltBlockSizes(QlxReader& reader, BuiltBlockSizes& sizes);

}  // namespace qlx
