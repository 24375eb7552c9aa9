// The key section writer. The section is built whole in memory and written only once
// complete.
#include "format/key_section.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "format/block_codec.h"
#include "format/block_pipeline.h"

namespace qlx {
namespace {

// The sort keys in the key block info carry a 16-bit length.
constexpr size_t kMaxSortKeyUnits = std::numeric_limits<uint16_t>::max();
// Room claimed up front for the compressed key blocks; a smaller section claims its own size.
constexpr size_t kKeyBlocksReserve = 5u << 20;

// Key bytes: the units (bytes as they are, or 16-bit little-endian) and one NUL unit.
void AppendKeyBytes(std::vector<uint8_t>& out, std::string_view key) {
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
}

void AppendKeyBytes(std::vector<uint8_t>& out, std::u16string_view key) {
  const size_t at = out.size();
  out.resize(at + 2 * key.size() + 2);
  uint8_t* p = out.data() + at;
  for (const char16_t unit : key) {
    PutLE16(p, unit);
    p += 2;
  }
  p[0] = p[1] = 0;
}

template <class C>
class KeySectionWriter {
 public:
  KeySectionWriter(const ZDBStore_T<C>& store, ConvertProgress& progress,
                   const ProgressCallbackFn& callback)
      : store_(store), entries_(store.entries), progress_(progress), callback_(callback) {}

  WriteResult Write(ByteSink& target) {
    progress_.Clear();
    progress_.total = entries_.size();
    // Nothing to index: no section at all rather than one that readers cannot search.
    if (entries_.empty()) return WriteResult::CompressionFailed;
    const WriteResult keys = CheckSortKeys();
    if (keys != WriteResult::Success) return keys;
    (void)Report();  // the first report only shows the stage; a stop is honoured after a block

    section_.assign(kKeyHeaderSize, 0);
    CutBlocks();
    keyBlocks_.reserve(KeyBlocksBound());
    const WriteResult made = RunBlockPipeline(
        blockEnds_.size(), store_.threads, [this](PipelineBlock& block) { Gather(block); },
        [this](PipelineBlock& block) { return Append(block); }, {}, store_.compression);
    if (made != WriteResult::Success) return made;
    if (!FinishSection()) return WriteResult::CompressionFailed;
    return WriteSection(target);
  }

 private:
  bool Report() { return callback_ ? callback_(progress_) : false; }

