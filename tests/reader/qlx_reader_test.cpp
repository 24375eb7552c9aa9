// Reading back what the engine builds, for every source format and encoding; look-up and
// prefix search under each file's own rules; files put together by another writer's choices.
#include "reader/qlx_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/utf.h"
#include "reader/block_sizes.h"
#include "reader/reader_fixture.h"
#include "reader/verify.h"
#include "text/code_page.h"

namespace qlx::test {
namespace {

// A UTF-8 text in the stored form of an encoding item.
std::string Encode(const std::string& utf8, int32_t encodingItem) {
  // Every text goes to UTF-16 first so that one conversion path serves all four encodings. UTF-8
  // then returns the input unchanged, and UTF-16 is written out unit by unit.
  const std::u16string wide = Utf8ToUtf16(utf8);
  // UTF-16 is stored little-endian, low byte first, with no byte-order mark. For example 'A'
  // (0x0041) becomes the bytes 0x41, 0x00, so "Apple" takes 10 bytes. Callers add the mark
  // themselves where a source file needs one.
  if (encodingItem == kEncodingUtf16) {
    std::string bytes;
    for (char16_t unit : wide) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
  }
  if (encodingItem == kEncodingUtf8) return utf8;
  std::string bytes;
  // Any item other than UTF-16 and UTF-8 goes through a code page: 936 when the item is GBK, 950
  // for every other item. A failed conversion is recorded as a test failure with the UTF-8 text,
  // but the test goes on.
  EXPECT_TRUE(FromWide(wide, encodingItem == kEncodingGbk ? 936 : 950, bytes)) << utf8;
  return bytes;
}

// Keys keep reading order and every occurrence, while contents are grouped under their UTF-8 key.
// Keys that differ only in case, such as "Apple" and "apple", therefore land in separate map
// slots.
struct Collected {
  std::vector<std::string> keys;                             // UTF-8
  std::map<std::string, std::vector<std::string>> contents;  // UTF-8 key -> stored contents
};

// Walks every entry in file order and reads each content by its record offset and size. The
// visitor always returns true, so the walk never stops early. A failed read or a walk fault is
// recorded as a test failure, but whatever was collected is still returned.
Collected CollectAll(QlxReader& reader) {
  Collected all;
  const ReadFault fault = reader.ForEachEntry([&](const EntryRef& e) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(reader.ReadContent(e.recordOffset, e.contentSize, bytes).ok());
    const std::string key = reader.ToUtf8(*e.key);
    all.keys.push_back(key);
    all.contents[key].emplace_back(bytes.begin(), bytes.end());
    return true;
  });
  // A walk without a fault is expected to describe itself as the empty text. Otherwise the fault's
  // message shows in the failure output.
  EXPECT_EQ(fault.Describe(), "");
  return all;
}

// Gathers the UTF-8 keys that an exact look-up, or a prefix search when prefix is set, hands to
// the visitor, in arrival order. Every visit returns true, so all matches are taken.
std::vector<std::string> LookupKeys(QlxReader& reader, const std::string& word, bool prefix) {
  std::vector<std::string> keys;
  auto visit = [&](const EntryRef& e) {
    keys.push_back(reader.ToUtf8(*e.key));
    return true;
  };
  const ReadFault fault = prefix ? reader.Prefix(word, visit) : reader.Lookup(word, visit);
  EXPECT_EQ(fault.Describe(), "");
  return keys;
}

// One parameter of the read-back test. The name becomes the instantiated test's suffix.
struct FormatCase {
  const char* name;
  int32_t format;
  int32_t encoding;
};

class ReadBackTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  TempDir dir;
};

// The same words in every format: letters of several scripts, punctuation the strip rule
// drops, and two keys that differ only in case.
const std::vector<std::pair<std::string, std::string>> kWords = {
    {"Apple", "red fruit"}, {"apple", "green fruit"}, {"pear-tree", "a tree"},
    {"中文", "Chinese"},    {"zebra", "striped"},     {"a.b.c", "letters"},
};

// Lays out kWords in the given format, every line ending in CR LF. KDic is key TAB meaning.
// SugarDict is key, " ph ", meaning. Any other format gets the Quolla layout: a key line, a
// meaning line and a "</>" line ending the entry.
std::string SourceText(int32_t format) {
  std::string text;
  for (const auto& [key, meaning] : kWords) {
    if (format == kFormatKDic)
      text += key + "\t" + meaning + "\r\n";
    else if (format == kFormatSugarDict)
      text += key + " ph " + meaning + "\r\n";
    else
      text += key + "\r\n" + meaning + "\r\n</>\r\n";
  }
  return text;
}

