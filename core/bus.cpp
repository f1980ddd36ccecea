// The A-bus and B-bus decoders that DMA and the floor's vector reads use, and the CPU I/O
// registers: NMITIMEN, WRIO, the multiplier and divider, the H/V timers, MDMAEN, HDMAEN,
// RDNMI, TIMEUP, HVBJOY and the pad registers.
//
// [SECTION] A-bus   [SECTION] B-bus   [SECTION] CPU registers
#include "core/bus.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/cart.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "apu/apu.h"
#include "apu/apu_stats_hooks.h"
#include "apu/audio_stats.h"
#include "coprocessors/sdd1.h"
#include "host/emu_lock.h"
#include "platform/env_switch.h"
#include "ppu/ppu.h"
#include <stdio.h>

static SnesClockAdvanceFn s_clock_advance; /* installed by SnesInit */
static SnesWramWriteHook s_wram_hook;      /* installed by SnesInit: the address write log's */

void snes_set_clock_callback(SnesClockAdvanceFn fn) { s_clock_advance = fn; }
void snes_set_wram_write_hook(SnesWramWriteHook fn) { s_wram_hook = fn; }

static int s_nmitimen_traced; /* NMITIMEN writes traced so far (at most 20) */
static int s_mdmaen_traced;   /* MDMAEN writes traced so far (at most 30) */

static EnvSwitch s_reg_trace = ENV_SWITCH("MORVEK_REG_TRACE");

bool snes_reg_trace_enabled(void) { return env_switch_on(&s_reg_trace); }

static inline void wram_hook(u32 index, u8 value, const char *tag) {
  if (s_wram_hook) s_wram_hook(index, value, tag);
}

// [SECTION] A-bus

u8 snes_read(SnesMachine *m, u32 addr) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  if ((bank & 0xFE) == 0x7E) return m->ram[(u32)(bank & 1) << 16 | off];
  if (bank & 0x40) return cart_read(m->cart, bank, off);
  if (off < 0x2000) return m->ram[off];
  if ((off & 0xFF00) == 0x2100) return snes_read_bbus(m, (u8)off);
  if (off == 0x4016 || off == 0x4017 || (off >= 0x4200 && off <= 0x421F)) return snes_read_reg(m, off);
  if (off >= 0x4300 && off <= 0x437F) return dma_read(m->dma, off);
  return cart_read(m->cart, bank, off);
}

