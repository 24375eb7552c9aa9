// Sort keys of both widths, the folding table, the GBK/BIG5 pair tests and key order.
#include "text/sort_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qlx {
namespace {

// Builds a text of the twin's unit type from ASCII.
template <class C>
std::basic_string<C> Ascii(const char* text) {
  // Each char is cast straight to C, so only ASCII literals are passed here; keys with units above
  // 0x7F are built with explicit casts or raw byte strings instead.
  std::basic_string<C> out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<C>(*text));
  return out;
}

// Wraps MakeSortKey so each expectation fits on one line; codePage, fold and strip are passed
// through unchanged, so the tests vary one of them at a time against the same text.
template <class C>
std::basic_string<C> Key(const char* text, int32_t codePage, bool fold, bool strip) {
  const std::basic_string<C> key = Ascii<C>(text);
  return MakeSortKey<C>(key, codePage, fold, strip);
}

// An empty fixture: TYPED_TEST_SUITE runs every TYPED_TEST below once with C = char and once with
// C = char16_t, so both widths must give the same answer for ASCII input.
template <class C>
class SortKeyBothWidths : public ::testing::Test {};
using UnitTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(SortKeyBothWidths, UnitTypes);

TYPED_TEST(SortKeyBothWidths, FoldAndStripFlagsActIndependently) {
  using C = TypeParam;
  // Folding lowers 'H' and 'W', and stripping removes ',', ' ' and '!'; each flag changes only its
  // own part, and 936 has no effect because no unit is above 0x7F.
  EXPECT_EQ((Key<C>("Hello, World!", 936, true, true)), Ascii<C>("helloworld"));
  EXPECT_EQ((Key<C>("Hello, World!", 936, true, false)), Ascii<C>("hello, world!"));
  EXPECT_EQ((Key<C>("Hello, World!", 936, false, true)), Ascii<C>("HelloWorld"));
  EXPECT_EQ((Key<C>("Hello, World!", 936, false, false)), Ascii<C>("Hello, World!"));
}

TYPED_TEST(SortKeyBothWidths, KeyOfOnlyStrippableUnitsIsEmptyAndSortsFirst) {
  using C = TypeParam;
  // Tab, blank, the ASCII punctuation shown and DEL (0x7F) are all stripped, so each of these keys
  // comes out empty.
  for (const char* key : {"!!!", "   ", "\t-./:;@[`{~\x7f"}) {
    const std::basic_string<C> sortKey = Key<C>(key, 65001, true, true);
    EXPECT_TRUE(sortKey.empty()) << key;
    // An empty key is a prefix of every other key, so it sorts before even the one-unit key "0".
    EXPECT_TRUE(SortKeyLess<C>(sortKey, Ascii<C>("0")));
  }
}

TYPED_TEST(SortKeyBothWidths, DigitsAreKeptAndNeverFolded) {
  using C = TypeParam;
  // Code page 0 still folds and strips ASCII: 'R' becomes 'r', the blank and '!' go, and both '6'
  // digits stay as they are.
  EXPECT_EQ((Key<C>("Route 66!", 0, true, true)), Ascii<C>("route66"));
}

TYPED_TEST(SortKeyBothWidths, KeyEndsAtItsFirstNul) {
  using C = TypeParam;
  // The NUL is pushed on its own because an ASCII C string would end at it; with the NUL inside
  // the key, MakeSortKey stops there and "CD" is dropped.
  std::basic_string<C> key = Ascii<C>("AB");
  key.push_back(C{0});
  key += Ascii<C>("CD");
  EXPECT_EQ((MakeSortKey<C>(key, 65001, true, false)), Ascii<C>("ab"));
}

