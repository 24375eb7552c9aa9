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
#include "xml/markup.h"

namespace qlx {
namespace {

// A settings file is a few hundred bytes; anything far larger is not one of ours, and reading
// it whole would only waste memory.
constexpr off_t kMaxSettingsBytes = off_t{64} << 20;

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

// One option's value from its attribute's text.
void ReadOption(const BuildOption& option, std::u16string_view text, SettingsValues& v) {
  switch (option.kind) {
    case OptionKind::Text: v.*option.text = text; break;
    case OptionKind::List:
      if (const ListItem* item = MatchListItem(option.Items().data(), option.Items().size(), text))
        v.*option.text = item->text;
      break;
    case OptionKind::Flag: v.*option.number = ReadInteger(text) != 0 ? 1 : 0; break;
    case OptionKind::Check:
    case OptionKind::Number: v.*option.number = ReadInteger(text); break;
  }
}

bool WriteOption(const BuildOption& option, const SettingsValues& v, CMarkup& xml) {
  if (option.text != nullptr) return xml.SetAttribute(option.attribute, v.*option.text);
  return xml.SetAttribute(option.attribute, v.*option.number);
}

}  // namespace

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
  for (const BuildOption& option : BuildOptions())
    ReadOption(option, xml.GetAttribute(option.attribute), v);
  values = std::move(v);
  return true;
}

bool SaveSettings(const std::string& path, const SettingsValues& values) {
  std::vector<unsigned char> bytes;
  try {
    CMarkup xml;
    if (!xml.AppendRootElement(u"Setting")) return false;
    bool ok = true;
    for (const BuildOption& option : BuildOptions()) ok &= WriteOption(option, values, xml);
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

std::string ReadBlockSize(std::u16string_view text, uint32_t low, uint32_t high, uint32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || text[i] < u'0' || text[i] > u'9') return "Enter a positive integer.";
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    n = std::min<uint64_t>(n * 10 + (text[i] - u'0'), UINT32_MAX);
  value = static_cast<uint32_t>(n);
  if (value >= low && value <= high) return {};
  return "Enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

}  // namespace qlx
