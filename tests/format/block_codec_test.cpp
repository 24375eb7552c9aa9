// The block codec: block header layout, zlib payloads, the stored fallback and refusals, for
// each deflate encoder.
#include "format/block_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen() & 0xFF);
  return out;
}

uint32_t TypeOf(const Bytes& block) {
  return uint32_t{block[0]} | (uint32_t{block[1]} << 8) | (uint32_t{block[2]} << 16) |
         (uint32_t{block[3]} << 24);
}
uint32_t ChecksumOf(const Bytes& block) {
  return (uint32_t{block[4]} << 24) | (uint32_t{block[5]} << 16) | (uint32_t{block[6]} << 8) |
         uint32_t{block[7]};
}
Bytes PayloadOf(const Bytes& block) { return Bytes(block.begin() + 8, block.end()); }

// Size of the zlib stream that deflate at level 9 with the default settings makes.
size_t ZlibSize(const Bytes& input) {
  uLongf size = compressBound(input.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, input.data(), input.size(), 9), Z_OK);
  return size;
}

TEST(Adler32, MatchesKnownValues) {
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(Adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
  EXPECT_EQ(Adler32(nullptr, 0), 1u);  // initial value
  const Bytes zeros(100000, 0);
  // a stays 1; b = 100000 mod 65521 = 34479 = 0x86AF.
  EXPECT_EQ(Adler32(zeros.data(), zeros.size()), 0x86AF0001u);
}

TEST(BlockCodec, FallsBackToStoredWhenLarger) {
  const Bytes input = RandomBytes(1000, 7);
  Bytes block;
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, block));
  ASSERT_EQ(block.size(), 1008u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ChecksumOf(block), adler32(1, input.data(), input.size()));
  EXPECT_EQ(PayloadOf(block), input);
}

TEST(BlockCodec, CompressesZerosToAZlibStreamThatInflatesBack) {
  const Bytes input(100000, 0);
  Bytes block;
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, block));
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 8),
            (Bytes{0x02, 0x00, 0x00, 0x00, 0x86, 0xAF, 0x00, 0x01}));
  EXPECT_LT(block.size(), 1000u);
  const Bytes payload = PayloadOf(block);
  Bytes inflated(input.size() + 1);
  uLongf inflatedSize = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, payload.data(), payload.size()), Z_OK);
  inflated.resize(inflatedSize);
  EXPECT_EQ(inflated, input);
}

TEST(BlockCodec, StoresWhenTypeZeroIsAsked) {
  const Bytes input(500, 'x');
  Bytes block;
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockStored, block));
  ASSERT_EQ(block.size(), 508u);
  EXPECT_EQ(TypeOf(block), 0u);
  EXPECT_EQ(ChecksumOf(block), adler32(1, input.data(), input.size()));
  EXPECT_EQ(PayloadOf(block), input);
}

TEST(BlockCodec, RefusesTypesItDoesNotOffer) {
  const Bytes input(100, 'a');
  for (uint32_t type : {1u, 3u, 4u, 5u, 7u, 0x100u}) {
    Bytes block{1, 2, 3};
    EXPECT_FALSE(CompressBlock(input.data(), input.size(), type, block)) << type;
    EXPECT_TRUE(block.empty()) << type;
  }
}

// Worked by hand: a zlib stream of 0 or 1 input bytes is 8 or 9 bytes, larger than the input,
// so both inputs give complete stored blocks.
TEST(BlockCodec, TinyInputsGiveCompleteStoredBlocks) {
  Bytes block;
  ASSERT_TRUE(CompressBlock(nullptr, 0, kBlockZlib, block));
  EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}));

  const uint8_t one = 'a';  // Adler-32: a = 1 + 0x61 = 0x62, b = 0x62
  ASSERT_TRUE(CompressBlock(&one, 1, kBlockZlib, block));
  EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0x00, 0x62, 0x00, 0x62, 0x61}));
}

