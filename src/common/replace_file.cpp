// Temporary files beside a target and the rename that replaces the target.
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace qlx {
namespace {

// Directory part ("." when there is none) and name part of a path.
// Strings are built whole and moved in, never assigned from a literal or joined with "+":
// g++ 12 at -O3 warns falsely on those (-Wrestrict, GCC bugs 105329 and 105651).
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = std::string(1, '.');
    name = path;
  } else {
    dir = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  const unsigned value = static_cast<unsigned>(random()) ^ (counter.fetch_add(1) * 2654435761u);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%d.%08x.tmp", static_cast<int>(getpid()), value);
  return buffer;
}

// The hidden start of the target's temporary names, kept within NAME_MAX whatever the
// target's length.
std::string TempStem(const std::string& name) {
  std::string stem(1, '.');
  stem.append(name, 0, 200);
  return stem;
}

// Start of process `pid` in seconds since the epoch (whole seconds: the boot time is
// kept in seconds), or -1 when it cannot be told. /proc/PID/stat gives the start in clock
// ticks after boot (field 22, counted after the name in parentheses, which may hold
// spaces); /proc/stat's "btime" line gives the boot time.
long long ProcessStartSeconds(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* stat = std::fopen(path, "r");
  if (stat == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* fields = read ? std::strrchr(line, ')') : nullptr;
  if (fields == nullptr) return -1;
  unsigned long long ticks = 0;
  // After ")": state (field 3) and fields 4-21, then the start time.
  if (std::sscanf(fields + 1,
                  " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                  " %*s %*s %*s %llu",
                  &ticks) != 1) {
    return -1;
  }
  std::FILE* system = std::fopen("/proc/stat", "r");
  if (system == nullptr) return -1;
  long long boot = -1;
  while (std::fgets(line, sizeof line, system) != nullptr) {
    if (std::sscanf(line, "btime %lld", &boot) == 1) break;
  }
  std::fclose(system);
  const long hertz = sysconf(_SC_CLK_TCK);
  if (boot < 0 || hertz <= 0) return -1;
  return boot + static_cast<long long>(ticks / static_cast<unsigned long long>(hertz));
}

// Whether the build that made a temporary file is gone. Its process no longer exists, or
// the number now belongs to a later process: the file was last written before that process
// started (a live build writes its file after it started; a few seconds of margin cover the
// whole-second times).
bool WriterIsGone(long pid, const struct stat& file) {
  if (pid <= 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;  // EPERM: it is alive
  constexpr long long kMarginSeconds = 5;
  const long long start = ProcessStartSeconds(pid);
  return start >= 0 && static_cast<long long>(file.st_mtim.tv_sec) + kMarginSeconds < start;
}

// The process number of a temporary file of the target whose hidden stem is `stem`: the
// name is stem + ".PID.XXXXXXXX.tmp" (decimal PID, eight lowercase hex digits), as
// TempSuffix makes it. -1 for any other name.
long TempFileOwner(std::string_view name, std::string_view stem) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr size_t kHexDigits = 8;
  constexpr size_t kMaxPidDigits = 9;
  if (!name.starts_with(stem)) return -1;
  std::string_view rest = name.substr(stem.size());
  if (rest.size() < 3 + kHexDigits + kEnd.size() || rest[0] != '.' || !rest.ends_with(kEnd)) {
    return -1;
  }
  rest.remove_suffix(kEnd.size());
  const std::string_view hex = rest.substr(rest.size() - kHexDigits);
  rest.remove_suffix(kHexDigits);
  if (rest.back() != '.' || hex.find_first_not_of("0123456789abcdef") != hex.npos) return -1;
  const std::string_view digits = rest.substr(1, rest.size() - 2);
  if (digits.empty() || digits.size() > kMaxPidDigits ||
      digits.find_first_not_of("0123456789") != digits.npos) {
    return -1;
  }
  long pid = 0;
  for (const char digit : digits) pid = pid * 10 + (digit - '0');
  return pid;
}

// Removes the temporary files that earlier builds of this target left behind when they
// were killed before they could remove them. Another build's live file is left alone.
void RemoveStaleTempFilesIn(const std::string& dir, const std::string& stem) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return;
  while (const dirent* item = readdir(handle)) {
    const std::string name = item->d_name;
    const long pid = TempFileOwner(name, stem);
    if (pid < 0) continue;
    const std::string path = (dir == "/" ? "/" : dir + "/") + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (WriterIsGone(pid, st)) unlink(path.c_str());
  }
  closedir(handle);
}

}  // namespace

int CreateTempBeside(const std::string& target, std::string& tempPath) {
  std::string dir, name;
  SplitPath(target, dir, name);
  const std::string stem = TempStem(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = (dir == "/" ? "/" : dir + "/") + stem + TempSuffix();
    const int fd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void RemoveStaleTempFiles(const std::string& target) {
  std::string dir, name;
  SplitPath(target, dir, name);
  RemoveStaleTempFilesIn(dir, TempStem(name));
}

bool ReplaceWithTemp(const std::string& tempPath, const std::string& target) {
  if (std::rename(tempPath.c_str(), target.c_str()) == 0) return true;
  unlink(tempPath.c_str());
  return false;
}

}  // namespace qlx
