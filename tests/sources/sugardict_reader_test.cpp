// Tests of the SugarDict reader and its converters: keys, compact contents, the phonetic
// table, double-byte text, the end of the source at an empty line and the result codes.
#include "sources/sugardict_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/source_test_util.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ContentText;
using test::FileBytes;
using test::FileBytesOf;
using test::HeldContent;
using test::LoadBytes;
using test::Stored;
using test::Units;

template <class C>
class SugarDictReader : public ::testing::Test {
 protected:
  test::LoadedSource<C> Load(const std::vector<uint8_t>& bytes, int32_t format = kFormatSugarDict,
                             const ProgressCallbackFn& callback = {}) {
    return LoadBytes<C>(dir_, bytes, format, test::kTwinCodePage<C>, callback);
  }
  test::LoadedSource<C> Load(const std::string& ascii, int32_t format = kFormatSugarDict) {
    return Load(FileBytesOf<C>(ascii), format);
  }
  test::TempDir dir_;
};
TYPED_TEST_SUITE(SugarDictReader, test::Twins);

TYPED_TEST(SugarDictReader, ConvertsTheIceCreamLine) {
  using C = TypeParam;
  // A line is a keyword, a phonetic field and a definition separated by blanks. In the key, "_"
  // becomes a space; in the definition, "^" becomes <br>.
  const auto loaded = this->Load("ice_cream aIs frozen^dessert\r\n");
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, Units<C>("ice cream"));
  EXPECT_EQ(entries[0].sortKey, Units<C>("ice cream"));
  // 3 + 9 + 3 + 3 + 3 + 6 + 4 + 7 = 38 units, then the NUL unit.
  EXPECT_EQ(ContentText<C>(HeldContent(loaded.job.store, entries[0])),
            Stored<C>("`1`ice cream`3`aIs`2`frozen<br>dessert"));
  // The content size counts the NUL unit in bytes: 39 units times sizeof(C).
  EXPECT_EQ(entries[0].contentSize, 39 * sizeof(C));
  EXPECT_TRUE(loaded.job.contentsInMemory);
  EXPECT_FALSE(loaded.job.phonetic);
}

TYPED_TEST(SugarDictReader, BuildsContentsFromTheThreeFields) {
  using C = TypeParam;
  const struct {
    const char* line;
    int32_t format;
    const char* key;
    const char* content;
  } cases[] = {
      {"word  def", kFormatSugarDict, "word", "`1`word`2`def"},
      {"word phon", kFormatSugarDict, "word", "`1`word"},
      {"a_b c_d e^f_g", kFormatSugarDict, "a b", "`1`a b`3`c d`2`e<br>f g"},
      {"k  a<b&c\"", kFormatSugarDict, "k", "`1`k`2`a&lt;b&amp;c&quot;"},
      {"k  x\\ny\\", kFormatSugarDict, "k", "`1`k`2`x<br>y"},
      {"k p ", kFormatSugarDict, "k", "`1`k`3`p`2`"},
      {"k^x p d", kFormatSugarDict, "k^x", "`1`k<br>x`3`p`2`d"},
      {"k  d e  f", kFormatSugarDict, "k", "`1`k`2`d e  f"},
      {"k gB d", kFormatSugarDict, "k", "`1`k`3`gB`2`d"},
      // With phonetic: g -> ^ (then a line break), B -> backslash (then dropped at the end).
      {"k gB d", kFormatSugarDictPhonetic, "k", "`1`k`3`<br>`2`d"},
      {"ice_cream aIs x", kFormatSugarDictPhonetic, "ice cream", "`1`ice cream`3`BIs`2`x"},
      {"aO  Od", kFormatSugarDictPhonetic, "aO", "`1`aO`2`Od"},  // only the phonetic field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto loaded = this->Load(std::string(c.line) + "\r\n", c.format);
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    ASSERT_EQ(loaded.job.store.entries.size(), 1u);
    EXPECT_EQ(loaded.job.store.entries[0].key, Units<C>(c.key));
    EXPECT_EQ(ContentText<C>(HeldContent(loaded.job.store, loaded.job.store.entries[0])),
              Stored<C>(c.content));
  }
}

