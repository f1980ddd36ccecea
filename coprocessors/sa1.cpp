// SA-1: the record and its reset values, the ROM read through the memory-mapping
// controller, both processors' address maps and register files, the run loop against the
// master clock, the H/V timer, the arithmetic unit, normal DMA, character conversion of
// types 1 and 2, the variable-length bit port and the bitmap views of BW-RAM.
//
// The SA-1's processor is the console's 65816 interpreter on a record of its own: nothing
// here touches the console CPU's registers.
//
// [SECTION] record layout
// [SECTION] memories and the ROM read
// [SECTION] lifecycle and state
// [SECTION] timer
// [SECTION] arithmetic, DMA, conversions, bit port, bitmap views
// [SECTION] register files
// [SECTION] the console's side
// [SECTION] the SA-1's bus
// [SECTION] run loop
#include "coprocessors/sa1.h"

#include "core/cpu/cpu65816.h"
#include "snapshot/state_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- [SECTION] record layout ----------------------------------------------------------

// The register block a state carries is the record as it lies (little-endian host); the
// padding bytes are the block's reserved bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the register block is stored as it lies");
static_assert(sizeof(Sa1Regs) == SA1_REG_BLOCK_SIZE, "register block size");
static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, scnt_irq) == 14, "register block layout");
static_assert(offsetof(Sa1Regs, snv) == 22 && offsetof(Sa1Regs, tmc_linear) == 26, "register block layout");
static_assert(offsetof(Sa1Regs, hcnt) == 30 && offsetof(Sa1Regs, mmc_mode) == 34, "register block layout");
static_assert(offsetof(Sa1Regs, bmaps) == 42 && offsetof(Sa1Regs, dcnt_enable) == 50, "register block layout");
static_assert(offsetof(Sa1Regs, cdma_end) == 56 && offsetof(Sa1Regs, sda) == 60, "register block layout");
static_assert(offsetof(Sa1Regs, dtc) == 68 && offsetof(Sa1Regs, brf) == 71, "register block layout");
static_assert(offsetof(Sa1Regs, mcnt_cumulative) == 87 && offsetof(Sa1Regs, ma) == 90, "register block layout");
static_assert(offsetof(Sa1Regs, mr) == 96 && offsetof(Sa1Regs, of) == 104, "register block layout");
static_assert(offsetof(Sa1Regs, vda) == 108 && offsetof(Sa1Regs, irq_scpu) == 112, "register block layout");
static_assert(offsetof(Sa1Regs, hcr) == 118 && offsetof(Sa1Regs, vcr) == 120, "register block layout");

static const i32 *s_cost_enabled;
static Sa1CostSampleFn s_cost_fn;

void sa1_set_cost_sampler(const i32 *enabled, Sa1CostSampleFn fn) {
  s_cost_enabled = enabled;
  s_cost_fn = fn;
}

static inline bool cost_sampling(void) { return s_cost_fn && s_cost_enabled && *s_cost_enabled; }

// ---- [SECTION] memories and the ROM read ----------------------------------------------

static inline bool low_bank(u8 bank) { return !(bank & 0x40); }

// A ROM address of either processor: $8000-$FFFF of the low banks, or banks $C0-$FF.
static inline bool is_rom_address(u32 a) {
  u8 bank = (u8)(a >> 16);
  return bank >= 0xC0 || (low_bank(bank) && (a & 0x8000));
}

static inline bool has_bwram(const Sa1 *sa) { return sa->bwram && sa->bwram_size; }

// A BW-RAM index wrapped to the BW-RAM size (a power of two on every real board).
static inline u32 bw_wrap(const Sa1 *sa, u32 i) {
  u32 n = sa->bwram_size;
  return (n & (n - 1)) == 0 ? i & (n - 1) : i % n;
}

// The protected area: below 256 << BWPA while neither side enabled BW-RAM writes.
static inline bool bw_protected(const Sa1 *sa, u32 index) {
  return !sa->r.sbwe && !sa->r.cbwe && (index & 0x3FFFF) < (256u << sa->r.bwpa);
}

static inline void bw_write(Sa1 *sa, u32 index, u8 v) {
  if (has_bwram(sa) && !bw_protected(sa, index)) sa->bwram[bw_wrap(sa, index)] = v;
}

static inline u32 rom_wrap(const Sa1 *sa, u32 off) {
  u32 n = sa->rom_size;
  return (n & (n - 1)) == 0 ? off & (n - 1) : off % n;
}

// The substituted S-CPU vectors: SNV at $FFEA and SIV at $FFEE of banks $00 and $80.
static inline bool scpu_vector_address(u8 bank, u16 offset) {
  return (bank == 0x00 || bank == 0x80) && (offset == 0xFFEA || offset == 0xFFEB || offset == 0xFFEE || offset == 0xFFEF);
}

// ROM offset of bank:offset through the MMC, or -1 when no ROM answers there.
static i64 mmc_offset(const Sa1 *sa, u8 bank, u16 offset) {
  if (!sa->rom || !sa->rom_size) return -1;
  if (bank >= 0xC0) {
    u32 slot = bank >> 4 & 3;
    u32 off = ((u32)sa->r.mmc_block[slot] << 20 & 0x7FFFFF) | (((u32)bank << 16 | offset) & 0xFFFFF);
    return rom_wrap(sa, off);
  }
  if (low_bank(bank) && offset >= 0x8000) {
    u32 linear = ((u32)(bank & 0x80) | (u32)(bank & 0x7F) * 2) << 14 | (offset & 0x7FFF);
    u32 slot = linear >> 20;
    if (!sa->r.mmc_mode[slot]) return rom_wrap(sa, linear);
    return rom_wrap(sa, ((u32)sa->r.mmc_block[slot] << 20 & 0x7FFFFF) | (linear & 0xFFFFF));
  }
  return -1;
}

