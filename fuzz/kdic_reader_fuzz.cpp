// Fuzz target of the KDic text reader (format 112). The first byte picks the options; the
// rest is the source. Each load is compared with a plain model of the format: lines of
// "keyword TAB definition", lines starting with TAB or without TAB skipped, an empty line
// fatal, and contents "`1`" keyword "`2`" definition, escaped.
#include <string>
#include <string_view>
#include <vector>

#include "source_fuzz_support.h"
#include "sources/reader_support.h"

namespace qlx::fuzz {
namespace {

template <class C>
struct Expected {
  SourceLoadResult result = SourceLoadResult::Ok;
  uint64_t position = 0;
  std::vector<std::basic_string<C>> keys;
  std::vector<std::basic_string<C>> contents;  // without the NUL unit
};

// What the reader must make of `text` (the 8-bit twin, or a UTF-16 text without U+FEFF).
template <class C>
Expected<C> Model(std::basic_string_view<C> text, int32_t codePage) {
  Expected<C> expected;
  const auto lines = TrimmedLines(text);
  const auto ends = LineEnds(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::basic_string_view<C> line = lines[i];
    if (line.empty()) {
      expected.result = SourceLoadResult::InvalidKeyword;
      return expected;
    }
    const size_t tab = line.find(C{'\t'});
    if (tab == 0 || tab == line.npos) continue;
    expected.keys.emplace_back(line.substr(0, tab));
    if (tab > kMaxKeywordUnits) {
      expected.result = SourceLoadResult::KeywordTooLong;
      return expected;
    }
    std::basic_string<C> raw = Units<C>("`1`");
    raw.append(line.substr(0, tab)).append(Units<C>("`2`")).append(line.substr(tab + 1));
    std::basic_string<C> content;
    AppendEscaped<C>(raw, codePage, content);
    expected.contents.push_back(content);
    expected.position = ends[i];
  }
  return expected;
}

template <class C>
void CheckAgainstModel(const LoadedSource<C>& loaded, std::span<const uint8_t> bytes) {
  const auto& job = loaded.job;
  QLX_FUZZ_CHECK(job.compact && !job.phonetic);
  if (bytes.empty()) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed);
    return;
  }
  QLX_FUZZ_CHECK(job.contentsInMemory);
  const std::basic_string<C> text = FileUnits<C>(bytes);
  if constexpr (sizeof(C) == 2) {
    if (text.find(char16_t{0xFEFF}) != text.npos) return;  // marks are the reader's own rule
  }
  const Expected<C> expected = Model<C>(text, job.codePage);
  QLX_FUZZ_CHECK(loaded.result == expected.result);
  QLX_FUZZ_CHECK(loaded.progress.position == expected.position);
  const auto& entries = job.store.entries;
  QLX_FUZZ_CHECK(entries.size() == expected.keys.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    QLX_FUZZ_CHECK(entries[i].key == expected.keys[i]);
    QLX_FUZZ_CHECK(entries[i].sortKey == MakeSortKey<C>(entries[i].key, job.codePage,
                                                        !job.keyCaseSensitive, job.stripKey));
    if (i < expected.contents.size()) {
      const std::span<const uint8_t> held = HeldContent(job.store, entries[i]);
      QLX_FUZZ_CHECK(SameBytes(held, ContentBytes<C>(expected.contents[i])));
      QLX_FUZZ_CHECK(entries[i].contentSize == held.size());
    }
  }
}

// Checks that hold for any UTF-16 source, byte-order marks included.
void CheckAnyWide(const LoadedSource<char16_t>& loaded) {
  for (const auto& entry : loaded.job.store.entries) {
    QLX_FUZZ_CHECK(!entry.key.empty() && entry.key.find(u'\t') == entry.key.npos);
    QLX_FUZZ_CHECK(entry.key.size() <= kMaxKeywordUnits ||
                   loaded.result == SourceLoadResult::KeywordTooLong);
    if (loaded.result == SourceLoadResult::Ok) {
      const std::span<const uint8_t> held = HeldContent(loaded.job.store, entry);
      QLX_FUZZ_CHECK(held.size() >= 8 && held.size() % 2 == 0);
      QLX_FUZZ_CHECK(entry.contentSize == held.size());
      QLX_FUZZ_CHECK(held[held.size() - 1] == 0 && held[held.size() - 2] == 0);
    }
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bits 0-3 code page, case and strip; bits 5-6 the mode: 0 both twins on the
// same text, 1 the UTF-16 twin on the raw bytes, 2 and 3 the 8-bit twin alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const LoadOptions options = OptionsFrom(bits, kFormatKDic);
  const std::span<const uint8_t> body = input.Rest();
  const unsigned mode = (bits >> 5) & 3;
  if (mode == 1) {
    LoadedSource<char16_t> wide;
    LoadSource(body, options, wide);
    CheckAgainstModel(wide, body);
    CheckAnyWide(wide);
    return 0;
  }
  LoadedSource<char> narrow;
  LoadSource(body, options, narrow);
  CheckAgainstModel(narrow, body);
  if (mode == 0) {
    LoadedSource<char16_t> wide;
    const std::vector<uint8_t> widened = Widen(body);
    LoadSource(widened, options, wide);
    CheckAgainstModel(wide, widened);
    const bool pairs = options.codePage == 936 || options.codePage == 950;
    CheckTwinsAgree(narrow, wide, IsAscii(body), IsAscii(body) || !pairs);
  }
  return 0;
}
