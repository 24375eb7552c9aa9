// Reading back through the reader library. Single sections are wrapped into a minimal file
// (a header, the section, an empty other section) so that the library's opening checks apply
// to them as to a whole file.
#include "support/read_back.h"

#include "common/byte_order.h"
#include "format/block_codec.h"
#include "layout/block_decoder.h"
#include "reader/qlx_reader.h"
#include "reader/verify.h"
#include "temp_dir.h"

namespace qlx::test {
namespace {

constexpr uint64_t kKeyHeaderSize = 44;
constexpr uint64_t kRecordHeaderSize = 32;

// Builds the prefix of a fault message from a label and a zero-based index, so At("key block", 3)
// gives "key block 3: " and the fault text follows it.
std::string At(const char* what, uint64_t index) {
  return std::string(what) + " " + std::to_string(index) + ": ";
}

// Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04.
void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBE64(std::vector<uint8_t>& out, uint64_t v) {
  PutBE32(out, static_cast<uint32_t>(v >> 32));
  PutBE32(out, static_cast<uint32_t>(v));
}
// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01.
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Key units as the file stores them: UTF-16LE pairs or single bytes.
std::vector<uint8_t> StoredUnits(const KeyUnits& units, unsigned unitSize) {
  // With unitSize 2 each unit gives its low byte then its high byte, so u'A' becomes 41 00. With
  // any other size only the low byte is kept and higher bits are dropped.
  std::vector<uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit));
    if (unitSize == 2) bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// A header whose encoding gives keys of `unitSize` bytes a unit.
std::vector<uint8_t> MinimalHeader(unsigned unitSize) {
  // The header text is stored as UTF-16LE with a closing NUL unit whatever `unitSize` is. Only the
  // Encoding value chosen here tells the reader how wide key units are.
  const std::u16string text = unitSize == 2 ? u"<Dictionary Encoding=\"UTF-16\"/>"
                                            : u"<Dictionary Encoding=\"ISO8859-1\"/>";
  std::vector<uint8_t> units = StoredUnits(text + u'\0', 2);
  // Reserved whole: growing an empty vector here makes g++ 12 at -O3 warn falsely
  // (-Wstringop-overread, GCC bug 107852).
  std::vector<uint8_t> out;
  out.reserve(units.size() + 8);
  // The layout is a big-endian length counting the text bytes with the NUL, then the text, then
  // its Adler-32 little-endian. This is why a key section starts at L + 8.
  PutBE32(out, static_cast<uint32_t>(units.size()));
  out.insert(out.end(), units.begin(), units.end());
  PutLE32(out, Adler32(units.data(), units.size()));
  return out;
}

// A key section without blocks: its info is an empty stored block.
std::vector<uint8_t> EmptyKeySection() {
  std::vector<uint8_t> out;
  // The five header fields are block count, entry count, decompressed info size, compressed info
  // size (one bare block header) and blocks size. With the big-endian checksum of those 40 bytes
  // they make the 44-byte key header.
  for (const uint64_t v :
       {uint64_t{0}, uint64_t{0}, uint64_t{0}, uint64_t{kBlockHeaderSize}, uint64_t{0}})
    PutBE64(out, v);
  PutBE32(out, Adler32(out.data(), out.size()));
  // The info block itself is a header with type 0 (stored) and the checksum of no bytes, which is
  // kBlockHeaderSize bytes as the header above declares.
  PutLE32(out, 0);
  PutBE32(out, Adler32(nullptr, 0));
  return out;
}

// The fault with its offset counted from `base`, the start of the section under test.
std::string Describe(const ReadFault& fault, uint64_t base) {
  // Offsets before `base` fall in the synthetic header and are reported as they are, not made
  // negative.
  const uint64_t offset = fault.offset >= base ? fault.offset - base : fault.offset;
  return fault.part + " at byte " + std::to_string(offset) + ": " + fault.what;
}

// Rebuilds the tables from the raw bytes next to an opened reader, which must have been opened on
// `file` itself. The header fields are read directly and each block is decoded again with the
// stricter DecodeBlock below. An info record is pushed before its block is checked, so on a fault
// `out` is left partly filled.
std::string FillKeySection(const std::vector<uint8_t>& file, QlxReader& reader, KeySection& out) {
  const uint8_t* head = file.data() + reader.keySectionOffset();
  const unsigned unitSize = reader.header().unitSize;
  out.blockCount = GetBE64(head);
  out.entryCount = GetBE64(head + 8);
  out.infoSize = GetBE64(head + 16);
  out.infoCompressedSize = GetBE64(head + 24);
  out.blocksSize = GetBE64(head + 32);
  // For example, an 8-byte stored empty info block and no key blocks give 44 + 8 + 0 = 52.
  out.sectionSize = kKeyHeaderSize + out.infoCompressedSize + out.blocksSize;
  DecodedBlock info;
  std::string e = DecodeBlock(file.data() + reader.keyInfoOffset(),
                              static_cast<size_t>(out.infoCompressedSize), out.infoSize, info);
  if (!e.empty()) return "key block info: " + e;
  out.infoType = info.type;
  out.infoBytes = std::move(info.bytes);
  const std::vector<qlx::KeyBlockInfo>& blocks = reader.keyBlocks();
  for (size_t b = 0; b < blocks.size(); ++b) {
    const qlx::KeyBlockInfo& rec = blocks[b];
    out.blocks.push_back({rec.entryCount, StoredUnits(rec.firstSortKey, unitSize),
                          StoredUnits(rec.lastSortKey, unitSize), rec.compressedSize,
                          rec.decodedSize});
    DecodedBlock block;
    e = DecodeBlock(file.data() + rec.fileOffset, static_cast<size_t>(rec.compressedSize),
                    rec.decodedSize, block);
    // The fault names the zero-based block index, for example "key block 2: ".
    if (!e.empty()) return At("key block", b) + e;
    std::vector<qlx::KeyEntry> entries;
    e = SplitKeyBlock(block.bytes, rec.entryCount, unitSize, entries);
    if (!e.empty()) return At("key block", b) + e;
    for (const qlx::KeyEntry& entry : entries)
      out.keys.push_back({entry.recordOffset, StoredUnits(entry.key, unitSize)});
    out.blockTypes.push_back(block.type);
    out.blockBytes.push_back(std::move(block.bytes));
  }
  return "";
}

// The record block info is not a compressed block, so its raw size counts directly in sectionSize.
// The decoded blocks are joined in file order into one stream, which key record offsets index.
std::string FillRecordSection(const std::vector<uint8_t>& file, QlxReader& reader,
                              RecordSection& out) {
  const uint8_t* head = file.data() + reader.recordSectionOffset();
  out.blockCount = GetBE64(head);
  out.entryCount = GetBE64(head + 8);
  out.infoSize = GetBE64(head + 16);
  out.blocksSize = GetBE64(head + 24);
  out.sectionSize = kRecordHeaderSize + out.infoSize + out.blocksSize;
  const std::vector<qlx::RecordBlockInfo>& blocks = reader.recordBlocks();
  for (size_t b = 0; b < blocks.size(); ++b) {
    const qlx::RecordBlockInfo& rec = blocks[b];
    DecodedBlock block;
    const std::string e =
        DecodeBlock(file.data() + rec.fileOffset, static_cast<size_t>(rec.compressedSize),
                    rec.decodedSize, block);
    if (!e.empty()) return At("record block", b) + e;
    out.stream.insert(out.stream.end(), block.bytes.begin(), block.bytes.end());
    out.blocks.push_back({rec.compressedSize, rec.decodedSize});
    out.blockTypes.push_back(block.type);
  }
  return "";
}

}  // namespace

