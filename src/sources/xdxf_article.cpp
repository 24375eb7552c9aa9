// XDXF articles to HTML. The article is parsed into a list of events (element starts and ends,
// text) first, so that a <def> knows whether it has siblings to be numbered among, and the
// <k> elements can go to the first line wherever they stand; the events are then written out.
#include "sources/xdxf_article.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "sources/html_text.h"
#include "sources/xml_events.h"

namespace qlx {
namespace {

// The elements that are more than their text.
enum class Tag : uint8_t {
  Other,
  K,     // headword: to the first line
  Opt,   // optional part of a headword
  Kref,  // link to another entry
  Iref,  // link to a URL (href)
  Rref,  // media file (lctn, else its text)
  Br,
  Def,  // definition, nested ones numbered
  B,
  I,
  U,
  Sub,
  Sup,
  C,     // coloured text (c)
  Ex,    // example
  Co,    // comment
  Abr,   // abbreviation, a label
  Dtrn,  // direct translation
  Tr,    // transcription, in brackets
};

struct TagName {
  std::string_view name;
  Tag tag;
  const char* open;  // the HTML around the text, for the inline elements
  const char* close;
};

constexpr std::array<TagName, 19> kTags = {{
    {"k", Tag::K, "", ""},
    {"opt", Tag::Opt, "", ""},
    {"kref", Tag::Kref, "", ""},
    {"iref", Tag::Iref, "", ""},
    {"rref", Tag::Rref, "", ""},
    {"br", Tag::Br, "", ""},
    {"def", Tag::Def, "", ""},
    {"b", Tag::B, "<b>", "</b>"},
    {"i", Tag::I, "<i>", "</i>"},
    {"u", Tag::U, "<u>", "</u>"},
    {"sub", Tag::Sub, "<sub>", "</sub>"},
    {"sup", Tag::Sup, "<sup>", "</sup>"},
    {"c", Tag::C, "<span style=\"color:", "</span>"},
    {"ex", Tag::Ex, "<span style=\"color:dimgray\">", "</span>"},
    {"co", Tag::Co, "<i>", "</i>"},
    {"abr", Tag::Abr, "<i style=\"color:green\">", "</i>"},
    {"abbr", Tag::Abr, "<i style=\"color:green\">", "</i>"},
    {"dtrn", Tag::Dtrn, "<span>", "</span>"},
    {"tr", Tag::Tr, "<span style=\"font-family:sans-serif\">[", "]</span>"},
}};

const TagName* FindTag(std::string_view name) {
  for (const TagName& row : kTags)
    if (row.name == name) return &row;
  return nullptr;
}

// The attribute an element's HTML uses, by its tag.
const char* AttributeOf(Tag tag) {
  switch (tag) {
    case Tag::C: return "c";
    case Tag::Iref: return "href";
    case Tag::Rref: return "lctn";
    default: return nullptr;
  }
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string_view TrimXmlBlanks(std::string_view text) {
  while (!text.empty() && IsXmlBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Entity: a reference to an entity no declaration defines, by its name.
enum class EventKind : uint8_t { Start, End, Text, Entity };

struct Event {
  EventKind kind;
  const TagName* row;  // Start and End: null for an element that is only its text
  size_t begin = 0;    // Text: its bytes in the text buffer; Start: its attribute's
  size_t size = 0;
  size_t defs = 0;    // Start: how many <def> children the element has
  size_t number = 0;  // Start of a <def>: its number among its parent's
};

// A stand-in document type: an article of a StarDict field has no document around it, and
// with an external document type an entity the field does not declare is kept as text
// rather than a fault (XDXF articles use HTML's entities).
constexpr std::string_view kFieldProlog = "<!DOCTYPE ar SYSTEM \"xdxf.dtd\">";

// Feeds `piece` to `parser` in parts its length type can count.
bool Feed(XML_Parser parser, std::string_view piece, bool last) {
  constexpr size_t kLargest = size_t{1} << 30;
  do {
    const size_t size = std::min(piece.size(), kLargest);
    const bool final = last && size == piece.size();
    if (XML_Parse(parser, piece.data(), static_cast<int>(size), final ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK)
      return false;
    piece.remove_prefix(size);
  } while (!piece.empty());
  return true;
}

// The parser and the writer of the events.
class ArticleEvents {
 public:
  // The hash salt is drawn once: left to the parser, every article would draw its own.
  ArticleEvents() : parser(XML_ParserCreate(nullptr)), salt(std::random_device()()) {}
  ~ArticleEvents() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
  ArticleEvents(const ArticleEvents&) = delete;
  ArticleEvents& operator=(const ArticleEvents&) = delete;

  // Parsing into events (or taking them from another parser: Clear, then the On functions).
  void Clear() {
    events.clear();
    text.clear();
    starts.clear();
  }
  bool Parse(std::initializer_list<std::string_view> pieces, uint64_t* faultAt);
  void OnText(std::string_view text);
  void OnEntity(std::string_view name);
  void OnStart(const char* name, const char** attributes);
  void OnEnd(const char* name);
  void AfterEvent(XML_Parser);

  // Writing the events.
  void WriteEvents(XdxfText mode, std::string& html);
  void Start(const Event& event);
  void End(const Event& event);
  void Text(std::string_view text);
  void Entity(std::string_view name);
  void Flush();
  void StartBlock();
  void EndCapture(const Event& event);

  XML_Parser parser;
  unsigned long salt;
  bool outOfMemory = false;
  uint64_t parsedTo = 0;  // the end of the last event's bytes
  std::vector<Event> events;
  std::string text;              // the bytes of the events' texts and attributes
  std::vector<size_t> starts;    // open elements while parsing: their start events
  std::vector<size_t> openRows;  // open elements while writing

  XdxfText mode = XdxfText::Visual;
  std::string out;                // the body
  std::string head;               // the first line: the headwords
  std::string capture;            // the text of a <k>, <kref> or <rref> being read
  size_t captureDepth = 0;        // elements open in it, itself included; 0 when none
  size_t defDepth = 0;            // <def> elements open
  bool lineStart = true;          // blanks here are dropped
  bool pendingBlank = false;      // blanks met since the last text
  bool blankWritten = true;       // the last thing shown is a blank or a line start
  size_t pendingBreaks = 0;       // line breaks among them
  std::vector<size_t> irefMarks;  // out's size after each open <iref>'s <a>
};

}  // namespace

struct XdxfArticleWriter::State : ArticleEvents {};

bool ArticleEvents::Parse(std::initializer_list<std::string_view> pieces, uint64_t* faultAt) {
  Clear();
  if (parser == nullptr) throw std::bad_alloc();
  XML_ParserReset(parser, nullptr);
  XML_SetHashSalt(parser, salt);
  SetXmlHandlers(parser, *this);
  outOfMemory = false;
  parsedTo = 0;
  size_t left = pieces.size();
  for (const std::string_view piece : pieces) {
    if (!Feed(parser, piece, --left == 0)) {
      if (outOfMemory || XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      if (faultAt != nullptr) *faultAt = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser));
      return false;
    }
  }
  return true;
}

// An entity a reader may know (articles use HTML's), kept as a reference.
void ArticleEvents::OnEntity(std::string_view name) {
  events.push_back({EventKind::Entity, nullptr, text.size(), name.size()});
  text.append(name);
}

// The end of the root element may be a stray end tag in a StarDict field: its bytes are not
// taken as read.
void ArticleEvents::AfterEvent(XML_Parser) {
  if (!starts.empty() || events.back().kind != EventKind::End)
    parsedTo =
        static_cast<uint64_t>(XML_GetCurrentByteIndex(parser) + XML_GetCurrentByteCount(parser));
}

void ArticleEvents::OnText(std::string_view chars) {
  if (!events.empty() && events.back().kind == EventKind::Text &&
      events.back().begin + events.back().size == text.size()) {
    events.back().size += chars.size();
  } else {
    events.push_back({EventKind::Text, nullptr, text.size(), chars.size()});
  }
  text.append(chars);
}

void ArticleEvents::OnStart(const char* name, const char** attributes) {
  Event event{EventKind::Start, FindTag(name)};
  const char* wanted = event.row != nullptr ? AttributeOf(event.row->tag) : nullptr;
  for (size_t i = 0; wanted != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], wanted) != 0) continue;
    const std::string_view value = attributes[i + 1];
    event.begin = text.size();
    event.size = value.size();
    text.append(value);
    break;
  }
  if (event.row != nullptr && event.row->tag == Tag::Def && !starts.empty())
    event.number = ++events[starts.back()].defs;
  starts.push_back(events.size());
  events.push_back(event);
}

void ArticleEvents::OnEnd(const char*) {
  const Event& start = events[starts.back()];
  starts.pop_back();
  events.push_back({EventKind::End, start.row});
}

void ArticleEvents::WriteEvents(XdxfText textMode, std::string& html) {
  mode = textMode;
  out.clear();
  head.clear();
  captureDepth = 0;
  defDepth = 0;
  lineStart = true;
  blankWritten = true;
  pendingBlank = false;
  pendingBreaks = 0;
  irefMarks.clear();
  openRows.clear();
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    if (event.kind == EventKind::Text) {
      Text(std::string_view(text).substr(event.begin, event.size));
    } else if (event.kind == EventKind::Entity) {
      Entity(std::string_view(text).substr(event.begin, event.size));
    } else if (event.kind == EventKind::Start) {
      Start(event);
      openRows.push_back(i);
    } else {
      End(events[openRows.back()]);
      openRows.pop_back();
    }
  }
  // Elements a fault left open are closed.
  while (!openRows.empty()) {
    End(events[openRows.back()]);
    openRows.pop_back();
  }
  html.clear();
  if (!head.empty()) {
    html += "<div>";
    html += head;
    html += "</div>";
    if (!out.empty()) html += "\r\n";
  }
  html += out;
}

