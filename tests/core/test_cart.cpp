// Cartridge: header choice, board types, padding and mirroring, SRAM sizing, the
// sound-driver patch and the per-board bus paths. Loads run on a bare machine record that
// holds only a cartridge, so nothing outside the cartridge code takes part.
#include "core/cart.h"

#include "core/snes.h"
#include "support/cart_builder.h"
#include "support/shared_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds cartridge images in memory, loads them and checks the board chosen, the sizes and the
// bytes seen through the bus functions. BareMachine supplies the zeroed machine and owns its
// cartridge, and load runs snes_load while capturing both output streams, so tests can match
// messages as well as state. Most images come from a CartDesc through cart_build; pattern_fill
// then gives them position-dependent bytes, so that a wrong offset shows up as a wrong value. An
// image is freed by the test that built it.
struct BareMachine {
  SnesMachine m;
  BareMachine() {
    // cart_new receives the machine's address, so the record is cleared before the call and not
    // after it, which would wipe the cart pointer.
    memset(&m, 0, sizeof m);
    m.cart = cart_new(&m);
  }
  // The destructor frees the cartridge, so a BareMachine is passed by reference: a copy would free
  // it twice.
  ~BareMachine() {
    cart_free(m.cart);
  }
  Cart *cart() { return m.cart; }
};

// The streams are kept apart because refusals and warnings about the board go to stdout, while the
// load line, the SRAM cap and the sound patch are reported on stderr.
struct LoadResult {
  bool ok;
  std::string out, err;
};

LoadResult load(BareMachine &bm, const u8 *data, i32 size) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LoadResult r;
  r.ok = snes_load(&bm.m, data, size);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

LoadResult load(BareMachine &bm, const CartImage &img) { return load(bm, img.data, (i32)img.size); }

CartDesc lorom_1mib() {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
  s.chipset = 0x02;
  // The RAM byte is a shift: 1,024 << 3 gives 8 KiB.
  s.ram_byte = 3;
  return s;
}

// Fills the ROM part of an image with a position-dependent pattern, leaving the header
// block and vectors of the layout alone, then fixes the checksum.
void pattern_fill(CartImage &img, CartLayout layout) {
  // A copier header is skipped, so i below is a ROM offset and not a file offset.
  u8 *rom = img.data + img.skip;
  u32 n = img.size - img.skip, pos = cart_layout_header_pos(layout);
  // Mixing in the higher offset bytes makes blocks that lie far apart differ: offset 0 holds $5A,
  // $8000 holds $DA and $100000 holds $4A. A mirror or bank error would otherwise compare equal.
  // For LoROM the bytes left alone are $7FB0 to $7FFF.
  for (u32 i = 0; i < n; i++)
    if (i < pos - 16 || i >= pos + 64) rom[i] = (u8)(i ^ i >> 8 ^ i >> 16 ^ 0x5A);
  static const u8 kIdle[3] = {0x78, 0x80, 0xFE};
  // The pattern has overwritten the code at $8000. The first opcode there counts in the header
  // choice, so an idle loop goes back in to keep the image recognisable.
  cart_image_put(&img, layout, 0x008000, kIdle, 3);
  // This comes last because the sum covers the bytes changed above.
  cart_image_fix_checksum(&img, layout);
}

}  // namespace

TEST(CartLoad, LoromWithSramPrintsTheLoadLine) {
  CartDesc s = lorom_1mib();
  CartImage img = cart_build(&s);
  BareMachine bm;
  LoadResult r = load(bm, img);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(bm.cart()->cartType, CART_LOROM);
  EXPECT_EQ(bm.cart()->sram_size, 8192u);
  EXPECT_NE(bm.cart()->sram, nullptr);
  EXPECT_EQ(bm.cart()->rom_size, 1u << 20);
  EXPECT_EQ(bm.cart()->rom_size_orig, 1u << 20);
  // The title prints at its full 21 characters, which is why the gap is so wide.
  EXPECT_NE(r.err.find("[snes_load] name=MORVEK TEST           coproc=0 chips=2 maker=00 -> cartType=1\n"),
            std::string::npos)
      << r.err;
  cart_image_free(&img);
}

