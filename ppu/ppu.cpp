// PPU record and register ports: creation and reset, the B-bus writes $2100-$2133 and
// reads $2134-$213F with their VRAM/CGRAM/OAM ports, the "PPU0" state block, the
// run-ahead extras and the render target.
//
// [SECTION] globals and layout checks
// [SECTION] record and reset
// [SECTION] register writes
// [SECTION] register reads
// [SECTION] state block, extras and ports
// [SECTION] render target and margins
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include "core/cart.h"
#include "core/snes.h"
#include "platform/byte_order.h"
#include "platform/platform.h"
#include "snapshot/state_stream.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ============================================================================
// [SECTION] globals and layout checks
// ============================================================================

Ppu *g_ppu;                                        /* owner: ppu/ppu.cpp, set by the machine */
u32 g_frame_buffer[PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT]; /* owner: ppu/ppu.cpp */
void (*g_ppu_vram_write_hook)(u32 byte_addr, u8 value);

// The title glue's notice of VRAM word writes; null until the glue registers one.
static PpuVramWordFn s_vram_word_notify;

// A single listener is held: a new registration replaces the previous one, and null turns the
// notice off.
void ppu_set_vram_word_notify(PpuVramWordFn fn) { s_vram_word_notify = fn; }

// ppu_saveload moves the registers as one 64-byte run from inidisp and the memories as one run
// from cgram. These checks stop a changed field order from silently changing the saved format.
static_assert(offsetof(Ppu, inidisp) == 0, "register block first");
static_assert(offsetof(Ppu, oamadd) == 2 && offsetof(Ppu, bgmode) == 4, "register block");
static_assert(offsetof(Ppu, bg_tile_adr) == 10 && offsetof(Ppu, hscroll) == 14, "register block");
static_assert(offsetof(Ppu, vscroll) == 22 && offsetof(Ppu, m7matrix) == 30, "register block");
static_assert(offsetof(Ppu, fixed_color) == 46 && offsetof(Ppu, windowsel) == 48, "register block");
static_assert(offsetof(Ppu, window) == 52 && offsetof(Ppu, wbgobjlog) == 56, "register block");
static_assert(offsetof(Ppu, tm) == 58 && offsetof(Ppu, cgadsub) == 62, "register block");
static_assert(offsetof(Ppu, cgwsel) == 63 && offsetof(Ppu, vram_addr) == 64, "register block is 64 bytes");
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512, "memories contiguous");
static_assert(offsetof(Ppu, oam_hi) == offsetof(Ppu, oam) + 512, "memories contiguous");
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, oam_hi) + 32, "memories contiguous");
static_assert(sizeof(PpuExtras) == 920, "PpuExtras layout");
static_assert(offsetof(PpuExtras, attrs) == 264 && offsetof(PpuExtras, seen) == 776, "PpuExtras");
static_assert(offsetof(PpuExtras, motion) == 792, "PpuExtras");

// ============================================================================
// [SECTION] record and reset
// ============================================================================

Ppu *ppu_new(void) {
  // The record starts zeroed, so only the fields whose starting value is not zero are set below;
  // the same values are set again by ppu_reset. The result is null when memory runs out.
  Ppu *ppu = (Ppu *)calloc(1, sizeof(Ppu));
  if (!ppu) return nullptr;
  ppu->vram_increment = 1;
  ppu->brightness_cache = 0x80;
  ppu->pal_brightness = 0x80;
  ppu->tracking = 1;
  ppu->tracker_line = -1;
  return ppu;
}

// Returns the record to its starting state but keeps what the host has attached to it: the render
// target and flags, the m7hd fields, the export pointers and pitches, and the PAL flag. Memories,
// registers, latches and change counters all go to zero.
void ppu_reset(Ppu *ppu) {
  if (!ppu) return;
  u32 *fb = ppu->fb;
  i32 pitch = ppu->fb_pitch;
  i32 flags = ppu->render_flags;
  u32 *m7t = ppu->m7hd_target;
  i32 m7p = ppu->m7hd_pitch, m7w = ppu->m7hd_width, m7l = ppu->m7hd_line_limit, m7s = ppu->m7hd_scale;
  u32 ep[5];
  u32 *eptr[5];
  memcpy(ep, ppu->export_pitch, sizeof ep);
  memcpy(eptr, ppu->export_ptr, sizeof eptr);
  u8 pal = ppu->pal ? 1 : 0;

  // This wipes the host's settings as well, so each one must already be in a local. A new field
  // that has to survive a reset needs both a save above and a restore below.
  memset(ppu, 0, sizeof *ppu);

  ppu->fb = fb;
  ppu->fb_pitch = pitch;
  ppu->render_flags = flags;
  ppu->m7hd_target = m7t;
  ppu->m7hd_pitch = m7p;
  ppu->m7hd_width = m7w;
  ppu->m7hd_line_limit = m7l;
  ppu->m7hd_scale = m7s;
  memcpy(ppu->export_pitch, ep, sizeof ep);
  memcpy(ppu->export_ptr, eptr, sizeof eptr);
  ppu->pal = pal;
  ppu->vram_increment = 1;
  ppu->brightness_cache = 0x80; /* the colour table is built at the first drawn line */
  ppu->pal_brightness = 0x80;
  ppu->tracking = 1;
  ppu->tracker_line = -1;
}

