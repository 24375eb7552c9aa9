// Reader faults as typed errors: the part of the file and the check a fault came from decide
// its kind.
#include "api/read_error.h"

namespace qlx {

Error ErrorOf(const ReadFault& fault) {
  if (fault.ok()) return {};
  const std::string& what = fault.what;
  ErrorCode code = ErrorCode::Damaged;
  if (fault.part == "file" || what == "cannot read the header text") {
    code = ErrorCode::Io;
  } else if (fault.part == "header" && what != "header checksum mismatch" &&
             what != "encrypted files are not supported" && !what.starts_with("unknown encoding")) {
    // A header length that does not fit, a text that is not the XML of this family: nothing
    // tells such a file from one of another kind. A checksum mismatch is damage.
    code = ErrorCode::NotThisKind;
  } else if (what == "encrypted files are not supported" || what.starts_with("unknown encoding")) {
    code = ErrorCode::Unsupported;
  }
  return {code, fault.Describe(), code == ErrorCode::Damaged ? fault.offset : 0};
}

}  // namespace qlx
