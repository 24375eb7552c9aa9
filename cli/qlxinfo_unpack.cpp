// Extraction of data archives and unpacking of dictionaries into projects.
#include "qlxinfo_unpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/utf.h"
#include "driver/data_archive.h"
#include "qlx/reader.h"
#include "qlxinfo_show.h"
#include "reader/archive_extract.h"
#include "reader/block_sizes.h"
#include "reader/qlx_reader.h"
#include "settings/settings_file.h"
#include "text/code_page.h"

namespace qlx::info {
namespace {

std::unique_ptr<QlxReader> OpenKind(const std::string& file, bool archive) {
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(file, fault);
  if (!reader) {
    PrintError(file + ": " + fault.Describe());
    return nullptr;
  }
  if (reader->header().isDataArchive != archive) {
    PrintError(file + ": not a " + std::string(archive ? "data archive" : "dictionary"));
    return nullptr;
  }
  return reader;
}

constexpr const char* kForceHint = " (use --force to overwrite)";

// Prints a file that was not written; an existing one tells how to overwrite it.
void PrintProblem(const ExtractProblem& problem) {
  const bool exists = problem.kind == ExtractProblem::Kind::Exists;
  PrintError(problem.message + (exists ? kForceHint : ""));
}

// Writes a file of the project; false after printing why it was not written.
bool WriteProjectFile(const OutputFolder& folder, const std::string& name, const std::string& bytes,
                      bool overwrite) {
  std::string error;
  const FolderWrite written = folder.WriteFile({name}, bytes, overwrite, error);
  if (written == FolderWrite::Written) return true;
  const auto kind = written == FolderWrite::Exists ? ExtractProblem::Kind::Exists
                                                   : ExtractProblem::Kind::WriteFailed;
  PrintProblem({kind, error});
  return false;
}

// Extracts into an open folder; false after any refused key or failed write (the others
// are still written).
bool ExtractInto(QlxReader& reader, const OutputFolder& folder, const std::string& prefix,
                 bool overwrite, const std::string& file) {
  bool ok = true;
  const ReadFault fault =
      ExtractResources(reader, folder, prefix, overwrite, [&](const ExtractProblem& problem) {
        PrintProblem(problem);
        ok = false;
      });
  if (!fault.ok()) {
    PrintError(file + ": " + fault.Describe());
    return false;
  }
  return ok;
}

// The Quolla text of every entry, in the stored encoding: key line, content (a line break
// added when it lacks one), "</>" line. UTF-16 files begin with a byte-order mark.
bool SourceText(QlxReader& reader, std::string& out, ReadFault& fault) {
  const unsigned unit = reader.header().unitSize;
  const std::string lineEnd = unit == 2 ? std::string("\r\0\n\0", 4) : "\r\n";
  const std::string terminator = unit == 2 ? std::string("<\0/\0>\0", 6) : "</>";
  const std::string lf = unit == 2 ? std::string("\n\0", 2) : "\n";
  if (unit == 2) out = "\xFF\xFE";
  ReadFault contentFault;
  fault = reader.ForEachEntry([&](const EntryRef& e) {
    std::vector<uint8_t> bytes;
    contentFault = reader.ReadContent(e.recordOffset, e.contentSize, bytes);
    if (!contentFault.ok()) return false;
    std::string content(bytes.begin(), bytes.end());
    if (content.size() >= unit &&
        content.compare(content.size() - unit, unit, std::string(unit, '\0')) == 0)
      content.resize(content.size() - unit);
    if (!content.empty() && !content.ends_with(lf)) content += lineEnd;
    out += reader.StoredBytes(*e.key) + lineEnd + content + terminator + lineEnd;
    return true;
  });
  if (fault.ok()) fault = contentFault;
  return fault.ok();
}

// The style file is read in the build's code units: UTF-16LE, or the 8-bit code page. False
// when the code page cannot hold the style sheet.
bool StyleFileBytes(const HeaderInfo& h, std::string& style) {
  if (h.unitSize != 2) return FromWide(h.styleSheet, h.codePage, style);
  for (char16_t unit : h.styleSheet) {
    style.push_back(static_cast<char>(unit & 0xFF));
    style.push_back(static_cast<char>(unit >> 8));
  }
  return true;
}

const char16_t* EncodingItemText(const HeaderInfo& h) {
  switch (h.codePage) {
    case 936: return u"GBK";
    case 950: return u"BIG5";
    case 65001: return u"UTF-8(Unicode)";
    case 1200: return u"UTF-16(Unicode)";
    default: return nullptr;  // the build offers no other encoding
  }
}

std::string BaseName(const std::string& file) {
  std::string name = file.substr(file.find_last_of('/') + 1);
  if (name.size() > 4 && name.ends_with(".qlx")) name.resize(name.size() - 4);
  return name;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

int ExtractArchive(const std::string& dir, const std::string& file, bool overwrite) {
  Error error;
  std::unique_ptr<Reader> reader = Reader::Open(file, error);
  if (!reader) {
    PrintError(file + ": " + error.message);
    return kExitFault;
  }
  if (!reader->header().isDataArchive) {
    PrintError(file + ": not a data archive");
    return kExitFault;
  }
  ExtractOptions options;
  options.overwrite = overwrite;
  bool skipped = false;
  options.onSkipped = [&](const Error& problem) {
    PrintError(problem.message + (problem.code == ErrorCode::Exists ? kForceHint : ""));
    skipped = true;
  };
  error = reader->Extract(dir, options);
  if (error.ok()) return kExitOk;
  // A damaged archive stops the extraction; an output folder that cannot be made stops it
  // before anything is written; any other error was a skipped file, printed already.
  if (error.code == ErrorCode::Damaged)
    PrintError(file + ": " + error.message);
  else if (!skipped)
    PrintError(error.message);
  return kExitFault;
}

int UnpackDictionary(const std::string& dir, const std::string& file, bool overwrite) {
  std::unique_ptr<QlxReader> reader = OpenKind(file, false);
  if (!reader) return kExitFault;
  const HeaderInfo& h = reader->header();
  const char16_t* encoding = EncodingItemText(h);
  if (encoding == nullptr) {
    PrintError(file + ": encoding '" + Utf16ToUtf8(h.encoding) + "' cannot be rebuilt");
    return kExitFault;
  }
  BuiltBlockSizes sizes;
  std::string source;
  ReadFault fault = FindBuiltBlockSizes(*reader, sizes);
  if (fault.ok()) SourceText(*reader, source, fault);
  if (!fault.ok()) {
    PrintError(file + ": " + fault.Describe());
    return kExitFault;
  }
  if (sizes.indexK == 0 || sizes.recordK == 0)
    PrintError(file + ": no block size reproduces the file's blocks; using the defaults");

  const std::string name = BaseName(file);
  SettingsValues values;
  values.inputFile = Utf8ToUtf16(name + ".txt");
  values.outputFile = Utf8ToUtf16(name + ".qlx");
  values.sourceFormat = h.compact ? u"Quolla(Compact HTML)" : u"Quolla(Html)";
  values.encoding = encoding;
  values.keyCaseSensitive = h.keyCaseSensitive;
  values.rightToLeftText = h.rightToLeft;
  values.stripKey = h.stripKey;
  values.title = h.title;
  values.description = h.description;
  values.indexBlockSize = sizes.indexK != 0 ? sizes.indexK : 32;
  values.recordBlockSize = sizes.recordK != 0 ? sizes.recordK : 64;

  OutputFolder folder;
  std::string error;
  if (!folder.Open(dir, error)) {
    PrintError(error);
    return kExitFault;
  }
  if (!WriteProjectFile(folder, name + ".txt", source, overwrite)) return kExitFault;
  if (!h.styleSheet.empty()) {
    std::string style;
    if (!StyleFileBytes(h, style)) {
      PrintError("the style sheet cannot be written in " + Utf16ToUtf8(h.encoding));
      return kExitFault;
    }
    if (!WriteProjectFile(folder, name + ".style.txt", style, overwrite)) return kExitFault;
    values.styleFile = Utf8ToUtf16(name + ".style.txt");
  }
  const std::string archive = ArchivePathOf(file);
  if (Exists(archive)) {
    std::unique_ptr<QlxReader> data = OpenKind(archive, true);
    if (!data || !ExtractInto(*data, folder, name + "_data", overwrite, archive)) return kExitFault;
    // Keys begin with "\\" when the data folder was named without a trailing separator.
    std::string firstKey;
    (void)data->ForEachEntry([&](const EntryRef& e) {
      firstKey = data->ToUtf8(*e.key);
      return false;
    });
    values.dataDir = Utf8ToUtf16(name + "_data" + (firstKey.starts_with("\\") ? "" : "/"));
  }
  const std::string settings = dir + "/" + name + ".cfg";
  if (Exists(settings)) {
    if (!overwrite) {
      PrintError("'" + name + ".cfg' exists (use --force to overwrite)");
      return kExitFault;
    }
    ::unlink(settings.c_str());  // replaced, never written through a link
  }
  if (!SaveSettings(settings, values)) {
    PrintError("cannot write '" + settings + "'");
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace qlx::info
