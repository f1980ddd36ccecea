// SuperFX (GSU): the record, the console's register window, the GSU's bus with its costs,
// the instruction cache, the step and run loop, the state block, the instruction set with
// the plotting unit, and the run log, hooks, clone and widescreen replay around them.
//
// [SECTION] record, reset and free
// [SECTION] GSU bus and cost model
// [SECTION] console window
// [SECTION] step and run loop
// [SECTION] state block
// [SECTION] plotting unit
// [SECTION] instruction set
// [SECTION] run log
// [SECTION] hooks, clone and widescreen replay
#include "coprocessors/superfx.h"

#include "snapshot/state_stream.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- [SECTION] record, reset and free ---------------------------------------------------

static const u8 kZeroRom[1] = {0};
static const u8 kBitsPerPixel[4] = {2, 4, 4, 8};

// The largest power of two not above n, less one: the bus masks.
static u32 size_mask(u32 n) {
  if (!n) return 0;
  u32 p = 1;
  while (p <= n / 2) p <<= 1;
  return p - 1;
}

// The run state from R0 to the IRQ line: what reset clears and the state block carries.
static void clear_run_state(SuperFx *fx) {
  memset(&fx->r, 0, offsetof(SuperFx, irq) + sizeof fx->irq - offsetof(SuperFx, r));
  fx->vcr = 4;
  fx->pcache[0].offset = fx->pcache[1].offset = 0xFFFF;
  fx->pipe = 0x01; /* NOP */
  fx->next_pc = -1;
}

SuperFx *superfx_new(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size) {
  SuperFx *fx = (SuperFx *)calloc(1, sizeof *fx);
  if (!fx) return nullptr;
  // Without ROM the bus reads a zero byte; without RAM the GSU's RAM reads give 0 and its
  // writes are dropped (a mask of all ones over a null pointer would fault).
  fx->rom = rom && rom_size ? rom : kZeroRom;
  fx->rom_size = rom && rom_size ? rom_size : 1;
  fx->rom_mask = size_mask(fx->rom_size);
  fx->ram = ram && ram_size ? ram : nullptr;
  fx->ram_size = fx->ram ? ram_size : 0;
  fx->ram_mask = size_mask(fx->ram_size);
  if (!fx->ram) {
    static bool s_said;
    if (!s_said) {
      s_said = true;
      fprintf(stderr, "[superfx] the board gives the GSU no RAM: its RAM reads give 0 and its writes are dropped\n");
    }
  }
  clear_run_state(fx);
  return fx;
}

void superfx_reset(SuperFx *fx) {
  if (!fx) return;
  clear_run_state(fx);
  fx->clone_op = 0;
}

void superfx_free(SuperFx *fx) {
  if (!fx) return;
  free(fx->wide_colour);
  free(fx->wide_cover);
  free(fx->replay_ram);
  free(fx->replay_record);
  free(fx->snapshot);
  free(fx->snapshot_ram);
  free(fx->clone_ram);
  free(fx->clone);
  free(fx->hooks);
  free(fx);
}

// ---- [SECTION] GSU bus and cost model ----------------------------------------------------

// An access costs 5 master cycles at 21 MHz (CLSR 1) and 6 at 10.7 MHz; a cache hit 1 or 2.
static inline u32 access_cost(const SuperFx *fx) { return fx->clsr ? 5 : 6; }
static inline u32 hit_cost(const SuperFx *fx) { return fx->clsr ? 1 : 2; }

static inline u8 ram_get(const SuperFx *fx, u32 a) { return fx->ram ? fx->ram[a & fx->ram_mask] : 0; }
static inline void ram_put(SuperFx *fx, u32 a, u8 v) {
  if (fx->ram) fx->ram[a & fx->ram_mask] = v;
}

// The GSU's view of the cartridge by 24-bit address.
static inline u8 bus_read(const SuperFx *fx, u32 a) {
  u8 bank = (u8)(a >> 16);
  if (bank < 0x40) return fx->rom[((a >> 1 & 0x1F8000u) | (a & 0x7FFFu)) & fx->rom_mask];
  if (bank < 0x60) return fx->rom[a & fx->rom_mask];
  if (bank == 0x70 || bank == 0x71) return ram_get(fx, a);
  return 0;
}

static inline u32 ram_bus_address(const SuperFx *fx, u16 a) { return (u32)(0x70 + fx->rambr) << 16 | a; }

// Consumes n cycles: the pending ROM buffer load and RAM write count down by them and
// complete when they reach 0; the debt drops by n.
static inline void consume(SuperFx *fx, u32 n) {
  if (fx->rom_countdown) {
    fx->rom_countdown -= n < fx->rom_countdown ? n : fx->rom_countdown;
    if (!fx->rom_countdown) {
      fx->sfr &= (u16)~SFX_SFR_R;
      fx->rom_buffer = bus_read(fx, (u32)fx->rombr << 16 | fx->r[14]);
    }
  }
  if (fx->ram_countdown) {
    fx->ram_countdown -= n < fx->ram_countdown ? n : fx->ram_countdown;
    if (!fx->ram_countdown) ram_put(fx, ram_bus_address(fx, fx->ram_write_addr), fx->ram_write_value);
  }
  fx->debt -= n;
}

static inline void wait_rom(SuperFx *fx) {
  if (fx->rom_countdown) consume(fx, fx->rom_countdown);
}
static inline void wait_ram(SuperFx *fx) {
  if (fx->ram_countdown) consume(fx, fx->ram_countdown);
}

static inline void start_rom_load(SuperFx *fx) {
  fx->sfr |= SFX_SFR_R;
  fx->rom_countdown = access_cost(fx);
}

// Schedules a byte store in the RAM write buffer, after the one still pending.
static inline void ram_schedule(SuperFx *fx, u16 a, u8 v) {
  wait_ram(fx);
  fx->ram_write_addr = a;
  fx->ram_write_value = v;
  fx->ram_countdown = access_cost(fx);
}

static inline u8 ram_read_byte(SuperFx *fx, u16 a) {
  wait_ram(fx);
  return ram_get(fx, ram_bus_address(fx, a));
}

// A word: low byte at a, high byte at hi (a XOR 1, or a + 1 for LMS).
static inline u16 ram_read_word(SuperFx *fx, u16 a, u16 hi) {
  wait_ram(fx);
  fx->ram_addr = a;
  return (u16)(ram_get(fx, ram_bus_address(fx, a)) | ram_get(fx, ram_bus_address(fx, hi)) << 8);
}

static inline void ram_write_word(SuperFx *fx, u16 a, u16 v) {
  fx->ram_addr = a;
  ram_schedule(fx, a, (u8)v);
  ram_schedule(fx, (u16)(a ^ 1), (u8)(v >> 8));
}

