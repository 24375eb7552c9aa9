// Fuzz target of the XML document class. The first byte picks the options; the rest is a
// document (UTF-16LE, or UTF-8 turned into UTF-16). The parse must leave a consistent index
// of element positions or no element at all, an attribute set on the parsed root must read
// back, and a document built from the input's pieces must have exactly the expected text and
// give every value back, also after parsing that text again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "fuzz_support.h"
#include "xml/markup.h"

namespace qlx::fuzz {
namespace {

using Records = std::span<const CMarkup::ElementPosition>;

// The index of a parsed or built document: tags where the records say, children inside
// their parents, siblings in order, links within the records in use.
void CheckRecords(const CMarkup& doc) {
  const std::u16string text = doc.GetDocumentText();
  const Records records = doc.Records();
  QLX_FUZZ_CHECK(!records.empty());
  const auto n = static_cast<int32_t>(records.size());
  const auto size = static_cast<int32_t>(text.size());
  QLX_FUZZ_CHECK(records[0].FirstChild >= 0 && records[0].FirstChild < n);
  QLX_FUZZ_CHECK((records[0].FirstChild == 0) == (n == 1));
  for (int32_t i = 1; i < n; ++i) {
    const CMarkup::ElementPosition& e = records[i];
    QLX_FUZZ_CHECK(0 <= e.StartTagLeft && e.StartTagLeft < e.StartTagRight);
    QLX_FUZZ_CHECK(e.StartTagRight <= e.EndTagRight && e.EndTagRight < size);
    QLX_FUZZ_CHECK(text[e.StartTagLeft] == u'<' && text[e.StartTagRight] == u'>');
    QLX_FUZZ_CHECK(text[e.EndTagRight] == u'>');
    if (e.StartTagRight == e.EndTagLeft + 1) {  // empty element "<name .../>"
      QLX_FUZZ_CHECK(e.EndTagRight == e.StartTagRight && text[e.EndTagLeft] == u'/');
      QLX_FUZZ_CHECK(e.FirstChild == 0);
    } else {
      QLX_FUZZ_CHECK(e.StartTagRight < e.EndTagLeft && e.EndTagLeft < e.EndTagRight);
      QLX_FUZZ_CHECK(text[e.EndTagLeft] == u'<');  // whitespace may come before the '/'
    }
    QLX_FUZZ_CHECK(0 <= e.Parent && e.Parent < i);
    QLX_FUZZ_CHECK(0 <= e.FirstChild && e.FirstChild < n &&
                   (e.FirstChild == 0 || e.FirstChild > i));
    QLX_FUZZ_CHECK(0 <= e.NextSibling && e.NextSibling < n &&
                   (e.NextSibling == 0 || e.NextSibling > i));
    if (e.Parent != 0) {
      const CMarkup::ElementPosition& p = records[e.Parent];
      QLX_FUZZ_CHECK(p.StartTagRight < e.StartTagLeft && e.EndTagRight < p.EndTagLeft);
    }
    if (e.FirstChild != 0) QLX_FUZZ_CHECK(records[e.FirstChild].Parent == i);
    if (e.NextSibling != 0) {
      const CMarkup::ElementPosition& s = records[e.NextSibling];
      QLX_FUZZ_CHECK(s.Parent == e.Parent && e.EndTagRight < s.StartTagLeft);
    }
  }
}

bool IsNameEnd(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'<' || c == u'>' ||
         c == u'=' || c == u'\\' || c == u'/' || c == u'?' || c == u'!';
}

// The root element's name: the word after its '<' (a quote inside a word belongs to it).
std::u16string RootName(const CMarkup& doc) {
  const std::u16string text = doc.GetDocumentText();
  const CMarkup::ElementPosition& root = doc.Records()[doc.Records()[0].FirstChild];
  size_t at = root.StartTagLeft + 1;
  while (at < text.size() &&
         (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n'))
    ++at;
  size_t end = at;
  while (end < text.size() && !IsNameEnd(text[end])) ++end;
  return text.substr(at, end - at);
}

// Escaping of attribute values, written out plainly.
std::u16string Escaped(std::u16string_view value) {
  std::u16string out;
  for (const char16_t c : value) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// True when an attribute appended to the root's start tag must be found again: the tag holds
// no quote, '/' or '?' (but the '/' of "/>") that could hide or end the attribute scan.
bool PlainStartTag(const CMarkup& doc) {
  const std::u16string text = doc.GetDocumentText();
  const CMarkup::ElementPosition& root = doc.Records()[doc.Records()[0].FirstChild];
  int32_t last = root.StartTagRight - 1;
  if (root.StartTagRight == root.EndTagLeft + 1) --last;
  for (int32_t i = root.StartTagLeft + 1; i <= last; ++i) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\'' || c == u'/' || c == u'?') return false;
  }
  return true;
}

// Parses the input and checks what the parse left; then sets an attribute on its root.
void CheckParsed(const std::u16string& text, std::u16string_view value) {
  CMarkup doc;
  const bool parsed = doc.ParseDocument(text);
  QLX_FUZZ_CHECK(doc.GetDocumentText() == text);
  CheckRecords(doc);
  QLX_FUZZ_CHECK(parsed == (doc.Records().size() > 1));
  if (!parsed) {
    QLX_FUZZ_CHECK(!doc.FindElement(u"Setting"));
    QLX_FUZZ_CHECK(doc.GetAttribute(u"InputFile").empty());
    QLX_FUZZ_CHECK(!doc.SetAttribute(u"InputFile", value));
    QLX_FUZZ_CHECK(doc.GetDocumentText() == text);
    return;
  }
  const std::u16string name = RootName(doc);
  if (name.empty()) return;
  QLX_FUZZ_CHECK(doc.FindElement(name));
  for (const char16_t* attribute : {u"InputFile", u"Title", u"x", u"a"})
    (void)doc.GetAttribute(attribute);  // any value; it must only not fail
  const bool plain = PlainStartTag(doc) && text.find(u"fuzzAttr") == text.npos;
  QLX_FUZZ_CHECK(doc.SetAttribute(u"fuzzAttr", value));
  CheckRecords(doc);
  if (plain) QLX_FUZZ_CHECK(doc.GetAttribute(u"fuzzAttr") == value);
  // Setting it again replaces the value in place.
  const std::u16string once = doc.GetDocumentText();
  QLX_FUZZ_CHECK(doc.SetAttribute(u"fuzzAttr", value));
  if (plain) QLX_FUZZ_CHECK(doc.GetDocumentText() == once);
}

// Builds a one-element document whose attribute values are the '|'-separated pieces of the
// input, some set twice, some as integers, and checks its text and values.
void CheckBuilt(const std::u16string& text, uint8_t bits) {
  static constexpr std::u16string_view kRoots[] = {u"Setting", u"Dictionary", u"Library_Data",
                                                   u"a"};
  static constexpr std::u16string_view kNames[] = {
      u"InputFile", u"Title", u"Description", u"IndexBlockSize", u"x", u"StyleSheet", u"Y"};
  const std::u16string_view root = kRoots[(bits >> 1) & 3];
  CMarkup doc;
  QLX_FUZZ_CHECK((bits & 8) ? doc.PrependRootElement(root) : doc.AppendRootElement(root));
  QLX_FUZZ_CHECK(!doc.AppendRootElement(u"second") && !doc.PrependRootElement(u"second"));

  std::vector<std::u16string_view> order;  // names in the order first set
  std::vector<std::u16string> values;      // the last value of each
  size_t start = 0;
  for (size_t piece = 0; piece < 16 && start <= text.size(); ++piece) {
    size_t end = text.find(u'|', start);
    if (end == text.npos) end = text.size();
    const std::u16string_view slice = std::u16string_view(text).substr(start, end - start);
    const std::u16string_view name = kNames[piece % 7 == 6 ? 0 : piece % 7];
    std::u16string value(slice);
    if (slice.size() >= 2 && slice[0] == u'#') {  // the integer form
      int32_t number = 0;
      for (const char16_t c : slice.substr(1)) number = static_cast<int32_t>(number * 31u + c);
      QLX_FUZZ_CHECK(doc.SetAttribute(name, number));
      const std::string digits = std::to_string(number);
      value.assign(digits.begin(), digits.end());
    } else {
      QLX_FUZZ_CHECK(doc.SetAttribute(name, slice));
    }
    size_t k = 0;
    while (k < order.size() && order[k] != name) ++k;
    if (k == order.size()) {
      order.push_back(name);
      values.emplace_back();
    }
    values[k] = value;
    start = end + 1;
  }
  std::u16string expected = u"<" + std::u16string(root);
  for (size_t k = 0; k < order.size(); ++k)
    expected += u" " + std::u16string(order[k]) + u"=\"" + Escaped(values[k]) + u"\"";
  expected += u"/>\r\n";
  QLX_FUZZ_CHECK(doc.GetDocumentText() == expected);
  CheckRecords(doc);

  CMarkup again;
  QLX_FUZZ_CHECK(again.ParseDocument(expected));
  CheckRecords(again);
  QLX_FUZZ_CHECK(again.FindElement(root));
  for (size_t k = 0; k < order.size(); ++k) {
    QLX_FUZZ_CHECK(doc.GetAttribute(order[k]) == values[k]);
    QLX_FUZZ_CHECK(again.GetAttribute(order[k]) == values[k]);
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bit 0 the body is UTF-8 (else UTF-16LE); bits 1-2 the root name of the built
// document; bit 3 PrependRootElement (else AppendRootElement).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const std::span<const uint8_t> body = input.Rest();
  const std::u16string text =
      (bits & 1)
          ? Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
          : FileUnits<char16_t>(body);
  // The value set on the parsed root: the input's last line.
  const size_t lastBreak = text.rfind(u'\n');
  const std::u16string_view value =
      std::u16string_view(text).substr(lastBreak == text.npos ? 0 : lastBreak + 1);
  CheckParsed(text, value);
  CheckBuilt(text, bits);
  return 0;
}
