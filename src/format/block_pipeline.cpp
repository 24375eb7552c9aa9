// Ordered block pipeline: cut on the calling thread, compress on workers, append in order.
// Blocks are independent, so compressing them in parallel gives the same bytes as one by one.
#include "format/block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "format/block_codec.h"

namespace qlx {
namespace {

constexpr unsigned kMaxThreads = 256;

void GatherSafely(const GatherBlockFn& gather, PipelineBlock& block) {
  block.status = WriteResult::Success;
  block.raw.clear();
  block.packed.clear();
  try {
    gather(block);
  } catch (...) {  // a buffer that could not grow, or a failing allocation in the callee
    block.status = WriteResult::OutOfMemory;
  }
  block.rawSize = block.raw.size();
}

void CompressSafely(PipelineBlock& block, BlockEncoder& encoder) {
  if (block.status != WriteResult::Success) return;
  try {
    if (!encoder.Encode(block.raw.data(), block.raw.size(), kBlockZlib, block.packed)) {
      block.status = WriteResult::CompressionFailed;
    }
  } catch (...) {
    block.status = WriteResult::CompressionFailed;
  }
}

WriteResult AppendSafely(const AppendBlockFn& append, PipelineBlock& block) {
  WriteResult result;
  try {
    result = append(block);
  } catch (...) {
    result = WriteResult::OutOfMemory;
  }
  // A failed block never counts as appended, whatever the callee answered.
  if (result == WriteResult::Success && block.status != WriteResult::Success) result = block.status;
  return result;
}

WriteResult RunInline(size_t blockCount, const GatherBlockFn& gather, const AppendBlockFn& append,
                      std::vector<uint8_t> spare, Compression compression) {
  PipelineBlock block;
  block.raw = std::move(spare);
  BlockEncoder encoder(compression);
  for (size_t i = 0; i < blockCount; ++i) {
    block.index = i;
    GatherSafely(gather, block);
    CompressSafely(block, encoder);
    const WriteResult result = AppendSafely(append, block);
    if (result != WriteResult::Success) return result;
  }
  return WriteResult::Success;
}

struct Slot {
  PipelineBlock block;
  bool done = false;  // guarded by the pool's mutex
};

// Worker threads that compress the slots handed to them. The destructor stops and joins
// them; a slot being compressed is finished first, queued ones are dropped.
class CompressPool {
 public:
  CompressPool(unsigned count, Compression compression) : compression_(compression) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (...) {  // no more threads to be had: go on with those already running
        break;
      }
    }
  }
  ~CompressPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    workCv_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  CompressPool(const CompressPool&) = delete;
  CompressPool& operator=(const CompressPool&) = delete;

  [[nodiscard]] size_t size() const { return workers_.size(); }

  void Submit(Slot* slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(slot);
    }
    workCv_.notify_one();
  }

  void MarkDone(Slot* slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot->done = true;
  }

  void WaitDone(Slot* slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    doneCv_.wait(lock, [slot] { return slot->done; });
  }

 private:
  void Work() {
    BlockEncoder encoder(compression_);  // one deflate state for all of this thread's blocks
    while (true) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      CompressSafely(slot->block, encoder);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->done = true;
      }
      doneCv_.notify_all();
    }
  }

  const Compression compression_;
  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::deque<Slot*> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

WriteResult RunParallel(size_t blockCount, CompressPool& pool,
                        std::deque<std::unique_ptr<Slot>>& inFlight, const GatherBlockFn& gather,
                        const AppendBlockFn& append, std::vector<uint8_t> spare) {
  // Enough blocks in flight to keep every worker busy while the calling thread cuts and
  // appends, and no more: memory stays a few blocks whatever the section's size.
  const size_t maxInFlight = 2 * pool.size() + 1;
  std::vector<std::vector<uint8_t>> freeBuffers;
  freeBuffers.push_back(std::move(spare));
  size_t next = 0;
  bool gathering = true;
  while (true) {
    while (gathering && next < blockCount && inFlight.size() < maxInFlight) {
      auto slot = std::make_unique<Slot>();
      slot->block.index = next++;
      if (!freeBuffers.empty()) {
        slot->block.raw = std::move(freeBuffers.back());
        freeBuffers.pop_back();
      }
      GatherSafely(gather, slot->block);
      Slot* raw = slot.get();
      inFlight.push_back(std::move(slot));
      if (raw->block.status == WriteResult::Success) {
        pool.Submit(raw);
      } else {
        gathering = false;  // the blocks before it are still appended, then it reports
        pool.MarkDone(raw);
      }
    }
    if (inFlight.empty()) return WriteResult::Success;
    Slot* front = inFlight.front().get();
    pool.WaitDone(front);
    const WriteResult result = AppendSafely(append, front->block);
    if (result != WriteResult::Success) return result;
    freeBuffers.push_back(std::move(front->block.raw));
    inFlight.pop_front();
  }
}

}  // namespace

unsigned ResolveThreadCount(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  return std::clamp(threads, 1u, kMaxThreads);
}

WriteResult RunBlockPipeline(size_t blockCount, unsigned threads, const GatherBlockFn& gather,
                             const AppendBlockFn& append, std::vector<uint8_t> spare,
                             Compression compression) {
  const unsigned workers = ResolveThreadCount(threads);
  if (workers == 1 || blockCount <= 1) {
    return RunInline(blockCount, gather, append, std::move(spare), compression);
  }
  try {
    // Declared before the pool, so the pool (and its workers) is gone before the slots.
    std::deque<std::unique_ptr<Slot>> inFlight;
    CompressPool pool(static_cast<unsigned>(std::min<size_t>(workers, blockCount)), compression);
    if (pool.size() == 0) {
      return RunInline(blockCount, gather, append, std::move(spare), compression);
    }
    return RunParallel(blockCount, pool, inFlight, gather, append, std::move(spare));
  } catch (...) {  // bookkeeping that could not be allocated
    return WriteResult::OutOfMemory;
  }
}

}  // namespace qlx