TYPED_TEST(SortKeyBothWidths, CaseSensitiveKeysDifferAndUpperCaseSortsFirst) {
  using C = TypeParam;
  // Without folding, 'A' (0x41) and 'a' (0x61) stay apart, and 0x41 < 0x61 puts the upper-case key
  // first; with folding, both keys become "apple".
  const auto upper = Key<C>("Apple", 65001, false, true);
  const auto lower = Key<C>("apple", 65001, false, true);
  EXPECT_NE(upper, lower);
  EXPECT_TRUE(SortKeyLess<C>(upper, lower));
  EXPECT_FALSE(SortKeyLess<C>(lower, upper));
  EXPECT_EQ((Key<C>("Apple", 65001, true, true)), (Key<C>("apple", 65001, true, true)));
}

TYPED_TEST(SortKeyBothWidths, OrderIsUnitWiseWithPrefixFirst) {
  using C = TypeParam;
  // Starting from a shuffled order, unit-wise comparison gives "" < "ab" < "abc" < "b": a key that
  // is a prefix of another comes first, and 'a' < 'b' is decided before length is.
  std::vector<std::basic_string<C>> keys = {Ascii<C>("b"), Ascii<C>("abc"), Ascii<C>(""),
                                            Ascii<C>("ab")};
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return SortKeyLess<C>(a, b); });
  const std::vector<std::basic_string<C>> expected = {Ascii<C>(""), Ascii<C>("ab"), Ascii<C>("abc"),
                                                      Ascii<C>("b")};
  EXPECT_EQ(keys, expected);
  // SortKeyLess is strict, so equal keys are not less than each other; std::sort requires this of
  // its comparator.
  EXPECT_FALSE(SortKeyLess<C>(Ascii<C>("ab"), Ascii<C>("ab")));
}

TYPED_TEST(SortKeyBothWidths, HighUnitsCompareAsUnsigned) {
  using C = TypeParam;
  // 0x80 (8-bit) and 0x8000 (UTF-16) are negative as signed units but sort after 'z'.
  const C high = sizeof(C) == 1 ? static_cast<C>(0x80) : static_cast<C>(0x8000);
  // 'z' is 0x7A, so 'z' sorts first only if the high unit is read as 0x80 or 0x8000 rather than as
  // a negative value.
  const std::basic_string<C> highKey(1, high);
  EXPECT_TRUE(SortKeyLess<C>(Ascii<C>("z"), highKey));
  EXPECT_FALSE(SortKeyLess<C>(highKey, Ascii<C>("z")));
}

// ---- 8-bit twin: double-byte pairs and bytes above 0x7F ----

struct ByteCase {
  const char* name;
  std::string key;
  int32_t codePage;
  bool fold;
  bool strip;
  std::string expected;
};

class EightBitSortKey : public ::testing::TestWithParam<ByteCase> {};

// Each ByteCase passes raw bytes straight to MakeSortKey<char>, so a key may hold NULs and bytes
// above 0x7F.
TEST_P(EightBitSortKey, BuildsExpectedBytes) {
  const ByteCase& c = GetParam();
  EXPECT_EQ(MakeSortKey<char>(c.key, c.codePage, c.fold, c.strip), c.expected);
}

