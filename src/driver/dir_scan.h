// CSADirRead: lists every directory below a root (children before their parent, the root
// last) and then the files of those directories. Used once per build to find the data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

// Attribute bits reported for a listed item.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;  // the name starts with a dot
inline constexpr uint32_t kAttrDirectory = 0x10;

class CSADirRead {
 public:
  struct CSADirEntry {
    std::string path;  // full path without a trailing separator
  };
  struct CSAFileEntry {
    std::string path;            // directory path + "/" + name
    bool isFolder = false;
    uint32_t attributes = 0;     // kAttr* bits
    uint64_t creationTime = 0;   // 100 ns units since 1601-01-01 UTC (the status change time)
    uint64_t lastWriteTime = 0;  // 100 ns units since 1601-01-01 UTC
    uint64_t size = 0;           // bytes (a dangling link: the link's own size)
  };

  virtual ~CSADirRead() = default;

  // Sets rootPath (trailing separators removed), collects the subdirectories depth first
  // when `recurse` is set, then appends the root itself. Always true.
  bool CollectDirectories(const std::string& root, bool recurse);
  // Appends the items of every collected directory that match `mask` ("*" and "*.*" match
  // every name) to `files`. Always true on this platform: a directory that cannot be read
  // contributes nothing.
  bool CollectFiles(const std::string& mask, bool includeFiles, bool includeFolders);

  std::string rootPath;
  std::vector<CSADirEntry> directories;
  std::vector<CSAFileEntry> files;
};

// Removes trailing "/" repeatedly; trailing white space goes only together with a
// separator before it ("d/ " -> "d", "d " stays "d ").
void TrimTrailingSeparators(std::string& path);

}  // namespace qlx
