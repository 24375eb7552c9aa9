// Fuzz target of the SugarDict reader (formats 105 and 110). The first byte picks the
// options; the rest is the source. Each load is compared with a plain model of the format:
// lines of "keyword SP phonetic SP definition", "_" a blank and "^" a line break, the first
// empty line ends the source, a line without a blank is malformed.
#include <string>
#include <string_view>
#include <vector>

#include "source_fuzz_support.h"
#include "sources/reader_support.h"

namespace qlx::fuzz {
namespace {

// The phonetic table as (from, to) pairs; the first pair whose first member matches wins.
constexpr std::string_view kPhoneticPairs = "OCaBEEAQQWTTSFZVNNXAeZUJuuiiII'5``M7g^B\\EPuU";

template <class C>
bool IsPairAt(std::basic_string_view<C> text, size_t i, int32_t codePage) {
  if constexpr (sizeof(C) == 1) {
    return i + 1 < text.size() && IsDoubleBytePair(codePage, static_cast<uint8_t>(text[i]),
                                                   static_cast<uint8_t>(text[i + 1]));
  } else {
    return false;
  }
}

// "_" to blank and "^" to LF; double-byte pairs (8-bit, 936 and 950) pass unchanged.
template <class C>
std::basic_string<C> Translate(std::basic_string_view<C> field, int32_t codePage, bool keyOnly) {
  std::basic_string<C> out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (IsPairAt(field, i, codePage)) {
      out.push_back(field[i]);
      out.push_back(field[++i]);
    } else if (field[i] == C{'_'}) {
      out.push_back(C{' '});
    } else if (field[i] == C{'^'} && !keyOnly) {
      out.push_back(C{'\n'});
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

template <class C>
std::basic_string<C> Phonetic(std::basic_string_view<C> field, int32_t codePage) {
  std::basic_string<C> out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (IsPairAt(field, i, codePage)) {
      out.push_back(field[i]);
      out.push_back(field[++i]);
      continue;
    }
    C unit = field[i];
    for (size_t p = 0; p + 1 < kPhoneticPairs.size(); p += 2) {
      if (unit == C(static_cast<unsigned char>(kPhoneticPairs[p]))) {
        unit = C(static_cast<unsigned char>(kPhoneticPairs[p + 1]));
        break;
      }
    }
    out.push_back(unit);
  }
  return out;
}

template <class C>
void AppendField(char marker, std::basic_string_view<C> field, int32_t codePage,
                 std::basic_string<C>& content) {
  content.push_back(C{'`'});
  content.push_back(C(marker));
  content.push_back(C{'`'});
  AppendEscaped<C>(Translate(field, codePage, false), codePage, content);
}

template <class C>
struct Expected {
  SourceLoadResult result = SourceLoadResult::Ok;
  std::vector<std::basic_string<C>> keys;
  std::vector<std::basic_string<C>> contents;  // without the NUL unit
};

// What the reader must make of `text` (the 8-bit twin, or a UTF-16 text without U+FEFF).
template <class C>
Expected<C> Model(std::basic_string_view<C> text, int32_t codePage, bool phonetic) {
  Expected<C> expected;
  for (const std::basic_string_view<C> line : TrimmedLines(text)) {
    if (line.empty()) break;
    const size_t blank = line.find(C{' '});
    if (blank == line.npos) {
      expected.result = SourceLoadResult::MalformedLine;
      break;
    }
    const auto keyword = line.substr(0, blank);
    expected.keys.push_back(Translate(keyword, codePage, true));
    if (keyword.size() > kMaxKeywordUnits) {
      expected.result = SourceLoadResult::KeywordTooLong;
      break;
    }
    std::basic_string<C> content;
    AppendField<C>('1', keyword, codePage, content);
    const size_t second = line.find(C{' '}, blank + 1);
    if (second != line.npos) {
      const auto field = line.substr(blank + 1, second - blank - 1);
      if (!field.empty()) {
        const auto converted = phonetic ? Phonetic(field, codePage) : std::basic_string<C>(field);
        AppendField<C>('3', converted, codePage, content);
      }
      AppendField<C>('2', line.substr(second + 1), codePage, content);
    }
    expected.contents.push_back(content);
  }
  return expected;
}

template <class C>
void CheckAgainstModel(const LoadedSource<C>& loaded, std::span<const uint8_t> bytes) {
  const auto& job = loaded.job;
  QLX_FUZZ_CHECK(job.compact && job.phonetic == (job.sourceFormat == kFormatSugarDictPhonetic));
  if (bytes.empty()) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed);
    return;
  }
  QLX_FUZZ_CHECK(job.contentsInMemory);
  const std::basic_string<C> text = FileUnits<C>(bytes);
  if constexpr (sizeof(C) == 2) {
    if (text.find(char16_t{0xFEFF}) != text.npos) return;  // marks are the reader's own rule
  }
  const Expected<C> expected = Model<C>(text, job.codePage, job.phonetic);
  QLX_FUZZ_CHECK(loaded.result == expected.result);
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
    QLX_FUZZ_CHECK(entry.key.find(u'_') == entry.key.npos);
    if (loaded.result == SourceLoadResult::Ok) {
      const std::span<const uint8_t> held = HeldContent(loaded.job.store, entry);
      QLX_FUZZ_CHECK(held.size() >= 8 && held.size() % 2 == 0);
      QLX_FUZZ_CHECK(entry.contentSize == held.size());
      QLX_FUZZ_CHECK(held[0] == '`' && held[2] == '1' && held[4] == '`');
    }
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bits 0-3 code page, case and strip; bit 4 format 110 (else 105); bits 5-6 the
// mode: 0 both twins on the same text, 1 the UTF-16 twin on the raw bytes, 2 and 3 the 8-bit
// twin alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const LoadOptions options =
      OptionsFrom(bits, (bits & 16) ? kFormatSugarDictPhonetic : kFormatSugarDict);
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