// The last lambda names each case by its name field, so every name must be unique and a valid test
// identifier. The LeadByteAtEnd key needs the explicit length 4, because the pointer-only
// constructor would stop at the NUL and 'B' would never reach MakeSortKey. In ConsecutivePairs,
// each 0x40 second byte ('@') is kept because it is read as part of a pair; taken alone it would
// be stripped.
INSTANTIATE_TEST_SUITE_P(
    Cases, EightBitSortKey,
    ::testing::Values(
        // A GBK pair with an ASCII-letter second byte is not folded; a lone 'A' is.
        ByteCase{"GbkPairNotFolded", "\x81\x41\x41", 936, true, false, "\x81\x41\x61"},
        // A BIG5 pair keeps its '_' second byte when stripping; a lone '_' goes.
        ByteCase{"Big5PairNotStripped", "\xA4\x5F_x", 950, false, true, "\xA4\x5Fx"},
        // The same bytes in UTF-8 are taken one by one.
        ByteCase{"Utf8FoldsSecondByte", "\x81\x41", 65001, true, false, "\x81\x61"},
        ByteCase{"Utf8StripsSecondByte", "\xA4\x5F", 65001, false, true, "\xA4"},
        // BIG5 pair rules do not apply under GBK and vice versa.
        ByteCase{"Big5PairUnderGbk", "\xA4\x5F", 936, false, true, "\xA4\x5F"},
        ByteCase{"GbkOnlyPairUnder950", "\x81\x41", 950, true, false, "\x81\x61"},
        // A lead byte at the end has no second byte: kept alone, and the NUL is no partner.
        ByteCase{"LeadByteAtEnd", std::string("A\xA4\0B", 4), 950, true, true, "a\xA4"},
        // Bytes of 0x80 and above are never folded, whatever the code page.
        ByteCase{"Utf8AccentsNotFolded", "\xC3\x89\xC3\xA9", 65001, true, true, "\xC3\x89\xC3\xA9"},
        ByteCase{"Latin1NotFolded", "\xC9\xE9", 0, true, true, "\xC9\xE9"},
        // Pairs overlap correctly: after a pair, the next byte starts afresh.
        ByteCase{"ConsecutivePairs", "\xA1\x40\xA1\x40!", 950, true, true, "\xA1\x40\xA1\x40"},
        // BIG5 keyword from the corpus with 0x5C second bytes: kept whole.
        ByteCase{"Big5BackslashSecondBytes", "\xA9\x78\xB3\x5C", 950, true, true,
                 "\xA9\x78\xB3\x5C"}),
    [](const ::testing::TestParamInfo<ByteCase>& info) { return info.param.name; });

// ---- pair tests ----

struct PairCase {
  // The bytes are held as uint8_t, so values 0x80..0xFF are passed exactly as written.
  uint8_t first;
  uint8_t second;
  bool expected;
};

TEST(SortKeyPairs, GbkPairBounds) {
  // GBK pairs form one range of 16-bit values, first * 256 + second from 0x8141 to 0xFEFD,
  // excluding any second byte of 0xFF: 0x8222 lies inside, 0x8122 and 0xFEFE lie outside, and
  // 0xA1FF is refused for its second byte.
  const PairCase cases[] = {
      {0x81, 0x41, true},
      {0xFE, 0xFD, true},
      {0x81, 0x40, false},
      {0xFE, 0xFE, false},
      {0xA1, 0xFF, false},
      {0x80, 0xFF, false},
      {0xA6, 0xC1, true},
      {0xC4, 0xBE, true},
      {0xE3, 0x5C, true},
      {0x41, 0x41, false},
      // The range is one of 16-bit values: above 0x81 any second byte but 0xFF is a pair.
      {0x82, 0x22, true},
      {0x81, 0x22, false},
      {0xFE, 0x00, true},
  };
  for (const PairCase& c : cases) {
    // Each row is also run through IsDoubleBytePair with 936, which must give the same answer as
    // IsGbkPair; the hex output names the failing pair.
    EXPECT_EQ(IsGbkPair(c.first, c.second), c.expected)
        << std::hex << int{c.first} << " " << int{c.second};
    EXPECT_EQ(IsDoubleBytePair(936, c.first, c.second), c.expected);
  }
}

TEST(SortKeyPairs, Big5PairBounds) {
  // A BIG5 pair needs a first byte in 0xA1..0xF9 and a second byte in 0x40..0x7E or 0xA1..0xFE;
  // the rows sit on each side of every bound, such as 0x7E/0x7F and 0xA0/0xA1.
  const PairCase cases[] = {
      {0xA1, 0x40, true},  {0xF9, 0xFE, true},  {0xA0, 0x40, false}, {0xFA, 0x40, false},
      {0xA4, 0x7F, false}, {0xA4, 0xA0, false}, {0xA4, 0x7E, true},  {0xA4, 0xA1, true},
      {0xA3, 0x5C, true},  {0xA4, 0x3F, false}, {0xA4, 0xFF, false},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(IsBig5Pair(c.first, c.second), c.expected)
        << std::hex << int{c.first} << " " << int{c.second};
    EXPECT_EQ(IsDoubleBytePair(950, c.first, c.second), c.expected);
  }
}

