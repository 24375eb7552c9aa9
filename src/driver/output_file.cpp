// Atomic output files: temporary file in the target's directory, renamed on success.
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/replace_file.h"

namespace qlx {

namespace {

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

}  // namespace

bool IsDirectoryPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& targetPath) {
  Discard();
  finalPath_ = ResolveLink(targetPath);
  const std::string name = finalPath_.substr(finalPath_.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || IsDirectoryPath(finalPath_)) return false;

  struct stat existing {};
  const bool exists = stat(finalPath_.c_str(), &existing) == 0;
  // Renaming over a device or a pipe would remove it; only plain files are replaced.
  if (exists && !S_ISREG(existing.st_mode)) return false;
  // fopen("w+b") of an existing file needs write permission on it.
  if (exists && access(finalPath_.c_str(), W_OK) != 0) return false;

  RemoveStaleTempFiles(finalPath_);
  std::string tempPath;
  const int fd = CreateTempBeside(finalPath_, tempPath);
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
  if (!flushed || !closed) unlink(tempPath_.c_str());
  const bool replaced = flushed && closed && ReplaceWithTemp(tempPath_, finalPath_);
  tempPath_.clear();
  return replaced ? WriteResult::Success : WriteResult::WriteFailed;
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
