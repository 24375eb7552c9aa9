// The tables of source formats and encodings: the header's names, the encodings' code pages
// and the detection of a format from a source's name.
#include "sources/source_formats.h"

#include <gtest/gtest.h>

#include <set>

namespace qlx {
namespace {

// Only the codes listed as Html give "Html"; every other code, including zero and a negative one,
// gives "Text". That -107 gives "Text" while 107 gives "Html" shows the sign is part of the match.
TEST(FormatNameOf, HtmlForTheHtmlFormatsAndTextForAnyOther) {
  struct Case {
    int32_t code;
    const char16_t* name;
  };
  const Case cases[] = {
      {105, u"Html"}, {106, u"Html"}, {107, u"Html"}, {110, u"Html"},  {112, u"Html"},
      {120, u"Html"}, {121, u"Html"}, {122, u"Html"}, {123, u"Html"},  {111, u"Text"},
      {108, u"Text"}, {109, u"Text"}, {0, u"Text"},   {-107, u"Text"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNameOf(c.code), c.name) << c.code;
}

// Each case starts from the values GBK and 936, so every item except 102 must overwrite both
// outputs to pass. ISO8859-1 resolves to code page 0, which is a table value here.
TEST(ResolveEncoding, GivesNameAndCodePageOfEachItem) {
  struct Case {
    int32_t item;
    const char16_t* name;
    int32_t codePage;
  };
  const Case cases[] = {
      {102, u"GBK", 936},     {103, u"BIG5", 950},    {104, u"ISO8859-1", 0},
      {108, u"UTF-8", 65001}, {109, u"UTF-16", 1200},
  };
  for (const Case& c : cases) {
    std::u16string encoding = u"GBK";
    int32_t codePage = 936;
    EXPECT_TRUE(ResolveEncoding(c.item, encoding, codePage)) << c.item;
    EXPECT_EQ(encoding, c.name) << c.item;
    EXPECT_EQ(codePage, c.codePage) << c.item;
  }
}

// Item 105 lies between 102 and 109 yet is not in the table, so the table is not a continuous
// range of items. Item 1200, a code page rather than an item, is also refused. On a refusal both
// outputs keep the values they came in with.
TEST(ResolveEncoding, ItemOutsideTheTableLeavesBothValues) {
  for (int32_t item : {0, 101, 105, 110, 1200}) {
    std::u16string encoding = u"BIG5";
    int32_t codePage = 950;
    EXPECT_FALSE(ResolveEncoding(item, encoding, codePage)) << item;
    EXPECT_EQ(encoding, u"BIG5");
    EXPECT_EQ(codePage, 950);
  }
}

// Only the file name's last ending counts, or the ending just before a final ".dz", and letter
// case is ignored. So "a.tsv.txt" gives no format, and ".zip" after a known ending is refused. A
// dot in a directory name such as "dir.x" plays no part. A name that is only "tsv", with no dot,
// matches nothing.
TEST(DetectSourceFormat, ChoosesByTheNamesEndingInAnyLetterCase) {
  struct Case {
    const char* path;
    int32_t code;  // 0: no format
  };
  const Case cases[] = {
      {"words.tsv", kFormatTab},
      {"dir.x/WORDS.TAB", kFormatTab},
      {"en-ru.dsl", kFormatDsl},
      {"EN-RU.DSL.DZ", kFormatDsl},
      {"a.dsl.files.zip", 0},
      {"comp/dict.xdxf", kFormatXdxf},
      {"Dict.XDXF.dz", kFormatXdxf},
      {"dict.xdxf.zip", 0},
      {"/usr/share/dictd/freedict-eng-fra.index", kFormatDictd},
      {"eng-fra.dict", kFormatDictd},
      {"eng-fra.DICT.DZ", kFormatDictd},
      {"dic/wordnet.ifo", kFormatStarDict},
      {"a.tsv.txt", 0},
      {"tsv", 0},
      {"wordnet.idx", 0},
      {"wordnet.dz", 0},
      {"eng-fra.dictionary", 0},
      {"plain.txt", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    // A null row means no format was detected, and it is compared as code 0.
    const SourceFormatRow* row = DetectSourceFormat(c.path);
    EXPECT_EQ(row != nullptr ? row->code : 0, c.code) << c.path;
  }
}

// Codes, names and display texts must all be unique across the table. A row that lacks either its
// 8-bit or its 16-bit reader fails.
TEST(SourceFormats, EveryRowHasItsOwnCodeNameAndTextAndBothReaders) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  std::set<std::u16string> texts;
  for (const SourceFormatRow& row : SourceFormats()) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(texts.insert(row.text).second) << row.name;
    EXPECT_TRUE(row.read8 != nullptr && row.read16 != nullptr) << row.name;
    // A converted format is stored as the HTML text format and reads no style file.
    if (row.converted) {
      // A converted row must also list at least one ending, so DetectSourceFormat can reach it.
      EXPECT_EQ(row.storedFormat, kFormatQuollaHtml) << row.name;
      EXPECT_FALSE(row.usesStyle || row.compact) << row.name;
      EXPECT_FALSE(row.endings.empty()) << row.name;
    }
  }
}

}  // namespace
}  // namespace qlx
