// Temporary files beside a target and the rename that replaces the target.
#include "common/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace qlx {
namespace {

// Directory part ("." when there is none) and name part of a path.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  const unsigned value = static_cast<unsigned>(random()) ^ (counter.fetch_add(1) * 2654435761u);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%d.%08x.tmp", static_cast<int>(getpid()), value);
  return buffer;
}

}  // namespace

int CreateTempBeside(const std::string& target, std::string& tempPath) {
  std::string dir, name;
  SplitPath(target, dir, name);
  // Keep the temporary name within NAME_MAX whatever the target's length.
  std::string stem(1, '.');
  stem.append(name, 0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = (dir == "/" ? "/" : dir + "/") + stem + TempSuffix();
    const int fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool ReplaceWithTemp(const std::string& tempPath, const std::string& target) {
  if (std::rename(tempPath.c_str(), target.c_str()) == 0) return true;
  unlink(tempPath.c_str());
  return false;
}

}  // namespace qlx
