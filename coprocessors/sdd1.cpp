// SDD-1 chip: registers $4800-$4807, the MMC mapping of banks $C0-$FF and the LoROM
// folding, and the two decompression paths. A transfer is decompressed whole on its first
// byte into a buffer of the channel's; every later byte is one array read.
//
// [SECTION] diagnostics
// [SECTION] life cycle and registers
// [SECTION] mapping
// [SECTION] decompression paths
// [SECTION] state
#include "coprocessors/sdd1.h"

#include "coprocessors/sdd1_internal.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- [SECTION] diagnostics -----------------------------------------------------------------

static EnvSwitch s_debug_switch = ENV_SWITCH("MORVEK_SDD1_DEBUG");
static EnvSwitch s_mmc_map_switch = ENV_SWITCH("MORVEK_MMC_MAP");

bool sdd1_debug_enabled(void) { return env_switch_present(&s_debug_switch); }
static bool mmc_map_trace(void) { return env_switch_on(&s_mmc_map_switch); }

// Per-access lines stop after their own count (per process).
static u32 s_mmc_read_lines;  /* 50 */
static u32 s_write_lines;     /* 30 */
static u32 s_ch_write_lines;  /* 30 */
static u32 s_cpu_read_lines;  /* 20 */
static u32 s_cpu_decomp_lines; /* 10 */
static u32 s_dma_decomp_lines; /* 10 */

static void print_first16(const u8 *buf, u32 size) {
  for (u32 i = 0; i < size && i < 16; i++) fprintf(stderr, "%02X ", buf[i]);
  fputc('\n', stderr);
}

// ---- [SECTION] life cycle and registers ----------------------------------------------------

static void release_dma(Sdd1DmaChannel *c) {
  // The whole record is zeroed after the buffer is freed, so the channel is also disarmed and
  // loses its addresses and count. The null pointer left behind makes a second release harmless.
  free(c->buffer);
  memset(c, 0, sizeof *c);
}

// Drops the decompressed stream but keeps the address and count, which mirror the DMA registers
// and must survive until the program writes those again.
static void release_cpu_buffer(Sdd1CpuChannel *c) {
  free(c->buffer);
  c->buffer = nullptr;
  c->size = c->position = 0;
}

// The ROM is borrowed: sdd1_free does not release it, so it has to outlive the chip. The zeroed
// record has all four MMC bytes at 0; the one-to-one mapping is set by sdd1_reset.
Sdd1 *sdd1_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size) {
  (void)sram, (void)sram_size;
  Sdd1 *sd = (Sdd1 *)calloc(1, sizeof *sd);
  if (!sd) return nullptr;
  sd->rom = rom;
  // A null ROM gets size 0, so bounds checks against the size fail for every offset.
  sd->rom_size = rom ? rom_size : 0;
  return sd;
}

void sdd1_free(Sdd1 *sd) {
  if (!sd) return;
  for (int i = 0; i < 8; i++) {
    free(sd->dma[i].buffer);
    free(sd->cpu[i].buffer);
  }
  free(sd);
}

void sdd1_reset(Sdd1 *sd) {
  if (!sd) return;
  sd->r4800 = sd->r4801 = 0;
  // Window i shows megabyte i, so banks $C0-$FF start out as the first 4 MiB in order.
  for (int i = 0; i < 4; i++) sd->mmc[i] = (u8)i;
  for (int i = 0; i < 8; i++) {
    release_dma(&sd->dma[i]);
    release_cpu_buffer(&sd->cpu[i]);
    // Unlike the release alone, this also forgets the snooped address and count.
    memset(&sd->cpu[i], 0, sizeof sd->cpu[i]);
  }
}

// Buffers are not part of the state block, so those held from before the load belong to a
// different moment and are dropped. release_dma would be wrong here, because it would also wipe
// the armed flag, addresses and count just loaded.
void sdd1_after_load(Sdd1 *sd) {
  if (!sd) return;
  for (int i = 0; i < 8; i++) {
    Sdd1DmaChannel *c = &sd->dma[i];
    free(c->buffer);
    c->buffer = nullptr;
    c->size = c->position = 0;
    c->decoded = 0;
    release_cpu_buffer(&sd->cpu[i]);
  }
}

