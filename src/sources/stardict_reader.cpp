// Reader of StarDict dictionaries.
//   NAME.ifo  "StarDict's dict ifo file", then "key=value" lines: wordcount, synwordcount,
//             idxoffsetbits (32 or 64), sametypesequence, bookname, description, ...
//   NAME.idx  records of a word, NUL, the offset (32 or 64 bits) and the size (32 bits) of its
//             data record, big-endian.
//   NAME.syn  records of a word, NUL and the 32-bit big-endian number of an .idx record.
//   NAME.dict the data records: typed fields. A lower-case type is text ending at a NUL (or at
//             the record's end when it is the last field of a sametypesequence), an
//             upper-case type binary data behind its 32-bit big-endian size.
#include "sources/stardict_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/utf.h"
#include "sources/html_text.h"
#include "sources/range_file.h"
#include "sources/xdxf_article.h"

namespace qlx {
namespace {

// Stripped from job.sourcePath to give name_, and the .idx, .dict, .dict.dz and .syn paths are
// built by appending to name_.
constexpr std::string_view kIfoEnding = ".ifo";
constexpr std::string_view kIfoMagic = "StarDict's dict ifo file";
// Dropped only from the first .ifo line, before it is compared with kIfoMagic.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// Goes only between two non-empty field HTML parts, never before the first or after the last.
constexpr std::string_view kFieldSeparator = "<br>\r\n";
// Length of the big-endian size in front of each upper-case field, and also the size part that
// ends every .idx record.
constexpr size_t kSizeFieldBytes = 4;
constexpr size_t kSynTailBytes = 4;

// Gives 0 when stat fails, so a file that cannot be measured adds nothing to the final progress
// total.
uint64_t FileSizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Calls `field(type, bytes)` for each field of `record`. False when a field runs past it.
template <class Field>
bool ForEachField(std::string_view record, std::string_view sequence, Field&& field) {
  // Never exceeds record.size(): every step checks or finds its bytes before moving past them, so
  // the `record.size() - at` subtractions below cannot wrap.
  size_t at = 0;
  // One field at `at` of `type`, not the last of a sametypesequence.
  const auto next = [&](char type) {
    // Upper-case type: a 32-bit size, then that many bytes. Comparing against the remaining length
    // avoids overflow; with 10 bytes left, 4 go to the size, and any size above 6 fails.
    if (IsUpper(type)) {
      if (record.size() - at < kSizeFieldBytes) return false;
      const uint32_t size = GetBE32(reinterpret_cast<const uint8_t*>(record.data() + at));
      at += kSizeFieldBytes;
      if (record.size() - at < size) return false;
      field(type, record.substr(at, size));
      at += size;
      return true;
    }
    // Lower-case type: text up to the next NUL, which is skipped. A missing NUL makes the record
    // malformed.
    const size_t nul = record.find('\0', at);
    if (nul == std::string_view::npos) return false;
    field(type, record.substr(at, nul - at));
    at = nul + 1;
    return true;
  };
  // With a sequence, the record has no type bytes. For example, "tm" on "ab\0cd" gives 't' "ab"
  // and then 'm' "cd". The last field takes whatever remains, even nothing.
  if (!sequence.empty()) {
    for (size_t i = 0; i + 1 < sequence.size(); ++i)
      if (!next(sequence[i])) return false;
    field(sequence.back(), record.substr(at));
    return true;
  }
  // Without a sequence, each field starts with its own type byte. An empty record is accepted and
  // has no fields.
  while (at < record.size()) {
    const char type = record[at++];
    if (!next(type)) return false;
  }
  return true;
}

// Pango markup: in every start tag "<span" each ` foreground="V"` becomes ` style="color:V"`.
void AppendSpanAttributes(std::string_view tag, std::string& out) {
  static constexpr std::string_view kForeground = " foreground=\"";
  // tag[0, done) has already been copied to `out`. Text between rewritten attributes and after the
  // last one is copied unchanged.
  size_t done = 0;
  for (size_t at = tag.find(kForeground); at != std::string_view::npos;
       at = tag.find(kForeground, done)) {
    const size_t valueStart = at + kForeground.size();
    const size_t close = tag.find('"', valueStart);
    // A value with no closing quote ends the rewriting, and the rest of the tag is copied as it
    // stands.
    if (close == std::string_view::npos) break;
    out.append(tag.substr(done, at - done));
    out += " style=\"color:";
    out.append(tag.substr(valueStart, close - valueStart));
    out += '"';
    done = close + 1;
  }
  out.append(tag.substr(done));
}

std::string PangoToHtml(std::string_view text) {
  static constexpr std::string_view kSpan = "<span";
  // The span rewriting works on the output of CleanText and LineBreaksToBr, not on the raw field.
  const std::string html = LineBreaksToBr(CleanText(text));
  const std::string_view view = html;
  std::string out;
  out.reserve(html.size());
  size_t done = 0;  // view[0, done) is in `out`
  for (size_t at = view.find(kSpan); at != std::string_view::npos;) {
    const size_t after = at + kSpan.size();
    // Only "<span" followed by a space, '/' or '>' counts as a span tag. "<spanx", or "<span" at
    // the very end, is copied as ordinary text.
    if (after >= view.size() || (view[after] != ' ' && view[after] != '/' && view[after] != '>')) {
      at = view.find(kSpan, after);
      continue;
    }
    // The start tag runs to its ">", or to the field's end.
    const size_t end = std::min(view.find('>', after), view.size());
    // Copies everything through "<span". The attributes then go through AppendSpanAttributes, and
    // the closing '>' is copied by a later append because done stays at it.
    out.append(view.substr(done, after - done));
    AppendSpanAttributes(view.substr(after, end - after), out);
    done = end;
    at = view.find(kSpan, end);
  }
  out.append(view.substr(done));
  return out;
}

// Resource lists: each non-empty line "type:NAME" (NAME alone without ":") shows its file.
std::string ResourcesToHtml(std::string_view text) {
  std::string out;
  size_t start = 0;
  // Using <= processes a last line that has no newline. Text ending in '\n' yields a final empty
  // line, which is skipped. Empty text produces empty output.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (!out.empty()) out += "\r\n";
    // Only the text after the first colon is used, so "img:a.png" becomes MediaMarkup("a.png").
    // Lines are joined by CR LF.
    out += MediaMarkup(colon == std::string_view::npos ? line : line.substr(colon + 1));
  }
  return out;
}

// The HTML of one field; empty for a type that cannot be shown, which `notes` counts.
std::string FieldHtml(char type, std::string_view bytes, ConvertNotes& notes,
                      std::string& scrubbed) {
  // Only these eight types are shown. Any other type is counted and yields empty HTML, which
  // StarDictRecordToHtml leaves out.
  switch (type) {
    case 'm':
    case 'l':
    case 't':
    case 'y':
    case 'h':
    case 'x':
    case 'g':
    case 'r': break;
    default: ++notes.skippedFields; return {};
  }
  // `scrubbed` is the caller's buffer and is reused for every field. replacedBytes is only ever
  // set here, never cleared.
  if (ScrubUtf8(bytes, scrubbed)) notes.replacedBytes = true;
  switch (type) {
    case 'h': return HtmlText(scrubbed);
    case 'x': return XdxfArticleToHtml(scrubbed);
    case 'g': return PangoToHtml(scrubbed);
    case 'r': return ResourcesToHtml(scrubbed);
    default: return TextToHtml(scrubbed);  // m, l, t, y: plain text
  }
}

// A record read from the data file again whenever it is needed. A record whose fields run
// past its end cannot be read; the first such place is kept for the load's message.
class StarDictContents final : public ContentReader {
 public:
  // The sequence is stored before the data file opens. The returned text is empty on success and
  // otherwise is the failure message.
  std::string Open(const std::string& path, bool compressed, std::string_view sequence) {
    sequence_ = sequence;
    return data_.Open(path, compressed);
  }
  RangeFile& data() { return data_; }
  [[nodiscard]] const std::optional<ContentPlace>& malformed() const { return malformed_; }

