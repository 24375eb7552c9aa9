// Data-archive build: scanning the data directory into a UTF-16 store and writing the
// archive (header, key section, record section) beside the dictionary.
#include "driver/data_archive.h"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "driver/dir_scan.h"
#include "driver/output_file.h"
#include "driver/zip_scan.h"
#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "text/sort_key.h"

namespace qlx {

namespace {

constexpr uint64_t kLargestContent = 0xFFFFFFFFull;  // contentSize is 32 bits wide

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Unicode letter case of the C.UTF-8 locale, independent of the user's locale.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

bool IsLowerUnit(char16_t unit, locale_t locale) {
  if (locale == static_cast<locale_t>(0)) return unit >= u'a' && unit <= u'z';
  return iswlower_l(static_cast<wint_t>(unit), locale) != 0;
}

char16_t ToLowerUnit(char16_t unit, locale_t locale) {
  if (locale == static_cast<locale_t>(0)) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
  }
  const wint_t lower = towlower_l(static_cast<wint_t>(unit), locale);
  // A mapping that leaves the 16-bit range would change the length; keep the unit.
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : unit;
}

// The key text of a path: lowercase rule, then the format's "\\" separators.
std::u16string KeyForm(const std::string& path) {
  std::u16string text = ApplyLowercaseRule(Utf8ToUtf16(path));
  for (char16_t& unit : text) {
    if (unit == u'/') unit = u'\\';
  }
  return text;
}

void AddEntry(BuildJob_T<char16_t>& job, const CSADirRead::CSAFileEntry& file, size_t rootLength,
              int32_t ordinal) {
  const std::u16string full = KeyForm(NormalizeDataPath(file.path));
  const std::u16string_view key =
      full.size() > rootLength ? std::u16string_view(full).substr(rootLength) : u"";
  const std::u16string sortKey =
      MakeSortKey<char16_t>(key, kCodePageUtf16, !job.keyCaseSensitive, job.stripKey);
  ZDBRecord_T<char16_t>& entry = job.store.AddEntry(key, sortKey);
  job.store.SetFilePath(entry, file.path);
  entry.contentSize = static_cast<uint32_t>(file.size);
  entry.lineNumber = ordinal;
}

// A file name shown in the log: each undecodable byte as U+FFFD.
std::string ShownPath(const std::string& path) { return Utf16ToUtf8(Utf8ToUtf16(path)); }

// A name is valid UTF-8 exactly when decoding and encoding it again gives the same bytes:
// every ill-formed byte turns into U+FFFD on the way.
bool IsValidUtf8(std::string_view text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

// The log line of a file that cannot be stored faithfully, or "" for a good one. The name
// below the data directory must survive as key text: bytes that are not UTF-8 would all
// turn into U+FFFD (two names, one key), and a "\\" would read as a folder separator of
// the key ("a\\..\\..\\x" leaves its folder when extracted). The size must fit the
// 32-bit contentSize.
std::string RefusalOf(const CSADirRead::CSAFileEntry& file, std::string_view belowRoot) {
  if (!IsValidUtf8(belowRoot)) {
    return FormatText("Data file name is not valid UTF-8:%s\r\n", ShownPath(file.path).c_str());
  }
  if (belowRoot.find('\\') != std::string_view::npos) {
    return FormatText("Data file name contains a backslash:%s\r\n", file.path.c_str());
  }
  if (file.size > kLargestContent) {
    return FormatText("Data file is 4 GiB or larger:%s\r\n", file.path.c_str());
  }
  return {};
}

// The refusal of a zip member, checked as a file of a folder is, then as a link: a folder
// holding it would hold a link, whose target is not in the zip.
std::string ZipRefusalOf(const CSADirRead::CSAFileEntry& file, const ZipMember& member) {
  std::string refusal = RefusalOf(file, member.name);
  if (refusal.empty() && member.link) {
    refusal = FormatText("Data file is a symbolic link:%s\r\n", file.path.c_str());
  }
  return refusal;
}

// The scan of a zip given as the data directory: its members become entries as the files of
// a folder at the zip's place would. A zip that cannot be read, or a member name no folder
// could hold, is the refusal (checked before the files, in member order).
ScanResult ScanDataZip(BuildJob_T<char16_t>& job, ConvertProgress& progress,
                       const ProgressCallbackFn& callback, std::string* refusal) {
  const std::string root = NormalizeDataPath(job.dataDir);
  const size_t rootLength = KeyForm(root).size();
  std::string noted;
  auto zip = std::make_shared<DataZip>();
  std::string error;
  std::vector<size_t> order;
  size_t bad = 0;
  if (!zip->Open(root, error)) {
    noted = FormatText("Data zip file cannot be read:%s: %s\r\n", root.c_str(), error.c_str());
  } else {
    std::vector<std::string> names;
    for (const ZipMember& member : zip->members()) names.push_back(member.name);
    if (!OrderZipMembers(names, order, bad)) {
      noted = FormatText("Data file name is not a plain relative path:%s\r\n",
                         ShownPath(root + "/" + names[bad]).c_str());
      order.clear();
    }
  }
  if (refusal != nullptr) *refusal = noted;

  progress.total = order.size();
  job.store.filePaths.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const ZipMember& member = zip->members()[order[i]];
    const CSADirRead::CSAFileEntry file{root + "/" + member.name, false, member.size};
    if (refusal != nullptr && refusal->empty()) *refusal = ZipRefusalOf(file, member);
    AddEntry(job, file, rootLength, static_cast<int32_t>(i));
    zip->entryMembers.push_back(order[i]);
    progress.position = i;
    progress.originalSize += job.store.entries.back().contentSize;
    progress.currentEntry = &job.store.entries.back();
    if ((i + 1) % 1000 == 0 && callback && callback(progress)) return ScanResult::Interrupted;
  }
  job.store.producer = std::move(zip);
  return ScanResult::Done;
}

// The first key, in scan order, that an earlier file already has ("" when all differ).
// The lowercase rule can still fold two names into one key ("/DATA/X" and "/DATA/x" under
// "/DATA" both give "\\x").
std::u16string FirstDuplicateKey(const BuildJob_T<char16_t>& job) {
  std::set<std::u16string_view> seen;
  for (const ZDBRecord_T<char16_t>& entry : job.store.entries) {
    if (!seen.insert(entry.key).second) return std::u16string(entry.key);
  }
  return {};
}

// Log line and last result of a finished scan. False when no archive is to be written.
bool CheckScannedFiles(const BuildJob_T<char16_t>& job, const std::string& refusal,
                       BuildReporter& reporter) {
  if (!refusal.empty()) {
    AppendLog(reporter, refusal);
    return false;
  }
  const std::u16string duplicate = FirstDuplicateKey(job);
  if (!duplicate.empty()) {
    AppendLog(reporter, FormatText("Two data files have the same key:%s\r\n",
                                   Utf16ToUtf8(duplicate).c_str()));
    return false;
  }
  if (job.store.entries.empty()) {
    AppendLog(reporter, "No data file found in the data directory\r\n");
    return false;
  }
  return true;
}

// Header, key section and record section into the open archive; the last result.
int WriteArchive(BuildJob_T<char16_t>& job, uint64_t dataSize, OutputFile& archive,
                 BuildReporter& reporter, const ProgressCallbackFn& callback,
                 ArchiveFigures* figures) {
  std::FILE* file = archive.file();
  ConvertProgress progress;
  FileSink sink(file);
  WriteResult result = WriteHeader(job.store, sink);
  if (result != WriteResult::Success) return static_cast<int>(result);

  AppendLog(reporter, "Begin processing  data file index...\r\n");
  result = WriteKeySection(job.store, sink, progress, callback);
  if (result != WriteResult::Success) {
    AppendLog(reporter, WriteResultMessage(result));
    return static_cast<int>(result);
  }
  AppendLog(reporter, "Done!\r\n");
  LogIndexSizes(progress, reporter);

  AppendLog(reporter, "Begin processing data file contents...\r\n");
  result = WriteRecordSection(job.store, nullptr, sink, progress, callback);
  const off_t archiveSize = result == WriteResult::Success ? ftello(file) : 0;
  if (result == WriteResult::Success) result = archive.Commit();
  if (result == WriteResult::ReadFromFileFailed) {
    const auto* entry = static_cast<const ZDBRecord_T<char16_t>*>(progress.currentEntry);
    const std::string path = entry != nullptr ? job.store.FilePathOf(*entry) : std::string();
    AppendLog(reporter, FormatText("Failed to read from data file:%s\r\n", path.c_str()));
  } else if (result != WriteResult::Success) {
    AppendLog(reporter, WriteResultMessage(result));
  } else {
    AppendLog(reporter, "Done!\n");
    LogTextSizes(progress, reporter);
    LogOutputSizes(dataSize, static_cast<uint64_t>(archiveSize), job.store.entries.size(),
                   reporter);
    if (figures != nullptr)
      *figures = {job.store.entries.size(), dataSize, static_cast<uint64_t>(archiveSize)};
  }
  return static_cast<int>(result);
}

}  // namespace

