// The text rules of the converted sources: the cleaning step both conversions start with
// (its quick path for texts without NUL and CR, and the full one), and HTML escaping.
#include "sources/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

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