// The ROM behind each 32 KiB half-bank as the MMC places it, rebuilt whenever the MMC
// changes: every ROM window is 32 KiB of consecutive ROM offsets. A ROM size that is not
// a power of two (never from the cartridge, which pads) leaves the table empty.
static void mmc_rebuild(Sa1 *sa) {
  const bool pow2 = sa->rom && sa->rom_size && (sa->rom_size & (sa->rom_size - 1)) == 0;
  for (u32 i = 0; i < 512; i++) {
    i64 r = pow2 ? mmc_offset(sa, (u8)(i >> 1), (u16)((i & 1) << 15)) : -1;
    sa->rom_page[i] = r >= 0 ? sa->rom + r : nullptr;
  }
}

// The ROM read of both processors, with the S-CPU vector substitution.
static inline u8 sa1_rom_read(const Sa1 *sa, u8 bank, u16 offset, u8 open_bus) {
  if ((bank & 0x7F) == 0 && offset >= 0xFFEA) {
    if ((offset == 0xFFEA || offset == 0xFFEB) && sa->r.scnt_nvsel) return (u8)(sa->r.snv >> (offset & 1) * 8);
    if ((offset == 0xFFEE || offset == 0xFFEF) && sa->r.scnt_ivsel) return (u8)(sa->r.siv >> (offset & 1) * 8);
  }
  const u8 *p = sa->rom_page[(u32)bank << 1 | offset >> 15];
  if (p) return p[offset & 0x7FFF];
  i64 r = mmc_offset(sa, bank, offset);
  return r >= 0 ? sa->rom[r] : open_bus;
}

// ---- [SECTION] lifecycle and state -----------------------------------------------------

static void set_reset_values(Sa1 *sa) {
  memset(&sa->r, 0, sizeof sa->r);
  sa->r.ccnt_reset = 1;
  for (int i = 0; i < 4; i++) sa->r.mmc_block[i] = (u8)i;
  sa->r.bwpa = 15;
  sa->r.vbd_count = 16;
  sa->mdr = 0xFF;
  memset(sa->iram, 0, sizeof sa->iram);
  sa->clock = sa->steps = 0;
  sa->timer_h = 0;
  sa->timer_v = 0;
  sa->t2_row = sa->t1_active = 0;
  sa->vector_kind = 0;
  sa->waits = 0;
  sa->scpu_address = 0;
  sa->nmi_line = 0;
}

Sa1 *sa1_new(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size) {
  Sa1 *sa = (Sa1 *)calloc(1, sizeof *sa);
  if (!sa) return nullptr;
  sa->rom = rom;
  sa->rom_size = rom_size;
  sa->bwram = bwram;
  sa->bwram_size = bwram ? bwram_size : 0;
  sa->core = cpu_new(sa, sa1_bus_read, sa1_bus_write);
  if (!sa->core) {
    free(sa);
    return nullptr;
  }
  sa1_reset(sa);
  return sa;
}

void sa1_free(Sa1 *sa) {
  if (!sa) return;
  free(sa->core);
  free(sa);
}

void sa1_reset(Sa1 *sa) {
  if (!sa) return;
  set_reset_values(sa);
  mmc_rebuild(sa);
  cpu_reset(sa->core);
  cpu_set_brk_report(sa->core, 0);
  sa->waits = 0;
  sa->mdr = 0xFF;
}

// Fields that shift or index are brought into their register ranges, as the register
// writes keep them.
static void mask_loaded_regs(Sa1Regs *r) {
  for (int i = 0; i < 4; i++) {
    r->mmc_mode[i] = r->mmc_mode[i] ? 1 : 0;
    r->mmc_block[i] &= 7;
  }
  r->bmaps &= 0x1F;
  r->bmap_block &= 0x7F;
  r->bwpa &= 0x0F;
  if (r->cdma_depth > 2) r->cdma_depth = 2;
  if (r->cdma_size > 5) r->cdma_size = 5;
  r->dcnt_src &= 3;
  r->sda &= 0xFFFFFF;
  r->dda &= 0xFFFFFF;
  r->vda &= 0xFFFFFF;
  r->mr &= 0xFFFFFFFFFFull;
  r->vbit &= 7;
  r->vbd_count = (r->vbd_count & 15) ? (u8)(r->vbd_count & 15) : 16;
  r->ccnt_msg &= 15;
  r->scnt_msg &= 15;
}

void sa1_saveload(Sa1 *sa, StateStream *s) {
  if (!sa) return;
  // A validation pass moves no bytes: nothing of the record may change on it.
  const bool apply = !s->write && s->transfer != state_stream_skip_xfer;
  cpu_saveload(sa->core, s);
  Sa1Regs regs = sa->r;
  state_xfer(s, &regs, sizeof regs);
  state_xfer(s, sa->iram, sizeof sa->iram);
  state_field(s, sa->clock);
  state_field(s, sa->steps);
  state_field(s, sa->timer_h);
  state_field(s, sa->timer_v);
  state_field(s, sa->t2_row);
  state_field(s, sa->t1_active);
  state_field(s, sa->mdr);
  state_field(s, sa->vector_kind);
  state_field(s, sa->waits);
  state_field(s, sa->scpu_address);
  if (apply) {
    mask_loaded_regs(&regs);
    sa->r = regs;
    mmc_rebuild(sa);
    sa->t2_row &= 15;
    sa->scpu_address &= 0xFFFFFF;
    sa->nmi_line = sa->r.cie_nmi && sa->r.nmi_sa1; /* a request already raised is not raised again */
  }
}

