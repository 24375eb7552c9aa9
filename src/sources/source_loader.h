// Loading a dictionary source into the job's entry store: opens the source and runs the
// reader that the source format table names for the job's format.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

// Opens job.sourcePath, sets the job's derived flags (contentsInMemory, compact, phonetic)
// and runs the reader of job.sourceFormat. progress.total is the file size; on a failure
// progress.position holds the offset that the log reports.
template <class C>
[[nodiscard]] SourceLoadResult LoadDictSource(BuildJob_T<C>& job, ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);

// LoadDictSource on a stream the caller opened (a file, or a memory stream) and closes.
template <class C>
[[nodiscard]] SourceLoadResult LoadDictSourceFrom(BuildJob_T<C>& job, std::FILE* source,
                                                  ConvertProgress& progress,
                                                  const ProgressCallbackFn& callback);

}  // namespace qlx
