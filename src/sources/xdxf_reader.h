// Reader of XDXF sources (NAME.xdxf, or NAME.xdxf.dz compressed): an XML document whose <ar>
// elements are the articles, with the dictionary's title and description in its header.
#pragma once

#include "sources/source_reader.h"

namespace qlx {

template <class C>
[[nodiscard]] SourceLoadResult ReadXdxfSource(BuildJob_T<C>& job, std::FILE* file,
                                              ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);

}  // namespace qlx
