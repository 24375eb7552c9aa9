// Read access to an open source file by offset, for gathering contents that were left in the
// source. Reads come in batches (one record block's contents): through an io_uring a batch
// costs one or a few system calls, not one per content, and nothing of the file is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace qlx {

// Copy `length` bytes of the file from `offset` to `out`.
struct ReadRequest {
  uint64_t offset = 0;
  size_t length = 0;
  uint8_t* out = nullptr;
};

// How a view reads: a ring of queued reads (io_uring), one pread per request when no ring
// can be set up (no kernel support, not permitted), or fseeko/fread on a stream that has no
// file descriptor or is not a regular file.
enum class SourceReadMethod { Ring, PositionalReads, Stream };

struct SourceViewOptions {
  bool useRing = true;                    // false: pread per request even where a ring would work
  unsigned ringEntries = 256;             // reads in flight at once
  size_t maxPieceSize = size_t{1} << 30;  // longest single read; longer requests are split
};

class SourceView {
 public:
  // Takes the file's size now and picks the read method. `file` stays open and owned by
  // the caller; its stream position is used only by the Stream method.
  explicit SourceView(std::FILE* file);
  SourceView(std::FILE* file, const SourceViewOptions& options);
  ~SourceView();
  SourceView(const SourceView&) = delete;
  SourceView& operator=(const SourceView&) = delete;

  // Performs every request. False when any request's range does not lie within the size
  // taken at the start (an empty range must still start within it), or the file delivers
  // fewer bytes (shortened meanwhile) or fails; `firstFailed`, when given, is then set to the
  // index of the first failing request in `requests`' order. The destinations of failing
  // requests, and of requests after the first failing one, hold unspecified bytes.
  [[nodiscard]] bool ReadMany(std::span<const ReadRequest> requests, size_t* firstFailed = nullptr);
  // A batch of one.
  [[nodiscard]] bool Read(uint64_t offset, size_t length, uint8_t* out);

  [[nodiscard]] uint64_t size() const { return size_; }
  [[nodiscard]] SourceReadMethod method() const { return method_; }
  // System calls made to read so far (io_uring_enter, pread or fread calls).
  [[nodiscard]] uint64_t readCalls() const { return readCalls_; }

  struct Ring;  // the io_uring (source_view.cpp)

 private:
  size_t FirstOutOfRange(std::span<const ReadRequest> requests) const;
  size_t ReadByRing(std::span<const ReadRequest> requests);
  size_t ReadByPositional(std::span<const ReadRequest> requests);
  size_t ReadByStream(std::span<const ReadRequest> requests);
  bool StreamRead(uint64_t offset, size_t length, uint8_t* out);

  std::FILE* file_;
  int fd_ = -1;
  uint64_t size_ = 0;
  SourceViewOptions options_;
  SourceReadMethod method_ = SourceReadMethod::Stream;
  std::unique_ptr<Ring> ring_;
  uint64_t readCalls_ = 0;
};

}  // namespace qlx
