// The files beside a dictd or StarDict source (data, index, synonyms), read by byte ranges:
// a plain file by pread, a .dz or .gz file through its dictzip chunks or its inflated copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/byte_lines.h"
#include "io/dictzip.h"

namespace qlx {

// True when something exists at `path` (a file the reader must then be able to open).
[[nodiscard]] bool PathExists(const std::string& path);

// `path` without `ending` when it ends with it in any ASCII letter case; else `path`.
[[nodiscard]] std::string WithoutEnding(const std::string& path, std::string_view ending);

class RangeFile {
 public:
  // Opens `path`, as gzip or dictzip when `compressed`. "" when it opened, else a message
  // naming the file and what is wrong with it.
  [[nodiscard]] std::string Open(const std::string& path, bool compressed);
  // Replaces `out` with the `length` bytes at `offset` of the (decompressed) data. False
  // when they are not all there or cannot be read.
  [[nodiscard]] bool Read(uint64_t offset, uint64_t length, std::string& out);
  // Size of the (decompressed) data.
  [[nodiscard]] uint64_t size() const { return compressed_ ? packed_.size() : plain_.size(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  FileRanges plain_;
  DictZipRanges packed_;
  bool compressed_ = false;
  std::string path_;
};

}  // namespace qlx
