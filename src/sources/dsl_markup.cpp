// DSL headwords to keys and DSL body lines to HTML.
#include "sources/dsl_markup.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "sources/html_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlx {
namespace {

// A "[" further than this from its "]" opens no tag: tag names are short, and a bound keeps
// a line of many "[" linear.
constexpr size_t kLongestTag = 256;
// Tags open at once; more are dropped, so that reopening them on every line stays cheap.
constexpr size_t kMostOpenTags = 32;

enum class TagKind {
  Element,  // an HTML element around its text
  Dropped,  // the text stays, the tag goes ([lang], [!trs], [m] inside a line)
  Break,    // [br]
  Ref,      // [ref]W[/ref]: a link to the entry W
  Url,      // [url]U[/url]: a link to U
  Sound,    // [s]NAME[/s]: the media file NAME
};

struct TagRow {
  std::string_view name;
  TagKind kind;
  const char* open;  // Element: the opening HTML (for "c", the colour goes after it)
  const char* close;
};

// DSL's tag table. Emphasis and labels keep their text and get the look readers of DSL
// give them: examples dimmed, comments in italics, labels green italics, stress underlined.
constexpr TagRow kTags[] = {
    {"b", TagKind::Element, "<b>", "</b>"},
    {"i", TagKind::Element, "<i>", "</i>"},
    {"u", TagKind::Element, "<u>", "</u>"},
    {"sup", TagKind::Element, "<sup>", "</sup>"},
    {"sub", TagKind::Element, "<sub>", "</sub>"},
    {"c", TagKind::Element, "<span style=\"color:", "</span>"},
    {"ex", TagKind::Element, "<span style=\"color:dimgray\">", "</span>"},
    {"com", TagKind::Element, "<i>", "</i>"},
    {"trn", TagKind::Element, "<span>", "</span>"},
    {"p", TagKind::Element, "<i style=\"color:green\">", "</i>"},
    {"t", TagKind::Element, "<span style=\"font-family:sans-serif\">", "</span>"},
    {"*", TagKind::Element, "<span>", "</span>"},
    {"'", TagKind::Element, "<span style=\"text-decoration:underline\">", "</span>"},
    {"lang", TagKind::Dropped, nullptr, nullptr},
    {"!trs", TagKind::Dropped, nullptr, nullptr},
    {"m", TagKind::Dropped, nullptr, nullptr},
    {"br", TagKind::Break, nullptr, nullptr},
    {"ref", TagKind::Ref, nullptr, nullptr},
    {"url", TagKind::Url, nullptr, nullptr},
    {"s", TagKind::Sound, nullptr, nullptr},
};

struct ParsedTag {
  const TagRow* row = nullptr;
  bool closing = false;
  std::string_view attribute;  // the text after the name, blanks trimmed
  size_t end = 0;              // index just after the "]"
};

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Longest name in the table.
constexpr size_t kLongestName = 4;

// The row of a tag name (lower case); [m0]-[m9] are rows of "m", whose digit only sets a
// line's margin.
const TagRow* FindRow(std::string_view name) {
  for (const TagRow& row : kTags)
    if (row.name == name) return &row;
  return nullptr;
}

// The rows of the names by length and first letter (-1: none, -2: more than one, as "sup"
// and "sub"), so that most names are looked up with one comparison: every "[" of a body is
// looked up at load and again at write.
constexpr size_t kFirstLetters = 128;
constexpr std::array<std::array<int8_t, kFirstLetters>, kLongestName + 1> kRowsByLetter = [] {
  std::array<std::array<int8_t, kFirstLetters>, kLongestName + 1> rows{};
  for (auto& byLength : rows) byLength.fill(-1);
  for (size_t i = 0; i < std::size(kTags); ++i) {
    const std::string_view name = kTags[i].name;
    int8_t& slot = rows[name.size()][static_cast<unsigned char>(name[0])];
    slot = slot == -1 ? static_cast<int8_t>(i) : int8_t{-2};
  }
  return rows;
}();

// The row of a lower-case name; [m0]-[m9] are rows of "m", whose digit only sets a line's
// margin.
const TagRow* RowOf(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return nullptr;
  if (name.size() == 2 && name[0] == 'm' && name[1] >= '0' && name[1] <= '9') name = "m";
  const auto first = static_cast<unsigned char>(name[0]);
  if (first >= kFirstLetters) return nullptr;
  const int8_t index = kRowsByLetter[name.size()][first];
  if (index == -2) return FindRow(name);
  if (index < 0 || kTags[index].name != name) return nullptr;
  return &kTags[index];
}

// The tag whose "[" is at `at`; false when there is none of the table's names.
bool ParseTag(std::string_view text, size_t at, ParsedTag& tag) {
  size_t i = at + 1;
  tag.closing = i < text.size() && text[i] == '/';
  if (tag.closing) ++i;
  const size_t nameStart = i;
  while (i < text.size() && i - nameStart <= kLongestName && text[i] != ']' && !IsBlank(text[i]))
    ++i;
  const size_t nameLength = i - nameStart;
  if (i >= text.size() || nameLength == 0 || nameLength > kLongestName) return false;
  char name[kLongestName];
  for (size_t k = 0; k < nameLength; ++k) name[k] = FoldAscii(text[nameStart + k]);
  tag.row = RowOf(std::string_view(name, nameLength));
  if (tag.row == nullptr) return false;
  if (text[i] == ']') {
    tag.attribute = {};
    tag.end = i + 1;
    return true;
  }
  // An attribute runs to the "]".
  const size_t close = text.substr(0, std::min(text.size(), at + kLongestTag)).find(']', i);
  if (close == std::string_view::npos) return false;
  tag.attribute = TrimBlanks(text.substr(i, close - i));
  tag.end = close + 1;
  return true;
}

// Index of the first "marker" at or after `from` that no backslash escapes, or npos.
size_t FindUnescaped(std::string_view text, size_t from, std::string_view marker) {
  for (size_t i = from; i < text.size();) {
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text.substr(i).starts_with(marker)) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Text as HTML: "&", "<" and ">" escaped, and "[" written as a character reference, so that
// no text of a content (an escaped "\[b\]", or brackets around a dropped tag) reads as a
// tag of DSL's table.
void AppendText(std::string& out, std::string_view text, bool html) {
  if (!html) {
    out.append(text);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '[': entity = "&#91;"; break;
      default: continue;
    }
    out.append(text.data() + start, i - start);
    out.append(entity);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

// The characters a line's text is cut at: DSL's marks and the HTML characters to escape.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {'\\', '~', '<', '[', '&', '>'}) stops[c] = true;
  return stops;
}();

// Markup made by the shared rules (links, media) with every "[" a character reference: its
// text must not read as a tag either, and in an attribute the reference stands for the
// same character.
std::string WithoutBrackets(std::string markup) {
  if (markup.find('[') == std::string::npos) return markup;
  std::string out;
  for (const char c : markup) {
    if (c == '[') {
      out += "&#91;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool IsPlainText(char c) { return !kStops[static_cast<unsigned char>(c)]; }

// Index of the first character at or after `from` that cuts a run of plain text.
size_t PlainRunEnd(std::string_view text, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), tilde = _mm_set1_epi8('~');
  const __m128i less = _mm_set1_epi8('<'), bracket = _mm_set1_epi8('[');
  const __m128i amp = _mm_set1_epi8('&'), greater = _mm_set1_epi8('>');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, tilde)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, bracket))),
        _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, greater)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < text.size() && IsPlainText(text[i])) ++i;
  return i;
}

}  // namespace

