// The key section writer: byte layout of key blocks and the key block info, the section
// header's checksum, block counts, progress reports, cancel, refusals and parallel runs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/entry_store.h"
#include "format/key_section.h"
#include "support/full_sink.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

template <class C>
std::basic_string<C> Str(const std::string& ascii) {
  return std::basic_string<C>(ascii.begin(), ascii.end());
}

template <class C>
void AddEntry(ZDBStore_T<C>& store, const std::string& key, const std::string& sortKey,
              uint32_t contentSize) {
  store.AddEntry(Str<C>(key), Str<C>(sortKey)).contentSize = contentSize;
}

// Position of the entry a report names, or -1.
template <class C>
std::ptrdiff_t IndexOf(const ZDBStore_T<C>& store, const void* entry) {
  for (size_t i = 0; i < store.entries.size(); ++i) {
    if (&store.entries[i] == entry) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Key bytes with terminator, as the file holds them.
template <class C>
Bytes KeyBytes(const std::string& ascii) {
  Bytes out;
  for (const char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    if (sizeof(C) == 2) out.push_back(0);
  }
  out.insert(out.end(), sizeof(C), 0);
  return out;
}

// The same without the terminator, as the reader hands keys back.
template <class C>
Bytes Units(const std::string& ascii) {
  Bytes out = KeyBytes<C>(ascii);
  out.resize(out.size() - sizeof(C));
  return out;
}

Bytes Be64(uint64_t v) {
  Bytes out(8);
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<uint8_t>(v);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every report the writer makes, as the callback saw it.
struct Report {
  uint64_t total, position, originalSize, compressedSize;
  const void* currentEntry;
  bool operator==(const Report&) const = default;
};

struct Written {
  WriteResult result = WriteResult::Success;
  Bytes file;
  ConvertProgress progress;
  std::vector<Report> reports;
};

// Writes the key section of `store` into memory; the callback answers
// true from report number `stopAt` on (0: never).
template <class C>
Written WriteSection(const ZDBStore_T<C>& store, size_t stopAt = 0) {
  Written run;
  MemorySink target;
  run.result =
      WriteKeySection(store, target, run.progress, [&run, stopAt](const ConvertProgress& p) {
        run.reports.push_back(
            {p.total, p.position, p.originalSize, p.compressedSize, p.currentEntry});
        return stopAt != 0 && run.reports.size() >= stopAt;
      });
  run.file = std::move(target.bytes);
  return run;
}

template <class C>
class KeySectionTest : public ::testing::Test {};
using CodeUnits = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(KeySectionTest, CodeUnits);

// Two entries "ab" (record offset 0) and "c" (record offset 14): one key block holding
// 8 zero bytes, "ab" + NUL, 00..0E, "c" + NUL; 26 bytes for UTF-16, 21 for 8-bit.
TYPED_TEST(KeySectionTest, TwoEntriesMakeTheWorkedKeyBlockAndInfoRecord) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  AddEntry<C>(store, "c", "c", 4);
  AddEntry<C>(store, "ab", "ab", 14);
  store.Prepare(u"");

  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);
  test::KeySection ks;
  ASSERT_EQ(test::ParseKeySection(run.file.data(), run.file.size(), sizeof(C), ks), "");
  EXPECT_EQ(ks.sectionSize, run.file.size());

  const Bytes expectedBlock = sizeof(C) == 2 ? Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0,    0x62, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0x63, 0,    0, 0}
                                             : Bytes{0, 0, 0, 0, 0, 0, 0, 0,    0x61, 0x62, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0x0E, 0x63, 0};
  ASSERT_EQ(ks.blockBytes.size(), 1u);
  EXPECT_EQ(ks.blockBytes[0], expectedBlock);
  EXPECT_EQ(expectedBlock.size(), sizeof(C) == 2 ? 26u : 21u);

  // One block, so its compressed size is the whole key blocks size at offset 32.
  const Bytes expectedInfo = Cat({Be64(2),
                                  {0, 2},
                                  KeyBytes<C>("ab"),
                                  {0, 1},
                                  KeyBytes<C>("c"),
                                  Be64(ks.blocksSize),
                                  Be64(expectedBlock.size())});
  EXPECT_EQ(ks.infoBytes, expectedInfo);
  EXPECT_EQ(ks.blockCount, 1u);
  EXPECT_EQ(ks.entryCount, 2u);
  EXPECT_EQ(ks.infoSize, expectedInfo.size());
  EXPECT_EQ(ks.sectionSize, 44 + ks.infoCompressedSize + ks.blocksSize);

  EXPECT_EQ(run.progress.total, 2u);
  EXPECT_EQ(run.progress.originalSize, expectedBlock.size());  // the info is not counted
  EXPECT_EQ(run.progress.compressedSize, ks.blocksSize + ks.infoCompressedSize);
}

