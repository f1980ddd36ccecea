// Machine state serialiser: the whole machine through one StateStream, in a fixed block
// order (CPU register block, APU, DMA, PPU, cartridge, machine tail, WRAM, WRAM port,
// controller ports, joypads, NMI flag). One function serves both directions.
//
// [SECTION] Field checks
// [SECTION] Machine tail (current and legacy forms)
// [SECTION] The blocks
// [SECTION] The pass
// [SECTION] Entry point
#include "core/machine_state.h"
#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "platform/byte_order.h"
#include "ppu/ppu.h"
#include "snapshot/state_stream.h"
#include <cmath>
#include <cstdio>
#include <cstring>

// [SECTION] Field checks

// DMA block as it lies in the stream: 26 bytes a channel, mode at 16, unitPos at 24, then
// the pacing count (at 208 in the legacy form, 210 in the current one). A count far above
// what a transfer leaves would make the next MDMAEN write step for seconds.
static void check_dma_block(StateStream *s, const u8 *blk, bool legacy) {
  for (int ch = 0; ch < 8 && !s->error; ch++) {
    const u8 *c = blk + 26 * ch;
    if (c[16] > 7) snes_state_refuse(s, "DMA channel %d mode above 7 (%u)", ch, c[16]);
    else if (c[24] > 3) snes_state_refuse(s, "DMA channel %d unit position above 3 (%u)", ch, c[24]);
  }
  u32 timer = le_get32(blk + (legacy ? 208 : 210));
  if (timer > DMA_BUSY_TIMER_MAX)
    snes_state_refuse(s, "DMA pacing count above %d (%u)", (int)DMA_BUSY_TIMER_MAX, timer);
}

// True when the stream holds the PPU block's head 216 bytes ahead: the legacy DMA form.
static bool legacy_dma_ahead(StateStream *s) {
  u8 head[8];
  if (!state_peek(s, DMA_STATE_SIZE_LEGACY, head, 8)) return false;
  return memcmp(head, "PPU0", 4) == 0 && le_get32(head + 4) == PPU_STATE_PAYLOAD_SIZE;
}

// [SECTION] Machine tail (current and legacy forms)

// Bytes 60-79 of the tail were reserved and every older writer left them zero. Byte 60 is
// now 1 when bytes 61-75 hold the PPU's ports (PpuPorts), which no other block carries; 0,
// as in an older file, leaves the running ports as they are.
enum { TAIL_PORTS_AT = 60 };

static void tail_encode(const SnesMachine *m, u8 *b) {
  memset(b, 0, SNES_STATE_TAIL_SIZE);
  le_put16(b + 0, m->hpos);
  le_put16(b + 2, m->vpos);
  memcpy(b + 8, &m->apu_accum, 8);
  b[16] = m->hirq_enable;
  b[17] = m->virq_enable;
  b[18] = m->nmi_enable;
  le_put16(b + 20, m->htime);
  le_put16(b + 22, m->vtime);
  b[24] = m->in_nmi;
  b[25] = m->irq_flag;
  le_put32(b + 28, m->irq_count);
  le_put32(b + 32, m->frames_without_irq);
  le_put16(b + 36, m->frame_without_irq_vtime);
  b[38] = m->irq_fired_this_frame;
  le_put32(b + 40, m->passed_irq_count);
  le_put32(b + 44, m->passed_irq_key);
  le_put16(b + 48, m->passed_irq_line);
  le_put16(b + 50, m->passed_irq_late);
  le_put32(b + 52, m->late_vtime_writes);
  le_put16(b + 56, m->late_vtime_value);
  le_put16(b + 58, m->late_vtime_line);
  if (m->ppu) {
    PpuPorts ports;
    ppu_save_ports(m->ppu, &ports);
    b[TAIL_PORTS_AT] = 1;
    ppu_ports_pack(&ports, b + TAIL_PORTS_AT + 1);
  }
  b[80] = m->in_vblank;
  b[81] = m->beam_hdma_off;
  b[82] = m->autojoy_enable;
  le_put16(b + 84, m->autojoy_busy);
  b[86] = m->wrio_latch;
  b[87] = m->wrmpya;
  le_put16(b + 88, m->rdmpy);
  le_put16(b + 90, m->wrdiv);
  le_put16(b + 92, m->rddiv);
}

