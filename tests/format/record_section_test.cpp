// The record section writer: block cutting and info, the three content places, the header
// back-patched at the section's start, cancel and read failures, and parallel runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "format/entry_store.h"
#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "io/source_view.h"
#include "support/full_sink.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// "prefix" + number, built by appending (g++ 12 warns falsely about the + form when inlined).
std::string Numbered(const char* prefix, long long number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, unsigned seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes Be64(uint64_t v) {
  Bytes out(8);
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<uint8_t>(v);
  return out;
}

// Adds an entry whose content the store holds in memory.
template <class C>
ZDBRecord_T<C>& MemoryEntry(ZDBStore_T<C>& store, const std::string& key, const Bytes& content) {
  const std::basic_string<C> units(key.begin(), key.end());
  ZDBRecord_T<C>& e = store.AddEntry(units, units);
  store.StoreContent(e, content.data(), content.size());
  return e;
}

// Adds an entry whose content is the resource file at `path`.
ZDBRecord_T<char16_t>& FileEntry(ZDBStore_T<char16_t>& store, const std::string& key,
                                 const std::string& path, uint32_t size, int32_t ordinal = 0) {
  const std::u16string units(key.begin(), key.end());
  ZDBRecord_T<char16_t>& e = store.AddEntry(units, units);
  store.SetFilePath(e, path);
  e.contentSize = size;
  e.lineNumber = ordinal;
  return e;
}

struct Report {
  uint64_t total, position, originalSize, compressedSize;
  const void* currentEntry;
};

struct Written {
  WriteResult result = WriteResult::Success;
  Bytes file;
  ConvertProgress progress;
  std::vector<Report> reports;
};

// Writes `prefix`, then the record section; the callback answers true from report number
// `stopAt` on (0: never).
template <class C>
Written WriteSection(const ZDBStore_T<C>& store, std::FILE* source = nullptr, size_t stopAt = 0,
                     const Bytes& prefix = {}) {
  Written run;
  MemorySink target;
  target.bytes = prefix;
  run.result = WriteRecordSection(
      store, source, target, run.progress, [&run, stopAt](const ConvertProgress& p) {
        run.reports.push_back(
            {p.total, p.position, p.originalSize, p.compressedSize, p.currentEntry});
        return stopAt != 0 && run.reports.size() >= stopAt;
      });
  run.file = std::move(target.bytes);
  return run;
}

Bytes Stream(const std::vector<Bytes>& contents) {
  Bytes out;
  for (const Bytes& c : contents) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Contents of 40000, 40000 and 10 bytes with blocks of 65536: the first content alone, the
// other two together (40010 bytes); the info holds 16 bytes per block.
TEST(RecordSection, ContentsAreCutIntoBlocksWithoutSplitting) {
  ZDBStore_T<char> store;
  const std::vector<Bytes> contents = {Pattern(40000, 1), Pattern(40000, 2), Pattern(10, 3)};
  for (size_t i = 0; i < contents.size(); ++i) {
    MemoryEntry<char>(store, std::string(1, static_cast<char>('a' + i)), contents[i]);
  }
  store.Prepare(u"");
  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);
  ASSERT_GE(run.file.size(), 32u);
  EXPECT_EQ(Bytes(run.file.begin(), run.file.begin() + 8), Be64(2));
  EXPECT_EQ(Bytes(run.file.begin() + 8, run.file.begin() + 16), Be64(3));
  EXPECT_EQ(Bytes(run.file.begin() + 16, run.file.begin() + 24), Be64(32));

  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(run.file.data(), run.file.size(), true, rs), "");
  ASSERT_EQ(rs.blocks.size(), 2u);
  EXPECT_EQ(rs.blocks[0].decompressedSize, 40000u);
  EXPECT_EQ(rs.blocks[1].decompressedSize, 40010u);
  EXPECT_EQ(rs.stream, Stream(contents));
  EXPECT_EQ(run.progress.total, 80010u);
  EXPECT_EQ(run.progress.originalSize, 80010u);
  EXPECT_EQ(run.progress.position, 80010u);
  EXPECT_EQ(run.progress.compressedSize, rs.blocksSize);
  ASSERT_EQ(run.reports.size(), 2u);  // one per block, none before the first
  EXPECT_EQ(run.reports[0].position, 40000u);
  EXPECT_EQ(run.reports[0].currentEntry, &store.entries[0]);
  EXPECT_EQ(run.reports[1].currentEntry, &store.entries[2]);
}

