// The entry store: key order, record offsets, key-block and record-block cutting, Clear and
// the file header writer.
#include "format/entry_store.h"

#include "common/cancel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

template <class C>
std::basic_string<C> Units(std::initializer_list<unsigned> values) {
  std::basic_string<C> s;
  for (unsigned v : values) s.push_back(static_cast<C>(v));
  return s;
}

template <class C>
void AddEntry(ZDBStore_T<C>& store, const std::basic_string<C>& sortKey, uint32_t contentSize,
              int32_t id) {
  std::basic_string<C> key = sortKey;
  key.push_back(static_cast<C>('A' + id % 26));  // keys differ even when sort keys are equal
  ZDBRecord_T<C>& e = store.AddEntry(key, sortKey);
  e.contentSize = contentSize;
  e.lineNumber = id;
  e.sourceOffset = 1000u + static_cast<uint64_t>(id);
}

template <class C>
class EntryStoreTest : public ::testing::Test {};
using CodeUnits = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(EntryStoreTest, CodeUnits);

TYPED_TEST(EntryStoreTest, PrepareAssignsOffsetsInKeyOrder) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  AddEntry<C>(store, Units<C>({'c'}), 30, 3);
  AddEntry<C>(store, Units<C>({'a'}), 10, 1);
  AddEntry<C>(store, Units<C>({'b'}), 20, 2);
  store.Prepare(u"<Dictionary/>\r\n");
  EXPECT_EQ(store.headerText, u"<Dictionary/>\r\n");
  ASSERT_EQ(store.entries.size(), 3u);
  const uint64_t offsets[] = {0, 10, 30};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(store.entries[i].lineNumber, i + 1);
    EXPECT_EQ(store.entries[i].recordOffset, offsets[i]);
  }
  EXPECT_EQ(store.RecordStreamSize(), 60u);
}

TYPED_TEST(EntryStoreTest, PrepareKeepsEqualSortKeysInReadingOrder) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  const char sortKeys[] = "babcaba";
  for (int i = 0; i < 7; ++i) {
    AddEntry<C>(store, Units<C>({static_cast<unsigned>(sortKeys[i])}), 5, i);
  }
  store.Prepare(u"");
  std::vector<int32_t> order;
  for (const auto& e : store.entries) {
    order.push_back(e.lineNumber);
    // Every field travels with its entry.
    EXPECT_EQ(e.key.back(), static_cast<C>('A' + e.lineNumber));
    EXPECT_EQ(e.sortKey, std::basic_string<C>(e.key.substr(0, e.key.size() - 1)));
    EXPECT_EQ(e.sourceOffset, 1000u + e.lineNumber);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 6, 0, 2, 5, 3}));
}

// Units compare as unsigned numbers (a byte 0x80 is above 0x7F, a UTF-16 surrogate below
// U+E000), the first differing unit decides and a prefix comes first.
TYPED_TEST(EntryStoreTest, PrepareComparesUnitsAsUnsignedPrefixFirst) {
  using C = TypeParam;
  const unsigned high = sizeof(C) == 1 ? 0x80 : 0xD800;
  const unsigned top = sizeof(C) == 1 ? 0xFF : 0xFFFF;
  const std::basic_string<C> sorted[] = {
      Units<C>({}),     Units<C>({'a', 'b'}), Units<C>({'a', 'b', 'c'}), Units<C>({'b'}),
      Units<C>({0x7F}), Units<C>({high}),     Units<C>({high, 'a'}),     Units<C>({top}),
  };
  ZDBStore_T<C> store;
  for (int i : {5, 2, 7, 0, 4, 1, 6, 3}) AddEntry<C>(store, sorted[i], 1, i);
  store.Prepare(u"");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(store.entries[i].lineNumber, i);
}

