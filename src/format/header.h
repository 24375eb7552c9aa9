// The file header of a dictionary file or data archive: its text ("Dictionary" or
// "Library_Data" element) and the writer that frames it.
#pragma once

#include <string>

#include "common/result_codes.h"
#include "format/build_job.h"
#include "format/entry_store.h"
#include "io/byte_sink.h"

namespace qlx {

// Header text of a job, one XML element + CR LF, attributes in the file format's order.
// The 8-bit job's style sheet is converted to UTF-16 with the job's code page. The date is
// today's UTC date.
template <class C>
[[nodiscard]] std::u16string BuildHeaderText(const BuildJob_T<C>& job);

// The same with an explicit creation date (for tests).
template <class C>
[[nodiscard]] std::u16string BuildHeaderText(const BuildJob_T<C>& job, int year, int month,
                                             int day);

// Writes the store's header text as the file header: length L (BE32), the text as UTF-16LE
// with a NUL unit (L bytes), the Adler-32 of those L bytes (LE32). Success, OutOfMemory or
// WriteFailed.
template <class C>
[[nodiscard]] WriteResult WriteHeader(const ZDBStore_T<C>& store, ByteSink& target);

}  // namespace qlx
