// Contents made again at write time: sources whose contents are converted (tab-separated
// text, dictd, StarDict, ...) keep only where each content lies; the record section writer
// asks the store's producer for an entry's bytes when it gathers the entry's record block.
#pragma once

#include <cstdint>
#include <vector>

#include "format/entry_store.h"

namespace qlx {

template <class C>
class ContentProducer {
 public:
  virtual ~ContentProducer() = default;
  // Appends the stored bytes of `entry`'s content (its units little-endian and the NUL
  // unit: entry.contentSize bytes) to `out`. False when the source cannot be read again or
  // no longer gives the content it gave when loaded. Called from one thread at a time.
  [[nodiscard]] virtual bool Produce(const ZDBRecord_T<C>& entry, std::vector<uint8_t>& out) = 0;
};

}  // namespace qlx
