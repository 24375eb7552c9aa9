// Working out block sizes from the cutting of a file's blocks.
#include "reader/block_sizes.h"

#include <algorithm>

namespace qlx {

void BlockCutRange::AddBlock(const std::vector<Item>& items, uint64_t nextCost, bool last) {
  // An item joins while the block holds less than the target and, unless the block is still
  // empty, the item's cost fits the room left.
  uint64_t held = 0;
  for (const Item& item : items) {
    low = std::max(low, held + 1);
    if (held != 0) low = std::max(low, held + item.cost);
    held += item.added;
  }
  if (last) return;
  // The block was closed: it held the target or more, or the next item did not fit.
  const uint64_t closedAt = held != 0 && nextCost != 0 ? held + nextCost - 1 : held;
  high = std::min(high, std::max(held, closedAt));
}

uint32_t BlockCutRange::SmallestKiB(uint32_t minK, uint32_t maxK) const {
  for (uint32_t k = minK; k <= maxK; ++k) {
    const uint64_t bytes = uint64_t{k} * 1024;
    if (bytes >= low && bytes <= high) return k;
  }
  return 0;
}

namespace {

// Content sizes in file order, and the key blocks' items.
ReadFault CollectItems(QlxReader& reader, std::vector<uint64_t>& contents, BlockCutRange& keys) {
  const unsigned unit = reader.header().unitSize;
  const auto& blocks = reader.keyBlocks();
  std::vector<BlockCutRange::Item> items;
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::shared_ptr<const std::vector<KeyEntry>> entries, next;
    if (ReadFault fault = reader.LoadKeyBlock(b, entries); !fault.ok()) return fault;
    items.clear();
    for (const KeyEntry& entry : *entries) {
      const uint64_t cost = 8 + entry.key.size() * unit;
      items.push_back({cost, cost + unit});
    }
    uint64_t nextCost = 0;
    if (b + 1 < blocks.size()) {
      if (ReadFault fault = reader.LoadKeyBlock(b + 1, next); !fault.ok()) return fault;
      nextCost = 8 + next->front().key.size() * unit;
    }
    keys.AddBlock(items, nextCost, b + 1 == blocks.size());
  }
  return reader.ForEachEntry([&](const EntryRef& e) {
    contents.push_back(e.contentSize);
    return true;
  });
}

// Record blocks hold whole contents in order. A content of size 0 at a boundary goes with
// the later block, as the writer puts it there whenever the earlier one was full.
void AddRecordBlocks(const QlxReader& reader, const std::vector<uint64_t>& contents,
                     BlockCutRange& records) {
  const auto& blocks = reader.recordBlocks();
  std::vector<BlockCutRange::Item> items;
  size_t at = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const bool last = b + 1 == blocks.size();
    items.clear();
    uint64_t held = 0;
    while (at < contents.size() && (held < blocks[b].decodedSize || last)) {
      items.push_back({contents[at], contents[at]});
      held += contents[at++];
    }
    records.AddBlock(items, at < contents.size() ? contents[at] : 0, last);
    if (held != blocks[b].decodedSize || items.empty()) records.high = 0;  // not our cutting
  }
  if (at != contents.size()) records.high = 0;
}

}  // namespace

ReadFault FindBuiltBlockSizes(QlxReader& reader, BuiltBlockSizes& sizes) {
  sizes = {};
  std::vector<uint64_t> contents;
  BlockCutRange keys, records;
  if (ReadFault fault = CollectItems(reader, contents, keys); !fault.ok()) return fault;
  AddRecordBlocks(reader, contents, records);
  sizes.indexK = keys.SmallestKiB(16, 128);
  sizes.recordK = records.SmallestKiB(64, 256);
  return {};
}

}  // namespace qlx
