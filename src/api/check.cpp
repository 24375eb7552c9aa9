// The check of a dictionary file with its data archive, through the engine's check.
#include "qlx/check.h"

#include <sys/stat.h>

#include <exception>
#include <memory>

#include "api/read_error.h"
#include "check/dictionary_check.h"
#include "layout/file_layout.h"

namespace qlx {
namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The error of `fault` with the file's path before its message.
Error ErrorIn(const std::string& path, const ReadFault& fault) {
  Error error = ErrorOf(fault);
  error.message = path + ": " + error.message;
  return error;
}

// Opens `path` as a dictionary, or as a data archive when `archive` is set.
std::unique_ptr<QlxReader> OpenAs(const std::string& path, bool archive, Error& error) {
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path, fault);
  if (reader && reader->header().isDataArchive != archive)
    fault = Fault("header", 4, archive ? "not a data archive" : "a data archive, not a dictionary");
  if (fault.ok()) return reader;
  error = ErrorIn(path, fault);
  return nullptr;
}

}  // namespace

Error CheckDictionaryFile(const std::string& path, CheckResult& result, unsigned threads) {
  result = {};
  try {
    Error error;
    std::unique_ptr<QlxReader> dictionary = OpenAs(path, false, error);
    if (!dictionary) return error;
    const std::string archivePath = DataArchivePathOf(path);
    std::unique_ptr<QlxReader> archive;
    if (IsFile(archivePath) && !(archive = OpenAs(archivePath, true, error))) return error;
    const ReadFault fault = CheckDictionary(*dictionary, archive.get(), result, threads);
    return fault.ok() ? Error{} : ErrorIn(path, fault);
  } catch (const std::exception&) {
    return {ErrorCode::Io, path + ": out of memory or threads while checking"};
  }
}

}  // namespace qlx
