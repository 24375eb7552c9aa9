// A byte sink that behaves like a disk that fills up: it keeps the first `room` bytes and
// refuses every write that would go past them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/byte_sink.h"

namespace qlx::test {

class FullSink final : public ByteSink {
 public:
  explicit FullSink(size_t room) : room_(room) {}

  std::vector<uint8_t> bytes;

  bool Write(const uint8_t* data, size_t size) override {
    if (size > room_ - bytes.size()) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  bool Skip(uint64_t size) override {
    if (size > room_ - bytes.size()) return false;
    bytes.resize(bytes.size() + size);
    return true;
  }
  bool Position(uint64_t& position) override {
    position = bytes.size();
    return true;
  }
  bool WriteAt(uint64_t position, const uint8_t* data, size_t size) override {
    if (position > bytes.size() || size > bytes.size() - position) return false;
    if (size != 0) std::memcpy(bytes.data() + position, data, size);
    return true;
  }

 private:
  size_t room_;
};

}  // namespace qlx::test
