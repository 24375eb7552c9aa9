// Damaged and crafted files: every single changed byte and every cut is reported by opening or
// verifying, never a crash; each field of each section, set to a wrong or oversized value,
// gives a fault that names its part and offset.
#include <gtest/gtest.h>

#include <functional>

#include "common/byte_order.h"
#include "format/block_codec.h"
#include "layout/block_decoder.h"
#include "reader/qlx_reader.h"
#include "reader/reader_fixture.h"
#include "reader/verify.h"

namespace qlx::test {
namespace {

// A small file: five entries in two key blocks and two record blocks.
std::vector<uint8_t> GoodFile(uint32_t blockType = 2) {
  // The five words are listed already in sorted order, and each content ends in a NUL byte, so the
  // contents are 14, 13, 14, 14 and 14 bytes long, 69 in all.
  std::vector<RawEntry> entries;
  for (const char* word : {"alpha", "beta", "delta", "gamma", "omega"})
    entries.push_back({word, word, std::string(word) + " content" + std::string(1, '\0')});
  RawLayout layout;
  layout.headerText =
      u"<Dictionary Encoding=\"UTF-8\" KeyCaseSensitive=\"No\" StripKey=\"Yes\"/>\r\n";
  // The ends count entries: {2, 5} puts entries 0 and 1 in key block 0 and entries 2 to 4 in key
  // block 1.
  layout.keyBlockEnds = {2, 5};
  // The ends count content bytes: block 0 holds alpha and beta (14 + 13 = 27 bytes) and block 1
  // the rest, up to 69. RecordDecodedShort below lists 26 for block 0.
  layout.recordBlockEnds = {27, 69};
  layout.blockType = blockType;
  return MakeRawFile(entries, layout);
}

// Opens and verifies; the first fault of either, or an empty fault. `entries`, when given,
// receives each key and content of a file that passes.
ReadFault Check(std::vector<uint8_t> bytes, std::vector<std::string>* entries = nullptr) {
  ReadFault fault;
  // The bytes are moved into the source. A null reader leaves the reason in `fault`, and that is
  // returned as it is.
  std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(std::move(bytes)), fault);
  if (!reader) return fault;
  fault = VerifyFile(*reader, 2);
  if (!fault.ok()) return fault;
  // A file that passes must also iterate and look up without fault.
  fault = reader->ForEachEntry([&](const EntryRef& e) {
    std::vector<uint8_t> content;
    if (!reader->ReadContent(e.recordOffset, e.contentSize, content).ok()) return false;
    // Each key and content is joined as key=content, so comparing two lists compares both keys and
    // contents.
    if (entries)
      entries->push_back(reader->ToUtf8(*e.key) + "=" +
                         std::string(content.begin(), content.end()));
    return true;
  });
  return fault;
}

TEST(DamagedFileTest, GoodFilesPassInBothBlockTypes) {
  EXPECT_EQ(Check(GoodFile(2)).Describe(), "");
  EXPECT_EQ(Check(GoodFile(0)).Describe(), "");
}

// Only a change that leaves every key and content as it was may pass (deflate ignores the
// padding bits after its last block).
TEST(DamagedFileTest, EveryChangedByteIsReportedOrHarmless) {
  // Both block types of GoodFilesPassInBothBlockTypes are damaged, each against its own good
  // entries.
  for (uint32_t type : {0u, 2u}) {
    const std::vector<uint8_t> good = GoodFile(type);
    std::vector<std::string> goodEntries;
    ASSERT_TRUE(Check(good, &goodEntries).ok());
    for (size_t at = 0; at < good.size(); ++at) {
      // The lowest and the highest bit of each byte are flipped, which gives two damaged files per
      // byte and type.
      for (uint8_t flip : {0x01, 0x80}) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= flip;
        std::vector<std::string> entries;
        // A passing file must give the very entries of the good one. A change it decodes
        // differently must be caught by opening or verifying.
        if (Check(bad, &entries).ok()) {
          EXPECT_EQ(entries, goodEntries)
              << "type " << type << ", byte " << at << " ^ " << int(flip);
        }
      }
    }
  }
}

TEST(DamagedFileTest, EveryCutAndTrailingBytesAreReported) {
  const std::vector<uint8_t> good = GoodFile();
  // Every proper prefix fails, from the empty file up to one byte short.
  for (size_t size = 0; size < good.size(); ++size) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    EXPECT_FALSE(Check(cut).ok()) << "cut to " << size << " bytes";
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // A single trailing zero byte is charged to the record section, which is checked against the
  // file's end.
  EXPECT_EQ(Check(longer).part, "record section");
}