// Many entries with few distinct sort keys against the standard library's stable sort of
// the records themselves.
TYPED_TEST(EntryStoreTest, PrepareMatchesAStableSortOfTheRecords) {
  using C = TypeParam;
  std::mt19937 gen(5);
  const unsigned alphabet[] = {'a', 'b', sizeof(C) == 1 ? 0xE0u : 0xFF10u};
  ZDBStore_T<C> store;
  for (int i = 0; i < 2000; ++i) {
    std::basic_string<C> sortKey;
    for (unsigned n = gen() % 4; n > 0; --n) sortKey.push_back(static_cast<C>(alphabet[gen() % 3]));
    AddEntry<C>(store, sortKey, gen() % 100, i);
  }
  auto expected = store.entries;
  // std::basic_string compares char and char16_t units as unsigned values.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.sortKey < b.sortKey; });
  store.Prepare(u"");
  ASSERT_EQ(store.entries.size(), expected.size());
  uint64_t offset = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(store.entries[i].lineNumber, expected[i].lineNumber) << i;
    EXPECT_EQ(store.entries[i].key, expected[i].key);
    EXPECT_EQ(store.entries[i].sourceOffset, expected[i].sourceOffset);
    EXPECT_EQ(store.entries[i].recordOffset, offset);
    offset += expected[i].contentSize;
  }
  EXPECT_EQ(store.RecordStreamSize(), offset);
}

// A raised stop request ends the sort early (it is read every 65536 comparisons) with every
// entry still in the store; a token never raised changes nothing.
TYPED_TEST(EntryStoreTest, PrepareStopsAtTheStopRequestKeepingEveryEntry) {
  using C = TypeParam;
  std::mt19937 gen(9);
  ZDBStore_T<C> stopped, kept;
  for (int i = 0; i < 50000; ++i) {
    const unsigned first = 'a' + gen() % 26, second = 'a' + gen() % 26;
    const std::basic_string<C> sortKey = Units<C>({first, second, 'a'});
    AddEntry<C>(stopped, sortKey, 1, i);
    AddEntry<C>(kept, sortKey, 1, i);
  }
  CancelToken raised, quiet;
  raised.Request();
  EXPECT_FALSE(stopped.Prepare(u"", &raised));
  std::vector<int32_t> ids;
  for (const auto& e : stopped.entries) ids.push_back(e.lineNumber);
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 50000u);
  for (int32_t i = 0; i < 50000; ++i) ASSERT_EQ(ids[i], i);

  EXPECT_TRUE(kept.Prepare(u"", &quiet));
  for (size_t i = 1; i < kept.entries.size(); ++i) {
    const auto& a = kept.entries[i - 1];
    const auto& b = kept.entries[i];
    ASSERT_TRUE(a.sortKey < b.sortKey || (a.sortKey == b.sortKey && a.lineNumber < b.lineNumber));
  }
}

// Cuts the whole store into key blocks and returns the number of entries of each block.
template <class C>
std::vector<size_t> KeyBlockCounts(const ZDBStore_T<C>& store) {
  std::vector<size_t> counts;
  for (size_t first = 0; first < store.entries.size();) {
    const size_t end = store.NextKeyBlockEnd(first);
    if (end <= first) return {};  // no progress: a fault
    counts.push_back(end - first);
    first = end;
  }
  return counts;
}

template <class C>
std::vector<size_t> RecordBlockCounts(const ZDBStore_T<C>& store) {
  std::vector<size_t> counts;
  for (size_t first = 0; first < store.entries.size();) {
    const size_t end = store.NextRecordBlockEnd(first);
    if (end <= first) return {};
    counts.push_back(end - first);
    first = end;
  }
  return counts;
}

