// Reader of tab-separated text: one article per line, its headwords before the first TAB
// (separated by "|"), its HTML content after it, with backslash escapes in both.
#pragma once

#include "sources/source_reader.h"

namespace qlx {

template <class C>
[[nodiscard]] SourceLoadResult ReadTabSource(BuildJob_T<C>& job, std::FILE* file,
                                             ConvertProgress& progress,
                                             const ProgressCallbackFn& callback);

}  // namespace qlx
