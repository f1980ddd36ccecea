// Cx4 core: the record and its reset, the Cx4 bus with its wait states, the console window
// and the I/O registers, the two-slot program cache, the DMA unit, the 20 MHz run loop and
// the state block. The instruction set is in cx4_exec.cpp, the data ROM in cx4_datarom.cpp.
//
// [SECTION] record and reset
// [SECTION] Cx4 bus
// [SECTION] I/O registers
// [SECTION] console window
// [SECTION] cycles, cache, program counter, DMA
// [SECTION] run loop
// [SECTION] state
#include "coprocessors/cx4_internal.h"

#include "platform/byte_order.h"
#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum : u64 { CX4_MASTER_HZ = 21477272 };
// Past the end of its run a step may leave a debt: a whole 65,535-byte DMA at 16 cycles a
// byte is the largest (1,048,560). A loaded debt beyond that, or a credit beyond what a
// second of catch-up gives, is no state this chip can be in.
static const i64 kOwedMin = -(i64)(1 << 21);
static const i64 kOwedMax = (i64)CX4_HZ + 4096;

// ---- [SECTION] record and reset -----------------------------------------------------------

Cx4 *cx4_new(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size) {
  Cx4 *c = (Cx4 *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom ? rom_size : 0;
  c->ram = ram;
  c->ram_size = ram ? ram_size : 0;
  cx4_reset(c);
  return c;
}

void cx4_reset(Cx4 *c) {
  if (!c) return;
  memset(c->cache, 0, sizeof c->cache);
  memset(c->data_ram, 0, sizeof c->data_ram);
  // Everything from the registers to the stack is zero but three control fields.
  memset(&c->pb, 0, (size_t)((u8 *)&c->rom - (u8 *)&c->pb));
  c->halted = 1;
  c->r7f52 = 1;
  c->rom_wait = c->ram_wait = 3;
  c->irq_line = 0;
  c->master_clock = 0;
  c->owed = 0;
  c->remainder = 0;
  c->run_guard = 0;
}

bool cx4_busy(const Cx4 *c) { return c && (c->cache_request || c->dma_active || c->bus_pending); }
bool cx4_irq_pending(const Cx4 *c) { return c && c->irq_line; }

// ---- [SECTION] Cx4 bus --------------------------------------------------------------------

Cx4BusKind cx4_bus_kind(const Cx4 *c, u32 addr) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  bool low = !(bank & 0x40);
  if ((low && off >= 0x8000) || bank >= 0xC0) return CX4_BUS_ROM;
  if (c->hi_map) {
    if ((bank & 0x7F) >= 0x30 && (bank & 0x7F) < 0x40 && off >= 0x6000 && off < 0x8000) return CX4_BUS_RAM;
  } else if (bank >= 0x70 && bank <= 0x77 && off < 0x8000) {
    return CX4_BUS_RAM;
  }
  if (!low || off < 0x6000 || off >= 0x8000) return CX4_BUS_NONE;
  return (off & 0x0C00) == 0x0C00 ? CX4_BUS_IO : CX4_BUS_DATA_RAM;
}

u32 cx4_bus_cost(const Cx4 *c, u32 addr) {
  switch (cx4_bus_kind(c, addr)) {
  case CX4_BUS_ROM: return c->rom_wait + 1u;
  case CX4_BUS_RAM: return c->ram_wait + 1u;
  default: return 1;
  }
}

static inline u32 rom_index(const Cx4 *c, u32 addr) {
  u32 i = c->hi_map ? (addr & 0x3FFFFF) : (((addr >> 1) & 0x1F8000) | (addr & 0x7FFF));
  return i & (c->rom_size - 1); /* the cartridge's ROM size is a power of two */
}
static inline u32 ram_index(const Cx4 *c, u32 addr) {
  u32 i = c->hi_map ? (((addr >> 3) & 0x1E000) | (addr & 0x1FFF)) : (((addr >> 1) & 0x38000) | (addr & 0x7FFF));
  return i % c->ram_size;
}

u8 cx4_bus_read(Cx4 *c, u32 addr) {
  addr &= 0xFFFFFF;
  switch (cx4_bus_kind(c, addr)) {
  case CX4_BUS_ROM: return c->rom_size ? c->rom[rom_index(c, addr)] : 0;
  case CX4_BUS_RAM: return c->ram_size ? c->ram[ram_index(c, addr)] : 0;
  case CX4_BUS_DATA_RAM: return (addr & 0xFFF) < CX4_DATA_RAM_SIZE ? c->data_ram[addr & 0xFFF] : 0;
  case CX4_BUS_IO: return cx4_io_read(c, (u16)(0x7C00 | (addr & 0x3FF)));
  default: return 0;
  }
}

