// Loading a fuzz input as a dictionary source through the front end, and the comparison of
// the 8-bit twin's entries with the UTF-16 twin's entries of the same text.
#pragma once

#include <algorithm>
#include <span>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"
#include "fuzz_support.h"
#include "sources/source_loader.h"
#include "text/sort_key.h"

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

// Loads `bytes` from a memory stream with the front end that LoadDictSource uses after
// opening its file.
template <class C>
void LoadSource(std::span<const uint8_t> bytes, const LoadOptions& options,
                LoadedSource<C>& loaded) {
  const MemoryStream stream(bytes);
  QLX_FUZZ_CHECK(stream.get() != nullptr);
  BuildJob_T<C>& job = loaded.job;
  job.sourceFormat = options.format;
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : options.codePage;
  job.keyCaseSensitive = options.caseSensitive;
  job.stripKey = options.strip;
  loaded.result =
      LoadDictSourceFrom(job, stream.get(), loaded.progress, ProgressCallbackFn(NeverStop));
}

// True when every byte of `bytes` is below 0x80: such a text reads the same in the 8-bit
// twin and, widened, in the UTF-16 twin, sort keys included.
inline bool IsAscii(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes)
    if (b >= 0x80) return false;
  return true;
}

// The content bytes the store holds in memory for an entry, seen in place.
template <class C>
std::span<const uint8_t> HeldContent(const ZDBStore_T<C>& store, const ZDBRecord_T<C>& entry) {
  return store.ContentOf(entry);
}

// True when the bytes of `a` equal those of `b`.
inline bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::ranges::equal(a, b);
}

// The UTF-16 twin's load of a widened text must match the 8-bit twin's load of the text:
// the same result, failing position and entries, every offset and size doubled. Keys and
// contents are compared unit by unit when `sameTexts` (double-byte pairs of code pages 936
// and 950 exist only in the 8-bit twin), sort keys only when `sameSortKeys`.
inline void CheckTwinsAgree(const LoadedSource<char>& narrow, const LoadedSource<char16_t>& wide,
                            bool sameSortKeys, bool sameTexts = true) {
  QLX_FUZZ_CHECK(narrow.result == wide.result);
  QLX_FUZZ_CHECK(narrow.progress.position * 2 == wide.progress.position);
  QLX_FUZZ_CHECK(narrow.progress.total * 2 == wide.progress.total);
  const auto& a = narrow.job.store.entries;
  const auto& b = wide.job.store.entries;
  QLX_FUZZ_CHECK(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (sameTexts) QLX_FUZZ_CHECK(Units<char16_t>(a[i].key) == b[i].key);
    if (sameSortKeys) QLX_FUZZ_CHECK(Units<char16_t>(a[i].sortKey) == b[i].sortKey);
    QLX_FUZZ_CHECK(a[i].lineNumber == b[i].lineNumber);
    if (narrow.job.contentsInMemory) {
      if (sameTexts) {
        QLX_FUZZ_CHECK(SameBytes(Widen(HeldContent(narrow.job.store, a[i])),
                                 HeldContent(wide.job.store, b[i])));
      }
    } else {
      QLX_FUZZ_CHECK(uint64_t{a[i].contentSize} * 2 == b[i].contentSize);
      QLX_FUZZ_CHECK(a[i].sourceOffset * 2 == b[i].sourceOffset);
    }
  }
}

// The escaping that the KDic and SugarDict contents get, written out plainly: LF and
// backslash-n give "<br>", the four HTML characters entity references, a backslash with any
// other unit drops both, a backslash at the end ends the text. With code page 936 or 950
// (8-bit only) a double-byte pair is copied whole.
template <class C>
void AppendEscaped(std::basic_string_view<C> text, int32_t codePage, std::basic_string<C>& out) {
  static constexpr std::string_view kBreak = "<br>";
  for (size_t i = 0; i < text.size() && text[i] != C{0}; ++i) {
    const C unit = text[i];
    if constexpr (sizeof(C) == 1) {
      if (i + 1 < text.size() && IsDoubleBytePair(codePage, static_cast<uint8_t>(unit),
                                                  static_cast<uint8_t>(text[i + 1]))) {
        out.push_back(unit);
        out.push_back(text[++i]);
        continue;
      }
    }
    switch (unit) {
      case C{'\n'}: out += Units<C>(kBreak); break;
      case C{'"'}: out += Units<C>("&quot;"); break;
      case C{'&'}: out += Units<C>("&amp;"); break;
      case C{'<'}: out += Units<C>("&lt;"); break;
      case C{'>'}: out += Units<C>("&gt;"); break;
      case C{'\\'}:
        if (i + 1 >= text.size() || text[i + 1] == C{0}) return;
        if (text[++i] == C{'n'}) out += Units<C>(kBreak);
        break;
      default: out.push_back(unit);
    }
  }
}

// The content bytes an entry must hold: the text's units and one NUL unit.
template <class C>
std::vector<uint8_t> ContentBytes(std::basic_string<C> text) {
  text.push_back(C{0});
  return UnitBytes<C>(text);
}

// Byte offset in a text just after each line of TrimmedLines.
template <class C>
std::vector<uint64_t> LineEnds(std::basic_string_view<C> text) {
  std::vector<uint64_t> ends;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(C{'\n'}, start);
    end = end == text.npos ? text.size() : end + 1;
    ends.push_back(uint64_t{end} * sizeof(C));
    start = end;
  }
  return ends;
}

}  // namespace qlx::fuzz