// Turns the VRAM address into the word address actually used by rotating its low 8, 9 or 10 bits
// left by three; the bits above stay. In mode 1, address 0x0021 gives 0x08 from the shift and 1
// from the top three bits, so 0x0009. vram_addr itself is not changed.
u16 ppu_vram_remap(const Ppu *ppu) {
  u16 a = ppu->vram_addr;
  switch (ppu->vram_remap & 3) {
  case 1: return (u16)((a & 0xFF00) | ((a << 3) & 0xFF) | ((a >> 5) & 7));
  case 2: return (u16)((a & 0xFE00) | ((a << 3) & 0x1FF) | ((a >> 6) & 7));
  case 3: return (u16)((a & 0xFC00) | ((a << 3) & 0x3FF) | ((a >> 7) & 7));
  default: return a;
  }
}

static inline void ppu_vram_prefetch(Ppu *ppu) {
  // VRAM has 32,768 words, so the mask drops bit 15 and the upper half of the address range
  // mirrors the lower.
  ppu->vram_read_latch = ppu->vram[ppu_vram_remap(ppu) & 0x7FFF];
}

// A write to $2133 changes only setini; the overscan flag follows when this is called.
void ppu_latch_overscan(Ppu *ppu) { ppu->overscan = (ppu->setini >> 2) & 1; }

void ppu_latch_oam_interlace(Ppu *ppu) {
  // While bit 7 of inidisp (forced blank) is set, the OAM port keeps its current position;
  // otherwise it returns to the address last written to $2102 and $2103. The interlace flag below
  // is latched in both cases.
  if (!(ppu->inidisp & 0x80)) {
    ppu->oam_addr = ppu->oamadd[0];
    ppu->oam_high = ppu->oamadd[1] & 1;
    ppu->oam_second = 0;
  }
  ppu->interlace = ppu->setini & 1;
}

void ppu_toggle_field(Ppu *ppu) {
  if (ppu) ppu->field ^= 1;
}

void ppu_set_pal(Ppu *ppu, int flag) {
  if (ppu) ppu->pal = flag ? 1 : 0;
}

// ============================================================================
// [SECTION] register writes
// ============================================================================

static void ppu_vram_data_write(Ppu *ppu, int high, u8 v) {
  // The masked address is taken once, before any step, so the store, the hooks and the wide map
  // all refer to the same word.
  u16 a = ppu_vram_remap(ppu) & 0x7FFF;
  u16 w = ppu->vram[a];
  // Only the addressed half changes; the other byte of the word keeps its value.
  w = high ? (u16)((w & 0x00FF) | (v << 8)) : (u16)((w & 0xFF00) | v);
  ppu->vram[a] = w;
  ppu->vram_changes++;
  // This hook takes a byte address: the high byte of word 0x1000 is reported as 0x2001. The notice
  // after it takes the word address.
  if (g_ppu_vram_write_hook) g_ppu_vram_write_hook((u32)a * 2 + (u32)high, v);
  if (s_vram_word_notify) s_vram_word_notify(a);
  ppu_widemap_vram_write(a, w);
  // The address steps only after the half selected by $2115 bit 7. With that bit set, a low write
  // followed by a high write fills one word and then steps; with it clear, the low write already
  // steps.
  if ((ppu->vram_inc_on_high != 0) == (high != 0)) ppu->vram_addr = (u16)(ppu->vram_addr + ppu->vram_increment);
}

// OAM port step after a byte: the second byte of a word advances the address; a wrap
// switches between the low table and the high table.
static inline void ppu_oam_advance(Ppu *ppu, int to_high_on_wrap) {
  // The address moves on the second byte only, while the byte phase flips on each call. Reads and
  // writes share this step, so mixing them moves one common position.
  if (ppu->oam_second) {
    ppu->oam_addr++;
    if (ppu->oam_addr == 0) ppu->oam_high = to_high_on_wrap ? 1 : 0;
  }
  ppu->oam_second ^= 1;
}

