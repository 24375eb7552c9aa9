// The text layer of DSL sources: the encoding (byte-order marks, UTF-16LE without a mark, the
// Windows code pages a header names), the lines of the bytes, the {{...}} comments removed
// before anything else is read (also across lines), and the kinds of lines a card is made of.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qlx {

enum class DslEncoding { Utf8, Utf16Le, Utf16Be, Windows1252, Windows1251, Windows1250 };

struct DslStart {
  DslEncoding encoding = DslEncoding::Utf8;
  size_t markBytes = 0;  // length of the byte-order mark that chose it
};

// The encoding chosen by the first bytes of a source: a byte-order mark (UTF-8, UTF-16LE,
// UTF-16BE), else UTF-16LE when the second byte is 0, else UTF-8, which a #SOURCE_CODE_PAGE
// header may still turn into a code page.
[[nodiscard]] DslStart DetectDslEncoding(std::string_view head);

// The code page a #SOURCE_CODE_PAGE value names: "Latin" (1252), "Cyrillic" (1251),
// "EasternEuropean" (1250), in any letter case. False for any other value.
[[nodiscard]] bool DslCodePageOf(std::string_view value, DslEncoding& encoding);

enum class DslLineKind {
  Empty,     // nothing but blanks and TABs
  Body,      // starts with a blank or a TAB
  Headword,  // anything else (a "#" line before the first card is a header line)
};

// Turns the lines of a source into UTF-8, in two steps so that comments are found before a
// code page is applied: Text gives the line in a form where the ASCII marks can be searched
// (UTF-16 decoded, 8-bit bytes as they are), Finish gives the UTF-8 of such a text.
class DslDecoder {
 public:
  // False when iconv lacks the code page of `encoding`.
  [[nodiscard]] bool Init(DslEncoding encoding);

  [[nodiscard]] DslEncoding encoding() const { return encoding_; }
  [[nodiscard]] size_t unitBytes() const { return wide_ ? 2 : 1; }

  // Index just after the first LF unit at or after `from` in `data`, which starts at a unit
  // boundary (`from` a whole number of units into it); npos when there is none.
  [[nodiscard]] size_t FindLineEnd(std::string_view data, size_t from = 0) const;
  // A line without its LF unit and a CR unit right before it.
  [[nodiscard]] std::string_view LineContent(std::string_view line) const;

  // Replaces `out` with the searchable text of a line's content, U+0000 dropped. UTF-16 is
  // decoded to UTF-8; an unpaired surrogate or an odd last byte becomes the byte 0xFF, which
  // the UTF-8 scrub of headwords and contents turns into one U+FFFD.
  void Text(std::string_view content, std::string& out) const;
  // The kind of the line whose content is `content` (DslLineKind of its Text), from its code
  // units.
  [[nodiscard]] DslLineKind KindOf(std::string_view content) const;
  // The UTF-8 of a searchable text: code page bytes mapped (a byte the code page lacks
  // becomes 0xFF, as above); other texts are already UTF-8 and come back as they are.
  [[nodiscard]] std::string_view Finish(std::string_view text, std::string& scratch) const;

 private:
  DslEncoding encoding_ = DslEncoding::Utf8;
  bool wide_ = false;
  bool bigEndian_ = false;
  bool codePage_ = false;
  // Code pages: the UTF-8 of bytes 0x80-0xFF, each at most 3 bytes (a 0 byte ends it).
  std::array<std::array<char, 4>, 128> upper_{};
};

// Removes {{...}} comments from lines given in order; a comment may span lines. Outside a
// comment a backslash makes the next character literal, so "\{{" opens none.
class DslCommentStripper {
 public:
  // Appends the text of `line` outside comments to `out`.
  void Strip(std::string_view line, std::string& out);
  [[nodiscard]] bool inComment() const { return inComment_; }

 private:
  bool inComment_ = false;
};

// Joins raw lines into the lines a card is read from: comments removed, and a line whose
// comment runs on joined with the lines up to the comment's end. A line without "{" stands
// as it is: its kind comes from its code units, and it is decoded only when its text is
// asked for.
class DslLineJoiner {
 public:
  explicit DslLineJoiner(const DslDecoder& decoder) : decoder_(decoder) {}
  // Starts again outside any comment.
  void Reset() {
    stripper_ = DslCommentStripper();
    text_.clear();
    continuing_ = false;
    pending_ = {};
  }
  // Adds the next raw line (its end included), which must stay in place until the next
  // call. True when it completes a line; false while a comment runs on past its end.
  bool Add(std::string_view rawLine);
  // The completed line's kind and searchable text (DslDecoder::Text), valid until the next
  // Add.
  [[nodiscard]] DslLineKind kind() const;
  [[nodiscard]] const std::string& text();
  [[nodiscard]] bool inComment() const { return stripper_.inComment(); }

 private:
  const DslDecoder& decoder_;
  DslCommentStripper stripper_;
  std::string text_, decoded_;
  std::string_view pending_;  // a line without comments, not yet decoded
  bool continuing_ = false;
};

[[nodiscard]] DslLineKind KindOfDslLine(std::string_view text);

}  // namespace qlx
