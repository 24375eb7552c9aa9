// The entry store: key order, record offsets and the key-block and record-block cutting
// rules.
#include "format/entry_store.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>

#include "common/cancel.h"
#include "format/content_producer.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// The first units of a sort key packed big-endian into 64 bits, a shorter key padded with
// zero: when two prefixes differ, their integer order is the keys' order (CompareSortKeys).
template <class C>
uint64_t SortPrefix(std::basic_string_view<C> key) {
  using U = std::make_unsigned_t<C>;
  constexpr size_t kUnits = sizeof(uint64_t) / sizeof(C);
  uint64_t prefix = 0;
  for (size_t i = 0; i < kUnits; ++i) {
    prefix <<= 8 * sizeof(C);
    if (i < key.size()) prefix |= static_cast<U>(key[i]);
  }
  return prefix;
}

// An entry's place in the sort: its key's prefix and its index in reading order.
struct SortSlot {
  uint64_t prefix;
  size_t index;
};

// Moves entries[slots[i].index] to position i for every i, following each cycle of the
// permutation once, so only one entry is ever held aside. The slots' indexes are used up.
template <class Entry>
void PermuteInPlace(std::deque<Entry>& entries, std::vector<SortSlot>& slots) {
  for (size_t start = 0; start < slots.size(); ++start) {
    if (slots[start].index == start) continue;
    Entry held = std::move(entries[start]);
    size_t at = start;
    while (slots[at].index != start) {
      const size_t from = slots[at].index;
      entries[at] = std::move(entries[from]);
      slots[at].index = at;
      at = from;
    }
    entries[at] = std::move(held);
    slots[at].index = at;
  }
}

// Thrown out of a comparison when the stop request is seen, and caught by SortEntries: the
// standard sorts have no other way out. Entries are left in some order, all of them kept.
struct SortStopped {};

// Reads the stop request once every 2^16 comparisons, so that a sort of millions of entries
// stops within milliseconds and the check costs nothing measurable. The sorts copy their
// comparison objects: the count is shared through a pointer.
struct StopCheck {
  const CancelToken* cancel = nullptr;
  uint32_t count = 0;

  void Tick() {
    if (cancel != nullptr && (++count & 0xFFFF) == 0 && cancel->Requested()) throw SortStopped{};
  }
};

// The slots' order: prefix, then the whole sort keys (only when the prefixes are equal), then
// reading order, so that equal keys keep theirs. Not a template over the code unit: one
// instance of the sort serves both widths, the keys being reached through `compareKeys`.
struct SlotOrder {
  int (*compareKeys)(const void* entries, size_t a, size_t b);
  const void* entries;
  StopCheck* stop;

  bool operator()(const SortSlot& a, const SortSlot& b) const {
    stop->Tick();
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = compareKeys(entries, a.index, b.index);
    return order != 0 ? order < 0 : a.index < b.index;
  }
};

template <class C>
int CompareEntryKeys(const void* entries, size_t a, size_t b) {
  const auto& list = *static_cast<const std::deque<ZDBRecord_T<C>>*>(entries);
  return CompareSortKeys<C>(list[a].sortKey, list[b].sortKey);
}

void SortSlots(std::vector<SortSlot>& slots, const SlotOrder& order) {
  std::sort(slots.begin(), slots.end(), order);
}

// Stable sort of the entries by sort key. The big records are not shuffled by the sort
// itself: (prefix, index) slots are sorted, and the entries are then moved once each.
template <class C>
void SortBySlots(std::deque<ZDBRecord_T<C>>& entries, StopCheck& stop) {
  std::vector<SortSlot> slots(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) slots[i] = {SortPrefix(entries[i].sortKey), i};
  SortSlots(slots, SlotOrder{&CompareEntryKeys<C>, &entries, &stop});
  PermuteInPlace(entries, slots);
}

// False when the sort stopped at the request of `cancel` (may be null).
template <class C>
bool SortEntries(std::deque<ZDBRecord_T<C>>& entries, const CancelToken* cancel) {
  StopCheck stop{cancel};
  try {
    try {
      SortBySlots(entries, stop);
    } catch (const std::bad_alloc&) {
      // No room for the slots: sort the records themselves. std::stable_sort needs no memory
      // of its own to succeed (it falls back to an in-place merge).
      std::stable_sort(entries.begin(), entries.end(),
                       [&stop](const ZDBRecord_T<C>& a, const ZDBRecord_T<C>& b) {
                         stop.Tick();
                         return SortKeyLess<C>(a.sortKey, b.sortKey);
                       });
    }
  } catch (const SortStopped&) {
    return false;
  }
  return true;
}

}  // namespace