static void ppu_oam_data_write(Ppu *ppu, u8 v) {
  if (ppu->oam_high) {
    // The high table takes each byte at once, without the latch. It has 32 bytes, so only the low
    // four address bits count: address 0x13 with the second byte gives index 3 * 2 + 1 = 7.
    ppu->oam_hi[((ppu->oam_addr & 15) * 2) | ppu->oam_second] = v;
    ppu->oam_changes++;
    ppu_oam_advance(ppu, 0);
    return;
  }
  if (!ppu->oam_second) {
    // The first byte of a low-table word only waits in the latch. OAM and its change counter stay
    // as they were until the second byte completes the word.
    ppu->oam_latch = v;
  } else {
    ppu->oam[ppu->oam_addr] = (u16)((v << 8) | ppu->oam_latch);
    ppu->oam_changes++;
  }
  ppu_oam_advance(ppu, 1);
}

void ppu_write(Ppu *ppu, u8 reg, u8 v) {
  if (reg > 0x33) return;
  // The observer is called before the switch, so at that moment the record still holds the values
  // from before this write. Numbers above 0x33 never reach it.
  ppu_write_observe(ppu, reg, v);

  switch (reg) {
  case 0x00: ppu->inidisp = v; break;
  case 0x01: ppu->obsel = v; break;
  case 0x02:
    ppu->oamadd[0] = v;
    ppu->oam_addr = v;
    // Writing either address register reloads the whole position from both stored halves and
    // restarts at the first byte of a word.
    ppu->oam_high = ppu->oamadd[1] & 1;
    ppu->oam_second = 0;
    break;
  case 0x03:
    ppu->oamadd[1] = v;
    ppu->oam_high = v & 1;
    ppu->oam_addr = ppu->oamadd[0];
    ppu->oam_second = 0;
    break;
  case 0x04: ppu_oam_data_write(ppu, v); break;
  case 0x05: ppu->bgmode = v; break;
  case 0x06:
    ppu->mosaic = v;
    ppu->mosaic_start_line = 0;
    break;
  case 0x07: case 0x08: case 0x09: case 0x0A: ppu->bgsc[reg - 0x07] = v; break;
  case 0x0B: ppu->bg_tile_adr = (u16)((ppu->bg_tile_adr & 0xFF00) | v); break;
  case 0x0C: ppu->bg_tile_adr = (u16)((ppu->bg_tile_adr & 0x00FF) | (v << 8)); break;
  case 0x0D:
    // This port feeds two registers: entry 6 of the mode 7 values through m7_latch, then the BG1
    // scroll through the scroll latches. The 13-bit value is stored without sign extension, so
    // 0x1FFF is kept as 8191.
    ppu->m7matrix[6] = (i16)(((v << 8) | ppu->m7_latch) & 0x1FFF);
    ppu->m7_latch = v;
    [[fallthrough]];
  case 0x0F: case 0x11: case 0x13: {
    // Horizontal ports are the odd numbers, so 0x0D, 0x0F, 0x11 and 0x13 give backgrounds 0 to 3.
    int n = (reg - 0x0D) >> 1;
    // The new byte supplies bits 8 and 9, scroll_latch bits 3 to 7, and hofs_latch the low three.
    // Writing 0x34 and then 0x01 gives 0x134. The vertical ports also change scroll_latch but not
    // hofs_latch, so a vertical write in between alters only bits 3 to 7.
    ppu->hscroll[n] = (u16)((((v << 8) | (ppu->scroll_latch & 0xF8)) & 0x3FF) | (ppu->hofs_latch & 7));
    ppu->scroll_latch = v;
    ppu->hofs_latch = v;
    break;
  }
  case 0x0E:
    ppu->m7matrix[7] = (i16)(((v << 8) | ppu->m7_latch) & 0x1FFF);
    ppu->m7_latch = v;
    [[fallthrough]];
  case 0x10: case 0x12: case 0x14: {
    int n = (reg - 0x0E) >> 1;
    // Vertical scroll takes its whole low byte from the latch shared with the horizontal ports, so
    // the two writes of a pair must follow each other directly.
    ppu->vscroll[n] = (u16)(((v << 8) | ppu->scroll_latch) & 0x3FF);
    ppu->scroll_latch = v;
    break;
  }
  case 0x15: {
    // Codes 2 and 3 both step by 128 words. A value of 0x81 steps by 32 after the high byte, with
    // no remapping.
    static const u8 inc[4] = {1, 32, 128, 128};
    ppu->vram_increment = inc[v & 3];
    ppu->vram_inc_on_high = (v >> 7) & 1;
    ppu->vram_remap = (v >> 2) & 3;
    break;
  }
  case 0x16:
    ppu->vram_addr = (u16)((ppu->vram_addr & 0xFF00) | v);
    // Setting either half of the address fills the read latch from the address as it stands now,
    // without stepping. A read that follows therefore returns the word at the new address.
    ppu_vram_prefetch(ppu);
    break;
  case 0x17:
    ppu->vram_addr = (u16)((ppu->vram_addr & 0x00FF) | (v << 8));
    ppu_vram_prefetch(ppu);
    break;
  case 0x18: ppu_vram_data_write(ppu, 0, v); break;
  case 0x19: ppu_vram_data_write(ppu, 1, v); break;
  case 0x1A: ppu->m7sel = v; break;
  case 0x1B: case 0x1C: case 0x1D: case 0x1E:
    // Each value is built from two writes, low byte first: 0x00 and then 0x01 gives 0x0100. The
    // latch is shared with $210D, $210E, $211F and $2120, so a write to any of these between the
    // two bytes changes the result.
    ppu->m7matrix[reg - 0x1B] = (i16)((v << 8) | ppu->m7_latch);
    ppu->m7_latch = v;
    break;
  case 0x1F: case 0x20:
    // The numbering continues from the four matrix values, so 0x1F and 0x20 fill entries 4 and 5,
    // cut to 13 bits.
    ppu->m7matrix[reg - 0x1B] = (i16)(((v << 8) | ppu->m7_latch) & 0x1FFF);
    ppu->m7_latch = v;
    break;
  case 0x21:
    ppu->cg_addr = v;
    ppu->cg_second = 0;
    break;
  case 0x22:
    if (!ppu->cg_second) {
      // A colour reaches CGRAM only with its second byte; a lone first byte stays in the latch and
      // is dropped if $2121 is written next.
      ppu->cg_latch = v;
      ppu->cg_second = 1;
    } else {
      ppu->cgram[ppu->cg_addr] = (u16)((v << 8) | ppu->cg_latch);
      ppu->cg_addr++;
      ppu->cg_second = 0;
    }
    break;
  // The three window selection registers share one 32-bit word, eight bits each from the lowest
  // up, and each write leaves the other two in place.
  case 0x23: ppu->windowsel = (ppu->windowsel & ~0x0000FFu) | v; break;
  case 0x24: ppu->windowsel = (ppu->windowsel & ~0x00FF00u) | ((u32)v << 8); break;
  case 0x25: ppu->windowsel = (ppu->windowsel & ~0xFF0000u) | ((u32)v << 16); break;
  case 0x26: case 0x27: case 0x28: case 0x29: ppu->window[reg - 0x26] = v; break;
  case 0x2A: ppu->wbgobjlog = (u16)((ppu->wbgobjlog & 0xFF00) | v); break;
  case 0x2B: ppu->wbgobjlog = (u16)((ppu->wbgobjlog & 0x00FF) | (v << 8)); break;
  case 0x2C: ppu->tm = v; break;
  case 0x2D: ppu->ts = v; break;
  case 0x2E: ppu->tmw = v; break;
  case 0x2F: ppu->tsw = v; break;
  case 0x30: ppu->cgwsel = v; break;
  case 0x31: ppu->cgadsub = v; break;
  case 0x32: {
    // The low five bits are an intensity and the top three choose which channels receive it. 0xE0
    // clears all three channels, while 0x3F sets only the lowest channel to 31.
    u16 c = v & 0x1F;
    u16 f = ppu->fixed_color;
    if (v & 0x80) f = (u16)((f & ~(0x1F << 10)) | (c << 10));
    if (v & 0x40) f = (u16)((f & ~(0x1F << 5)) | (c << 5));
    if (v & 0x20) f = (u16)((f & ~0x1F) | c);
    ppu->fixed_color = f;
    break;
  }
  case 0x33: ppu->setini = v; break;
  default: break;
  }
}

