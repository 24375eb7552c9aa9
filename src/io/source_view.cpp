// Source contents by offset, read in batches: through an io_uring, else one pread per
// request, else fseeko/fread on the stream.
#include "io/source_view.h"

#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

namespace qlx {
namespace {

// Linux moves at most this much in one read (MAX_RW_COUNT); an SQE's length is 32-bit.
constexpr size_t kLongestRead = 0x7ffff000;
// Stream reads move at most this much per call.
constexpr size_t kStreamChunk = 256 * 1024;
// Submitting may be answered EAGAIN or EBUSY while the kernel is short of resources; it is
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

// The ring: reads are queued as submission entries, their results come back as completion
// entries tagged with the piece they belong to.
struct SourceView::Ring {
  io_uring uring{};
  bool open = false;
  unsigned capacity = 0;  // reads in flight at most, so the completion queue never overflows

  ~Ring() {
    if (open) io_uring_queue_exit(&uring);
  }

  // Asks the kernel which operations it knows; IORING_OP_READ came after the ring itself.
  bool ReadSupported() {
    io_uring_probe* probe = io_uring_get_probe_ring(&uring);
    if (probe == nullptr) return false;
    const bool supported = io_uring_opcode_supported(probe, IORING_OP_READ) != 0;
    io_uring_free_probe(probe);
    return supported;
  }

  // Fills the next submission entry with a read of `piece`; `tag` comes back with its result.
  // False when the submission queue is full, which the capacity rules out.
  bool Queue(int fileFd, const Piece& piece, size_t tag) {
    io_uring_sqe* sqe = io_uring_get_sqe(&uring);
    if (sqe == nullptr) return false;
    io_uring_prep_read(sqe, fileFd, piece.out, static_cast<unsigned>(piece.length), piece.offset);
    io_uring_sqe_set_data64(sqe, tag);
    return true;
  }
};

namespace {

// A ring of `entries` reads, or null when the kernel has none to give (ENOSYS on kernels
// without io_uring, EPERM where it is forbidden, ENOMEM under a small locked-memory limit,
// EINVAL for more entries than it allows) or cannot read through one (kernels before 5.6).
std::unique_ptr<SourceView::Ring> OpenRing(unsigned entries) {
  std::unique_ptr<SourceView::Ring> ring(new (std::nothrow) SourceView::Ring);
  if (!ring) return nullptr;
  io_uring_params params{};
  if (io_uring_queue_init_params(entries, &ring->uring, &params) < 0) return nullptr;
  ring->open = true;
  ring->capacity = std::min(params.sq_entries, params.cq_entries);
  if (ring->capacity == 0 || !ring->ReadSupported()) return nullptr;
  return ring;
}

// One batch through the ring. The pieces are queued in request order, as many at a time as
// the ring holds; each submission hands over what is queued and waits for all of it. A piece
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
      if (!QueueFrom(next)) return kRingBroken;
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

  // Queues pieces from `next` on while the ring has room, and moves `next` past them;
  // pieces of requests after one that already failed are not needed.
  bool QueueFrom(size_t& next) {
    for (; next < pieces_.size() && inFlight_ < ring_.capacity; ++next) {
      if (pieces_[next].request >= failed_) continue;
      if (!ring_.Queue(fd_, pieces_[next], next)) return false;
      ++inFlight_;
    }
    return true;
  }

  // Submits what is queued and waits for every read in flight: one io_uring_enter.
  bool Enter() {
    for (int busy = 0;;) {
      ++calls_;
      const int r = io_uring_submit_and_wait(&ring_.uring, inFlight_);
      if (r >= 0) return true;
      if (r == -EINTR) continue;
      if ((r == -EAGAIN || r == -EBUSY) && ++busy < kBusyRetries) continue;
      return false;
    }
  }

  void Reap() {
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_.uring, head, cqe) {
      ++seen;
      --inFlight_;
      Complete(static_cast<size_t>(io_uring_cqe_get_data64(cqe)), cqe->res);
    }
    io_uring_cq_advance(&ring_.uring, seen);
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
