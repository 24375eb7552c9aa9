// Articles to entries: headword normalisation, alternates, shared records, the contents'
// sizes, and the producer that makes every content again at write time.
#include "sources/article_builder.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unordered_set>

#include "common/utf.h"
#include "format/content_producer.h"
#include "sources/html_text.h"
#include "sources/reader_support.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// An entry whose content is a link to its article's main headword has this bit set in its
// sourceOffset; the other bits are the article's index either way.
constexpr uint64_t kLinkFlag = uint64_t{1} << 63;
// Above this many lines, a shared record's headwords are told apart through a hash set.
constexpr size_t kLinearGroupLimit = 16;

// Converts UTF-8 to the store's unit type. One-byte units copy the bytes unchanged, and two-byte
// units become UTF-16.
template <class C>
std::basic_string<C> ToUnits(std::string_view utf8) {
  if constexpr (sizeof(C) == 1) {
    return std::string(utf8);
  } else {
    return Utf8ToUtf16(utf8);
  }
}

// Does the reverse of ToUnits, chosen the same way at compile time by the unit size.
template <class C>
std::string ToUtf8(std::basic_string_view<C> units) {
  if constexpr (sizeof(C) == 1) {
    return std::string(units);
  } else {
    return Utf16ToUtf8(units);
  }
}

// Stored size of a content: its units, CR LF and the NUL unit.
template <class C>
uint64_t StoredSize(std::string_view html) {
  // For UTF-16 the unit count is measured from the UTF-8 text without converting it. For example,
  // a 4-byte ASCII text stores (4 + 3) × 1 = 7 bytes as char and (4 + 3) × 2 = 14 bytes as
  // char16_t.
  const uint64_t units = sizeof(C) == 1 ? html.size() : Utf16Length(html);
  return (units + 3) * sizeof(C);
}

template <class C>
void AppendStored(std::string_view html, std::vector<uint8_t>& out) {
  // Appends (units + 3) × unit-size bytes, the same formula StoredSize uses to set an entry's
  // contentSize.
  if constexpr (sizeof(C) == 1) {
    // Through byte pointers, so that the copy is one memmove.
    const auto* bytes = reinterpret_cast<const uint8_t*>(html.data());
    out.insert(out.end(), bytes, bytes + html.size());
    out.insert(out.end(), {'\r', '\n', '\0'});
  } else {
    const std::u16string units = Utf8ToUtf16(html);
    const size_t at = out.size();
    // Grows the buffer once, then fills it through a raw pointer, low byte first for each unit.
    out.resize(at + (units.size() + 3) * 2);
    uint8_t* p = out.data() + at;
    for (const char16_t u : units) {
      *p++ = static_cast<uint8_t>(u & 0xFF);
      *p++ = static_cast<uint8_t>(u >> 8);
    }
    // Writes CR, LF and NUL as little-endian 16-bit units.
    const uint8_t tail[6] = {'\r', 0, '\n', 0, 0, 0};
    std::copy(std::begin(tail), std::end(tail), p);
  }
}

// Remakes each entry's content at write time by rereading and converting the article's record from
// its recorded place, rather than keeping the HTML. Link entries get a link to the main headword
// instead.
template <class C>
class ArticleProducer final : public ContentProducer<C> {
 public:
  explicit ArticleProducer(std::unique_ptr<ContentReader> reader) : reader_(std::move(reader)) {}

  bool Produce(const ZDBRecord_T<C>& entry, std::vector<uint8_t>& out) override {
    // Clearing the flag bit leaves the article index. An index past the recorded places, or a link
    // without a main headword slot, fails the entry.
    const uint64_t article = entry.sourceOffset & ~kLinkFlag;
    if (article >= places.size()) return false;
    if ((entry.sourceOffset & kLinkFlag) != 0) {
      if (article >= mains.size()) return false;
      AppendStored<C>(EntryLink(ToUtf8<C>(mains[article])), out);
      return true;
    }
    // Alternates that copy the article often sort next to it: the last content is kept.
    if (article != cachedArticle_) {
      // Clears the cache before reading, so a failed read leaves no article claiming the stale
      // html_.
      cachedArticle_ = kNone;
      if (!reader_->Read(places[article], raw_)) return false;
      ConvertNotes notes;
      reader_->Convert(raw_, html_, notes);
      cachedArticle_ = article;
    }
    AppendStored<C>(html_, out);
    return true;
  }

  ContentReader& reader() { return *reader_; }

  std::vector<ContentPlace> places;              // by article
  std::vector<std::basic_string_view<C>> mains;  // by article; filled for link alternates only

