// The keys of a dictionary as a list of rows, the way a word list shows them: each distinct
// key once (entries whose sort keys are equal share one row, shown by the first spelling in
// the file), in file order. Rows are read on demand through the key block index: counting
// reads every key block once and keeps only each block's first row, so a file of millions
// of keys costs a few numbers per block, and a row is found from its block's first row.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "reader/qlx_reader.h"

namespace qlx {

class KeyRows {
 public:
  // Counts the rows of `reader`, which must outlive this object. A fault of any key block
  // fails the count.
  [[nodiscard]] ReadFault Count(QlxReader& reader);

  [[nodiscard]] uint64_t size() const { return rows_; }
  // The key of row `row` (< size()): its first spelling in the file.
  [[nodiscard]] ReadFault KeyAt(uint64_t row, KeyUnits& key);
  // The place of `word` (UTF-8) in key order: the first row whose sort key is not below the
  // word's. size() when every key sorts below it, or when the file's code page cannot hold
  // the word.
  [[nodiscard]] ReadFault PlaceOf(std::string_view word, uint64_t& row);
  // Whether the key of `row` begins with `text` (UTF-8) under the file's rules.
  [[nodiscard]] ReadFault RowStartsWith(uint64_t row, std::string_view text, bool& starts);
  // The rows around `row`: up to `before` rows ahead of it and `after` rows from it on.
  [[nodiscard]] ReadFault KeysAround(uint64_t row, uint64_t before, uint64_t after,
                                     std::vector<KeyUnits>& keys);

 private:
  struct BlockRows {
    KeyUnits key, sortKey;
  };
  // The rows that begin in key block `block`, kept for the last block asked for.
  ReadFault RowsOfBlock(size_t block, const std::vector<BlockRows>*& rows);
  [[nodiscard]] size_t BlockOfRow(uint64_t row) const;

  QlxReader* reader_ = nullptr;
  uint64_t rows_ = 0;
  std::vector<uint64_t> firstRow_;  // per key block: the number of rows in the blocks before
  size_t cachedBlock_ = SIZE_MAX;
  std::vector<BlockRows> cached_;
};

}  // namespace qlx
