// qlxbuild's options (getopt_long), the help text, and the dialog's checks on the values.
#include "cli_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#ifndef QLX_VERSION
// VersionText joins this with its neighbours by literal concatenation, so any definition must be a
// string literal.
#define QLX_VERSION "0.0.0"
#endif

namespace qlx::cli {
namespace {

// The deflate encoders, a choice of the command line only (the settings file has no such
// value); texts are not used.
constexpr ListItem kCompressionNames[] = {
    {static_cast<int32_t>(Compression::Standard), u"", "standard"},
    {static_cast<int32_t>(Compression::Fast), u"", "fast"},
    {static_cast<int32_t>(Compression::Smallest), u"", "smallest"},
};

// qlxbuild's own options, long-only, get codes above the range of characters. The build
// options' rows come after them: row i has kRowCode + 2i, and an on/off row's "no-" twin the
// next code.
enum : int {
  kOptThreads = 256,
  kOptCompression,
  kOptAlternates,
  kOptSaveSettings,
  kOptNoProgress,
  kOptCheck,
  kOptVersion,
  // Row codes start here, leaving room for the own options above 256. Each row takes two codes:
  // row 3 gets 518 and its "no-" twin 519.
  kRowCode = 512,
};

// The short options and the rows they stand for.
constexpr struct {
  char letter;
  std::string_view row;
} kShortOptions[] = {{'s', "source"}, {'t', "target"}};

// Check and Flag rows are on/off switches with no value; Text, List and Number rows take one.
bool TakesValue(OptionKind kind) { return kind != OptionKind::Check && kind != OptionKind::Flag; }

// getopt_long's table: each row of the build options (an on/off row as the option and its
// "no-" twin), then qlxbuild's own options, ending in the null entry.
class LongOptionTable {
 public:
  LongOptionTable() {
    const std::span<const BuildOption> rows = BuildOptions();
    noNames_.reserve(rows.size());  // options_ points into these strings: no reallocation
    for (size_t i = 0; i < rows.size(); ++i) {
      // Every row takes an even code, even one that has a value. This leaves code + 1 unused for
      // value rows but keeps RowCode and TakeRowOption's halving exact: row 0 gets 512, row 1 gets
      // 514.
      const int code = kRowCode + 2 * static_cast<int>(i);
      if (TakesValue(rows[i].kind)) {
        options_.push_back({rows[i].optionName, required_argument, nullptr, code});
        continue;
      }
      noNames_.push_back(std::string("no-") + rows[i].optionName);
      options_.push_back({rows[i].optionName, no_argument, nullptr, code});
      // The twin gets the odd code, which TakeRowOption reads as "off".
      options_.push_back({noNames_.back().c_str(), no_argument, nullptr, code + 1});
    }
    // quiet and help return their letters, so -q and --quiet (and -h and --help) reach the same
    // case.
    const option own[] = {
        {"threads", required_argument, nullptr, kOptThreads},
        {"compression", required_argument, nullptr, kOptCompression},
        {"alternates", required_argument, nullptr, kOptAlternates},
        {"save-settings", required_argument, nullptr, kOptSaveSettings},
        {"quiet", no_argument, nullptr, 'q'},
        {"no-progress", no_argument, nullptr, kOptNoProgress},
        {"check", no_argument, nullptr, kOptCheck},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptVersion},
        {nullptr, 0, nullptr, 0},
    };
    options_.insert(options_.end(), std::begin(own), std::end(own));
  }
  const option* data() const { return options_.data(); }

 private:
  std::vector<std::string> noNames_;
  std::vector<option> options_;
};

// The table is built once, on first call, as a function-local static. Later parses and
// GivenValueNotTaken therefore share it, and its strings outlive every getopt_long call.
const option* LongOptions() {
  static const LongOptionTable table;
  return table.data();
}

// The code of the row named `name`, or 0.
int RowCode(std::string_view name) {
  // Returns the row's even code, the one for the option itself rather than its "no-" twin.
  const std::span<const BuildOption> rows = BuildOptions();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].optionName == name) return kRowCode + 2 * static_cast<int>(i);
  return 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char keeps bytes above 127 within tolower's valid range. The length check
  // above already rules out a prefix counting as a match.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Returns the first item whose name matches in any case, so "FAST" finds fast.