void ArticleEvents::Start(const Event& event) {
  const Tag tag = event.row != nullptr ? event.row->tag : Tag::Other;
  if (captureDepth > 0) {
    ++captureDepth;
    if (tag == Tag::Opt) capture += '(';
    return;
  }
  const std::string_view attribute = std::string_view(text).substr(event.begin, event.size);
  switch (tag) {
    case Tag::K:
    case Tag::Kref:
    case Tag::Rref:
      captureDepth = 1;
      capture.clear();
      return;
    case Tag::Other:
    case Tag::Opt: return;
    case Tag::Br:
      out += "<br>";
      lineStart = true;
      blankWritten = true;
      pendingBlank = false;
      pendingBreaks = 0;
      return;
    case Tag::Def: {
      StartBlock();
      out += defDepth > 0 ? "<div style=\"margin-left:1em\">" : "<div>";
      ++defDepth;
      // The parent's count is known: it was taken while parsing.
      const size_t parent = openRows.empty() ? events.size() : openRows.back();
      if (parent < events.size() && events[parent].defs > 1) {
        out += "<b>";
        out += std::to_string(event.number);
        out += ".</b> ";
      }
      return;
    }
    case Tag::Iref:
      Flush();
      if (attribute.empty()) return;
      out += "<a href=\"";
      AppendHtmlEscaped(out, attribute, true);
      out += "\">";
      irefMarks.push_back(out.size());
      return;
    default: break;
  }
  Flush();
  out += event.row->open;
  if (tag == Tag::C) {
    out += IsCssColour(attribute) ? attribute : std::string_view("green");
    out += "\">";
  }
}

