// The progress record that every long stage fills, the callback type the stages report
// through, and the integer ratio used for the bar and every compression ratio.
#pragma once

#include <cstdint>
#include <functional>

namespace qlx {

struct ConvertProgress {
  uint64_t total = 0;     // size of the stage's work (bytes, files or entries)
  uint64_t position = 0;  // how much of total is done; after a load failure, the offset reported
  uint64_t originalSize = 0;    // bytes before compression
  uint64_t compressedSize = 0;  // bytes after compression
  // The entry being processed: a `const ZDBRecord_T<C>*` of the job's code unit type.
  const void* currentEntry = nullptr;

  void Clear() { *this = ConvertProgress{}; }
};

// Called by the stages at their reporting points; returns true when the stage must stop.
using ProgressCallbackFn = std::function<bool(const ConvertProgress&)>;

// (a * 100) / b in unsigned 64-bit arithmetic, truncated to 32 bits. A base of 0 gives 0.
[[nodiscard]] inline uint32_t Percent(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  return static_cast<uint32_t>((a * 100) / b);
}

}  // namespace qlx