// The info carries sort keys while the blocks carry the keys themselves.
TYPED_TEST(KeySectionTest, InfoHoldsSortKeysAndBlocksHoldKeys) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  AddEntry<C>(store, "Zebra!", "zebra", 3);
  AddEntry<C>(store, "Apple", "apple", 5);
  store.Prepare(u"");
  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);
  test::KeySection ks;
  ASSERT_EQ(test::ParseKeySection(run.file.data(), run.file.size(), sizeof(C), ks), "");
  ASSERT_EQ(ks.blocks.size(), 1u);
  EXPECT_EQ(ks.blocks[0].firstSortKey, Units<C>("apple"));
  EXPECT_EQ(ks.blocks[0].lastSortKey, Units<C>("zebra"));
  ASSERT_EQ(ks.keys.size(), 2u);
  EXPECT_EQ(ks.keys[0].recordOffset, 0u);
  EXPECT_EQ(ks.keys[1].recordOffset, 5u);
  EXPECT_EQ(ks.keys[0].key, Units<C>("Apple"));
  EXPECT_EQ(ks.keys[1].key, Units<C>("Zebra!"));
}

// keyBlockSize 30: "ab" and "cd" cost 8 + 2 units each; with their terminators they take
// 22 (8-bit) or 28 (UTF-16) bytes, and "ef" no longer fits: blocks of 2 and 1 entries.
TYPED_TEST(KeySectionTest, KeysFillingTwoBlocksAreCountedInHeaderAndInfo) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  store.keyBlockSize = 30;
  for (const char* k : {"ef", "ab", "cd"}) AddEntry<C>(store, k, k, 7);
  store.Prepare(u"");
  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);

  ASSERT_GE(run.file.size(), 16u);
  EXPECT_EQ(Bytes(run.file.begin(), run.file.begin() + 8), Be64(2));
  EXPECT_EQ(Bytes(run.file.begin() + 8, run.file.begin() + 16), Be64(3));
  test::KeySection ks;
  ASSERT_EQ(test::ParseKeySection(run.file.data(), run.file.size(), sizeof(C), ks), "");
  ASSERT_EQ(ks.blocks.size(), 2u);
  EXPECT_EQ(ks.blocks[0].entryCount, 2u);
  EXPECT_EQ(ks.blocks[1].entryCount, 1u);
  EXPECT_EQ(ks.blocks[0].decompressedSize, 2 * (8 + 3 * sizeof(C)));
  EXPECT_EQ(ks.blocks[0].firstSortKey, Units<C>("ab"));
  EXPECT_EQ(ks.blocks[0].lastSortKey, Units<C>("cd"));
  EXPECT_EQ(ks.blocks[1].firstSortKey, Units<C>("ef"));  // a one-entry block
  EXPECT_EQ(ks.blocks[1].lastSortKey, Units<C>("ef"));
  EXPECT_EQ(run.reports.size(), 3u);  // start, then one per block
  EXPECT_EQ(run.progress.originalSize,
            ks.blocks[0].decompressedSize + ks.blocks[1].decompressedSize);
  EXPECT_EQ(run.progress.compressedSize, ks.blocksSize + ks.infoCompressedSize);
}