void sa1_set_scpu_address(Sa1 *sa, u32 address) {
  if (sa) sa->scpu_address = address & 0xFFFFFF;
}

bool sa1_irq_pending(const Sa1 *sa) {
  return sa && ((sa->r.sie_irq && sa->r.irq_scpu) || (sa->r.sie_conv && sa->r.conv_irq_scpu));
}

void sa1_set_pc_hook(Sa1 *sa, Sa1PcHookFn fn, void *ctx, const u32 *addresses, u32 count) {
  if (!sa) return;
  sa->pc_hook = fn;
  sa->pc_hook_ctx = ctx;
  sa->pc_watch_count = 0;
  if (!fn || !addresses) return;
  for (u32 i = 0; i < count && i < SA1_PC_HOOK_MAX; i++) sa->pc_watch[sa->pc_watch_count++] = addresses[i] & 0xFFFFFF;
}

// ---- [SECTION] timer ------------------------------------------------------------------

static inline u32 timer_period(const Sa1 *sa) { return sa->r.tmc_linear ? 2048u : 1364u; }
static inline u32 timer_lines(const Sa1 *sa) { return sa->r.tmc_linear ? 512u : 262u; }

// One master cycle of the timer.
static void timer_step(Sa1 *sa) {
  Sa1Regs *r = &sa->r;
  sa->timer_h++;
  if (r->tmc_linear) {
    if (sa->timer_h > 2047) {
      sa->timer_h = 0;
      sa->timer_v = (u16)((sa->timer_v + 1) & 0x1FF);
    }
  } else if (sa->timer_h > 1363) {
    sa->timer_h = 0;
    sa->timer_v = (u16)(sa->timer_v + 1);
    if (sa->timer_v >= 262) sa->timer_v = 0;
  }
  bool match;
  if (r->tmc_hen) match = sa->timer_h == (u32)r->hcnt * 4 && (!r->tmc_ven || sa->timer_v == r->vcnt);
  else if (r->tmc_ven) match = sa->timer_h == 0 && sa->timer_v == r->vcnt;
  else match = false;
  if (match) r->timer_irq = 1;
}

// Master cycles until the timer's next match (at least 1), or UINT64_MAX when it never
// matches. H and V must lie inside the mode's frame.
static u64 timer_distance(const Sa1 *sa) {
  const Sa1Regs *r = &sa->r;
  const u64 period = timer_period(sa), total = period * timer_lines(sa);
  const u64 h = sa->timer_h, pos = (u64)sa->timer_v * period + h;
  if (r->tmc_hen && !r->tmc_ven) {
    u64 t = (u64)r->hcnt * 4;
    if (t >= period) return UINT64_MAX;
    u64 d = (t + period - h) % period;
    return d ? d : period;
  }
  if (!r->tmc_hen && !r->tmc_ven) return UINT64_MAX;
  u64 t = r->tmc_hen ? (u64)r->hcnt * 4 : 0;
  if (t >= period || r->vcnt >= timer_lines(sa)) return UINT64_MAX;
  u64 d = ((u64)r->vcnt * period + t + total - pos) % total;
  return d ? d : total;
}

// n master cycles in closed form: the same H, V and flag as n single steps.
void sa1_timer_tick(Sa1 *sa, u64 n) {
  if (!sa || !n) return;
  if (n == 1) {
    timer_step(sa);
    return;
  }
  const u32 period = timer_period(sa), lines = timer_lines(sa);
  // Values outside the mode's frame (a mode switch, a loaded state) step until inside.
  while (n && (sa->timer_h >= period || sa->timer_v >= lines)) {
    timer_step(sa);
    n--;
  }
  if (!n) return;
  if (!sa->r.timer_irq && (sa->r.tmc_hen || sa->r.tmc_ven) && timer_distance(sa) <= n) sa->r.timer_irq = 1;
  if (n < period - sa->timer_h) {
    sa->timer_h += (u32)n;
    return;
  }
  const u64 total = (u64)period * lines;
  u64 pos = ((u64)sa->timer_v * period + sa->timer_h + n % total) % total;
  sa->timer_v = (u16)(pos / period);
  sa->timer_h = (u32)(pos % period);
}

// The run loop's advance by one instruction's cycles: inside the line and without a
// match to look for it is an addition; otherwise the closed form.
static inline void timer_advance(Sa1 *sa, u64 n) {
  const u32 period = timer_period(sa), h = sa->timer_h;
  if (n < period && h + (u32)n < period && sa->timer_v < timer_lines(sa)) {
    const Sa1Regs *r = &sa->r;
    if (r->timer_irq || !(r->tmc_hen | r->tmc_ven)) {
      sa->timer_h = h + (u32)n;
      return;
    }
    if (!r->tmc_ven) {
      u32 t = (u32)r->hcnt * 4;
      if (t > h && t <= h + (u32)n) sa->r.timer_irq = 1;
      sa->timer_h = h + (u32)n;
      return;
    }
  }
  sa1_timer_tick(sa, n);
}

// ---- [SECTION] arithmetic, DMA, conversions, bit port, bitmap views ---------------------

