// Test helpers for files: a temporary directory removed at the end of a test, and whole-file
// reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qlx::test {

// A fresh directory under the system's temporary directory (TMPDIR or /tmp), removed with all
// its content when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + name.
  [[nodiscard]] std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
[[nodiscard]] std::vector<uint8_t> ReadAllBytes(const std::string& path);
// Creates or replaces the file; returns false when it cannot be written.
bool WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteAllText(const std::string& path, const std::string& text);
// The whole content of an open stream from offset 0; the stream's position is restored.
[[nodiscard]] std::vector<uint8_t> ReadWholeStream(std::FILE* file);

}  // namespace qlx::test
