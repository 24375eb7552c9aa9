// Tests of the loading front end: the job flags of each format, the result codes of files
// that cannot be loaded, the progress record and the cancel flag, and loads of the corpus.
#include "sources/source_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/source_test_util.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// A format code that no reader takes.
constexpr int32_t kFormatWithoutReader = 111;

using test::FileBytesOf;
using test::HeldContent;
using test::LoadBytes;
using test::Units;

// Gives each typed test its own temporary directory. TYPED_TEST_SUITE runs every test once with
// char and once with char16_t.
template <class C>
class SourceLoader : public ::testing::Test {
 protected:
  test::TempDir dir_;
};
TYPED_TEST_SUITE(SourceLoader, test::Twins);

// The job flags come from the format alone. Both Quolla formats leave contents in the source file,
// so their held content is empty. The three other formats copy each content into the store.
TYPED_TEST(SourceLoader, SetsTheJobFlagsOfEachFormat) {
  using C = TypeParam;
  const struct {
    int32_t format;
    bool contentsInMemory;
    bool compact;
    bool phonetic;
  } cases[] = {
      {kFormatSugarDict, true, true, false},    {kFormatQuollaCompact, false, true, false},
      {kFormatQuollaHtml, false, false, false}, {kFormatSugarDictPhonetic, true, true, true},
      {kFormatKDic, true, true, false},
  };
  // One line that every reader takes as one entry.
  const auto source = FileBytesOf<C>("a b\tc\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto loaded = LoadBytes<C>(this->dir_, source, c.format);
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    EXPECT_EQ(loaded.job.contentsInMemory, c.contentsInMemory);
    EXPECT_EQ(loaded.job.compact, c.compact);
    EXPECT_EQ(loaded.job.phonetic, c.phonetic);
    ASSERT_EQ(loaded.job.store.entries.size(), 1u);
    EXPECT_EQ(HeldContent(loaded.job.store, loaded.job.store.entries[0]).empty(),
              !c.contentsInMemory);
    // Total counts bytes, not units: the seven units of "a b\tc\r\n" are 7 bytes for char and 14
    // for char16_t.
    EXPECT_EQ(loaded.progress.total, 7 * sizeof(C));
  }
}

