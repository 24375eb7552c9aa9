// Loading a fuzz input as a dictionary source through the front end, and the comparison of
// the 8-bit twin's entries with the UTF-16 twin's entries of the same text.
#pragma once

#include <span>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"
#include "fuzz_support.h"
#include "sources/source_loader.h"

namespace qlx::fuzz {

template <class C>
struct LoadedSource {
  BuildJob_T<C> job;
  ConvertProgress progress;
  SourceLoadResult result = SourceLoadResult::Ok;
};

struct LoadOptions {
  int32_t format = kFormatQuollaHtml;
  int32_t codePage = 65001;  // replaced by 1200 for the UTF-16 twin
  bool caseSensitive = false;
  bool strip = false;
};

// The options of the reader targets from one byte: bits 0-1 code page, bit 2 case, bit 3 strip.
inline LoadOptions OptionsFrom(uint8_t bits, int32_t format) {
  LoadOptions options;
  options.format = format;
  options.codePage = PickCodePage(bits);
  options.caseSensitive = (bits & 4) != 0;
  options.strip = (bits & 8) != 0;
  return options;
}

inline bool NeverStop(const ConvertProgress&) { return false; }

// Writes `bytes` to a scratch file and loads it with LoadDictSource.
template <class C>
void LoadSource(std::span<const uint8_t> bytes, const LoadOptions& options,
                LoadedSource<C>& loaded) {
  const ScratchFile file(bytes);
  QLX_FUZZ_CHECK(file.ok());
  BuildJob_T<C>& job = loaded.job;
  job.sourcePath = file.path();
  job.sourceFormat = options.format;
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : options.codePage;
  job.keyCaseSensitive = options.caseSensitive;
  job.stripKey = options.strip;
  loaded.result = LoadDictSource(job, loaded.progress, ProgressCallbackFn(NeverStop));
}

// True when every byte of `bytes` is below 0x80: such a text reads the same in the 8-bit
// twin and, widened, in the UTF-16 twin, sort keys included.
inline bool IsAscii(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes)
    if (b >= 0x80) return false;
  return true;
}

// The UTF-16 twin's load of a widened text must match the 8-bit twin's load of the text:
// the same result, failing position and entries, every offset and size doubled. Contents
// held in memory are compared unit by unit; sort keys only when `sameSortKeys`.
inline void CheckTwinsAgree(const LoadedSource<char>& narrow, const LoadedSource<char16_t>& wide,
                            bool sameSortKeys) {
  QLX_FUZZ_CHECK(narrow.result == wide.result);
  QLX_FUZZ_CHECK(narrow.progress.position * 2 == wide.progress.position);
  QLX_FUZZ_CHECK(narrow.progress.total * 2 == wide.progress.total);
  const auto& a = narrow.job.store.entries;
  const auto& b = wide.job.store.entries;
  QLX_FUZZ_CHECK(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    QLX_FUZZ_CHECK(Units<char16_t>(a[i].key) == b[i].key);
    if (sameSortKeys) QLX_FUZZ_CHECK(Units<char16_t>(a[i].sortKey) == b[i].sortKey);
    QLX_FUZZ_CHECK(a[i].lineNumber == b[i].lineNumber);
    QLX_FUZZ_CHECK(uint64_t{a[i].contentSize} * 2 == b[i].contentSize);
    QLX_FUZZ_CHECK(a[i].content.size() * 2 == b[i].content.size());
    if (narrow.job.contentsInMemory) {
      QLX_FUZZ_CHECK(Widen(a[i].content) == b[i].content);
    } else {
      QLX_FUZZ_CHECK(a[i].sourceOffset * 2 == b[i].sourceOffset);
    }
  }
}

}  // namespace qlx::fuzz
