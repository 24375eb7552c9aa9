// Fuzz target of the order of a zip's member names (OrderZipMembers), the order a data
// archive made from a zip takes its files in. The input is up to 16 names, one a line. The
// result is held to a plain model of the names a folder can hold (relative, no empty, "."
// or ".." segment), and, when a folder can hold them all, to the directory scan itself: the
// names are made into files and folders below a scratch folder, which CSADirRead lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/dir_scan.h"
#include "driver/zip_scan.h"
#include "fuzz_support.h"

namespace qlx::fuzz {
namespace {

constexpr size_t kMostNames = 16;
constexpr size_t kLongestSegment = 255;  // NAME_MAX

// The model: a name a folder can hold, or its index.
bool PlainPath(std::string_view name) {
  if (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty() || name.front() == '/') return false;
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Makes the names below `root`; false when a folder cannot hold them as given (two of one
// name, a file where a folder must go, a segment too long).
bool MakeTree(const std::string& root, const std::vector<std::string>& names) {
  std::set<std::string> files, folders;
  for (std::string name : names) {
    const bool folder = name.ends_with('/');
    if (folder) name.pop_back();
    for (size_t start = 0;;) {
      const size_t slash = name.find('/', start);
      if (std::min(slash, name.size()) - start > kLongestSegment) return false;
      if (slash == std::string::npos) break;
      folders.insert(name.substr(0, slash));
      start = slash + 1;
    }
    if (folder) {
      folders.insert(name);
    } else if (!files.insert(name).second) {
      return false;
    }
  }
  for (const std::string& file : files)
    if (folders.count(file) != 0) return false;
  for (const std::string& folder : folders) {
    if (mkdir((root + "/" + folder).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  for (const std::string& file : files) {
    const int fd = open((root + "/" + file).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

void Check(const std::vector<std::string>& names) {
  std::vector<size_t> order;
  size_t bad = names.size();
  const bool ok = OrderZipMembers(names, order, bad);
  size_t firstBad = names.size();
  for (size_t i = 0; i < names.size() && firstBad == names.size(); ++i)
    if (!PlainPath(names[i])) firstBad = i;
  QLX_FUZZ_CHECK(ok == (firstBad == names.size()));
  if (!ok) {
    QLX_FUZZ_CHECK(bad == firstBad);
    return;
  }
  // Every file once, no folder entry.
  std::vector<size_t> files;
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].ends_with('/')) files.push_back(i);
  std::vector<size_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  QLX_FUZZ_CHECK(sorted == files);

  const ScratchPath scratch;
  const std::string& root = scratch.path();
  if (mkdir(root.c_str(), 0700) != 0) return;
  if (MakeTree(root, names)) {
    CSADirRead reader;
    reader.CollectDirectories(root, true);
    reader.CollectFiles(true, false);
    QLX_FUZZ_CHECK(reader.files.size() == order.size());
    for (size_t i = 0; i < order.size() && i < reader.files.size(); ++i)
      QLX_FUZZ_CHECK(reader.files[i].path == root + "/" + names[order[i]]);
  }
  std::error_code error;
  std::filesystem::remove_all(root, error);
}

}  // namespace
}  // namespace qlx::fuzz

// The input: names separated by LF (a NUL also ends a name: zip names are C strings).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  std::vector<std::string> names(1);
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\0') {
      if (names.size() == kMostNames) break;
      names.emplace_back();
    } else {
      names.back().push_back(c);
    }
  }
  if (size == 0) names.clear();
  Check(names);
  return 0;
}
