// Reader of XDXF sources. The document is parsed once as a stream, in pieces: the load keeps
// only the bytes of the article being read, so a source of any size takes the memory of its
// largest article. Each <ar> gives the article builder its keys (its <k> elements) and its
// bytes; a content is the HTML of those bytes, parsed again whenever it is needed behind the
// document's prolog (its bytes before the root element: the encoding and the entities).
//
// Both layouts in use are read: <ar> elements directly under <xdxf> (with <full_name> and
// <description>), or under <lexicon>, with <meta_info> holding <full_title>, <title> and
// <description>. An <ar> inside another is part of it, not an article.
#include "sources/xdxf_reader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "sources/article_builder.h"
#include "sources/html_text.h"
#include "sources/source_bytes.h"
#include "sources/xdxf_article.h"
#include "sources/xml_events.h"

namespace qlx {
namespace {

// An article longer than this fails the load rather than the memory.
constexpr uint64_t kLongestArticle = uint64_t{16} << 20;
constexpr const char* kLongestArticleText = "16 MiB";
// The prolog is parsed again before every article: a longer one fails the load.
constexpr uint64_t kLongestProlog = uint64_t{1} << 20;
constexpr const char* kLongestPrologText = "1 MiB";
// Bytes read and parsed at a time.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kSmallestPiece = 4096;

// The contents: an article's bytes read again and made into HTML.
class XdxfContents final : public ContentReader {
 public:
  explicit XdxfContents(std::unique_ptr<SourceBytes> bytes) : bytes_(std::move(bytes)) {}

  void SetDocument(std::string_view prolog, XdxfText text) {
    prolog_.assign(prolog);
    text_ = text;
  }

  bool Read(const ContentPlace& place, std::string& raw) override {
    return bytes_->Range(place.offset, place.length, raw);
  }

  // The load has the HTML of the article it is adding already, made from its own parse: it
  // stands for `raw` until Forget.
  void Prepare(std::string_view raw, std::string& html) {
    preparedRaw_ = raw;
    preparedHtml_.swap(html);
  }
  void Forget() { preparedRaw_ = {}; }

  void Convert(std::string_view raw, std::string& html, ConvertNotes&) override {
    if (!preparedRaw_.empty() && raw.data() == preparedRaw_.data() &&
        raw.size() == preparedRaw_.size()) {
      html.swap(preparedHtml_);
      preparedRaw_ = {};
      return;
    }
    (void)writer_.Write(prolog_, raw, text_, html);
  }

 private:
  std::unique_ptr<SourceBytes> bytes_;
  XdxfArticleWriter writer_;
  std::string prolog_;
  XdxfText text_ = XdxfText::Visual;
  std::string_view preparedRaw_;
  std::string preparedHtml_;
};

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The header's texts: the title (by rank: <full_title>, <title>, <full_name>) and the
// description.
enum class HeaderText { None, FullTitle, Title, FullName, Description };

HeaderText HeaderTextOf(std::string_view name) {
  if (name == "full_title") return HeaderText::FullTitle;
  if (name == "title") return HeaderText::Title;
  if (name == "full_name") return HeaderText::FullName;
  if (name == "description") return HeaderText::Description;
  return HeaderText::None;
}

template <class C>
class XdxfLoader {
 public:
  XdxfLoader(BuildJob_T<C>& job, ConvertProgress& progress, const ProgressCallbackFn& callback)
      : job_(job), progress_(progress), callback_(callback) {}
  ~XdxfLoader() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  XdxfLoader(const XdxfLoader&) = delete;
  XdxfLoader& operator=(const XdxfLoader&) = delete;

  SourceLoadResult Run(std::FILE* file) {
    std::string message;
    std::unique_ptr<SourceBytes> bytes = OpenSourceBytes(job_.sourcePath, file, message);
    if (!bytes) return Fail(message);
    SourceBytes& source = *bytes;
    auto contents = std::make_unique<XdxfContents>(std::move(bytes));
    contents_ = contents.get();
    builder_.emplace(job_, std::move(contents), "article", progress_, callback_);
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) return SourceLoadResult::ReadFailed;
    SetXmlHandlers(parser_, *this);
    // Comments, processing instructions and the like are events too, so that the bytes the
    // parser is done with are known (consumed_).
    XML_SetDefaultHandlerExpand(parser_, [](void* argument, const XML_Char*, int) {
      const auto parser = static_cast<XML_Parser>(argument);
      static_cast<XdxfLoader*>(XML_GetUserData(parser))->AfterEvent(parser);
    });

