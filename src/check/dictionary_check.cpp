// The whole-file check. Links need every key before the first content is read, so the key
// blocks are read first into a set of sort-key hashes; then each entry's content is read
// once. Both passes run on threads that each take a run of key blocks and decode their own
// blocks; their findings are joined in file order. Repeated entries: copies that follow each
// other are compared as they are read, and any other entries whose hashes of key and content
// collide are read again and compared byte for byte.
#include "check/dictionary_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "common/byte_order.h"
#include "common/utf.h"
#include "layout/block_decoder.h"
#include "text/code_page.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// A 64-bit hash of bytes (MurmurHash64A's mixing), continuing from `seed`.
uint64_t HashBytes(const void* data, size_t size, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (size * m);
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < size; ++i) tail |= uint64_t{p[i]} << (8 * i);
  if (size > 0) {
    h ^= tail;
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t HashUnits(const KeyUnits& units) {
  return HashBytes(units.data(), units.size() * sizeof(char16_t), 0x9e3779b97f4a7c15ULL);
}

// One entry of a decoded key block: its record offset and its key's stored bytes (code
// units of the file's width, no terminator), which live as long as the block's bytes.
struct KeyRef {
  uint64_t recordOffset = 0;
  std::string_view stored;
};

// Splits a decoded key block as SplitKeyBlock does, with the same checks, into views of its
// bytes rather than copies: BE64 record offset, key units, NUL unit, `count` times.
std::string SplitKeyViews(const std::vector<uint8_t>& bytes, uint64_t count, unsigned unitSize,
                          std::vector<KeyRef>& out) {
  out.clear();
  if (count > bytes.size() / (8 + unitSize)) return "holds fewer entries than listed";
  const char* base = reinterpret_cast<const char*>(bytes.data());
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 8) return "entry " + std::to_string(i) + " cut short";
    const uint64_t offset = GetBE64(bytes.data() + at);
    at += 8;
    size_t end = at;
    while (end + unitSize <= bytes.size() &&
           !(bytes[end] == 0 && (unitSize == 1 || bytes[end + 1] == 0)))
      end += unitSize;
    if (end + unitSize > bytes.size())
      return "entry " + std::to_string(i) + " key has no terminator";
    out.push_back({offset, std::string_view(base + at, end - at)});
    at = end + unitSize;
  }
  if (at != bytes.size())
    return std::to_string(bytes.size() - at) + " bytes after the last listed entry";
  return {};
}

// A key's stored bytes as the reader's code units.
KeyUnits UnitsOfStoredKey(std::string_view stored, unsigned unitSize) {
  KeyUnits units(stored.size() / unitSize, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(stored.data()) + i * unitSize;
    units[i] = unitSize == 2 ? static_cast<char16_t>(p[0] | (p[1] << 8)) : char16_t{p[0]};
  }
  return units;
}

// A key block or record block decoded on a worker thread (QlxReader's own cache is for one
// thread), kept until the next one is asked for.
class BlockDecoder {
 public:
  explicit BlockDecoder(const QlxReader& reader) : reader_(reader) {}

  // The entries of key block `index`, valid until the next call.
  ReadFault Keys(size_t index, std::vector<KeyRef>& out) {
    const KeyBlockInfo& block = reader_.keyBlocks()[index];
    std::string what = Decode(block.fileOffset, block.compressedSize, block.decodedSize, keys_);
    if (what.empty()) what = SplitKeyViews(keys_, block.entryCount, reader_.header().unitSize, out);
    if (!what.empty()) return Fault("key block " + std::to_string(index), block.fileOffset, what);
    return {};
  }

  // The `size` bytes of the record stream at `offset` (checked against the stream): a view
  // into the decoded block when they lie in one, else joined in `joined`.
  ReadFault View(uint64_t offset, uint64_t size, std::vector<uint8_t>& joined,
                 std::string_view& out) {
    const auto& blocks = reader_.recordBlocks();
    if (recordIndex_ != SIZE_MAX && offset >= blocks[recordIndex_].streamOffset &&
        offset - blocks[recordIndex_].streamOffset + size <= record_.size()) {
      out = std::string_view(reinterpret_cast<const char*>(record_.data()) +
                                 (offset - blocks[recordIndex_].streamOffset),
                             static_cast<size_t>(size));
      return {};
    }
    if (ReadFault fault = Content(offset, size, joined); !fault.ok()) return fault;
    out = std::string_view(reinterpret_cast<const char*>(joined.data()), joined.size());
    return {};
  }

