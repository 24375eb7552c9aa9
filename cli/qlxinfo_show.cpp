// Summary, verification, key list, look-up and prefix search.
#include "qlxinfo_show.h"

#include <cstdio>

#include "common/progress.h"
#include "common/utf.h"
#include "json_text.h"
#include "reader/block_sizes.h"
#include "reader/deflate_level.h"
#include "reader/qlx_reader.h"
#include "reader/verify.h"

namespace qlx::info {

using cli::JsonText;

void PrintError(const std::string& text) { std::fprintf(stderr, "qlxinfo: %s\n", text.c_str()); }

namespace {

std::unique_ptr<QlxReader> OpenOrReport(const std::string& file) {
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(file, fault);
  if (!reader) PrintError(file + ": " + fault.Describe());
  return reader;
}

// What a summary shows, as name and already formatted value.
enum class Kind { Text, Number, Flag };
struct Field {
  std::string name;
  std::string value;
  Kind kind;
};

Field Flag(const char* name, bool value) { return {name, value ? "yes" : "no", Kind::Flag}; }

bool Summarise(QlxReader& reader, std::vector<Field>& fields, ReadFault& fault) {
  const HeaderInfo& h = reader.header();
  BuiltBlockSizes sizes;
  fault = FindBuiltBlockSizes(reader, sizes);
  if (!fault.ok()) return false;
  DeflateLevel level = DeflateLevel::Stored;
  fault = FindDeflateLevel(reader, level);
  if (!fault.ok()) return false;
  uint64_t keyBytes = 0, keyStored = reader.keyInfoCompressedSize();
  for (const KeyBlockInfo& block : reader.keyBlocks()) {
    keyBytes += block.decodedSize;
    keyStored += block.compressedSize;
  }
  const uint64_t contentBytes = reader.recordStreamSize();
  const uint64_t contentStored = reader.recordSectionEnd() - reader.recordSectionOffset();
  auto num = [](uint64_t v) { return std::to_string(v); };
  auto text = [](const std::u16string& v) { return Utf16ToUtf8(v); };
  fields = {
      {"kind", h.isDataArchive ? "data archive" : "dictionary", Kind::Text},
      {"title", text(h.title), Kind::Text},
      {"description", text(h.description), Kind::Text},
      {"encoding", text(h.encoding), Kind::Text},
      {"format", text(h.format), Kind::Text},
      {"creation_date", text(h.creationDate), Kind::Text},
      Flag("key_case_sensitive", h.keyCaseSensitive),
      Flag("strip_key", h.stripKey),
      Flag("right_to_left", h.rightToLeft),
      Flag("compact", h.compact),
      Flag("style_sheet", !h.styleSheet.empty()),
      {"entries", num(reader.entryCount()), Kind::Number},
      {"key_blocks", num(reader.keyBlocks().size()), Kind::Number},
      {"record_blocks", num(reader.recordBlocks().size()), Kind::Number},
      {"index_block_kib", num(sizes.indexK), Kind::Number},
      {"record_block_kib", num(sizes.recordK), Kind::Number},
      {"file_size", num(reader.source().Size()), Kind::Number},
      {"key_bytes", num(keyBytes), Kind::Number},
      {"key_section_size", num(reader.recordSectionOffset() - reader.keySectionOffset()),
       Kind::Number},
      {"key_ratio_percent", num(Percent(keyStored, keyBytes)), Kind::Number},
      {"content_bytes", num(contentBytes), Kind::Number},
      {"record_section_size", num(contentStored), Kind::Number},
      {"content_ratio_percent", num(Percent(contentStored, contentBytes)), Kind::Number},
      {"deflate_level", DeflateLevelName(level), Kind::Text},
  };
  return true;
}

void PrintText(const std::string& file, const std::vector<Field>& fields) {
  std::printf("%s\n", file.c_str());
  for (const Field& field : fields) {
    std::string label = field.name;
    for (char& c : label) c = c == '_' ? ' ' : c;
    std::printf("  %-22s %s\n", (label + ":").c_str(), field.value.c_str());
  }
}

void PrintJson(const std::string& file, const std::vector<Field>& fields, bool first) {
  std::printf("%s  {\"file\": %s", first ? "" : ",\n", JsonText(file).c_str());
  for (const Field& field : fields)
    std::printf(", %s: %s", JsonText(field.name).c_str(),
                field.kind == Kind::Text     ? JsonText(field.value).c_str()
                : field.kind == Kind::Number ? field.value.c_str()
                : field.value == "yes"       ? "true"
                                             : "false");
  std::printf("}");
}

// The content of a dictionary entry as UTF-8 without its terminator; a data archive's
// content is given as stored.
std::string ContentText(const QlxReader& reader, const std::vector<uint8_t>& bytes) {
  const HeaderInfo& h = reader.header();
  if (h.isDataArchive) return std::string(bytes.begin(), bytes.end());
  KeyUnits units;
  for (size_t i = 0; i + h.unitSize <= bytes.size(); i += h.unitSize)
    units.push_back(h.unitSize == 2 ? char16_t(bytes[i] | (bytes[i + 1] << 8))
                                    : char16_t{bytes[i]});
  if (!units.empty() && units.back() == 0) units.pop_back();
  return reader.ToUtf8(units);
}

}  // namespace

int ShowSummaries(const std::vector<std::string>& files, bool json) {
  int status = kExitOk;
  bool first = true;
  if (json) std::printf("[\n");
  for (const std::string& file : files) {
    std::unique_ptr<QlxReader> reader = OpenOrReport(file);
    std::vector<Field> fields;
    ReadFault fault;
    if (reader && !Summarise(*reader, fields, fault)) PrintError(file + ": " + fault.Describe());
    if (fields.empty()) {
      status = kExitFault;
      continue;
    }
    if (json)
      PrintJson(file, fields, first);
    else
      PrintText(file, fields);
    first = false;
  }
  if (json) std::printf("\n]\n");
  return status;
}

int VerifyFiles(const std::vector<std::string>& files, unsigned threads) {
  int status = kExitOk;
  for (const std::string& file : files) {
    std::unique_ptr<QlxReader> reader = OpenOrReport(file);
    if (!reader) {
      status = kExitFault;
      continue;
    }
    const ReadFault fault = VerifyFile(*reader, threads);
    if (!fault.ok()) {
      PrintError(file + ": " + fault.Describe());
      status = kExitFault;
      continue;
    }
    std::printf("%s: OK (%llu entries)\n", file.c_str(),
                static_cast<unsigned long long>(reader->entryCount()));
  }
  return status;
}

int ListKeys(const std::string& file) {
  std::unique_ptr<QlxReader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  const ReadFault fault = reader->ForEachEntry([&](const EntryRef& e) {
    std::printf("%s\n", reader->ToUtf8(*e.key).c_str());
    return !std::ferror(stdout);  // a closed pipe ends the listing
  });
  if (fault.ok()) return kExitOk;
  PrintError(file + ": " + fault.Describe());
  return kExitFault;
}

int LookupWord(const std::string& file, const std::string& word) {
  std::unique_ptr<QlxReader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  size_t found = 0;
  ReadFault contentFault;
  ReadFault fault = reader->Lookup(word, [&](const EntryRef& e) {
    std::vector<uint8_t> bytes;
    contentFault = reader->ReadContent(e.recordOffset, e.contentSize, bytes);
    if (!contentFault.ok()) return false;
    std::string content = ContentText(*reader, bytes);
    // The terminator line stands on a line of its own.
    if (!content.empty() && content.back() != '\n') content += "\r\n";
    const std::string key = reader->ToUtf8(*e.key);
    std::fwrite(key.data(), 1, key.size(), stdout);
    std::fputs("\r\n", stdout);
    std::fwrite(content.data(), 1, content.size(), stdout);
    std::fputs("</>\r\n", stdout);
    ++found;
    return true;
  });
  if (fault.ok()) fault = contentFault;
  if (!fault.ok()) {
    PrintError(file + ": " + fault.Describe());
    return kExitFault;
  }
  if (found == 0) {
    PrintError("'" + word + "' not found in " + file);
    return kExitFault;
  }
  return kExitOk;
}

int ListPrefix(const std::string& file, const std::string& text) {
  std::unique_ptr<QlxReader> reader = OpenOrReport(file);
  if (!reader) return kExitFault;
  size_t found = 0;
  const ReadFault fault = reader->Prefix(text, [&](const EntryRef& e) {
    std::printf("%s\n", reader->ToUtf8(*e.key).c_str());
    ++found;
    return true;
  });
  if (!fault.ok()) {
    PrintError(file + ": " + fault.Describe());
    return kExitFault;
  }
  if (found == 0) {
    PrintError("no key begins with '" + text + "' in " + file);
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace qlx::info
