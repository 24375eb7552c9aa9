// Loading and saving the settings file: one empty "Setting" element whose attributes hold the
// dialog's values, stored as UTF-16LE text behind the byte-order mark FF FE.
#include "settings/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "common/replace_file.h"
#include "format/build_job.h"
#include "xml/markup.h"

namespace qlx {
namespace {

// The lists in display order: sorted by text without regard to case.
constexpr ListItem kSourceFormats[] = {
    {kFormatKDic, u"KDic text (No phonetic)"},
    {kFormatQuollaCompact, u"Quolla(Compact HTML)"},
    {kFormatQuollaHtml, u"Quolla(Html)"},
    {kFormatSugarDict, u"SugarDict"},
    {kFormatSugarDictPhonetic, u"SugarDict with phonetic"},
};
constexpr ListItem kEncodings[] = {
    {kEncodingBig5, u"BIG5"},
    {kEncodingGbk, u"GBK"},
    {kEncodingUtf16, u"UTF-16(Unicode)"},
    {kEncodingUtf8, u"UTF-8(Unicode)"},
};

// A settings file is a few hundred bytes; anything far larger is not one of ours, and reading
// it whole would only waste memory.
constexpr off_t kMaxSettingsBytes = off_t{64} << 20;

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Signed decimal: leading whitespace, an optional sign, digits up to the first other
// character. No digits give 0; a number beyond the 32-bit range saturates.
int32_t ReadInteger(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n = n * 10 + (text[i] - u'0');
    if (n > int64_t{INT32_MAX} + 1) n = int64_t{INT32_MAX} + 1;
  }
  if (negative) return static_cast<int32_t>(-n);
  return static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
}

// The whole file as bytes; false when it is missing, not a regular file, empty or unreadable.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || st.st_size > kMaxSettingsBytes) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = false;
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  return ok;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteDirectly(const std::string& path, const std::vector<unsigned char>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes);
  return (close(fd) == 0) && ok;
}

// Writes through a temporary file beside the target that is renamed over it when complete,
// so a failed write never leaves the earlier settings half overwritten. When no temporary
// file can be made there (a folder we may not write), the file is rewritten in place.
bool WriteFileReplacing(const std::string& path, const std::vector<unsigned char>& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::canonical(target, ec);
    if (ec) return WriteDirectly(path, bytes);  // dangling: writing creates the link's target
    target = resolved;
  }
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;

  std::string temp;
  const int fd = CreateTempBeside(target.string(), temp);
  if (fd < 0) return WriteDirectly(target.string(), bytes);
  bool ok = WriteAll(fd, bytes);
  if (ok && existed) ok = fchmod(fd, old.st_mode & 07777) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) return ReplaceWithTemp(temp, target.string());
  unlink(temp.c_str());
  return false;
}

void SelectListItem(const ListItem* items, size_t count, std::u16string_view value,
                    std::u16string& field) {
  if (const ListItem* item = MatchListItem(items, count, value)) field = item->text;
}

}  // namespace

const ListItem* SourceFormatItems(size_t& count) {
  count = std::size(kSourceFormats);
  return kSourceFormats;
}

const ListItem* EncodingItems(size_t& count) {
  count = std::size(kEncodings);
  return kEncodings;
}

const ListItem* MatchListItem(const ListItem* items, size_t count, std::u16string_view value) {
  for (size_t i = 0; i < count; ++i) {
    const std::u16string_view text(items[i].text);
    if (text.size() < value.size()) continue;
    size_t k = 0;
    while (k < value.size() && FoldAscii(text[k]) == FoldAscii(value[k])) ++k;
    if (k == value.size()) return &items[i];
  }
  return nullptr;
}