u8 sdd1_read(Sdd1 *sd, u16 offset) {
  // Offsets with bit 3 set are not answered: they read as 0, and writes to them are ignored. The
  // bits above the low nibble do not matter.
  if (!sd || (offset & 8)) return 0;
  switch (offset & 0xF) {
  case 0: return sd->r4800;
  case 1: return sd->r4801;
  case 4:
  case 5:
  case 6:
  case 7: return sd->mmc[offset & 3];
  default: return 0;
  }
}

void sdd1_write(Sdd1 *sd, u16 offset, u8 value) {
  if (!sd || (offset & 8)) return;
  switch (offset & 0xF) {
  case 0:
  case 1:
    if (sdd1_debug_enabled() && s_write_lines < 30) {
      s_write_lines++;
      fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", offset & 1, value, offset);
    }
    if ((offset & 0xF) == 0) {
      sd->r4800 = value;
      return;
    }
    // A channel counts as enabled when its bit is set in both registers. With $4800=$06 and
    // $4801=$04 the AND is $04, so channel 2 alone is on.
    sd->r4801 = value;
    for (int i = 0; i < 8; i++) {
      Sdd1CpuChannel *c = &sd->cpu[i];
      if ((sd->r4801 & sd->r4800) >> i & 1) {
        c->active = 1;
      } else {
        // Also a buffer made while the channel was not marked active (its $4800 bit came
        // after the $4801 write): a stream left behind would resume at its old place.
        release_cpu_buffer(c);
        c->active = 0;
      }
    }
    return;
  case 4:
  case 5:
  case 6:
  // Bits 0-3 pick the megabyte and bit 7 is the LoROM folding flag tested in sdd1_lorom_offset.
  // Bits 4-6 are dropped, which is why block_fault refuses a state that has them set.
  case 7: sd->mmc[offset & 3] = value & 0x8F; return;
  default: return;
  }
}

// ---- [SECTION] mapping -----------------------------------------------------------------------

u32 sdd1_mmc_offset(const Sdd1 *sd, u32 address) {
  // Address bits 20-21 choose the window and the low 20 bits pass through. With MMC byte 1 at $05,
  // $D23456 falls in window 1 and gives offset $523456. The result can reach 16 MiB, so callers
  // must check it against the ROM size.
  return (u32)(sd->mmc[(address >> 20) & 3] & 0xF) << 20 | (address & 0xFFFFF);
}

u8 sdd1_mmc_read(Sdd1 *sd, u32 address) {
  const u32 off = sdd1_mmc_offset(sd, address);
  const bool in_rom = sd->rom && off < sd->rom_size;
  // An offset past the end of the ROM reads as 0, so a decoder running off the end gets zeros
  // instead of touching foreign memory.
  const u8 v = in_rom ? sd->rom[off] : 0;
  if (sdd1_debug_enabled() && s_mmc_read_lines < 50) {
    s_mmc_read_lines++;
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
            "r4807=%02X)\n",
            address & 0xFFFFFF, off, sd->rom_size, in_rom ? v : 0xFF, sd->mmc[0], sd->mmc[1], sd->mmc[2], sd->mmc[3]);
  }
  return v;
}

u8 sdd1_read_rom(Sdd1 *sd, u32 address) { return sd ? sdd1_mmc_read(sd, address) : 0; }

// Compressed input goes through the MMC like any other read. Since a transfer is decoded in one
// go, the mapping in force at its first byte decides all of its data.
static u8 sdd1_input_byte(void *ctx, u32 address) { return sdd1_mmc_read((Sdd1 *)ctx, address); }

static bool mmc_map_page_traced(u32 address) {
  const u32 a = address & 0xFFF000;
  return a == 0xC20000 || a == 0xC2D000 || a == 0xCA6000;
}

