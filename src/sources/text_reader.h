// Reader of the Quolla text format (compact and HTML): keyword line, content lines,
// terminator line "</>". Contents stay in the source file.
#pragma once

#include "sources/source_reader.h"

namespace qlx {

template <class C>
[[nodiscard]] SourceLoadResult ReadTextSource(BuildJob_T<C>& job, std::FILE* file,
                                              ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);

}  // namespace qlx