// Inputs of random bytes followed by a growing run of zeros: the input grows by one byte per
// zero while the zlib stream barely grows, so some length gives a stream exactly as long as
// the input and some length one byte longer.
TEST(BlockCodec, KeepsZlibWhenPayloadEqualsInputSize) {
  const Bytes noise = RandomBytes(300, 11);
  bool sawEqual = false;
  bool sawLarger = false;
  for (size_t zeros = 0; zeros < 200 && !(sawEqual && sawLarger); ++zeros) {
    Bytes input = noise;
    input.resize(noise.size() + zeros, 0);
    const size_t zlibSize = ZlibSize(input);
    if (zlibSize != input.size() && zlibSize != input.size() + 1) continue;
    Bytes block;
    ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, block));
    if (zlibSize == input.size()) {
      sawEqual = true;
      EXPECT_EQ(TypeOf(block), kBlockZlib) << input.size();
      EXPECT_EQ(block.size(), input.size() + 8);
    } else {
      sawLarger = true;
      EXPECT_EQ(TypeOf(block), kBlockStored) << input.size();
      EXPECT_EQ(PayloadOf(block), input);
    }
  }
  EXPECT_TRUE(sawEqual);
  EXPECT_TRUE(sawLarger);
}

TEST(BlockCodec, ChecksumCoversTheInputForBothTypes) {
  const std::string text = "The quick brown fox jumps over the lazy dog. The quick brown fox.";
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  Bytes zlibBlock, storedBlock;
  ASSERT_TRUE(CompressBlock(data, text.size(), kBlockZlib, zlibBlock));
  ASSERT_TRUE(CompressBlock(data, text.size(), kBlockStored, storedBlock));
  EXPECT_EQ(ChecksumOf(zlibBlock), adler32(1, data, text.size()));
  EXPECT_EQ(ChecksumOf(storedBlock), ChecksumOf(zlibBlock));
}

// Dictionary-like text: numbered entries of words from a small vocabulary, so that it
// compresses the way real contents do (neither all repeats nor noise).
Bytes EntryText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the",   "noun",   "verb",   "<b>",    "</b>",
                                       "house", "maison", "to run", "courir", "example",
                                       "<i>",   "</i>",   "plural"};
  std::mt19937 gen(seed);
  std::string text;
  for (size_t entry = 0; text.size() < size; ++entry) {
    text += std::to_string(entry * 7919 % 100003) + "\r\n";
    for (unsigned w = gen() % 12 + 3; w > 0; --w) text += std::string(kWords[gen() % 13]) + " ";
    text += "\r\n</>\r\n";
  }
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes Inflate(const Bytes& payload, size_t expectedSize) {
  Bytes inflated(expectedSize + 1);
  uLongf inflatedSize = inflated.size();
  EXPECT_EQ(uncompress(inflated.data(), &inflatedSize, payload.data(), payload.size()), Z_OK);
  inflated.resize(inflatedSize);
  return inflated;
}

const char* CaseName(Compression compression) {
  switch (compression) {
    case Compression::Standard: return "Standard";
    case Compression::Fast: return "Fast";
    case Compression::Smallest: return "Smallest";
  }
  return "?";
}

class BlockCodecEncoder : public ::testing::TestWithParam<Compression> {};

// Whatever the encoder, a zlib block is a plain zlib stream that zlib itself inflates, and
// the header carries the input's Adler-32.
TEST_P(BlockCodecEncoder, MakesZlibStreamsThatZlibInflatesToTheInput) {
  Bytes noisyTail = EntryText(50000, 3);
  const Bytes noise = RandomBytes(20000, 5);
  noisyTail.insert(noisyTail.end(), noise.begin(), noise.end());
  const std::vector<Bytes> inputs = {Bytes(100000, 0), EntryText(64 << 10, 1),
                                     EntryText(300 << 10, 2), noisyTail, Bytes(200, 'q')};
  for (const Bytes& input : inputs) {
    Bytes block;
    ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, block, GetParam()));
    ASSERT_EQ(TypeOf(block), kBlockZlib) << input.size();
    EXPECT_EQ(ChecksumOf(block), adler32(1, input.data(), input.size())) << input.size();
    EXPECT_EQ(Inflate(PayloadOf(block), input.size()), input) << input.size();
  }
}

