// Atomic output files: temporary file in the target's directory, renamed on success.
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// A target that is a symbolic link is written through, as fopen would: the link stays and
// its destination is replaced.
std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // dangling: the new file takes the link's place
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  const unsigned value = static_cast<unsigned>(random()) ^ (counter.fetch_add(1) * 2654435761u);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%d.%08x.tmp", static_cast<int>(getpid()), value);
  return buffer;
}

// Creates a new file with O_EXCL under a fresh name beside the target; -1 on failure.
int CreateTempBeside(const std::string& dir, const std::string& name, std::string& tempPath) {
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

}  // namespace

bool IsDirectoryPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& targetPath) {
  Discard();
  finalPath_ = ResolveLink(targetPath);
  std::string dir, name;
  SplitPath(finalPath_, dir, name);
  if (name.empty() || name == "." || name == ".." || IsDirectoryPath(finalPath_)) return false;

  struct stat existing {};
  const bool exists = stat(finalPath_.c_str(), &existing) == 0;
  // Renaming over a device or a pipe would remove it; only plain files are replaced.
  if (exists && !S_ISREG(existing.st_mode)) return false;
  // fopen("w+b") of an existing file needs write permission on it.
  if (exists && access(finalPath_.c_str(), W_OK) != 0) return false;

  std::string tempPath;
  const int fd = CreateTempBeside(dir, name, tempPath);
  if (fd < 0) return false;
  tempPath_ = tempPath;
  if (exists) (void)fchmod(fd, existing.st_mode & 0777);
  file_ = fdopen(fd, "w+b");
  if (file_ == nullptr) {
    close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  return true;
}

WriteResult OutputFile::Commit() {
  if (file_ == nullptr) return WriteResult::WriteFailed;
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed || std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return WriteResult::WriteFailed;
  }
  tempPath_.clear();
  return WriteResult::Success;
}

void OutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace qlx
