// The DMA unit: channel registers, general DMA (timed by the MDMAEN write, moved here all
// at once), HDMA frame initialisation, line step and preview, and the unit's saved form.
//
// [SECTION] Registers   [SECTION] General DMA   [SECTION] HDMA   [SECTION] State
#include "core/dma.h"
#include "core/bus.h"
#include "core/cart.h"
#include "coprocessors/sdd1.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "ppu/ppu.h"
#include "snapshot/state_stream.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// B-bus address offsets of the bytes of one unit, and the unit length, per mode.
static const u8 k_offsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Only HDMA uses these lengths. General DMA cycles through all four offsets, which works because
// the shorter patterns repeat within their row of k_offsets.
static const u8 k_unit_len[8] = {1, 2, 2, 4, 4, 4, 2, 4};

// Debug line budgets (process-wide).
static int s_cfg_lines[3];   /* aAdr low, aAdr high, bank: 40 each */
static int s_sdd1_arm_lines; /* 20 */
static int s_ch_lines;       /* 50 */
static int s_sdd1_dma_lines; /* 30 */
static int s_cgram_lines;    /* 30 */
static u8 s_not_rom_warned;  /* once per process */

static EnvSwitch s_dma_debug = ENV_SWITCH("MORVEK_DMA_DEBUG");

// Gates the debug lines; each kind also has its own budget above, which is never refilled, not
// even by dma_reset.
bool dma_debug_enabled(void) { return env_switch_present(&s_dma_debug); }

Dma *dma_new(SnesMachine *m) {
  Dma *dma = (Dma *)calloc(1, sizeof(Dma));
  if (dma) dma->machine = m;
  return dma;
}

// Sets the registers to all ones, so $43x0 reads back $FF (mode 7 plus five set bits), and clears
// the running state. The machine pointer is kept.
void dma_reset(Dma *dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channels[i];
    c->bAdr = 0xFF;
    c->aAdr = 0xFFFF;
    c->aBank = 0xFF;
    c->size = 0xFFFF;
    c->indBank = 0xFF;
    c->lineAdr = 0xFFFF;
    c->lineCount = 0xFF;
    c->spareByte = 0xFF;
    c->dmaArmed = c->hdmaActive = 0;
    c->mode = 7;
    c->fixed = c->dec = c->indirect = c->fromB = c->spareBit = 1;
    c->hdmaDue = c->hdmaDone = 0;
    c->unitPos = 0;
  }
  dma->hdma_pending = 0;
  dma->busyTimer = 0;
  dma->dmaRunning = 0;
}

// [SECTION] Registers

u8 dma_read(Dma *dma, u16 addr) {
  // Bits 4-6 of the address choose the channel and bits 0-3 the register: $4325 is channel 2,
  // register 5, the low byte of size.
  const DmaChannel *c = &dma->channels[(addr >> 4) & 7];
  switch (addr & 0xF) {
  case 0x0:
    return (u8)(c->mode | c->fixed << 3 | c->dec << 4 | c->spareBit << 5 | c->indirect << 6 | c->fromB << 7);
  case 0x1: return c->bAdr;
  case 0x2: return (u8)c->aAdr;
  case 0x3: return (u8)(c->aAdr >> 8);
  case 0x4: return c->aBank;
  case 0x5: return (u8)c->size;
  case 0x6: return (u8)(c->size >> 8);
  case 0x7: return c->indBank;
  case 0x8: return (u8)c->lineAdr;
  case 0x9: return (u8)(c->lineAdr >> 8);
  case 0xA: return c->lineCount;
  case 0xB:
  // $43xF is a second address of the $43xB byte, for reads and for writes.
  case 0xF: return c->spareByte;
  default: return 0;
  }
}

