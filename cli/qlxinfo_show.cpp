// Summary, verification, key list, look-up and prefix search.
#include "qlxinfo_show.h"

#include <cstdio>

#include "json_text.h"
#include "qlx/reader.h"

namespace qlx::info {

using cli::JsonText;

void PrintError(const std::string& text) { std::fprintf(stderr, "qlxinfo: %s\n", text.c_str()); }

namespace {

// Opens the file and, if it cannot be read, prints the reader's message with the file name in
// front and returns the null pointer, so callers only need to test for null.
std::unique_ptr<Reader> OpenOrReport(const std::string& file) {
  Error error;
  std::unique_ptr<Reader> reader = Reader::Open(file, error);
  if (!reader) PrintError(file + ": " + error.message);
  return reader;
}

// What a summary shows, as name and already formatted value.
enum class Kind { Text, Number, Flag };
// One summary line whose value is already text; kind decides how PrintJson writes it: quoted,
// bare, or as a JSON boolean.
struct Field {
  std::string name;
  std::string value;
  Kind kind;
};

// Flags are kept as "yes" or "no" so the text form prints them unchanged; PrintJson turns "yes"
// back into true and anything else into false.
Field Flag(const char* name, bool value) { return {name, value ? "yes" : "no", Kind::Flag}; }

// a as a whole percentage of b, rounded down; 0 for nothing.
uint64_t Percent(uint64_t a, uint64_t b) { return b == 0 ? 0 : a * 100 / b; }

// Builds every field from the header and the reader's figures; if the figures fail it returns
// false before touching fields, which the caller then sees as empty. For example, keyStoredBytes
// 300 of keyBytes 1000 gives key_ratio_percent 30, and a recordSectionSize of 250 for 1000 content
// bytes gives content_ratio_percent 25.
bool Summarise(Reader& reader, std::vector<Field>& fields, Error& error) {
  const Header& h = reader.header();
  FileFigures f;
  error = reader.Figures(f);
  if (error) return false;
  auto num = [](uint64_t v) { return std::to_string(v); };
  fields = {
      {"kind", h.isDataArchive ? "data archive" : "dictionary", Kind::Text},
      {"title", h.title, Kind::Text},
      {"description", h.description, Kind::Text},
      {"encoding", h.encoding, Kind::Text},
      {"format", h.format, Kind::Text},
      {"creation_date", h.creationDate, Kind::Text},
      Flag("key_case_sensitive", h.keyCaseSensitive),
      Flag("strip_key", h.stripKey),
      Flag("right_to_left", h.rightToLeft),
      Flag("compact", h.compact),
      Flag("style_sheet", !h.styleSheet.empty()),
      {"entries", num(reader.size()), Kind::Number},
      {"key_blocks", num(f.keyBlocks), Kind::Number},
      {"record_blocks", num(f.recordBlocks), Kind::Number},
      {"index_block_kib", num(f.indexBlockKiB), Kind::Number},
      {"record_block_kib", num(f.recordBlockKiB), Kind::Number},
      {"file_size", num(f.fileSize), Kind::Number},
      {"key_bytes", num(f.keyBytes), Kind::Number},
      {"key_section_size", num(f.keySectionSize), Kind::Number},
      {"key_ratio_percent", num(Percent(f.keyStoredBytes, f.keyBytes)), Kind::Number},
      {"content_bytes", num(f.contentBytes), Kind::Number},
      {"record_section_size", num(f.recordSectionSize), Kind::Number},
      {"content_ratio_percent", num(Percent(f.recordSectionSize, f.contentBytes)), Kind::Number},
      {"deflate_level", DeflateGuessName(f.deflateLevel), Kind::Text},
  };
  return true;
}

void PrintText(const std::string& file, const std::vector<Field>& fields) {
  std::printf("%s\n", file.c_str());
  for (const Field& field : fields) {
    std::string label = field.name;
    // Underscores become spaces only in the text form; the JSON form keeps the names as keys.
    for (char& c : label) c = c == '_' ? ' ' : c;
    // The colon is added before padding, so labels such as "key ratio percent:" line up in a
    // 22-column field.
    std::printf("  %-22s %s\n", (label + ":").c_str(), field.value.c_str());
  }
}

void PrintJson(const std::string& file, const std::vector<Field>& fields, bool first) {
  // Each object after the first begins with ",\n", so the array opened by ShowSummaries never gets
  // a leading or trailing comma.
  std::printf("%s  {\"file\": %s", first ? "" : ",\n", JsonText(file).c_str());
  for (const Field& field : fields)
    std::printf(", %s: %s", JsonText(field.name).c_str(),
                field.kind == Kind::Text     ? JsonText(field.value).c_str()
                : field.kind == Kind::Number ? field.value.c_str()
                : field.value == "yes"       ? "true"
                                             : "false");
  std::printf("}");
}

}  // namespace

// Each file is opened, summarised and printed in turn; a file that fails either step has its error
// printed and sets the fault status, but the remaining files are still shown, inside the one JSON
// array when json is set.
int ShowSummaries(const std::vector<std::string>& files, bool json) {
  int status = kExitOk;
  bool first = true;
  if (json) std::printf("[\n");
  for (const std::string& file : files) {
    std::unique_ptr<Reader> reader = OpenOrReport(file);
    std::vector<Field> fields;
    Error error;
    if (reader && !Summarise(*reader, fields, error)) PrintError(file + ": " + error.message);
    // An empty list covers both a failed open, where Summarise never ran, and a failed Summarise;
    // either error was printed already.
    if (fields.empty()) {
      status = kExitFault;
      continue;
    }
    if (json)
      PrintJson(file, fields, first);
    else
      PrintText(file, fields);
    // Only a printed summary clears first, so a failing first file cannot leave a stray comma.
    first = false;
  }
  if (json) std::printf("\n]\n");
  return status;
}

// Every file is verified with the given thread count; a failure sets the fault status without
// stopping the others, and only passing files get an OK line.
int VerifyFiles(const std::vector<std::string>& files, unsigned threads) {
  int status = kExitOk;
  for (const std::string& file : files) {
    std::unique_ptr<Reader> reader = OpenOrReport(file);
    if (!reader) {
      status = kExitFault;
      continue;
    }
    if (const Error error = reader->Verify(threads)) {
      PrintError(file + ": " + error.message);
      status = kExitFault;
      continue;
    }
    std::printf("%s: OK (%llu entries)\n", file.c_str(),
                static_cast<unsigned long long>(reader->size()));
  }
  return status;
}

int ListKeys(const std::string& file) {
  std::unique_ptr<Reader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  const Error error = reader->ForEachKey([](uint64_t, std::string_view key) {
    // fwrite with the view's size writes the key byte for byte, including any NUL it holds.
    std::fwrite(key.data(), 1, key.size(), stdout);
    std::fputc('\n', stdout);
    return !std::ferror(stdout);  // a closed pipe ends the listing
  });
  if (error.ok()) return kExitOk;
  PrintError(file + ": " + error.message);
  return kExitFault;
}

int LookupWord(const std::string& file, const std::string& word) {
  std::unique_ptr<Reader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  std::vector<Entry> found;
  const Error error = reader->Lookup(word, found);
  // A word the file cannot hold is not there either.
  if (error.code == ErrorCode::NotFound || error.code == ErrorCode::Unencodable) {
    PrintError("'" + word + "' not found in " + file);
    return kExitFault;
  }
  if (error) {
    PrintError(file + ": " + error.message);
    return kExitFault;
  }
  for (Entry& e : found) {
    // The terminator line stands on a line of its own.
    if (!e.content.empty() && e.content.back() != '\n') e.content += "\r\n";
    std::fwrite(e.key.data(), 1, e.key.size(), stdout);
    std::fputs("\r\n", stdout);
    std::fwrite(e.content.data(), 1, e.content.size(), stdout);
    std::fputs("</>\r\n", stdout);
  }
  return kExitOk;
}

int ListPrefix(const std::string& file, const std::string& text) {
  std::unique_ptr<Reader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  constexpr size_t kPage = 1024;
  size_t found = 0;
  std::vector<Entry> page;
  Error error;
  // from is passed both as the start and as the place Prefix stores where the next page begins;
  // the loop stops once it reaches the entry count or an error is set, reading at most 1024
  // entries per page.
  for (uint64_t from = 0; from < reader->size() && !error;) {
    error = reader->Prefix(text, from, kPage, page, from);
    for (const Entry& e : page) std::printf("%s\n", e.key.c_str());
    found += page.size();
  }
  // A text the file cannot encode is not reported as a fault of the file; it goes on to the
  // no-match check below.
  if (error && error.code != ErrorCode::Unencodable) {
    PrintError(file + ": " + error.message);
    return kExitFault;
  }
  // No match ends with the fault status, as a missing word does in LookupWord.
  if (found == 0) {
    PrintError("no key begins with '" + text + "' in " + file);
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace qlx::info