std::string ArchivePathOf(const std::string& targetPath) {
  const size_t at = targetPath.rfind(".qlx");
  return (at == std::string::npos ? targetPath : targetPath.substr(0, at)) + ".qld";
}

std::string NormalizeDataPath(const std::string& path) {
  const std::string absolute =
      !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string segment = absolute.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string& segment : segments) normal += "/" + segment;
  if (normal.empty() || (!path.empty() && path.back() == '/')) normal += "/";
  return normal;
}

std::u16string ApplyLowercaseRule(std::u16string path) {
  const locale_t locale = CaseLocale();
  for (const char16_t unit : path) {
    if (IsLowerUnit(unit, locale)) return path;
  }
  for (char16_t& unit : path) unit = ToLowerUnit(unit, locale);
  return path;
}

template <class C>
BuildJob_T<char16_t> MakeDataArchiveJob(const BuildJob_T<C>& dictionary) {
  BuildJob_T<char16_t> job;
  job.targetPath = ArchivePathOf(dictionary.targetPath);
  job.dataDir = dictionary.dataDir;
  job.description = dictionary.description;
  job.title = dictionary.title;
  job.codePage = kCodePageUtf16;
  job.isDataArchive = true;
  job.keyCaseSensitive = false;
  job.stripKey = false;
  job.contentsInMemory = false;
  job.store.threads = dictionary.store.threads;
  job.store.compression = dictionary.store.compression;
  return job;
}