TEST(CartLoad, CopierHeaderIsDroppedAndTheLoadIsIdentical) {
  CartDesc s = lorom_1mib();
  CartImage plain = cart_build(&s);
  pattern_fill(plain, s.layout);
  s.copier_header = 1;
  CartImage copier = cart_build(&s);
  // Both images now hold the same ROM, one of them 512 bytes further into its file.
  memcpy(copier.data + 512, plain.data, plain.size);

  BareMachine a, b;
  ASSERT_TRUE(load(a, plain).ok);
  ASSERT_TRUE(load(b, copier).ok);
  EXPECT_EQ(b.cart()->cartType, a.cart()->cartType);
  EXPECT_EQ(b.cart()->sram_size, a.cart()->sram_size);
  // The original size is counted without the copier header.
  EXPECT_EQ(b.cart()->rom_size_orig, 1u << 20);
  ASSERT_EQ(b.cart()->rom_size, a.cart()->rom_size);
  EXPECT_EQ(memcmp(a.cart()->rom, b.cart()->rom, a.cart()->rom_size), 0);
  cart_image_free(&plain);
  cart_image_free(&copier);
}

TEST(CartLoad, HiromHeaderGivesBoardTwo) {
  // The description keeps the chipset and RAM byte of the LoROM one, so 8 KiB of SRAM is expected
  // here as well.
  CartDesc s = lorom_1mib();
  s.layout = CART_LAYOUT_HIROM;
  s.map_mode = 0x21;
  CartImage img = cart_build(&s);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  EXPECT_EQ(bm.cart()->cartType, CART_HIROM);
  EXPECT_EQ(bm.cart()->sram_size, 8192u);
  cart_image_free(&img);
}

// Equal scores keep the plain layout; only a strictly better copier candidate strips.
TEST(CartLoad, CopierCandidateMustScoreStrictlyHigher) {
  struct Case {
    u8 plain_first_op, copier_first_op;
    u32 expect_orig;
  };
  const Case cases[] = {
      {0x78, 0x78, 0x8200}, /* tie: plain kept, all 33,280 bytes loaded */
      {0x00, 0x78, 0x8000}, /* copier candidate better: 512 bytes dropped */
  };
  for (const Case &c : cases) {
    // $8200 bytes are 32 KiB plus the 512 a copier header would take, so both readings of the file
    // are possible.
    u8 *img = (u8 *)calloc(1, 0x8200);
    CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 0x8000);
    CartImage base = cart_build(&s);
    // The same header goes where each candidate looks for it, $7FC0 and $7FC0 + $200. Only the
    // opcode at the start of each reading is left to decide the score.
    memcpy(img + 0x7FC0, base.data + 0x7FC0, 64);
    memcpy(img + 0x81C0, base.data + 0x7FC0, 64);
    img[0] = c.plain_first_op;
    img[0x200] = c.copier_first_op;
    BareMachine bm;
    ASSERT_TRUE(load(bm, img, 0x8200).ok);
    // rom_size_orig tells the readings apart: $8200 means nothing was stripped, $8000 that the
    // first 512 bytes were dropped.
    EXPECT_EQ(bm.cart()->rom_size_orig, c.expect_orig) << "first ops " << (int)c.plain_first_op;
    cart_image_free(&base);
    free(img);
  }
}