// ============================================================================
// [SECTION] register reads
// ============================================================================

static inline i32 ppu_mpy_product(const Ppu *ppu) {
  // Multiplies the signed 16-bit first matrix value by the signed high byte of the second, which
  // is the byte last written to $211C. With 0x0003 and 0xFE00 it is 3 * -2 = -6, read back as FA,
  // FF, FF.
  return (i32)ppu->m7matrix[0] * (i32)(i8)(((u16)ppu->m7matrix[1]) >> 8);
}

// Many of these reads change state: they move addresses, flip byte phases or clear latches. A
// caller that only wants to look, such as a debug view, would disturb the running program.
u8 ppu_read(Ppu *ppu, u8 reg) {
  switch (reg) {
  case 0x34: return (u8)(ppu_mpy_product(ppu) & 0xFF);
  case 0x35: return (u8)((ppu_mpy_product(ppu) >> 8) & 0xFF);
  case 0x36: return (u8)((ppu_mpy_product(ppu) >> 16) & 0xFF);
  case 0x37:
    // Without a machine the two positions keep their old values, but the byte phases still restart
    // and the latched flag is still set.
    if (g_machine) {
      ppu->h_latch = (u16)(g_machine->hpos >> 2);
      ppu->v_latch = g_machine->vpos;
    }
    ppu->ophct_second = 0;
    ppu->opvct_second = 0;
    ppu->counter_latched = 1;
    return 0;
  case 0x38: {
    u8 r;
    if (ppu->oam_high) {
      r = ppu->oam_hi[((ppu->oam_addr & 15) * 2) | ppu->oam_second];
      // A read steps the port exactly as a write does, and it leaves oam_latch alone.
      ppu_oam_advance(ppu, 0);
    } else {
      u16 w = ppu->oam[ppu->oam_addr];
      r = ppu->oam_second ? (u8)(w >> 8) : (u8)w;
      ppu_oam_advance(ppu, 1);
    }
    return r;
  }
  case 0x39: {
    // The byte comes from the latch, which is refilled from the current address before that
    // address steps. After the address is set to A, the first two stepping reads both return word
    // A and the third returns A plus the increment.
    u8 r = (u8)ppu->vram_read_latch;
    if (!ppu->vram_inc_on_high) {
      ppu_vram_prefetch(ppu);
      ppu->vram_addr = (u16)(ppu->vram_addr + ppu->vram_increment);
    }
    return r;
  }
  case 0x3A: {
    u8 r = (u8)(ppu->vram_read_latch >> 8);
    if (ppu->vram_inc_on_high) {
      ppu_vram_prefetch(ppu);
      ppu->vram_addr = (u16)(ppu->vram_addr + ppu->vram_increment);
    }
    return r;
  }
  case 0x3B: {
    u16 w = ppu->cgram[ppu->cg_addr];
    u8 r;
    if (!ppu->cg_second) {
      r = (u8)w;
    } else {
      // The unused top bit of a colour reads as zero, though CGRAM keeps it as written. The byte
      // phase is shared with writes to $2122.
      r = (u8)((w >> 8) & 0x7F);
      ppu->cg_addr++;
    }
    ppu->cg_second ^= 1;
    return r;
  }
  case 0x3C: {
    // Successive reads alternate between the low eight bits and bit 8: a position of 300 (0x12C)
    // reads as 0x2C and then 1. $2137 and $213F both restart at the low byte.
    u8 r = ppu->ophct_second ? (u8)((ppu->h_latch >> 8) & 1) : (u8)ppu->h_latch;
    ppu->ophct_second ^= 1;
    return r;
  }
  case 0x3D: {
    u8 r = ppu->opvct_second ? (u8)((ppu->v_latch >> 8) & 1) : (u8)ppu->v_latch;
    ppu->opvct_second ^= 1;
    return r;
  }
  case 0x3E: return (u8)((ppu->time_over << 7) | (ppu->range_over << 6) | 1);
  case 0x3F: {
    // Either the record's own flag or the cartridge is enough to report PAL, which shows as bit 4
    // of the result.
    int pal = ppu->pal || (g_machine && g_machine->cart && g_machine->cart->pal);
    // The result must be built before the clears below, because it reports the latched flag that
    // this read resets.
    u8 r = (u8)((ppu->field << 7) | (ppu->counter_latched << 6) | (pal ? 0x13 : 0x03));
    ppu->ophct_second = 0;
    ppu->opvct_second = 0;
    ppu->counter_latched = 0;
    return r;
  }
  default: return 0;
  }
}

