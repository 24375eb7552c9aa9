// The table of the build's options, the two lists in both orders, and the build request made
// from the options' values.
#include "settings/build_options.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/utf.h"
#include "sources/source_formats.h"

namespace qlx {
namespace {

// Folds only the ASCII capitals A to Z to lower case by adding 32. Every other unit, including
// non-ASCII letters, is compared as it stands.
constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Compares two texts unit by unit after folding, and the smaller folded unit at the first
// difference wins. When one text is a prefix of the other, the shorter comes first. For example,
// "abc" sorts before "ABD" because c is below d, and "ab" sorts before "abc".
constexpr bool ShownBefore(const ListItem& a, const ListItem& b) {
  const std::u16string_view x(a.text), y(b.text);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (FoldAscii(x[i]) != FoldAscii(y[i])) return FoldAscii(x[i]) < FoldAscii(y[i]);
  return x.size() < y.size();
}

// The list items of the table's rows, in the table's order (qlxbuild's order).
std::vector<ListItem> FormatItemsOfTable() {
  // Makes one item per table row, in table order, with no filtering.
  std::vector<ListItem> items;
  for (const SourceFormatRow& row : SourceFormats())
    items.push_back({row.code, row.listText, row.name});
  return items;
}

std::vector<ListItem> EncodingItemsOfTable() {
  std::vector<ListItem> items;
  // Rows with a null text are skipped, so this list can be shorter than the table. An item's
  // position then need not equal its row's position.
  for (const EncodingRow& row : Encodings())
    if (row.text != nullptr) items.push_back({row.code, row.text, row.name});
  return items;
}

// The display order: the first `sortedCount` items sorted by text without regard to case,
// then the others as they come (items added later go after the ones a stored list index
// may already name).
std::vector<ListItem> InDisplayOrder(std::vector<ListItem> items, size_t sortedCount) {
  // Clamping keeps the sort range inside the vector when it has fewer items than asked for. For
  // example, 3 items with a count of 5 sorts all 3.
  sortedCount = std::min(sortedCount, items.size());
  // A stable sort keeps items whose folded texts compare equal in table order.
  std::stable_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(sortedCount),
                   ShownBefore);
  return items;
}

// The five formats of the Quolla family come first in the dialog's list, sorted.
constexpr size_t kSortedFormats = 5;

// Each list is built once, on first use, and kept for the program's life. The plain lists keep
// table order, and the Shown lists keep display order.
const std::vector<ListItem>& FormatNames() {
  static const std::vector<ListItem> items = FormatItemsOfTable();
  return items;
}
const std::vector<ListItem>& EncodingNameItems() {
  static const std::vector<ListItem> items = EncodingItemsOfTable();
  return items;
}
const std::vector<ListItem>& FormatsShown() {
  // Only the first kSortedFormats rows are sorted, and the rows after them stay in table order
  // behind them.
  static const std::vector<ListItem> items = InDisplayOrder(FormatItemsOfTable(), kSortedFormats);
  return items;
}
const std::vector<ListItem>& EncodingsShown() {
  // The count is the list's full length, so every encoding item is sorted.
  static const std::vector<ListItem> items =
      InDisplayOrder(EncodingItemsOfTable(), EncodingItemsOfTable().size());
  return items;
}

using V = SettingsValues;
// Text and List options set only the text member pointer and text default, leaving the number
// pointer null and its default zero. Number sets the opposite pair. The constructor below and the
// settings writer tell the two apart by which pointer is non-null.
constexpr BuildOption Text(const char16_t* attribute, const char* option, std::u16string V::*field,
                           const char16_t* initial = u"") {
  return {attribute, option, OptionKind::Text, field, nullptr, initial, 0};
}
constexpr BuildOption List(const char16_t* attribute, const char* option, std::u16string V::*field,
                           const char16_t* initial) {
  return {attribute, option, OptionKind::List, field, nullptr, initial, 0};
}
// Serves the Check, Flag and Number kinds alike; the kind alone decides how a stored value is read
// back.
constexpr BuildOption Number(const char16_t* attribute, const char* option, OptionKind kind,
                             int32_t V::*field, int32_t initial) {
  return {attribute, option, kind, nullptr, field, nullptr, initial};
}

// The table's order is the order in which the attributes are read and written. Each row ties an
// attribute name, a command-line option name, a field and its initial value together.
constexpr BuildOption kOptions[] = {
    Text(u"InputFile", "source", &V::inputFile),
    Text(u"OutputFile", "target", &V::outputFile),
    Text(u"DataDir", "data", &V::dataDir),
    Text(u"StyleFile", "style", &V::styleFile),
    List(u"SourceFormat", "format", &V::sourceFormat, u"Quolla(Compact HTML)"),
    List(u"Encoding", "encoding", &V::encoding, u"GBK"),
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

// Every field named in the table starts at its row's default, for example stripKey at 1,
// indexBlockSize at 32 and encoding at "GBK".
SettingsValues::SettingsValues() {
  for (const BuildOption& option : kOptions) {
    if (option.text != nullptr) this->*option.text = option.textDefault;
    if (option.number != nullptr) this->*option.number = option.numberDefault;
  }
}

std::span<const BuildOption> BuildOptions() { return kOptions; }

std::span<const ListItem> SourceFormatNames() { return FormatNames(); }
std::span<const ListItem> EncodingNames() { return EncodingNameItems(); }

// The list an option has is decided by the field its text pointer names. Only the source-format
// and encoding rows return items, in display order, and every other option gets an empty span.
std::span<const ListItem> BuildOption::Items() const {
  if (text == &SettingsValues::sourceFormat) return FormatsShown();
  if (text == &SettingsValues::encoding) return EncodingsShown();
  return {};
}

// Uses the same test as Items but returns the lists in table order.
std::span<const ListItem> BuildOption::Names() const {
  if (text == &SettingsValues::sourceFormat) return FormatNames();
  if (text == &SettingsValues::encoding) return EncodingNameItems();
  return {};
}

// The count and pointer describe the display-ordered list. Both stay valid for the program's life
// because the list is a function-local static.
const ListItem* SourceFormatItems(size_t& count) {
  count = FormatsShown().size();
  return FormatsShown().data();
}

const ListItem* EncodingItems(size_t& count) {
  count = EncodingsShown().size();
  return EncodingsShown().data();
}

// Returns the first item, in the given order, whose text begins with value when ASCII case is
// ignored; the text may be longer than value. With items "GB2312" then "GBK", the value "gb"
// returns "GB2312" and "gbk" returns "GBK". An empty value matches the first item, and no match or
// a zero count gives null.
const ListItem* MatchListItem(const ListItem* items, size_t count, std::u16string_view value) {
  for (size_t i = 0; i < count; ++i) {
    const std::u16string_view text(items[i].text);
    // A text shorter than the value cannot begin with it. Skipping it also keeps the index below
    // from running past the text.
    if (text.size() < value.size()) continue;
    size_t k = 0;
    while (k < value.size() && FoldAscii(text[k]) == FoldAscii(value[k])) ++k;
    if (k == value.size()) return &items[i];
  }
  return nullptr;
}

Request RequestOf(const SettingsValues& v, SourceFormat format, Encoding encoding,
                  unsigned threads) {
  Request r;
  r.source = Utf16ToUtf8(v.inputFile);
  r.target = Utf16ToUtf8(v.outputFile);
  r.dataFolder = Utf16ToUtf8(v.dataDir);
  r.styleFile = Utf16ToUtf8(v.styleFile);
  r.format = format;
  r.encoding = encoding;
  r.title = Utf16ToUtf8(v.title);
  r.description = Utf16ToUtf8(v.description);
  // Any nonzero stored number counts as set, so a check state of 2 also turns the option on.
  r.keyCaseSensitive = v.keyCaseSensitive != 0;
  r.rightToLeft = v.rightToLeftText != 0;
  r.stripKey = v.stripKey != 0;
  r.dataOnly = v.buildDataOnly != 0;
  // The block sizes pass through a plain conversion to unsigned; no range check happens here.
  r.indexBlockK = static_cast<uint32_t>(v.indexBlockSize);
  r.recordBlockK = static_cast<uint32_t>(v.recordBlockSize);
  r.threads = threads;
  return r;
}

// RequestOf sets neither alternates nor compression, so a request made through it carries
// Request's own initial values for those two fields.
BuildRequest EngineRequestOf(const Request& r, const CancelToken* cancel) {
  BuildRequest out;
  out.sourcePath = r.source;
  out.targetPath = r.target;
  out.dataDir = r.dataFolder;
  out.styleFile = r.styleFile;
  out.title = Utf8ToUtf16(r.title);
  out.description = Utf8ToUtf16(r.description);
  // The enums pass to the engine as their underlying integers.
  out.sourceFormat = static_cast<int32_t>(r.format);
  out.encodingItem = static_cast<int32_t>(r.encoding);
  out.keyCaseSensitive = r.keyCaseSensitive;
  out.rightToLeft = r.rightToLeft;
  out.stripKey = r.stripKey;
  out.buildDataOnly = r.dataOnly;
  // Only the Link choice turns links on; any other choice makes alternates copies.
  out.linkAlternates = r.alternates == Alternates::Link;
  out.indexBlockK = r.indexBlockK;
  out.recordBlockK = r.recordBlockK;
  out.threads = r.threads;
  out.compression = r.compression;
  out.cancel = cancel;
  return out;
}

BuildRequest ToBuildRequest(const SettingsValues& v, int32_t sourceFormat, int32_t encodingItem,
                            unsigned threads) {
  // The integer list codes are cast to the enums here and back to integers in EngineRequestOf, so
  // they reach the engine unchanged. No cancel token is attached.
  BuildRequest r = EngineRequestOf(RequestOf(v, static_cast<SourceFormat>(sourceFormat),
                                             static_cast<Encoding>(encodingItem), threads),
                                   nullptr);
  // The texts as the settings keep them: UTF-16 that need not survive a trip through UTF-8.
  r.title = v.title;
  r.description = v.description;
  return r;
}

}  // namespace qlx
