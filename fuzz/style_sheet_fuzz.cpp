// Fuzz target of the style sheet loader, both code unit widths. The first byte picks the
// mode; the rest is the style file. Each load is compared with a plain model of the file
// (groups of number, begin and end lines up to the first empty number line), and a loaded
// style sheet must load again unchanged from its own normalised text.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "sources/style_sheet.h"

namespace qlx::fuzz {
namespace {

// Digits only, decimal value 1 to 255, leading zeros allowed.
template <class C>
bool IsNumberLine(std::basic_string_view<C> line) {
  if (line.empty()) return false;
  unsigned value = 0;
  for (const C unit : line) {
    if (unit < C{'0'} || unit > C{'9'}) return false;
    value = value * 10 + static_cast<unsigned>(unit - C{'0'});
    if (value > 255) return false;
  }
  return value >= 1;
}

template <class C>
bool Model(std::basic_string_view<C> text, std::basic_string<C>& sheet) {
  const auto lines = TrimmedLines(text);
  size_t next = 0;
  const auto read = [&]() {
    return next < lines.size() ? lines[next++] : std::basic_string_view<C>{};
  };
  while (next < lines.size()) {
    const auto number = read();
    if (number.empty()) break;
    if (!IsNumberLine(number)) return false;
    for (const auto line : {number, read(), read()}) sheet.append(line).push_back(C{'\n'});
  }
  return true;
}

template <class C>
bool Load(std::span<const uint8_t> bytes, std::basic_string<C>& sheet) {
  const MemoryStream stream(bytes);
  QLX_FUZZ_CHECK(stream.get() != nullptr);
  return LoadStyleSheetFrom<C>(stream.get(), sheet);
}

// A loaded sheet is made of groups of three LF-ended lines, each group led by a number line,
// and loads again as itself.
template <class C>
void CheckLoadedSheet(const std::basic_string<C>& sheet) {
  const auto lines = TrimmedLines<C>(sheet);
  QLX_FUZZ_CHECK(sheet.empty() || sheet.back() == C{'\n'});
  QLX_FUZZ_CHECK(lines.size() % 3 == 0);
  for (size_t i = 0; i < lines.size(); i += 3) QLX_FUZZ_CHECK(IsNumberLine(lines[i]));
  std::basic_string<C> again;
  QLX_FUZZ_CHECK(Load<C>(UnitBytes<C>(sheet), again));
  QLX_FUZZ_CHECK(again == sheet);
}

template <class C>
bool LoadAndCheck(std::span<const uint8_t> bytes, std::basic_string<C>& sheet) {
  const bool ok = Load<C>(bytes, sheet);
  const std::basic_string<C> text = FileUnits<C>(bytes);
  bool modelled = true;
  if constexpr (sizeof(C) == 2) modelled = text.find(char16_t{0xFEFF}) == text.npos;
  if (modelled) {
    std::basic_string<C> expected;
    QLX_FUZZ_CHECK(ok == Model<C>(text, expected));
    if (ok) QLX_FUZZ_CHECK(sheet == expected);
  }
  if (ok) CheckLoadedSheet(sheet);
  return ok;
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bits 0-1 the mode: 0 both widths on the same text (each byte one unit), 1 the
// UTF-16 loader on the raw bytes, 2 and 3 the 8-bit loader alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  Input input(data, size);
  const unsigned mode = input.Byte() & 3;
  const std::span<const uint8_t> body = input.Rest();
  if (mode == 1) {
    std::u16string sheet;
    LoadAndCheck<char16_t>(body, sheet);
    return 0;
  }
  std::string narrow;
  const bool narrowOk = LoadAndCheck<char>(body, narrow);
  if (mode == 0) {
    std::u16string wide;
    const bool wideOk = LoadAndCheck<char16_t>(Widen(body), wide);
    QLX_FUZZ_CHECK(narrowOk == wideOk);
    if (narrowOk) QLX_FUZZ_CHECK(wide == Units<char16_t>(narrow));
  }
  return 0;
}
