// Reader of tab-separated text. A line is "HEADWORDS<TAB>CONTENT" in UTF-8; in the
// headwords "\\" is a backslash, "\|" a "|" and a lone "|" separates two headwords; in the
// content "\n" is LF, "\t" TAB and "\\" a backslash. Any other backslash stays as it is.
#include "sources/tab_reader.h"

#include <new>
#include <string>
#include <vector>

#include "common/utf.h"
#include "io/byte_lines.h"
#include "sources/article_builder.h"
#include "sources/html_text.h"

namespace qlx {
namespace {

// Only the first line loses this mark, and its offset moves past it, so the content places
// recorded for that line still point at the right bytes of the file.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The headwords of the text before the first TAB.
std::vector<std::string> SplitHeadwords(std::string_view text) {
  // Starting with one empty headword means text without "|" gives exactly one headword, empty text
  // gives one empty headword, and "a||b" gives "a", "", "b".
  std::vector<std::string> headwords(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash before any other character, or at the very end, falls to the last branch and is
    // kept as it stands.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '|')) {
      headwords.back().push_back(text[++i]);
    } else if (c == '|') {
      headwords.emplace_back();
    } else {
      headwords.back().push_back(c);
    }
  }
  return headwords;
}

std::string UnescapeContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Pairs are read left to right, so "\\n" (backslash, backslash, n) gives a backslash followed by
  // "n", not a line break.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && (next == 'n' || next == 't' || next == '\\')) {
      out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A content is the text after the line's first TAB, read again from the source file.
class TabContents final : public ContentReader {
 public:
  bool Open(const std::string& path) { return file_.Open(path); }

  bool Read(const ContentPlace& place, std::string& raw) override {
    return file_.Read(place.offset, place.length, raw);
  }

  // Invalid UTF-8 is replaced first, and the count of replaced bytes goes to the notes; only then
  // are escapes undone and the text turned into HTML.
  void Convert(std::string_view raw, std::string& html, ConvertNotes& notes) override {
    notes.replacedBytes = ScrubUtf8(raw, scrubbed_);
    html = HtmlText(UnescapeContent(scrubbed_));
  }

 private:
  FileRanges file_;
  std::string scrubbed_;
};

template <class C>
SourceLoadResult ReadLines(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                           const ProgressCallbackFn& callback) {
  // The contents are read again later through their own handle opened by path, separate from
  // `file`, which is only scanned here.
  auto contents = std::make_unique<TabContents>();
  if (!contents->Open(job.sourcePath)) return SourceLoadResult::OpenFailed;
  ArticleBuilder<C> builder(job, std::move(contents), "line", progress, callback);
  ByteLineReader lines(file);
  std::string_view line;
  int64_t lineNumber = 0;
  while (lines.Next(line)) {
    ++lineNumber;
    uint64_t offset = lines.lineOffset();
    if (lineNumber == 1 && line.starts_with(kUtf8ByteOrderMark)) {
      line.remove_prefix(kUtf8ByteOrderMark.size());
      offset += kUtf8ByteOrderMark.size();
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines still count, so reported line numbers match the file.
    if (line.empty()) continue;
    // Only the first TAB splits the line; later TABs belong to the content.
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      job.loadMessage = "No TAB in line " + std::to_string(lineNumber) + " of " + job.sourcePath;
      return SourceLoadResult::SourceError;
    }
    const std::string_view content = line.substr(tab + 1);
    progress.position = offset + line.size();
    const SourceLoadResult result =
        builder.AddArticle(SplitHeadwords(line.substr(0, tab)), {offset + tab + 1, content.size()},
                           content, lineNumber);
    if (result != SourceLoadResult::Ok) return result;
  }
  // A read failure wins over any articles already added, and Finish runs only after every line was
  // read.
  if (lines.failed()) return SourceLoadResult::ReadFailed;
  return builder.Finish();
}

}  // namespace

template <class C>
SourceLoadResult ReadTabSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                               const ProgressCallbackFn& callback) {
  try {
    return ReadLines(job, file, progress, callback);
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere in the reading is reported as a failed read.
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadTabSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                              const ProgressCallbackFn&);
template SourceLoadResult ReadTabSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                  ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