// The section may start anywhere in the file: the header is patched in at its own start.
TEST(RecordSection, HeaderIsPatchedAtTheSectionStart) {
  ZDBStore_T<char16_t> store;
  store.recordBlockSize = 100;
  for (int i = 0; i < 30; ++i) MemoryEntry<char16_t>(store, Numbered("k", 100 + i), Pattern(37, i));
  store.Prepare(u"");
  const Bytes prefix = Pattern(123, 99);
  const Written run = WriteSection(store, nullptr, 0, prefix);
  ASSERT_EQ(run.result, WriteResult::Success);
  ASSERT_GT(run.file.size(), prefix.size());
  EXPECT_EQ(Bytes(run.file.begin(), run.file.begin() + 123), prefix);
  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(run.file.data() + 123, run.file.size() - 123, true, rs), "");
  EXPECT_EQ(rs.entryCount, 30u);
  EXPECT_EQ(rs.blockCount, 15u);  // 37 + 37 < 100, a third would pass it
  EXPECT_EQ(rs.stream.size(), 30u * 37);
}

// A target that fills up: before the header, within the room for the block info, and at the
// last block. Each time the writer stops with WriteFailed.
TEST(RecordSection, TargetThatFillsUpGivesWriteFailed) {
  ZDBStore_T<char> store;
  store.recordBlockSize = 100;
  for (int i = 0; i < 10; ++i) MemoryEntry<char>(store, Numbered("k", 10 + i), Pattern(60, i));
  store.Prepare(u"");
  const Written whole = WriteSection(store);
  ASSERT_EQ(whole.result, WriteResult::Success);
  const auto quiet = [](const ConvertProgress&) { return false; };
  for (const size_t room : {size_t{0}, size_t{40}, whole.file.size() - 1}) {
    test::FullSink target(room);
    ConvertProgress progress;
    EXPECT_EQ(WriteRecordSection(store, nullptr, target, progress, quiet), WriteResult::WriteFailed)
        << room;
  }
}

template <class C>
class RecordSectionTyped : public ::testing::Test {};
using CodeUnits = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(RecordSectionTyped, CodeUnits);

// Contents left in the source are read back without their NUL unit, which the writer adds:
// "OK" gives 4F 00 4B 00 00 00 (contentSize 6) in UTF-16 and 4F 4B 00 (3) in 8-bit.
TYPED_TEST(RecordSectionTyped, SourceContentsGetTheirTerminator) {
  using C = TypeParam;
  test::TempDir dir;
  const Bytes source =
      sizeof(C) == 2 ? Bytes{'x', 0, 'y', 0, 0x4F, 0, 0x4B, 0, '\r', 0, '\n', 0, 'H', 0, 'i', 0}
                     : Bytes{'x', 'y', 0x4F, 0x4B, '\r', '\n', 'H', 'i'};
  ASSERT_TRUE(test::WriteAllBytes(dir.File("src"), source));
  std::FILE* in = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(in, nullptr);

  ZDBStore_T<C> store;
  ZDBRecord_T<C>& hi = MemoryEntry<C>(store, "b", {});
  hi.contentSize = 3 * sizeof(C);
  hi.sourceOffset = 6 * sizeof(C);  // ends exactly at the end of the source
  ZDBRecord_T<C>& ok = MemoryEntry<C>(store, "a", {});
  ok.contentSize = 3 * sizeof(C);
  ok.sourceOffset = 2 * sizeof(C);
  store.Prepare(u"");
  const Written run = WriteSection(store, in);
  std::fclose(in);
  ASSERT_EQ(run.result, WriteResult::Success);
  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(run.file.data(), run.file.size(), true, rs), "");
  const Bytes expected = sizeof(C) == 2 ? Bytes{0x4F, 0, 0x4B, 0, 0, 0, 'H', 0, 'i', 0, 0, 0}
                                        : Bytes{0x4F, 0x4B, 0, 'H', 'i', 0};
  EXPECT_EQ(rs.stream, expected);
}