TEST_P(ReadBackTest, EveryEntryHeaderFieldAndLookUpReadsBack) {
  const FormatCase& c = GetParam();
  // The whole source is encoded in the case's encoding. Only UTF-16 gets a byte-order mark (FF FE)
  // in front, placed before the encoded text.
  std::string source = Encode(SourceText(c.format), c.encoding);
  if (c.encoding == kEncodingUtf16) source = std::string("\xFF\xFE", 2) + source;
  ASSERT_TRUE(WriteAllText(dir.File("src.txt"), source));
  BuildRequest request;
  request.sourcePath = dir.File("src.txt");
  request.targetPath = dir.File("out.qlx");
  request.sourceFormat = c.format;
  request.encodingItem = c.encoding;
  // The title and description carry a non-ASCII letter, markup characters and a CR LF. They must
  // come back from the header exactly, which checks the header text's escaping and line breaks.
  request.title = u"Tïtle & <more>";
  request.description = u"line one\r\nline two";
  ASSERT_TRUE(BuildQuietly(request));

  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
  ASSERT_TRUE(reader) << fault.Describe();
  const HeaderInfo& h = reader->header();
  EXPECT_FALSE(h.isDataArchive);
  EXPECT_EQ(h.title, request.title);
  EXPECT_EQ(h.description, request.description);
  // The unit size follows the encoding: 2 bytes per code unit for UTF-16, 1 for each byte-based
  // encoding.
  EXPECT_EQ(h.unitSize, c.encoding == kEncodingUtf16 ? 2u : 1u);
  // The request sets no case or strip choice. The header is still expected to show
  // case-insensitive keys with stripping on.
  EXPECT_FALSE(h.keyCaseSensitive);
  EXPECT_TRUE(h.stripKey);
  // Only the Quolla HTML format is expected to give a non-compact file. Every other format tested
  // here, KDic and SugarDict included, comes out compact.
  EXPECT_EQ(h.compact, c.format != kFormatQuollaHtml);
  EXPECT_EQ(reader->entryCount(), kWords.size());
  EXPECT_EQ(VerifyFile(*reader).Describe(), "");

  const Collected all = CollectAll(*reader);
  ASSERT_EQ(all.keys.size(), kWords.size());
  // Key order: the folded, stripped form; "Apple" and "apple" keep their reading order.
  EXPECT_EQ(all.keys.front(), "a.b.c");
  EXPECT_EQ(all.keys[1], "Apple");
  EXPECT_EQ(all.keys[2], "apple");
  // Contents are compared byte for byte only for the two Quolla formats. There the stored meaning
  // keeps the source line's CR LF and ends in one zero unit. For UTF-16, "green fruit\r\n" is 13
  // units, so 26 bytes plus two zero bytes.
  if (c.format == kFormatQuollaHtml || c.format == kFormatQuollaCompact) {
    const std::string nul(h.unitSize, '\0');
    EXPECT_EQ(all.contents.at("apple"),
              std::vector<std::string>{Encode("green fruit\r\n", c.encoding) + nul});
    EXPECT_EQ(all.contents.at("中文"),
              std::vector<std::string>{Encode("Chinese\r\n", c.encoding) + nul});
  }
  // Case folding and stripping apply to the query as well. "APPLE!" reaches both "Apple" and
  // "apple" in file order, and "pear tree" reaches "pear-tree".
  EXPECT_EQ(LookupKeys(*reader, "APPLE!", false), (std::vector<std::string>{"Apple", "apple"}));
  EXPECT_EQ(LookupKeys(*reader, "pear tree", false), std::vector<std::string>{"pear-tree"});
  EXPECT_EQ(LookupKeys(*reader, "中文", false), std::vector<std::string>{"中文"});
  // An exact look-up does not match the start of a longer key, so "appl" finds nothing. The prefix
  // search for "ap" below finds both spellings.
  EXPECT_TRUE(LookupKeys(*reader, "appl", false).empty());
  EXPECT_EQ(LookupKeys(*reader, "ap", true), (std::vector<std::string>{"Apple", "apple"}));
  // An empty prefix matches every entry of the file.
  EXPECT_EQ(LookupKeys(*reader, "", true).size(), kWords.size());
}

