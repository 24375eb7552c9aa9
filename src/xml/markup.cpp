// CMarkup: parsing into an index of element positions, attribute lookup with entity
// decoding, and in-place editing of a one-element document.
#include "xml/markup.h"

#include <algorithm>
#include <limits>

namespace qlx {

// One token of the scan: its text is doc_[start, end); scanning goes on at `next`.
struct CMarkup::Token {
  int32_t start = 0;
  int32_t end = 0;
  int32_t next = 0;
  bool quoted = false;
};

enum class CMarkup::Step { Element, EndTag, Failed };

// An element whose content is being parsed, with its last child so far.
struct CMarkup::Open {
  int32_t element;
  int32_t lastChild;
};

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsDelimiter(char16_t c) {
  return c == u'<' || c == u'>' || c == u'=' || c == u'\\' || c == u'/' || c == u'?' || c == u'!';
}

int32_t FindFrom(const std::u16string& doc, std::u16string_view what, int32_t from) {
  const size_t at = doc.find(what, static_cast<size_t>(from));
  return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

// Value of a digit in base 10 or 16, or -1.
int DigitValue(char16_t c, int base) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (base == 16 && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (base == 16 && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

struct Entity {
  std::u16string_view name;  // after the '&', with its ';'
  char16_t character;
};
// Tried in this order.
constexpr Entity kEntities[] = {
    {u"lt;", u'<'}, {u"amp;", u'&'}, {u"gt;", u'>'}, {u"apos;", u'\''}, {u"quot;", u'"'},
};

// Decodes a numeric character reference "&#...;" or "&#x...;" starting at value[at].
// Returns the number of units consumed, or 0 to leave the '&' as it is: the ';' must lie
// within the seven units after the '&', and the number must not be zero.
size_t DecodeNumericReference(std::u16string_view value, size_t at, char16_t& character) {
  if (at + 1 >= value.size() || value[at + 1] != u'#') return 0;
  size_t semicolon = 0;
  for (size_t i = at + 1; i <= at + 7 && i < value.size(); ++i) {
    if (value[i] == u';') {
      semicolon = i;
      break;
    }
  }
  if (semicolon == 0) return 0;
  size_t digits = at + 2;
  int base = 10;
  if (digits < semicolon && value[digits] == u'x') {
    base = 16;
    ++digits;
  }
  uint32_t number = 0;
  for (size_t i = digits; i < semicolon; ++i) {
    const int d = DigitValue(value[i], base);
    if (d < 0) break;
    number = number * base + d;
  }
  if (number == 0) return 0;
  character = static_cast<char16_t>(number & 0xFFFF);
  return semicolon - at + 1;
}

std::u16string DecodeValue(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != u'&') {
      out.push_back(value[i]);
      continue;
    }
    const std::u16string_view rest = value.substr(i + 1);
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const Entity& e) { return rest.starts_with(e.name); });
    if (entity != std::end(kEntities)) {
      out.push_back(entity->character);
      i += entity->name.size();
      continue;
    }
    char16_t character = 0;
    const size_t used = DecodeNumericReference(value, i, character);
    if (used == 0) {
      out.push_back(u'&');
    } else {
      out.push_back(character);
      i += used - 1;
    }
  }
  return out;
}

}  // namespace

CMarkup::CMarkup() : pos_(8) {}