std::string DecodeBlock(const uint8_t* data, size_t size, uint64_t decompressedSize,
                        DecodedBlock& out) {
  // The block header is a little-endian type followed by a big-endian checksum.
  if (size < kBlockHeaderSize) return "block shorter than its 8-byte header";
  out.type = GetLE32(data);
  out.checksum = GetBE32(data + 4);
  if (out.type != 0 && out.type != 2)
    return "unexpected compression type " + std::to_string(out.type);
  // The expected size is bounded by what `size` compressed bytes can yield before the codec runs.
  if (decompressedSize > MaxDecodedSize(size)) return "decoded size more than the block can hold";
  // The call is qualified because the unqualified name would find only this wrapper in qlx::test.
  std::string e = qlx::DecodeBlock(data, size, decompressedSize, out.bytes);
  if (!e.empty()) return e;
  // The codec keeps a zlib payload only when it is not larger than the input.
  if (out.type == 2 && size - kBlockHeaderSize > decompressedSize)
    return "zlib payload larger than its input: should be stored";
  return "";
}

std::string ParseKeySection(const uint8_t* data, size_t size, unsigned unitSize, KeySection& out) {
  out = KeySection{};
  if (unitSize != 1 && unitSize != 2) return "unit size must be 1 or 2";
  if (size < kKeyHeaderSize) return "key section shorter than its 44-byte header";
  const uint64_t infoSize = GetBE64(data + 24), blocksSize = GetBE64(data + 32);
  // Each subtraction takes only what is already known to be at most `size`, so the check cannot
  // wrap around on huge stored sizes.
  const bool fits =
      infoSize <= size - kKeyHeaderSize && blocksSize <= size - kKeyHeaderSize - infoSize;
  std::vector<uint8_t> file = MinimalHeader(unitSize);
  const uint64_t base = file.size();
  // Sizes past the data: the library names the fault (a damaged header checksum first).
  file.insert(file.end(), data, data + (fits ? kKeyHeaderSize + infoSize + blocksSize : size));
  if (fits) {
    // The empty record section has zero blocks, info and data. Its entry count is copied from the
    // key header so the library's count match passes.
    for (const uint64_t v : {uint64_t{0}, GetBE64(data + 8), uint64_t{0}, uint64_t{0}})
      PutBE64(file, v);
  }
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(file), fault);
  if (!reader) return Describe(fault, base);
  // A reader can open even though the section overruns the data; this still counts as a fault.
  if (!fits) return "key section larger than the data";
  return FillKeySection(file, *reader, out);
}

