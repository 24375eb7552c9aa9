// What went wrong while reading a dictionary file or data archive: the part of the file, the
// byte offset in the file where the fault lies, and what is wrong there.
#pragma once

#include <cstdint>
#include <string>

namespace qlx {

struct ReadFault {
  std::string part;     // "header", "key section", "key block info", "key block 3", ...
  uint64_t offset = 0;  // byte offset in the file
  std::string what;     // "checksum mismatch", "size runs past the end of the file", ...

  [[nodiscard]] bool ok() const { return what.empty(); }
  // "key block 3 at byte 1234: checksum mismatch"; empty when there is no fault.
  [[nodiscard]] std::string Describe() const;
};

[[nodiscard]] inline ReadFault Fault(std::string part, uint64_t offset, std::string what) {
  return ReadFault{std::move(part), offset, std::move(what)};
}

}  // namespace qlx
