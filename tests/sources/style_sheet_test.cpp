// Tests of the style sheet loader: normalised text of well-formed files, the end of the sheet,
// rejected number lines, byte-order marks, unreadable paths and the corpus style files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/source_test_util.h"
#include "sources/style_sheet.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::FileBytes;
using test::FileBytesOf;
using test::Units;

// Writes the given bytes to styles.txt in the fixture's temp dir and loads them with
// LoadStyleSheet. It runs once per unit type in test::Twins.
template <class C>
class StyleSheet : public ::testing::Test {
 protected:
  // Returns LoadStyleSheet's result. The loader appends to sheet, so the caller's text is kept.
  bool Load(const std::vector<uint8_t>& bytes, std::basic_string<C>& sheet) {
    const std::string path = dir_.File("styles.txt");
    EXPECT_TRUE(test::WriteAllBytes(path, bytes));
    return LoadStyleSheet<C>(path, sheet);
  }
  test::TempDir dir_;
};
TYPED_TEST_SUITE(StyleSheet, test::Twins);

struct StyleCase {
  const char* name;
  const char* file;
  bool ok;
  const char* sheet;  // checked when ok
};

// A sheet is groups of three lines: a number, a begin line and an end line. Each line ends in \n
// in the result. An empty number line or the end of the file ends the sheet, and missing begin or
// end lines become empty. After a lone CR, the rest of that line is dropped. Any bad number line
// fails the whole load, even in a later group.
const StyleCase kStyleCases[] = {
    {"SixLinesCrLf", "1\r\n<b>\r\n</b>\r\n2\r\n<i>\r\n</i>\r\n", true,
     "1\n<b>\n</b>\n2\n<i>\n</i>\n"},
    {"NoLineEndAfterTheLastLine", "1\r\n<b>\r\n</b>\r\n2\r\n<i>\r\n</i>", true,
     "1\n<b>\n</b>\n2\n<i>\n</i>\n"},
    {"LfOnly", "1\n<b>\n</b>\n2\n<i>\n</i>\n", true, "1\n<b>\n</b>\n2\n<i>\n</i>\n"},
    {"EmptyNumberLineEndsTheSheet", "1\r\na\r\nb\r\n2\r\nc\r\nd\r\n3\r\ne\r\nf\r\n\r\nx\r\ny\r\n",
     true, "1\na\nb\n2\nc\nd\n3\ne\nf\n"},
    {"EmptyBeginAndEnd", "5\r\n\r\n\r\n", true, "5\n\n\n"},
    {"LeadingZerosAndTheLargestNumber", "007\r\na\r\nb\r\n255\r\nc\r\nd\r\n", true,
     "007\na\nb\n255\nc\nd\n"},
    {"EndsAfterTheBeginLine", "3\r\n<u>", true, "3\n<u>\n\n"},
    {"EndsAfterTheBeginLineEnd", "3\r\n<u>\r\n", true, "3\n<u>\n\n"},
    {"EndsAfterTheNumber", "3", true, "3\n\n\n"},
    {"EmptyFile", "", true, ""},
    {"EmptyFirstLine", "\r\n1\r\na\r\nb\r\n", true, ""},
    {"LoneCrEndsALine", "1\rjunk\r\nb\rx\r\ne\r\n", true, "1\nb\ne\n"},
    {"Zero", "0\r\na\r\nb\r\n", false, nullptr},
    {"Above255", "256\r\na\r\nb\r\n", false, nullptr},
    {"Sign", "+5\r\na\r\nb\r\n", false, nullptr},
    {"TrailingBlank", "5 \r\na\r\nb\r\n", false, nullptr},
    {"Letter", "a\r\na\r\nb\r\n", false, nullptr},
    {"InvalidSecondGroup", "1\r\na\r\nb\r\nx\r\nc\r\nd\r\n", false, nullptr},
};

TYPED_TEST(StyleSheet, NormalisesGroupsOfThreeLines) {
  using C = TypeParam;
  for (const StyleCase& c : kStyleCases) {
    SCOPED_TRACE(c.name);
    std::basic_string<C> sheet;
    EXPECT_EQ(this->Load(FileBytesOf<C>(c.file), sheet), c.ok);
    if (c.ok) {
      EXPECT_EQ(sheet, Units<C>(c.sheet));
    }
  }
}

