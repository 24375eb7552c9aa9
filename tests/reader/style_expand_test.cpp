// Expanding the style markers of compact contents from the header's style sheet.
#include "reader/style_expand.h"

#include <gtest/gtest.h>

namespace qlx::test {
namespace {

// The sheet is read in groups of three lines: a number, a begin text and an end text. Group 3's
// two empty lines give empty texts. The group headed "x" is not a number and is skipped. The
// second group numbered 1 is ignored. That leaves four styles.
TEST(StyleSheetText, ParsesGroupsOfThreeLines) {
  const StyleSheet sheet =
      ParseStyleSheet(u"1\n<b>\n</b>\n007\n<i>\n</i>\n3\n\n\nx\n<u>\n</u>\n1\n<s>\n</s>\n9\n<em>");
  ASSERT_EQ(sheet.size(), 4u);
  EXPECT_EQ(sheet.at(1).begin, "<b>");  // the first group of a number counts
  EXPECT_EQ(sheet.at(1).end, "</b>");
  EXPECT_EQ(sheet.at(7).begin, "<i>");
  EXPECT_EQ(sheet.at(3).begin, "");
  EXPECT_EQ(sheet.at(3).end, "");
  EXPECT_EQ(sheet.at(9).begin, "<em>");  // cut short: no end text
  EXPECT_EQ(sheet.at(9).end, "");
  EXPECT_TRUE(ParseStyleSheet(u"").empty());
  // Both 0 and 256 are rejected as style numbers, while 200 is accepted in the sheet below.
  EXPECT_TRUE(ParseStyleSheet(u"0\n<b>\n</b>\n256\n<i>\n</i>\n").empty());
}

TEST(StyleSheetText, KeepsNonAsciiTexts) {
  // Non-ASCII characters of a style text come back encoded as UTF-8.
  const StyleSheet sheet = ParseStyleSheet(u"2\n<span title=\"\u00e9\u4e2d\">\n</span>\n");
  EXPECT_EQ(sheet.at(2).begin, "<span title=\"\xc3\xa9\xe4\xb8\xad\">");
}

struct ExpandCase {
  const char* name;
  const char* content;
  const char* expanded;
};

class ExpandStylesTest : public ::testing::TestWithParam<ExpandCase> {};

// Every case uses one sheet with styles 1, 2, 3 and 200. A marker is a grave, one to three digits
// and a grave. Opening a style closes the one before, and the content's end closes the last one.
TEST_P(ExpandStylesTest, ReplacesMarkersAndClosesStyles) {
  const StyleSheet sheet =
      ParseStyleSheet(u"1\n<b>\n</b>\n2\n<i>\n</i>\n3\n[\n]\n200\n<u>\n</u>\n");
  EXPECT_EQ(ExpandStyles(GetParam().content, sheet), GetParam().expanded);
}

// A number without a sheet entry closes the open style and opens nothing. Text that only looks
// like a marker stays as written: 0, 256, four digits, a letter, or no closing grave. A lone final
// grave is kept inside the open style.
INSTANTIATE_TEST_SUITE_P(
    Contents, ExpandStylesTest,
    ::testing::Values(
        ExpandCase{"KeywordAndDefinition", "`1`apple`2`a &lt;red&gt; fruit",
                   "<b>apple</b><i>a &lt;red&gt; fruit</i>"},
        ExpandCase{"PhoneticBetween", "`1`ice cream`3`aIs`2`frozen<br>dessert",
                   "<b>ice cream</b>[aIs]<i>frozen<br>dessert</i>"},
        ExpandCase{"TextBeforeFirstMarker", "see `1`x", "see <b>x</b>"},
        ExpandCase{"LeadingZerosAndThreeDigits", "`001`a`200`b", "<b>a</b><u>b</u>"},
        ExpandCase{"UnknownNumberClosesAndOpensNothing", "`1`a`9`b`2`c", "<b>a</b>b<i>c</i>"},
        ExpandCase{"MarkerAtTheEnd", "`1`a`2`", "<b>a</b><i></i>"},
        ExpandCase{"GravesThatAreNoMarker", "`0` `256` `1234` `x` `12", "`0` `256` `1234` `x` `12"},
        ExpandCase{"LoneGraveAtTheEnd", "`1`a`", "<b>a`</b>"},
        ExpandCase{"NoMarkers", "plain <p>html</p>", "plain <p>html</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpandStyles, WithoutSheetMarkersVanish) {
  // With an empty sheet each marker is removed and the text around it kept.
  EXPECT_EQ(ExpandStyles("`1`word`2`meaning", StyleSheet{}), "wordmeaning");
}

}  // namespace
}  // namespace qlx::test