void ArticleEvents::End(const Event& event) {
  const Tag tag = event.row != nullptr ? event.row->tag : Tag::Other;
  if (captureDepth > 1) {
    --captureDepth;
    if (tag == Tag::Opt) capture += ')';
    return;
  }
  if (captureDepth == 1) {
    captureDepth = 0;
    EndCapture(event);
    return;
  }
  switch (tag) {
    case Tag::Other:
    case Tag::Opt:
    case Tag::Br:
    case Tag::K:
    case Tag::Kref:
    case Tag::Rref: return;
    case Tag::Def:
      --defDepth;
      out += "</div>";
      lineStart = true;
      blankWritten = true;
      pendingBlank = false;
      pendingBreaks = 0;
      return;
    case Tag::Iref: {
      if (event.size == 0) return;
      // A link without text shows its address.
      if (out.size() == irefMarks.back()) {
        AppendHtmlEscaped(out, std::string_view(text).substr(event.begin, event.size));
        blankWritten = false;
      }
      irefMarks.pop_back();
      out += "</a>";
      return;
    }
    default: out += event.row->close;
  }
}

// A <k>, <kref> or <rref> read whole.
void ArticleEvents::EndCapture(const Event& event) {
  const Tag tag = event.row->tag;
  if (tag == Tag::K) {
    const std::string key = NormaliseHeadword(capture);
    if (key.empty()) return;
    if (!head.empty()) head += ", ";
    head += "<b>";
    AppendHtmlEscaped(head, key);
    head += "</b>";
    return;
  }
  if (tag == Tag::Kref) {
    const std::string target = NormaliseHeadword(capture);
    if (target.empty()) return;
    Flush();
    out += EntryLink(target);
    blankWritten = false;
    return;
  }
  std::string_view name = TrimXmlBlanks(std::string_view(text).substr(event.begin, event.size));
  if (name.empty()) name = TrimXmlBlanks(capture);
  if (name.empty()) return;
  Flush();
  out += MediaMarkup(name);
  blankWritten = false;
}