static inline void invalidate_cache(SuperFx *fx) { memset(fx->line_valid, 0, sizeof fx->line_valid); }

// A fetch that misses: the line fill inside the cache window, else an access of its bus.
static u8 fetch_miss(SuperFx *fx, u16 a) {
  u16 d = (u16)(a - fx->cbr);
  if (d < 512) {
    u16 base = (u16)((fx->cbr + (d & 0xFFF0u)) & 0xFFF0u);
    u32 bank = (u32)fx->pbr << 16;
    for (u32 i = 0; i < 16; i++) {
      consume(fx, access_cost(fx));
      u16 at = (u16)(base + i);
      fx->cache[at & 0x1FFu] = bus_read(fx, bank | at);
    }
    fx->line_valid[(a & 0x1FFu) >> 4] = 1;
    return fx->cache[a & 0x1FFu];
  }
  if (fx->pbr > 0x5F) wait_ram(fx);
  else wait_rom(fx);
  consume(fx, access_cost(fx));
  return bus_read(fx, (u32)fx->pbr << 16 | a);
}

// The hit stays inline: it is most instruction fetches of a busy GSU.
static inline u8 fetch(SuperFx *fx, u16 a) {
  if ((u16)(a - fx->cbr) < 512 && fx->line_valid[(a & 0x1FFu) >> 4]) {
    consume(fx, hit_cost(fx));
    return fx->cache[a & 0x1FFu];
  }
  return fetch_miss(fx, a);
}

u8 superfx_cache_fetch(SuperFx *fx, u16 a) { return fetch(fx, a); }

// ---- [SECTION] console window ------------------------------------------------------------

static void run_log_open(SuperFx *fx);
static void clone_on_start(SuperFx *fx);
static void replay_arm(SuperFx *fx);

u8 superfx_read_reg(SuperFx *fx, u16 address) {
  if (!fx) return 0;
  u16 a = address & 0x3FF;
  if (a < 0x20) return (u8)(fx->r[a >> 1 & 15] >> ((a & 1) * 8));
  if (a >= 0x100 && a < 0x300) return fx->cache[((a - 0x100) + fx->cbr) & 0x1FF];
  switch (a) {
  case 0x30: return (u8)fx->sfr;
  case 0x31: {
    u8 v = (u8)(fx->sfr >> 8);
    fx->irq = 0;
    fx->sfr &= (u16)~SFX_SFR_IRQ;
    return v;
  }
  case 0x34: return fx->pbr;
  case 0x36: return fx->rombr;
  case 0x3B: return fx->vcr;
  case 0x3C: return fx->rambr;
  case 0x3E: return (u8)fx->cbr;
  case 0x3F: return (u8)(fx->cbr >> 8);
  default: return 0;
  }
}

void superfx_write_reg(SuperFx *fx, u16 address, u8 value) {
  if (!fx) return;
  u16 a = address & 0x3FF;
  if (a < 0x20) {
    u32 n = a >> 1 & 15;
    fx->r[n] = (a & 1) ? (u16)((fx->r[n] & 0x00FF) | value << 8) : (u16)((fx->r[n] & 0xFF00) | value);
    fx->written[n] = 1;
    if (n == 14) start_rom_load(fx);
    if (a == 0x1F) {
      fx->sfr |= SFX_SFR_G;
      run_log_open(fx);
      clone_on_start(fx);
      replay_arm(fx);
    }
    return;
  }
  if (a >= 0x100 && a < 0x300) {
    u32 i = ((a - 0x100) + fx->cbr) & 0x1FF;
    fx->cache[i] = value;
    if ((i & 0xF) == 0xF) fx->line_valid[i >> 4] = 1;
    return;
  }
  switch (a) {
  case 0x30: {
    bool was_running = fx->sfr & SFX_SFR_G;
    fx->sfr = (u16)((fx->sfr & 0xFF00) | value);
    if (was_running && !(fx->sfr & SFX_SFR_G)) {
      fx->cbr = 0;
      invalidate_cache(fx);
    }
    return;
  }
  case 0x31: fx->sfr = (u16)((fx->sfr & 0x00FF) | value << 8); return;
  case 0x33: fx->bramr = value & 1; return;
  case 0x34:
    fx->pbr = value & 0x7F;
    invalidate_cache(fx);
    return;
  case 0x37: fx->cfgr = value & 0xA0; return;
  case 0x38: fx->scbr = value; return;
  case 0x39: fx->clsr = value & 1; return;
  case 0x3A: fx->scmr = value & 0x3F; return;
  default: return;
  }
}

static inline bool running(const SuperFx *fx) { return fx->sfr & SFX_SFR_G; }

u8 superfx_read_ram(SuperFx *fx, u32 offset, u8 open_bus) {
  if (!fx || !fx->ram) return open_bus;
  if (running(fx) && (fx->scmr & 0x08)) return open_bus; /* RAN: the GSU owns the RAM */
  return fx->ram[offset & fx->ram_mask];
}

void superfx_write_ram(SuperFx *fx, u32 offset, u8 value) {
  if (fx && fx->ram) fx->ram[offset & fx->ram_mask] = value;
}

u8 superfx_read_rom(SuperFx *fx, u32 offset, u8 open_bus) {
  // RON: while the GSU owns the ROM the console reads a fixed pattern; its vectors at
  // $FFE0-$FFEF then read $0100, $0104, $0108 and $010C, handlers the game keeps in work RAM.
  static const u8 kVectorPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  if (!fx) return open_bus;
  if (running(fx) && (fx->scmr & 0x10)) return kVectorPattern[offset & 15];
  return fx->rom[offset & fx->rom_mask];
}

// ---- [SECTION] step and run loop ---------------------------------------------------------

static bool run_hooks(SuperFx *fx);
static inline void exec_op(SuperFx *fx, u8 op);

// The step of a running GSU: hooks, the pipeline, the opcode, the R14 and R15 rules.
static inline void step_running(SuperFx *fx) {
  if (fx->hook_count && run_hooks(fx)) return;
  u8 op = fx->pipe;
  fx->next_pc = (i32)((u32)fx->pbr << 16 | fx->r[15]);
  fx->pipe = fetch(fx, fx->r[15]);
  fx->written[15] = 0;
  exec_op(fx, op);
  if (fx->written[14]) {
    fx->written[14] = 0;
    start_rom_load(fx);
  }
  if (!fx->written[15]) fx->r[15]++;
  fx->written[15] = 0;
}

void superfx_step(SuperFx *fx) {
  if (running(fx)) step_running(fx);
  else consume(fx, 6);
}

