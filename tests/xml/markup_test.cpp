// CMarkup: parsing and its failure texts, finding, attribute decoding, and building and
// editing documents, with the element index checked against the text after every change.
#include "xml/markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qlx {
namespace {

// Turns UTF-16 text into ASCII for failure messages only: each unit at or above 0x80, including
// each half of a surrogate pair, prints as '?'.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Every element record must point at its tags in the text.
void ExpectRecordsPointAtTags(const CMarkup& doc) {
  const std::u16string text = doc.GetDocumentText();
  const auto records = doc.Records();
  // Record 0 is the document record and has no tags of its own, so checking starts at 1.
  for (size_t i = 1; i < records.size(); ++i) {
    const CMarkup::ElementPosition& r = records[i];
    SCOPED_TRACE("record " + std::to_string(i));
    // This is asserted first, so a record that points past the text ends the check before the text
    // is indexed with it.
    ASSERT_LT(r.EndTagRight, static_cast<int32_t>(text.size()));
    EXPECT_EQ(text[r.StartTagLeft], u'<');
    EXPECT_EQ(text[r.StartTagRight], u'>');
    EXPECT_EQ(text[r.EndTagRight], u'>');
    // An empty element such as <c/> has StartTagRight right after EndTagLeft: EndTagLeft is the
    // '/', and both right ends share the '>'. Otherwise EndTagLeft opens a separate "</...>".
    if (r.StartTagRight == r.EndTagLeft + 1) {
      EXPECT_EQ(text[r.EndTagLeft], u'/');
      EXPECT_EQ(r.EndTagRight, r.StartTagRight);
    } else {
      EXPECT_EQ(text[r.EndTagLeft], u'<');
      EXPECT_EQ(text[r.EndTagLeft + 1], u'/');
    }
  }
}

// The index kept up to date by editing must equal the index of a fresh parse of the text.
void ExpectSameIndexAsFreshParse(const CMarkup& edited) {
  // A fresh parse numbers records in document order; comparing every position and link shows that
  // the edits shifted the offsets and kept the links exactly as reparsing would.
  CMarkup fresh;
  ASSERT_TRUE(fresh.ParseDocument(edited.GetDocumentText()));
  const auto a = edited.Records();
  const auto b = fresh.Records();
  ASSERT_EQ(a.size(), b.size());
  // Record 0 is compared only by FirstChild, because it has no tag positions.
  EXPECT_EQ(a[0].FirstChild, b[0].FirstChild);
  for (size_t i = 1; i < a.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(a[i].StartTagLeft, b[i].StartTagLeft);
    EXPECT_EQ(a[i].StartTagRight, b[i].StartTagRight);
    EXPECT_EQ(a[i].EndTagLeft, b[i].EndTagLeft);
    EXPECT_EQ(a[i].EndTagRight, b[i].EndTagRight);
    EXPECT_EQ(a[i].Parent, b[i].Parent);
    EXPECT_EQ(a[i].FirstChild, b[i].FirstChild);
    EXPECT_EQ(a[i].NextSibling, b[i].NextSibling);
  }
}

// ---- parsing ----

TEST(MarkupParse, PassesOverByteOrderMarkAtTop) {
  CMarkup doc;
  // The parser skips the BOM before the '<', yet GetDocumentText returns it unchanged; FindElement
  // must come first, because a parse leaves no current element.
  ASSERT_TRUE(doc.ParseDocument(u"\uFEFF<Setting A=\"1\"/>\r\n"));
  ASSERT_TRUE(doc.FindElement(u"Setting"));
  EXPECT_EQ(doc.GetAttribute(u"A"), u"1");
  EXPECT_EQ(doc.GetDocumentText(), u"\uFEFF<Setting A=\"1\"/>\r\n");  // text kept as given
}

TEST(MarkupParse, PassesOverDeclarationsCommentsAndTrailingContent) {
  // The declaration, comment, DOCTYPE, CDATA and processing instructions contain '<' and '>' that
  // must not open elements. Only <root> and its <child> are indexed, and nothing after the root is
  // read, not even the unclosed tag.
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
      u"<!-- a comment with <tags> and > signs -->\r\n"
      u"<!DOCTYPE root [ <!ELEMENT root ANY> <!ATTLIST root v CDATA \"x>y\"> ]>\r\n"
      u"<![CDATA[ <not-an-element> ]]>\r\n"
      u"<root v=\"1\">text <!-- <x/> --> <?pi <y/> ?> <![CDATA[<z/>]]> <child/> tail</root>\r\n"
      u"more text <second v=\"2\"/> <unclosed";
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(text)) << Narrow(doc.GetError());
  ASSERT_EQ(doc.Records().size(), 3u);  // document, root, child
  // The find fails even before the root is found, which shows the later element is missing from
  // the index altogether, not just out of reach.
  EXPECT_FALSE(doc.FindElement(u"second"));
  ASSERT_TRUE(doc.FindElement(u"root"));
  EXPECT_EQ(doc.GetAttribute(u"v"), u"1");
  EXPECT_FALSE(doc.FindElement(u"second"));  // never parsed: only the first top-level element
  ExpectRecordsPointAtTags(doc);
}

