// Token files of the fuzz targets (<name>.dict), read by the same rules as libFuzzer's
// -dict= option, so that a file the CTest runner accepts also loads under libFuzzer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qlx::fuzz {

// One token a line: optional text (a name and "="), then the token in double quotes as the
// line's last non-blank character. Blank lines and lines whose first non-blank character is
// '#' are skipped. Inside the quotes only printable ASCII, blanks and three escapes are
// allowed: \\ (a backslash), \" (a quote) and \xAB (two hex digits). Any other line, an
// empty token ("") or an empty file is an error: `tokens` then stays empty and `error`
// names the line ("error in line N") or the empty file.
[[nodiscard]] bool ParseTokenFile(std::string_view text, std::vector<std::string>& tokens,
                                  std::string& error);

}  // namespace qlx::fuzz
