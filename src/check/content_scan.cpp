// The fragment scanner: a small HTML tokenizer that knows tags, attributes, comments and
// raw-text elements, and an element stack for the balance.
#include "check/content_scan.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "check/html_entities.h"

namespace qlx {
namespace {

template <class C>
bool IsSpace(C c) {
  return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\f') || c == C('\r');
}

template <class C>
bool IsAlpha(C c) {
  return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}

char16_t LowerUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; }

bool IsOneOf(const KeyUnits& name, std::initializer_list<std::u16string_view> names) {
  if (name.empty() || name.size() > 8) return false;  // longer than any name asked for
  return std::any_of(names.begin(), names.end(), [&](std::u16string_view n) {
    return n.size() == name.size() && n[0] == name[0] && n == name;
  });
}

bool IsVoid(const KeyUnits& name) {
  return IsOneOf(name, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link",
                        u"meta", u"param", u"source", u"track", u"wbr"});
}

bool IsRawText(const KeyUnits& name) {
  return IsOneOf(name, {u"script", u"style", u"textarea", u"title"});
}

bool TakesSrc(const KeyUnits& name) {
  return IsOneOf(name, {u"img", u"audio", u"video", u"source"});
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Length of the scheme and its ":" at the start of `text` ("http:", "entry:"), else 0.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i + 1;
    if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a value lies in the content: units [from, to).
struct Span {
  size_t from = 0, to = 0;
  bool found = false;
};

// One start tag's attributes of interest, the first of each name.
struct TagValues {
  Span href, src;
};

template <class C>
class Scanner {
 public:
  Scanner(std::basic_string_view<C> text, const QlxReader& reader, ContentScan& out)
      : text_(text), reader_(reader), out_(out), open_(out.openElements), name_(out.tagName) {}

  void Run() {
    size_t at = 0;
    while (at < text_.size()) {
      const size_t lt = text_.find(C('<'), at);
      if (lt == text_.npos) break;
      at = Markup(lt);
    }
    for (size_t k = 0; k < depth_; ++k) {
      // Appended piece by piece: g++ 12 -O3 warns falsely on a literal joined in front of a
      // string (-Wrestrict, GCC bug 105651).
      std::string tag(1, '<');
      tag.append(reader_.ToUtf8(open_[k].first)).push_back('>');
      Imbalance(std::move(tag), open_[k].second);
    }
    std::stable_sort(out_.imbalances.begin(), out_.imbalances.end(),
                     [](const HtmlImbalance& a, const HtmlImbalance& b) { return a.at < b.at; });
  }

 private:
  C At(size_t i) const { return i < text_.size() ? text_[i] : C(0); }

  bool StartsAt(size_t i, std::string_view ascii) const {
    if (text_.size() - std::min(i, text_.size()) < ascii.size()) return false;
    for (size_t k = 0; k < ascii.size(); ++k)
      if (text_[i + k] != C(ascii[k])) return false;
    return true;
  }

  // Whatever starts with the "<" at `lt`; returns where the scan goes on.
  size_t Markup(size_t lt) {
    const C next = At(lt + 1);
    if (next == C('!') && StartsAt(lt + 2, "--")) return Comment(lt + 4);
    if (next == C('!') || next == C('?')) return PastGreater(lt + 2);
    if (next == C('/')) {
      if (IsAlpha(At(lt + 2))) return EndTag(lt);
      return At(lt + 2) == C('>') ? lt + 3 : PastGreater(lt + 2);
    }
    if (IsAlpha(next)) return StartTag(lt);
    return lt + 1;  // a "<" of the text
  }

  size_t PastGreater(size_t from) const {
    const size_t gt = text_.find(C('>'), from);
    return gt == text_.npos ? text_.size() : gt + 1;
  }

  // `from` is just past "<!--"; "<!-->" and "<!--->" close at once. Unclosed: the rest.
  size_t Comment(size_t from) {
    if (At(from) == C('>')) return from + 1;
    if (At(from) == C('-') && At(from + 1) == C('>')) return from + 2;
    for (size_t i = from; i + 2 < text_.size(); ++i)
      if (text_[i] == C('-') && text_[i + 1] == C('-') && text_[i + 2] == C('>')) return i + 3;
    return text_.size();
  }

  // Reads the name into `name_`, in lower case.
  size_t TagName(size_t from) {
    size_t i = from;
    while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != C('/') && text_[i] != C('>')) ++i;
    name_.resize(i - from);
    for (size_t k = 0; k < name_.size(); ++k)
      name_[k] = LowerUnit(static_cast<char16_t>(text_[from + k]));
    return i;
  }

  // Reads attributes from `i` up to the tag's ">"; npos when the content ends first.
  size_t Attributes(size_t i, TagValues* values, bool& selfClosing) {
    selfClosing = false;
    while (true) {
      while (i < text_.size() && (IsSpace(text_[i]) || text_[i] == C('/'))) {
        selfClosing = text_[i] == C('/') && At(i + 1) == C('>');
        ++i;
      }
      if (i >= text_.size()) return text_.npos;
      if (text_[i] == C('>')) return i + 1;
      selfClosing = false;
      const size_t nameFrom = i++;  // a first "=" belongs to the name
      while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != C('/') && text_[i] != C('>') &&
             text_[i] != C('='))
        ++i;
      const size_t nameTo = i;
      size_t k = i;
      while (k < text_.size() && IsSpace(text_[k])) ++k;
      Span value;
      if (At(k) == C('=')) {
        i = AttributeValue(k + 1, value);
        if (i == text_.npos) return i;
      }
      if (values != nullptr) Keep(*values, nameFrom, nameTo, value);
    }
  }

  size_t AttributeValue(size_t i, Span& value) const {
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    if (i >= text_.size()) return text_.npos;
    const C quote = text_[i];
    if (quote == C('"') || quote == C('\'')) {
      const size_t end = text_.find(quote, i + 1);
      if (end == text_.npos) return end;
      value = {i + 1, end, true};
      return end + 1;
    }
    const size_t from = i;
    while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != C('>')) ++i;
    value = {from, i, true};
    return i;
  }

  // True when units [from, to) are `lower` in any letter case.
  bool NameIs(size_t from, size_t to, std::string_view lower) const {
    if (to - from != lower.size()) return false;
    for (size_t k = 0; k < lower.size(); ++k)
      if (LowerUnit(static_cast<char16_t>(text_[from + k])) != char16_t(lower[k])) return false;
    return true;
  }

  void Keep(TagValues& values, size_t nameFrom, size_t nameTo, const Span& value) const {
    Span* slot = NameIs(nameFrom, nameTo, "href")  ? &values.href
                 : NameIs(nameFrom, nameTo, "src") ? &values.src
                                                   : nullptr;
    if (slot != nullptr && !slot->found) {
      *slot = value;
      slot->found = true;  // an attribute without a value counts, as an empty one
    }
  }

  size_t StartTag(size_t lt) {
    TagValues values;
    bool selfClosing = false;
    const size_t end = Attributes(TagName(lt + 1), &values, selfClosing);
    const KeyUnits& name = name_;
    if (end == text_.npos) return text_.size();  // a tag cut off by the end: dropped
    if (values.href.found) Reference(values.href, false, lt);
    if (values.src.found && TakesSrc(name)) Reference(values.src, true, lt);
    if (IsVoid(name) || selfClosing) return end;
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_].first = name;
    open_[depth_++].second = lt;
    return IsRawText(name) ? RawTextEnd(name, end) : end;
  }

  // The "<" of the end tag that closes raw-text element `name`, or the end of the content.
  size_t RawTextEnd(const KeyUnits& name, size_t from) const {
    for (size_t i = text_.find(C('<'), from); i != text_.npos; i = text_.find(C('<'), i + 1)) {
      if (At(i + 1) != C('/')) continue;
      size_t k = 0;
      while (k < name.size() && LowerUnit(static_cast<char16_t>(At(i + 2 + k))) == name[k]) ++k;
      const C after = At(i + 2 + k);
      if (k == name.size() && (IsSpace(after) || after == C('/') || after == C('>'))) return i;
    }
    return text_.size();
  }

  size_t EndTag(size_t lt) {
    bool selfClosing = false;
    const size_t end = Attributes(TagName(lt + 2), nullptr, selfClosing);
    if (end == text_.npos) return text_.size();
    size_t at = depth_;
    while (at > 0 && open_[at - 1].first != name_) --at;
    if (IsVoid(name_) || at == 0) {
      Imbalance("</" + reader_.ToUtf8(name_) + ">", lt);
    } else {
      // The closed element leaves the stack; the ones opened after it move down.
      std::rotate(open_.begin() + static_cast<ptrdiff_t>(at - 1),
                  open_.begin() + static_cast<ptrdiff_t>(at),
                  open_.begin() + static_cast<ptrdiff_t>(depth_));
      --depth_;
    }
    return end;
  }

  void Imbalance(std::string tag, size_t at) { out_.imbalances.push_back({std::move(tag), at}); }

  // The value's text as UTF-8: ASCII units as they are, others through the file's encoding.
  std::string ValueText(const Span& span) const {
    const auto units = text_.substr(span.from, span.to - span.from);
    const bool ascii = std::all_of(units.begin(), units.end(), [](C c) {
      return static_cast<std::make_unsigned_t<C>>(c) < 0x80;
    });
    if (ascii) return std::string(units.begin(), units.end());
    return reader_.ToUtf8(KeyUnits(units.begin(), units.end()));
  }

  void Reference(const Span& span, bool isSrc, size_t at) {
    std::string value = ValueText(span);
    if (value.find('&') != std::string::npos) value = DecodeCharacterReferences(value);
    size_t from = 0, to = value.size();
    while (from < to && IsAsciiSpace(value[from])) ++from;
    while (to > from && IsAsciiSpace(value[to - 1])) --to;
    const std::string_view trimmed = std::string_view(value).substr(from, to - from);
    const size_t scheme = SchemeLength(trimmed);
    if (scheme == 0) {
      std::string name = DecodeReferenceName(trimmed);
      if (!name.empty()) out_.references.push_back({ReferenceKind::Media, std::move(name), at});
      return;
    }
    if (isSrc || scheme != 6) return;
    for (size_t k = 0; k < 5; ++k)
      if (LowerUnit(static_cast<unsigned char>(trimmed[k])) != char16_t("entry"[k])) return;
    std::string_view word = trimmed.substr(6);
    if (word.substr(0, 2) == "//") word.remove_prefix(2);
    out_.references.push_back({ReferenceKind::Link, DecodeReferenceName(word), at});
  }

  std::basic_string_view<C> text_;
  const QlxReader& reader_;
  ContentScan& out_;
  // Open elements, the latest last: the first depth_ of the caller's list, whose names keep
  // their storage from one content to the next.
  std::vector<std::pair<KeyUnits, size_t>>& open_;
  size_t depth_ = 0;
  KeyUnits& name_;  // the tag being read
};

}  // namespace

