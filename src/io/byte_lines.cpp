// Byte lines of a stream, and byte ranges of a file by offset.
#include "io/byte_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qlx {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;
// The first read asks for less, so that a small source gets no 1 MiB buffer.
constexpr size_t kFirstChunkBytes = size_t{64} << 10;

}  // namespace

ByteLineReader::ByteLineReader(std::FILE* file, uint64_t startOffset)
    : file_(file), bufferOffset_(startOffset) {}

// Moves the undelivered bytes to the front, grows the buffer when they fill it, and reads
// more. False when nothing more could be read.
bool ByteLineReader::Refill() {
  if (eof_ || failed_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    bufferOffset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  // At the end of the file the next read gives nothing, so the buffer need not grow for it.
  const size_t chunk = buffer_.empty() ? kFirstChunkBytes : kChunkBytes;
  if (!std::feof(file_) && buffer_.size() - end_ < chunk)
    buffer_.resize(std::max(buffer_.size() * 2, end_ + chunk));
  const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_)) failed_ = true;
    eof_ = true;
    return false;
  }
  return true;
}

bool ByteLineReader::Next(std::string_view& line) {
  size_t searched = begin_;
  for (;;) {
    // memchr must not see the null pointer of the buffer before its first read.
    const void* lf =
        end_ > searched ? std::memchr(buffer_.data() + searched, '\n', end_ - searched) : nullptr;
    if (lf != nullptr) {
      const size_t at = static_cast<const char*>(lf) - buffer_.data();
      line = std::string_view(buffer_.data() + begin_, at - begin_);
      lineOffset_ = bufferOffset_ + begin_;
      begin_ = at + 1;
      return true;
    }
    const size_t pending = end_ - begin_;
    if (!Refill()) break;
    searched = begin_ + pending;  // the bytes before were searched already
  }
  if (failed_ || begin_ == end_) return false;
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  lineOffset_ = bufferOffset_ + begin_;
  begin_ = end_;
  return true;
}

bool FileRanges::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool FileRanges::Read(uint64_t offset, uint64_t length, std::string& out) const {
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  out.resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

FileRanges::~FileRanges() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qlx
