// Building dictionaries (.qlx) and data archives (.qld).
//
// A build turns a dictionary source file, or (key, content) pairs handed over by the caller,
// into a dictionary file, and a folder of resource files into a data archive beside it. It
// writes each file under a temporary name and renames it into place only once it is whole: a
// build that fails or is cancelled leaves no new file and an older file of the same name as
// it was.
//
// Threads: a build runs on the thread that calls Build or BuildEntries (EntryWriter runs it
// on a thread of its own) and compresses blocks on worker threads of its own. Builds of
// different targets may run on several threads at once; two builds of one target may not.
// Observer calls may come from any of the build's threads but never overlap. An EntrySource
// is called on the thread that called BuildEntries only.
// Lifetimes: the request, the observer, the entry source and the cancel token are the
// caller's and must live until the call returns; the build keeps no reference to them after.
// Every result is a copy owned by the caller. No exception leaves the library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qlx/cancel.h"
#include "qlx/error.h"
#include "qlx/export.h"

namespace qlx {

// The format of a source file: one value for every source format the library reads. The
// numbers are stable (they are the dialog's list item numbers).
enum class SourceFormat : int32_t {
  SugarDict = 105,          // SugarDict text, one entry per line
  QuollaCompact = 106,      // Quolla text, compact HTML with the style file's numbered styles
  QuollaHtml = 107,         // Quolla text: key line, HTML content lines, "</>" line
  SugarDictPhonetic = 110,  // SugarDict text with a phonetic field
  KDic = 112,               // KDic text without phonetic
  Tab = 120,                // tab-separated key and content      (converted to HTML)
  Dictd = 121,              // dictd .index and .dict(.dz)         (converted to HTML)
  StarDict = 122,           // StarDict .ifo, .idx and .dict(.dz)  (converted to HTML)
  Dsl = 123,                // DSL, also dictzipped                (converted to HTML)
  Xdxf = 124,               // XDXF, also dictzipped               (converted to HTML)
};

// The encoding of the source and of the dictionary's texts. Formats converted to HTML are
// built in UTF-8 or UTF-16 only.
enum class Encoding : int32_t {
  Gbk = 102,
  Big5 = 103,
  Utf8 = 108,
  Utf16 = 109,  // the source is UTF-16LE with a byte-order mark
};

// The deflate encoder of every block. All three write ordinary zlib streams; they differ in
// speed and size only.
enum class Compression {
  Standard,  // zlib level 9
  Fast,      // a few times faster, about 1% larger: for drafts
  Smallest,  // about 5% smaller, several times slower: for releases
};

// What an alternate headword of a converted format gets as its content.
enum class Alternates {
  Copy,  // a copy of the main headword's article
  Link,  // a link to the main headword
};

// Names of the values, as qlxbuild's options and the Python module take them ("quolla-html",
// "utf-8", "standard", "copy"). Never null; the text lives as long as the program. A value
// outside the enumeration gives "".
QLX_API const char* NameOf(SourceFormat format);
QLX_API const char* NameOf(Encoding encoding);
QLX_API const char* NameOf(Compression compression);
QLX_API const char* NameOf(Alternates alternates);

// The value named `name` (letter case ignored) into `out`. InvalidArgument, naming the
// accepted names and leaving `out` alone, when there is none.
QLX_API Error ParseSourceFormat(std::string_view name, SourceFormat& out);
QLX_API Error ParseEncoding(std::string_view name, Encoding& out);
QLX_API Error ParseCompression(std::string_view name, Compression& out);
QLX_API Error ParseAlternates(std::string_view name, Alternates& out);

// The encoding named by a file's header ("UTF-8", "GBK", ...: Header::encoding, letter case
// ignored) into `out`: the one a build of that file takes. Unsupported, `out` untouched, for
// an encoding no build writes ("ISO8859-1", a data archive's empty one, an unknown name).
QLX_API Error EncodingOfHeader(std::string_view headerName, Encoding& out);

// Every source format, in qlxbuild's order (the order of its help), and every encoding.
// The spans live as long as the program.
QLX_API std::span<const SourceFormat> AllSourceFormats();
QLX_API std::span<const Encoding> AllEncodings();

// What a format is, for front ends that explain or check a choice.
struct SourceFormatTraits {
  // Lower-case ends of file names that choose the format ({".ifo"}; none for the Quolla
  // family, whose sources are plain .txt files).
  std::span<const std::string_view> endings;
  bool converted = false;  // contents are converted to HTML: UTF-8 or UTF-16 only, alternates
  bool usesStyle = false;  // a style file applies (it is not read otherwise)
  bool usesData = false;   // a data folder applies
  // The file choosers of a front end: the source's filter as "TEXT(*.x)|*.x||" pairs and
  // whether the chosen file must exist; the data folder's filter, null when a folder is
  // chosen, else the filter of a file that stands for the folder (a .zip of the media).
  const char* sourceFilter = nullptr;
  bool sourceMustExist = false;
  const char* dataFilter = nullptr;
};
// The traits of `format`; all empty for a value outside the enumeration.
QLX_API SourceFormatTraits TraitsOf(SourceFormat format);
// Whether `encoding` is UTF-8 or UTF-16 (false for a value outside the enumeration).
QLX_API bool IsUnicode(Encoding encoding);

// The format whose file-name ending ends `path` (letter case ignored; the longest ending
// wins, so ".dict.dz" is dictd). False, `out` untouched, when no ending matches.
QLX_API bool SourceFormatOfPath(std::string_view path, SourceFormat& out);

// Accepted ranges of the two block sizes, in KiB.
inline constexpr uint32_t kIndexBlockMinK = 16, kIndexBlockMaxK = 128;
inline constexpr uint32_t kRecordBlockMinK = 64, kRecordBlockMaxK = 256;
inline constexpr unsigned kMaxBuildThreads = 1024;

// What to build. Paths are native (UTF-8 on most systems, passed on byte for byte); texts
// are UTF-8, and invalid UTF-8 sequences in them are stored as U+FFFD.
struct Request {
  std::string source;      // the source file; unused by BuildEntries and with dataOnly
  std::string target;      // the dictionary file to write (the data archive goes beside it)
  std::string dataFolder;  // resource files for the data archive; empty: no archive
  std::string styleFile;   // the compact formats' style file; empty: none
  SourceFormat format = SourceFormat::QuollaHtml;  // unused by BuildEntries
  Encoding encoding = Encoding::Utf8;
  std::string title, description;  // the header's; the description is HTML
  bool keyCaseSensitive = false;   // keys compare with letter case
  bool stripKey = true;            // keys compare without punctuation and spaces
  bool rightToLeft = false;        // the text runs right to left
  bool dataOnly = false;      // build only the data archive (without a data folder: a failed build)
  uint32_t indexBlockK = 32;  // key block size in KiB, kIndexBlockMinK to kIndexBlockMaxK
  uint32_t recordBlockK = 64;  // record block size, kRecordBlockMinK to kRecordBlockMaxK
  unsigned threads = 0;        // compressing threads, 0 to kMaxBuildThreads; 0: one per core
  Compression compression = Compression::Standard;
  Alternates alternates = Alternates::Copy;  // converted formats only
};

// Checks `request` before a build: Ok, or InvalidArgument with a message naming the value
// for an enumeration value outside its enumeration, a block size or thread count out of
// range, an empty target, no source (unless `entries` or dataOnly), dataOnly with
// `entries`, or a converted format in an encoding other than UTF-8 or UTF-16. `entries`:
// the check for BuildEntries (source and format are not used). Nothing is ever replaced by a
// default: a refused request is never built.
QLX_API Error Validate(const Request& request, bool entries = false);

// Loads a settings file (as the dialog saves it: UTF-16 XML) into `request`: paths, format,
// encoding, title, description, key rules, block sizes and data-only. Io when the file
// cannot be read, NotThisKind when it is not a settings file, InvalidArgument when it names
// no format or no encoding the library knows (the dialog would fall back on its first
// item); `request` is untouched on any error. Values the file does not hold (threads,
// compression, alternates) are left as they are.
QLX_API Error LoadSettingsFile(const std::string& path, Request& request);

// Where a build was when it ended: the last stage that ran (Done after the verdict line).
enum class BuildStage {
  Request,      // the request itself was refused
  StyleSheet,   // reading the style file
  Load,         // loading the source (or taking the caller's entries)
  Sort,         // sorting the entries
  Open,         // opening the source again or the target
  Keys,         // the key section (header included)
  Records,      // the record section
  DataArchive,  // scanning the data folder or writing the data archive
  Done,         // the verdict line was logged
};

// How a build ended.
enum class BuildVerdict {
  Succeeded,    // "Conversion succeed!" was logged; the files are in place
  Failed,       // "Conversion failed!" was logged
  NoVerdict,    // the build stopped before its verdict line (a load, open or style failure)
  Interrupted,  // the cancel token stopped it
};

// What stopped a build, one set for every stage (the stage says where).
enum class BuildErrorCode {
  None,
  Interrupted,        // the cancel token was raised
  InvalidRequest,     // Validate refused the request
  StyleSheet,         // the style file is missing or not a style file
  SourceOpen,         // the source (or the target) cannot be opened
  SourceRead,         // reading the source failed
  SourceContent,      // the source's text is not acceptable (a bad or too long key, a pair
                      // without an equivalent text, the caller's EntrySource failed, ...)
  WriteFailed,        // writing the target failed
  ReadFailed,         // reading a content back from the source or a resource file failed
  OutOfMemory,        // memory ran out
  CompressionFailed,  // a block could not be made; also a data folder with refused files
  KeyTooLong,         // a key does not fit in a key block
};

struct BuildError {
  BuildErrorCode code = BuildErrorCode::None;
  std::string message;  // the log line that names the failure, without its line end
};

// Figures of a build. Seconds are measured on the steady clock; a stage that did not run
// leaves its figures at 0.
struct BuildStatistics {
  uint64_t entries = 0;       // entries of the dictionary written
  uint64_t keyBlocks = 0;     // its key blocks
  uint64_t recordBlocks = 0;  // its record blocks
  uint64_t bytesIn = 0;       // size of the source (BuildEntries: of the equivalent text)
  uint64_t bytesOut = 0;      // size of the dictionary file
  uint64_t dataEntries = 0;   // resource files in the data archive
  uint64_t dataBytesIn = 0;   // their total size
  uint64_t dataBytesOut = 0;  // size of the data archive
  double loadSeconds = 0, sortSeconds = 0, keySeconds = 0, recordSeconds = 0, dataSeconds = 0;
};

struct Outcome {
  BuildVerdict verdict = BuildVerdict::NoVerdict;
  BuildStage stage = BuildStage::Request;
  BuildError error;  // code None after a success
  BuildStatistics statistics;