void dma_write(Dma *dma, u16 addr, u8 v) {
  int ch = (addr >> 4) & 7, reg = addr & 0xF;
  DmaChannel *c = &dma->channels[ch];
  switch (reg) {
  case 0x0:
    c->mode = v & 7;
    c->fixed = (v >> 3) & 1;
    c->dec = (v >> 4) & 1;
    c->spareBit = (v >> 5) & 1;
    c->indirect = (v >> 6) & 1;
    c->fromB = (v >> 7) & 1;
    break;
  case 0x1: c->bAdr = v; break;
  case 0x2:
    // Each half of a 16-bit register is replaced alone, so the two bytes may be written in either
    // order. General DMA advances aAdr itself, so a later read shows where the transfer stopped.
    c->aAdr = (u16)((c->aAdr & 0xFF00) | v);
    if (dma_debug_enabled() && s_cfg_lines[0] < 40) {
      s_cfg_lines[0]++;
      fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, reg, v, c->aAdr);
    }
    break;
  case 0x3:
    c->aAdr = (u16)((c->aAdr & 0x00FF) | v << 8);
    if (dma_debug_enabled() && s_cfg_lines[1] < 40) {
      s_cfg_lines[1]++;
      fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, reg, v, c->aAdr);
    }
    break;
  case 0x4: {
    u8 was = c->aBank;
    c->aBank = v;
    if (dma_debug_enabled() && s_cfg_lines[2] < 40) {
      s_cfg_lines[2]++;
      fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, 4, v, was, v, c->aAdr);
    }
    break;
  }
  // size has two uses: the byte count of general DMA and, for indirect HDMA, the running data
  // address that dma_hdma_load_entry fills in. Writing it while indirect HDMA runs moves that
  // address.
  case 0x5: c->size = (u16)((c->size & 0xFF00) | v); break;
  case 0x6: c->size = (u16)((c->size & 0x00FF) | v << 8); break;
  case 0x7: c->indBank = v; break;
  case 0x8: c->lineAdr = (u16)((c->lineAdr & 0xFF00) | v); break;
  case 0x9: c->lineAdr = (u16)((c->lineAdr & 0x00FF) | v << 8); break;
  case 0xA: c->lineCount = v; break;
  case 0xB:
  case 0xF: c->spareByte = v; break;
  default: break; /* $43xC-$43xE: nothing */
  }
}

// [SECTION] General DMA

static Cart *dma_cart(Dma *dma) { return dma->machine ? dma->machine->cart : nullptr; }

// Handles the general DMA start value, one bit per channel. It only arms channels and sets the
// timer; the bytes move in later dma_step calls.
static void start_general(Dma *dma, u8 v) {
  Cart *cart = dma_cart(dma);
  u8 type = cart ? cart->cartType : 0;
  if (!s_not_rom_warned && (type == CART_LOROM || type == CART_DSP1)) {
    for (int n = 0; n < 8; n++) {
      const DmaChannel *c = &dma->channels[n];
      // Skips channels that are not selected, that read from the B-bus, or whose source is outside
      // banks $80-$FF or at $8000 and above. The first one left is reported, and the flag then
      // silences the check for the whole process.
      if (!(v >> n & 1) || c->fromB || !(c->aBank & 0x80) || c->aAdr >= 0x8000) continue;
      s_not_rom_warned = 1;
      fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
              n, c->aBank, c->aAdr, (unsigned)c->size, c->bAdr);
      break;
    }
  }
  // Each channel takes its bit, so a clear bit also disarms one that was still armed: value $05
  // leaves exactly channels 0 and 2 armed.
  for (int n = 0; n < 8; n++) dma->channels[n].dmaArmed = (v >> n) & 1;
  dma->dmaRunning = v != 0;
  // Start-up delay: dma_step takes 2 off per call, so 16 puts eight idle calls before the first
  // byte when the timer was 0.
  if (v) dma->busyTimer += 16;
  if (type == CART_SDD1) {
    Sdd1 *sd = cart_sdd1(cart);
    for (int n = 0; n < 8; n++) {
      const DmaChannel *c = &dma->channels[n];
      if (!(v >> n & 1)) continue;
      if (dma_debug_enabled() && s_sdd1_arm_lines < 20) {
        s_sdd1_arm_lines++;
        fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", n,
                c->mode, c->bAdr, c->aBank, c->aAdr, c->size, sd ? sd->r4800 : 0, sd ? sd->r4801 : 0);
      }
      // The decompressor gets the start address and size now, before dma_step changes them. Only
      // transfers to the B-bus from banks $C0-$FF are armed; others read the bus normally.
      if (sd && !c->fromB && c->aBank >= 0xC0) sdd1_dma_arm(sd, (u8)n, (u32)c->aBank << 16 | c->aAdr, c->size);
    }
  }
  if (v && dma->machine && dma->machine->ppu && dma_debug_enabled()) {
    for (int n = 0; n < 8 && s_ch_lines < 50; n++) {
      const DmaChannel *c = &dma->channels[n];
      if (!(v >> n & 1)) continue;
      if (c->bAdr != 0x18 && c->bAdr != 0x19 && c->bAdr != 0x21 && c->bAdr != 0x22) continue;
      s_ch_lines++;
      fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", n,
              c->mode, c->bAdr, c->aBank, c->aAdr, c->size, dma->machine->ppu->vram_addr, c->fixed, c->dec, c->fromB);
    }
  }
}

