// The byte-order helpers: the file format mixes big- and little-endian fields.
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

// Each Put writes at offset 0 over the one before it, so only its own width is compared. Example:
// 0x1234 gives 12 34 big-endian and 34 12 little-endian. The final PutBE64 covers all eight bytes,
// so the whole buffer is compared.
TEST(ByteOrder, PutsEachWidthInItsOrder) {
  Bytes b(8, 0xEE);
  PutBE16(b.data(), 0x1234);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{0x12, 0x34}));
  PutLE16(b.data(), 0x1234);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{0x34, 0x12}));
  PutBE32(b.data(), 0x000000CA);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0xCA}));
  PutLE32(b.data(), 0x02);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x02, 0x00, 0x00, 0x00}));
  PutBE64(b.data(), 0x0102030405060708ULL);
  EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Writing at offset 1 must change bytes 1 to 4 only. The 0xEE bytes at index 0 and 5 show that the
// write is exactly four bytes wide.
TEST(ByteOrder, WritesOnlyItsOwnBytes) {
  Bytes b(6, 0xEE);
  PutBE32(b.data() + 1, 0xA1B2C3D4);
  EXPECT_EQ(b, (Bytes{0xEE, 0xA1, 0xB2, 0xC3, 0xD4, 0xEE}));
}

// Values with the top bit set check that every bit survives the round trip for each width and
// order.
TEST(ByteOrder, ReadsBackWhatWasPut) {
  uint8_t b[8];
  PutBE16(b, 0xFEDC);
  EXPECT_EQ(GetBE16(b), 0xFEDC);
  PutLE16(b, 0xFEDC);
  EXPECT_EQ(GetLE16(b), 0xFEDC);
  PutBE32(b, 0xFEDCBA98);
  EXPECT_EQ(GetBE32(b), 0xFEDCBA98u);
  PutLE32(b, 0xFEDCBA98);
  EXPECT_EQ(GetLE32(b), 0xFEDCBA98u);
  PutBE64(b, 0xFEDCBA9876543210ULL);
  EXPECT_EQ(GetBE64(b), 0xFEDCBA9876543210ULL);
}

// The existing 0xAA stays first and each Append adds after the last. AppendBE64(0x11) gives seven
// zero bytes and then 0x11; AppendLE16(0xFEFF) gives FF FE.
TEST(ByteOrder, AppendFormsGrowTheBuffer) {
  Bytes out{0xAA};
  AppendBE16(out, 0x0102);
  AppendBE32(out, 0x03040506);
  AppendLE32(out, 0x0A0B0C0D);
  AppendBE64(out, 0x11);
  AppendLE16(out, 0xFEFF);
  EXPECT_EQ(out, (Bytes{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0D, 0x0C, 0x0B, 0x0A,
                        0,    0,    0,    0,    0,    0,    0,    0x11, 0xFF, 0xFE}));
}

}  // namespace
}  // namespace qlx
