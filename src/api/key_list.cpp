// The public word list: the engine's rows of distinct keys, their keys given as UTF-8.
#include <new>

#include "api/read_error.h"
#include "api/reader_engine.h"
#include "qlx/reader.h"
#include "reader/key_rows.h"

namespace qlx {

// The engine reader is borrowed from the Reader given to Open, which must outlive the list; the
// rows are counted once, at Open.
struct KeyList::Impl {
  QlxReader* file = nullptr;
  KeyRows rows;
};

KeyList::KeyList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyList::~KeyList() = default;

std::unique_ptr<KeyList> KeyList::Open(Reader& reader, Error& error) {
  try {
    auto impl = std::make_unique<Impl>();
    impl->file = &ReaderEngine::Of(reader);
    // A count that fails means no list is returned.
    error = ErrorOf(impl->rows.Count(*impl->file));
    if (error) return nullptr;
    return std::unique_ptr<KeyList>(new KeyList(std::move(impl)));
  } catch (const std::bad_alloc&) {
    error = {ErrorCode::Io, "out of memory while counting the keys"};
    return nullptr;
  }
}

uint64_t KeyList::size() const { return impl_->rows.size(); }

Error KeyList::KeyAt(uint64_t row, std::string& key) {
  key.clear();
  // Rows past the counted size are refused here, before the rows are read.
  if (row >= size()) return {ErrorCode::InvalidArgument, "no row " + std::to_string(row)};
  KeyUnits units;
  if (Error error = ErrorOf(impl_->rows.KeyAt(row, units))) return error;
  // The units are turned into UTF-8 through the file's own encoding.
  key = impl_->file->ToUtf8(units);
  return {};
}

Error KeyList::PlaceOf(std::string_view word, uint64_t& row) {
  return ErrorOf(impl_->rows.PlaceOf(word, row));
}

Error KeyList::StartsWith(uint64_t row, std::string_view text, bool& starts) {
  return ErrorOf(impl_->rows.RowStartsWith(row, text, starts));
}

Error KeyList::KeysAround(uint64_t row, uint64_t before, uint64_t after,
                          std::vector<std::string>& keys) {
  keys.clear();
  std::vector<KeyUnits> units;
  const Error error = ErrorOf(impl_->rows.KeysAround(row, before, after, units));
  // Keys gathered before a fault are still converted, so the caller gets them together with the
  // error.
  for (const KeyUnits& key : units) keys.push_back(impl_->file->ToUtf8(key));
  return error;
}

}  // namespace qlx
