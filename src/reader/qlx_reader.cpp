// Opening checks, on-demand block reading, iteration, look-up and prefix search.
#include "reader/qlx_reader.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/byte_order.h"
#include "common/utf.h"
#include "layout/block_decoder.h"
#include "layout/file_layout.h"
#include "text/code_page.h"
#include "text/sort_key.h"
#include "xml/markup.h"

namespace qlx {
namespace {

// How many decoded key blocks stay cached at once; the record block cache holds half of this, 4
// blocks.
constexpr size_t kCacheBlocks = 8;

// Folds only ASCII A to Z before comparing, so "yes" equals "YES", but a non-ASCII capital still
// differs from its small letter; strings of different lengths never match.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Adding 0x20 maps 'A' (0x41) to 'a' (0x61); every unit outside A to Z passes unchanged.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A header flag is on only for "Yes" in some ASCII case; "1", "true" or any other value leaves it
// off.
bool IsYes(const std::u16string& value) { return SameIgnoringAsciiCase(value, u"Yes"); }

// Code page and unit width of an Encoding value; false for a name the format does not have.
bool EncodingOf(const std::u16string& name, bool dataArchive, int32_t& codePage, unsigned& unit) {
  struct Known {
    const char16_t* name;
    int32_t codePage;
  };
  // Matched case-insensitively. ISO8859-1 maps to code page 0, and UTF-16 (1200) is the only entry
  // stored in two-byte units.
  static constexpr Known kKnown[] = {
      {u"GBK", 936}, {u"BIG5", 950}, {u"UTF-8", 65001}, {u"ISO8859-1", 0}, {u"UTF-16", 1200}};
  // Returning before the table means a data archive's Encoding value is never checked, so an
  // unknown name there is not refused.
  if (dataArchive) {  // always UTF-16 keys, whatever the (empty) Encoding says
    codePage = 1200;
    unit = 2;
    return true;
  }
  for (const Known& known : kKnown) {
    if (SameIgnoringAsciiCase(name, known.name)) {
      codePage = known.codePage;
      // For example, "utf-16" gives code page 1200 with 2-byte units, and "gbk" gives 936 with
      // 1-byte units.
      unit = codePage == 1200 ? 2 : 1;
      return true;
    }
  }
  return false;
}

// Units of `count` code units at `p` (UTF-16LE pairs or single bytes).
KeyUnits UnitsAt(const uint8_t* p, size_t count, unsigned unitSize) {
  // The caller must make sure count * unitSize bytes exist at `p`. Two-byte units are read
  // little-endian. Single bytes widen to char16_t without sign extension, so 0xE9 becomes U+00E9.
  KeyUnits units(count, u'\0');
  for (size_t i = 0; i < count; ++i) units[i] = unitSize == 2 ? GetLE16(p + 2 * i) : char16_t{p[i]};
  return units;
}

// For one-byte files a NUL is a single zero byte. For UTF-16 both bytes must be zero, and p[1] is
// read only in that case.
bool IsNulUnit(const uint8_t* p, unsigned unitSize) {
  return p[0] == 0 && (unitSize == 1 || p[1] == 0);
}

// The template type only picks the branch. UTF-16 keys go to MakeSortKey as they are; one-byte
// keys are narrowed to bytes, sorted and widened back, so both paths return KeyUnits.
template <class C>
KeyUnits SortKeyIn(const KeyUnits& key, int32_t codePage, bool fold, bool strip) {
  if constexpr (sizeof(C) == 2) {
    return MakeSortKey<char16_t>(key, codePage, fold, strip);
  } else {
    // Units of a one-byte file hold values 0 to 255, so narrowing each to char keeps its byte.
    const std::string bytes(key.begin(), key.end());
    const std::string sortKey = MakeSortKey<char>(bytes, codePage, fold, strip);
    KeyUnits units(sortKey.size(), u'\0');
    // Casting through uint8_t keeps a byte such as 0x80 as unit 0x0080, not a sign-extended
    // 0xFF80, so sort keys compare in byte order.
    for (size_t i = 0; i < sortKey.size(); ++i) units[i] = static_cast<uint8_t>(sortKey[i]);
    return units;
  }
}

// An empty prefix matches every key; a text shorter than the prefix never matches.
bool StartsWith(const KeyUnits& text, const KeyUnits& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

// Parses a decoded key block into entries, each an 8-byte big-endian record offset followed by key
// units up to a NUL unit. Returns an empty string on success, otherwise a message. On failure
// `out` may keep the entries parsed so far.
std::string SplitKeyBlock(const std::vector<uint8_t>& bytes, uint64_t count, unsigned unitSize,
                          std::vector<KeyEntry>& out) {
  out.clear();
  // Every entry takes at least 8 + one unit, so `count` is bounded before it sizes anything.
  if (count > bytes.size() / (8 + unitSize)) return "holds fewer entries than listed";
  out.reserve(static_cast<size_t>(count));
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // The subtraction cannot wrap, because `at` never passes bytes.size(): it only moves to end +
    // unitSize after the check below.
    if (bytes.size() - at < 8) return "entry " + Num(i) + " cut short";
    KeyEntry entry;
    entry.recordOffset = GetBE64(bytes.data() + at);
    at += 8;
    size_t end = at;
    // The scan steps in whole units from the start of the key. In UTF-16, a zero high byte
    // followed by a zero low byte of the next unit is not taken for a terminator.
    while (end + unitSize <= bytes.size() && !IsNulUnit(bytes.data() + end, unitSize))
      end += unitSize;
    // The scan reached the end of the block without finding a NUL unit.
    if (end + unitSize > bytes.size()) return "entry " + Num(i) + " key has no terminator";
    // The key excludes its terminator. (end - at) / unitSize is exact because `end` advances in
    // whole units.
    entry.key = UnitsAt(bytes.data() + at, (end - at) / unitSize, unitSize);
    at = end + unitSize;
    out.push_back(std::move(entry));
  }
  // The listed entries must use up the whole decoded block; leftover bytes are reported as a
  // fault.
  if (at != bytes.size()) return Num(bytes.size() - at) + " bytes after the last listed entry";
  return {};
}

// Runs three parse steps in order, each needing what the one before set. The header gives the unit
// size, the code page and the key section offset. The key section gives the record section offset
// and the entry count, which the record section is checked against. The first failure returns null
// with `fault` set, and an allocation failure while parsing becomes a fault instead of an
// exception.
std::unique_ptr<QlxReader> QlxReader::Open(std::unique_ptr<ByteSource> source, ReadFault& fault) {
  fault = {};
  if (!source) {
    fault = Fault("file", 0, "no file");
    return nullptr;
  }
  try {
    std::unique_ptr<QlxReader> reader(new QlxReader(std::move(source)));
    fault = reader->ReadHeader();
    if (fault.ok()) fault = reader->ReadKeySection();
    if (fault.ok()) fault = reader->ReadRecordSection();
    if (fault.ok()) return reader;
  } catch (const std::bad_alloc&) {
    fault = Fault("file", 0, "out of memory");
  }
  return nullptr;
}

ReadFault QlxReader::ReadHeader() {
  const ByteSource& file = *source_;
  std::vector<uint8_t> bytes;
  // The first four bytes are the big-endian byte length of the header text.
  if (!file.Read(0, 4, bytes))
    return Fault("header", 0, "file shorter than the header length field");
  const uint64_t length = GetBE32(bytes.data());
  // The text is UTF-16, so its length must be even and at least 2 to hold the NUL unit: lengths 0
  // and 7 are both refused.
  if (length < 2 || length % 2 != 0)
    return Fault("header", 0, "header length " + Num(length) + " is not a positive even number");
  // Covers the text plus the 4-byte checksum after it. The length comes from 32 bits, so length +
  // 4 cannot overflow.
  if (!file.Holds(4, length + 4))
    return Fault("header", 0, "header length " + Num(length) + " runs past the end of the file");
  // `bytes` now holds the text followed by its little-endian Adler-32 checksum, unlike the
  // big-endian length before it.
  if (!file.Read(4, static_cast<size_t>(length + 4), bytes))
    return Fault("header", 4, "cannot read the header text");
  if (GetLE32(bytes.data() + length) != Adler32(bytes.data(), static_cast<size_t>(length)))
    return Fault("header", 4 + length, "header checksum mismatch");
  // The last unit before the checksum, at byte length - 2, must be NUL.
  if (!IsNulUnit(bytes.data() + length - 2, 2))
    return Fault("header", 4 + length - 2, "header text does not end with a NUL unit");
  // length / 2 - 1 units drops the NUL: a length of 10 gives 5 units, of which 4 are kept.
  header_.text = UnitsAt(bytes.data(), static_cast<size_t>(length / 2 - 1), 2);
  // The key section begins kHeaderFrame bytes past the end of the header text.
  keySectionOffset_ = length + kHeaderFrame;

  CMarkup xml;
  if (!xml.ParseDocument(header_.text)) return Fault("header", 4, "header text is not XML");
  // A Library_Data root marks a data archive, which makes EncodingOf use UTF-16 keys whatever
  // Encoding says.
  if (xml.FindElement(u"Library_Data")) {
    header_.isDataArchive = true;
  } else if (!xml.FindElement(u"Dictionary")) {
    return Fault("header", 4, "root element is neither Dictionary nor Library_Data");
  }
  HeaderInfo& h = header_;
  h.format = xml.GetAttribute(u"Format");
  h.title = xml.GetAttribute(u"Title");
  h.description = xml.GetAttribute(u"Description");
  h.encoding = xml.GetAttribute(u"Encoding");
  h.creationDate = xml.GetAttribute(u"CreationDate");
  h.styleSheet = xml.GetAttribute(u"StyleSheet");
  h.keyCaseSensitive = IsYes(xml.GetAttribute(u"KeyCaseSensitive"));
  h.stripKey = IsYes(xml.GetAttribute(u"StripKey"));
  // Either spelling, "Compact" or "Compat", sets the flag.
  h.compact = IsYes(xml.GetAttribute(u"Compact")) || IsYes(xml.GetAttribute(u"Compat"));
  // Only an explicit "No" makes the text right-to-left; any other value leaves it left-to-right.
  h.rightToLeft = SameIgnoringAsciiCase(xml.GetAttribute(u"Left2Right"), u"No");
  const std::string source = Utf16ToUtf8(xml.GetAttribute(u"DataSourceFormat"));
  // strtol gives 0 for a non-numeric value and stops at the first non-digit, so "12x" reads as 12.
  h.dataSourceFormat = static_cast<int32_t>(std::strtol(source.c_str(), nullptr, 10));
  const std::u16string encrypted = xml.GetAttribute(u"Encrypted");
  // The file is refused for any Encrypted value other than none or "0".
  if (!encrypted.empty() && encrypted != u"0")
    return Fault("header", 4, "encrypted files are not supported");
  if (!EncodingOf(h.encoding, h.isDataArchive, h.codePage, h.unitSize))
    return Fault("header", 4, "unknown encoding '" + Utf16ToUtf8(h.encoding) + "'");
  return {};
}

// Reads the fixed key section header and checks its checksum. It then checks every size against
// the file before anything is allocated, decodes the key block info and fixes where the record
// section starts. Finally it passes the decoded info to ReadKeyBlockInfo.
ReadFault QlxReader::ReadKeySection() {
  const ByteSource& file = *source_;
  const uint64_t at = keySectionOffset_;
  std::vector<uint8_t> head;
  if (!file.Read(at, kKeyHeaderSize, head))
    return Fault("key section", at, "file ends inside the 44-byte section header");
  // Adler-32 over the bytes before the checksum field, stored big-endian here, unlike the header's
  // checksum.
  if (GetBE32(head.data() + kKeyChecksumAt) != Adler32(head.data(), kKeyChecksumAt))
    return Fault("key section", at + kKeyChecksumAt, "section header checksum mismatch");
  const uint64_t blockCount = GetBE64(head.data() + kKeyBlockCountAt);
  entryCount_ = GetBE64(head.data() + kKeyEntryCountAt);
  keyInfoDecodedSize_ = GetBE64(head.data() + kKeyInfoSizeAt);
  keyInfoCompressedSize_ = GetBE64(head.data() + kKeyInfoPackedSizeAt);
  const uint64_t blocksSize = GetBE64(head.data() + kKeyBlocksSizeAt);
  const uint64_t infoAt = at + kKeyHeaderSize;
  // The info must hold at least one block header and fit in the file. Once this check passes,
  // infoAt + keyInfoCompressedSize_ on the next check cannot pass the file size.
  if (keyInfoCompressedSize_ < kBlockHeaderSize || !file.Holds(infoAt, keyInfoCompressedSize_))
    return Fault("key section", at + 24,
                 "key block info size " + Num(keyInfoCompressedSize_) + " does not fit the file");
  if (!file.Holds(infoAt + keyInfoCompressedSize_, blocksSize))
    return Fault("key section", at + 32,
                 "key blocks size " + Num(blocksSize) + " runs past the end of the file");
  // Bounding the decoded size by what the compressed size can expand to keeps a forged size from
  // sizing a huge buffer.
  if (keyInfoDecodedSize_ > MaxDecodedSize(keyInfoCompressedSize_))
    return Fault("key section", at + 16,
                 "key block info decoded size " + Num(keyInfoDecodedSize_) +
                     " is more than its block can hold");
  std::vector<uint8_t> packed, info;
  if (!file.Read(infoAt, static_cast<size_t>(keyInfoCompressedSize_), packed))
    return Fault("key block info", infoAt, "cannot read the block");
  if (std::string what = DecodeBlock(packed.data(), packed.size(), keyInfoDecodedSize_, info);
      !what.empty())
    return Fault("key block info", infoAt, what);
  // ReadKeyBlockInfo later requires the block sizes to sum exactly to this offset.
  recordSectionOffset_ = infoAt + keyInfoCompressedSize_ + blocksSize;
  return ReadKeyBlockInfo(info, blockCount, blocksSize);
}

// Each record holds an 8-byte entry count, a first and a last sort key (each a 2-byte length, its
// units and a NUL unit), then compressed and decoded sizes of 8 bytes each. Each record becomes a
// KeyBlockInfo with the block's file offset and the running index of its first entry.
ReadFault QlxReader::ReadKeyBlockInfo(const std::vector<uint8_t>& info, uint64_t blockCount,
                                      uint64_t blocksSize) {
  const unsigned u = header_.unitSize;
  const uint64_t infoAt = keyInfoOffset();
  // Smallest record: count, two lengths, two empty sort keys with terminators, two sizes.
  if (blockCount > info.size() / (28 + 2 * u))
    return Fault("key section", keySectionOffset_,
                 "key block count " + Num(blockCount) + " does not fit the key block info");
  // With UTF-2-byte units the smallest record is 32 bytes, so 320 bytes of info allow at most 10
  // blocks; this check happens before the reserve.
  keyBlocks_.reserve(static_cast<size_t>(blockCount));
  uint64_t fileAt = infoAt + keyInfoCompressedSize_, entries = 0;
  size_t at = 0;
  // Dividing the remaining bytes by `u`, instead of multiplying n by u, keeps the bound free of
  // overflow. n + 1 units are needed for the terminator: n = 3 with u = 2 needs 8 bytes.
  auto sortKey = [&](KeyUnits& out) -> std::string {
    if (info.size() - at < 2) return "cut short";
    const size_t n = GetBE16(info.data() + at);
    at += 2;
    if ((info.size() - at) / u < n + 1) return "sort key runs past its end";
    if (!IsNulUnit(info.data() + at + n * u, u)) return "sort key without terminator";
    out = UnitsAt(info.data() + at, n, u);
    at += (n + 1) * u;
    return {};
  };
  for (uint64_t i = 0; i < blockCount; ++i) {
    const std::string part = "key block info";
    const std::string which = "record " + Num(i) + ": ";
    KeyBlockInfo block;
    // Each fixed-width field is bounds-checked before it is read, so a short info block gives "cut
    // short", not an over-read.
    if (info.size() - at < 8) return Fault(part, infoAt, which + "cut short");
    block.entryCount = GetBE64(info.data() + at);
    at += 8;
    if (std::string what = sortKey(block.firstSortKey); !what.empty())
      return Fault(part, infoAt, which + "first " + what);
    if (std::string what = sortKey(block.lastSortKey); !what.empty())
      return Fault(part, infoAt, which + "last " + what);
    if (info.size() - at < 16) return Fault(part, infoAt, which + "cut short");
    block.compressedSize = GetBE64(info.data() + at);
    block.decodedSize = GetBE64(info.data() + at + 8);
    at += 16;
    if (block.entryCount == 0) return Fault(part, infoAt, which + "block without entries");
    // blocksSize minus the bytes used by earlier blocks is the space left. The used amount never
    // exceeds blocksSize because each earlier block passed this same check.
    if (block.compressedSize < kBlockHeaderSize ||
        block.compressedSize > blocksSize - (fileAt - infoAt - keyInfoCompressedSize_))
      return Fault(part, infoAt,
                   which + "block size " + Num(block.compressedSize) + " runs past the key blocks");
    // Every entry needs at least 8 + u bytes, the same bound SplitKeyBlock applies, so the decoded
    // size must be able to hold entryCount entries.
    if (block.decodedSize > MaxDecodedSize(block.compressedSize) ||
        block.decodedSize / (8 + u) < block.entryCount)
      return Fault(part, infoAt,
                   which + "decoded size " + Num(block.decodedSize) +
                       " does not fit the block or its entries");
    // firstEntry is the file-wide index of the block's first entry; Walk uses it to fill
    // EntryRef::index, and BlockOfEntry searches on it.
    block.fileOffset = fileAt;
    block.firstEntry = entries;
    fileAt += block.compressedSize;
    entries += block.entryCount;
    keyBlocks_.push_back(std::move(block));
  }
  // Three totals must agree: the records must fill the info, the block sizes must reach the record
  // section, and the counts must sum to the section's entry count.
  if (at != info.size())
    return Fault("key block info", infoAt, Num(info.size() - at) + " bytes after the last record");
  if (fileAt != recordSectionOffset_)
    return Fault("key section", keySectionOffset_ + 32,
                 "key blocks size " + Num(blocksSize) + " is not the sum of the block sizes");
  if (entries != entryCount_)
    return Fault(
        "key section", keySectionOffset_ + 8,
        "entry count " + Num(entryCount_) + " is not the sum of the blocks' " + Num(entries));
  return {};
}

// The record section is a fixed header, then a table of per-block sizes, then the blocks. Each
// block gets its file offset and its streamOffset within the concatenation of all decoded blocks.
ReadFault QlxReader::ReadRecordSection() {
  const ByteSource& file = *source_;
  const uint64_t at = recordSectionOffset_;
  std::vector<uint8_t> head;
  if (!file.Read(at, kRecordHeaderSize, head))
    return Fault("record section", at, "file ends inside the 32-byte section header");
  const uint64_t blockCount = GetBE64(head.data() + kRecordBlockCountAt);
  const uint64_t entries = GetBE64(head.data() + kRecordEntryCountAt);
  const uint64_t infoSize = GetBE64(head.data() + kRecordInfoSizeAt);
  const uint64_t blocksSize = GetBE64(head.data() + kRecordBlocksSizeAt);
  const uint64_t infoAt = at + kRecordHeaderSize;
  if (entries != entryCount_)
    return Fault(
        "record section", at + 8,
        "entry count " + Num(entries) + " differs from the key section's " + Num(entryCount_));
  // Dividing the rest of the file by the entry size bounds blockCount first, so blockCount *
  // kRecordInfoEntrySize cannot overflow in the equality test.
  if (blockCount > (file.Size() - infoAt) / kRecordInfoEntrySize ||
      infoSize != blockCount * kRecordInfoEntrySize)
    return Fault("record section", at,
                 "block count " + Num(blockCount) + " and info size " + Num(infoSize) +
                     " do not fit the file");
  if (!file.Holds(infoAt + infoSize, blocksSize))
    return Fault("record section", at + 24,
                 "record blocks size " + Num(blocksSize) + " runs past the end of the file");
  std::vector<uint8_t> info;
  if (!file.Read(infoAt, static_cast<size_t>(infoSize), info))
    return Fault("record block info", infoAt, "cannot read the block info");
  recordBlocks_.reserve(static_cast<size_t>(blockCount));
  uint64_t fileAt = infoAt + infoSize, stream = 0;
  for (uint64_t i = 0; i < blockCount; ++i) {
    RecordBlockInfo block;
    // Each table entry is a big-endian compressed size followed by a big-endian decoded size.
    block.compressedSize = GetBE64(info.data() + i * kRecordInfoEntrySize);
    block.decodedSize = GetBE64(info.data() + i * kRecordInfoEntrySize + 8);
    const uint64_t where = infoAt + i * kRecordInfoEntrySize;
    // This is the same remaining-space test as for key blocks, so the running fileAt never passes
    // the end of the record blocks.
    if (block.compressedSize < kBlockHeaderSize ||
        block.compressedSize > blocksSize - (fileAt - infoAt - infoSize))
      return Fault("record block info", where,
                   "block " + Num(i) + " size " + Num(block.compressedSize) +
                       " runs past the record blocks");
    if (block.decodedSize > MaxDecodedSize(block.compressedSize))
      return Fault("record block info", where + 8,
                   "block " + Num(i) + " decoded size " + Num(block.decodedSize) +
                       " is more than the block can hold");
    block.fileOffset = fileAt;
    // A running sum of decoded sizes: blocks decoding to 100 and 50 bytes start at stream offsets
    // 0 and 100. ReadContent searches on this value.
    block.streamOffset = stream;
    fileAt += block.compressedSize;
    stream += block.decodedSize;
    recordBlocks_.push_back(block);
  }
  if (fileAt != infoAt + infoSize + blocksSize)
    return Fault("record section", at + 24,
                 "record blocks size " + Num(blocksSize) + " is not the sum of the block sizes");
  // Walk uses recordStreamSize_ as the end of the last entry's content.
  recordSectionEnd_ = fileAt;
  recordStreamSize_ = stream;
  return {};
}

// Returns a key block's entries, either from the cache or by reading, decoding and splitting the
// block. Because the result is a shared pointer, the caller's entries stay alive after eviction.
// keyBlocks_.at throws std::out_of_range for an index past the last block.
ReadFault QlxReader::LoadKeyBlock(size_t index, std::shared_ptr<const std::vector<KeyEntry>>& out) {
  if (auto hit = keyCache_.find(index); hit != keyCache_.end()) {
    out = hit->second;
    return {};
  }
  const KeyBlockInfo& block = keyBlocks_.at(index);
  const std::string part = "key block " + Num(index);
  try {
    std::vector<uint8_t> packed, bytes;
    if (!source_->Read(block.fileOffset, static_cast<size_t>(block.compressedSize), packed))
      return Fault(part, block.fileOffset, "cannot read the block");
    if (std::string what = DecodeBlock(packed.data(), packed.size(), block.decodedSize, bytes);
        !what.empty())
      return Fault(part, block.fileOffset, what);
    auto entries = std::make_shared<std::vector<KeyEntry>>();
    if (std::string what = SplitKeyBlock(bytes, block.entryCount, header_.unitSize, *entries);
        !what.empty())
      return Fault(part, block.fileOffset, what);
    // One block makes room, so that no single read pays for freeing the whole cache.
    if (keyCache_.size() >= kCacheBlocks) keyCache_.erase(keyCache_.begin());
    // The block is cached only after it decodes and splits cleanly, so a failing block is read
    // again on the next request.
    keyCache_[index] = entries;
    out = std::move(entries);
  } catch (const std::bad_alloc&) {
    return Fault(part, block.fileOffset, "out of memory");
  }
  return {};
}

// Works like LoadKeyBlock, but for record blocks, keeping at most kCacheBlocks / 2 = 4 decoded
// blocks.
ReadFault QlxReader::LoadRecordBlock(size_t index,
                                     std::shared_ptr<const std::vector<uint8_t>>& out) {
  if (auto hit = recordCache_.find(index); hit != recordCache_.end()) {
    out = hit->second;
    return {};
  }
  const RecordBlockInfo& block = recordBlocks_.at(index);
  const std::string part = "record block " + Num(index);
  try {
    std::vector<uint8_t> packed;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!source_->Read(block.fileOffset, static_cast<size_t>(block.compressedSize), packed))
      return Fault(part, block.fileOffset, "cannot read the block");
    if (std::string what = DecodeBlock(packed.data(), packed.size(), block.decodedSize, *bytes);
        !what.empty())
      return Fault(part, block.fileOffset, what);
    if (recordCache_.size() >= kCacheBlocks / 2) recordCache_.erase(recordCache_.begin());
    recordCache_[index] = bytes;
    out = std::move(bytes);
  } catch (const std::bad_alloc&) {
    return Fault(part, block.fileOffset, "out of memory");
  }
  return {};
}

// Copies `size` bytes starting at a stream offset, running across as many consecutive record
// blocks as needed.
ReadFault QlxReader::ReadContent(uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
  out.clear();
  // The test checks the offset first and then the size against what remains, so it cannot
  // overflow. An offset equal to the stream size with size 0 gives an empty result.
  if (offset > recordStreamSize_ || size > recordStreamSize_ - offset)
    return Fault("record section", recordSectionOffset_,
                 "content at stream offset " + Num(offset) + " runs past the record stream");
  // The block holding `offset`: the last one starting at or before it.
  auto it =
      std::upper_bound(recordBlocks_.begin(), recordBlocks_.end(), offset,
                       [](uint64_t v, const RecordBlockInfo& b) { return v < b.streamOffset; });
  // upper_bound finds the first block starting after `offset`, and one step back gives the block
  // holding it. With blocks at 0, 100 and 150, offset 120 lands on block 1 with from = 20.
  size_t index = static_cast<size_t>(it - recordBlocks_.begin());
  index = index == 0 ? 0 : index - 1;
  try {
    out.reserve(static_cast<size_t>(size));
    while (out.size() < size) {
      std::shared_ptr<const std::vector<uint8_t>> bytes;
      if (ReadFault fault = LoadRecordBlock(index, bytes); !fault.ok()) return fault;
      // Only the first block can start at a nonzero `from`. After it, offset + out.size() equals
      // the next block's streamOffset, so `from` is 0.
      const uint64_t from = offset + out.size() - recordBlocks_[index].streamOffset;
      const uint64_t take = std::min<uint64_t>(size - out.size(), bytes->size() - from);
      out.insert(out.end(), bytes->begin() + from, bytes->begin() + from + take);
      ++index;
    }
  } catch (const std::bad_alloc&) {
    return Fault("record section", recordSectionOffset_, "out of memory");
  }
  return {};
}

// Walks entries from entry `firstEntry` of key block `firstBlock`; `visit` returns 1 to go on, 0
// to stop. Each entry's content ends where the next entry's begins (the last one at the end of
// the stream), so one entry is held back until its successor is known. The held entry's key is
// read in place: its block is kept while the walk has moved on to the next.
ReadFault QlxReader::Walk(size_t firstBlock, size_t firstEntry,
                          const std::function<int(const EntryRef&)>& visit) {
  // ref.key points into this block's entries, so holding it keeps them alive even if LoadKeyBlock
  // evicts the block from the cache while loading the next one.
  std::shared_ptr<const std::vector<KeyEntry>> held;  // the block of the held entry
  bool pending = false;
  EntryRef ref;
  for (size_t b = firstBlock; b < keyBlocks_.size(); ++b) {
    std::shared_ptr<const std::vector<KeyEntry>> entries;
    if (ReadFault fault = LoadKeyBlock(b, entries); !fault.ok()) return fault;
    for (size_t i = b == firstBlock ? firstEntry : 0; i < entries->size(); ++i) {
      const KeyEntry& entry = (*entries)[i];
      // The held entry's content size is known only now that this entry's offset has been seen.
      if (pending) {
        // Offsets may repeat, giving content of size 0, but they may not decrease.
        if (entry.recordOffset < ref.recordOffset)
          return Fault("key block " + Num(b), keyBlocks_[b].fileOffset,
                       "entry " + Num(i) + " record offset goes backwards");
        ref.contentSize = entry.recordOffset - ref.recordOffset;
        // A visit result of 0 ends the walk with no fault, and the entry just reached is never
        // visited.
        if (visit(ref) <= 0) return {};
      }
      pending = true;
      ref.key = &entry.key;
      ref.index = keyBlocks_[b].firstEntry + i;
      ref.recordOffset = entry.recordOffset;
    }
    // `held` is replaced only when the block gave entries, so the block holding the pending
    // entry's key stays alive.
    if (!entries->empty()) held = std::move(entries);
  }
  // The last entry's content runs to the end of the record stream. Its visit result is ignored
  // because nothing follows it.
  if (pending) {
    if (ref.recordOffset > recordStreamSize_)
      return Fault("record section", recordSectionOffset_,
                   "last record offset " + Num(ref.recordOffset) + " lies past the record stream");
    ref.contentSize = recordStreamSize_ - ref.recordOffset;
    visit(ref);
  }
  return {};
}

ReadFault QlxReader::ForEachEntry(const std::function<bool(const EntryRef&)>& visit) {
  return Walk(0, 0, [&](const EntryRef& e) { return visit(e) ? 1 : 0; });
}

// Returns keyBlocks_.size() when every block's last sort key is below `sortKey`.
size_t QlxReader::FirstBlockNotBelow(const KeyUnits& sortKey) const {
  // Blocks are in key order: the first whose last sort key is not below the search key is
  // the first that can hold it.
  auto it =
      std::lower_bound(keyBlocks_.begin(), keyBlocks_.end(), sortKey,
                       [](const KeyBlockInfo& b, const KeyUnits& k) { return b.lastSortKey < k; });
  return static_cast<size_t>(it - keyBlocks_.begin());
}

// Visits every entry whose sort key equals the word's, in file order. Equal sort keys can cross
// block borders, so the walk goes on into later blocks until it reaches a larger key.
ReadFault QlxReader::Lookup(std::string_view word,
                            const std::function<bool(const EntryRef&)>& visit) {
  KeyUnits units;
  if (!UnitsOf(word, units)) return {};  // the file's code page cannot hold the word
  const KeyUnits target = SortKeyOf(units);
  const size_t block = FirstBlockNotBelow(target);
  size_t from = 0;
  if (block < keyBlocks_.size()) {
    // A block is in key order too: the entries below the word are passed over by halving.
    std::shared_ptr<const std::vector<KeyEntry>> entries;
    if (ReadFault fault = LoadKeyBlock(block, entries); !fault.ok()) return fault;
    // The sort key is built on each comparison, about log2(entries) conversions for each look-up.
    const auto below = [&](const KeyEntry& e, const KeyUnits& k) { return SortKeyOf(e.key) < k; };
    from = static_cast<size_t>(std::lower_bound(entries->begin(), entries->end(), target, below) -
                               entries->begin());
  }
  // When no block can hold the word, `block` is keyBlocks_.size() and Walk visits nothing.
  return Walk(block, from, [&](const EntryRef& e) {
    const KeyUnits sortKey = SortKeyOf(*e.key);
    if (sortKey == target) return visit(e) ? 1 : 0;
    return sortKey < target ? 1 : 0;  // past the last match: stop
  });
}

ReadFault QlxReader::Prefix(std::string_view text,
                            const std::function<bool(const EntryRef&)>& visit) {
  // Starting at entry 0 searches the whole file.
  return Prefix(text, 0, visit);
}

size_t QlxReader::BlockOfEntry(uint64_t index) const {
  // The last block whose first entry is not past `index`.
  auto it = std::upper_bound(keyBlocks_.begin(), keyBlocks_.end(), index,
                             [](uint64_t i, const KeyBlockInfo& b) { return i < b.firstEntry; });
  // With blocks starting at entries 0, 40 and 90, index 50 finds block 1; indices past the end
  // give the last block.
  return it == keyBlocks_.begin() ? 0 : static_cast<size_t>(it - keyBlocks_.begin()) - 1;
}

// Visits entries whose sort key begins with the sort key of `text`, passing over entries before
// `fromEntry` so a caller can resume a page. The walk starts at the later of two blocks: the first
// block that can hold the prefix, or the block of `fromEntry`.
ReadFault QlxReader::Prefix(std::string_view text, uint64_t fromEntry,
                            const std::function<bool(const EntryRef&)>& visit) {
  KeyUnits units;
  if (!UnitsOf(text, units)) return {};
  const KeyUnits target = SortKeyOf(units);
  const size_t fromBlock = BlockOfEntry(fromEntry);
  const size_t first = std::max(FirstBlockNotBelow(target), fromBlock);
  // A page that starts inside a block starts its walk at its entry.
  const size_t skip =
      first == fromBlock && first < keyBlocks_.size() && fromEntry > keyBlocks_[first].firstEntry
          ? static_cast<size_t>(fromEntry - keyBlocks_[first].firstEntry)
          : 0;
  return Walk(first, skip, [&](const EntryRef& e) {
    // Entries before fromEntry are passed over without ending the walk.
    if (e.index < fromEntry) return 1;
    const KeyUnits sortKey = SortKeyOf(*e.key);
    if (StartsWith(sortKey, target)) return visit(e) ? 1 : 0;
    // Keys below the prefix keep the walk going. The first key above it that does not start with
    // it ends the walk, since every later key also sorts above it.
    return sortKey < target ? 1 : 0;
  });
}

KeyUnits QlxReader::SortKeyOf(const KeyUnits& key) const {
  // Case folding applies unless the header says KeyCaseSensitive. The sort key is built from the
  // file's own units, so keys and search words sort by the same rules.
  const bool fold = !header_.keyCaseSensitive;
  if (header_.unitSize == 2)
    return SortKeyIn<char16_t>(key, header_.codePage, fold, header_.stripKey);
  return SortKeyIn<char>(key, header_.codePage, fold, header_.stripKey);
}

// Converts UTF-8 text into the file's units. UTF-16 files always succeed, and UTF-8 files take the
// bytes unchanged. Other code pages go through FromWide, and its failure returns false.
bool QlxReader::UnitsOf(std::string_view text, KeyUnits& out) const {
  out.clear();
  if (header_.unitSize == 2) {
    out = Utf8ToUtf16(text);
    return true;
  }
  std::string bytes;
  if (header_.codePage == 65001) {
    bytes = text;
  } else if (!FromWide(Utf8ToUtf16(text), header_.codePage, bytes)) {
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  // Re-casting through uint8_t turns byte 0xE9 into unit 0x00E9, not 0xFFE9, matching how UnitsAt
  // widens stored one-byte keys.
  for (char16_t& unit : out) unit = static_cast<uint8_t>(unit);
  return true;
}

std::string QlxReader::ToUtf8(const KeyUnits& units) const {
  if (header_.unitSize == 2) return Utf16ToUtf8(units);
  const std::string bytes = StoredBytes(units);
  if (header_.codePage == 65001) {
    // The bytes as they are, each broken sequence as one U+FFFD: what decoding them to
    // UTF-16 and encoding that again gives, without the two passes.
    std::string text;
    ScrubUtf8(bytes, text);
    return text;
  }
  std::u16string wide;
  // An empty string is returned when the code page conversion fails.
  if (!ToWide(bytes, header_.codePage, wide)) return {};
  return Utf16ToUtf8(wide);
}

// Reverses UnitsAt: a two-byte unit is written low byte first, so U+20AC becomes 0xAC, 0x20. A
// one-byte unit keeps only its low byte.
std::string QlxReader::StoredBytes(const KeyUnits& units) const {
  std::string bytes;
  bytes.reserve(units.size() * header_.unitSize);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    if (header_.unitSize == 2) bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Joins OpenFileSource and QlxReader::Open; an open failure is reported as a fault at offset 0,
// prefixed "cannot open: ".
std::unique_ptr<QlxReader> OpenQlxFile(const std::string& path, ReadFault& fault) {
  std::string error;
  std::unique_ptr<ByteSource> source = OpenFileSource(path, error);
  if (!source) {
    fault = Fault("file", 0, "cannot open: " + error);
    return nullptr;
  }
  return QlxReader::Open(std::move(source), fault);
}

}  // namespace qlx