  ReadFault Content(uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
    out.clear();
    const auto& blocks = reader_.recordBlocks();
    auto it =
        std::upper_bound(blocks.begin(), blocks.end(), offset,
                         [](uint64_t v, const RecordBlockInfo& b) { return v < b.streamOffset; });
    size_t index = it == blocks.begin() ? 0 : static_cast<size_t>(it - blocks.begin()) - 1;
    while (out.size() < size) {
      if (ReadFault fault = Record(index); !fault.ok()) return fault;
      const uint64_t from = offset + out.size() - blocks[index].streamOffset;
      const uint64_t take = std::min<uint64_t>(size - out.size(), record_.size() - from);
      out.insert(out.end(), record_.begin() + static_cast<ptrdiff_t>(from),
                 record_.begin() + static_cast<ptrdiff_t>(from + take));
      ++index;
    }
    return {};
  }

 private:
  std::string Decode(uint64_t at, uint64_t size, uint64_t decoded, std::vector<uint8_t>& out) {
    if (!reader_.source().Read(at, static_cast<size_t>(size), packed_))
      return "cannot read the block";
    return DecodeBlock(packed_.data(), packed_.size(), decoded, out);
  }

  ReadFault Record(size_t index) {
    if (index == recordIndex_) return {};
    const RecordBlockInfo& block = reader_.recordBlocks()[index];
    recordIndex_ = SIZE_MAX;
    if (std::string what =
            Decode(block.fileOffset, block.compressedSize, block.decodedSize, record_);
        !what.empty())
      return Fault("record block " + std::to_string(index), block.fileOffset, what);
    recordIndex_ = index;
    return {};
  }

  const QlxReader& reader_;
  std::vector<uint8_t> packed_, keys_, record_;
  size_t recordIndex_ = SIZE_MAX;
};

// Runs `work(first, last, slot)` over runs of `count` blocks on up to `threads` threads, one
// run per thread in block order; slot is the run's number.
void ForRuns(size_t count, unsigned threads,
             const std::function<void(size_t, size_t, size_t)>& work) {
  const size_t runs = std::max<size_t>(1, std::min<size_t>(threads, count));
  std::vector<std::thread> pool;
  for (size_t r = 1; r < runs; ++r)
    pool.emplace_back([&, r] { work(count * r / runs, count * (r + 1) / runs, r); });
  work(0, count / runs, 0);
  for (std::thread& thread : pool) thread.join();
}

// The first fault of a list in run order.
ReadFault FirstFault(const std::vector<ReadFault>& faults) {
  for (const ReadFault& fault : faults)
    if (!fault.ok()) return fault;
  return {};
}

// Hashes spread evenly, so their top bits cut them into buckets of about one each: a
// counting sort by those bits groups a list of them in linear time, and equal hashes meet in
// the same small bucket.
class HashBuckets {
 public:
  // Groups items 0..count-1 by the top bits of hashOf(item); `order` receives the items
  // bucket by bucket.
  template <class HashOf>
  void Build(size_t count, const HashOf& hashOf, std::vector<uint32_t>& order) {
    unsigned bits = 1;  // at least two buckets: a shift by 64 is not defined
    while (bits < 32 && (uint64_t{1} << bits) < count) ++bits;
    shift_ = 64 - bits;
    start_.assign((size_t{1} << bits) + 1, 0);
    for (size_t i = 0; i < count; ++i) ++start_[Bucket(hashOf(i)) + 1];
    for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
    order.assign(count, 0);
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (size_t i = 0; i < count; ++i) order[next[Bucket(hashOf(i))]++] = static_cast<uint32_t>(i);
  }

