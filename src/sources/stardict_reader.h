// Reader of StarDict dictionaries: NAME.ifo describes the dictionary, NAME.idx (or .idx.gz)
// lists each word with the place of its record in NAME.dict.dz (dictzip) or NAME.dict, and
// NAME.syn, when present, adds synonyms that name .idx records.
#pragma once

#include <string>
#include <string_view>

#include "sources/article_builder.h"
#include "sources/source_reader.h"

namespace qlx {

// `job.sourcePath` is NAME.ifo. Every file is read by its path; `file` is not used.
template <class C>
[[nodiscard]] SourceLoadResult ReadStarDictSource(BuildJob_T<C>& job, std::FILE* file,
                                                  ConvertProgress& progress,
                                                  const ProgressCallbackFn& callback);

// The HTML of a record: its fields (typed by `sameTypeSequence`, else by a type byte before
// each) converted by type and joined by "<br>" CR LF, empty ones left out. Fields of types
// that cannot be shown are counted in `notes`. False (`html` then partly made) when a field
// runs past the record's end.
[[nodiscard]] bool StarDictRecordToHtml(std::string_view record, std::string_view sameTypeSequence,
                                        std::string& html, ConvertNotes& notes);

}  // namespace qlx
