// Counting, reading and placing the distinct keys of a dictionary by row.
#include "reader/key_rows.h"

#include <algorithm>
#include <cstdint>

namespace qlx {

ReadFault KeyRows::Count(QlxReader& reader) {
  reader_ = &reader;
  rows_ = 0;
  cachedBlock_ = SIZE_MAX;
  cached_.clear();
  const size_t blocks = reader.keyBlocks().size();
  firstRow_.assign(blocks, 0);
  for (size_t b = 0; b < blocks; ++b) {
    firstRow_[b] = rows_;
    const std::vector<BlockRows>* rows = nullptr;
    if (ReadFault fault = RowsOfBlock(b, rows); !fault.ok()) return fault;
    rows_ += rows->size();
  }
  return {};
}

ReadFault KeyRows::RowsOfBlock(size_t block, const std::vector<BlockRows>*& rows) {
  if (block != cachedBlock_) {
    std::shared_ptr<const std::vector<KeyEntry>> entries;
    if (ReadFault fault = reader_->LoadKeyBlock(block, entries); !fault.ok()) return fault;
    cachedBlock_ = SIZE_MAX;
    cached_.clear();
    // Equal sort keys are neighbours in the file's order; a row starts where the sort key
    // changes, also across the border of two blocks.
    bool first = block == 0;
    KeyUnits previous = first ? KeyUnits() : reader_->keyBlocks()[block - 1].lastSortKey;
    for (const KeyEntry& entry : *entries) {
      KeyUnits sortKey = reader_->SortKeyOf(entry.key);
      if (first || sortKey != previous) {
        cached_.push_back({entry.key, sortKey});
        previous = std::move(sortKey);
      }
      first = false;
    }
    cachedBlock_ = block;
  }
  rows = &cached_;
  return {};
}

size_t KeyRows::BlockOfRow(uint64_t row) const {
  // The last block whose first row is not past `row`; blocks that start no row share their
  // first row with the next one, so the last of equal values is the one holding it.
  auto it = std::upper_bound(firstRow_.begin(), firstRow_.end(), row);
  return it == firstRow_.begin() ? 0 : static_cast<size_t>(it - firstRow_.begin()) - 1;
}

ReadFault KeyRows::KeyAt(uint64_t row, KeyUnits& key) {
  key.clear();
  if (row >= rows_) return Fault("key section", reader_->keySectionOffset(), "no such row");
  const size_t block = BlockOfRow(row);
  const std::vector<BlockRows>* rows = nullptr;
  if (ReadFault fault = RowsOfBlock(block, rows); !fault.ok()) return fault;
  key = (*rows)[static_cast<size_t>(row - firstRow_[block])].key;
  return {};
}

ReadFault KeyRows::PlaceOf(std::string_view word, uint64_t& row) {
  row = rows_;
  KeyUnits units;
  if (!reader_->UnitsOf(word, units)) return {};
  const KeyUnits target = reader_->SortKeyOf(units);
  const std::vector<KeyBlockInfo>& blocks = reader_->keyBlocks();
  // The first block whose last sort key is not below the word holds its place.
  auto it =
      std::lower_bound(blocks.begin(), blocks.end(), target,
                       [](const KeyBlockInfo& b, const KeyUnits& k) { return b.lastSortKey < k; });
  if (it == blocks.end()) return {};
  const size_t block = static_cast<size_t>(it - blocks.begin());
  const std::vector<BlockRows>* rows = nullptr;
  if (ReadFault fault = RowsOfBlock(block, rows); !fault.ok()) return fault;
  auto at = std::lower_bound(rows->begin(), rows->end(), target,
                             [](const BlockRows& r, const KeyUnits& k) { return r.sortKey < k; });
  row = firstRow_[block] + static_cast<uint64_t>(at - rows->begin());
  return {};
}

ReadFault KeyRows::RowStartsWith(uint64_t row, std::string_view text, bool& starts) {
  starts = false;
  KeyUnits units, key;
  if (row >= rows_ || !reader_->UnitsOf(text, units)) return {};
  if (ReadFault fault = KeyAt(row, key); !fault.ok()) return fault;
  const KeyUnits prefix = reader_->SortKeyOf(units);
  const KeyUnits sortKey = reader_->SortKeyOf(key);
  starts = sortKey.compare(0, prefix.size(), prefix) == 0;
  return {};
}

ReadFault KeyRows::KeysAround(uint64_t row, uint64_t before, uint64_t after,
                              std::vector<KeyUnits>& keys) {
  keys.clear();
  const uint64_t first = row > before ? row - before : 0;
  const uint64_t end = std::min(rows_, row + std::min(after, rows_));
  for (uint64_t r = first; r < end; ++r) {
    KeyUnits key;
    if (ReadFault fault = KeyAt(r, key); !fault.ok()) return fault;
    keys.push_back(std::move(key));
  }
  return {};
}

}  // namespace qlx
