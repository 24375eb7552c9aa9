// Opening a file for reading by path, with the checks every reader of a named file makes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qlx {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Whether a path that names a named pipe may be opened. Opening one for reading waits for a
// writer, and reading it waits for data, a wait that no cancel request could end.
enum class NamedPipe { Refuse, Open };

// Opens `path` for binary reading ("rb"). An empty path, a path that names a directory, and
// with NamedPipe::Refuse a path that names a named pipe, count as a file that cannot be
// opened: the result is empty.
[[nodiscard]] UniqueFile OpenForReading(const std::string& path, NamedPipe pipe);

}  // namespace qlx
