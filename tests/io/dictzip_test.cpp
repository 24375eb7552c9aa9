// Reading ranges of .dz files: a dictzip file made by the dictzip tool read by its chunks,
// plain gzip files inflated once, and damaged headers and data refused.
#include "io/dictzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

// tests/data/dictzip/lines.txt.dz: "line 0\n" to "line 11999\n" (120,890 bytes) made by
// dictzip 1.13.0: three chunks of 58,315 bytes, the last one 4,260 bytes long.
constexpr uint64_t kLinesSize = 120890;
constexpr uint64_t kChunkLength = 58315;

std::string LinesText() {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::vector<uint8_t> FixtureBytes() {
  return test::ReadAllBytes(std::string(QLX_TEST_DATA_DIR) + "/dictzip/lines.txt.dz");
}

// `text` as one gzip member (zlib's gzip wrapper: no extra field).
std::vector<uint8_t> Gzip(const std::string& text, int level = 6) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class DictZipTest : public ::testing::Test {
 protected:
  DictZipStatus OpenBytes(const std::vector<uint8_t>& bytes) {
    const std::string path = dir.File("data.dz");
    EXPECT_TRUE(test::WriteAllBytes(path, bytes));
    return ranges.Open(path);
  }
  // The bytes Read gives, or "<failed>".
  std::string ReadRange(uint64_t offset, uint64_t length) {
    std::string out = "stale";
    return ranges.Read(offset, length, out) ? out : "<failed>";
  }

  test::TempDir dir;
  DictZipRanges ranges;
};

TEST_F(DictZipTest, ReadsAnyRangeOfADictzipFileByItsChunks) {
  const std::string text = LinesText();
  ASSERT_EQ(text.size(), kLinesSize);
  ASSERT_EQ(OpenBytes(FixtureBytes()), DictZipStatus::Ok);
  EXPECT_TRUE(ranges.chunked());
  EXPECT_EQ(ranges.size(), kLinesSize);
  struct Range {
    uint64_t offset, length;
  };
  // Backwards and across the chunk boundaries, so that cached chunks are left and found again.
  const Range cases[] = {
      {kLinesSize - 11, 11},    {2 * kChunkLength - 5, 10}, {0, 7},          {kChunkLength - 1, 2},
      {kChunkLength, 1},        {100, 2 * kChunkLength},    {0, kLinesSize}, {kLinesSize, 0},
      {kChunkLength * 2, 4260}, {kChunkLength - 3, 3},      {5000, 0},
  };
  for (const Range& r : cases) {
    EXPECT_EQ(ReadRange(r.offset, r.length), text.substr(r.offset, r.length))
        << r.offset << "+" << r.length;
  }
}

TEST_F(DictZipTest, RangesPastTheEndAreRefused) {
  ASSERT_EQ(OpenBytes(FixtureBytes()), DictZipStatus::Ok);
  EXPECT_EQ(ReadRange(kLinesSize - 1, 2), "<failed>");
  EXPECT_EQ(ReadRange(kLinesSize + 1, 0), "<failed>");
  EXPECT_EQ(ReadRange(5, ~uint64_t{0} - 2), "<failed>");  // offset + length overflows
  DictZipRanges closed;
  std::string out;
  EXPECT_FALSE(closed.Read(0, 0, out));
  EXPECT_EQ(closed.size(), 0u);
}

TEST_F(DictZipTest, PlainGzipIsInflatedFromItsStartMembersJoined) {
  const std::string first = "first member\n", second = "second member, ";
  std::vector<uint8_t> bytes = Gzip(first);
  const std::vector<uint8_t> more = Gzip(second + second);
  bytes.insert(bytes.end(), more.begin(), more.end());
  // Bytes after the last member that start no member are ignored, as gzip ignores them.
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  ASSERT_EQ(OpenBytes(bytes), DictZipStatus::Ok);
  EXPECT_FALSE(ranges.chunked());
  const std::string all = first + second + second;
  EXPECT_EQ(ranges.size(), all.size());
  EXPECT_EQ(ReadRange(0, all.size()), all);
  EXPECT_EQ(ReadRange(10, 8), all.substr(10, 8));
  EXPECT_EQ(ReadRange(all.size() - 1, 2), "<failed>");
}

// 20 MiB inflate into an unlinked temporary file, beyond what is kept in memory.
TEST_F(DictZipTest, LargePlainGzipIsReadFromItsInflatedCopy) {
  std::string text;
  text.reserve(20u << 20);
  for (uint32_t i = 0; text.size() < (20u << 20); ++i) text += std::to_string(i * 7919u) + ",";
  ASSERT_EQ(OpenBytes(Gzip(text, 1)), DictZipStatus::Ok);
  EXPECT_EQ(ranges.size(), text.size());
  for (const uint64_t at : {uint64_t{0}, uint64_t{16} << 20, text.size() - 100})
    EXPECT_EQ(ReadRange(at, 100), text.substr(at, 100)) << at;
}

// Header layout of the fixture: 10 fixed bytes (flags 0x0C: extra field and name), XLEN at
// 10, the RA subfield at 12 (LEN at 14, VER 16, CHLEN 18, CHCNT 20, sizes from 22), the empty
// name's NUL at 28, then the chunks.
TEST_F(DictZipTest, DamagedHeadersAreRefusedBeforeTheySizeAnything) {
  struct Case {
    const char* what;
    size_t at;  // byte set to `value`; kCut: the file cut to `value` bytes
    uint8_t value;
    DictZipStatus status;
  };
  constexpr size_t kCut = ~size_t{0};
  const Case cases[] = {
      {"no gzip magic", 0, 0x1E, DictZipStatus::NotGzip},
      {"one byte", kCut, 1, DictZipStatus::NotGzip},
      {"empty", kCut, 0, DictZipStatus::NotGzip},
      {"cut in the fixed header", kCut, 8, DictZipStatus::BadHeader},
      {"not deflate", 2, 7, DictZipStatus::BadHeader},
      {"reserved flag", 3, 0x2C, DictZipStatus::BadHeader},
      {"extra field past the end", kCut, 20, DictZipStatus::BadHeader},
      {"subfield longer than the extra field", 14, 13, DictZipStatus::BadHeader},
      {"RA version 2", 16, 2, DictZipStatus::BadHeader},
      {"chunk count beyond the subfield", 20, 4, DictZipStatus::BadHeader},
      {"chunk length 0", 18, 0, DictZipStatus::BadHeader},
      {"chunk sizes beyond the file", 27, 0xF0, DictZipStatus::BadHeader},
      {"a chunk of size 0", 22, 0, DictZipStatus::BadHeader},
      {"cut in the chunks", kCut, 200, DictZipStatus::BadHeader},
      {"name without its NUL", kCut, 28, DictZipStatus::BadHeader},
  };
  const std::vector<uint8_t> good = FixtureBytes();
  ASSERT_EQ(good[3], 0x0C);
  ASSERT_EQ(good[19], 0xE3);  // CHLEN 58,315 = 0xE3CB, little-endian
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.at == kCut) {
      bytes.resize(c.value);
    } else {
      bytes[c.at] = c.value;
      if (c.at == 18 || c.at == 22) bytes[c.at + 1] = 0;  // 16-bit values made 0
    }
    EXPECT_EQ(OpenBytes(bytes), c.status) << c.what;
    EXPECT_EQ(ranges.size(), 0u) << c.what;
  }
}

