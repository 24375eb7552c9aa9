// Plain and compressed source bytes.
#include "sources/source_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "io/byte_lines.h"
#include "io/dictzip.h"

namespace qlx {
namespace {

// A plain file: the load's stream in order, the file by range.
class PlainSourceBytes final : public SourceBytes {
 public:
  bool Open(const std::string& path, std::FILE* file) {
    file_ = file;
    return ranges_.Open(path);
  }
  bool Next(char* out, size_t size, size_t& got) override {
    got = file_ != nullptr ? std::fread(out, 1, size, file_) : 0;
    return got > 0 || file_ == nullptr || !std::ferror(file_);
  }
  bool Range(uint64_t offset, uint64_t length, std::string& out) override {
    file_ = nullptr;  // the load is over: its stream may be gone
    return ranges_.Read(offset, length, out);
  }

 private:
  std::FILE* file_ = nullptr;
  FileRanges ranges_;
};

// A .dz: the decompressed bytes, read by range in both cases.
class CompressedSourceBytes final : public SourceBytes {
 public:
  DictZipStatus Open(const std::string& path, uint64_t fileSize) {
    fileSize_ = fileSize;
    return ranges_.Open(path);
  }
  bool Next(char* out, size_t size, size_t& got) override {
    got = static_cast<size_t>(std::min<uint64_t>(size, ranges_.size() - next_));
    if (got == 0) return true;
    if (!ranges_.Read(next_, got, piece_)) return false;
    std::memcpy(out, piece_.data(), got);
    next_ += got;
    return true;
  }
  bool Range(uint64_t offset, uint64_t length, std::string& out) override {
    return ranges_.Read(offset, length, out);
  }
  // Decompressed bytes stand for the same share of the file.
  uint64_t FilePosition(uint64_t offset) const override {
    const uint64_t size = ranges_.size();
    if (size == 0) return 0;
    return static_cast<uint64_t>(static_cast<long double>(offset) * fileSize_ / size);
  }
  bool compressed() const override { return true; }

 private:
  DictZipRanges ranges_;
  uint64_t fileSize_ = 0;
  uint64_t next_ = 0;
  std::string piece_;
};

// True when the stream starts with the gzip magic bytes; the stream is left at its start.
bool StartsWithGzipMagic(std::FILE* file) {
  unsigned char magic[2] = {0, 0};
  const size_t got = std::fread(magic, 1, 2, file);
  const bool gzip = got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  std::clearerr(file);
  if (fseeko(file, 0, SEEK_SET) != 0) return false;
  return gzip;
}

}  // namespace

std::unique_ptr<SourceBytes> OpenSourceBytes(const std::string& path, std::FILE* file,
                                             std::string& message) {
  message.clear();
  if (StartsWithGzipMagic(file)) {
    auto compressed = std::make_unique<CompressedSourceBytes>();
    struct stat info {};
    const uint64_t fileSize = stat(path.c_str(), &info) == 0 ? info.st_size : 0;
    const DictZipStatus status = compressed->Open(path, fileSize);
    if (status == DictZipStatus::Ok) return compressed;
    if (status != DictZipStatus::OpenFailed) message = DictZipStatusText(status) + path;
    return nullptr;
  }
  auto plain = std::make_unique<PlainSourceBytes>();
  if (!plain->Open(path, file)) return nullptr;
  return plain;
}

}  // namespace qlx
