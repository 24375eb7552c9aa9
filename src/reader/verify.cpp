// Verification: the blocks are inflated by a pool of threads, each taking the next block in
// file order; a block's result keeps only what the checks across blocks need.
#include "reader/verify.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "layout/block_decoder.h"

namespace qlx {
namespace {

std::string Num(uint64_t v) { return std::to_string(v); }

// What a key block tells the checks that span blocks.
struct KeyBlockSummary {
  // Record offsets of the block's first and last entry, filled in by KeyBlock once the block
  // passes its checks.
  uint64_t firstOffset = 0, lastOffset = 0;
};

// Jobs are numbered with the key blocks first and the record blocks after them, so a lower job
// lies earlier in the file and the fault of the lowest job is the first in file order.
class Verifier {
 public:
  explicit Verifier(const QlxReader& reader) : reader_(reader) {
    // Each key block gets its own slot before any thread starts, so threads write summaries
    // without a lock.
    summaries_.resize(reader.keyBlocks().size());
  }

  ReadFault Run(unsigned threads) {
    // The block info order needs no inflation, so it is checked before any thread starts.
    if (ReadFault fault = CheckInfoOrder(); !fault.ok()) return fault;
    const size_t jobs = reader_.keyBlocks().size() + reader_.recordBlocks().size();
    // hardware_concurrency may report 0, hence the floor of 1; the count is then capped by the
    // jobs, so 8 threads for 2 key blocks and 1 record block start 3, and a file with no blocks
    // runs on the calling thread alone.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(jobs, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back([this, jobs] { Work(jobs); });
    Work(jobs);
    for (std::thread& thread : pool) thread.join();
    // Read without the lock, since every worker has been joined.
    if (!firstFault_.ok()) return firstFault_;
    // The check across blocks needs every summary, so it waits until all key blocks have passed.
    if (ReadFault fault = CheckOffsetsAcrossBlocks(); !fault.ok()) return fault;
    const uint64_t size = reader_.source().Size();
    if (reader_.recordSectionEnd() != size)
      return Fault("record section", reader_.recordSectionEnd(),
                   Num(size - reader_.recordSectionEnd()) +
                       " bytes after the end of the file's last section");
    return {};
  }