std::optional<int32_t> LookUp(std::span<const ListItem> items, std::string_view name) {
  for (const ListItem& item : items)
    if (EqualsIgnoringCase(item.name, name)) return item.code;
  return std::nullopt;
}

std::string NameList(std::span<const ListItem> items) {
  std::string list;
  // Joins the names with ", ", e.g. "standard, fast, smallest" from kCompressionNames.
  for (const ListItem& item : items) list += (list.empty() ? "" : ", ") + std::string(item.name);
  return list;
}

// qlxbuild's name of the item a list text selects.
std::string ItemName(std::span<const ListItem> items, std::u16string_view text) {
  // Matches the text exactly, unlike LookUp's case-free match on names. With no match the result
  // is empty, and the help then shows "(default: )".
  for (const ListItem& item : items)
    if (item.text == text) return item.name;
  return {};
}

// Help lines are at most this wide; an entry's text goes on below its option, indented.
constexpr size_t kHelpWidth = 85;
constexpr size_t kHelpIndent = 29;

// One option's entry: `head` padded to the indent, then the words of `text` and finally
// `tail` (kept on one line), wrapped at kHelpWidth.
std::string HelpEntry(std::string head, std::string_view text, std::string_view tail) {
  // resize pads the head with spaces up to column 29, and would cut off a head longer than that.
  head.resize(kHelpIndent, ' ');
  std::string out = head;
  size_t column = kHelpIndent;
  bool first = true;
  const auto put = [&](std::string_view word) {
    // A word that would pass column 85 starts a new line indented to 29. With the column at 80, a
    // 6-letter word needs 80 + 1 + 6 = 87 and wraps. The first word never wraps, even if it is too
    // long.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(kHelpIndent, ' ');
      column = kHelpIndent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  };
  // Splits on single spaces, so two spaces in a row yield an empty word, which still gets its
  // separating space.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    put(text.substr(at, end - at));
    at = end + 1;
  }
  // The tail goes in as a single word, so "(default: ...)" may move to a new line but is never
  // split.
  put(tail);
  return out + "\n";
}

std::string ListHelp(const char* head, const char* what, std::span<const ListItem> items,
                     std::u16string_view initial, std::string_view defaultNote = {}) {
  // defaultNote follows the name list directly, ahead of the default tail.
  return HelpEntry(head, std::string(what) + ": " + NameList(items) + std::string(defaultNote),
                   "(default: " + ItemName(items, initial) + ")");
}

// The endings that choose each converted format, for the help: ".tsv, .tab: tab; ...".
std::string DetectionNote() {
  std::string note;
  // Formats with no endings are left out. Endings are joined with ", " and formats with "; ".
  for (const SourceFormat format : AllSourceFormats()) {
    const SourceFormatTraits traits = TraitsOf(format);
    if (traits.endings.empty()) continue;
    std::string endings;
    for (const std::string_view ending : traits.endings)
      endings += (endings.empty() ? "" : ", ") + std::string(ending);
    note += (note.empty() ? "" : "; ") + endings + " " + NameOf(format);
  }
  return note;
}

// Any non-zero value reads as on.
std::string OnOff(int32_t value) { return value != 0 ? "on" : "off"; }

// The text of the list item with this code.
std::u16string ItemText(std::span<const ListItem> items, int32_t code) {
  for (const ListItem& item : items)
    if (item.code == code) return item.text;
  return {};
}

// The code of the item that a stored list text selects, or `fallback`.
int32_t ItemCode(const ListItem* items, size_t count, std::u16string_view text, int32_t fallback) {
  // Which text matches is decided by MatchListItem; when it finds nothing, `fallback` is returned.
  const ListItem* item = MatchListItem(items, count, text);
  return item != nullptr ? item->code : fallback;
}

// Lone LF line breaks become CR LF; CR LF stays as it is.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The i == 0 test avoids reading before the start. "a\nb" becomes "a\r\nb", while "a\r\nb" is
    // left as it is. Each lone LF adds a byte beyond the reserved size.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string OptionName(int argc, char** argv, int code) {
  // Codes 1 to 255 are short letters and print as "-x". Other codes take the argument just before
  // optind with any "=value" cut off, or "?" when that index is out of range.
  if (code > 0 && code < 256) return std::string("-") + static_cast<char>(code);
  const int at = optind - 1;
  std::string arg = (at > 0 && at < argc) ? argv[at] : "?";
  if (const size_t eq = arg.find('='); eq != std::string::npos) arg.resize(eq);
  return arg;
}