TYPED_TEST(RecordSectionTyped, ShortSourceReadNamesTheEntry) {
  using C = TypeParam;
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllBytes(dir.File("src"), Pattern(100, 5)));
  std::FILE* in = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ZDBStore_T<C> store;
  store.recordBlockSize = 16;
  for (int i = 0; i < 6; ++i) {
    ZDBRecord_T<C>& e = MemoryEntry<C>(store, std::string(1, static_cast<char>('a' + i)), {});
    e.contentSize = 10;
    e.sourceOffset = 10u * static_cast<unsigned>(i);
    e.lineNumber = 100 + i;
  }
  store.entries[4].sourceOffset = 95;  // 95 + 10 - terminator runs past the 100 bytes
  store.Prepare(u"");
  const Written run = WriteSection(store, in);
  std::fclose(in);
  EXPECT_EQ(run.result, WriteResult::ReadFromFileFailed);
  ASSERT_NE(run.progress.currentEntry, nullptr);
  EXPECT_EQ(static_cast<const ZDBRecord_T<C>*>(run.progress.currentEntry)->lineNumber, 104);
  EXPECT_EQ(run.reports.size(), 4u);  // the four one-entry blocks before it were written
}

// Header, key section and record section one after the other make a file that reads back
// whole: every key with its own content.
TYPED_TEST(RecordSectionTyped, WholeFileReadsBackKeysWithTheirContents) {
  using C = TypeParam;
  ZDBStore_T<C> store;
  store.keyBlockSize = 64;
  store.recordBlockSize = 256;
  store.threads = 3;
  std::vector<std::pair<std::string, Bytes>> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string key = Numbered("w", 1000 - 7 * i);
    Bytes content = Pattern(static_cast<size_t>(i * 13 % 90), i);
    content.insert(content.end(), sizeof(C), 0);
    MemoryEntry<C>(store, key, content);
    expected.emplace_back(key, content);
  }
  std::sort(expected.begin(), expected.end());
  store.Prepare(sizeof(C) == 2 ? u"<Dictionary Encoding=\"UTF-16\"/>\r\n"
                               : u"<Dictionary Encoding=\"ISO8859-1\"/>\r\n");

  MemorySink target;
  ConvertProgress progress;
  const auto quiet = [](const ConvertProgress&) { return false; };
  ASSERT_EQ(WriteHeader(store, target), WriteResult::Success);
  ASSERT_EQ(WriteKeySection(store, target, progress, quiet), WriteResult::Success);
  ASSERT_EQ(WriteRecordSection(store, nullptr, target, progress, quiet), WriteResult::Success);
  const Bytes& file = target.bytes;

  test::QlxFile parsed;
  ASSERT_EQ(test::ParseQlx(file, parsed), "");
  EXPECT_EQ(parsed.unitSize, sizeof(C));
  EXPECT_EQ(parsed.headerText, store.headerText);
  EXPECT_GT(parsed.keySection.blockCount, 1u);
  EXPECT_GT(parsed.recordSection.blockCount, 1u);
  ASSERT_EQ(parsed.keySection.keys.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Bytes& key = parsed.keySection.keys[i].key;
    const std::u16string wide = test::KeyText16(key);
    const std::string text =
        sizeof(C) == 2 ? std::string(wide.begin(), wide.end()) : test::KeyText8(key);
    EXPECT_EQ(text, expected[i].first) << i;
    EXPECT_EQ(parsed.contents[i], expected[i].second) << i;
  }
}

// Resource files are taken whole, with no terminator; one larger than a block is a block of
// its own, and the files before and after it close their blocks.
TEST(RecordSection, LargeResourceFileFormsItsOwnBlock) {
  test::TempDir dir;
  const std::vector<Bytes> files = {Pattern(10, 1), Pattern(100000, 2), Pattern(5, 3)};
  ZDBStore_T<char16_t> store;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir.File(Numbered("f", i));
    ASSERT_TRUE(test::WriteAllBytes(path, files[i]));
    FileEntry(store, Numbered("\\f", i), path, static_cast<uint32_t>(files[i].size()));
  }
  store.Prepare(u"");
  const Written run = WriteSection(store);
  ASSERT_EQ(run.result, WriteResult::Success);
  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(run.file.data(), run.file.size(), true, rs), "");
  ASSERT_EQ(rs.blocks.size(), 3u);
  EXPECT_EQ(rs.blocks[0].decompressedSize, 10u);
  EXPECT_EQ(rs.blocks[1].decompressedSize, 100000u);
  EXPECT_EQ(rs.blocks[2].decompressedSize, 5u);
  EXPECT_EQ(rs.stream, Stream(files));
  EXPECT_EQ(rs.blockTypes[1], 0u);  // random bytes do not compress: stored
}