void superfx_run(SuperFx *fx, u64 target) {
  if (!fx) return;
  u64 old = fx->master_clock;
  fx->master_clock = target;
  if (target < old) {
    fx->debt = 0;
    return;
  }
  fx->debt += (i64)(target - old);
  u32 steps = 0;
  while (fx->debt >= 6 && steps < SFX_RUN_STEP_LIMIT) {
    if (!running(fx)) {
      // An idle GSU burns 6 cycles a step: pay every such step at once. The countdowns
      // drop by min(cycles, countdown) either way, so the end state is the same.
      i64 idle = (fx->debt - 6) / 6 + 1;
      if (idle > (i64)SFX_RUN_STEP_LIMIT - steps) idle = (i64)SFX_RUN_STEP_LIMIT - steps;
      consume(fx, (u32)(idle * 6));
      steps += (u32)idle;
      continue;
    }
    step_running(fx);
    steps++;
    if (fx->clone_run_pending) superfx_run_clone(fx);
    if (fx->replay_pending) {
      fx->replay_pending = 0;
      if (fx->wide_colour) memset(fx->wide_colour, 0, SFX_WIDE_BUFFER_SIZE);
      if (fx->wide_cover) memset(fx->wide_cover, 0, SFX_WIDE_BUFFER_SIZE);
      fx->replay_result = superfx_widescreen_replay(fx);
    }
  }
}

// ---- [SECTION] state block ---------------------------------------------------------------

// A loaded debt beyond one master second either way is a clock discontinuity, not work.
static const i64 kDebtBound = 21477272;

static void put16(u8 *p, u16 v) { p[0] = (u8)v, p[1] = (u8)(v >> 8); }
static u16 get16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static void put_n(u8 *p, u64 v, int n) {
  for (int i = 0; i < n; i++) p[i] = (u8)(v >> (8 * i));
}
static u64 get_n(const u8 *p, int n) {
  u64 v = 0;
  for (int i = 0; i < n; i++) v |= (u64)p[i] << (8 * i);
  return v;
}

static void put_pcache(u8 *p, const SuperFxPixelCache *c) {
  put16(p, c->offset);
  p[2] = c->mask;
  memcpy(p + 3, c->colour, 8);
}

static void get_pcache(const u8 *p, SuperFxPixelCache *c) {
  u16 off = get16(p);
  c->offset = off == 0xFFFF ? off : (u16)(off & 0x1FFF);
  c->mask = p[2];
  memcpy(c->colour, p + 3, 8);
}

// Byte positions in the block.
enum {
  BLK_SFR = 64, BLK_PBR = 66, BLK_CBR = 70, BLK_SCBR = 72, BLK_PIPE = 80, BLK_RAMADDR = 82, BLK_SREG = 84,
  BLK_ROMCD = 88, BLK_ROMBUF = 92, BLK_RAMCD = 96, BLK_RAMWA = 100, BLK_RAMWV = 102, BLK_CACHE = 103,
  BLK_LINES = 615, BLK_PC0 = 648, BLK_PC1 = 660, BLK_CLOCK = 672, BLK_DEBT = 680, BLK_IRQ = 688,
};
static_assert(BLK_IRQ + 8 == SFX_STATE_BLOCK_SIZE, "the state block is 696 bytes");

static void pack_block(const SuperFx *fx, u8 *b) {
  memset(b, 0, SFX_STATE_BLOCK_SIZE);
  for (int i = 0; i < 16; i++) {
    put16(b + i * 4, fx->r[i]);
    b[i * 4 + 2] = fx->written[i];
  }
  put16(b + BLK_SFR, fx->sfr);
  b[BLK_PBR] = fx->pbr, b[BLK_PBR + 1] = fx->rombr, b[BLK_PBR + 2] = fx->rambr;
  put16(b + BLK_CBR, fx->cbr);
  const u8 regs[8] = {fx->scbr, fx->scmr, fx->colr, fx->por, fx->bramr, fx->vcr, fx->cfgr, fx->clsr};
  memcpy(b + BLK_SCBR, regs, 8);
  b[BLK_PIPE] = fx->pipe;
  put16(b + BLK_RAMADDR, fx->ram_addr);
  b[BLK_SREG] = fx->sreg, b[BLK_SREG + 1] = fx->dreg;
  put_n(b + BLK_ROMCD, fx->rom_countdown, 4);
  b[BLK_ROMBUF] = fx->rom_buffer;
  put_n(b + BLK_RAMCD, fx->ram_countdown, 4);
  put16(b + BLK_RAMWA, fx->ram_write_addr);
  b[BLK_RAMWV] = fx->ram_write_value;
  memcpy(b + BLK_CACHE, fx->cache, 512);
  memcpy(b + BLK_LINES, fx->line_valid, 32);
  put_pcache(b + BLK_PC0, &fx->pcache[0]);
  put_pcache(b + BLK_PC1, &fx->pcache[1]);
  put_n(b + BLK_CLOCK, fx->master_clock, 8);
  put_n(b + BLK_DEBT, (u64)fx->debt, 8);
  b[BLK_IRQ] = fx->irq;
}

// Loads a block from outside: register numbers, banks and modes are masked to their
// widths, the countdowns to an access, a far debt to none.
static void unpack_block(SuperFx *fx, const u8 *b) {
  for (int i = 0; i < 16; i++) {
    fx->r[i] = get16(b + i * 4);
    fx->written[i] = b[i * 4 + 2] ? 1 : 0;
  }
  fx->sfr = get16(b + BLK_SFR);
  fx->pbr = b[BLK_PBR] & 0x7F, fx->rombr = b[BLK_PBR + 1] & 0x7F, fx->rambr = b[BLK_PBR + 2] & 1;
  fx->cbr = get16(b + BLK_CBR) & 0xFFF0;
  const u8 *g = b + BLK_SCBR;
  fx->scbr = g[0], fx->scmr = g[1] & 0x3F, fx->colr = g[2], fx->por = g[3] & 0x1F;
  fx->bramr = g[4] & 1, fx->vcr = g[5], fx->cfgr = g[6] & 0xA0, fx->clsr = g[7] & 1;
  fx->pipe = b[BLK_PIPE];
  fx->ram_addr = get16(b + BLK_RAMADDR);
  fx->sreg = b[BLK_SREG] & 15, fx->dreg = b[BLK_SREG + 1] & 15;
  u32 rom_cd = (u32)get_n(b + BLK_ROMCD, 4), ram_cd = (u32)get_n(b + BLK_RAMCD, 4);
  fx->rom_countdown = rom_cd > 6 ? 6 : rom_cd;
  fx->rom_buffer = b[BLK_ROMBUF];
  fx->ram_countdown = ram_cd > 6 ? 6 : ram_cd;
  fx->ram_write_addr = get16(b + BLK_RAMWA);
  fx->ram_write_value = b[BLK_RAMWV];
  memcpy(fx->cache, b + BLK_CACHE, 512);
  for (int i = 0; i < 32; i++) fx->line_valid[i] = b[BLK_LINES + i] ? 1 : 0;
  get_pcache(b + BLK_PC0, &fx->pcache[0]);
  get_pcache(b + BLK_PC1, &fx->pcache[1]);
  fx->master_clock = get_n(b + BLK_CLOCK, 8);
  i64 debt = (i64)get_n(b + BLK_DEBT, 8);
  fx->debt = (debt > kDebtBound || debt < -kDebtBound) ? 0 : debt;
  fx->irq = b[BLK_IRQ] ? 1 : 0;
}

