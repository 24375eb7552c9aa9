// Range reads of the files beside a dictd or StarDict source.
#include "sources/range_file.h"

#include <sys/stat.h>

#include <algorithm>

namespace qlx {

bool PathExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string WithoutEnding(const std::string& path, std::string_view ending) {
  if (path.size() < ending.size()) return path;
  const size_t at = path.size() - ending.size();
  for (size_t i = 0; i < ending.size(); ++i) {
    char c = path[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != ending[i]) return path;
  }
  return path.substr(0, at);
}

std::string RangeFile::Open(const std::string& path, bool compressed) {
  path_ = path;
  compressed_ = compressed;
  if (!compressed) return plain_.Open(path) ? std::string() : "Cannot open " + path;
  const DictZipStatus status = packed_.Open(path);
  if (status == DictZipStatus::Ok) return {};
  return DictZipStatusText(status) + path;
}

namespace {
constexpr size_t kPieceSize = size_t{1} << 20;
// The read-ahead window of a plain file, and how far past the previous read's end a read may
// start and still count as going on in file order.
constexpr uint64_t kWindowSize = uint64_t{256} << 10;
constexpr uint64_t kSequentialGap = uint64_t{4} << 10;
}  // namespace

bool RangeFile::Read(uint64_t offset, uint64_t length, std::string& out) {
  return compressed_ ? packed_.Read(offset, length, out) : ReadPlain(offset, length, out);
}

bool RangeFile::ReadPlain(uint64_t offset, uint64_t length, std::string& out) {
  const bool sequential = offset >= lastEnd_ && offset - lastEnd_ <= kSequentialGap;
  if (length > plain_.size() || offset > plain_.size() - length) return false;
  lastEnd_ = offset + length;
  const bool inWindow = offset >= windowAt_ && offset + length <= windowAt_ + window_.size();
  if (!inWindow) {
    // A record out of order, or one as large as the window, is read on its own.
    if (!sequential || length > kWindowSize / 2) return plain_.Read(offset, length, out);
    const uint64_t size = std::min(kWindowSize, plain_.size() - offset);
    if (!plain_.Read(offset, size, window_)) {
      window_.clear();
      return plain_.Read(offset, length, out);
    }
    windowAt_ = offset;
  }
  out.assign(window_, static_cast<size_t>(offset - windowAt_), static_cast<size_t>(length));
  return true;
}

PieceReader::Next PieceReader::Read(char delimiter, size_t tailSize, std::string_view& record,
                                    const uint8_t*& tail) {
  size_t searched = 0;  // bytes from begin_ on that hold no delimiter
  size_t end = 0;
  while ((end = buffer_.find(delimiter, begin_ + searched)) == std::string::npos) {
    searched = buffer_.size() - begin_;
    if (!More()) return failed_ ? Next::Failed : searched == 0 ? Next::End : Next::Cut;
  }
  const size_t length = end - begin_;
  while (buffer_.size() - begin_ - length - 1 < tailSize) {
    if (!More()) return failed_ ? Next::Failed : Next::Cut;
  }
  record = std::string_view(buffer_).substr(begin_, length);
  tail = reinterpret_cast<const uint8_t*>(buffer_.data() + begin_ + length + 1);
  begin_ += length + 1 + tailSize;
  return Next::Record;
}

PieceReader::Next PieceReader::Line(std::string_view& line) {
  const uint8_t* tail = nullptr;
  const Next next = Read('\n', 0, line, tail);
  if (next != Next::Cut) return next;
  line = rest();
  begin_ = buffer_.size();
  return Next::Record;
}

std::string_view PieceReader::rest() const { return std::string_view(buffer_).substr(begin_); }

// Drops what was delivered and appends the next piece. False at the end of the file or when
// the read fails (failed_).
bool PieceReader::More() {
  buffer_.erase(0, begin_);
  bufferAt_ += begin_;
  begin_ = 0;
  const uint64_t at = bufferAt_ + buffer_.size();
  if (at >= file_.size()) return false;
  const uint64_t length = std::min<uint64_t>(kPieceSize, file_.size() - at);
  if (!file_.Read(at, length, piece_)) {
    failed_ = true;
    return false;
  }
  buffer_ += piece_;
  return true;
}

}  // namespace qlx
