// Cartridge images for tests.
#include "support/cart_builder.h"

#include "platform/byte_order.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CartDesc cart_desc_default(CartLayout layout, u32 rom_size) {
  CartDesc s;
  // Zeroing first gives the fields not set below their defaults: ROM only, no SRAM byte, no copier
  // header, fill 0, and a rom_byte of 0 that cart_build replaces with one derived from the size.
  memset(&s, 0, sizeof s);
  s.layout = layout;
  s.rom_size = rom_size;
  s.title = "MORVEK TEST";
  s.map_mode = layout == CART_LAYOUT_LOROM ? 0x20 : layout == CART_LAYOUT_HIROM ? 0x21 : 0x25;
  s.region = 1;
  s.reset_vector = s.nmi_vector = s.irq_vector = 0x8000;
  s.good_checksum = 1;
  return s;
}

u32 cart_layout_header_pos(CartLayout layout) {
  switch (layout) {
  case CART_LAYOUT_LOROM: return 0x7FC0;
  case CART_LAYOUT_HIROM: return 0xFFC0;
  default: return 0x40FFC0;
  }
}

// Turns a guest address into an image offset by dropping the address bits the layout ignores.
// Offsets past the image give -1; they are not mirrored back into it.
i64 cart_layout_offset(CartLayout layout, u32 rom_size, u32 addr) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  i64 r = -1;
  switch (layout) {
  case CART_LAYOUT_LOROM:
    // LoROM banks hold 32 KiB, so the bank number moves up 15 bits: $01:8000 gives 0x8000. Banks
    // with bit $40 set also answer in their lower half, with the same bytes as the upper half.
    if (off >= 0x8000 || (bank & 0x40)) r = (i64)((u32)(bank & 0x7F) << 15 | (off & 0x7FFF));
    break;
  case CART_LAYOUT_HIROM:
    // HiROM keeps the whole 16-bit offset: $C0:1234 gives 0x1234 and $00:8000 gives 0x8000.
    if (off >= 0x8000 || (bank & 0x40)) r = (i64)((u32)(bank & 0x3F) << 16 | off);
    break;
  case CART_LAYOUT_EXHIROM:
    // Banks $C0-$FF (and $80-$BF upper halves) hold the first 4 MiB; $40-$7D (and $00-$3F
    // upper halves) the rest.
    if (off >= 0x8000 || (bank & 0x40)) r = (i64)((u32)(bank & 0x3F) << 16 | off) + ((bank & 0x80) ? 0 : 0x400000);
    break;
  }
  if (r >= (i64)rom_size) r = -1;
  return r;
}

// The standard checksum: the 16-bit sum of every byte of the image padded to a power of
// two by repeating its tail, taken while the pair reads complement $FFFF, checksum $0000.
static u16 cart_checksum_of(const u8 *rom, u32 size) {
  u32 n = 1;
  while (n < size) n <<= 1;
  u8 *buf = (u8 *)malloc(n);
  if (!buf) return 0;
  memcpy(buf, rom, size);
  u32 s = size;
  // Repeats the tail from the lowest set bit of the size upwards. For 0x140000 bytes the last
  // 0x40000 are copied, making 0x180000, then the last 0x80000, which reaches the full 0x200000.
  // Each step needs the carry from the one before it.
  for (u32 len = 1; s != n && len < n; len <<= 1)
    if (s & len) {
      memcpy(buf + s, buf + s - len, len);
      s += len;
    }
  u32 sum = 0;
  for (u32 i = 0; i < n; i++) sum += buf[i];
  free(buf);
  return (u16)sum;
}

static void cart_write_checksum(u8 *rom, u32 size, u32 pos, bool good) {
  if (pos + 32 > size) return;
  if (!good) {
    // Two equal values of 0x1234 add up to 0x2468, not 0xFFFF, so the pair cannot match.
    le_put16(rom + pos + 28, 0x1234);
    le_put16(rom + pos + 30, 0x1234);
    return;
  }
  // The sum is taken with placeholders whose four bytes add up to 0x1FE. Any checksum and its
  // complement add up to the same, since each byte pair gives 0xFF, so writing the result does not
  // change the sum.
  le_put16(rom + pos + 28, 0xFFFF);
  le_put16(rom + pos + 30, 0x0000);
  u16 sum = cart_checksum_of(rom, size);
  le_put16(rom + pos + 28, (u16)~sum);
  le_put16(rom + pos + 30, sum);
}