// Gives a ROM offset for callers that index the ROM themselves, or -1 when there is no chip, no
// ROM, or the offset lies past its end.
i64 sdd1_mmc_map(Sdd1 *sd, u32 address) {
  if (!sd) return -1;
  const u32 off = sdd1_mmc_offset(sd, address);
  if (mmc_map_trace() && mmc_map_page_traced(address))
    fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address & 0xFFFFFF, off,
            sd->mmc[0], sd->mmc[1], sd->mmc[2], sd->mmc[3]);
  if (!sd->rom || off >= sd->rom_size) return -1;
  return off;
}

i64 sdd1_lorom_offset(Sdd1 *sd, u8 bank, u16 offset) {
  // Only the upper halves of banks $00-$3F and $80-$BF are mapped here; the rest gives -1.
  if (!sd || !sd->rom || offset < 0x8000 || (bank & 0x40)) return -1;
  u32 b = bank & 0x7F;
  // With the flag set, banks $20-$3F repeat banks $00-$1F. The next line does the same for $A0-$BF
  // under the flag of MMC byte 3. For example, $A5:$9234 is offset $129234 unfolded and $029234
  // folded.
  if (bank >= 0x20 && bank <= 0x3F && (sd->mmc[1] & 0x80)) b = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (sd->mmc[3] & 0x80)) b = bank & 0x1F;
  const u32 off = b << 15 | (offset & 0x7FFF);
  return off < sd->rom_size ? (i64)off : -1;
}

// ---- [SECTION] decompression paths -------------------------------------------------------

// Decompresses n bytes (1-65,536) from a 24-bit address into out; returns the address
// after the last input byte the decoder stood on.
static u32 decompress_into(Sdd1 *sd, u32 address, u32 n, u8 *out) {
  Sdd1Decoder d;
  d.input = sdd1_input_byte;
  d.input_ctx = sd;
  d.byte_address = address & 0xFFFFFF;
  d.output_length = (u16)n; /* 65,536 wraps to 0, which the decoder reads as 65,536 */
  // The input callback, address and length must be filled in before this call, and the decoder
  // lives just for this one transfer.
  sdd1_decomp_init(&d);
  sdd1_decompress(&d, out);
  return d.byte_address;
}

// Keeps a copy of each channel's source address and byte count as they are written, enabled or
// not, for sdd1_cpu_read to match against. The channel is in bits 4-6 of the offset: $4325 is the
// low count byte of channel 2.
void sdd1_dma_reg_snoop(Sdd1 *sd, u16 offset, u8 value) {
  if (!sd || offset < 0x4300 || offset > 0x437F) return;
  const int ch = (offset >> 4) & 7;
  Sdd1CpuChannel *c = &sd->cpu[ch];
  const u8 reg = offset & 0xF;
  switch (reg) {
  case 2: c->address = (c->address & 0xFFFF00) | value; break;
  case 3: c->address = (c->address & 0xFF00FF) | (u32)value << 8; break;
  case 4: c->address = (c->address & 0x00FFFF) | (u32)value << 16; break;
  case 5: c->count = (u16)((c->count & 0xFF00) | value); break;
  case 6: c->count = (u16)((c->count & 0x00FF) | value << 8); break;
  default: return;
  }
  if (sdd1_debug_enabled() && s_ch_write_lines < 30) {
    s_ch_write_lines++;
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, offset, value);
  }
}