static void start_hdma(Dma *dma, u8 v) {
  for (int n = 0; n < 8; n++) {
    // A channel becomes pending only when its bit goes from 0 to 1. Writing the same value again
    // does not restart its table, and clearing the bit drops a pending start.
    DmaChannel *c = &dma->channels[n];
    u8 bit = (u8)(1u << n);
    if (!(v & bit)) dma->hdma_pending &= (u8)~bit;
    else if (!c->hdmaActive) dma->hdma_pending |= bit;
    c->hdmaActive = (v >> n) & 1;
  }
}

void dma_start(Dma *dma, u8 value, bool hdmaen) {
  if (hdmaen) start_hdma(dma, value);
  else start_general(dma, value);
}

// Runs one small step: it counts the timer down, moves one byte, or ends the run. The result tells
// whether the unit was running on entry, so the call that finds no armed channel still returns
// true and the next returns false.
bool dma_step(Dma *dma) {
  if (!dma->dmaRunning) return false;
  if (dma->busyTimer) {
    dma->busyTimer = dma->busyTimer >= 2 ? dma->busyTimer - 2 : 0;
    return true;
  }
  // The search restarts at channel 0 each time, so the lowest armed channel finishes before a
  // higher one moves a byte.
  int n = 0;
  while (n < 8 && !dma->channels[n].dmaArmed) n++;
  if (n == 8) {
    dma->dmaRunning = 0;
    return true;
  }
  DmaChannel *c = &dma->channels[n];
  // Marks the source of PPU writes during the transfer: 1 for general DMA, 2 for HDMA, and 0 again
  // afterwards.
  g_ppu_write_source = 1;
  // The pattern offset is added in 8 bits: mode 1 with bAdr $18 writes $18, $19, $18, $19, and a
  // sum past $FF wraps to $00.
  dma_transfer_byte(dma, c->aAdr, c->aBank, (u8)(c->bAdr + k_offsets[c->mode & 7][c->unitPos & 3]), c->fromB, n);
  c->unitPos = (u8)((c->unitPos + 1) & 3);
  g_ppu_write_source = 0;
  // With the timer at 0 before the byte, 6 gives three idle calls, so a byte takes four calls in
  // all.
  dma->busyTimer += 6;
  // Only the 16-bit address moves. $FFFF steps up to $0000 in the same bank, as aBank is never
  // carried into.
  if (!c->fixed) c->aAdr = (u16)(c->dec ? c->aAdr - 1 : c->aAdr + 1);
  // The count drops before the zero test, so a size of 0 wraps to $FFFF and the channel moves
  // 65536 bytes.
  c->size--;
  if (c->size == 0) {
    // The next transfer on this channel must begin at the first offset of its pattern, even if
    // this one ended partway through.
    c->unitPos = 0;
    c->dmaArmed = 0;
    dma->busyTimer += 8;
  }
  return true;
}

// Moves one byte between the buses for both general DMA and HDMA. Addresses, counts and timing
// belong to the callers.
void dma_transfer_byte(Dma *dma, u16 aAdr, u8 aBank, u8 bAdr, bool fromB, int channel) {
  SnesMachine *m = dma->machine;
  u32 a = (u32)aBank << 16 | aAdr;
  if (fromB) {
    snes_write(m, a, snes_read_bbus(m, bAdr));
    return;
  }
  Cart *cart = m->cart;
  Sdd1 *sd = cart_sdd1(cart);
  // The range check comes first because channel is used as an index by the decompressor calls.
  // While the channel is active there, its bytes replace the read at the A-bus address.
  if (sd && channel >= 0 && channel < 8 && sdd1_channel_active(sd, (u8)channel)) {
    u8 v = sdd1_dma_read(sd, (u8)channel);
    if (dma_debug_enabled() && s_sdd1_dma_lines < 30) {
      s_sdd1_dma_lines++;
      fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, bAdr, v);
    }
    snes_write_bbus(m, bAdr, v);
    return;
  }
  u8 v = snes_read(m, a);
  if (dma_debug_enabled() && (bAdr == 0x21 || bAdr == 0x22) && s_cgram_lines < 30) {
    s_cgram_lines++;
    fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, bAdr, v, aBank,
            aAdr, a);
  }
  snes_write_bbus(m, bAdr, v);
}

