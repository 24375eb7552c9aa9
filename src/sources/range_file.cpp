// Range reads of the files beside a dictd or StarDict source.
#include "sources/range_file.h"

#include <sys/stat.h>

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

bool RangeFile::Read(uint64_t offset, uint64_t length, std::string& out) {
  return compressed_ ? packed_.Read(offset, length, out) : plain_.Read(offset, length, out);
}

}  // namespace qlx
