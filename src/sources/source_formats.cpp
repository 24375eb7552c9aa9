// The rows of the source formats and the encodings.
#include "sources/source_formats.h"

#include "sources/dictd_reader.h"
#include "sources/dsl_reader.h"
#include "sources/kdic_reader.h"
#include "sources/stardict_reader.h"
#include "sources/sugardict_reader.h"
#include "sources/tab_reader.h"
#include "sources/text_reader.h"
#include "sources/xdxf_reader.h"

namespace qlx {
namespace {

// A zero-length array is ill-formed, so the family rows take an empty span of this one-element
// array instead. An empty ending would also never match in EndsWithFolded.
constexpr std::string_view kNoEndings[] = {""};
constexpr std::string_view kTabEndings[] = {".tsv", ".tab"};
constexpr std::string_view kDictdEndings[] = {".index", ".dict", ".dict.dz"};
constexpr std::string_view kStarDictEndings[] = {".ifo"};
constexpr std::string_view kDslEndings[] = {".dsl", ".dsl.dz"};
constexpr std::string_view kXdxfEndings[] = {".xdxf", ".xdxf.dz"};

// Chooser filters are pairs of text and pattern joined by '|', with patterns split by ';' and the
// list closed by "||".
constexpr char kSugarDictFilter[] = "SugarDict File(*.sgd)|*.sgd||";
constexpr char kQuollaTextFilter[] = "Text file in Quolla format(*.txt)|*.txt||";
constexpr char kKDicFilter[] = "KDic Text File(*.pdb.tab)|*.pdb.tab||";
// DSL media ship as NAME.dsl.files.zip; a folder can still be typed into the field.
constexpr char kDslMediaFilter[] = "DSL media archive|*.zip|All files|*||";

// A format of the Quolla family: its contents are kept as the source gives them.
constexpr SourceFormatRow Family(int32_t code, const char16_t* text, const char* name, bool compact,
                                 bool phonetic, bool inMemory, bool usesStyle, bool usesData,
                                 const char* filter, SourceReader<char> read8,
                                 SourceReader<char16_t> read16) {
  // Family rows use one text for the settings file and the list. They store 0 as storedFormat, so
  // the header writes the code itself. They are not converted and use the data chooser's folder
  // picking. Their endings are empty, so DetectSourceFormat never picks them and they must be
  // named.
  return {code,
          text,
          text,
          name,
          u"Html",
          0,
          compact,
          phonetic,
          inMemory,
          false,
          usesStyle,
          usesData,
          std::span(kNoEndings).first(0),
          filter,
          true,
          nullptr,
          false,
          read8,
          read16};
}

// An open format converted to HTML and stored as the HTML text format stores it.
constexpr SourceFormatRow Converted(int32_t code, const char16_t* text, const char* name,
                                    std::span<const std::string_view> endings, const char* filter,
                                    SourceReader<char> read8, SourceReader<char16_t> read16,
                                    const char* dataFilter = nullptr, bool emptyFails = false) {
  // Converted rows record the HTML text format as DataSourceFormat and keep contents in memory.
  // They use a data folder but no style file, and are never compact or phonetic.
  return {code,  text, text,    name,   u"Html", kFormatQuollaHtml, false,      false, true,  true,
          false, true, endings, filter, true,    dataFilter,        emptyFails, read8, read16};
}

// The five family rows come first; they are the ones the dialog sorts by text. The converted rows
// follow in this order.
constexpr SourceFormatRow kRows[] = {
    Family(kFormatQuollaHtml, u"Quolla(Html)", "quolla-html", false, false, false, false, true,
           kQuollaTextFilter, &ReadTextSource<char>, &ReadTextSource<char16_t>),
    Family(kFormatQuollaCompact, u"Quolla(Compact HTML)", "quolla-compact", true, false, false,
           true, true, kQuollaTextFilter, &ReadTextSource<char>, &ReadTextSource<char16_t>),
    Family(kFormatSugarDict, u"SugarDict", "sugardict", true, false, true, true, false,
           kSugarDictFilter, &ReadSugarDictSource<char>, &ReadSugarDictSource<char16_t>),
    Family(kFormatSugarDictPhonetic, u"SugarDict with phonetic", "sugardict-phonetic", true, true,
           true, true, false, kSugarDictFilter, &ReadSugarDictSource<char>,
           &ReadSugarDictSource<char16_t>),
    Family(kFormatKDic, u"KDic text (No phonetic)", "kdic", true, false, true, true, false,
           kKDicFilter, &ReadKDicSource<char>, &ReadKDicSource<char16_t>),
    Converted(kFormatTab, u"Tab-separated text", "tab", kTabEndings,
              "Tab-separated text|*.tsv;*.tab|All files|*||", &ReadTabSource<char>,
              &ReadTabSource<char16_t>),
    Converted(kFormatDictd, u"dictd", "dictd", kDictdEndings,
              "dictd database|*.index;*.dict;*.dict.dz|All files|*||", &ReadDictdSource<char>,
              &ReadDictdSource<char16_t>),
    Converted(kFormatStarDict, u"StarDict", "stardict", kStarDictEndings,
              "StarDict dictionary|*.ifo|All files|*||", &ReadStarDictSource<char>,
              &ReadStarDictSource<char16_t>),
    Converted(kFormatDsl, u"DSL", "dsl", kDslEndings, "DSL|*.dsl;*.dsl.dz|All files|*||",
              &ReadDslSource<char>, &ReadDslSource<char16_t>, kDslMediaFilter, true),
    Converted(kFormatXdxf, u"XDXF", "xdxf", kXdxfEndings, "XDXF|*.xdxf;*.xdxf.dz|All files|*||",
              &ReadXdxfSource<char>, &ReadXdxfSource<char16_t>, nullptr, true),
};

// Each code page here becomes ResolveEncoding's output. The Latin-1 row has no list text and no
// --encoding name, so it can only be reached by its code.
constexpr EncodingRow kEncodingRows[] = {
    {kEncodingGbk, u"GBK", "gbk", u"GBK", 936, false},
    {kEncodingBig5, u"BIG5", "big5", u"BIG5", 950, false},
    {kEncodingUtf8, u"UTF-8(Unicode)", "utf-8", u"UTF-8", 65001, true},
    {kEncodingUtf16, u"UTF-16(Unicode)", "utf-16", u"UTF-16", kCodePageUtf16, true},
    // Not offered in the list; code page 0 stands for the system's ANSI code page.
    {kEncodingLatin1, nullptr, nullptr, u"ISO8859-1", 0, false},
};

// ASCII only: 'A'..'Z' move up by 32 to their lower case, and every other byte, including
// non-ASCII ones, stays as it is.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EndsWithFolded(std::string_view path, std::string_view ending) {
  // Endings are written in lower case, so only the path side is folded. The empty-ending guard
  // keeps a "" ending from matching every path.
  if (ending.empty() || path.size() < ending.size()) return false;
  const std::string_view tail = path.substr(path.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i)
    if (FoldAscii(tail[i]) != ending[i]) return false;
  return true;
}

}  // namespace