void superfx_saveload(SuperFx *fx, StateStream *s) {
  u8 before[SFX_STATE_BLOCK_SIZE], b[SFX_STATE_BLOCK_SIZE];
  pack_block(fx, before);
  memcpy(b, before, sizeof b);
  state_xfer(s, b, sizeof b);
  if (s->write || s->error || !memcmp(before, b, sizeof b)) return;
  unpack_block(fx, b);
  fx->next_pc = running(fx) ? (i32)((u32)fx->pbr << 16 | (u16)(fx->r[15] - 1)) : -1;
  fx->hook_redirect = 0;
}

// ---- [SECTION] plotting unit -------------------------------------------------------------

static inline u32 bits_per_pixel(const SuperFx *fx) { return kBitsPerPixel[fx->scmr & 3]; }

u32 superfx_plot_address(const SuperFx *fx, u8 x, u8 y) {
  u32 h = (fx->scmr >> 5 & 1) * 2 + (fx->scmr >> 2 & 1);
  u32 cn;
  if ((fx->por & 0x10) || h == 3) {
    cn = (u32)(y & 0x80) << 2 | (u32)(x & 0x80) << 1 | (u32)(y & 0x78) << 1 | (u32)(x & 0x78) >> 3;
  } else {
    static const u32 kColumn[3] = {16, 20, 24}; /* characters a column: 128, 160, 192 lines */
    cn = (u32)(x >> 3) * kColumn[h] + (y >> 3);
  }
  return 0x700000u + fx->scbr * 1024u + cn * bits_per_pixel(fx) * 8 + (u32)(y & 7) * 2;
}

static inline u32 plane_address(u32 row, u32 i) { return row + (i >> 1) * 16 + (i & 1); }
static inline bool in_ram_banks(u32 a) { return (a >> 16) == 0x70 || (a >> 16) == 0x71; }

void superfx_pixel_cache_flush(SuperFx *fx, SuperFxPixelCache *pc) {
  if (!pc->mask) return;
  u32 row = superfx_plot_address(fx, (u8)((pc->offset & 31) * 8), (u8)(pc->offset >> 5));
  u32 bpp = bits_per_pixel(fx);
  for (u32 i = 0; i < bpp; i++) {
    u8 v = 0;
    for (u32 p = 0; p < 8; p++) v |= (u8)((pc->colour[p] >> i & 1) << p);
    u32 a = plane_address(row, i);
    if (pc->mask != 0xFF) {
      consume(fx, access_cost(fx));
      v = (u8)((v & pc->mask) | (bus_read(fx, a) & ~pc->mask));
    }
    consume(fx, access_cost(fx));
    if (in_ram_banks(a)) ram_put(fx, a, v);
  }
  pc->mask = 0;
}

// The transparency test: colour 0 of the depth plots nothing unless POR bit 0 is set.
static inline bool transparent(const SuperFx *fx) {
  if (fx->por & 0x01) return false;
  if ((fx->scmr & 3) == 3) return ((fx->por & 0x08) ? (fx->colr & 0x0F) : fx->colr) == 0;
  return (fx->colr & 0x0F) == 0;
}

// The dithered colour: with POR bit 1 outside 8-bit mode the nibble alternates by parity.
static inline u8 plot_colour(const SuperFx *fx, u32 parity) {
  if ((fx->por & 0x02) && (fx->scmr & 3) != 3) return (parity & 1) ? fx->colr >> 4 : fx->colr & 0x0F;
  return fx->colr;
}

static void plot_wide(SuperFx *fx) {
  u32 x = fx->r[1], y = fx->r[2] & 0xFF;
  if (x < fx->wide_width && y < fx->wide_height && !transparent(fx)) {
    u8 c = plot_colour(fx, x ^ y ^ (fx->side_margin & 0xFF));
    fx->wide_colour[y * fx->wide_width + x] = c;
    fx->wide_cover[y * fx->wide_width + x] = c != 0;
  }
}

static void plot(SuperFx *fx) {
  if (fx->in_replay) {
    plot_wide(fx);
    return;
  }
  if (transparent(fx)) return;
  u8 x = (u8)fx->r[1], y = (u8)fx->r[2];
  u8 c = plot_colour(fx, (u32)(x ^ y));
  u16 offset = (u16)(((u32)y << 5) + (x >> 3)) & 0x1FFF;
  SuperFxPixelCache *p = &fx->pcache[0], *s = &fx->pcache[1];
  if (offset != p->offset) {
    superfx_pixel_cache_flush(fx, s);
    *s = *p;
    p->mask = 0;
    p->offset = offset;
  }
  u32 bit = 7 - (x & 7);
  p->colour[bit] = c;
  p->mask |= (u8)(1u << bit);
  if (p->mask == 0xFF) {
    superfx_pixel_cache_flush(fx, s);
    *s = *p;
    p->mask = 0;
  }
}

// The pixel at (x, y) from the bit planes in RAM, each plane read costing an access.
static u8 read_pixel(SuperFx *fx, u8 x, u8 y) {
  u32 row = superfx_plot_address(fx, x, y);
  u32 bpp = bits_per_pixel(fx);
  u32 bit = 7 - (x & 7);
  u8 v = 0;
  for (u32 i = 0; i < bpp; i++) {
    consume(fx, access_cost(fx));
    v |= (u8)((bus_read(fx, plane_address(row, i)) >> bit & 1) << i);
  }
  return v;
}

static u8 rpix(SuperFx *fx) {
  if (fx->in_replay) {
    u32 x = fx->r[1], y = fx->r[2] & 0xFF;
    return (x < fx->wide_width && y < fx->wide_height) ? fx->wide_colour[y * fx->wide_width + x] : 0;
  }
  superfx_pixel_cache_flush(fx, &fx->pcache[1]);
  superfx_pixel_cache_flush(fx, &fx->pcache[0]);
  return read_pixel(fx, (u8)fx->r[1], (u8)fx->r[2]);
}