 private:
  // All bits are set here; no article index reaches this value, since the top bit is the link
  // flag.
  static constexpr uint64_t kNone = ~uint64_t{0};
  std::unique_ptr<ContentReader> reader_;
  uint64_t cachedArticle_ = kNone;
  std::string raw_, html_;
};

}  // namespace

// Holds the builder's working state. The producer is held through a shared pointer, so Finish can
// hand it to the store while the builder keeps it too.
template <class C>
struct ArticleBuilder<C>::State {
  State(BuildJob_T<C>& j, std::unique_ptr<ContentReader> reader, const char* name,
        ConvertProgress& p, const ProgressCallbackFn& c)
      : job(j),
        producer(std::make_shared<ArticleProducer<C>>(std::move(reader))),
        positionName(name),
        progress(p),
        callback(c) {}

  BuildJob_T<C>& job;
  std::shared_ptr<ArticleProducer<C>> producer;
  const char* positionName;
  ConvertProgress& progress;
  const ProgressCallbackFn& callback;
  size_t articlesRead = 0;

  // Shared lines: the place of each entry they made (entry i of the store is line i), and
  // the lines whose headword was dropped.
  std::vector<ContentPlace> linePlaces;
  // Keeps lines whose headword normalised to nothing, with their places, so CountDroppedGroups can
  // tell whether their record was kept through another line.
  std::vector<std::pair<ContentPlace, int64_t>> droppedLines;

  // Notes for the log.
  size_t replacedItems = 0;
  std::string firstReplaced;
  size_t droppedArticles = 0;
  int64_t firstDropped = 0;
  size_t skippedFields = 0;

  std::string scrubbed, raw, html;
  std::vector<std::string> headwords;

  // Counts every replacement but keeps only the first one's description for the log.
  void NoteReplaced(const char* what, int64_t position) {
    if (replacedItems++ == 0)
      firstReplaced = std::string(what) + " at " + positionName + " " + std::to_string(position);
  }
  void NoteDropped(int64_t position) {
    if (droppedArticles++ == 0) firstDropped = position;
  }

  // The normalised headword of `text`, noting bytes that were not UTF-8.
  std::string Headword(std::string_view text, int64_t position) {
    // A true result from ScrubUtf8 is noted as a replacement, and normalisation works on the
    // scrubbed copy.
    if (ScrubUtf8(text, scrubbed)) NoteReplaced("a headword", position);
    return NormaliseHeadword(scrubbed);
  }

  void ConvertContent(std::string_view bytes, int64_t position) {
    ConvertNotes notes;
    producer->reader().Convert(bytes, html, notes);
    if (notes.replacedBytes) NoteReplaced("a content", position);
    skippedFields += notes.skippedFields;
  }

  // The sort key folds case only when keys are not case-sensitive. The position is kept as the
  // entry's line number, cast to 32 bits.
  ZDBRecord_T<C>& AddEntry(std::string_view headword, int64_t position) {
    const std::basic_string<C> key = ToUnits<C>(headword);
    const std::basic_string<C> sortKey =
        MakeSortKey<C>(key, job.codePage, !job.keyCaseSensitive, job.stripKey);
    ZDBRecord_T<C>& entry = job.store.AddEntry(key, sortKey);
    entry.lineNumber = static_cast<int32_t>(position);
    return entry;
  }

  // Makes `entry` the main entry of `article` or one of its alternates.
  void SetContent(ZDBRecord_T<C>& entry, uint64_t article, bool alternate, uint64_t copySize) {
    // A linked alternate's size is that of the link to the main headword, so mains[article] must
    // already hold the main key when this runs.
    if (alternate && job.linkAlternates) {
      entry.sourceOffset = kLinkFlag | article;
      entry.contentSize =
          static_cast<uint32_t>(StoredSize<C>(EntryLink(ToUtf8<C>(producer->mains[article]))));
      return;
    }
    entry.sourceOffset = article;
    entry.contentSize = static_cast<uint32_t>(copySize);
  }

  // Article numbers are positions in places, in order of creation. When linking, mains grows with
  // places so both stay the same length.
  uint64_t NewArticle(const ContentPlace& place) {
    producer->places.push_back(place);
    if (job.linkAlternates) producer->mains.emplace_back();
    return producer->places.size() - 1;
  }

  // Counts one article and lets the callback ask for a stop.
  bool AskStop() { return CountEntryAndAskStop(articlesRead, progress, callback); }

  SourceLoadResult ResolveSharedLines();
  SourceLoadResult ResolveGroup(std::span<const size_t> lines);
  void CountDroppedGroups();
  void LeaveNotes();
};