// ============================================================================
// [SECTION] state block, extras and ports
// ============================================================================

#define PPU_MEM_BYTES (512u + 512u + 32u + 65536u)

static u16 s_vram_copy[32768]; /* comparison copies of a load; main thread only */
static u16 s_oam_copy[256];
static u8 s_oam_hi_copy[32];

// Saves or loads one block: an 8-byte header, the 64 register bytes, then CGRAM, OAM and VRAM in
// one run. It returns 1 on success and 0 with the stream's error set. Port addresses, latches and
// byte phases are not in the block; ppu_save_ports and ppu_save_extras carry those.
int ppu_saveload(Ppu *ppu, StateStream *s) {
  u8 hdr[8];
  if (s->write) {
    memcpy(hdr, "PPU0", 4);
    u32 n = PPU_STATE_PAYLOAD_SIZE;
    // The size is written byte by byte, lowest first, so the header does not depend on the host's
    // byte order.
    hdr[4] = (u8)n; hdr[5] = (u8)(n >> 8); hdr[6] = (u8)(n >> 16); hdr[7] = (u8)(n >> 24);
    state_xfer(s, hdr, sizeof hdr);
    state_xfer(s, &ppu->inidisp, 64);
    state_xfer(s, ppu->cgram, PPU_MEM_BYTES);
    return s->error ? 0 : 1;
  }

  // Loading: the header is checked before anything is changed, so a misplaced or foreign
  // block cannot overwrite the live PPU. It is looked at ahead where the stream allows
  // (memory and validation streams), else read.
  memset(hdr, 0, sizeof hdr);
  int peeked = !s->error && state_peek(s, 0, hdr, sizeof hdr);
  if (!peeked) state_xfer(s, hdr, sizeof hdr);
  u32 n = (u32)hdr[4] | ((u32)hdr[5] << 8) | ((u32)hdr[6] << 16) | ((u32)hdr[7] << 24);
  // A different size is refused like a wrong tag, since the fixed-length transfers below would run
  // out of step with the stream.
  if (s->error || memcmp(hdr, "PPU0", 4) != 0 || n != PPU_STATE_PAYLOAD_SIZE) {
    if (!s->error)
      fprintf(stderr, "[ppu] state block refused: tag %.4s size %u (want PPU0 size %u)\n",
              (const char *)hdr, n, PPU_STATE_PAYLOAD_SIZE);
    s->error = 1;
    return 0;
  }
  // Peeking did not consume the header, so it is passed over here; when it was read directly, the
  // stream already stands behind it.
  if (peeked) state_xfer(s, hdr, sizeof hdr);
  if (s->transfer == state_stream_skip_xfer) {
    // A validation pass: move past the block, change nothing.
    state_xfer(s, &ppu->inidisp, 64);
    state_xfer(s, ppu->cgram, PPU_MEM_BYTES);
    return s->error ? 0 : 1;
  }
  // The old memories must be copied before the transfer overwrites them, as the comparison
  // afterwards decides whether the change counters move.
  memcpy(s_vram_copy, ppu->vram, sizeof s_vram_copy);
  memcpy(s_oam_copy, ppu->oam, sizeof s_oam_copy);
  memcpy(s_oam_hi_copy, ppu->oam_hi, sizeof s_oam_hi_copy);
  state_xfer(s, &ppu->inidisp, 64);
  state_xfer(s, ppu->cgram, PPU_MEM_BYTES);
  // However many words differ, the counter rises by one, and loading identical contents leaves it
  // alone.
  if (memcmp(s_vram_copy, ppu->vram, sizeof s_vram_copy) != 0) ppu->vram_changes++;
  if (memcmp(s_oam_copy, ppu->oam, sizeof s_oam_copy) != 0 ||
      memcmp(s_oam_hi_copy, ppu->oam_hi, sizeof s_oam_hi_copy) != 0)
    ppu->oam_changes++;
  // The captured writes belong to the frames before the load: a render from them would
  // start from the old registers.
  if (ppu == g_ppu) ppu_capture_reset();
  return s->error ? 0 : 1;
}