// The beam position must lie inside the frame: the beam walks from hpos to the line end
// and a position past it would never reach an event. The owed APU cycles must be a count:
// a NaN never runs down, so the APU would not run again before the guest clock takes over.
static void check_tail(StateStream *s, const u8 *b) {
  u16 hpos = le_get16(b), vpos = le_get16(b + 2);
  f64 accum;
  memcpy(&accum, b + 8, 8);
  if (hpos >= 1364) snes_state_refuse(s, "hpos past the line end (%u)", hpos);
  else if (vpos >= 262) snes_state_refuse(s, "vpos past the frame end (%u)", vpos);
  else if (!std::isfinite(accum) || accum < 0) snes_state_refuse(s, "owed APU cycles not a count (%g)", accum);
}

// The ports of the 96-byte tail: checked, then put into the PPU on a real load only (a
// validation pass runs against a scratch machine that shares the running PPU).
static void tail_ports_load(SnesMachine *m, StateStream *s, const u8 *b) {
  PpuPorts ports;
  if (s->error || !b[TAIL_PORTS_AT]) return;
  if (b[TAIL_PORTS_AT] > 1) snes_state_refuse(s, "PPU port record flag not 0 or 1 (%u)", b[TAIL_PORTS_AT]);
  else if (!ppu_ports_unpack(b + TAIL_PORTS_AT + 1, &ports)) snes_state_refuse(s, "PPU port record with a reserved bit set");
  else if (s->transfer != state_stream_skip_xfer && m->ppu) ppu_load_ports(m->ppu, &ports);
}

// The first 26 bytes lie alike in both forms: the beam position, the owed APU cycles, the
// interrupt enables, the timer points and the NMI and IRQ flags.
static void tail_decode_shared(SnesMachine *m, const u8 *b) {
  m->hpos = le_get16(b + 0);
  m->vpos = le_get16(b + 2);
  memcpy(&m->apu_accum, b + 8, 8);
  m->hirq_enable = b[16];
  m->virq_enable = b[17];
  m->nmi_enable = b[18];
  m->htime = le_get16(b + 20);
  m->vtime = le_get16(b + 22);
  m->in_nmi = b[24];
  m->irq_flag = b[25];
}

static void tail_decode(SnesMachine *m, const u8 *b) {
  tail_decode_shared(m, b);
  m->irq_count = le_get32(b + 28);
  m->frames_without_irq = le_get32(b + 32);
  m->frame_without_irq_vtime = le_get16(b + 36);
  m->irq_fired_this_frame = b[38];
  m->passed_irq_count = le_get32(b + 40);
  m->passed_irq_key = le_get32(b + 44);
  m->passed_irq_line = le_get16(b + 48);
  m->passed_irq_late = le_get16(b + 50);
  m->late_vtime_writes = le_get32(b + 52);
  m->late_vtime_value = le_get16(b + 56);
  m->late_vtime_line = le_get16(b + 58);
  m->in_vblank = b[80];
  m->beam_hdma_off = b[81];
  m->autojoy_enable = b[82];
  m->autojoy_busy = le_get16(b + 84);
  m->wrio_latch = b[86];
  m->wrmpya = b[87];
  m->rdmpy = le_get16(b + 88);
  m->wrdiv = le_get16(b + 90);
  m->rddiv = le_get16(b + 92);
}

static void legacy_tail_decode(SnesMachine *m, const u8 *b) {
  tail_decode_shared(m, b);
  m->in_vblank = b[26] != 0;
  m->autojoy_enable = b[27] != 0;
  m->autojoy_busy = le_get16(b + 28);
  m->rdmpy = le_get16(b + 32);
  m->wrdiv = le_get16(b + 34);
  m->rddiv = le_get16(b + 36);
  // The legacy layout has no IRQ diagnostics, beam-HDMA switch, WRIO latch or WRMPYA.
  m->irq_count = m->frames_without_irq = 0;
  m->frame_without_irq_vtime = 0;
  m->irq_fired_this_frame = 0;
  m->passed_irq_count = m->passed_irq_key = 0;
  m->passed_irq_line = m->passed_irq_late = 0;
  m->late_vtime_writes = 0;
  m->late_vtime_value = m->late_vtime_line = 0;
  m->beam_hdma_off = 0;
  m->wrio_latch = 0;
  m->wrmpya = 0;
}

