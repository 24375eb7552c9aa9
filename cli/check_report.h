// The report of the dictionary check, shared by qlxinfo --check and qlxbuild --check: the
// human form (one block per kind, up to 20 examples each, a total line) and the JSON form
// (every finding).
#pragma once

#include <string>

#include "qlx/check.h"

namespace qlx::cli {

inline constexpr int kCheckClean = 0;       // no error (warnings may be there)
inline constexpr int kCheckErrors = 1;      // a broken link or a missing file
inline constexpr int kCheckUnreadable = 2;  // a file that cannot be read or is damaged

[[nodiscard]] std::string HumanCheckReport(const CheckResult& result);
[[nodiscard]] std::string JsonCheckReport(const CheckResult& result);

// Checks the dictionary at `path` with the data archive beside it when there is one, prints
// the report on standard output (a fault on standard error, after "`program`: ") and returns
// the exit status. `threads` 0: one per core.
[[nodiscard]] int RunCheck(const std::string& path, bool json, const std::string& program,
                           unsigned threads = 0);

}  // namespace qlx::cli
