// qlxinfo's writing commands: a data archive's files extracted under a folder, and a
// dictionary turned back into an editable project (source, style file, data folder and a
// settings file that rebuilds it).
#pragma once

#include <string>

namespace qlx::info {

// Told after a file that exists was not written.
inline constexpr const char* kForceHint = " (use --force to overwrite)";

// Writes every resource of the data archive `file` under `dir`, refusing keys that would
// leave it. Returns the exit status.
[[nodiscard]] int ExtractArchive(const std::string& dir, const std::string& file, bool overwrite);

// Writes the dictionary `file` as NAME.txt (Quolla text in the file's own encoding),
// NAME.style.txt (when the header has a style sheet), NAME_data/ (the data archive beside the
// file, when there is one) and NAME.cfg (settings naming them with relative paths) in `dir`.
[[nodiscard]] int UnpackDictionary(const std::string& dir, const std::string& file, bool overwrite);

}  // namespace qlx::info
