// The header text of a dictionary file ("Dictionary") or data archive ("Library_Data").
#pragma once

#include <string>

#include "format/build_job.h"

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

}  // namespace qlx
