// An XDXF article (the markup of an XDXF dictionary's <ar> element, also found in StarDict's
// "x" fields) as the HTML of a content.
#pragma once

#include <string>
#include <string_view>

namespace qlx {

// `article` is UTF-8. The result is HTML without a trailing line break.
[[nodiscard]] std::string XdxfArticleToHtml(std::string_view article);

}  // namespace qlx
