// Test-only reader of our output files. It is written independently of the writers: it uses
// zlib directly for inflating and for Adler-32 and decodes every number by hand-checked offsets.
#include "qlx_reader.h"

#include <zlib.h>

#include <cstdio>
#include <string>

#include "temp_dir.h"

namespace qlx::test {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }
// Little-endian, used for each block's type and for the checksum after the header text.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// adler32 takes a uInt length, so longer buffers are fed in steps of at most 2^30 bytes, each
// continuing from the last value.
uint32_t Adler(const uint8_t* data, size_t size) {
  uLong a = adler32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt step = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    a = adler32(a, data, step);
    data += step;
    size -= step;
  }
  return static_cast<uint32_t>(a);
}

// Prefix for error messages, such as "key block 3: ".
std::string At(const char* what, uint64_t index) {
  return std::string(what) + " " + std::to_string(index) + ": ";
}

// Inflates a complete zlib stream that must take exactly `size` bytes and yield `expected`.
std::string Inflate(const uint8_t* data, size_t size, uint64_t expected,
                    std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(expected) + 1, 0);  // one spare byte to see an overlong stream
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return "inflateInit failed";
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH the whole stream must inflate into out in one call.
  const int rc = inflate(&zs, Z_FINISH);
  const uint64_t produced = zs.total_out;
  const uInt leftIn = zs.avail_in;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return "zlib stream incomplete or corrupt (inflate " + std::to_string(rc) + ")";
  // Input left over after Z_STREAM_END means the payload holds bytes past the zlib stream.
  if (leftIn != 0) return "zlib stream ends " + std::to_string(leftIn) + " bytes before the payload";
  if (produced != expected) {
    return "inflated to " + std::to_string(produced) + " bytes, expected " + std::to_string(expected);
  }
  out.resize(static_cast<size_t>(expected));
  return "";
}

// A NUL unit is one zero byte, or two zero bytes for 2-byte units.
bool HasNul(const uint8_t* p, unsigned unitSize) {
  return unitSize == 1 ? p[0] == 0 : (p[0] == 0 && p[1] == 0);
}

// Reads key bytes with terminator at `pos`; moves `pos` past the terminator.
std::string ReadTerminated(const std::vector<uint8_t>& buf, size_t& pos, unsigned unitSize,
                           std::vector<uint8_t>& key) {
  const size_t start = pos;
  while (true) {
    // Checks that a whole unit fits before reading it, so a buffer that ends first fails. A NUL
    // right at pos gives an empty key.
    if (pos + unitSize > buf.size()) return "key without terminator";
    if (HasNul(buf.data() + pos, unitSize)) break;
    pos += unitSize;
  }
  key.assign(buf.begin() + static_cast<long>(start), buf.begin() + static_cast<long>(pos));
  pos += unitSize;
  return "";
}

// Each record holds a Be64 entry count, then the first and last sort keys, then Be64 compressed
// and decompressed block sizes. Each key is a Be16 unit count followed by NUL-ended units. The
// count excludes the NUL: key "ab" in 2-byte units has count 2, 4 bytes and a 2-byte NUL.
std::string ParseInfo(const std::vector<uint8_t>& info, unsigned unitSize, uint64_t blockCount,
                      std::vector<KeyBlockInfo>& out) {
  size_t pos = 0;
  for (uint64_t b = 0; b < blockCount; ++b) {
    KeyBlockInfo rec;
    // 10 bytes: the entry count and the first key's length field.
    if (pos + 10 > info.size()) return At("info record", b) + "truncated";
    rec.entryCount = Be64(&info[pos]);
    pos += 8;
    for (std::vector<uint8_t>* key : {&rec.firstSortKey, &rec.lastSortKey}) {
      if (pos + 2 > info.size()) return At("info record", b) + "truncated";
      const uint16_t units = Be16(&info[pos]);
      pos += 2;
      const std::string e = ReadTerminated(info, pos, unitSize, *key);
      if (!e.empty()) return At("info record", b) + e;
      if (key->size() != size_t{units} * unitSize) {
        return At("info record", b) + "sort key length field " + std::to_string(units) +
               " does not match " + std::to_string(key->size() / unitSize) + " units";
      }
    }
    if (pos + 16 > info.size()) return At("info record", b) + "truncated";
    rec.compressedSize = Be64(&info[pos]);
    rec.decompressedSize = Be64(&info[pos + 8]);
    pos += 16;
    if (rec.entryCount == 0) return At("info record", b) + "block without entries";
    out.push_back(std::move(rec));
  }
  // Every info byte must belong to a record.
  if (pos != info.size()) return "key block info has " + std::to_string(info.size() - pos) + " bytes left over";
  return "";
}

