// Writing files under one folder: archive keys checked before they name a path, folders and
// files created relative to the folder's descriptor without following symbolic links, and no
// file overwritten unless asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

// Splits a data archive key ("\\img\\a.png"; "\\" or "/" between folders) into its path
// segments. False, with `why` set, for a key that could leave the folder or is no path: an
// absolute path ("/..." or "\\\\server"), a drive letter ("C:"), a ".." segment, a NUL, or
// no name at all. Empty and "." segments are dropped.
[[nodiscard]] bool SplitArchiveKey(const std::string& key, std::vector<std::string>& segments,
                                   std::string& why);

enum class FolderWrite {
  Written,
  Exists,  // the file exists and overwriting was not asked for
  Failed,
};

// An open folder that files are written under.
class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Opens `path`, creating it and its missing parent folders. False with `error` set on failure.
  [[nodiscard]] bool Open(const std::string& path, std::string& error);
  // Writes `bytes` to the file named by `segments` below the folder, making the folders on
  // the way. An existing file without `overwrite` gives Exists; a folder on the way that is
  // a symbolic link, a folder in the file's place or a failed write gives Failed; `error`
  // says which. An overwritten file (or link) is replaced, never written through.
  [[nodiscard]] FolderWrite WriteFile(const std::vector<std::string>& segments,
                                      const std::string& bytes, bool overwrite,
                                      std::string& error) const;

 private:
  int EnterFolders(const std::vector<std::string>& segments, std::string& shown,
                   std::string& error) const;

  int fd_ = -1;
};

}  // namespace qlx