// After getopt_long reported '?': true when the argument was "--name=value" for a long
// option (or an abbreviation of one) that takes no value, rather than an unknown option.
bool GivenValueNotTaken(int argc, char** argv) {
  // optopt 0 means no option code was matched, so there is nothing to look for. Otherwise the
  // typed name may be any prefix of a no-value option with that code: "--qui=1" finds quiet
  // through 'q'.
  const int at = optind - 1;
  if (optopt == 0 || at <= 0 || at >= argc) return false;
  const std::string_view typed = argv[at];
  const size_t eq = typed.find('=');
  if (!typed.starts_with("--") || eq == std::string_view::npos) return false;
  const std::string_view name = typed.substr(2, eq - 2);
  for (const option* o = LongOptions(); o->name != nullptr; ++o) {
    if (o->has_arg == no_argument && o->val == optopt &&
        std::string_view(o->name).starts_with(name))
      return true;
  }
  return false;
}

bool ParseThreads(const char* text, unsigned& threads) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // errno catches overflow, end == text catches the absence of digits, and *end catches trailing
  // text. "8x", "0" and "2000" are all rejected. strtol skips leading whitespace, so " 8" is
  // accepted.
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 1024) return false;
  threads = static_cast<unsigned>(n);
  return true;
}

// Keeps the value given for a row of the build options; false with `error` set when a list
// row's name is not one of its items.
bool TakeRowOption(int code, const char* arg, CliOptions& o, std::string& error) {
  // Halving the offset gives the row for both codes: 518 and 519 both give row 3.
  const size_t at = static_cast<size_t>(code - kRowCode) / 2;
  const BuildOption& row = BuildOptions()[at];
  GivenValue given;
  if (TakesValue(row.kind)) {
    given.text = arg;
  } else {
    // An even offset is the option itself (on); an odd offset is its "no-" twin (off).
    given.on = (code - kRowCode) % 2 == 0;
  }
  // Only List rows are checked here. Text values are kept as typed, and the block sizes, which are
  // Number rows, are read back later by ReadBack.
  if (row.kind == OptionKind::List && !LookUp(row.Names(), arg)) {
    error = "unknown " + std::string(row.optionName) + " '" + arg + "' (one of " +
            NameList(row.Names()) + ")";
    return false;
  }
  // A later option for the same row replaces an earlier one, so the last one given wins.
  o.given[at] = std::move(given);
  return true;
}

// Handles one option; false with `error` set when its argument is not acceptable.
bool TakeOption(int code, const char* arg, CliOptions& o, std::string& error) {
  for (const auto& shortOption : kShortOptions)
    if (code == shortOption.letter) return TakeRowOption(RowCode(shortOption.row), arg, o, error);
  if (code >= kRowCode) return TakeRowOption(code, arg, o, error);
  switch (code) {
    case kOptSaveSettings: o.saveSettings = arg; break;
    case 'q': o.quiet = true; break;
    case kOptNoProgress: o.noProgress = true; break;
    case kOptCheck: o.check = true; break;
    case kOptThreads:
      if (!ParseThreads(arg, o.threads))
        error = "invalid thread count '" + std::string(arg) + "' (a number from 1 to 1024)";
      break;
    case kOptCompression:
      if (const std::optional<int32_t> mode = LookUp(kCompressionNames, arg)) {
        o.compression = static_cast<Compression>(*mode);
      } else {
        error = "unknown compression '" + std::string(arg) + "' (one of " +
                NameList(kCompressionNames) + ")";
      }
      break;
    case kOptAlternates:
      if (EqualsIgnoringCase(arg, "copy") || EqualsIgnoringCase(arg, "link")) {
        o.linkAlternates = EqualsIgnoringCase(arg, "link");
      } else {
        error = "unknown alternates '" + std::string(arg) + "' (one of copy, link)";
      }
      break;
    // Any code not handled above becomes an error rather than being ignored.
    default: error = "unexpected option"; break;
  }
  // Each failing case sets `error`, so an empty error means the option was taken.
  return error.empty();
}