  [[nodiscard]] bool ok() const { return verdict == BuildVerdict::Succeeded; }
};

// What a build tells while it runs. Every function has an empty default; override the ones
// wanted. Calls never overlap (see Threads above) and must not start another build of the
// same target.
class BuildObserver {
 public:
  virtual ~BuildObserver() = default;
  // Log text, UTF-8. Texts carry their own line ends (CR LF, LF or none): the log is their
  // concatenation, the same log the dialog and qlxbuild show.
  virtual void Log(std::string_view text) { (void)text; }
  // The progress of the current stage, 0 to 100.
  virtual void Progress(uint32_t percent) { (void)percent; }
  // The build enters `stage` (Done comes with the verdict line).
  virtual void Stage(BuildStage stage) { (void)stage; }
  // A notice that a dialog shows in a box of its own ("Invalid style format file"); it is
  // not part of the log.
  virtual void Notice(std::string_view text) { (void)text; }
};

// The pairs of BuildEntries, pulled one at a time by the build on the caller's thread.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next pair, UTF-8, into `key` and `content` (replaced); false at the end. The build
  // copies what it needs before the next call.
  [[nodiscard]] virtual bool Next(std::string& key, std::string& content) = 0;
  // Asked once Next has returned false: true, with `message` set, when the pairs ended
  // because of a failure of the source's own (the caller's iterator raised). The build then
  // fails with `message` (stage Load, SourceContent) and leaves no file. An exception thrown
  // by Next fails the build the same way, with its what() as the message.
  [[nodiscard]] virtual bool Failed(std::string& message) const {
    (void)message;
    return false;
  }
};

