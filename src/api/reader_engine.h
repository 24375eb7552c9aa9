// The library's own way from a public Reader to the engine's file reader it wraps, for the
// parts of the library (word list, entry check) built on the engine.
#pragma once

#include "qlx/reader.h"
#include "reader/qlx_reader.h"

namespace qlx {

struct ReaderEngine {
  [[nodiscard]] static QlxReader& Of(Reader& reader);
};

}  // namespace qlx
