// The StarDict reader: builds equal to the HTML text format's build of the equivalent text (a
// cut of a real dictionary and a hand-made one with synonyms, shared records and 64-bit
// offsets), the fields of a record by type, the .ifo's values, and a failure naming the file
// and the word for every kind of bad input.
#include "sources/stardict_reader.h"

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
  return std::string(QLX_TEST_DATA_DIR) + "/stardict/" + name;
}

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadAllBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes the low `bytes` bytes of value, most significant first, and drops any higher bytes. For
// example, BigEndian(258, 4) gives 00 00 01 02. The unsigned counter runs from bytes-1 down to 0
// because `i-- > 0` tests before it decrements, so it never wraps inside the body.
std::string BigEndian(uint64_t value, size_t bytes) {
  std::string out;
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// One .idx record; `offsetBits` 32 or 64.
std::string IdxRecord(const std::string& word, uint64_t offset, uint32_t size,
                      int offsetBits = 32) {
  // The record is the word, a NUL, the offset in offsetBits/8 bytes (4 or 8), then a 4-byte size.
  // For example, IdxRecord("one", 0, 2) is 3 + 1 + 4 + 4 = 12 bytes.
  return word + '\0' + BigEndian(offset, offsetBits / 8) + BigEndian(size, 4);
}
// The 4-byte index counts .idx words from 0. The loader's messages count them from 1, so index 2
// is reported as "word 3".
std::string SynRecord(const std::string& word, uint32_t index) {
  return word + '\0' + BigEndian(index, 4);
}
// A field of a record without sametypesequence: type, then text and NUL, or size and bytes.
std::string TextField(char type, const std::string& text) { return type + text + '\0'; }
// The 4-byte length bounds the bytes instead of a terminator, so the bytes may hold NULs, as kR1's
// "ab\0c" does.
std::string BinaryField(char type, const std::string& bytes) {
  return type + BigEndian(bytes.size(), 4) + bytes;
}

// MAX_WBITS + 16 asks zlib for a gzip wrapper rather than a zlib one. Sizing the buffer with
// deflateBound lets a single Z_FINISH call finish the stream, which is then cut to total_out.
// Failures show up as gtest expectations, not as a bad return value.
std::string Gzip(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A dictionary NAME.* in `dir`: each file given; an empty string leaves a file out.
struct Files {
  // There is one string per file ending, holding that file's bytes. WriteDictionary writes only
  // the non-empty ones.
  std::string ifo, idx, idxGz, dict, dictDz, syn;
};
// Returns the .ifo path, because the loader takes that path and finds the other files beside it
// under the same NAME.
std::string WriteDictionary(const test::TempDir& dir, const Files& files,
                            const std::string& name = "dic") {
  const auto put = [&](const std::string& ending, const std::string& bytes) {
    const std::string path = dir.File(name + ending);
    // Deletes the file first, so a file written by an earlier case in the same TempDir is gone
    // when the next case leaves that file out. A failed removal of an absent file is ignored.
    std::remove(path.c_str());
    if (!bytes.empty()) {
      EXPECT_TRUE(test::WriteAllText(path, bytes));
    }
  };
  put(".ifo", files.ifo);
  put(".idx", files.idx);
  put(".idx.gz", files.idxGz);
  put(".dict", files.dict);
  put(".dict.dz", files.dictDz);
  put(".syn", files.syn);
  return dir.File(name + ".ifo");
}

// Holds the job after loading and the loader's result code. On failure the job carries
// loadMessage; on success it carries the store's entries.
struct Loaded {
  BuildJob_T<char> job;
  SourceLoadResult result = SourceLoadResult::Ok;
};
// Loads through LoadDictSource with code page 65001 (UTF-8) and a default-constructed progress
// callback. An empty title or description lets the .ifo supply it, while a non-empty one is kept,
// as the .ifo test checks.
Loaded Load(const std::string& source, const std::u16string& title = u"",
            const std::u16string& description = u"") {
  Loaded loaded;
  loaded.job.sourcePath = source;
  loaded.job.sourceFormat = kFormatStarDict;
  loaded.job.codePage = 65001;
  loaded.job.title = title;
  loaded.job.description = description;
  ConvertProgress progress;
  loaded.result = LoadDictSource(loaded.job, progress, ProgressCallbackFn());
  return loaded;
}

// Each build test runs once per entry of test::kModes, which selects UTF-16 output and whether
// alternates are linked.
class StarDictBuild : public ::testing::TestWithParam<Mode> {
 protected:
  BuildOptions Options() const {
    BuildOptions options;
    options.utf16 = GetParam().utf16;
    options.linkAlternates = GetParam().link;
    return options;
  }
  test::TempDir dir;
};

// 40 records of a Czech dictionary of foreign words: sametypesequence=g, data in dictzip.
TEST_P(StarDictBuild, CzechCutEqualsItsEquivalentText) {
  BuildOptions options = Options();
  const test::Built built = test::BuildSource(Fixture("czech-cizi.ifo"), kFormatStarDict,
                                              dir.File("stardict.qlx"), options);
  ASSERT_EQ(built.verdict, BuildVerdict::Succeeded) << built.log;
  // The title is set only after the StarDict build, which takes it from the .ifo. The text-format
  // build must be given it to produce identical bytes.
  options.title = u"Slovn\u00EDk ciz\u00EDch slov";  // the .ifo's bookname
  EXPECT_EQ(built.bytes,
            test::BuildEquivalent(dir, FileText(Fixture("czech-cizi.equivalent.txt")), options));
}

// Records with a type byte before each field (no sametypesequence), 64-bit offsets, the
// index gzipped:
//   R0 m, h                     alpha, and Alpha (.idx 4), first, ALPHA (.syn) share it
//   R1 W (binary), g with spans beta
//   R2 r, k (unknown), x        gamma, and g (.syn)
//   R3 t, empty                 delta: an empty content
// The .syn's "alpha" repeats its group's headword and gives nothing.
const std::string kR0 = TextField('m', "plain <text>\n") + TextField('h', "<b>bold</b>\r\nline");
const std::string kR1 =
    BinaryField('W', std::string("ab\0c", 4)) +
    TextField('g', "<span foreground=\"red\">hot</span>\n<span size=\"9\" foreground=\"#00f\">x");
const std::string kR2 = TextField('r', "img:pic.PNG\nsnd:a&b.ogg\n\nplain.txt") +
                        TextField('k', "unknown") + TextField('x', "<k>x</k>\ntext\n");
const std::string kR3 = TextField('t', "");

Files HandMade() {
  const uint64_t r1 = kR0.size(), r2 = r1 + kR1.size(), r3 = r2 + kR2.size();
  Files files;
  // wordcount=5 matches the five .idx records and synwordcount=4 the four .syn records.
  // idxoffsetbits=64 makes every .idx offset 8 bytes.
  files.ifo =
      "StarDict's dict ifo file\nversion=3.0.0\nwordcount=5\nsynwordcount=4\n"
      "idxoffsetbits=64\nbookname=Hand made\ndescription=For <b>tests</b>\n";
  // "Alpha" repeats R0's offset and size, so two .idx words point at one record.
  files.idxGz =
      Gzip(IdxRecord("alpha", 0, kR0.size(), 64) + IdxRecord("beta", r1, kR1.size(), 64) +
           IdxRecord("gamma", r2, kR2.size(), 64) + IdxRecord("Alpha", 0, kR0.size(), 64) +
           IdxRecord("delta", r3, kR3.size(), 64));
  files.dict = kR0 + kR1 + kR2 + kR3;
  // The synonyms resolve as follows: "first" points to 0 (alpha), "ALPHA" to 3 (Alpha, which
  // shares R0), "alpha" to 0 (its own headword), and "g" to 2 (gamma).
  files.syn =
      SynRecord("first", 0) + SynRecord("ALPHA", 3) + SynRecord("alpha", 0) + SynRecord("g", 2);
  return files;
}

// Gives the HTML each record must render to. With linking, each word whose record is already shown
// under an earlier headword becomes a link to that headword instead of a copy. The W and k fields
// render to nothing, and delta's empty t field gives an empty content.
std::string HandMadeEquivalent(bool link) {
  // The m text is escaped, and only one <br>\r\n stands between it and the h field even though the
  // m text ends in a newline. The h field is kept verbatim, including its own \r\n.
  const std::string r0 = "plain &lt;text&gt;<br>\r\n<b>bold</b>\r\nline";
  // In the r field, img: and snd: lines become img and audio tags, the blank line gives nothing,
  // and a bare name becomes a link. The x field's <k> becomes <div><b>.
  const std::string r2 =
      "<img src=\"pic.PNG\">\r\n<audio controls src=\"a&amp;b.ogg\"></audio>\r\n"
      "<a href=\"plain.txt\">plain.txt</a><br>\r\n<div><b>x</b></div>\r\ntext";
  const std::string alpha = link ? "<a href=\"entry://alpha\">alpha</a>" : r0;
  const std::string gamma = link ? "<a href=\"entry://gamma\">gamma</a>" : r2;
  return Entry("alpha", r0) +
         Entry("beta",
               "<span style=\"color:red\">hot</span><br>\r\n"
               "<span size=\"9\" style=\"color:#00f\">x") +
         Entry("gamma", r2) + Entry("Alpha", alpha) + Entry("delta", "") + Entry("first", alpha) +
         Entry("ALPHA", alpha) + Entry("g", gamma);
}

TEST_P(StarDictBuild, HandMadeDictionaryEqualsItsEquivalentText) {
  const std::string source = WriteDictionary(dir, HandMade());
  BuildOptions options = Options();
  const test::Built built =
      test::BuildSource(source, kFormatStarDict, dir.File("stardict.qlx"), options);
  ASSERT_EQ(built.verdict, BuildVerdict::Succeeded) << built.log;
  // The two fields left out are R1's binary W field and R2's k field of unknown type.
  EXPECT_NE(built.log.find("2 fields of types that cannot be shown were left out\r\n"),
            std::string::npos)
      << built.log;
  options.title = u"Hand made";
  options.description = u"For <b>tests</b>";
  EXPECT_EQ(built.bytes, test::BuildEquivalent(dir, HandMadeEquivalent(GetParam().link), options));
}

// test::ModeName names each instantiation after its mode.
INSTANTIATE_TEST_SUITE_P(Modes, StarDictBuild, ::testing::ValuesIn(test::kModes), test::ModeName);

// The sequence argument is the sametypesequence, and an empty one means every field begins with
// its own type byte. The call returns false when the record cannot be parsed. skippedFields counts
// the binary fields and the fields of unknown type.
TEST(StarDictRecordToHtml, FieldsByTypeJoinedByLineBreaks) {
  struct Case {
    const char* what;
    std::string record;
    const char* sequence;
    const char* html;
    size_t skipped;
    bool fits = true;
  };
  // This is the 4-byte size 2 for a sized field in a sequence. With "Wm", "xy" is taken as the W
  // field and the rest, "def", as the m field.
  const std::string two = BigEndian(2, 4);
  const Case cases[] = {
      {"last field of a sequence is the rest", std::string("a\0b", 3), "m", "ab", 0},
      {"sequence of text fields", std::string("ipa\0def", 7), "tm", "ipa<br>\r\ndef", 0},
      {"binary field in a sequence", two + "xydef", "Wm", "def", 1},
      {"binary last field", std::string("def\0\x01\x02", 6), "mP", "def", 1},
      {"empty fields left out", std::string("\0\n\n", 3), "ml", "", 0},
      {"l and y are text", std::string("<a>\0b&c", 7), "ly", "&lt;a&gt;<br>\r\nb&amp;c", 0},
      {"field without its NUL", "no nul", "tm", "", 0, false},
      {"binary size past the record", std::string("\0\0\0\x09", 4) + "ab", "Wm", "", 0, false},
      {"typed fields", TextField('m', "a") + TextField('t', "b"), "", "a<br>\r\nb", 0},
      {"typed field without its NUL", "ma", "", "", 0, false},
      {"cut binary size", std::string("W\0\0", 3), "", "", 0, false},
      {"type byte that is no letter", TextField('1', "x") + TextField('m', "y"), "", "y", 1},
      {"unknown lower-case type", TextField('z', "x"), "", "", 1},
      {"empty record", "", "", "", 0},
      {"upper-case span tag and others kept",
       TextField('g',
                 "<SPAN foreground=\"a\">1</SPAN><spanx foreground=\"b\"><span> foreground=\"c\""),
       "", "<SPAN foreground=\"a\">1</SPAN><spanx foreground=\"b\"><span> foreground=\"c\"", 0},
      {"span tag ended by a slash, quotes kept apart",
       TextField('g', "<span/ foreground='d' foreground=\"e\" x foreground=\"\">"), "",
       "<span/ foreground='d' style=\"color:e\" x style=\"color:\">", 0},
      {"resource without type and empty name", TextField('r', "a.mp4\ntype:"), "",
       "<video controls src=\"a.mp4\"></video>\r\n<a href=\"\"></a>", 0},
  };
  for (const Case& c : cases) {
    // The "stale" text is replaced, not appended to, in every case that fits, since html is
    // compared whole.
    std::string html = "stale";
    ConvertNotes notes;
    EXPECT_EQ(StarDictRecordToHtml(c.record, c.sequence, html, notes), c.fits) << c.what;
    if (c.fits) {
      EXPECT_EQ(html, c.html) << c.what;
    }
    EXPECT_EQ(notes.skippedFields, c.skipped) << c.what;
    // No case's text holds bytes that are invalid UTF-8, so nothing is replaced.
    EXPECT_FALSE(notes.replacedBytes) << c.what;
  }
  std::string html;
  ConvertNotes notes;
  // The lone byte 0xE9 after "caf" is not valid UTF-8 and becomes U+FFFD (EF BF BD). The W field's
  // 0xFF bytes are skipped without being decoded.
  EXPECT_TRUE(StarDictRecordToHtml(TextField('m', "caf\xE9") + BinaryField('W', "\xFF\xFF"), "",
                                   html, notes));
  EXPECT_EQ(html, "caf\xEF\xBF\xBD");
  EXPECT_TRUE(notes.replacedBytes);  // the text field's byte; the binary field is not decoded
}

// The .ifo: a byte-order mark, keys and values trimmed of blanks and CR, lines without "="
// ignored, a repeated key's last value; bookname and description unless the options give them.
TEST(StarDictReader, IfoGivesTitleAndDescriptionUnlessTheOptionsDo) {
  // The .ifo has a byte-order mark, a padded first line, CRLF endings, wordcount given twice (the
  // last value, 1, matches the one record), a line without "=", and a second bookname whose value
  // holds "=". That value is split at the first "=" and trimmed.
  test::TempDir dir;
  Files files;
  files.ifo =
      "\xEF\xBB\xBF StarDict's dict ifo file \r\n"
      "wordcount=9\n  wordcount  =  1 \r\nno equals sign\n"
      "bookname=First\nbookname= Title = with equals \ndescription=A <i>book</i>\n"
      "sametypesequence=m\n";
  // sametypesequence=m makes the whole 4-byte record "text" a single m field, with no type byte or
  // NUL.
  files.idx = IdxRecord("word", 0, 4);
  files.dict = "text";
  const std::string source = WriteDictionary(dir, files);
  const Loaded loaded = Load(source);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok) << loaded.job.loadMessage;
  EXPECT_EQ(loaded.job.title, u"Title = with equals");
  EXPECT_EQ(loaded.job.description, u"A <i>book</i>");
  EXPECT_EQ(loaded.job.store.entries.size(), 1u);
  // A title and description given in the options win over the .ifo's.
  const Loaded given = Load(source, u"Mine", u"Described");
  EXPECT_EQ(given.job.title, u"Mine");
  EXPECT_EQ(given.job.description, u"Described");
}

// .idx is read before .idx.gz and .dict.dz before .dict.
TEST(StarDictReader, ChoosesAmongTheFilesBesideTheIfo) {
  test::TempDir dir;
  Files files;
  files.ifo = "StarDict's dict ifo file\nwordcount=1\nsametypesequence=m\n";
  // Each pair of files holds different words or bytes, so the key shows which index was read.
  files.idx = IdxRecord("plain", 0, 4);
  files.idxGz = Gzip(IdxRecord("packed", 0, 4));
  files.dict = "dict";
  files.dictDz = Gzip("dict.dz");
  Loaded loaded = Load(WriteDictionary(dir, files));
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok) << loaded.job.loadMessage;
  ASSERT_EQ(loaded.job.store.entries.size(), 1u);
  EXPECT_EQ(loaded.job.store.entries[0].key, "plain");
  std::vector<uint8_t> content;
  ASSERT_TRUE(loaded.job.store.producer->Produce(loaded.job.store.entries[0], content));
  // The produced content is the record's 4 bytes followed by CRLF and a NUL.
  EXPECT_EQ(std::string(content.begin(), content.end()), std::string("dict\r\n\0", 7));

  // With .idx cleared, WriteDictionary deletes the file, so the loader falls back to .idx.gz.
  files.idx.clear();
  loaded = Load(WriteDictionary(dir, files));
  ASSERT_EQ(loaded.job.store.entries.size(), 1u);
  EXPECT_EQ(loaded.job.store.entries[0].key, "packed");
}