bool LoadSettings(const std::string& path, SettingsValues& values) {
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, bytes)) return false;

  // UTF-16LE code units, an odd last byte dropped; a leading mark is left for the parser.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));

  CMarkup xml;
  if (!xml.ParseDocument(text) || !xml.FindElement(u"Setting")) return false;

  SettingsValues v = values;  // the lists keep their selection when no item matches
  v.inputFile = xml.GetAttribute(u"InputFile");
  v.outputFile = xml.GetAttribute(u"OutputFile");
  v.dataDir = xml.GetAttribute(u"DataDir");
  v.styleFile = xml.GetAttribute(u"StyleFile");
  SelectListItem(kSourceFormats, std::size(kSourceFormats), xml.GetAttribute(u"SourceFormat"),
                 v.sourceFormat);
  SelectListItem(kEncodings, std::size(kEncodings), xml.GetAttribute(u"Encoding"), v.encoding);
  v.keyCaseSensitive = ReadInteger(xml.GetAttribute(u"KeyCaseSensitive"));
  v.rightToLeftText = ReadInteger(xml.GetAttribute(u"RightToLeftText"));
  v.stripKey = ReadInteger(xml.GetAttribute(u"StripKey"));
  v.title = xml.GetAttribute(u"Title");
  v.description = xml.GetAttribute(u"Description");
  v.buildDataOnly = ReadInteger(xml.GetAttribute(u"BuildDataOnly")) != 0 ? 1 : 0;
  v.indexBlockSize = ReadInteger(xml.GetAttribute(u"IndexBlockSize"));
  v.recordBlockSize = ReadInteger(xml.GetAttribute(u"RecordBlockSize"));
  values = std::move(v);
  return true;
}

bool SaveSettings(const std::string& path, const SettingsValues& values) {
  std::vector<unsigned char> bytes;
  try {
    CMarkup xml;
    if (!xml.AppendRootElement(u"Setting")) return false;
    bool ok = xml.SetAttribute(u"InputFile", values.inputFile);
    ok &= xml.SetAttribute(u"OutputFile", values.outputFile);
    ok &= xml.SetAttribute(u"DataDir", values.dataDir);
    ok &= xml.SetAttribute(u"StyleFile", values.styleFile);
    ok &= xml.SetAttribute(u"SourceFormat", values.sourceFormat);
    ok &= xml.SetAttribute(u"Encoding", values.encoding);
    ok &= xml.SetAttribute(u"KeyCaseSensitive", values.keyCaseSensitive);
    ok &= xml.SetAttribute(u"RightToLeftText", values.rightToLeftText);
    ok &= xml.SetAttribute(u"StripKey", values.stripKey);
    ok &= xml.SetAttribute(u"Title", values.title);
    ok &= xml.SetAttribute(u"Description", values.description);
    ok &= xml.SetAttribute(u"BuildDataOnly", values.buildDataOnly);
    ok &= xml.SetAttribute(u"IndexBlockSize", values.indexBlockSize);
    ok &= xml.SetAttribute(u"RecordBlockSize", values.recordBlockSize);
    if (!ok) return false;

    const std::u16string text = xml.GetDocumentText();
    bytes.reserve(2 + 2 * text.size());
    AppendLE16(bytes, 0xFEFF);  // byte order mark: FF FE
    for (const char16_t c : text) AppendLE16(bytes, c);
  } catch (const std::bad_alloc&) {
    return false;
  }

  if (path == DefaultSettingsPath()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  }
  return WriteFileReplacing(path, bytes);
}

std::string DefaultSettingsPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* pw = getpwuid(getuid());
      home = pw != nullptr ? pw->pw_dir : "";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/QlxBuilder/QlxBuilder.cfg";
}

int32_t ShownCheckState(int32_t stored) { return (stored == 1 || stored == 2) ? 1 : 0; }

StartCheck CheckStart(const SettingsValues& values) {
  if (values.inputFile.empty() && values.buildDataOnly == 0)
    return {"Please select a input file", StartField::Source};
  if (values.outputFile.empty()) return {"Please select a output file", StartField::Target};
  return {};
}

std::string ReadBlockSize(std::u16string_view text, uint32_t low, uint32_t high,
                          uint32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || text[i] < u'0' || text[i] > u'9') return "Enter a positive integer.";
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    n = std::min<uint64_t>(n * 10 + (text[i] - u'0'), UINT32_MAX);
  value = static_cast<uint32_t>(n);
  if (value >= low && value <= high) return {};
  return "Enter an integer between " + std::to_string(low) + " and " + std::to_string(high) +
         ".";
}

}  // namespace qlx
