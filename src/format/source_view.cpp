// Source contents by offset: a read-only mapping of the whole file, or stream reads when the
// file cannot be mapped.
#include "format/source_view.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>

namespace qlx {
namespace {

// Pages copied from are dropped from this process's mapping after this many bytes, so the
// resident size stays small on sources of hundreds of MB; the file's pages stay cached.
constexpr uint64_t kReleaseEvery = 32ull << 20;
// Stream reads move at most this much per call.
constexpr size_t kReadChunk = 256 * 1024;

uint64_t StreamSize(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  // Not a regular file: ask the stream, and leave it where it was.
  const off_t was = ftello(file);
  if (was >= 0 && fseeko(file, 0, SEEK_END) == 0) {
    const off_t end = ftello(file);
    (void)fseeko(file, was, SEEK_SET);
    if (end >= 0) return static_cast<uint64_t>(end);
  }
  return std::numeric_limits<uint64_t>::max();  // unknown: short reads still fail
}

// A mapped file that another program shortens while we copy from it raises SIGBUS on the
// pages past its new end. The copy runs under a per-thread jump point, so such a read fails
// like a short read instead of ending the process; any other SIGBUS goes to the handler
// that was installed before ours.
// Volatile: the handler reads it, so the stores around the copy must not be elided.
thread_local sigjmp_buf* volatile tCopyGuard = nullptr;
struct sigaction gPreviousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (tCopyGuard != nullptr) siglongjmp(*tCopyGuard, 1);
  if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
    if (gPreviousBusAction.sa_sigaction != nullptr) gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBusAction.sa_handler == SIG_IGN) return;
  if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != nullptr) {
    gPreviousBusAction.sa_handler(signal);
    return;
  }
  std::signal(SIGBUS, SIG_DFL);
  std::raise(SIGBUS);
}

void InstallBusErrorGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gPreviousBusAction);
  });
}

// memcpy from the mapping; false when the pages are gone (the file was shortened).
bool GuardedCopy(uint8_t* out, const uint8_t* from, size_t length) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    tCopyGuard = nullptr;
    return false;
  }
  tCopyGuard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tCopyGuard = nullptr;
  return true;
}

}  // namespace

SourceView::SourceView(std::FILE* file) : file_(file) {
  size_ = StreamSize(file);
  if (size_ == 0 || size_ == std::numeric_limits<uint64_t>::max() ||
      size_ > std::numeric_limits<size_t>::max()) {
    return;
  }
  void* map = mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fileno(file), 0);
  if (map == MAP_FAILED) return;
  InstallBusErrorGuard();
  map_ = static_cast<const uint8_t*>(map);
  mapLength_ = static_cast<size_t>(size_);
}

SourceView::~SourceView() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), mapLength_);
}

bool SourceView::Read(uint64_t offset, size_t length, uint8_t* out) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length == 0) return true;
  if (map_ == nullptr) return ReadByStream(offset, length, out);
  if (!GuardedCopy(out, map_ + offset, length)) return false;
  copiedSinceRelease_ += length;
  if (copiedSinceRelease_ >= kReleaseEvery) {
    (void)madvise(const_cast<uint8_t*>(map_), mapLength_, MADV_DONTNEED);
    copiedSinceRelease_ = 0;
  }
  return true;
}

bool SourceView::ReadByStream(uint64_t offset, size_t length, uint8_t* out) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  while (length > 0) {
    const size_t step = std::min(length, kReadChunk);
    if (std::fread(out, 1, step, file_) != step) return false;
    out += step;
    length -= step;
  }
  return true;
}

}  // namespace qlx