// Empty files take no bytes and share the next content's offset; a block made only of empty
// files has a decompressed size of 0 and reads back as nothing.
TEST(RecordSection, EmptyResourceFilesTakeNoBytes) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllBytes(dir.File("empty"), {}));
  ASSERT_TRUE(test::WriteAllBytes(dir.File("full"), Pattern(5, 7)));
  {
    ZDBStore_T<char16_t> store;
    FileEntry(store, "a", dir.File("empty"), 0);
    FileEntry(store, "b", dir.File("full"), 5);
    FileEntry(store, "c", dir.File("empty"), 0);
    store.Prepare(u"");
    EXPECT_EQ(store.entries[1].recordOffset, 0u);
    EXPECT_EQ(store.entries[2].recordOffset, 5u);
    const Written run = WriteSection(store);
    ASSERT_EQ(run.result, WriteResult::Success);
    test::RecordSection rs;
    ASSERT_EQ(test::ParseRecordSection(run.file.data(), run.file.size(), true, rs), "");
    EXPECT_EQ(rs.stream, Pattern(5, 7));
  }
  {
    ZDBStore_T<char16_t> store;
    FileEntry(store, "a", dir.File("empty"), 0);
    FileEntry(store, "b", dir.File("empty"), 0);
    store.Prepare(u"");
    const Written run = WriteSection(store);
    ASSERT_EQ(run.result, WriteResult::Success);
    test::RecordSection rs;
    ASSERT_EQ(test::ParseRecordSection(run.file.data(), run.file.size(), true, rs), "");
    ASSERT_EQ(rs.blocks.size(), 1u);
    EXPECT_EQ(rs.blocks[0].decompressedSize, 0u);
    EXPECT_TRUE(rs.stream.empty());
  }
}

// A resource file that cannot be read in full when the section is written.
struct UnreadableCase {
  const char* name;
  void (*spoil)(const std::string& path);
};

class RecordSectionUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(RecordSectionUnreadable, StopsWithReadFailureNamingTheFile) {
  test::TempDir dir;
  ZDBStore_T<char16_t> store;
  store.recordBlockSize = 64;
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir.File(Numbered("f", i));
    ASSERT_TRUE(test::WriteAllBytes(path, Pattern(60, i)));
    FileEntry(store, Numbered("\\f", i), path, 60, i);
  }
  store.Prepare(u"");
  GetParam().spoil(store.FilePathOf(store.entries[2]));
  const Written run = WriteSection(store);
  EXPECT_EQ(run.result, WriteResult::ReadFromFileFailed);
  ASSERT_NE(run.progress.currentEntry, nullptr);
  EXPECT_EQ(store.FilePathOf(*static_cast<const ZDBRecord_T<char16_t>*>(run.progress.currentEntry)),
            store.FilePathOf(store.entries[2]));
  EXPECT_EQ(run.reports.size(), 2u);  // blocks of the first two files were written
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordSectionUnreadable,
    ::testing::Values(UnreadableCase{"Deleted",
                                     [](const std::string& p) { std::filesystem::remove(p); }},
                      UnreadableCase{"Shortened",
                                     [](const std::string& p) {
                                       ASSERT_TRUE(test::WriteAllBytes(p, Pattern(59, 0)));
                                     }},
                      UnreadableCase{"NowADirectory",
                                     [](const std::string& p) {
                                       std::filesystem::remove(p);
                                       std::filesystem::create_directory(p);
                                     }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) {
      return std::string(info.param.name);
    });

