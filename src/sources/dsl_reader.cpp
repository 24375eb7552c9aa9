// Reader of DSL sources. The load cuts the source into cards and gives each card's keys and
// bytes (from its first headword line to its last line) to the article builder; a content is
// the HTML of the card's body, made from those bytes again whenever it is needed.
//
// A line is a headword line when it starts with neither a blank nor a TAB, a body line when
// it does; "#" lines before the first card are the header. Headword lines that follow each
// other belong to one card; an empty line ends them, and a headword line after it starts the
// next card.
#include "sources/dsl_reader.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "sources/article_builder.h"
#include "sources/dsl_bytes.h"
#include "sources/dsl_markup.h"
#include "sources/dsl_text.h"
#include "sources/html_text.h"

namespace qlx {
namespace {

// A card (or line) longer than this fails the load rather than the memory.
constexpr size_t kLongestCard = size_t{16} << 20;
constexpr const char* kLongestCardText = "16 MiB";

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A header line: "#KEYWORD value"; a quoted value is the text between its first and its last
// quote.
struct HeaderLine {
  std::string_view keyword;
  std::string_view value;
};

HeaderLine ParseHeaderLine(std::string_view text) {
  text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  HeaderLine header{text.substr(0, end), TrimBlanks(text.substr(end))};
  const size_t first = header.value.find('"');
  const size_t last = header.value.rfind('"');
  if (first != std::string_view::npos && last > first)
    header.value = header.value.substr(first + 1, last - first - 1);
  return header;
}

// The contents: a card's bytes read again and made into the HTML of its body.
class DslContents final : public ContentReader {
 public:
  explicit DslContents(std::unique_ptr<SourceBytes> bytes)
      : bytes_(std::move(bytes)), joiner_(decoder_) {}

  [[nodiscard]] bool SetEncoding(DslEncoding encoding) { return decoder_.Init(encoding); }

  bool Read(const ContentPlace& place, std::string& raw) override {
    return bytes_->Range(place.offset, place.length, raw);
  }

  void Convert(std::string_view raw, std::string& html, ConvertNotes& notes) override {
    html.clear();
    mainKey_.clear();
    inBody_ = false;
    joiner_.Reset();
    size_t at = 0;
    while (at < raw.size()) {
      const size_t end = decoder_.FindLineEnd(raw.substr(at));
      const size_t length = end == std::string_view::npos ? raw.size() - at : end;
      const std::string_view line = raw.substr(at, length);
      at += length;
      if (joiner_.Add(line)) AddLine(html, notes);
    }
    // A comment left open runs to the end of the source, and so of its last card.
    if (joiner_.inComment()) AddLine(html, notes);
  }

 private:
  void AddLine(std::string& html, ConvertNotes& notes) {
    const DslLineKind kind = joiner_.kind();
    if (!inBody_) {
      if (kind == DslLineKind::Headword) {
        if (mainKey_.empty()) FindMainKey(decoder_.Finish(joiner_.text(), scratch_));
        return;
      }
      body_.Reset(mainKey_);
      inBody_ = true;
    }
    if (kind != DslLineKind::Body) return;
    std::string_view line = decoder_.Finish(joiner_.text(), scratch_);
    // Decoded UTF-16 and code pages are UTF-8 but for the 0xFF that marks a character that
    // did not decode.
    if (decoder_.encoding() == DslEncoding::Utf8 || line.find('\xFF') != std::string_view::npos) {
      if (ScrubUtf8(line, scrubbed_)) notes.replacedBytes = true;
      line = scrubbed_;
    }
    if (!html.empty()) html += "\r\n";
    body_.AddLine(line, html);
  }

  // The key the article builder makes the main headword: the first key of the headword lines
  // left after the UTF-8 scrub and normalisation.
  void FindMainKey(std::string_view line) {
    const bool twoKeys = DslHeadwordKeyPair(line, with_, without_);
    for (const std::string* key : {&with_, &without_}) {
      (void)ScrubUtf8(*key, scrubbed_);
      mainKey_ = NormaliseHeadword(scrubbed_);
      if (!mainKey_.empty() || !twoKeys) return;
    }
  }

  std::unique_ptr<SourceBytes> bytes_;
  DslDecoder decoder_;
  DslLineJoiner joiner_;
  DslBodyWriter body_;
  bool inBody_ = false;
  std::string mainKey_, with_, without_, scratch_, scrubbed_;
};

template <class C>
class DslLoader {
 public:
  DslLoader(BuildJob_T<C>& job, ConvertProgress& progress, const ProgressCallbackFn& callback)
      : job_(job), progress_(progress), callback_(callback), joiner_(decoder_) {}

