// The DSL reader: cards to keys and contents (headwords, the tag table, escapes, comments,
// links and media), the encodings, the header, and the bad input that fails or is reported.
#include "sources/dsl_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"
#include "format/content_producer.h"
#include "source_test_util.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::TempDir;

// A loaded DSL source: its entries in source order, key and content as UTF-8 (the content
// without the CR LF and NUL unit every stored content ends with).
template <class C>
struct DslLoad {
  // The job handed to LoadDictSource; after the load it also holds the title, the failure message
  // in loadMessage, the notes in loadNotes and the store of entries.
  BuildJob_T<C> job;
  // Overwritten by LoadDictSource's result; when it is not Ok, LoadDsl returns at once and keys
  // and contents stay empty.
  SourceLoadResult result = SourceLoadResult::Ok;
  // Parallel to contents: keys[i] and contents[i] come from the same stored entry, in the order of
  // store.entries.
  std::vector<std::string> keys;
  std::vector<std::string> contents;
};

// Strips the tail of three code units from a produced content and gives the rest as UTF-8. For
// char the tail is 3 bytes; for char16_t it is 6, so "ab" stored as 4 bytes plus 6 gives 10 bytes,
// and the loop reads i = 0 and 2 only.
template <class C>
std::string StoredText(const std::vector<uint8_t>& bytes) {
  const size_t tail = 3 * sizeof(C);  // CR, LF, NUL
  // EXPECT_GE only records a failure and goes on, so the early return keeps end() - tail from
  // moving before begin().
  EXPECT_GE(bytes.size(), tail);
  if (bytes.size() < tail) return {};
  if constexpr (sizeof(C) == 1) {
    return std::string(bytes.begin(), bytes.end() - tail);
  } else {
    std::u16string units;
    // Units are read little-endian, low byte first, and the loop stops as soon as the next unit
    // would reach into the tail.
    for (size_t i = 0; i + tail < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return Utf16ToUtf8(units);
  }
}

// Brings a key to UTF-8, so both twins are compared against the same expected strings.
template <class C>
std::string KeyText(std::basic_string_view<C> key) {
  if constexpr (sizeof(C) == 1) {
    return std::string(key);
  } else {
    return Utf16ToUtf8(key);
  }
}

// Writes the bytes to a temporary file, loads it as DSL with the twin's code page, then runs the
// store's producer on each entry so that the stored bytes can be compared as text.
template <class C = char>
DslLoad<C> LoadDsl(const std::string& bytes, const std::u16string& title = u"") {
  TempDir dir;
  DslLoad<C> load;
  load.job.sourcePath = dir.File("source.dsl");
  load.job.sourceFormat = kFormatDsl;
  load.job.codePage = test::kTwinCodePage<C>;
  // An empty title leaves the choice to the source's #NAME; a non-empty one wins over it, as
  // TitleOptionWinsOverNameAndFirstNameCounts shows.
  load.job.title = title;
  EXPECT_TRUE(test::WriteAllText(load.job.sourcePath, bytes));
  ConvertProgress progress;
  // An empty callback: the load reports no progress and cannot be cancelled.
  load.result = LoadDictSource(load.job, progress, ProgressCallbackFn{});
  if (load.result != SourceLoadResult::Ok) return load;
  for (const ZDBRecord_T<C>& entry : load.job.store.entries) {
    load.keys.push_back(KeyText<C>(entry.key));
    std::vector<uint8_t> stored;
    // Produce must succeed and give exactly contentSize bytes; StoredText then takes the tail off
    // that full content.
    EXPECT_TRUE(load.job.store.producer->Produce(entry, stored));
    EXPECT_EQ(stored.size(), entry.contentSize);
    load.contents.push_back(StoredText<C>(stored));
  }
  return load;
}

// Encodes UTF-8 as UTF-16LE bytes, led by the FF FE mark only when asked. "a" gives 61 00.
std::string Utf16Le(std::string_view utf8, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

// The big-endian twin of Utf16Le, always led by the FE FF mark; "a" gives 00 61.
std::string Utf16Be(std::string_view utf8) {
  std::string out = "\xFE\xFF";
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  return out;
}

// One card's body (after a headword line "w") and the content it must give.
struct BodyCase {
  // Becomes the test's name, so each case needs a distinct name made only of letters and digits.
  const char* name;
  // Everything after the headword line "w (x)": the lines of a single card.
  const char* body;
  // The content expected for both keys, without the stored tail; body lines are joined with CR LF.
  const char* html;
};

class DslBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DslBodyTest, GivesTheExpectedHtml) {
  const BodyCase& c = GetParam();
  // The headword "w (x)" gives two keys, "w x" and then "w", as the Optional headword case shows,
  // so every card yields two entries.
  const DslLoad<char> load = LoadDsl(std::string("w (x)\n") + c.body);
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  ASSERT_EQ(load.contents.size(), 2u);
  EXPECT_EQ(load.contents[0], c.html);
  EXPECT_EQ(load.contents[1], c.html);  // the alternate "w" copies the article
}

// Several cases trace the rules: a tag still open at a line end is closed there and opened again
// on the next body line; [m] without a digit gives a plain div; ~ becomes the main key "w x",
// while \~ stays a literal ~; a bracket that starts no known tag is written as &#91;.
INSTANTIATE_TEST_SUITE_P(
    Cards, DslBodyTest,
    ::testing::Values(
        BodyCase{"OneDivPerLine", "\tfirst\n  second  \n",
                 "<div>first</div>\r\n<div>second  </div>"},
        BodyCase{"Formatting", "\t[b]b[/b] [i]i[/i] [u]u[/u] [sup]2[/sup][sub]3[/sub]",
                 "<div><b>b</b> <i>i</i> <u>u</u> <sup>2</sup><sub>3</sub></div>"},
        BodyCase{"Colours", "\t[c]g[/c][c red]r[/c][C #0A0]h[/c][c x\";y]z[/c]",
                 "<div><span style=\"color:green\">g</span><span style=\"color:red\">r</span>"
                 "<span style=\"color:#0A0\">h</span><span style=\"color:green\">z</span></div>"},
        BodyCase{"Margins", "\t[m1]a[/m]\n\t[m]b\n [m9]c\n\td[m2]e",
                 "<div style=\"margin-left:1em\">a</div>\r\n<div>b</div>\r\n"
                 "<div style=\"margin-left:9em\">c</div>\r\n<div>de</div>"},
        BodyCase{"Zones",
                 "\t[ex]e[/ex] [com]c[/com] [trn]t[/trn] [p]n[/p] [t]ˈt[/t] [*]s[/*] [']a[/']",
                 "<div><span style=\"color:dimgray\">e</span> <i>c</i> <span>t</span> "
                 "<i style=\"color:green\">n</i> <span style=\"font-family:sans-serif\">ˈt</span> "
                 "<span>s</span> <span style=\"text-decoration:underline\">a</span></div>"},
        BodyCase{"TextOnlyTags", "\t[lang id=1033]en[/lang] [!trs]x[/!trs][br]y",
                 "<div>en x<br>y</div>"},
        BodyCase{"OpenTagsCloseAtLineEndAndOpenAgain", "\t[b]a [i]b\n\tc[/b] d[/i]\n\te",
                 "<div><b>a <i>b</i></b></div>\r\n<div><b><i>c</i></b><i> d</i></div>\r\n"
                 "<div>e</div>"},
        BodyCase{"StrayClosersDropped", "\tx[/b][/c][/ref][/m][/s]y", "<div>xy</div>"},
        BodyCase{"MisnestedTags", "\t[b][i]x[/b]y[/i]", "<div><b><i>x</i></b><i>y</i></div>"},
        BodyCase{"Links",
                 "\t<<next  word>> [ref]other[/ref] [ref dict=\"d\"]  a\tb [/ref] <<>> << x",
                 "<div><a href=\"entry://next word\">next word</a> "
                 "<a href=\"entry://other\">other</a> <a href=\"entry://a b\">a b</a>  "
                 "&lt;&lt; x</div>"},
        BodyCase{"LinkTextLosesItsTags", "\t[ref][b]bold[/b] <&>[/ref]",
                 "<div><a href=\"entry://bold &lt;&amp;&gt;\">bold &lt;&amp;&gt;</a></div>"},
        BodyCase{"Url", "\t[url]http://x.org/?a=1&b=\"2\"[/url]",
                 "<div><a href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">"
                 "http://x.org/?a=1&amp;b=\"2\"</a></div>"},
        BodyCase{"Media", "\t[s]a.PNG[/s] [s] b.wav [/s][s]c.mp4[/s][s]d.pdf[/s][s][/s]",
                 "<div><img src=\"a.PNG\"> <audio controls src=\"b.wav\"></audio>"
                 "<video controls src=\"c.mp4\"></video><a href=\"d.pdf\">d.pdf</a></div>"},
        BodyCase{"UnclosedMediaEndsWithTheLine", "\t[s]a.png\n\tb",
                 "<div><img src=\"a.png\"></div>\r\n<div>b</div>"},
        BodyCase{"TildeIsTheMainKey", "\t~, [b]~[/b], \\~, <<~>>",
                 "<div>w x, <b>w x</b>, ~, <a href=\"entry://w x\">w x</a></div>"},
        BodyCase{"Escapes", "\t\\[b\\] a\\\\b \\{\\} \\<\\> \\",
                 "<div>&#91;b] a\\b {} &lt;&gt; \\</div>"},
        BodyCase{"EscapedBlankKeepsAnEmptyLine", "\ta\n\t\\ \n\tb",
                 "<div>a</div>\r\n<div>&nbsp;</div>\r\n<div>b</div>"},
        BodyCase{"HtmlCharactersEscaped", "\t<b> & </> \"q\"",
                 "<div>&lt;b&gt; &amp; &lt;/&gt; \"q\"</div>"},
        BodyCase{"UnknownBracketsAreText", "\t[1] see [foo] and [b",
                 "<div>&#91;1] see &#91;foo] and &#91;b</div>"},
        // A bracket left of a dropped tag cannot make a tag with the text after it.
        BodyCase{"BracketsAroundADroppedTag", "\t[/[/ref]i] [[b]b]",
                 "<div>&#91;/i] &#91;<b>b]</b></div>"},
        BodyCase{"BracketsInALinkOrAFileName", "\t<<a[/r[b]ef]>> [s][[i]x].png[/s]",
                 "<div><a href=\"entry://a&#91;/ref]\">a&#91;/ref]</a> "
                 "<img src=\"&#91;x].png\"></div>"},
        BodyCase{"CommentsRemoved", "\ta{{ one }}b {{two}}\n\tc{{ spans\nlines }}d\n\t{{only}}\n",
                 "<div>ab </div>\r\n<div>cd</div>"},
        BodyCase{"EscapedBracesOpenNoComment", "\t\\{{x}}", "<div>{{x}}</div>"},
        BodyCase{"EmptyLinesInsideTheBodySkipped", "\ta\n\n \t \n\tb",
                 "<div>a</div>\r\n<div>b</div>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Headword lines to the keys of the entries they give, in order.
struct HeadwordCase {
  // The test's name, so it must be distinct and made only of letters and digits.
  const char* name;
  const char* source;
  // Keys in the order of the entries: for each card, its headword lines in turn, and for an
  // optional part the full key before the shorter one.
  std::vector<std::string> keys;
};

class DslHeadwordTest : public ::testing::TestWithParam<HeadwordCase> {};

TEST_P(DslHeadwordTest, GivesTheExpectedKeys) {
  const DslLoad<char> load = LoadDsl(GetParam().source);
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  EXPECT_EQ(load.keys, GetParam().keys);
}

// Traces: "{the }end{[i]}x{[/i]}" drops the braced parts from the key; "go (out)" gives "go out",
// then "go"; "(to) {be} (sure)" keeps only "to sure" because the key without its optional parts is
// empty; "a", "a", "A" gives a single "a" but keeps "A".
INSTANTIATE_TEST_SUITE_P(
    Cards, DslHeadwordTest,
    ::testing::Values(
        HeadwordCase{"SeveralLines", "a\nb\nc  d \n\tx\n", {"a", "b", "c d"}},
        HeadwordCase{"Unsorted", "{the }end{[i]}x{[/i]}\n\tx", {"endx"}},
        HeadwordCase{"Optional", "go (out)\n\tx", {"go out", "go"}},
        HeadwordCase{"OptionalAndUnsorted", "(to) {be} (sure)\n\tx", {"to sure"}},
        HeadwordCase{"OptionalInsideAWord", "colo(u)r\n\tx", {"colour", "color"}},
        HeadwordCase{"Escapes", "a\\{b\\}\\(c\\) \\\\ \\~\n\tx", {"a{b}(c) \\ ~"}},
        HeadwordCase{"RepeatsGiveNothing", "a\na\nA\n\tx", {"a", "A"}},
        HeadwordCase{
            "HashLineAfterTheFirstCardIsAHeadword", "#NAME \"t\"\na\n\tx\n#b\n\ty", {"a", "#b"}},
        HeadwordCase{"CardsInOrder", "b\n\tx\n\n\na\n\ty\nc\n\tz\n", {"b", "a", "c"}},
        HeadwordCase{"CommentSpanningLinesJoinsThem", "a{{x\ny}}b\n\tx\n{{c}}d\n\ty", {"ab", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The card's keys are "to sure" and an empty one; ~ still expands to the full key "to sure", so
// dropping the empty key does not change the content.
TEST(DslReader, OptionalPartWithoutMainKeyLeavesTheOtherKeysOrder) {
  const DslLoad<char> load = LoadDsl("(to) {be} (sure)\n\t~!");
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  ASSERT_EQ(load.contents.size(), 1u);  // the empty key is dropped
  EXPECT_EQ(load.contents[0], "<div>to sure!</div>");
}

// The same card in every encoding a DSL source comes in.
struct EncodingCase {
  // The test's name.
  const char* name;
  // The card kCard in one encoding, mark included when the case has one.
  std::string bytes;
};

class DslEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// The same card must give the same keys, the same content and the same title, whatever encoding it
// comes in.
TEST_P(DslEncodingTest, DecodesKeysTitleAndContents) {
  const DslLoad<char> load = LoadDsl(GetParam().bytes);
  ASSERT_EQ(load.result, SourceLoadResult::Ok) << load.job.loadMessage;
  EXPECT_EQ(load.keys, (std::vector<std::string>{"čaj", "чай"}));
  // Only the first content is checked: both keys belong to the same card and so to the same body.
  EXPECT_EQ(load.contents[0], "<div>thé – ć</div>");
  EXPECT_EQ(load.job.title, u"Čaj");
}

// Uses CR LF line ends and a header line, so every encoding must also handle #NAME and CR before
// LF.
const char kCard[] = "#NAME \"Čaj\"\r\nčaj\r\nчай\r\n\tthé – ć\r\n";

// The UTF-16LE case without a mark expects the reader to recognise UTF-16LE from its bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DslEncodingTest,
    ::testing::Values(EncodingCase{"Utf8", kCard},
                      EncodingCase{"Utf8Mark", std::string("\xEF\xBB\xBF") + kCard},
                      EncodingCase{"Utf16LeMark", Utf16Le(kCard, true)},
                      EncodingCase{"Utf16LeWithoutMark", Utf16Le(kCard, false)},
                      EncodingCase{"Utf16BeMark", Utf16Be(kCard)}),
    [](const auto& info) { return std::string(info.param.name); });

// #SOURCE_CODE_PAGE chooses a Windows code page for a source without a mark, wherever it
// stands in the header.
TEST(DslReader, SourceCodePageDecodesTheWholeSourceThroughIconv) {
  struct Case {
    const char* page;
    // Only the card is included; the loop adds the header in front of it.
    std::string bytes;  // the card "KEY\n\tBODY" in the code page
    const char* key;
    const char* body;
    // Taken from c.bytes.substr(0, 3): three bytes, which in these single-byte pages are three
    // characters.
    const char16_t* title;  // the first three characters of the key
  };
  // The page names are spelt in more than one case ("latin" here, "Latin" below), and each must be
  // accepted.
  const Case cases[] = {
      {"Cyrillic", "\xF7\xE0\xE9\n\t\xE7\xE5\xEB\xB8\xED\xFB\xE9", "чай", "зелёный", u"чай"},
      {"latin", "caf\xE9\n\t\x80 5, \x93q\x94", "café", "€ 5, “q”", u"caf"},
      {"EasternEuropean",
       "\xE8"
       "aj\n\t\x9A\xE1lek",
       "čaj", "šálek", u"čaj"},
  };
  for (const Case& c : cases) {
    // #NAME comes before #SOURCE_CODE_PAGE, yet its bytes must still be decoded with that page, so
    // the page counts for the whole source wherever it stands in the header.
    const std::string header = std::string("#NAME \"") + c.bytes.substr(0, 3) +
                               "\"\n#SOURCE_CODE_PAGE \"" + c.page + "\"\n";
    // The job's code page is the char twin's value, so any other decoding can only come from the
    // header line.
    const DslLoad<char> load = LoadDsl(header + c.bytes);
    ASSERT_EQ(load.result, SourceLoadResult::Ok) << c.page;
    EXPECT_EQ(load.keys, std::vector<std::string>{c.key}) << c.page;
    EXPECT_EQ(load.contents[0], std::string("<div>") + c.body + "</div>") << c.page;
    EXPECT_EQ(load.job.title, c.title) << c.page;
  }
  // A byte the code page lacks becomes U+FFFD and is counted.
  const DslLoad<char> load = LoadDsl("#SOURCE_CODE_PAGE \"Latin\"\na\n\t\x81");
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  EXPECT_EQ(load.contents[0], "<div>\xEF\xBF\xBD</div>");
  // The replaced byte gives exactly one note, not one per byte or per line.
  ASSERT_EQ(load.job.loadNotes.size(), 1u);
  // The note is matched by a substring only, so only these words are fixed.
  EXPECT_NE(load.job.loadNotes[0].find("replaced by U+FFFD"), std::string::npos);
}

TEST(DslReader, CodePageIsIgnoredBehindAMarkAndUnknownPagesAreReported) {
  // Behind a UTF-8 mark the page line is dropped: "чай" is read as UTF-8 and no note is added.
  const DslLoad<char> marked = LoadDsl("\xEF\xBB\xBF#SOURCE_CODE_PAGE \"Cyrillic\"\nчай\n\tx");
  ASSERT_EQ(marked.result, SourceLoadResult::Ok);
  EXPECT_EQ(marked.keys, std::vector<std::string>{"чай"});
  EXPECT_TRUE(marked.job.loadNotes.empty());

  // An unsupported page gives a note naming the line, and the source is read as UTF-8, so "α"
  // still comes through.
  const DslLoad<char> unknown = LoadDsl("#SOURCE_CODE_PAGE \"Greek\"\nα\n\tx");
  ASSERT_EQ(unknown.result, SourceLoadResult::Ok);
  EXPECT_EQ(unknown.keys, std::vector<std::string>{"α"});
  EXPECT_EQ(unknown.job.loadNotes,
            std::vector<std::string>{"#SOURCE_CODE_PAGE at line 1 names a code page that is "
                                     "not supported; the source is read as UTF-8"});
}

// Loads into the char16_t twin: the surrogate reaches the reader as a code unit and is replaced
// while the content is decoded.
TEST(DslReader, Utf16UnpairedSurrogateIsReplacedAndCounted) {
  std::string bytes = Utf16Le("a\n\tx", true);
  // D800 written little-endian, between "x" and "y" of the body line.
  bytes += std::string("\x00\xD8", 2);  // a high surrogate without its low half
  bytes += Utf16Le("y", false);
  const DslLoad<char16_t> load = LoadDsl<char16_t>(bytes);
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  EXPECT_EQ(load.contents[0], "<div>x\xEF\xBF\xBDy</div>");
  ASSERT_EQ(load.job.loadNotes.size(), 1u);
  EXPECT_NE(load.job.loadNotes[0].find("the first is a content at line 1"), std::string::npos);
}

// With two #NAME lines the first one wins; a title given in the job wins over both; a #NAME
// without quotes takes its words with the blanks around them trimmed.
TEST(DslReader, TitleOptionWinsOverNameAndFirstNameCounts) {
  const std::string source =
      "#NAME \"First\"\n#NAME \"Second\"\n#INDEX_LANGUAGE \"English\"\na\n\tx";
  EXPECT_EQ(LoadDsl(source).job.title, u"First");
  EXPECT_EQ(LoadDsl(source, u"Given").job.title, u"Given");
  EXPECT_EQ(LoadDsl("#NAME  Bare words \na\n\tx").job.title, u"Bare words");
}

TEST(DslReader, ReportsWhatItSkipsAndGoesOn) {
  const DslLoad<char> load = LoadDsl(
      "#INCLUDE \"other.dsl\"\n"
      "\torphan one\n"
      "\n"
      "\torphan two\n"
      "bare\n"
      "\n"
      "full\n"
      "\tbody\n"
      "last\n");
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  EXPECT_EQ(load.keys, (std::vector<std::string>{"bare", "full", "last"}));
  // The empty contents come out as "" because StoredText removes only the tail.
  EXPECT_EQ(load.contents, (std::vector<std::string>{"", "<div>body</div>", ""}));
  EXPECT_EQ(load.job.loadNotes,
            (std::vector<std::string>{
                "#INCLUDE at line 1 is not supported: the file it names was not read",
                "2 body lines before the first headword were skipped; the first is line 2",
                "2 cards without body lines got an empty content; the first is at line 5"}));
}

TEST(DslReader, UnclosedCommentRunsToTheEndAndIsReported) {
  const DslLoad<char> load = LoadDsl("a\n\tx {{ open\n\ty\nb\n\tz\n");
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  EXPECT_EQ(load.keys, std::vector<std::string>{"a"});
  EXPECT_EQ(load.contents, std::vector<std::string>{"<div>x </div>"});
  EXPECT_EQ(load.job.loadNotes,
            std::vector<std::string>{"A {{ comment opened at line 2 is not closed: the rest of "
                                     "the source was read as a comment"});
}

// Each source must fail with SourceError, and the message must name the file and, where there is
// one, the line.
TEST(DslReader, FailuresNameTheFileAndTheLine) {
  struct Case {
    std::string bytes;
    std::string message;  // after the path, or before it when it starts with "@"
  };
  const Case cases[] = {
      {"", "The source file @ is empty"},
      {"#NAME \"x\"\n\n\tbody\n{{ just a comment }}\n",
       "No card in @: none of its 4 lines is a headword line"},
      {Utf16Le("\n", true), "No card in @: none of its 1 lines is a headword line"},
      {"a\n\t" + std::string(17 << 20, 'x') + "\n", "Line 2 of @ is longer than 16 MiB"},
      {"h\n\tx\na\n\t{{" + std::string(9 << 20, 'x') + "\n" + std::string(9 << 20, 'x'),
       "The card at line 3 of @ is longer than 16 MiB"},
  };
  for (const Case& c : cases) {
    const DslLoad<char> load = LoadDsl(c.bytes);
    std::string expected = c.message;
    // Every message has one '@', which is replaced by the job's source path before the comparison.
    expected.replace(expected.find('@'), 1, load.job.sourcePath);
    EXPECT_EQ(load.result, SourceLoadResult::SourceError) << c.message;
    EXPECT_EQ(load.job.loadMessage, expected);
  }
}

// The reader reads its line ends by the code unit: in UTF-16 the byte 0A inside a character
// (U+0A0D, U+010A) is no line end, nor is a 0A 00 pair that straddles two characters.
TYPED_TEST_SUITE(DslTwinTest, test::Twins);
// Empty fixture: the tests are typed over test::Twins, so each one runs for both unit sizes.
template <class C>
class DslTwinTest : public ::testing::Test {};

TYPED_TEST(DslTwinTest, Utf16LineEndsAreWholeUnits) {
  // In UTF-16LE, U+0A0D is 0D 0A and U+010A is 0A 01; U+0A0A followed by U+0100 gives 0A 0A 00 01,
  // whose middle 0A 00 straddles the two. The last body line ends with a lone CR and no LF, and
  // still gives "b".
  const std::string card = "\u0a0d\u010a\n\t\u0a0a\u0100x\r\n\tb\r";
  // The char twin must give the same UTF-8 keys and contents from this UTF-16 source as the
  // char16_t twin.
  const DslLoad<TypeParam> le = LoadDsl<TypeParam>(Utf16Le(card, true));
  ASSERT_EQ(le.result, SourceLoadResult::Ok) << le.job.loadMessage;
  EXPECT_EQ(le.keys, std::vector<std::string>{"\u0a0d\u010a"});
  EXPECT_EQ(le.contents, std::vector<std::string>{"<div>\u0a0a\u0100x</div>\r\n<div>b</div>"});
  // Big-endian swaps each pair of bytes, so the bytes that look like line ends fall elsewhere, yet
  // the result must be the same.
  const DslLoad<TypeParam> be = LoadDsl<TypeParam>(Utf16Be(card));
  EXPECT_EQ(be.keys, le.keys);
  EXPECT_EQ(be.contents, le.contents);
}

// Each card "w<i> (x)" gives two keys, so 3000 cards give 6000 entries, and index 4001 is card
// 2000's second key "w2000". Its first body line holds 2000 % 700 = 600 'a's after [b]; the bold
// still open there is opened again on the [m1] line, where ~ becomes "w2000 x".
TYPED_TEST(DslTwinTest, LargeSourceGivesEveryCardInBothTwins) {
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source.append("w").append(std::to_string(i)).append(" (x)\n\t[b]");
    source.append(i % 700, 'a').append("\n\t[m1]~\n");
  }
  const DslLoad<TypeParam> load = LoadDsl<TypeParam>(Utf16Le(source, true));
  ASSERT_EQ(load.result, SourceLoadResult::Ok);
  ASSERT_EQ(load.keys.size(), 6000u);
  EXPECT_EQ(load.keys[4001], "w2000");
  EXPECT_EQ(load.contents[4001],
            "<div><b>" + std::string(2000 % 700, 'a') +
                "</b></div>\r\n<div style=\"margin-left:1em\"><b>w2000 x</b></div>");
}

}  // namespace
}  // namespace qlx