template <class C>
std::basic_string_view<C> KeyArena<C>::Store(std::basic_string_view<C> units) {
  if (units.empty()) return {};
  if (units.size() > capacity_ - used_) {
    // A new chunk, twice the last one up to full size; a key longer than that gets one of
    // its own size. The rest of the old chunk stays unused.
    const size_t grown = capacity_ == 0 ? kFirstChunkUnits : std::min(capacity_ * 2, kChunkUnits);
    capacity_ = std::max(grown, units.size());
    chunks_.push_back(std::make_unique_for_overwrite<C[]>(capacity_));
    used_ = 0;
  }
  C* at = chunks_.back().get() + used_;
  std::copy(units.begin(), units.end(), at);
  used_ += units.size();
  return {at, units.size()};
}

template <class C>
void KeyArena<C>::Clear() {
  std::vector<std::unique_ptr<C[]>>().swap(chunks_);
  used_ = 0;
  capacity_ = 0;
}

template <class C>
ZDBRecord_T<C>& ZDBStore_T<C>::AddEntry(std::basic_string_view<C> key,
                                        std::basic_string_view<C> sortKey) {
  ZDBRecord_T<C>& entry = entries.emplace_back();
  entry.key = keys.Store(key);
  // Most sort keys equal their keys (no folding or stripping changed them): share the units.
  entry.sortKey = sortKey == key ? entry.key : keys.Store(sortKey);
  return entry;
}

template <class C>
void ZDBStore_T<C>::StoreContent(ZDBRecord_T<C>& entry, const uint8_t* bytes, size_t size) {
  entry.sourceOffset = contents.size();
  entry.contentSize = static_cast<uint32_t>(size);
  contents.insert(contents.end(), bytes, bytes + size);
}

template <class C>
std::span<const uint8_t> ZDBStore_T<C>::ContentOf(const ZDBRecord_T<C>& entry) const {
  if (entry.sourceOffset >= contents.size()) return {};
  const size_t at = static_cast<size_t>(entry.sourceOffset);
  return {contents.data() + at, std::min<size_t>(entry.contentSize, contents.size() - at)};
}

template <class C>
void ZDBStore_T<C>::SetFilePath(ZDBRecord_T<C>& entry, std::string path) {
  entry.sourceOffset = filePaths.size();
  filePaths.push_back(std::move(path));
}

template <class C>
const std::string& ZDBStore_T<C>::FilePathOf(const ZDBRecord_T<C>& entry) const {
  static const std::string kNone;
  return entry.sourceOffset < filePaths.size() ? filePaths[entry.sourceOffset] : kNone;
}

template <class C>
void ZDBStore_T<C>::SetBlockSizes(uint32_t keyBlockBytes, uint32_t recordBlockBytes) {
  keyBlockSize = keyBlockBytes;
  recordBlockSize = recordBlockBytes;
}

template <class C>
bool ZDBStore_T<C>::Prepare(std::u16string text, const CancelToken* cancel) {
  headerText = std::move(text);
  if (!SortEntries(entries, cancel)) return false;
  // The record stream is every content in key order, without gaps.
  uint64_t offset = 0;
  for (ZDBRecord_T<C>& entry : entries) {
    entry.recordOffset = offset;
    offset += entry.contentSize;
  }
  return true;
}

template <class C>
void ZDBStore_T<C>::Clear() {
  std::deque<ZDBRecord_T<C>>().swap(entries);  // gives the memory back, not only the entries
  keys.Clear();
  std::vector<uint8_t>().swap(contents);
  std::vector<std::string>().swap(filePaths);
  producer.reset();
}

template <class C>
uint64_t ZDBStore_T<C>::RecordStreamSize() const {
  if (entries.empty()) return 0;
  return entries.back().recordOffset + entries.back().contentSize;
}

// A key entry is 8 offset bytes, the key's units and one NUL unit. The fit test leaves the
// terminator out, so a block may end up to one unit over keyBlockSize.
template <class C>
size_t ZDBStore_T<C>::NextKeyBlockEnd(size_t first) const {
  const size_t count = entries.size();
  if (first >= count) return count;
  uint64_t blockBytes = 0;
  size_t next = first;
  while (next < count) {
    const uint64_t cost = 8 + uint64_t{entries[next].key.size()} * kTerminatorSize<C>;
    // An empty block always takes its first entry, however large, so every block has one.
    if (next != first && (blockBytes >= keyBlockSize || blockBytes + cost > keyBlockSize)) break;
    blockBytes += cost + kTerminatorSize<C>;
    ++next;
  }
  return next;
}

// Record blocks never split a content; a content larger than the block size forms a block
// of its own.
template <class C>
size_t ZDBStore_T<C>::NextRecordBlockEnd(size_t first) const {
  const size_t count = entries.size();
  if (first >= count) return count;
  uint64_t accumulated = entries[first].contentSize;
  size_t next = first + 1;
  while (accumulated < recordBlockSize && next < count) {
    const uint64_t size = entries[next].contentSize;
    if (accumulated != 0 && accumulated + size > recordBlockSize) break;
    accumulated += size;
    ++next;
  }
  return next;
}

template class KeyArena<char>;
template class KeyArena<char16_t>;
template struct ZDBRecord_T<char>;
template struct ZDBRecord_T<char16_t>;
template class ZDBStore_T<char>;
template class ZDBStore_T<char16_t>;

}  // namespace qlx