// ---- [SECTION] instruction set -----------------------------------------------------------

static void run_log_close(SuperFx *fx);

static inline void set_reg(SuperFx *fx, u32 n, u16 v) {
  fx->r[n] = v;
  fx->written[n] = 1;
}
static inline void set_flag(SuperFx *fx, u16 bit, bool on) { fx->sfr = on ? (u16)(fx->sfr | bit) : (u16)(fx->sfr & ~bit); }
static inline void set_sz(SuperFx *fx, u16 v) {
  set_flag(fx, SFX_SFR_S, v & 0x8000);
  set_flag(fx, SFX_SFR_Z, v == 0);
}
static inline void finish(SuperFx *fx) {
  fx->sfr &= (u16)~(SFX_SFR_ALT1 | SFX_SFR_ALT2 | SFX_SFR_B);
  fx->sreg = fx->dreg = 0;
}
// The operand byte after the opcode: R15 moves past it and the pipeline refills.
static inline u8 fetch_operand(SuperFx *fx) {
  u8 b = fx->pipe;
  fx->r[15]++;
  fx->pipe = fetch(fx, fx->r[15]);
  return b;
}
static inline u8 colour_of(const SuperFx *fx, u8 b) {
  if (fx->por & 0x04) return (u8)((fx->colr & 0xF0) | (b >> 4));
  if (fx->por & 0x08) return (u8)((fx->colr & 0xF0) | (b & 0x0F));
  return b;
}
static inline bool flag(const SuperFx *fx, u16 bit) { return fx->sfr & bit; }

static bool branch_taken(const SuperFx *fx, u8 op) {
  bool s = flag(fx, SFX_SFR_S), ov = flag(fx, SFX_SFR_OV);
  switch (op) {
  case 0x05: return true;
  case 0x06: return s == ov;
  case 0x07: return s != ov;
  case 0x08: return !flag(fx, SFX_SFR_Z);
  case 0x09: return flag(fx, SFX_SFR_Z);
  case 0x0A: return !s;
  case 0x0B: return s;
  case 0x0C: return !flag(fx, SFX_SFR_CY);
  case 0x0D: return flag(fx, SFX_SFR_CY);
  case 0x0E: return !ov;
  default: return ov; /* $0F BVS */
  }
}

static void add(SuperFx *fx, u16 operand, u32 carry, bool store) {
  u16 s = fx->r[fx->sreg];
  u32 r = (u32)s + operand + carry;
  set_flag(fx, SFX_SFR_OV, ~(s ^ operand) & (operand ^ r) & 0x8000);
  set_flag(fx, SFX_SFR_CY, r > 0xFFFF);
  set_sz(fx, (u16)r);
  if (store) set_reg(fx, fx->dreg, (u16)r);
}

static void sub(SuperFx *fx, u16 operand, u32 borrow, bool store) {
  u16 s = fx->r[fx->sreg];
  i32 r = (i32)s - operand - (i32)borrow;
  set_flag(fx, SFX_SFR_OV, (s ^ operand) & (s ^ (u32)r) & 0x8000);
  set_flag(fx, SFX_SFR_CY, r >= 0);
  set_sz(fx, (u16)r);
  if (store) set_reg(fx, fx->dreg, (u16)r);
}

// A result into Dreg with S and Z.
static inline void result_sz(SuperFx *fx, u16 v) {
  set_reg(fx, fx->dreg, v);
  set_sz(fx, v);
}

static void multiply_cost(SuperFx *fx, bool fractional) {
  u32 n = fractional ? ((fx->cfgr & 0x20) ? 3 : 7) : ((fx->cfgr & 0x20) ? 0 : 1);
  if (n) consume(fx, fx->clsr ? n : n * 2);
}