    // A small source is read in one piece no larger than itself (the total is the file's
    // size; a compressed one reads on in such pieces).
    const size_t piece =
        static_cast<size_t>(std::clamp<uint64_t>(progress_.total + 1, kSmallestPiece, kPieceBytes));
    for (;;) {
      const size_t kept = window_.size();
      window_.resize(kept + piece);
      size_t got = 0;
      if (!source.Next(window_.data() + kept, piece, got))
        return Fail("Cannot read " + job_.sourcePath + " after byte " + std::to_string(fed_));
      window_.resize(kept + got);
      const XML_Status status =
          XML_Parse(parser_, window_.data() + kept, static_cast<int>(got), got == 0);
      fed_ += got;
      if (outOfMemory) return SourceLoadResult::ReadFailed;
      if (result_ != SourceLoadResult::Ok) return result_;
      if (status != XML_STATUS_OK) return Malformed(source);
      if (got == 0) break;
      const SourceLoadResult window = KeepWindow();
      if (window != SourceLoadResult::Ok) return window;
      progress_.position = source.FilePosition(fed_);
    }
    return Finish();
  }

 private:
  SourceLoadResult Fail(std::string message) {
    job_.loadMessage = std::move(message);
    return job_.loadMessage.empty() ? SourceLoadResult::OpenFailed : SourceLoadResult::SourceError;
  }

