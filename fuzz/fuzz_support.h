// Shared pieces of the fuzz targets: option bytes taken from the front of an input, source
// files in the temporary directory, UTF-16 file bytes, a small line splitter for the models
// the targets compare against, and the check that stops a run when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx::fuzz {

// Reports the failed property on stderr and aborts; the runner then keeps the input.
[[noreturn]] void Fail(const char* what, const char* file, int line);

#define QLX_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::qlx::fuzz::Fail(#cond, __FILE__, __LINE__))

// Reads option bytes from the front of an input; the rest is the body.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next byte, or 0 once the input is used up.
  uint8_t Byte() {
    if (pos_ >= size_) return 0;
    return data_[pos_++];
  }
  [[nodiscard]] std::span<const uint8_t> Rest() const { return {data_ + pos_, size_ - pos_}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A file with the given bytes in the temporary directory (TMPDIR or /tmp), removed again by
// the destructor. ok() is false when it could not be written.
class ScratchFile {
 public:
  explicit ScratchFile(std::span<const uint8_t> bytes);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// A read-only stream over the bytes (which must outlive it), closed by the destructor; get()
// is nullptr when it could not be opened. Empty bytes give an empty stream.
class MemoryStream {
 public:
  explicit MemoryStream(std::span<const uint8_t> bytes);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  [[nodiscard]] std::FILE* get() const { return file_; }

 private:
  std::unique_ptr<char[]> buffer_;  // the stream's buffer, no larger than the bytes need
  std::FILE* file_ = nullptr;
};

// A fresh path in the temporary directory for a file that the code under test creates;
// the destructor removes whatever lies there.
class ScratchPath {
 public:
  ScratchPath();
  ~ScratchPath();
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A directory of this process in /dev/shm (else the temporary directory), for sources made of
// several files found by their names; made at the first call, removed with its files at exit.
class ScratchDir {
 public:
  [[nodiscard]] static ScratchDir& Get();
  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes `bytes` as the file `name` in the directory (replacing it); returns its path, or ""
  // when it cannot be written.
  std::string Write(const std::string& name, std::span<const uint8_t> bytes);
  // Removes the file `name` if there is one.
  void Remove(const std::string& name);

 private:
  ScratchDir();
  ~ScratchDir();
  std::string path_;
  std::vector<std::string> names_;
};

// The whole file; empty when it cannot be read.
[[nodiscard]] std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The code pages of the 8-bit builds, picked by two bits: 936, 950, 65001, 0.
[[nodiscard]] int32_t PickCodePage(uint8_t bits);

// Every byte as one UTF-16LE unit (0x00nn), so a text keeps its line structure in the
// UTF-16 twin.
[[nodiscard]] std::vector<uint8_t> Widen(std::span<const uint8_t> bytes);

// Units of a file: bytes (char) or UTF-16LE pairs with an odd last byte dropped (char16_t).
template <class C>
[[nodiscard]] std::basic_string<C> FileUnits(std::span<const uint8_t> bytes);

// Bytes of a text: as they are (char) or UTF-16LE pairs (char16_t).
template <class C>
[[nodiscard]] std::vector<uint8_t> UnitBytes(std::basic_string_view<C> text);

// A text as the twin's units: each byte to one unit.
template <class C>
[[nodiscard]] std::basic_string<C> Units(std::string_view bytes);

// The lines of a text as the readers see them: each line ends after LF or at the end of
// the text, and its text is what lies before its first CR, LF or NUL. A text that ends
// with LF has no further empty line.
template <class C>
[[nodiscard]] std::vector<std::basic_string_view<C>> TrimmedLines(std::basic_string_view<C> text);

}  // namespace qlx::fuzz