// Captures the OAM port position and the sprite tracking data, neither of which is in the state
// block. The structure is cleared first, so bytes that no field covers are zero. Null on either
// side does nothing.
void ppu_save_extras(const Ppu *ppu, PpuExtras *e) {
  if (!ppu || !e) return;
  memset(e, 0, sizeof *e);
  e->oam_addr = ppu->oam_addr;
  e->oam_high = ppu->oam_high;
  e->oam_second = ppu->oam_second;
  e->oam_latch = ppu->oam_latch;
  e->tracker_line = ppu->tracker_line;
  memcpy(e->prev_x, ppu->prev_x, sizeof e->prev_x);
  memcpy(e->attrs, ppu->attrs, sizeof e->attrs);
  memcpy(e->seen, ppu->seen, sizeof e->seen);
  memcpy(e->motion, ppu->motion, sizeof e->motion);
}

void ppu_load_extras(Ppu *ppu, const PpuExtras *e) {
  if (!ppu || !e) return;
  ppu->oam_addr = e->oam_addr;
  // These flags take part in index arithmetic, where oam_second is the low bit of a high-table
  // index, so any nonzero value is brought down to 1.
  ppu->oam_high = e->oam_high ? 1 : 0;
  ppu->oam_second = e->oam_second ? 1 : 0;
  ppu->oam_latch = e->oam_latch;
  ppu->tracker_line = e->tracker_line;
  memcpy(ppu->prev_x, e->prev_x, sizeof e->prev_x);
  memcpy(ppu->attrs, e->attrs, sizeof e->attrs);
  memcpy(ppu->seen, e->seen, sizeof e->seen);
  memcpy(ppu->motion, e->motion, sizeof e->motion);
}

