// Fuzz target of the Quolla text reader (formats 106 and 107). The first byte picks the
// options; the rest is the source. Every load is checked against the format's rules: each
// entry's keyword line, content and terminator line lie where its offsets say, the entries
// cover the whole source, and a failure points at the empty line that caused it.
#include <cstdio>
#include <string>
#include <string_view>

#include "source_fuzz_support.h"
#include "sources/text_reader.h"
#include "text/sort_key.h"

namespace qlx::fuzz {
namespace {

// Length of the terminator line at the start of `rest`: "</>" CR LF, "</>" LF, or "</>"
// ending the text; 0 when `rest` does not start with one.
template <class C>
size_t TerminatorLength(std::basic_string_view<C> rest) {
  if (rest.size() < 3 || rest[0] != C{'<'} || rest[1] != C{'/'} || rest[2] != C{'>'}) return 0;
  if (rest.size() == 3) return 3;
  if (rest[3] == C{'\n'}) return 4;
  if (rest.size() >= 5 && rest[3] == C{'\r'} && rest[4] == C{'\n'}) return 5;
  return 0;
}

template <class C>
bool HasLineEndOrNul(std::basic_string_view<C> text) {
  for (const C unit : text)
    if (unit == C{'\r'} || unit == C{'\n'} || unit == C{0}) return true;
  return false;
}

// The checks that hold for any source. `text` is the file as code units, `fileBytes` its size.
template <class C>
void CheckLoad(const LoadedSource<C>& loaded, std::basic_string_view<C> text, size_t fileBytes) {
  constexpr uint64_t unit = sizeof(C);
  const auto& job = loaded.job;
  const auto& entries = job.store.entries;
  QLX_FUZZ_CHECK(loaded.progress.total == fileBytes);
  QLX_FUZZ_CHECK(!job.contentsInMemory && !job.phonetic);
  QLX_FUZZ_CHECK(job.compact == (job.sourceFormat == kFormatQuollaCompact));
  if (fileBytes == 0) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed && entries.empty());
    return;
  }
  QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::Ok ||
                 loaded.result == SourceLoadResult::InvalidKeyword);
  const bool hasNul = text.find(C{0}) != text.npos;
  size_t lineStart = 0;  // where the next keyword line must begin
  if constexpr (sizeof(C) == 2) {
    if (!text.empty() && text[0] == char16_t{0xFEFF}) lineStart = 1;
  }
  QLX_FUZZ_CHECK(loaded.job.store.contents.empty() && loaded.job.store.filePaths.empty());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZDBRecord_T<C>& e = entries[i];
    QLX_FUZZ_CHECK(e.contentSize >= unit && e.contentSize % unit == 0);
    QLX_FUZZ_CHECK(e.sourceOffset % unit == 0);
    QLX_FUZZ_CHECK(!HasLineEndOrNul<C>(e.key));
    // Only a first keyword line that holds nothing but U+FEFF gives an empty key: the line
    // is tested for being empty before the mark is removed.
    QLX_FUZZ_CHECK(!e.key.empty() || (i == 0 && lineStart == 1));
    QLX_FUZZ_CHECK(e.sortKey ==
                   MakeSortKey<C>(e.key, job.codePage, !job.keyCaseSensitive, job.stripKey));
    QLX_FUZZ_CHECK(i == 0 ? e.lineNumber == 1 : e.lineNumber > entries[i - 1].lineNumber);
    const size_t offset = e.sourceOffset / unit;
    const size_t length = e.contentSize / unit - 1;
    QLX_FUZZ_CHECK(offset <= text.size() && length <= text.size() - offset);
    if (hasNul) continue;  // a NUL unit cuts what the reader measures of a line

    // The keyword line runs from lineStart to the content; the key is its text before CR/LF.
    QLX_FUZZ_CHECK(offset > lineStart || (e.key.empty() && offset == text.size()));
    QLX_FUZZ_CHECK(offset == text.size() || text[offset - 1] == C{'\n'});
    const auto keyLine = text.substr(lineStart, offset - lineStart);
    QLX_FUZZ_CHECK(keyLine.substr(0, e.key.size()) == e.key);
    QLX_FUZZ_CHECK(keyLine.size() == e.key.size() || keyLine[e.key.size()] == C{'\r'} ||
                   keyLine[e.key.size()] == C{'\n'});

    // The content holds whole lines, none of them a terminator line.
    const auto content = text.substr(offset, length);
    size_t lines = 0;
    for (size_t at = 0; at < content.size(); ++lines) {
      size_t end = content.find(C{'\n'}, at);
      end = end == content.npos ? content.size() : end + 1;
      QLX_FUZZ_CHECK(TerminatorLength(content.substr(at, end - at)) != end - at);
      at = end;
    }
    QLX_FUZZ_CHECK(content.empty() || content.back() == C{'\n'} || offset + length == text.size());

    // A terminator line follows, or the source ends.
    const auto rest = text.substr(offset + length);
    const size_t terminator = TerminatorLength(rest);
    QLX_FUZZ_CHECK(rest.empty() || terminator != 0);
    if (i + 1 < entries.size())
      QLX_FUZZ_CHECK(entries[i + 1].lineNumber == e.lineNumber + static_cast<int32_t>(lines) + 2);
    lineStart = offset + length + terminator;
  }
  if (hasNul) return;
  if (loaded.result == SourceLoadResult::Ok) {
    // The entries cover the whole source, but for a last line without LF whose text is
    // empty: the source ends where the next keyword would be.
    const auto rest = text.substr(lineStart);
    QLX_FUZZ_CHECK(rest.empty() || (rest[0] == C{'\r'} && rest.find(C{'\n'}) == rest.npos));
  } else {
    // The failure points at the empty keyword line right after the last entry.
    const uint64_t position = loaded.progress.position;
    QLX_FUZZ_CHECK(position % unit == 0);
    const size_t at = position / unit;
    QLX_FUZZ_CHECK(at == (entries.empty() ? 0 : lineStart));
    QLX_FUZZ_CHECK(at < text.size() && (text[at] == C{'\r'} || text[at] == C{'\n'}));
  }
}