  [[nodiscard]] size_t Bucket(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  [[nodiscard]] size_t Buckets() const { return start_.empty() ? 0 : start_.size() - 1; }
  [[nodiscard]] uint64_t Begin(size_t bucket) const { return start_[bucket]; }
  [[nodiscard]] uint64_t End(size_t bucket) const { return start_[bucket + 1]; }

 private:
  unsigned shift_ = 63;
  std::vector<uint32_t> start_;  // items are counted in 32 bits: CheckDictionary sees to it
};

// Hashes of sort keys under the file's rules, as QlxReader::UnitsOf and SortKeyOf make them
// (the file's code page, folding unless keys keep their case, stripping when StripKey is
// set), without their intermediate copies: 8-bit sort keys are hashed as bytes, UTF-16 ones
// as units.
class SortKeyHasher {
 public:
  explicit SortKeyHasher(const QlxReader& reader)
      : codePage_(reader.header().codePage),
        fold_(!reader.header().keyCaseSensitive),
        strip_(reader.header().stripKey),
        wide_(reader.header().unitSize == 2) {}

  // A key as stored (code units of the file's width).
  uint64_t OfStored(std::string_view stored) {
    if (!wide_) return OfBytes(stored);
    units_.resize(stored.size() / 2);
    for (size_t i = 0; i < units_.size(); ++i)
      units_[i] = static_cast<char16_t>(static_cast<uint8_t>(stored[2 * i]) |
                                        (static_cast<uint8_t>(stored[2 * i + 1]) << 8));
    return HashUnits(MakeSortKey<char16_t>(units_, codePage_, fold_, strip_));
  }

  // False when the file's code page cannot hold `word` (UTF-8).
  bool OfWord(std::string_view word, uint64_t& hash) {
    if (wide_) {
      hash = HashUnits(MakeSortKey<char16_t>(Utf8ToUtf16(word), codePage_, fold_, strip_));
      return true;
    }
    if (codePage_ == 65001) {
      hash = OfBytes(word);
      return true;
    }
    if (!FromWide(Utf8ToUtf16(word), codePage_, bytes_)) return false;
    hash = OfBytes(bytes_);
    return true;
  }

 private:
  uint64_t OfBytes(std::string_view bytes) const {
    const std::string sortKey = MakeSortKey<char>(bytes, codePage_, fold_, strip_);
    return HashBytes(sortKey.data(), sortKey.size(), kSortKeySeed);
  }

  static constexpr uint64_t kSortKeySeed = 0x5bd1e9955bd1e995ULL;
  int32_t codePage_;
  bool fold_, strip_, wide_;
  std::string bytes_;
  std::u16string units_;
};

// The sort keys of every key, as a set of hashes: a word whose sort key's hash is absent
// matches no key. Two different sort keys share a 64-bit hash with odds of about one in 10^12 for a
// few million keys and links. Also keeps each key block's first record offset, where the
// last content of the block before it ends.
class KeyTable {
 public:
  ReadFault Load(const QlxReader& reader, unsigned threads) {
    const size_t blocks = reader.keyBlocks().size();
    firstOffsets_.assign(blocks, 0);
    std::vector<std::vector<uint64_t>> parts(
        std::max<size_t>(1, std::min<size_t>(threads, blocks)));
    std::vector<ReadFault> faults(parts.size());
    ForRuns(blocks, threads, [&](size_t first, size_t last, size_t slot) {
      faults[slot] = LoadRun(reader, first, last, parts[slot]);
    });
    if (ReadFault fault = FirstFault(faults); !fault.ok()) return fault;
    size_t count = 0;
    for (const std::vector<uint64_t>& part : parts) count += part.size();
    // At most half of the slots taken, and a half never full even when every hash falls in
    // it, so that a probe always meets a free slot.
    unsigned bits = 2;
    while (bits < 40 && (uint64_t{1} << bits) < 2 * count + 2) ++bits;
    shift_ = 64 - bits;
    slots_.assign(size_t{1} << bits, 0);
    halfMask_ = (slots_.size() / 2) - 1;
    // Each half of the table takes the hashes whose home slot lies in it, on a thread of its
    // own: probing wraps inside a half, so the two never write the same slot.
    ForRuns(2, threads, [&](size_t first, size_t last, size_t) {
      for (size_t half = first; half < last; ++half)
        for (const std::vector<uint64_t>& part : parts)
          for (uint64_t hash : part)
            if ((Slot(hash == 0 ? 1 : hash) > halfMask_) == (half == 1)) Insert(hash);
    });
    return {};
  }

  // Links are looked up a key block at a time: the slots of all are asked of the memory
  // first, so that their cache misses overlap instead of following one another.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Slot(hash == 0 ? 1 : hash)]);
  }

