// qlxinfo's read-only commands: the summary (text or JSON), the key list, look-up and prefix
// search. Each prints to standard output and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace qlx::info {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // a damaged file, a word not found, a failed write
inline constexpr int kExitUsage = 2;

// Prints "qlxinfo: <text>" on standard error.
void PrintError(const std::string& text);

[[nodiscard]] int ShowSummaries(const std::vector<std::string>& files, bool json);
[[nodiscard]] int VerifyFiles(const std::vector<std::string>& files, unsigned threads);
[[nodiscard]] int ListKeys(const std::string& file);
// Prints every entry whose key matches `word` as key line, content, "</>".
[[nodiscard]] int LookupWord(const std::string& file, const std::string& word);
[[nodiscard]] int ListPrefix(const std::string& file, const std::string& text);

}  // namespace qlx::info
