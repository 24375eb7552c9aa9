// The block codec: turns a run of bytes into one self-describing block (type, Adler-32,
// payload). Writers ask for zlib; a payload that would be larger than the input is stored.
// The zlib stream comes from zlib itself (the standard encoder) or from libdeflate.
#include "format/block_codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

#include "common/byte_order.h"

namespace qlx {
namespace {

// Deflates `size` bytes into `dest` (room for `capacity` bytes) with `stream`, an
// initialised deflate state that is reset first, so earlier blocks leave no trace in the
// bytes. Returns false when the stream could not be finished within the room or zlib reported
// an error. zlib counts in 32-bit units, so input and room are handed over in pieces of at
// most UINT_MAX bytes. `checksum` receives the Adler-32 of the input, which deflate computes
// for its trailer.
bool DeflateInto(z_stream& stream, const uint8_t* data, size_t size, uint8_t* dest, size_t capacity,
                 size_t& produced, uint32_t& checksum) {
  if (deflateReset(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = 0;
  stream.next_out = dest;
  stream.avail_out = 0;
  size_t inLeft = size;
  size_t outLeft = capacity;
  int rc = Z_OK;
  do {
    if (stream.avail_out == 0) {
      stream.avail_out = static_cast<uInt>(outLeft > UINT_MAX ? UINT_MAX : outLeft);
      outLeft -= stream.avail_out;
    }
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(inLeft > UINT_MAX ? UINT_MAX : inLeft);
      inLeft -= stream.avail_in;
    }
    rc = deflate(&stream, inLeft != 0 ? Z_NO_FLUSH : Z_FINISH);
  } while (rc == Z_OK);
  produced = static_cast<size_t>(stream.total_out);
  checksum = static_cast<uint32_t>(stream.adler);
  return rc == Z_STREAM_END;
}

// A whole zlib stream of the input in `dest`; its last four bytes are the Adler-32 of the
// input, big-endian (RFC 1950), the same value the block header carries.
bool LibdeflateInto(libdeflate_compressor* compressor, const uint8_t* data, size_t size,
                    uint8_t* dest, size_t capacity, size_t& produced, uint32_t& checksum) {
  constexpr size_t kTrailerSize = 4;
  produced = libdeflate_zlib_compress(compressor, data, size, dest, capacity);
  if (produced < kTrailerSize) return false;  // 0: the stream did not fit
  checksum = GetBE32(dest + produced - kTrailerSize);
  return true;
}

int LibdeflateLevel(Compression compression) {
  return compression == Compression::Fast ? kFastLevel : kSmallestLevel;
}

}  // namespace

// The deflate state of one encoder: a zlib stream (level 9, window 15, memory level 8, the
// default strategy) or a libdeflate compressor, whose tables are sized by the level.
struct BlockEncoder::State {
  explicit State(Compression compression) : compression(compression) {
    if (compression == Compression::Standard) {
      zlibOpen = deflateInit2(&zlib, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    } else {
      libdeflate = libdeflate_alloc_compressor(LibdeflateLevel(compression));
    }
  }
  ~State() {
    if (zlibOpen) deflateEnd(&zlib);
    libdeflate_free_compressor(libdeflate);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  [[nodiscard]] bool Ready() const { return zlibOpen || libdeflate != nullptr; }

  // Deflates into `out` after the block header, sized to the encoder's worst case: every
  // input, even an empty one, gets a complete stream, and the bound is never smaller than the
  // input, so the stored copy fits too.
  bool Deflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t& produced,
               uint32_t& checksum) {
    if (compression == Compression::Standard) {
      const size_t capacity = compressBound(static_cast<uLong>(size));
      out.resize(kBlockHeaderSize + capacity);
      return DeflateInto(zlib, data, size, out.data() + kBlockHeaderSize, capacity, produced,
                         checksum);
    }
    const size_t capacity = libdeflate_zlib_compress_bound(libdeflate, size);
    out.resize(kBlockHeaderSize + capacity);
    return LibdeflateInto(libdeflate, data, size, out.data() + kBlockHeaderSize, capacity, produced,
                          checksum);
  }

  const Compression compression;
  z_stream zlib{};
  bool zlibOpen = false;
  libdeflate_compressor* libdeflate = nullptr;
};

BlockEncoder::BlockEncoder(Compression compression) : compression_(compression) {}

BlockEncoder::~BlockEncoder() = default;

bool BlockEncoder::Encode(const uint8_t* data, size_t size, uint32_t type,
                          std::vector<uint8_t>& out) {
  bool made = false;
  try {
    made = MakeBlock(data, size, type, out);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  if (!made) std::vector<uint8_t>().swap(out);
  return made;
}

bool BlockEncoder::MakeBlock(const uint8_t* data, size_t size, uint32_t type,
                             std::vector<uint8_t>& out) {
  size_t payloadSize = size;
  uint32_t checksum = 0;
  if (type == kBlockZlib) {
    if (!state_) state_ = std::make_unique<State>(compression_);
    if (!state_->Ready()) {
      state_.reset();  // tried again with the next block
      return false;
    }
    if (!state_->Deflate(data, size, out, payloadSize, checksum)) return false;
  } else if (type == kBlockStored) {
    out.resize(kBlockHeaderSize + size);
    checksum = Adler32(data, size);
  } else {
    return false;  // a method this codec does not offer
  }
  PutLE32(out.data(), type);
  PutBE32(out.data() + 4, checksum);
  uint8_t* payload = out.data() + kBlockHeaderSize;
  // The checksum covers the input whatever the type, so only the type byte changes.
  if (type == kBlockStored || payloadSize > size) {
    PutLE32(out.data(), kBlockStored);
    if (size != 0) std::memcpy(payload, data, size);
    payloadSize = size;
  }
  out.resize(kBlockHeaderSize + payloadSize);
  return true;
}

bool CompressBlock(const uint8_t* data, size_t size, uint32_t type, std::vector<uint8_t>& out,
                   Compression compression) {
  BlockEncoder encoder(compression);
  return encoder.Encode(data, size, type, out);
}

}  // namespace qlx
