// The public reader (qlx/reader.h) through the shared library: dictionaries and data
// archives built by the engine, read back by look-up, prefix pages, iteration and resource;
// typed errors for a missing word, a word the file cannot encode, a file of another kind and
// a damaged block; the figures qlxinfo shows; the check with the archive beside; extraction
// of an archive, hostile keys refused.
#include "qlx/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "driver/driver.h"
#include "qlx/check.h"
#include "reader/reader_fixture.h"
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

// The figures qlxinfo shows come through the API: the block sizes and the encoder the build
// chose are told from the blocks, and the sections add up to the file.
TEST_F(PublicReaderTest, FiguresTellHowTheFileWasBuilt) {
  BuildRequest request;
  request.sourcePath = dir.File("source.txt");
  request.targetPath = dir.File("big.qlx");
  request.sourceFormat = kFormatQuollaHtml;
  request.encodingItem = kEncodingUtf8;
  request.indexBlockK = 48;
  request.recordBlockK = 128;
  request.compression = Compression::Fast;
  ASSERT_TRUE(test::WriteAllText(request.sourcePath, Numbered(20000)));
  ASSERT_TRUE(test::BuildQuietly(request));
  auto reader = Open(request.targetPath);
  ASSERT_NE(reader, nullptr);
  FileFigures f;
  ASSERT_TRUE(reader->Figures(f).ok());
  EXPECT_EQ(f.indexBlockKiB, 48u);
  EXPECT_EQ(f.recordBlockKiB, 128u);
  EXPECT_EQ(f.deflateLevel, DeflateGuess::Fast);
  EXPECT_STREQ(DeflateGuessName(f.deflateLevel), "fast");
  EXPECT_GT(f.keyBlocks, 1u);
  EXPECT_GT(f.recordBlocks, 1u);
  EXPECT_EQ(f.fileSize, std::filesystem::file_size(request.targetPath));
  EXPECT_LT(f.keyStoredBytes, f.keySectionSize);
  EXPECT_LT(f.keySectionSize + f.recordSectionSize, f.fileSize);  // the header is the rest
  EXPECT_GT(f.contentBytes, f.recordSectionSize);  // "meaning" over and over packs well
  uint64_t keys = 0;
  ASSERT_TRUE(reader
                  ->ForEachKey([&](uint64_t index, std::string_view key) {
                    EXPECT_EQ(index, keys);
                    ++keys;
                    return !key.empty();
                  })
                  .ok());
  EXPECT_EQ(keys, reader->size());
}

// The check finds the archive beside the dictionary; a file of the wrong kind on either side
// is an error naming that file.
TEST_F(PublicReaderTest, CheckUsesTheArchiveBesideTheDictionary) {
  std::filesystem::create_directories(dir.File("res"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/a.png"), "png"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/unused.css"), "p {}"));
  const std::string text =
      "a\r\n<img src=\"a.png\"><img src=\"b.png\"><a href=\"entry://nowhere\">x</a>\r\n</>\r\n";
  const std::string path = Build(text, kEncodingUtf8, dir.File("res"));
  CheckResult result;
  ASSERT_TRUE(CheckDictionaryFile(path, result, 1).ok());
  EXPECT_TRUE(result.hasArchive);
  ASSERT_EQ(result.Of(FindingKind::MissingMedia).size(), 1u);
  EXPECT_EQ(result.Of(FindingKind::MissingMedia)[0].reference, "b.png");
  ASSERT_EQ(result.Of(FindingKind::BrokenLink).size(), 1u);
  ASSERT_EQ(result.Of(FindingKind::UnusedFile).size(), 1u);
  EXPECT_EQ(result.Errors(), 2u);
  EXPECT_EQ(result.Warnings(), 1u);

  const std::string archive = dir.File("dict.qld");
  Error error = CheckDictionaryFile(archive, result);
  EXPECT_EQ(error.code, ErrorCode::NotThisKind);
  EXPECT_TRUE(error.message.starts_with(archive + ": ")) << error.message;
  std::filesystem::copy_file(path, archive, std::filesystem::copy_options::overwrite_existing);
  error = CheckDictionaryFile(path, result);
  EXPECT_EQ(error.code, ErrorCode::NotThisKind);
  EXPECT_TRUE(error.message.starts_with(archive + ": ")) << error.message;
}

