// Loading a dictionary source into the job's entry store: the front end, the Quolla text
// reader, the KDic and SugarDict readers, and the style sheet loader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

// Opens job.sourcePath, sets the job's derived flags (contentsInMemory, compact, phonetic)
// and runs the reader of job.sourceFormat. progress.total is the file size; on a failure progress.position holds
// the offset that the log reports.
template <class C>
[[nodiscard]] SourceLoadResult LoadDictSource(BuildJob_T<C>& job, ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);

// LoadDictSource on a stream the caller opened (a file, or a memory stream) and closes.
template <class C>
[[nodiscard]] SourceLoadResult LoadDictSourceFrom(BuildJob_T<C>& job, std::FILE* source,
                                                  ConvertProgress& progress,
                                                  const ProgressCallbackFn& callback);

template <class C>
[[nodiscard]] SourceLoadResult ReadTextSource(BuildJob_T<C>& job, std::FILE* file,
                                              ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);
template <class C>
[[nodiscard]] SourceLoadResult ReadKDicSource(BuildJob_T<C>& job, std::FILE* file,
                                              ConvertProgress& progress,
                                              const ProgressCallbackFn& callback);
template <class C>
[[nodiscard]] SourceLoadResult ReadSugarDictSource(BuildJob_T<C>& job, std::FILE* file,
                                                   ConvertProgress& progress,
                                                   const ProgressCallbackFn& callback);

// Appends the normalised style sheet of `path` (number, begin, end lines, each + LF) to
// `styleSheet`. False when the file cannot be opened or read, or a number line is invalid.
template <class C>
[[nodiscard]] bool LoadStyleSheet(const std::string& path, std::basic_string<C>& styleSheet);
// The same from a stream the caller opened and closes.
template <class C>
[[nodiscard]] bool LoadStyleSheetFrom(std::FILE* file, std::basic_string<C>& styleSheet);

// Digits only, value 1..255.
template <class C>
[[nodiscard]] bool IsStyleNumber(std::basic_string_view<C> line);

}  // namespace qlx