// The value given for the row of `field`, or nullptr.
template <class T>
const GivenValue* GivenFor(const CliOptions& o, T SettingsValues::*field) {
  // The row is found by comparing member pointers. `if constexpr` compares against `text` for
  // string fields and `number` otherwise, because only pointers of the same type can be compared.
  // nullptr results both when no row has the field and when its row was not given.
  const std::span<const BuildOption> rows = BuildOptions();
  for (size_t i = 0; i < rows.size() && i < o.given.size(); ++i) {
    bool match = false;
    if constexpr (std::is_same_v<T, std::u16string>)
      match = rows[i].text == field;
    else
      match = rows[i].number == field;
    if (match) return o.given[i] ? &*o.given[i] : nullptr;
  }
  return nullptr;
}

}  // namespace

ParseOutcome ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error) {
  optind = 0;  // full reset, so that the parser may run more than once
  // getopt_long prints nothing itself; every fault goes back through `error` instead.
  opterr = 0;
  // One empty slot per row, so each parse starts with nothing given and slot i matches row i.
  options.given.assign(BuildOptions().size(), std::nullopt);
  bool help = false, version = false;
  for (;;) {
    // The leading ':' makes a missing value return ':' instead of '?', which the ':' branch below
    // relies on.
    const int code = getopt_long(argc, argv, ":s:t:qh", LongOptions(), nullptr);
    if (code == -1) break;
    if (code == '?') {
      // OptionName prints a short letter from optopt and a long option from argv.
      error = GivenValueNotTaken(argc, argv)
                  ? "option '" + OptionName(argc, argv, 0) + "' takes no value"
                  : "unknown option '" +
                        (optopt != 0 ? OptionName(argc, argv, optopt) : OptionName(argc, argv, 0)) +
                        "'";
      return ParseOutcome::UsageError;
    }
    if (code == ':') {
      error = "option '" + OptionName(argc, argv, optopt) + "' needs a value";
      return ParseOutcome::UsageError;
    }
    // Help and version are only noted here, so the rest of the line is still parsed and a usage
    // error anywhere takes precedence over them.
    if (code == 'h') {
      help = true;
    } else if (code == kOptVersion) {
      version = true;
    } else if (!TakeOption(code, optarg, options, error)) {
      return ParseOutcome::UsageError;
    }
  }
  // When both are given, help wins over version.
  if (help) return ParseOutcome::Help;
  if (version) return ParseOutcome::Version;
  // At most one non-option argument may remain; it is taken as the settings file.
  if (argc - optind > 1) {
    error = "too many arguments: only one settings file may be given";
    return ParseOutcome::UsageError;
  }
  if (optind < argc) options.settingsPath = argv[optind];
  return ParseOutcome::Run;
}

