// Extraction of data archives, through the library's reader.
#include <memory>

#include "qlx/reader.h"
#include "qlxinfo_show.h"
#include "qlxinfo_unpack.h"

namespace qlx::info {

int ExtractArchive(const std::string& dir, const std::string& file, bool overwrite) {
  Error error;
  std::unique_ptr<Reader> reader = Reader::Open(file, error);
  if (!reader) {
    PrintError(file + ": " + error.message);
    return kExitFault;
  }
  if (!reader->header().isDataArchive) {
    PrintError(file + ": not a data archive");
    return kExitFault;
  }
  ExtractOptions options;
  options.overwrite = overwrite;
  bool skipped = false;
  options.onSkipped = [&](const Error& problem) {
    PrintError(problem.message + (problem.code == ErrorCode::Exists ? kForceHint : ""));
    skipped = true;
  };
  error = reader->Extract(dir, options);
  if (error.ok()) return kExitOk;
  // A damaged archive stops the extraction; an output folder that cannot be made stops it
  // before anything is written; any other error was a skipped file, printed already.
  if (error.code == ErrorCode::Damaged)
    PrintError(file + ": " + error.message);
  else if (!skipped)
    PrintError(error.message);
  return kExitFault;
}

}  // namespace qlx::info