 private:
  // Blocks are listed in key order: each block's first sort key is not below the previous
  // block's last, and its own first is not above its last.
  ReadFault CheckInfoOrder() const {
    const auto& blocks = reader_.keyBlocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].lastSortKey < blocks[i].firstSortKey ||
          (i > 0 && blocks[i].firstSortKey < blocks[i - 1].lastSortKey))
        return Fault("key block info", reader_.keyInfoOffset(),
                     "record " + Num(i) + ": sort keys out of order");
    }
    return {};
  }

  void Work(size_t jobs) {
    std::vector<uint8_t> packed, bytes;
    // The atomic increment gives each job to exactly one thread, in increasing order; packed and
    // bytes are reused across a thread's jobs.
    for (size_t job = next_++; job < jobs; job = next_++) {
      // Jobs are handed out in increasing order, so once one lies past a known fault all later
      // ones do too; jobs before it still run, as they could hold an earlier fault.
      if (job > failedJob_.load()) return;  // a fault earlier in the file is already known
      ReadFault fault;
      try {
        fault = job < summaries_.size() ? KeyBlock(job, packed, bytes)
                                        : RecordBlock(job - summaries_.size(), packed, bytes);
      } catch (const std::bad_alloc&) {
        fault = Fault("block", 0, "out of memory");
      }
      if (!fault.ok()) Record(job, std::move(fault));
    }
  }

  // The lock makes the comparison and the update one step, so of two faults recorded at once the
  // lower job wins; failedJob_ is atomic so Work can read it without the lock.
  void Record(size_t job, ReadFault fault) {
    std::lock_guard lock(mutex_);
    if (job < failedJob_.load()) {
      failedJob_ = job;
      firstFault_ = std::move(fault);
    }
  }

  std::string Decode(uint64_t at, uint64_t size, uint64_t decoded, std::vector<uint8_t>& packed,
                     std::vector<uint8_t>& bytes) const {
    if (!reader_.source().Read(at, static_cast<size_t>(size), packed))
      return "cannot read the block";
    return DecodeBlock(packed.data(), packed.size(), decoded, bytes);
  }

  ReadFault KeyBlock(size_t index, std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes) {
    const KeyBlockInfo& block = reader_.keyBlocks()[index];
    const std::string part = "key block " + Num(index);
    if (std::string what =
            Decode(block.fileOffset, block.compressedSize, block.decodedSize, packed, bytes);
        !what.empty())
      return Fault(part, block.fileOffset, what);
    std::vector<KeyEntry> entries;
    if (std::string what =
            SplitKeyBlock(bytes, block.entryCount, reader_.header().unitSize, entries);
        !what.empty())
      return Fault(part, block.fileOffset, what);
    // After the loop, previous holds the last entry's sort key, which is then checked against the
    // listed last sort key.
    KeyUnits previous;
    for (size_t i = 0; i < entries.size(); ++i) {
      KeyUnits sortKey = reader_.SortKeyOf(entries[i].key);
      // Equal sort keys in a row are allowed; only a decrease is a fault.
      if (i > 0 && sortKey < previous)
        return Fault(part, block.fileOffset,
                     "entry " + Num(i) + " sorts before the entry before it");
      if (i > 0 && entries[i].recordOffset < entries[i - 1].recordOffset)
        return Fault(part, block.fileOffset, "entry " + Num(i) + " record offset goes backwards");
      if (entries[i].recordOffset > reader_.recordStreamSize())
        return Fault(part, block.fileOffset,
                     "entry " + Num(i) + " record offset " + Num(entries[i].recordOffset) +
                         " lies past the record stream");
      if (i == 0 && sortKey != block.firstSortKey)
        return Fault(part, block.fileOffset, "first entry does not have the listed first sort key");
      previous = std::move(sortKey);
    }
    if (previous != block.lastSortKey)
      return Fault(part, block.fileOffset, "last entry does not have the listed last sort key");
    summaries_[index] = {entries.front().recordOffset, entries.back().recordOffset};
    return {};
  }

  ReadFault RecordBlock(size_t index, std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes) {
    const RecordBlockInfo& block = reader_.recordBlocks()[index];
    // Record blocks feed no check across blocks, so inflating them is their whole check.
    if (std::string what =
            Decode(block.fileOffset, block.compressedSize, block.decodedSize, packed, bytes);
        !what.empty())
      return Fault("record block " + Num(index), block.fileOffset, what);
    return {};
  }

  ReadFault CheckOffsetsAcrossBlocks() const {
    for (size_t i = 1; i < summaries_.size(); ++i) {
      // Together with the checks within each block, this makes the record offsets never decrease
      // across the whole file; the fault is reported as entry 0 of the later block.
      if (summaries_[i].firstOffset < summaries_[i - 1].lastOffset)
        return Fault("key block " + Num(i), reader_.keyBlocks()[i].fileOffset,
                     "entry 0 record offset goes backwards");
    }
    return {};
  }

  const QlxReader& reader_;
  std::vector<KeyBlockSummary> summaries_;
  std::atomic<size_t> next_{0};
  // SIZE_MAX means no fault yet, so every job passes the test in Work until one fails.
  std::atomic<size_t> failedJob_{SIZE_MAX};
  std::mutex mutex_;
  ReadFault firstFault_;
};

}  // namespace

ReadFault VerifyFile(const QlxReader& reader, unsigned threads) {
  try {
    Verifier verifier(reader);
    return verifier.Run(threads);
  } catch (const std::bad_alloc&) {
    return Fault("file", 0, "out of memory");
  } catch (const std::system_error&) {
    return Fault("file", 0, "cannot start the checking threads");
  }
}

}  // namespace qlx
