// Helpers of the source reader tests: the char and char16_t twins as a typed-test parameter,
// source files written in the twin's unit width, and a load through the front end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"
#include "sources/kdic_reader.h"
#include "sources/source_loader.h"
#include "sources/text_reader.h"
#include "support/temp_dir.h"

namespace qlx::test {

// ASCII text in the twin's code unit.
template <class C>
std::basic_string<C> Units(std::string_view ascii) {
  std::basic_string<C> out;
  for (const char c : ascii) out.push_back(static_cast<C>(static_cast<unsigned char>(c)));
  return out;
}

// File bytes of a text: bytes as they are (8-bit), UTF-16 little-endian pairs (char16_t).
template <class C>
std::vector<uint8_t> FileBytes(std::basic_string_view<C> text) {
  std::vector<uint8_t> out;
  for (const C unit : text) {
    const auto value = static_cast<std::make_unsigned_t<C>>(unit);
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    if constexpr (sizeof(C) == 2) out.push_back(static_cast<uint8_t>(value >> 8));
  }
  return out;
}
template <class C>
std::vector<uint8_t> FileBytesOf(std::string_view ascii) {
  return FileBytes<C>(Units<C>(ascii));
}

// The code page of a twin: UTF-16 for char16_t, UTF-8 for char.
template <class C>
constexpr int32_t kTwinCodePage = sizeof(C) == 2 ? 1200 : 65001;

// Content bytes the store holds in memory for one of its entries (none for a text source).
template <class C>
std::vector<uint8_t> HeldContent(const ZDBStore_T<C>& store, const ZDBRecord_T<C>& entry) {
  const std::span<const uint8_t> bytes = store.ContentOf(entry);
  return {bytes.begin(), bytes.end()};
}

// Content bytes of an in-memory entry as text of the twin's unit (NUL unit included).
template <class C>
std::basic_string<C> ContentText(const std::vector<uint8_t>& bytes) {
  std::basic_string<C> out;
  for (size_t i = 0; i + sizeof(C) <= bytes.size(); i += sizeof(C)) {
    unsigned value = bytes[i];
    if constexpr (sizeof(C) == 2) value |= unsigned{bytes[i + 1]} << 8;
    out.push_back(static_cast<C>(value));
  }
  return out;
}

// A build job whose source is `bytes`, written into `dir`, loaded through LoadDictSource.
template <class C>
struct LoadedSource {
  BuildJob_T<C> job;
  ConvertProgress progress;
  SourceLoadResult result = SourceLoadResult::Ok;
};

template <class C>
LoadedSource<C> LoadBytes(const TempDir& dir, const std::vector<uint8_t>& bytes, int32_t format,
                          int32_t codePage = kTwinCodePage<C>,
                          const ProgressCallbackFn& callback = {}) {
  LoadedSource<C> loaded;
  loaded.job.sourcePath = dir.File("source");
  loaded.job.sourceFormat = format;
  loaded.job.codePage = codePage;
  EXPECT_TRUE(WriteAllBytes(loaded.job.sourcePath, bytes));
  loaded.result = LoadDictSource(loaded.job, loaded.progress, callback);
  return loaded;
}

using Twins = ::testing::Types<char, char16_t>;

// A read-only stream made on the fly, for sources too big to write to disk or reads that
// fail: `head`, then `fillBytes` bytes repeating `pattern`, then `tail`; then either the end
// of the file or, with `failAtEnd`, a read error.
struct GeneratedStream {
  std::vector<uint8_t> head;
  uint64_t fillBytes = 0;
  std::vector<uint8_t> pattern;
  std::vector<uint8_t> tail;
  bool failAtEnd = false;
  uint64_t position = 0;

  [[nodiscard]] uint64_t Size() const { return head.size() + fillBytes + tail.size(); }

  // Opens the stream; the returned FILE must be closed before this object goes away.
  std::FILE* Open() {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
      return static_cast<GeneratedStream*>(cookie)->Read(buf, size);
    };
    return fopencookie(this, "rb", io);
  }

 private:
  std::vector<uint8_t> block_;

  ssize_t Read(char* buf, size_t size) {
    size_t done = 0;
    while (done < size && position < Size()) {
      if (position < head.size()) {
        buf[done++] = static_cast<char>(head[position++]);
      } else if (position < head.size() + fillBytes) {
        // Copies from a block of whole patterns, so gigabyte streams stay quick.
        if (block_.empty()) {
          while (block_.size() < 65536) block_.insert(block_.end(), pattern.begin(), pattern.end());
        }
        const uint64_t inFill = position - head.size();
        const size_t phase = static_cast<size_t>(inFill % pattern.size());
        const size_t run = static_cast<size_t>(
            std::min<uint64_t>({size - done, fillBytes - inFill, block_.size() - phase}));
        std::memcpy(buf + done, block_.data() + phase, run);
        done += run;
        position += run;
      } else {
        buf[done++] = static_cast<char>(tail[position++ - head.size() - fillBytes]);
      }
    }
    if (done == 0 && failAtEnd) return -1;
    return static_cast<ssize_t>(done);
  }
};

// Content text of a converting reader: the units, then the NUL unit.
template <class C>
std::basic_string<C> Stored(std::string_view ascii) {
  std::basic_string<C> text = Units<C>(ascii);
  text.push_back(C{0});
  return text;
}

// Runs `reader` (ReadTextSource, ReadKDicSource, ...) over `ascii` in the twin's width,
// followed by a read error. Returns the reader's result; `job` keeps what was read before.
template <class C, class Reader>
SourceLoadResult ReadUntilFailure(std::string_view ascii, Reader reader, BuildJob_T<C>& job) {
  GeneratedStream stream;
  stream.head = FileBytes<C>(Units<C>(ascii));
  stream.failAtEnd = true;
  std::FILE* file = stream.Open();
  if (file == nullptr) return SourceLoadResult::OpenFailed;
  job.codePage = kTwinCodePage<C>;
  ConvertProgress progress;
  const SourceLoadResult result = reader(job, file, progress, ProgressCallbackFn{});
  std::fclose(file);
  return result;
}

}  // namespace qlx::test