void cx4_bus_write(Cx4 *c, u32 addr, u8 value) {
  addr &= 0xFFFFFF;
  switch (cx4_bus_kind(c, addr)) {
  case CX4_BUS_RAM:
    if (c->ram_size) c->ram[ram_index(c, addr)] = value;
    return;
  case CX4_BUS_DATA_RAM:
    if ((addr & 0xFFF) < CX4_DATA_RAM_SIZE) c->data_ram[addr & 0xFFF] = value;
    return;
  case CX4_BUS_IO: cx4_io_write(c, (u16)(0x7C00 | (addr & 0x3FF)), value); return;
  default: return; /* ROM and unmapped addresses drop writes */
  }
}

// ---- [SECTION] I/O registers ------------------------------------------------------------

static inline u8 byte_of(u32 v, u32 n) { return (u8)(v >> (8 * n)); }
static inline u32 with_byte(u32 v, u32 n, u8 b) { return (v & ~(0xFFu << (8 * n))) | (u32)b << (8 * n); }

// $7F80-$7FAF and $7FC0-$7FEF: three bytes of each general register.
static inline bool gpr_register(u16 reg) {
  return (reg >= 0x7F80 && reg <= 0x7FAF) || (reg >= 0x7FC0 && reg <= 0x7FEF);
}

static u8 status_byte(const Cx4 *c) {
  bool busy = cx4_busy(c);
  return (u8)((busy ? 0x80 : 0) | (busy || !c->halted ? 0x40 : 0) | (c->i ? 0x02 : 0) | (c->suspended ? 0x01 : 0));
}

u8 cx4_io_read(Cx4 *c, u16 reg) {
  if (reg >= 0x7F60 && reg <= 0x7F7F) return c->vector[reg & 0x1F];
  if (gpr_register(reg)) {
    u32 k = reg & 0x3F;
    return byte_of(c->gpr[k / 3], k % 3);
  }
  switch (reg) {
  case 0x7F40: case 0x7F41: case 0x7F42: return byte_of(c->dma_src, reg - 0x7F40u);
  case 0x7F43: case 0x7F44: return byte_of(c->dma_len, reg - 0x7F43u);
  case 0x7F45: case 0x7F46: case 0x7F47: return byte_of(c->dma_dst, reg - 0x7F45u);
  case 0x7F48: return c->slot;
  case 0x7F49: case 0x7F4A: case 0x7F4B: return byte_of(c->program_base, reg - 0x7F49u);
  case 0x7F4C: return (u8)(c->lock[1] << 1 | c->lock[0]);
  case 0x7F4D: case 0x7F4E: return byte_of(c->page, reg - 0x7F4Du);
  case 0x7F4F: return c->start_pc;
  case 0x7F50: return (u8)(c->rom_wait << 4 | c->ram_wait);
  case 0x7F51: return c->irq_disable;
  case 0x7F52: return c->r7f52;
  case 0x7F53: case 0x7F54: case 0x7F55: case 0x7F56: case 0x7F57: case 0x7F59:
  case 0x7F5B: case 0x7F5C: case 0x7F5D: case 0x7F5E: case 0x7F5F: return status_byte(c);
  default: return 0;
  }
}