// positionUnits is the progress position after loading, in units, and it is scaled by sizeof(C)
// when checked.
struct SugarDictCase {
  const char* name;
  std::string source;
  SourceLoadResult result;
  uint64_t positionUnits;
  size_t entries;
};

TYPED_TEST(SugarDictReader, EndsAtAnEmptyLineAndStopsAtErrors) {
  using C = TypeParam;
  const std::string key1024(1024, '_');
  const SugarDictCase cases[] = {
      {"EmptyLineEndsTheSource", "a  b\r\n\r\nc  d\r\n", SourceLoadResult::Ok, 6, 1},
      {"EmptyFirstLine", "\r\na  b\r\n", SourceLoadResult::Ok, 0, 0},
      {"LastLineWithoutLineEnd", "a  b\r\nc  d", SourceLoadResult::Ok, 10, 2},
      {"LfOnlyLines", "a  b\nc  d\n", SourceLoadResult::Ok, 10, 2},
      {"LineWithoutBlank", "a  b\r\nnoblank\r\nc  d\r\n", SourceLoadResult::MalformedLine, 6, 1},
      {"KeywordOf1024Units", key1024 + " p d\r\n", SourceLoadResult::Ok, 1030, 1},
      {"KeywordOf1025Units", "a  b\r\n_" + key1024 + " p d\r\n", SourceLoadResult::KeywordTooLong,
       6, 2},
  };
  for (const SugarDictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = this->Load(c.source);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_EQ(loaded.progress.position, c.positionUnits * sizeof(C));
    EXPECT_EQ(loaded.job.store.entries.size(), c.entries);
  }
}

TYPED_TEST(SugarDictReader, CancelIsSeenEveryThousandEntries) {
  using C = TypeParam;
  std::string source;
  // Keys run from 1000 to 3499, so every line "kNNNN p d\r\n" is 1 + 4 + 6 = 11 units.
  for (int i = 0; i < 2500; ++i)
    source.append("k").append(std::to_string(1000 + i)).append(" p d\r\n");
  int calls = 0;
  const auto loaded =
      this->Load(FileBytesOf<C>(source), kFormatSugarDict, [&](const ConvertProgress& p) {
        ++calls;
        EXPECT_EQ(p.position, 1000u * calls * 11 * sizeof(C));
        return calls == 2;
      });
  EXPECT_EQ(loaded.result, SourceLoadResult::Cancelled);
  EXPECT_EQ(loaded.job.store.entries.size(), 2000u);
}

TYPED_TEST(SugarDictReader, ReportsAReadFailure) {
  using C = TypeParam;
  BuildJob_T<C> job;
  // The read fails after the first complete line, and the entry already stored is kept.
  EXPECT_EQ(test::ReadUntilFailure<C>("a p d\r\nb p", ReadSugarDictSource<C>, job),
            SourceLoadResult::ReadFailed);
  EXPECT_EQ(job.store.entries.size(), 1u);
}

TYPED_TEST(SugarDictReader, PhoneticTableMapsEachCharacterByItsFirstPair) {
  using C = TypeParam;
  // E and u map to themselves (their first pairs); A -> Q is not followed by Q -> W.
  std::basic_string<C> field = Units<C>("OaEAQWTSZNXeUuiI'`MgBPCx");
  // The table maps each character once, so a mapped result is not mapped again.
  ConvertPhonetic<C>(field, test::kTwinCodePage<C>);
  EXPECT_EQ(field, Units<C>("CBEQWWTFVNAZJuiI5`7^\\PCx"));
}