// A stop after the first block leaves the placeholder header (zeros where the block count
// and sizes go), the gap for the info and that one block.
TEST(RecordSection, CancelAfterFirstBlockLeavesPlaceholderAndOneBlock) {
  ZDBStore_T<char> store;
  store.recordBlockSize = 100;
  for (int i = 0; i < 5; ++i)
    MemoryEntry<char>(store, std::string(1, static_cast<char>('a' + i)), Pattern(80, i));
  store.Prepare(u"");
  const Written run = WriteSection(store, nullptr, /*stopAt=*/1);
  EXPECT_EQ(run.result, WriteResult::Interrupted);
  ASSERT_EQ(run.reports.size(), 1u);
  const uint64_t blockSize = run.reports[0].compressedSize;
  ASSERT_EQ(run.file.size(), 32 + 16 * 5 + blockSize);
  Bytes header = Be64(0);
  for (const Bytes& part : {Be64(5), Be64(0), Be64(0)})
    header.insert(header.end(), part.begin(), part.end());
  EXPECT_EQ(Bytes(run.file.begin(), run.file.begin() + 32), header);
  EXPECT_EQ(Bytes(run.file.begin() + 32, run.file.begin() + 112), Bytes(80, 0));
  test::DecodedBlock block;
  ASSERT_EQ(test::DecodeBlock(run.file.data() + 112, static_cast<size_t>(blockSize), 80, block),
            "");
  EXPECT_EQ(block.bytes, Pattern(80, 0));
}

TEST(RecordSection, StoreWithoutEntriesWritesNothing) {
  ZDBStore_T<char16_t> store;
  store.Prepare(u"");
  const Written run = WriteSection(store);
  EXPECT_EQ(run.result, WriteResult::CompressionFailed);
  EXPECT_TRUE(run.file.empty());
  EXPECT_TRUE(run.reports.empty());
}

// Resource files of every size, over many blocks.
ZDBStore_T<char16_t> ManyFiles(const test::TempDir& dir, unsigned threads) {
  ZDBStore_T<char16_t> store;
  store.recordBlockSize = 4096;
  store.threads = threads;
  for (int i = 0; i < 400; ++i) {
    const size_t size = static_cast<size_t>((i * 7919) % 3000) + (i % 97 == 0 ? 20000 : 0);
    Bytes content = Pattern(size, i);
    for (size_t j = 0; j < content.size(); j += 3) content[j] = 'a';  // some compress, some not
    const std::string key = Numbered("\\k", 1000 + i);
    const std::string path = dir.File(Numbered("m", i));
    if (!std::filesystem::exists(path)) {
      EXPECT_TRUE(test::WriteAllBytes(path, content));
    }
    FileEntry(store, key, path, static_cast<uint32_t>(size), i);
  }
  store.Prepare(u"");
  return store;
}

std::vector<uint64_t> Positions(const Written& run) {
  std::vector<uint64_t> out;
  for (const Report& r : run.reports) out.push_back(r.position);
  return out;
}

std::vector<int32_t> ReportedLines(const Written& run) {
  std::vector<int32_t> out;
  for (const Report& r : run.reports)
    out.push_back(static_cast<const ZDBRecord_T<char16_t>*>(r.currentEntry)->lineNumber);
  return out;
}

TEST(RecordSection, ParallelRunGivesTheSameBytesAndReports) {
  test::TempDir dir;
  const ZDBStore_T<char16_t> one = ManyFiles(dir, 1);
  const ZDBStore_T<char16_t> four = ManyFiles(dir, 4);
  const Written a = WriteSection(one);
  const Written b = WriteSection(four);
  ASSERT_EQ(a.result, WriteResult::Success);
  ASSERT_EQ(b.result, WriteResult::Success);
  EXPECT_EQ(a.file, b.file);
  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(b.file.data(), b.file.size(), true, rs), "");
  EXPECT_GT(rs.blockCount, 100u);
  EXPECT_EQ(rs.stream.size(), four.RecordStreamSize());
  for (size_t i = 0; i < four.entries.size(); i += 37) {
    const ZDBRecord_T<char16_t>& e = four.entries[i];
    const Bytes expected = test::ReadAllBytes(four.FilePathOf(e));
    EXPECT_EQ(Bytes(rs.stream.begin() + static_cast<long>(e.recordOffset),
                    rs.stream.begin() + static_cast<long>(e.recordOffset + e.contentSize)),
              expected)
        << i;
  }
  EXPECT_EQ(Positions(a), Positions(b));
  EXPECT_EQ(ReportedLines(a), ReportedLines(b));
  ASSERT_EQ(a.reports.size(), rs.blockCount);
  for (size_t i = 0; i < a.reports.size(); ++i) {
    EXPECT_EQ(a.reports[i].compressedSize, b.reports[i].compressedSize) << i;
  }
}