std::string ParseKeyBlock(const std::vector<uint8_t>& block, unsigned unitSize,
                          std::vector<KeyEntry>& keys, uint64_t& count) {
  size_t pos = 0;
  count = 0;
  // Each entry is a Be64 record offset and then a NUL-ended key, back to back until the block
  // ends. count lets the caller check the info record.
  while (pos < block.size()) {
    if (pos + 8 > block.size()) return "key entry truncated";
    KeyEntry entry;
    entry.recordOffset = Be64(&block[pos]);
    pos += 8;
    const std::string e = ReadTerminated(block, pos, unitSize, entry.key);
    if (!e.empty()) return e;
    keys.push_back(std::move(entry));
    ++count;
  }
  return "";
}

}  // namespace

// The 8-byte header holds an Le32 type and a Be32 Adler-32 of the decompressed bytes. Type 0 is
// stored and must be exactly decompressedSize, type 2 is zlib, and other types fail. The checksum
// is checked last, over out.bytes, for both.
std::string DecodeBlock(const uint8_t* data, size_t size, uint64_t decompressedSize,
                        DecodedBlock& out) {
  if (size < 8) return "block shorter than its 8-byte header";
  out.type = Le32(data);
  out.checksum = Be32(data + 4);
  const uint8_t* payload = data + 8;
  const size_t payloadSize = size - 8;
  if (out.type == 0) {
    if (payloadSize != decompressedSize) {
      return "stored block of " + std::to_string(payloadSize) + " bytes, expected " +
             std::to_string(decompressedSize);
    }
    out.bytes.assign(payload, payload + payloadSize);
  } else if (out.type == 2) {
    const std::string e = Inflate(payload, payloadSize, decompressedSize, out.bytes);
    if (!e.empty()) return e;
    // The codec keeps a zlib payload only when it is not larger than the input.
    if (payloadSize > decompressedSize) return "zlib payload larger than its input: should be stored";
  } else {
    return "unexpected compression type " + std::to_string(out.type);
  }
  if (Adler(out.bytes.data(), out.bytes.size()) != out.checksum) return "block checksum mismatch";
  return "";
}