// [SECTION] HDMA

void dma_hdma_load_entry(Dma *dma, int channel) {
  // Reads the next table entry at lineAdr: a count byte, then in indirect mode a two-byte data
  // address, low byte first. In direct mode lineAdr is left on the data itself.
  SnesMachine *m = dma->machine;
  DmaChannel *c = &dma->channels[channel & 7];
  c->lineCount = snes_read(m, (u32)c->aBank << 16 | c->lineAdr);
  c->lineAdr++;
  // A count of 0 ends the table: no address is fetched, and the channel stays idle until it is
  // initialised again.
  c->hdmaDone = c->lineCount == 0;
  if (c->indirect && c->lineCount) {
    u8 lo = snes_read(m, (u32)c->aBank << 16 | c->lineAdr);
    c->lineAdr++;
    u8 hi = snes_read(m, (u32)c->aBank << 16 | c->lineAdr);
    c->lineAdr++;
    c->size = (u16)(lo | hi << 8);
  }
  // A new entry sends a unit on its first line, whatever bit 7 of its count says.
  c->hdmaDue = !c->hdmaDone;
}

void dma_hdma_frame_init(Dma *dma) {
  for (int n = 0; n < 8; n++) {
    DmaChannel *c = &dma->channels[n];
    if (!c->hdmaActive) continue;
    dma->hdma_pending &= (u8)~(1u << n);
    // aAdr keeps the table start and lineAdr does the walking, so the same table can be replayed
    // every frame. Clearing the pending bit stops dma_hdma_line from loading the first entry
    // again.
    c->lineAdr = c->aAdr;
    dma_hdma_load_entry(dma, n);
    c->unitPos = 0;
  }
}

// One unit of the channel's mode towards the B-bus (HDMA never reads the B-bus).
static void hdma_send_unit(Dma *dma, int n) {
  DmaChannel *c = &dma->channels[n];
  u8 mode = c->mode & 7;
  for (int j = 0; j < k_unit_len[mode]; j++) {
    u16 adr;
    u8 bank;
    if (c->indirect) {
      // Indirect data is read through size in bank indBank, while lineAdr stays on the next table
      // entry. Direct data lies in the table, so reading it also carries lineAdr towards the next
      // entry.
      adr = c->size++;
      bank = c->indBank;
    } else {
      adr = c->lineAdr++;
      bank = c->aBank;
    }
    g_ppu_write_source = 2;
    dma_transfer_byte(dma, adr, bank, (u8)(c->bAdr + k_offsets[mode][j]), false, n);
    g_ppu_write_source = 0;
  }
}

void dma_hdma_line(Dma *dma) {
  for (int n = 0; n < 8; n++) {
    DmaChannel *c = &dma->channels[n];
    if (!c->hdmaActive) continue;
    u8 bit = (u8)(1u << n);
    if (dma->hdma_pending & bit) {
      // Enabled after the frame's initialisation: starts here, without a transfer.
      dma->hdma_pending &= (u8)~bit;
      c->lineAdr = c->aAdr;
      dma_hdma_load_entry(dma, n);
      c->unitPos = 0;
      continue;
    }
    if (c->hdmaDone) continue;
    if (c->hdmaDue) hdma_send_unit(dma, n);
    // Bit 7 of the count means send on every line; the low seven bits count lines. $03 sends once
    // and then waits two lines, while $83 goes $82, $81, $80 and sends on all three. $80 drops to
    // $7F, so it sends once and lasts 128 lines.
    c->lineCount--;
    c->hdmaDue = c->lineCount >> 7;
    // The next entry is loaded on the line that uses up this one, so its first unit goes out on
    // the following line.
    if ((c->lineCount & 0x7F) == 0) dma_hdma_load_entry(dma, n);
  }
}

void dma_hdma_preview(Dma *dma) {
  for (int n = 0; n < 8; n++) {
    DmaChannel *c = &dma->channels[n];
    if (!c->hdmaActive || c->hdmaDone || !c->hdmaDue) continue;
    // Sending moves lineAdr or size, so the channel is copied and put back: the next dma_hdma_line
    // sends the same unit again. The B-bus writes themselves are not undone.
    DmaChannel saved = *c;
    hdma_send_unit(dma, n);
    *c = saved;
  }
}

// [SECTION] State

u8 dma_get_hdma_pending(Dma *dma) { return dma ? dma->hdma_pending : 0; }
// hdma_pending is not part of the bytes dma_saveload moves, so it has to be carried through this
// pair.
void dma_set_hdma_pending(Dma *dma, u8 value) {
  if (dma) dma->hdma_pending = value;
}

