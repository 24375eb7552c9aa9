// The XDXF reader and its article rules: the HTML of each element, blanks in both kinds of
// article, StarDict fields that are not well formed, keys from <k> and <opt>, the document's
// encoding and entities carried to every article, the header's texts and articles that span
// the pieces the source is read in.
#include "sources/xdxf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"
#include "format/content_producer.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "sources/xdxf_article.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::TempDir;

struct ArticleCase {
  const char* name;
  const char* markup;
  const char* html;
};

class XdxfFieldTest : public ::testing::TestWithParam<ArticleCase> {};

// StarDict's "x" fields: visual articles without the <ar> around them.
TEST_P(XdxfFieldTest, GivesTheExpectedHtml) {
  EXPECT_EQ(XdxfArticleToHtml(GetParam().markup), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(
    Articles, XdxfFieldTest,
    ::testing::Values(
        ArticleCase{"KeysMakeTheFirstLine", "<k>a</k> <k> b <opt>c</opt> </k>\n\n text\n",
                    "<div><b>a</b>, <b>b (c)</b></div>\r\ntext"},
        ArticleCase{"LineBreaksOfTheText", "\n one  \n\n two \t<br/>\n three\n",
                    "one<br>\r\n<br>\r\ntwo<br>three"},
        ArticleCase{"BlanksMoveOutOfClosedElements", "a<b>b </b>c <i> d</i>",
                    "a<b>b</b> c <i>d</i>"},
        ArticleCase{"LinksAndMedia",
                    "<kref> two\n words </kref><kref> </kref><iref href=\"u?a&amp;b\"/>"
                    "<iref>no address</iref><rref lctn=\"a&quot;.png\">ignored</rref>"
                    "<rref> s.MP3 </rref><rref/>",
                    "<a href=\"entry://two words\">two words</a><a href=\"u?a&amp;b\">u?a&amp;b</a>"
                    "no address<img src=\"a&quot;.png\"><audio controls src=\"s.MP3\"></audio>"},
        ArticleCase{"EntitiesAndCdata", "&lt;&amp;&#x263A;&nbsp;&custom;<![CDATA[</k> & <b>]]>",
                    "&lt;&amp;☺&nbsp;&custom;&lt;/k&gt; &amp; &lt;b&gt;"},
        ArticleCase{"DefinitionsNumberedAmongSiblings",
                    "<def>only<def>one</def><def>two<def>inner</def></def></def>",
                    "<div>only\r\n<div style=\"margin-left:1em\"><b>1.</b> one</div>\r\n"
                    "<div style=\"margin-left:1em\"><b>2.</b> two\r\n"
                    "<div style=\"margin-left:1em\">inner</div></div></div>"},
        ArticleCase{"UnknownElementsKeepTheirText", "<gr>n.</gr> <unknown a=\"1\">x</unknown>",
                    "n. x"},
        // Not well formed: what comes before the fault, balanced, then the rest as text.
        ArticleCase{"AmpersandAloneEndsTheMarkup", "<k>w</k><b>bold & more\nline",
                    "<div><b>w</b></div>\r\n<b>bold</b><br>\r\n&amp; more<br>\r\nline"},
        ArticleCase{"UnclosedElementIsClosed", "<i>open", "<i>open</i>"},
        ArticleCase{"StrayEndOfTheWrapper", "a</ar>b", "a<br>\r\n&lt;/ar&gt;b"},
        ArticleCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XdxfArticleWriter, LogicalArticleBlanksAreLayout) {
  XdxfArticleWriter writer;
  std::string html;
  uint64_t faultAt = 0;
  EXPECT_TRUE(writer.Write("", "<ar>\n  <k>w</k>\n  <def>\n    a\n    <b>b</b>\n  </def>\n</ar>",
                           XdxfText::Logical, html, &faultAt));
  EXPECT_EQ(html, "<div><b>w</b></div>\r\n<div>a <b>b</b></div>");
  EXPECT_FALSE(
      writer.Write("<?xml version=\"1.0\"?>", "<ar><b></ar>", XdxfText::Logical, html, &faultAt));
  EXPECT_EQ(faultAt, 30u);  // the "</ar>" that does not close <b>
  EXPECT_EQ(html, "<b></b>");
}

// A loaded XDXF source: its entries in source order, contents without their CR LF and NUL.
struct XdxfLoad {
  BuildJob_T<char> job;
  SourceLoadResult result = SourceLoadResult::Ok;
  std::vector<std::string> keys;
  std::vector<std::string> contents;
};

XdxfLoad LoadXdxf(const std::string& bytes) {
  TempDir dir;
  XdxfLoad load;
  load.job.sourcePath = dir.File("source.xdxf");
  load.job.sourceFormat = kFormatXdxf;
  load.job.codePage = 65001;
  EXPECT_TRUE(test::WriteAllText(load.job.sourcePath, bytes));
  ConvertProgress progress;
  load.result = LoadDictSource(load.job, progress, ProgressCallbackFn{});
  if (load.result != SourceLoadResult::Ok) return load;
  for (const ZDBRecord_T<char>& entry : load.job.store.entries) {
    load.keys.emplace_back(entry.key);
    std::vector<uint8_t> stored;
    EXPECT_TRUE(load.job.store.producer->Produce(entry, stored));
    EXPECT_EQ(stored.size(), entry.contentSize);
    EXPECT_GE(stored.size(), 3u);
    load.contents.emplace_back(stored.begin(), stored.end() - 3);
  }
  return load;
}

TEST(XdxfReader, KeysComeFromEachKWithAndWithoutItsOptionalParts) {
  const XdxfLoad load = LoadXdxf(
      "<xdxf><ar><k>a<opt>b</opt>c<opt>d</opt></k><k>x <i>y</i></k><k>ac</k>t</ar>"
      "<ar><k>n</k><ar><k>inner</k></ar></ar></xdxf>");
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  // "ac" was given already; an <ar> inside another is part of it, its <k> one of its keys.
  EXPECT_EQ(load.keys, (std::vector<std::string>{"abcd", "ac", "x y", "n", "inner"}));
  EXPECT_EQ(load.contents[0], "<div><b>a(b)c(d)</b>, <b>x y</b>, <b>ac</b></div>\r\nt");
  EXPECT_EQ(load.contents[3], "<div><b>n</b>, <b>inner</b></div>");
}

// The prolog goes before every article: a UTF-16 document and its declared entities.
TEST(XdxfReader, EncodingAndEntitiesOfTheDocumentReachEveryArticle) {
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<!DOCTYPE xdxf [<!ENTITY fr \"fran&#231;ais\">]>\n"
      "<xdxf><ar><k>é &fr;</k>&fr; &amp; ☺</ar><ar><k>z</k>&fr;</ar></xdxf>";
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    utf16.push_back(static_cast<char>(unit & 0xFF));
    utf16.push_back(static_cast<char>(unit >> 8));
  }
  const XdxfLoad load = LoadXdxf(utf16);
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  EXPECT_EQ(load.keys, (std::vector<std::string>{"é français", "z"}));
  EXPECT_EQ(load.contents,
            (std::vector<std::string>{"<div><b>é français</b></div>\r\nfrançais &amp; ☺",
                                      "<div><b>z</b></div>\r\nfrançais"}));
}

TEST(XdxfReader, TitleByRankAndDescriptionFromTheHeader) {
  struct Case {
    const char* header;
    const char16_t* title;
    const char16_t* description;
  };
  const Case cases[] = {
      {"<full_name> Old  name </full_name><description>\n d <b>e</b>\n</description>", u"Old name",
       u"d e"},
      {"<meta_info><title>T</title><full_title>Full</full_title></meta_info>", u"Full", u""},
      {"<meta_info><title>T</title><description>1</description><description>2</description>"
       "</meta_info>",
       u"T", u"1"},
  };
  for (const Case& c : cases) {
    const XdxfLoad load = LoadXdxf(std::string("<xdxf>") + c.header + "<ar><k>w</k></ar></xdxf>");
    ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
    EXPECT_EQ(load.job.title, c.title) << c.header;
    EXPECT_EQ(load.job.description, c.description) << c.header;
  }
}

// The source is parsed in pieces of 1 MiB and keeps the open article's bytes across them.
TEST(XdxfReader, ArticlesAcrossPiecesKeepTheirBytes) {
  std::string source = "<xdxf>";
  // Appended piece by piece: g++ 12 at -O3 warns falsely on a literal + a temporary string
  // (-Wrestrict, GCC bug 105651).
  for (int i = 0; i < 3000; ++i) {
    source += "<ar><k>k";
    source += std::to_string(i);
    source += "</k>";
    source.append(700, 'x');
    source += "</ar>\n";
  }
  const XdxfLoad load = LoadXdxf(source + "</xdxf>");
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  ASSERT_EQ(load.keys.size(), 3000u);
  for (size_t i = 0; i < load.keys.size(); ++i) {
    ASSERT_EQ(load.keys[i], std::string("k").append(std::to_string(i)));
    ASSERT_EQ(load.contents[i],
              "<div><b>" + load.keys[i] + "</b></div>\r\n" + std::string(700, 'x'));
  }
}

// The second article's start tag is cut by the end of the first piece.
TEST(XdxfReader, StartTagAcrossPiecesKeepsItsBytes) {
  const std::string head = "<xdxf><ar><k>a</k>";
  const size_t fill = (size_t{1} << 20) - 2 - head.size() - 5;
  const XdxfLoad load = LoadXdxf(head + std::string(fill, 'x') + "</ar><ar><k>b</k>y</ar></xdxf>");
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  ASSERT_EQ(load.keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(load.contents[1], "<div><b>b</b></div>\r\ny");
}

TEST(XdxfReader, LongArticleFailsNamingItsOffset) {
  const XdxfLoad load =
      LoadXdxf("<xdxf><ar><k>w</k>" + std::string((size_t{17} << 20), 'x') + "</ar></xdxf>");
  EXPECT_EQ(load.result, SourceLoadResult::SourceError);
  EXPECT_EQ(load.job.loadMessage,
            "The article at byte offset 6 of " + load.job.sourcePath + " is longer than 16 MiB");
}

}  // namespace
}  // namespace qlx
