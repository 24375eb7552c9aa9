// Headword normalisation, text-to-HTML conversion and media markup of the converted sources.
#include "sources/html_text.h"

#include <array>
#include <cstring>

namespace qlx {
namespace {

// The four characters that NormaliseHeadword folds into one blank; any other whitespace, such as a
// form feed, is kept as it is.
bool IsHeadwordBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lower-cased ASCII extension of `name`: the text after its last dot.
std::string ExtensionOf(std::string_view name) {
  // The last dot wins, so "photo.Tar.JPG" gives "jpg". A name without a dot gives "", which is in
  // no list, so MediaMarkup makes a link of it.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return extension;
}

// The comparison is exact, so the extension must already be lower-cased, as ExtensionOf leaves it.
template <size_t N>
bool IsOneOf(const std::string& extension, const std::array<std::string_view, N>& list) {
  for (const std::string_view item : list)
    if (extension == item) return true;
  return false;
}

// Each run between LFs is copied whole, and `with` stands in for each LF. For example, "a\nb" with
// "\r\n" gives "a\r\nb". The reserve adds a sixteenth of the input for the growth.
std::string ReplaceLineFeeds(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    out.append(text.data() + start, lf - start);
    out.append(with);
    start = lf + 1;
  }
  out.append(text.data() + start, text.size() - start);
  return out;
}

}  // namespace

std::string NormaliseHeadword(std::string_view headword) {
  std::string out;
  out.reserve(headword.size());
  // A blank only sets pendingBlank once something has been written, so leading blanks emit
  // nothing. Trailing ones leave it set with no character after them, so nothing is added. For
  // example, " a \t b " gives "a b".
  bool pendingBlank = false;
  for (const char c : headword) {
    // A NUL leaves pendingBlank as it was, so "a\0b" gives "ab" and "a \0 b" gives "a b".
    if (c == '\0') continue;
    if (IsHeadwordBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

std::string CleanText(std::string_view text) {
  // NULs go first, so that a CR, NUL, LF is one line break.
  std::string withoutNul;
  if (text.find('\0') != std::string_view::npos) {
    withoutNul.reserve(text.size());
    for (const char c : text)
      if (c != '\0') withoutNul.push_back(c);
    // From here `text` views withoutNul, which lives to the end of the function.
    text = withoutNul;
  }
  // Line breaks before the first other character are dropped, whatever their form.
  size_t done = 0;
  while (done < text.size() && (text[done] == '\n' || text[done] == '\r')) ++done;
  std::string out;
  out.reserve(text.size() - done);
  // Runs between CRs are copied whole; a CR, with the LF after it, becomes one LF.
  for (size_t cr = text.find('\r', done); cr != std::string_view::npos;
       cr = text.find('\r', done)) {
    // For example, "a\r\r\nb" gives "a\n\nb": the first CR is lone, and the second takes its LF
    // with it.
    out.append(text.data() + done, cr - done);
    out.push_back('\n');
    done = cr + 1;
    if (done < text.size() && text[done] == '\n') ++done;
  }
  out.append(text.data() + done, text.size() - done);
  // CRs are all gone by now, so only blanks, TABs and LFs are trimmed. For example, "a \n\t"
  // becomes "a".
  size_t end = out.size();
  while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t' || out[end - 1] == '\n')) --end;
  out.resize(end);
  return out;
}

void AppendHtmlEscaped(std::string& out, std::string_view text, bool attribute) {
  // The characters to escape are rare in most texts: each is found by memchr, and the nearest
  // one is replaced, then looked for again.
  static constexpr char kSpecial[] = {'&', '<', '>', '"'};
  // Without `attribute`, '"' is never searched for, and next[3] stays unused.
  const size_t kinds = attribute ? 4 : 3;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* next[4] = {};
  const auto find = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at != nullptr ? static_cast<const char*>(at) : end;
  };
  for (size_t k = 0; k < kinds; ++k) next[k] = find(begin, kSpecial[k]);
  out.reserve(out.size() + text.size() + text.size() / 16);
  const char* done = begin;
  for (;;) {
    // The smallest pending position is the next character to replace. Positions of different
    // characters never tie, except at `end`, which stops the loop.
    size_t nearest = 0;
    for (size_t k = 1; k < kinds; ++k)
      if (next[k] < next[nearest]) nearest = k;
    const char* at = next[nearest];
    if (at == end) break;
    out.append(done, static_cast<size_t>(at - done));
    static constexpr const char* kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
    out.append(kEntities[nearest]);
    done = at + 1;
    // Only the replaced character is searched for again. The other positions all lie past `done`
    // and stay valid. For example, "a<b&c" gives "a&lt;b&amp;c" with three memchr calls on each
    // character kind at most.
    next[nearest] = find(done, kSpecial[nearest]);
  }
  out.append(done, static_cast<size_t>(end - done));
}

std::string LineBreaksToBr(std::string_view html) { return ReplaceLineFeeds(html, "<br>\r\n"); }
std::string LineBreaksToCrLf(std::string_view html) { return ReplaceLineFeeds(html, "\r\n"); }

std::string TextToHtml(std::string_view text) {
  std::string escaped;
  const std::string clean = CleanText(text);
  escaped.reserve(clean.size() + clean.size() / 8);
  // Escaping comes before LineBreaksToBr, so the "<br>" it adds is not escaped.
  AppendHtmlEscaped(escaped, clean);
  return LineBreaksToBr(escaped);
}

// No escaping here: the text is taken to be HTML already.
std::string HtmlText(std::string_view text) { return LineBreaksToCrLf(CleanText(text)); }

std::string MediaMarkup(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kImages = {"png", "jpg", "jpeg", "gif",
                                                              "bmp", "svg", "webp"};
  static constexpr std::array<std::string_view, 8> kAudio = {"wav",  "mp3", "ogg", "oga",
                                                             "opus", "spx", "m4a", "flac"};
  static constexpr std::array<std::string_view, 3> kVideo = {"mp4", "webm", "ogv"};
  const std::string extension = ExtensionOf(name);
  std::string escaped;
  // The same escaped name serves as the attribute and as the link text.
  AppendHtmlEscaped(escaped, name, true);
  if (IsOneOf(extension, kImages)) return "<img src=\"" + escaped + "\">";
  if (IsOneOf(extension, kAudio)) return "<audio controls src=\"" + escaped + "\"></audio>";
  if (IsOneOf(extension, kVideo)) return "<video controls src=\"" + escaped + "\"></video>";
  return "<a href=\"" + escaped + "\">" + escaped + "</a>";
}

bool IsCssColour(std::string_view text) {
  constexpr size_t kLongestColour = 32;
  if (text.empty() || text.size() > kLongestColour) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '#') return false;
  }
  return true;
}

std::string EntryLink(std::string_view headword) {
  std::string out = "<a href=\"entry://";
  AppendHtmlEscaped(out, headword, true);
  out += "\">";
  AppendHtmlEscaped(out, headword);
  out += "</a>";
  return out;
}

}  // namespace qlx