void cx4_io_write(Cx4 *c, u16 reg, u8 v) {
  if (reg >= 0x7F60 && reg <= 0x7F7F) {
    c->vector[reg & 0x1F] = v;
    return;
  }
  if (gpr_register(reg)) {
    u32 k = reg & 0x3F;
    c->gpr[k / 3] = with_byte(c->gpr[k / 3], k % 3, v);
    return;
  }
  switch (reg) {
  case 0x7F40: case 0x7F41: case 0x7F42: c->dma_src = with_byte(c->dma_src, reg - 0x7F40u, v); return;
  case 0x7F43: case 0x7F44: c->dma_len = (u16)with_byte(c->dma_len, reg - 0x7F43u, v); return;
  case 0x7F45: case 0x7F46: c->dma_dst = with_byte(c->dma_dst, reg - 0x7F45u, v); return;
  case 0x7F47:
    c->dma_dst = with_byte(c->dma_dst, 2, v);
    if (c->halted) c->dma_active = 1;
    return;
  case 0x7F48:
    c->slot = v & 1;
    if (c->halted) c->cache_request = 1;
    return;
  case 0x7F49: case 0x7F4A: case 0x7F4B: c->program_base = with_byte(c->program_base, reg - 0x7F49u, v); return;
  case 0x7F4C:
    c->lock[0] = v & 1;
    c->lock[1] = v >> 1 & 1;
    return;
  case 0x7F4D: c->page = (u16)((c->page & 0x7F00) | v); return;
  case 0x7F4E: c->page = (u16)((c->page & 0x00FF) | (v & 0x7F) << 8); return;
  case 0x7F4F:
    c->start_pc = v;
    if (c->halted) {
      c->pb = c->page;
      c->pc = v;
      c->halted = 0;
    }
    return;
  case 0x7F50:
    c->ram_wait = v & 7;
    c->rom_wait = v >> 4 & 7;
    return;
  case 0x7F51:
    c->irq_disable = v & 1;
    if (v & 1) c->i = c->irq_line = 0;
    return;
  case 0x7F52: c->r7f52 = v & 1; return;
  case 0x7F53:
    c->locked_up = 0;
    c->halted = 1;
    return;
  // Suspend for a fixed count of cycles (0: until resumed). $7F58 and $7F5A, between them,
  // are not suspend registers.
  case 0x7F55: case 0x7F56: case 0x7F57: case 0x7F59: case 0x7F5B: case 0x7F5C:
    c->suspended = 1;
    c->suspend_len = (u8)((reg - 0x7F55u) * 32);
    return;
  case 0x7F5D: c->suspended = 0; return;
  // The acknowledge: the line follows I, so it drops with it (else an S-CPU handler that
  // acknowledges here would be re-entered for ever).
  case 0x7F5E: c->i = c->irq_line = 0; return;
  default: return;
  }
}

// ---- [SECTION] console window -------------------------------------------------------------

// $6000-$7FFF with bits 11-10 not both set: the data RAM at (offset AND $FFF).
static inline bool data_ram_offset(u16 offset) {
  return offset >= 0x6000 && offset < 0x8000 && (offset & 0x0C00) != 0x0C00;
}

u8 cx4_read(Cx4 *c, u16 offset) {
  if (data_ram_offset(offset)) return (offset & 0xFFF) < CX4_DATA_RAM_SIZE ? c->data_ram[offset & 0xFFF] : 0;
  if ((offset & 0xEC00) == 0x6C00) return cx4_io_read(c, (u16)(0x7C00 | (offset & 0x3FF)));
  return 0;
}

void cx4_write(Cx4 *c, u16 offset, u8 value) {
  if (data_ram_offset(offset)) {
    if ((offset & 0xFFF) < CX4_DATA_RAM_SIZE) c->data_ram[offset & 0xFFF] = value;
  } else if ((offset & 0xEC00) == 0x6C00) {
    cx4_io_write(c, (u16)(0x7C00 | (offset & 0x3FF)), value);
  }
}

u8 cx4_read_vector(Cx4 *c, u16 offset) { return cx4_io_read(c, (u16)(0x7F40 | (offset & 0x3F))); }

u8 *cx4_ram_pointer(Cx4 *c, u32 addr) {
  u16 offset = (u16)addr;
  if (!c || !data_ram_offset(offset) || (offset & 0xFFF) >= CX4_DATA_RAM_SIZE) return nullptr;
  return &c->data_ram[offset & 0xFFF];
}

// ---- [SECTION] cycles, cache, program counter, DMA ---------------------------------------

void cx4_add_clocks(Cx4 *c, u32 n) {
  c->owed -= n;
  if (!c->bus_pending) return;
  if (n < c->bus_wait) {
    c->bus_wait = (u8)(c->bus_wait - n);
    return;
  }
  bool rd = c->read_pending, wr = c->write_pending;
  c->bus_pending = c->read_pending = c->write_pending = 0;
  c->bus_wait = 0;
  if (rd) c->mdr = cx4_bus_read(c, c->bus_addr);
  else if (wr) cx4_bus_write(c, c->bus_addr, (u8)c->mdr);
}

void cx4_halt(Cx4 *c) {
  c->halted = 1;
  if (!c->irq_disable) c->i = c->irq_line = 1;
}

