// dictzip and gzip reading. The gzip header (RFC 1952): ID1 ID2 (1F 8B), CM (8, deflate),
// FLG, MTIME (4), XFL, OS; then, by FLG, the extra field (FEXTRA: a little-endian 16-bit
// length XLEN and XLEN bytes of subfields SI1 SI2 LEN DATA), the file name (FNAME) and the
// comment (FCOMMENT), each ending at a NUL, and a 16-bit header CRC (FHCRC). dictzip's RA
// subfield data: VER (1), CHLEN (the chunk length), CHCNT (the chunk count) and CHCNT
// compressed chunk sizes, all 16-bit little-endian. The chunks follow the header back to back.
#include "io/dictzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/byte_order.h"

namespace qlx {
namespace {

constexpr uint8_t kId1 = 0x1F;
constexpr uint8_t kId2 = 0x8B;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;
constexpr size_t kFixedHeaderSize = 10;
constexpr size_t kSubfieldHeaderSize = 4;  // SI1, SI2, LEN
constexpr size_t kRaFixedSize = 6;         // VER, CHLEN, CHCNT
constexpr uint16_t kRaVersion = 1;
constexpr uint64_t kTrailerSize = 8;  // CRC-32 and ISIZE

// A plain gzip file is inflated into memory up to this many bytes, else into a temporary file.
constexpr size_t kInMemoryLimit = size_t{16} << 20;
// Input and output pieces of the whole-file inflation.
constexpr size_t kPieceSize = size_t{256} << 10;
constexpr size_t kOutputPieceSize = size_t{64} << 10;
// Chunks kept inflated: a record that crosses a chunk boundary, and the next record after it,
// find both.
constexpr size_t kCachedChunks = 2;
constexpr uint64_t kNoChunk = ~uint64_t{0};

// All `length` bytes at `offset`, or false.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// An unlinked file in TMPDIR (else /tmp) for the inflated copy; -1 when none can be made.
int MakeUnlinkedFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  const int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file removed at once.
  std::string name = base + "/qlx-dz-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

// The parsed header: where the deflate data starts and, for dictzip, the chunk table.
struct GzipHeader {
  uint64_t dataStart = 0;
  bool hasRa = false;
  uint32_t chunkLength = 0;
  std::vector<uint16_t> chunkSizes;
};

// Reads the RA subfield's data. False when it is not a well-formed version 1 table.
bool ParseRa(const uint8_t* data, size_t length, GzipHeader& header) {
  if (length < kRaFixedSize || GetLE16(data) != kRaVersion) return false;
  const uint16_t chunkLength = GetLE16(data + 2);
  const uint16_t chunkCount = GetLE16(data + 4);
  if (length != kRaFixedSize + size_t{2} * chunkCount) return false;
  if (chunkLength == 0 && chunkCount != 0) return false;
  header.hasRa = true;
  header.chunkLength = chunkLength;
  header.chunkSizes.resize(chunkCount);
  for (size_t i = 0; i < chunkCount; ++i) {
    header.chunkSizes[i] = GetLE16(data + kRaFixedSize + 2 * i);
    // A chunk holds at least the bytes that close its deflate block.
    if (header.chunkSizes[i] == 0) return false;
  }
  return true;
}

// The subfields of the extra field; the first RA subfield is the chunk table.
DictZipStatus ParseExtra(const std::vector<uint8_t>& extra, GzipHeader& header) {
  size_t at = 0;
  while (extra.size() - at >= kSubfieldHeaderSize) {
    const uint8_t* p = extra.data() + at;
    const size_t length = GetLE16(p + 2);
    if (length > extra.size() - at - kSubfieldHeaderSize) return DictZipStatus::BadHeader;
    if (p[0] == 'R' && p[1] == 'A' && !header.hasRa &&
        !ParseRa(p + kSubfieldHeaderSize, length, header)) {
      return DictZipStatus::BadHeader;
    }
    at += kSubfieldHeaderSize + length;
  }
  return DictZipStatus::Ok;
}

// Moves `at` past the NUL that ends a header string. False when the file ends first.
bool SkipString(int fd, uint64_t fileSize, uint64_t& at) {
  std::array<uint8_t, 4096> piece{};
  while (at < fileSize) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), fileSize - at));
    if (!ReadAt(fd, at, piece.data(), length)) return false;
    const void* nul = std::memchr(piece.data(), 0, length);
    if (nul != nullptr) {
      at += static_cast<const uint8_t*>(nul) - piece.data() + 1;
      return true;
    }
    at += length;
  }
  return false;
}

