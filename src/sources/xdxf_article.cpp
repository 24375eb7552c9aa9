// XDXF articles to HTML.
#include "sources/xdxf_article.h"

#include "sources/html_text.h"

namespace qlx {

// The XDXF elements are not rewritten yet: the article is kept as HTML text, so that its
// text shows and elements a browser knows (b, i, sup, sub, ...) keep their look.
std::string XdxfArticleToHtml(std::string_view article) { return HtmlText(article); }

}  // namespace qlx