std::string HelpText() {
  // hardware_concurrency may return 0, so the count shown is at least 1.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The defaults shown come from TerminalDefaults, so the help matches what a run without a
  // settings file starts from.
  const SettingsValues initial = TerminalDefaults();
  return std::string("Usage: qlxbuild [OPTIONS] [SETTINGS_FILE]\n") +
         "Builds a Quolla dictionary file (.qlx) from a dictionary source and, from a folder of\n"
         "resource files, a data archive (.qld) beside it.\n"
         "\n"
         "SETTINGS_FILE is a settings file as the dialog saves it; its values are the starting\n"
         "point and the options override them. Relative paths, in the file too, are relative to\n"
         "the current directory. Without one, the defaults below apply.\n"
         "\n"
         "Options:\n"
         "  -s, --source PATH          dictionary source file (default: none)\n"
         "  -t, --target PATH          dictionary file to write; the data archive is written\n"
         "                             beside it (default: none)\n"
         "      --style PATH           style file; not used with quolla-html (default: none)\n"
         "      --data DIR             folder of resource files for the data archive\n"
         "                             (default: none, no archive)\n" +
         ListHelp("      --format NAME", "source format", SourceFormatNames(), initial.sourceFormat,
                  ". When neither this option nor a settings file names it, the source's "
                  "name chooses: " +
                      DetectionNote() + "; else") +
         ListHelp("      --encoding NAME", "source encoding", EncodingNames(), initial.encoding) +
         "      --title TEXT           dictionary title (default: empty)\n"
         "      --description TEXT     dictionary description, HTML; LF line breaks are stored\n"
         "                             as CR LF (default: empty)\n"
         "      --key-case-sensitive   keys compare with letter case (default: " +
         OnOff(initial.keyCaseSensitive) +
         ")\n"
         "      --no-key-case-sensitive\n"
         "      --right-to-left        text runs right to left (default: " +
         OnOff(initial.rightToLeftText) +
         ")\n"
         "      --no-right-to-left\n"
         "      --strip-key            keys compare without punctuation (default: " +
         OnOff(initial.stripKey) +
         ")\n"
         "      --no-strip-key\n"
         "      --data-only            build only the data archive (default: " +
         OnOff(initial.buildDataOnly) +
         ")\n"
         "      --no-data-only\n"
         "      --index-block K        key block size in KiB, " +
         std::to_string(kIndexBlockMinK) + " to " + std::to_string(kIndexBlockMaxK) +
         " (default: " + std::to_string(initial.indexBlockSize) +
         ")\n"
         "      --record-block K       record block size in KiB, " +
         std::to_string(kRecordBlockMinK) + " to " + std::to_string(kRecordBlockMaxK) +
         " (default: " + std::to_string(initial.recordBlockSize) +
         ")\n"
         "      --threads N            compressing threads (default: the number of cores, " +
         std::to_string(cores) +
         ")\n"
         "      --compression MODE     deflate encoder of the blocks: standard (zlib level 9),\n"
         "                             fast (for drafts: a few times faster, a little larger),\n"
         "                             smallest (for releases: smaller, several times slower)\n"
         "                             (default: standard)\n"
         "      --alternates MODE      an alternate headword's content in the tab, dictd,\n"
         "                             StarDict, DSL and XDXF formats: copy (the article's\n"
         "                             content) or link (a link to the main headword)\n"
         "                             (default: copy)\n"
         "      --save-settings FILE   write the resulting values as a settings file, then\n"
         "                             build only if they name a source or a data folder\n"
         "                             (default: none, nothing saved)\n"
         "  -q, --quiet                print no log and no progress bar; errors still go to\n"
         "                             standard error (default: off)\n"
         "      --no-progress          no progress bar on standard error (default: shown when\n"
         "                             standard error is a terminal)\n"
         "      --check                after a build that succeeded, check the dictionary\n"
         "                             and its data archive (as qlxinfo --check) and print\n"
         "                             the report after the log (default: off)\n"
         "  -h, --help                 print this help and exit\n"
         "      --version              print the version and exit\n"
         "\n"
         "The build's log goes to standard output. Exit status: 0 when the conversion\n"
         "succeeded, 1 when the build failed or stopped, 2 for a usage or validation error,\n"
         "130 when interrupted (Ctrl-C or SIGTERM). With --check, 1 also when the check\n"
         "finds a broken link or a missing file.\n";
}

std::string VersionText() { return "qlxbuild (QlxBuilder) " QLX_VERSION "\n"; }

// Differs from a default-constructed SettingsValues only in the encoding and in the empty title
// and description.
SettingsValues TerminalDefaults() {
  SettingsValues values;
  values.encoding = u"UTF-8(Unicode)";
  values.title.clear();
  values.description.clear();
  return values;
}

void ApplyOptions(const CliOptions& o, SettingsValues& v) {
  const std::span<const BuildOption> rows = BuildOptions();
  // Rows with no given value are skipped, so values read from a settings file stay in place.
  for (size_t i = 0; i < rows.size() && i < o.given.size(); ++i) {
    if (!o.given[i]) continue;
    const BuildOption& row = rows[i];
    const GivenValue& given = *o.given[i];
    switch (row.kind) {
      case OptionKind::Text:
        v.*row.text = SettingsText(row.text == &SettingsValues::description ? WithCrLf(given.text)
                                                                            : given.text);
        break;
      case OptionKind::List:
        // TakeRowOption has already rejected unknown names, so this lookup finds an item for any
        // parsed option. The -1 is reached only if it does not.
        v.*row.text = ItemText(row.Names(), LookUp(row.Names(), given.text).value_or(-1));
        break;
      case OptionKind::Check:
      case OptionKind::Flag: v.*row.number = given.on ? 1 : 0; break;
      // Number rows are not written into `v`; ReadBack reads their typed text instead.
      case OptionKind::Number: break;  // read back as typed, as the dialog reads its boxes
    }
  }
}

