// Cartridge images for tests: a header at the layout's place, chosen map/chipset/ROM/RAM
// bytes, vectors, code bytes at guest addresses, and a checksum that scores.
//
//   CartDesc desc = cart_desc_default(CART_LAYOUT_LOROM, 1 << 20);
//   desc.chipset = 0x02; desc.ram_byte = 3;
//   CartImage img = cart_build(&desc);      // img.data is malloc'd; cart_image_free(&img)
//   cart_image_put(&img, desc.layout, 0x008000, code, sizeof code);
//   cart_image_fix_checksum(&img, desc.layout);  // after the last change to the bytes
#pragma once
#include "platform/types.h"

enum CartLayout {
  CART_LAYOUT_LOROM = 0,   /* header at $7FC0, banks of 32 KiB at $8000 */
  CART_LAYOUT_HIROM = 1,   /* header at $FFC0, banks of 64 KiB */
  CART_LAYOUT_EXHIROM = 2, /* header at $40FFC0; $00:8000 is ROM offset $408000 */
};

struct CartDesc {
  CartLayout layout;
  u32 rom_size;      /* image size in bytes, without the copier header */
  const char *title; /* up to 21 characters; padded with spaces */
  u8 map_mode;       /* $20 LoROM, $21 HiROM, $25 ExHiROM by default */
  u8 chipset;        /* 0 = ROM only */
  u8 rom_byte;       /* ROM size byte; 0 = derived from rom_size */
  u8 ram_byte;       /* SRAM size byte: 1024 << ram_byte */
  u8 region;
  u8 maker;
  u8 version;
  u8 subtype;        /* written at header - 1 (the chipset subtype) */
  u16 reset_vector;  /* emulation-mode reset vector; default $8000 */
  u16 nmi_vector;    /* native and emulation NMI; default $8000 */
  u16 irq_vector;    /* native and emulation IRQ/BRK; default $8000 */
  u8 copier_header;  /* 1: a 512-byte zero block before the image */
  u8 good_checksum;  /* 1: checksum + complement = $FFFF (default); 0: a failing pair */
  u8 fill;           /* byte the ROM is filled with */
};

struct CartImage {
  u8 *data;  /* whole file, copier header included */
  u32 size;  /* bytes of data */
  u32 skip;  /* 512 when a copier header precedes the image, else 0 */
};

// A desc with the layout's defaults: title "MORVEK TEST", region 1, maker 0, vectors $8000.
CartDesc cart_desc_default(CartLayout layout, u32 rom_size);
// Builds the image: fill bytes, the header, the vectors, and at the reset target SEI
// followed by a branch to itself. The checksum and its complement are written so the header scores.
CartImage cart_build(const CartDesc *desc);
void cart_image_free(CartImage *img);

// Image offset (without copier header) of header block, or of guest address addr; -1 when
// the layout does not map addr to ROM or it lies outside the image.
u32 cart_layout_header_pos(CartLayout layout);
i64 cart_layout_offset(CartLayout layout, u32 rom_size, u32 addr);

// Copies bytes to guest address addr (within one bank's mapped ROM). 1 when it fits.
int cart_image_put(CartImage *img, CartLayout layout, u32 addr, const void *bytes, u32 len);
// Writes a 16-bit little-endian vector at $FFE0 + slot * 2 of bank 0 (slot 0-15).
void cart_image_set_vector(CartImage *img, CartLayout layout, int slot, u16 value);
// Recomputes checksum and complement of the header of the layout so that they score.
void cart_image_fix_checksum(CartImage *img, CartLayout layout);

// For assembled test programs: fixes the header checksum of a raw image in place, finding
// the header at $7FC0 (map byte $2x with low bit clear) or $FFC0. 1 when a header was fixed.
int cart_fix_checksum(u8 *image, u32 size);
// Reads a whole file into a malloc'd buffer; null when it cannot be read.
u8 *cart_read_file(const char *path, u32 *size);
