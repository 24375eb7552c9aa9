// The entry store: key order, record offsets and the key-block and record-block cutting
// rules.
#include "format/entry_store.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>
#include <string_view>
#include <type_traits>
#include <utility>


namespace qlx {
namespace {

// Key order: unit by unit as unsigned numbers (bytes 0..255, or 16-bit units), the first
// differing unit decides, and a key that is a prefix of the other comes first.
template <class C>
bool SortKeyBefore(const std::basic_string<C>& a, const std::basic_string<C>& b) {
  using U = std::make_unsigned_t<C>;
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](C x, C y) { return static_cast<U>(x) < static_cast<U>(y); });
}

// Moves entries[order[i]] to position i for every i, following each cycle of the
// permutation once, so only one entry is ever held aside. `order` is used up.
template <class Entry, class Index>
void PermuteInPlace(std::vector<Entry>& entries, std::vector<Index>& order) {
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Entry held = std::move(entries[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      entries[at] = std::move(entries[from]);
      order[at] = static_cast<Index>(at);
      at = from;
    }
    entries[at] = std::move(held);
    order[at] = static_cast<Index>(at);
  }
}

// The first units of a sort key packed big-endian into 64 bits, a shorter key padded with
// zero: when two prefixes differ, their integer order is the keys' order.
template <class C>
uint64_t SortPrefix(const std::basic_string<C>& key) {
  using U = std::make_unsigned_t<C>;
  constexpr size_t kUnits = sizeof(uint64_t) / sizeof(C);
  uint64_t prefix = 0;
  for (size_t i = 0; i < kUnits; ++i) {
    prefix <<= 8 * sizeof(C);
    if (i < key.size()) prefix |= static_cast<U>(key[i]);
  }
  return prefix;
}

template <class Index>
struct SortSlot {
  uint64_t prefix;
  Index index;
};

// Stable sort of the entries by sort key. The big records are not shuffled by the sort
// itself: (prefix, index) slots are sorted, with the whole keys compared only when the
// prefixes are equal and the reading order deciding between equal keys, and the entries are
// then moved once each.
template <class Index, class C>
void SortByIndex(std::vector<ZDBRecord_T<C>>& entries) {
  std::vector<SortSlot<Index>> slots(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    slots[i] = {SortPrefix(entries[i].sortKey), static_cast<Index>(i)};
  }
  std::sort(slots.begin(), slots.end(), [&entries](const SortSlot<Index>& a, const SortSlot<Index>& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = entries[a.index].sortKey.compare(entries[b.index].sortKey);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  std::vector<Index> order(entries.size());
  for (size_t i = 0; i < slots.size(); ++i) order[i] = slots[i].index;
  std::vector<SortSlot<Index>>().swap(slots);
  PermuteInPlace(entries, order);
}

template <class C>
void SortEntries(std::vector<ZDBRecord_T<C>>& entries) {
  try {
    if (entries.size() <= std::numeric_limits<uint32_t>::max()) {
      SortByIndex<uint32_t>(entries);
    } else {
      SortByIndex<size_t>(entries);
    }
  } catch (const std::bad_alloc&) {
    // No room for the index vector: sort the records themselves. std::stable_sort needs no
    // memory of its own to succeed (it falls back to an in-place merge).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZDBRecord_T<C>& a, const ZDBRecord_T<C>& b) {
                       return SortKeyBefore(a.sortKey, b.sortKey);
                     });
  }
}

}  // namespace

template <class C>
void ZDBStore_T<C>::SetBlockSizes(uint32_t keyBlockBytes, uint32_t recordBlockBytes) {
  keyBlockSize = keyBlockBytes;
  recordBlockSize = recordBlockBytes;
}

template <class C>
void ZDBStore_T<C>::Prepare(std::u16string text) {
  headerText = std::move(text);
  SortEntries(entries);
  // The record stream is every content in key order, without gaps.
  uint64_t offset = 0;
  for (ZDBRecord_T<C>& entry : entries) {
    entry.recordOffset = offset;
    offset += entry.contentSize;
  }
}

template <class C>
void ZDBStore_T<C>::Clear() {
  std::vector<ZDBRecord_T<C>>().swap(entries);  // gives the memory back, not only the entries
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

template struct ZDBRecord_T<char>;
template struct ZDBRecord_T<char16_t>;
template class ZDBStore_T<char>;
template class ZDBStore_T<char16_t>;

}  // namespace qlx
