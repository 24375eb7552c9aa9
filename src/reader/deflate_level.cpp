// The level announced by the zlib headers of a file's blocks.
#include "reader/deflate_level.h"

#include <array>
#include <optional>
#include <string>

#include "common/byte_order.h"
#include "layout/file_layout.h"

namespace qlx {
namespace {

// Folds one block's level into the file's: the first zlib block sets it, a different one
// makes it Mixed.
void Fold(std::optional<DeflateLevel>& level, DeflateLevel block) {
  if (!level) {
    level = block;
  } else if (*level != block) {
    level = DeflateLevel::Mixed;
  }
}

// Reads the block of `size` bytes at `offset` far enough to tell its level; a stored block
// adds nothing.
ReadFault ReadLevel(const QlxReader& reader, const std::string& part, uint64_t offset,
                    uint64_t size, std::optional<DeflateLevel>& level) {
  constexpr size_t kLookAt = kBlockHeaderSize + 2;  // type, Adler-32, zlib CMF and FLG
  std::array<uint8_t, kLookAt> head{};
  const size_t wanted = size < kLookAt ? static_cast<size_t>(size) : kLookAt;
  if (wanted < kBlockHeaderSize || !reader.source().ReadAt(offset, wanted, head.data()))
    return Fault(part, offset, "block header cannot be read");
  if (GetLE32(head.data()) != kBlockZlib) return {};
  if (wanted < kLookAt) return Fault(part, offset, "zlib block without a zlib header");
  static constexpr DeflateLevel kByFlevel[] = {DeflateLevel::Fastest, DeflateLevel::Fast,
                                               DeflateLevel::Default, DeflateLevel::Maximum};
  Fold(level, kByFlevel[head[kBlockHeaderSize + 1] >> 6]);
  return {};
}

}  // namespace

const char* DeflateLevelName(DeflateLevel level) {
  switch (level) {
    case DeflateLevel::Stored: return "stored";
    case DeflateLevel::Fastest: return "fastest";
    case DeflateLevel::Fast: return "fast";
    case DeflateLevel::Default: return "default";
    case DeflateLevel::Maximum: return "maximum";
    case DeflateLevel::Mixed: return "mixed";
  }
  return "mixed";
}

ReadFault FindDeflateLevel(const QlxReader& reader, DeflateLevel& level) {
  std::optional<DeflateLevel> found;
  ReadFault fault = ReadLevel(reader, "key block info", reader.keyInfoOffset(),
                              reader.keyInfoCompressedSize(), found);
  const std::vector<KeyBlockInfo>& keys = reader.keyBlocks();
  for (size_t i = 0; fault.ok() && i < keys.size(); ++i)
    fault = ReadLevel(reader, "key block " + std::to_string(i), keys[i].fileOffset,
                      keys[i].compressedSize, found);
  const std::vector<RecordBlockInfo>& records = reader.recordBlocks();
  for (size_t i = 0; fault.ok() && i < records.size(); ++i)
    fault = ReadLevel(reader, "record block " + std::to_string(i), records[i].fileOffset,
                      records[i].compressedSize, found);
  level = found.value_or(DeflateLevel::Stored);
  return fault;
}

}  // namespace qlx
