// CSADirRead: lists every directory below a root (children before their parent, the root
// last) and then the files of those directories. Used once per build to find the data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

class CSADirRead {
 public:
  struct CSADirEntry {
    std::string path;  // full path without a trailing separator
  };
  struct CSAFileEntry {
    std::string path;  // directory path + "/" + name
    bool isFolder = false;
    uint64_t size = 0;  // bytes (a dangling link: the link's own size)
  };

  virtual ~CSADirRead() = default;

  // Sets rootPath (trailing separators removed), collects the subdirectories depth first
  // when `recurse` is set, then appends the root itself.
  void CollectDirectories(const std::string& root, bool recurse);
  // Appends every item of every collected directory to `files`, hidden names included. A
  // directory that cannot be read contributes nothing.
  void CollectFiles(bool includeFiles, bool includeFolders);

  std::string rootPath;
  std::vector<CSADirEntry> directories;
  std::vector<CSAFileEntry> files;
};

// Removes trailing "/" repeatedly; trailing white space goes only together with a
// separator before it ("d/ " -> "d", "d " stays "d ").
void TrimTrailingSeparators(std::string& path);

}  // namespace qlx