std::string ReadBack(const CliOptions& o, SettingsValues& v, uint32_t& indexK, uint32_t& recordK) {
  v.keyCaseSensitive = ShownCheckState(v.keyCaseSensitive);
  v.rightToLeftText = ShownCheckState(v.rightToLeftText);
  v.stripKey = ShownCheckState(v.stripKey);
  // A box shows its field as an unsigned number; an option replaces the box's text.
  const auto boxText = [&o](int32_t SettingsValues::*field, int32_t value) {
    const GivenValue* typed = GivenFor(o, field);
    // A stored value is shown unsigned, so -1 becomes "4294967295" before ReadBlockSize sees it.
    return SettingsText(typed ? typed->text : std::to_string(static_cast<uint32_t>(value)));
  };
  indexK = static_cast<uint32_t>(v.indexBlockSize);
  std::string message = ReadBlockSize(boxText(&SettingsValues::indexBlockSize, v.indexBlockSize),
                                      kIndexBlockMinK, kIndexBlockMaxK, indexK);
  v.indexBlockSize = static_cast<int32_t>(indexK);
  // The index size is checked first, and its message returns at once. When it fails, recordK is
  // never assigned and only the first fault is reported.
  if (!message.empty()) return message;
  recordK = static_cast<uint32_t>(v.recordBlockSize);
  message = ReadBlockSize(boxText(&SettingsValues::recordBlockSize, v.recordBlockSize),
                          kRecordBlockMinK, kRecordBlockMaxK, recordK);
  v.recordBlockSize = static_cast<int32_t>(recordK);
  return message;
}

int32_t FormatCode(const SettingsValues& v) {
  size_t count = 0;
  const ListItem* items = SourceFormatItems(count);
  // An empty or unmatched format text falls back to QuollaCompact; EncodingCode likewise falls
  // back to Gbk.
  return ItemCode(items, count, v.sourceFormat, static_cast<int32_t>(SourceFormat::QuollaCompact));
}

int32_t EncodingCode(const SettingsValues& v) {
  size_t count = 0;
  const ListItem* items = EncodingItems(count);
  return ItemCode(items, count, v.encoding, static_cast<int32_t>(Encoding::Gbk));
}

void UseTypedPaths(const CliOptions& o, Request& r) {
  const auto typed = [&o](std::u16string SettingsValues::*field, std::string& path) {
    // A typed path replaces the request's field as typed. Fields not given on the command line
    // keep whatever `r` already held.
    if (const GivenValue* given = GivenFor(o, field)) path = given->text;
  };
  typed(&SettingsValues::inputFile, r.source);
  typed(&SettingsValues::outputFile, r.target);
  typed(&SettingsValues::dataDir, r.dataFolder);
  typed(&SettingsValues::styleFile, r.styleFile);
}

void ChooseFormatByName(const CliOptions& o, SettingsValues& v) {
  // Runs only when neither the settings file nor --format set a format. A typed --source is
  // preferred over the settings file's inputFile, and an unrecognised path gets a
  // default-constructed SettingsValues' format.
  if (!v.sourceFormat.empty()) return;
  const GivenValue* typed = GivenFor(o, &SettingsValues::inputFile);
  const std::string source = typed ? typed->text : Utf8Text(v.inputFile);
  SourceFormat format{};
  v.sourceFormat = SourceFormatOfPath(source, format)
                       ? ItemText(SourceFormatNames(), static_cast<int32_t>(format))
                       : SettingsValues{}.sourceFormat;
}

std::string CheckFormatEncoding(const SettingsValues& v) {
  const auto format = static_cast<SourceFormat>(FormatCode(v));
  const auto encoding = static_cast<Encoding>(EncodingCode(v));
  // An empty result means no fault. A message is built only for a converted format with an
  // encoding that is neither Unicode nor empty-named.
  if (!TraitsOf(format).converted || IsUnicode(encoding) || *NameOf(encoding) == 0) return {};
  return std::string("qlxbuild: the ") + NameOf(format) +
         " format is built in UTF-8 or UTF-16 (--encoding utf-8 or utf-16), not in " +
         NameOf(encoding);
}

}  // namespace qlx::cli