TEST(MarkupParse, IndexesNestedElements) {
  // Record 1 spans the whole text: its start tag "<a>" ends at 2, and its end tag "</a>" takes the
  // last four units.
  const std::u16string text = u"<a><b x='1'><c/></b>\r\n<d></d><e/></a>";
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(text));
  const auto r = doc.Records();
  ASSERT_EQ(r.size(), 6u);
  // Records in document order: a=1, b=2, c=3, d=4, e=5.
  EXPECT_EQ(r[0].FirstChild, 1);
  EXPECT_EQ(r[1].FirstChild, 2);
  EXPECT_EQ(r[2].FirstChild, 3);
  EXPECT_EQ(r[2].NextSibling, 4);
  EXPECT_EQ(r[4].NextSibling, 5);
  EXPECT_EQ(r[5].NextSibling, 0);
  EXPECT_EQ(r[3].Parent, 2);
  EXPECT_EQ(r[5].Parent, 1);
  EXPECT_EQ(r[1].StartTagLeft, 0);
  EXPECT_EQ(r[1].StartTagRight, 2);
  EXPECT_EQ(r[1].EndTagLeft, static_cast<int32_t>(text.size()) - 4);
  EXPECT_EQ(r[1].EndTagRight, static_cast<int32_t>(text.size()) - 1);
  EXPECT_EQ(r[3].EndTagLeft, r[3].StartTagRight - 1);  // <c/>: the '/' of "/>"
  EXPECT_EQ(r[3].EndTagRight, r[3].StartTagRight);
  ExpectRecordsPointAtTags(doc);
}

TEST(MarkupParse, AcceptsBlanksInsideTags) {
  CMarkup doc;
  // Tab, CR LF and blanks may appear after '<', around '=', before '>', and after "</" in the end
  // tag.
  ASSERT_TRUE(doc.ParseDocument(u"<\tSetting \r\n A = \"x\" ></ Setting >"));
  ASSERT_TRUE(doc.FindElement(u"Setting"));
  EXPECT_EQ(doc.GetAttribute(u"A"), u"x");
}

TEST(MarkupParse, EmptyOrTagLessTextHasNoElements) {
  // Each text fails to parse but is kept as the document text; with no element present, finding,
  // reading and setting all fail or return an empty string.
  for (const char16_t* text : {u"", u"no markup here", u"\uFEFF"}) {
    CMarkup doc;
    EXPECT_FALSE(doc.ParseDocument(text));
    EXPECT_EQ(doc.GetDocumentText(), text);
    EXPECT_FALSE(doc.FindElement(u"Setting"));
    EXPECT_EQ(doc.GetAttribute(u"InputFile"), u"");
    EXPECT_FALSE(doc.SetAttribute(u"InputFile", u"x"));
  }
}

TEST(MarkupParse, EmptyTextForgetsEarlierDocument) {
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(u"<Setting A=\"1\"/>"));
  // Parsing "" cuts the earlier index back to the document record and clears the current element,
  // so the old Setting can no longer be found.
  EXPECT_FALSE(doc.ParseDocument(u""));
  EXPECT_EQ(doc.Records().size(), 1u);
  EXPECT_FALSE(doc.FindElement(u"Setting"));
  EXPECT_EQ(doc.GetAttribute(u"A"), u"");
  // AppendRootElement succeeds because the index holds no element, and the empty text becomes just
  // the new root followed by CR LF.
  EXPECT_TRUE(doc.AppendRootElement(u"Setting"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting/>\r\n");
}

TEST(MarkupParse, EndTagBeforeAnyElementFailsWithoutErrorText) {
  CMarkup doc;
  // The first parse writes an error text; the second fails at the top-level end tag without
  // writing one, so GetError still shows the first text.
  EXPECT_FALSE(doc.ParseDocument(u"<a"));
  EXPECT_EQ(doc.GetError(), u"End of tag not found");
  EXPECT_FALSE(doc.ParseDocument(u"  </a><b/>"));
  EXPECT_EQ(doc.GetError(), u"End of tag not found");  // left as it was
  EXPECT_FALSE(doc.FindElement(u"b"));
}

TEST(MarkupParse, SuccessLeavesErrorTextAlone) {
  CMarkup doc;
  // The error text is written only on failure; a later successful parse does not clear it.
  EXPECT_FALSE(doc.ParseDocument(u"<'a'/>"));
  EXPECT_TRUE(doc.ParseDocument(u"<a/>"));
  EXPECT_EQ(doc.GetError(), u"Tag starts with quote");
}

TEST(MarkupParse, DeepNestingParses) {
  // 100000 nested <e> elements give a text of 3 * 100000 + 4 * 100000 = 700000 units and one
  // record per element plus the document record; each record k has k - 1 as its parent.
  constexpr int kDepth = 100000;
  std::u16string text;
  for (int i = 0; i < kDepth; ++i) text += u"<e>";
  for (int i = 0; i < kDepth; ++i) text += u"</e>";
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(text));
  EXPECT_EQ(doc.Records().size(), static_cast<size_t>(kDepth) + 1);
  EXPECT_EQ(doc.Records()[kDepth].Parent, kDepth - 1);
  ASSERT_TRUE(doc.FindElement(u"e"));
  EXPECT_TRUE(doc.SetAttribute(u"depth", kDepth));  // inserts ` depth="100000"`, 15 units
  // The outermost end tag's '>' moves from 699999 to 700014.
  EXPECT_EQ(doc.Records()[1].EndTagRight, static_cast<int32_t>(text.size()) - 1 + 15);
  // The innermost start tag follows 99999 "<e>" tags of three units each, plus the 15 units
  // inserted into the first of them: 299997 + 15 = 300012.
  EXPECT_EQ(doc.Records()[kDepth].StartTagLeft, 3 * (kDepth - 1) + 15);
  // Its end tag "</e>" starts at 300000 and its '>' sits at 300003 before the shift, so that '>'
  // is at 300018 afterwards.
  EXPECT_EQ(doc.Records()[kDepth].EndTagRight, 3 * kDepth + 3 + 15);
}

