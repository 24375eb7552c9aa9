// Text rules shared by the readers of converted sources (tab-separated text, dictd,
// StarDict, ...): headword normalisation, plain text to HTML, HTML text as it stands, and the
// markup of a media file by its name. Every text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qlx {

// A headword as a key: U+0000 removed, each run of TAB, LF, CR and blank made one blank,
// leading and trailing blanks removed. Empty when nothing is left.
[[nodiscard]] std::string NormaliseHeadword(std::string_view headword);

// The first step of both conversions below: U+0000 removed, CR LF and lone CR made LF,
// leading LFs removed, trailing blanks, TABs and LFs removed.
[[nodiscard]] std::string CleanText(std::string_view text);

// Appends `text` with &, < and > escaped (and " as &quot; when `attribute`).
void AppendHtmlEscaped(std::string& out, std::string_view text, bool attribute = false);

// Each LF of `html` made "<br>" CR LF.
[[nodiscard]] std::string LineBreaksToBr(std::string_view html);
// Each LF of `html` made CR LF.
[[nodiscard]] std::string LineBreaksToCrLf(std::string_view html);

// Plain text to HTML: CleanText, escaping, then each LF made "<br>" CR LF.
[[nodiscard]] std::string TextToHtml(std::string_view text);
// HTML kept as it stands: CleanText, then each LF made CR LF.
[[nodiscard]] std::string HtmlText(std::string_view text);

// The markup that shows or links the file `name`, chosen by its extension (the text after
// the last dot, ASCII letters in any case): an image, an audio or video player, else a link.
// `name` is escaped, " included, wherever it appears.
[[nodiscard]] std::string MediaMarkup(std::string_view name);

// A colour name or #RGB value of at most 32 characters, fit to stand in a style attribute
// (anything else could leave it).
[[nodiscard]] bool IsCssColour(std::string_view text);

// `<a href="entry://M">M</a>`: a link to the entry whose key is `headword`.
[[nodiscard]] std::string EntryLink(std::string_view headword);

}  // namespace qlx