std::u16string CMarkup::EscapeText(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (const char16_t c : value) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

// Tokens: whitespace is skipped; a quoted token runs to the same quote (or the end of the
// text); a word runs up to whitespace or a delimiter; a delimiter is a token by itself.
bool CMarkup::NextToken(int32_t from, Token& token) const {
  const auto size = static_cast<int32_t>(doc_.size());
  int32_t i = from;
  while (i < size && IsSpace(doc_[i])) ++i;
  if (i >= size) return false;
  const char16_t first = doc_[i];
  if (first == u'"' || first == u'\'') {
    token.quoted = true;
    token.start = i + 1;
    const int32_t close = FindFrom(doc_, std::u16string_view(&first, 1), i + 1);
    token.end = close < 0 ? size : close;
    token.next = close < 0 ? size : close + 1;
    return true;
  }
  token.quoted = false;
  token.start = i;
  if (IsDelimiter(first)) {
    token.end = i + 1;
  } else {
    int32_t j = i + 1;
    while (j < size && !IsSpace(doc_[j]) && !IsDelimiter(doc_[j])) ++j;
    token.end = j;
  }
  token.next = token.end;
  return true;
}

// The name begins with the token's text and ends there or goes on with ' ', '=', '/' or '['.
bool CMarkup::Matches(const Token& token, std::u16string_view name) const {
  const std::u16string_view text(doc_.data() + token.start,
                                 static_cast<size_t>(token.end - token.start));
  if (!name.starts_with(text)) return false;
  if (name.size() == text.size()) return true;
  const char16_t after = name[text.size()];
  return after == u' ' || after == u'=' || after == u'/' || after == u'[';
}

std::u16string_view CMarkup::TagName(int32_t element) const {
  Token token;
  if (!NextToken(pos_[element].StartTagLeft + 1, token)) return {};
  return {doc_.data() + token.start, static_cast<size_t>(token.end - token.start)};
}

int32_t CMarkup::NewRecord(int32_t parent) {
  if (static_cast<size_t>(freeRecord_) >= pos_.size()) {
    pos_.resize(pos_.size() + pos_.size() / 2 + 1);
  }
  const int32_t element = freeRecord_++;
  pos_[element] = ElementPosition{};
  pos_[element].Parent = parent;
  return element;
}

bool CMarkup::Fail(std::u16string_view reason, std::u16string_view name) {
  error_.assign(reason);
  const size_t at = error_.find(u"%s");
  if (at != std::u16string::npos) error_.replace(at, 2, name);
  return false;
}

bool CMarkup::ParseDocument(std::u16string_view text) {
  doc_.assign(text);
  freeRecord_ = 1;
  parent_ = current_ = 0;
  // Clearing every record, record 0 included, also forgets the elements of an earlier
  // document when this text is empty.
  // Positions are 32-bit: a longer text is kept but has no elements.
  const bool tooLong = doc_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max());
  pos_.assign(tooLong ? 8 : doc_.size() / 64 + 8, ElementPosition{});
  if (doc_.empty() || tooLong) return false;
  int32_t root = 0;
  if (ParseRoot(root) == Step::Element) {
    pos_[0].FirstChild = root;
    return true;
  }
  pos_[0] = ElementPosition{};
  freeRecord_ = 1;
  return false;
}

// Parses the first top-level element and everything inside it, without recursion so that
// deeply nested input cannot exhaust the stack.
CMarkup::Step CMarkup::ParseRoot(int32_t& root) {
  std::vector<Open> open;
  int32_t parent = 0;
  for (;;) {
    int32_t element = 0;
    const Step step = ReadStartTag(parent, element);
    if (step == Step::Failed) return Step::Failed;
    if (step == Step::EndTag) {
      if (open.empty()) return Step::EndTag;  // an end tag before any element
      element = open.back().element;
      open.pop_back();
      if (!ReadEndTag(element)) return Step::Failed;
    } else if (pos_[element].StartTagRight != pos_[element].EndTagLeft + 1) {
      // Not empty: parse its content, which begins at its EndTagLeft.
      open.push_back({element, 0});
      parent = element;
      continue;
    }
    // `element` is complete: link it into its parent and go on after it.
    if (open.empty()) {
      root = element;
      return Step::Element;
    }
    Open& up = open.back();
    if (up.lastChild == 0) {
      pos_[up.element].FirstChild = element;
    } else {
      pos_[up.lastChild].NextSibling = element;
    }
    up.lastChild = element;
    pos_[up.element].EndTagLeft = pos_[element].EndTagRight + 1;
    parent = up.element;
  }
}

