// Reader of dictd databases. An index line is "HEADWORD<TAB>OFFSET<TAB>LENGTH", optionally
// followed by "<TAB>ORIGINAL" (the headword as written, when the first field is a folded
// form); OFFSET and LENGTH are numbers in the base-64 digits A-Z a-z 0-9 + / (values 0 to
// 63), most significant first, and give the definition's bytes in the data file. Lines whose
// first field starts with "00-database-" or "00database" describe the database itself.
#include "sources/dictd_reader.h"

#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>

#include "common/utf.h"
#include "sources/article_builder.h"
#include "sources/html_text.h"
#include "sources/range_file.h"

namespace qlx {
namespace {

constexpr std::string_view kIndexEnding = ".index";
constexpr std::string_view kDataEnding = ".dict";
constexpr std::string_view kPackedDataEnding = ".dict.dz";

// The source's files: the index, and the two names its data may have.
struct DictdPaths {
  std::string index, packedData, data;
};

DictdPaths Locate(const std::string& source) {
  for (const std::string_view ending : {kPackedDataEnding, kDataEnding}) {
    const std::string name = WithoutEnding(source, ending);
    if (name.size() != source.size()) {
      return {name + std::string(kIndexEnding), name + std::string(kPackedDataEnding),
              name + std::string(kDataEnding)};
    }
  }
  const std::string name = WithoutEnding(source, kIndexEnding);
  return {source, name + std::string(kPackedDataEnding), name + std::string(kDataEnding)};
}

uint64_t FileSizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads a number field. False, with `fault` the start of a message, when it is empty, holds
// a character that is not a digit, or does not fit in 64 bits.
bool ParseNumber(std::string_view text, const char* name, uint64_t& value, std::string& fault) {
  value = 0;
  if (text.empty()) {
    fault = std::string("Empty ") + name;
    return false;
  }
  for (const char c : text) {
    const int digit = Base64Digit(c);
    if (digit < 0) {
      fault = std::string("A character that is not a base-64 digit in the ") + name;
      return false;
    }
    if (value > (~uint64_t{0} >> 6)) {
      fault = std::string("The ") + name + " does not fit in 64 bits";
      return false;
    }
    value = (value << 6) | static_cast<uint64_t>(digit);
  }
  return true;
}

bool IsMetadata(std::string_view field) {
  return field.starts_with("00-database-") || field.starts_with("00database");
}

enum class MetadataName { Other, Short, Info };

MetadataName NameOf(std::string_view field) {
  if (field == "00-database-short" || field == "00databaseshort") return MetadataName::Short;
  if (field == "00-database-info" || field == "00databaseinfo") return MetadataName::Info;
  return MetadataName::Other;
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A metadata record's text without its first line when that line, trimmed of blanks, TABs
// and CR, is the entry's own name (dictfmt writes the name as the record's first line).
std::string_view WithoutNameLine(std::string_view text, std::string_view name) {
  const size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  while (!line.empty() && IsTrimmed(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsTrimmed(line.back())) line.remove_suffix(1);
  if (line != name) return text;
  return lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
}

bool IsLinkBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// X with every run of blanks, TABs and LFs made one blank, trimmed.
std::string LinkTarget(std::string_view x) {
  std::string out;
  bool pendingBlank = false;
  for (const char c : x) {
    if (IsLinkBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

void AppendLink(std::string& out, std::string_view target) {
  out += "<a href=\"entry://";
  for (const char c : target) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out.push_back(c);
    }
  }
  out += "\">";
  out += target;
  out += "</a>";
}

// A definition is read from the data file again whenever it is needed.
class DictdContents final : public ContentReader {
 public:
  std::string Open(const std::string& path, bool compressed) {
    return data_.Open(path, compressed);
  }
  RangeFile& data() { return data_; }

  bool Read(const ContentPlace& place, std::string& raw) override {
    return data_.Read(place.offset, place.length, raw);
  }

  void Convert(std::string_view raw, std::string& html, ConvertNotes& notes) override {
    notes.replacedBytes = ScrubUtf8(raw, scrubbed_);
    html = DictdTextToHtml(scrubbed_);
  }

 private:
  RangeFile data_;
  std::string scrubbed_;
};

// The title and description the metadata gives; the first entry of each name counts.
struct Metadata {
  bool haveTitle = false, haveDescription = false;
  std::string title, description;
};

template <class C>
class IndexReader {
 public:
  IndexReader(BuildJob_T<C>& job, ConvertProgress& progress, const ProgressCallbackFn& callback)
      : job_(job), progress_(progress), callback_(callback) {}

  SourceLoadResult Read() {
    const DictdPaths paths = Locate(job_.sourcePath);
    indexPath_ = paths.index;
    // The index is read by its path, whether the source names it or its data file.
    RangeFile index;
    if (!index.Open(paths.index, false).empty()) {
      if (paths.index == job_.sourcePath) return SourceLoadResult::OpenFailed;
      return Fail("Cannot open the index " + paths.index);
    }
    progress_.total = index.size();
    auto contents = std::make_unique<DictdContents>();
    contents_ = contents.get();
    std::string dataPath;
    std::string fault;
    if (PathExists(paths.packedData)) {
      dataPath = paths.packedData;
      fault = contents->Open(dataPath, true);
    } else if (PathExists(paths.data)) {
      dataPath = paths.data;
      fault = contents->Open(dataPath, false);
    } else {
      fault = "No data file: neither " + paths.packedData + " nor " + paths.data + " exists";
    }
    if (!fault.empty()) return Fail(fault);

    ArticleBuilder<C> builder(job_, std::move(contents), "line", progress_, callback_);
    const SourceLoadResult result = ReadLines(index, builder);
    if (result != SourceLoadResult::Ok) return result;
    ApplyMetadata();
    const SourceLoadResult finished = builder.Finish();
    if (finished == SourceLoadResult::Ok)
      progress_.total = FileSizeOf(paths.index) + FileSizeOf(dataPath);
    return finished;
  }

 private:
  SourceLoadResult Fail(const std::string& message) {
    job_.loadMessage = message;
    return SourceLoadResult::SourceError;
  }
  SourceLoadResult FailAtLine(const std::string& what, int64_t line) {
    return Fail(what + " in line " + std::to_string(line) + " of " + indexPath_);
  }

  SourceLoadResult ReadLines(RangeFile& index, ArticleBuilder<C>& builder) {
    PieceReader lines(index);
    std::string_view line;
    int64_t lineNumber = 0;
    std::string fault;
    for (;;) {
      const uint64_t lineOffset = lines.offset();
      const PieceReader::Next next = lines.Line(line);
      if (next == PieceReader::Next::Failed) return SourceLoadResult::ReadFailed;
      if (next == PieceReader::Next::End) break;
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      progress_.position = lineOffset + line.size();
      std::string_view fields[4];
      size_t count = 0;
      for (size_t start = 0; count < 4;) {
        const size_t tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
      }
      if (count < 3) return FailAtLine("Fewer than three fields", lineNumber);
      ContentPlace place;
      if (!ParseNumber(fields[1], "offset", place.offset, fault) ||
          !ParseNumber(fields[2], "length", place.length, fault)) {
        return FailAtLine(fault, lineNumber);
      }
      const uint64_t dataSize = contents_->data().size();
      if (place.offset > dataSize || place.length > dataSize - place.offset) {
        return FailAtLine("A record that ends past the end of " + contents_->data().path(),
                          lineNumber);
      }
      if (IsMetadata(fields[0])) {
        if (!ReadMetadata(fields[0], place)) {
          return FailAtLine("Cannot read the record of " + std::string(fields[0]), lineNumber);
        }
        continue;
      }
      // The fourth field is the headword as written, where the first is a folded form.
      const bool original = count == 4 && !NormaliseHeadword(fields[3]).empty();
      const SourceLoadResult added =
          builder.AddSharedLine(original ? fields[3] : fields[0], place, lineNumber);
      if (added != SourceLoadResult::Ok) return added;
    }
    return SourceLoadResult::Ok;
  }

  bool ReadMetadata(std::string_view name, const ContentPlace& place) {
    const MetadataName which = NameOf(name);
    const bool wanted = (which == MetadataName::Short && !metadata_.haveTitle) ||
                        (which == MetadataName::Info && !metadata_.haveDescription);
    if (!wanted) return true;
    if (!contents_->Read(place, raw_)) return false;
    ScrubUtf8(raw_, text_);
    const std::string_view body = WithoutNameLine(text_, name);
    if (which == MetadataName::Short) {
      metadata_.haveTitle = true;
      metadata_.title = NormaliseHeadword(body);
    } else {
      metadata_.haveDescription = true;
      metadata_.description = TextToHtml(body);
    }
    return true;
  }

  // The build's options win; the database's own title and description fill empty ones.
  void ApplyMetadata() {
    if (job_.title.empty()) job_.title = Utf8ToUtf16(metadata_.title);
    if (job_.description.empty()) job_.description = Utf8ToUtf16(metadata_.description);
  }

  BuildJob_T<C>& job_;
  ConvertProgress& progress_;
  const ProgressCallbackFn& callback_;
  std::string indexPath_;
  DictdContents* contents_ = nullptr;  // owned by the builder's producer
  Metadata metadata_;
  std::string raw_, text_;
};

}  // namespace

std::string DictdTextToHtml(std::string_view text) {
  std::string escaped;
  AppendHtmlEscaped(escaped, CleanText(text));
  // One pass over the escaped text makes each "{X}" a link (the text is escaped already, so
  // only the quote is escaped again for the href) and each LF a line break. Both characters
  // are found by memchr.
  const std::string_view view = escaped;
  std::string out;
  out.reserve(view.size() + view.size() / 8);
  size_t done = 0;  // view[0, done) is in `out`
  size_t lf = view.find('\n'), brace = view.find('{');
  while (lf != brace) {  // both npos at the end
    if (lf < brace) {
      out.append(view.substr(done, lf - done));
      out += "<br>\r\n";
      done = lf + 1;
      lf = view.find('\n', done);
      continue;
    }
    // "{X}" with X free of braces; a "{" before the next brace opens nothing, and "{}" or
    // only blanks between the braces stay as they are.
    const size_t open = brace;
    const size_t close = view.find_first_of("{}", open + 1);
    brace = view.find('{', open + 1);
    if (close == std::string_view::npos || view[close] == '{') continue;
    const std::string target = LinkTarget(view.substr(open + 1, close - open - 1));
    if (target.empty()) continue;
    out.append(view.substr(done, open - done));
    AppendLink(out, target);
    done = close + 1;
    if (lf < done) lf = view.find('\n', done);
    if (brace < done) brace = view.find('{', done);
  }
  out.append(view.substr(done));
  return out;
}

template <class C>
SourceLoadResult ReadDictdSource(BuildJob_T<C>& job, std::FILE*, ConvertProgress& progress,
                                 const ProgressCallbackFn& callback) {
  try {
    return IndexReader<C>(job, progress, callback).Read();
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult ReadDictdSource<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                                const ProgressCallbackFn&);
template SourceLoadResult ReadDictdSource<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                    ConvertProgress&, const ProgressCallbackFn&);

}  // namespace qlx
