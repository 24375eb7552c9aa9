// The build driver: a dictionary build (load, sort, header, key section, record section)
// followed by the data-archive build, with the log of each stage and one verdict line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/reporter.h"
#include "format/build_job.h"
#include "qlx/builder.h"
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

// BuildVerdict, BuildStage, BuildErrorCode, BuildError and BuildStatistics are the
// library's (qlx/builder.h).

// The library's outcome and, for the engine's own front ends and tests, the last stage's code.
struct [[nodiscard]] BuildOutcome : Outcome {
  BuildOutcome() = default;
  BuildOutcome(BuildVerdict verdict, int lastResult) : lastResult(lastResult) {
    this->verdict = verdict;
  }

  // The code of the last stage that ran: a SourceLoadResult after a failed load, else a
  // WriteResult or ScanResult of the dictionary or the archive; kNothingBuilt when no stage ran.
  int lastResult = kNothingBuilt;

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
