// Reading one content as an HTML fragment for the check: the references it makes (entry
// links and file names, decoded) and the elements it leaves unbalanced.
//
// A reference is the href of any start tag, or the src of img, audio, video and source. Its
// value is decoded in this order: character references, ASCII white space trimmed at both
// ends, the fragment cut at the first "#", then %XX escapes decoded as UTF-8 bytes. A value
// with a scheme is no file: "entry:" (any letter case) in an href makes an entry link, any
// other scheme, and any scheme in a src, is skipped; so are empty names and "#..." hrefs.
// Text in comments and in script, style, textarea and title elements holds no tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reader/qlx_reader.h"

namespace qlx {

enum class ReferenceKind { Link, Media };

struct ContentReference {
  ReferenceKind kind = ReferenceKind::Link;
  std::string name;  // the entry's word (without "entry://") or the file name, decoded
  size_t at = 0;     // code unit offset of the tag's "<" in the content
};

// An element left open ("<b>") or an end tag that closes nothing ("</i>"), lower case.
struct HtmlImbalance {
  std::string tag;
  size_t at = 0;  // code unit offset of the tag's "<"
};

struct ContentScan {
  std::vector<ContentReference> references;  // in the content's order
  std::vector<HtmlImbalance> imbalances;     // in the order of their tags in the content
  // The scanner's working storage, kept from one content to the next.
  std::vector<std::pair<KeyUnits, size_t>> openElements;
  KeyUnits tagName;
  void Clear() {
    references.clear();
    imbalances.clear();
  }
};

// Scans `units`, one content in the file's code units without its terminator; `reader` gives
// the file's encoding. `out` is cleared first.
template <class C>
void ScanContent(std::basic_string_view<C> units, const QlxReader& reader, ContentScan& out);

// The scan of a content as the reader returns it (stored bytes, a NUL unit at the end or not).
void ScanStoredContent(const std::vector<uint8_t>& stored, const QlxReader& reader,
                       ContentScan& out);

// The name a decoded reference value gives after its fragment is cut and its %XX escapes are
// decoded (exposed for tests).
[[nodiscard]] std::string DecodeReferenceName(std::string_view value);

// True when the content (code units, no terminator) is empty or only ASCII white space.
template <class C>
[[nodiscard]] bool IsBlankContent(std::basic_string_view<C> units);

}  // namespace qlx