// On the write of MB's high byte; MA and MB are signed 16-bit values.
static void arith_run(Sa1 *sa) {
  Sa1Regs *r = &sa->r;
  const i32 ma = (i16)r->ma, mb = (i16)r->mb;
  if (r->mcnt_cumulative) {
    u64 sum = r->mr + (u64)(i64)(ma * mb);
    r->of = (sum >> 40) != 0;
    r->mr = sum & 0xFFFFFFFFFFull;
    r->mb = 0;
  } else if (r->mcnt_divide) {
    u32 d = r->mb;
    if (d == 0) {
      r->mr = 0;
    } else {
      i32 rem = ma % (i32)d;
      if (rem < 0) rem += (i32)d;
      i32 q = (ma - rem) / (i32)d;
      r->mr = (u64)((u32)(rem & 0xFFFF) << 16 | (u32)(q & 0xFFFF));
    }
    r->ma = r->mb = 0;
  } else {
    r->mr = (u64)(u32)(ma * mb);
    r->mb = 0;
  }
}

// Normal DMA: DTC bytes (0 = 65,536) from the DCNT source to I-RAM or BW-RAM. Without
// BW-RAM a BW-RAM source gives MDR and a BW-RAM destination drops the bytes.
void sa1_dma_run(Sa1 *sa) {
  if (!sa) return;
  Sa1Regs *r = &sa->r;
  u32 n = r->dtc ? r->dtc : 65536u;
  const u8 src = r->dcnt_src & 3, dest = r->dcnt_dest;
  const u32 per_byte = (src != 0 || dest) ? 2 : 1;
  for (u32 i = 0; i < n; i++) {
    u32 a = r->sda & 0xFFFFFF;
    u8 v;
    switch (src) {
    case 0: v = sa1_rom_read(sa, (u8)(a >> 16), (u16)a, sa->mdr); break;
    case 1: v = has_bwram(sa) ? sa->bwram[bw_wrap(sa, a)] : sa->mdr; break;
    case 2: v = sa->iram[a & 0x7FF]; break;
    default: v = sa->mdr; break;
    }
    r->sda = (a + 1) & 0xFFFFFF;
    if (!dest) sa->iram[r->dda & 0x7FF] = v;
    else bw_write(sa, r->dda, v);
    r->dda = (r->dda + 1) & 0xFFFFFF;
  }
  sa->waits += n * per_byte;
  r->dtc = 0;
  r->dma_irq = 1;
}

// Type 1 conversion: the S-CPU reads a character of bitplanes out of I-RAM while the
// SA-1 turns the packed pixels at SDA into them, one character at its first byte.
u8 sa1_charconv1_read(Sa1 *sa, u32 a) {
  if (!sa) return 0xFF;
  if (!has_bwram(sa)) return sa->mdr;
  const Sa1Regs *r = &sa->r;
  const u32 d = r->cdma_depth > 2 ? 2 : r->cdma_depth, s = r->cdma_size > 5 ? 5 : r->cdma_size;
  const u32 char_bytes = 1u << (6 - d);
  const u32 b = a & (char_bytes - 1);
  if (b == 0) {
    const u32 size = sa->bwram_size;
    u32 e = (a % size + size - r->sda % size) % size;
    u32 k = e >> (6 - d);
    u32 col = k & ((1u << s) - 1), row = k >> s;
    const u32 p = 2u << (2 - d);       /* bytes of a packed row = bits of a pixel */
    const u32 line = (8u << s) >> d;   /* bytes of a source line */
    u32 src = r->sda + row * line * 8 + col * p;
    for (u32 i = 0; i < 8; i++, src += line) {
      u64 v = 0;
      for (u32 k2 = 0; k2 < p; k2++) v |= (u64)sa->bwram[bw_wrap(sa, src + k2)] << (8 * k2);
      for (u32 t = 0; t < p; t++) {
        u8 plane = 0;
        for (u32 j = 0; j < 8; j++) plane |= (u8)(((v >> (j * p + t)) & 1) << (7 - j));
        sa->iram[(r->dda + ((t >> 1) & 3) * 16 + i * 2 + (t & 1)) & 0x7FF] = plane;
      }
    }
  }
  return sa->iram[(r->dda + b) & 0x7FF];
}

// Type 2 conversion: one row of eight pixels from the BRF half the row counter names.
static void charconv2_row(Sa1 *sa) {
  const Sa1Regs *r = &sa->r;
  const u32 d = r->cdma_depth > 2 ? 2 : r->cdma_depth;
  const u32 row = sa->t2_row & 15, p = 2u << (2 - d), h = (row & 1) * 8;
  const u32 base = r->dda & ~((1u << (7 - d)) - 1);
  for (u32 t = 0; t < p; t++) {
    u8 plane = 0;
    for (u32 j = 0; j < 8; j++) plane |= (u8)(((r->brf[h + j] >> t) & 1) << (7 - j));
    sa->iram[(base + (row & 8) * p + (row & 7) * 2 + (t & 1) + (t & 6) * 8) & 0x7FF] = plane;
  }
  sa->t2_row = (u8)((row + 1) & 15);
}

u8 sa1_varlen_fetch(Sa1 *sa, u32 a) {
  a &= 0xFFFFFF;
  u8 bank = (u8)(a >> 16);
  u16 off = (u16)a;
  if ((low_bank(bank) && off >= 0x8000) || bank >= 0xC0) return sa1_rom_read(sa, bank, off, 0xFF);
  if (bank >= 0x40 && bank <= 0x4F) return has_bwram(sa) ? sa->bwram[bw_wrap(sa, a - 0x400000)] : sa->mdr;
  if (low_bank(bank)) {
    if (off >= 0x6000 && off < 0x8000) {
      u32 i = (u32)sa->r.bmaps << 13 | (off & 0x1FFF);
      return has_bwram(sa) ? sa->bwram[bw_wrap(sa, i)] : sa->mdr;
    }
    if (off < 0x0800 || (off >= 0x3000 && off < 0x3800)) return sa->iram[off & 0x7FF];
  }
  return 0xFF;
}