// Copies the VRAM, CGRAM, scroll and counter port state that the state block leaves out. The OAM
// port is not among it: it travels with the extras.
void ppu_save_ports(const Ppu *ppu, PpuPorts *p) {
  if (!ppu || !p) return;
  memset(p, 0, sizeof *p);
  p->vram_addr = ppu->vram_addr;
  p->vram_inc_on_high = ppu->vram_inc_on_high;
  p->vram_remap = ppu->vram_remap;
  p->vram_increment = ppu->vram_increment;
  p->vram_read_latch = ppu->vram_read_latch;
  p->cg_addr = ppu->cg_addr;
  p->cg_second = ppu->cg_second;
  p->cg_latch = ppu->cg_latch;
  p->scroll_latch = ppu->scroll_latch;
  p->hofs_latch = ppu->hofs_latch;
  p->m7_latch = ppu->m7_latch;
  p->field = ppu->field;
  p->h_latch = ppu->h_latch;
  p->v_latch = ppu->v_latch;
  p->ophct_second = ppu->ophct_second;
  p->opvct_second = ppu->opvct_second;
  p->counter_latched = ppu->counter_latched;
  p->time_over = ppu->time_over;
  p->range_over = ppu->range_over;
}

// The flags are 0 or 1 and the increment one of the three VMAIN steps wherever they come
// from, as a register write would leave them.
void ppu_load_ports(Ppu *ppu, const PpuPorts *p) {
  if (!ppu || !p) return;
  ppu->vram_addr = p->vram_addr;
  ppu->vram_inc_on_high = p->vram_inc_on_high ? 1 : 0;
  ppu->vram_remap = p->vram_remap & 3;
  // Any step other than 32 or 128, zero included, becomes 1, so a loaded address cannot stand
  // still.
  ppu->vram_increment = p->vram_increment == 32 || p->vram_increment == 128 ? p->vram_increment : 1;
  ppu->vram_read_latch = p->vram_read_latch;
  ppu->cg_addr = p->cg_addr;
  ppu->cg_second = p->cg_second ? 1 : 0;
  ppu->cg_latch = p->cg_latch;
  ppu->scroll_latch = p->scroll_latch;
  ppu->hofs_latch = p->hofs_latch;
  ppu->m7_latch = p->m7_latch;
  ppu->field = p->field ? 1 : 0;
  // The counters are nine bits wide, matching the single high bit that $213C and $213D return.
  ppu->h_latch = p->h_latch & 0x1FF;
  ppu->v_latch = p->v_latch & 0x1FF;
  ppu->ophct_second = p->ophct_second ? 1 : 0;
  ppu->opvct_second = p->opvct_second ? 1 : 0;
  ppu->counter_latched = p->counter_latched ? 1 : 0;
  ppu->time_over = p->time_over ? 1 : 0;
  ppu->range_over = p->range_over ? 1 : 0;
}

// Writes the ports in a fixed byte layout, independent of structure padding and host byte order. b
// must hold PPU_PORTS_BYTES, and bytes not assigned below stay zero.
void ppu_ports_pack(const PpuPorts *p, u8 *b) {
  memset(b, 0, PPU_PORTS_BYTES);
  le_put16(b + 0, p->vram_addr);
  const u8 inc = p->vram_increment == 32 ? 1 : p->vram_increment == 128 ? 2 : 0;
  // This byte has the layout of a $2115 write: step code, remap mode, then the high-byte flag. A
  // step of 32 with remap 2 and the flag set gives 1 + 8 + 0x80 = 0x89.
  b[2] = (u8)(inc | (p->vram_remap & 3) << 2 | (p->vram_inc_on_high ? 0x80 : 0));
  le_put16(b + 3, p->vram_read_latch);
  b[5] = p->cg_addr;
  b[6] = p->cg_latch;
  b[7] = p->scroll_latch;
  b[8] = p->hofs_latch;
  b[9] = p->m7_latch;
  le_put16(b + 10, (u16)(p->h_latch & 0x1FF));
  le_put16(b + 12, (u16)(p->v_latch & 0x1FF));
  b[14] = (u8)((p->cg_second ? 1 : 0) | (p->field ? 2 : 0) | (p->ophct_second ? 4 : 0) | (p->opvct_second ? 8 : 0) |
               (p->counter_latched ? 16 : 0) | (p->time_over ? 32 : 0) | (p->range_over ? 64 : 0));
}

