// Reader of DSL sources (NAME.dsl, or NAME.dsl.dz compressed): a header of "#" lines, then
// cards, each one or more headword lines followed by the body lines of its article.
#pragma once

#include "sources/source_reader.h"

namespace qlx {

template <class C>
[[nodiscard]] SourceLoadResult ReadDslSource(BuildJob_T<C>& job, std::FILE* file,
                                             ConvertProgress& progress,
                                             const ProgressCallbackFn& callback);

}  // namespace qlx