static void pack_channel(const DmaChannel *c, u8 *p) {
  // Bytes 1, 5, 9 and 25 hold no field; clearing the block first gives them a fixed value, so
  // equal channels pack to equal bytes.
  memset(p, 0, 26);
  p[0] = c->bAdr;
  le_put16(p + 2, c->aAdr);
  p[4] = c->aBank;
  le_put16(p + 6, c->size);
  p[8] = c->indBank;
  le_put16(p + 10, c->lineAdr);
  p[12] = c->lineCount;
  p[13] = c->spareByte;
  p[14] = c->dmaArmed;
  p[15] = c->hdmaActive;
  p[16] = c->mode;
  p[17] = c->fixed;
  p[18] = c->dec;
  p[19] = c->indirect;
  p[20] = c->fromB;
  p[21] = c->spareBit;
  p[22] = c->hdmaDue;
  p[23] = c->hdmaDone;
  p[24] = c->unitPos;
}

// Loaded values are normalised to what the registers can hold, so a damaged state
// cannot index past the transfer-pattern tables.
void dma_unpack_channel(DmaChannel *c, const u8 *p) {
  c->bAdr = p[0];
  c->aAdr = le_get16(p + 2);
  c->aBank = p[4];
  c->size = le_get16(p + 6);
  c->indBank = p[8];
  c->lineAdr = le_get16(p + 10);
  c->lineCount = p[12];
  c->spareByte = p[13];
  c->dmaArmed = p[14] ? 1 : 0;
  c->hdmaActive = p[15] ? 1 : 0;
  // The mask keeps mode within the eight rows of the pattern tables, as the one on unitPos keeps
  // it within the four columns.
  c->mode = p[16] & 7;
  c->fixed = p[17] ? 1 : 0;
  c->dec = p[18] ? 1 : 0;
  c->indirect = p[19] ? 1 : 0;
  c->fromB = p[20] ? 1 : 0;
  c->spareBit = p[21] ? 1 : 0;
  c->hdmaDue = p[22] ? 1 : 0;
  c->hdmaDone = p[23] ? 1 : 0;
  c->unitPos = p[24] & 3;
}

static void pack_unit(const Dma *dma, u8 *buf, bool legacy) {
  memset(buf, 0, DMA_STATE_SIZE);
  for (int n = 0; n < 8; n++) pack_channel(&dma->channels[n], buf + 26 * n);
  // Eight channels of 26 bytes fill 0-207. The older layout puts the timer right after them, the
  // current one leaves two bytes between.
  u32 timer_at = legacy ? 208 : 210, running_at = legacy ? 212 : 214;
  memcpy(buf + timer_at, &dma->busyTimer, 4); /* little-endian host */
  buf[running_at] = dma->dmaRunning;
}

void dma_saveload(Dma *dma, StateStream *s) {
  u8 buf[DMA_STATE_SIZE];
  if (s->write) {
    pack_unit(dma, buf, false);
    state_xfer(s, buf, DMA_STATE_SIZE);
    return;
  }
  // A build with the 216-byte layout is recognised by the PPU block's head right after it.
  static const u8 k_ppu_head[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00}; /* "PPU0", u32 66656 */
  u8 head[8];
  // Looks ahead without consuming: if the PPU head lies exactly one old-size block further on, the
  // old layout is used. A failed peek selects the current one.
  bool legacy = state_peek(s, DMA_STATE_SIZE_LEGACY, head, 8) && memcmp(head, k_ppu_head, 8) == 0;
  // The buffer starts as the current state, so a transport that moves no bytes (the
  // validation pass) leaves the unit as it is.
  pack_unit(dma, buf, legacy);
  state_xfer(s, buf, legacy ? DMA_STATE_SIZE_LEGACY : DMA_STATE_SIZE);
  // Nothing has been unpacked yet, so a failed read leaves the channels, timer and running flag as
  // they were.
  if (s->error) return;
  for (int n = 0; n < 8; n++) dma_unpack_channel(&dma->channels[n], buf + 26 * n);
  u32 timer_at = legacy ? 208 : 210, running_at = legacy ? 212 : 214;
  // Copied bytewise because offset 210 is not a multiple of four.
  memcpy(&dma->busyTimer, buf + timer_at, 4);
  dma->dmaRunning = buf[running_at] ? 1 : 0;
}
