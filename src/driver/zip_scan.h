// A zip file as the data directory (the NAME.dsl.files.zip that DSL dictionaries ship their
// media in): its members are listed in the order the directory scan lists the files of a
// folder holding them, and read from the zip when the archive's record section is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/content_producer.h"

struct zip;

namespace qlx {

// True for a data path that names a zip file: it ends in ".zip" (letter case ignored) and is
// a regular file (links followed).
[[nodiscard]] bool IsDataZipPath(const std::string& path);

// The order in which the directory scan (CSADirRead) lists the files of a folder holding
// members of these names: every folder after the folders inside it, the top folder last,
// each folder's files in byte order of their names (equal names in member order). A name
// ending in "/" is a folder and gives no file. False when a name cannot be a path inside a
// folder (it starts with "/", or a segment is empty, "." or ".."); `bad` is then the first
// such name's index.
[[nodiscard]] bool OrderZipMembers(std::span<const std::string> names, std::vector<size_t>& order,
                                   size_t& bad);

struct ZipMember {
  std::string name;   // as stored, not decoded
  uint64_t size = 0;  // bytes when extracted
  bool link = false;  // a symbolic link (made on a Unix system)
};

// An open zip, and the producer of the archive entries made of its members: an entry's
// sourceOffset is its index in `entryMembers`, which holds the member to read.
class DataZip final : public ContentProducer<char16_t> {
 public:
  DataZip() = default;
  ~DataZip() override;
  DataZip(const DataZip&) = delete;
  DataZip& operator=(const DataZip&) = delete;

  // Opens the zip at `path` and lists its members. False, with libzip's reason in `error`,
  // when it cannot be read.
  [[nodiscard]] bool Open(const std::string& path, std::string& error);
  [[nodiscard]] const std::vector<ZipMember>& members() const { return members_; }

  // Appends the member's bytes: exactly its size, checked against its CRC.
  [[nodiscard]] bool Produce(const ZDBRecord_T<char16_t>& entry,
                             std::vector<uint8_t>& out) override;

  std::vector<uint64_t> entryMembers;

 private:
  ::zip* zip_ = nullptr;
  std::vector<ZipMember> members_;
};

}  // namespace qlx
