// The record section writer: the header and block info are left as room at the start and
// filled in once every block has been streamed out.
#include "format/record_section.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "common/byte_order.h"
#include "format/block_pipeline.h"
#include "format/content_producer.h"
#include "io/read_file.h"
#include "io/source_view.h"
#include "layout/file_layout.h"

namespace qlx {
namespace {

// Claimed before anything is written, so that a build short of memory stops cleanly. A
// record stream smaller than this claims its own size: no block can need more.
constexpr size_t kWorkingBufferSize = 5u << 20;
constexpr size_t kFileReadChunk = 256 * 1024;

// Reads exactly `size` bytes of the resource file at `path` into `out`. A directory counts
// as a file that cannot be opened; a named pipe is read like a file.
bool ReadResourceFile(const std::string& path, size_t size, uint8_t* out) {
  const UniqueFile file = OpenForReading(path, NamedPipe::Open);
  if (!file) return false;
  bool complete = true;
  while (size > 0 && complete) {
    const size_t step = std::min(size, kFileReadChunk);
    complete = std::fread(out, 1, step, file.get()) == step;
    out += step;
    size -= step;
  }
  return complete;
}

template <class C>
class RecordSectionWriter {
 public:
  RecordSectionWriter(const ZDBStore_T<C>& store, std::FILE* source, ConvertProgress& progress,
                      const ProgressCallbackFn& callback)
      : store_(store),
        entries_(store.entries),
        source_(source),
        progress_(progress),
        callback_(callback) {}

  WriteResult Write(ByteSink& target) {
    // Nothing to store: no section rather than one without blocks.
    if (entries_.empty()) return WriteResult::CompressionFailed;
    std::vector<uint8_t> working;
    try {
      working.reserve(
          static_cast<size_t>(std::min<uint64_t>(kWorkingBufferSize, store_.RecordStreamSize())));
      CutBlocks();
      section_.assign(kRecordHeaderSize + kRecordInfoEntrySize * blockEnds_.size(), 0);
    } catch (const std::bad_alloc&) {
      return WriteResult::OutOfMemory;
    }
    progress_.Clear();
    progress_.total = progress_.originalSize = store_.RecordStreamSize();
    PutBE64(section_.data() + kRecordEntryCountAt, entries_.size());

    uint64_t start = 0;
    if (!target.Position(start)) return WriteResult::WriteFailed;
    // The header with zeros where the block count and sizes go, then room for the info.
    if (!target.Write(section_.data(), kRecordHeaderSize) ||
        !target.Skip(section_.size() - kRecordHeaderSize)) {
      return WriteResult::WriteFailed;
    }
    if (source_ != nullptr) view_.emplace(source_, store_.sourceReads);

    const WriteResult written = RunBlockPipeline(
        blockEnds_.size(), store_.threads, [this](PipelineBlock& block) { Gather(block); },
        [this, &target](PipelineBlock& block) { return Append(block, target); }, std::move(working),
        store_.compression);
    if (written != WriteResult::Success) return written;
    return PatchHeader(target, start);
  }

 private:
  void CutBlocks() {
    for (size_t first = 0; first < entries_.size();) {
      first = store_.NextRecordBlockEnd(first);
      blockEnds_.push_back(first);
    }
  }

  void Gather(PipelineBlock& block) {
    block.firstEntry = block.index == 0 ? 0 : blockEnds_[block.index - 1];
    block.endEntry = blockEnds_[block.index];
    if (view_) {
      GatherFromSource(block);
      return;
    }
    if (store_.producer) {
      GatherProduced(block);
      return;
    }
    for (size_t i = block.firstEntry; i < block.endEntry; ++i) {
      block.currentEntry = i;
      if (!AppendContent(entries_[i], block.raw)) {
        block.status = WriteResult::ReadFromFileFailed;
        return;
      }
    }
  }

  // Contents left in the source: the block is laid out first (each content's place follows
  // from contentSize), then the whole block is read with one batch, so that a block costs a
  // few system calls rather than one per entry. The source holds a content without its NUL
  // unit; the zero-filled layout already holds the terminator after each.
  void GatherFromSource(PipelineBlock& block) {
    block.currentEntry = block.firstEntry;  // what the record shows if memory runs out here
    size_t total = 0;
    for (size_t i = block.firstEntry; i < block.endEntry; ++i) total += entries_[i].contentSize;
    block.raw.resize(total);
    requests_.clear();
    uint8_t* out = block.raw.data();
    for (size_t i = block.firstEntry; i < block.endEntry; ++i) {
      const size_t size = entries_[i].contentSize;
      const size_t stored = size >= kTerminatorSize<C> ? size - kTerminatorSize<C> : 0;
      requests_.push_back({entries_[i].sourceOffset, stored, out});
      out += size;
    }
    size_t failed = 0;
    if (view_->ReadMany(requests_, &failed)) {
      block.currentEntry = block.endEntry - 1;
      return;
    }
    // The entry a read one by one would have stopped at.
    block.currentEntry = block.firstEntry + failed;
    block.status = WriteResult::ReadFromFileFailed;
  }