// Text is written as it stands between its line breaks (a reader's HTML folds the blanks
// inside a line); the blanks around a line break, and the breaks themselves, wait for the
// next text (Flush).
void ArticleEvents::Text(std::string_view chars) {
  if (captureDepth > 0) {
    capture.append(chars);
    return;
  }
  const char* const data = chars.data();
  size_t at = 0;
  while (at < chars.size()) {
    for (; at < chars.size() && IsXmlBlank(data[at]); ++at) {
      pendingBlank = true;
      if (data[at] == '\n') ++pendingBreaks;
    }
    if (at == chars.size()) return;
    // The line runs to the next LF; a CR (from a character reference) ends it too.
    const void* lf = std::memchr(data + at, '\n', chars.size() - at);
    size_t end =
        lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data) : chars.size();
    const void* cr = std::memchr(data + at, '\r', end - at);
    if (cr != nullptr) end = static_cast<size_t>(static_cast<const char*>(cr) - data);
    while (data[end - 1] == ' ' || data[end - 1] == '\t') --end;
    Flush();
    AppendHtmlEscaped(out, chars.substr(at, end - at));
    blankWritten = false;
    at = end;
  }
}

// An entity's name is an XML name: nothing in it needs escaping.
void ArticleEvents::Entity(std::string_view name) {
  std::string& to = captureDepth > 0 ? capture : out;
  if (captureDepth == 0) {
    Flush();
    blankWritten = false;
  }
  to += '&';
  to += name;
  to += ';';
}

// Writes the blanks met before the text or element that follows them: one blank, or in a
// visual article the line breaks among them; none at the start of a line.
void ArticleEvents::Flush() {
  if (!lineStart && pendingBlank) {
    if (mode == XdxfText::Visual && pendingBreaks > 0) {
      for (size_t i = 0; i < pendingBreaks; ++i) out += "<br>\r\n";
      blankWritten = true;
    } else if (!blankWritten) {
      out += ' ';
      blankWritten = true;
    }
  }
  lineStart = false;
  pendingBlank = false;
  pendingBreaks = 0;
}

// A block starts on a line of its own, in the HTML text too.
void ArticleEvents::StartBlock() {
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  lineStart = true;
  blankWritten = true;
  pendingBlank = false;
  pendingBreaks = 0;
}

XdxfArticleWriter::XdxfArticleWriter() : state_(std::make_unique<State>()) {}
XdxfArticleWriter::~XdxfArticleWriter() = default;

bool XdxfArticleWriter::Write(std::string_view prolog, std::string_view article, XdxfText text,
                              std::string& html, uint64_t* faultAt) {
  const bool wellFormed = state_->Parse({prolog, article}, faultAt);
  state_->WriteEvents(text, html);
  return wellFormed;
}

void XdxfArticleWriter::Begin() { state_->Clear(); }
void XdxfArticleWriter::OnStart(const char* name, const char** attributes) {
  state_->OnStart(name, attributes);
}
void XdxfArticleWriter::OnEnd() { state_->OnEnd(nullptr); }
void XdxfArticleWriter::OnText(std::string_view chars) { state_->OnText(chars); }
void XdxfArticleWriter::OnEntity(std::string_view name) { state_->OnEntity(name); }
void XdxfArticleWriter::Finish(XdxfText text, std::string& html) {
  state_->WriteEvents(text, html);
}

std::string XdxfArticleToHtml(std::string_view article) {
  constexpr std::string_view kOpen = "<ar>";
  ArticleEvents state;
  const bool wellFormed = state.Parse({kFieldProlog, kOpen, article, "</ar>"}, nullptr);
  std::string html;
  state.WriteEvents(XdxfText::Visual, html);
  if (wellFormed) return html;
  // The rest of the field, from its fault on, as text.
  const uint64_t start = kFieldProlog.size() + kOpen.size();
  const uint64_t done = std::clamp<uint64_t>(state.parsedTo, start, start + article.size()) - start;
  const std::string rest = TextToHtml(article.substr(done));
  if (!html.empty() && !rest.empty()) html += "<br>\r\n";
  return html + rest;
}

}  // namespace qlx
