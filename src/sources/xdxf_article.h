// XDXF articles (an XDXF dictionary's <ar> elements, also found in StarDict's "x" fields) as
// the HTML of a content. The article's <k> elements become a bold first line; links, media,
// formatting and nested definitions become the HTML a reader shows without a style sheet.
// Text is decoded by the XML parser (entities, CDATA) and escaped again, so every content is
// balanced HTML.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qlx {

// How an article's blanks read. In a visual article (the old layout, StarDict's fields) a
// line break of the text is a line of the card; in a logical one (format="logical") all
// blanks are the markup's layout and only the elements give the card its lines.
enum class XdxfText { Visual, Logical };

// Writes articles one after the other, reusing one parser.
class XdxfArticleWriter {
 public:
  XdxfArticleWriter();
  ~XdxfArticleWriter();
  XdxfArticleWriter(const XdxfArticleWriter&) = delete;
  XdxfArticleWriter& operator=(const XdxfArticleWriter&) = delete;

  // Replaces `html` with the HTML of the article whose bytes are `article` (an <ar> element,
  // or any element), without a trailing line break. `prolog` is fed to the parser first: the
  // document's bytes before its root element (byte-order mark, XML declaration, document
  // type), which give the article its encoding and entities. True when the bytes are well
  // formed; otherwise `html` holds the HTML of the part before the fault, still balanced, and
  // `faultAt` (when not null) the fault's offset in prolog and article together.
  bool Write(std::string_view prolog, std::string_view article, XdxfText text, std::string& html,
             uint64_t* faultAt = nullptr);

  // The same from the events of the caller's own parser of the whole document: Begin, then
  // the events of the article element (its start and end included), then Finish. The HTML is
  // the one Write gives for the element's bytes.
  void Begin();
  void OnStart(const char* name, const char** attributes);
  void OnEnd();
  void OnText(std::string_view chars);
  void OnEntity(std::string_view name);
  void Finish(XdxfText text, std::string& html);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The HTML of a StarDict "x" field (UTF-8 markup of one visual article, without the <ar>
// around it). A field that is not well formed gives the HTML of its part before the fault,
// then the rest as plain text, so that nothing of it is lost.
[[nodiscard]] std::string XdxfArticleToHtml(std::string_view article);

}  // namespace qlx