// A key entry takes 8 + units x T + T bytes (T = unit size); the fit test counts 8 + units x T.
// Block sizes are given as bytes + units x T so that one table serves both twins.
TYPED_TEST(EntryStoreTest, CutsKeyBlocksByTheFitRule) {
  using C = TypeParam;
  constexpr uint32_t T = sizeof(C);
  struct Case {
    const char* name;
    std::vector<size_t> keyUnits;
    uint32_t sizeBytes;
    uint32_t sizeUnits;
    std::vector<size_t> expected;
  };
  const Case cases[] = {
      // 8+10T+T, then a cost of exactly the room left: appended, the block is K + T bytes.
      {"exact fit", {10, 5, 1}, 16, 16, {2, 1}},
      // The same entries with one byte less room: the second entry starts the next block.
      {"one byte over", {10, 5, 1}, 15, 16, {1, 2}},
      {"oversized key alone", {1, 100, 1}, 16, 16, {1, 1, 1}},
      {"oversized first key", {100, 1, 1}, 16, 16, {1, 2}},
      {"all in one block", {1, 2, 3, 4}, 1000, 0, {4}},
      {"single entry", {5}, 16, 16, {1}},
      {"empty keys fit", {0, 0}, 16, 1, {2}},
      {"empty keys, one byte short", {0, 0}, 15, 1, {1, 1}},
  };
  for (const Case& c : cases) {
    ZDBStore_T<C> store;
    store.keyBlockSize = c.sizeBytes + c.sizeUnits * T;
    for (size_t units : c.keyUnits) {
      const std::basic_string<C> key(units, static_cast<C>('k'));
      store.AddEntry(key, key);
    }
    EXPECT_EQ(KeyBlockCounts(store), c.expected) << c.name;
  }
}

TYPED_TEST(EntryStoreTest, KeyBlockMayEndOneUnitOverTheSize) {
  using C = TypeParam;
  constexpr uint32_t T = sizeof(C);
  ZDBStore_T<C> store;
  store.keyBlockSize = 101 * T + 16;
  for (size_t units : {50u, 50u, 3u}) {
    const std::basic_string<C> key(units, static_cast<C>('k'));
    store.AddEntry(key, key);
  }
  ASSERT_EQ(store.NextKeyBlockEnd(0), 2u);
  uint64_t bytes = 0;
  for (size_t i = 0; i < 2; ++i) bytes += 8 + (store.entries[i].key.size() + 1) * T;
  EXPECT_EQ(bytes, store.keyBlockSize + T);
  EXPECT_EQ(store.NextKeyBlockEnd(2), 3u);
}

TEST(EntryStore, CutsRecordBlocksWithoutSplittingContents) {
  struct Case {
    const char* name;
    std::vector<uint32_t> sizes;
    std::vector<size_t> expected;
  };
  const Case cases[] = {
      {"40000 40000 10", {40000, 40000, 10}, {1, 2}},
      {"large content alone", {100, 200, 300000, 100}, {2, 1, 1}},
      {"exactly full", {65536, 1}, {1, 1}},
      {"one byte short of full", {65535, 1}, {2}},
      {"one byte over", {65535, 2}, {1, 1}},
      {"fills to the byte", {30000, 35536, 1}, {2, 1}},
      {"empty contents", {0, 0, 0}, {3}},
      // An empty block takes any content, even after empty contents.
      {"empty then large", {0, 300000, 5}, {2, 1}},
  };
  for (const Case& c : cases) {
    ZDBStore_T<char> store;
    for (uint32_t size : c.sizes) store.AddEntry("k", "k").contentSize = size;
    EXPECT_EQ(RecordBlockCounts(store), c.expected) << c.name;
  }
}

TEST(EntryStore, EveryBlockTakesAnEntryEvenWithZeroBlockSizes) {
  ZDBStore_T<char16_t> store;
  store.SetBlockSizes(0, 0);
  for (int i = 0; i < 3; ++i) AddEntry<char16_t>(store, u"k", 10, i);
  EXPECT_EQ(KeyBlockCounts(store), (std::vector<size_t>{1, 1, 1}));
  EXPECT_EQ(RecordBlockCounts(store), (std::vector<size_t>{1, 1, 1}));
}

TEST(EntryStore, OffsetsAndStreamSizeAre64Bit) {
  ZDBStore_T<char> store;
  for (int i = 0; i < 3; ++i) AddEntry<char>(store, "k", 0x7FFFFFFF, i);
  store.Prepare(u"");
  EXPECT_EQ(store.entries[2].recordOffset, 0xFFFFFFFEull);
  EXPECT_EQ(store.RecordStreamSize(), 0x17FFFFFFDull);
}

