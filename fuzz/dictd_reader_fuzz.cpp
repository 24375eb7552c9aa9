// Fuzz target of the dictd reader (format 121). The input holds an index and a data file;
// both are written beside each other and loaded by name. Every load is checked against a plain
// model of the format: the failing line and its message, or the entries of the shared records
// with their keys, positions and produced contents, the metadata's title and description, and
// the load's notes.
#include <optional>
#include <string>
#include <vector>

#include "converted_fuzz_support.h"
#include "io/dictzip.h"
#include "sources/source_formats.h"

namespace qlx::fuzz {
namespace {

// The data file as the model sees it: its bytes, or (for bytes taken as a .dz file as they
// are) the file opened through the dictzip reader.
class ModelData {
 public:
  explicit ModelData(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit ModelData(DictZipRanges* packed) : packed_(packed) {}
  [[nodiscard]] uint64_t size() const { return packed_ ? packed_->size() : bytes_.size(); }
  std::optional<std::string> Read(const ContentPlace& place) const {
    std::string out;
    if (packed_) {
      if (!packed_->Read(place.offset, place.length, out)) return std::nullopt;
      return out;
    }
    return std::string(bytes_.begin() + place.offset, bytes_.begin() + place.offset + place.length);
  }

 private:
  std::vector<uint8_t> bytes_;
  DictZipRanges* packed_ = nullptr;
};

std::optional<uint64_t> Base64Number(std::string_view text, bool& badDigit) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned __int128 value = 0;
  badDigit = false;
  for (const char c : text) {
    const size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos) {
      badDigit = true;
      return std::nullopt;
    }
    value = value * 64 + digit;
    if (value > ~uint64_t{0}) return std::nullopt;
  }
  return static_cast<uint64_t>(value);
}

std::vector<std::string_view> SplitAll(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The definition as HTML, spelled out: TextToHtml's cleaning and escaping, then each "{X}"
// with X not empty and free of braces made a link to X's words, then the line breaks.
std::string ModelDefinition(std::string_view text) {
  std::string escaped;
  AppendHtmlEscaped(escaped, CleanText(text));
  std::string linked;
  size_t i = 0;
  while (i < escaped.size()) {
    if (escaped[i] != '{') {
      linked.push_back(escaped[i++]);
      continue;
    }
    size_t j = i + 1;
    while (j < escaped.size() && escaped[j] != '{' && escaped[j] != '}') ++j;
    if (j == escaped.size() || escaped[j] == '{' || j == i + 1) {
      linked.push_back(escaped[i++]);
      continue;
    }
    std::string words;
    for (size_t k = i + 1; k < j; ++k) {
      const char c = escaped[k];
      const bool blank = c == ' ' || c == '\t' || c == '\n';
      if (!blank) {
        words.push_back(c);
      } else if (!words.empty() && words.back() != ' ') {
        words.push_back(' ');
      }
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    if (words.empty()) {
      linked.append(escaped, i, j + 1 - i);
    } else {
      std::string href;
      for (const char c : words) href += c == '"' ? std::string("&quot;") : std::string(1, c);
      linked += "<a href=\"entry://" + href + "\">" + words + "</a>";
    }
    i = j + 1;
  }
  std::string html;
  for (const char c : linked) html += c == '\n' ? std::string("<br>\r\n") : std::string(1, c);
  return html;
}

struct Model {
  std::optional<std::string> failure;  // the message without " in line N of PATH" when it
  int64_t failedLine = 0;              // names a line
  std::vector<ModelLine> lines;        // the articles' lines
  std::optional<std::string> title, description;
};

bool IsNameLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether a metadata entry gives the title or the description: the first of each name does.
bool Wanted(std::string_view name, const Model& model) {
  const bool isShort = name == "00-database-short" || name == "00databaseshort";
  const bool isInfo = name == "00-database-info" || name == "00databaseinfo";
  return (isShort && !model.title) || (isInfo && !model.description);
}

void ReadMetadata(std::string_view name, const std::string& record, Model& model) {
  const bool isShort = name == "00-database-short" || name == "00databaseshort";
  std::string text;
  ScrubUtf8(record, text);
  const size_t lf = text.find('\n');
  std::string first = text.substr(0, lf);
  while (!first.empty() && IsNameLineBlank(first.back())) first.pop_back();
  while (!first.empty() && IsNameLineBlank(first.front())) first.erase(0, 1);
  if (first == name) text = lf == std::string::npos ? std::string() : text.substr(lf + 1);
  if (isShort) {
    model.title = NormaliseHeadword(text);
  } else {
    model.description = TextToHtml(text);
  }
}

Model ReadModel(std::string_view index, const ModelData& data) {
  Model model;
  int64_t number = 0;
  std::vector<std::string_view> lines = SplitAll(index, '\n');
  if (!index.empty() && index.back() == '\n') lines.pop_back();
  for (std::string_view line : lines) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = SplitAll(line, '\t');
    const auto fail = [&](const std::string& message) {
      model.failure = message;
      model.failedLine = number;
      return model;
    };
    if (fields.size() < 3) return fail("Fewer than three fields");
    ContentPlace place;
    for (const int f : {1, 2}) {
      const char* name = f == 1 ? "offset" : "length";
      if (fields[f].empty()) return fail(std::string("Empty ") + name);
      bool badDigit = false;
      const std::optional<uint64_t> value = Base64Number(fields[f], badDigit);
      if (badDigit)
        return fail(std::string("A character that is not a base-64 digit in the ") + name);
      if (!value) return fail(std::string("The ") + name + " does not fit in 64 bits");
      (f == 1 ? place.offset : place.length) = *value;
    }
    if (static_cast<unsigned __int128>(place.offset) + place.length > data.size())
      return fail("A record that ends past the end of DATA");
    if (fields[0].starts_with("00-database-") || fields[0].starts_with("00database")) {
      if (!Wanted(fields[0], model)) continue;
      const std::optional<std::string> record = data.Read(place);
      if (!record) return fail("Cannot read the record of " + std::string(fields[0]));
      ReadMetadata(fields[0], *record, model);
      continue;
    }
    const bool original = fields.size() >= 4 && !NormaliseHeadword(fields[3]).empty();
    model.lines.push_back({std::string(original ? fields[3] : fields[0]), place, number});
  }
  return model;
}

template <class C>
void Check(ConvertedLoad<C>& loaded, const Model& model, const ModelData& data,
           const std::string& indexPath, const std::string& dataPath, uint64_t filesSize,
           bool titled, bool sourceEmpty) {
  const auto& job = loaded.job;
  if (sourceEmpty) {  // the loader refuses an empty source before the reader runs
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed);
    return;
  }
  if (model.failure) {
    std::string message = *model.failure;
    if (message.ends_with("DATA")) message.replace(message.size() - 4, 4, dataPath);
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage ==
                   message + " in line " + std::to_string(model.failedLine) + " of " + indexPath);
    return;
  }
  const std::function<ModelContent(const ContentPlace&)> content =
      Memoized([&data](const ContentPlace& p) {
        ModelContent converted;
        std::string text;
        converted.replaced = ScrubUtf8(data.Read(p).value_or(""), text);
        converted.html = ModelDefinition(text);
        return converted;
      });
  const std::vector<ModelEntry> entries = SharedEntries(model.lines);
  // A record that cannot be read (a damaged chunk of a .dz) fails the load when its group is
  // read; the model does not follow that.
  for (const ContentPlace& place : KeptPlaces(model.lines, entries)) {
    if (!data.Read(place)) {
      QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
      return;
    }
  }
  QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::Ok);
  QLX_FUZZ_CHECK(loaded.progress.total == filesSize);
  QLX_FUZZ_CHECK(job.loadNotes == ModelNotes(model.lines, entries, content, "line"));
  QLX_FUZZ_CHECK(job.title ==
                 (titled ? std::u16string(u"Given title") : Utf8ToUtf16(model.title.value_or(""))));
  QLX_FUZZ_CHECK(job.description == (titled ? std::u16string(u"Given description")
                                            : Utf8ToUtf16(model.description.value_or(""))));
  CheckEntries(loaded, model.lines, entries, content);
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bit 0 the UTF-16 twin, bit 1 alternates as links, bits 2-3 the data file
// (0 NAME.dict; 1 NAME.dict.dz, gzip; 2 NAME.dict.dz, dictzip with chunks of 8 + the next
// byte bytes; 3 the data bytes as NAME.dict.dz as they are), bit 4 the source named by its data
// file, bit 5 title and description given. Then the chunk byte, the index's length (16 bits,
// little-endian), the index and the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const size_t chunkLength = 8 + input.Byte();
  size_t indexLength = input.Byte();
  indexLength |= size_t{input.Byte()} << 8;
  const std::span<const uint8_t> body = input.Rest();
  indexLength = std::min(indexLength, body.size());
  const std::span<const uint8_t> index = body.first(indexLength);
  const std::span<const uint8_t> bytes = body.subspan(indexLength);

  ScratchDir& dir = ScratchDir::Get();
  const unsigned form = (bits >> 2) & 3;
  dir.Remove("db.dict");
  dir.Remove("db.dict.dz");
  const std::string indexPath = dir.Write("db.index", index);
  std::string dataPath;
  if (form == 0) {
    dataPath = dir.Write("db.dict", bytes);
  } else {
    const std::vector<uint8_t> packed = form == 1 ? GzipBytes(bytes)
                                        : form == 2
                                            ? DictZip(bytes, chunkLength)
                                            : std::vector<uint8_t>(bytes.begin(), bytes.end());
    dataPath = dir.Write("db.dict.dz", packed);
  }
  QLX_FUZZ_CHECK(!indexPath.empty() && !dataPath.empty());
  const std::string source = (bits & 16) != 0 ? dataPath : indexPath;
  const bool link = (bits & 2) != 0, titled = (bits & 32) != 0;

  DictZipRanges packed;
  std::optional<ModelData> model;
  if (form == 3) {
    const DictZipStatus status = packed.Open(dataPath);
    if (status != DictZipStatus::Ok) {
      ConvertedLoad<char> loaded;
      LoadConverted(source, kFormatDictd, link, titled, loaded);
      if ((bits & 16) != 0 ? bytes.empty() : index.empty()) {
        QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed);
        return 0;
      }
      QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
      QLX_FUZZ_CHECK(loaded.job.loadMessage == DictZipStatusText(status) + dataPath);
      return 0;
    }
    model.emplace(&packed);
  } else {
    model.emplace(bytes);
  }
  const Model expected = ReadModel(
      std::string_view(reinterpret_cast<const char*>(index.data()), index.size()), *model);
  const uint64_t dataFileSize = ReadFileBytes(dataPath).size();
  const uint64_t filesSize = index.size() + dataFileSize;
  const bool sourceEmpty = (bits & 16) != 0 ? dataFileSize == 0 : index.empty();
  if ((bits & 1) != 0) {
    ConvertedLoad<char16_t> loaded;
    LoadConverted(source, kFormatDictd, link, titled, loaded);
    Check(loaded, expected, *model, indexPath, dataPath, filesSize, titled, sourceEmpty);
  } else {
    ConvertedLoad<char> loaded;
    LoadConverted(source, kFormatDictd, link, titled, loaded);
    Check(loaded, expected, *model, indexPath, dataPath, filesSize, titled, sourceEmpty);
  }
  return 0;
}