  SourceLoadResult Run(std::FILE* file) {
    std::string message;
    std::unique_ptr<SourceBytes> bytes = OpenSourceBytes(job_.sourcePath, file, message);
    if (!bytes) return Fail(message);
    SourceBytes& source = *bytes;
    auto contents = std::make_unique<DslContents>(std::move(bytes));
    contents_ = contents.get();
    builder_.emplace(job_, std::move(contents), "line", progress_, callback_);

    DslLineStream lines(source, kLongestCard);
    if (!lines.Start()) return SourceLoadResult::ReadFailed;
    const DslStart start = DetectDslEncoding(lines.head());
    codePageAllowed_ = start.encoding == DslEncoding::Utf8 && start.markBytes == 0;
    if (!decoder_.Init(start.encoding)) return SourceLoadResult::ReadFailed;
    lines.Begin(decoder_, start.markBytes);

    std::string_view line;
    while (lines.Next(line)) {
      ++lineNumber_;
      if (!joiner_.inComment()) {
        lineStart_ = raw_.size();
        lineFirst_ = lineNumber_;
        lineOffset_ = lines.lineOffset();
      }
      raw_.append(line);
      if (raw_.size() > kLongestCard) return Fail(TooLong());
      if (!joiner_.Add(line)) continue;
      const SourceLoadResult result = AddLine();
      if (result != SourceLoadResult::Ok) return result;
      progress_.position = source.FilePosition(lines.offset());
    }
    if (lines.failed()) {
      return Fail("Cannot read " + job_.sourcePath + " after line " + std::to_string(lineNumber_));
    }
    if (lines.tooLong())
      return Fail("Line " + std::to_string(lineNumber_ + 1) + " of " + job_.sourcePath +
                  " is longer than " + kLongestCardText);
    return Finish();
  }

 private:
  enum class State { BeforeCard, Headwords, AfterHeadwords, Body };

  SourceLoadResult Fail(std::string message) {
    job_.loadMessage = std::move(message);
    return job_.loadMessage.empty() ? SourceLoadResult::OpenFailed : SourceLoadResult::SourceError;
  }

  std::string TooLong() const {
    const int64_t line = state_ == State::BeforeCard ? lineFirst_ : cardLine_;
    return "The card at line " + std::to_string(line) + " of " + job_.sourcePath +
           " is longer than " + kLongestCardText;
  }

  // The line the joiner completed. Only headword and header lines are decoded here.
  SourceLoadResult AddLine() {
    const DslLineKind kind = joiner_.kind();
    if (state_ == State::BeforeCard) return AddLineBeforeCard(kind);
    if (kind == DslLineKind::Headword) {
      if (state_ != State::Headwords) {
        const SourceLoadResult result = AddCard();
        if (result != SourceLoadResult::Ok) return result;
        StartCard();
      }
      AppendDslHeadwordKeys(decoder_.Finish(joiner_.text(), scratch_), headwords_);
    } else if (kind == DslLineKind::Body) {
      state_ = State::Body;
      cardHasBody_ = true;
    } else if (state_ == State::Headwords) {
      state_ = State::AfterHeadwords;
    }
    if (kind != DslLineKind::Empty) cardKeep_ = raw_.size();
    return SourceLoadResult::Ok;
  }

  SourceLoadResult AddLineBeforeCard(DslLineKind kind) {
    std::string_view text;
    if (kind == DslLineKind::Headword) text = joiner_.text();
    if (kind == DslLineKind::Headword && text[0] != '#') {
      const SourceLoadResult result = EndHeader();
      if (result != SourceLoadResult::Ok) return result;
      StartCard();
      AppendDslHeadwordKeys(decoder_.Finish(text, scratch_), headwords_);
      cardKeep_ = raw_.size();
      return SourceLoadResult::Ok;
    }
    if (kind == DslLineKind::Headword) {
      AddHeaderLine(text);
    } else if (kind == DslLineKind::Body && skippedBodyLines_++ == 0) {
      firstSkippedBodyLine_ = lineFirst_;
    }
    raw_.clear();
    return SourceLoadResult::Ok;
  }

  void AddHeaderLine(std::string_view text) {
    const HeaderLine header = ParseHeaderLine(text);
    if (EqualsFolded(header.keyword, "NAME")) {
      if (!nameSeen_) name_.assign(header.value);
      nameSeen_ = true;
    } else if (EqualsFolded(header.keyword, "INCLUDE")) {
      job_.loadNotes.push_back("#INCLUDE at line " + std::to_string(lineFirst_) +
                               " is not supported: the file it names was not read");
    } else if (EqualsFolded(header.keyword, "SOURCE_CODE_PAGE") && codePageAllowed_) {
      if (!DslCodePageOf(header.value, codePage_)) {
        codePage_ = DslEncoding::Utf8;
        job_.loadNotes.push_back("#SOURCE_CODE_PAGE at line " + std::to_string(lineFirst_) +
                                 " names a code page that is not supported; the source is "
                                 "read as UTF-8");
      }
      codePageLine_ = lineFirst_;
    }
  }

