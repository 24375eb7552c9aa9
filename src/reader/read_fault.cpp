// Text form of a read fault.
#include "reader/read_fault.h"

namespace qlx {

std::string ReadFault::Describe() const {
  if (ok()) return {};
  return part + " at byte " + std::to_string(offset) + ": " + what;
}

}  // namespace qlx