std::string ParseRecordSection(const uint8_t* data, size_t size, bool mustEnd, RecordSection& out) {
  out = RecordSection{};
  if (size < kRecordHeaderSize) return "record section shorter than its 32-byte header";
  const uint64_t blockCount = GetBE64(data), infoSize = GetBE64(data + 16);
  const uint64_t blocksSize = GetBE64(data + 24);
  // The block count is bounded first, so 16 * blockCount cannot overflow. With 64 bytes at most
  // (64 - 32) / 16 = 2 blocks pass.
  if (blockCount > (size - kRecordHeaderSize) / 16 || infoSize != 16 * blockCount) {
    return "record block info size " + std::to_string(infoSize) + " does not match " +
           std::to_string(blockCount) + " blocks";
  }
  if (blocksSize > size - kRecordHeaderSize - infoSize) return "record blocks run past the data";
  const uint64_t sectionSize = kRecordHeaderSize + infoSize + blocksSize;
  if (mustEnd && sectionSize != size)
    return "record section ends " + std::to_string(size - sectionSize) + " bytes before the file";
  // There are no keys, so the unit size does not matter.
  std::vector<uint8_t> file = MinimalHeader(1);
  const std::vector<uint8_t> keys = EmptyKeySection();
  file.insert(file.end(), keys.begin(), keys.end());
  const uint64_t base = file.size();
  file.insert(file.end(), data, data + sectionSize);
  // Bytes 8 to 15 hold the record entry count; it is zeroed for the open, and the real value is
  // restored after filling.
  for (size_t i = 8; i < 16; ++i) file[base + i] = 0;  // the empty key section counts no entries
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(file), fault);
  if (!reader) return Describe(fault, base);
  std::string e = FillRecordSection(file, *reader, out);
  out.entryCount = GetBE64(data + 8);
  return e;
}

std::string ParseQlx(const std::vector<uint8_t>& bytes, QlxFile& out, unsigned unitSize) {
  out = QlxFile{};
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(bytes), fault);
  if (!reader) return fault.Describe();
  // Verification runs before any table is filled, so FillKeySection and FillRecordSection see a
  // file whose offsets the library has already accepted.
  fault = VerifyFile(*reader, 1);
  if (!fault.ok()) return fault.Describe();
  const HeaderInfo& header = reader->header();
  if (unitSize != 0 && unitSize != header.unitSize)
    return "header gives keys of " + std::to_string(header.unitSize) + " bytes a unit, expected " +
           std::to_string(unitSize);
  if (header.text.find(u'\0') != std::u16string::npos) return "NUL unit inside the header text";
  // The first four bytes hold the header length L, big-endian.
  out.headerLength = GetBE32(bytes.data());
  out.headerText = header.text;
  out.unitSize = header.unitSize;
  out.keySectionOffset = reader->keySectionOffset();
  out.recordSectionOffset = reader->recordSectionOffset();
  std::string e = FillKeySection(bytes, *reader, out.keySection);
  if (e.empty()) e = FillRecordSection(bytes, *reader, out.recordSection);
  if (!e.empty()) return e;

  const std::vector<KeyEntry>& keys = out.keySection.keys;
  const std::vector<uint8_t>& stream = out.recordSection.stream;
  // Each entry's content runs to the next entry's offset. With offsets 0 and 5 and a 12-byte
  // stream, the contents are 5 and 7 bytes. `to < from` catches offsets that go backwards.
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t from = keys[i].recordOffset;
    const uint64_t to = i + 1 < keys.size() ? keys[i + 1].recordOffset : stream.size();
    if (i == 0 && from != 0) return "first record offset is " + std::to_string(from) + ", not 0";
    if (to < from || to > stream.size())
      return At("key entry", i) + "record offsets out of the stream";
    out.contents.emplace_back(stream.begin() + static_cast<long>(from),
                              stream.begin() + static_cast<long>(to));
  }
  return "";
}

std::string ReadQlxFile(const std::string& path, QlxFile& out, unsigned unitSize) {
  ReadFault fault;
  // The path is opened through the library first so that its open faults are reported, then the
  // bytes are read separately for parsing.
  if (!OpenQlxFile(path, fault)) return fault.Describe();
  return ParseQlx(ReadAllBytes(path), out, unitSize);
}

std::string KeyText8(const std::vector<uint8_t>& key) {
  return std::string(key.begin(), key.end());
}

std::u16string KeyText16(const std::vector<uint8_t>& key) {
  std::u16string text;
  // A trailing odd byte has no partner and is ignored.
  for (size_t i = 0; i + 1 < key.size(); i += 2) {
    text.push_back(static_cast<char16_t>(key[i] | (key[i + 1] << 8)));
  }
  return text;
}

}  // namespace qlx::test