bool ppu_ports_unpack(const u8 *b, PpuPorts *p) {
  // Refuses bits that ppu_ports_pack never sets: the spare bits and step code 3 in byte 2, counter
  // bits above the ninth, and the top flag bit. The step test also keeps the table index below in
  // range. On refusal *p is left untouched.
  if ((b[2] & 0x70) || (b[2] & 3) == 3 || (b[11] & 0xFE) || (b[13] & 0xFE) || (b[14] & 0x80)) return false;
  static const u8 kInc[3] = {1, 32, 128};
  memset(p, 0, sizeof *p);
  p->vram_addr = le_get16(b + 0);
  p->vram_increment = kInc[b[2] & 3];
  p->vram_remap = (b[2] >> 2) & 3;
  p->vram_inc_on_high = b[2] >> 7;
  p->vram_read_latch = le_get16(b + 3);
  p->cg_addr = b[5];
  p->cg_latch = b[6];
  p->scroll_latch = b[7];
  p->hofs_latch = b[8];
  p->m7_latch = b[9];
  p->h_latch = le_get16(b + 10);
  p->v_latch = le_get16(b + 12);
  p->cg_second = b[14] & 1;
  p->field = (b[14] >> 1) & 1;
  p->ophct_second = (b[14] >> 2) & 1;
  p->opvct_second = (b[14] >> 3) & 1;
  p->counter_latched = (b[14] >> 4) & 1;
  p->time_over = (b[14] >> 5) & 1;
  p->range_over = (b[14] >> 6) & 1;
  return true;
}

// ============================================================================
// [SECTION] render target and margins
// ============================================================================

u8 g_ppu_layer_mask = 0xFF; /* owner: ppu/ppu.cpp */
static int s_layer_mask_read;

void ppu_read_layer_mask(void) {
  const char *v = platform_getenv("MORVEK_LAYER_MASK");
  // An unset or empty variable, or one without a leading number, leaves the mask as it is. Base 0
  // accepts decimal, 0x hexadecimal and leading-zero octal, and only the low eight bits count, so
  // 0x1FF becomes 0xFF.
  if (!v || !*v) return;
  char *end = nullptr;
  unsigned long m = strtoul(v, &end, 0);
  if (end == v) return;
  g_ppu_layer_mask = (u8)m;
}

// A row of the frame is 2 x max_margin + 256 pixels of 4 bytes.
static i32 ppu_row_bytes(const Ppu *ppu) { return (2 * (i32)ppu->max_margin + 256) * 4; }

static void ppu_say_target_refused(const Ppu *ppu, const u32 *fb, i32 pitch) {
  static int s_said;
  // The notice appears once per run, whichever caller meets the first refusal, so a check repeated
  // for each frame cannot flood the output.
  if (s_said) return;
  s_said = 1;
  if (!fb)
    fprintf(stderr, "[ppu] render target refused: no buffer\n");
  else
    fprintf(stderr, "[ppu] render target refused: pitch %d bytes cannot hold rows of %d bytes (margin %d)\n",
            pitch, ppu_row_bytes(ppu), (int)ppu->max_margin);
}

int ppu_set_render_target(Ppu *ppu, u32 *fb, i32 pitch, i32 render_flags) {
  // The environment is consulted on the first call only, even when that call has no PPU or is
  // refused.
  if (!s_layer_mask_read) {
    s_layer_mask_read = 1;
    ppu_read_layer_mask();
  }
  if (!ppu) return 0;
  // The pitch must be a multiple of four because pixels are 32-bit words, and must cover a full
  // row: 1,024 bytes with no margin, 1,280 with a margin of 32. A refused call leaves the previous
  // target in place.
  if (!fb || (pitch & 3) || pitch < ppu_row_bytes(ppu)) {
    ppu_say_target_refused(ppu, fb, pitch);
    return 0;
  }
  ppu->fb = fb;
  ppu->fb_pitch = pitch;
  ppu->render_flags = render_flags;
  return 1;
}

int ppu_check_render_target(Ppu *ppu) {
  if (!ppu->fb) return 0;
  // The row size depends on max_margin, so a target accepted earlier can become too narrow if the
  // margin grows afterwards.
  if (ppu->fb_pitch >= ppu_row_bytes(ppu) && !(ppu->fb_pitch & 3)) return 1;
  ppu_say_target_refused(ppu, ppu->fb, ppu->fb_pitch);
  // The unusable target is dropped, so later checks stop at the null test until a new one is set.
  ppu->fb = nullptr;
  ppu->fb_pitch = 0;
  return 0;
}