// The 44-byte header holds five Be64 fields at 0, 8, 16, 24 and 32 (block count, entry count, info
// size after and before decoding, key blocks size) and a Be32 Adler-32 of those 40 bytes. The info
// block follows, then the key blocks.
std::string ParseKeySection(const uint8_t* data, size_t size, unsigned unitSize,
                            KeySection& out) {
  out = KeySection{};
  if (unitSize != 1 && unitSize != 2) return "unit size must be 1 or 2";
  if (size < 44) return "key section shorter than its 44-byte header";
  out.blockCount = Be64(data);
  out.entryCount = Be64(data + 8);
  out.infoSize = Be64(data + 16);
  out.infoCompressedSize = Be64(data + 24);
  out.blocksSize = Be64(data + 32);
  if (Adler(data, 40) != Be32(data + 40)) return "key section header checksum mismatch";
  // Compared by subtraction, which the size >= 44 check and short-circuiting keep from wrapping,
  // so huge fields cannot overflow a sum.
  if (out.infoCompressedSize > size - 44 || out.blocksSize > size - 44 - out.infoCompressedSize) {
    return "key section larger than the data";
  }
  // For example, a 30-byte info block and 100 bytes of key blocks give 174.
  out.sectionSize = 44 + out.infoCompressedSize + out.blocksSize;

  DecodedBlock info;
  std::string e = DecodeBlock(data + 44, static_cast<size_t>(out.infoCompressedSize), out.infoSize, info);
  if (!e.empty()) return "key block info: " + e;
  out.infoType = info.type;
  out.infoBytes = info.bytes;
  e = ParseInfo(out.infoBytes, unitSize, out.blockCount, out.blocks);
  if (!e.empty()) return e;

  const uint8_t* p = data + 44 + out.infoCompressedSize;
  uint64_t left = out.blocksSize;
  uint64_t entries = 0;
  // Key blocks lie back to back. Each takes its info record's compressed size from left, and its
  // keys are appended to out.keys in file order.
  for (size_t b = 0; b < out.blocks.size(); ++b) {
    const KeyBlockInfo& rec = out.blocks[b];
    if (rec.compressedSize > left) return At("key block", b) + "runs past the key blocks size";
    DecodedBlock block;
    e = DecodeBlock(p, static_cast<size_t>(rec.compressedSize), rec.decompressedSize, block);
    if (!e.empty()) return At("key block", b) + e;
    uint64_t count = 0;
    e = ParseKeyBlock(block.bytes, unitSize, out.keys, count);
    if (!e.empty()) return At("key block", b) + e;
    if (count != rec.entryCount) {
      return At("key block", b) + "holds " + std::to_string(count) + " entries, info says " +
             std::to_string(rec.entryCount);
    }
    out.blockTypes.push_back(block.type);
    out.blockBytes.push_back(std::move(block.bytes));
    entries += count;
    p += rec.compressedSize;
    left -= rec.compressedSize;
  }
  // The blocks must use the whole size exactly and hold the header's entry count.
  if (left != 0) return "key blocks size exceeds the blocks by " + std::to_string(left) + " bytes";
  if (entries != out.entryCount) {
    return "key blocks hold " + std::to_string(entries) + " entries, header says " +
           std::to_string(out.entryCount);
  }
  return "";
}

// The section starts with a 32-byte header of four Be64 fields (block count, entry count, info
// size, blocks size). Then come 16 bytes per block, a Be64 compressed and a Be64 decompressed
// size, and then the blocks. With mustEnd the section must end exactly at the data's end.
std::string ParseRecordSection(const uint8_t* data, size_t size, bool mustEnd,
                               RecordSection& out) {
  out = RecordSection{};
  if (size < 32) return "record section shorter than its 32-byte header";
  out.blockCount = Be64(data);
  out.entryCount = Be64(data + 8);
  out.infoSize = Be64(data + 16);
  out.blocksSize = Be64(data + 24);
  // blockCount is bounded by the room first, so 16 * blockCount cannot overflow.
  if (out.blockCount > (size - 32) / 16 || out.infoSize != 16 * out.blockCount) {
    return "record block info size " + std::to_string(out.infoSize) + " does not match " +
           std::to_string(out.blockCount) + " blocks";
  }
  if (out.blocksSize > size - 32 - out.infoSize) return "record blocks run past the data";
  out.sectionSize = 32 + out.infoSize + out.blocksSize;
  if (mustEnd && out.sectionSize != size) {
    return "record section ends " + std::to_string(size - out.sectionSize) + " bytes before the file";
  }
  const uint8_t* p = data + 32 + out.infoSize;
  uint64_t left = out.blocksSize;
  for (uint64_t b = 0; b < out.blockCount; ++b) {
    RecordBlockInfo rec{Be64(data + 32 + 16 * b), Be64(data + 40 + 16 * b)};
    if (rec.compressedSize > left) return At("record block", b) + "runs past the record blocks size";
    DecodedBlock block;
    const std::string e = DecodeBlock(p, static_cast<size_t>(rec.compressedSize), rec.decompressedSize, block);
    if (!e.empty()) return At("record block", b) + e;
    // Decoded blocks are joined into one stream. Key entries' record offsets index this stream,
    // not the blocks.
    out.stream.insert(out.stream.end(), block.bytes.begin(), block.bytes.end());
    out.blocks.push_back(rec);
    out.blockTypes.push_back(block.type);
    p += rec.compressedSize;
    left -= rec.compressedSize;
  }
  if (left != 0) return "record blocks size exceeds the blocks by " + std::to_string(left) + " bytes";
  return "";
}

