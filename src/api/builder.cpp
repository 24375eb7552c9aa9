// The public build API: the typed request checked and turned into the engine's request, the
// observer behind the engine's reporter, and the names of the formats and encodings read
// from their tables.
#include "qlx/builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <vector>

#include "common/utf.h"
#include "driver/driver.h"
#include "qlx/settings.h"
#include "settings/build_options.h"
#include "sources/source_formats.h"

namespace qlx {
namespace {

// before + text + after, appended piece by piece: g++ 12 -O3 warns falsely on a string joined
// to a literal in front (-Wrestrict, GCC bug 105651).
std::string Joined(std::string_view before, std::string_view text, std::string_view after = {}) {
  std::string out;
  out.reserve(before.size() + text.size() + after.size());
  return out.append(before).append(text).append(after);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The encoding rows the API offers: those with a name (the others are not in the lists).
const EncodingRow* NamedEncoding(Encoding encoding) {
  const EncodingRow* row = EncodingOf(static_cast<int32_t>(encoding));
  return row != nullptr && row->name != nullptr ? row : nullptr;
}

const SourceFormatRow* FormatRow(SourceFormat format) {
  return SourceFormatOf(static_cast<int32_t>(format));
}

constexpr const char* kCompressionNames[] = {"standard", "fast", "smallest"};
constexpr const char* kAlternatesNames[] = {"copy", "link"};

// The value of `values` whose name is `name`, or an error listing the names.
template <class T, class Values>
Error ParseName(std::string_view what, std::string_view name, const Values& values, T& out) {
  std::string list;
  for (const T value : values) {
    if (EqualsIgnoringCase(NameOf(value), name)) {
      out = value;
      return {};
    }
    list.append(list.empty() ? "" : ", ").append(NameOf(value));
  }
  return {ErrorCode::InvalidArgument, Joined(what, Joined(" '", name, "' (one of "), list + ")")};
}

constexpr Compression kCompressions[] = {Compression::Standard, Compression::Fast,
                                         Compression::Smallest};
constexpr Alternates kAlternates[] = {Alternates::Copy, Alternates::Link};

Error Refused(std::string message) { return {ErrorCode::InvalidArgument, std::move(message)}; }

std::string Range(const char* what, uint32_t value, uint32_t low, uint32_t high) {
  return Joined(what, Joined(" ", std::to_string(value), " is out of range ("),
                std::to_string(low) + " to " + std::to_string(high) + ")");
}

// The checks of the values themselves, whatever the entries come from.
Error ValidateValues(const Request& r) {
  if (NameOf(r.encoding)[0] == 0)
    return Refused("unknown encoding " + std::to_string(static_cast<int32_t>(r.encoding)));
  if (NameOf(r.compression)[0] == 0)
    return Refused("unknown compression " + std::to_string(static_cast<int>(r.compression)));
  if (NameOf(r.alternates)[0] == 0)
    return Refused("unknown alternates " + std::to_string(static_cast<int>(r.alternates)));
  if (r.indexBlockK < kIndexBlockMinK || r.indexBlockK > kIndexBlockMaxK)
    return Refused(Range("index block size", r.indexBlockK, kIndexBlockMinK, kIndexBlockMaxK));
  if (r.recordBlockK < kRecordBlockMinK || r.recordBlockK > kRecordBlockMaxK)
    return Refused(Range("record block size", r.recordBlockK, kRecordBlockMinK, kRecordBlockMaxK));
  if (r.threads > kMaxBuildThreads)
    return Refused(Range("thread count", r.threads, 0, kMaxBuildThreads));
  if (r.target.empty()) return Refused("no target file");
  return {};
}

// A source file unless the pairs come from the caller or only the archive is built, then
// the values.
Error ValidateSourceAndValues(const Request& r, bool entries) {
  if (!entries && !r.dataOnly && r.source.empty()) return Refused("no source file");
  return ValidateValues(r);
}

// The engine's reports passed on to an observer (may be null), one call at a time.
class ObserverReporter final : public BuildReporter {
 public:
  explicit ObserverReporter(BuildObserver* observer) : observer_(observer) {}
  void AppendLog(std::string_view text) override { Pass(&BuildObserver::Log, text); }
  void SetProgress(uint32_t percent) override { Pass(&BuildObserver::Progress, percent); }
  void ShowMessage(std::string_view text) override { Pass(&BuildObserver::Notice, text); }
  void EnterStage(BuildStage stage) override { Pass(&BuildObserver::Stage, stage); }

 private:
  template <class T>
  void Pass(void (BuildObserver::*call)(T), T value) {
    if (observer_ == nullptr) return;
    const std::lock_guard lock(mutex_);
    (observer_->*call)(value);
  }

  BuildObserver* observer_;
  std::mutex mutex_;
};

Outcome RefusedOutcome(const Error& error, BuildObserver* observer) {
  if (observer != nullptr) observer->Notice(error.message);
  Outcome outcome;
  outcome.error = {BuildErrorCode::InvalidRequest, error.message};
  return outcome;
}

// Runs the engine. The engine turns its own exceptions into outcomes; anything else that
// escapes it ends the build without a verdict (the engine's temporary files are removed as
// the stack unwinds).
Outcome Run(const BuildRequest& request, BuildObserver* observer) {
  ObserverReporter reporter(observer);
  try {
    return RunBuild(request, reporter);
  } catch (...) {
    reporter.AppendLog("build aborted: unknown exception\r\n");
    Outcome outcome;
    outcome.error = {BuildErrorCode::OutOfMemory, "build aborted: unknown exception"};
    return outcome;
  }
}

// What a list value holds before the file is read: a text no item begins with, so that it
// is left only when the file names no item (the loader leaves such a value alone).
constexpr char16_t kNoItem[] = u"\x01";

// The code of the list item the loaded text names; refused when the file named none.
Error StoredItem(const ListItem* (*shown)(size_t&), std::u16string_view text, const char* what,
                 int32_t& code) {
  size_t count = 0;
  const ListItem* items = shown(count);
  const ListItem* item = text == kNoItem ? nullptr : MatchListItem(items, count, text);
  if (item == nullptr) return Refused(Joined("the settings file names no known ", what));
  code = item->code;
  return {};
}

// The request of the settings `v` over `r`, check boxes read as the dialog shows them; the
// list values are checked first. Values a settings file does not hold keep r's.
Error FromSettings(SettingsValues v, Request& r) {
  int32_t encoding = 0, format = 0;
  if (Error error = StoredItem(&EncodingItems, v.encoding, "encoding", encoding)) return error;
  if (Error error = StoredItem(&SourceFormatItems, v.sourceFormat, "format", format)) return error;
  v.keyCaseSensitive = ShownCheckState(v.keyCaseSensitive);
  v.rightToLeftText = ShownCheckState(v.rightToLeftText);
  v.stripKey = ShownCheckState(v.stripKey);
  Request loaded =
      RequestOf(v, static_cast<SourceFormat>(format), static_cast<Encoding>(encoding), r.threads);
  loaded.compression = r.compression;
  loaded.alternates = r.alternates;
  r = std::move(loaded);
  return {};
}

// The caller's entries with an exception of theirs turned into a failure of the source, so
// that it fails the build with its message as any failure of the caller's does.
class GuardedSource final : public EntrySource {
 public:
  explicit GuardedSource(EntrySource& inner) : inner_(inner) {}
  bool Next(std::string& key, std::string& content) override {
    try {
      return inner_.Next(key, content);
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "unknown exception";
    }
    threw_ = true;
    return false;
  }
  bool Failed(std::string& message) const override {
    if (!threw_) return inner_.Failed(message);
    message = failure_;
    return true;
  }

 private:
  EntrySource& inner_;
  bool threw_ = false;
  std::string failure_;
};

}  // namespace

const char* NameOf(SourceFormat format) {
  const SourceFormatRow* row = FormatRow(format);
  return row != nullptr ? row->name : "";
}

const char* NameOf(Encoding encoding) {
  const EncodingRow* row = NamedEncoding(encoding);
  return row != nullptr ? row->name : "";
}

const char* NameOf(Compression compression) {
  const auto at = static_cast<size_t>(compression);
  return at < std::size(kCompressionNames) ? kCompressionNames[at] : "";
}

const char* NameOf(Alternates alternates) {
  const auto at = static_cast<size_t>(alternates);
  return at < std::size(kAlternatesNames) ? kAlternatesNames[at] : "";
}

Error ParseSourceFormat(std::string_view name, SourceFormat& out) {
  return ParseName("unknown format", name, AllSourceFormats(), out);
}
Error ParseEncoding(std::string_view name, Encoding& out) {
  return ParseName("unknown encoding", name, AllEncodings(), out);
}
Error ParseCompression(std::string_view name, Compression& out) {
  return ParseName("unknown compression", name, kCompressions, out);
}
Error ParseAlternates(std::string_view name, Alternates& out) {
  return ParseName("unknown alternates", name, kAlternates, out);
}

Error EncodingOfHeader(std::string_view headerName, Encoding& out) {
  // Only the rows a build offers (those with a name) count: no build writes the others.
  for (const EncodingRow& row : Encodings()) {
    if (row.name != nullptr && EqualsIgnoringCase(Utf16ToUtf8(row.headerName), headerName)) {
      out = static_cast<Encoding>(row.code);
      return {};
    }
  }
  return {ErrorCode::Unsupported, Joined("no build writes the encoding '", headerName, "'")};
}

std::span<const SourceFormat> AllSourceFormats() {
  static const std::vector<SourceFormat> formats = [] {
    std::vector<SourceFormat> out;
    for (const SourceFormatRow& row : SourceFormats())
      out.push_back(static_cast<SourceFormat>(row.code));
    return out;
  }();
  return formats;
}

std::span<const Encoding> AllEncodings() {
  static const std::vector<Encoding> encodings = [] {
    std::vector<Encoding> out;
    for (const EncodingRow& row : Encodings())
      if (row.name != nullptr) out.push_back(static_cast<Encoding>(row.code));
    return out;
  }();
  return encodings;
}

SourceFormatTraits TraitsOf(SourceFormat format) {
  const SourceFormatRow* row = FormatRow(format);
  if (row == nullptr) return {};
  return {row->endings,       row->converted,        row->usesStyle, row->usesData,
          row->chooserFilter, row->chooserMustExist, row->dataFilter};
}

bool IsUnicode(Encoding encoding) {
  const EncodingRow* row = NamedEncoding(encoding);
  return row != nullptr && row->unicode;
}

bool SourceFormatOfPath(std::string_view path, SourceFormat& out) {
  const SourceFormatRow* row = DetectSourceFormat(path);
  if (row == nullptr) return false;
  out = static_cast<SourceFormat>(row->code);
  return true;
}

Error Validate(const Request& request, bool entries) {
  if (entries && request.dataOnly) return Refused("data only, but entries given");
  if (!entries && !request.dataOnly && FormatRow(request.format) == nullptr)
    return Refused("unknown format " + std::to_string(static_cast<int32_t>(request.format)));
  if (Error error = ValidateSourceAndValues(request, entries)) return error;
  const SourceFormatRow* format = FormatRow(entries ? SourceFormat::QuollaHtml : request.format);
  if (format != nullptr && format->converted && !IsUnicode(request.encoding)) {
    return Refused(Joined("the ", format->name, " format is built in UTF-8 or UTF-16, not in ") +
                   NameOf(request.encoding));
  }
  return {};
}

Error LoadSettingsFile(const std::string& path, Request& request) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), R_OK) != 0)
    return {ErrorCode::Io, Joined("cannot read settings file '", path, "'")};
  SettingsValues values;
  values.sourceFormat = values.encoding = kNoItem;
  if (!LoadSettings(path, values))
    return {ErrorCode::NotThisKind, Joined("not a settings file: '", path, "'")};
  return FromSettings(std::move(values), request);
}

Outcome Build(const Request& request, BuildObserver* observer, const CancelToken* cancel) {
  if (Error error = Validate(request)) return RefusedOutcome(error, observer);
  return Run(EngineRequestOf(request, cancel), observer);
}

Outcome Build(const Request& request, FormatCheck check, BuildObserver* observer,
              const CancelToken* cancel) {
  if (check == FormatCheck::Refuse) return Build(request, observer, cancel);
  if (Error error = ValidateSourceAndValues(request, false)) return RefusedOutcome(error, observer);
  return Run(EngineRequestOf(request, cancel), observer);
}

Outcome BuildEntries(const Request& request, EntrySource& entries, BuildObserver* observer,
                     const CancelToken* cancel) {
  if (Error error = Validate(request, true)) return RefusedOutcome(error, observer);
  BuildRequest engine = EngineRequestOf(request, cancel);
  engine.sourcePath.clear();
  engine.sourceFormat = static_cast<int32_t>(SourceFormat::QuollaHtml);
  GuardedSource guarded(entries);
  engine.entries = &guarded;
  return Run(engine, observer);
}

}  // namespace qlx
