// Unpacking of dictionaries into projects.
#include "qlxinfo_unpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qlx/builder.h"
#include "qlx/reader.h"
#include "qlx/settings.h"
#include "qlxinfo_show.h"

namespace qlx::info {
namespace {

std::unique_ptr<Reader> OpenKind(const std::string& file, bool archive) {
  Error error;
  std::unique_ptr<Reader> reader = Reader::Open(file, error);
  if (!reader) {
    PrintError(file + ": " + error.message);
    return nullptr;
  }
  if (reader->header().isDataArchive != archive) {
    PrintError(file + ": not a " + std::string(archive ? "data archive" : "dictionary"));
    return nullptr;
  }
  return reader;
}

// Prints a file that was not written; an existing one tells how to overwrite it.
void PrintProblem(const Error& problem) {
  PrintError(problem.message + (problem.code == ErrorCode::Exists ? kForceHint : ""));
}

// Writes a file of the project; false after printing why it was not written.
bool WriteProjectFile(const std::string& dir, const std::string& name, const std::string& bytes,
                      bool overwrite) {
  const Error error = WriteFileIn(dir, name, bytes, overwrite);
  if (error) PrintProblem(error);
  return error.ok();
}

// Extracts the archive into the folder `subfolder` of `dir`; false after any refused key or
// failed write (the others are still written) or when the archive cannot be read.
bool ExtractInto(Reader& reader, const std::string& dir, const std::string& subfolder,
                 bool overwrite, const std::string& file) {
  ExtractOptions options;
  options.overwrite = overwrite;
  options.subfolder = subfolder;
  Error firstSkipped;
  options.onSkipped = [&](const Error& problem) {
    PrintProblem(problem);
    if (firstSkipped.ok()) firstSkipped = problem;
  };
  const Error error = reader.Extract(dir, options);
  // Extract returns the first skipped resource's error, printed already, unless reading the
  // archive failed.
  const bool skipped = !firstSkipped.ok() && error.code == firstSkipped.code &&
                       error.message == firstSkipped.message;
  if (error && !skipped) PrintError(file + ": " + error.message);
  return error.ok();
}

// The Quolla text of every entry, in the stored encoding: key line, content (a line break
// added when it lacks one), "</>" line. UTF-16 files begin with a byte-order mark.
Error SourceText(Reader& reader, bool utf16, std::string& out) {
  const std::string lineEnd = utf16 ? std::string("\r\0\n\0", 4) : "\r\n";
  const std::string terminator = utf16 ? std::string("<\0/\0>\0", 6) : "</>";
  const std::string lf = utf16 ? std::string("\n\0", 2) : "\n";
  if (utf16) out = "\xFF\xFE";
  return reader.ForEachStored([&](const Entry& e) {
    out += e.key + lineEnd + e.content;
    if (!e.content.empty() && !e.content.ends_with(lf)) out += lineEnd;
    out += terminator + lineEnd;
    return true;
  });
}

// The settings file's text for `encoding`: its item in the encoding list.
const char16_t* EncodingItemText(Encoding encoding) {
  for (const ListItem& item : EncodingNames())
    if (item.code == static_cast<int32_t>(encoding)) return item.text;
  return u"";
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

int UnpackDictionary(const std::string& dir, const std::string& file, bool overwrite) {
  std::unique_ptr<Reader> reader = OpenKind(file, false);
  if (!reader) return kExitFault;
  const Header& h = reader->header();
  Encoding encoding{};
  if (EncodingOfHeader(h.encoding, encoding)) {
    PrintError(file + ": encoding '" + h.encoding + "' cannot be rebuilt");
    return kExitFault;
  }
  uint32_t indexK = 0, recordK = 0;
  std::string source;
  Error error = reader->BlockSizes(indexK, recordK);
  if (error.ok()) error = SourceText(*reader, encoding == Encoding::Utf16, source);
  if (error) {
    PrintError(file + ": " + error.message);
    return kExitFault;
  }
  if (indexK == 0 || recordK == 0)
    PrintError(file + ": no block size reproduces the file's blocks; using the defaults");

  const std::string name = BaseName(file);
  SettingsValues values;
  values.inputFile = SettingsText(name + ".txt");
  values.outputFile = SettingsText(name + ".qlx");
  values.sourceFormat = h.compact ? u"Quolla(Compact HTML)" : u"Quolla(Html)";
  values.encoding = EncodingItemText(encoding);
  values.keyCaseSensitive = h.keyCaseSensitive;
  values.rightToLeftText = h.rightToLeft;
  values.stripKey = h.stripKey;
  values.title = reader->Utf16Title();
  values.description = reader->Utf16Description();
  values.indexBlockSize = indexK != 0 ? static_cast<int32_t>(indexK) : 32;
  values.recordBlockSize = recordK != 0 ? static_cast<int32_t>(recordK) : 64;

  if (!WriteProjectFile(dir, name + ".txt", source, overwrite)) return kExitFault;
  if (!h.styleSheet.empty()) {
    std::string style;
    if (Error unwritable = reader->StoredStyleSheet(style)) {
      PrintError(unwritable.message);
      return kExitFault;
    }
    if (!WriteProjectFile(dir, name + ".style.txt", style, overwrite)) return kExitFault;
    values.styleFile = SettingsText(name + ".style.txt");
  }
  const std::string archive = DataArchivePath(file);
  if (Exists(archive)) {
    std::unique_ptr<Reader> data = OpenKind(archive, true);
    if (!data || !ExtractInto(*data, dir, name + "_data", overwrite, archive)) return kExitFault;
    // Keys begin with "\\" when the data folder was named without a trailing separator.
    std::string firstKey;
    (void)data->ForEachKey([&](uint64_t, std::string_view key) {
      firstKey = key;
      return false;
    });
    values.dataDir = SettingsText(name + "_data" + (firstKey.starts_with("\\") ? "" : "/"));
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
