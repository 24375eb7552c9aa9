// DSL sources built whole: the sample's entries, the equivalence with the HTML text format in
// both encodings, the compressed forms of the source, its media zip, the load's notes in the
// log and the failures that stop the build.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/converted_build.h"

namespace qlx {
namespace {

using test::BuiltEntries;
using test::BuiltEntry;

// Sample dictionary under the test data directory; the tests also read the dictzip copy at kSample
// + ".dz" and the media archive at kSample + ".files.zip" beside it.
const std::string kSample = std::string(QLX_TEST_DATA_DIR) + "/dsl/sample.dsl";

// Each test starts from the sample as a DSL source with target sample.qlx, then edits the base's
// request before calling Build; the suite parameter is the encoding, so every test runs once per
// encoding.
class DslSourceTest : public test::ConvertedSourceTest {
 protected:
  void SetUp() override { Start(kSample, kFormatDsl, "sample.qlx"); }
};

// The sample's cards, worked out by hand from the tag table.
TEST_P(DslSourceTest, SampleGivesTheseEntriesInKeyOrder) {
  // Default options, so alternate headwords are not linked and get their main card's content in
  // full.
  Build();
  // Shared by "file" and "files": with linking off, an alternate headword repeats the whole card,
  // and the same holds for "ring" and "ring up".
  const std::string file =
      "<div style=\"margin-left:1em\"><b>file</b> <i style=\"color:green\">n.</i></div>\r\n"
      "<div style=\"margin-left:2em\"><span>fichier</span></div>\r\n";
  const std::string ring =
      "<div style=\"margin-left:1em\"><b>ring up</b> <i style=\"color:green\">v.</i> "
      "<audio controls src=\"complete.oga\"></audio></div>\r\n"
      "<div style=\"margin-left:2em\"><span>appeler</span> <i>(au téléphone)</i></div>\r\n"
      "<div style=\"margin-left:2em\">→ <a href=\"entry://call\">call</a></div>\r\n";
  // Plain byte order of the keys: "file" < "files" < "folder", and "ring" < "ring up" because the
  // shorter prefix sorts first.
  const std::vector<BuiltEntry> expected = {
      {"call",
       "<div style=\"margin-left:1em\"><b>call</b> <i style=\"color:green\">v.</i></div>\r\n"
       "<div style=\"margin-left:2em\"><span>appeler</span>; "
       "<span style=\"color:blue\">crier</span></div>\r\n"
       "<div style=\"margin-left:2em\"><i>Italics left open end with the card.</i></div>\r\n"},
      {"file", file},
      {"files", file},
      {"folder",
       "<div style=\"margin-left:1em\"><b>folder</b> <i style=\"color:green\">n.</i></div>\r\n"
       "<div style=\"margin-left:2em\"><span>dossier</span> "
       "<img src=\"pictures/Folder.png\"></div>\r\n"
       "<div style=\"margin-left:2em\"><span style=\"color:dimgray\">Open the folder.</span> — "
       "<span style=\"color:dimgray\">Ouvrez le dossier.</span></div>\r\n"
       "<div style=\"margin-left:1em\">See also <a href=\"entry://file\">file</a>.</div>\r\n"},
      {"ring", ring},
      {"ring up", ring},
  };
  EXPECT_EQ(BuiltEntries(request.targetPath), expected);
  // The equivalent text has no header of its own: its build is given the #NAME as title.
  BuildRequest titled = request;
  titled.title = u"Sample English-French";
  test::ExpectSameAsEquivalentText(titled);
  // An empty string from ReadQlxFile means the file was read; only then is its header searched.
  test::QlxFile built;
  ASSERT_EQ(test::ReadQlxFile(request.targetPath, built), "");
  EXPECT_NE(built.headerText.find(u"Title=\"Sample English-French\""), std::u16string::npos);
}

// With linkAlternates, an alternate's content becomes a single link to its card's first headword.
// In key order call, file, files, folder, ring, ring up, indices 2 and 4 are the alternates
// "files" and "ring", linking to "file" and "ring up". The given title also replaces the #NAME
// one.
TEST_P(DslSourceTest, LinkedAlternatesAndTheTitleOption) {
  request.linkAlternates = true;
  request.title = u"Given";
  Build();
  const std::vector<BuiltEntry> entries = BuiltEntries(request.targetPath);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[2], BuiltEntry("files", "<a href=\"entry://file\">file</a>\r\n"));
  EXPECT_EQ(entries[4], BuiltEntry("ring", "<a href=\"entry://ring up\">ring up</a>\r\n"));
  test::ExpectSameAsEquivalentText(request);
  test::QlxFile built;
  ASSERT_EQ(test::ReadQlxFile(request.targetPath, built), "");
  EXPECT_NE(built.headerText.find(u"Title=\"Given\""), std::u16string::npos);
}

// A dictzip file from the test data and a gzip written here from the same bytes must each give
// exactly the plain build's bytes, so nothing in the output may depend on how the source was
// compressed.
TEST_P(DslSourceTest, DictzipAndGzipSourcesGiveTheSameFile) {
  Build();
  const std::vector<uint8_t> plain = test::ReadAllBytes(request.targetPath);
  ASSERT_FALSE(plain.empty());
  const std::string gzip = dir.File("sample.dsl.dz");
  test::WriteGzip(gzip, test::ReadAllBytes(kSample));
  for (const std::string& source : {kSample + ".dz", gzip}) {
    request.sourcePath = source;
    // Each loop writes over the same target, so every comparison reads the build of that pass.
    request.targetPath = dir.File("compressed.qlx");
    Build();
    EXPECT_TRUE(test::ReadAllBytes(request.targetPath) == plain) << source;
  }
}

TEST_P(DslSourceTest, NotesOfTheLoadComeBeforeItsDone) {
  request.sourcePath = dir.File("notes.dsl");
  ASSERT_TRUE(test::WriteAllText(request.sourcePath,
                                 "#INCLUDE \"more.dsl\"\n\tstray\nbare\n\nfull\n\tbody \xFF\n"));
  const std::string log = Build();
  EXPECT_NE(log.find("Begining loading source file...\r\n"
                     "#INCLUDE at line 1 is not supported: the file it names was not read\r\n"
                     "1 body lines before the first headword were skipped; the first is line 2\r\n"
                     "1 cards without body lines got an empty content; the first is at line 3\r\n"
                     "1 headwords or contents held bytes that are not UTF-8, each replaced by "
                     "U+FFFD; the first is a content at line 5\r\n"
                     "Done\r\n"),
            std::string::npos)
      << log;
  // The card with no body gets only a line break; the invalid byte becomes U+FFFD in the content.
  EXPECT_EQ(BuiltEntries(request.targetPath),
            (std::vector<BuiltEntry>{{"bare", "\r\n"}, {"full", "<div>body \uFFFD</div>\r\n"}}));
}

// Each failure must give exactly three log lines, with the source path where '@' stands, and must
// leave no target file.
TEST_P(DslSourceTest, FailedLoadNamesTheFileAndLeavesNoOutput) {
  std::vector<uint8_t> damaged = test::ReadAllBytes(kSample + ".dz");
  ASSERT_GT(damaged.size(), 100u);
  // Twenty bytes before the end falls inside the deflated stream, so the header is still read and
  // the damage shows only while inflating.
  damaged[damaged.size() - 20] ^= 0x55;  // inside the deflated data
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"No card in @: none of its 2 lines is a headword line",
       {'#', 'N', 'A', 'M', 'E', '\n', '\t', 'x'}},
      {"Damaged compressed data in @", damaged},
  };
  for (const auto& [message, bytes] : cases) {
    // Both cases use a .dz name, yet the first expects the card error, so uncompressed bytes under
    // that name are still read as text.
    request.sourcePath = dir.File("bad.dsl.dz");
    ASSERT_TRUE(test::WriteAllBytes(request.sourcePath, bytes));
    std::string expected = message;
    expected.replace(expected.find('@'), 1, request.sourcePath);
    // NoVerdict is the expected outcome passed to the fixture's Build.
    const std::string log = Build(BuildVerdict::NoVerdict);
    EXPECT_EQ(log, "Begining loading source file...\r\n" + expected +
                       "\r\nFailed to load source file, process cancelled\r\n");
    EXPECT_FALSE(std::filesystem::exists(request.targetPath));
  }
}

// The media zip sits beside the sample, and its archive is written as sample.qld next to
// sample.qlx.
TEST_P(DslSourceTest, MediaZipBuildsTheArchiveBesideTheDictionary) {
  request.dataDir = kSample + ".files.zip";
  const std::string log = Build();
  EXPECT_NE(log.find("Number of entries: 9\r\nConversion succeed!\r\n"), std::string::npos) << log;
  const std::vector<BuiltEntry> archive = BuiltEntries(dir.File("sample.qld"));
  ASSERT_EQ(archive.size(), 9u);
  // Archive keys are paths with a leading backslash and backslash separators, matching the picture
  // that the folder card's img names.
  EXPECT_EQ(archive[6].first, "\\pictures\\Folder.png");
}

// The lambda names each instance Utf8 or Utf16 after the encoding item.
INSTANTIATE_TEST_SUITE_P(Encodings, DslSourceTest, ::testing::Values(kEncodingUtf8, kEncodingUtf16),
                         [](const auto& info) {
                           return std::string(info.param == kEncodingUtf8 ? "Utf8" : "Utf16");
                         });

}  // namespace
}  // namespace qlx