  // The header is over: its code page applies from here on, and its #NAME is the title
  // unless the build names one.
  SourceLoadResult EndHeader() {
    if (codePage_ != DslEncoding::Utf8 && !decoder_.Init(codePage_)) {
      return Fail("The code page of line " + std::to_string(codePageLine_) + " of " +
                  job_.sourcePath + " cannot be converted on this system");
    }
    if (!contents_->SetEncoding(decoder_.encoding())) return SourceLoadResult::ReadFailed;
    if (job_.title.empty() && nameSeen_) {
      std::string title;
      (void)ScrubUtf8(decoder_.Finish(name_, scratch_), title);
      job_.title = Utf8ToUtf16(TrimBlanks(title));
    }
    return SourceLoadResult::Ok;
  }

  // Starts a card at the line just completed: the bytes before it are the last card's.
  void StartCard() {
    raw_.erase(0, lineStart_);
    cardOffset_ = lineOffset_;
    cardLine_ = lineFirst_;
    cardKeep_ = raw_.size();
    cardHasBody_ = false;
    headwords_.clear();
    state_ = State::Headwords;
    ++cards_;
  }

  SourceLoadResult AddCard() {
    if (!cardHasBody_ && bodilessCards_++ == 0) firstBodilessCard_ = cardLine_;
    const std::string_view card(raw_.data(), cardKeep_);
    return builder_->AddArticle(headwords_, ContentPlace{cardOffset_, cardKeep_}, card, cardLine_);
  }

  SourceLoadResult Finish() {
    if (joiner_.inComment()) {
      job_.loadNotes.push_back("A {{ comment opened at line " + std::to_string(lineFirst_) +
                               " is not closed: the rest of the source was read as a comment");
      const SourceLoadResult result = AddLine();
      if (result != SourceLoadResult::Ok) return result;
    }
    if (cards_ == 0) {
      return Fail("No card in " + job_.sourcePath + ": none of its " + std::to_string(lineNumber_) +
                  " lines is a headword line");
    }
    SourceLoadResult result = AddCard();
    if (result != SourceLoadResult::Ok) return result;
    if (skippedBodyLines_ > 0) {
      job_.loadNotes.push_back(std::to_string(skippedBodyLines_) +
                               " body lines before the first headword were skipped; the first "
                               "is line " +
                               std::to_string(firstSkippedBodyLine_));
    }
    if (bodilessCards_ > 0) {
      job_.loadNotes.push_back(std::to_string(bodilessCards_) +
                               " cards without body lines got an empty content; the first is at "
                               "line " +
                               std::to_string(firstBodilessCard_));
    }
    return builder_->Finish();
  }

  BuildJob_T<C>& job_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::optional<ArticleBuilder<C>> builder_;
  DslContents* contents_ = nullptr;
  DslDecoder decoder_;
  DslLineJoiner joiner_;
  State state_ = State::BeforeCard;

  // Header.
  bool codePageAllowed_ = false;
  DslEncoding codePage_ = DslEncoding::Utf8;
  int64_t codePageLine_ = 0;
  bool nameSeen_ = false;
  std::string name_;

  // The bytes of the open card (from its first line) or of the line being read.
  std::string raw_;
  int64_t lineNumber_ = 0;  // raw lines read
  size_t lineStart_ = 0;    // where the line being read starts in raw_
  int64_t lineFirst_ = 0;   // its first raw line
  uint64_t lineOffset_ = 0;

  // The open card.
  std::vector<std::string> headwords_;
  uint64_t cardOffset_ = 0;
  size_t cardKeep_ = 0;  // its bytes up to its last line that is not empty
  int64_t cardLine_ = 0;
  bool cardHasBody_ = false;

  // Counts for the log.
  size_t cards_ = 0;
  size_t skippedBodyLines_ = 0;
  int64_t firstSkippedBodyLine_ = 0;
  size_t bodilessCards_ = 0;
  int64_t firstBodilessCard_ = 0;
  std::string scratch_;
};

}  // namespace

template <class C>
SourceLoadResult ReadDslSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                               const ProgressCallbackFn& callback) {
  try {
    return DslLoader<C>(job, progress, callback).Run(file);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadDslSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                              const ProgressCallbackFn&);
template SourceLoadResult ReadDslSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                  ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
