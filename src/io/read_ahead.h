// Reading a file ahead of its reader: while the caller works through one buffer, the next
// sequential read of the file runs on a thread of its own. A large source is then copied out
// of the page cache on the second core while the first one parses, instead of in turn.
#pragma once

#include <cstddef>
#include <cstdio>
#include <thread>

namespace qlx {

class ReadAhead {
 public:
  ReadAhead() = default;
  ~ReadAhead() { Finish(); }  // a read under way ends before its buffer may go
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts std::fread(dest, 1, size, file) on a thread of its own; `dest` and `file` must
  // stay untouched until Finish. False when no thread could be started: nothing was read.
  // At most one read is under way at a time.
  [[nodiscard]] bool Start(std::FILE* file, void* dest, size_t size);

  [[nodiscard]] bool Pending() const { return worker_.joinable(); }

  // Waits for the read begun by Start and returns what fread returned (0 when none was
  // under way). The file's error and end flags are then as fread left them.
  size_t Finish();

 private:
  std::thread worker_;
  size_t result_ = 0;
};

}  // namespace qlx