DictZipStatus ParseHeader(int fd, uint64_t fileSize, GzipHeader& header) {
  std::array<uint8_t, kFixedHeaderSize> fixed{};
  if (fileSize < 2) return DictZipStatus::NotGzip;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(fileSize, kFixedHeaderSize));
  if (!ReadAt(fd, 0, fixed.data(), head)) return DictZipStatus::OpenFailed;
  if (fixed[0] != kId1 || fixed[1] != kId2) return DictZipStatus::NotGzip;
  if (head < kFixedHeaderSize) return DictZipStatus::BadHeader;
  const uint8_t flags = fixed[3];
  if (fixed[2] != kMethodDeflate || (flags & kFlagsReserved) != 0) return DictZipStatus::BadHeader;
  uint64_t at = kFixedHeaderSize;
  if ((flags & kFlagExtra) != 0) {
    uint8_t lengthBytes[2];
    if (fileSize - at < 2 || !ReadAt(fd, at, lengthBytes, 2)) return DictZipStatus::BadHeader;
    const size_t extraLength = GetLE16(lengthBytes);
    at += 2;
    if (fileSize - at < extraLength) return DictZipStatus::BadHeader;
    std::vector<uint8_t> extra(extraLength);
    if (!ReadAt(fd, at, extra.data(), extraLength)) return DictZipStatus::OpenFailed;
    at += extraLength;
    const DictZipStatus status = ParseExtra(extra, header);
    if (status != DictZipStatus::Ok) return status;
  }
  if ((flags & kFlagName) != 0 && !SkipString(fd, fileSize, at)) return DictZipStatus::BadHeader;
  if ((flags & kFlagComment) != 0 && !SkipString(fd, fileSize, at)) return DictZipStatus::BadHeader;
  if ((flags & kFlagHeaderCrc) != 0) {
    if (fileSize - at < 2) return DictZipStatus::BadHeader;
    at += 2;
  }
  header.dataStart = at;
  // Every chunk must lie in the file (at most 32,765 sizes of 16 bits: no overflow).
  uint64_t compressed = 0;
  for (const uint16_t size : header.chunkSizes) compressed += size;
  if (compressed > fileSize - at) return DictZipStatus::BadHeader;
  return DictZipStatus::Ok;
}

struct CachedChunk {
  uint64_t index = kNoChunk;
  uint64_t lastUse = 0;
  std::vector<uint8_t> bytes;
};

}  // namespace

struct DictZipRanges::State {
  int fd = -1;
  uint64_t fileSize = 0;
  uint64_t size = 0;
  bool chunked = false;

  // dictzip: the file offset where each chunk starts, and one past the last.
  uint32_t chunkLength = 0;
  std::vector<uint64_t> chunkStarts;
  z_stream raw{};
  bool rawReady = false;
  std::array<CachedChunk, kCachedChunks> cache;
  uint64_t uses = 0;
  std::vector<uint8_t> compressed;

  // Plain gzip: the inflated data in memory, or in an unlinked file.
  std::string memory;
  int tempFd = -1;

  ~State() {
    if (rawReady) inflateEnd(&raw);
    if (fd >= 0) ::close(fd);
    if (tempFd >= 0) ::close(tempFd);
  }

  [[nodiscard]] uint64_t ChunkCount() const { return chunkStarts.size() - 1; }

