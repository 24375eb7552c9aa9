// Compact contents refer to numbered styles by markers: a grave accent, the style's number
// (1 to 255) and a grave accent. The header's style sheet gives each number a begin and an
// end text (HTML). Expanding a content puts each marker's begin text in its place and closes
// the style before it with its end text, as a reader shows the entry.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qlx {

struct Style {
  std::string begin, end;  // UTF-8
};

// Style number -> its texts.
using StyleSheet = std::map<int, Style>;

// Parses the header's "StyleSheet" text: groups of three LF-ended lines (number, begin text,
// end text). A number is digits only with a value from 1 to 255, leading zeros allowed. A
// group whose number line is not such a number is skipped; of two groups with the same
// number the first counts; a last group cut short gets empty texts.
[[nodiscard]] StyleSheet ParseStyleSheet(std::u16string_view text);

// The content (UTF-8) with every marker replaced: the end text of the style open before it,
// then the begin text of its own style; the last open style is closed at the end. A marker
// of a number the sheet does not hold closes the open style and opens none. Grave accents
// that do not form a marker of 1 to 3 digits with a value from 1 to 255 stay as they are.
[[nodiscard]] std::string ExpandStyles(std::string_view content, const StyleSheet& sheet);

}  // namespace qlx