  // True when some key's sort key has `hash` (SortKeyHasher::OfWord's).
  bool Has(uint64_t hash) const {
    if (slots_.empty()) return false;
    hash = hash == 0 ? 1 : hash;
    for (size_t at = Slot(hash);; at = Next(at)) {
      if (slots_[at] == hash) return true;
      if (slots_[at] == 0) return false;
    }
  }

  // Drops the hashes once every link is looked up; the block ends stay.
  void ReleaseHashes() { std::vector<uint64_t>().swap(slots_); }

  // Where the contents of key block `index` end in the record stream.
  uint64_t EndOfBlock(const QlxReader& reader, size_t index) const {
    return index + 1 < firstOffsets_.size() ? firstOffsets_[index + 1] : reader.recordStreamSize();
  }

 private:
  ReadFault LoadRun(const QlxReader& reader, size_t first, size_t last,
                    std::vector<uint64_t>& out) {
    try {
      BlockDecoder decoder(reader);
      SortKeyHasher hasher(reader);
      std::vector<KeyRef> entries;
      for (size_t b = first; b < last; ++b) {
        if (ReadFault fault = decoder.Keys(b, entries); !fault.ok()) return fault;
        firstOffsets_[b] = entries.front().recordOffset;
        for (const KeyRef& entry : entries) out.push_back(hasher.OfStored(entry.stored));
      }
    } catch (const std::bad_alloc&) {
      return Fault("key block " + std::to_string(first), 0, "out of memory");
    }
    return {};
  }

  // An open-addressing set: a hash's home slot is its top bits (hashes spread evenly), the
  // next free slot after it when taken; 0 marks a free slot, so a hash of 0 is kept as 1. A
  // look-up mostly reads one cache line, where a search of a sorted list would miss the cache
  // at every step.
  size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  // The slot after `at`, within its half of the table.
  size_t Next(size_t at) const { return (at & ~halfMask_) | ((at + 1) & halfMask_); }

  void Insert(uint64_t hash) {
    hash = hash == 0 ? 1 : hash;
    size_t at = Slot(hash);
    while (slots_[at] != 0 && slots_[at] != hash) at = Next(at);
    slots_[at] = hash;
  }

  std::vector<uint64_t> slots_;
  unsigned shift_ = 62;
  size_t halfMask_ = 1;
  std::vector<uint64_t> firstOffsets_;
};

std::string LinkReference(std::string_view word) { return "entry://" + std::string(word); }

// One entry read again: its key, record offset and stored content.
struct EntryCopy {
  uint64_t index = 0, offset = 0;
  KeyUnits key;
  std::vector<uint8_t> content;
};

size_t BlockOf(const QlxReader& reader, uint64_t index) {
  const auto& blocks = reader.keyBlocks();
  auto it = std::upper_bound(blocks.begin(), blocks.end(), index,
                             [](uint64_t i, const KeyBlockInfo& b) { return i < b.firstEntry; });
  return static_cast<size_t>(it - blocks.begin()) - 1;
}

ReadFault ReadEntry(QlxReader& reader, const KeyTable& keys, uint64_t index, EntryCopy& out) {
  const size_t b = BlockOf(reader, index);
  std::shared_ptr<const std::vector<KeyEntry>> entries;
  if (ReadFault fault = reader.LoadKeyBlock(b, entries); !fault.ok()) return fault;
  const size_t i = static_cast<size_t>(index - reader.keyBlocks()[b].firstEntry);
  out.index = index;
  out.offset = (*entries)[i].recordOffset;
  out.key = (*entries)[i].key;
  const uint64_t end =
      i + 1 < entries->size() ? (*entries)[i + 1].recordOffset : keys.EndOfBlock(reader, b);
  if (end < out.offset)
    return Fault("key block " + std::to_string(b), reader.keyBlocks()[b].fileOffset,
                 "entry " + std::to_string(i) + " record offset out of order");
  return reader.ReadContent(out.offset, end - out.offset, out.content);
}

// What one thread finds in its run of key blocks.
struct RunResult {
  std::array<std::vector<Finding>, kFindingKinds> findings;
  std::vector<uint8_t> usedGroups;
  ReadFault fault;
};

