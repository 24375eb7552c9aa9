// Zip members as the files of a data directory, through libzip.
#include "driver/zip_scan.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>

namespace qlx {
namespace {

// A folder of the tree the member names make.
struct Folder {
  std::map<std::string, Folder> folders;              // by name, in byte order
  std::vector<std::pair<std::string, size_t>> files;  // name and member index
};

// Splits a name into its segments; false when one of them is empty, "." or "..", or the
// name is absolute. A folder's trailing "/" gives no segment.
bool SplitName(std::string_view name, std::vector<std::string_view>& segments, bool& folder) {
  segments.clear();
  folder = name.ends_with('/');
  if (folder) name.remove_suffix(1);
  if (name.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    segments.push_back(segment);
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The folders below `folder`, children first, as the directory walk appends them, then
// `folder` itself; each folder's files in byte order.
void ListFiles(const Folder& folder, std::vector<size_t>& order) {
  for (const auto& [name, child] : folder.folders) ListFiles(child, order);
  std::vector<std::pair<std::string, size_t>> files = folder.files;
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& file : files) order.push_back(file.second);
}

bool IsLink(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

bool IsDataZipPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  struct stat info {};
  return ending == ".zip" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool OrderZipMembers(std::span<const std::string> names, std::vector<size_t>& order, size_t& bad) {
  order.clear();
  Folder top;
  std::vector<std::string_view> segments;
  for (size_t i = 0; i < names.size(); ++i) {
    bool isFolder = false;
    if (!SplitName(names[i], segments, isFolder)) {
      bad = i;
      return false;
    }
    Folder* folder = &top;
    const size_t folders = isFolder ? segments.size() : segments.size() - 1;
    for (size_t s = 0; s < folders; ++s) folder = &folder->folders[std::string(segments[s])];
    if (!isFolder) folder->files.emplace_back(std::string(segments.back()), i);
  }
  ListFiles(top, order);
  return true;
}

DataZip::~DataZip() {
  if (zip_ != nullptr) zip_discard(zip_);
}

bool DataZip::Open(const std::string& path, std::string& error) {
  int code = 0;
  zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (zip_ == nullptr) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    error = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The name's bytes as stored: a name that is not UTF-8 must be seen as such, not guessed
    // into UTF-8 from another code page.
    const char* name = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    if (name == nullptr || zip_stat_index(zip_, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      error = zip_strerror(zip_);
      return false;
    }
    members_.push_back({name, stat.size, IsLink(zip_, index)});
  }
  return true;
}

bool DataZip::Produce(const ZDBRecord_T<char16_t>& entry, std::vector<uint8_t>& out) {
  if (entry.sourceOffset >= entryMembers.size()) return false;
  const zip_uint64_t index = entryMembers[entry.sourceOffset];
  const uint64_t size = entry.contentSize;
  zip_file_t* file = zip_fopen_index(zip_, index, 0);
  if (file == nullptr) return false;
  const size_t at = out.size();
  out.resize(at + size);
  uint64_t done = 0;
  while (done < size) {
    const zip_int64_t got = zip_fread(file, out.data() + at + done, size - done);
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  // Reading on to the end checks the CRC; the member must end where its size says.
  char more = 0;
  const bool whole = done == size && zip_fread(file, &more, 1) == 0;
  return zip_fclose(file) == 0 && whole;
}

}  // namespace qlx
