// CMarkup: a small XML document held as one UTF-16 text with an index of element positions.
// It parses a document and reads attributes of its root, and builds a one-element document
// with escaped attributes. It reads and writes no files.
#pragma once

#include <cstdint>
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

 private:
  // Implementation details are free; only the public interface above is the contract.
  std::u16string doc_;
  std::u16string error_;
  std::vector<ElementPosition> pos_;
  int32_t freeRecord_ = 1;
  int32_t parent_ = 0;
  int32_t current_ = 0;
  int32_t child_ = 0;
};

}  // namespace qlx
