// Read access to an open source file by offset, for gathering contents that were left in the
// source. The file is mapped once, so a content costs a copy and no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qlx {

class SourceView {
 public:
  // Takes the file's size now and maps it read-only. When it cannot be mapped, reads go
  // through fseeko/fread on `file` instead. `file` stays open and owned by the caller.
  explicit SourceView(std::FILE* file);
  ~SourceView();
  SourceView(const SourceView&) = delete;
  SourceView& operator=(const SourceView&) = delete;

  // Copies `length` bytes from `offset` to `out`. False when the range does not lie within
  // the size taken at the start, or the file delivers fewer bytes.
  [[nodiscard]] bool Read(uint64_t offset, size_t length, uint8_t* out);

  [[nodiscard]] uint64_t size() const { return size_; }
  [[nodiscard]] bool mapped() const { return map_ != nullptr; }

 private:
  bool ReadByStream(uint64_t offset, size_t length, uint8_t* out);

  std::FILE* file_;
  uint64_t size_ = 0;
  const uint8_t* map_ = nullptr;
  size_t mapLength_ = 0;
  uint64_t copiedSinceRelease_ = 0;
};

}  // namespace qlx
