// The build job: its defaults and the lookups of format names and encodings.
#include "format/build_job.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(FormatNameOf, HtmlForTheHtmlFormatsAndTextForAnyOther) {
  struct Case {
    int32_t code;
    const char16_t* name;
  };
  const Case cases[] = {
      {105, u"Html"}, {106, u"Html"}, {107, u"Html"}, {110, u"Html"}, {112, u"Html"},
      {111, u"Text"}, {108, u"Text"}, {109, u"Text"}, {0, u"Text"},   {-107, u"Text"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNameOf(c.code), c.name) << c.code;
}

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

TEST(ResolveEncoding, ItemOutsideTheTableLeavesBothValues) {
  for (int32_t item : {0, 101, 105, 110, 1200}) {
    std::u16string encoding = u"BIG5";
    int32_t codePage = 950;
    EXPECT_FALSE(ResolveEncoding(item, encoding, codePage)) << item;
    EXPECT_EQ(encoding, u"BIG5");
    EXPECT_EQ(codePage, 950);
  }
}

template <class C>
class BuildJobTest : public ::testing::Test {};
using CodeUnits = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(BuildJobTest, CodeUnits);

TYPED_TEST(BuildJobTest, StartsEmptyWithDefaultBlockSizes) {
  const BuildJob_T<TypeParam> job;
  EXPECT_TRUE(job.sourcePath.empty() && job.targetPath.empty() && job.dataDir.empty());
  EXPECT_TRUE(job.format.empty() && job.encoding.empty() && job.filters.empty());
  EXPECT_TRUE(job.styleSheet.empty());
  EXPECT_EQ(job.codePage, 0);
  EXPECT_EQ(job.sourceFormat, 0);
  EXPECT_FALSE(job.keyCaseSensitive || job.contentsInMemory || job.phonetic || job.compact ||
               job.rightToLeft || job.isDataArchive || job.stripKey);
  EXPECT_TRUE(job.store.entries.empty());
  EXPECT_EQ(job.store.keyBlockSize, 16384u);
  EXPECT_EQ(job.store.recordBlockSize, 65536u);
}

}  // namespace
}  // namespace qlx