// Every file below `root`, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root))
    if (!item.is_directory()) files.push_back(item.path().lexically_relative(root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The folder is made with its missing parents; a second run keeps the files unless asked to
// overwrite them.
TEST_F(PublicReaderTest, ExtractWritesTheArchiveUnderTheFolder) {
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/img/a.png"), std::string("png\0bytes", 9)));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/b.css"), "p {}"));
  Build(Numbered(1), kEncodingUtf8, dir.File("res"));
  auto archive = Open(dir.File("dict.qld"));
  ASSERT_NE(archive, nullptr);
  const std::string out = dir.File("new/deeper/out");
  ASSERT_TRUE(archive->Extract(out).ok());
  EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"b.css", "img/a.png"}));
  const std::vector<uint8_t> png = test::ReadAllBytes(out + "/img/a.png");
  EXPECT_EQ(std::string(png.begin(), png.end()), std::string("png\0bytes", 9));

  ASSERT_TRUE(test::WriteAllText(out + "/b.css", "mine"));
  std::vector<ErrorCode> skipped;
  ExtractOptions options;
  options.onSkipped = [&](const Error& e) { skipped.push_back(e.code); };
  EXPECT_EQ(archive->Extract(out, options).code, ErrorCode::Exists);
  EXPECT_EQ(skipped, (std::vector<ErrorCode>{ErrorCode::Exists, ErrorCode::Exists}));
  const std::vector<uint8_t> kept = test::ReadAllBytes(out + "/b.css");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "mine");
  options.overwrite = true;
  EXPECT_TRUE(archive->Extract(out, options).ok());
  const std::vector<uint8_t> replaced = test::ReadAllBytes(out + "/b.css");
  EXPECT_EQ(std::string(replaced.begin(), replaced.end()), "p {}");

  auto dictionary = Open(dir.File("dict.qlx"));
  EXPECT_EQ(dictionary->Extract(dir.File("x")).code, ErrorCode::NotThisKind);
}

// An archive made by another writer may hold keys that climb out of the folder: each is
// refused as UnsafeKey, a planted link is not followed, and the safe files are written.
TEST_F(PublicReaderTest, ExtractRefusesKeysThatLeaveTheFolder) {
  // In the file's key order (case folded).
  const std::vector<std::string> keys = {"..\\escape.txt",
                                         "/abs.txt",
                                         "\\.\\.",
                                         "\\\\server\\share.txt",
                                         "\\a\\..\\..\\up.txt",
                                         "\\good\\one.txt",
                                         "\\link\\through.txt",
                                         "C:\\drive.txt"};
  std::vector<test::RawEntry> entries;
  for (const std::string& key : keys) {
    test::RawEntry entry;
    for (char c : key) entry.key += std::string{c, '\0'};
    for (char c : key) entry.sortKey += std::string{static_cast<char>(std::tolower(c)), '\0'};
    entry.content = key;
    entries.push_back(entry);
  }
  test::RawLayout layout;
  layout.headerText = u"<Library_Data Encoding=\"\" KeyCaseSensitive=\"No\" StripKey=\"No\"/>\r\n";
  layout.unitSize = 2;
  layout.keyBlockEnds = {entries.size()};
  uint64_t streamSize = 0;
  for (const test::RawEntry& e : entries) streamSize += e.content.size();
  layout.recordBlockEnds = {streamSize};
  ASSERT_TRUE(test::WriteAllBytes(dir.File("hostile.qld"), test::MakeRawFile(entries, layout)));

  const std::string out = dir.File("inside/out");
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(dir.File("elsewhere"));
  std::filesystem::create_directory_symlink(dir.File("elsewhere"), out + "/link");
  auto archive = Open(dir.File("hostile.qld"));
  ASSERT_NE(archive, nullptr);
  std::vector<Error> skipped;
  ExtractOptions options;
  options.onSkipped = [&](const Error& e) { skipped.push_back(e); };
  const Error first = archive->Extract(out, options);
  EXPECT_EQ(first.code, ErrorCode::UnsafeKey);
  EXPECT_EQ(first.message, "refused key '..\\escape.txt': it has a \"..\" segment");
  std::vector<ErrorCode> codes;
  for (const Error& e : skipped) codes.push_back(e.code);
  using enum ErrorCode;
  EXPECT_EQ(codes, (std::vector<ErrorCode>{UnsafeKey, UnsafeKey, UnsafeKey, UnsafeKey, UnsafeKey,
                                           Io, UnsafeKey}));
  // Only the safe key was written, and nothing outside the folder.
  EXPECT_EQ(FilesBelow(dir.path()),
            (std::vector<std::string>{"hostile.qld", "inside/out/good/one.txt"}));
}

}  // namespace
}  // namespace qlx