static inline u32 page_address(const Cx4 *c) { return ((u32)c->pb * 512 + c->program_base) & 0xFFFFFF; }

// 256 words, low byte first, one bus access each.
static void cache_fill(Cx4 *c, u32 slot, u32 addr) {
  c->tag[slot] = addr;
  for (u32 w = 0; w < 256; w++) {
    u32 a = (addr + 2 * w) & 0xFFFFFF;
    cx4_add_clocks(c, cx4_bus_cost(c, a));
    c->cache[slot][w] = (u16)(cx4_bus_read(c, a) | cx4_bus_read(c, a + 1) << 8);
  }
}

int cx4_cache_load(Cx4 *c) {
  c->cache_request = 0;
  u32 addr = page_address(c);
  if (addr == c->tag[c->slot]) return 1;
  u32 other = c->slot ^ 1u;
  if (addr == c->tag[other]) {
    c->slot = (u8)other;
    return 1;
  }
  u32 target = c->lock[other] ? c->slot : other;
  if (c->lock[target]) return 0;
  cache_fill(c, target, addr);
  c->slot = (u8)target;
  return 1;
}

// Running off the end of slot 0 continues in slot 1 on page P; off slot 1 the program ends.
void cx4_advance_pc(Cx4 *c) {
  if (++c->pc != 0) return;
  if (c->slot == 1) {
    cx4_halt(c);
    return;
  }
  c->slot = 1;
  if (c->lock[1]) {
    cx4_halt(c);
    return;
  }
  c->pb = c->p;
  u32 addr = page_address(c);
  if (c->tag[1] != addr) cache_fill(c, 1, addr);
}

void cx4_dma_step(Cx4 *c) {
  for (u32 i = 0; i < c->dma_len; i++) {
    u32 s = (c->dma_src + i) & 0xFFFFFF, d = (c->dma_dst + i) & 0xFFFFFF;
    Cx4BusKind ks = cx4_bus_kind(c, s), kd = cx4_bus_kind(c, d);
    if (ks == kd && (ks == CX4_BUS_ROM || ks == CX4_BUS_RAM)) {
      c->locked_up = 1; /* the unit hangs with the DMA still active */
      return;
    }
    cx4_add_clocks(c, cx4_bus_cost(c, s));
    u8 v = cx4_bus_read(c, s);
    cx4_add_clocks(c, cx4_bus_cost(c, d));
    cx4_bus_write(c, d, v);
  }
  c->dma_active = 0;
}

// ---- [SECTION] run loop -------------------------------------------------------------------

void cx4_step(Cx4 *c) {
  if (c->locked_up) {
    cx4_add_clocks(c, 1);
  } else if (c->suspended) {
    if (c->suspend_len) {
      cx4_add_clocks(c, c->suspend_len);
      c->suspended = 0;
    } else {
      cx4_add_clocks(c, 1);
    }
  } else if (c->cache_request) {
    cx4_cache_load(c);
  } else if (c->dma_active) {
    cx4_dma_step(c);
  } else if (c->halted) {
    cx4_add_clocks(c, 1);
  } else if (!cx4_cache_load(c)) {
    cx4_halt(c);
  } else {
    u16 word = c->cache[c->slot][c->pc];
    cx4_advance_pc(c);
    cx4_add_clocks(c, 1);
    cx4_exec(c, word);
  }
}

// The elapsed master cycles converted and run; kept out of line so that the idle catch-up
// in cx4_run stays a few loads and one test.
static __attribute__((noinline)) void run_elapsed(Cx4 *c, u64 gap) {
  // 20 MHz against the master clock, the remainder carried; split so no product overflows.
  u64 part = (gap % CX4_MASTER_HZ) * CX4_HZ + c->remainder;
  u64 add = gap / CX4_MASTER_HZ * CX4_HZ + part / CX4_MASTER_HZ;
  c->remainder = (u32)(part % CX4_MASTER_HZ);
  c->owed += (i64)(add < (1ull << 62) ? add : 1ull << 62);
  if (c->owed < 1) return;
  if (!cx4_busy(c) && c->halted && !c->locked_up && !c->suspended) {
    c->owed = 0;
    return;
  }
  c->run_guard = 1;
  u64 limit = (u64)c->owed + 4096;
  for (u64 n = 0; c->owed > 0 && n < limit; n++) cx4_step(c);
  if (c->owed > 0) {
    static bool s_tripped;
    if (!s_tripped) {
      s_tripped = true;
      fprintf(stderr, "[cx4] sync guard tripped \xe2\x80\x94 DSP is not converging\n");
    }
    c->owed = 0;
  }
  c->run_guard = 0;
}