size_t BlockCount(const ZDBStore_T<char16_t>& store) {
  size_t count = 0;
  for (size_t first = 0; first < store.entries.size(); ++count)
    first = store.NextRecordBlockEnd(first);
  return count;
}

// A stop asked for during a parallel run: exactly the blocks reported are in the file, as in
// a run on one thread.
TEST(RecordSection, ParallelCancelStopsAfterTheReportingBlock) {
  test::TempDir dir;
  const ZDBStore_T<char16_t> one = ManyFiles(dir, 1);
  const ZDBStore_T<char16_t> four = ManyFiles(dir, 4);
  const Written a = WriteSection(one, nullptr, /*stopAt=*/3);
  const Written b = WriteSection(four, nullptr, /*stopAt=*/3);
  EXPECT_EQ(a.result, WriteResult::Interrupted);
  EXPECT_EQ(b.result, WriteResult::Interrupted);
  ASSERT_EQ(b.reports.size(), 3u);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(b.file.size(), 32 + 16 * BlockCount(four) + b.reports[2].compressedSize);
  EXPECT_EQ(Positions(a), Positions(b));
}

// A file missing in the middle of a parallel run: every block before it is written and
// reported in order, then the failure names the missing file.
TEST(RecordSection, ParallelReadFailureComesAfterEarlierBlocks) {
  test::TempDir dir;
  const ZDBStore_T<char16_t> one = ManyFiles(dir, 1);
  const ZDBStore_T<char16_t> four = ManyFiles(dir, 4);
  const size_t missing = 200;
  ASSERT_FALSE(four.FilePathOf(four.entries[missing]).empty());
  std::filesystem::remove(four.FilePathOf(four.entries[missing]));
  size_t blocksBefore = 0;
  for (size_t first = 0; four.NextRecordBlockEnd(first) <= missing; ++blocksBefore) {
    first = four.NextRecordBlockEnd(first);
  }
  ASSERT_GT(blocksBefore, 10u);

  const Written a = WriteSection(one);
  const Written b = WriteSection(four);
  for (const Written* run : {&a, &b}) {
    EXPECT_EQ(run->result, WriteResult::ReadFromFileFailed);
    EXPECT_EQ(run->reports.size(), blocksBefore);
    ASSERT_NE(run->progress.currentEntry, nullptr);
    EXPECT_EQ(static_cast<const ZDBRecord_T<char16_t>*>(run->progress.currentEntry)->lineNumber,
              four.entries[missing].lineNumber);
  }
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(ReportedLines(a), ReportedLines(b));

  // A stop asked for before the failing block wins over the failure.
  const Written c = WriteSection(four, nullptr, /*stopAt=*/5);
  EXPECT_EQ(c.result, WriteResult::Interrupted);
  EXPECT_EQ(c.reports.size(), 5u);
}

struct ReadWay {
  const char* name;
  bool useRing;
  unsigned ringEntries;
  size_t maxPieceSize;
};

void PrintTo(const ReadWay& way, std::ostream* out) { *out << way.name; }

class RecordSectionReadWays : public ::testing::TestWithParam<ReadWay> {
 protected:
  SourceViewOptions Options() const {
    SourceViewOptions o;
    o.useRing = GetParam().useRing;
    o.ringEntries = GetParam().ringEntries;
    o.maxPieceSize = GetParam().maxPieceSize;
    return o;
  }
};

// 300 entries whose contents lie scattered in a 60000-byte source, in blocks of about 2000
// bytes; contents of 1 byte (the terminator alone) and 0 bytes among them.
ZDBStore_T<char> ScatteredSourceStore(const Bytes& source, unsigned threads,
                                      const SourceViewOptions& reads) {
  ZDBStore_T<char> store;
  store.recordBlockSize = 2000;
  store.sourceReads = reads;
  store.threads = threads;
  for (int i = 0; i < 300; ++i) {
    ZDBRecord_T<char>& e = MemoryEntry<char>(store, Numbered("k", 1000 + (i * 7) % 300), {});
    e.contentSize = static_cast<uint32_t>((i * 53) % 400 + (i % 50 == 0 ? 0 : 1));
    e.sourceOffset = static_cast<uint64_t>(i * 7919) % (source.size() - 400);
    e.lineNumber = i;
  }
  store.Prepare(u"");
  return store;
}