TEST(CartLoad, TooSmallOrMissingImagesAreRefused) {
  struct Case {
    i32 size;
    bool null_data;
    const char *message;
  };
  // 32,767 is one byte short of the smallest accepted size. Null data is reported as 0 bytes,
  // whatever size was passed with it.
  const Case cases[] = {
      {32767, false, "Failed to load rom: rom too small (32767 bytes)\n"},
      {0, false, "Failed to load rom: rom too small (0 bytes)\n"},
      {-5, false, "Failed to load rom: rom too small (-5 bytes)\n"},
      {65536, true, "Failed to load rom: rom too small (0 bytes)\n"},
  };
  u8 *buf = (u8 *)calloc(1, 32767);
  for (const Case &c : cases) {
    BareMachine bm;
    LoadResult r = load(bm, c.null_data ? nullptr : buf, c.size);
    EXPECT_FALSE(r.ok) << c.size;
    EXPECT_EQ(r.out, c.message);
    // A refused load must leave the cartridge empty, with no type and no ROM buffer.
    EXPECT_EQ(bm.cart()->cartType, CART_NONE);
    EXPECT_EQ(bm.cart()->rom, nullptr);
  }
  free(buf);
}

// Only the $7FC0 candidate fits a 32 KiB image: an all-zero image still loads as LoROM
// (every score is 0 or less, so the first candidate wins) without reading past its end.
TEST(CartLoad, SmallestImageParsesOnlyTheFirstCandidate) {
  u8 *img = (u8 *)calloc(1, 32768);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img, 32768).ok);
  EXPECT_EQ(bm.cart()->cartType, CART_LOROM);
  EXPECT_EQ(bm.cart()->rom_size, 32768u);
  free(img);
}

TEST(CartLoad, BoardTypeFromChipsetMapAndTitle) {
  struct Case {
    const char *name;
    CartLayout layout;
    u8 map, chipset, maker, subtype;
    const char *title;
    u8 expect; /* 0 = refused */
    const char *message; /* expected on stdout, or null */
  };
  // Near misses sit beside the matches. The HiROM DSP board needs the exact title, so one extra
  // letter is refused. The S-DD1 chipset counts only with maker $33, but a known title is enough
  // without it and also wins over a DSP chipset. An unknown custom chip is not refused: it loads
  // as LoROM with a warning.
  const Case cases[] = {
      {"superfx", CART_LAYOUT_LOROM, 0x20, 0x13, 0x00, 0, "FX GAME", CART_SUPERFX, nullptr},
      {"sa1", CART_LAYOUT_LOROM, 0x23, 0x35, 0x00, 0, "SA1 GAME", CART_SA1, nullptr},
      {"cx4", CART_LAYOUT_LOROM, 0x20, 0xF3, 0x33, 0x10, "CX4 GAME", CART_CX4, nullptr},
      {"custom chip kept", CART_LAYOUT_LOROM, 0x20, 0xF3, 0x33, 0x02, "ODD CHIP", CART_LOROM,
       "Warning! Unmodelled custom coprocessor ($FFBF sub-type 02)"},
      {"dsp1 lorom", CART_LAYOUT_LOROM, 0x20, 0x03, 0x00, 0, "DSP GAME", CART_DSP1, nullptr},
      {"dsp1 hirom", CART_LAYOUT_HIROM, 0x31, 0x05, 0x00, 0, "SUPER MARIO KART", CART_DSP1_HIROM, nullptr},
      {"dsp other title", CART_LAYOUT_HIROM, 0x31, 0x05, 0x00, 0, "SUPER MARIO KARTS", 0,
       "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n"},
      {"dsp hirom $21", CART_LAYOUT_HIROM, 0x21, 0x03, 0x00, 0, "DSP GAME", 0,
       "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n"},
      {"sdd1 by chip", CART_LAYOUT_LOROM, 0x22, 0x43, 0x33, 0, "SDD GAME", CART_SDD1, nullptr},
      {"sdd1 chip without maker", CART_LAYOUT_LOROM, 0x22, 0x43, 0x00, 0, "SDD GAME", CART_LOROM, nullptr},
      {"sdd1 by title", CART_LAYOUT_LOROM, 0x22, 0x02, 0x00, 0, "STAR OCEAN", CART_SDD1, nullptr},
      {"sdd1 title over dsp", CART_LAYOUT_LOROM, 0x25, 0x05, 0x00, 0, "STREET FIGHTER ZERO2", CART_SDD1, nullptr},
  };
  for (const Case &c : cases) {
    CartDesc s = cart_desc_default(c.layout, 1u << 20);
    s.map_mode = c.map;
    s.chipset = c.chipset;
    s.maker = c.maker;
    s.subtype = c.subtype;
    s.title = c.title;
    s.ram_byte = 3;
    CartImage img = cart_build(&s);
    BareMachine bm;
    LoadResult r = load(bm, img);
    EXPECT_EQ(r.ok, c.expect != 0) << c.name;
    // For a refused board the expected 0 also checks that no type was left behind.
    EXPECT_EQ(bm.cart()->cartType, c.expect) << c.name;
    if (c.message) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
    }
    cart_image_free(&img);
  }
}