  // Each record is checked with a no-op field callback before Convert sees it, so Convert only
  // gets records whose fields fit. Only the first malformed place is kept.
  bool Read(const ContentPlace& place, std::string& raw) override {
    if (!data_.Read(place.offset, place.length, raw)) return false;
    if (ForEachField(raw, sequence_, [](char, std::string_view) {})) return true;
    if (!malformed_) malformed_ = place;
    return false;
  }

  // The result is discarded because Read has already shown that every field fits.
  void Convert(std::string_view raw, std::string& html, ConvertNotes& notes) override {
    (void)StarDictRecordToHtml(raw, sequence_, html, notes);
  }

 private:
  RangeFile data_;
  std::string sequence_;
  std::optional<ContentPlace> malformed_;
};

// The .ifo's values, by key; a repeated key's last value holds.
using IfoValues = std::map<std::string, std::string, std::less<>>;

// Only spaces and CRs are trimmed. Tabs and other characters stay part of keys and values.
bool IsIfoTrimmed(char c) { return c == ' ' || c == '\r'; }

std::string_view TrimIfo(std::string_view text) {
  while (!text.empty() && IsIfoTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsIfoTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal count from 0 to 2^32 - 1.
bool ParseCount(std::string_view text, uint32_t& value) {
  // Checking after each digit keeps v below 2^32 * 10 before the next multiply, so "4294967296"
  // fails instead of wrapping.
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > std::numeric_limits<uint32_t>::max()) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

template <class C>
class StarDictLoad {
 public:
  // Keeps references only, so job, progress and callback must outlive the load.
  StarDictLoad(BuildJob_T<C>& job, ConvertProgress& progress, const ProgressCallbackFn& callback)
      : job_(job), progress_(progress), callback_(callback) {}

  // The .ifo is read again by its path, like the files beside it.
  SourceLoadResult Run() {
    name_ = WithoutEnding(job_.sourcePath, kIfoEnding);
    SourceLoadResult result = ReadIfo();
    if (result != SourceLoadResult::Ok) return result;
    result = OpenFiles();
    if (result != SourceLoadResult::Ok) return result;
    // OpenFiles must have run already, since it creates ownContents_. Ownership moves to the
    // builder, while contents_ keeps pointing at the same object.
    ArticleBuilder<C> builder(job_, std::move(ownContents_), "word", progress_, callback_);
    result = ReadIdx(builder);
    // Synonyms are read only after the whole .idx, because they look up places_, which ReadIdx
    // fills.
    if (result == SourceLoadResult::Ok && hasSyn_) result = ReadSyn(builder);
    if (result != SourceLoadResult::Ok) return result;
    ApplyTitleAndDescription();
    result = builder.Finish();
    // A malformed record is reported by its .idx word in place of the builder's message.
    if (result == SourceLoadResult::SourceError && contents_->malformed()) return NameMalformed();
    if (result == SourceLoadResult::Ok) {
      // Only after a successful build does the total become the size of all four files. Until then
      // it covered .idx and .syn only.
      progress_.total = FileSizeOf(job_.sourcePath) + FileSizeOf(idx_.path()) +
                        FileSizeOf(contents_->data().path()) +
                        (hasSyn_ ? FileSizeOf(syn_.path()) : 0);
    }
    return result;
  }

 private:
  SourceLoadResult Fail(const std::string& message) {
    job_.loadMessage = message;
    return SourceLoadResult::SourceError;
  }

  SourceLoadResult ReadIfo() {
    RangeFile file;
    // The .ifo is read uncompressed by path. Opening it is the only step that returns OpenFailed.
    if (!file.Open(job_.sourcePath, false).empty()) return SourceLoadResult::OpenFailed;
    PieceReader lines(file);
    std::string_view line;
    bool first = true;
    PieceReader::Next next;
    while ((next = lines.Line(line)) == PieceReader::Next::Record) {
      if (first) {
        if (line.starts_with(kUtf8ByteOrderMark)) line.remove_prefix(kUtf8ByteOrderMark.size());
        if (TrimIfo(line) != kIfoMagic) {
          return Fail("The first line of " + job_.sourcePath + " is not \"" +
                      std::string(kIfoMagic) + "\"");
        }
        first = false;
        continue;
      }
      const size_t equals = line.find('=');
      // Lines without '=' are ignored. A repeated key is overwritten by its later value.
      if (equals == std::string_view::npos) continue;
      ifo_[std::string(TrimIfo(line.substr(0, equals)))] =
          std::string(TrimIfo(line.substr(equals + 1)));
    }
    if (next == PieceReader::Next::Failed) return SourceLoadResult::ReadFailed;
    // An .ifo with no lines at all reaches this point.
    if (first) return Fail("The first line of " + job_.sourcePath + " is missing");
    return CheckIfo();
  }

  // The value of a count key, or a failure naming it.
  SourceLoadResult Count(std::string_view key, uint32_t& value) {
    // The transparent comparator lets a string_view key be looked up without building a
    // std::string.
    const auto found = ifo_.find(key);
    if (found == ifo_.end()) return Fail("No " + std::string(key) + " in " + job_.sourcePath);
    if (!ParseCount(found->second, value)) {
      return Fail(std::string(key) + "=" + found->second + " in " + job_.sourcePath +
                  " is not a number from 0 to 4294967295");
    }
    return SourceLoadResult::Ok;
  }

  SourceLoadResult CheckIfo() {
    SourceLoadResult result = Count("wordcount", wordCount_);
    if (result != SourceLoadResult::Ok) return result;
    const auto bits = ifo_.find("idxoffsetbits");
    if (bits != ifo_.end()) {
      uint32_t value = 0;
      // A missing key keeps 32-bit offsets. A value of 64 gives offsetBytes_ = 8, while any value
      // other than 32 or 64 fails.
      if (!ParseCount(bits->second, value) || (value != 32 && value != 64)) {
        return Fail("idxoffsetbits=" + bits->second + " in " + job_.sourcePath +
                    " is neither 32 nor 64");
      }
      offsetBytes_ = value / 8;
    }
    // synwordcount is required only when a .syn file exists.
    hasSyn_ = PathExists(name_ + ".syn");
    if (hasSyn_) {
      result = Count("synwordcount", synWordCount_);
      if (result != SourceLoadResult::Ok) return result;
    }
    const auto sequence = ifo_.find("sametypesequence");
    if (sequence != ifo_.end()) sequence_ = sequence->second;
    return SourceLoadResult::Ok;
  }

  // Opens the first of the two that exists; fails naming both when neither does.
  SourceLoadResult OpenEither(const std::string& first, bool firstCompressed,
                              const std::string& second, bool secondCompressed,
                              const std::function<std::string(const std::string&, bool)>& open) {
    // The first path is tried before the second: .idx before .idx.gz, but .dict.dz before .dict. A
    // failure when opening the chosen file is reported as it is, and the other file is not tried.
    std::string fault;
    if (PathExists(first)) {
      fault = open(first, firstCompressed);
    } else if (PathExists(second)) {
      fault = open(second, secondCompressed);
    } else {
      fault = "Neither " + first + " nor " + second + " exists";
    }
    return fault.empty() ? SourceLoadResult::Ok : Fail(fault);
  }

  SourceLoadResult OpenFiles() {
    SourceLoadResult result =
        OpenEither(name_ + ".idx", false, name_ + ".idx.gz", true,
                   [this](const std::string& path, bool gz) { return idx_.Open(path, gz); });
    if (result != SourceLoadResult::Ok) return result;
    // contents_ is set here because the open lambda below and ReadIdx use it before the builder
    // takes ownership.
    ownContents_ = std::make_unique<StarDictContents>();
    contents_ = ownContents_.get();
    result = OpenEither(
        name_ + ".dict.dz", true, name_ + ".dict", false,
        [this](const std::string& path, bool dz) { return contents_->Open(path, dz, sequence_); });
    if (result != SourceLoadResult::Ok) return result;
    if (hasSyn_) {
      const std::string fault = syn_.Open(name_ + ".syn", false);
      if (!fault.empty()) return Fail(fault);
    }
    // A provisional total covering the index files that ReadIdx and ReadSyn move through.
    progress_.total = idx_.size() + (hasSyn_ ? syn_.size() : 0);
    return SourceLoadResult::Ok;
  }

  std::string WordAt(std::string_view word, uint64_t number, const std::string& path) const {
    std::string scrubbed;
    ScrubUtf8(word, scrubbed);
    // `number` is 1-based, and the word is scrubbed so the message holds valid UTF-8.
    return "\"" + scrubbed + "\" (word " + std::to_string(number) + " of " + path + ")";
  }

  SourceLoadResult ReadIdx(ArticleBuilder<C>& builder) {
    PieceReader records(idx_);
    // Each record ends in 8 bytes with 32-bit offsets, or 12 bytes with 64-bit offsets.
    const size_t tailSize = offsetBytes_ + kSizeFieldBytes;
    const uint64_t dataSize = contents_->data().size();
    std::string_view word;
    const uint8_t* tail = nullptr;
    uint64_t number = 0;
    for (;;) {
      const PieceReader::Next next = records.Read('\0', tailSize, word, tail);
      if (next == PieceReader::Next::End) break;
      if (next == PieceReader::Next::Failed) return SourceLoadResult::ReadFailed;
      // The count goes up before the Cut check, so a cut record is named by its own 1-based
      // number.
      ++number;
      if (next == PieceReader::Next::Cut) {
        return Fail("Record " + std::to_string(number) + " of " + idx_.path() +
                    " is cut short by the end of the file");
      }
      ContentPlace place;
      place.offset = offsetBytes_ == 8 ? GetBE64(tail) : GetBE32(tail);
      place.length = GetBE32(tail + offsetBytes_);
      // Checked without overflow: with a 100-byte data file, offset 90 and length 20 fail because
      // 20 > 100 - 90.
      if (place.offset > dataSize || place.length > dataSize - place.offset) {
        return Fail("The record of " + WordAt(word, number, idx_.path()) +
                    " ends past the end of " + contents_->data().path());
      }
      // places_[i] holds the place of word i + 1, which matches the 0-based indexes in .syn.
      if (hasSyn_) places_.push_back(place);
      progress_.position = records.offset();
      const SourceLoadResult added =
          builder.AddSharedLine(word, place, static_cast<int64_t>(number));
      if (added != SourceLoadResult::Ok) return added;
    }
    // The count is compared only after every record has been added to the builder.
    if (number != wordCount_) {
      return Fail(idx_.path() + " holds " + std::to_string(number) + " words, but wordcount in " +
                  job_.sourcePath + " is " + std::to_string(wordCount_));
    }
    return SourceLoadResult::Ok;
  }

  // Synonyms join the article of the record they name, after every .idx word.
  SourceLoadResult ReadSyn(ArticleBuilder<C>& builder) {
    PieceReader records(syn_);
    std::string_view word;
    const uint8_t* tail = nullptr;
    uint64_t number = 0;
    for (;;) {
      const PieceReader::Next next = records.Read('\0', kSynTailBytes, word, tail);
      if (next == PieceReader::Next::End) break;
      if (next == PieceReader::Next::Failed) return SourceLoadResult::ReadFailed;
      ++number;
      if (next == PieceReader::Next::Cut) {
        return Fail("Record " + std::to_string(number) + " of " + syn_.path() +
                    " is cut short by the end of the file");
      }
      const uint32_t index = GetBE32(tail);
      // ReadIdx has already confirmed that places_ holds wordCount_ entries, so this bound also
      // keeps places_[index] in range.
      if (index >= wordCount_) {
        return Fail("The synonym " + WordAt(word, number, syn_.path()) + " names word " +
                    std::to_string(uint64_t{index} + 1) + ", but " + idx_.path() + " holds " +
                    std::to_string(wordCount_));
      }
      // Progress continues past the .idx, in line with the total set in OpenFiles.
      progress_.position = idx_.size() + records.offset();
      const SourceLoadResult added = builder.AddSharedLine(
          word, places_[index], static_cast<int64_t>(uint64_t{wordCount_} + number));
      if (added != SourceLoadResult::Ok) return added;
    }
    if (number != synWordCount_) {
      return Fail(syn_.path() + " holds " + std::to_string(number) +
                  " words, but synwordcount in " + job_.sourcePath + " is " +
                  std::to_string(synWordCount_));
    }
    return SourceLoadResult::Ok;
  }

  // The record whose fields run past its end, named by the first .idx word that points at it.
  SourceLoadResult NameMalformed() {
    // Scans the .idx again and names the first word whose offset and length both match the bad
    // place.
    const ContentPlace bad = *contents_->malformed();
    PieceReader records(idx_);
    std::string_view word;
    const uint8_t* tail = nullptr;
    for (uint64_t number = 1; records.Read('\0', offsetBytes_ + kSizeFieldBytes, word, tail) ==
                              PieceReader::Next::Record;
         ++number) {
      const ContentPlace place{offsetBytes_ == 8 ? GetBE64(tail) : GetBE32(tail),
                               GetBE32(tail + offsetBytes_)};
      if (place == bad) {
        return Fail("A field of the record of " + WordAt(word, number, idx_.path()) +
                    " runs past the end of the record");
      }
    }
    // When no word matches, the builder's message already stored in the job is kept.
    return SourceLoadResult::SourceError;  // keeps the builder's message
  }

  // The build's options win; the .ifo's bookname and description fill empty ones.
  void ApplyTitleAndDescription() {
    const auto title = ifo_.find("bookname");
    // bookname is converted from UTF-8 to UTF-16, and only fills an empty title.
    if (job_.title.empty() && title != ifo_.end()) job_.title = Utf8ToUtf16(title->second);
    const auto description = ifo_.find("description");
    if (job_.description.empty() && description != ifo_.end())
      job_.description = Utf8ToUtf16(description->second);
  }

  BuildJob_T<C>& job_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::string name_;
  IfoValues ifo_;
  uint32_t wordCount_ = 0, synWordCount_ = 0;
  // 4 bytes is the 32-bit default used when idxoffsetbits is absent.
  size_t offsetBytes_ = 4;
  bool hasSyn_ = false;
  std::string sequence_;
  RangeFile idx_, syn_;
  std::unique_ptr<StarDictContents> ownContents_;
  StarDictContents* contents_ = nullptr;  // owned by the builder's producer once it exists
  std::vector<ContentPlace> places_;      // of every .idx record, when there are synonyms
};

}  // namespace

bool StarDictRecordToHtml(std::string_view record, std::string_view sameTypeSequence,
                          std::string& html, ConvertNotes& notes) {
  // html is cleared first, so it holds only this record's output.
  html.clear();
  std::string scrubbed;
  // When a field runs past the record's end, html keeps the parts made before that field.
  return ForEachField(record, sameTypeSequence, [&](char type, std::string_view bytes) {
    const std::string part = FieldHtml(type, bytes, notes, scrubbed);
    if (part.empty()) return;
    if (!html.empty()) html += kFieldSeparator;
    html += part;
  });
}

template <class C>
SourceLoadResult ReadStarDictSource(BuildJob_T<C>& job, std::FILE*, ConvertProgress& progress,
                                    const ProgressCallbackFn& callback) {
  // The unused FILE* is not passed on. An allocation failure anywhere in the load becomes
  // ReadFailed.
  try {
    return StarDictLoad<C>(job, progress, callback).Run();
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadStarDictSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                                   const ProgressCallbackFn&);
template SourceLoadResult ReadStarDictSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                       ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