TEST(SortKeyPairs, OtherCodePagesHaveNoPairs) {
  // Only 936 and 950 have pairs here; these four code pages report no pair even for bytes that
  // form a pair under one of those two.
  for (const int32_t codePage : {0, 65001, 1200, 932}) {
    EXPECT_FALSE(IsDoubleBytePair(codePage, 0xA4, 0x5C)) << codePage;
    EXPECT_FALSE(IsDoubleBytePair(codePage, 0x81, 0x41)) << codePage;
  }
}

// ---- UTF-16 twin and the folding table ----

TEST(SortKeyUtf16, GreekSigmaFormsFoldAlike) {
  // Σ folds to σ and Ί folds to ί; stripping removes nothing, because every unit is above 0x7F.
  const std::u16string upper = MakeSortKey<char16_t>(u"ΣΊΣΥΦΟΣ", 1200, true, true);
  EXPECT_EQ(upper, u"σίσυφοσ");
  EXPECT_EQ(MakeSortKey<char16_t>(u"σίσυφος", 1200, true, true), upper);  // final sigma
  EXPECT_EQ(MakeSortKey<char16_t>(u"σίσυφοϲ", 1200, true, true), upper);  // lunate sigma
}

TEST(SortKeyUtf16, SharpSIsNotExpanded) {
  // ß stays a single unit: folding maps one unit to one unit, so the key keeps its length, and
  // FoldCase leaves U+00DF as it is.
  EXPECT_EQ(MakeSortKey<char16_t>(u"Straße", 1200, true, true), u"straße");
}

TEST(SortKeyUtf16, NonAsciiUnitsAreKeptWhenStripping) {
  // U+3000 (ideographic space), U+00A0, a surrogate pair and CJK survive; ASCII blank goes.
  EXPECT_EQ(MakeSortKey<char16_t>(u"\u3000A\u00A0 \U0001F600\u6728!", 1200, false, true),
            u"\u3000A\u00A0\U0001F600\u6728");
}

TEST(SortKeyUtf16, CodePageDoesNotAffectUtf16Keys) {
  // A unit pair that would be a GBK or BIG5 pair as bytes means nothing in UTF-16.
  const std::u16string key = {0x81, 0x41, 0xA4, 0x5F};
  // Under both code pages, 0x41 still folds to 0x61 and 0x5F ('_') is still stripped as a single
  // unit; 0x81 and 0xA4 are above 0x7F and come back unchanged.
  EXPECT_EQ(MakeSortKey<char16_t>(key, 936, true, true), (std::u16string{0x81, 0x61, 0xA4}));
  EXPECT_EQ(MakeSortKey<char16_t>(key, 950, true, true), (std::u16string{0x81, 0x61, 0xA4}));
}

TEST(SortKeyUtf16, SurrogatesSortBeforeUpperBmp) {
  // Comparison is by 16-bit unit, not by code point: U+1F600 begins with the unit 0xD83D, which is
  // below 0xE000, so the emoji key sorts first.
  EXPECT_TRUE(SortKeyLess<char16_t>(u"\U0001F600", u"\uE000"));
  EXPECT_TRUE(SortKeyLess<char16_t>(u"\uFF41", u"\uFF42"));
}

struct FoldCaseRow {
  char16_t unit;
  char16_t folded;
};

class FoldCaseTable : public ::testing::TestWithParam<FoldCaseRow> {};

// Both sides are cast to unsigned so that a failure prints numbers rather than char16_t values.
TEST_P(FoldCaseTable, FoldsUnit) {
  const FoldCaseRow row = GetParam();
  EXPECT_EQ(static_cast<unsigned>(FoldCase(row.unit)), static_cast<unsigned>(row.folded))
      << "U+" << std::hex << static_cast<unsigned>(row.unit);
}

