// CMarkup: a small XML document held as one UTF-16 text with an index of element positions.
// It parses a document and reads attributes of its elements, and builds a one-element document
// with escaped attributes. It reads and writes no files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

class CMarkup {
 public:
  CMarkup();

  // Parses `text` (which may be empty). True when a root element was parsed without error;
  // the object keeps the text either way. On failure GetError() holds the reason.
  [[nodiscard]] bool ParseDocument(std::u16string_view text);

  // Makes the first matching element current (siblings after the current element, else the
  // children of the current parent). False leaves the position unchanged.
  [[nodiscard]] bool FindElement(std::u16string_view name);

  // Makes the current element the parent position, so that FindElement searches its
  // children from the first. False, with nothing changed, when there is no current element.
  bool IntoElem();

  // Decoded value of an attribute of the current element; empty when absent.
  [[nodiscard]] std::u16string GetAttribute(std::u16string_view name) const;

  // Create the root element "<name/>\r\n" after (Append) or before (Prepend) the text.
  // False, with nothing changed, when the document already has a root element.
  bool AppendRootElement(std::u16string_view name);
  bool PrependRootElement(std::u16string_view name);

  // Sets an attribute of the current element (replaced in place when present, else appended
  // at the end of the start tag). False when there is no current element.
  bool SetAttribute(std::u16string_view name, std::u16string_view value);
  bool SetAttribute(std::u16string_view name, int32_t value);

  [[nodiscard]] std::u16string GetDocumentText() const { return doc_; }
  [[nodiscard]] const std::u16string& GetError() const { return error_; }

  // Escaping of attribute values: < & > ' " become entity references.
  [[nodiscard]] static std::u16string EscapeText(std::u16string_view value);

  struct ElementPosition {
    int32_t StartTagLeft = 0;
    int32_t StartTagRight = 0;
    int32_t EndTagLeft = 0;
    int32_t EndTagRight = 0;
    int32_t Parent = 0;
    int32_t FirstChild = 0;
    int32_t NextSibling = 0;
  };

  // The records in use: record 0 is the document (its FirstChild is the root element),
  // records 1 and up are elements. Positions are UTF-16 indexes into GetDocumentText().
  [[nodiscard]] std::span<const ElementPosition> Records() const {
    return {pos_.data(), static_cast<size_t>(freeRecord_)};
  }

 private:
  // Implementation details are free; only the public interface above is the contract.
  struct Token;
  enum class Step;
  struct Open;

  [[nodiscard]] bool NextToken(int32_t from, Token& token) const;
  [[nodiscard]] bool Matches(const Token& token, std::u16string_view name) const;
  [[nodiscard]] std::u16string_view TagName(int32_t element) const;
  [[nodiscard]] bool FindValue(std::u16string_view name, Token& value) const;
  int32_t NewRecord(int32_t parent);
  bool Fail(std::u16string_view reason, std::u16string_view name = {});
  [[nodiscard]] Step ParseRoot(int32_t& root);
  [[nodiscard]] Step ReadStartTag(int32_t parent, int32_t& element);
  [[nodiscard]] int32_t SkipNode(int32_t tagLeft, const Token& token) const;
  [[nodiscard]] bool ReadEndTag(int32_t element);
  bool AddRoot(std::u16string_view name, bool atStart);
  void ShiftAfter(int32_t element, int32_t delta);
  void ShiftSubtree(int32_t element, int32_t delta);

  std::u16string doc_;
  std::u16string error_;
  std::vector<ElementPosition> pos_;
  int32_t freeRecord_ = 1;
  int32_t parent_ = 0;
  int32_t current_ = 0;
};

}  // namespace qlx
