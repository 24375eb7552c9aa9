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
#include "reader/qlx_reader.h"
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

// A hand-made file with `header` and `entries` in one key block (defined below).
std::string RawFile(const test::TempDir& dir, const std::string& name, std::u16string header,
                    unsigned unitSize, const std::vector<test::RawEntry>& entries);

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

// The word list has one row per key under the file's rules (Apple and apple share one, shown
// as first spelled), across key blocks, and places a word that is not there among its rows.
TEST_F(PublicReaderTest, WordListHasEachKeyOnceAndPlacesWords) {
  auto reader = Open(Build(Numbered(300), kEncodingUtf8));
  ASSERT_NE(reader, nullptr);
  Error error;
  std::unique_ptr<KeyList> list = KeyList::Open(*reader, error);
  ASSERT_NE(list, nullptr) << error.message;
  std::vector<std::string> distinct;
  ASSERT_TRUE(reader
                  ->ForEachKey([&](uint64_t, std::string_view key) {
                    if (distinct.empty() || !reader->SameKey(distinct.back(), key))
                      distinct.emplace_back(key);
                    return true;
                  })
                  .ok());
  ASSERT_EQ(list->size(), 301u);
  ASSERT_EQ(distinct.size(), list->size());
  std::string key;
  for (uint64_t row = 0; row < list->size(); ++row) {
    ASSERT_TRUE(list->KeyAt(row, key).ok());
    ASSERT_EQ(key, distinct[row]) << row;
  }
  EXPECT_EQ(distinct[0], "Apple");
  EXPECT_EQ(list->KeyAt(list->size(), key).code, ErrorCode::InvalidArgument);

  struct Place {
    const char* word;
    uint64_t row;
  };
  for (const Place& p : {Place{"APPLE", 0}, Place{"b", 1}, Place{"word1150", 151},
                         Place{"word11505", 152}, Place{"zebra", 301}}) {
    uint64_t row = 0;
    ASSERT_TRUE(list->PlaceOf(p.word, row).ok());
    EXPECT_EQ(row, p.row) << p.word;
  }
  bool starts = false;
  ASSERT_TRUE(list->StartsWith(151, "WORD115", starts).ok());
  EXPECT_TRUE(starts);
  ASSERT_TRUE(list->StartsWith(0, "word", starts).ok());
  EXPECT_FALSE(starts);
  ASSERT_TRUE(list->StartsWith(301, "", starts).ok());
  EXPECT_FALSE(starts);  // past the last row

  std::vector<std::string> around;
  ASSERT_TRUE(list->KeysAround(151, 2, 3, around).ok());
  EXPECT_EQ(around,
            (std::vector<std::string>{"word1148", "word1149", "word1150", "word1151", "word1152"}));
  ASSERT_TRUE(list->KeysAround(1, 5, 2, around).ok());
  EXPECT_EQ(around, (std::vector<std::string>{"Apple", "word1000", "word1001"}));
  ASSERT_TRUE(list->KeysAround(300, 1, 5, around).ok());
  EXPECT_EQ(around, (std::vector<std::string>{"word1298", "word1299"}));
}

// A look-up by index reads the key blocks only; each entry is then read on its own, so one
// that cannot be read does not hide the others.
TEST_F(PublicReaderTest, LookupIndexesAndEntriesByIndex) {
  auto reader = Open(Build(Numbered(300), kEncodingUtf8));
  ASSERT_NE(reader, nullptr);
  std::vector<uint64_t> indexes;
  ASSERT_TRUE(reader->LookupIndexes("APPLE", indexes).ok());
  EXPECT_EQ(indexes, (std::vector<uint64_t>{0, 1}));
  Entry entry;
  ASSERT_TRUE(reader->EntryAt(1, entry).ok());
  EXPECT_EQ(entry.index, 1u);
  EXPECT_EQ(entry.key, "apple");
  EXPECT_EQ(entry.content, "<i>green</i>\r\n");
  ASSERT_TRUE(reader->EntryAt(301, entry).ok());
  EXPECT_EQ(entry.key, "word1299");
  EXPECT_EQ(reader->EntryAt(302, entry).code, ErrorCode::NotFound);
  EXPECT_EQ(reader->LookupIndexes("pear", indexes).code, ErrorCode::NotFound);
  EXPECT_TRUE(indexes.empty());

  EXPECT_TRUE(reader->SameKey("APPLE", "apple"));
  EXPECT_FALSE(reader->SameKey("apple", "apples"));
  // The look-up rules of the file decide: a case-sensitive file keeps them apart.
  auto exact =
      Open(RawFile(dir, "exact.qlx", u"<Dictionary Encoding=\"UTF-8\" KeyCaseSensitive=\"Yes\"/>",
                   1, {test::RawEntry{"k", "k", "x"}}));
  ASSERT_NE(exact, nullptr);
  EXPECT_FALSE(exact->SameKey("APPLE", "apple"));
  EXPECT_TRUE(exact->SameKey("apple", "apple"));
}

