// Reader of KDic text sources: one entry per line "keyword TAB definition", held in memory.
#pragma once

#include "sources/source_reader.h"

namespace qlx {

template <class C>
[[nodiscard]] SourceLoadResult ReadKDicSource(BuildJob_T<C>& job, std::FILE* file,
                                              ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);

}  // namespace qlx