// Every cut of a document either parses with an index that points at its tags, or fails
// with one of the parser's texts (or none, for a top-level end tag) and no elements.
TEST(MarkupParse, EveryPrefixFailsCleanlyOrIndexesItsTags) {
  // The full text parses into five records (document, r, c, f and g), and b decodes from
  // "&lt;2&#65;" to "<2A".
  const std::u16string full =
      u"\uFEFF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE r [<!ENTITY e \"x\">]>"
      u"<r a=\"1\" b='&lt;2&#65;'><![CDATA[<x>]]><c d=\"e\"/>text<f><g/></f ></r>\r\n";
  const std::u16string texts[] = {u"",
                                  u"Element tag not found",
                                  u"Abrupt end within tag",
                                  u"Tag starts with quote",
                                  u"Invalid node",
                                  u"End of tag not found",
                                  u"End tag does not correspond to r",
                                  u"End tag does not correspond to f",
                                  u"End tag not completed for element r",
                                  u"End tag not completed for element f"};
  // length runs up to full.size() inclusive, so the whole text is tried as well; every shorter cut
  // that fails must leave only the document record.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    CMarkup doc;
    if (doc.ParseDocument(full.substr(0, length))) {
      ExpectRecordsPointAtTags(doc);
      EXPECT_EQ(doc.Records().size(), 5u);
      ASSERT_TRUE(doc.FindElement(u"r"));
      EXPECT_EQ(doc.GetAttribute(u"b"), u"<2A");
    } else {
      // Each cut uses a new CMarkup, so its error text comes only from this parse; the empty entry
      // covers cuts that fail without writing any text.
      EXPECT_NE(std::find(std::begin(texts), std::end(texts), doc.GetError()), std::end(texts))
          << Narrow(doc.GetError());
      EXPECT_EQ(doc.Records().size(), 1u);
      EXPECT_FALSE(doc.FindElement(u"r"));
    }
  }
}

TEST(MarkupParse, QuotedGreaterThanEndsStartTagEarly) {
  CMarkup doc;
  // The '>' inside the quoted value ends the start tag at position 6, so the tag is not read as
  // empty, and with no "</a>" after it the element's end tag is not found.
  EXPECT_FALSE(doc.ParseDocument(u"<a x=\">\" y=\"1\"/>"));
  EXPECT_EQ(doc.GetError(), u"Element tag not found");
  // With an end tag it parses, and the attribute lookup still reads the whole value.
  ASSERT_TRUE(doc.ParseDocument(u"<a x=\">\"></a>"));
  // Position 6 is the quoted '>', since "<a x=\"" fills positions 0..5.
  EXPECT_EQ(doc.Records()[1].StartTagRight, 6);
  ASSERT_TRUE(doc.FindElement(u"a"));
  EXPECT_EQ(doc.GetAttribute(u"x"), u">");
}

struct FailureCase {
  const char* name;
  std::u16string text;
  std::u16string error;
};

class MarkupParseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MarkupParseFailure, SetsErrorTextAndKeepsNoElements) {
  // Each failure keeps the text unchanged, leaves the document record with no child, and leaves
  // nothing to find or edit; the text is checked again after SetAttribute to show that the refused
  // edit wrote nothing.
  const FailureCase& c = GetParam();
  CMarkup doc;
  EXPECT_FALSE(doc.ParseDocument(c.text));
  EXPECT_EQ(doc.GetError(), c.error) << Narrow(doc.GetError());
  EXPECT_EQ(doc.GetDocumentText(), c.text);
  EXPECT_EQ(doc.Records().size(), 1u);
  EXPECT_EQ(doc.Records()[0].FirstChild, 0);
  EXPECT_FALSE(doc.FindElement(u"a"));
  EXPECT_FALSE(doc.SetAttribute(u"x", u"1"));
  EXPECT_EQ(doc.GetDocumentText(), c.text);
}

