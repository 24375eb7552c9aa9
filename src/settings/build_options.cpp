// The table of the build's options, the two lists in both orders, and the build request made
// from the options' values.
#include "settings/build_options.h"

#include <algorithm>
#include <array>

#include "common/utf.h"
#include "format/build_job.h"

namespace qlx {
namespace {

constexpr ListItem kSourceFormats[] = {
    {kFormatQuollaHtml, u"Quolla(Html)", "quolla-html"},
    {kFormatQuollaCompact, u"Quolla(Compact HTML)", "quolla-compact"},
    {kFormatSugarDict, u"SugarDict", "sugardict"},
    {kFormatSugarDictPhonetic, u"SugarDict with phonetic", "sugardict-phonetic"},
    {kFormatKDic, u"KDic text (No phonetic)", "kdic"},
};
constexpr ListItem kEncodings[] = {
    {kEncodingGbk, u"GBK", "gbk"},
    {kEncodingBig5, u"BIG5", "big5"},
    {kEncodingUtf8, u"UTF-8(Unicode)", "utf-8"},
    {kEncodingUtf16, u"UTF-16(Unicode)", "utf-16"},
};

constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

constexpr bool ShownBefore(const ListItem& a, const ListItem& b) {
  const std::u16string_view x(a.text), y(b.text);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (FoldAscii(x[i]) != FoldAscii(y[i])) return FoldAscii(x[i]) < FoldAscii(y[i]);
  return x.size() < y.size();
}

template <size_t N>
constexpr std::array<ListItem, N> InDisplayOrder(const ListItem (&items)[N]) {
  std::array<ListItem, N> sorted{};
  std::copy(std::begin(items), std::end(items), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), ShownBefore);
  return sorted;
}

constexpr std::array kSourceFormatsShown = InDisplayOrder(kSourceFormats);
constexpr std::array kEncodingsShown = InDisplayOrder(kEncodings);

using V = SettingsValues;
constexpr BuildOption Text(const char16_t* attribute, const char* option, std::u16string V::*field,
                           const char16_t* initial = u"") {
  return {attribute, option, OptionKind::Text, field, nullptr, initial, 0, {}, {}};
}
constexpr BuildOption List(const char16_t* attribute, const char* option, std::u16string V::*field,
                           const char16_t* initial, std::span<const ListItem> items,
                           std::span<const ListItem> names) {
  return {attribute, option, OptionKind::List, field, nullptr, initial, 0, items, names};
}
constexpr BuildOption Number(const char16_t* attribute, const char* option, OptionKind kind,
                             int32_t V::*field, int32_t initial) {
  return {attribute, option, kind, nullptr, field, nullptr, initial, {}, {}};
}

constexpr BuildOption kOptions[] = {
    Text(u"InputFile", "source", &V::inputFile),
    Text(u"OutputFile", "target", &V::outputFile),
    Text(u"DataDir", "data", &V::dataDir),
    Text(u"StyleFile", "style", &V::styleFile),
    List(u"SourceFormat", "format", &V::sourceFormat, u"Quolla(Compact HTML)", kSourceFormatsShown,
         kSourceFormats),
    List(u"Encoding", "encoding", &V::encoding, u"GBK", kEncodingsShown, kEncodings),
    Number(u"KeyCaseSensitive", "key-case-sensitive", OptionKind::Check, &V::keyCaseSensitive, 0),
    Number(u"RightToLeftText", "right-to-left", OptionKind::Check, &V::rightToLeftText, 0),
    Number(u"StripKey", "strip-key", OptionKind::Check, &V::stripKey, 1),
    Text(u"Title", "title", &V::title, u"Title (No HTML code allowed)"),
    Text(u"Description", "description", &V::description,
         u"<font size=5 color=red>Paste the description of this product in HTML source code "
         u"format here</font>"),
    Number(u"BuildDataOnly", "data-only", OptionKind::Flag, &V::buildDataOnly, 0),
    Number(u"IndexBlockSize", "index-block", OptionKind::Number, &V::indexBlockSize, 32),
    Number(u"RecordBlockSize", "record-block", OptionKind::Number, &V::recordBlockSize, 64),
};

}  // namespace

SettingsValues::SettingsValues() {
  for (const BuildOption& option : kOptions) {
    if (option.text != nullptr) this->*option.text = option.textDefault;
    if (option.number != nullptr) this->*option.number = option.numberDefault;
  }
}

std::span<const BuildOption> BuildOptions() { return kOptions; }

std::span<const ListItem> SourceFormatNames() { return kSourceFormats; }
std::span<const ListItem> EncodingNames() { return kEncodings; }

const ListItem* SourceFormatItems(size_t& count) {
  count = kSourceFormatsShown.size();
  return kSourceFormatsShown.data();
}

const ListItem* EncodingItems(size_t& count) {
  count = kEncodingsShown.size();
  return kEncodingsShown.data();
}

const ListItem* MatchListItem(const ListItem* items, size_t count, std::u16string_view value) {
  for (size_t i = 0; i < count; ++i) {
    const std::u16string_view text(items[i].text);
    if (text.size() < value.size()) continue;
    size_t k = 0;
    while (k < value.size() && FoldAscii(text[k]) == FoldAscii(value[k])) ++k;
    if (k == value.size()) return &items[i];
  }
  return nullptr;
}

BuildRequest ToBuildRequest(const SettingsValues& v, int32_t sourceFormat, int32_t encodingItem,
                            unsigned threads) {
  BuildRequest r;
  r.sourcePath = Utf16ToUtf8(v.inputFile);
  r.targetPath = Utf16ToUtf8(v.outputFile);
  r.dataDir = Utf16ToUtf8(v.dataDir);
  r.styleFile = Utf16ToUtf8(v.styleFile);
  r.title = v.title;
  r.description = v.description;
  r.sourceFormat = sourceFormat;
  r.encodingItem = encodingItem;
  r.keyCaseSensitive = v.keyCaseSensitive != 0;
  r.rightToLeft = v.rightToLeftText != 0;
  r.stripKey = v.stripKey != 0;
  r.buildDataOnly = v.buildDataOnly != 0;
  r.indexBlockK = static_cast<uint32_t>(v.indexBlockSize);
  r.recordBlockK = static_cast<uint32_t>(v.recordBlockSize);
  r.threads = threads;
  return r;
}

}  // namespace qlx