std::string DecodeReferenceName(std::string_view value) {
  const std::string_view name = value.substr(0, value.find('#'));
  if (name.find('%') == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const int high = name[i] == '%' && i + 2 < name.size() ? HexValue(name[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(name[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

template <class C>
void ScanContent(std::basic_string_view<C> units, const QlxReader& reader, ContentScan& out) {
  out.Clear();
  Scanner<C>(units, reader, out).Run();
}

template <class C>
bool IsBlankContent(std::basic_string_view<C> units) {
  return std::all_of(units.begin(), units.end(), [](C c) { return IsSpace(c); });
}

template <class C>
std::basic_string<C> UnitsOfStored(const std::vector<uint8_t>& stored) {
  std::basic_string<C> units(stored.size() / sizeof(C), C(0));
  for (size_t i = 0; i < units.size(); ++i) {
    if constexpr (sizeof(C) == 2)
      units[i] = static_cast<C>(stored[2 * i] | (stored[2 * i + 1] << 8));
    else
      units[i] = static_cast<C>(stored[i]);
  }
  if (!units.empty() && units.back() == C(0)) units.pop_back();
  return units;
}

void ScanStoredContent(const std::vector<uint8_t>& stored, const QlxReader& reader,
                       ContentScan& out) {
  if (reader.header().unitSize == 2) {
    const std::u16string units = UnitsOfStored<char16_t>(stored);
    ScanContent<char16_t>(units, reader, out);
  } else {
    const std::string units = UnitsOfStored<char>(stored);
    ScanContent<char>(units, reader, out);
  }
}

template void ScanContent<char>(std::string_view, const QlxReader&, ContentScan&);
template void ScanContent<char16_t>(std::u16string_view, const QlxReader&, ContentScan&);
template bool IsBlankContent<char>(std::string_view);
template bool IsBlankContent<char16_t>(std::u16string_view);

}  // namespace qlx