// A compact dictionary's contents are stored with style markers; ExpandStyles shows them with
// the header's styles. Other files' contents come back as they are.
TEST_F(PublicReaderTest, CompactContentsExpandWithTheHeaderStyles) {
  const test::RawEntry entry{"k", "k", "`1`bold`2`plain`7`"};
  auto compact =
      Open(RawFile(dir, "compact.qlx",
                   u"<Dictionary Encoding=\"UTF-8\" Compact=\"Yes\" "
                   u"StyleSheet=\"1\n&lt;b&gt;\n&lt;/b&gt;\n2\n&lt;i&gt;\n&lt;/i&gt;\n\"/>",
                   1, {entry}));
  ASSERT_NE(compact, nullptr);
  ASSERT_TRUE(compact->header().compact);
  std::vector<Entry> found;
  ASSERT_TRUE(compact->Lookup("k", found).ok());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].content, entry.content);  // stored as written
  EXPECT_EQ(compact->ExpandStyles(found[0].content), "<b>bold</b><i>plain</i>");
  auto plain = Open(RawFile(dir, "plain.qlx", u"<Dictionary Encoding=\"UTF-8\"/>", 1, {entry}));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ExpandStyles(entry.content), entry.content);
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

// One entry's check finds what the whole check finds for it, in the content's order; without
// an archive every file is missing; with an archive whose keys cannot be read, none is, and
// the check says why.
TEST_F(PublicReaderTest, EntryCheckFindsWhatTheWholeCheckFinds) {
  std::filesystem::create_directories(dir.File("res"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/a.png"), "png"));
  const std::string text =
      "a\r\n<img src=\"b.png#x\"><a href=\"entry://nowhere\">x</a><img src=\"A.PNG\">"
      "<a href=\"entry://WORD\">w</a>\r\n</>\r\nword\r\nplain\r\n</>\r\n";
  const std::string path = Build(text, kEncodingUtf8, dir.File("res"));
  auto dictionary = Open(path);
  auto archive = Open(dir.File("dict.qld"));
  ASSERT_NE(dictionary, nullptr);
  ASSERT_NE(archive, nullptr);

  EntryCheck check(*dictionary, archive.get());
  std::vector<Finding> found;
  ASSERT_TRUE(check.Check(0, found).ok());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, FindingKind::MissingMedia);
  EXPECT_EQ(found[0].reference, "b.png");
  EXPECT_EQ(found[1].kind, FindingKind::BrokenLink);
  EXPECT_EQ(found[1].reference, "entry://nowhere");
  EXPECT_EQ(found[1].key, "a");
  EXPECT_EQ(found[1].index, 0u);
  EXPECT_TRUE(check.ArchiveError().ok());
  CheckResult whole;
  ASSERT_TRUE(CheckDictionaryFile(path, whole, 1).ok());
  ASSERT_EQ(whole.Of(FindingKind::MissingMedia).size(), 1u);
  EXPECT_EQ(whole.Of(FindingKind::MissingMedia)[0].reference, found[0].reference);
  EXPECT_EQ(whole.Of(FindingKind::MissingMedia)[0].offset, found[0].offset);
  ASSERT_EQ(whole.Of(FindingKind::BrokenLink).size(), 1u);
  EXPECT_EQ(whole.Of(FindingKind::BrokenLink)[0].reference, found[1].reference);
  ASSERT_TRUE(check.Check(1, found).ok());
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(check.Check(2, found).code, ErrorCode::NotFound);
  EXPECT_EQ(ReferenceName("b.png#x"), "b.png");
  EXPECT_EQ(ReferenceName("a%20b.png"), "a b.png");

  EntryCheck alone(*dictionary, nullptr);
  ASSERT_TRUE(alone.Check(0, found).ok());
  std::vector<std::string> references;
  for (const Finding& f : found) references.push_back(f.reference);
  EXPECT_EQ(references, (std::vector<std::string>{"b.png", "entry://nowhere", "A.PNG"}));

  // The archive's key block damaged: its keys cannot be read.
  std::vector<uint8_t> bytes = test::ReadAllBytes(dir.File("dict.qld"));
  {
    ReadFault fault;
    std::unique_ptr<QlxReader> raw = OpenQlxFile(dir.File("dict.qld"), fault);
    ASSERT_NE(raw, nullptr);
    const KeyBlockInfo& block = raw->keyBlocks().front();
    bytes[block.fileOffset + block.compressedSize / 2] ^= 0xFF;
  }
  ASSERT_TRUE(test::WriteAllBytes(dir.File("damaged.qld"), bytes));
  auto damaged = Open(dir.File("damaged.qld"));
  ASSERT_NE(damaged, nullptr);
  EntryCheck blind(*dictionary, damaged.get());
  ASSERT_TRUE(blind.Check(0, found).ok());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, FindingKind::BrokenLink);
  EXPECT_EQ(blind.ArchiveError().code, ErrorCode::Damaged);
  EXPECT_FALSE(blind.ArchiveError().message.empty());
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

// A file written by hand: `entries` in one key block and one record block, under `header`.
std::string RawFile(const test::TempDir& dir, const std::string& name, std::u16string header,
                    unsigned unitSize, const std::vector<test::RawEntry>& entries) {
  test::RawLayout layout;
  layout.headerText = std::move(header);
  layout.unitSize = unitSize;
  layout.keyBlockEnds = {entries.size()};
  uint64_t streamSize = 0;
  for (const test::RawEntry& e : entries) streamSize += e.content.size();
  layout.recordBlockEnds = {streamSize};
  const std::string path = dir.File(name);
  EXPECT_TRUE(test::WriteAllBytes(path, test::MakeRawFile(entries, layout)));
  return path;
}

// The stored form keeps what the UTF-8 form cannot: bytes the encoding does not define, and
// a UTF-16 content's odd trailing byte. Only a whole closing NUL unit is left out.
TEST_F(PublicReaderTest, StoredFormKeepsTheFileBytes) {
  struct Case {
    const char* what;
    std::u16string header;
    unsigned unitSize;
    test::RawEntry entry;  // the sort key is the key
    std::string storedContent;
    std::string utf8Content;
  };
  const std::u16string utf8 = u"<Dictionary Encoding=\"UTF-8\" KeyCaseSensitive=\"Yes\"/>\r\n";
  const std::u16string utf16 = u"<Dictionary Encoding=\"UTF-16\" KeyCaseSensitive=\"Yes\"/>\r\n";
  const Case cases[] = {
      {"undefined bytes",
       utf8,
       1,
       {"k\xFF", "k\xFF", std::string("x\xFE\0", 3)},
       "x\xFE",
       "x\xEF\xBF\xBD"},
      {"no closing NUL", utf8, 1, {"k", "k", "ab"}, "ab", "ab"},
      {"UTF-16",
       utf16,
       2,
       {std::string("k\0", 2), std::string("k\0", 2), std::string("h\0i\0\0\0", 6)},
       std::string("h\0i\0", 4),
       "hi"},
      {"odd byte",
       utf16,
       2,
       {std::string("k\0", 2), std::string("k\0", 2), std::string("h\0z", 3)},
       std::string("h\0z", 3),
       "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reader = Open(RawFile(dir, "raw.qlx", c.header, c.unitSize, {c.entry}));
    ASSERT_NE(reader, nullptr);
    std::vector<Entry> stored, converted;
    ASSERT_TRUE(reader
                    ->ForEachStored([&](const Entry& e) {
                      stored.push_back(e);
                      return true;
                    })
                    .ok());
    ASSERT_TRUE(reader
                    ->ForEach([&](const Entry& e) {
                      converted.push_back(e);
                      return true;
                    })
                    .ok());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key, c.entry.key);
    EXPECT_EQ(stored[0].content, c.storedContent);
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0].content, c.utf8Content);
  }
}

