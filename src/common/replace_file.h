// Replacing a file whole: the new bytes go to a temporary file beside the target, which is
// renamed over the target only when complete, so a reader never sees a half-written file
// and a failure leaves the earlier file as it was.
#pragma once

#include <string>

namespace qlx {

// Creates a new, empty file with a fresh name (".<name>.<pid>.<random>.tmp") in the
// directory of `target`, open for reading and writing with mode 0666 less the umask.
// Returns its descriptor and sets `tempPath`; -1 when the directory does not exist or
// refuses the file.
[[nodiscard]] int CreateTempBeside(const std::string& target, std::string& tempPath);

// Removes the temporary files of `target` that builds killed before they could clean up
// left behind: those whose process no longer exists, or whose number now belongs to a
// process started after the file was last written. A live build's file is left alone.
void RemoveStaleTempFiles(const std::string& target);

// Renames the closed `tempPath` over `target`. On failure the temporary file is removed
// and the target is untouched.
[[nodiscard]] bool ReplaceWithTemp(const std::string& tempPath, const std::string& target);

}  // namespace qlx
