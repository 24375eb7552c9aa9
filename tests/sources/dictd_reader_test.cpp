// The dictd reader: builds equal to the HTML text format's build of the equivalent text (a
// cut of a real database and a hand-made one with every rule), the metadata, the files beside
// the index, and a failure for every kind of bad index line.
#include "sources/dictd_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "format/content_producer.h"
#include "sources/converted_build.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::BuildOptions;
using test::Entry;
using test::Mode;

std::string Fixture(const std::string& name) {
  return std::string(QLX_TEST_DATA_DIR) + "/dictd/" + name;
}

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadAllBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A database NAME.index and NAME.dict in `dir`.
std::string WriteDatabase(const test::TempDir& dir, const std::string& index,
                          const std::string& data, const std::string& name = "db") {
  EXPECT_TRUE(test::WriteAllText(dir.File(name + ".index"), index));
  EXPECT_TRUE(test::WriteAllText(dir.File(name + ".dict"), data));
  return dir.File(name + ".index");
}

std::vector<uint8_t> Gzip(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Loads `source` as dictd in UTF-8, as the driver's first stage does.
struct Loaded {
  BuildJob_T<char> job;
  SourceLoadResult result = SourceLoadResult::Ok;
};
Loaded Load(const std::string& source, const std::u16string& title = u"",
            const std::u16string& description = u"") {
  Loaded loaded;
  loaded.job.sourcePath = source;
  loaded.job.sourceFormat = kFormatDictd;
  loaded.job.codePage = 65001;
  loaded.job.title = title;
  loaded.job.description = description;
  ConvertProgress progress;
  loaded.result = LoadDictSource(loaded.job, progress, ProgressCallbackFn());
  return loaded;
}

class DictdBuild : public ::testing::TestWithParam<Mode> {
 protected:
  BuildOptions Options() const {
    BuildOptions options;
    options.utf16 = GetParam().utf16;
    options.linkAlternates = GetParam().link;
    return options;
  }
  test::TempDir dir;
};

// 53 articles and six metadata entries of FreeDict's English-French database, data in a
// dictzip file; each of them one article. The title and description are given, so that the
// header does not depend on the metadata here.
TEST_P(DictdBuild, FreeDictCutEqualsItsEquivalentText) {
  BuildOptions options = Options();
  options.title = u"English-French";
  options.description = u"FreeDict";
  for (const char* source : {"eng-fra.index", "eng-fra.dict.dz"}) {
    const test::Built built =
        test::BuildSource(Fixture(source), kFormatDictd, dir.File("dictd.qlx"), options);
    ASSERT_EQ(built.verdict, BuildVerdict::Succeeded) << built.log;
    EXPECT_EQ(built.bytes,
              test::BuildEquivalent(dir, FileText(Fixture("eng-fra.equivalent.txt")), options))
        << source;
  }
}

// Index lines (line numbers on the right):
//   apple      the record shows TextToHtml and {X} links                          1
//   (empty)                                                                       2
//   00-database-short, 00-database-info   metadata, not articles                  3, 4
//   bee        links across lines, "{}", "{ }", nested braces, a quote            5
//   cat, " Cat ", kitty, feline/"Kitty  Cat", cat   one record: the group          6-10
//   "  " (a blank headword) with its own record: dropped, noted                   11
//   cafe with a blank fourth field, a record with a byte that is not UTF-8        12
//   00databaseshort   a second title, ignored                                     13
const char kData[] =
    "  Apple\r\nA red {fruit} & <sweet>.\r\n\r\n"             // 0 (A), 37 (l)
    "first line\n{See  also\n x}\n{}{ }{a{b}}\n{say \"hi\"}"  // 37 (l), 48 (w)
    "a pet"                                                   // 85 (BV), 5 (F)
    "00-database-short\n  My   little\tdictionary \n"         // 90 (Ba), 44 (s)
    "00-database-info \r\nAbout <this>\nsecond line"          // 134 (CG), 43 (r)
    "caf\xE9 au lait"                                         // 177 (Cx), 12 (M)
    "nobody"                                                  // 189 (C9), 6 (G)
    "Another title";                                          // 195 (DD), 13 (N)
const char kIndex[] =
    "apple\tA\tl\n"
    "\n"
    "00-database-short\tBa\ts\r\n"
    "00-database-info\tCG\tr\n"
    "bee\tl\tw\n"
    "cat\tBV\tF\n"
    " Cat \tBV\tF\n"
    "kitty\tBV\tF\n"
    "feline\tBV\tF\tKitty  Cat\n"
    "cat\tBV\tF\n"
    "  \tC9\tG\n"
    "cafe\tCx\tM\t  \n"
    "00databaseshort\tDD\tN\n";

std::string HandMadeEquivalent(bool link) {
  const std::string fruit = "<a href=\"entry://fruit\">fruit</a>";
  const std::string cat = link ? "<a href=\"entry://cat\">cat</a>" : "a pet";
  return Entry("apple", "  Apple<br>\r\nA red " + fruit + " &amp; &lt;sweet&gt;.") +
         Entry("bee",
               "first line<br>\r\n<a href=\"entry://See also x\">See also x</a><br>\r\n"
               "{}{ }{a<a href=\"entry://b\">b</a>}<br>\r\n"
               "<a href=\"entry://say &quot;hi&quot;\">say \"hi\"</a>") +
         Entry("cat", "a pet") + Entry("Cat", cat) + Entry("kitty", cat) + Entry("Kitty Cat", cat) +
         Entry("cafe", "caf\xEF\xBF\xBD au lait");
}

TEST_P(DictdBuild, HandMadeDatabaseEqualsItsEquivalentText) {
  ASSERT_EQ(sizeof kData - 1, 208u);
  const std::string source = WriteDatabase(dir, kIndex, kData);
  BuildOptions options = Options();
  const test::Built built = test::BuildSource(source, kFormatDictd, dir.File("dictd.qlx"), options);
  ASSERT_EQ(built.verdict, BuildVerdict::Succeeded) << built.log;
  EXPECT_NE(built.log.find("1 headwords or contents held bytes that are not UTF-8, each "
                           "replaced by U+FFFD; the first is a content at line 12\r\n"),
            std::string::npos)
      << built.log;
  EXPECT_NE(built.log.find("1 articles without a headword were left out; the first is at line "
                           "11\r\n"),
            std::string::npos)
      << built.log;
  // The metadata's title and description fill the empty options.
  options.title = u"My little dictionary";
  options.description = u"About &lt;this&gt;<br>\r\nsecond line";
  EXPECT_EQ(built.bytes, test::BuildEquivalent(dir, HandMadeEquivalent(GetParam().link), options));
}

INSTANTIATE_TEST_SUITE_P(Modes, DictdBuild, ::testing::ValuesIn(test::kModes), test::ModeName);

TEST(DictdReader, MetadataGivesTitleAndDescriptionUnlessTheOptionsDo) {
  test::TempDir dir;
  const std::string source = WriteDatabase(dir, kIndex, kData);
  const Loaded plain = Load(source);
  ASSERT_EQ(plain.result, SourceLoadResult::Ok) << plain.job.loadMessage;
  EXPECT_EQ(plain.job.title, u"My little dictionary");
  EXPECT_EQ(plain.job.description, u"About &lt;this&gt;<br>\r\nsecond line");
  const Loaded given = Load(source, u"Mine", u"Described");
  EXPECT_EQ(given.job.title, u"Mine");
  EXPECT_EQ(given.job.description, u"Described");

  // A first line that is not the entry's own name stays; the other spelling of a name is the
  // same name, whose first entry counts; other metadata is ignored.
  const std::string index =
      "00-database-url\tA\tZ\n"
      "00databaseshort\tA\tO\n"
      "00-database-short\tA\tB\n"
      "00-database-info\tA\tZ\n"
      "00databaseinfo\tA\tZ\n"
      "word\tA\tB\n";
  const Loaded other = Load(WriteDatabase(dir, index, "00databaseinfo\n\ninfo text", "other"));
  ASSERT_EQ(other.result, SourceLoadResult::Ok) << other.job.loadMessage;
  EXPECT_EQ(other.job.title, u"00databaseinfo");
  EXPECT_EQ(other.job.description, u"00databaseinfo<br>\r\n<br>\r\ninfo text");
  EXPECT_EQ(other.job.store.entries.size(), 1u);
}

TEST(DictdReader, EachBadIndexLineFailsNamingTheLineAndTheFile) {
  struct Case {
    const char* index;
    const char* message;  // before " in line N of PATH"
    int line;
  };
  const Case cases[] = {
      {"word\tA\n", "Fewer than three fields", 1},
      {"ok\tA\tB\n\nword\n", "Fewer than three fields", 3},
      {"word\t\tB\n", "Empty offset", 1},
      {"word\tA\t\r\n", "Empty length", 1},
      {"word\tA-\tB\n", "A character that is not a base-64 digit in the offset", 1},
      {"word\tA\tB=\n", "A character that is not a base-64 digit in the length", 1},
      {"word\tA\t B\n", "A character that is not a base-64 digit in the length", 1},
      {"word\tQAAAAAAAAAA\tB\n", "The offset does not fit in 64 bits", 1},
      {"word\tA\tAAAAAAAAAAAAAAAAAAAAQAAAAAAAAAA\n", "The length does not fit in 64 bits", 1},
      {"word\tA\tL\n", "A record that ends past the end of DATA", 1},
      {"word\tL\tA\nlast\tK\tB\n", "A record that ends past the end of DATA", 1},
      {"word\tP//////////\tB\n", "A record that ends past the end of DATA", 1},
      {"word\tB\tP//////////\n", "A record that ends past the end of DATA", 1},
      {"00-database-info\tA\tZ\n", "A record that ends past the end of DATA", 1},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string source = WriteDatabase(dir, c.index, "0123456789");
    const Loaded loaded = Load(source);
    std::string message = c.message;
    const size_t data = message.find("DATA");
    if (data != std::string::npos) message.replace(data, 4, dir.File("db.dict"));
    EXPECT_EQ(loaded.result, SourceLoadResult::SourceError) << c.index;
    EXPECT_EQ(loaded.job.loadMessage,
              message + " in line " + std::to_string(c.line) + " of " + source)
        << c.index;
  }
  // The largest numbers that fit, and leading zero digits.
  const Loaded fits = Load(
      WriteDatabase(dir, "word\tAAAAAAAAAAAAAAAAAB\tAAAAAAAAAAAAAAAAAAAAAAAAJ\n", "0123456789"));
  EXPECT_EQ(fits.result, SourceLoadResult::Ok) << fits.job.loadMessage;
}

// A failed build leaves no output file and keeps an earlier one; the log names the line.
TEST(DictdReader, AFailedBuildLeavesTheEarlierFile) {
  test::TempDir dir;
  const std::string source = WriteDatabase(dir, "fine\tA\tB\nbad\tA\n", "x");
  for (const bool earlier : {false, true}) {
    const std::string target = dir.File("out.qlx");
    if (earlier) {
      ASSERT_TRUE(test::WriteAllText(target, "good"));
    }
    const test::Built built = test::BuildSource(source, kFormatDictd, target, BuildOptions{});
    EXPECT_EQ(built.verdict, BuildVerdict::NoVerdict);
    EXPECT_EQ(built.log,
              "Begining loading source file...\r\nFewer than three fields in line 2 of " + source +
                  "\r\nFailed to load source file, process cancelled\r\n");
    const std::vector<uint8_t> left =
        earlier ? std::vector<uint8_t>{'g', 'o', 'o', 'd'} : std::vector<uint8_t>{};
    EXPECT_EQ(built.bytes, left);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
      ++files;
    EXPECT_EQ(files, earlier ? 3u : 2u);  // the database, and the earlier file
  }
}

// NAME.dict.dz is read when it exists, else NAME.dict; the source may name either data file,
// and then the index beside it is read.
TEST(DictdReader, FindsTheIndexAndTheDataBesideTheSource) {
  test::TempDir dir;
  const std::string index = dir.File("db.index");
  const std::string packed = dir.File("db.dict.dz");
  const std::string plain = dir.File("db.dict");
  ASSERT_TRUE(test::WriteAllText(index, "word\tA\tG\n"));  // six bytes
  const auto content = [](const Loaded& loaded) {
    EXPECT_EQ(loaded.result, SourceLoadResult::Ok) << loaded.job.loadMessage;
    if (loaded.result != SourceLoadResult::Ok || !loaded.job.store.producer) return std::string();
    std::vector<uint8_t> out;
    EXPECT_TRUE(loaded.job.store.producer->Produce(loaded.job.store.entries.at(0), out));
    return std::string(out.begin(), out.end());
  };

  const Loaded neither = Load(index);
  EXPECT_EQ(neither.result, SourceLoadResult::SourceError);
  EXPECT_EQ(neither.job.loadMessage,
            "No data file: neither " + packed + " nor " + plain + " exists");

  ASSERT_TRUE(test::WriteAllText(plain, "plain!"));
  EXPECT_EQ(content(Load(index)), std::string("plain!\r\n\0", 9));
  EXPECT_EQ(content(Load(plain)), std::string("plain!\r\n\0", 9));
  ASSERT_TRUE(test::WriteAllBytes(packed, Gzip("packed")));
  EXPECT_EQ(content(Load(index)), std::string("packed\r\n\0", 9));
  EXPECT_EQ(content(Load(packed)), std::string("packed\r\n\0", 9));
  EXPECT_EQ(content(Load(plain)), std::string("packed\r\n\0", 9));

  ASSERT_TRUE(test::WriteAllText(packed, "not gzip"));
  const Loaded damaged = Load(index);
  EXPECT_EQ(damaged.result, SourceLoadResult::SourceError);
  EXPECT_EQ(damaged.job.loadMessage, "Not a gzip file: " + packed);

  ASSERT_EQ(std::remove(index.c_str()), 0);
  const Loaded noIndex = Load(plain);
  EXPECT_EQ(noIndex.result, SourceLoadResult::SourceError);
  EXPECT_EQ(noIndex.job.loadMessage, "Cannot open the index " + index);
}

TEST(DictdTextToHtml, BracesBecomeLinksBetweenEscapingAndLineBreaks) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"{a}", "<a href=\"entry://a\">a</a>"},
      {"x {two words} y", "x <a href=\"entry://two words\">two words</a> y"},
      {"{ \t spaced\n\tout  }", "<a href=\"entry://spaced out\">spaced out</a>"},
      {"{a\r\nb}", "<a href=\"entry://a b\">a b</a>"},
      {"{}", "{}"},
      {"{ \t }", "{ \t }"},
      {"{{a}}", "{<a href=\"entry://a\">a</a>}"},
      {"{a{b}", "{a<a href=\"entry://b\">b</a>"},
      {"}{a", "}{a"},
      {"{a}{b}", "<a href=\"entry://a\">a</a><a href=\"entry://b\">b</a>"},
      {"{R&D <x>}", "<a href=\"entry://R&amp;D &lt;x&gt;\">R&amp;D &lt;x&gt;</a>"},
      {"{\"q\"}", "<a href=\"entry://&quot;q&quot;\">\"q\"</a>"},
      {"\n\nline\n{end}\n \n", "line<br>\r\n<a href=\"entry://end\">end</a>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DictdTextToHtml(c.text), c.html) << c.text;
}

}  // namespace
}  // namespace qlx
