// The deflate level a file's zlib headers announce: each compression choice of a build, in the
// dictionary and the data archive, and hand-made files of stored or of differing blocks.
#include "reader/deflate_level.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "reader/reader_fixture.h"

namespace qlx::test {
namespace {

DeflateLevel LevelOf(const QlxReader& reader) {
  DeflateLevel level = DeflateLevel::Mixed;
  const ReadFault fault = FindDeflateLevel(reader, level);
  EXPECT_TRUE(fault.ok()) << fault.Describe();
  return level;
}

TEST(DeflateLevel, EachCompressionChoiceIsToldFromTheBlocks) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 3000; ++i)
    source +=
        "word" + std::to_string(i) + "\r\nthe content of word " + std::to_string(i) + "\r\n</>\r\n";
  ASSERT_TRUE(WriteAllText(dir.File("src.txt"), source));
  std::filesystem::create_directories(dir.File("res"));
  ASSERT_TRUE(WriteAllText(dir.File("res/a.txt"), std::string(100000, 'a')));

  const struct {
    Compression choice;
    DeflateLevel level;
  } kCases[] = {{Compression::Standard, DeflateLevel::Maximum},
                {Compression::Fast, DeflateLevel::Fast},
                {Compression::Smallest, DeflateLevel::Maximum}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    BuildRequest request = HtmlUtf8Request(dir);
    request.dataDir = dir.File("res");
    request.compression = c.choice;
    ASSERT_TRUE(BuildQuietly(request));
    for (const char* file : {"out.qlx", "out.qld"}) {
      ReadFault fault;
      std::unique_ptr<QlxReader> reader = OpenQlxFile(dir.File(file), fault);
      ASSERT_TRUE(reader) << fault.Describe();
      EXPECT_EQ(LevelOf(*reader), c.level) << file;
    }
  }
}

// A file of stored blocks announces no level; one zlib block of another level makes the
// file's level mixed.
TEST(DeflateLevel, StoredBlocksAndDifferingBlocks) {
  std::vector<RawEntry> entries;
  for (const char* word : {"alpha", "beta", "delta", "gamma", "omega"})
    entries.push_back({word, word, std::string(word) + " content" + std::string(1, '\0')});
  RawLayout layout;
  layout.headerText = u"<Dictionary Encoding=\"UTF-8\" KeyCaseSensitive=\"No\"/>\r\n";
  layout.keyBlockEnds = {2, 5};
  layout.recordBlockEnds = {27, 69};

  layout.blockType = kBlockStored;
  ReadFault fault;
  std::unique_ptr<QlxReader> stored =
      QlxReader::Open(MemorySource(MakeRawFile(entries, layout)), fault);
  ASSERT_TRUE(stored) << fault.Describe();
  EXPECT_EQ(LevelOf(*stored), DeflateLevel::Stored);
  EXPECT_STREQ(DeflateLevelName(DeflateLevel::Stored), "stored");

  layout.blockType = kBlockZlib;
  std::vector<uint8_t> bytes = MakeRawFile(entries, layout);
  std::unique_ptr<QlxReader> zlib = QlxReader::Open(MemorySource(bytes), fault);
  ASSERT_TRUE(zlib) << fault.Describe();
  EXPECT_EQ(LevelOf(*zlib), DeflateLevel::Maximum);

  // The last record block's header rewritten to announce level 1, with its check bits
  // (CMF * 256 + FLG a multiple of 31) kept right.
  const size_t at = static_cast<size_t>(zlib->recordBlocks().back().fileOffset) + kBlockHeaderSize;
  uint8_t flg = 1 << 6;
  flg = static_cast<uint8_t>(flg + (31 - (bytes[at] * 256 + flg) % 31) % 31);
  bytes[at + 1] = flg;
  std::unique_ptr<QlxReader> mixed = QlxReader::Open(MemorySource(bytes), fault);
  ASSERT_TRUE(mixed) << fault.Describe();
  EXPECT_EQ(LevelOf(*mixed), DeflateLevel::Mixed);
  EXPECT_STREQ(DeflateLevelName(LevelOf(*mixed)), "mixed");
}

}  // namespace
}  // namespace qlx::test