// File layout: a Be32 header length L, then L bytes of UTF-16 little-endian header text ending in
// a NUL unit, then an Le32 Adler-32 of the text. The key section follows, then the record section,
// which must end the file.
std::string ParseQlx(const std::vector<uint8_t>& bytes, QlxFile& out, unsigned unitSize) {
  out = QlxFile{};
  if (bytes.size() < 8) return "file shorter than a header";
  out.headerLength = Be32(bytes.data());
  const uint64_t L = out.headerLength;
  // L must hold at least the NUL unit and whole 2-byte units.
  if (L < 2 || L % 2 != 0) return "header length " + std::to_string(L) + " is not a positive even number";
  if (L + 8 > bytes.size()) return "header runs past the file";
  const uint8_t* text = bytes.data() + 4;
  if (text[L - 2] != 0 || text[L - 1] != 0) return "header text does not end with a NUL unit";
  if (Adler(text, static_cast<size_t>(L)) != Le32(text + L)) return "header checksum mismatch";
  // i + 2 < L leaves out the final NUL unit; any other NUL fails.
  for (uint64_t i = 0; i + 2 < L; i += 2) {
    const char16_t unit = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
    if (unit == 0) return "NUL unit inside the header text";
    out.headerText.push_back(unit);
  }
  // unitSize 0 asks for inference: 2 when the header starts with "<Library_Data" or declares
  // Encoding="UTF-16", else 1.
  if (unitSize == 0) {
    const bool archive = out.headerText.rfind(u"<Library_Data", 0) == 0;
    const bool utf16 = out.headerText.find(u" Encoding=\"UTF-16\"") != std::u16string::npos;
    unitSize = (archive || utf16) ? 2 : 1;
  }
  out.unitSize = unitSize;

  out.keySectionOffset = L + 8;
  const uint8_t* keyStart = bytes.data() + out.keySectionOffset;
  const size_t keyRoom = bytes.size() - static_cast<size_t>(out.keySectionOffset);
  std::string e = ParseKeySection(keyStart, keyRoom, unitSize, out.keySection);
  if (!e.empty()) return e;
  out.recordSectionOffset = out.keySectionOffset + out.keySection.sectionSize;
  e = ParseRecordSection(bytes.data() + out.recordSectionOffset,
                         bytes.size() - static_cast<size_t>(out.recordSectionOffset), true,
                         out.recordSection);
  if (!e.empty()) return e;
  if (out.recordSection.entryCount != out.keySection.entryCount) {
    return "record section counts " + std::to_string(out.recordSection.entryCount) +
           " entries, key section " + std::to_string(out.keySection.entryCount);
  }

  const std::vector<KeyEntry>& keys = out.keySection.keys;
  const std::vector<uint8_t>& stream = out.recordSection.stream;
  // Entry i's content runs from its offset to the next entry's, and the last runs to the stream
  // end. Offsets 0 and 12 with a 30-byte stream give 12 and 18 bytes.
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t from = keys[i].recordOffset;
    const uint64_t to = i + 1 < keys.size() ? keys[i + 1].recordOffset : stream.size();
    if (i == 0 && from != 0) return "first record offset is " + std::to_string(from) + ", not 0";
    if (to < from) return At("key entry", i) + "record offsets decrease";
    if (to > stream.size()) return At("key entry", i) + "record offset beyond the record stream";
    out.contents.emplace_back(stream.begin() + static_cast<long>(from),
                              stream.begin() + static_cast<long>(to));
  }
  return "";
}

// The fopen check only gives a missing file its own message; ReadAllBytes then reads it.
std::string ReadQlxFile(const std::string& path, QlxFile& out, unsigned unitSize) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot open " + path;
  std::fclose(f);
  return ParseQlx(ReadAllBytes(path), out, unitSize);
}

std::string KeyText8(const std::vector<uint8_t>& key) {
  return std::string(key.begin(), key.end());
}

// Pairs bytes low byte first; an odd last byte is dropped.
std::u16string KeyText16(const std::vector<uint8_t>& key) {
  std::u16string text;
  for (size_t i = 0; i + 1 < key.size(); i += 2) {
    text.push_back(static_cast<char16_t>(key[i] | (key[i + 1] << 8)));
  }
  return text;
}

}  // namespace qlx::test
