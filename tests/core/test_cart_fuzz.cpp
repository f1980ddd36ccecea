// Outside input: random images (and random headers on every board type) must load or be
// refused cleanly, and every bus access afterwards must stay inside the ROM and SRAM
// buffers. Run under AddressSanitizer in CI, where an overrun fails the test.
#include "core/cart.h"

#include "core/snes.h"
#include "support/cart_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A 64-bit xorshift generator. The state must never be zero, because shifts and xors of zero give
// zero again and the stream would stay there. Both tests seed it with a fixed nonzero value, so a
// failing run can be repeated.
struct Rng {
  u64 s;
  u32 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (u32)(s >> 11);
  }
};

void free_cart(Cart *c) {
  cart_free(c);
}

// Every bank at the offsets where the windows of the boards begin and end.
void sweep_bus(Cart *c, Rng &rng) {
  static const u16 kOffsets[] = {0x0000, 0x1FFF, 0x2000, 0x3000, 0x32FF, 0x3800, 0x4800,
                                 0x4807, 0x6000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  for (u32 bank = 0; bank < 256; bank++)
    for (u16 off : kOffsets) {
      u8 *p = cart_rom_ptr(c, (u8)bank, off);
      // A null pointer means that the address does not map to ROM. The read and the write below
      // still go to it, and there the sanitizer is the judge.
      if (p) {
        ASSERT_GE(p, c->rom);
        ASSERT_LT(p, c->rom + c->rom_size) << std::hex << bank << ":" << off;
      }
      (void)cart_read(c, (u8)bank, off);
      cart_write(c, (u8)bank, off, (u8)rng.next());
    }
}

// An ASSERT here leaves only this function, so the tests look at HasFatalFailure themselves after
// they have freed their buffers.
void check_loaded(Cart *c) {
  ASSERT_GE(c->cartType, 1);
  ASSERT_LE(c->cartType, 8);
  ASSERT_GE(c->rom_size, 32768u);
  // A power of two shares no bit with the number below it: 0x10000 & 0xFFFF is 0, but 0x18000 &
  // 0x17FFF is 0x10000.
  ASSERT_EQ(c->rom_size & (c->rom_size - 1), 0u) << "padded size must be a power of two";
  ASSERT_LE(c->rom_size_orig, c->rom_size);
  ASSERT_LE(c->sram_size, 512u * 1024);
  ASSERT_EQ(c->sram != nullptr, c->sram_size != 0);
}

}  // namespace

TEST(CartFuzz, RandomImagesLoadOrRefuseAndStayInBounds) {
  // The sizes sit on and around the 32 KiB and 64 KiB marks: exact, 512 bytes over (33280, 66048)
  // and 513 over (0x8201, 0x10201). The last two lie between powers of two, so the loader has to
  // pad them.
  static const u32 kSizes[] = {32768, 33280, 0x8201, 65536, 66048, 0x10201, 0x18000, 0x1FFFF};
  Rng rng{0x9E3779B97F4A7C15ull};
  for (int iter = 0; iter < 96; iter++) {
    u32 size = kSizes[iter % 8];
    // The block is exactly as long as the image, so a read one byte past its end is already an
    // overrun.
    u8 *img = (u8 *)malloc(size);
    for (u32 i = 0; i < size; i++) img[i] = (u8)rng.next();
    SnesMachine m;
    memset(&m, 0, sizeof m);
    m.cart = cart_new(&m);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = snes_load(&m, img, (i32)size);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (ok) {
      check_loaded(m.cart);
      sweep_bus(m.cart, rng);
    }
    free_cart(m.cart);
    free(img);
    if (HasFatalFailure()) return;
  }
}

TEST(CartFuzz, EveryChipsetAndRamByteOnBothLayouts) {
  Rng rng{12345};
  for (int layout = 0; layout < 2; layout++)
    for (u32 chipset = 0; chipset < 256; chipset += 1) {
      CartDesc s = cart_desc_default(layout ? CART_LAYOUT_HIROM : CART_LAYOUT_LOROM, 0x20000);
      s.chipset = (u8)chipset;
      s.ram_byte = (u8)rng.next();
      s.maker = (rng.next() & 1) ? 0x33 : 0x00;
      // About half the carts get subtype 0x10, which a plain random byte would hit only once in
      // 256 draws.
      s.subtype = (rng.next() & 1) ? 0x10 : (u8)rng.next();
      // The result lies in 0x20 to 0x3F and is drawn without regard to the layout, so the two may
      // disagree.
      s.map_mode = (u8)(0x20 | (rng.next() & 0x1F));
      CartImage img = cart_build(&s);
      SnesMachine m;
      memset(&m, 0, sizeof m);
      m.cart = cart_new(&m);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      bool ok = snes_load(&m, img.data, (i32)img.size);
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      if (ok) {
        check_loaded(m.cart);
        sweep_bus(m.cart, rng);
      }
      free_cart(m.cart);
      cart_image_free(&img);
      if (HasFatalFailure()) return;
    }
}
