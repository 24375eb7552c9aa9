// The shape every source reader has: it reads the open source into the job's entry store,
// reporting through `progress` and asking `callback` whether to stop.
#pragma once

#include <cstdio>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

template <class C>
using SourceReader = SourceLoadResult (*)(BuildJob_T<C>& job, std::FILE* file,
                                          ConvertProgress& progress,
                                          const ProgressCallbackFn& callback);

}  // namespace qlx
