// The settings file: the dialog's values as attributes of one "Setting" element, stored as
// UTF-16LE with a byte-order mark. Shared by the dialog and the command-line builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qlx/settings.h"
#include "settings/build_options.h"

namespace qlx {

// Loading and saving, the default path and the dialog's checks are the library's
// (qlx/settings.h).

}  // namespace qlx
