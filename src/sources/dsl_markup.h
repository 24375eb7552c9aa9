// The markup of DSL cards: the keys of a headword line and the HTML of the body lines, with
// DSL's tag table, its escapes, "~" and <<links>>. Every text is UTF-8 with its comments
// already removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qlx {

// Appends the keys of one headword line to `keys`: "\X" is X, "{...}" (an unsorted part) is
// left out, and "(...)" (an optional part) gives the key with the part (its parentheses
// removed) and then the key without it; one key when the line has no optional part. The
// keys are not normalised.
void AppendDslHeadwordKeys(std::string_view line, std::vector<std::string>& keys);
// The same keys in `with` and `without` (replaced); true when the line gives both, false
// when `with` is its only key.
bool DslHeadwordKeyPair(std::string_view line, std::string& with, std::string& without);

// The HTML of a card's body, line by line. Each line becomes one <div> (a line that starts
// with [mN] a <div style="margin-left:Nem">); tags still open at a line's end are closed
// there and opened again at the next line's start, so that every line, and so the card, is
// balanced HTML; a closing tag that closes nothing is dropped.
class DslBodyWriter {
 public:
  // `mainKey`: the card's main headword, which "~" stands for.
  explicit DslBodyWriter(std::string_view mainKey = {}) : mainKey_(mainKey) {}
  // Starts the body of another card.
  void Reset(std::string_view mainKey) {
    mainKey_.assign(mainKey);
    open_.clear();
  }

  // Appends the <div> of one body line (leading blanks and TABs still there) to `html`.
  void AddLine(std::string_view line, std::string& html);

 private:
  struct OpenTag {
    const void* row;     // the tag's row in the tag table
    std::string colour;  // of a [c] tag
  };
  enum class Mode { Html, TextOnly };

  void Inline(std::string_view text, Mode mode, std::string& out);
  size_t Tag(std::string_view text, size_t at, Mode mode, std::string& out);
  size_t Link(std::string_view text, size_t at, Mode mode, std::string& out);
  size_t Enclosed(std::string_view text, size_t after, std::string_view name, std::string& inner);
  void OpenElement(const void* row, std::string_view attribute, std::string& out);
  void CloseElement(const void* row, std::string& out);
  static void AppendOpen(const OpenTag& tag, std::string& out);
  static void AppendClose(const OpenTag& tag, std::string& out);

  std::string mainKey_;
  std::vector<OpenTag> open_;  // innermost last
  size_t noLinkEndFrom_ = std::string_view::npos;
};

}  // namespace qlx
