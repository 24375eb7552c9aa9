// The common model of the converted sources (tab-separated text, dictd, StarDict, ...): a
// source is a list of articles, each with headwords (the first the main one, the others
// alternates) and one HTML content. Each article gives the entry of its main headword, then
// one entry per distinct alternate, whose content is a copy of the article's or a link to the
// main headword. The built dictionary is the one the HTML text format builds from the same
// entries written as text: every content is stored as its HTML, CR LF and the NUL unit.
//
// Contents are not held: an entry keeps the index of its article's place in the source, and
// the producer this builder installs in the store reads and converts the content again when
// its record block is written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

// Where an article's content lies in the source, as its reader counts it (a byte range of a
// file, of decompressed data, ...).
struct ContentPlace {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool operator==(const ContentPlace&) const = default;
};

// What a conversion met, for the load's log.
struct ConvertNotes {
  bool replacedBytes = false;  // bytes that are not UTF-8 became U+FFFD
  size_t skippedFields = 0;    // parts of the content that cannot be shown (StarDict)
};

// The reader's half of the model: the raw bytes of a place and their HTML. Both are called
// once per article while loading and again for every entry while writing, on one thread at a
// time, and must give the same HTML both times.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  // Replaces `raw` with the bytes at `place`. False when they cannot be read.
  [[nodiscard]] virtual bool Read(const ContentPlace& place, std::string& raw) = 0;
  // Replaces `html` with the content of `raw`: UTF-8 HTML that does not end with a line
  // break. `notes` gets what the conversion met.
  virtual void Convert(std::string_view raw, std::string& html, ConvertNotes& notes) = 0;
};

template <class C>
class ArticleBuilder {
 public:
  // `positionName` names a position in the messages and notes ("line", "index line", ...).
  // `progress` and `callback` are the load's: every 1,000 articles the callback is asked
  // whether to stop.
  ArticleBuilder(BuildJob_T<C>& job, std::unique_ptr<ContentReader> reader,
                 const char* positionName, ConvertProgress& progress,
                 const ProgressCallbackFn& callback);
  ~ArticleBuilder();
  ArticleBuilder(const ArticleBuilder&) = delete;
  ArticleBuilder& operator=(const ArticleBuilder&) = delete;

  // One article with its own content: `headwords` as read (UTF-8, not yet normalised),
  // `raw` the bytes at `place` (given, so that they are not read twice), `position` where it
  // starts in the source. Ok, ContentTooLong, ReadFailed (memory) or Cancelled.
  [[nodiscard]] SourceLoadResult AddArticle(std::span<const std::string> headwords,
                                            const ContentPlace& place, std::string_view raw,
                                            int64_t position);

  // One line of a source whose lines may share records (dictd, StarDict): lines whose
  // places are equal make one article. Entries keep the lines' order; the contents are read
  // by Finish. Ok, ReadFailed (memory) or Cancelled.
  [[nodiscard]] SourceLoadResult AddSharedLine(std::string_view headword, const ContentPlace& place,
                                               int64_t position);

  // Resolves the shared lines into articles, installs the producer in the store and leaves
  // the load's notes in the job. ReadFailed (a place that cannot be read: the job's
  // loadMessage names it, then the result is SourceError), ContentTooLong or Cancelled.
  [[nodiscard]] SourceLoadResult Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

extern template class ArticleBuilder<char>;
extern template class ArticleBuilder<char16_t>;

}  // namespace qlx