// Together the seven cases cover both Quolla layouts, KDic and SugarDict, and use all four
// encodings.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadBackTest,
    ::testing::Values(FormatCase{"QuollaHtmlUtf8", kFormatQuollaHtml, kEncodingUtf8},
                      FormatCase{"QuollaCompactGbk", kFormatQuollaCompact, kEncodingGbk},
                      FormatCase{"QuollaHtmlBig5", kFormatQuollaHtml, kEncodingBig5},
                      FormatCase{"QuollaHtmlUtf16", kFormatQuollaHtml, kEncodingUtf16},
                      FormatCase{"KDicUtf8", kFormatKDic, kEncodingUtf8},
                      FormatCase{"KDicUtf16", kFormatKDic, kEncodingUtf16},
                      FormatCase{"SugarDictGbk", kFormatSugarDict, kEncodingGbk}),
    [](const auto& info) { return std::string(info.param.name); });

// Many entries over many blocks: look-up from the block info reaches each word, the data
// archive reads back each file's bytes, and the block sizes the file was built with are found.
class LargeFileTest : public ::testing::Test {
 protected:
  // Builds `source` (Quolla HTML text) in 16 KiB key blocks and opens the dictionary.
  std::unique_ptr<QlxReader> BuildInSmallKeyBlocks(const std::string& source) {
    // The helper returns a value, so failures here are EXPECTs. A null reader comes back when
    // opening fails, and callers assert on it.
    EXPECT_TRUE(WriteAllText(dir.File("src.txt"), source));
    BuildRequest request = HtmlUtf8Request(dir);
    // A small key block size spreads a few thousand short entries over many key blocks.
    request.indexBlockK = 16;
    EXPECT_TRUE(BuildQuietly(request));
    ReadFault fault;
    std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
    EXPECT_TRUE(reader) << fault.Describe();
    return reader;
  }

  TempDir dir;
};