TEST(EntryStore, DefaultsAndSetBlockSizes) {
  ZDBStore_T<char> store;
  EXPECT_EQ(store.keyBlockSize, 16384u);
  EXPECT_EQ(store.recordBlockSize, 65536u);
  EXPECT_EQ(store.RecordStreamSize(), 0u);
  store.SetBlockSizes(32768, 131072);
  EXPECT_EQ(store.keyBlockSize, 32768u);
  EXPECT_EQ(store.recordBlockSize, 131072u);
}

TEST(EntryStore, ClearDropsEntriesAndKeepsSizesAndHeader) {
  ZDBStore_T<char16_t> store;
  store.SetBlockSizes(32768, 65536 * 2);
  AddEntry<char16_t>(store, u"a", 3, 0);
  store.Prepare(u"<Dictionary/>\r\n");
  store.Clear();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(store.keyBlockSize, 32768u);
  EXPECT_EQ(store.recordBlockSize, 131072u);
  EXPECT_EQ(store.headerText, u"<Dictionary/>\r\n");
}

// Keys go into shared chunks that grow from small to full size: a first key longer than the
// first chunk, many keys spanning several chunks, a key longer than a full chunk, keys after
// it and empty keys all read back whole after the arena has grown and the entries were sorted.
TYPED_TEST(EntryStoreTest, KeysStayWholeAcrossArenaChunks) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  std::vector<std::basic_string<C>> keys;
  keys.push_back(std::basic_string<C>(5000, static_cast<C>('y')));  // over the first chunk
  for (int i = 0; i < 40000; ++i) {
    std::basic_string<C> key(static_cast<size_t>(i % 97), static_cast<C>('a' + i % 26));
    key += Units<C>({static_cast<unsigned>('0' + i % 10)});
    keys.push_back(key);
  }
  keys.push_back(std::basic_string<C>(3 << 20, static_cast<C>('z')));  // over a chunk
  keys.push_back({});
  for (int i = 0; i < 100; ++i)
    keys.push_back(std::basic_string<C>(300, static_cast<C>('x' - i % 3)));
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::basic_string<C> sortKey = keys[i] + Units<C>({'!'});
    store.AddEntry(keys[i], sortKey).lineNumber = static_cast<int32_t>(i);
  }
  store.Prepare(u"");
  ASSERT_EQ(store.entries.size(), keys.size());
  for (const auto& e : store.entries) {
    const auto& key = keys[static_cast<size_t>(e.lineNumber)];
    ASSERT_EQ(e.key, key) << e.lineNumber;
    ASSERT_EQ(e.sortKey, key + Units<C>({'!'})) << e.lineNumber;
  }
}

// Contents held in memory and resource file paths are found again through each entry after
// the sort has moved the entries; Clear empties both tables.
TEST(EntryStore, SideTablesFollowTheirEntriesThroughTheSort) {
  ZDBStore_T<char> memory;
  ZDBStore_T<char16_t> files;
  for (int i = 0; i < 50; ++i) {
    const std::string key = std::string("k").append(std::to_string((i * 37) % 50));
    const Bytes content(static_cast<size_t>(i % 7) + 1, static_cast<uint8_t>(i));
    auto& e = memory.AddEntry(key, key);
    memory.StoreContent(e, content.data(), content.size());
    e.lineNumber = i;
    const std::u16string name(key.begin(), key.end());
    auto& f = files.AddEntry(name, name);
    files.SetFilePath(f, "/res/" + std::to_string(i));
    f.lineNumber = i;
  }
  memory.Prepare(u"");
  files.Prepare(u"");
  for (const auto& e : memory.entries) {
    const std::span<const uint8_t> content = memory.ContentOf(e);
    ASSERT_EQ(content.size(), static_cast<size_t>(e.lineNumber % 7) + 1);
    for (uint8_t byte : content) EXPECT_EQ(byte, e.lineNumber);
  }
  for (const auto& f : files.entries)
    EXPECT_EQ(files.FilePathOf(f), "/res/" + std::to_string(f.lineNumber));
  memory.Clear();
  files.Clear();
  EXPECT_TRUE(memory.contents.empty());
  EXPECT_TRUE(files.filePaths.empty());
}

}  // namespace
}  // namespace qlx