// Padding repeats the tail: for every listed range, dst bytes equal src bytes.
TEST(CartLoad, PaddingMirrorsTheTail) {
  struct Range {
    u32 dst, src, len;
  };
  struct Case {
    u32 size, padded;
    // A slot with length 0 is unused and skipped below.
    Range r[2];
  };
  // The tail, as large as the lowest set bit of the size, is repeated until the size is a power of
  // two. $D000 takes two rounds: $1000 bytes from $C000 are copied to $D000, which makes $E000,
  // and then $2000 bytes from $C000 fill up to $10000. A power of two stays as it is.
  const Case cases[] = {
      {0x180000, 0x200000, {{0x180000, 0x100000, 0x80000}, {0, 0, 0}}},
      {0x300000, 0x400000, {{0x300000, 0x200000, 0x100000}, {0, 0, 0}}},
      {0xD000, 0x10000, {{0xD000, 0xC000, 0x1000}, {0xE000, 0xC000, 0x2000}}},
      {0x100000, 0x100000, {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case &c : cases) {
    CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, c.size);
    CartImage img = cart_build(&s);
    pattern_fill(img, s.layout);
    BareMachine bm;
    ASSERT_TRUE(load(bm, img).ok);
    Cart *cart = bm.cart();
    ASSERT_EQ(cart->rom_size, c.padded);
    EXPECT_EQ(cart->rom_size_orig, c.size);
    // Padding may only append; the loaded bytes must be unchanged.
    EXPECT_EQ(memcmp(cart->rom, img.data, c.size), 0);
    for (const Range &r : c.r)
      if (r.len) {
        EXPECT_EQ(memcmp(cart->rom + r.dst, cart->rom + r.src, r.len), 0) << std::hex << c.size;
      }
    cart_image_free(&img);
  }
}

TEST(CartLoad, PaddedLoromReadsReturnTheRepeatedBytes) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 0x180000);
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  // $30:8000 is ROM offset $180000, past the loaded 1.5 MiB: it repeats offset $100000.
  EXPECT_EQ(cart_read(bm.cart(), 0x30, 0x8000), img.data[0x100000]);
  // $3F:FFFF is offset $1FFFFF, the end of the padding, and repeats the last byte that was loaded.
  EXPECT_EQ(cart_read(bm.cart(), 0x3F, 0xFFFF), img.data[0x17FFFF]);
  cart_image_free(&img);
}