TEST_P(BlockCodecEncoder, FallsBackToStoredWhenLarger) {
  for (const size_t size : {size_t{1000}, size_t{70000}}) {
    const Bytes input = RandomBytes(size, 9);
    Bytes block;
    ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, block, GetParam()));
    ASSERT_EQ(block.size(), size + 8);
    EXPECT_EQ(TypeOf(block), kBlockStored);
    EXPECT_EQ(ChecksumOf(block), adler32(1, input.data(), input.size()));
    EXPECT_EQ(PayloadOf(block), input);
  }
}

// Worked by hand (as for the standard encoder above): every deflate stream of 0 or 1 bytes
// is longer than its input, and type 0 stores whatever the encoder.
TEST_P(BlockCodecEncoder, TinyInputsAndTypeZeroGiveStoredBlocks) {
  Bytes block;
  ASSERT_TRUE(CompressBlock(nullptr, 0, kBlockZlib, block, GetParam()));
  EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01}));
  const uint8_t one = 'a';
  ASSERT_TRUE(CompressBlock(&one, 1, kBlockZlib, block, GetParam()));
  EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0x00, 0x62, 0x00, 0x62, 0x61}));
  const Bytes input(500, 'x');
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockStored, block, GetParam()));
  EXPECT_EQ(TypeOf(block), kBlockStored);
  EXPECT_EQ(PayloadOf(block), input);
}

// An encoder kept from block to block (as each compressing thread keeps one) gives every
// block the bytes a fresh encoder gives it, whatever came before: a long block, a stored one,
// a refused type or an empty input.
TEST_P(BlockCodecEncoder, KeptEncoderGivesEachBlockTheBytesOfAFreshOne) {
  const std::vector<std::pair<Bytes, uint32_t>> blocks = {{EntryText(300 << 10, 6), kBlockZlib},
                                                          {EntryText(2000, 7), kBlockZlib},
                                                          {RandomBytes(5000, 8), kBlockZlib},
                                                          {EntryText(4000, 9), 7},
                                                          {Bytes(), kBlockZlib},
                                                          {EntryText(9000, 10), kBlockStored},
                                                          {EntryText(64 << 10, 6), kBlockZlib},
                                                          {EntryText(2000, 7), kBlockZlib}};
  BlockEncoder kept(GetParam());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& [input, type] = blocks[i];
    Bytes fromKept, fromFresh;
    const bool keptMade = kept.Encode(input.data(), input.size(), type, fromKept);
    EXPECT_EQ(keptMade, CompressBlock(input.data(), input.size(), type, fromFresh, GetParam()))
        << i;
    EXPECT_EQ(keptMade, type != 7) << i;
    EXPECT_EQ(fromKept, fromFresh) << "block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, BlockCodecEncoder,
                         ::testing::Values(Compression::Standard, Compression::Fast,
                                           Compression::Smallest),
                         [](const auto& info) { return CaseName(info.param); });

// Each choice reaches its own encoder: on dictionary text the smallest one beats zlib level 9,
// which beats the fast one.
TEST(BlockCodec, EncodersRankBySizeOnDictionaryText) {
  const Bytes input = EntryText(256 << 10, 4);
  Bytes fast, standard, smallest;
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, fast, Compression::Fast));
  ASSERT_TRUE(CompressBlock(input.data(), input.size(), kBlockZlib, standard));
  ASSERT_TRUE(
      CompressBlock(input.data(), input.size(), kBlockZlib, smallest, Compression::Smallest));
  EXPECT_EQ(standard.size(), ZlibSize(input) + 8);
  EXPECT_LT(smallest.size(), standard.size());
  EXPECT_LT(standard.size(), fast.size());
}

}  // namespace
}  // namespace qlx
