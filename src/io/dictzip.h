// Random access to the decompressed bytes of a .dz file. A dictzip file is one gzip member
// whose header's extra field holds the subfield "RA": the data was deflated in chunks of one
// length, each flushed so that it inflates on its own, and the subfield lists every chunk's
// compressed size. A range is read by inflating only the chunks it spans. A gzip file without
// "RA" is inflated once, from its start, into memory or (when large) an unlinked temporary
// file, and ranges are read from there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qlx {

enum class DictZipStatus {
  Ok,
  OpenFailed,   // the file cannot be opened or read
  NotGzip,      // it does not start with the gzip magic bytes
  BadHeader,    // the gzip header or its RA subfield is damaged or does not fit the file
  BadData,      // the compressed data does not inflate as its header says
  NoTempSpace,  // the inflated copy of a large plain gzip file cannot be written
};

// What a status says of the file, to be followed by its name: "Not a gzip file: ", ...
// Ok gives "".
[[nodiscard]] const char* DictZipStatusText(DictZipStatus status);

class DictZipRanges {
 public:
  DictZipRanges();
  ~DictZipRanges();
  DictZipRanges(const DictZipRanges&) = delete;
  DictZipRanges& operator=(const DictZipRanges&) = delete;

  // Opens `path` and checks its gzip header. A dictzip file's chunk table is checked against
  // the file's size and its last chunk inflated to learn the data's size; a plain gzip file is
  // inflated whole here. Anything but Ok leaves the object closed.
  [[nodiscard]] DictZipStatus Open(const std::string& path);

  // Replaces `out` with the `length` decompressed bytes at `offset`. False when the range
  // runs past the data or a chunk it spans does not inflate to its length. The last two
  // chunks inflated are kept, so neighbouring ranges cost one inflation. One thread at a time.
  [[nodiscard]] bool Read(uint64_t offset, uint64_t length, std::string& out);

  // Size of the decompressed data; 0 when not open.
  [[nodiscard]] uint64_t size() const;
  // True when the file is read by its chunks (it has a valid RA subfield).
  [[nodiscard]] bool chunked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qlx
