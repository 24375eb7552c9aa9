// File sources read with pread (no shared file position, so threads may read at once) and
// memory sources for bytes already loaded.
#include "reader/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace qlx {

bool ByteSource::Read(uint64_t offset, size_t size, std::vector<uint8_t>& out) const {
  // `out` is emptied first, so on every false it is left empty.
  out.clear();
  // The range is checked before resizing, so no allocation follows a size beyond the source.
  if (!Holds(offset, size)) return false;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (ReadAt(offset, size, out.data())) return true;
  out.clear();
  return false;
}

namespace {

class FileSource final : public ByteSource {
 public:
  // Takes ownership of `fd`, which the destructor closes; copying is deleted so it is never closed
  // twice.
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // The size taken at opening; a file that shrinks later makes ReadAt fail rather than report
  // fewer bytes.
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, size_t size, uint8_t* out) const override {
    if (!Holds(offset, size)) return false;
    // pread may return fewer bytes than asked, so the loop resumes at the new offset until the
    // range is filled; EINTR is retried.
    while (size > 0) {
      const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // an error, or the file was shortened meanwhile
      out += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, size_t size, uint8_t* out) const override {
    if (!Holds(offset, size)) return false;
    // The copy is skipped for size 0, where data() of an empty vector may be null.
    if (size != 0) std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // When fstat fails, `info` stays zeroed, so the message is "Not a plain file".
    error = S_ISDIR(info.st_mode) ? "Is a directory" : "Not a plain file";
    ::close(fd);
    return nullptr;
  }
  try {
    return std::make_unique<FileSource>(fd, static_cast<uint64_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    error = "Out of memory";
    return nullptr;
  }
}

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) {
  return std::make_unique<BufferSource>(std::move(bytes));
}

}  // namespace qlx