TEST_F(LargeFileTest, ManyBlocksLookUpDataArchiveAndBuiltBlockSizes) {
  std::string source;
  for (int i = 0; i < 6000; ++i) {
    // 7919 and 6000 share no factor, so i * 7919 % 6000 takes each value from 0 to 5999 exactly
    // once as i runs. Keys word0 to word5999 therefore each occur once but arrive out of order.
    // For example i = 1 gives word1919.
    const std::string key = "word" + std::to_string(i * 7919 % 6000);
    // Contents run from 1 to 300 'x' characters, which varies record sizes. Each content ends in a
    // space and its own key, so a look-up can tell it got the right entry.
    source += key + "\r\n" + std::string(static_cast<size_t>(i % 300 + 1), 'x') + " " + key +
              "\r\n</>\r\n";
  }
  ASSERT_TRUE(WriteAllText(dir.File("src.txt"), source));
  // The data folder holds a nested file, a 200000-byte file and an empty file.
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(WriteAllText(dir.File("res/img/a.png"), std::string("\x89PNG\0\1", 6)));
  ASSERT_TRUE(WriteAllText(dir.File("res/b.txt"), std::string(200000, 'b')));
  ASSERT_TRUE(WriteAllText(dir.File("res/empty"), ""));

  // Three pairs of key and record block sizes are tried. Each pair must later be found again from
  // the built file itself.
  for (const auto& [indexK, recordK] :
       std::vector<std::pair<uint32_t, uint32_t>>{{16, 64}, {20, 100}, {37, 256}}) {
    BuildRequest request = HtmlUtf8Request(dir);
    request.dataDir = dir.File("res");
    request.indexBlockK = indexK;
    request.recordBlockK = recordK;
    ASSERT_TRUE(BuildQuietly(request));

    ReadFault fault;
    std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
    ASSERT_TRUE(reader) << fault.Describe();
    // More than two blocks of each kind make the look-ups below cross block borders.
    EXPECT_GT(reader->keyBlocks().size(), 2u);
    EXPECT_GT(reader->recordBlocks().size(), 2u);
    EXPECT_EQ(VerifyFile(*reader, 1).Describe(), "");
    EXPECT_EQ(VerifyFile(*reader, 3).Describe(), "");
    // Words from both ends and the middle of the range are queried in upper case. Each must find
    // exactly one entry.
    for (int i : {0, 1, 2999, 5999}) {
      const std::string word = "WORD" + std::to_string(i);
      std::vector<std::string> contents;
      ASSERT_TRUE(
          reader
              ->Lookup(word,
                       [&](const EntryRef& e) {
                         std::vector<uint8_t> bytes;
                         EXPECT_TRUE(
                             reader->ReadContent(e.recordOffset, e.contentSize, bytes).ok());
                         contents.emplace_back(bytes.begin(), bytes.end());
                         return true;
                       })
              .ok());
      ASSERT_EQ(contents.size(), 1u) << word;
      // The content ends with " word", the number, the source's CR LF and one NUL. The NUL is a
      // single byte because a UTF-8 file has 1-byte units.
      EXPECT_TRUE(contents[0].ends_with(" word" + std::to_string(i) + std::string("\r\n\0", 3)));
    }
    BuiltBlockSizes sizes;
    // The sizes the file was built with must be recoverable from the file alone, for every pair.
    ASSERT_TRUE(FindBuiltBlockSizes(*reader, sizes).ok());
    EXPECT_EQ(sizes.indexK, indexK);
    EXPECT_EQ(sizes.recordK, recordK);

    // The data archive is expected beside the dictionary as dir/out.qld. It is opened with the
    // same reader and is checked on every pass.
    std::unique_ptr<QlxReader> archive = OpenQlxFile(dir.File("out.qld"), fault);
    ASSERT_TRUE(archive) << fault.Describe();
    EXPECT_TRUE(archive->header().isDataArchive);
    EXPECT_EQ(VerifyFile(*archive).Describe(), "");
    const Collected files = CollectAll(*archive);
    // Archive keys are paths relative to the data folder. They start with a backslash, use
    // backslashes as separators, and come in sorted order.
    EXPECT_EQ(files.keys, (std::vector<std::string>{"\\b.txt", "\\empty", "\\img\\a.png"}));
    EXPECT_EQ(files.contents.at("\\img\\a.png")[0], std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(files.contents.at("\\b.txt")[0], std::string(200000, 'b'));
    // The empty file is still an entry, with empty content and no terminator added.
    EXPECT_EQ(files.contents.at("\\empty")[0], "");
  }
}

// Every key of a file of many key blocks, each written three times in different letter case,
// looks up to exactly its own entries in file order, runs that cross a block border
// included; a word between two keys finds nothing.
TEST_F(LargeFileTest, EveryKeyLooksUpToItsOwnRunAcrossBlockBorders) {
  std::string source;
  // Each number is written as key, Key and KEY, which fold to one sort key, so the file holds 3000
  // runs of three. The numbers step by 7 from 100000 to 120993, so all have six digits and sort as
  // text in numeric order.
  for (int i = 0; i < 3000; ++i)
    for (const char* spelling : {"key", "Key", "KEY"})
      source += spelling + std::to_string(100000 + i * 7) + "\r\nx\r\n</>\r\n";
  std::unique_ptr<QlxReader> reader = BuildInSmallKeyBlocks(source);
  ASSERT_TRUE(reader);
  ASSERT_GT(reader->keyBlocks().size(), 4u);

  // The runs of equal sort keys, from a walk of the whole file.
  std::vector<std::pair<std::string, std::vector<uint64_t>>> runs;
  // Holds the sort key of the entry before, to see where a new run starts.
  KeyUnits previous;
  ASSERT_TRUE(reader
                  ->ForEachEntry([&](const EntryRef& e) {
                    const KeyUnits sortKey = reader->SortKeyOf(*e.key);
                    // A run starts at the first entry or wherever the sort key changes. It is
                    // named by its first key in file order, which is then used for the look-up.
                    if (runs.empty() || sortKey != previous)
                      runs.push_back({reader->ToUtf8(*e.key), {}});
                    runs.back().second.push_back(e.index);
                    previous = sortKey;
                    return true;
                  })
                  .ok());
  // Exactly 3000 runs shows that the three spellings of each number fold together and that
  // different numbers never do.
  ASSERT_EQ(runs.size(), 3000u);
  size_t crossing = 0;
  // A block whose first sort key equals the previous block's last sort key holds a run split
  // across that border.
  for (size_t b = 1; b < reader->keyBlocks().size(); ++b)
    crossing += reader->keyBlocks()[b].firstSortKey == reader->keyBlocks()[b - 1].lastSortKey;
  EXPECT_GT(crossing, 0u);  // some run crosses a border

  for (const auto& [key, indexes] : runs) {
    std::vector<uint64_t> found;
    ASSERT_TRUE(reader
                    ->Lookup(key,
                             [&](const EntryRef& e) {
                               found.push_back(e.index);
                               return true;
                             })
                    .ok());
    // The look-up must return the run's entry indexes in file order, including those that sit in
    // the next key block.
    ASSERT_EQ(found, indexes) << key;
    // key + "5" sorts after key and before every larger key, since any larger key differs from key
    // within key's own length. For example "key1000005" falls between "key100000" and "key100007".
    // Such a word must find nothing.
    ASSERT_TRUE(LookupKeys(*reader, key + "5", false).empty()) << key;
  }
}

// Prefix matches read a page at a time, each page starting after the last entry of the one
// before, join to the whole list: nothing skipped or repeated at the blocks' edges.
TEST_F(LargeFileTest, PrefixPagesFromAnEntryJoinToTheWholeList) {
  std::string source;
  for (int i = 0; i < 4000; ++i)
    source += "word" + std::to_string(i) + "\r\n" +
              std::string(static_cast<size_t>(i % 50 + 1), 'x') + "\r\n</>\r\n";
  std::unique_ptr<QlxReader> reader = BuildInSmallKeyBlocks(source);
  ASSERT_TRUE(reader);
  ASSERT_GT(reader->keyBlocks().size(), 2u);

  // The empty prefix, an upper-case prefix that folds to "word1", and "word39", which matches
  // word39, word390 to word399 and word3900 to word3999. Each gives more than one page of 37.
  for (const std::string prefix : {"", "WORD1", "word39"}) {
    const std::vector<std::string> whole = LookupKeys(*reader, prefix, true);
    ASSERT_GT(whole.size(), 10u) << prefix;
    std::vector<std::string> paged;
    // The entry index where the next page starts: 0 at first, then one past the last entry taken.
    uint64_t from = 0;
    for (bool more = true; more;) {
      size_t taken = 0;
      ASSERT_TRUE(reader
                      ->Prefix(prefix, from,
                               [&](const EntryRef& e) {
                                 paged.push_back(reader->ToUtf8(*e.key));
                                 from = e.index + 1;
                                 // Returning false stops the search once this page has taken 37
                                 // entries.
                                 return ++taken < 37;
                               })
                      .ok());
      // A page shorter than 37 means the matches ran out. A full page always asks for another,
      // which may come back empty.
      more = taken == 37;
    }
    EXPECT_EQ(paged, whole) << prefix;
  }
  size_t pastEnd = 0;
  // Starting at entryCount, one past the last index, must visit nothing and still report no fault.
  // The visitor would return true if it were ever called.
  ASSERT_TRUE(
      reader->Prefix("word", reader->entryCount(), [&](const EntryRef&) { return ++pastEnd > 0; })
          .ok());
  EXPECT_EQ(pastEnd, 0u);
}

// Another writer may cut blocks its own way, store blocks uncompressed, split a content over
// two record blocks and write the header's attributes in another order.
TEST(ForeignWriterTest, OtherCuttingStoredBlocksAndAttributeOrderRead) {
  // Five entries whose key and sort key are the same word, already in sorted order. Each content
  // ends in one NUL.
  std::vector<RawEntry> entries;
  for (const char* word : {"alpha", "beta", "delta", "gamma", "omega"})
    entries.push_back({word, word, std::string(word) + " content" + std::string(1, '\0')});
  // The same layout is read once with every block stored and once with every block compressed.
  for (uint32_t type : {0u, 2u}) {
    RawLayout layout;
    // The header puts its attributes in an order of its own, turns stripping off and case
    // sensitivity on.
    layout.headerText =
        u"<Dictionary Title=\"T\" Encoding=\"utf-8\" StripKey=\"No\" KeyCaseSensitive=\"Yes\" "
        u"Format=\"Html\"/>\r\n";
    // Key blocks of one, three and one entries give an uneven cut.
    layout.keyBlockEnds = {1, 4, 5};
    // The contents are 14, 13, 14, 14 and 14 bytes. Beta therefore occupies offsets 14 to 27, and
    // 69 is the whole stream's length.
    layout.recordBlockEnds = {20, 30, 69};  // "beta content" spans the first two blocks
    layout.blockType = type;
    std::unique_ptr<QlxReader> reader;
    ReadFault fault;
    // The reader is opened from bytes held in memory rather than from a path.
    reader = QlxReader::Open(MemorySource(MakeRawFile(entries, layout)), fault);
    ASSERT_TRUE(reader) << fault.Describe();
    EXPECT_EQ(VerifyFile(*reader).Describe(), "");
    EXPECT_TRUE(reader->header().keyCaseSensitive);
    std::vector<std::string> found;
    ASSERT_TRUE(reader
                    ->Lookup("beta",
                             [&](const EntryRef& e) {
                               std::vector<uint8_t> bytes;
                               EXPECT_TRUE(
                                   reader->ReadContent(e.recordOffset, e.contentSize, bytes).ok());
                               found.emplace_back(bytes.begin(), bytes.end());
                               return true;
                             })
                    .ok());
    // The content comes back whole, its two parts joined, with its NUL counted in the 13 bytes.
    EXPECT_EQ(found, std::vector<std::string>{std::string("beta content\0", 13)});
    // With case sensitivity on, a differently cased query finds nothing.
    EXPECT_TRUE(LookupKeys(*reader, "BETA", false).empty()) << "case-sensitive file";
    EXPECT_EQ(LookupKeys(*reader, "", true).size(), 5u);
  }
}

}  // namespace
}  // namespace qlx::test