// A missing file, a directory and an empty path all fail to open, and total stays 0. An empty file
// gives ReadFailed even when no reader takes its format, so the size check comes before the format
// check. A valid file with a refused format still reports its 8 units ("a", CR LF, "</>", CR LF)
// as total.
TYPED_TEST(SourceLoader, FilesThatCannotBeLoadedGiveTheirCodes) {
  using C = TypeParam;
  const std::string empty = this->dir_.File("empty");
  const std::string valid = this->dir_.File("valid");
  ASSERT_TRUE(test::WriteAllBytes(empty, {}));
  ASSERT_TRUE(test::WriteAllBytes(valid, FileBytesOf<C>("a\r\n</>\r\n")));
  const struct {
    const char* name;
    std::string path;
    int32_t format;
    SourceLoadResult result;
    uint64_t totalUnits;
  } cases[] = {
      {"Missing", this->dir_.File("missing"), kFormatQuollaHtml, SourceLoadResult::OpenFailed, 0},
      {"Directory", this->dir_.path(), kFormatQuollaHtml, SourceLoadResult::OpenFailed, 0},
      {"EmptyPath", "", kFormatKDic, SourceLoadResult::OpenFailed, 0},
      {"EmptyFile", empty, kFormatQuollaHtml, SourceLoadResult::ReadFailed, 0},
      {"EmptyFileOfAnUnknownFormat", empty, kFormatWithoutReader, SourceLoadResult::ReadFailed, 0},
      {"StarDict", valid, kFormatWithoutReader, SourceLoadResult::UnsupportedFormat, 8},
      {"UnknownCode", valid, 108, SourceLoadResult::UnsupportedFormat, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildJob_T<C> job;
    job.sourcePath = c.path;
    job.sourceFormat = c.format;
    job.codePage = test::kTwinCodePage<C>;
    // The flags and the progress fields are preset to true and 77, so the checks below show that
    // the loader resets them on failure.
    job.compact = job.phonetic = true;
    ConvertProgress progress;
    progress.position = progress.originalSize = progress.compressedSize = 77;
    EXPECT_EQ(LoadDictSource(job, progress, {}), c.result);
    EXPECT_NE(c.result, SourceLoadResult::Ok);
    EXPECT_EQ(progress.total, c.totalUnits * sizeof(C));
    EXPECT_EQ(progress.position, 0u);
    EXPECT_EQ(progress.originalSize, 0u);
    EXPECT_EQ(progress.compressedSize, 0u);
    EXPECT_TRUE(job.store.entries.empty());
    // Only for the code that no reader takes are compact and phonetic checked as cleared. For code
    // 108 they are left unchecked.
    if (c.format == kFormatWithoutReader) {
      EXPECT_FALSE(job.compact);
      EXPECT_FALSE(job.phonetic);
    }
  }
}

// Extracts of real dictionaries (tests/data) with their entry counts.
template <class C>
test::LoadedSource<C> LoadCorpus(const char* file, int32_t format, int32_t codePage) {
  test::LoadedSource<C> loaded;
  loaded.job.sourcePath = std::string(QLX_TEST_DATA_DIR) + "/" + file;
  loaded.job.sourceFormat = format;
  loaded.job.codePage = codePage;
  // The callback never asks to stop, so each corpus file is read to its end while progress is
  // still reported.
  loaded.result =
      LoadDictSource(loaded.job, loaded.progress, [](const ConvertProgress&) { return false; });
  return loaded;
}

// Each text entry's content must end right where a terminator line "</>" CR LF starts, and
// must start right after the keyword line's LF.
template <class C>
void ExpectContentsBetweenKeywordAndTerminator(const test::LoadedSource<C>& loaded) {
  const auto bytes = test::ReadAllBytes(loaded.job.sourcePath);
  const auto terminator = FileBytesOf<C>("</>\r\n");
  for (const auto& entry : loaded.job.store.entries) {
    // contentSize includes the NUL unit the loader adds, so one unit is taken off to find where
    // the content ends in the file. For the first English-French entry: 9 + 42 - 1 = 50, and bytes
    // 50 to 54 must be "</>" CR LF.
    const uint64_t end = entry.sourceOffset + entry.contentSize - sizeof(C);
    // Keeps the comparison below from reading past the end of the file's bytes.
    ASSERT_LE(end + terminator.size(), bytes.size());
    ASSERT_TRUE(std::equal(terminator.begin(), terminator.end(), bytes.begin() + end))
        << "entry at line " << entry.lineNumber;
    // For char16_t this reads the low byte of the LF unit, which is the byte just before the
    // content.
    ASSERT_EQ(bytes[entry.sourceOffset - sizeof(C)], '\n');
  }
}

TEST(SourceLoaderCorpus, LoadsTheQuollaTextSources8Bit) {
  const struct {
    const char* file;
    int32_t codePage;
    size_t entries;
  } cases[] = {
      {"quolla/eng-fra.utf8.284.txt", 65001, 284},
      {"quolla/jpn-eng.gbk.300.txt", 936, 300},
      {"quolla/jpn-eng.big5.300.txt", 950, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto loaded = LoadCorpus<char>(c.file, kFormatQuollaHtml, c.codePage);
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    EXPECT_EQ(loaded.job.store.entries.size(), c.entries);
    // When a load ends, position must have reached total, so progress ends at the whole file.
    EXPECT_EQ(loaded.progress.position, loaded.progress.total);
    ExpectContentsBetweenKeywordAndTerminator(loaded);
  }
}

TEST(SourceLoaderCorpus, FirstEnglishFrenchEntryInBothWidths) {
  // "... ago" CR LF, then "<b>... ago /ɐɡˈəʊ/</b>" CR LF "il y a ..." CR LF: 41 bytes in
  // UTF-8, of which five IPA letters take 2 bytes; 36 units in UTF-16.
  const auto narrow = LoadCorpus<char>("quolla/eng-fra.utf8.284.txt", kFormatQuollaHtml, 65001);
  ASSERT_EQ(narrow.result, SourceLoadResult::Ok);
  const auto& n = narrow.job.store.entries.at(0);
  EXPECT_EQ(n.key, "... ago");
  // The keyword line "... ago" is 7 bytes, plus CR LF, so the content starts at byte 9. The 41
  // content bytes plus the NUL make 42.
  EXPECT_EQ(n.sourceOffset, 9u);
  EXPECT_EQ(n.contentSize, 42u);
  EXPECT_EQ(n.lineNumber, 1);

  const auto wide = LoadCorpus<char16_t>("quolla/eng-fra.utf16le.284.txt", kFormatQuollaHtml, 1200);
  ASSERT_EQ(wide.result, SourceLoadResult::Ok);
  EXPECT_EQ(wide.job.store.entries.size(), 284u);
  const auto& w = wide.job.store.entries.at(0);
  EXPECT_EQ(w.key, u"... ago");  // without the byte-order mark
  // 2 bytes of byte-order mark + 14 for the key + 4 for CR LF = 20. Then (36 units + NUL) × 2 =
  // 74.
  EXPECT_EQ(w.sourceOffset, 20u);
  EXPECT_EQ(w.contentSize, 74u);
  ExpectContentsBetweenKeywordAndTerminator(wide);
  // The same dictionary in both widths: the same line numbers, entry by entry.
  for (size_t i = 0; i < wide.job.store.entries.size(); ++i) {
    // The byte-order mark must not shift the line count, so both widths give the same line number
    // for each entry.
    ASSERT_EQ(wide.job.store.entries[i].lineNumber, narrow.job.store.entries[i].lineNumber) << i;
  }
}

TEST(SourceLoaderCorpus, LoadsTheKDicAndSugarDictSources) {
  const struct {
    const char* file;
    int32_t format;
    int32_t codePage;
    size_t entries;
  } cases[] = {
      {"kdic/eng-fra.utf8.300.pdb.tab", kFormatKDic, 65001, 300},
      {"kdic/jpn-eng.utf8.100.pdb.tab", kFormatKDic, 65001, 100},
      {"kdic/jpn-eng.gbk.300.pdb.tab", kFormatKDic, 936, 300},
      {"sugardict/eng-fra.utf8.300.sgd", kFormatSugarDict, 65001, 300},
      {"sugardict/eng-fra.utf8.300.sgd", kFormatSugarDictPhonetic, 65001, 300},
      {"sugardict/jpn-eng.utf8.100.sgd", kFormatSugarDict, 65001, 100},
      {"sugardict/jpn-eng.gbk.300.sgd", kFormatSugarDict, 936, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto loaded = LoadCorpus<char>(c.file, c.format, c.codePage);
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    ASSERT_EQ(loaded.job.store.entries.size(), c.entries);
    EXPECT_EQ(loaded.progress.position, loaded.progress.total);
    // Contents of these formats are held in memory. Each entry must begin with the style marker
    // "`1`", end with a NUL byte, and hold exactly contentSize bytes.
    for (const auto& entry : loaded.job.store.entries) {
      const std::vector<uint8_t> content = HeldContent(loaded.job.store, entry);
      ASSERT_EQ(entry.contentSize, content.size());
      ASSERT_EQ(content.back(), 0);
      ASSERT_EQ(std::string(content.begin(), content.begin() + 3), "`1`");
    }
  }
}

// In GBK, byte 0x5F, an ASCII underscore, can be the second byte of a two-byte character. The
// reader must keep such a byte inside the character and must not take it as a separator.
TEST(SourceLoaderCorpus, GbkSugarDictKeepsPairsWhoseSecondByteIsAnUnderscore) {
  const auto loaded = LoadCorpus<char>("sugardict/jpn-eng.gbk.300.sgd", kFormatSugarDict, 936);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  // The line starts D5 5F D5 73, two blanks, then D5 5F D8 E8 "," "_" D5 5F D5 73 "," "_".
  const std::string key = "\xD5\x5F\xD5\x73";
  // The gap after the key becomes the marker "`2`". Each lone "_" after a comma becomes a space.
  // Every 0x5F that is the second byte of a pair stays as it was.
  const std::string prefix = "`1`\xD5\x5F\xD5\x73`2`\xD5\x5F\xD8\xE8, \xD5\x5F\xD5\x73, ";
  size_t found = 0;
  for (const auto& entry : loaded.job.store.entries) {
    if (entry.key != key) continue;
    ++found;
    const std::vector<uint8_t> content = HeldContent(loaded.job.store, entry);
    EXPECT_EQ(std::string(content.begin(), content.begin() + prefix.size()), prefix);
  }
  // Exactly one entry has this key, so the pair D5 5F was not split into a different key.
  EXPECT_EQ(found, 1u);
}

}  // namespace
}  // namespace qlx