// Loads a block of the machine's own into a local buffer. On a validation (skip) stream
// the transfer moves nothing, so the bytes are looked at through the peek first.
static void load_block(StateStream *s, u8 *b, size_t len) {
  state_peek(s, 0, b, len);
  state_xfer(s, b, len);
}

// [SECTION] The blocks

// The APU, S-DSP and SPC700 blocks load themselves; the S-DSP fields that index are
// checked here first, so that a bad one refuses the state instead of being mended.
static void apu_block(SnesMachine *m, StateStream *s) {
  if (!s->write && !s->error) {
    const char *why = dsp_state_check(s, APU_BLOCK_SIZE);
    if (why) snes_state_refuse(s, "%s", why);
  }
  snes_apu_pay_owed(); /* the block holds the APU with every cycle it was owed */
  apu_saveload(m->apu, s);
}

// DMA: the legacy 216-byte form is recognised by the PPU block's head behind it. Returns
// 1 when the legacy form was loaded (the machine tail behind it is then legacy too).
static bool dma_block(SnesMachine *m, StateStream *s) {
  if (s->write) {
    dma_saveload(m->dma, s);
    return false;
  }
  u8 blk[DMA_STATE_SIZE];
  memset(blk, 0, sizeof blk);
  const bool legacy = legacy_dma_ahead(s);
  if (state_peek(s, 0, blk, legacy ? DMA_STATE_SIZE_LEGACY : DMA_STATE_SIZE))
    check_dma_block(s, blk, legacy);
  if (!legacy || g_state_version > 7) {
    // dma_saveload makes the same look-ahead test by itself at any version.
    dma_saveload(m->dma, s);
    return false;
  }
  load_block(s, blk, DMA_STATE_SIZE_LEGACY);
  check_dma_block(s, blk, true);
  if (!s->error) {
    Dma *d = m->dma;
    for (int ch = 0; ch < 8; ch++) dma_unpack_channel(&d->channels[ch], blk + 26 * ch);
    d->busyTimer = le_get32(blk + 208);
    d->dmaRunning = blk[212] != 0;
    d->hdma_pending = 0;
  }
  return true;
}

// On a validation (skip) stream the PPU block is checked by its head and stepped over:
// the skip transport moves no bytes, so the block's own loader would see no tag.
static void ppu_block(SnesMachine *m, StateStream *s) {
  if (s->write || s->transfer != state_stream_skip_xfer) {
    ppu_saveload(m->ppu, s);
    return;
  }
  u8 head[8];
  if (!state_peek(s, 0, head, 8) || memcmp(head, "PPU0", 4) != 0 ||
      le_get32(head + 4) != PPU_STATE_PAYLOAD_SIZE) {
    snes_state_refuse(s, "no PPU block after the DMA block");
  }
  u8 dummy;
  state_xfer(s, &dummy, PPU_STATE_BLOCK_SIZE); /* skip transfers never touch the data */
}

// The machine tail (from version 6): beam, interrupt and math registers.
static void tail_block(SnesMachine *m, StateStream *s, bool legacy) {
  if (g_state_version < 6) return;
  u8 b[SNES_STATE_TAIL_SIZE];
  if (s->write) {
    tail_encode(m, b);
    state_xfer(s, b, SNES_STATE_TAIL_SIZE);
  } else if (legacy) {
    load_block(s, b, SNES_STATE_LEGACY_TAIL_SIZE);
    check_tail(s, b);
    if (!s->error) legacy_tail_decode(m, b);
  } else {
    load_block(s, b, SNES_STATE_TAIL_SIZE);
    check_tail(s, b);
    tail_ports_load(m, s, b);
    if (!s->error) tail_decode(m, b);
  }
}