template <class C>
void LoadAndCheck(std::span<const uint8_t> bytes, const LoadOptions& options,
                  LoadedSource<C>& loaded) {
  LoadSource(bytes, options, loaded);
  const std::basic_string<C> text = FileUnits<C>(bytes);
  CheckLoad<C>(loaded, text, bytes.size());
}

// The reader called straight on a memory stream must give what the front end gives.
void CheckMemoryStream(std::span<const uint8_t> bytes, const LoadOptions& options,
                       const LoadedSource<char>& fromFile) {
  if (bytes.empty()) return;
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  QLX_FUZZ_CHECK(stream != nullptr);
  BuildJob_T<char> job;
  job.sourceFormat = options.format;
  job.codePage = options.codePage;
  job.keyCaseSensitive = options.caseSensitive;
  job.stripKey = options.strip;
  ConvertProgress progress;
  const SourceLoadResult result =
      ReadTextSource(job, stream, progress, ProgressCallbackFn(NeverStop));
  std::fclose(stream);
  QLX_FUZZ_CHECK(result == fromFile.result);
  QLX_FUZZ_CHECK(progress.position == fromFile.progress.position);
  const auto& a = job.store.entries;
  const auto& b = fromFile.job.store.entries;
  QLX_FUZZ_CHECK(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    QLX_FUZZ_CHECK(a[i].key == b[i].key && a[i].sortKey == b[i].sortKey);
    QLX_FUZZ_CHECK(a[i].sourceOffset == b[i].sourceOffset);
    QLX_FUZZ_CHECK(a[i].contentSize == b[i].contentSize);
    QLX_FUZZ_CHECK(a[i].lineNumber == b[i].lineNumber);
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bits 0-3 code page, case and strip; bit 4 format 107 (else 106); bits 5-6 the
// mode: 0 both twins on the same text, 1 the UTF-16 twin on the raw bytes, 2 the 8-bit twin
// through the front end and straight through the reader, 3 the 8-bit twin alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const LoadOptions options =
      OptionsFrom(bits, (bits & 16) ? kFormatQuollaHtml : kFormatQuollaCompact);
  const std::span<const uint8_t> body = input.Rest();
  switch ((bits >> 5) & 3) {
    case 0: {
      LoadedSource<char> narrow;
      LoadAndCheck<char>(body, options, narrow);
      LoadedSource<char16_t> wide;
      const std::vector<uint8_t> widened = Widen(body);
      LoadAndCheck<char16_t>(widened, options, wide);
      CheckTwinsAgree(narrow, wide, IsAscii(body));
      break;
    }
    case 1: {
      LoadedSource<char16_t> wide;
      LoadAndCheck<char16_t>(body, options, wide);
      break;
    }
    case 2: {
      LoadedSource<char> narrow;
      LoadAndCheck<char>(body, options, narrow);
      CheckMemoryStream(body, options, narrow);
      break;
    }
    default: {
      LoadedSource<char> narrow;
      LoadAndCheck<char>(body, options, narrow);
      break;
    }
  }
  return 0;
}