// The error texts name the open element that an end tag must match: in "<a><b></a>", the open b is
// named. Name comparison is case-sensitive, so "</setting>" does not close Setting. An end tag cut
// off before its '>', or one without a name, gives the "not completed" text.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkupParseFailure,
    ::testing::Values(
        FailureCase{"ContentWithoutEndTag", u"<a>", u"Element tag not found"},
        FailureCase{"ChildWithoutEndTag", u"<a><b>text", u"Element tag not found"},
        FailureCase{"OnlyBlanksAfterLessThan", u"<a>\r\n<  \t", u"Abrupt end within tag"},
        FailureCase{"LessThanAtEnd", u"<", u"Abrupt end within tag"},
        FailureCase{"QuotedTagName", u"<\"a\"/>", u"Tag starts with quote"},
        FailureCase{"ApostropheTagName", u"<a><'b'/></a>", u"Tag starts with quote"},
        FailureCase{"UnclosedProcessingInstruction", u"<?xml version=\"1.0\"", u"Invalid node"},
        FailureCase{"UnclosedComment", u"<!-- comment <a/>", u"Invalid node"},
        FailureCase{"UnclosedCdata", u"<a><![CDATA[ x ]]</a>", u"Invalid node"},
        FailureCase{"UnclosedDoctype", u"<!DOCTYPE a [ <!ELEMENT a ANY> ", u"Invalid node"},
        FailureCase{"DoctypeBracketsUnbalanced", u"<!DOCTYPE a [ > <a/>", u"Invalid node"},
        FailureCase{"BangAtEnd", u"<a><!", u"Invalid node"},
        FailureCase{"QuestionMarkAtEnd", u"<?", u"Invalid node"},
        FailureCase{"NameRunsToEnd", u"<a b=\"1\"", u"End of tag not found"},
        FailureCase{"ChildNameRunsToEnd", u"<a><b", u"End of tag not found"},
        FailureCase{"OtherEndTagName", u"<a></b>", u"End tag does not correspond to a"},
        FailureCase{"EndTagNameCase", u"<Setting></setting>",
                    u"End tag does not correspond to Setting"},
        FailureCase{"ChildClosedByParent", u"<a><b></a>", u"End tag does not correspond to b"},
        FailureCase{"EndTagCutOff", u"<a></a", u"End tag not completed for element a"},
        FailureCase{"EndTagCutAfterSlash", u"<a></", u"End tag not completed for element a"},
        FailureCase{"EndTagWithoutName", u"<abc></>", u"End tag not completed for element abc"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- finding ----

TEST(MarkupFind, NamesMatchCaseSensitivelyAndWhole) {
  struct Row {
    const char16_t* name;
    bool found;
  };
  // Names are compared case-sensitively and in full, so "Set" and "Settings" miss; a name followed
  // by '=' or by a bracketed part still finds Setting, and the empty name finds nothing.
  const Row rows[] = {{u"Setting", true},    {u"setting", false},  {u"SETTING", false},
                      {u"Set", false},       {u"Settings", false}, {u"Setting=", true},
                      {u"Setting[x]", true}, {u"", false}};
  for (const Row& row : rows) {
    // Each row gets a new document, because a successful FindElement moves the current element,
    // and a second find would then search past the root.
    CMarkup doc;
    ASSERT_TRUE(doc.ParseDocument(u"<Setting A=\"1\"/>"));
    EXPECT_EQ(doc.FindElement(row.name), row.found) << Narrow(row.name);
  }
}

TEST(MarkupFind, FailedFindKeepsCurrentElement) {
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(u"<Setting A=\"1\"/>"));
  // After ParseDocument there is no current element, so GetAttribute returns "" until a
  // FindElement succeeds.
  EXPECT_EQ(doc.GetAttribute(u"A"), u"");  // no current element yet
  ASSERT_TRUE(doc.FindElement(u"Setting"));
  EXPECT_FALSE(doc.FindElement(u"Other"));
  EXPECT_FALSE(doc.FindElement(u"Setting"));  // no sibling after the root
  // Neither failed find moved the current element, so the root's attribute is still read.
  EXPECT_EQ(doc.GetAttribute(u"A"), u"1");
}

TEST(MarkupFind, IntoElemSearchesChildrenInOrder) {
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(u"<a><b n=\"1\"/><c/><b n=\"2\"><b n=\"inner\"/></b></a>"));
  EXPECT_FALSE(doc.IntoElem());  // no current element
  ASSERT_TRUE(doc.FindElement(u"a"));
  // After IntoElem, later finds search among the children of a, starting from its first child.
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElement(u"b"));
  EXPECT_EQ(doc.GetAttribute(u"n"), u"1");
  ASSERT_TRUE(doc.FindElement(u"b"));  // the next sibling of that name, not its child
  EXPECT_EQ(doc.GetAttribute(u"n"), u"2");
  // The nested b is a child of the current b, so it is not reached from this level.
  EXPECT_FALSE(doc.FindElement(u"b"));
  EXPECT_FALSE(doc.FindElement(u"c"));  // c lies before the current element
  EXPECT_EQ(doc.GetAttribute(u"n"), u"2");
}

// ---- reading attributes ----

TEST(MarkupGetAttribute, NeedsNameEqualsQuotedValue) {
  CMarkup doc;
  // Only a name, optional blanks, '=', optional blanks and a quoted value count; a value in
  // apostrophes may hold a double quote.
  ASSERT_TRUE(doc.ParseDocument(
      u"<a plain=1 flag spaced = \"s\" single='it\"s' empty=\"\" Case=\"C\" x:y=\"ns\">"
      u"<b inner=\"no\"/></a>"));
  ASSERT_TRUE(doc.FindElement(u"a"));
  EXPECT_EQ(doc.GetAttribute(u"plain"), u"");  // unquoted value
  EXPECT_EQ(doc.GetAttribute(u"flag"), u"");   // no value at all
  EXPECT_EQ(doc.GetAttribute(u"spaced"), u"s");
  EXPECT_EQ(doc.GetAttribute(u"single"), u"it\"s");
  EXPECT_EQ(doc.GetAttribute(u"empty"), u"");
  EXPECT_EQ(doc.GetAttribute(u"Case"), u"C");
  EXPECT_EQ(doc.GetAttribute(u"case"), u"");  // names are case-sensitive
  EXPECT_EQ(doc.GetAttribute(u"x:y"), u"ns");
  EXPECT_EQ(doc.GetAttribute(u"a"), u"");      // the element name is no attribute
  EXPECT_EQ(doc.GetAttribute(u"inner"), u"");  // the search ends at the start tag's '>'
}

TEST(MarkupGetAttribute, FirstMatchingNameWins) {
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(u"<a x=\"1\" x=\"2\" y=unquoted y=\"3\"/>"));
  ASSERT_TRUE(doc.FindElement(u"a"));
  EXPECT_EQ(doc.GetAttribute(u"x"), u"1");
  // The first y fixes the position; its value is not quoted, so y is not found.
  EXPECT_EQ(doc.GetAttribute(u"y"), u"");
}