// The 16 bits at the cursor.
static u32 varlen_bits(Sa1 *sa) {
  u32 a = sa->r.vda;
  u32 b0 = sa1_varlen_fetch(sa, a), b1 = sa1_varlen_fetch(sa, a + 1), b2 = sa1_varlen_fetch(sa, a + 2);
  return (b2 << 16 | b1 << 8 | b0) >> (sa->r.vbit & 7);
}

static void varlen_advance(Sa1 *sa, u32 n) {
  u32 t = (sa->r.vbit & 7) + n;
  sa->r.vda = (sa->r.vda + (t >> 3)) & 0xFFFFFF;
  sa->r.vbit = (u8)(t & 7);
}

// advance false: $230C, the low byte; true: $230D, the high byte, after which the cursor
// moves by the bit count in auto-increment mode.
u8 sa1_varlen_read(Sa1 *sa, bool advance) {
  u32 v = varlen_bits(sa);
  if (!advance) return (u8)v;
  if (sa->r.vbd_auto) varlen_advance(sa, sa->r.vbd_count);
  return (u8)(v >> 8);
}

u8 sa1_bitmap_read(Sa1 *sa, u32 x) {
  if (!has_bwram(sa)) return sa->mdr;
  if (sa->r.bbf) return (u8)(sa->bwram[bw_wrap(sa, x >> 2)] >> ((x & 3) * 2) & 3);
  return (u8)(sa->bwram[bw_wrap(sa, x >> 1)] >> ((x & 1) * 4) & 15);
}

void sa1_bitmap_write(Sa1 *sa, u32 x, u8 v) {
  if (!has_bwram(sa)) return;
  u32 byte = sa->r.bbf ? x >> 2 : x >> 1;
  if (bw_protected(sa, byte)) return;
  u8 *p = &sa->bwram[bw_wrap(sa, byte)];
  if (sa->r.bbf) {
    u32 sh = (x & 3) * 2;
    *p = (u8)((*p & ~(3u << sh)) | (u32)(v & 3) << sh);
  } else {
    u32 sh = (x & 1) * 4;
    *p = (u8)((*p & ~(15u << sh)) | (u32)(v & 15) << sh);
  }
}

// ---- [SECTION] register files ----------------------------------------------------------

// CDMA, SDA and DDA ($2231-$2237), written alike by both processors.
static void write_dma_reg(Sa1 *sa, u16 off, u8 v) {
  Sa1Regs *r = &sa->r;
  switch (off) {
  case 0x2231: {
    u8 depth = v & 3;
    u8 size = v >> 2 & 7;
    r->cdma_depth = depth == 3 ? 2 : depth;
    r->cdma_size = size > 5 ? 5 : size;
    r->cdma_end = v >> 7;
    if (v & 0x80) sa->t1_active = 0;
    break;
  }
  case 0x2232: r->sda = (r->sda & 0xFFFF00) | v; break;
  case 0x2233: r->sda = (r->sda & 0xFF00FF) | (u32)v << 8; break;
  case 0x2234: r->sda = (r->sda & 0x00FFFF) | (u32)v << 16; break;
  case 0x2235: r->dda = (r->dda & 0xFFFF00) | v; break;
  case 0x2236:
    r->dda = (r->dda & 0xFF00FF) | (u32)v << 8;
    if (r->dcnt_enable) {
      if (r->dcnt_conv && r->dcnt_type1) {
        sa->t1_active = 1;
        r->conv_irq_scpu = 1;
      } else if (!r->dcnt_conv && !r->dcnt_dest) {
        sa1_dma_run(sa);
      }
    }
    break;
  case 0x2237:
    r->dda = (r->dda & 0x00FFFF) | (u32)v << 16;
    if (r->dcnt_enable && !r->dcnt_conv && r->dcnt_dest) sa1_dma_run(sa);
    break;
  }
}

static void release_from_reset(Sa1 *sa) {
  Cpu65816 *c = sa->core;
  cpu_reset(c);
  c->PC = sa->r.crv;
  c->PB = c->DB = 0;
  c->waiting = c->stopped = 0;
  sa->r.ciwp = 0;
}

static void scpu_write_reg(Sa1 *sa, u16 off, u8 v) {
  Sa1Regs *r = &sa->r;
  switch (off) {
  case 0x2200:
    if (r->ccnt_reset && !(v & 0x20)) release_from_reset(sa);
    r->ccnt_irq = v >> 7 & 1;
    r->ccnt_wait = v >> 6 & 1;
    r->ccnt_reset = v >> 5 & 1;
    r->ccnt_nmi = v >> 4 & 1;
    r->ccnt_msg = v & 15;
    if (v & 0x80) r->irq_from_scpu = 1;
    if (v & 0x10) r->nmi_sa1 = 1;
    break;
  case 0x2201:
    r->sie_irq = v >> 7 & 1;
    r->sie_conv = v >> 5 & 1;
    break;
  case 0x2202:
    if (v & 0x80) r->irq_scpu = 0;
    if (v & 0x20) r->conv_irq_scpu = 0;
    break;
  case 0x2203: r->crv = (u16)((r->crv & 0xFF00) | v); break;
  case 0x2204: r->crv = (u16)((r->crv & 0x00FF) | v << 8); break;
  case 0x2205: r->cnv = (u16)((r->cnv & 0xFF00) | v); break;
  case 0x2206: r->cnv = (u16)((r->cnv & 0x00FF) | v << 8); break;
  case 0x2207: r->civ = (u16)((r->civ & 0xFF00) | v); break;
  case 0x2208: r->civ = (u16)((r->civ & 0x00FF) | v << 8); break;
  case 0x2220:
  case 0x2221:
  case 0x2222:
  case 0x2223:
    r->mmc_mode[off - 0x2220] = v >> 7;
    r->mmc_block[off - 0x2220] = v & 7;
    mmc_rebuild(sa);
    break;
  case 0x2224: r->bmaps = v & 0x1F; break;
  case 0x2226: r->sbwe = v >> 7; break;
  case 0x2228: r->bwpa = v & 15; break;
  case 0x2229: r->siwp = v; break;
  default:
    if (off >= 0x2231 && off <= 0x2237) write_dma_reg(sa, off, v);
    break;
  }
}