template <class C>
ArticleBuilder<C>::ArticleBuilder(BuildJob_T<C>& job, std::unique_ptr<ContentReader> reader,
                                  const char* positionName, ConvertProgress& progress,
                                  const ProgressCallbackFn& callback)
    : state_(std::make_unique<State>(job, std::move(reader), positionName, progress, callback)) {}

template <class C>
ArticleBuilder<C>::~ArticleBuilder() = default;

// Headwords that normalise to nothing or repeat an earlier one are skipped; with none left, the
// article is only noted as dropped. The content is converted here solely to learn its stored size,
// which every copy shares. The producer remakes the HTML itself at write time.
template <class C>
SourceLoadResult ArticleBuilder<C>::AddArticle(std::span<const std::string> headwords,
                                               const ContentPlace& place, std::string_view raw,
                                               int64_t position) {
  State& s = *state_;
  s.headwords.clear();
  for (const std::string& text : headwords) {
    std::string headword = s.Headword(text, position);
    if (headword.empty()) continue;
    if (std::find(s.headwords.begin(), s.headwords.end(), headword) != s.headwords.end()) continue;
    s.headwords.push_back(std::move(headword));
  }
  if (s.headwords.empty()) {
    s.NoteDropped(position);
    return s.AskStop() ? SourceLoadResult::Cancelled : SourceLoadResult::Ok;
  }
  s.ConvertContent(raw, position);
  const uint64_t size = StoredSize<C>(s.html);
  // An over-long content stops the load and records its record's offset for the message.
  if (size > kMaxContentSize) {
    s.progress.position = place.offset;
    return SourceLoadResult::ContentTooLong;
  }
  const uint64_t article = s.NewArticle(place);
  for (size_t i = 0; i < s.headwords.size(); ++i) {
    ZDBRecord_T<C>& entry = s.AddEntry(s.headwords[i], position);
    // The first headword gives the main entry. Its key is stored before SetContent runs, so the
    // linked alternates that follow can size their links.
    if (i == 0 && s.job.linkAlternates) s.producer->mains[article] = entry.key;
    s.SetContent(entry, article, i != 0, size);
    s.progress.currentEntry = &entry;
  }
  return s.AskStop() ? SourceLoadResult::Cancelled : SourceLoadResult::Ok;
}

// Shared lines are only indexed here, and their records are read once per record in Finish.
// Entries and linePlaces grow together, so index i names the same line in both.
template <class C>
SourceLoadResult ArticleBuilder<C>::AddSharedLine(std::string_view text, const ContentPlace& place,
                                                  int64_t position) {
  State& s = *state_;
  const std::string headword = s.Headword(text, position);
  if (headword.empty()) {
    s.droppedLines.emplace_back(place, position);
  } else {
    s.progress.currentEntry = &s.AddEntry(headword, position);
    s.linePlaces.push_back(place);
  }
  return s.AskStop() ? SourceLoadResult::Cancelled : SourceLoadResult::Ok;
}

// Lines with equal places, in line order, make one article: the first line gives the main
// entry, every later line an alternate unless its headword repeats one of the group's.
template <class C>
SourceLoadResult ArticleBuilder<C>::State::ResolveGroup(std::span<const size_t> lines) {
  auto& entries = job.store.entries;
  ZDBRecord_T<C>& main = entries[lines[0]];
  const ContentPlace& place = linePlaces[lines[0]];
  // Reads the record once for the whole group, through its first line's place.
  if (!producer->reader().Read(place, raw)) {
    job.loadMessage = std::string("Cannot read the record of ") + positionName + " " +
                      std::to_string(main.lineNumber) + " of " + job.sourcePath;
    return SourceLoadResult::SourceError;
  }
  ConvertContent(raw, main.lineNumber);
  const uint64_t size = StoredSize<C>(html);
  if (size > kMaxContentSize) {
    progress.position = place.offset;
    progress.currentEntry = &main;
    return SourceLoadResult::ContentTooLong;
  }
  const uint64_t article = NewArticle(place);
  if (job.linkAlternates) producer->mains[article] = main.key;
  SetContent(main, article, false, size);

  std::unordered_set<std::basic_string_view<C>> seen;
  // Groups of more than kLinearGroupLimit lines use a hash set seeded with the main key, and
  // smaller groups scan the earlier lines. For example, with keys "a", "b", "a", the third line
  // repeats the first and gets contentSize 0.
  if (lines.size() > kLinearGroupLimit) seen.insert(main.key);
  for (size_t k = 1; k < lines.size(); ++k) {
    ZDBRecord_T<C>& entry = entries[lines[k]];
    bool repeat = false;
    if (lines.size() > kLinearGroupLimit) {
      repeat = !seen.insert(entry.key).second;
    } else {
      for (size_t j = 0; j < k && !repeat; ++j)
        repeat = entries[lines[j]].contentSize != 0 && entries[lines[j]].key == entry.key;
    }
    if (repeat) {
      entry.contentSize = 0;  // marks the entry for removal
      continue;
    }
    SetContent(entry, article, true, size);
  }
  return SourceLoadResult::Ok;
}

