// The library's typed errors made from the engine reader's faults.
#pragma once

#include "qlx/error.h"
#include "reader/read_fault.h"

namespace qlx {

// The kind of `fault` with its description as the message; Damaged carries the offset.
[[nodiscard]] Error ErrorOf(const ReadFault& fault);

}  // namespace qlx