static void sa1_write_reg(Sa1 *sa, u16 off, u8 v) {
  Sa1Regs *r = &sa->r;
  switch (off) {
  case 0x2209:
    r->scnt_irq = v >> 7;
    r->scnt_ivsel = v >> 6 & 1;
    r->scnt_nvsel = v >> 4 & 1;
    r->scnt_msg = v & 15;
    if (v & 0x80) r->irq_scpu = 1;
    break;
  case 0x220A:
    r->cie_irq = v >> 7;
    r->cie_timer = v >> 6 & 1;
    r->cie_dma = v >> 5 & 1;
    r->cie_nmi = v >> 4 & 1;
    break;
  case 0x220B:
    if (v & 0x80) r->irq_from_scpu = 0;
    if (v & 0x40) r->timer_irq = 0;
    if (v & 0x20) r->dma_irq = 0;
    if (v & 0x10) r->nmi_sa1 = 0;
    break;
  case 0x220C: r->snv = (u16)((r->snv & 0xFF00) | v); break;
  case 0x220D: r->snv = (u16)((r->snv & 0x00FF) | v << 8); break;
  case 0x220E: r->siv = (u16)((r->siv & 0xFF00) | v); break;
  case 0x220F: r->siv = (u16)((r->siv & 0x00FF) | v << 8); break;
  case 0x2210:
    r->tmc_linear = v >> 7;
    r->tmc_ven = v >> 1 & 1;
    r->tmc_hen = v & 1;
    break;
  case 0x2211: sa->timer_h = 0; sa->timer_v = 0; break;
  case 0x2212: r->hcnt = (u16)((r->hcnt & 0xFF00) | v); break;
  case 0x2213: r->hcnt = (u16)((r->hcnt & 0x00FF) | v << 8); break;
  case 0x2214: r->vcnt = (u16)((r->vcnt & 0xFF00) | v); break;
  case 0x2215: r->vcnt = (u16)((r->vcnt & 0x00FF) | v << 8); break;
  case 0x2225:
    r->bmap_bitmap = v >> 7;
    r->bmap_block = v & 0x7F;
    break;
  case 0x2227: r->cbwe = v >> 7; break;
  case 0x222A: r->ciwp = v; break;
  case 0x2230:
    r->dcnt_enable = v >> 7;
    r->dcnt_priority = v >> 6 & 1;
    r->dcnt_conv = v >> 5 & 1;
    r->dcnt_type1 = v >> 4 & 1;
    r->dcnt_dest = v >> 2 & 1;
    r->dcnt_src = v & 3;
    if (!(v & 0x80)) sa->t2_row = 0;
    break;
  case 0x2238: r->dtc = (u16)((r->dtc & 0xFF00) | v); break;
  case 0x2239: r->dtc = (u16)((r->dtc & 0x00FF) | v << 8); break;
  case 0x223F: r->bbf = v >> 7; break;
  case 0x2250:
    r->mcnt_divide = v & 1;
    r->mcnt_cumulative = v >> 1 & 1;
    if (v & 2) r->mr = 0;
    break;
  case 0x2251: r->ma = (u16)((r->ma & 0xFF00) | v); break;
  case 0x2252: r->ma = (u16)((r->ma & 0x00FF) | v << 8); break;
  case 0x2253: r->mb = (u16)((r->mb & 0xFF00) | v); break;
  case 0x2254:
    r->mb = (u16)((r->mb & 0x00FF) | v << 8);
    arith_run(sa);
    break;
  case 0x2258:
    r->vbd_count = (v & 15) ? (u8)(v & 15) : 16;
    r->vbd_auto = v >> 7;
    if (!(v & 0x80)) varlen_advance(sa, r->vbd_count);
    break;
  case 0x2259: r->vda = (r->vda & 0xFFFF00) | v; break;
  case 0x225A: r->vda = (r->vda & 0xFF00FF) | (u32)v << 8; break;
  case 0x225B:
    r->vda = (r->vda & 0x00FFFF) | (u32)v << 16;
    r->vbit = 0;
    break;
  default:
    if (off >= 0x2231 && off <= 0x2237) write_dma_reg(sa, off, v);
    else if (off >= 0x2240 && off <= 0x224F) {
      r->brf[off - 0x2240] = v;
      if ((off == 0x2247 || off == 0x224F) && r->dcnt_enable && r->dcnt_conv && !r->dcnt_type1) charconv2_row(sa);
    }
    break;
  }
}