static inline void exec_op(SuperFx *fx, u8 op) {
  const u32 alt = fx->sfr >> 8 & 3;
  const u32 n = op & 15;
  const u16 sr = fx->r[fx->sreg];
  switch (op) {
  case 0x00: /* STOP */
    if (!(fx->cfgr & 0x80)) {
      fx->irq = 1;
      fx->sfr |= SFX_SFR_IRQ;
    }
    run_log_close(fx);
    if (fx->clone && fx->clone_op) {
      fx->clone_op = 0;
      fx->clone_run_pending = 1;
    }
    if (fx->snapshot_pending) {
      fx->snapshot_pending = 0;
      fx->replay_pending = 1;
    }
    fx->pipe = 0x01;
    fx->sfr &= (u16)~SFX_SFR_G;
    fx->next_pc = -1;
    break;
  case 0x01: break; /* NOP */
  case 0x02:        /* CACHE */
    if ((fx->r[15] & 0xFFF0) != fx->cbr) {
      fx->cbr = fx->r[15] & 0xFFF0;
      invalidate_cache(fx);
    }
    break;
  case 0x03: /* LSR */
    set_flag(fx, SFX_SFR_CY, sr & 1);
    result_sz(fx, sr >> 1);
    break;
  case 0x04: /* ROL */
    result_sz(fx, (u16)(sr << 1 | flag(fx, SFX_SFR_CY)));
    set_flag(fx, SFX_SFR_CY, sr & 0x8000);
    break;
  case 0x05 ... 0x0F: { /* branches: prefixes survive them */
    i8 disp = (i8)fetch_operand(fx);
    if (branch_taken(fx, op)) set_reg(fx, 15, (u16)(fx->r[15] + disp));
    return;
  }
  case 0x10 ... 0x1F: /* TO Rn, MOVE Rn when B */
    if (!flag(fx, SFX_SFR_B)) {
      fx->dreg = (u8)n;
      return;
    }
    set_reg(fx, n, sr);
    break;
  case 0x20 ... 0x2F: /* WITH Rn */
    fx->sreg = fx->dreg = (u8)n;
    fx->sfr |= SFX_SFR_B;
    return;
  case 0x30 ... 0x3B: /* STW (Rn), STB (Rn) */
    if (alt & 1) ram_schedule(fx, fx->r[n], (u8)sr);
    else ram_write_word(fx, fx->r[n], sr);
    break;
  case 0x3C: { /* LOOP */
    u16 v = (u16)(fx->r[12] - 1);
    set_reg(fx, 12, v);
    set_sz(fx, v);
    if (v) set_reg(fx, 15, fx->r[13]);
    break;
  }
  case 0x3D ... 0x3F: /* ALT1, ALT2, ALT3 */
    fx->sfr &= (u16)~SFX_SFR_B;
    fx->sfr |= (u16)(((op - 0x3C) & 3) << 8);
    return;
  case 0x40 ... 0x4B: /* LDW (Rn), LDB (Rn) */
    if (alt & 1) set_reg(fx, fx->dreg, ram_read_byte(fx, fx->r[n]));
    else set_reg(fx, fx->dreg, ram_read_word(fx, fx->r[n], (u16)(fx->r[n] ^ 1)));
    break;
  case 0x4C: /* PLOT, RPIX */
    if (alt & 1) {
      u8 v = rpix(fx);
      set_reg(fx, fx->dreg, v);
      set_flag(fx, SFX_SFR_S, false);
      set_flag(fx, SFX_SFR_Z, v == 0);
    } else {
      plot(fx);
      set_reg(fx, 1, (u16)(fx->r[1] + 1));
    }
    break;
  case 0x4D: result_sz(fx, (u16)(sr >> 8 | sr << 8)); break; /* SWAP */
  case 0x4E:                                                 /* COLOR, CMODE */
    if (alt & 1) fx->por = sr & 0x1F;
    else fx->colr = colour_of(fx, (u8)sr);
    break;
  case 0x4F: result_sz(fx, (u16)~sr); break; /* NOT */
  case 0x50 ... 0x5F:                        /* ADD, ADC, ADD #n, ADC #n */
    add(fx, (alt & 2) ? (u16)n : fx->r[n], (alt & 1) ? flag(fx, SFX_SFR_CY) : 0, true);
    break;
  case 0x60 ... 0x6F: /* SUB, SBC, SUB #n, CMP */
    sub(fx, alt == 2 ? (u16)n : fx->r[n], (alt == 1 && !flag(fx, SFX_SFR_CY)) ? 1 : 0, alt != 3);
    break;
  case 0x70: { /* MERGE */
    u16 v = (u16)((fx->r[7] & 0xFF00) | fx->r[8] >> 8);
    set_reg(fx, fx->dreg, v);
    set_flag(fx, SFX_SFR_OV, v & 0xC0C0);
    set_flag(fx, SFX_SFR_S, v & 0x8080);
    set_flag(fx, SFX_SFR_CY, v & 0xE0E0);
    set_flag(fx, SFX_SFR_Z, v & 0xF0F0);
    break;
  }
  case 0x71 ... 0x7F: { /* AND, BIC, AND #n, BIC #n */
    u16 v = (alt & 2) ? (u16)n : fx->r[n];
    result_sz(fx, (alt & 1) ? (u16)(sr & ~v) : (u16)(sr & v));
    break;
  }
  case 0x80 ... 0x8F: { /* MULT, UMULT, MULT #n, UMULT #n */
    u8 v = (alt & 2) ? (u8)n : (u8)fx->r[n];
    u16 p = (alt & 1) ? (u16)((u8)sr * v) : (u16)((i8)(u8)sr * (i8)v);
    result_sz(fx, p);
    multiply_cost(fx, false);
    break;
  }
  case 0x90: ram_write_word(fx, fx->ram_addr, sr); break;           /* SBK */
  case 0x91 ... 0x94: set_reg(fx, 11, (u16)(fx->r[15] + n)); break; /* LINK #n */
  case 0x95: result_sz(fx, (u16)(i16)(i8)(u8)sr); break;            /* SEX */
  case 0x96:                                                        /* ASR, DIV2 */
    set_flag(fx, SFX_SFR_CY, sr & 1);
    result_sz(fx, ((alt & 1) && sr == 0xFFFF) ? 0 : (u16)((i16)sr >> 1));
    break;
  case 0x97: { /* ROR */
    u16 v = (u16)(flag(fx, SFX_SFR_CY) << 15 | sr >> 1);
    set_reg(fx, fx->dreg, v);
    set_flag(fx, SFX_SFR_S, flag(fx, SFX_SFR_CY));
    set_flag(fx, SFX_SFR_Z, v == 0);
    set_flag(fx, SFX_SFR_CY, sr & 1);
    break;
  }
  case 0x98 ... 0x9D: /* JMP Rn, LJMP Rn */
    if (alt & 1) {
      fx->pbr = fx->r[n] & 0x7F;
      set_reg(fx, 15, sr);
      fx->cbr = sr & 0xFFF0;
      invalidate_cache(fx);
    } else {
      set_reg(fx, 15, fx->r[n]);
    }
    break;
  case 0x9E: { /* LOB */
    u16 v = sr & 0xFF;
    set_reg(fx, fx->dreg, v);
    set_flag(fx, SFX_SFR_S, v & 0x80);
    set_flag(fx, SFX_SFR_Z, v == 0);
    break;
  }
  case 0x9F: { /* FMULT, LMULT */
    i32 p = (i32)(i16)sr * (i32)(i16)fx->r[6];
    if (alt & 1) set_reg(fx, 4, (u16)p);
    u16 hi = (u16)((u32)p >> 16);
    set_reg(fx, fx->dreg, hi);
    set_flag(fx, SFX_SFR_S, p < 0);
    set_flag(fx, SFX_SFR_Z, hi == 0);
    set_flag(fx, SFX_SFR_CY, (u32)p & 0x8000);
    multiply_cost(fx, true);
    break;
  }
  case 0xA0 ... 0xAF: { /* IBT Rn,#pp; LMS Rn,(yy); SMS (yy),Rn */
    u8 b = fetch_operand(fx);
    if (alt == 0) {
      set_reg(fx, n, (u16)(i16)(i8)b);
    } else {
      u16 a = (u16)(b * 2);
      if (alt == 2) ram_write_word(fx, a, fx->r[n]);
      else set_reg(fx, n, ram_read_word(fx, a, (u16)(a + 1)));
    }
    break;
  }
  case 0xB0 ... 0xBF: /* FROM Rn, MOVES Rn when B */
    if (!flag(fx, SFX_SFR_B)) {
      fx->sreg = (u8)n;
      return;
    } else {
      u16 v = fx->r[n];
      set_reg(fx, fx->dreg, v);
      set_flag(fx, SFX_SFR_OV, v & 0x80);
      set_sz(fx, v);
    }
    break;
  case 0xC0: { /* HIB */
    u16 v = sr >> 8;
    set_reg(fx, fx->dreg, v);
    set_flag(fx, SFX_SFR_S, v & 0x80);
    set_flag(fx, SFX_SFR_Z, v == 0);
    break;
  }
  case 0xC1 ... 0xCF: { /* OR, XOR, OR #n, XOR #n */
    u16 v = (alt & 2) ? (u16)n : fx->r[n];
    result_sz(fx, (alt & 1) ? (u16)(sr ^ v) : (u16)(sr | v));
    break;
  }
  case 0xD0 ... 0xDE: { /* INC Rn */
    u16 v = (u16)(fx->r[n] + 1);
    set_reg(fx, n, v);
    set_sz(fx, v);
    break;
  }
  case 0xDF: /* GETC, RAMB, ROMB */
    if (alt == 2) {
      wait_ram(fx);
      fx->rambr = sr & 1;
    } else if (alt == 3) {
      wait_rom(fx);
      fx->rombr = sr & 0x7F;
    } else {
      wait_rom(fx);
      fx->colr = colour_of(fx, fx->rom_buffer);
    }
    break;
  case 0xE0 ... 0xEE: { /* DEC Rn */
    u16 v = (u16)(fx->r[n] - 1);
    set_reg(fx, n, v);
    set_sz(fx, v);
    break;
  }
  case 0xEF: { /* GETB, GETBH, GETBL, GETBS */
    wait_rom(fx);
    u8 b = fx->rom_buffer;
    static const u16 kKeep[4] = {0, 0x00FF, 0xFF00, 0};
    u16 v = alt == 1 ? (u16)(b << 8) : alt == 3 ? (u16)(i16)(i8)b : b;
    set_reg(fx, fx->dreg, (u16)(v | (sr & kKeep[alt])));
    break;
  }
  case 0xF0 ... 0xFF: { /* IWT Rn,#xxxx; LM Rn,(xxxx); SM (xxxx),Rn */
    u8 lo = fetch_operand(fx);
    u16 v = (u16)(lo | fetch_operand(fx) << 8);
    if (alt == 0) set_reg(fx, n, v);
    else if (alt == 2) ram_write_word(fx, v, fx->r[n]);
    else set_reg(fx, n, ram_read_word(fx, v, (u16)(v ^ 1)));
    break;
  }
  }
  finish(fx);
}