// The style sheet comes in the file's encoding, as a rebuild reads its style file; an 8-bit
// encoding that lacks one of its characters is Unencodable, not a silent loss.
TEST_F(PublicReaderTest, StyleSheetInTheFileEncoding) {
  struct Case {
    const char* what;
    std::u16string header;
    unsigned unitSize;
    ErrorCode code;
    std::string bytes;
  };
  const Case cases[] = {
      {"GBK", u"<Dictionary Encoding=\"GBK\" StyleSheet=\"1\u4E2D\"/>", 1, ErrorCode::Ok,
       "1\xD6\xD0"},
      {"UTF-16", u"<Dictionary Encoding=\"UTF-16\" StyleSheet=\"1\u4E2D\"/>", 2, ErrorCode::Ok,
       std::string("1\0\x2D\x4E", 4)},
      {"none", u"<Dictionary Encoding=\"UTF-8\"/>", 1, ErrorCode::Ok, ""},
      {"not in GBK", u"<Dictionary Encoding=\"GBK\" StyleSheet=\"\U0001F600\"/>", 1,
       ErrorCode::Unencodable, ""},
  };
  const std::string key = "k";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::RawEntry entry{c.unitSize == 2 ? std::string("k\0", 2) : key,
                               c.unitSize == 2 ? std::string("k\0", 2) : key, "x"};
    auto reader = Open(RawFile(dir, "style.qlx", c.header, c.unitSize, {entry}));
    ASSERT_NE(reader, nullptr);
    std::string bytes = "old";
    const Error error = reader->StoredStyleSheet(bytes);
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Settings files keep UTF-16 texts: the header's title and description come whole in UTF-16,
// an unpaired surrogate too, where the UTF-8 fields can only give U+FFFD.
TEST_F(PublicReaderTest, TitleAndDescriptionInUtf16KeepUnpairedSurrogates) {
  const test::RawEntry entry{"k", "k", "x"};
  auto reader = Open(RawFile(dir, "texts.qlx",
                             u"<Dictionary Encoding=\"UTF-8\" Title=\"x&#xD800;y\" "
                             u"Description=\"d \u4E2D\"/>",
                             1, {entry}));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Utf16Title(), std::u16string(u"x\xD800y"));
  EXPECT_EQ(reader->header().title, "x\xEF\xBF\xBDy");
  EXPECT_EQ(reader->Utf16Description(), u"d \u4E2D");
}