// These rows pin the exact FoldCase result for chosen units, including units that map to
// themselves and units whose folded value is not a plain lower-case letter, so any change to the
// folding table shows up here.
INSTANTIATE_TEST_SUITE_P(
    ListedExceptions, FoldCaseTable,
    ::testing::Values(FoldCaseRow{0x00D7, 0x00F7},  // multiplication sign -> division sign
                      FoldCaseRow{0x01DD, 0x01DE}, FoldCaseRow{0x0251, 0x0252},
                      FoldCaseRow{0x01F2, 0x01F2}, FoldCaseRow{0x01F4, 0x01F4},
                      FoldCaseRow{0x01F6, 0x01F6}, FoldCaseRow{0x0220, 0x0220},
                      FoldCaseRow{0x01F1, 0x01F2}, FoldCaseRow{0x01F7, 0x01F8},
                      FoldCaseRow{0x038F, 0x038F}, FoldCaseRow{0x1FF8, 0x1FF8},
                      FoldCaseRow{0x1FF9, 0x1FF9}, FoldCaseRow{0x0130, 0x0130},
                      FoldCaseRow{0x00DF, 0x00DF}));

// The even-unit rows U+01DE..U+01EE and U+01F8..U+021E leave their odd units unchanged.
INSTANTIATE_TEST_SUITE_P(EvenRowsBetweenOddRows, FoldCaseTable,
                         ::testing::Values(FoldCaseRow{0x01DE, 0x01DF}, FoldCaseRow{0x01DF, 0x01DF},
                                           FoldCaseRow{0x01E4, 0x01E5}, FoldCaseRow{0x01ED, 0x01ED},
                                           FoldCaseRow{0x01EE, 0x01EF}, FoldCaseRow{0x01EF, 0x01F0},
                                           FoldCaseRow{0x01F8, 0x01F9}, FoldCaseRow{0x01F9, 0x01F9},
                                           FoldCaseRow{0x0210, 0x0211}, FoldCaseRow{0x021D, 0x021D},
                                           FoldCaseRow{0x021E, 0x021F}, FoldCaseRow{0x021F, 0x0220},
                                           FoldCaseRow{0x0221, 0x0222}, FoldCaseRow{0x0222, 0x0223},
                                           FoldCaseRow{0x0233, 0x0234}, FoldCaseRow{0x02FF, 0x0300},
                                           FoldCaseRow{0x02FE, 0x02FE}));

