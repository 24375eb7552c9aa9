// A sequential read of a file, run on a thread of its own.
#include "io/read_ahead.h"

#include <system_error>

namespace qlx {

bool ReadAhead::Start(std::FILE* file, void* dest, size_t size) {
  Finish();
  result_ = 0;
  try {
    worker_ = std::thread([this, file, dest, size] { result_ = std::fread(dest, 1, size, file); });
  } catch (const std::system_error&) {  // no thread to be had: the caller reads in turn
    return false;
  }
  return true;
}

size_t ReadAhead::Finish() {
  if (!worker_.joinable()) return 0;
  worker_.join();
  return result_;
}

}  // namespace qlx
