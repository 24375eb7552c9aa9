// Block decoding: stored and zlib payloads, checked against the size the section lists for
// the block and against the block's Adler-32.
#include "layout/block_decoder.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "layout/file_layout.h"

namespace qlx {
namespace {

constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kMaxBlockBytes = UINT32_MAX;

// Inflates one complete zlib stream that must fill `out` exactly and use up the payload.
// zlib checks the stream's own Adler-32 trailer; the block header's copy is compared after.
std::string Inflate(const uint8_t* payload, size_t size, std::vector<uint8_t>& out,
                    uint32_t& checksum) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "cannot start inflating";
  stream.next_in = const_cast<Bytef*>(payload);
  stream.avail_in = static_cast<uInt>(size);
  uint8_t none = 0;  // zlib refuses a null output pointer even for no room
  stream.next_out = out.empty() ? &none : out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&stream, Z_FINISH);
  // A stream that ends exactly on the last byte of `out` returns Z_STREAM_END; one that
  // would produce more stops with Z_BUF_ERROR and room 0.
  const bool filled = stream.avail_out == 0;
  const bool usedUp = stream.avail_in == 0;
  checksum = static_cast<uint32_t>(stream.adler);
  inflateEnd(&stream);
  if (rc == Z_STREAM_END && filled && usedUp) return {};
  if (rc == Z_STREAM_END && !filled) return "zlib data shorter than the listed decoded size";
  if (rc == Z_STREAM_END) return "bytes after the end of the zlib data";
  if (rc == Z_BUF_ERROR && filled) return "zlib data longer than the listed decoded size";
  if (rc == Z_BUF_ERROR) return "zlib data cut short";
  return "damaged zlib data";
}

}  // namespace

uint64_t MaxDecodedSize(uint64_t blockSize) {
  if (blockSize < kBlockHeaderSize) return 0;
  const uint64_t payload = blockSize - kBlockHeaderSize;
  const uint64_t bound = payload > kMaxBlockBytes ? kMaxBlockBytes : payload * kDeflateMaxRatio;
  return bound > kMaxBlockBytes ? kMaxBlockBytes : bound;
}

std::string DecodeBlock(const uint8_t* block, size_t size, uint64_t decodedSize,
                        std::vector<uint8_t>& out) {
  out.clear();
  if (size < kBlockHeaderSize) return "block shorter than its 8-byte header";
  const uint32_t type = GetLE32(block);
  const uint32_t listed = GetBE32(block + 4);
  const uint8_t* payload = block + kBlockHeaderSize;
  const size_t payloadSize = size - kBlockHeaderSize;
  if (type != kBlockStored && type != kBlockZlib) {
    if (type >= 1 && type <= 5)
      return "compression type " + std::to_string(type) + " not supported";
    return "unknown compression type " + std::to_string(type);
  }
  if (type == kBlockStored && decodedSize != payloadSize)
    return "stored block of " + std::to_string(payloadSize) + " bytes listed as " +
           std::to_string(decodedSize) + " decoded bytes";
  if (decodedSize > MaxDecodedSize(size))
    return "listed decoded size " + std::to_string(decodedSize) +
           " is more than the block can hold";
  try {
    out.resize(static_cast<size_t>(decodedSize));
  } catch (const std::bad_alloc&) {
    return "out of memory for " + std::to_string(decodedSize) + " bytes";
  }
  uint32_t checksum = 0;
  if (type == kBlockStored) {
    if (payloadSize != 0) std::memcpy(out.data(), payload, payloadSize);
    checksum = Adler32(out.data(), out.size());
  } else {
    if (payloadSize > UINT_MAX || out.size() > UINT_MAX) return "block too large";
    std::string fault = Inflate(payload, payloadSize, out, checksum);
    if (!fault.empty()) {
      out.clear();
      return fault;
    }
  }
  if (checksum != listed) {
    out.clear();
    return "checksum mismatch";
  }
  return {};
}

}  // namespace qlx