// Each range is tested at its ends and just outside them: for example, 0x0040 and 0x005B stay
// unchanged while 0x0041 and 0x005A fold. Units that fold into another block, such as 0x212A to
// 'k' or 0x2126 to ω, are listed too.
INSTANTIATE_TEST_SUITE_P(
    RowEdges, FoldCaseTable,
    ::testing::Values(
        FoldCaseRow{0x0040, 0x0040}, FoldCaseRow{0x0041, 0x0061}, FoldCaseRow{0x005A, 0x007A},
        FoldCaseRow{0x005B, 0x005B}, FoldCaseRow{0x0061, 0x0061}, FoldCaseRow{0x00B5, 0x03BC},
        FoldCaseRow{0x00C0, 0x00E0}, FoldCaseRow{0x00DE, 0x00FE}, FoldCaseRow{0x0100, 0x0101},
        FoldCaseRow{0x0101, 0x0101}, FoldCaseRow{0x012E, 0x012F}, FoldCaseRow{0x0131, 0x0131},
        FoldCaseRow{0x0139, 0x013A}, FoldCaseRow{0x013A, 0x013A}, FoldCaseRow{0x0178, 0x00FF},
        FoldCaseRow{0x017F, 0x0073}, FoldCaseRow{0x0189, 0x0256}, FoldCaseRow{0x018A, 0x0257},
        FoldCaseRow{0x01B1, 0x028A}, FoldCaseRow{0x01B2, 0x028B}, FoldCaseRow{0x01C4, 0x01C6},
        FoldCaseRow{0x01C5, 0x01C6}, FoldCaseRow{0x01CA, 0x01CC}, FoldCaseRow{0x01CB, 0x01CC},
        FoldCaseRow{0x01CC, 0x01CC}, FoldCaseRow{0x0345, 0x03B9}, FoldCaseRow{0x0386, 0x03AC},
        FoldCaseRow{0x038A, 0x03AF}, FoldCaseRow{0x03A2, 0x03A2}, FoldCaseRow{0x03AB, 0x03CB},
        FoldCaseRow{0x03C2, 0x03C3}, FoldCaseRow{0x03F2, 0x03C3}, FoldCaseRow{0x03EE, 0x03EF},
        FoldCaseRow{0x0400, 0x0450}, FoldCaseRow{0x042F, 0x044F}, FoldCaseRow{0x0430, 0x0430},
        FoldCaseRow{0x04C1, 0x04C2}, FoldCaseRow{0x04F8, 0x04F9}, FoldCaseRow{0x0531, 0x0561},
        FoldCaseRow{0x0556, 0x0586}, FoldCaseRow{0x1E94, 0x1E95}, FoldCaseRow{0x1E9B, 0x1E61},
        FoldCaseRow{0x1F08, 0x1F00}, FoldCaseRow{0x1F59, 0x1F51}, FoldCaseRow{0x1F5A, 0x1F5A},
        FoldCaseRow{0x1FBA, 0x1F70}, FoldCaseRow{0x1FBC, 0x1FB3}, FoldCaseRow{0x1FBE, 0x03B9},
        FoldCaseRow{0x1FCB, 0x1F75}, FoldCaseRow{0x1FDA, 0x1F76}, FoldCaseRow{0x1FEB, 0x1F7B},
        FoldCaseRow{0x1FEC, 0x1FE5}, FoldCaseRow{0x1FFA, 0x1F7C}, FoldCaseRow{0x1FFB, 0x1F7D},
        FoldCaseRow{0x1FFC, 0x1FF3}, FoldCaseRow{0x2126, 0x03C9}, FoldCaseRow{0x212A, 0x006B},
        FoldCaseRow{0x212B, 0x00E5}, FoldCaseRow{0x2160, 0x2170}, FoldCaseRow{0x216F, 0x217F},
        FoldCaseRow{0x24B6, 0x24D0}, FoldCaseRow{0x24CF, 0x24E9}, FoldCaseRow{0xFF21, 0xFF41},
        FoldCaseRow{0xFF3A, 0xFF5A}, FoldCaseRow{0xFF3B, 0xFF3B}));

// Units outside every row come back unchanged.
INSTANTIATE_TEST_SUITE_P(Unlisted, FoldCaseTable,
                         ::testing::Values(FoldCaseRow{0x0000, 0x0000}, FoldCaseRow{0x0030, 0x0030},
                                           FoldCaseRow{0x00FF, 0x00FF}, FoldCaseRow{0x0300, 0x0300},
                                           FoldCaseRow{0x6728, 0x6728}, FoldCaseRow{0xD83D, 0xD83D},
                                           FoldCaseRow{0xDE00, 0xDE00}, FoldCaseRow{0xE000, 0xE000},
                                           FoldCaseRow{0xFFFF, 0xFFFF}));

// The counter is unsigned rather than char16_t, so it can pass 0xFFFF and the loop ends; ASSERT
// stops at the first failing unit instead of reporting thousands of failures.
TEST(SortKeyUtf16, KeepsAndFoldsEveryUnitAbove7F) {
  // Every unit above 0x7F survives stripping and folds through the table.
  for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
    const std::u16string key(1, static_cast<char16_t>(u));
    const std::u16string folded = MakeSortKey<char16_t>(key, 1200, true, true);
    ASSERT_EQ(folded.size(), 1u);
    ASSERT_EQ(folded[0], FoldCase(static_cast<char16_t>(u))) << std::hex << u;
  }
}

}  // namespace
}  // namespace qlx