void superfx_exec(SuperFx *fx, u8 op) { exec_op(fx, op); }

// ---- [SECTION] run log -------------------------------------------------------------------

// The process-wide ring of started GSU programs, shared by every GSU instance (owned here).
static SuperFxRunLogEntry g_superfx_run_log[SFX_RUN_LOG_SIZE];
static u32 g_superfx_run_log_count;
static const SuperFx *g_superfx_run_log_owner;

static void run_log_open(SuperFx *fx) {
  SuperFxRunLogEntry *e = &g_superfx_run_log[g_superfx_run_log_count & (SFX_RUN_LOG_SIZE - 1)];
  e->start = fx->master_clock;
  e->stop = 0;
  e->address = (u32)fx->pbr << 16 | fx->r[15];
  g_superfx_run_log_count++;
  g_superfx_run_log_owner = fx;
}

// STOP closes the newest entry when this GSU opened it and it is still open: the stop
// time is the master cycle the STOP executed at inside the catch-up.
static void run_log_close(SuperFx *fx) {
  if (!g_superfx_run_log_count || g_superfx_run_log_owner != fx) return;
  SuperFxRunLogEntry *e = &g_superfx_run_log[(g_superfx_run_log_count - 1) & (SFX_RUN_LOG_SIZE - 1)];
  if (e->stop) return;
  e->stop = fx->debt > 0 ? fx->master_clock - (u64)fx->debt : fx->master_clock;
}

int superfx_get_run_log(SuperFxRunLogEntry *out, int n) {
  if (!out || n <= 0) return 0;
  u32 have = g_superfx_run_log_count < (u32)SFX_RUN_LOG_SIZE ? g_superfx_run_log_count : (u32)SFX_RUN_LOG_SIZE;
  u32 k = (u32)n < have ? (u32)n : have;
  u32 first = g_superfx_run_log_count - k;
  for (u32 i = 0; i < k; i++) out[i] = g_superfx_run_log[(first + i) & (SFX_RUN_LOG_SIZE - 1)];
  return (int)k;
}

u32 superfx_run_log_count(void) { return g_superfx_run_log_count; }

// ---- [SECTION] hooks, clone and widescreen replay ----------------------------------------

bool superfx_add_hook(SuperFx *fx, u32 address, SuperFxHookFn fn, void *ctx) {
  if (!fx || !fn) return false;
  if (fx->hook_count == fx->hook_capacity) {
    if (fx->hook_capacity >= 0x8000) return false;
    u16 cap = fx->hook_capacity ? (u16)(fx->hook_capacity * 2) : 8;
    SuperFxHook *h = (SuperFxHook *)realloc(fx->hooks, cap * sizeof *h);
    if (!h) return false;
    fx->hooks = h;
    fx->hook_capacity = cap;
  }
  fx->hooks[fx->hook_count++] = SuperFxHook{address & 0xFFFFFF, fn, ctx};
  return true;
}

// The first hook on the next program address runs; true when it redirected the GSU,
// which then ends the step without executing the hooked instruction.
static bool run_hooks(SuperFx *fx) {
  if (fx->next_pc < 0) return false;
  for (u32 i = 0; i < fx->hook_count; i++) {
    const SuperFxHook *h = &fx->hooks[i];
    if (h->address != (u32)fx->next_pc) continue;
    h->fn(fx, h->address, h->ctx);
    if (!fx->hook_redirect) return false;
    fx->hook_redirect = 0;
    u16 to = fx->hook_redirect_addr;
    fx->next_pc = (i32)((u32)fx->pbr << 16 | to);
    fx->pipe = fetch(fx, to);
    fx->r[15] = (u16)(to + 1);
    return true;
  }
  return false;
}

// A copy of fx that runs on its own RAM and owns nothing.
static void detach_copy(SuperFx *dst, const SuperFx *src, u8 *ram) {
  memcpy(dst, src, sizeof *dst);
  dst->ram = ram;
  dst->hooks = nullptr;
  dst->hook_count = dst->hook_capacity = 0;
  dst->hook_redirect = 0;
  dst->replay_mode = 0;
  dst->wide_colour = dst->wide_cover = dst->replay_ram = dst->snapshot_ram = nullptr;
  dst->replay_record = dst->snapshot = nullptr;
  dst->snapshot_pending = dst->replay_pending = dst->in_replay = 0;
  dst->clone = nullptr;
  dst->clone_ram = nullptr;
  dst->clone_op = dst->clone_run_pending = 0;
  dst->clone_start = nullptr;
  dst->clone_done = nullptr;
}