static void wram_port_block(SnesMachine *m, StateStream *s) {
  u8 b[4];
  le_put32(b, m->wram_port);
  if (s->write) {
    state_xfer(s, b, 4);
    return;
  }
  load_block(s, b, 4);
  if (le_get32(b) > 0x1FFFF) snes_state_refuse(s, "WRAM port above $1FFFF ($%X)", le_get32(b));
  if (!s->error) m->wram_port = le_get32(b);
}

// The controller ports' serial state (from version 7; older states load it cleared).
static void ports_block(SnesMachine *m, StateStream *s) {
  if (g_state_version < 7) {
    if (!s->write) {
      m->port_strobe = 0;
      m->port_read_count[0] = m->port_read_count[1] = 0;
      m->port_latched[0] = m->port_latched[1] = 0;
    }
    return;
  }
  u8 b[7];
  b[0] = m->port_strobe;
  b[1] = m->port_read_count[0];
  b[2] = m->port_read_count[1];
  le_put16(b + 3, m->port_latched[0]);
  le_put16(b + 5, m->port_latched[1]);
  if (s->write) {
    state_xfer(s, b, 7);
    return;
  }
  load_block(s, b, 7);
  // The serial reads stop counting at 16; a larger count would shift past the word.
  if (b[1] > 16 || b[2] > 16)
    snes_state_refuse(s, "port read count above 16 (%u)", b[1] > 16 ? b[1] : b[2]);
  if (!s->error) {
    m->port_strobe = b[0];
    m->port_read_count[0] = b[1];
    m->port_read_count[1] = b[2];
    m->port_latched[0] = le_get16(b + 3);
    m->port_latched[1] = le_get16(b + 5);
  }
}

// The NMI flag (from version 10; older states load it clear).
static void nmi_flag_block(SnesMachine *m, StateStream *s) {
  if (g_state_version < 10) {
    if (!s->write) m->nmi_flag = 0;
    return;
  }
  u8 b = m->nmi_flag;
  if (s->write) {
    state_xfer(s, &b, 1);
    return;
  }
  load_block(s, &b, 1);
  if (!s->error) m->nmi_flag = b;
}

// [SECTION] The pass

// One transfer of the machine in block order, one function per block. On load every field
// of this file is checked before it is stored; component blocks check themselves.
static void saveload_pass(SnesMachine *m, StateStream *s) {
  snes_cpu_regs_saveload(m->cpu_regs, s);
  apu_block(m, s);
  const bool legacy = dma_block(m, s);
  ppu_block(m, s);
  cart_saveload(m->cart, s);
  tail_block(m, s, legacy);
  // WRAM is read in place: nothing in it can index out of range.
  state_xfer(s, m->ram, SNES_WRAM_SIZE);
  wram_port_block(m, s);
  ports_block(m, s);
  if (g_state_version >= 8) joypad_saveload(s);
  nmi_flag_block(m, s);
  if (m->cpu_regs) m->cpu_regs->e = 0;
}

// [SECTION] Entry point

// Runs the whole pass over a skip stream against scratch copies of the records the pass
// writes directly (machine, register block, DMA): a state with a bad field anywhere sets
// the stream's error flag while nothing of the running machine changes. The APU, PPU and
// cartridge blocks move no bytes on that stream.
static void saveload_check(SnesMachine *m, StateStream *v) {
  SnesMachine scratch = *m;
  SnesCpuRegs regs;
  Dma dma;
  if (m->cpu_regs) { regs = *m->cpu_regs; scratch.cpu_regs = &regs; }
  if (m->dma) { dma = *m->dma; scratch.dma = &dma; }
  saveload_pass(&scratch, v);
}

void snes_saveload(SnesMachine *m, StateStream *s) {
  if (!m || !s) return;
  if (!s->write && s->transfer == state_stream_skip_xfer) {
    saveload_check(m, s);
    return;
  }
  // A loading stream that can look ahead is checked whole before the real pass.
  if (!s->write && !s->error && s->peek) {
    StateStream v = *s;
    v.transfer = state_stream_skip_xfer;
    v.capture_out = nullptr;
    saveload_check(m, &v);
    if (v.error) {
      s->error = 1;
      return;
    }
  }
  saveload_pass(m, s);
}