struct DecodeCase {
  const char* name;
  std::u16string raw;      // the value as written between apostrophes
  std::u16string decoded;  // what GetAttribute gives
};

class MarkupDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MarkupDecode, DecodesValue) {
  const DecodeCase& c = GetParam();
  CMarkup doc;
  // The value sits in apostrophes and is followed by w=";", so a ';' appears just after the
  // closing apostrophe; decoding must stop at the end of the value and not use it.
  ASSERT_TRUE(doc.ParseDocument(u"<a v='" + c.raw + u"' w=\";\"/>"));
  ASSERT_TRUE(doc.FindElement(u"a"));
  EXPECT_EQ(doc.GetAttribute(u"v"), c.decoded) << Narrow(doc.GetAttribute(u"v"));
}

// Numeric references keep only the low 16 bits: 70000 is 0x11170, giving U+1170. References such
// as &#0;, an upper-case X, eight digits, a five-digit hex number, no digits or a sign are left as
// written, as are entity names other than the five listed; "&#6a;" is replaced whole by U+0006.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkupDecode,
    ::testing::Values(
        DecodeCase{"FiveEntities", u"&lt;&amp;&gt;&apos;&quot;", u"<&>'\""},
        DecodeCase{"AmpersandThenEntityText", u"&amp;lt;", u"&lt;"},
        DecodeCase{"Decimal", u"&#65;", u"A"}, DecodeCase{"Hexadecimal", u"&#x41;", u"A"},
        DecodeCase{"HexUpperDigits", u"&#x4A;&#x4a;", u"JJ"},
        DecodeCase{"FiveDecimalDigits", u"&#12354;", u"\u3042"},
        DecodeCase{"LowSixteenBits", u"&#70000;", u"\u1170"},
        DecodeCase{"StopsAtNonDigit", u"&#6a;", u"\u0006"},
        DecodeCase{"InText", u"x&#65;y&lt;z", u"xAy<z"}, DecodeCase{"Zero", u"&#0;", u"&#0;"},
        DecodeCase{"UpperCaseX", u"&#X41;", u"&#X41;"},
        DecodeCase{"UnknownEntity", u"&nbsp;&Lt;", u"&nbsp;&Lt;"},
        DecodeCase{"EightDigits", u"&#12345678;", u"&#12345678;"},
        DecodeCase{"SemicolonTooFar", u"&#x1F600;", u"&#x1F600;"},
        DecodeCase{"NoSemicolon", u"&#65 and &lt", u"&#65 and &lt"},
        DecodeCase{"NoDigits", u"&#;&#x;", u"&#;&#x;"},
        DecodeCase{"NotANumber", u"&#-5;", u"&#-5;"},
        DecodeCase{"BareAmpersand", u"A & B", u"A & B"},
        // The reference must lie wholly inside the value: the ';' after the quote is not used.
        DecodeCase{"EntityCutByValueEnd", u"&amp", u"&amp"},
        DecodeCase{"NumberCutByValueEnd", u"&#65", u"&#65"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// ---- building and editing ----

TEST(MarkupBuild, WorkedExampleOfSettingAttributes) {
  CMarkup doc;
  // On an empty object, AppendRootElement writes the root as an empty element followed by CR LF
  // and makes it current, so SetAttribute can follow directly.
  ASSERT_TRUE(doc.AppendRootElement(u"Setting"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting/>\r\n");
  // Each SetAttribute inserts a blank, the name, '=' and the escaped value in double quotes before
  // the "/>", in call order; the backslash needs no escaping.
  EXPECT_TRUE(doc.SetAttribute(u"InputFile", u"C:\\a \"b\" & c.txt"));
  EXPECT_TRUE(doc.SetAttribute(u"IndexBlockSize", 32));
  EXPECT_EQ(doc.GetDocumentText(),
            u"<Setting InputFile=\"C:\\a &quot;b&quot; &amp; c.txt\" IndexBlockSize=\"32\"/>\r\n");
  ExpectRecordsPointAtTags(doc);

  // Reparsing the built text gives back the original values, so escaping and decoding match each
  // other.
  CMarkup back;
  ASSERT_TRUE(back.ParseDocument(doc.GetDocumentText()));
  ASSERT_TRUE(back.FindElement(u"Setting"));
  EXPECT_EQ(back.GetAttribute(u"InputFile"), u"C:\\a \"b\" & c.txt");
  EXPECT_EQ(back.GetAttribute(u"IndexBlockSize"), u"32");
}

TEST(MarkupBuild, SettingsFileWithInitialValues) {
  CMarkup doc;
  ASSERT_TRUE(doc.AppendRootElement(u"Setting"));
  // An empty value still writes name="" into the tag.
  for (const char16_t* name : {u"InputFile", u"OutputFile", u"DataDir", u"StyleFile"}) {
    EXPECT_TRUE(doc.SetAttribute(name, u""));
  }
  EXPECT_TRUE(doc.SetAttribute(u"SourceFormat", u"Quolla(Compact HTML)"));
  EXPECT_TRUE(doc.SetAttribute(u"Encoding", u"GBK"));
  EXPECT_TRUE(doc.SetAttribute(u"KeyCaseSensitive", 0));
  EXPECT_TRUE(doc.SetAttribute(u"RightToLeftText", 0));
  EXPECT_TRUE(doc.SetAttribute(u"StripKey", 1));
  EXPECT_TRUE(doc.SetAttribute(u"Title", u"Title (No HTML code allowed)"));
  // The HTML's '<' and '>' become &lt; and &gt;, while the unquoted size=5 inside it stays plain
  // text.
  EXPECT_TRUE(doc.SetAttribute(
      u"Description",
      u"<font size=5 color=red>Paste the description of this product in HTML source code "
      u"format here</font>"));
  EXPECT_TRUE(doc.SetAttribute(u"BuildDataOnly", 0));
  EXPECT_TRUE(doc.SetAttribute(u"IndexBlockSize", 32));
  EXPECT_TRUE(doc.SetAttribute(u"RecordBlockSize", 64));
  const std::u16string expected =
      u"<Setting InputFile=\"\" OutputFile=\"\" DataDir=\"\" StyleFile=\"\" "
      u"SourceFormat=\"Quolla(Compact HTML)\" Encoding=\"GBK\" KeyCaseSensitive=\"0\" "
      u"RightToLeftText=\"0\" StripKey=\"1\" Title=\"Title (No HTML code allowed)\" "
      u"Description=\"&lt;font size=5 color=red&gt;Paste the description of this product in "
      u"HTML source code format here&lt;/font&gt;\" BuildDataOnly=\"0\" IndexBlockSize=\"32\" "
      u"RecordBlockSize=\"64\"/>\r\n";
  EXPECT_EQ(doc.GetDocumentText(), expected);

  // Read back as the settings file is: the byte-order mark stays in front of the text.
  CMarkup back;
  // The BOM is added in front of the built text, as it is when the file is read, and the values
  // still come back decoded.
  ASSERT_TRUE(back.ParseDocument(u"\uFEFF" + expected));
  ASSERT_TRUE(back.FindElement(u"Setting"));
  EXPECT_EQ(back.GetAttribute(u"InputFile"), u"");
  EXPECT_EQ(back.GetAttribute(u"SourceFormat"), u"Quolla(Compact HTML)");
  EXPECT_EQ(back.GetAttribute(u"StripKey"), u"1");
  EXPECT_EQ(back.GetAttribute(u"Description"),
            u"<font size=5 color=red>Paste the description of this product in HTML source code "
            u"format here</font>");
  EXPECT_EQ(back.GetAttribute(u"RecordBlockSize"), u"64");
}

TEST(MarkupBuild, ValuesRoundTripThroughText) {
  // The values include both kinds of quote, line breaks, tabs, non-ASCII text with a surrogate
  // pair, text that looks escaped, attribute-like text and the empty string.
  const std::u16string values[] = {
      u"<&>'\"",           u"line one\r\nline two\r\n",
      u"\ttabbed\t",       u"caf\u00E9 \u65E5\u672C\u8A9E \U0001F600",
      u"&amp; &#65; &lt;",  // text that looks escaped comes back as it was
      u"a=\"b\" c='d' />", u"",
  };
  for (const std::u16string& value : values) {
    CMarkup doc;
    ASSERT_TRUE(doc.AppendRootElement(u"Setting"));
    // Before and After sit on either side of Value, so a value that spilled out of its quotes
    // would change their readings too.
    ASSERT_TRUE(doc.SetAttribute(u"Before", u"1"));
    ASSERT_TRUE(doc.SetAttribute(u"Value", value));
    ASSERT_TRUE(doc.SetAttribute(u"After", u"2"));
    CMarkup back;
    ASSERT_TRUE(back.ParseDocument(doc.GetDocumentText()));
    ASSERT_TRUE(back.FindElement(u"Setting"));
    EXPECT_EQ(back.GetAttribute(u"Value"), value) << Narrow(value);
    EXPECT_EQ(back.GetAttribute(u"Before"), u"1");
    EXPECT_EQ(back.GetAttribute(u"After"), u"2");
  }
}

TEST(MarkupBuild, EscapeTextReplacesFiveCharactersOnly) {
  // Only <, &, >, ' and " are replaced; CR, LF, tab and é pass through unchanged.
  EXPECT_EQ(CMarkup::EscapeText(u"a<b&c>d'e\"f\r\n\t\u00E9"),
            u"a&lt;b&amp;c&gt;d&apos;e&quot;f\r\n\t\u00E9");
  EXPECT_EQ(CMarkup::EscapeText(u""), u"");
}

TEST(MarkupBuild, SameAttributeTwiceIsReplacedInPlace) {
  CMarkup doc;
  ASSERT_TRUE(doc.AppendRootElement(u"Setting"));
  ASSERT_TRUE(doc.SetAttribute(u"A", u"first"));
  ASSERT_TRUE(doc.SetAttribute(u"B", u"2"));
  // Replacing A with a shorter value keeps it in first place with B after it, so the text shrinks
  // inside the start tag.
  ASSERT_TRUE(doc.SetAttribute(u"A", u"x"));  // shorter
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting A=\"x\" B=\"2\"/>\r\n");
  // A longer escaped value grows the text in place; at the end, the index is checked against both
  // the tags and a fresh parse.
  ASSERT_TRUE(doc.SetAttribute(u"A", u"<longer>"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting A=\"&lt;longer&gt;\" B=\"2\"/>\r\n");
  ASSERT_TRUE(doc.SetAttribute(u"A", u""));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting A=\"\" B=\"2\"/>\r\n");
  ASSERT_TRUE(doc.SetAttribute(u"B", u"3"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting A=\"\" B=\"3\"/>\r\n");
  ExpectRecordsPointAtTags(doc);
  ExpectSameIndexAsFreshParse(doc);
}

TEST(MarkupBuild, ReplacesValueInItsOwnQuotes) {
  CMarkup doc;
  // The value is found between its own apostrophes and replaced there, keeping the blanks around
  // '='; the apostrophe in the new value becomes &apos;.
  ASSERT_TRUE(doc.ParseDocument(u"<a x = 'old' y=\"1\"/>"));
  ASSERT_TRUE(doc.FindElement(u"a"));
  ASSERT_TRUE(doc.SetAttribute(u"x", u"it's"));
  EXPECT_EQ(doc.GetDocumentText(), u"<a x = 'it&apos;s' y=\"1\"/>");
  EXPECT_EQ(doc.GetAttribute(u"x"), u"it's");
  // An unquoted value is not found, so the attribute is added again at the end.
  ASSERT_TRUE(doc.ParseDocument(u"<a z=1/>"));
  ASSERT_TRUE(doc.FindElement(u"a"));
  ASSERT_TRUE(doc.SetAttribute(u"z", u"2"));
  // The old z=1 stays in the text, and the new z is added in front of the "/>".
  EXPECT_EQ(doc.GetDocumentText(), u"<a z=1 z=\"2\"/>");
}

TEST(MarkupBuild, IntegerValues) {
  struct Row {
    int32_t value;
    const char16_t* text;
  };
  // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 has no int type, so
  // negating it would give a wider type that cannot be narrowed into int32_t here.
  const Row rows[] = {{-5, u"-5"},
                      {0, u"0"},
                      {32, u"32"},
                      {2147483647, u"2147483647"},
                      {-2147483647 - 1, u"-2147483648"}};
  for (const Row& row : rows) {
    CMarkup doc;
    ASSERT_TRUE(doc.AppendRootElement(u"S"));
    ASSERT_TRUE(doc.SetAttribute(u"N", row.value));
    // Each value is written in decimal with its sign, inside double quotes.
    EXPECT_EQ(doc.GetDocumentText(), u"<S N=\"" + std::u16string(row.text) + u"\"/>\r\n");
  }
}

TEST(MarkupBuild, SecondRootElementIsRefused) {
  CMarkup doc;
  ASSERT_TRUE(doc.AppendRootElement(u"Setting"));
  ASSERT_TRUE(doc.SetAttribute(u"A", u"1"));
  const std::u16string before = doc.GetDocumentText();
  // Both AppendRootElement and PrependRootElement refuse a second root, and the text stays
  // unchanged.
  EXPECT_FALSE(doc.AppendRootElement(u"Other"));
  EXPECT_FALSE(doc.PrependRootElement(u"Other"));
  EXPECT_EQ(doc.GetDocumentText(), before);
  // The first root stays current.
  ASSERT_TRUE(doc.SetAttribute(u"B", u"2"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Setting A=\"1\" B=\"2\"/>\r\n");

  CMarkup parsed;
  ASSERT_TRUE(parsed.ParseDocument(u"<a/>"));
  // A parsed document that already has an element refuses a new root in the same way.
  EXPECT_FALSE(parsed.AppendRootElement(u"b"));
  EXPECT_EQ(parsed.GetDocumentText(), u"<a/>");
}

TEST(MarkupBuild, PrependRootElementForHeader) {
  CMarkup doc;
  // With no element present, PrependRootElement writes the root and CR LF at the start of the
  // text.
  ASSERT_TRUE(doc.PrependRootElement(u"Dictionary"));
  EXPECT_EQ(doc.GetDocumentText(), u"<Dictionary/>\r\n");
  const auto r = doc.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].FirstChild, 1);
  // In "<Dictionary/>", '<' is at 0, the name fills 1..10, '/' is at 11 and '>' is at 12, so the
  // empty-element rule holds: EndTagLeft + 1 == StartTagRight and EndTagRight == StartTagRight.
  EXPECT_EQ(r[1].StartTagLeft, 0);
  EXPECT_EQ(r[1].StartTagRight, 12);
  EXPECT_EQ(r[1].EndTagLeft, 11);
  EXPECT_EQ(r[1].EndTagRight, 12);
  ASSERT_TRUE(doc.SetAttribute(u"GeneratedByEngineVersion", u"2.0"));
  // The '&' in the title is escaped, and the CJK units pass through unchanged.
  ASSERT_TRUE(doc.SetAttribute(u"Title", u"\u65E5\u672C & more"));
  EXPECT_EQ(
      doc.GetDocumentText(),
      u"<Dictionary GeneratedByEngineVersion=\"2.0\" Title=\"\u65E5\u672C &amp; more\"/>\r\n");
  ExpectSameIndexAsFreshParse(doc);
}

TEST(MarkupBuild, RootAfterOrBeforeTextWithoutElements) {
  CMarkup appended;
  EXPECT_FALSE(appended.ParseDocument(u"plain"));
  // Text without elements is kept: AppendRootElement adds the root after "plain",
  // PrependRootElement adds it before, and in each case the new root becomes current.
  ASSERT_TRUE(appended.AppendRootElement(u"a"));
  ASSERT_TRUE(appended.SetAttribute(u"x", u"1"));
  EXPECT_EQ(appended.GetDocumentText(), u"plain<a x=\"1\"/>\r\n");
  EXPECT_EQ(appended.GetAttribute(u"x"), u"1");
  ExpectRecordsPointAtTags(appended);

  CMarkup prepended;
  EXPECT_FALSE(prepended.ParseDocument(u"plain"));
  ASSERT_TRUE(prepended.PrependRootElement(u"a"));
  ASSERT_TRUE(prepended.SetAttribute(u"x", u"1"));
  EXPECT_EQ(prepended.GetDocumentText(), u"<a x=\"1\"/>\r\nplain");
  ExpectRecordsPointAtTags(prepended);
}

TEST(MarkupBuild, SetAttributeWithoutCurrentElementFails) {
  CMarkup doc;
  // A new object has no current element, so neither the string nor the integer overload writes
  // anything.
  EXPECT_FALSE(doc.SetAttribute(u"A", u"1"));
  EXPECT_FALSE(doc.SetAttribute(u"A", 1));
  EXPECT_EQ(doc.GetDocumentText(), u"");
  ASSERT_TRUE(doc.ParseDocument(u"<a/>"));
  EXPECT_FALSE(doc.SetAttribute(u"A", u"1"));  // parsed, but nothing found yet
  EXPECT_EQ(doc.GetDocumentText(), u"<a/>");
}

// Editing the start tag of an element with content moves its end tag, everything inside
// it and everything after it; the index must still describe the text.
TEST(MarkupEdit, AttributeOnElementWithChildrenShiftsLaterPositions) {
  CMarkup doc;
  // The root has content, with a declaration before it and a comment inside it, so each edit on
  // its start tag moves the end tags of root and child, every later start tag, and the comment.
  ASSERT_TRUE(
      doc.ParseDocument(u"<?xml version=\"1.0\"?>\r\n"
                        u"<root a=\"1\">\r\n"
                        u"  <child k=\"v\"><leaf/><leaf x='&lt;'/></child>\r\n"
                        u"  <!-- note -->\r\n"
                        u"  <other/>\r\n"
                        u"</root>\r\n"));
  ASSERT_TRUE(doc.FindElement(u"root"));
  ASSERT_TRUE(doc.SetAttribute(u"added", u"new & longer value"));  // inserted before '>'
  ExpectRecordsPointAtTags(doc);
  ExpectSameIndexAsFreshParse(doc);
  ASSERT_TRUE(doc.SetAttribute(u"a", u""));  // replaced, shorter
  ExpectRecordsPointAtTags(doc);
  ExpectSameIndexAsFreshParse(doc);
  // The integer overload replaces the string value in place and shrinks the tag again; both index
  // checks run after every edit.
  ASSERT_TRUE(doc.SetAttribute(u"added", -5));
  ExpectRecordsPointAtTags(doc);
  ExpectSameIndexAsFreshParse(doc);
  EXPECT_EQ(doc.GetAttribute(u"a"), u"");
  EXPECT_EQ(doc.GetAttribute(u"added"), u"-5");
  EXPECT_EQ(doc.GetDocumentText(),
            u"<?xml version=\"1.0\"?>\r\n"
            u"<root a=\"\" added=\"-5\">\r\n"
            u"  <child k=\"v\"><leaf/><leaf x='&lt;'/></child>\r\n"
            u"  <!-- note -->\r\n"
            u"  <other/>\r\n"
            u"</root>\r\n");
  // The edited document still reads back.
  CMarkup back;
  // After three edits the text still parses and gives back the last value.
  ASSERT_TRUE(back.ParseDocument(doc.GetDocumentText()));
  ASSERT_TRUE(back.FindElement(u"root"));
  EXPECT_EQ(back.GetAttribute(u"added"), u"-5");
}

TEST(MarkupEdit, AttributeOnNestedElementShiftsSiblingsAndAncestors) {
  CMarkup doc;
  ASSERT_TRUE(
      doc.ParseDocument(u"<root>\r\n"
                        u"  <first><inner a=\"1\"><deep/></inner><next/></first>\r\n"
                        u"  <second><x/></second>\r\n"
                        u"</root>"));
  ASSERT_TRUE(doc.FindElement(u"root"));
  // Two IntoElem calls reach the children of first; FindElement then moves across the siblings at
  // that level.
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElement(u"first"));
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElement(u"inner"));
  ASSERT_TRUE(doc.SetAttribute(u"b", u"two"));  // inserted before '>'
  ExpectSameIndexAsFreshParse(doc);
  ASSERT_TRUE(doc.SetAttribute(u"a", u"longer"));  // replaced in place
  ExpectSameIndexAsFreshParse(doc);
  // next is the sibling after inner at the current level, so it is found without leaving that
  // level.
  ASSERT_TRUE(doc.FindElement(u"next"));
  ASSERT_TRUE(doc.SetAttribute(u"c", 3));  // empty element: before "/>"
  ExpectSameIndexAsFreshParse(doc);
  ExpectRecordsPointAtTags(doc);
  EXPECT_EQ(doc.GetDocumentText(),
            u"<root>\r\n"
            u"  <first><inner a=\"longer\" b=\"two\"><deep/></inner><next c=\"3\"/></first>\r\n"
            u"  <second><x/></second>\r\n"
            u"</root>");
}

TEST(MarkupEdit, AttributeOnParsedEmptyRootGoesBeforeSlash) {
  CMarkup doc;
  ASSERT_TRUE(doc.ParseDocument(u"\uFEFF<Setting A=\"1\" />\r\n"));
  ASSERT_TRUE(doc.FindElement(u"Setting"));
  ASSERT_TRUE(doc.SetAttribute(u"B", u"2"));
  // Inserted right before the '/', after the blank that was already there.
  EXPECT_EQ(doc.GetDocumentText(), u"\uFEFF<Setting A=\"1\"  B=\"2\"/>\r\n");
  ExpectSameIndexAsFreshParse(doc);
}

}  // namespace
}  // namespace qlx
