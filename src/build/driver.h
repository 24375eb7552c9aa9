// The build driver: a dictionary build (load, sort, header, key section, record section)
// followed by the data-archive build, with the log of each stage and one verdict line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "build/reporter.h"
#include "format/build_job.h"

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
  uint32_t indexBlockK = 32;   // key block size in KiB
  uint32_t recordBlockK = 64;  // record block size in KiB
  unsigned threads = 0;        // compressing threads; 0 = number of cores
  Compression compression = Compression::Standard;  // deflate encoder of every block
};

// Runs a whole build on the calling thread: makes the job of the request's code unit type
// and calls BuildDictionary. Returns false when the build stopped before its verdict line.
bool RunBuild(const BuildRequest& request, BuildReporter& reporter);

template <class C>
bool BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly, BuildReporter& reporter);

}  // namespace qlx