// "^" becomes \n, "_" a space, and CR and LF become NULs. For example, "a^b_c\rd\ne" gives a, \n,
// b, space, c, NUL, d, NUL, e.
TYPED_TEST(SugarDictReader, TranslateStopsAtNulAndRewritesMarks) {
  using C = TypeParam;
  std::basic_string<C> text = Units<C>("a^b_c\rd\ne");
  TranslateSugarDictText<C>(text, test::kTwinCodePage<C>);
  std::basic_string<C> expected = Units<C>("a\nb c d e");
  expected[5] = C{0};
  expected[7] = C{0};
  EXPECT_EQ(text, expected);

  // The translation stops at the first NUL: only the leading "_" changes, and "^_" after it is
  // left alone.
  std::basic_string<C> afterNul = Units<C>("_ ^_");
  afterNul[1] = C{0};
  TranslateSugarDictText<C>(afterNul, test::kTwinCodePage<C>);
  std::basic_string<C> expectedAfterNul = Units<C>("  ^_");
  expectedAfterNul[1] = C{0};
  EXPECT_EQ(afterNul, expectedAfterNul);
}

// Marks are removed only while no entry exists yet, so the second line's mark stays in its key.
TEST(SugarDictReaderUtf16, RemovesByteOrderMarksUntilTheFirstEntry) {
  test::TempDir dir;
  const auto loaded = LoadBytes<char16_t>(
      dir, FileBytes<char16_t>(u"\uFEFFa p d\r\n\uFEFFb p d\r\n"), kFormatSugarDict);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, u"a");
  EXPECT_EQ(entries[1].key, u"\uFEFFb");
}

// Double-byte text of the 8-bit twin: in GBK (936) and BIG5 (950) a pair's second byte is
// never taken for "_", "^", a backslash or a phonetic letter.
TEST(SugarDictReader8Bit, KeyKeepsTheSecondByteOfADoubleBytePair) {
  const struct {
    int32_t codePage;
    const char* keyword;
    const char* key;
  } cases[] = {
      {936, "\xD5\x5F\xD5\x73_x", "\xD5\x5F\xD5\x73 x"},
      {950, "\xA3\x5F_", "\xA3\x5F "},
      {65001, "\xD5\x5F_x", "\xD5  x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    // The key is checked both from SugarDictKey directly and through a full load with the same
    // code page.
    EXPECT_EQ(SugarDictKey<char>(c.keyword, c.codePage), c.key);
    test::TempDir dir;
    const auto loaded = LoadBytes<char>(dir, FileBytesOf<char>(std::string(c.keyword) + " p d\r\n"),
                                        kFormatSugarDict, c.codePage);
    ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
    ASSERT_EQ(loaded.job.store.entries.size(), 1u);
    EXPECT_EQ(loaded.job.store.entries[0].key, c.key);
  }
}

TEST(SugarDictReader8Bit, ContentLeavesDoubleBytePairsAlone) {
  // GBK 81 5E holds "^", 81 5C a backslash and 81 4F an "O" as second bytes.
  test::TempDir dir;
  // The phonetic field's "O" after the pair becomes "C", while the pair's own second byte stays.
  // The "^" after a pair still becomes <br>.
  const auto loaded = LoadBytes<char>(dir, FileBytesOf<char>("k \x81\x4FO \x81\x5E^\x81\x5Cn\r\n"),
                                      kFormatSugarDictPhonetic, 936);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  ASSERT_EQ(loaded.job.store.entries.size(), 1u);
  EXPECT_EQ(ContentText<char>(HeldContent(loaded.job.store, loaded.job.store.entries[0])),
            std::string("`1`k`3`\x81\x4F"
                        "C`2`\x81\x5E<br>\x81\x5Cn") +
                '\0');

  std::string phonetic = "\x81\x4FO";
  ConvertPhonetic<char>(phonetic, 65001);  // no pairs: both "O" change
  EXPECT_EQ(phonetic,
            "\x81"
            "CC");
}

}  // namespace
}  // namespace qlx