TYPED_TEST(StyleSheet, AppendsToTheGivenText) {
  using C = TypeParam;
  std::basic_string<C> sheet = Units<C>("9\nx\ny\n");
  ASSERT_TRUE(this->Load(FileBytesOf<C>("1\r\na\r\nb\r\n"), sheet));
  EXPECT_EQ(sheet, Units<C>("9\nx\ny\n1\na\nb\n"));
}

// A valid number is digits only, with a value from 1 to 255. Leading zeros are allowed. Empty
// text, signs, blanks, letters and values too large for any integer are rejected.
TYPED_TEST(StyleSheet, NumberIsOneTo255InDigitsOnly) {
  using C = TypeParam;
  for (const char* yes : {"1", "9", "10", "99", "100", "199", "249", "250", "255", "007",
                          "000000000000000000000000001"}) {
    EXPECT_TRUE(IsStyleNumber<C>(Units<C>(yes))) << yes;
  }
  for (const char* no : {"", "0", "00", "256", "260", "300", "1000", "+5", "-1", "5 ", " 5", "1a",
                         "a", "99999999999999999999999", "4294967297"}) {
    EXPECT_FALSE(IsStyleNumber<C>(Units<C>(no))) << no;
  }
}

// A directory, a missing file and an empty path all fail and leave the sheet empty.
TYPED_TEST(StyleSheet, UnreadablePathsFail) {
  using C = TypeParam;
  std::basic_string<C> sheet;
  EXPECT_FALSE(LoadStyleSheet<C>(this->dir_.path(), sheet));  // a directory
  EXPECT_FALSE(LoadStyleSheet<C>(this->dir_.File("missing"), sheet));
  EXPECT_FALSE(LoadStyleSheet<C>("", sheet));
  EXPECT_TRUE(sheet.empty());
}

TEST(StyleSheetUtf16, RemovesTheByteOrderMarkOfTheFirstLine) {
  test::TempDir dir;
  const std::string path = dir.File("styles.txt");
  ASSERT_TRUE(test::WriteAllBytes(path, FileBytes<char16_t>(u"\uFEFF1\r\n\uFEFFa\r\nb\r\n")));
  std::u16string sheet;
  ASSERT_TRUE(LoadStyleSheet<char16_t>(path, sheet));
  EXPECT_EQ(sheet, u"1\n\uFEFFa\nb\n");  // only the first line's mark goes

  std::u16string notEmpty = u"2\n\n\n";  // the mark is removed only while the text is empty
  EXPECT_FALSE(LoadStyleSheet<char16_t>(path, notEmpty));
}

// The 8-bit loader keeps the UTF-8 mark's bytes, so the first line is not digits only.
TEST(StyleSheet8Bit, AUtf8ByteOrderMarkMakesTheFirstLineInvalid) {
  test::TempDir dir;
  const std::string path = dir.File("styles.txt");
  ASSERT_TRUE(test::WriteAllText(path,
                                 "\xEF\xBB\xBF"
                                 "1\r\na\r\nb\r\n"));
  std::string sheet;
  EXPECT_FALSE(LoadStyleSheet<char>(path, sheet));
}

// Both corpus files must normalise to this text, one encoded in UTF-8 and the other in UTF-16LE.
constexpr char kCorpusSheet[] =
    "1\n<b class=\"kw\">\n</b>\n2\n<div class=\"def\">\n</div>\n3\n<span "
    "class=\"phon\">[\n]</span>\n";

TEST(StyleSheetCorpus, LoadsTheUtf8StyleFile) {
  std::string sheet;
  ASSERT_TRUE(LoadStyleSheet<char>(QLX_TEST_DATA_DIR "/style/styles.utf8.txt", sheet));
  EXPECT_EQ(sheet, kCorpusSheet);
}

TEST(StyleSheetCorpus, LoadsTheUtf16StyleFile) {
  std::u16string sheet;
  ASSERT_TRUE(LoadStyleSheet<char16_t>(QLX_TEST_DATA_DIR "/style/styles.utf16le.txt", sheet));
  EXPECT_EQ(sheet, Units<char16_t>(kCorpusSheet));
}

}  // namespace
}  // namespace qlx