  SourceLoadResult Malformed(const SourceBytes& source) {
    if (XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY) return SourceLoadResult::ReadFailed;
    const uint64_t at = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser_));
    return Fail(job_.sourcePath + " is not well-formed XML at byte offset " + std::to_string(at) +
                (source.compressed() ? " of its decompressed data" : "") + ": " +
                XML_ErrorString(XML_GetErrorCode(parser_)));
  }

  // Drops the bytes no article needs any longer: those before the open article, else before
  // the end of the last event (the parser may hold the start of a tag that the next piece
  // completes); before the root element none (they are the prolog).
  SourceLoadResult KeepWindow() {
    if (!rootSeen_) {
      if (window_.size() > kLongestProlog) return PrologTooLong();
      return SourceLoadResult::Ok;
    }
    const uint64_t keepFrom = inArticle_ ? articleStart_ : consumed_;
    if (inArticle_ && fed_ - articleStart_ > kLongestArticle) {
      return Fail("The article at byte offset " + std::to_string(articleStart_) + " of " +
                  job_.sourcePath + " is longer than " + kLongestArticleText);
    }
    window_.erase(0, static_cast<size_t>(keepFrom - windowOffset_));
    windowOffset_ = keepFrom;
    return SourceLoadResult::Ok;
  }

  SourceLoadResult PrologTooLong() {
    return Fail("The prolog of " + job_.sourcePath +
                " (its bytes before the root element) is "
                "longer than " +
                kLongestPrologText);
  }

  uint64_t ByteIndex() const { return static_cast<uint64_t>(XML_GetCurrentByteIndex(parser_)); }

  // The parser's events.
 public:
  bool outOfMemory = false;

  void OnStart(const char* name, const char** attributes) {
    ++depth_;
    if (!rootSeen_) return StartRoot(attributes);
    if (inArticle_) {
      article_.OnStart(name, attributes);
      return StartInArticle(name);
    }
    if (std::strcmp(name, "ar") == 0) {
      article_.Begin();
      article_.OnStart(name, attributes);
      inArticle_ = true;
      articleDepth_ = depth_;
      articleStart_ = ByteIndex();
      keys_.clear();
      return;
    }
    const HeaderText header = HeaderTextOf(name);
    if (header != HeaderText::None && headerDepth_ == 0) {
      headerDepth_ = depth_;
      header_ = header;
      headerText_.clear();
    }
  }

  void StartRoot(const char** attributes) {
    rootSeen_ = true;
    const uint64_t at = ByteIndex();
    if (at > kLongestProlog) {
      result_ = PrologTooLong();
      XML_StopParser(parser_, XML_FALSE);
      return;
    }
    XdxfText text = XdxfText::Visual;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
      if (std::strcmp(attributes[i], "format") == 0 &&
          std::strcmp(attributes[i + 1], "logical") == 0)
        text = XdxfText::Logical;
    }
    text_ = text;
    contents_->SetDocument(std::string_view(window_).substr(0, static_cast<size_t>(at)), text);
  }

  void StartInArticle(const char* name) {
    if (keyDepth_ == 0 && std::strcmp(name, "k") == 0) {
      keyDepth_ = depth_;
      keyWith_.clear();
      keyWithout_.clear();
      keyHasOption_ = false;
    } else if (keyDepth_ != 0 && optionDepth_ == 0 && std::strcmp(name, "opt") == 0) {
      optionDepth_ = depth_;
      keyHasOption_ = true;
    }
  }

  // As the article writer keeps it, a reference to an undeclared entity stays as written.
  void OnEntity(std::string_view name) {
    if (inArticle_) article_.OnEntity(name);
    AddKeyText("&");
    AddKeyText(name);
    AddKeyText(";");
  }

  void AfterEvent(XML_Parser) {
    consumed_ = ByteIndex() + static_cast<uint64_t>(XML_GetCurrentByteCount(parser_));
  }

  void OnText(std::string_view text) {
    if (inArticle_) article_.OnText(text);
    AddKeyText(text);
  }

  // Text of a <k> or of the header.
  void AddKeyText(std::string_view text) {
    if (keyDepth_ != 0) {
      keyWith_.append(text);
      if (optionDepth_ == 0) keyWithout_.append(text);
    } else if (headerDepth_ != 0 && headerText_.size() < kLongestArticle) {
      headerText_.append(text);
    }
  }

  void OnEnd(const char*) {
    if (inArticle_) article_.OnEnd();
    const int depth = depth_--;
    if (depth == optionDepth_) optionDepth_ = 0;
    if (depth == keyDepth_) {
      keyDepth_ = 0;
      keys_.push_back(keyWith_);
      // The key without its optional parts is an alternate.
      if (keyHasOption_) keys_.push_back(keyWithout_);
    }
    if (depth == headerDepth_) EndHeaderText();
    if (inArticle_ && depth == articleDepth_) EndArticle();
  }

  void EndHeaderText() {
    headerDepth_ = 0;
    if (header_ == HeaderText::Description) {
      if (!descriptionSeen_) description_ = CleanText(TrimBlanks(headerText_));
      descriptionSeen_ = true;
      return;
    }
    const size_t rank = static_cast<size_t>(header_);
    if (rank < titleRank_) {
      title_ = NormaliseHeadword(headerText_);
      titleRank_ = rank;
    }
  }

  void EndArticle() {
    inArticle_ = false;
    const uint64_t end = ByteIndex() + static_cast<uint64_t>(XML_GetCurrentByteCount(parser_));
    const std::string_view raw =
        std::string_view(window_).substr(static_cast<size_t>(articleStart_ - windowOffset_),
                                         static_cast<size_t>(end - articleStart_));
    ++articles_;
    article_.Finish(text_, html_);
    contents_->Prepare(raw, html_);
    const SourceLoadResult result =
        builder_->AddArticle(keys_, ContentPlace{articleStart_, end - articleStart_}, raw,
                             static_cast<int64_t>(articles_));
    contents_->Forget();
    if (result != SourceLoadResult::Ok) {
      result_ = result;
      XML_StopParser(parser_, XML_FALSE);
    }
  }

 private:
  SourceLoadResult Finish() {
    if (articles_ == 0)
      return Fail("No article in " + job_.sourcePath + ": it has no <ar> element");
    if (job_.title.empty()) job_.title = Utf8ToUtf16(title_);
    if (job_.description.empty()) job_.description = Utf8ToUtf16(description_);
    return builder_->Finish();
  }

  BuildJob_T<C>& job_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::optional<ArticleBuilder<C>> builder_;
  XdxfContents* contents_ = nullptr;
  XdxfArticleWriter article_;  // the open article's events
  std::string html_;
  XdxfText text_ = XdxfText::Visual;
  XML_Parser parser_ = nullptr;
  SourceLoadResult result_ = SourceLoadResult::Ok;  // a failure met inside the parser

  // The source's bytes from windowOffset_ up to fed_, the bytes given to the parser.
  std::string window_;
  uint64_t windowOffset_ = 0;
  uint64_t fed_ = 0;
  uint64_t consumed_ = 0;  // the end of the last event's bytes

  int depth_ = 0;  // elements open
  bool rootSeen_ = false;

  // The open article.
  bool inArticle_ = false;
  int articleDepth_ = 0;
  uint64_t articleStart_ = 0;
  std::vector<std::string> keys_;
  int keyDepth_ = 0;     // of the open <k>, 0 when none
  int optionDepth_ = 0;  // of the outermost open <opt> in it
  bool keyHasOption_ = false;
  std::string keyWith_, keyWithout_;
  size_t articles_ = 0;

  // The header.
  int headerDepth_ = 0;
  HeaderText header_ = HeaderText::None;
  std::string headerText_;
  std::string title_;
  size_t titleRank_ = static_cast<size_t>(HeaderText::Description);
  std::string description_;
  bool descriptionSeen_ = false;
};

}  // namespace

template <class C>
SourceLoadResult ReadXdxfSource(BuildJob_T<C>& job, std::FILE* file, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  try {
    return XdxfLoader<C>(job, progress, callback).Run(file);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadXdxfSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult ReadXdxfSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                   ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