static u8 sa1_read_reg(Sa1 *sa, u16 off) {
  Sa1Regs *r = &sa->r;
  switch (off) {
  case 0x2301:
    return (u8)(r->irq_from_scpu << 7 | r->timer_irq << 6 | r->dma_irq << 5 | r->nmi_sa1 << 4 | (r->ccnt_msg & 15));
  case 0x2302:
    r->hcr = (u16)(sa->timer_h >> 2);
    r->vcr = sa->timer_v;
    return (u8)r->hcr;
  case 0x2303: return (u8)(r->hcr >> 8);
  case 0x2304: return (u8)r->vcr;
  case 0x2305: return (u8)(r->vcr >> 8);
  case 0x2306:
  case 0x2307:
  case 0x2308:
  case 0x2309:
  case 0x230A: return (u8)(r->mr >> (off - 0x2306) * 8);
  case 0x230B: return r->of ? 0x80 : 0;
  case 0x230C: return sa1_varlen_read(sa, false);
  case 0x230D: return sa1_varlen_read(sa, true);
  default: return 0xFF;
  }
}

// ---- [SECTION] the console's side ------------------------------------------------------

// BW-RAM as the S-CPU reads it: the type 1 conversion while it runs.
static u8 scpu_bwram_read(Sa1 *sa, u32 index, u8 open_bus) {
  if (sa->t1_active) return sa1_charconv1_read(sa, index);
  return has_bwram(sa) ? sa->bwram[bw_wrap(sa, index)] : open_bus;
}

u8 sa1_scpu_read(Sa1 *sa, u8 bank, u16 offset, u8 open_bus) {
  if (!sa) return open_bus;
  sa->mdr = open_bus;
  u8 v;
  if (low_bank(bank) && offset >= 0x2200 && offset <= 0x23FF) {
    const Sa1Regs *r = &sa->r;
    v = offset == 0x2300 ? (u8)(r->irq_scpu << 7 | r->scnt_ivsel << 6 | r->conv_irq_scpu << 5 | r->scnt_nvsel << 4 |
                                (r->scnt_msg & 15))
                         : open_bus;
  } else if (low_bank(bank) && offset >= 0x3000 && offset < 0x3800) {
    v = sa->iram[offset & 0x7FF];
  } else if (low_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
    v = scpu_bwram_read(sa, (u32)sa->r.bmaps << 13 | (offset & 0x1FFF), open_bus);
  } else if (bank >= 0x40 && bank <= 0x4F) {
    v = scpu_bwram_read(sa, (u32)(bank & 0xF) << 16 | offset, open_bus);
  } else {
    v = sa1_rom_read(sa, bank, offset, open_bus);
  }
  sa->mdr = v;
  return v;
}

void sa1_scpu_write(Sa1 *sa, u8 bank, u16 offset, u8 value) {
  if (!sa) return;
  sa->mdr = value;
  if (low_bank(bank)) {
    if (offset >= 0x2200 && offset <= 0x23FF) {
      scpu_write_reg(sa, offset, value);
      return;
    }
    if (offset >= 0x3000 && offset < 0x3800) {
      if (sa->r.siwp >> (offset >> 8 & 7) & 1) sa->iram[offset & 0x7FF] = value;
      return;
    }
    if (offset >= 0x6000 && offset < 0x8000) {
      bw_write(sa, (u32)sa->r.bmaps << 13 | (offset & 0x1FFF), value);
      return;
    }
    return;
  }
  if (bank >= 0x40 && bank <= 0x4F) bw_write(sa, (u32)(bank & 0xF) << 16 | offset, value);
}

u8 *sa1_map_pointer(Sa1 *sa, u8 bank, u16 offset) {
  if (!sa) return nullptr;
  if (low_bank(bank) && offset >= 0x3000 && offset < 0x3800) return &sa->iram[offset & 0x7FF];
  bool bw_window = (low_bank(bank) && offset >= 0x6000 && offset < 0x8000) || (bank >= 0x40 && bank <= 0x4F);
  if (bw_window) {
    if (!has_bwram(sa) || sa->t1_active) return nullptr; /* not plain memory while converting */
    u32 i = low_bank(bank) ? (u32)sa->r.bmaps << 13 | (offset & 0x1FFF) : (u32)(bank & 0xF) << 16 | offset;
    return &sa->bwram[bw_wrap(sa, i)];
  }
  if (scpu_vector_address(bank, offset)) return nullptr; /* SNV and SIV may stand in for the ROM bytes */
  const u8 *p = sa->rom_page[(u32)bank << 1 | offset >> 15];
  if (p) return (u8 *)&p[offset & 0x7FFF];
  i64 r = mmc_offset(sa, bank, offset);
  return r >= 0 ? (u8 *)&sa->rom[r] : nullptr;
}

// ---- [SECTION] the SA-1's bus -----------------------------------------------------------

static inline bool both_rom(const Sa1 *sa, u32 a) { return is_rom_address(a) && is_rom_address(sa->scpu_address); }

u8 sa1_bus_read(void *ctx, u32 a) {
  Sa1 *sa = (Sa1 *)ctx;
  a &= 0xFFFFFF;
  const u8 bank = (u8)(a >> 16);
  const u16 off = (u16)a;
  u8 v;
  if (bank == 0x00 && sa->vector_kind && off >= 0xFFEA &&
      (off <= 0xFFEB || off == 0xFFEE || off == 0xFFEF || off == 0xFFFA || off == 0xFFFB || off >= 0xFFFE)) {
    u16 vec = sa->vector_kind == 1 ? sa->r.cnv : sa->r.civ;
    v = (u8)(vec >> (off & 1) * 8);
  } else if (low_bank(bank) && off < 0x8000) {
    if (off < 0x0800 || (off >= 0x3000 && off < 0x3800)) {
      v = sa->iram[off & 0x7FF];
    } else if (off >= 0x2200 && off <= 0x23FF) {
      v = sa1_read_reg(sa, off);
    } else if (off >= 0x6000) {
      sa->waits++;
      u32 i = (u32)sa->r.bmap_block << 13 | (off & 0x1FFF);
      if (sa->r.bmap_bitmap) v = sa1_bitmap_read(sa, i);
      else v = has_bwram(sa) ? sa->bwram[bw_wrap(sa, i)] : sa->mdr;
    } else {
      v = sa->mdr; /* nothing answers: the ROM read gives open bus below $8000 */
    }
  } else if (bank >= 0x40 && bank <= 0x5F) {
    sa->waits++;
    v = has_bwram(sa) ? sa->bwram[bw_wrap(sa, a - 0x400000)] : sa->mdr;
  } else if (bank >= 0x60 && bank <= 0x6F) {
    sa->waits++;
    v = sa1_bitmap_read(sa, a - 0x600000);
  } else {
    if (both_rom(sa, a)) sa->waits++;
    v = sa1_rom_read(sa, bank, off, sa->mdr);
  }
  sa->mdr = v;
  return v;
}

