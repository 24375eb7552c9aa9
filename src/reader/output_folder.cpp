// Archive key checks and descriptor-relative file writing.
#include "reader/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qlx {

bool SplitArchiveKey(const std::string& key, std::vector<std::string>& segments, std::string& why) {
  segments.clear();
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (key.find('\0') != std::string::npos) {
    why = "it holds a NUL";
    return false;
  }
  if (!key.empty() &&
      (key[0] == '/' || (key.size() > 1 && isSeparator(key[0]) && isSeparator(key[1])))) {
    why = "it is an absolute path";
    return false;
  }
  std::string segment;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && !isSeparator(key[i])) {
      segment += key[i];
      continue;
    }
    if (segment == "..") {
      why = "it has a \"..\" segment";
      return false;
    }
    const bool drive =
        segment.size() >= 2 && segment[1] == ':' &&
        ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
    if (drive && segments.empty()) {
      why = "it has a drive letter";
      return false;
    }
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    segment.clear();
  }
  if (segments.empty()) {
    why = "it names no file";
    return false;
  }
  return true;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFolder::Open(const std::string& path, std::string& error) {
  // Each missing folder on the way is made, as "mkdir -p" does: "a/b/out" works in an empty
  // folder. An existing part may be anything that opens as a folder (a link to one too).
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create folder '" + part + "': " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open folder '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Opens the folders of `segments` but the last below the folder, making missing ones; -1 with
// `error` set when one cannot be made or entered. `shown` receives the path gone through.
int OutputFolder::EnterFolders(const std::vector<std::string>& segments, std::string& shown,
                               std::string& error) const {
  int dir = ::dup(fd_);
  if (dir < 0) {
    error = std::strerror(errno);
    return -1;
  }
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    shown += segments[i] + "/";
    if (::mkdirat(dir, segments[i].c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create folder '" + shown + "': " + std::strerror(errno);
      ::close(dir);
      return -1;
    }
    // O_NOFOLLOW: a planted symbolic link cannot lead the write elsewhere.
    const int next =
        ::openat(dir, segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0) {
      error = "cannot enter folder '" + shown + "': " + std::strerror(errno);
      return -1;
    }
    dir = next;
  }
  return dir;
}

FolderWrite OutputFolder::WriteFile(const std::vector<std::string>& segments,
                                    const std::string& bytes, bool overwrite,
                                    std::string& error) const {
  std::string shown;
  const int dir = EnterFolders(segments, shown, error);
  if (dir < 0) return FolderWrite::Failed;
  const std::string& name = segments.back();
  shown += name;
  struct stat info {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool folder = S_ISDIR(info.st_mode);
    if (!overwrite || folder) {
      error = "'" + shown + "' exists" + (folder ? " as a folder" : "");
      ::close(dir);
      return folder ? FolderWrite::Failed : FolderWrite::Exists;
    }
    ::unlinkat(dir, name.c_str(), 0);  // a link is removed, not followed
  }
  const int file =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  ::close(dir);
  if (file < 0) {
    error = "cannot create '" + shown + "': " + std::strerror(errno);
    return FolderWrite::Failed;
  }
  const bool written = WriteAll(file, bytes);
  const bool closed = ::close(file) == 0;
  if (!written || !closed) {
    error = "cannot write '" + shown + "'";
    return FolderWrite::Failed;
  }
  return FolderWrite::Written;
}

}  // namespace qlx