  // Inflates chunk `index` into `out`. False unless it inflates to its length: the chunk
  // length, or for the last chunk at most that.
  bool InflateChunk(uint64_t index, std::vector<uint8_t>& out) {
    const uint64_t start = chunkStarts[index];
    const size_t length = static_cast<size_t>(chunkStarts[index + 1] - start);
    compressed.resize(length);
    if (!ReadAt(fd, start, compressed.data(), length)) return false;
    if (inflateReset(&raw) != Z_OK) return false;
    // One byte of room more than a chunk may hold shows a chunk that inflates too long.
    out.resize(size_t{chunkLength} + 1);
    raw.next_in = compressed.data();
    raw.avail_in = static_cast<uInt>(length);
    raw.next_out = out.data();
    raw.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&raw, Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return false;
    const size_t produced = out.size() - raw.avail_out;
    out.resize(produced);
    if (produced > chunkLength || (result == Z_OK && raw.avail_in != 0)) return false;
    return index + 1 == ChunkCount() || produced == chunkLength;
  }

  // The inflated chunk `index`, from the cache or inflated now; nullptr when it fails.
  const std::vector<uint8_t>* Chunk(uint64_t index) {
    CachedChunk* oldest = &cache[0];
    for (CachedChunk& slot : cache) {
      if (slot.index == index) {
        slot.lastUse = ++uses;
        return &slot.bytes;
      }
      if (slot.lastUse < oldest->lastUse) oldest = &slot;
    }
    oldest->index = kNoChunk;
    if (!InflateChunk(index, oldest->bytes)) return nullptr;
    oldest->index = index;
    oldest->lastUse = ++uses;
    return &oldest->bytes;
  }

  DictZipStatus OpenChunks(const GzipHeader& header) {
    if (inflateInit2(&raw, -MAX_WBITS) != Z_OK) return DictZipStatus::OpenFailed;
    rawReady = true;
    chunked = true;
    chunkLength = header.chunkLength;
    chunkStarts.reserve(header.chunkSizes.size() + 1);
    chunkStarts.push_back(header.dataStart);
    for (const uint16_t chunkSize : header.chunkSizes)
      chunkStarts.push_back(chunkStarts.back() + chunkSize);
    if (ChunkCount() == 0) return DictZipStatus::Ok;
    // The data's size: whole chunks, then what the last one inflates to.
    const std::vector<uint8_t>* last = Chunk(ChunkCount() - 1);
    if (last == nullptr) return DictZipStatus::BadData;
    size = (ChunkCount() - 1) * chunkLength + last->size();
    // The member's trailer ends the file: CRC-32, then the size modulo 2^32 (little-endian).
    // The chunks carry no checksum of their own; a size that disagrees shows a damaged file.
    uint8_t trailerSize[4];
    if (fileSize - chunkStarts.back() < kTrailerSize ||
        !ReadAt(fd, fileSize - 4, trailerSize, sizeof trailerSize) ||
        GetLE32(trailerSize) != static_cast<uint32_t>(size)) {
      return DictZipStatus::BadData;
    }
    return DictZipStatus::Ok;
  }

  // Keeps `piece` of the inflated data: in memory until the limit, then in the temporary
  // file (with what memory held so far).
  DictZipStatus Keep(const uint8_t* piece, size_t length) {
    size += length;
    if (tempFd < 0 && memory.size() + length <= kInMemoryLimit) {
      memory.append(reinterpret_cast<const char*>(piece), length);
      return DictZipStatus::Ok;
    }
    if (tempFd < 0) {
      tempFd = MakeUnlinkedFile();
      if (tempFd < 0 ||
          !WriteAll(tempFd, reinterpret_cast<const uint8_t*>(memory.data()), memory.size())) {
        return DictZipStatus::NoTempSpace;
      }
      std::string().swap(memory);
    }
    return WriteAll(tempFd, piece, length) ? DictZipStatus::Ok : DictZipStatus::NoTempSpace;
  }

