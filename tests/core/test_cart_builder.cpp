// The test cartridge builder: headers where each layout keeps them, a checksum pair that
// is the standard sum, vectors and code at guest addresses.
#include "support/cart_builder.h"

#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sum of every byte with the pair counted as complement $FFFF, checksum $0000.
u16 reference_sum(const u8 *rom, u32 size, u32 pos) {
  u32 sum = 0;
  for (u32 i = 0; i < size; i++) {
    u32 d = i - (pos + 28);
    if (d < 4) sum += d < 2 ? 0xFF : 0x00;
    else sum += rom[i];
  }
  return (u16)sum;
}

}  // namespace

TEST(CartBuilder, HeaderVectorsAndChecksumPerLayout) {
  struct Case {
    CartLayout layout;
    u32 size;
    u32 header_pos;
    u32 reset_target; /* image offset of $00:8000 */
    u8 map;
  };
  const Case cases[] = {
      {CART_LAYOUT_LOROM, 0x20000, 0x7FC0, 0x0000, 0x20},
      {CART_LAYOUT_HIROM, 0x20000, 0xFFC0, 0x8000, 0x21},
      {CART_LAYOUT_EXHIROM, 0x800000, 0x40FFC0, 0x408000, 0x25},
  };
  for (const Case &c : cases) {
    CartDesc s = cart_desc_default(c.layout, c.size);
    s.fill = 0x11;
    CartImage img = cart_build(&s);
    ASSERT_NE(img.data, nullptr);
    ASSERT_EQ(img.size, c.size);
    const u8 *h = img.data + c.header_pos;
    EXPECT_EQ(memcmp(h, "MORVEK TEST          ", 21), 0);
    EXPECT_EQ(h[21], c.map);
    EXPECT_EQ(le_get16(h + 60), 0x8000) << "emulation reset vector";
    EXPECT_EQ(le_get16(h + 42), 0x8000) << "native NMI vector";
    EXPECT_EQ(img.data[c.reset_target], 0x78) << "SEI at the reset target";
    u16 complement = le_get16(h + 28), checksum = le_get16(h + 30);
    EXPECT_EQ((u32)complement + checksum, 0xFFFFu);
    EXPECT_EQ(checksum, reference_sum(img.data, img.size, c.header_pos)) << "layout " << c.layout;
    cart_image_free(&img);
  }
}

TEST(CartBuilder, CopierHeaderPutAndChecksumRepair) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 0x10000);
  s.copier_header = 1;
  CartImage img = cart_build(&s);
  ASSERT_EQ(img.size, 0x10200u);
  EXPECT_EQ(img.skip, 512u);
  static const u8 code[4] = {0xA9, 0x12, 0x85, 0x00};
  EXPECT_TRUE(cart_image_put(&img, CART_LAYOUT_LOROM, 0x018000, code, 4));
  EXPECT_EQ(memcmp(img.data + 512 + 0x8000, code, 4), 0);
  EXPECT_FALSE(cart_image_put(&img, CART_LAYOUT_LOROM, 0x007000, code, 4)) << "not ROM in LoROM";
  EXPECT_FALSE(cart_image_put(&img, CART_LAYOUT_LOROM, 0x00FFFE, code, 4)) << "crosses the bank";

  // A raw image with a stale checksum is repaired in place.
  u8 *rom = img.data + 512;
  cart_image_fix_checksum(&img, CART_LAYOUT_LOROM);
  u16 good = le_get16(rom + 0x7FC0 + 30);
  rom[0x7FC0 + 30] ^= 0xFF;
  EXPECT_EQ(cart_fix_checksum(rom, 0x10000), 1);
  EXPECT_EQ(le_get16(rom + 0x7FC0 + 30), good);
  EXPECT_EQ(le_get16(rom + 0x7FC0 + 28), (u16)~good);
  cart_image_free(&img);
}
