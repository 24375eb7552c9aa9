// Reader of dictd databases: NAME.index lists each headword with the place of its plain-text
// definition in NAME.dict.dz (dictzip) or NAME.dict; lines that name the same place share
// one article.
#pragma once

#include <string>
#include <string_view>

#include "sources/source_reader.h"

namespace qlx {

// `job.sourcePath` is NAME.index, or NAME.dict / NAME.dict.dz (the index beside it is read
// then). Every file is read by its path; `file` is not used.
template <class C>
[[nodiscard]] SourceLoadResult ReadDictdSource(BuildJob_T<C>& job, std::FILE* file,
                                               ConvertProgress& progress,
                                               const ProgressCallbackFn& callback);

// A definition (UTF-8 text) as HTML: TextToHtml, with each "{X}" made a link to the entry X
// (X not empty, without braces; its blanks, TABs and LFs made one blank and trimmed) after
// the escaping and before the line breaks.
[[nodiscard]] std::string DictdTextToHtml(std::string_view text);

}  // namespace qlx
