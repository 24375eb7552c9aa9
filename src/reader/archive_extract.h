// Writing the resources of a data archive out as files under a folder. Each key is checked
// before it names a path: one that could leave the folder is refused, and the other
// resources are still written.
#pragma once

#include <functional>
#include <string>

#include "reader/output_folder.h"
#include "reader/qlx_reader.h"

namespace qlx {

// A resource that was not written, and why.
struct ExtractProblem {
  enum class Kind {
    RefusedKey,  // the key could leave the folder or names no file
    Exists,      // the file exists and overwriting was not asked for
    WriteFailed,
  };
  Kind kind = Kind::WriteFailed;
  std::string message;  // "refused key '..\\x': it has a \"..\" segment", "'a.png' exists", ...
};

// Writes every resource of the data archive `reader` under `folder`, inside the folder
// `prefix` when it is not empty, in file order. `onProblem` is called for each resource not
// written; the others are still written. Returns the fault that stopped the walk when the
// archive cannot be read.
[[nodiscard]] ReadFault ExtractResources(
    QlxReader& reader, const OutputFolder& folder, const std::string& prefix, bool overwrite,
    const std::function<void(const ExtractProblem&)>& onProblem);

}  // namespace qlx