ScanResult ScanDataDirectory(BuildJob_T<char16_t>& job, ConvertProgress& progress,
                             const ProgressCallbackFn& callback, std::string* refusal) {
  progress.Clear();
  if (refusal != nullptr) refusal->clear();
  if (IsDataZipPath(job.dataDir)) return ScanDataZip(job, progress, callback, refusal);
  const std::string root = NormalizeDataPath(job.dataDir);
  const size_t rootLength = KeyForm(root).size();

  CSADirRead reader;
  reader.CollectDirectories(root, true);
  reader.CollectFiles(true, false);

  progress.total = reader.files.size();
  progress.position = 0;
  job.store.filePaths.reserve(reader.files.size());
  for (size_t i = 0; i < reader.files.size(); ++i) {
    const CSADirRead::CSAFileEntry& file = reader.files[i];
    if (refusal != nullptr && refusal->empty()) {
      // Every item's path begins with the root's; the rest is the name the key is made of.
      const std::string_view belowRoot =
          std::string_view(file.path).substr(std::min(reader.rootPath.size(), file.path.size()));
      *refusal = RefusalOf(file, belowRoot);
    }
    AddEntry(job, file, rootLength, static_cast<int32_t>(i));
    progress.position = i;
    progress.originalSize += job.store.entries.back().contentSize;
    progress.currentEntry = &job.store.entries.back();
    if ((i + 1) % 1000 == 0 && callback && callback(progress)) return ScanResult::Interrupted;
  }
  return ScanResult::Done;
}

template <class C>
bool BuildDataArchive(const BuildJob_T<C>& dictionary, BuildReporter& reporter,
                      const ProgressCallbackFn& callback, int& lastResult,
                      ArchiveFigures* figures) {
  BuildJob_T<char16_t> job = MakeDataArchiveJob(dictionary);
  ConvertProgress progress;
  std::string refusal;

  AppendLog(reporter, "Begining scaning data directory ...\r\n");
  const ScanResult scan = ScanDataDirectory(job, progress, callback, &refusal);
  AppendLog(reporter, ScanResultMessage(scan));
  lastResult = static_cast<int>(scan);
  if (!CheckScannedFiles(job, refusal, reporter)) {
    lastResult = static_cast<int>(WriteResult::CompressionFailed);  // nothing written: a failure
    return true;
  }
  const uint64_t dataSize = progress.originalSize;
  job.store.Prepare(BuildHeaderText(job));

  OutputFile archive;
  if (!archive.Open(job.targetPath)) {
    AppendLog(reporter, "Failed to open target file for writing!");
    return false;
  }
  lastResult = WriteArchive(job, dataSize, archive, reporter, callback, figures);
  return true;
}

template BuildJob_T<char16_t> MakeDataArchiveJob(const BuildJob_T<char>&);
template BuildJob_T<char16_t> MakeDataArchiveJob(const BuildJob_T<char16_t>&);
template bool BuildDataArchive(const BuildJob_T<char>&, BuildReporter&, const ProgressCallbackFn&,
                               int&, ArchiveFigures*);
template bool BuildDataArchive(const BuildJob_T<char16_t>&, BuildReporter&,
                               const ProgressCallbackFn&, int&, ArchiveFigures*);

}  // namespace qlx
