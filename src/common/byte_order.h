// Byte-order helpers: every multi-byte number of the file format is written through these.
// The format mixes orders: section numbers are big-endian, a block's type little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlx {

// Each Put function writes through p without checks; p must have room for 2, 4 or 8 bytes.
inline void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  // Fills from the last byte back, shifting v each step: PutBE32(p, 0x01020304) writes 01 02 03
  // 04.
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline void PutBE64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  // Lowest byte first: PutLE32(p, 0x01020304) writes 04 03 02 01.
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
  // Each byte is widened to uint32_t before shifting. Shifted as int, a first byte of 0x80 or
  // above would overflow into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The high half comes from the first four bytes.
inline uint64_t GetBE64(const uint8_t* p) { return (uint64_t{GetBE32(p)} << 32) | GetBE32(p + 4); }
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Appending forms, for buffers that grow.
inline void AppendBE16(std::vector<uint8_t>& out, uint16_t v) {
  // The resize comes before writing because Put needs the bytes to exist. data() is taken after
  // the resize, which may move the buffer.
  const size_t at = out.size();
  out.resize(at + 2);
  PutBE16(out.data() + at, v);
}
inline void AppendBE32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  PutBE32(out.data() + at, v);
}
inline void AppendBE64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  PutBE64(out.data() + at, v);
}
inline void AppendLE16(std::vector<uint8_t>& out, uint16_t v) {
  const size_t at = out.size();
  out.resize(at + 2);
  PutLE16(out.data() + at, v);
}
inline void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  PutLE32(out.data() + at, v);
}

}  // namespace qlx