// A deflate block header 0x07 (last block, reserved type 3) makes a chunk fail to inflate.
TEST_F(DictZipTest, ADamagedChunkFailsOnlyTheRangesThatSpanIt) {
  const std::string text = LinesText();
  const std::vector<uint8_t> good = FixtureBytes();
  const size_t secondChunk = 29 + (good[22] | (good[23] << 8));
  std::vector<uint8_t> bytes = good;
  bytes[secondChunk] = 0x07;
  ASSERT_EQ(OpenBytes(bytes), DictZipStatus::Ok);
  EXPECT_EQ(ReadRange(10, 20), text.substr(10, 20));
  EXPECT_EQ(ReadRange(kChunkLength + 10, 20), "<failed>");
  EXPECT_EQ(ReadRange(kChunkLength - 10, 20), "<failed>");
  EXPECT_EQ(ReadRange(2 * kChunkLength + 1, 20), text.substr(2 * kChunkLength + 1, 20));

  // The last chunk is inflated when the file opens, to learn the data's size, which the
  // trailer's size must confirm.
  const size_t lastChunk = secondChunk + (good[24] | (good[25] << 8));
  bytes = good;
  bytes[lastChunk] = 0x07;
  EXPECT_EQ(OpenBytes(bytes), DictZipStatus::BadData);
  bytes = good;
  bytes[bytes.size() - 4] ^= 1;
  EXPECT_EQ(OpenBytes(bytes), DictZipStatus::BadData);
  bytes = good;
  bytes.resize(bytes.size() - 9);  // the chunks are whole, the trailer is not
  EXPECT_EQ(OpenBytes(bytes), DictZipStatus::BadData);
}

TEST_F(DictZipTest, DamagedPlainGzipIsRefused) {
  const std::vector<uint8_t> good = Gzip("some text that is long enough to matter\n");
  std::vector<uint8_t> cut(good.begin(), good.end() - 12);
  EXPECT_EQ(OpenBytes(cut), DictZipStatus::BadData);
  std::vector<uint8_t> badCrc = good;
  badCrc[badCrc.size() - 6] ^= 1;
  EXPECT_EQ(OpenBytes(badCrc), DictZipStatus::BadData);
  EXPECT_EQ(OpenBytes({'p', 'l', 'a', 'i', 'n'}), DictZipStatus::NotGzip);
  EXPECT_EQ(ranges.Open(dir.File("missing.dz")), DictZipStatus::OpenFailed);
  EXPECT_EQ(ranges.Open(dir.path()), DictZipStatus::OpenFailed);
}

}  // namespace
}  // namespace qlx