// The progress record names the last entry the cutting walk looked at: the entry that did
// not fit when the fit test closed the block, the block's own last entry when the block was
// already full or no entry was left. Keys "ab" to "ij" take 8 + 3 units each.
TYPED_TEST(KeySectionTest, ReportsNameTheLastEntryTheCutLookedAt) {
  using C = TypeParam;
  constexpr uint32_t kEntryBytes = 8 + 3 * sizeof(C);
  struct Case {
    const char* name;
    uint32_t keyBlockSize;
    std::vector<uint64_t> positions;  // after each of the three blocks
  };
  const Case cases[] = {
      // Two entries fill the block to the byte: it is closed before the next is examined.
      {"full blocks", 2 * kEntryBytes, {1, 3, 4}},
      // Two bytes of room are left: the next entry is examined and does not fit.
      {"room left", 2 * kEntryBytes + 2, {2, 4, 4}},
  };
  for (const Case& c : cases) {
    ZDBStore_T<C> store;
    store.keyBlockSize = c.keyBlockSize;
    for (const char* k : {"ij", "ab", "gh", "cd", "ef"}) AddEntry<C>(store, k, k, 3);
    store.Prepare(u"");
    const Written run = WriteSection(store);
    ASSERT_EQ(run.result, WriteResult::Success) << c.name;
    ASSERT_EQ(run.reports.size(), 4u) << c.name;
    // The start report comes from a cleared record with only the total set.
    EXPECT_EQ(run.reports[0], (Report{5, 0, 0, 0, nullptr})) << c.name;
    const uint64_t blockBytes[] = {2 * kEntryBytes, 2 * kEntryBytes, kEntryBytes};
    uint64_t original = 0;
    for (size_t b = 0; b < 3; ++b) {
      const Report& r = run.reports[b + 1];
      original += blockBytes[b];
      EXPECT_EQ(r.total, 5u) << c.name;
      EXPECT_EQ(r.position, c.positions[b]) << c.name << " block " << b;
      EXPECT_EQ(r.currentEntry, &store.entries[c.positions[b]]) << c.name << " block " << b;
      EXPECT_EQ(r.originalSize, original) << c.name << " block " << b;
      EXPECT_GT(r.compressedSize, run.reports[b].compressedSize) << c.name << " block " << b;
    }
  }
}

TYPED_TEST(KeySectionTest, HeaderChecksumCoversTheFirstFortyBytes) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  AddEntry<C>(store, "key", "key", 4);
  store.Prepare(u"");
  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);
  ASSERT_GE(run.file.size(), 44u);
  const uint32_t adler =
      static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), run.file.data(), 40));
  EXPECT_EQ(run.file[40], adler >> 24);
  EXPECT_EQ(run.file[41], (adler >> 16) & 0xFF);
  EXPECT_EQ(run.file[42], (adler >> 8) & 0xFF);
  EXPECT_EQ(run.file[43], adler & 0xFF);
  for (const size_t at : {0u, 15u, 39u}) {
    Bytes broken = run.file;
    broken[at] ^= 0x01;
    test::KeySection ks;
    EXPECT_EQ(test::ParseKeySection(broken.data(), broken.size(), sizeof(C), ks),
              "key section at byte 40: section header checksum mismatch")
        << "byte " << at;
  }
}

// The start report's answer is ignored; a stop after the first block leaves the file empty.
TYPED_TEST(KeySectionTest, CancelAfterFirstBlockWritesNothing) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  store.keyBlockSize = 30;
  for (const char* k : {"ab", "cd", "ef", "gh"}) AddEntry<C>(store, k, k, 2);
  store.Prepare(u"");
  const Written run = WriteSection(store, /*stopAt=*/1);  // every answer is "stop"
  EXPECT_EQ(run.result, WriteResult::Interrupted);
  EXPECT_TRUE(run.file.empty());
  EXPECT_EQ(run.reports.size(), 2u);
}

TYPED_TEST(KeySectionTest, StoreWithoutEntriesWritesNothing) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  store.Prepare(u"");
  const Written run = WriteSection(store);
  EXPECT_EQ(run.result, WriteResult::CompressionFailed);
  EXPECT_TRUE(run.file.empty());
}

// The info stores each sort key's length in 16 bits: 65,535 units fit, 65,536 do not, and
// the refusal comes before any report or byte.
TYPED_TEST(KeySectionTest, SortKeyLengthIsLimitedToSixteenBits) {
  using C = TypeParam;
  for (const size_t units : {size_t{65535}, size_t{65536}}) {
    ZDBStore_T<C> store;
    AddEntry<C>(store, "a", "a", 2);
    store.AddEntry(Str<C>("b"), std::basic_string<C>(units, static_cast<C>('b'))).contentSize = 2;
    store.Prepare(u"");
    const Written run = WriteSection(store);
    if (units == 65535) {
      ASSERT_EQ(run.result, WriteResult::Success);
      test::KeySection ks;
      ASSERT_EQ(test::ParseKeySection(run.file.data(), run.file.size(), sizeof(C), ks), "");
      ASSERT_EQ(ks.blocks.size(), 1u);
      EXPECT_EQ(ks.blocks[0].lastSortKey.size(), units * sizeof(C));
    } else {
      EXPECT_EQ(run.result, WriteResult::KeyTooLong);
      EXPECT_TRUE(run.file.empty());
      EXPECT_TRUE(run.reports.empty());
      EXPECT_EQ(run.progress.currentEntry, &store.entries[1]);
    }
  }
}