// Reads the next start tag inside `parent` from the parent's scan position (its
// EndTagLeft), passing over character data, processing instructions, comments, CDATA
// sections and declarations. Step::EndTag when an end tag comes first.
CMarkup::Step CMarkup::ReadStartTag(int32_t parent, int32_t& element) {
  const auto fail = [this](std::u16string_view reason) {
    Fail(reason);
    return Step::Failed;
  };
  for (;;) {
    const int32_t left = FindFrom(doc_, u"<", pos_[parent].EndTagLeft);
    if (left < 0) return fail(u"Element tag not found");
    pos_[parent].EndTagLeft = left;
    Token token;
    if (!NextToken(left + 1, token)) return fail(u"Abrupt end within tag");
    if (token.quoted) return fail(u"Tag starts with quote");
    const char16_t first = doc_[token.start];
    if (first == u'?' || first == u'!') {
      const int32_t end = SkipNode(left, token);
      if (end < 0) return fail(u"Invalid node");
      pos_[parent].EndTagLeft = end;
      continue;
    }
    if (first == u'/') return Step::EndTag;
    const int32_t right = FindFrom(doc_, u">", token.end);
    if (right < 0) return fail(u"End of tag not found");
    element = NewRecord(parent);
    ElementPosition& e = pos_[element];
    e.StartTagLeft = left;
    e.StartTagRight = right;
    if (doc_[right - 1] == u'/') {  // "<name .../>" has no content and no end tag
      e.EndTagLeft = right - 1;
      e.EndTagRight = right;
    } else {  // the scan for content and the end tag starts after the start tag
      e.EndTagLeft = right + 1;
    }
    return Step::Element;
  }
}

// End (one past the last unit) of the "<?" or "<!" node whose '<' is at `left`, or -1 when
// the node is not closed.
int32_t CMarkup::SkipNode(int32_t left, const Token& token) const {
  const auto size = static_cast<int32_t>(doc_.size());
  if (left + 2 >= size) return -1;  // fewer than two units after the '<'
  const int32_t after = token.start + 1;
  auto endOf = [&](std::u16string_view close, int32_t from) {
    const int32_t at = FindFrom(doc_, close, from);
    return at < 0 ? -1 : at + static_cast<int32_t>(close.size());
  };
  if (doc_[token.start] == u'?') return endOf(u"?>", after);
  if (after < size && doc_[after] == u'[') return endOf(u"]]>", after + 1);
  if (after < size && doc_[after] == u'-') return endOf(u"-->", after + 1);
  // A declaration: ends at the first '>' outside brackets, quoted text passed over.
  int depth = 0;
  Token t;
  for (int32_t from = after; NextToken(from, t); from = t.next) {
    if (t.quoted) continue;
    const char16_t c = doc_[t.start];
    if (c == u'[') {
      ++depth;
    } else if (c == u']') {
      --depth;
    } else if (c == u'>' && depth == 0) {
      return t.end;
    }
  }
  return -1;
}

// Reads the end tag at the element's EndTagLeft: "</", the element's name, and '>'.
bool CMarkup::ReadEndTag(int32_t element) {
  const std::u16string name(TagName(element));
  int count = 0;
  Token token;
  for (int32_t from = pos_[element].EndTagLeft + 1;; from = token.next) {
    if (!NextToken(from, token)) return Fail(u"End tag not completed for element %s", name);
    if (!token.quoted && doc_[token.start] == u'>') {
      if (count < 2) return Fail(u"End tag not completed for element %s", name);
      pos_[element].EndTagRight = token.start;
      return true;
    }
    ++count;
    if (!token.quoted && count == 2 && !Matches(token, name)) {
      return Fail(u"End tag does not correspond to %s", name);
    }
  }
}

bool CMarkup::FindElement(std::u16string_view name) {
  int32_t candidate = current_ != 0 ? pos_[current_].NextSibling : pos_[parent_].FirstChild;
  for (; candidate != 0; candidate = pos_[candidate].NextSibling) {
    Token token;
    if (NextToken(pos_[candidate].StartTagLeft + 1, token) && !token.quoted &&
        Matches(token, name)) {
      current_ = candidate;
      parent_ = pos_[candidate].Parent;
      return true;
    }
  }
  return false;
}

bool CMarkup::IntoElem() {
  if (current_ == 0) return false;
  parent_ = current_;
  current_ = 0;
  return true;
}

// Finds the quoted value of attribute `name` of the current element. Token 0 is the
// element name; a value is the quoted token two places after its name (name '=' value).
bool CMarkup::FindValue(std::u16string_view name, Token& value) const {
  if (current_ == 0) return false;
  int matched = -1;
  int count = 0;
  Token token;
  for (int32_t from = pos_[current_].StartTagLeft + 1; NextToken(from, token);
       from = token.next, ++count) {
    if (token.quoted) {
      if (matched >= 0 && count == matched + 2) {
        value = token;
        return true;
      }
      continue;
    }
    const char16_t first = doc_[token.start];
    if (first == u'>' || first == u'/' || first == u'?') return false;
    if (first == u'=') continue;
    if (count >= 1 && matched < 0 && Matches(token, name)) matched = count;
  }
  return false;
}