template <class C>
SourceLoadResult ArticleBuilder<C>::State::ResolveSharedLines() {
  auto& entries = job.store.entries;
  std::vector<size_t> order(linePlaces.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // By place, then line order; reading the records in place order also reads the data
  // file front to back.
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    const ContentPlace &x = linePlaces[a], &y = linePlaces[b];
    if (x.offset != y.offset) return x.offset < y.offset;
    if (x.length != y.length) return x.length < y.length;
    // Ties fall back to line index, so each group's first element is its earliest line.
    return a < b;
  });
  size_t groupsRead = 0;
  for (size_t first = 0; first < order.size();) {
    size_t end = first + 1;
    while (end < order.size() && linePlaces[order[end]] == linePlaces[order[first]]) ++end;
    const SourceLoadResult result =
        ResolveGroup(std::span<const size_t>(order.data() + first, end - first));
    if (result != SourceLoadResult::Ok) return result;
    // Progress here counts records, not lines.
    if (CountEntryAndAskStop(groupsRead, progress, callback)) return SourceLoadResult::Cancelled;
    first = end;
  }
  CountDroppedGroups();
  // Removing repeats shifts entry indexes, so linePlaces no longer lines up with entries. It is
  // released by swapping it with an empty vector.
  std::erase_if(entries, [](const ZDBRecord_T<C>& entry) { return entry.contentSize == 0; });
  std::vector<ContentPlace>().swap(linePlaces);
  return SourceLoadResult::Ok;
}

// A line whose headword was dropped leaves its record without an article only when no
// other line of the record kept its headword; each such record counts once.
template <class C>
void ArticleBuilder<C>::State::CountDroppedGroups() {
  // Collects the places of every article made, from whole articles and from shared records alike,
  // sorted by offset then length so they can be binary-searched.
  std::vector<ContentPlace> kept = producer->places;
  const auto before = [](const ContentPlace& x, const ContentPlace& y) {
    return x.offset != y.offset ? x.offset < y.offset : x.length < y.length;
  };
  std::sort(kept.begin(), kept.end(), before);
  std::vector<ContentPlace> counted;
  for (const auto& [place, position] : droppedLines) {
    if (std::binary_search(kept.begin(), kept.end(), place, before)) continue;
    // A linear search finds records already counted, so two dropped lines of the same unkept
    // record give one note.
    if (std::find(counted.begin(), counted.end(), place) != counted.end()) continue;
    counted.push_back(place);
    NoteDropped(position);
  }
}

template <class C>
void ArticleBuilder<C>::State::LeaveNotes() {
  // Each note is added only when its count is nonzero.
  if (replacedItems > 0) {
    job.loadNotes.push_back(std::to_string(replacedItems) +
                            " headwords or contents held bytes that are not UTF-8, each "
                            "replaced by U+FFFD; the first is " +
                            firstReplaced);
  }
  if (droppedArticles > 0) {
    job.loadNotes.push_back(std::to_string(droppedArticles) +
                            " articles without a headword were left out; the first is at " +
                            positionName + " " + std::to_string(firstDropped));
  }
  if (skippedFields > 0) {
    job.loadNotes.push_back(std::to_string(skippedFields) +
                            " fields of types that cannot be shown were left out");
  }
}

template <class C>
SourceLoadResult ArticleBuilder<C>::Finish() {
  State& s = *state_;
  // Resolution runs only when some shared line, kept or dropped, was added.
  if (!s.linePlaces.empty() || !s.droppedLines.empty()) {
    const SourceLoadResult result = s.ResolveSharedLines();
    if (result != SourceLoadResult::Ok) return result;
  }
  s.LeaveNotes();
  // The store gets the producer only after a successful finish; an error or cancel returns before
  // the notes are left.
  s.job.store.producer = s.producer;
  return SourceLoadResult::Ok;
}

// Instantiates the builder for byte and 16-bit units, since the template's members are defined in
// this file.
template class ArticleBuilder<char>;
template class ArticleBuilder<char16_t>;

}  // namespace qlx
