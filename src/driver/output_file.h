// An output file written atomically: the bytes go to a temporary file beside the target,
// which replaces the target only once everything was written. A failed or cancelled build
// leaves neither a partial file nor a changed earlier file of the same name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/result_codes.h"

namespace qlx {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless Commit succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file in the target's directory and opens it for reading and
  // writing (as "w+b"). Its permissions are those the target would get from fopen: an
  // existing target's mode, else 0666 less the umask. False when the target names a
  // directory or anything else that is not a plain file (a device, a pipe), names an
  // existing file that may not be written, or when the directory does not exist or refuses
  // the new file.
  [[nodiscard]] bool Open(const std::string& targetPath);

  [[nodiscard]] std::FILE* file() const { return file_; }
  [[nodiscard]] const std::string& tempPath() const { return tempPath_; }
  // The path that Commit replaces (a symbolic link's destination when the target is one).
  [[nodiscard]] const std::string& finalPath() const { return finalPath_; }

  // Flushes and closes the temporary file and renames it over the target. Success, or
  // WriteFailed with the temporary file removed and the target untouched.
  [[nodiscard]] WriteResult Commit();

  // Closes and removes the temporary file. Nothing happens after Commit.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::string tempPath_;
  std::string finalPath_;
};

// True when `path` names an existing directory (after following symbolic links).
[[nodiscard]] bool IsDirectoryPath(const std::string& path);

}  // namespace qlx