void sa1_bus_write(void *ctx, u32 a, u8 v) {
  Sa1 *sa = (Sa1 *)ctx;
  a &= 0xFFFFFF;
  const u8 bank = (u8)(a >> 16);
  const u16 off = (u16)a;
  sa->mdr = v;
  if (low_bank(bank) && off < 0x8000) {
    if (off >= 0x2200 && off <= 0x23FF) {
      sa1_write_reg(sa, off, v);
    } else if (off < 0x0800 || (off >= 0x3000 && off < 0x3800)) {
      if (sa->r.ciwp >> (off >> 8 & 7) & 1) sa->iram[off & 0x7FF] = v;
    } else if (off >= 0x6000) {
      sa->waits++;
      u32 i = (u32)sa->r.bmap_block << 13 | (off & 0x1FFF);
      if (sa->r.bmap_bitmap) sa1_bitmap_write(sa, i, v);
      else bw_write(sa, i, v);
    }
    return;
  }
  if (bank >= 0x40 && bank <= 0x5F) {
    sa->waits++;
    bw_write(sa, a - 0x400000, v);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    sa->waits++;
    sa1_bitmap_write(sa, a - 0x600000, v);
  } else if (both_rom(sa, a)) {
    sa->waits++;
  }
}

// ---- [SECTION] run loop ----------------------------------------------------------------

static inline bool pc_watched(const Sa1 *sa, u32 pc) {
  for (u32 i = 0; i < sa->pc_watch_count; i++)
    if (sa->pc_watch[i] == pc) return true;
  return false;
}

static void call_pc_hook(Sa1 *sa, u32 pc) {
  Sa1PcHit hit;
  hit.address = pc;
  hit.clock = sa->clock;
  hit.iram = sa->iram;
  hit.bwram = sa->bwram;
  hit.iram_size = SA1_IRAM_SIZE;
  hit.bwram_size = sa->bwram_size;
  hit.x = sa->core->X;
  sa->pc_hook(sa->pc_hook_ctx, &hit);
}

void sa1_run(Sa1 *sa, u64 target) {
  if (!sa) return;
  Cpu65816 *c = sa->core;
  Sa1Regs *r = &sa->r;
  while (sa->clock < target) {
    // Held in reset or waiting: 2 master cycles an idle step, straight to the target.
    if (r->ccnt_reset | r->ccnt_wait) {
      u64 n = (target - sa->clock + 1) & ~1ull;
      sa->clock += n;
      sa1_timer_tick(sa, n);
      return;
    }
    // The NMI is taken once per request: the flag stays set until CIC clears it, and a
    // request taken again at every step would never let the handler run.
    const bool nmi_line = r->cie_nmi && r->nmi_sa1;
    if (nmi_line && !sa->nmi_line) c->nmi_pending = 1;
    sa->nmi_line = nmi_line;
    const bool irq = (r->cie_timer && r->timer_irq) || (r->cie_dma && r->dma_irq) || (r->cie_irq && r->irq_from_scpu);
    c->irq_pending = irq;
    sa->vector_kind = c->nmi_pending ? 1 : irq ? 2 : 0;

    // A stopped processor, or one waiting with nothing to wake it, idles to the target or
    // to the timer's next match, whichever comes first.
    if ((c->stopped || (c->waiting && !c->nmi_pending && !irq)) && !cost_sampling()) {
      u64 idle = (target - sa->clock + 1) / 2;
      if (r->cie_timer && !r->timer_irq && !c->stopped && (r->tmc_hen || r->tmc_ven)) {
        u64 d = (sa->timer_h >= timer_period(sa) || sa->timer_v >= timer_lines(sa)) ? 1 : timer_distance(sa);
        if (d != UINT64_MAX && (d + 1) / 2 < idle) idle = (d + 1) / 2;
      }
      sa->clock += idle * 2;
      sa1_timer_tick(sa, idle * 2);
      sa->steps += idle;
      sa->vector_kind = 0;
      continue;
    }

    sa->waits = 0;
    const u32 pc = (u32)c->PB << 16 | c->PC;
    if (sa->pc_hook) {
      bool ordinary = !c->stopped && (!c->waiting || (c->irq_pending && !c->nmi_pending)) && !c->nmi_pending &&
                      (c->I || !c->irq_pending);
      if (ordinary && pc_watched(sa, pc)) call_pc_hook(sa, pc);
    }
    const u8 mx = (u8)(c->x | c->m << 1), e = c->e;
    unsigned cyc = runOpcode(c);
    if (!cyc) cyc = 1;
    if (cost_sampling()) s_cost_fn(1, pc, mx, e, cyc);
    const u64 adv = ((u64)cyc + sa->waits) * 2;
    sa->clock += adv;
    timer_advance(sa, adv);
    sa->steps++;
    sa->vector_kind = 0;
  }
}
