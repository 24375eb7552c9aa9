// The error type of every call of the library. Calls report failures through an Error they
// return (or fill); no exception leaves the library.
#pragma once

#include <cstdint>
#include <string>

#include "qlx/export.h"

namespace qlx {

enum class ErrorCode {
  Ok = 0,
  NotFound,         // no entry, or no resource, under the key asked for
  Damaged,          // the file is damaged: Error::offset tells where
  Io,               // the file cannot be opened or read (Error::message has the system's reason)
  NotThisKind,      // not a dictionary or data archive, or not the kind the call needs
  Unsupported,      // a file of this family that the library cannot read (encrypted, unknown
                    // encoding)
  Unencodable,      // the word asked for cannot be written in the file's encoding, so no entry
                    // can have it as key; not the same as NotFound
  InvalidArgument,  // a request the library refuses (an unknown option value, ...)
  UnsafeKey,        // a data archive's key that could name a file outside the folder it is
                    // extracted to (an absolute path, a ".." segment, a drive letter) or names
                    // no file; it is not written
  Exists,           // a file to be written exists and overwriting was not asked for
};

// A short English name of `code` ("not found", "damaged", ...). Never null; the text lives
// as long as the program.
QLX_API const char* ErrorCodeName(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::Ok;
  std::string message;  // what went wrong, for people; empty when ok()
  uint64_t offset = 0;  // Damaged: the byte offset in the file where the fault lies

  [[nodiscard]] bool ok() const { return code == ErrorCode::Ok; }
  explicit operator bool() const { return !ok(); }  // true when there is an error
};

}  // namespace qlx
