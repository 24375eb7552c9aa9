// The build driver: a dictionary build (load, sort, header, key section, record section)
// followed by the data-archive build, with the log of each stage and one verdict line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/reporter.h"
#include "format/build_job.h"
#include "sources/source_formats.h"

namespace qlx {

// What the front end fixes for one build (the dialog's values after its checks).
struct BuildRequest {
  std::string sourcePath, targetPath, dataDir, styleFile;  // native paths (UTF-8)
  std::u16string title, description;
  int32_t sourceFormat = kFormatQuollaCompact;
  int32_t encodingItem = kEncodingGbk;
  bool keyCaseSensitive = false;
  bool rightToLeft = false;
  bool stripKey = true;
  bool buildDataOnly = false;
  // Converted sources: an alternate headword's content links to the main headword instead
  // of copying the article (--alternates link).
  bool linkAlternates = false;
  uint32_t indexBlockK = 32;                        // key block size in KiB
  uint32_t recordBlockK = 64;                       // record block size in KiB
  unsigned threads = 0;                             // compressing threads; 0 = number of cores
  Compression compression = Compression::Standard;  // deflate encoder of every block
  // The caller's stop request, read at every progress report; null: the build never stops
  // early. Owned by the caller and alive until RunBuild returns.
  const CancelToken* cancel = nullptr;
  // When set, the dictionary's entries come from it and `sourcePath` is not read; the build
  // is then the HTML text format's build of the entries' equivalent text (entry_feed.h).
  // Owned by the caller and alive until RunBuild returns.
  EntryFeed* entries = nullptr;
};

// How a build ended, for the front end's exit status or message.
enum class BuildVerdict {
  Succeeded,    // "Conversion succeed!" was logged
  Failed,       // "Conversion failed!" was logged
  NoVerdict,    // the build stopped before its verdict line (a load, open or style failure)
  Interrupted,  // a stage stopped at the caller's request (with or without a verdict line)
};

// The stage a build was in when it ended: the last one that ran (Done after the verdict line).
enum class BuildStage {
  Request,      // the request itself was refused (an unknown encoding or format)
  StyleSheet,   // the style sheet could not be read
  Load,         // loading the source
  Sort,         // sorting the entries
  Open,         // opening the source again or the target
  Keys,         // the key section (header included)
  Records,      // the record section
  DataArchive,  // scanning the data folder or writing the data archive
  Done,         // the verdict line was logged
};

// What stopped a build, one set for every stage (the stage says where).
enum class BuildErrorCode {
  None,
  Interrupted,     // the caller's stop request
  InvalidRequest,  // an encoding or format the engine does not know
  StyleSheet,      // the style sheet is missing or not a style sheet
  SourceOpen,      // the source (or the target) cannot be opened
  SourceRead,      // reading the source failed
  SourceContent,   // the source's text is not acceptable (a bad or too long keyword, ...)
  WriteFailed,     // writing the target failed
  ReadFailed,      // reading a content back from the source or a resource file failed
  OutOfMemory,
  CompressionFailed,  // a block could not be made; also a data folder with refused files
  KeyTooLong,
};

struct BuildError {
  BuildErrorCode code = BuildErrorCode::None;
  std::string message;  // the log line that names the failure, without its line end
};

// Figures of a build, for callers that must not read them out of the log. Seconds are
// measured on the steady clock; a stage that did not run leaves its figures at 0.
struct BuildStatistics {
  uint64_t entries = 0;       // entries of the dictionary written
  uint64_t keyBlocks = 0;     // its key blocks
  uint64_t recordBlocks = 0;  // its record blocks
  uint64_t bytesIn = 0;       // size of the source
  uint64_t bytesOut = 0;      // size of the dictionary file
  uint64_t dataEntries = 0;   // resource files in the data archive
  uint64_t dataBytesIn = 0;   // their total size
  uint64_t dataBytesOut = 0;  // size of the data archive
  double loadSeconds = 0, sortSeconds = 0, keySeconds = 0, recordSeconds = 0, dataSeconds = 0;
};

struct [[nodiscard]] BuildOutcome {
  BuildOutcome() = default;
  BuildOutcome(BuildVerdict verdict, int lastResult) : verdict(verdict), lastResult(lastResult) {}

  BuildVerdict verdict = BuildVerdict::NoVerdict;
  // The code of the last stage that ran: a SourceLoadResult after a failed load, else a
  // WriteResult or ScanResult of the dictionary or the archive; kNothingBuilt when no stage ran.
  int lastResult = kNothingBuilt;
  BuildStage stage = BuildStage::Request;
  BuildError error;  // code None after a success
  BuildStatistics statistics;

  static constexpr int kNothingBuilt = -1;
};

// Runs a whole build on the calling thread: makes the job of the request's code unit type
// and calls BuildDictionary. An encoding item the engine does not know is refused with a
// message (stage Request, error InvalidRequest) and nothing is built.
[[nodiscard]] BuildOutcome RunBuild(const BuildRequest& request, BuildReporter& reporter);

// The dictionary (unless `buildDataOnly`), then the data archive when job.dataDir is set,
// then the verdict line. `cancel` may be null; once it is raised the build logs
// "\r\nInterupting conversion, please wait...\r\n" once, before its next log text or progress
// report, and stops at its next check.
template <class C>
[[nodiscard]] BuildOutcome BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly,
                                           BuildReporter& reporter, const CancelToken* cancel);

}  // namespace qlx