  // Contents made again by the source's producer; one that no longer comes out at its
  // loaded size would shift every later record offset, so it fails the block.
  void GatherProduced(PipelineBlock& block) {
    for (size_t i = block.firstEntry; i < block.endEntry; ++i) {
      block.currentEntry = i;
      const size_t before = block.raw.size();
      if (!store_.producer->Produce(entries_[i], block.raw) ||
          block.raw.size() - before != entries_[i].contentSize) {
        block.status = WriteResult::ReadFromFileFailed;
        return;
      }
    }
  }

  // Appends the entry's contentSize bytes from its content place (memory or resource file).
  bool AppendContent(const ZDBRecord_T<C>& entry, std::vector<uint8_t>& raw) {
    const size_t size = entry.contentSize;
    const size_t at = raw.size();
    raw.resize(at + size);
    uint8_t* out = raw.data() + at;
    if (store_.filePaths.empty()) {
      // Held in memory with its NUL unit. Exactly contentSize bytes go in, so the record
      // offsets of the later entries stay right even if the two were ever to disagree.
      const std::span<const uint8_t> content = store_.ContentOf(entry);
      if (!content.empty()) std::memcpy(out, content.data(), content.size());
      return true;
    }
    return ReadResourceFile(store_.FilePathOf(entry), size, out);
  }

  WriteResult Append(PipelineBlock& block, ByteSink& target) {
    progress_.currentEntry = &entries_[block.currentEntry];
    if (block.status != WriteResult::Success) return block.status;
    uint8_t* info = section_.data() + kRecordHeaderSize + kRecordInfoEntrySize * block.index;
    PutBE64(info, block.packed.size());
    PutBE64(info + 8, block.rawSize);
    if (!target.Write(block.packed.data(), block.packed.size())) return WriteResult::WriteFailed;
    blocksSize_ += block.packed.size();
    progress_.position += block.rawSize;
    progress_.compressedSize += block.packed.size();
    const bool stop = callback_ ? callback_(progress_) : false;
    return stop ? WriteResult::Interrupted : WriteResult::Success;
  }

  // Fills in the block count and sizes, writes header and info over the placeholder, and
  // leaves the target at the end of the section.
  WriteResult PatchHeader(ByteSink& target, uint64_t start) {
    uint8_t* header = section_.data();
    PutBE64(header + kRecordBlockCountAt, blockEnds_.size());
    PutBE64(header + kRecordInfoSizeAt, section_.size() - kRecordHeaderSize);
    PutBE64(header + kRecordBlocksSizeAt, blocksSize_);
    const bool patched = target.WriteAt(start, section_.data(), section_.size());
    return patched ? WriteResult::Success : WriteResult::WriteFailed;
  }

  const ZDBStore_T<C>& store_;
  const std::deque<ZDBRecord_T<C>>& entries_;
  std::FILE* source_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::optional<SourceView> view_;
  std::vector<ReadRequest> requests_;  // one block's reads from the source, reused
  std::vector<size_t> blockEnds_;      // one past the last entry of each record block
  std::vector<uint8_t> section_;       // header and block info
  uint64_t blocksSize_ = 0;
};

}  // namespace

template <class C>
WriteResult WriteRecordSection(const ZDBStore_T<C>& store, std::FILE* source, ByteSink& target,
                               ConvertProgress& progress, const ProgressCallbackFn& callback) {
  try {
    return RecordSectionWriter<C>(store, source, progress, callback).Write(target);
  } catch (...) {  // bookkeeping that could not be allocated (or the callback threw)
    return WriteResult::OutOfMemory;
  }
}

template WriteResult WriteRecordSection(const ZDBStore_T<char>&, std::FILE*, ByteSink&,
                                        ConvertProgress&, const ProgressCallbackFn&);
template WriteResult WriteRecordSection(const ZDBStore_T<char16_t>&, std::FILE*, ByteSink&,
                                        ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
