// The text rules of the converted sources: headword normalisation, text to HTML, HTML text,
// media markup and entry links, the cleaning step both conversions start with (its quick path
// for texts without NUL and CR, and the full one), and HTML escaping.
#include "sources/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(NormaliseHeadword, MakesEachBlankRunOneBlankAndTrims) {
  const TextCase cases[] = {
      {"apple", "apple"},
      {"  a \t\r\n b  ", "a b"},
      {std::string("a\0b", 3), "ab"},
      {std::string("a \0 b", 5), "a b"},  // the NUL goes first, then the blanks join
      {" \t\n", ""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(NormaliseHeadword(c.input), c.expected) << c.input;
}

TEST(TextToHtml, CleansEscapesAndBreaksLines) {
  const TextCase cases[] = {
      {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d \"e\""},
      {"\n\r\nline1\r\nline2\rline3\n", "line1<br>\r\nline2<br>\r\nline3"},
      {"text \t\n \n", "text"},
      {std::string("a\r\0\nb", 5), "a<br>\r\nb"},  // CR NUL LF is one line break
      {"a\n\n\nb", "a<br>\r\n<br>\r\n<br>\r\nb"},
      {"  lead", "  lead"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TextToHtml(c.input), c.expected) << c.input;
}

TEST(HtmlText, KeepsMarkupAndMakesLineBreaksCrLf) {
  const TextCase cases[] = {
      {"<b>a</b> &amp;\nb", "<b>a</b> &amp;\r\nb"},
      {"\n\na\r\n\r\nb\n\n", "a\r\n\r\nb"},
      {std::string("x\0y", 3), "xy"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(HtmlText(c.input), c.expected) << c.input;
}

TEST(MediaMarkup, ChoosesTheElementByTheExtensionInAnyCase) {
  const TextCase cases[] = {
      {"cat.PNG", "<img src=\"cat.PNG\">"},
      {"a/b.jpeg", "<img src=\"a/b.jpeg\">"},
      {"say.Mp3", "<audio controls src=\"say.Mp3\"></audio>"},
      {"s.opus", "<audio controls src=\"s.opus\"></audio>"},
      {"clip.webm", "<video controls src=\"clip.webm\"></video>"},
      {"notes.pdf", "<a href=\"notes.pdf\">notes.pdf</a>"},
      {"noext", "<a href=\"noext\">noext</a>"},
      {"dir.png/file", "<a href=\"dir.png/file\">dir.png/file</a>"},
      {"a\"&<b>.gif", "<img src=\"a&quot;&amp;&lt;b&gt;.gif\">"},
      {"x\".txt", "<a href=\"x&quot;.txt\">x&quot;.txt</a>"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(MediaMarkup(c.input), c.expected) << c.input;
}

TEST(EntryLink, EscapesQuotesOnlyInTheAttribute) {
  EXPECT_EQ(EntryLink("a \"b\" & <c>"),
            "<a href=\"entry://a &quot;b&quot; &amp; &lt;c&gt;\">a \"b\" &amp; &lt;c&gt;</a>");
}

TEST(CleanText, RemovesNulsJoinsLineEndsAndTrimsTheEnds) {
  struct Case {
    std::string text, clean;
  };
  const Case cases[] = {
      {"", ""},
      {"\n\nab \t\n", "ab"},
      {" \n a", " \n a"},  // only LFs are removed at the start
      {"\t \n", ""},
      {"a\n\n\nb", "a\n\n\nb"},
      {"a\r\nb\rc\r", "a\nb\nc"},
      {"\r\n\ra", "a"},
      {std::string("a\r\0\nb", 5), "a\nb"},  // NULs go first: CR, NUL, LF is one break
      {std::string("\0\na\0b\0", 6), "ab"},
      {std::string("a \0", 3), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanText(c.text), c.clean) << c.text;
}

TEST(AppendHtmlEscaped, EscapesTheMarkupCharactersAndQuotesInAttributes) {
  std::string text = "x";
  AppendHtmlEscaped(text, "a&b<c>\"d\"");
  EXPECT_EQ(text, "xa&amp;b&lt;c&gt;\"d\"");
  std::string attribute;
  AppendHtmlEscaped(attribute, "\"&amp;'", true);
  EXPECT_EQ(attribute, "&quot;&amp;amp;'");
  EXPECT_EQ(TextToHtml("\r\n<a>\r\n\r\nb & c \t"), "&lt;a&gt;<br>\r\n<br>\r\nb &amp; c");
  EXPECT_EQ(HtmlText("<b>x</b>\nline\r\n"), "<b>x</b>\r\nline");
}

}  // namespace
}  // namespace qlx
