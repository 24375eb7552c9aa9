// The data archive: a directory of resource files packed into a ".qld" file beside the
// dictionary, keyed by each file's path relative to the directory ("\\img\\a.png").
#pragma once

#include <cstdint>
#include <string>

#include "common/progress.h"
#include "common/result_codes.h"
#include "driver/reporter.h"
#include "format/build_job.h"

namespace qlx {

// The archive path of a dictionary target: the text before the last ".qlx" (exact case,
// anywhere in the path), or the whole path without one, followed by ".qld".
[[nodiscard]] std::string ArchivePathOf(const std::string& targetPath);

// Makes a path absolute (joined to the current directory) and removes "." and ".." segments
// and repeated "/" lexically. A trailing "/" stays when the path had one.
[[nodiscard]] std::string NormalizeDataPath(const std::string& path);

// A path without any lowercase letter becomes lowercase as a whole; a path with one stays
// as it is. Unit by unit, so the length never changes.
[[nodiscard]] std::u16string ApplyLowercaseRule(std::u16string path);

// The archive job made from a dictionary job: target = archive path, data directory, title
// and description copied, code page 1200, Library_Data, no key options, default block sizes.
template <class C>
[[nodiscard]] BuildJob_T<char16_t> MakeDataArchiveJob(const BuildJob_T<C>& dictionary);

// Appends one entry per file below job.dataDir to job.store: key = the path relative to the
// directory with "\\" separators, filePath = the real path, contentSize = the low 32 bits of
// the size, lineNumber = ordinal, sort key case-folded. Reports every 1000 files. Returns
// Interrupted when the callback asked to stop (the entries so far stay). `refusal`, when
// given, receives the log line of the first file, in scan order, that cannot be stored (""
// when none): its name below the directory is not UTF-8 ("Data file name is not valid
// UTF-8:"), holds a backslash ("Data file name contains a backslash:"), or it is 4 GiB or
// larger ("Data file is 4 GiB or larger:"), checked in that order for each file.
[[nodiscard]] ScanResult ScanDataDirectory(BuildJob_T<char16_t>& job, ConvertProgress& progress,
                                           const ProgressCallbackFn& callback,
                                           std::string* refusal = nullptr);

// Figures of a data archive written.
struct ArchiveFigures {
  uint64_t entries = 0;   // resource files stored
  uint64_t bytesIn = 0;   // their total size
  uint64_t bytesOut = 0;  // size of the archive
};

// The data-archive half of a build, with its log lines; every stage reports through
// `callback`. Sets `lastResult` (0 on success) for the verdict, and `figures` (when given)
// after a written archive. False when the archive file could not be created: the build then
// ends without a verdict.
template <class C>
[[nodiscard]] bool BuildDataArchive(const BuildJob_T<C>& dictionary, BuildReporter& reporter,
                                    const ProgressCallbackFn& callback, int& lastResult,
                                    ArchiveFigures* figures = nullptr);

}  // namespace qlx