// Builds the dictionary of `request.source` in `request.format` (unless dataOnly), then the
// data archive of `request.dataFolder` when it is set. `observer` and `cancel` may be null.
// A request Validate refuses is not built: stage Request, error InvalidRequest.
[[nodiscard]] QLX_API Outcome Build(const Request& request, BuildObserver* observer = nullptr,
                                    const CancelToken* cancel = nullptr);

// How Build treats a request whose format and encoding do not go together.
enum class FormatCheck {
  Refuse,  // as Validate: an unknown format, or a converted format in GBK or Big5, is refused
  InLog,   // the build runs and reports them in its own log, as the dialog always has: an
           // unknown format (a list text naming no format) is stored as "Text" and fails to
           // load as unsupported; a converted format in GBK or Big5 fails to load naming the
           // encodings it takes. Every other check of Validate applies.
};

// Build with the format check chosen; Build(request, observer, cancel) is FormatCheck::Refuse.
[[nodiscard]] QLX_API Outcome Build(const Request& request, FormatCheck check,
                                    BuildObserver* observer = nullptr,
                                    const CancelToken* cancel = nullptr);

// Builds a dictionary of the pairs `entries` gives, in place of a source file: the file is,
// byte for byte, the quolla-html build of their equivalent text (for each pair the key
// line, the content and a line break unless it is empty, then the line "</>"; CR LF line
// ends; in request.encoding). A pair without an equivalent text (an empty key, a key with
// a line break, a content with a line "</>") or that the encoding cannot hold fails the
// build naming it (SourceContent). The pairs are not held in memory: contents are spooled
// to a temporary file in the target's folder (else in $TMPDIR, else /tmp), which is removed
// before the call returns, whatever the outcome; keys stay in memory, as for any build.
[[nodiscard]] QLX_API Outcome BuildEntries(const Request& request, EntrySource& entries,
                                           BuildObserver* observer = nullptr,
                                           const CancelToken* cancel = nullptr);

// BuildEntries with the pairs pushed by the caller: Start runs the build on a thread of its
// own, Add hands it one pair at a time (waiting while the build is behind, so that only a
// few pairs are ever queued), Finish ends the pairs and waits for the outcome. An
// EntryWriter destroyed without Finish fails its build ("the entries were abandoned") and
// waits for it to end. Add and Finish are called from one thread at a time.
class QLX_API EntryWriter {
 public:
  // Null, with `error` set (InvalidArgument), when Validate refuses the request; nothing is
  // started then. `observer` and `cancel` (may be null) must live until Finish returns.
  [[nodiscard]] static std::unique_ptr<EntryWriter> Start(const Request& request,
                                                          BuildObserver* observer,
                                                          const CancelToken* cancel, Error& error);
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Hands one pair to the build. InvalidArgument once the build has ended early (a refused
  // pair, a failure, the cancel token): the pair is dropped and Finish tells why.
  [[nodiscard]] Error Add(std::string_view key, std::string_view content);
  // Ends the pairs, waits for the build and returns its outcome. A second call returns the
  // same outcome.
  [[nodiscard]] Outcome Finish();

 private:
  struct Impl;
  explicit EntryWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qlx
