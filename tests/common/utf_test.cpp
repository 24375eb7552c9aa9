// UTF-8 <-> UTF-16 conversion: valid text of every sequence length, and replacement of
// invalid sequences and unpaired surrogates.
#include "common/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

struct UtfPair {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class UtfValid : public ::testing::TestWithParam<UtfPair> {};

TEST_P(UtfValid, ConvertsBothWays) {
  const UtfPair& p = GetParam();
  EXPECT_EQ(Utf8ToUtf16(p.utf8), p.utf16);
  EXPECT_EQ(Utf16ToUtf8(p.utf16), p.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtfValid,
    ::testing::Values(
        UtfPair{"Empty", "", u""}, UtfPair{"Ascii", "QlxBuilder.cfg", u"QlxBuilder.cfg"},
        UtfPair{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        UtfPair{"TwoByte", "caf\xC3\xA9", u"caf\u00E9"},
        UtfPair{"ThreeByte", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
        UtfPair{"FourByte", "smile-\xF0\x9F\x98\x80.svg",
                std::u16string{u's', u'm', u'i', u'l', u'e', u'-', 0xD83D, 0xDE00, u'.', u's', u'v',
                               u'g'}},
        UtfPair{"Boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
                u"\u007F\u0080\u07FF\u0800\uFFFF"},
        UtfPair{"HighestCodePoint", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        UtfPair{"LowestSupplementary", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
        UtfPair{"BeforeSurrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"}),
    [](const ::testing::TestParamInfo<UtfPair>& info) { return info.param.name; });

struct BadUtf8 {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class UtfInvalid8 : public ::testing::TestWithParam<BadUtf8> {};

TEST_P(UtfInvalid8, ReplacesWithFffd) { EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16); }

// Scrubbing keeps UTF-8 and replaces exactly as the conversion does, and says so.
TEST_P(UtfInvalid8, ScrubReplacesAsTheConversionDoes) {
  std::string scrubbed = "left over";
  EXPECT_TRUE(ScrubUtf8(GetParam().utf8, scrubbed));
  EXPECT_EQ(scrubbed, Utf16ToUtf8(GetParam().utf16));
  EXPECT_EQ(Utf16Length(scrubbed), GetParam().utf16.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtfInvalid8,
    ::testing::Values(
        BadUtf8{"LoneContinuation", "a\x80z", u"a\uFFFDz"},
        BadUtf8{"InvalidLeads", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        BadUtf8{"OverlongTwoByte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        BadUtf8{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        BadUtf8{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        BadUtf8{"AboveMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A valid prefix cut short is one error; the byte that broke it starts afresh.
        BadUtf8{"TruncatedBeforeAscii",
                "\xE6\x97"
                "A",
                u"\uFFFDA"},
        BadUtf8{"TruncatedAtEnd", "ab\xF0\x9F\x98", u"ab\uFFFD"},
        BadUtf8{"TruncatedBeforeLead", "\xE6\xC3\xA9", u"\uFFFD\u00E9"}),
    [](const ::testing::TestParamInfo<BadUtf8>& info) { return info.param.name; });

TEST(ScrubUtf8, ValidTextIsCopiedUnchanged) {
  for (const std::string text : {"", "plain", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 x"}) {
    std::string scrubbed = "left over";
    EXPECT_FALSE(ScrubUtf8(text, scrubbed));
    EXPECT_EQ(scrubbed, text);
    EXPECT_EQ(Utf16Length(text), Utf8ToUtf16(text).size());
  }
}

// ScrubUtf8 replaces what the UTF-16 conversion replaces, also inside long runs of ASCII (read
// eight bytes at a time), and keeps valid text as it is.
TEST_P(UtfInvalid8, ScrubUtf8ReplacesAsTheConversionDoes) {
  const std::string pad(13, 'x');
  for (const std::string& text : {GetParam().utf8, pad + GetParam().utf8 + pad}) {
    std::string out = "stale";
    EXPECT_TRUE(ScrubUtf8(text, out)) << text;
    EXPECT_EQ(Utf8ToUtf16(out), Utf8ToUtf16(text)) << text;
    std::string again;
    EXPECT_FALSE(ScrubUtf8(out, again));  // what it leaves is valid
    EXPECT_EQ(again, out);
  }
}

TEST_P(UtfValid, ScrubUtf8KeepsValidText) {
  const std::string text = GetParam().utf8 + std::string(17, 'y') + GetParam().utf8;
  std::string out = "stale";
  EXPECT_FALSE(ScrubUtf8(text, out));
  EXPECT_EQ(out, text);
}

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeFffd) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D}), fffd);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00, u'a'}), fffd + "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'a', 0xDE00}), fffd + "a" + fffd);
  // A high surrogate followed by another high one: the first is unpaired, the second pairs.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), fffd + "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace qlx