bool DslHeadwordKeyPair(std::string_view line, std::string& with, std::string& without) {
  with.clear();
  without.clear();
  int braces = 0, parentheses = 0;
  bool optional = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      ++i;
      if (braces > 0) continue;
      with.push_back(line[i]);
      if (parentheses == 0) without.push_back(line[i]);
    } else if (c == '{') {
      ++braces;
    } else if (c == '}' && braces > 0) {
      --braces;
    } else if (braces > 0) {
      continue;
    } else if (c == '(') {
      ++parentheses;
      optional = true;
    } else if (c == ')' && parentheses > 0) {
      --parentheses;
    } else {
      with.push_back(c);
      if (parentheses == 0) without.push_back(c);
    }
  }
  return optional && without != with;
}

void AppendDslHeadwordKeys(std::string_view line, std::vector<std::string>& keys) {
  std::string with, without;
  const bool twoKeys = DslHeadwordKeyPair(line, with, without);
  keys.push_back(std::move(with));
  if (twoKeys) keys.push_back(std::move(without));
}

void DslBodyWriter::AddLine(std::string_view line, std::string& html) {
  noLinkEndFrom_ = std::string_view::npos;
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  // [mN] at the start sets the line's margin; [m] alone sets none.
  ParsedTag margin;
  if (line.starts_with('[') && ParseTag(line, 0, margin) && !margin.closing &&
      margin.row->name == "m") {
    const char digit = line[2];
    if (digit >= '0' && digit <= '9') {
      html += "<div style=\"margin-left:";
      html.push_back(digit);
      html += "em\">";
    } else {
      html += "<div>";
    }
    line.remove_prefix(margin.end);
  } else {
    html += "<div>";
  }
  for (const OpenTag& tag : open_) AppendOpen(tag, html);
  Inline(line, Mode::Html, html);
  for (auto tag = open_.rbegin(); tag != open_.rend(); ++tag) AppendClose(*tag, html);
  html += "</div>";
}

void DslBodyWriter::Inline(std::string_view text, Mode mode, std::string& out) {
  const bool html = mode == Mode::Html;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        out.push_back('\\');  // nothing follows to be made literal
        ++i;
      } else if (text[i + 1] == ' ' && html) {
        out += "&nbsp;";  // "\ " keeps a blank, and a line of it its height
        i += 2;
      } else {
        AppendText(out, text.substr(i + 1, 1), html);
        i += 2;
      }
    } else if (c == '~') {
      AppendText(out, mainKey_, html);
      ++i;
    } else if (c == '<' && html && i + 1 < text.size() && text[i + 1] == '<') {
      i = Link(text, i, mode, out);
    } else if (c == '[') {
      i = Tag(text, i, mode, out);
    } else if (!IsPlainText(c)) {  // "&", ">" or a lone "<"
      AppendText(out, text.substr(i, 1), html);
      ++i;
    } else {
      const size_t end = PlainRunEnd(text, i + 1);
      out.append(text.data() + i, end - i);  // nothing to escape
      i = end;
    }
  }
}