// Reads the entries of a run of key blocks and their contents, once each, in file order.
class RunChecker {
 public:
  RunChecker(const QlxReader& reader, const KeyTable& keys, const ArchiveKeys* archive,
             std::vector<uint64_t>& contentHashes, RunResult& out)
      : reader_(reader),
        keys_(keys),
        archive_(archive),
        contentHashes_(contentHashes),
        out_(out),
        decoder_(reader),
        hasher_(reader) {
    if (archive != nullptr) out.usedGroups.assign(archive->GroupCount(), 0);
  }

  ReadFault Run(size_t first, size_t last) {
    std::vector<KeyRef> entries;
    for (size_t b = first; b < last; ++b) {
      if (ReadFault fault = decoder_.Keys(b, entries); !fault.ok()) return fault;
      const uint64_t firstIndex = reader_.keyBlocks()[b].firstEntry;
      for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t end =
            i + 1 < entries.size() ? entries[i + 1].recordOffset : keys_.EndOfBlock(reader_, b);
        const uint64_t offset = entries[i].recordOffset;
        if (end < offset || end > reader_.recordStreamSize())
          return Fault("key block " + std::to_string(b), reader_.keyBlocks()[b].fileOffset,
                       "entry " + std::to_string(i) + " record offset out of order");
        if (ReadFault fault = decoder_.View(offset, end - offset, joined_, content_); !fault.ok())
          return fault;
        Entry(firstIndex + i, entries[i]);
      }
      ResolveLinks();
    }
    return {};
  }

 private:
  void Entry(uint64_t index, const KeyRef& entry) {
    index_ = index;
    entry_ = &entry;
    keyText_.clear();
    contentHashes_[index] = HashBytes(content_.data(), content_.size(),
                                      HashBytes(entry.stored.data(), entry.stored.size(), 0));
    CompareWithSameKey(index, entry);
    if (reader_.header().unitSize == 2)
      Scan(Units<char16_t>());
    else
      Scan(Units<char>());
  }

  // Copies of an entry follow it in a file sorted by key, so the entries of a run of one key
  // are held (up to a bound) and each new one is compared with them here; FindRepeated
  // re-reads only what this does not settle.
  void CompareWithSameKey(uint64_t index, const KeyRef& entry) {
    if (entry.stored != runKey_) {
      runKey_ = entry.stored;
      runFirsts_.clear();
      runBytes_ = 0;
    }
    const uint64_t hash = contentHashes_[index];
    for (const RunEntry& first : runFirsts_) {
      if (first.hash == hash && first.content == content_) {
        Add(FindingKind::RepeatedEntry, "");
        out_.findings[static_cast<size_t>(FindingKind::RepeatedEntry)].back().sameAs = first.index;
        return;
      }
    }
    if (runBytes_ + content_.size() > kRunBytes) return;
    runBytes_ += content_.size();
    runFirsts_.push_back({hash, index, std::string(content_)});
  }

  template <class C>
  void Scan(std::basic_string_view<C> units) {
    if (IsBlankContent(units)) Add(FindingKind::EmptyContent, "");
    ScanContent(units, reader_, scan_);
    for (ContentReference& ref : scan_.references) Reference(ref);
    for (HtmlImbalance& imbalance : scan_.imbalances)
      Add(FindingKind::BrokenHtml, std::move(imbalance.tag));
  }

  // The content as code units without its NUL unit; `units16_` holds the UTF-16 form.
  template <class C>
  std::basic_string_view<C> Units() {
    size_t count = content_.size() / sizeof(C);
    if constexpr (sizeof(C) == 1) {
      if (count > 0 && content_[count - 1] == 0) --count;
      return content_.substr(0, count);
    } else {
      units16_.resize(count);
      for (size_t i = 0; i < count; ++i)
        units16_[i] = static_cast<char16_t>(static_cast<uint8_t>(content_[2 * i]) |
                                            (static_cast<uint8_t>(content_[2 * i + 1]) << 8));
      if (!units16_.empty() && units16_.back() == 0) units16_.pop_back();
      return units16_;
    }
  }

  void Reference(ContentReference& ref) {
    if (ref.kind == ReferenceKind::Link) {
      PendingLink link{index_, entry_, 0, false, std::move(ref.name)};
      link.encodable = hasher_.OfWord(link.word, link.hash);  // else it matches nothing
      if (link.encodable) keys_.Prefetch(link.hash);
      links_.push_back(std::move(link));
      return;
    }
    const int64_t group = archive_ != nullptr ? archive_->GroupOf(ref.name) : -1;
    if (group < 0)
      Add(FindingKind::MissingMedia, std::move(ref.name));
    else
      out_.usedGroups[static_cast<size_t>(group)] = 1;
  }

  // The links of the key block just read, in their order.
  void ResolveLinks() {
    for (PendingLink& link : links_) {
      if (link.encodable && keys_.Has(link.hash)) continue;
      index_ = link.index;
      entry_ = link.entry;
      keyText_.clear();
      Add(FindingKind::BrokenLink, LinkReference(link.word));
    }
    links_.clear();
  }

  void Add(FindingKind kind, std::string reference) {
    if (keyText_.empty())
      keyText_ = reader_.ToUtf8(UnitsOfStoredKey(entry_->stored, reader_.header().unitSize));
    out_.findings[static_cast<size_t>(kind)].push_back(
        {kind, keyText_, index_, std::move(reference), entry_->recordOffset, 0});
  }

  const QlxReader& reader_;
  const KeyTable& keys_;
  const ArchiveKeys* archive_;
  std::vector<uint64_t>& contentHashes_;
  RunResult& out_;
  BlockDecoder decoder_;
  SortKeyHasher hasher_;
  std::string_view content_;     // the entry's stored content
  std::vector<uint8_t> joined_;  // a content that spans record blocks
  std::u16string units16_;
  ContentScan scan_;
  uint64_t index_ = 0;
  const KeyRef* entry_ = nullptr;
  std::string keyText_;
  // An entry link waiting for the end of its key block (`entry` points into that block).
  struct PendingLink {
    uint64_t index = 0;
    const KeyRef* entry = nullptr;
    uint64_t hash = 0;
    bool encodable = false;
    std::string word;
  };
  std::vector<PendingLink> links_;
  // The distinct contents of the current run of one key.
  struct RunEntry {
    uint64_t hash = 0, index = 0;
    std::string content;
  };
  static constexpr size_t kRunBytes = size_t{4} << 20;
  std::string runKey_;  // stored bytes
  std::vector<RunEntry> runFirsts_;
  size_t runBytes_ = 0;
};