TYPED_TEST(KeySectionTest, TargetThatRefusesWritesGivesWriteFailed) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  AddEntry<C>(store, "a", "a", 2);
  store.Prepare(u"");
  const Written whole = WriteSection(store);
  ASSERT_EQ(whole.result, WriteResult::Success);
  const auto quiet = [](const ConvertProgress&) { return false; };
  // Full from the start, and one byte short of the section (the key blocks do not fit).
  for (const size_t room : {size_t{0}, whole.file.size() - 1}) {
    test::FullSink target(room);
    ConvertProgress progress;
    EXPECT_EQ(WriteKeySection(store, target, progress, quiet), WriteResult::WriteFailed) << room;
  }
}

// A store of many blocks: every key, in order, with offsets that follow the contents.
template <class C>
ZDBStore_T<C> ManyKeys(unsigned threads) {
  ZDBStore_T<C> store;
  store.keyBlockSize = 512;
  store.threads = threads;
  for (int i = 0; i < 3000; ++i) {
    const std::string k = "key" + std::to_string((i * 7919) % 3000) + std::string(i % 13, 'x');
    AddEntry<C>(store, k, k, static_cast<uint32_t>(1 + i % 50));
  }
  store.Prepare(u"");
  return store;
}

TYPED_TEST(KeySectionTest, ParallelRunGivesTheSameBytesAndReports) {
  using C = TypeParam;
  const ZDBStore_T<C> one = ManyKeys<C>(1);
  const ZDBStore_T<C> four = ManyKeys<C>(4);
  const Written a = WriteSection(one);
  const Written b = WriteSection(four);
  ASSERT_EQ(a.result, WriteResult::Success);
  ASSERT_EQ(b.result, WriteResult::Success);
  EXPECT_EQ(a.file, b.file);
  test::KeySection ks;
  ASSERT_EQ(test::ParseKeySection(b.file.data(), b.file.size(), sizeof(C), ks), "");
  EXPECT_GT(ks.blockCount, 20u);
  ASSERT_EQ(ks.keys.size(), four.entries.size());
  for (size_t i = 0; i < ks.keys.size(); ++i) {
    ASSERT_EQ(ks.keys[i].recordOffset, four.entries[i].recordOffset) << i;
  }
  // Reports name entries of different stores; compare them by index.
  ASSERT_EQ(a.reports.size(), b.reports.size());
  for (size_t i = 0; i < a.reports.size(); ++i) {
    Report ra = a.reports[i], rb = b.reports[i];
    EXPECT_EQ(ra.currentEntry == nullptr, rb.currentEntry == nullptr) << i;
    if (ra.currentEntry != nullptr) {
      EXPECT_EQ(IndexOf(one, ra.currentEntry), IndexOf(four, rb.currentEntry)) << i;
      EXPECT_EQ(IndexOf(one, ra.currentEntry), static_cast<std::ptrdiff_t>(ra.position)) << i;
    }
    ra.currentEntry = rb.currentEntry = nullptr;
    EXPECT_EQ(ra, rb) << i;
  }
  // Reports after the first grow the original size block by block.
  for (size_t i = 2; i < a.reports.size(); ++i) {
    EXPECT_GT(a.reports[i].originalSize, a.reports[i - 1].originalSize);
  }
}

TYPED_TEST(KeySectionTest, ParallelCancelStopsWithNothingWritten) {
  using C = TypeParam;
  const ZDBStore_T<C> store = ManyKeys<C>(4);
  const Written run = WriteSection(store, /*stopAt=*/4);  // start report + 3 blocks
  EXPECT_EQ(run.result, WriteResult::Interrupted);
  EXPECT_TRUE(run.file.empty());
  EXPECT_EQ(run.reports.size(), 4u);
}

}  // namespace
}  // namespace qlx