TEST(CartLoad, SramSizeFollowsTheBoardAndIsCapped) {
  struct Case {
    const char *name;
    u8 map, chipset, ram_byte;
    u32 expect;
    bool capped_message;
  };
  // The size is 1,024 << RAM byte, held to a limit that depends on the board. $15 gives 2 GiB,
  // while $16 and $1F no longer fit in 32 bits and must still end at the cap instead of wrapping
  // to a small size or 0. A byte of 9 gives exactly 512 KiB and so prints no message. A ROM-only
  // chipset ignores the byte, and SuperFX takes 64 KiB when it is 0.
  const Case cases[] = {
      {"rom only", 0x20, 0x00, 3, 0, false},
      {"rom+ram byte 0", 0x20, 0x01, 0, 1024, false},
      {"2 GiB asked", 0x20, 0x02, 0x15, 512u * 1024, true},
      {"shift past 32 bits", 0x20, 0x02, 0x1F, 512u * 1024, true},
      {"shift of 22", 0x20, 0x02, 0x16, 512u * 1024, true},
      {"largest lorom", 0x20, 0x02, 9, 512u * 1024, false},
      {"superfx default", 0x20, 0x13, 0, 65536, false},
      {"superfx capped", 0x20, 0x15, 0x10, 256u * 1024, true},
      {"sa1 capped", 0x23, 0x35, 0x0C, 256u * 1024, true},
      {"sa1 ram byte 0 and no mods", 0x23, 0x35, 0, 0, false},
  };
  for (const Case &c : cases) {
    CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
    s.map_mode = c.map;
    s.chipset = c.chipset;
    s.ram_byte = c.ram_byte;
    CartImage img = cart_build(&s);
    BareMachine bm;
    LoadResult r = load(bm, img);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(bm.cart()->sram_size, c.expect) << c.name;
    // The buffer exists exactly when the size is not 0, so the pointer can be tested in place of
    // the size.
    EXPECT_EQ(bm.cart()->sram != nullptr, c.expect != 0) << c.name;
    EXPECT_EQ(r.err.find("bytes of SRAM") != std::string::npos, c.capped_message) << c.name << ": " << r.err;
    cart_image_free(&img);
  }
}

// A SuperFX header with the extended block (maker $33) sizes game-pak RAM from the
// extended RAM byte when it is in range, else from the plain RAM byte.
TEST(CartLoad, SuperfxExtendedRamSize) {
  struct Case {
    u8 exp_ram_byte, ram_byte;
    u32 expect;
  };
  // 5 is in range and gives 1,024 << 5 = 32 KiB, ignoring the plain byte. 0 and 9 are out of
  // range, so the plain byte 4 decides: 16 KiB.
  const Case cases[] = {{5, 0x0A, 32768}, {0, 4, 16384}, {0x09, 4, 16384}};
  for (const Case &c : cases) {
    CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
    s.chipset = 0x15;
    s.maker = 0x33;
    s.ram_byte = c.ram_byte;
    CartImage img = cart_build(&s);
    // The extended RAM byte lies three bytes before the header, at $7FBD. It is set after the
    // build, so the checksum has to be computed again.
    img.data[0x7FC0 - 3] = c.exp_ram_byte;
    cart_image_fix_checksum(&img, s.layout);
    BareMachine bm;
    ASSERT_TRUE(load(bm, img).ok);
    EXPECT_EQ(bm.cart()->cartType, CART_SUPERFX);
    EXPECT_EQ(bm.cart()->sram_size, c.expect) << "exp byte " << (int)c.exp_ram_byte;
    cart_image_free(&img);
  }
}

TEST(CartLoad, SoundDriverHandshakeIsPatchedOnceAtTheFirstMatch) {
  static const u8 kPattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                  0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 0x10000);
  CartImage img = cart_build(&s);
  // Two copies of the pattern, so the test can tell a patch of the first match from a patch of all
  // matches.
  memcpy(img.data + 0x1234, kPattern, 15);
  memcpy(img.data + 0x9000, kPattern, 15);
  BareMachine bm;
  LoadResult r = load(bm, img);
  ASSERT_TRUE(r.ok);
  const u8 *rom = bm.cart()->rom;
  static const u8 kFixed[4] = {0xE4, 0xF5, 0xCB, 0xF4};
  // The patch starts 10 bytes into the match, at $123E, and swaps the two-byte groups CB F4 and E4
  // F5. The length stays the same, and the bytes before and after must be untouched.
  EXPECT_EQ(memcmp(rom + 0x1234 + 10, kFixed, 4), 0);
  EXPECT_EQ(memcmp(rom + 0x1234, kPattern, 10), 0);
  EXPECT_EQ(rom[0x1234 + 14], 0xD6);
  EXPECT_EQ(memcmp(rom + 0x9000, kPattern, 15), 0) << "second copy must stay";
  EXPECT_NE(r.err.find("[Pelmora APU] Patched sound driver upload handshake at ROM 0x00123E\n"), std::string::npos)
      << r.err;
  cart_image_free(&img);
}