// "<<W>>": a link to the entry W. Without a closing ">>" the "<<" is text.
size_t DslBodyWriter::Link(std::string_view text, size_t at, Mode mode, std::string& out) {
  const size_t end =
      at >= noLinkEndFrom_ ? std::string_view::npos : FindUnescaped(text, at + 2, ">>");
  if (end == std::string_view::npos) {
    noLinkEndFrom_ = std::min(noLinkEndFrom_, at);
    AppendText(out, "<", mode == Mode::Html);
    return at + 1;
  }
  std::string target;
  Inline(text.substr(at + 2, end - at - 2), Mode::TextOnly, target);
  target = NormaliseHeadword(target);
  if (!target.empty()) out += WithoutBrackets(EntryLink(target));
  return end + 2;
}

// The text between a tag that ends at `after` and its closing tag "[/name]" (or the end of
// the line), in `inner`; returns the index after the closing tag.
size_t DslBodyWriter::Enclosed(std::string_view text, size_t after, std::string_view name,
                               std::string& inner) {
  size_t at = after;
  while ((at = FindUnescaped(text, at, "[")) != std::string_view::npos) {
    ParsedTag tag;
    if (ParseTag(text, at, tag) && tag.closing && tag.row->name == name) break;
    ++at;
  }
  const size_t end = at == std::string_view::npos ? text.size() : at;
  Inline(text.substr(after, end - after), Mode::TextOnly, inner);
  if (at == std::string_view::npos) return text.size();
  ParsedTag tag;
  (void)ParseTag(text, at, tag);
  return tag.end;
}

size_t DslBodyWriter::Tag(std::string_view text, size_t at, Mode mode, std::string& out) {
  ParsedTag tag;
  if (!ParseTag(text, at, tag)) {
    AppendText(out, "[", mode == Mode::Html);
    return at + 1;
  }
  // Text only (a link's target, a file name): every tag goes, its text stays.
  if (mode == Mode::TextOnly) return tag.end;
  const TagKind kind = tag.row->kind;
  if (tag.closing) {
    if (kind == TagKind::Element) CloseElement(tag.row, out);
    return tag.end;
  }
  switch (kind) {
    case TagKind::Element: OpenElement(tag.row, tag.attribute, out); return tag.end;
    case TagKind::Dropped: return tag.end;
    case TagKind::Break: out += "<br>"; return tag.end;
    default: break;
  }
  std::string inner;
  const size_t end = Enclosed(text, tag.end, tag.row->name, inner);
  const std::string_view value = TrimBlanks(inner);
  if (kind == TagKind::Ref) {
    const std::string target = NormaliseHeadword(value);
    if (!target.empty()) out += WithoutBrackets(EntryLink(target));
  } else if (kind == TagKind::Url && !value.empty()) {
    std::string link = "<a href=\"";
    AppendHtmlEscaped(link, value, true);
    link += "\">";
    AppendHtmlEscaped(link, value);
    out += WithoutBrackets(link + "</a>");
  } else if (kind == TagKind::Sound && !value.empty()) {
    out += WithoutBrackets(MediaMarkup(value));
  }
  return end;
}

void DslBodyWriter::AppendOpen(const OpenTag& tag, std::string& out) {
  out += static_cast<const TagRow*>(tag.row)->open;
  if (!tag.colour.empty()) {
    out += tag.colour;
    out += "\">";
  }
}

void DslBodyWriter::AppendClose(const OpenTag& tag, std::string& out) {
  out += static_cast<const TagRow*>(tag.row)->close;
}

void DslBodyWriter::OpenElement(const void* row, std::string_view attribute, std::string& out) {
  if (open_.size() >= kMostOpenTags) return;
  OpenTag tag{row, {}};
  if (static_cast<const TagRow*>(row)->name == "c")
    tag.colour = IsCssColour(attribute) ? attribute : "green";
  AppendOpen(tag, out);
  open_.push_back(std::move(tag));
}

// Closes the innermost open element of `row`: the elements opened inside it are closed
// before it and opened again after it. Nothing of that kind open: the tag is dropped.
void DslBodyWriter::CloseElement(const void* row, std::string& out) {
  const auto found = std::find_if(open_.rbegin(), open_.rend(),
                                  [row](const OpenTag& tag) { return tag.row == row; });
  if (found == open_.rend()) return;
  const size_t index = static_cast<size_t>(open_.rend() - found) - 1;
  for (size_t i = open_.size(); i-- > index;) AppendClose(open_[i], out);
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  for (size_t i = index; i < open_.size(); ++i) AppendOpen(open_[i], out);
}

}  // namespace qlx