  WriteResult CheckSortKeys() {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].sortKey.size() > kMaxSortKeyUnits) {
        progress_.position = i;
        progress_.currentEntry = &entries_[i];
        return WriteResult::KeyTooLong;
      }
    }
    return WriteResult::Success;
  }

  void CutBlocks() {
    for (size_t first = 0; first < entries_.size();) {
      first = store_.NextKeyBlockEnd(first);
      blockEnds_.push_back(first);
    }
  }

  // The compressed key blocks take at most their raw bytes plus one block header each (a
  // block that deflate would enlarge is stored); the sum is only counted up to the reserve.
  size_t KeyBlocksBound() const {
    size_t bound = kBlockHeaderSize * blockEnds_.size();
    for (size_t i = 0; i < entries_.size() && bound < kKeyBlocksReserve; ++i)
      bound += sizeof(uint64_t) + (entries_[i].key.size() + 1) * sizeof(C);
    return std::min(bound, kKeyBlocksReserve);
  }

  void Gather(PipelineBlock& block) {
    block.firstEntry = block.index == 0 ? 0 : blockEnds_[block.index - 1];
    block.endEntry = blockEnds_[block.index];
    block.raw.reserve(size_t{store_.keyBlockSize} + 10240);
    for (size_t i = block.firstEntry; i < block.endEntry; ++i) {
      AppendBE64(block.raw, entries_[i].recordOffset);
      AppendKeyBytes(block.raw, entries_[i].key);
    }
    // The cutting walk looks at the next entry before it closes a block, unless the block
    // was already full or no entry was left; the progress record shows the last one looked at.
    const bool full = block.raw.size() >= store_.keyBlockSize;
    block.currentEntry =
        (full || block.endEntry == entries_.size()) ? block.endEntry - 1 : block.endEntry;
  }

  WriteResult Append(PipelineBlock& block) {
    progress_.position = block.currentEntry;
    progress_.currentEntry = &entries_[block.currentEntry];
    if (block.status != WriteResult::Success) return block.status;
    AppendInfoRecord(block);
    keyBlocks_.insert(keyBlocks_.end(), block.packed.begin(), block.packed.end());
    progress_.originalSize += block.rawSize;
    progress_.compressedSize += block.packed.size();
    return Report() ? WriteResult::Interrupted : WriteResult::Success;
  }

  // Entry count, first and last sort key (16-bit length in units, then key bytes),
  // compressed size, decompressed size.
  void AppendInfoRecord(const PipelineBlock& block) {
    const std::basic_string_view<C> first = entries_[block.firstEntry].sortKey;
    const std::basic_string_view<C> last = entries_[block.endEntry - 1].sortKey;
    AppendBE64(info_, block.endEntry - block.firstEntry);
    AppendBE16(info_, static_cast<uint16_t>(first.size()));
    AppendKeyBytes(info_, first);
    AppendBE16(info_, static_cast<uint16_t>(last.size()));
    AppendKeyBytes(info_, last);
    AppendBE64(info_, block.packed.size());
    AppendBE64(info_, block.rawSize);
  }

  bool FinishSection() {
    std::vector<uint8_t> infoBlock;
    if (!CompressBlock(info_.data(), info_.size(), kBlockZlib, infoBlock, store_.compression)) {
      return false;
    }
    progress_.compressedSize += infoBlock.size();
    uint8_t* header = section_.data();
    PutBE64(header + kKeyBlockCountAt, blockEnds_.size());
    PutBE64(header + kKeyEntryCountAt, entries_.size());
    PutBE64(header + kKeyInfoSizeAt, info_.size());
    PutBE64(header + kKeyInfoPackedSizeAt, infoBlock.size());
    PutBE64(header + kKeyBlocksSizeAt, keyBlocks_.size());
    PutBE32(header + kKeyChecksumAt, Adler32(header, kKeyChecksumAt));
    section_.insert(section_.end(), infoBlock.begin(), infoBlock.end());
    return true;
  }

  WriteResult WriteSection(ByteSink& target) const {
    const bool headWritten = target.Write(section_.data(), section_.size());
    const bool blocksWritten = target.Write(keyBlocks_.data(), keyBlocks_.size());
    return headWritten && blocksWritten ? WriteResult::Success : WriteResult::WriteFailed;
  }

  const ZDBStore_T<C>& store_;
  const std::deque<ZDBRecord_T<C>>& entries_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::vector<size_t> blockEnds_;   // one past the last entry of each key block
  std::vector<uint8_t> section_;    // header, then the compressed info
  std::vector<uint8_t> keyBlocks_;  // the compressed key blocks
  std::vector<uint8_t> info_;       // the key block info, uncompressed
};

}  // namespace

template <class C>
WriteResult WriteKeySection(const ZDBStore_T<C>& store, ByteSink& target, ConvertProgress& progress,
                            const ProgressCallbackFn& callback) {
  try {
    return KeySectionWriter<C>(store, progress, callback).Write(target);
  } catch (...) {  // the buffers could not be allocated (or the callback threw)
    return WriteResult::OutOfMemory;
  }
}

template WriteResult WriteKeySection(const ZDBStore_T<char>&, ByteSink&, ConvertProgress&,
                                     const ProgressCallbackFn&);
template WriteResult WriteKeySection(const ZDBStore_T<char16_t>&, ByteSink&, ConvertProgress&,
                                     const ProgressCallbackFn&);

}  // namespace qlx