class Checker {
 public:
  Checker(QlxReader& reader, const ArchiveKeys* archive, CheckResult& result)
      : reader_(reader), archive_(archive), result_(result) {}

  ReadFault Run(unsigned threads) {
    if (ReadFault fault = keys_.Load(reader_, threads); !fault.ok()) return fault;
    contentHashes_.assign(static_cast<size_t>(reader_.entryCount()), 0);
    const size_t blocks = reader_.keyBlocks().size();
    std::vector<RunResult> runs(std::max<size_t>(1, std::min<size_t>(threads, blocks)));
    ForRuns(blocks, threads, [&](size_t first, size_t last, size_t slot) {
      try {
        RunChecker checker(reader_, keys_, archive_, contentHashes_, runs[slot]);
        runs[slot].fault = checker.Run(first, last);
      } catch (const std::bad_alloc&) {
        runs[slot].fault = Fault("key block " + std::to_string(first), 0, "out of memory");
      }
    });
    std::vector<uint8_t> used(archive_ != nullptr ? archive_->GroupCount() : 0, 0);
    for (RunResult& run : runs) {
      if (!run.fault.ok()) return run.fault;
      for (size_t k = 0; k < kFindingKinds; ++k) {
        auto& all = result_.findings[k];
        all.insert(all.end(), std::make_move_iterator(run.findings[k].begin()),
                   std::make_move_iterator(run.findings[k].end()));
      }
      for (size_t g = 0; g < run.usedGroups.size(); ++g) used[g] |= run.usedGroups[g];
    }
    if (archive_ != nullptr)
      result_.findings[static_cast<size_t>(FindingKind::UnusedFile)] = archive_->Unused(used);
    keys_.ReleaseHashes();
    return FindRepeated(threads);
  }

