// The dictionary check on small dictionaries built by the engine, one or more finding kinds
// each, with their exact reports; the decoding of reference values; the per-content API.
#include "check/dictionary_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "check/html_entities.h"
#include "check_report.h"
#include "common/utf.h"
#include "driver/data_archive.h"
#include "reader/reader_fixture.h"
#include "text/code_page.h"

namespace qlx::test {
namespace {

// Builds small dictionaries through the engine and checks them, comparing every report byte for
// byte. Each parameterized case writes its source, converted to UTF-16 when asked, and an optional
// data folder, then runs BuildAndCheck. BuildAndCheck builds the dictionary and its archive, opens
// both and runs CheckDictionary before the human and JSON reports are compared. Separate tests
// decode character references and reference names on their own, and drive the per-content
// FindContentProblems with a link predicate and an optional media predicate. They also check that
// broken-link findings agree with HasEntry under several key rules, and that threaded checks give
// the same JSON report as one thread.
struct CheckCase {
  // INSTANTIATE_TEST_SUITE_P uses this as the test's name, so each case needs a distinct name made
  // only of letters, digits and underscores.
  const char* name;
  std::string source;              // a Quolla HTML source, UTF-8
  std::vector<std::string> files;  // the data folder's files (path below it); none: no folder
  // The expected human report, compared whole with EXPECT_EQ, so every line, the em dashes and the
  // final newline must match.
  std::string human;
  // The expected JSON report, compared the same way, including its indentation and key order.
  std::string json;
  bool trailingSeparator = false;  // the data folder given as "res/"
  // Copied into the build request; with the default false, "Dog" and "dog" name the same entry.
  bool keyCaseSensitive = false;
  // Only kEncodingUtf16 changes what is written: BuildAndCheck then converts the UTF-8 source with
  // Utf16Source, and any other value writes the UTF-8 text as it stands.
  int32_t encoding = kEncodingUtf8;
};

// Turns UTF-8 text into UTF-16 little-endian bytes behind a byte order mark, the form a UTF-16
// source is written in here.
std::string Utf16Source(const std::string& utf8) {
  // FF FE is the little-endian byte order mark; the length is given so both bytes are taken.
  std::string bytes("\xFF\xFE", 2);
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    // Low byte first, then high: U+00E9 becomes E9 00, and each half of a surrogate pair is
    // written the same way.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Builds the case's dictionary (and archive) and checks it.
bool BuildAndCheck(const CheckCase& c, const TempDir& dir, CheckResult& result) {
  // Starts from the helper's UTF-8 HTML request and overrides only the encoding and key case, so
  // every other build setting stays as that helper makes it.
  BuildRequest request = HtmlUtf8Request(dir);
  request.encodingItem = c.encoding;
  request.keyCaseSensitive = c.keyCaseSensitive;
  // The case text is always UTF-8; only the UTF-16 cases are converted before writing.
  const std::string source = c.encoding == kEncodingUtf16 ? Utf16Source(c.source) : c.source;
  // Every failing step returns false, and the test's ASSERT_TRUE then stops before any report is
  // compared.
  if (!WriteAllText(request.sourcePath, source)) return false;
  // An empty list means no data folder, so no archive is built and media are reported as having no
  // data archive.
  if (!c.files.empty()) {
    for (const std::string& file : c.files) {
      // Names may hold folders, as "img/a.png", so the parent folders are made before each write.
      const std::filesystem::path path = std::filesystem::path(dir.File("res")) / file;
      std::filesystem::create_directories(path.parent_path());
      // Each file holds "data of " and its own name, so no file is empty.
      if (!WriteAllText(path.string(), "data of " + file)) return false;
    }
    // With trailingSeparator the folder is passed as "res/"; the archive case with this flag
    // expects the same key matching as a folder given without it.
    request.dataDir = dir.File("res") + (c.trailingSeparator ? "/" : "");
  }
  // Builds the dictionary at request.targetPath and, when a data folder is set, the archive found
  // by ArchivePathOf.
  if (!BuildQuietly(request)) return false;
  ReadFault fault;
  // The same fault record serves both opens; success is judged only by the returned pointers.
  std::unique_ptr<QlxReader> dictionary = OpenQlxFile(request.targetPath, fault);
  std::unique_ptr<QlxReader> archive;
  // The archive is opened only when files were given, so archive stays null otherwise.
  if (!c.files.empty()) archive = OpenQlxFile(ArchivePathOf(request.targetPath), fault);
  if (!dictionary || (!c.files.empty() && !archive)) return false;
  // A null archive tells CheckDictionary there is none; the result is true when the check itself
  // ran, whatever it found.
  return CheckDictionary(*dictionary, archive.get(), result).ok();
}

// The fixture adds nothing; each test instance reads its CheckCase through GetParam.
class DictionaryCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Each case builds into its own TempDir, so no case sees another's files.
TEST_P(DictionaryCheckTest, ReportsExactlyWhatIsThere) {
  const CheckCase& c = GetParam();
  TempDir dir;
  CheckResult result;
  ASSERT_TRUE(BuildAndCheck(c, dir, result));
  EXPECT_EQ(cli::HumanCheckReport(result), c.human);
  EXPECT_EQ(cli::JsonCheckReport(result), c.json);
}

// Each case is aggregate-initialized in field order, so the trailing values are trailingSeparator,
// keyCaseSensitive and encoding; CaseSensitiveFile passes false then true. In the first case,
// folding and stripping make "Dog" and "ICE-CREAM" name entries, and "d&#111;g" decodes to "dog",
// so only the two "horse" links are broken. Each of those links is its own finding, and in that
// case's human report the count line is followed by the listed findings.
const CheckCase kCases[] = {
    {"LinksUnderTheFilesOwnKeyRules",
     // Case folded and punctuation stripped: "Dog" and "ICE-CREAM" name entries; a link's
     // fragment is cut; a link named twice is two findings.
     "cow\n<a href=\"entry://Dog\">1</a> <a href=\"entry://ICE-CREAM\">2</a> "
     "<a href=\"entry://horse\">3</a> <a href=\"Entry://horse#x\">4</a>\n</>\n"
     "dog\n<a href=\"ENTRY://cow#sense\">back</a> <a href=\"#top\">top</a> "
     "<a href=\"http://example.org/\">web</a>\n</>\n"
     "ice cream\n<a href=\"entry://d&#111;g\">d</a>\n</>\n",
     {},
     "Broken links (error): 2\n"
     "  cow: entry://horse \u2014 no such entry\n"
     "  cow: entry://horse \u2014 no such entry\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 2 errors, 0 warnings\n",
     "{\n"
     "  \"broken_links\": [\n"
     "    {\"kind\": \"broken_link\", \"severity\": \"error\", \"key\": \"cow\", \"index\": 0, "
     "\"reference\": \"entry://horse\", \"offset\": 0},\n"
     "    {\"kind\": \"broken_link\", \"severity\": \"error\", \"key\": \"cow\", \"index\": 0, "
     "\"reference\": \"entry://horse\", \"offset\": 0}\n"
     "  ],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 2,\n"
     "  \"warnings\": 0\n"
     "}\n"},
    {"CaseSensitiveFile",
     // The same link differing only in case names no entry when keys keep their case.
     "cow\n<a href=\"entry://Dog\">1</a> <a href=\"entry://dog\">2</a>\n</>\ndog\nd\n</>\n",
     {},
     "Broken links (error): 1\n"
     "  cow: entry://Dog \u2014 no such entry\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 1 errors, 0 warnings\n",
     "{\n"
     "  \"broken_links\": [\n"
     "    {\"kind\": \"broken_link\", \"severity\": \"error\", \"key\": \"cow\", \"index\": 0, "
     "\"reference\": \"entry://Dog\", \"offset\": 0}\n"
     "  ],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 1,\n"
     "  \"warnings\": 0\n"
     "}\n",
     false,
     true},
    {"MediaAgainstAnArchiveGivenWithATrailingSeparator",
     // Keys without their leading separator; percent escapes, a fragment, "\", letter case
     // and one leading "/" all match; "&#35;" starts a fragment where "%23" is a name's "#".
     "cat\n<img src=\"img/my%20cat.png\"> <img src=\"IMG\\A.PNG#x\"> "
     "<audio src=\"/sounds/b.mp3\"></audio> <img src=\"img/x%23y.png\"> "
     "<img src=\"img/p&#35;q.png\"> <a href=\"img/none.png\">none</a> "
     "<img src=\"data:image/png;base64,AAAA\"> <img src=\"entry://cat\">\n</>\n",
     {"img/my cat.png", "img/a.png", "sounds/b.mp3", "img/x#y.png"},
     "Broken links (error): 0\n"
     "Missing media (error): 2\n"
     "  cat: img/p \u2014 not in the data archive\n"
     "  cat: img/none.png \u2014 not in the data archive\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 2 errors, 0 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [\n"
     "    {\"kind\": \"missing_media\", \"severity\": \"error\", \"key\": \"cat\", \"index\": 0, "
     "\"reference\": \"img/p\", \"offset\": 0},\n"
     "    {\"kind\": \"missing_media\", \"severity\": \"error\", \"key\": \"cat\", \"index\": 0, "
     "\"reference\": \"img/none.png\", \"offset\": 0}\n"
     "  ],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 2,\n"
     "  \"warnings\": 0\n"
     "}\n",
     true},
    {"MediaWithoutAnArchive",
     "cat\n<img src=\"img/a.png\"> <video src=\"v.mp4\"></video> <source src=\"s.ogg\"> "
     "<script src=\"x.js\"></script>\n</>\n",
     {},
     "Broken links (error): 0\n"
     "Missing media (error): 3\n"
     "  cat: img/a.png \u2014 no data archive\n"
     "  cat: v.mp4 \u2014 no data archive\n"
     "  cat: s.ogg \u2014 no data archive\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 3 errors, 0 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [\n"
     "    {\"kind\": \"missing_media\", \"severity\": \"error\", \"key\": \"cat\", \"index\": 0, "
     "\"reference\": \"img/a.png\", \"offset\": 0},\n"
     "    {\"kind\": \"missing_media\", \"severity\": \"error\", \"key\": \"cat\", \"index\": 0, "
     "\"reference\": \"v.mp4\", \"offset\": 0},\n"
     "    {\"kind\": \"missing_media\", \"severity\": \"error\", \"key\": \"cat\", \"index\": 0, "
     "\"reference\": \"s.ogg\", \"offset\": 0}\n"
     "  ],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 3,\n"
     "  \"warnings\": 0\n"
     "}\n"},
    {"UnusedFiles",
     // Names in a comment, in embed and in srcset are no use; keys equal under folding
     // are used together.
     "cat\n<img src=\"used.png\"><!-- <img src=\"comment.png\"> --><embed src=\"embed.png\">"
     "<img srcset=\"srcset.png\"> <img src=\"PIC.PNG\">\n</>\n",
     {"used.png", "comment.png", "embed.png", "srcset.png", "Pic.png", "pic.png"},
     "Broken links (error): 0\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 3\n"
     "  \\comment.png \u2014 named by no entry\n"
     "  \\embed.png \u2014 named by no entry\n"
     "  \\srcset.png \u2014 named by no entry\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 0 errors, 3 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [\n"
     "    {\"kind\": \"unused_file\", \"severity\": \"warning\", \"key\": \"\\\\comment.png\", "
     "\"index\": 0, \"reference\": \"\", \"offset\": 0},\n"
     "    {\"kind\": \"unused_file\", \"severity\": \"warning\", \"key\": \"\\\\embed.png\", "
     "\"index\": 1, \"reference\": \"\", \"offset\": 19},\n"
     "    {\"kind\": \"unused_file\", \"severity\": \"warning\", \"key\": \"\\\\srcset.png\", "
     "\"index\": 4, \"reference\": \"\", \"offset\": 66}\n"
     "  ],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 0,\n"
     "  \"warnings\": 3\n"
     "}\n"},
    {"BrokenHtml",
     // Misnesting balances; optional end tags do not close; an end tag of a void element
     // closes nothing; script text holds no tags; a tag or comment cut off by the end of the
     // content is no finding, and neither is its reference.
     "a\n<b><i>x</b></i> <p>one<p>two <br></br> <span/> "
     "<script>if (a<b) document.write(\"</b>\")</script> <!-- <u> --> <B>bold</b> </em>\n</>\n"
     "b\n<i>text</i><a href=\"entry://zzz\"\n</>\n"
     "c\n<b>x</b><!-- <i> <a href=\"entry://zzz\">\n</>\n",
     {},
     "Broken links (error): 0\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 4\n"
     "  a: <p> \u2014 left open\n"
     "  a: <p> \u2014 left open\n"
     "  a: </br> \u2014 closes nothing\n"
     "  a: </em> \u2014 closes nothing\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 0 errors, 4 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [\n"
     "    {\"kind\": \"broken_html\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 0, "
     "\"reference\": \"<p>\", \"offset\": 0},\n"
     "    {\"kind\": \"broken_html\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 0, "
     "\"reference\": \"<p>\", \"offset\": 0},\n"
     "    {\"kind\": \"broken_html\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 0, "
     "\"reference\": \"</br>\", \"offset\": 0},\n"
     "    {\"kind\": \"broken_html\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 0, "
     "\"reference\": \"</em>\", \"offset\": 0}\n"
     "  ],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 0,\n"
     "  \"warnings\": 4\n"
     "}\n"},
    {"EmptyContents",
     "blank\n \t \n</>\nbr\n<br>\n</>\nnbsp\n&nbsp;\n</>\n",
     {},
     "Broken links (error): 0\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 1\n"
     "  blank \u2014 empty content\n"
     "Repeated entries (warning): 0\n"
     "Total: 0 errors, 1 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [\n"
     "    {\"kind\": \"empty_content\", \"severity\": \"warning\", \"key\": \"blank\", \"index\": "
     "0, \"reference\": \"\", \"offset\": 0}\n"
     "  ],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 0,\n"
     "  \"warnings\": 1\n"
     "}\n"},
    {"RepeatedEntries",
     // The same key code unit for code unit and the same content; "A" is another key.
     "a\nsame\n</>\na\nsame\n</>\na\nother\n</>\nA\nsame\n</>\nb\nsame\n</>\na\nsame\n</>\n",
     {},
     "Broken links (error): 0\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 0\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 2\n"
     "  a \u2014 repeats entry 0\n"
     "  a \u2014 repeats entry 0\n"
     "Total: 0 errors, 2 warnings\n",
     "{\n"
     "  \"broken_links\": [],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [\n"
     "    {\"kind\": \"repeated_entry\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 1, "
     "\"reference\": \"\", \"offset\": 6, \"same_as\": 0},\n"
     "    {\"kind\": \"repeated_entry\", \"severity\": \"warning\", \"key\": \"a\", \"index\": 4, "
     "\"reference\": \"\", \"offset\": 25, \"same_as\": 0}\n"
     "  ],\n"
     "  \"errors\": 0,\n"
     "  \"warnings\": 2\n"
     "}\n"},
    {"Utf16File",
     "\u00e9t\u00e9\n<a href=\"entry://\u00c9T\u00c9\">1</a> <a href=\"entry://hiver\">2</a> "
     "<img src=\"caf%C3%A9.png\"><i>\n</>\n",
     {"caf\u00e9.png"},
     "Broken links (error): 1\n"
     "  \u00e9t\u00e9: entry://hiver \u2014 no such entry\n"
     "Missing media (error): 0\n"
     "Unused files (warning): 0\n"
     "Broken HTML (warning): 1\n"
     "  \u00e9t\u00e9: <i> \u2014 left open\n"
     "Empty contents (warning): 0\n"
     "Repeated entries (warning): 0\n"
     "Total: 1 errors, 1 warnings\n",
     "{\n"
     "  \"broken_links\": [\n"
     "    {\"kind\": \"broken_link\", \"severity\": \"error\", \"key\": \"\u00e9t\u00e9\", "
     "\"index\": 0, \"reference\": \"entry://hiver\", \"offset\": 0}\n"
     "  ],\n"
     "  \"missing_media\": [],\n"
     "  \"unused_files\": [],\n"
     "  \"broken_html\": [\n"
     "    {\"kind\": \"broken_html\", \"severity\": \"warning\", \"key\": \"\u00e9t\u00e9\", "
     "\"index\": 0, \"reference\": \"<i>\", \"offset\": 0}\n"
     "  ],\n"
     "  \"empty_contents\": [],\n"
     "  \"repeated_entries\": [],\n"
     "  \"errors\": 1,\n"
     "  \"warnings\": 1\n"
     "}\n",
     false,
     false,
     kEncodingUtf16},
};

// The lambda names each instance after its case's name field, for example
// Cases/DictionaryCheckTest.UnusedFiles/LinksUnderTheFilesOwnKeyRules.
INSTANTIATE_TEST_SUITE_P(Cases, DictionaryCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterReferencesTest, DecodeAsInAnAttribute) {
  // Pairs of raw attribute text and its decoding. Decimal, hex with "x" or "X", and a last
  // reference without ";" all decode, so "&#35;&#x41;&#X62;&#99" gives "#Abc". Zero, a surrogate
  // and a value above U+10FFFF each become U+FFFD, and unknown or empty references stay as
  // written.
  const std::pair<const char*, const char*> cases[] = {
      {"a&amp;b", "a&b"},
      {"&#35;&#x41;&#X62;&#99", "#Abc"},
      {"&not x&amp", "\u00ac x&"},                   // legacy names without their ";"
      {"&notit;&not=x&ampy", "&notit;&not=x&ampy"},  // not before a letter or "=" here
      {"&NotEqualTilde;", "\u2242\u0338"},
      {"&#0;&#xD800;&#x110000;", "\ufffd\ufffd\ufffd"},
      {"&#x80;&#150;", "\u20ac\u2013"},  // windows-1252 characters
      {"&unknown; & &#; &#x;", "&unknown; & &#; &#x;"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every failing pair is reported, not just the first.
  for (const auto& [text, decoded] : cases) EXPECT_EQ(DecodeCharacterReferences(text), decoded);
}

TEST(ReferenceNameTest, CutsTheFragmentThenDecodesEscapes) {
  // The fragment is cut before escapes are decoded, so in "a%23b#c%20d" the "%23" survives as a
  // "#" in the name "a#b". A query such as "?v=2" is kept. Incomplete or non-hex escapes ("%2",
  // "%zz", "%4") are left as they are, and lowercase hex is accepted, so "%C3%a9" gives the two
  // UTF-8 bytes of "é".
  const std::pair<const char*, const char*> cases[] = {
      {"my%20cat.png", "my cat.png"},
      {"a%23b#c%20d", "a#b"},
      {"x.png?v=2#t", "x.png?v=2"},
      {"%2", "%2"},
      {"%zz%4", "%zz%4"},
      {"caf%C3%a9", "caf\u00e9"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(DecodeReferenceName(value), name);
}

// The API a view calls for one content: the file's own look-up for links, the archive's
// keys for files, and each problem's place in the content.
TEST(ContentProblemsTest, MarksBrokenLinksAndMissingFilesOfOneContent) {
  // Builds a dictionary with the entries "Dog" and "cat" and an archive holding one file,
  // img/a.png.
  TempDir dir;
  BuildRequest request = HtmlUtf8Request(dir);
  ASSERT_TRUE(WriteAllText(request.sourcePath, "Dog\nd\n</>\ncat\nc\n</>\n"));
  std::filesystem::create_directories(dir.File("res/img"));
  ASSERT_TRUE(WriteAllText(dir.File("res/img/a.png"), "png"));
  request.dataDir = dir.File("res");
  ASSERT_TRUE(BuildQuietly(request));
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
  std::unique_ptr<QlxReader> archive = OpenQlxFile(ArchivePathOf(request.targetPath), fault);
  ASSERT_TRUE(reader && archive);
  // The archive's keys are loaded once up front; Holds is only asked after a successful Load.
  ArchiveKeys keys;
  ASSERT_TRUE(keys.Load(*archive).ok());

  // The links and media exercise each rule: "DOG" names "Dog", "emu" names nothing, and
  // "IMG/A.png" matches img/a.png. The image inside the comment is ignored, and "b.png" is not in
  // the archive.
  const std::string text =
      "<a href=\"entry://DOG\">d</a><a href=\"entry://emu\">e</a><img src=\"IMG/A.png\">"
      "<!-- <img src=\"gone.png\"> --><img src=\"b.png\">";
  // The content is handed over as stored bytes, here with a zero byte appended after the text.
  std::vector<uint8_t> stored(text.begin(), text.end());
  stored.push_back(0);
  // The link predicate asks the dictionary's own look-up, and the media predicate asks the loaded
  // archive keys.
  const auto link = [&](std::string_view w) { return HasEntry(*reader, w); };
  const auto media = [&](std::string_view n) { return keys.Holds(n); };
  // Only "emu" and "b.png" are problems, reported in the order they appear in the content.
  std::vector<ContentProblem> problems = FindContentProblems(stored, *reader, link, media);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].kind, FindingKind::BrokenLink);
  EXPECT_EQ(problems[0].reference, "entry://emu");
  // at is the byte offset where the tag starts, not where its attribute value starts.
  EXPECT_EQ(problems[0].at, text.find("<a href=\"entry://emu"));
  EXPECT_EQ(problems[1].kind, FindingKind::MissingMedia);
  EXPECT_EQ(problems[1].reference, "b.png");
  // rfind finds the last "<img", the one for b.png, because the commented-out image comes before
  // it.
  EXPECT_EQ(problems[1].at, text.rfind("<img"));

  // With no media predicate, every media reference is a problem. That gives three problems here,
  // with "IMG/A.png" between the link and "b.png", and it is reported as written, neither folded
  // nor decoded.
  problems = FindContentProblems(stored, *reader, link, nullptr);  // no archive
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[1].reference, "IMG/A.png");
}

// Percent-encodes every byte outside 0x21 to 0x7E, plus "%" and the double quote, as an uppercase
// %XX. "ice cream" becomes "ice%20cream" and "é" (C3 A9) becomes "%C3%A9", so the result fits
// inside a quoted href in any code page.
std::string Escaped(const std::string& word) {
  std::string out;
  for (unsigned char c : word) {
    // Room for "%", two hex digits and the terminating zero.
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    out += c > 0x20 && c < 0x7F && c != '%' && c != '"' ? std::string(1, static_cast<char>(c))
                                                        : escape;
  }
  return out;
}

// Links are matched as the file's own look-up matches words: every rule of case, stripping
// and code page gives the same answer as QlxReader::Lookup, word for word.
TEST(LinkMatchingTest, AgreesWithTheLookUpUnderEveryKeyRule) {
  // One build's key rules: its code page, whether keys keep their case, and whether punctuation is
  // stripped.
  struct Rules {
    int32_t encoding;
    bool keyCaseSensitive, stripKey;
  };
  // Five combinations: folding always comes with stripping, case-sensitive keys never strip, and
  // GBK is tried only with folding and stripping.
  const Rules rules[] = {{kEncodingUtf8, false, true},
                         {kEncodingUtf8, true, false},
                         {kEncodingUtf16, false, true},
                         {kEncodingUtf16, true, false},
                         {kEncodingGbk, false, true}};
  // Keys with a sharp s, Greek with both sigma forms, Chinese, a diaeresis, and "...", which is
  // nothing but punctuation.
  const std::vector<std::string> keys = {
      "Apple",        "ice-cream",  "Stra\u00dfe", "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2",
      "\u4e2d\u6587", "na\u00efve", "..."};
  // Words that differ from the keys by case, punctuation, "ß" against "SS", Greek capitals or a
  // diaeresis. The list also has the empty word, a lone "-", a word naming no key, and a character
  // outside the Basic Multilingual Plane.
  const std::vector<std::string> words = {"apple",
                                          "APPLE",
                                          "Apple",
                                          "icecream",
                                          "ice cream",
                                          "ICE-CREAM",
                                          "STRASSE",
                                          "stra\u00dfe",
                                          "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
                                          "\u4e2d\u6587",
                                          "naive",
                                          "NA\u00cfVE",
                                          "",
                                          "-",
                                          "x",
                                          "\U0001F600"};
  // Each rule set gets its own TempDir and build.
  for (const Rules& r : rules) {
    TempDir dir;
    BuildRequest request = HtmlUtf8Request(dir);
    request.encodingItem = r.encoding;
    request.keyCaseSensitive = r.keyCaseSensitive;
    request.stripKey = r.stripKey;
    // The words go in as %XX escapes of UTF-8, which any code page's source can hold; a key
    // the code page cannot hold is left out.
    std::string source;
    for (const std::string& key : keys) {
      std::string bytes;
      // Under GBK, keys that code page 936 cannot hold are skipped; the converted bytes are not
      // used.
      if (r.encoding == kEncodingGbk && !FromWide(Utf8ToUtf16(key), 936, bytes)) continue;
      source += key + "\n";
      // All links go into the first key's content, so every broken-link finding belongs to
      // "Apple".
      if (key == keys.front())
        for (const std::string& word : words)
          source += "<a href=\"entry://" + Escaped(word) + "\">w</a>";
      // Every entry's content ends in "x", after the links where there are any.
      source += "x\n</>\n";
    }
    std::string stored = source;
    if (r.encoding == kEncodingUtf16) stored = Utf16Source(source);
    // The whole source must convert, since only keys GBK can hold remain and the links are ASCII
    // escapes.
    if (r.encoding == kEncodingGbk) {
      ASSERT_TRUE(FromWide(Utf8ToUtf16(source), 936, stored));
    }
    ASSERT_TRUE(WriteAllText(request.sourcePath, stored));
    ASSERT_TRUE(BuildQuietly(request));
    ReadFault fault;
    std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
    ASSERT_TRUE(reader);
    CheckResult result;
    // No archive is given, so only the links matter here.
    ASSERT_TRUE(CheckDictionary(*reader, nullptr, result).ok());
    std::vector<std::string> expected, broken;
    // The expected list comes from HasEntry on the same reader, in word order. The test therefore
    // checks agreement with the look-up, not a fixed answer, and also that findings follow link
    // order.
    for (const std::string& word : words)
      if (!HasEntry(*reader, word)) expected.push_back("entry://" + word);
    for (const Finding& f : result.Of(FindingKind::BrokenLink)) broken.push_back(f.reference);
    EXPECT_EQ(broken, expected) << "encoding " << r.encoding << ", case " << r.keyCaseSensitive
                                << ", strip " << r.stripKey;
    // Requires at least two words to name an entry, so the check cannot pass by the look-up and
    // the check both finding nothing.
    EXPECT_LE(expected.size(), words.size() - 2);  // some words do name an entry
  }
}

// Threads take runs of key blocks: the findings, repeated entries whose copies straddle two
// runs included, are the same whatever their number.
TEST(CheckThreadsTest, FindTheSameWhateverTheirNumber) {
  TempDir dir;
  BuildRequest request = HtmlUtf8Request(dir);
  // Small key blocks spread the 8000 keys over several blocks, which the assertion below requires
  // to number more than three.
  request.indexBlockK = 16;  // several key blocks
  std::string source;
  // Keys w00000 to w07999 are padded to five digits, so their text order is their numeric order.
  for (int i = 0; i < 8000; ++i) {
    char key[16], target[16];
    std::snprintf(key, sizeof key, "w%05d", i);
    // Entry i links to w(7i), which exists for i up to 1142, so 1143 links resolve and 8000 - 1143
    // are broken.
    std::snprintf(target, sizeof target, "w%05d", i * 7);  // an entry while i * 7 < 8000
    std::string entry = std::string(key) + "\n<a href=\"entry://" + target + "\">x</a>" +
                        (i % 250 == 0 ? "<b>" : "") + "\n</>\n";
    source += entry;
    // Every 100th entry is written twice in a row: 80 copies, each a repeated entry. The 16 copies
    // of multiples of 500 add 16 open "<b>" findings. The copies of i = 0 to 1100 (12 of them)
    // link to existing entries, so 80 - 12 copies add broken links.
    if (i % 100 == 0) source += entry;  // a copy right after it
  }
  ASSERT_TRUE(WriteAllText(request.sourcePath, source));
  ASSERT_TRUE(BuildQuietly(request));
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(request.targetPath, fault);
  ASSERT_TRUE(reader);
  ASSERT_GT(reader->keyBlocks().size(), 3u);
  CheckResult one;
  // The last argument is the thread count; the single-thread result is the reference the others
  // are compared with.
  ASSERT_TRUE(CheckDictionary(*reader, nullptr, one, 1).ok());
  EXPECT_EQ(one.Of(FindingKind::RepeatedEntry).size(), 80u);
  EXPECT_EQ(one.Of(FindingKind::BrokenHtml).size(), 32u + 16u);  // 16 of them copied
  EXPECT_EQ(one.Of(FindingKind::BrokenLink).size(), (8000u - 1143u) + (80u - 12u));
  // Thread counts of 2, 3 and 7 cut the key blocks into different runs. Comparing whole JSON
  // reports requires the same findings in the same order, including copies that land in the run
  // after their original.
  for (unsigned threads : {2u, 3u, 7u}) {
    CheckResult many;
    ASSERT_TRUE(CheckDictionary(*reader, nullptr, many, threads).ok());
    EXPECT_EQ(cli::JsonCheckReport(many), cli::JsonCheckReport(one)) << threads << " threads";
  }
}

}  // namespace
}  // namespace qlx::test
