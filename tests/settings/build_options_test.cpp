// Tests of the options' table: the two lists in both orders, one row for every value, and the
// build request made from the values. The initial values show in the settings file's tests.
#include "settings/build_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qlx {
namespace {

struct ItemRow {
  int32_t code;
  std::u16string text;
  std::string name;
  bool operator==(const ItemRow&) const = default;
};

std::vector<ItemRow> Rows(const ListItem* items, size_t count) {
  std::vector<ItemRow> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back({items[i].code, items[i].text, items[i].name});
  return rows;
}

// The formats of the table after the first five: the converted ones, in the table's order.
std::vector<ItemRow> ConvertedFormats() {
  std::vector<ItemRow> rows;
  for (const SourceFormatRow& row : SourceFormats())
    if (row.converted) rows.push_back({row.code, row.text, row.name});
  return rows;
}

std::vector<ItemRow> Joined(std::vector<ItemRow> first, const std::vector<ItemRow>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The list shows the first five sorted by text and the converted formats after them, so
// that a list index stored by an earlier dialog still names the same item.
TEST(BuildOptions, ListsShowItemsByTextAndNameThemInQlxbuildOrder) {
  size_t count = 0;
  const ListItem* formats = SourceFormatItems(count);
  ASSERT_FALSE(ConvertedFormats().empty());
  EXPECT_EQ(Rows(formats, count), Joined({{112, u"KDic text (No phonetic)", "kdic"},
                                          {106, u"Quolla(Compact HTML)", "quolla-compact"},
                                          {107, u"Quolla(Html)", "quolla-html"},
                                          {105, u"SugarDict", "sugardict"},
                                          {110, u"SugarDict with phonetic", "sugardict-phonetic"}},
                                         ConvertedFormats()));
  const std::span<const ListItem> formatNames = SourceFormatNames();
  EXPECT_EQ(Rows(formatNames.data(), formatNames.size()),
            Joined({{107, u"Quolla(Html)", "quolla-html"},
                    {106, u"Quolla(Compact HTML)", "quolla-compact"},
                    {105, u"SugarDict", "sugardict"},
                    {110, u"SugarDict with phonetic", "sugardict-phonetic"},
                    {112, u"KDic text (No phonetic)", "kdic"}},
                   ConvertedFormats()));

  const ListItem* encodings = EncodingItems(count);
  EXPECT_EQ(Rows(encodings, count), (std::vector<ItemRow>{{103, u"BIG5", "big5"},
                                                          {102, u"GBK", "gbk"},
                                                          {109, u"UTF-16(Unicode)", "utf-16"},
                                                          {108, u"UTF-8(Unicode)", "utf-8"}}));
  const std::span<const ListItem> encodingNames = EncodingNames();
  EXPECT_EQ(Rows(encodingNames.data(), encodingNames.size()),
            (std::vector<ItemRow>{{102, u"GBK", "gbk"},
                                  {103, u"BIG5", "big5"},
                                  {108, u"UTF-8(Unicode)", "utf-8"},
                                  {109, u"UTF-16(Unicode)", "utf-16"}}));
}

// Each row reaches its own field: writing the row's number through every row changes each
// field once, so a row pointing at the wrong field or a field without a row shows.
TEST(BuildOptions, EveryValueHasOneRowWithItsAttributeAndOption) {
  SettingsValues v;
  std::vector<std::u16string> attributes;
  std::set<std::string> options;
  int32_t mark = 100;
  for (const BuildOption& row : BuildOptions()) {
    SCOPED_TRACE(row.optionName);
    attributes.push_back(row.attribute);
    EXPECT_TRUE(options.insert(row.optionName).second);
    ASSERT_NE(row.text == nullptr, row.number == nullptr);
    EXPECT_EQ(row.kind == OptionKind::List, !row.Items().empty());
    // qlxbuild names a list's items in its own order: the same items as the list shows.
    std::set<int32_t> shown, named;
    for (const ListItem& item : row.Items()) shown.insert(item.code);
    for (const ListItem& item : row.Names()) named.insert(item.code);
    EXPECT_EQ(shown, named);
    EXPECT_EQ(row.Names().size(), row.Items().size());
    EXPECT_EQ(row.text != nullptr, row.kind == OptionKind::Text || row.kind == OptionKind::List);
    ++mark;
    if (row.text != nullptr) v.*row.text = std::u16string(1, char16_t(mark));
    if (row.number != nullptr) v.*row.number = mark;
  }
  EXPECT_EQ(attributes,
            (std::vector<std::u16string>{u"InputFile", u"OutputFile", u"DataDir", u"StyleFile",
                                         u"SourceFormat", u"Encoding", u"KeyCaseSensitive",
                                         u"RightToLeftText", u"StripKey", u"Title", u"Description",
                                         u"BuildDataOnly", u"IndexBlockSize", u"RecordBlockSize"}));
  EXPECT_EQ(v.inputFile, u"e");
  EXPECT_EQ(v.outputFile, u"f");
  EXPECT_EQ(v.dataDir, u"g");
  EXPECT_EQ(v.styleFile, u"h");
  EXPECT_EQ(v.sourceFormat, u"i");
  EXPECT_EQ(v.encoding, u"j");
  EXPECT_EQ(v.keyCaseSensitive, 107);
  EXPECT_EQ(v.rightToLeftText, 108);
  EXPECT_EQ(v.stripKey, 109);
  EXPECT_EQ(v.title, u"n");
  EXPECT_EQ(v.description, u"o");
  EXPECT_EQ(v.buildDataOnly, 112);
  EXPECT_EQ(v.indexBlockSize, 113);
  EXPECT_EQ(v.recordBlockSize, 114);
}

TEST(ToBuildRequest, CarriesEveryValueWithTheCodesGiven) {
  SettingsValues v;
  v.inputFile = u"d\u00e9j\u00e0/in.txt";
  v.outputFile = u"out \U0001F600.qlx";
  v.dataDir = u"res";
  v.styleFile = u"style.txt";
  v.sourceFormat = u"SugarDict";  // the codes given win over the texts
  v.encoding = u"BIG5";
  v.keyCaseSensitive = 2;
  v.rightToLeftText = -1;
  v.stripKey = 0;
  v.title = u"T\u00eftle";
  v.description = u"a\r\nb";
  v.buildDataOnly = 1;
  v.indexBlockSize = 128;
  v.recordBlockSize = 256;

  const BuildRequest r = ToBuildRequest(v, -1, 108, 3);
  EXPECT_EQ(r.sourcePath, "d\xc3\xa9j\xc3\xa0/in.txt");
  EXPECT_EQ(r.targetPath, "out \xf0\x9f\x98\x80.qlx");
  EXPECT_EQ(r.dataDir, "res");
  EXPECT_EQ(r.styleFile, "style.txt");
  EXPECT_EQ(r.title, u"T\u00eftle");
  EXPECT_EQ(r.description, u"a\r\nb");
  EXPECT_EQ(r.sourceFormat, -1);
  EXPECT_EQ(r.encodingItem, 108);
  EXPECT_TRUE(r.keyCaseSensitive);
  EXPECT_TRUE(r.rightToLeft);
  EXPECT_FALSE(r.stripKey);
  EXPECT_TRUE(r.buildDataOnly);
  EXPECT_EQ(r.indexBlockK, 128u);
  EXPECT_EQ(r.recordBlockK, 256u);
  EXPECT_EQ(r.threads, 3u);
  EXPECT_EQ(r.cancel, nullptr);

  v.keyCaseSensitive = 0;
  v.rightToLeftText = 0;
  v.stripKey = 1;
  v.buildDataOnly = 0;
  const BuildRequest cleared = ToBuildRequest(v, 106, 102, 0);
  EXPECT_FALSE(cleared.keyCaseSensitive);
  EXPECT_FALSE(cleared.rightToLeft);
  EXPECT_TRUE(cleared.stripKey);
  EXPECT_FALSE(cleared.buildDataOnly);
  EXPECT_EQ(cleared.sourceFormat, 106);
  EXPECT_EQ(cleared.encodingItem, 102);
}

}  // namespace
}  // namespace qlx
