// Fuzz target of the settings file. The first byte picks how the rest becomes the file: as
// raw bytes, or as UTF-8 text written out as UTF-16LE with a byte-order mark. A file that
// does not load must leave the values untouched; one that loads must save and load again to
// the same values, and saving those gives the same bytes again.
#include <string>
#include <vector>

#include "common/utf.h"
#include "fuzz_support.h"
#include "settings/settings_file.h"

namespace qlx::fuzz {
namespace {

bool SameValues(const SettingsValues& a, const SettingsValues& b) {
  return a.inputFile == b.inputFile && a.outputFile == b.outputFile && a.dataDir == b.dataDir &&
         a.styleFile == b.styleFile && a.sourceFormat == b.sourceFormat &&
         a.encoding == b.encoding && a.keyCaseSensitive == b.keyCaseSensitive &&
         a.rightToLeftText == b.rightToLeftText && a.stripKey == b.stripKey && a.title == b.title &&
         a.description == b.description && a.buildDataOnly == b.buildDataOnly &&
         a.indexBlockSize == b.indexBlockSize && a.recordBlockSize == b.recordBlockSize;
}

// Values unlike any a file gives, to see that a failed load changes nothing.
SettingsValues Sentinel() {
  SettingsValues values;
  values.inputFile = u"sentinel input";
  values.encoding = u"BIG5";
  values.keyCaseSensitive = 7;
  values.recordBlockSize = -3;
  return values;
}

bool IsListItem(const ListItem* items, size_t count, const std::u16string& text) {
  for (size_t i = 0; i < count; ++i)
    if (text == items[i].text) return true;
  return false;
}

void CheckLoaded(const SettingsValues& values) {
  size_t count = 0;
  const ListItem* formats = SourceFormatItems(count);
  QLX_FUZZ_CHECK(IsListItem(formats, count, values.sourceFormat));
  const ListItem* encodings = EncodingItems(count);
  QLX_FUZZ_CHECK(IsListItem(encodings, count, values.encoding) || values.encoding == u"BIG5");
  QLX_FUZZ_CHECK(values.buildDataOnly == 0 || values.buildDataOnly == 1);
}

std::vector<uint8_t> FileBytesOf(uint8_t bits, std::span<const uint8_t> body) {
  if (!(bits & 1)) return {body.begin(), body.end()};
  const std::u16string text =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  const std::vector<uint8_t> units = UnitBytes<char16_t>(text);
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

}  // namespace
}  // namespace qlx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const ScratchFile file(FileBytesOf(bits, input.Rest()));
  QLX_FUZZ_CHECK(file.ok());

  SettingsValues loaded = Sentinel();
  if (!LoadSettings(file.path(), loaded)) {
    QLX_FUZZ_CHECK(SameValues(loaded, Sentinel()));
    return 0;
  }
  CheckLoaded(loaded);

  const ScratchPath saved;
  QLX_FUZZ_CHECK(SaveSettings(saved.path(), loaded));
  const std::vector<uint8_t> bytes = ReadFileBytes(saved.path());
  QLX_FUZZ_CHECK(bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[0] == 0xFF &&
                 bytes[1] == 0xFE);

  SettingsValues again = Sentinel();
  QLX_FUZZ_CHECK(LoadSettings(saved.path(), again));
  QLX_FUZZ_CHECK(SameValues(again, loaded));

  const ScratchPath savedAgain;
  QLX_FUZZ_CHECK(SaveSettings(savedAgain.path(), again));
  QLX_FUZZ_CHECK(ReadFileBytes(savedAgain.path()) == bytes);
  return 0;
}
