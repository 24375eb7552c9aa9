// Source contents by offset, read in batches: through an io_uring (raw system calls and the
// mapped queues), else one pread per request, else fseeko/fread on the stream.
#include "io/source_view.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace qlx {
namespace {

// Linux moves at most this much in one read (MAX_RW_COUNT); an SQE's length is 32-bit.
constexpr size_t kLongestRead = 0x7ffff000;
// Stream reads move at most this much per call.
constexpr size_t kStreamChunk = 256 * 1024;
// io_uring_enter may answer EAGAIN or EBUSY while the kernel is short of resources; it is
// asked again this many times before the ring is given up for pread.
constexpr int kBusyRetries = 100;

uint64_t StreamSize(std::FILE* file) {
  // Not a regular file: ask the stream, and leave it where it was.
  const off_t was = ftello(file);
  if (was >= 0 && fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    (void)fseeko(file, was, SEEK_SET);
    if (end >= 0) return static_cast<uint64_t>(end);
  }
  return std::numeric_limits<uint64_t>::max();  // unknown: short reads still fail
}

template <class T>
T LoadAcquire(const T* p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
void StoreRelease(T* p, T v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// Reads exactly `length` bytes at `offset`, resuming after short reads; false at end of file
// or on an error. `calls` counts the system calls.
bool PreadAll(int fd, uint64_t offset, size_t length, uint8_t* out, size_t maxPiece,
              uint64_t& calls) {
  while (length > 0) {
    ++calls;
    const ssize_t got = pread(fd, out, std::min(length, maxPiece), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    offset += static_cast<uint64_t>(got);
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// One read in the ring: a request, or the part of it that a piece before did not deliver.
struct Piece {
  uint64_t offset;
  uint8_t* out;
  size_t length;
  size_t request;  // index of the request it belongs to
};

}  // namespace

// The queues shared with the kernel: the application adds reads at the submission queue's
// tail and takes results from the completion queue's head; the kernel moves the other ends.
struct SourceView::Ring {
  int fd = -1;
  unsigned capacity = 0;  // reads in flight at most, so the completion queue never overflows
  void* sqMap = MAP_FAILED;
  size_t sqMapSize = 0;
  void* cqMap = MAP_FAILED;
  size_t cqMapSize = 0;
  io_uring_sqe* sqes = static_cast<io_uring_sqe*>(MAP_FAILED);
  size_t sqesSize = 0;
  unsigned* sqHead = nullptr;
  unsigned* sqTail = nullptr;
  unsigned sqMask = 0;
  unsigned* sqArray = nullptr;
  unsigned* cqHead = nullptr;
  unsigned* cqTail = nullptr;
  unsigned cqMask = 0;
  io_uring_cqe* cqes = nullptr;
  unsigned tail = 0;  // submission tail as far as this side has filled it

  ~Ring() {
    if (sqes != MAP_FAILED) munmap(sqes, sqesSize);
    if (cqMap != MAP_FAILED && cqMap != sqMap) munmap(cqMap, cqMapSize);
    if (sqMap != MAP_FAILED) munmap(sqMap, sqMapSize);
    if (fd >= 0) close(fd);
  }

  bool Map(const io_uring_params& p);
  bool ReadSupported() const;
  void Queue(int fileFd, const Piece& piece, size_t tag);
};

namespace {

void* MapQueue(int ringFd, size_t size, off_t which) {
  return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ringFd, which);
}

template <class T>
T* At(void* base, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + offset);
}

// A ring of `entries` reads, or null when the kernel has none to give (ENOSYS on kernels
// without io_uring, EPERM where it is forbidden, ENOMEM under a small locked-memory limit)
// or cannot read through one (kernels before 5.6).
std::unique_ptr<SourceView::Ring> OpenRing(unsigned entries) {
  io_uring_params params{};
  const long fd = syscall(__NR_io_uring_setup, entries, &params);
  if (fd < 0) return nullptr;
  std::unique_ptr<SourceView::Ring> ring(new (std::nothrow) SourceView::Ring);
  if (!ring) {
    close(static_cast<int>(fd));
    return nullptr;
  }
  ring->fd = static_cast<int>(fd);
  if (!ring->Map(params) || !ring->ReadSupported()) return nullptr;
  return ring;
}

}  // namespace

bool SourceView::Ring::Map(const io_uring_params& p) {
  sqMapSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  cqMapSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (single) sqMapSize = cqMapSize = std::max(sqMapSize, cqMapSize);
  sqMap = MapQueue(fd, sqMapSize, IORING_OFF_SQ_RING);
  if (sqMap == MAP_FAILED) return false;
  cqMap = single ? sqMap : MapQueue(fd, cqMapSize, IORING_OFF_CQ_RING);
  if (cqMap == MAP_FAILED) return false;
  sqesSize = p.sq_entries * sizeof(io_uring_sqe);
  sqes = static_cast<io_uring_sqe*>(MapQueue(fd, sqesSize, IORING_OFF_SQES));
  if (sqes == MAP_FAILED) return false;
  sqHead = At<unsigned>(sqMap, p.sq_off.head);
  sqTail = At<unsigned>(sqMap, p.sq_off.tail);
  sqMask = *At<unsigned>(sqMap, p.sq_off.ring_mask);
  sqArray = At<unsigned>(sqMap, p.sq_off.array);
  cqHead = At<unsigned>(cqMap, p.cq_off.head);
  cqTail = At<unsigned>(cqMap, p.cq_off.tail);
  cqMask = *At<unsigned>(cqMap, p.cq_off.ring_mask);
  cqes = At<io_uring_cqe>(cqMap, p.cq_off.cqes);
  tail = *sqTail;
  capacity = std::min(p.sq_entries, p.cq_entries);
  return capacity > 0;
}

// Asks the kernel which operations it knows; IORING_OP_READ came after the ring itself.
bool SourceView::Ring::ReadSupported() const {
  constexpr unsigned kOps = 256;
  std::vector<uint8_t> space(sizeof(io_uring_probe) + kOps * sizeof(io_uring_probe_op));
  auto* probe = reinterpret_cast<io_uring_probe*>(space.data());
  if (syscall(__NR_io_uring_register, fd, IORING_REGISTER_PROBE, probe, kOps) < 0) return false;
  return IORING_OP_READ <= probe->last_op &&
         (probe->ops[IORING_OP_READ].flags & IO_URING_OP_SUPPORTED) != 0;
}

// Fills the next submission entry with a read of `piece`; `tag` comes back with its result.
void SourceView::Ring::Queue(int fileFd, const Piece& piece, size_t tag) {
  const unsigned slot = tail & sqMask;
  io_uring_sqe& sqe = sqes[slot];
  std::memset(&sqe, 0, sizeof sqe);
  sqe.opcode = IORING_OP_READ;
  sqe.fd = fileFd;
  sqe.off = piece.offset;
  sqe.addr = reinterpret_cast<uint64_t>(piece.out);
  sqe.len = static_cast<uint32_t>(piece.length);
  sqe.user_data = tag;
  sqArray[slot] = slot;
  StoreRelease(sqTail, ++tail);
}

namespace {

// One batch through the ring. The pieces are queued in request order, as many at a time as
// the ring holds; each io_uring_enter submits what is queued and waits for all of it. A piece
// read short (the file was shortened, or the kernel stopped early) is queued again for the
// rest; one that ends at end of file fails its request; one the ring reports an error for is
// read again with pread, whose answer stands.
class RingBatch {
 public:
  RingBatch(SourceView::Ring& ring, int fd, size_t maxPiece, uint64_t& calls)
      : ring_(ring), fd_(fd), maxPiece_(maxPiece), calls_(calls) {}

  // Index of the first failing request, requests.size() when all were read, or kRingBroken
  // when the ring itself failed and the batch must be read another way.
  static constexpr size_t kRingBroken = std::numeric_limits<size_t>::max();

  size_t Run(std::span<const ReadRequest> requests) {
    failed_ = requests.size();
    Split(requests);
    size_t next = 0;
    while (next < pieces_.size() || inFlight_ > 0) {
      next = QueueFrom(next);
      if (inFlight_ == 0) continue;  // only pieces of requests after a failed one were left
      if (!Enter()) return kRingBroken;
      Reap();
    }
    return failed_;
  }

 private:
  void Split(std::span<const ReadRequest> requests) {
    pieces_.clear();
    for (size_t i = 0; i < requests.size(); ++i) {
      const ReadRequest& r = requests[i];
      for (size_t done = 0; done < r.length;) {
        const size_t step = std::min(r.length - done, maxPiece_);
        pieces_.push_back({r.offset + done, r.out + done, step, i});
        done += step;
      }
    }
  }

  // Queues pieces from `next` while the ring has room; pieces of requests after one that
  // already failed are not needed.
  size_t QueueFrom(size_t next) {
    for (; next < pieces_.size() && inFlight_ < ring_.capacity; ++next) {
      if (pieces_[next].request >= failed_) continue;
      ring_.Queue(fd_, pieces_[next], next);
      ++inFlight_;
    }
    return next;
  }

  // Submits what is queued and waits for every read in flight.
  bool Enter() {
    for (int busy = 0;;) {
      const unsigned queued = ring_.tail - LoadAcquire(ring_.sqHead);
      ++calls_;
      const long r = syscall(__NR_io_uring_enter, ring_.fd, queued, inFlight_,
                             IORING_ENTER_GETEVENTS, nullptr, 0);
      if (r >= 0) return true;
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EBUSY) && ++busy < kBusyRetries) continue;
      return false;
    }
  }

  void Reap() {
    unsigned head = *ring_.cqHead;
    const unsigned tail = LoadAcquire(ring_.cqTail);
    for (; head != tail; ++head) {
      const io_uring_cqe& cqe = ring_.cqes[head & ring_.cqMask];
      --inFlight_;
      Complete(static_cast<size_t>(cqe.user_data), cqe.res);
    }
    StoreRelease(ring_.cqHead, head);
  }

  void Complete(size_t tag, int32_t result) {
    const Piece piece = pieces_[tag];  // a copy: pieces_ may grow below
    if (result < 0) {
      if (!PreadAll(fd_, piece.offset, piece.length, piece.out, maxPiece_, calls_)) Fail(piece);
    } else if (result == 0) {
      Fail(piece);  // end of file before the range ended
    } else if (static_cast<size_t>(result) < piece.length) {
      const size_t got = static_cast<size_t>(result);
      pieces_.push_back({piece.offset + got, piece.out + got, piece.length - got, piece.request});
    }
  }

  void Fail(const Piece& piece) { failed_ = std::min(failed_, piece.request); }

  SourceView::Ring& ring_;
  int fd_;
  size_t maxPiece_;
  uint64_t& calls_;
  std::vector<Piece> pieces_;
  unsigned inFlight_ = 0;
  size_t failed_ = 0;
};

}  // namespace

SourceView::SourceView(std::FILE* file) : SourceView(file, SourceViewOptions{}) {}

SourceView::SourceView(std::FILE* file, const SourceViewOptions& options)
    : file_(file), options_(options) {
  options_.maxPieceSize = std::clamp<size_t>(options_.maxPieceSize, 1, kLongestRead);
  const int fd = fileno(file);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    size_ = StreamSize(file);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  method_ = SourceReadMethod::PositionalReads;
  if (options_.useRing && options_.ringEntries > 0) ring_ = OpenRing(options_.ringEntries);
  if (ring_) method_ = SourceReadMethod::Ring;
}

SourceView::~SourceView() = default;

bool SourceView::Read(uint64_t offset, size_t length, uint8_t* out) {
  const ReadRequest request{offset, length, out};
  return ReadMany(std::span<const ReadRequest>(&request, 1));
}

bool SourceView::ReadMany(std::span<const ReadRequest> requests, size_t* firstFailed) {
  // Requests after the first one out of range are not read: the answer is known.
  const size_t outside = FirstOutOfRange(requests);
  const std::span<const ReadRequest> inside = requests.first(outside);
  size_t failed = inside.size();
  switch (method_) {
    case SourceReadMethod::Ring: failed = ReadByRing(inside); break;
    case SourceReadMethod::PositionalReads: failed = ReadByPositional(inside); break;
    case SourceReadMethod::Stream: failed = ReadByStream(inside); break;
  }
  if (failed == inside.size()) failed = outside;
  if (failed == requests.size()) return true;
  if (firstFailed != nullptr) *firstFailed = failed;
  return false;
}

size_t SourceView::FirstOutOfRange(std::span<const ReadRequest> requests) const {
  for (size_t i = 0; i < requests.size(); ++i) {
    const ReadRequest& r = requests[i];
    if (r.offset > size_ || r.length > size_ - r.offset) return i;
  }
  return requests.size();
}

size_t SourceView::ReadByRing(std::span<const ReadRequest> requests) {
  const size_t failed = RingBatch(*ring_, fd_, options_.maxPieceSize, readCalls_).Run(requests);
  if (failed != RingBatch::kRingBroken) return failed;
  // The kernel refused the ring itself (never for valid arguments): read on without it.
  ring_.reset();
  method_ = SourceReadMethod::PositionalReads;
  return ReadByPositional(requests);
}

size_t SourceView::ReadByPositional(std::span<const ReadRequest> requests) {
  for (size_t i = 0; i < requests.size(); ++i) {
    const ReadRequest& r = requests[i];
    if (!PreadAll(fd_, r.offset, r.length, r.out, options_.maxPieceSize, readCalls_)) return i;
  }
  return requests.size();
}

size_t SourceView::ReadByStream(std::span<const ReadRequest> requests) {
  for (size_t i = 0; i < requests.size(); ++i) {
    const ReadRequest& r = requests[i];
    if (!StreamRead(r.offset, r.length, r.out)) return i;
  }
  return requests.size();
}

bool SourceView::StreamRead(uint64_t offset, size_t length, uint8_t* out) {
  if (length == 0) return true;
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  while (length > 0) {
    const size_t step = std::min(length, kStreamChunk);
    ++readCalls_;
    if (std::fread(out, 1, step, file_) != step) return false;
    out += step;
    length -= step;
  }
  return true;
}

}  // namespace qlx