  // Inflates the gzip members from the start of the file. Bytes after a member that do not
  // start another member are ignored, as gzip itself ignores them.
  DictZipStatus InflateWhole() {
    z_stream stream{};
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK) return DictZipStatus::OpenFailed;
    // No larger than the file needs; the output in pieces of 64 KiB.
    std::vector<uint8_t> input(static_cast<size_t>(std::min<uint64_t>(kPieceSize, fileSize)));
    std::vector<uint8_t> output(kOutputPieceSize);
    uint64_t readAt = 0;  // file offset of the next input piece
    DictZipStatus status = DictZipStatus::Ok;
    bool done = false;
    while (!done && status == DictZipStatus::Ok) {
      if (stream.avail_in == 0) {
        if (readAt >= fileSize) {
          status = DictZipStatus::BadData;  // the member is cut short
          break;
        }
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(input.size(), fileSize - readAt));
        if (!ReadAt(fd, readAt, input.data(), length)) {
          status = DictZipStatus::OpenFailed;
          break;
        }
        readAt += length;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(length);
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) {
        status = DictZipStatus::BadData;
        break;
      }
      status = Keep(output.data(), output.size() - stream.avail_out);
      if (result == Z_STREAM_END && status == DictZipStatus::Ok) {
        const uint64_t next = readAt - stream.avail_in;
        uint8_t magic[2] = {0, 0};
        done = fileSize - next < 2 || !ReadAt(fd, next, magic, 2) || magic[0] != kId1 ||
               magic[1] != kId2;
        if (!done && inflateReset(&stream) != Z_OK) status = DictZipStatus::BadData;
      }
    }
    inflateEnd(&stream);
    return status;
  }

  bool ReadChunks(uint64_t offset, uint64_t length, std::string& out) {
    out.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < length) {
      const uint64_t at = offset + done;
      const std::vector<uint8_t>* chunk = Chunk(at / chunkLength);
      if (chunk == nullptr) return false;
      const size_t within = static_cast<size_t>(at % chunkLength);
      if (within >= chunk->size()) return false;
      const size_t take = std::min<size_t>(chunk->size() - within, length - done);
      std::memcpy(out.data() + done, chunk->data() + within, take);
      done += take;
    }
    return true;
  }
};

const char* DictZipStatusText(DictZipStatus status) {
  switch (status) {
    case DictZipStatus::Ok: return "";
    case DictZipStatus::OpenFailed: return "Cannot read ";
    case DictZipStatus::NotGzip: return "Not a gzip file: ";
    case DictZipStatus::BadHeader: return "Damaged gzip or dictzip header in ";
    case DictZipStatus::BadData: return "Damaged compressed data in ";
    case DictZipStatus::NoTempSpace: return "No room for the inflated copy of ";
  }
  return "";
}

DictZipRanges::DictZipRanges() = default;
DictZipRanges::~DictZipRanges() = default;

DictZipStatus DictZipRanges::Open(const std::string& path) {
  state_.reset();
  try {
    auto state = std::make_unique<State>();
    state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (state->fd < 0) return DictZipStatus::OpenFailed;
    struct stat info {};
    if (::fstat(state->fd, &info) != 0 || !S_ISREG(info.st_mode)) return DictZipStatus::OpenFailed;
    state->fileSize = static_cast<uint64_t>(info.st_size);
    GzipHeader header;
    DictZipStatus status = ParseHeader(state->fd, state->fileSize, header);
    if (status != DictZipStatus::Ok) return status;
    status = header.hasRa ? state->OpenChunks(header) : state->InflateWhole();
    if (status != DictZipStatus::Ok) return status;
    state_ = std::move(state);
    return DictZipStatus::Ok;
  } catch (const std::bad_alloc&) {
    return DictZipStatus::OpenFailed;
  }
}

bool DictZipRanges::Read(uint64_t offset, uint64_t length, std::string& out) {
  State* s = state_.get();
  if (s == nullptr || offset > s->size || length > s->size - offset) return false;
  try {
    if (s->chunked) return s->ReadChunks(offset, length, out);
    if (s->tempFd < 0) {
      out.assign(s->memory, static_cast<size_t>(offset), static_cast<size_t>(length));
      return true;
    }
    out.resize(static_cast<size_t>(length));
    return ReadAt(s->tempFd, offset, out.data(), static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint64_t DictZipRanges::size() const { return state_ ? state_->size : 0; }
bool DictZipRanges::chunked() const { return state_ && state_->chunked; }

}  // namespace qlx
