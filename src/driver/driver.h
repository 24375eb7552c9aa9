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
};

// How a build ended, for the front end's exit status or message.
enum class BuildVerdict {
  Succeeded,    // "Conversion succeed!" was logged
  Failed,       // "Conversion failed!" was logged
  NoVerdict,    // the build stopped before its verdict line (a load, open or style failure)
  Interrupted,  // a stage stopped at the caller's request (with or without a verdict line)
};

struct [[nodiscard]] BuildOutcome {
  BuildVerdict verdict = BuildVerdict::NoVerdict;
  // The code of the last stage that ran: a SourceLoadResult after a failed load, else a
  // WriteResult or ScanResult of the dictionary or the archive; kNothingBuilt when no stage ran.
  int lastResult = kNothingBuilt;

  static constexpr int kNothingBuilt = -1;
};

// Runs a whole build on the calling thread: makes the job of the request's code unit type
// and calls BuildDictionary.
[[nodiscard]] BuildOutcome RunBuild(const BuildRequest& request, BuildReporter& reporter);

// The dictionary (unless `buildDataOnly`), then the data archive when job.dataDir is set,
// then the verdict line. `cancel` may be null.
template <class C>
[[nodiscard]] BuildOutcome BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly,
                                           BuildReporter& reporter, const CancelToken* cancel);

}  // namespace qlx