// Serves a compressed stream to reads that repeat one fixed address: each hit returns the next
// decompressed byte. False means no byte was produced, and *out is left untouched.
bool sdd1_cpu_read(Sdd1 *sd, u32 address, u8 *out) {
  if (!sd) return false;
  address &= 0xFFFFFF;
  const u8 enabled = sd->r4801 & sd->r4800;
  if (sdd1_debug_enabled() && s_cpu_read_lines < 20) {
    s_cpu_read_lines++;
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, enabled, sd->r4800,
            sd->r4801);
  }
  // Lowest channel first: if two enabled channels hold the same address, the higher one gets its
  // turn once the lower has run out and lost its enable bit.
  for (int i = 0; i < 8; i++) {
    if (!(enabled >> i & 1)) continue;
    Sdd1CpuChannel *c = &sd->cpu[i];
    if (c->address != address) continue;
    if (!c->buffer) {
      // A count of 0 stands for the full 65,536 bytes, as in a DMA transfer.
      const u32 n = c->count ? c->count : (u32)SDD1_MAX_OUTPUT;
      u8 *buf = (u8 *)malloc(n);
      // Nothing has changed at this point, so the channel stays enabled and the next read tries
      // again.
      if (!buf) return false;
      decompress_into(sd, address, n, buf);
      c->buffer = buf;
      c->size = n;
      c->position = 0;
      if (sdd1_debug_enabled() && s_cpu_decomp_lines < 10) {
        s_cpu_decomp_lines++;
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, address, n);
        print_first16(buf, n);
      }
    }
    if (c->position < c->size) {
      *out = c->buffer[c->position++];
      // The last byte ends the stream: the $4801 bit is cleared, so later reads of this address no
      // longer match until the program enables the channel again.
      if (c->position >= c->size) {
        release_cpu_buffer(c);
        sd->r4801 &= (u8)~(1u << i);
        c->active = 0;
      }
      return true;
    }
  }
  return false;
}

void sdd1_dma_arm(Sdd1 *sd, u8 channel, u32 source, u16 count) {
  // Without the enable bits in both registers the channel stays as it is, and the transfer can go
  // ahead as ordinary DMA.
  if (!sd || channel >= 8 || !((sd->r4801 & sd->r4800) >> channel & 1) || !sd->rom) return;
  Sdd1DmaChannel *c = &sd->dma[channel];
  // Must come before the fields are set, since it zeroes the record. It also clears decoded, so
  // the first read decompresses afresh.
  release_dma(c);
  c->armed = 1;
  c->source = c->current = source & 0xFFFFFF;
  c->remaining = count ? count : (u32)SDD1_MAX_OUTPUT;
}

bool sdd1_channel_active(Sdd1 *sd, u8 channel) {
  return sd && channel < 8 && sd->dma[channel].armed && sd->dma[channel].remaining;
}

// The buffer stays allocated until the channel is next armed, reset, loaded or freed. Clearing the
// $4801 bit means each transfer needs a new enable.
static void disarm(Sdd1 *sd, u8 channel) {
  sd->dma[channel].armed = 0;
  sd->r4801 &= (u8)~(1u << channel);
}

// Returns the next byte of an armed transfer. The caller should ask sdd1_channel_active first,
// because the 0 given for an idle channel looks like data.
u8 sdd1_dma_read(Sdd1 *sd, u8 channel) {
  if (!sd || channel >= 8) return 0;
  Sdd1DmaChannel *c = &sd->dma[channel];
  if (!c->armed || !c->remaining) return 0;
  if (!c->decoded) {
    const u32 n = c->remaining < (u32)SDD1_MAX_OUTPUT ? c->remaining : (u32)SDD1_MAX_OUTPUT;
    free(c->buffer);
    c->buffer = (u8 *)malloc(n);
    c->size = c->position = 0;
    if (!c->buffer) {
      // Disarming stops every following byte from retrying the allocation; sdd1_channel_active
      // then reports false although remaining is not 0.
      disarm(sd, channel);
      return 0;
    }
    // current moves past the input consumed, while source keeps the start address.
    c->current = decompress_into(sd, c->current, n, c->buffer);
    c->size = n;
    c->decoded = 1;
    if (sdd1_debug_enabled() && s_dma_decomp_lines < 10) {
      s_dma_decomp_lines++;
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, c->source, c->remaining, n);
      print_first16(c->buffer, n);
    }
  }
  const u8 v = c->position < c->size ? c->buffer[c->position++] : 0;
  // The buffer was sized from remaining, so both run out together: for 3 bytes, position goes 0 to
  // 3 as remaining goes 3 to 0, and the third read disarms.
  if (--c->remaining == 0) disarm(sd, channel);
  return v;
}

