// Code-page conversion to UTF-16 and HTML escaping of both widths.
#include "text/code_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qlx {
namespace {

// ---- CodePageCharset / ToWide ----

TEST(CodePage, CharsetNamesOfTheFourCodePages) {
  EXPECT_STREQ(CodePageCharset(936), "CP936");
  EXPECT_STREQ(CodePageCharset(950), "CP950");
  EXPECT_STREQ(CodePageCharset(65001), "UTF-8");
  EXPECT_STREQ(CodePageCharset(0), "WINDOWS-1252");
  EXPECT_EQ(CodePageCharset(1200), nullptr);
  EXPECT_EQ(CodePageCharset(932), nullptr);
}

TEST(ToWide, EmptyInputGivesFalseAndClearsOutput) {
  for (const int32_t codePage : {936, 950, 65001, 0}) {
    std::u16string out = u"stale";
    EXPECT_FALSE(ToWide("", codePage, out)) << codePage;
    EXPECT_TRUE(out.empty());
    out = u"stale";
    EXPECT_FALSE(ToWide(std::string_view("\0abc", 4), codePage, out)) << codePage;
    EXPECT_TRUE(out.empty());
  }
}

TEST(ToWide, UnknownCodePageGivesFalse) {
  std::u16string out = u"stale";
  EXPECT_FALSE(ToWide("abc", 1200, out));
  EXPECT_TRUE(out.empty());
}

struct WideCase {
  const char* name;
  std::string bytes;
  int32_t codePage;
  std::u16string expected;
};

class ToWideSamples : public ::testing::TestWithParam<WideCase> {};

TEST_P(ToWideSamples, ConvertsToUtf16) {
  const WideCase& c = GetParam();
  std::u16string out = u"stale";
  EXPECT_TRUE(ToWide(c.bytes, c.codePage, out));
  EXPECT_EQ(out, c.expected);
}

// Byte sequences taken from the GBK, BIG5 and UTF-8 sample dictionaries.
INSTANTIATE_TEST_SUITE_P(
    Corpus, ToWideSamples,
    ::testing::Values(
        // "<b>Α, α,  [gai1] アルファ</b>" from the GBK Japanese-English sample.
        WideCase{"GbkHeadline",
                 "<b>\xA6\xA1, \xA6\xC1,  [gai1] \xA5\xA2\xA5\xEB\xA5\xD5\xA5\xA1</b>", 936,
                 u"<b>\u0391, \u03B1,  [gai1] \u30A2\u30EB\u30D5\u30A1</b>"},
        WideCase{"GbkSecondByte5C", "\xC4\xBE\xE3\x5C", 936, u"\u6728\u9262"},  // 木鉢
        // "<b>Α, α</b>" and "＋α" from the BIG5 sample; α is A3 5C.
        WideCase{"Big5Headline", "<b>\xA3\x44, \xA3\x5C</b>", 950, u"<b>\u0391, \u03B1</b>"},
        WideCase{"Big5Plus", "\xA1\xCF\xA3\x5C", 950, u"\uFF0B\u03B1"},
        WideCase{"Utf8Accent", "quantit\xC3\xA9", 65001, u"quantit\u00E9"},
        WideCase{"Utf8FourByte", "smile-\xF0\x9F\x98\x80.svg", 65001, u"smile-\U0001F600.svg"},
        WideCase{"Windows1252", "caf\xE9 \x80", 0, u"caf\u00E9 \u20AC"}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

// Undecodable bytes each become U+FFFD and the rest still converts.
INSTANTIATE_TEST_SUITE_P(
    InvalidBytes, ToWideSamples,
    ::testing::Values(WideCase{"Utf8StrayContinuation", "a\x80z", 65001, u"a\uFFFDz"},
                      WideCase{"Utf8BadLead", "\xFF\xFE", 65001, u"\uFFFD\uFFFD"},
                      WideCase{"Utf8TruncatedAtEnd", "ab\xE6", 65001, u"ab\uFFFD"},
                      WideCase{"Utf8BrokenSequence",
                               "\xE6"
                               "A",
                               65001, u"\uFFFDA"},
                      WideCase{"GbkLoneLeadAtEnd", "A\x81", 936, u"A\uFFFD"},
                      WideCase{"GbkBadSecondByte",
                               "\x81\x7F"
                               "B",
                               936, u"\uFFFD\u007FB"},
                      WideCase{"Big5LoneLeadAtEnd", "A\xA4", 950, u"A\uFFFD"},
                      WideCase{"OnlyInvalid", "\xFF", 65001, u"\uFFFD"}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

TEST(ToWide, TextEndsAtItsFirstNul) {
  std::u16string out;
  EXPECT_TRUE(ToWide(std::string_view("ab\0cd", 5), 65001, out));
  EXPECT_EQ(out, u"ab");
}

std::string ReadTestData(const char* relative) {
  std::ifstream in(std::string(QLX_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ToWide, WholeGbkAndBig5SamplesDecodeCleanly) {
  struct Sample {
    const char* path;
    int32_t codePage;
    const char16_t* firstLine;
  };
  const Sample samples[] = {
      {"quolla/jpn-eng.gbk.300.txt", 936, u"\u03B1\r\n"},
      {"quolla/jpn-eng.big5.300.txt", 950, u"\u03B1\r\n"},
      {"quolla/eng-fra.utf8.284.txt", 65001, nullptr},
  };
  for (const Sample& s : samples) {
    const std::string bytes = ReadTestData(s.path);
    ASSERT_FALSE(bytes.empty()) << s.path;
    std::u16string out;
    ASSERT_TRUE(ToWide(bytes, s.codePage, out)) << s.path;
    EXPECT_EQ(out.find(u'\uFFFD'), std::u16string::npos) << s.path;
    if (s.firstLine != nullptr) {
      EXPECT_TRUE(out.starts_with(s.firstLine)) << s.path;
    }
    // Every CR LF of the source survives one for one.
    size_t byteLines = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
      ++byteLines;
    size_t unitLines = 0;
    for (size_t at = out.find(u"\r\n"); at != std::u16string::npos; at = out.find(u"\r\n", at + 2))
      ++unitLines;
    EXPECT_EQ(unitLines, byteLines) << s.path;
  }
}

// ---- HtmlEscape, both widths ----

template <class C>
std::basic_string<C> Units(std::string_view ascii) {
  std::basic_string<C> out;
  for (const char c : ascii) out.push_back(static_cast<C>(static_cast<unsigned char>(c)));
  return out;
}

template <class C>
std::basic_string<C> Escape(std::string_view ascii, int32_t codePage = 65001) {
  std::basic_string<C> out;
  const std::basic_string<C> text = Units<C>(ascii);
  HtmlEscape<C>(text, out, codePage);
  return out;
}

template <class C>
class HtmlEscapeBothWidths : public ::testing::Test {};
using UnitTypes = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(HtmlEscapeBothWidths, UnitTypes);

TYPED_TEST(HtmlEscapeBothWidths, EscapesTheTableOfUnits) {
  using C = TypeParam;
  struct Row {
    std::string_view in;
    std::string_view out;
  };
  const Row rows[] = {
      {"a<b & c", "a&lt;b &amp; c"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"x > y", "x &gt; y"},
      {"one\ntwo", "one<br>two"},
      {"one\\ntwo", "one<br>two"},
      {"tab\\there", "tabhere"},   // backslash and the t both vanish
      {"end\\", "end"},            // a final backslash is dropped
      {"\\\\n", "n"},              // an escaped backslash is dropped with its partner
      {"\\\nx", "x"},              // backslash + LF: both dropped, no <br>
      {"it's\r\n", "it's\r<br>"},  // CR and apostrophe pass
      {"&amp;", "&amp;amp;"},      // already-escaped text is escaped again
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Escape<C>(row.in), Units<C>(row.out)) << row.in;
  }
}

TYPED_TEST(HtmlEscapeBothWidths, AppendsToExistingOutput) {
  using C = TypeParam;
  std::basic_string<C> out = Units<C>("`1`");
  const std::basic_string<C> text = Units<C>("<k>");
  HtmlEscape<C>(text, out, 0);
  EXPECT_EQ(out, Units<C>("`1`&lt;k&gt;"));
}

TYPED_TEST(HtmlEscapeBothWidths, StopsAtFirstNul) {
  using C = TypeParam;
  EXPECT_EQ(Escape<C>(std::string_view("a&\0<b", 5)), Units<C>("a&amp;"));
  // A backslash just before the NUL is the last unit: nothing follows it.
  EXPECT_EQ(Escape<C>(std::string_view("a\\\0n", 4)), Units<C>("a"));
}

TYPED_TEST(HtmlEscapeBothWidths, HighUnitsPassUnchanged) {
  using C = TypeParam;
  const std::basic_string<C> text = {static_cast<C>(0xA4), static_cast<C>(0xE9), C('<')};
  std::basic_string<C> out;
  HtmlEscape<C>(text, out, 65001);
  const std::basic_string<C> expected = {
      static_cast<C>(0xA4), static_cast<C>(0xE9), C('&'), C('l'), C('t'), C(';')};
  EXPECT_EQ(out, expected);
}

// A double-byte character is copied whole in the GBK and BIG5 code pages, so its second
// byte is never read as a backslash, quote or bracket.
struct PairEscapeCase {
  const char* name;
  std::string text;
  int32_t codePage;
  std::string expected;
};

class HtmlEscapePairs : public ::testing::TestWithParam<PairEscapeCase> {};

TEST_P(HtmlEscapePairs, EscapesEightBitText) {
  const PairEscapeCase& c = GetParam();
  std::string out;
  HtmlEscape<char>(c.text, out, c.codePage);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEscapePairs,
    ::testing::Values(
        // "<b>Α, α</b>" from the BIG5 sample: α is A3 5C and the '<' after it must survive.
        PairEscapeCase{"Big5AlphaBeforeTag", "<b>\xA3\x44, \xA3\x5C</b>", 950,
                       "&lt;b&gt;\xA3\x44, \xA3\x5C&lt;/b&gt;"},
        PairEscapeCase{"Big5BackslashByteBeforeN", "\xA5\x5Cn", 950, "\xA5\x5Cn"},
        PairEscapeCase{"Big5AtEndKeepsSecondByte", "x\xA3\x5C", 950, "x\xA3\x5C"},
        PairEscapeCase{"GbkBackslashSecondByte", "\xC4\xBE\xE3\x5Ct", 936, "\xC4\xBE\xE3\x5Ct"},
        // The GBK range is one of 16-bit values, so 0x82 0x22 .. 0x82 0x3E are pairs.
        PairEscapeCase{"GbkQuoteAndBracketSecondBytes", "\x82\x22\x82\x3C\x82\x3E\x82\x26", 936,
                       "\x82\x22\x82\x3C\x82\x3E\x82\x26"},
        PairEscapeCase{"BelowGbkRangeIsEscaped", "\x81\x22", 936, "\x81&quot;"},
        // A lone lead byte at the end has no partner; the NUL is never one.
        PairEscapeCase{"LoneLeadBeforeNul", std::string("\xA3\0\\", 3), 950, "\xA3"},
        // Without a pair test (UTF-8, the system code page) the bytes go one by one.
        PairEscapeCase{"Utf8TakesBackslashByte", "\xA3\x5C<", 65001, "\xA3"},
        PairEscapeCase{"SystemCodePageTakesBackslashByte", "\xA5\x5Cn", 0, "\xA5<br>"},
        // GBK's pair range is not BIG5's: 0x81 0x5C is no BIG5 character.
        PairEscapeCase{"GbkOnlyPairUnder950", "\x81\x5Cn!", 950, "\x81<br>!"}),
    [](const ::testing::TestParamInfo<PairEscapeCase>& info) { return info.param.name; });

TEST(HtmlEscapeUtf16, UnitsAboveFFAreNeverPairs) {
  // In UTF-16 there are no double-byte pairs, whatever code page is passed.
  const std::u16string text = {0xA3, u'\\', u'n'};
  std::u16string out;
  HtmlEscape<char16_t>(text, out, 950);
  EXPECT_EQ(out, (std::u16string{0xA3, u'<', u'b', u'r', u'>'}));
}

}  // namespace
}  // namespace qlx