// Offsets of the sections of GoodFile().
struct Layout {
  // The offsets of the key section header, of the key block info after it, and of the record
  // section.
  uint64_t keys, info, records;
};
Layout Sections(const std::vector<uint8_t>& file) {
  Layout l;
  // The first four bytes give the header text length, big-endian. Four more follow the text for
  // its checksum, so a length of l puts the key section at l + 8.
  l.keys = GetBE32(file.data()) + 8;
  // The key section header is five BE64 fields, at 0 to 32, followed by a 4-byte Adler32 at 40, so
  // it is 44 bytes long.
  l.info = l.keys + 44;
  // The fields at 24 and 32 are the key info size and the key blocks size. The record section
  // starts right after both.
  l.records = l.info + GetBE64(file.data() + l.keys + 24) + GetBE64(file.data() + l.keys + 32);
  return l;
}

// Sets a BE64 field of the key section header and puts its checksum right again, so that
// the field's own check is what fails.
void SetKeyField(std::vector<uint8_t>& file, size_t field, uint64_t value) {
  const uint64_t at = Sections(file).keys;
  PutBE64(file.data() + at + field, value);
  // The checksum covers the header's first 40 bytes and is rewritten after the field, so only the
  // field's own check can fail.
  PutBE32(file.data() + at + 40, Adler32(file.data() + at, 40));
}

struct FieldCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* part;
  // It is matched as a substring. An empty text, as in KeyInfoPayload, matches any fault and
  // checks only the part.
  const char* what;  // part of the fault's text
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, NamesThePartAndWhatIsWrong) {
  std::vector<uint8_t> file = GoodFile();
  GetParam().damage(file);
  const ReadFault fault = Check(file);
  EXPECT_EQ(fault.part, GetParam().part) << fault.Describe();
  EXPECT_NE(fault.what.find(GetParam().what), std::string::npos) << fault.Describe();
}