void snes_write(SnesMachine *m, u32 addr, u8 value) {
  u8 bank = (u8)(addr >> 16);
  u16 off = (u16)addr;
  if ((bank & 0xFE) == 0x7E) {
    u32 i = (u32)(bank & 1) << 16 | off;
    m->ram[i] = value;
    wram_hook(i, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (off < 0x2000) {
      m->ram[off] = value;
      wram_hook(off, value, "snes_write_mirror");
    } else if ((off & 0xFF00) == 0x2100) {
      snes_write_bbus(m, (u8)off, value);
    } else if (off == 0x4016 || (off >= 0x4200 && off <= 0x421F)) {
      snes_write_reg(m, off, value);
    } else if (off >= 0x4300 && off <= 0x437F) {
      dma_write(m->dma, off, value);
      Cart *c = m->cart;
      if (Sdd1 *sd = cart_sdd1(c)) sdd1_dma_reg_snoop(sd, off, value);
    }
  }
  // The cartridge decodes its own windows (coprocessor registers, SRAM) and drops the rest.
  if (m->cart) cart_write(m->cart, bank, off, value);
}

// [SECTION] B-bus

// An APU output port read, with the APU brought up to the CPU's time first.
static u8 apu_port_read(SnesMachine *m, u8 b) {
  u8 port = b & 3, v = 0;
  host_emu_lock_enter();
  snes_apu_sync_for_port();
  if (m->apu) v = m->apu->out_ports[port];
  v = snes_apu_port_read_filter((u16)(0x2100 | b), v);
  apu_stats_cpu_read(port, v);
  host_emu_lock_leave();
  return v;
}

u8 snes_read_bbus(SnesMachine *m, u8 b) {
  if (b < 0x40) return ppu_read(m->ppu, b);
  if (b < 0x80) return apu_port_read(m, b);
  if (b == 0x80) {
    // The port address may come from a loaded state: mask it before indexing.
    u32 i = m->wram_port & 0x1FFFF;
    u8 v = m->ram[i];
    m->wram_port = (i + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_write_bbus(SnesMachine *m, u8 b, u8 value) {
  if (b < 0x40) {
    ppu_write(m->ppu, b, value);
  } else if (b < 0x80) {
    snes_apu_port_write((u16)(0x2100 | b), value);
  } else if (b == 0x80) {
    u32 i = m->wram_port & 0x1FFFF;
    m->ram[i] = value;
    wram_hook(i, value, "wmdata");
    m->wram_port = (i + 1) & 0x1FFFF;
  } else if (b == 0x81) {
    m->wram_port = (m->wram_port & 0x1FF00) | value;
  } else if (b == 0x82) {
    m->wram_port = (m->wram_port & 0x100FF) | (u32)value << 8;
  } else if (b == 0x83) {
    m->wram_port = (m->wram_port & 0xFFFF) | (u32)(value & 1) << 16;
  }
}

// [SECTION] CPU registers

// HVBJOY. Outside the interpreter a read lets 64 master cycles pass so that a compiled
// body polling it sees the beam move; the machine clock moves with the beam so that the
// beam never runs ahead of clock_stamp (which would skip the HDMA and IRQ points of those
// cycles and freeze the beam until the clock caught up).
static u8 read_hvbjoy(SnesMachine *m) {
  if (!g_ibr_active) {
    snes_catch_up(m, g_cpu.master_cycles);
    g_cpu.master_cycles += 64;
    snes_catch_up(m, g_cpu.master_cycles);
  }
  u8 v = 0;
  if (m->in_vblank || m->vpos >= SNES_VBLANK_LINE) v |= 0x80;
  if (m->hpos >= SNES_HDMA_DOT) v |= 0x40;
  if (m->autojoy_busy) v |= 0x01;
  return v;
}

u8 snes_read_reg(SnesMachine *m, u16 addr) {
  switch (addr) {
  case 0x4016: return joypad_read_serial(m, 0);
  case 0x4017: return joypad_read_serial(m, 1);
  case 0x4210: {
    u8 v = (m->nmi_flag || m->in_nmi) ? 0x82 : 0x02;
    m->nmi_flag = 0;
    m->in_nmi = 0;
    return v;
  }
  case 0x4211: {
    u8 v = (u8)(m->irq_flag ? 0x80 : 0);
    m->irq_flag = 0;
    return v;
  }
  case 0x4212: return read_hvbjoy(m);
  case 0x4213: return joypad_read_rdio();
  case 0x4214: return (u8)m->rddiv;
  case 0x4215: return (u8)(m->rddiv >> 8);
  case 0x4216: return (u8)m->rdmpy;
  case 0x4217: return (u8)(m->rdmpy >> 8);
  default:
    if (addr >= 0x4218 && addr <= 0x421F) return joypad_read_auto_reg(m, addr);
    return 0;
  }
}

// MDMAEN: the transfer's time passes first (HDMA, IRQ and beam events of that time happen
// on the way), then the bytes move all at once.
static void start_general_dma(SnesMachine *m, u8 v) {
  Dma *dma = m->dma;
  if (snes_reg_trace_enabled() && v && s_mdmaen_traced < 30) {
    for (int ch = 0; ch < 8; ch++) {
      if (!(v >> ch & 1)) continue;
      const DmaChannel *c = &dma->channels[ch];
      fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c->bAdr, c->aBank,
              c->aAdr, c->size);
    }
    s_mdmaen_traced++;
  }
  u64 cost = 12;
  for (int ch = 0; ch < 8; ch++) {
    if (!(v >> ch & 1)) continue;
    u32 n = dma->channels[ch].size ? dma->channels[ch].size : 65536u;
    cost += 8 + 8ull * n;
  }
  if (s_clock_advance) {
    s_clock_advance(m, cost);
  } else {
    while (cost) {
      u32 step = cost > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)cost;
      u32 got = snes_run_cycles(m, step);
      m->clock_stamp += got;
      cost -= got;
    }
  }
  dma_start(dma, v, false);
  while (dma_step(dma)) {
  }
}

void snes_write_reg(SnesMachine *m, u16 addr, u8 v) {
  snes_quiet_end(); /* the IRQ, NMI and auto-joypad settings decide which beam moves are quiet */
  switch (addr) {
  case 0x4016: joypad_write_latch(m, v); break;
  case 0x4200:
    m->autojoy_enable = v & 1;
    if (!m->autojoy_enable) m->autojoy_busy = 0;
    m->hirq_enable = (v >> 4) & 1;
    m->virq_enable = (v >> 5) & 1;
    m->nmi_enable = (v >> 7) & 1;
    if (!m->hirq_enable && !m->virq_enable) m->irq_flag = 0;
    if (snes_reg_trace_enabled() && s_nmitimen_traced < 20) {
      s_nmitimen_traced++;
      fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", v, v >> 7 & 1, v >> 4 & 1,
              v >> 5 & 1, v & 1);
    }
    break;
  case 0x4201:
    // A falling bit 7 latches the PPU's H/V counters.
    if (m->wrio_latch && !(v & 0x80)) ppu_read(m->ppu, 0x37);
    m->wrio_latch = v >> 7;
    joypad_write_wrio(m, v);
    break;
  case 0x4202: m->wrmpya = v; break;
  case 0x4203: m->rdmpy = (u16)(m->wrmpya * v); break;
  case 0x4204: m->wrdiv = (u16)((m->wrdiv & 0xFF00) | v); break;
  case 0x4205: m->wrdiv = (u16)((m->wrdiv & 0x00FF) | v << 8); break;
  case 0x4206:
    if (v == 0) {
      m->rddiv = 0xFFFF;
      m->rdmpy = m->wrdiv;
    } else {
      m->rddiv = (u16)(m->wrdiv / v);
      m->rdmpy = (u16)(m->wrdiv % v);
    }
    break;
  case 0x4207: m->htime = (u16)((m->htime & 0x100) | v); break;
  case 0x4208: m->htime = (u16)((m->htime & 0xFF) | (v & 1) << 8); break;
  case 0x4209: {
    u16 nv = (u16)((m->vtime & 0x100) | v);
    if (m->virq_enable && m->vpos <= 224 && nv < m->vpos) {
      m->late_vtime_writes++;
      m->late_vtime_value = nv;
      m->late_vtime_line = m->vpos;
    }
    m->vtime = nv;
    break;
  }
  case 0x420A: m->vtime = (u16)((m->vtime & 0xFF) | (v & 1) << 8); break;
  case 0x420B: start_general_dma(m, v); break;
  case 0x420C:
    g_hdmaen_last = v;
    ppu_wlog_append(0x420C, v);
    ppu_capture_write(0x420C, m->vpos, v);
    dma_start(m->dma, v, true);
    break;
  default: break;
  }
}

u8 snes_io_read_reg(u16 addr) { return snes_read_reg(g_machine, addr); }
void snes_io_write_reg(u16 addr, u8 value) { snes_write_reg(g_machine, addr, value); }