 private:
  // Entries sharing a hash of key and content form a group. A group whose later members
  // were all matched to its first one during the pass is settled; any other is read again
  // and compared, and its findings replace the pass's.
  ReadFault FindRepeated(unsigned threads) {
    std::vector<Finding>& out = result_.findings[static_cast<size_t>(FindingKind::RepeatedEntry)];
    std::vector<std::pair<uint64_t, uint64_t>> members = SharedHashes(threads);
    std::vector<uint64_t> unsettled;  // indices of the members of unsettled groups
    for (size_t from = 0; from < members.size();) {
      size_t to = from;
      while (to < members.size() && members[to].first == members[from].first) ++to;
      if (!Settled(members, from, to, out))
        for (size_t m = from; m < to; ++m) unsettled.push_back(members[m].second);
      from = to;
    }
    std::sort(unsettled.begin(), unsettled.end());
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const Finding& f) {
                               return std::binary_search(unsettled.begin(), unsettled.end(),
                                                         f.index);
                             }),
              out.end());
    for (size_t from = 0; from < members.size();) {
      size_t to = from;
      while (to < members.size() && members[to].first == members[from].first) ++to;
      if (std::binary_search(unsettled.begin(), unsettled.end(), members[from].second)) {
        if (ReadFault fault = CompareGroup(members, from, to, out); !fault.ok()) return fault;
      }
      from = to;
    }
    std::sort(out.begin(), out.end(),
              [](const Finding& a, const Finding& b) { return a.index < b.index; });
    return {};
  }

  // The entries of every hash held by more than one entry, grouped by hash and in file order
  // within a group.
  std::vector<std::pair<uint64_t, uint64_t>> SharedHashes(unsigned threads) const {
    // The hashes with the top bit clear and those with it set, on a thread each.
    std::array<std::vector<std::pair<uint64_t, uint64_t>>, 2> halves;
    ForRuns(2, threads, [&](size_t first, size_t last, size_t) {
      for (size_t half = first; half < last; ++half) halves[half] = SharedIn(half);
    });
    halves[0].insert(halves[0].end(), halves[1].begin(), halves[1].end());
    return std::move(halves[0]);
  }

  std::vector<std::pair<uint64_t, uint64_t>> SharedIn(size_t half) const {
    std::vector<uint32_t> items;  // entry indices
    for (size_t i = 0; i < contentHashes_.size(); ++i)
      if ((contentHashes_[i] >> 63) == half) items.push_back(static_cast<uint32_t>(i));
    HashBuckets buckets;
    std::vector<uint32_t> order;
    buckets.Build(
        items.size(), [&](size_t k) { return contentHashes_[items[k]] << 1; }, order);
    std::vector<std::pair<uint64_t, uint64_t>> members, bucket;
    for (size_t b = 0; b < buckets.Buckets(); ++b) {
      if (buckets.End(b) - buckets.Begin(b) < 2) continue;
      bucket.clear();
      for (uint64_t k = buckets.Begin(b); k < buckets.End(b); ++k) {
        const uint32_t index = items[order[k]];
        bucket.emplace_back(contentHashes_[index], index);
      }
      std::sort(bucket.begin(), bucket.end());
      for (size_t k = 0; k < bucket.size(); ++k) {
        const bool shared = (k > 0 && bucket[k - 1].first == bucket[k].first) ||
                            (k + 1 < bucket.size() && bucket[k + 1].first == bucket[k].first);
        if (shared) members.push_back(bucket[k]);
      }
    }
    return members;
  }

  // True when every member after the group's first was found, in the pass, to repeat it.
  static bool Settled(const std::vector<std::pair<uint64_t, uint64_t>>& members, size_t from,
                      size_t to, const std::vector<Finding>& found) {
    const uint64_t first = members[from].second;
    for (size_t m = from + 1; m < to; ++m) {
      auto it = std::lower_bound(found.begin(), found.end(), members[m].second,
                                 [](const Finding& f, uint64_t index) { return f.index < index; });
      if (it == found.end() || it->index != members[m].second || it->sameAs != first) return false;
    }
    return true;
  }

  ReadFault CompareGroup(const std::vector<std::pair<uint64_t, uint64_t>>& members, size_t from,
                         size_t to, std::vector<Finding>& out) {
    std::vector<EntryCopy> firsts;  // one per distinct entry of the group
    for (size_t m = from; m < to; ++m) {
      EntryCopy copy;
      if (ReadFault fault = ReadEntry(reader_, keys_, members[m].second, copy); !fault.ok())
        return fault;
      auto same = std::find_if(firsts.begin(), firsts.end(), [&](const EntryCopy& f) {
        return f.key == copy.key && f.content == copy.content;
      });
      if (same == firsts.end()) {
        firsts.push_back(std::move(copy));
      } else {
        out.push_back({FindingKind::RepeatedEntry, reader_.ToUtf8(copy.key), copy.index, "",
                       copy.offset, same->index});
      }
    }
    return {};
  }

  QlxReader& reader_;
  const ArchiveKeys* archive_;
  CheckResult& result_;
  KeyTable keys_;
  std::vector<uint64_t> contentHashes_;  // by entry index
};

}  // namespace