// The block sizes alone, from the key blocks, are the ones the figures give.
TEST_F(PublicReaderTest, BlockSizesMatchTheBuild) {
  BuildRequest request = test::HtmlUtf8Request(dir);
  request.sourcePath = dir.File("source.txt");
  request.targetPath = dir.File("sized.qlx");
  request.indexBlockK = 20;
  request.recordBlockK = 100;
  ASSERT_TRUE(test::WriteAllText(request.sourcePath, Numbered(20000)));
  ASSERT_TRUE(test::BuildQuietly(request));
  auto reader = Open(request.targetPath);
  ASSERT_NE(reader, nullptr);
  uint32_t indexKiB = 0, recordKiB = 0;
  ASSERT_TRUE(reader->BlockSizes(indexKiB, recordKiB).ok());
  EXPECT_EQ(indexKiB, 20u);
  EXPECT_EQ(recordKiB, 100u);
}

// Into a subfolder: made only once a file goes in, named in the messages; a name that is not
// one folder is refused before anything is written.
TEST_F(PublicReaderTest, ExtractIntoASubfolder) {
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(test::WriteAllText(dir.File("res/img/a.png"), "png"));
  Build(Numbered(1), kEncodingUtf8, dir.File("res"));
  auto archive = Open(dir.File("dict.qld"));
  ASSERT_NE(archive, nullptr);
  const std::string out = dir.File("out");
  for (const char* bad : {"..", ".", "a/b", "/abs"}) {
    ExtractOptions options;
    options.subfolder = bad;
    EXPECT_EQ(archive->Extract(out, options).code, ErrorCode::InvalidArgument) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  ExtractOptions options;
  options.subfolder = "dict_data";
  ASSERT_TRUE(archive->Extract(out, options).ok());
  EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"dict_data/img/a.png"}));
  const Error again = archive->Extract(out, options);
  EXPECT_EQ(again.code, ErrorCode::Exists);
  EXPECT_EQ(again.message, "'dict_data/img/a.png' exists");
}

// One file written in a folder made with its parents; an existing file is kept unless asked,
// and a link in its place is replaced, not written through.
TEST_F(PublicReaderTest, WriteFileInMakesOneFileSafely) {
  const std::string out = dir.File("a/b");
  ASSERT_TRUE(WriteFileIn(out, "x.txt", std::string("1\0 2", 4), false).ok());
  EXPECT_EQ(test::ReadAllBytes(out + "/x.txt"), (std::vector<uint8_t>{'1', 0, ' ', '2'}));
  const Error exists = WriteFileIn(out, "x.txt", "new", false);
  EXPECT_EQ(exists.code, ErrorCode::Exists);
  EXPECT_EQ(exists.message, "'x.txt' exists");
  ASSERT_TRUE(test::WriteAllText(dir.File("target"), "theirs"));
  std::filesystem::create_symlink(dir.File("target"), out + "/link");
  ASSERT_TRUE(WriteFileIn(out, "link", "mine", true).ok());
  EXPECT_FALSE(std::filesystem::is_symlink(out + "/link"));
  EXPECT_EQ(test::ReadAllBytes(dir.File("target")),
            (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
  for (const char* bad : {"", ".", "..", "sub/x.txt"})
    EXPECT_EQ(WriteFileIn(out, bad, "x", true).code, ErrorCode::InvalidArgument) << bad;
  ASSERT_TRUE(test::WriteAllText(dir.File("file"), ""));
  EXPECT_EQ(WriteFileIn(dir.File("file/sub"), "x.txt", "x", false).code, ErrorCode::Io);
}

TEST(DataArchivePathTest, ReplacesTheLastQlxOrAppends) {
  const std::pair<const char*, const char*> cases[] = {
      {"d/a.qlx", "d/a.qld"}, {"a.qlx.qlx", "a.qlx.qld"}, {"plain", "plain.qld"}};
  for (const auto& [path, archive] : cases) EXPECT_EQ(DataArchivePath(path), archive) << path;
}

}  // namespace
}  // namespace qlx
