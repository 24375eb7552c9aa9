// The build's options in one table shared by both front ends: for each value the settings
// file's attribute, qlxbuild's option, the list items (texts, names, codes) and the default.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "qlx/settings.h"

namespace qlx {

// The table and the record (SettingsValues, BuildOption, ListItem) are the library's
// (qlx/settings.h); the ranges of the block sizes are qlx/builder.h's.

// The build's values from read-back fields. The list codes come resolved, since the front
// ends differ when a list's text names no item; `threads` 0 uses every core.
[[nodiscard]] BuildRequest ToBuildRequest(const SettingsValues& values, int32_t sourceFormat,
                                          int32_t encodingItem, unsigned threads);

// The engine's request of a library request (which Validate accepts); `cancel` may be null.
[[nodiscard]] BuildRequest EngineRequestOf(const Request& request, const CancelToken* cancel);

}  // namespace qlx
