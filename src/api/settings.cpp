// The settings' text conversions for the library's users. The table, loading and saving,
// the checks and the request of the values are the settings library's own.
#include "qlx/settings.h"

#include "common/utf.h"

namespace qlx {

std::u16string SettingsText(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string Utf8Text(std::u16string_view text) { return Utf16ToUtf8(text); }

}  // namespace qlx
