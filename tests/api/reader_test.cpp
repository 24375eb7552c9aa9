// The public reader (qlx/reader.h) through the shared library: dictionaries and data
// archives built by the engine, read back by look-up, prefix pages, iteration and resource;
// typed errors for a missing word, a word the file cannot encode, a file of another kind and
// a damaged block.
#include "qlx/reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

class SilentReporter final : public BuildReporter {
 public:
  void AppendLog(std::string_view) override {}
  void SetProgress(uint32_t) override {}
  void ShowMessage(std::string_view) override {}
};

class PublicReaderTest : public ::testing::Test {
 protected:
  // Builds `text` (UTF-8 Quolla HTML text, written in `encoding`) into dict.qlx.
  std::string Build(const std::string& text, int32_t encoding, const std::string& dataDir = "") {
    BuildRequest request;
    request.sourcePath = dir.File("source.txt");
    request.targetPath = dir.File("dict.qlx");
    request.sourceFormat = kFormatQuollaHtml;
    request.encodingItem = encoding;
    request.dataDir = dataDir;
    request.threads = 1;
    request.indexBlockK = 1;  // several key blocks, so that pages cross blocks
    request.title = u"Fruit";
    EXPECT_TRUE(test::WriteAllText(request.sourcePath, text));
    SilentReporter reporter;
    EXPECT_EQ(RunBuild(request, reporter).verdict, BuildVerdict::Succeeded);
    return request.targetPath;
  }
  std::unique_ptr<Reader> Open(const std::string& path) {
    Error error;
    std::unique_ptr<Reader> reader = Reader::Open(path, error);
    EXPECT_TRUE(error.ok()) << error.message;
    return reader;
  }

  test::TempDir dir;
};

std::string Numbered(int count) {
  std::string text = "Apple\r\nred\r\n</>\r\napple\r\n<i>green</i>\r\n</>\r\n";
  for (int i = 0; i < count; ++i)
    text.append("word").append(std::to_string(1000 + i)).append("\r\nmeaning\r\n</>\r\n");
  return text;
}

TEST_F(PublicReaderTest, HeaderSizeAndLookUnderTheFileRules) {
  auto reader = Open(Build(Numbered(300), kEncodingUtf8));
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->header().isDataArchive);
  EXPECT_EQ(reader->header().title, "Fruit");
  EXPECT_EQ(reader->header().encoding, "UTF-8");
  EXPECT_EQ(reader->size(), 302u);
  std::vector<Entry> found;
  ASSERT_TRUE(reader->Lookup("APPLE", found).ok());  // keys are compared without case
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].key, "Apple");
  EXPECT_EQ(found[0].content, "red\r\n");
  EXPECT_EQ(found[1].content, "<i>green</i>\r\n");
  const Error missing = reader->Lookup("pear", found);
  EXPECT_EQ(missing.code, ErrorCode::NotFound);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(reader->Verify(2).ok());
}

// Pages of a prefix search and of the whole file join up to the full list, across blocks.
TEST_F(PublicReaderTest, PagesJoinUpToTheWholeList) {
  auto reader = Open(Build(Numbered(300), kEncodingUtf8));
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> paged;
  std::vector<Entry> page;
  for (uint64_t from = 0; from < reader->size();) {
    uint64_t next = 0;
    ASSERT_TRUE(reader->Prefix("word1", from, 7, page, next).ok());
    for (const Entry& e : page) paged.push_back(e.key);
    ASSERT_GT(next, from);
    from = next;
  }
  ASSERT_EQ(paged.size(), 300u);
  EXPECT_EQ(paged.front(), "word1000");
  EXPECT_EQ(paged.back(), "word1299");

  std::vector<std::string> all, walked;
  for (uint64_t from = 0; from < reader->size(); from += 50) {
    ASSERT_TRUE(reader->Entries(from, 50, page).ok());
    for (const Entry& e : page) all.push_back(e.key);
  }
  ASSERT_TRUE(reader
                  ->ForEach([&](const Entry& e) {
                    walked.push_back(e.key);
                    return true;
                  })
                  .ok());
  EXPECT_EQ(all.size(), 302u);
  EXPECT_EQ(all, walked);
}

// A GBK dictionary cannot hold an Arabic word: that is an error of its own, not a miss.
TEST_F(PublicReaderTest, WordTheEncodingCannotHoldIsUnencodable) {
  auto reader = Open(Build(Numbered(3), kEncodingGbk));
  ASSERT_NE(reader, nullptr);
  std::vector<Entry> found;
  EXPECT_EQ(reader->Lookup("\xd9\x83\xd8\xaa\xd8\xa7\xd8\xa8", found).code, ErrorCode::Unencodable);
  uint64_t next = 0;
  EXPECT_EQ(reader->Prefix("\xd9\x83", 0, 10, found, next).code, ErrorCode::Unencodable);
  EXPECT_EQ(reader->Lookup("\xe4\xb8\xad", found).code, ErrorCode::NotFound);  // GBK holds it
}

TEST_F(PublicReaderTest, DataArchiveGivesResourcesByKey) {
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/img/a.png"), std::string("png\0bytes", 9)));
  Build(Numbered(1), kEncodingUtf8, dir.File("res"));
  auto archive = Open(dir.File("dict.qld"));
  ASSERT_NE(archive, nullptr);
  EXPECT_TRUE(archive->header().isDataArchive);
  std::string bytes;
  for (const char* key : {"\\img\\a.png", "img/a.png", "/IMG/A.PNG"}) {
    ASSERT_TRUE(archive->Resource(key, bytes).ok()) << key;
    EXPECT_EQ(bytes, std::string("png\0bytes", 9));
  }
  EXPECT_EQ(archive->Resource("img/b.png", bytes).code, ErrorCode::NotFound);
  auto dictionary = Open(dir.File("dict.qlx"));
  EXPECT_EQ(dictionary->Resource("img/a.png", bytes).code, ErrorCode::NotThisKind);
}

TEST_F(PublicReaderTest, OpenAndVerifyFailuresAreTyped) {
  Error error;
  EXPECT_EQ(Reader::Open(dir.File("none.qlx"), error), nullptr);
  EXPECT_EQ(error.code, ErrorCode::Io);
  ASSERT_TRUE(test::WriteAllText(dir.File("text.qlx"), "just some text, not a dictionary"));
  EXPECT_EQ(Reader::Open(dir.File("text.qlx"), error), nullptr);
  EXPECT_EQ(error.code, ErrorCode::NotThisKind);

  // A flipped byte in the last record block: the file opens, Verify finds the block.
  const std::string path = Build(Numbered(300), kEncodingUtf8);
  std::vector<uint8_t> bytes = test::ReadAllBytes(path);
  bytes[bytes.size() - 10] ^= 0xFF;
  ASSERT_TRUE(test::WriteAllBytes(path, bytes));
  auto reader = Open(path);
  ASSERT_NE(reader, nullptr);
  const Error damaged = reader->Verify(1);
  EXPECT_EQ(damaged.code, ErrorCode::Damaged);
  EXPECT_GT(damaged.offset, 0u);
  EXPECT_LT(damaged.offset, bytes.size());
  EXPECT_FALSE(damaged.message.empty());
}

}  // namespace
}  // namespace qlx
