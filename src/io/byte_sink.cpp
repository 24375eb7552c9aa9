// The stream and memory byte sinks.
#include "io/byte_sink.h"

#include <sys/types.h>

#include <cstring>
#include <limits>
#include <new>

namespace qlx {
namespace {

// The largest value off_t holds; Skip and WriteAt refuse any offset above it, because the cast to
// off_t could not keep it.
constexpr uint64_t kLargestOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

bool FileSink::Write(const uint8_t* data, size_t size) {
  return std::fwrite(data, 1, size, file_) == size;
}

bool FileSink::Skip(uint64_t size) {
  if (size > kLargestOffset) return false;
  return fseeko(file_, static_cast<off_t>(size), SEEK_CUR) == 0;
}

bool FileSink::Position(uint64_t& position) {
  const off_t at = ftello(file_);
  if (at < 0) return false;
  position = static_cast<uint64_t>(at);
  return true;
}

// Keeps the current end first, writes at `position`, then seeks back there, so the next Write
// still appends at the end.
bool FileSink::WriteAt(uint64_t position, const uint8_t* data, size_t size) {
  uint64_t end = 0;
  if (position > kLargestOffset || !Position(end)) return false;
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0 && Write(data, size) &&
         fseeko(file_, static_cast<off_t>(end), SEEK_SET) == 0;
}

// A buffer that cannot grow counts as a failed write, as a full disk would.
bool MemorySink::Write(const uint8_t* data, size_t size) {
  // Comparing with the room left, rather than adding, cannot overflow. For example, size 10 with 5
  // bytes of room fails here instead of throwing length_error.
  if (size > bytes.max_size() - bytes.size()) return false;
  try {
    bytes.insert(bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MemorySink::Skip(uint64_t size) {
  if (size > bytes.max_size() - bytes.size()) return false;
  try {
    // The check above keeps size within size_t, so the cast loses nothing; the new bytes are
    // zeros.
    bytes.resize(bytes.size() + static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MemorySink::Position(uint64_t& position) {
  position = bytes.size();
  return true;
}

bool MemorySink::WriteAt(uint64_t position, const uint8_t* data, size_t size) {
  // Two checks so that position plus size cannot wrap. For example, position 8 and size 4 on a
  // 10-byte buffer fails, since 4 > 2. WriteAt never grows the buffer.
  if (position > bytes.size() || size > bytes.size() - position) return false;
  if (size != 0) std::memcpy(bytes.data() + position, data, size);
  return true;
}

}  // namespace qlx