std::u16string CMarkup::GetAttribute(std::u16string_view name) const {
  Token value;
  if (!FindValue(name, value)) return {};
  return DecodeValue(std::u16string_view(doc_).substr(value.start, value.end - value.start));
}

bool CMarkup::AppendRootElement(std::u16string_view name) { return AddRoot(name, false); }

bool CMarkup::PrependRootElement(std::u16string_view name) { return AddRoot(name, true); }

bool CMarkup::AddRoot(std::u16string_view name, bool atStart) {
  if (pos_[0].FirstChild != 0) return false;
  std::u16string text = u"<";
  text.append(name);
  text.append(u"/>\r\n");
  const auto offset = static_cast<int32_t>(atStart ? 0 : doc_.size());
  doc_.insert(static_cast<size_t>(offset), text);
  const int32_t element = NewRecord(0);
  ElementPosition& e = pos_[element];
  e.StartTagLeft = offset;
  e.StartTagRight = offset + static_cast<int32_t>(name.size()) + 2;
  e.EndTagLeft = e.StartTagRight - 1;
  e.EndTagRight = e.StartTagRight;
  pos_[0].FirstChild = element;
  current_ = element;
  parent_ = 0;
  return true;
}

bool CMarkup::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (current_ == 0) return false;
  const std::u16string escaped = EscapeText(value);
  Token found;
  int32_t delta = 0;
  if (FindValue(name, found)) {
    doc_.replace(static_cast<size_t>(found.start), static_cast<size_t>(found.end - found.start),
                 escaped);
    delta = static_cast<int32_t>(escaped.size()) - (found.end - found.start);
  } else {
    std::u16string text = u" ";
    text.append(name);
    text.append(u"=\"");
    text.append(escaped);
    text.push_back(u'"');
    const ElementPosition& e = pos_[current_];
    const bool empty = e.StartTagRight == e.EndTagLeft + 1;
    const int32_t at = empty ? e.EndTagLeft : e.StartTagRight;
    doc_.insert(static_cast<size_t>(at), text);
    delta = static_cast<int32_t>(text.size());
  }
  if (delta != 0) ShiftAfter(current_, delta);
  return true;
}

bool CMarkup::SetAttribute(std::u16string_view name, int32_t value) {
  const std::string digits = std::to_string(value);
  return SetAttribute(name, std::u16string(digits.begin(), digits.end()));
}

// Moves every position that lies after a change inside the start tag of `element`: the
// end of that start tag and its end tag, the whole of every element after it in document
// order, and the end tags of its ancestors.
void CMarkup::ShiftAfter(int32_t element, int32_t delta) {
  ElementPosition& e = pos_[element];
  e.StartTagRight += delta;
  e.EndTagLeft += delta;
  e.EndTagRight += delta;
  for (int32_t child = e.FirstChild; child != 0; child = pos_[child].NextSibling) {
    ShiftSubtree(child, delta);
  }
  for (int32_t node = element; node != 0; node = pos_[node].Parent) {
    for (int32_t sibling = pos_[node].NextSibling; sibling != 0;
         sibling = pos_[sibling].NextSibling) {
      ShiftSubtree(sibling, delta);
    }
    const int32_t parent = pos_[node].Parent;
    if (parent != 0) {
      pos_[parent].EndTagLeft += delta;
      pos_[parent].EndTagRight += delta;
    }
  }
}

// Moves all four positions of `element` and of every element inside it.
void CMarkup::ShiftSubtree(int32_t element, int32_t delta) {
  std::vector<int32_t> pending{element};
  while (!pending.empty()) {
    const int32_t node = pending.back();
    pending.pop_back();
    ElementPosition& p = pos_[node];
    p.StartTagLeft += delta;
    p.StartTagRight += delta;
    p.EndTagLeft += delta;
    p.EndTagRight += delta;
    for (int32_t child = p.FirstChild; child != 0; child = pos_[child].NextSibling) {
      pending.push_back(child);
    }
  }
}

}  // namespace qlx
