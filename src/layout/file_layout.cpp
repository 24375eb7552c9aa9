// The checksum of headers and blocks, and the name of a dictionary's data archive.
#include "layout/file_layout.h"

#include <zlib.h>

namespace qlx {

uint32_t Adler32(const uint8_t* data, size_t size) {
  uLong sum = adler32_z(0L, Z_NULL, 0);
  if (size != 0) sum = adler32_z(sum, data, size);
  return static_cast<uint32_t>(sum);
}

std::string DataArchivePathOf(const std::string& path) {
  const size_t at = path.rfind(".qlx");
  return (at == std::string::npos ? path : path.substr(0, at)) + ".qld";
}

}  // namespace qlx
