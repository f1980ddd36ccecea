// Fuzz target of the SDD-1 decompressor and its two paths. The input is the set-up and
// then the ROM: bytes 0-2 the 24-bit start address, 3-4 the length (0 = 65,536; its low
// 12 bits only unless byte 5 bit 3 is set, so most runs stay short), byte 5 the channel
// (bits 0-2) and a block number for one of $4804-$4807 (bits 4-7), the rest the ROM. Every decompression must produce exactly the requested bytes:
// none written past them, the DMA path serving as many as armed and the CPU path as many
// as snooped, all three equal.
#include "coprocessors/sdd1.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static u8 chip_input(void *ctx, u32 address) {
  if (address > 0xFFFFFF) abort(); /* the decoder's addresses stay 24-bit */
  return sdd1_read_rom((Sdd1 *)ctx, address);
}

static u8 s_direct[65536 + 64];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const u32 start = (u32)data[0] << 16 | (u32)data[1] << 8 | data[2];
  const u16 field = (u16)(data[3] | data[4] << 8);
  const u16 length = (data[5] & 8) ? field : (u16)(field & 0x0FFF);
  const u8 channel = data[5] & 7;
  const u32 n = length ? length : 65536u;
  // The ROM is the rest of the input, copied so that a read past it is a fault.
  const u32 rom_size = (u32)(size - 6);
  u8 *rom = (u8 *)malloc(rom_size ? rom_size : 1);
  if (!rom) return 0;
  if (rom_size) memcpy(rom, data + 6, rom_size);
  Sdd1 *sd = sdd1_new(rom, rom_size, nullptr, 0);
  if (!sd) {
    free(rom);
    return 0;
  }
  sdd1_reset(sd);
  sdd1_write(sd, 0x4804 + (data[5] >> 4 & 3), data[5] >> 6);

  // The decoder alone: exactly n bytes, the canary behind them untouched.
  memset(s_direct, 0xA5, sizeof s_direct);
  Sdd1Decoder d;
  memset(&d, 0, sizeof d);
  d.input = chip_input;
  d.input_ctx = sd;
  d.byte_address = start;
  d.output_length = length;
  sdd1_decomp_init(&d);
  sdd1_decompress(&d, s_direct);
  for (u32 i = n; i < sizeof s_direct; i++)
    if (s_direct[i] != 0xA5) abort();
  if (d.byte_address > 0xFFFFFF || d.bit_count > 7) abort();

  // The DMA path: armed for n bytes, it serves exactly n, the decoder's.
  const u8 bit = (u8)(1u << channel);
  sdd1_write(sd, 0x4800, bit);
  sdd1_write(sd, 0x4801, bit);
  sdd1_dma_arm(sd, channel, start, length);
  if (rom_size && !sdd1_channel_active(sd, channel)) abort();
  u32 served = 0;
  while (sdd1_channel_active(sd, channel)) {
    if (served >= n) abort();
    if (sdd1_dma_read(sd, channel) != s_direct[served]) abort();
    served++;
  }
  if (rom_size && (served != n || (sdd1_read(sd, 0x4801) & bit))) abort();

  // The CPU path: reads of the snooped address deliver the same n bytes, then ROM.
  const u16 base = (u16)(0x4300 + 16 * channel);
  sdd1_dma_reg_snoop(sd, base + 2, (u8)start);
  sdd1_dma_reg_snoop(sd, base + 3, (u8)(start >> 8));
  sdd1_dma_reg_snoop(sd, base + 4, (u8)(start >> 16));
  sdd1_dma_reg_snoop(sd, base + 5, (u8)length);
  sdd1_dma_reg_snoop(sd, base + 6, (u8)(length >> 8));
  sdd1_write(sd, 0x4801, bit);
  for (u32 i = 0; i < n; i++) {
    u8 v = 0;
    if (!sdd1_cpu_read(sd, start, &v) || v != s_direct[i]) abort();
  }
  u8 v = 0;
  if (sdd1_cpu_read(sd, start, &v)) abort();

  sdd1_free(sd);
  free(rom);
  return 0;
}
