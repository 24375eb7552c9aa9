// Temporary directories and whole-file helpers for tests.
#include "temp_dir.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qlx::test {

// mkdtemp fills in the XXXXXX in place. If it fails, path_ stays empty, the destructor removes
// nothing, and File() gives "/" + name.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qlxtest-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error_code overloads keep the destructor from throwing; any failure to restore permissions
  // or remove files is ignored.
  std::error_code ec;
  // Files made read-only or directories made unreadable by a test would stop the removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::vector<uint8_t> ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state reports a failed open as well as a failed write.
  return static_cast<bool>(out);
}

bool WriteAllText(const std::string& path, const std::string& text) {
  return WriteAllBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadWholeStream(std::FILE* file) {
  std::vector<uint8_t> bytes;
  // Flushing makes buffered writes visible to the reads from offset 0.
  std::fflush(file);
  const off_t was = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  // Reading to the end sets the EOF flag, which is cleared so the caller can keep using the
  // stream. If ftello failed, the position is not restored.
  std::clearerr(file);
  if (was >= 0) (void)fseeko(file, was, SEEK_SET);
  return bytes;
}

}  // namespace qlx::test
