// XDXF sources built whole: the entries of both layouts worked out by hand, the equivalence
// with the HTML text format in both encodings, the compressed forms of the source, the
// load's notes in the log and the failures that stop the build.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/converted_build.h"

namespace qlx {
namespace {

using test::BuiltEntries;
using test::BuiltEntry;

// QLX_TEST_DATA_DIR comes from the build, so the sample files are found wherever the tests run.
const std::string kData = std::string(QLX_TEST_DATA_DIR) + "/xdxf/";

// Each test starts from visual.xdxf with the target dict.qlx; the test parameter is the output
// encoding.
class XdxfSourceTest : public test::ConvertedSourceTest {
 protected:
  void SetUp() override { Start(kData + "visual.xdxf", kFormatXdxf, "dict.qlx"); }
  // ReadQlxFile returns an empty string on success and an error text otherwise; the header is
  // compared as UTF-16 text.
  std::u16string HeaderText() {
    test::QlxFile built;
    EXPECT_EQ(test::ReadQlxFile(request.targetPath, built), "");
    return built.headerText;
  }
};

// The old layout: text line breaks are the card's lines, the <k> elements its bold first line.
TEST_P(XdxfSourceTest, VisualLayoutGivesTheseEntriesInKeyOrder) {
  // Article 3 of the sample has no headword, so it is dropped and only the first such article is
  // named.
  const std::string log = Build();
  EXPECT_NE(log.find("1 articles without a headword were left out; the first is at article 3"),
            std::string::npos)
      << log;
  // The headword colo(u)r is filed under both color and colour, and the two keys share this same
  // content.
  const std::string colour =
      "<div><b>colo(u)r</b></div>\r\n"
      "<span style=\"font-family:sans-serif\">[ˈkʌlə]</span> <i style=\"color:green\">n.</i>"
      "<br>\r\n<span>couleur</span><br>\r\n"
      "<span style=\"color:dimgray\">a &lt;bright&gt; colour — une couleur <i>vive</i></span>"
      "<br>\r\nSee <a href=\"entry://paint\">paint</a>, "
      "<audio controls src=\"colour.ogg\"></audio>";
  const std::string paint =
      "<div><b>paint</b>, <b>paints</b></div>\r\n"
      "<b>peinture</b> &amp; <span style=\"color:red\">rouge</span><br>"
      "<i>(a comment)</i> H<sub>2</sub>O, x<sup>2</sup>, <u>under</u>; &lt;raw&gt; &amp; text"
      "<br>\r\n<a href=\"http://example.org/p?a=1&amp;b=2\">a page</a>&nbsp;é";
  const std::vector<BuiltEntry> expected = {
      {"color", colour},
      {"colour", colour},
      {"image",
       "<div><b>image</b></div>\r\n<img src=\"pictures/Folder.png\">"
       "<span style=\"color:green\">green</span>"},
      {"paint", paint},
      {"paints", paint},
  };
  std::vector<BuiltEntry> entries = BuiltEntries(request.targetPath);
  // Every content must end in CR LF; trimming it here lets the expected strings leave it out.
  for (auto& [key, content] : entries) {
    ASSERT_TRUE(content.ends_with("\r\n")) << key;
    content.resize(content.size() - 2);
  }
  EXPECT_EQ(entries, expected);
  const std::u16string header = HeaderText();
  EXPECT_NE(header.find(u"Title=\"Sample English-French\""), std::u16string::npos);
  EXPECT_NE(header.find(u"A hand-made sample"), std::u16string::npos);
  // The equivalent text has no header of its own: its build is given the source's.
  BuildRequest titled = request;
  titled.title = u"Sample English-French";
  titled.description = u"A hand-made sample\nof the old layout.";
  test::ExpectSameAsEquivalentText(titled);
}

// The new layout: blanks are layout, nested definitions numbered blocks when they have
// siblings, the full title preferred to the title.
TEST_P(XdxfSourceTest, LogicalLayoutNumbersNestedDefinitions) {
  // The same fixture is pointed at the new-layout sample before the build.
  request.sourcePath = kData + "logical.xdxf";
  Build();
  const std::vector<BuiltEntry> expected = {
      {"run",
       "<div><b>run</b></div>\r\n"
       "<div><i style=\"color:green\">v.</i>\r\n"
       "<div style=\"margin-left:1em\"><b>1.</b> <span>courir</span> "
       "<span style=\"color:dimgray\">run fast courir vite</span></div>\r\n"
       "<div style=\"margin-left:1em\"><b>2.</b> <span>diriger</span>\r\n"
       "<div style=\"margin-left:1em\"><i>a shop</i>: <span>tenir</span></div></div></div>\r\n"},
      {"walk",
       "<div><b>walk</b></div>\r\n"
       "<div><span>marcher</span>, see <a href=\"entry://run\">run</a></div>\r\n"},
  };
  EXPECT_EQ(BuiltEntries(request.targetPath), expected);
  const std::u16string header = HeaderText();
  EXPECT_NE(header.find(u"Title=\"Sample logical dictionary\""), std::u16string::npos);
  EXPECT_NE(header.find(u"Nested definitions, &amp; the new layout."), std::u16string::npos);
}

TEST_P(XdxfSourceTest, LinkedAlternatesAndTheTitleOption) {
  request.linkAlternates = true;
  request.title = u"Given";
  request.description = u"Given too";
  Build();
  const std::vector<BuiltEntry> entries = BuiltEntries(request.targetPath);
  // All five keys are kept; each alternate now holds only a link to its main headword.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], BuiltEntry("color", "<a href=\"entry://colour\">colour</a>\r\n"));
  EXPECT_EQ(entries[4], BuiltEntry("paints", "<a href=\"entry://paint\">paint</a>\r\n"));
  test::ExpectSameAsEquivalentText(request);
  // The title given in the request replaces the title from the source's header.
  EXPECT_NE(HeaderText().find(u"Title=\"Given\""), std::u16string::npos);
}

TEST_P(XdxfSourceTest, DictzipAndGzipSourcesGiveTheSameFile) {
  Build();
  const std::vector<uint8_t> plain = test::ReadAllBytes(request.targetPath);
  ASSERT_FALSE(plain.empty());
  const std::string gzip = dir.File("visual.xdxf.dz");
  test::WriteGzip(gzip, test::ReadAllBytes(request.sourcePath));
  // The list is built before the loop changes request.sourcePath, so its first item is the dictzip
  // copy that lies beside the sample.
  for (const std::string& source : {request.sourcePath + ".dz", gzip}) {
    request.sourcePath = source;
    request.targetPath = dir.File("compressed.qlx");
    Build();
    // Byte-equal output shows that decompression feeds the build the same text as the plain
    // source.
    EXPECT_TRUE(test::ReadAllBytes(request.targetPath) == plain) << source;
  }
}

// Each failure names the file (and where XML breaks, the byte offset), and no file is left.
TEST_P(XdxfSourceTest, FailedLoadNamesTheFileAndLeavesNoOutput) {
  std::vector<uint8_t> cut = test::ReadAllBytes(kData + "visual.xdxf.dz");
  ASSERT_GT(cut.size(), 100u);
  // Dropping the last 100 bytes leaves a dictzip file too short for its own header.
  cut.resize(cut.size() - 100);
  const auto bytes = [](std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  // Each case gives the file name, the expected message with "@" for the file's path, and the
  // bytes to write.
  const std::tuple<std::string, std::string, std::vector<uint8_t>> cases[] = {
      {"bad.xdxf", "@ is not well-formed XML at byte offset 24: mismatched tag",
       bytes("<xdxf><ar><k>a</k><b>x</i></ar></xdxf>")},
      {"bad.xdxf", "@ is not well-formed XML at byte offset 17: no element found",
       bytes("<xdxf><ar>a</ar>\n")},
      {"bad.xdxf", "No article in @: it has no <ar> element",
       bytes("<xdxf><full_name>Empty</full_name></xdxf>")},
      {"bad.xdxf", "The source file @ is empty", {}},
      {"bad.xdxf.dz", "Damaged gzip or dictzip header in @", cut},
  };
  for (const auto& [name, message, source] : cases) {
    request.sourcePath = dir.File(name);
    ASSERT_TRUE(test::WriteAllBytes(request.sourcePath, source));
    std::string expected = message;
    expected.replace(expected.find('@'), 1, request.sourcePath);
    // A load failure ends the build before any verdict line, so the whole log can be compared
    // exactly.
    const std::string log = Build(BuildVerdict::NoVerdict);
    EXPECT_EQ(log, "Begining loading source file...\r\n" + expected +
                       "\r\nFailed to load source file, process cancelled\r\n");
    // The failure comes before any output is opened, so no target file exists.
    EXPECT_FALSE(std::filesystem::exists(request.targetPath));
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, XdxfSourceTest,
                         ::testing::Values(kEncodingUtf8, kEncodingUtf16), [](const auto& info) {
                           // Gives the parameterized tests readable names instead of index
                           // numbers.
                           return std::string(info.param == kEncodingUtf8 ? "Utf8" : "Utf16");
                         });

}  // namespace
}  // namespace qlx