std::u16string ArchiveKeys::MatchForm(std::u16string name) {
  std::replace(name.begin(), name.end(), u'/', u'\\');
  if (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  return MakeSortKey<char16_t>(name, 1200, true, false);
}

ReadFault ArchiveKeys::Load(QlxReader& archive) {
  for (size_t b = 0; b < archive.keyBlocks().size(); ++b) {
    std::shared_ptr<const std::vector<KeyEntry>> entries;
    if (ReadFault fault = archive.LoadKeyBlock(b, entries); !fault.ok()) return fault;
    for (size_t i = 0; i < entries->size(); ++i) {
      const KeyEntry& entry = (*entries)[i];
      const auto [it, added] =
          groups_.emplace(MatchForm(entry.key), static_cast<uint32_t>(groups_.size()));
      files_.push_back({archive.keyBlocks()[b].firstEntry + i, entry.recordOffset, it->second,
                        archive.ToUtf8(entry.key)});
    }
  }
  return {};
}

bool ArchiveKeys::Holds(std::string_view name) const {
  return groups_.count(MatchForm(Utf8ToUtf16(name))) > 0;
}

int64_t ArchiveKeys::GroupOf(std::string_view name) const {
  const auto it = groups_.find(MatchForm(Utf8ToUtf16(name)));
  return it == groups_.end() ? int64_t{-1} : int64_t{it->second};
}

std::vector<Finding> ArchiveKeys::Unused(const std::vector<uint8_t>& used) const {
  std::vector<Finding> out;
  for (const File& file : files_)
    if (file.group >= used.size() || used[file.group] == 0)
      out.push_back({FindingKind::UnusedFile, file.key, file.index, "", file.offset, 0});
  return out;
}

bool HasEntry(QlxReader& dictionary, std::string_view word) {
  bool found = false;
  const ReadFault fault = dictionary.Lookup(word, [&](const EntryRef&) {
    found = true;
    return false;
  });
  return fault.ok() && found;
}

std::vector<ContentProblem> FindContentProblems(
    const std::vector<uint8_t>& stored, const QlxReader& reader,
    const std::function<bool(std::string_view)>& linkExists,
    const std::function<bool(std::string_view)>& mediaExists) {
  std::vector<ContentProblem> out;
  try {
    ContentScan scan;
    ScanStoredContent(stored, reader, scan);
    for (ContentReference& ref : scan.references) {
      if (ref.kind == ReferenceKind::Link && !linkExists(ref.name))
        out.push_back({FindingKind::BrokenLink, LinkReference(ref.name), ref.at});
      else if (ref.kind == ReferenceKind::Media && !(mediaExists && mediaExists(ref.name)))
        out.push_back({FindingKind::MissingMedia, std::move(ref.name), ref.at});
    }
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

ReadFault CheckDictionary(QlxReader& dictionary, QlxReader* archive, CheckResult& result,
                          unsigned threads) {
  result = CheckResult{};
  result.hasArchive = archive != nullptr;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (dictionary.entryCount() > UINT32_MAX)
    return Fault("key section", dictionary.keySectionOffset() + 8, "too many entries to check");
  try {
    ArchiveKeys keys;
    if (archive != nullptr) {
      if (ReadFault fault = keys.Load(*archive); !fault.ok()) return fault;
    }
    Checker checker(dictionary, archive != nullptr ? &keys : nullptr, result);
    return checker.Run(threads);
  } catch (const std::bad_alloc&) {
    return Fault("file", 0, "out of memory");
  } catch (const std::system_error&) {
    return Fault("file", 0, "cannot start the checking threads");
  }
}

}  // namespace qlx