// Every way of reading the source gives the same blocks and reports, whatever the thread
// count; each content is its source bytes and a NUL.
TEST_P(RecordSectionReadWays, SourceContentsAreTheSameEveryWay) {
  test::TempDir dir;
  const Bytes source = Pattern(60000, 11);
  ASSERT_TRUE(test::WriteAllBytes(dir.File("src"), source));
  std::FILE* in = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  const ZDBStore_T<char> one = ScatteredSourceStore(source, 1, Options());
  const ZDBStore_T<char> three = ScatteredSourceStore(source, 3, Options());
  const Written a = WriteSection(one, in);
  const Written b = WriteSection(three, in);
  std::fclose(in);
  ASSERT_EQ(a.result, WriteResult::Success);
  ASSERT_EQ(b.result, WriteResult::Success);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(Positions(a), Positions(b));
  test::RecordSection rs;
  ASSERT_EQ(test::ParseRecordSection(a.file.data(), a.file.size(), true, rs), "");
  EXPECT_GT(rs.blockCount, 20u);
  Bytes expected;
  for (const ZDBRecord_T<char>& e : one.entries) {
    if (e.contentSize == 0) continue;
    const auto from = source.begin() + static_cast<long>(e.sourceOffset);
    expected.insert(expected.end(), from, from + (e.contentSize - 1));
    expected.push_back(0);
  }
  EXPECT_EQ(rs.stream, expected);
  ASSERT_EQ(a.reports.size(), rs.blockCount);
  EXPECT_EQ(a.reports.back().currentEntry, &one.entries.back());
}

// Several unreadable entries in one block: the failure names the first of them in key order,
// not the first in the file, after the blocks before it were written.
TEST_P(RecordSectionReadWays, ReadFailureNamesFirstUnreadEntry) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteAllBytes(dir.File("src"), Pattern(1000, 4)));
  std::FILE* in = std::fopen(dir.File("src").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ZDBStore_T<char> store;
  store.recordBlockSize = 100;
  store.sourceReads = Options();
  for (int i = 0; i < 40; ++i) {
    ZDBRecord_T<char>& e = MemoryEntry<char>(store, Numbered("k", 100 + i), {});
    e.contentSize = 11;
    e.sourceOffset = static_cast<uint64_t>(500 - 12 * i);
    e.lineNumber = 500 + i;
  }
  // Nine contents of 11 bytes to a block: entries 18 to 26 form the third block.
  store.entries[26].sourceOffset = 995;   // runs past the end
  store.entries[24].sourceOffset = 2000;  // starts past the end, earlier in key order
  store.entries[20].sourceOffset = 5;     // readable, earlier in key order and in the file
  store.Prepare(u"");
  ASSERT_EQ(store.NextRecordBlockEnd(9), 18u);
  ASSERT_EQ(store.NextRecordBlockEnd(18), 27u);
  const Written run = WriteSection(store, in);
  // A smaller source: the same answer.
  ASSERT_EQ(truncate(dir.File("src").c_str(), 700), 0);
  store.entries[24].sourceOffset = 699;  // both run past the new end
  store.entries[26].sourceOffset = 698;
  const Written shortened = WriteSection(store, in);
  std::fclose(in);
  for (const Written* w : {&run, &shortened}) {
    EXPECT_EQ(w->result, WriteResult::ReadFromFileFailed);
    ASSERT_NE(w->progress.currentEntry, nullptr);
    EXPECT_EQ(static_cast<const ZDBRecord_T<char>*>(w->progress.currentEntry)->lineNumber, 524);
    EXPECT_EQ(w->reports.size(), 2u);  // the two blocks before it
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordSectionReadWays,
                         ::testing::Values(ReadWay{"Ring", true, 256, size_t{1} << 30},
                                           ReadWay{"RingOfTwoWithPiecesOfFive", true, 2, 5},
                                           ReadWay{"Pread", false, 256, size_t{1} << 30}),
                         [](const ::testing::TestParamInfo<ReadWay>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qlx