// ---- Bus paths ---------------------------------------------------------------------------

TEST(CartBus, LoromRomAndSramWindows) {
  CartDesc s = lorom_1mib(); /* 8 KiB SRAM */
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  Cart *c = bm.cart();
  const u8 *rom = img.data;
  struct RomCase {
    u8 bank;
    u16 offset;
    i64 rom_offset; /* -1 = no ROM there */
  };
  // The LoROM offset is the bank without bit 7, times 32 KiB, wrapped to the 1 MiB ROM: $F0:8000
  // is $380000 and wraps to $80000. Banks $7E and $7F have no ROM because WRAM is there. $70:0000
  // has none because this cartridge has SRAM.
  const RomCase roms[] = {
      {0x00, 0x8000, 0},       {0x80, 0x8000, 0},       {0x01, 0x8000, 0x8000}, {0x00, 0x7FFF, -1},
      {0x40, 0x0000, 0x200000 & 0xFFFFF}, {0x7E, 0x8000, -1}, {0x7F, 0x0000, -1},
      {0x70, 0x0000, -1}, /* SRAM window */
      {0xF0, 0x8000, (0x70 << 15) & 0xFFFFF},
  };
  for (const RomCase &rc : roms) {
    u8 *p = cart_rom_ptr(c, rc.bank, rc.offset);
    if (rc.rom_offset < 0) {
      EXPECT_EQ(p, nullptr) << std::hex << (int)rc.bank << ":" << rc.offset;
    } else {
      ASSERT_NE(p, nullptr) << std::hex << (int)rc.bank << ":" << rc.offset;
      EXPECT_EQ(p - c->rom, rc.rom_offset);
      // Comparing with the source image works because 1 MiB is a power of two: nothing was padded
      // and offsets are the same in both.
      EXPECT_EQ(cart_read(c, rc.bank, rc.offset), rom[rc.rom_offset]);
    }
  }
  // SRAM: 8 KiB masked, so $70:2000 is $70:0000 again; bank $F0 is page 0 for reads and writes.
  cart_write(c, 0x70, 0x0000, 0xA1);
  EXPECT_EQ(cart_read(c, 0x70, 0x0000), 0xA1);
  EXPECT_EQ(cart_read(c, 0x70, 0x2000), 0xA1);
  EXPECT_EQ(cart_read(c, 0xF0, 0x0000), 0xA1);
  cart_write(c, 0xF0, 0x0001, 0xB2);
  EXPECT_EQ(c->sram[1], 0xB2);
  cart_write(c, 0x7D, 0x7FFF, 0xC3);
  // Bank $7D is page 13; the 8 KiB mask leaves $1FFF, the last byte of SRAM.
  EXPECT_EQ(c->sram[((0xD << 15) | 0x7FFF) & 0x1FFF], 0xC3);
  // ROM is read-only.
  u8 before = c->rom[0];
  // The complement differs from the old value in every bit, so a write that got through could not
  // go unnoticed.
  cart_write(c, 0x00, 0x8000, (u8)~before);
  EXPECT_EQ(c->rom[0], before);
  cart_image_free(&img);
}

TEST(CartBus, LoromWithoutSramReadsRomInBanks70To7D) {
  // 4 MiB is large enough for $70:1234 to be offset $381234 without wrapping, so the read can't
  // match a mirror by chance.
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 22);
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  ASSERT_EQ(bm.cart()->sram_size, 0u);
  EXPECT_EQ(cart_read(bm.cart(), 0x70, 0x1234), img.data[(0x70u << 15) | 0x1234]);
  cart_image_free(&img);
}

