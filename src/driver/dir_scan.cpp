// Directory listing for the data archive. Names inside one directory are taken in byte
// order so that a build is reproducible; links are followed, cycles of directory links are
// not.
#include "driver/dir_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace qlx {

namespace {

// Identity of a directory, to notice a link that leads back into the walk.
using DirId = std::pair<dev_t, ino_t>;

// Names of a directory except "." and "..", in byte order. Empty when it cannot be read.
std::vector<std::string> SortedNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.empty() ? "/" : dir.c_str());
  if (handle == nullptr) return names;
  while (const dirent* item = readdir(handle)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

class DirectoryWalker {
 public:
  explicit DirectoryWalker(std::vector<CSADirRead::CSADirEntry>& out) : out_(out) {}

  void Walk(const std::string& dir) {
    struct stat st {};
    if (stat(dir.empty() ? "/" : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    walkPath_.emplace_back(st.st_dev, st.st_ino);
    for (const std::string& name : SortedNames(dir)) {
      const std::string path = dir + "/" + name;
      struct stat child {};
      if (stat(path.c_str(), &child) != 0 || !S_ISDIR(child.st_mode)) continue;
      const DirId id{child.st_dev, child.st_ino};
      if (std::find(walkPath_.begin(), walkPath_.end(), id) != walkPath_.end()) continue;
      Walk(path);
      out_.push_back({path});
    }
    walkPath_.pop_back();
  }

 private:
  std::vector<CSADirRead::CSADirEntry>& out_;
  std::vector<DirId> walkPath_;  // the directories from the root down to the current one
};

// Fills an entry from the item's status; links are followed, a dangling link reports the
// link itself. False for items that are neither files nor directories (pipes, sockets,
// devices), whose reading could block or never end.
bool DescribeItem(const std::string& path, CSADirRead::CSAFileEntry& entry) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  entry.path = path;
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.size = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace

void TrimTrailingSeparators(std::string& path) {
  for (;;) {
    std::string copy = path;
    while (!copy.empty() && std::isspace(static_cast<unsigned char>(copy.back()))) copy.pop_back();
    if (copy.empty() || copy.back() != '/') return;
    copy.pop_back();
    path = copy;
  }
}

void CSADirRead::CollectDirectories(const std::string& root, bool recurse) {
  rootPath = root;
  TrimTrailingSeparators(rootPath);
  if (recurse) DirectoryWalker(directories).Walk(rootPath);
  directories.push_back({rootPath});
}

void CSADirRead::CollectFiles(bool includeFiles, bool includeFolders) {
  for (const CSADirEntry& dir : directories) {
    // The root "/" is kept as "" after trimming; its items still read "/name".
    std::string prefix = dir.path;
    TrimTrailingSeparators(prefix);
    for (const std::string& name : SortedNames(prefix)) {
      CSAFileEntry entry;
      if (!DescribeItem(prefix + "/" + name, entry)) continue;
      if (entry.isFolder ? !includeFolders : !includeFiles) continue;
      files.push_back(std::move(entry));
    }
  }
}

}  // namespace qlx