void cx4_run(Cx4 *c, u64 master_time) {
  if (!c || c->run_guard) return;
  u64 old = c->master_clock;
  c->master_clock = master_time;
  if (master_time <= old) return;
  // A stopped chip with nothing owed only follows the clock: one test, no branch per field.
  u64 work = (u64)c->owed | (u64)(c->halted ^ 1) | c->cache_request | c->dma_active | c->bus_pending | c->locked_up |
             c->suspended;
  if (work) run_elapsed(c, master_time - old);
}

// ---- [SECTION] state ----------------------------------------------------------------------

// Offsets of the blocks inside the 4,337 bytes.
enum {
  ST_CACHE = 0,
  ST_DATA_RAM = 1024,
  ST_REGS = ST_DATA_RAM + CX4_DATA_RAM_SIZE, /* 112 bytes */
  ST_CTRL = ST_REGS + 112,                   /* 84 bytes */
  ST_STACK = ST_CTRL + 84,
  ST_IRQ = ST_STACK + 32,
  ST_OWED = ST_IRQ + 1,
  ST_REMAINDER = ST_OWED + 8,
};
static_assert(ST_REMAINDER + 4 == CX4_STATE_SIZE, "the Cx4 block is 4,337 bytes");

static void pack(const Cx4 *c, u8 *b) {
  for (u32 s = 0; s < 2; s++)
    for (u32 w = 0; w < 256; w++) le_put16(b + ST_CACHE + 512 * s + 2 * w, c->cache[s][w]);
  memcpy(b + ST_DATA_RAM, c->data_ram, CX4_DATA_RAM_SIZE);
  u8 *r = b + ST_REGS;
  memset(r, 0, 112);
  le_put16(r + 0, c->pb);
  r[2] = c->pc;
  r[3] = c->n, r[4] = c->z, r[5] = c->c, r[6] = c->v, r[7] = c->i;
  le_put32(r + 8, c->a);
  le_put16(r + 12, c->p);
  le_put64(r + 16, c->mul);
  le_put32(r + 24, c->mdr);
  le_put32(r + 28, c->romdr);
  le_put32(r + 32, c->ramdr);
  le_put32(r + 36, c->mar);
  le_put32(r + 40, c->dpr);
  for (u32 k = 0; k < 16; k++) le_put32(r + 44 + 4 * k, c->gpr[k]);
  u8 *k = b + ST_CTRL;
  memset(k, 0, 84);
  k[0] = c->locked_up, k[1] = c->halted, k[2] = c->irq_disable, k[3] = c->r7f52;
  memcpy(k + 4, c->vector, 32);
  k[36] = c->rom_wait, k[37] = c->ram_wait, k[38] = c->suspended, k[39] = c->suspend_len;
  k[40] = c->cache_request, k[41] = c->slot, k[42] = c->lock[0], k[43] = c->lock[1];
  le_put32(k + 44, c->tag[0]);
  le_put32(k + 48, c->tag[1]);
  le_put32(k + 52, c->program_base);
  le_put16(k + 56, c->page);
  k[58] = c->start_pc;
  k[60] = c->dma_active;
  le_put32(k + 64, c->dma_src);
  le_put32(k + 68, c->dma_dst);
  le_put16(k + 72, c->dma_len);
  k[76] = c->bus_pending, k[77] = c->read_pending, k[78] = c->write_pending, k[79] = c->bus_wait;
  le_put32(k + 80, c->bus_addr);
  for (u32 e = 0; e < 8; e++) le_put32(b + ST_STACK + 4 * e, c->stack[e]);
  b[ST_IRQ] = c->irq_line;
  le_put64(b + ST_OWED, (u64)c->owed);
  le_put32(b + ST_REMAINDER, c->remainder);
}