TEST(CartBus, HiromRomAndSramWindows) {
  CartDesc s = cart_desc_default(CART_LAYOUT_HIROM, 1u << 20);
  s.chipset = 0x02;
  s.ram_byte = 5; /* 32 KiB */
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  Cart *c = bm.cart();
  ASSERT_EQ(c->cartType, CART_HIROM);
  const u8 *rom = img.data;
  // The HiROM offset is the low six bank bits times 64 KiB plus the address: $85:FFFF is $5FFFF,
  // and $D2:3456 is $123456, which wraps to $23456 in 1 MiB.
  EXPECT_EQ(cart_read(c, 0xC0, 0x0000), rom[0]);
  EXPECT_EQ(cart_read(c, 0x00, 0x8000), rom[0x8000]);
  EXPECT_EQ(cart_read(c, 0x85, 0xFFFF), rom[0x5FFFF]);
  EXPECT_EQ(cart_read(c, 0xD2, 0x3456), rom[0x123456 & 0xFFFFF]);
  EXPECT_EQ(cart_rom_ptr(c, 0x00, 0x6000), nullptr);
  // SRAM at $20-$3F:$6000-$7FFF, 8 KiB pages: bank $21 is page 1; 32 KiB wraps every 4 banks.
  cart_write(c, 0x21, 0x6005, 0x5C);
  EXPECT_EQ(c->sram[0x2005], 0x5C);
  // Bank $25 is page 5, $A005, and masking with $7FFF gives $2005 again. Bank $A1 repeats $21
  // because bit 7 is ignored.
  EXPECT_EQ(cart_read(c, 0x25, 0x6005), 0x5C);
  EXPECT_EQ(cart_read(c, 0xA1, 0x6005), 0x5C);
  cart_write(c, 0x40, 0x6000, 0x11); /* bank bit 6 set: ROM, dropped */
  EXPECT_EQ(c->sram[0], 0);
  cart_image_free(&img);
}

TEST(CartBus, DspBoardWindows) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
  s.chipset = 0x03;
  s.ram_byte = 1;
  CartImage img = cart_build(&s);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  Cart *c = bm.cart();
  ASSERT_EQ(c->cartType, CART_DSP1);
  ASSERT_EQ(c->sram_size, 2048u);
  EXPECT_EQ(cart_rom_ptr(c, 0x00, 0x6000), nullptr);
  EXPECT_EQ(cart_rom_ptr(c, 0x20, 0x6000), nullptr);
  cart_write(c, 0x20, 0x6801, 0x77); /* $0801 & (2048 - 1) = 1 */
  EXPECT_EQ(c->sram[1], 0x77);
  // Bank $A0 repeats $20, and $6001 is SRAM offset 1, the byte that $6801 wrapped to.
  EXPECT_EQ(cart_read(c, 0xA0, 0x6001), 0x77);
  cart_image_free(&img);
}

TEST(CartMapperNames, EveryTypeAndBeyond) {
  // The index is the cartType value, so renumbering the types means reordering this list. Type 0
  // and values past the end share one name.
  const char *expect[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};
  for (u32 t = 0; t < 9; t++) EXPECT_STREQ(cart_mapper_name(t), expect[t]);
  EXPECT_STREQ(cart_mapper_name(9), "unknown");
  EXPECT_STREQ(cart_mapper_name(255), "unknown");
}

TEST(CartBus, SuperfxRomRamAndRegisterWindows) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
  s.chipset = 0x15;
  s.ram_byte = 5; /* 32 KiB */
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  Cart *c = bm.cart();
  ASSERT_EQ(c->cartType, CART_SUPERFX);
  const u8 *rom = img.data;
  EXPECT_EQ(cart_rom_ptr(c, 0x00, 0x8000), nullptr) << "the GSU owns the ROM: no direct pointers";
  EXPECT_EQ(cart_read(c, 0x00, 0x8000), rom[0]);
  EXPECT_EQ(cart_read(c, 0x01, 0x8000), rom[0x8000]);
  // From bank $40 on, the ROM is seen in whole 64 KiB banks, so $41:0002 is offset $10002. Banks
  // $00 and $01 above use the 32 KiB LoROM rule instead.
  EXPECT_EQ(cart_read(c, 0x41, 0x0002), rom[0x10002]);
  EXPECT_EQ(cart_read(c, 0x00, 0x5000), 0);
  cart_write(c, 0x70, 0x0010, 0x99);
  EXPECT_EQ(c->sram[0x10], 0x99);
  EXPECT_EQ(cart_read(c, 0x00, 0x6010), 0x99) << "$6000-$7FFF shows the first 8 KiB";
  // A register written in bank $00 must read back in bank $80.
  cart_write(c, 0x00, 0x3030, 0x21);
  EXPECT_EQ(cart_read(c, 0x80, 0x3030), 0x21);
  cart_image_free(&img);
}