TEST(StarDictReader, EachBadInputFailsNamingTheFileAndTheWord) {
  Files good;
  // The good dictionary has two words, and each record is a 2-byte typed m field holding just 'm'
  // and a NUL, with no sametypesequence.
  good.ifo = "StarDict's dict ifo file\nwordcount=2\n";
  good.idx = IdxRecord("one", 0, 2) + IdxRecord("two", 2, 2);
  good.dict = TextField('m', "") + TextField('m', "");
  struct Case {
    const char* what;
    Files files;
    const char* message;  // P stands for the dictionary's path without its ending
  };
  // Copies the good files and applies one change, so each case fails for one reason only.
  const auto with = [&good](auto change) {
    Files files = good;
    change(files);
    return files;
  };
  const Case cases[] = {
      {"first line", with([](Files& f) { f.ifo = "StarDict dict ifo file\nwordcount=2\n"; }),
       "The first line of P.ifo is not \"StarDict's dict ifo file\""},
      {"no wordcount", with([](Files& f) { f.ifo = "StarDict's dict ifo file\nbookname=x\n"; }),
       "No wordcount in P.ifo"},
      {"wordcount too large",
       with([](Files& f) { f.ifo = "StarDict's dict ifo file\nwordcount=4294967296\n"; }),
       "wordcount=4294967296 in P.ifo is not a number from 0 to 4294967295"},
      {"wordcount negative",
       with([](Files& f) { f.ifo = "StarDict's dict ifo file\nwordcount=-2"; }),
       "wordcount=-2 in P.ifo is not a number from 0 to 4294967295"},
      {"offset bits", with([](Files& f) { f.ifo += "idxoffsetbits=48\n"; }),
       "idxoffsetbits=48 in P.ifo is neither 32 nor 64"},
      {"syn without synwordcount", with([](Files& f) { f.syn = SynRecord("s", 0); }),
       "No synwordcount in P.ifo"},
      {"no index", with([](Files& f) { f.idx.clear(); }), "Neither P.idx nor P.idx.gz exists"},
      {"damaged gzipped index", with([](Files& f) {
         f.idx.clear();
         f.idxGz = "\x1F\x8B\x08";
       }),
       "Damaged gzip or dictzip header in P.idx.gz"},
      {"no data", with([](Files& f) { f.dict.clear(); }), "Neither P.dict.dz nor P.dict exists"},
      {"fewer records", with([](Files& f) { f.ifo += "wordcount=3\n"; }),
       "P.idx holds 2 words, but wordcount in P.ifo is 3"},
      {"more records", with([](Files& f) { f.ifo += "wordcount=1\n"; }),
       "P.idx holds 2 words, but wordcount in P.ifo is 1"},
      {"record without NUL", with([](Files& f) { f.idx += "three"; }),
       "Record 3 of P.idx is cut short by the end of the file"},
      {"record cut in its numbers", with([](Files& f) { f.idx.resize(f.idx.size() - 1); }),
       "Record 2 of P.idx is cut short by the end of the file"},
      {"record past the data",
       with([](Files& f) { f.idx = IdxRecord("one", 0, 2) + IdxRecord("tw\xC3\xB6", 3, 2); }),
       "The record of \"tw\xC3\xB6\" (word 2 of P.idx) ends past the end of P.dict"},
      {"64-bit offset past the data", with([](Files& f) {
         f.ifo += "idxoffsetbits=64\n";
         // The offset 2^32 needs all 8 bytes. Its low 32 bits alone would be 0, which gives a
         // record that fits.
         f.idx = IdxRecord("one", 0, 2, 64) + IdxRecord("two", uint64_t{1} << 32, 2, 64);
       }),
       "The record of \"two\" (word 2 of P.idx) ends past the end of P.dict"},
      {"synonym index", with([](Files& f) {
         f.ifo += "synwordcount=2\n";
         // Index 2 names the third word, but there are only two.
         f.syn = SynRecord("s", 1) + SynRecord("t", 2);
       }),
       "The synonym \"t\" (word 2 of P.syn) names word 3, but P.idx holds 2"},
      {"synonym count", with([](Files& f) {
         f.ifo += "synwordcount=2\n";
         f.syn = SynRecord("s", 1);
       }),
       "P.syn holds 1 words, but synwordcount in P.ifo is 2"},
      {"field past its record", with([](Files& f) { f.dict = TextField('m', "") + "mx"; }),
       "A field of the record of \"two\" (word 2 of P.idx) runs past the end of the record"},
      {"sized field past its record", with([](Files& f) {
         f.ifo += "sametypesequence=Wm\n";
         // The .dict is two 4-byte sizes, 1 and 5. "one" (0..6) reads W of size 1 and then m.
         // "two" (4..8) reads W of size 5 with no bytes left.
         f.dict = BigEndian(1, 4) + BigEndian(5, 4);
         f.idx = IdxRecord("one", 0, 6) + IdxRecord("two", 4, 4);
       }),
       "A field of the record of \"two\" (word 2 of P.idx) runs past the end of the record"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string source = WriteDictionary(dir, c.files);
    const Loaded loaded = Load(source);
    std::string message = c.message;
    // Only the "P" is replaced, so the "." and the ending stay after the directory path. The loop
    // repeats for every occurrence.
    for (size_t at; (at = message.find("P.")) != std::string::npos;)
      message.replace(at, 1, dir.File("dic"));
    EXPECT_EQ(loaded.result, SourceLoadResult::SourceError) << c.what;
    EXPECT_EQ(loaded.job.loadMessage, message) << c.what;
  }
}

// A failed build leaves no output file and keeps an earlier one.
TEST(StarDictReader, AFailedBuildLeavesTheEarlierFile) {
  test::TempDir dir;
  Files files;
  // The record claims 3 bytes at offset 0, but the .dict holds 2, so loading fails.
  files.ifo = "StarDict's dict ifo file\nwordcount=1\n";
  files.idx = IdxRecord("word", 0, 3);
  files.dict = "mx";
  const std::string source = WriteDictionary(dir, files);
  const std::string target = dir.File("out.qlx");
  // The first pass starts with no target file, and the second starts with an earlier "good"
  // target.
  for (const bool earlier : {false, true}) {
    if (earlier) {
      ASSERT_TRUE(test::WriteAllText(target, "good"));
    }
    const test::Built built = test::BuildSource(source, kFormatStarDict, target, BuildOptions{});
    // NoVerdict is expected because the build stops while loading the source, before any verdict.
    EXPECT_EQ(built.verdict, BuildVerdict::NoVerdict);
    EXPECT_EQ(built.log, "Begining loading source file...\r\nThe record of \"word\" (word 1 of " +
                             dir.File("dic.idx") + ") ends past the end of " +
                             dir.File("dic.dict") +
                             "\r\nFailed to load source file, process cancelled\r\n");
    // The output is no bytes when there was no earlier file, and the earlier file's unchanged
    // bytes otherwise.
    const std::vector<uint8_t> left =
        earlier ? std::vector<uint8_t>{'g', 'o', 'o', 'd'} : std::vector<uint8_t>{};
    EXPECT_EQ(built.bytes, left);
  }
}

}  // namespace
}  // namespace qlx