// ---- [SECTION] state ---------------------------------------------------------------------------

enum { SDD1_CHANNEL_STATE = 14 };

// Fields are written one by one in little-endian order, so struct padding and host byte order stay
// out of the state. Channel i starts at 6 + 14 * i, which puts channel 2 at byte 34. The snooped
// CPU channels are not included.
static void pack(const Sdd1 *sd, u8 *b) {
  b[0] = sd->r4800;
  b[1] = sd->r4801;
  memcpy(b + 2, sd->mmc, 4);
  for (int i = 0; i < 8; i++) {
    u8 *p = b + 6 + SDD1_CHANNEL_STATE * i;
    const Sdd1DmaChannel *c = &sd->dma[i];
    p[0] = c->armed;
    // The count needs more than 16 bits, because a full transfer is 65,536.
    le_put32(p + 1, c->source);
    le_put32(p + 5, c->current);
    le_put32(p + 9, c->remaining);
    p[13] = c->decoded;
  }
}

// Null when the block could come from a running chip, else why not.
static const char *block_fault(const u8 *b, char *why, size_t cap) {
  for (int i = 0; i < 4; i++)
    if (b[2 + i] & 0x70) {
      snprintf(why, cap, "MMC byte $480%d has bits 4-6 set ($%02X)", 4 + i, b[2 + i]);
      return why;
    }
  for (int i = 0; i < 8; i++) {
    const u8 *p = b + 6 + SDD1_CHANNEL_STATE * i;
    // These bytes are copied straight into the flags, which the chip itself sets to 0 or 1.
    if (p[0] > 1 || p[13] > 1) {
      snprintf(why, cap, "channel %d flags not 0 or 1 (armed %u, decoded %u)", i, p[0], p[13]);
      return why;
    }
    if (le_get32(p + 1) > 0xFFFFFF || le_get32(p + 5) > 0xFFFFFF) {
      snprintf(why, cap, "channel %d address above 24 bits", i);
      return why;
    }
    // A count above one transfer would keep the channel serving every later DMA of its number.
    if (le_get32(p + 9) > SDD1_MAX_OUTPUT) {
      snprintf(why, cap, "channel %d count above 65536 (%u)", i, le_get32(p + 9));
      return why;
    }
  }
  return nullptr;
}

void sdd1_saveload(Sdd1 *sd, StateStream *s) {
  u8 b[SDD1_STATE_SIZE];
  if (s->write) {
    pack(sd, b);
    state_xfer(s, b, sizeof b);
    return;
  }
  // A validation (skip) pass moves no bytes: the block is looked at through the peek.
  memset(b, 0, sizeof b);
  state_peek(s, 0, b, sizeof b);
  state_xfer(s, b, sizeof b);
  // After a failed transfer the bytes in b mean nothing, so they are not judged.
  if (s->error) return;
  char why[96];
  // The check runs before any field is assigned, so a refused block leaves the chip as it was.
  if (block_fault(b, why, sizeof why)) {
    fprintf(stderr, "[sdd1] state block refused: %s\n", why);
    s->error = 1;
    return;
  }
  // A skip pass ends here: the block has been checked, and the running chip must not change.
  if (s->transfer == state_stream_skip_xfer) return;
  sd->r4800 = b[0];
  sd->r4801 = b[1];
  memcpy(sd->mmc, b + 2, 4);
  for (int i = 0; i < 8; i++) {
    const u8 *p = b + 6 + SDD1_CHANNEL_STATE * i;
    Sdd1DmaChannel *c = &sd->dma[i];
    c->armed = p[0];
    c->source = le_get32(p + 1);
    c->current = le_get32(p + 5);
    c->remaining = le_get32(p + 9);
    c->decoded = p[13];
  }
}