std::span<const SourceFormatRow> SourceFormats() { return kRows; }
std::span<const EncodingRow> Encodings() { return kEncodingRows; }

// Linear scan over the table; the first row with that code wins.
const SourceFormatRow* SourceFormatOf(int32_t code) {
  for (const SourceFormatRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

const EncodingRow* EncodingOf(int32_t code) {
  for (const EncodingRow& row : kEncodingRows)
    if (row.code == code) return &row;
  return nullptr;
}

std::u16string FormatNameOf(int32_t sourceFormat) {
  const SourceFormatRow* row = SourceFormatOf(sourceFormat);
  // Every row gives "Html", so "Text" comes only from a code with no row.
  return row != nullptr ? row->headerFormat : u"Text";
}

bool ResolveEncoding(int32_t encodingItem, std::u16string& encoding, int32_t& codePage) {
  const EncodingRow* row = EncodingOf(encodingItem);
  // Returns before touching either output, so the caller's values stay as they were for an unknown
  // item.
  if (row == nullptr) return false;
  encoding = row->headerName;
  codePage = row->codePage;
  return true;
}

const SourceFormatRow* DetectSourceFormat(std::string_view path) {
  // The longest matching ending wins, so that ".dict.dz" is not taken for another ending.
  const SourceFormatRow* found = nullptr;
  // The strict comparison keeps the earlier row when two endings of equal length match.
  size_t longest = 0;
  for (const SourceFormatRow& row : kRows) {
    for (const std::string_view ending : row.endings) {
      // For "Words.DICT.DZ", ".index" and ".dict" fail and ".dict.dz" (8 units) matches after
      // folding, so dictd is chosen with longest = 8.
      if (ending.size() > longest && EndsWithFolded(path, ending)) {
        found = &row;
        longest = ending.size();
      }
    }
  }
  // Null for any path without a listed ending, such as a ".txt" source of the family formats,
  // since those have no endings.
  return found;
}

}  // namespace qlx
