// Shared pieces of the fuzz targets: scratch files, option decoding, UTF-16 file bytes and
// the line splitter of the models.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qlx::fuzz {
namespace {

// Shared helpers for the fuzz targets: temporary files and directories that are deleted when their
// owners go away, an in-memory stdio stream over an input, reporting of failed checks, and
// conversions between file bytes and char or char16_t units. Temporary names come from a mkstemp
// or mkdtemp pattern under TMPDIR, or under /tmp when TMPDIR is unset or empty. ScratchDir is a
// single directory for the whole process, reused for every input. Its Write records each name it
// creates, so the destructor can unlink those files and then remove the directory. The UTF-16
// helpers read and write little-endian pairs.
std::string TempPattern() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir && *dir) ? dir : "/tmp";
  return pattern + "/qlx-fuzz-XXXXXX";
}

// Creates an empty file with a unique name; returns its descriptor (-1 on failure).
int MakeTemp(std::string& path) {
  path = TempPattern();
  // mkstemp replaces the trailing XXXXXX in place, so on success path holds the name of the file
  // it created.
  return mkstemp(path.data());
}

}  // namespace

void Fail(const char* what, const char* file, int line) {
  // stderr is flushed before abort, because abort need not flush streams; the abort makes the
  // fuzzer keep the input as a crash.
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

ScratchFile::ScratchFile(std::span<const uint8_t> bytes) {
  const int fd = MakeTemp(path_);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write that returns zero or fails ends the loop, and the short count then leaves ok_ false.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ok_ = done == bytes.size();
  close(fd);
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

MemoryStream::MemoryStream(std::span<const uint8_t> bytes) {
  // fmemopen only reads through the pointer in "r" mode; a zero size gives an empty stream.
  static uint8_t none = 0;
  void* data = bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data());
  file_ = fmemopen(data, bytes.size(), "rb");
  // The stream would otherwise claim a buffer of BUFSIZ bytes at its first seek, whatever
  // the input's size; most inputs are far smaller.
  const size_t size = std::clamp<size_t>(bytes.size(), 1, BUFSIZ);
  // The buffer is sized to the input but kept within 1 and BUFSIZ: a 20-byte input gets 20 bytes,
  // and a 100 KB input gets BUFSIZ.
  buffer_ = std::make_unique_for_overwrite<char[]>(size);
  if (file_ != nullptr) std::setvbuf(file_, buffer_.get(), _IOFBF, size);
}

MemoryStream::~MemoryStream() {
  if (file_ != nullptr) std::fclose(file_);
}

ScratchPath::ScratchPath() {
  const int fd = MakeTemp(path_);
  // Only the name is wanted, so the descriptor is closed at once; the empty file keeps the name
  // taken until the destructor unlinks it.
  if (fd >= 0) close(fd);
}

ScratchPath::~ScratchPath() {
  if (!path_.empty()) unlink(path_.c_str());
}

ScratchDir& ScratchDir::Get() {
  // The function-local static is built on first use and destroyed at exit, so cleanup runs once
  // for the whole run.
  static ScratchDir dir;
  return dir;
}

// Files that are written for every input go to memory (tmpfs) where the system has it: on a
// disk file system, creating and truncating them costs more than the load itself.
ScratchDir::ScratchDir() {
  // /dev/shm is tried first, then TMPDIR or /tmp. If both fail, path_ stays empty and every Write
  // returns an empty string.
  for (std::string pattern : {std::string("/dev/shm/qlx-fuzz-XXXXXX"), TempPattern()}) {
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  // Only names that went through Write are unlinked; rmdir fails if other files are left in the
  // directory.
  for (const std::string& name : names_) unlink((path_ + "/" + name).c_str());
  if (!path_.empty()) rmdir(path_.c_str());
}

std::string ScratchDir::Write(const std::string& name, std::span<const uint8_t> bytes) {
  if (path_.empty()) return {};
  const std::string file = path_ + "/" + name;
  // O_TRUNC lets each input overwrite the file left by the previous one.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // An empty result means failure, including a short write; a partly written file stays in place.
  return done == bytes.size() ? file : std::string();
}

void ScratchDir::Remove(const std::string& name) {
  // names_ is left untouched, so the destructor's later unlink of this name simply fails.
  if (!path_.empty()) unlink((path_ + "/" + name).c_str());
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t buffer[65536];
  size_t n;
  // fread returns 0 both at end of file and on error, so a read error gives a shorter result.
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

int32_t PickCodePage(uint8_t bits) {
  static constexpr int32_t kCodePages[4] = {936, 950, 65001, 0};
  // Only the low two bits pick the code page: bits 6 give index 2, which is 65001.
  return kCodePages[bits & 3];
}

std::vector<uint8_t> Widen(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out.push_back(b);
    // Each byte becomes one little-endian unit with a zero high byte; for example 0x41 gives 41
    // 00.
    out.push_back(0);
  }
  return out;
}

template <class C>
std::basic_string<C> FileUnits(std::span<const uint8_t> bytes) {
  std::basic_string<C> out;
  if constexpr (sizeof(C) == 1) {
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    // An odd trailing byte is dropped: the bytes 41 00 42 give u"A".
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return out;
}

template <class C>
std::vector<uint8_t> UnitBytes(std::basic_string_view<C> text) {
  std::vector<uint8_t> out;
  for (const C unit : text) {
    // The cast to unsigned makes a char such as 0xE9 give 0xE9 rather than a sign-extended value.
    const auto value = static_cast<std::make_unsigned_t<C>>(unit);
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    if constexpr (sizeof(C) == 2) out.push_back(static_cast<uint8_t>(value >> 8));
  }
  return out;
}

template <class C>
std::basic_string<C> Units(std::string_view bytes) {
  std::basic_string<C> out;
  for (const char b : bytes) out.push_back(static_cast<C>(static_cast<unsigned char>(b)));
  return out;
}

template <class C>
std::vector<std::basic_string_view<C>> TrimmedLines(std::basic_string_view<C> text) {
  std::vector<std::basic_string_view<C>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(C{'\n'}, start);
    // end moves past the newline, so the next line starts just after it, and text ending in "\n"
    // gives no empty last line.
    end = end == text.npos ? text.size() : end + 1;
    const std::basic_string_view<C> line = text.substr(start, end - start);
    size_t cut = 0;
    // A line is cut at its first CR, LF or NUL, so "ab\r\n" gives "ab" and "a\0b\n" gives "a".
    while (cut < line.size() && line[cut] != C{'\r'} && line[cut] != C{'\n'} && line[cut] != C{0})
      ++cut;
    lines.push_back(line.substr(0, cut));
    start = end;
  }
  return lines;
}

template std::string FileUnits<char>(std::span<const uint8_t>);
template std::u16string FileUnits<char16_t>(std::span<const uint8_t>);
template std::vector<uint8_t> UnitBytes<char>(std::string_view);
template std::vector<uint8_t> UnitBytes<char16_t>(std::u16string_view);
template std::string Units<char>(std::string_view);
template std::u16string Units<char16_t>(std::string_view);
template std::vector<std::string_view> TrimmedLines<char>(std::string_view);
template std::vector<std::u16string_view> TrimmedLines<char16_t>(std::u16string_view);

}  // namespace qlx::fuzz