// 2^62 is far larger than the file, and it does not wrap when added to the file's small offsets.
constexpr uint64_t kHuge = uint64_t{1} << 62;

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTest,
    ::testing::Values(
        FieldCase{"HeaderLengthPastEnd", [](auto& f) { PutBE32(f.data(), 0xFFFFFFF0); }, "header",
                  "past the end"},
        FieldCase{"HeaderLengthOdd", [](auto& f) { PutBE32(f.data(), 7); }, "header", "even"},
        FieldCase{"HeaderText", [](auto& f) { f[10] ^= 1; }, "header", "checksum"},
        FieldCase{"HeaderNotXml",
                  [](auto& f) {
                    f[4] = 'x';  // '<' becomes 'x'; the checksum follows
                    // The header checksum is the Adler32 of the l text bytes. It is stored
                    // little-endian at 4 + l, unlike the big-endian length before the text.
                    const uint32_t l = GetBE32(f.data());
                    PutLE32(f.data() + 4 + l, Adler32(f.data() + 4, l));
                  },
                  "header", "not XML"},
        FieldCase{"KeyHeaderChecksum", [](auto& f) { f[Sections(f).keys + 42] ^= 1; },
                  "key section", "checksum"},
        FieldCase{"KeyBlockCountHuge", [](auto& f) { SetKeyField(f, 0, kHuge); }, "key section",
                  "block count"},
        FieldCase{"KeyBlockCountLow", [](auto& f) { SetKeyField(f, 0, 1); }, "key block info",
                  "bytes after the last record"},
        FieldCase{"KeyEntryCount", [](auto& f) { SetKeyField(f, 8, 6); }, "key section",
                  "not the sum"},
        FieldCase{"KeyInfoDecodedHuge", [](auto& f) { SetKeyField(f, 16, kHuge); }, "key section",
                  "more than its block can hold"},
        FieldCase{"KeyInfoSizePastEnd", [](auto& f) { SetKeyField(f, 24, kHuge); }, "key section",
                  "does not fit the file"},
        FieldCase{"KeyBlocksSizePastEnd", [](auto& f) { SetKeyField(f, 32, kHuge); }, "key section",
                  "past the end"},
        FieldCase{"KeyInfoPayload", [](auto& f) { f[Sections(f).info + 12] ^= 0x10; },
                  "key block info", ""},
        FieldCase{"KeyInfoType", [](auto& f) { f[Sections(f).info] = 7; }, "key block info",
                  "unknown compression type 7"},
        FieldCase{"KeyInfoLzo", [](auto& f) { f[Sections(f).info] = 1; }, "key block info",
                  "not supported"},
        FieldCase{"RecordBlockCountHuge",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records, kHuge); }, "record section",
                  "do not fit"},
        FieldCase{"RecordEntryCount",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 8, 4); }, "record section",
                  "entry count"},
        FieldCase{"RecordInfoSize",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 16, 48); },
                  "record section", "do not fit"},
        FieldCase{"RecordBlocksSizePastEnd",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 24, kHuge); },
                  "record section", "past the end"},
        FieldCase{"RecordBlockSizePastEnd",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 32, kHuge); },
                  "record block info", "runs past"},
        FieldCase{"RecordBlockSizeBelowHeader",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 32, 3); },
                  "record block info", "runs past"},
        FieldCase{"RecordDecodedHuge",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 40, kHuge); },
                  "record block info", "more than the block can hold"},
        FieldCase{"RecordDecodedShort",
                  [](auto& f) { PutBE64(f.data() + Sections(f).records + 40, 26); },
                  "record block 0", "longer than the listed"},
        FieldCase{"RecordChecksum", [](auto& f) { f[Sections(f).records + 64 + 5] ^= 1; },
                  "record block 0", "checksum"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files whose blocks are sound but whose content breaks the format's rules.
TEST(DamagedFileTest, KeyOrderAndSortKeysAreChecked) {
  RawLayout layout;
  layout.headerText = u"<Dictionary Encoding=\"UTF-8\" StripKey=\"No\"/>\r\n";
  // Key block 0 holds entries 0 and 1 and key block 1 holds entry 2. The one record block holds
  // all three two-byte contents, six bytes.
  layout.keyBlockEnds = {2, 3};
  layout.recordBlockEnds = {6};
  std::vector<RawEntry> swapped = {{"b", "b", "1\0"}, {"a", "a", "2\0"}, {"c", "c", "3\0"}};
  ReadFault fault = Check(MakeRawFile(swapped, layout));
  // With keys b then a, the info lists block 0 from b to a, out of order, so the info check fails
  // first.
  EXPECT_EQ(fault.part, "key block info") << fault.Describe();  // listed b..a
  swapped[0].sortKey = "a";
  // With the sort keys set to a and b, the info lists block 0 from a to b and passes. The keys
  // inside the block are still b then a, so the fault moves to key block 0 and names a byte.
  swapped[1].sortKey = "b";
  fault = Check(MakeRawFile(swapped, layout));
  EXPECT_EQ(fault.Describe().rfind("key block 0 at byte", 0), 0u) << fault.Describe();
  // The key b is given the sort key bb. The expected fault names the listed last sort key.
  std::vector<RawEntry> wrongKey = {{"a", "a", "1\0"}, {"b", "bb", "2\0"}, {"c", "c", "3\0"}};
  fault = Check(MakeRawFile(wrongKey, layout));
  EXPECT_NE(fault.what.find("listed last sort key"), std::string::npos) << fault.Describe();
}

TEST(BlockDecoderTest, SizesAreBoundedBeforeAnyAllocation) {
  std::vector<uint8_t> block, out;
  const std::vector<uint8_t> zeros(100000, 0);
  // 100000 zero bytes are compressed with block type 2. That type is also GoodFile's default.
  ASSERT_TRUE(CompressBlock(zeros.data(), zeros.size(), 2, block));
  EXPECT_EQ(DecodeBlock(block.data(), block.size(), zeros.size(), out), "");
  EXPECT_EQ(out, zeros);
  // The bound taken from this block's compressed size stays below 2^32.
  EXPECT_LT(MaxDecodedSize(block.size()), uint64_t{1} << 32);
  // Asking for 2^40 decoded bytes fails, as does asking for one byte more than the block decodes
  // to.
  EXPECT_NE(DecodeBlock(block.data(), block.size(), uint64_t{1} << 40, out), "");
  EXPECT_NE(DecodeBlock(block.data(), block.size(), zeros.size() + 1, out), "");
  // The block cut to its first 7 bytes fails to decode.
  EXPECT_NE(DecodeBlock(block.data(), 7, 0, out), "");
  const std::vector<uint8_t> empty;
  ASSERT_TRUE(CompressBlock(empty.data(), 0, 2, block));
  // An empty input decodes to nothing when zero bytes are expected.
  EXPECT_EQ(DecodeBlock(block.data(), block.size(), 0, out), "");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace qlx::test