CartImage cart_build(const CartDesc *desc) {
  CartImage img = {nullptr, 0, 0};
  u32 pos = cart_layout_header_pos(desc->layout);
  // The header takes 32 bytes and the vector table the next 32. A smaller image returns with null
  // data and size 0.
  if (desc->rom_size < pos + 64) return img;
  img.skip = desc->copier_header ? 512 : 0;
  img.size = desc->rom_size + img.skip;
  img.data = (u8 *)malloc(img.size);
  if (!img.data) {
    img.size = 0;
    return img;
  }
  memset(img.data, 0, img.skip);
  memset(img.data + img.skip, desc->fill, desc->rom_size);
  u8 *rom = img.data + img.skip;

  u8 *h = rom + pos;
  const char *title = desc->title ? desc->title : "";
  size_t tl = strlen(title);
  for (int i = 0; i < 21; i++) h[i] = (size_t)i < tl ? (u8)title[i] : ' ';
  h[21] = desc->map_mode;
  h[22] = desc->chipset;
  u8 rom_byte = desc->rom_byte;
  // Finds the smallest power of two KiB that holds the image: 1 MiB gives 10, and a size in
  // between rounds up.
  if (!rom_byte)
    while ((1024ull << rom_byte) < desc->rom_size) rom_byte++;
  h[23] = rom_byte;
  h[24] = desc->ram_byte;
  h[25] = desc->region;
  h[26] = desc->maker;
  h[27] = desc->version;
  h[-1] = desc->subtype;

  // Slots count words from $FFE0: 14 is reset at $FFFC, 13 and 15 are NMI and IRQ/BRK in emulation
  // mode, and 5, 7 and 3 are native NMI, IRQ and BRK.
  cart_image_set_vector(&img, desc->layout, 14, desc->reset_vector);
  cart_image_set_vector(&img, desc->layout, 13, desc->nmi_vector);
  cart_image_set_vector(&img, desc->layout, 15, desc->irq_vector);
  cart_image_set_vector(&img, desc->layout, 5, desc->nmi_vector);
  cart_image_set_vector(&img, desc->layout, 7, desc->irq_vector);
  cart_image_set_vector(&img, desc->layout, 3, desc->irq_vector);
  static const u8 kIdle[3] = {0x78, 0x80, 0xFE}; /* SEI; BRA * */
  cart_image_put(&img, desc->layout, desc->reset_vector, kIdle, sizeof kIdle);
  // The checksum covers every byte, so it comes after the header, the vectors and the idle code.
  cart_write_checksum(rom, desc->rom_size, pos, desc->good_checksum != 0);
  return img;
}

void cart_image_free(CartImage *img) {
  free(img->data);
  img->data = nullptr;
  img->size = img->skip = 0;
}

int cart_image_put(CartImage *img, CartLayout layout, u32 addr, const void *bytes, u32 len) {
  u32 rom_size = img->size - img->skip;
  i64 off = cart_layout_offset(layout, rom_size, addr);
  // The sum is done in 64 bits so that a large len cannot wrap around and pass. Nothing is copied
  // when the range does not fit.
  if (off < 0 || (u64)off + len > rom_size) return 0;
  // Stay within the bank's mapped window: the last byte must map right after the first.
  if (len && cart_layout_offset(layout, rom_size, addr + len - 1) != off + len - 1) return 0;
  memcpy(img->data + img->skip + off, bytes, len);
  return 1;
}

void cart_image_set_vector(CartImage *img, CartLayout layout, int slot, u16 value) {
  u8 v[2] = {(u8)value, (u8)(value >> 8)};
  // In all three layouts bank 0's $FFE0 lands 32 bytes after the header start, for example at
  // 0x7FE0 in a LoROM image.
  cart_image_put(img, layout, 0xFFE0u + (u32)slot * 2, v, 2);
}

void cart_image_fix_checksum(CartImage *img, CartLayout layout) {
  cart_write_checksum(img->data + img->skip, img->size - img->skip, cart_layout_header_pos(layout), true);
}

int cart_fix_checksum(u8 *image, u32 size) {
  if (size >= 0x8000) {
    u8 map = image[0x7FC0 + 21];
    // The mask accepts map bytes $20-$3F, so both $20 and $30 count as LoROM here. Offsets assume
    // an image without a copier header.
    if ((map & 0xE0) == 0x20 && !(map & 1)) {
      cart_write_checksum(image, size, 0x7FC0, true);
      return 1;
    }
  }
  if (size >= 0x10000) {
    u8 map = image[0xFFC0 + 21];
    if ((map & 0xE0) == 0x20 && (map & 1)) {
      cart_write_checksum(image, size, 0xFFC0, true);
      return 1;
    }
  }
  return 0;
}

u8 *cart_read_file(const char *path, u32 *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  u8 *buf = nullptr;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  // An empty file, or one whose length cannot be found, gives null. The caller's size is written
  // only when the whole file was read.
  if (n > 0 && n < 0x7FFFFFFF && fseek(f, 0, SEEK_SET) == 0) {
    buf = (u8 *)malloc((size_t)n);
    if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) {
      free(buf);
      buf = nullptr;
    }
  }
  fclose(f);
  if (buf) *size = (u32)n;
  return buf;
}