// Every field is masked to its width on the way in, so the registers keep their invariants
// whatever a file holds; the slot indexes the cache and the waits size the accesses.
static void unpack(Cx4 *c, const u8 *b) {
  for (u32 s = 0; s < 2; s++)
    for (u32 w = 0; w < 256; w++) c->cache[s][w] = le_get16(b + ST_CACHE + 512 * s + 2 * w);
  memcpy(c->data_ram, b + ST_DATA_RAM, CX4_DATA_RAM_SIZE);
  const u8 *r = b + ST_REGS;
  c->pb = le_get16(r + 0) & 0x7FFF;
  c->pc = r[2];
  c->n = r[3] != 0, c->z = r[4] != 0, c->c = r[5] != 0, c->v = r[6] != 0, c->i = r[7] != 0;
  c->a = le_get32(r + 8) & 0xFFFFFF;
  c->p = le_get16(r + 12) & 0x7FFF;
  c->mul = le_get64(r + 16) & 0xFFFFFFFFFFFFull;
  c->mdr = le_get32(r + 24) & 0xFFFFFF;
  c->romdr = le_get32(r + 28) & 0xFFFFFF;
  c->ramdr = le_get32(r + 32) & 0xFFFFFF;
  c->mar = le_get32(r + 36) & 0xFFFFFF;
  c->dpr = le_get32(r + 40) & 0xFFFFFF;
  for (u32 k = 0; k < 16; k++) c->gpr[k] = le_get32(r + 44 + 4 * k) & 0xFFFFFF;
  const u8 *k = b + ST_CTRL;
  c->locked_up = k[0] != 0, c->halted = k[1] != 0, c->irq_disable = k[2] & 1, c->r7f52 = k[3] & 1;
  memcpy(c->vector, k + 4, 32);
  c->rom_wait = k[36] & 7, c->ram_wait = k[37] & 7;
  c->suspended = k[38] != 0, c->suspend_len = k[39];
  c->cache_request = k[40] != 0, c->slot = k[41] & 1, c->lock[0] = k[42] & 1, c->lock[1] = k[43] & 1;
  c->tag[0] = le_get32(k + 44);
  c->tag[1] = le_get32(k + 48);
  c->program_base = le_get32(k + 52) & 0xFFFFFF;
  c->page = le_get16(k + 56) & 0x7FFF;
  c->start_pc = k[58];
  c->dma_active = k[60] != 0;
  c->dma_src = le_get32(k + 64) & 0xFFFFFF;
  c->dma_dst = le_get32(k + 68) & 0xFFFFFF;
  c->dma_len = le_get16(k + 72);
  c->bus_pending = k[76] != 0, c->read_pending = k[77] != 0, c->write_pending = k[78] != 0, c->bus_wait = k[79];
  c->bus_addr = le_get32(k + 80) & 0xFFFFFF;
  for (u32 e = 0; e < 8; e++) c->stack[e] = le_get32(b + ST_STACK + 4 * e) & 0x7FFFFF;
  c->irq_line = b[ST_IRQ] != 0;
  c->owed = (i64)le_get64(b + ST_OWED);
  c->remainder = le_get32(b + ST_REMAINDER);
}

static const char *block_check(const u8 *b) {
  static char why[96];
  i64 owed = (i64)le_get64(b + ST_OWED);
  u32 rem = le_get32(b + ST_REMAINDER);
  if (owed < kOwedMin || owed > kOwedMax) {
    snprintf(why, sizeof why, "Cx4 owed cycles out of range (%lld)", (long long)owed);
    return why;
  }
  if (rem >= CX4_MASTER_HZ) {
    snprintf(why, sizeof why, "Cx4 clock remainder not below 21477272 (%u)", rem);
    return why;
  }
  return nullptr;
}

const char *cx4_state_check(StateStream *s) {
  u8 b[CX4_STATE_SIZE];
  if (s->write || !state_peek(s, 0, b, sizeof b)) return nullptr;
  return block_check(b);
}

void cx4_saveload(Cx4 *c, StateStream *s) {
  if (!c) return;
  u8 b[CX4_STATE_SIZE];
  if (s->write) {
    pack(c, b);
    state_xfer(s, b, sizeof b);
    return;
  }
  // A validation stream moves nothing: the block is looked at through the peek only.
  bool skip = s->transfer == state_stream_skip_xfer;
  bool seen = state_peek(s, 0, b, sizeof b);
  state_xfer(s, b, sizeof b);
  if (s->error || (skip && !seen)) return;
  if (const char *why = block_check(b)) {
    // Where the stream could be looked at, the cartridge has said why (cx4_state_check).
    if (!seen) fprintf(stderr, "[state] refused: %s\n", why);
    s->error = 1;
    return;
  }
  if (!skip) unpack(c, b);
}
