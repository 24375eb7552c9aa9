// Opening a file for reading by path.
#include "io/read_file.h"

#include <sys/stat.h>

namespace qlx {

UniqueFile OpenForReading(const std::string& path, NamedPipe pipe) {
  if (path.empty()) return nullptr;
  // fopen succeeds on a directory here, and the first read then fails; a directory is
  // reported as a file that cannot be opened instead.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return nullptr;
    if (pipe == NamedPipe::Refuse && S_ISFIFO(info.st_mode)) return nullptr;
  }
  return UniqueFile(std::fopen(path.c_str(), "rb"));
}

}  // namespace qlx