bool superfx_attach_clone(SuperFx *fx, u8 bank, u16 addr, SuperFxCloneStartFn start, SuperFxCloneDoneFn done,
                          void *ctx) {
  if (!fx || !fx->ram || fx->clone) return false;
  fx->clone = (SuperFx *)calloc(1, sizeof *fx->clone);
  fx->clone_ram = (u8 *)calloc(1, fx->ram_size);
  if (!fx->clone || !fx->clone_ram) {
    free(fx->clone), free(fx->clone_ram);
    fx->clone = nullptr, fx->clone_ram = nullptr;
    return false;
  }
  fx->replay_mode = 2;
  fx->clone_bank = bank & 0x7F, fx->clone_addr = addr;
  fx->clone_start = start, fx->clone_done = done, fx->clone_ctx = ctx;
  fx->clone_op = fx->clone_run_pending = 0;
  return true;
}

static void clone_on_start(SuperFx *fx) {
  if (!fx->clone || !fx->clone_start || fx->pbr != fx->clone_bank || fx->r[15] != fx->clone_addr) return;
  memcpy(fx->clone_ram, fx->ram, fx->ram_size);
  detach_copy(fx->clone, fx, fx->clone_ram);
  fx->clone_op = fx->clone_start(fx->clone_ctx, fx, fx->clone_ram);
  fx->clone_run_pending = 0;
}

void superfx_run_clone(SuperFx *fx) {
  if (!fx || !fx->clone) return;
  fx->clone_run_pending = 0;
  SuperFx *c = fx->clone;
  for (u32 i = 0; i < SFX_REPLAY_STEP_LIMIT && running(c); i++) superfx_step(c);
  if (fx->clone_done) fx->clone_done(fx->clone_ctx, running(c) ? nullptr : c);
}

bool superfx_configure_replay(SuperFx *fx, u8 bank, u16 addr, u16 margin, u8 height, u16 left_off, u16 right_off,
                              const u16 *clear, u8 clear_count) {
  if (!fx || !fx->ram) return false;
  if (!fx->wide_colour) fx->wide_colour = (u8 *)calloc(1, SFX_WIDE_BUFFER_SIZE);
  if (!fx->wide_cover) fx->wide_cover = (u8 *)calloc(1, SFX_WIDE_BUFFER_SIZE);
  if (!fx->snapshot) fx->snapshot = (SuperFx *)calloc(1, sizeof *fx->snapshot);
  if (!fx->replay_record) fx->replay_record = (SuperFx *)calloc(1, sizeof *fx->replay_record);
  if (!fx->snapshot_ram) fx->snapshot_ram = (u8 *)calloc(1, fx->ram_size);
  if (!fx->replay_ram) fx->replay_ram = (u8 *)calloc(1, fx->ram_size);
  if (!fx->wide_colour || !fx->wide_cover || !fx->snapshot || !fx->replay_record || !fx->snapshot_ram ||
      !fx->replay_ram)
    return false;
  fx->replay_mode = 1;
  fx->replay_bank = bank & 0x7F, fx->replay_addr = addr;
  fx->side_margin = margin, fx->wide_height = height;
  fx->left_limit_off = left_off, fx->right_limit_off = right_off;
  fx->clear_count = clear_count > (u8)SFX_REPLAY_CLEAR_MAX ? (u8)SFX_REPLAY_CLEAR_MAX : clear_count;
  for (u32 i = 0; i < fx->clear_count; i++) fx->clear_words[i] = clear[i];
  return true;
}

static inline bool word_in_ram(const SuperFx *fx, u32 off) { return fx->ram && off + 1 < fx->ram_size; }

// Arms the replay when the configured program starts: the limit words must lie inside the
// RAM and the wide picture must fit the buffers (its height is a byte: 800 x 193 would not).
static void replay_arm(SuperFx *fx) {
  if (!fx->side_margin || fx->pbr != fx->replay_bank || fx->r[15] != fx->replay_addr) return;
  if (!fx->wide_colour || !fx->snapshot || !fx->snapshot_ram) return;
  if (!word_in_ram(fx, fx->left_limit_off) || !word_in_ram(fx, fx->right_limit_off)) return;
  u16 l = (u16)(fx->ram[fx->left_limit_off] | fx->ram[fx->left_limit_off + 1] << 8);
  u16 r = (u16)(fx->ram[fx->right_limit_off] | fx->ram[fx->right_limit_off + 1] << 8);
  u32 width = (u32)fx->side_margin * 2 + r + 1;
  if (width > SFX_WIDE_MAX_WIDTH || r < l || width * fx->wide_height > SFX_WIDE_BUFFER_SIZE) return;
  fx->left_limit = l, fx->right_limit = r;
  fx->wide_width = (u16)width;
  memcpy(fx->snapshot, fx, sizeof *fx);
  memcpy(fx->snapshot_ram, fx->ram, fx->ram_size);
  fx->snapshot_pending = 1;
}

static void put_word(u8 *ram, u32 off, u16 v) {
  ram[off] = (u8)v;
  ram[off + 1] = (u8)(v >> 8);
}

bool superfx_widescreen_replay(SuperFx *fx) {
  if (!fx || !fx->snapshot || !fx->replay_record || !fx->replay_ram || !fx->wide_colour) return false;
  memcpy(fx->replay_ram, fx->snapshot_ram, fx->ram_size);
  SuperFx *g = fx->replay_record;
  detach_copy(g, fx->snapshot, fx->replay_ram);
  g->in_replay = 1;
  g->wide_colour = fx->wide_colour, g->wide_cover = fx->wide_cover;
  g->wide_width = fx->wide_width, g->wide_height = fx->wide_height, g->side_margin = fx->side_margin;
  for (u32 i = 0; i < fx->clear_count; i++)
    if (word_in_ram(g, fx->clear_words[i])) put_word(g->ram, fx->clear_words[i], 0);
  superfx_pixel_cache_flush(g, &g->pcache[1]);
  superfx_pixel_cache_flush(g, &g->pcache[0]);
  for (u32 y = 0; y < g->wide_height; y++)
    for (u32 x = 0; x <= fx->right_limit; x++)
      g->wide_colour[y * g->wide_width + x + g->side_margin] = read_pixel(g, (u8)x, (u8)y);
  if (word_in_ram(g, fx->left_limit_off)) put_word(g->ram, fx->left_limit_off, (u16)(g->side_margin + fx->left_limit));
  if (word_in_ram(g, fx->right_limit_off))
    put_word(g->ram, fx->right_limit_off, (u16)(g->side_margin * 2 + fx->right_limit));
  u32 steps = 0;
  while (running(g) && steps < SFX_REPLAY_STEP_LIMIT) {
    superfx_step(g);
    steps++;
  }
  bool stopped = !running(g);
  if (!stopped) fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
  return stopped;
}