TEST(CartBus, Sdd1BankMappingRegisters) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 4u << 20);
  s.chipset = 0x43;
  s.maker = 0x33;
  s.map_mode = 0x32;
  CartImage img = cart_build(&s);
  pattern_fill(img, s.layout);
  BareMachine bm;
  ASSERT_TRUE(load(bm, img).ok);
  Cart *c = bm.cart();
  ASSERT_EQ(c->cartType, CART_SDD1);
  // The bank registers get their starting values here: blocks of 16 banks from $C0 show the
  // megabytes in order, so $D0:1234 is offset $101234.
  cart_reset(c); /* power-on: the console resets the cartridge after the load */
  const u8 *rom = img.data;
  EXPECT_EQ(cart_rom_ptr(c, 0x00, 0x4800), nullptr);
  EXPECT_EQ(cart_read(c, 0xC0, 0x1234), rom[0x1234]);
  EXPECT_EQ(cart_read(c, 0xD0, 0x1234), rom[0x101234]);
  cart_write(c, 0x00, 0x4804, 3); /* banks $C0-$CF now show the fourth megabyte */
  EXPECT_EQ(cart_read(c, 0x00, 0x4804), 3);
  EXPECT_EQ(cart_read(c, 0xC0, 0x1234), rom[0x301234]);
  // The direct pointer has to follow the bank register too, or code that uses it would see other
  // bytes than cart_read returns.
  EXPECT_EQ(cart_rom_ptr(c, 0xC0, 0x1234) - c->rom, 0x301234);
  EXPECT_EQ(cart_read(c, 0x00, 0x8000), rom[0]) << "LoROM banks keep the plain rule";
  cart_image_free(&img);
}

// The public cartridges come up on the boards they were built for, with their reset
// vector readable through the board's own path.
TEST(CartLoad, PublicCartridgesChooseTheirBoards) {
  struct Case {
    const char *rel;
    u8 type;
    u32 sram_size;
    u16 reset;
  };
  const Case cases[] = {
      {"roms/sa1/SA1RamProtectionTest.sfc", CART_SA1, 131072, 0x8030},
      {"roms/sa1/SA1VersionCodeTest.sfc", CART_SA1, 0, 0x8030},
      {"roms/workload/snes14/SNES_14.sfc", CART_LOROM, 0, 0x800A},
      {"roms/cpu/cputest.sfc", CART_LOROM, 0, 0x8000},
  };
  for (const Case &c : cases) {
    std::string path = std::string(MORVEK_SHARED_DIR) + "/" + c.rel;
    REQUIRE_SHARED_FILE(path.c_str());
    u32 size = 0;
    u8 *rom = cart_read_file(path.c_str(), &size);
    ASSERT_NE(rom, nullptr) << "cannot read " << path;
    BareMachine bm;
    ASSERT_TRUE(load(bm, rom, (i32)size).ok) << c.rel;
    Cart *cart = bm.cart();
    EXPECT_EQ(cart->cartType, c.type) << c.rel;
    EXPECT_EQ(cart->sram_size, c.sram_size) << c.rel;
    // The vector is stored low byte first and is read through cart_read, so it also checks the
    // mapping of bank $00.
    u16 reset = (u16)(cart_read(cart, 0x00, 0xFFFC) | cart_read(cart, 0x00, 0xFFFD) << 8);
    EXPECT_EQ(reset, c.reset) << c.rel;
    free(rom);
  }
}
