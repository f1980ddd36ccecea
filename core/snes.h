// The one emulated machine: the machine object, the title's hook record and the
// published globals through which the rest of the system reaches the machine.
#pragma once
#include "core/cpu_state.h"

struct StateStream;
struct SnesCpuRegs; /* core/cpu/cpu65816.h */
struct Apu;         /* apu/apu.h */
struct Ppu;         /* ppu/ppu.h */
struct Dma;         /* core/dma.h */
struct Cart;        /* core/cart.h */

// The title's hooks. A null slot means the default behaviour, except run_frame.
struct GameInfo {
  const char *name;
  void (*init)(void);
  void (*run_frame)(void);
  void (*render)(void);
  void *reserved;
  const char *save_prefix;
  void (*extra_state_save)(StateStream *s);
  void (*extra_state_load)(StateStream *s, u32 version);
  void (*after_load)(u32 version);
  void (*floor_reset)(void);
  void (*after_reset)(void);
  u32 tier2_default;
  u32 min_state_version;
  size_t (*snapshot_extra_size)(void);
  size_t (*snapshot_save)(u8 *buf, size_t cap);
  bool (*snapshot_load)(const u8 *buf, size_t size);
  const char *(*variant_id)(void);
  bool (*state_check)(const u8 *data, size_t size);
  bool (*state_allowed)(void);
  bool (*input_filter)(u32 *input);
  void (*post_frame)(void);
};

struct SnesMachine {
  SnesCpuRegs *cpu_regs;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  u16 pad1, pad2; /* 12-bit button state, serial order B Y Sel Start U D L R A X L R from bit 0 */
  u8 port_strobe;
  u8 port_read_count[2];
  u16 port_latched[2];
  u8 skip_render;
  u32 wram_port; /* 17 bits */
  u8 *ram;
  u8 nmi_flag;
  u64 clock_stamp; /* master time up to which the beam has advanced */
  u16 hpos;        /* master cycles into the line, 0-1363 */
  u16 vpos;        /* line, 0-261 */
  f64 apu_accum;   /* APU cycles owed while the guest clock is off */
  u8 hirq_enable, virq_enable, nmi_enable;
  u16 htime, vtime;
  u8 in_nmi;
  u8 irq_flag;
  u32 irq_count;
  u32 frames_without_irq;
  u16 frame_without_irq_vtime;
  u8 irq_fired_this_frame;
  u32 passed_irq_count;
  u32 passed_irq_key;
  u16 passed_irq_line, passed_irq_late;
  u32 late_vtime_writes;
  u16 late_vtime_value, late_vtime_line;
  u8 in_vblank;
  u8 beam_hdma_off;
  u8 autojoy_enable;
  u16 autojoy_busy;
  u8 wrio_latch;
  u8 wrmpya;
  u16 rdmpy;
  u16 wrdiv;
  u16 rddiv;
};

// Published globals of the one machine (set by SnesInit; owner core/snes.cpp).
extern SnesMachine *g_machine;
extern SnesCpuRegs *g_cpu_regs;
extern Dma *g_dma;
extern u8 *g_rom;
extern u8 *g_sram;
extern u32 g_sram_size;
extern GameInfo *g_game_info;
extern u32 g_frame_counter;
extern u64 g_machine_generation;

// The bring-up that creates the one machine and sets these (SnesInit, snes_set_game_info)
// is the runtime's: runtime/bring_up.h.

// A zeroed machine with its register block, APU, DMA, PPU and empty cartridge; null when
// memory runs out (nothing is left allocated then).
SnesMachine *snes_machine_create(u8 *wram);
// Console power-on (hard: WRAM cleared too) or reset state; clock_stamp, the pads,
// beam_hdma_off and the diagnostic counters keep their values.
void snes_reset(SnesMachine *m, bool hard);
// The timing state at the current master clock: the guest clock off with its frame marks,
// the touch accounting, the sample voices and the DRAM refresh accounting, and
// g_frame_counter 0. Part of SnesInit and of the console reset.
void snes_timing_reset(void);
// The host's console reset; flags bit 0 keeps the SRAM. Counts g_machine_generation.
void snes_runtime_reset(u32 flags);
// g_cpu_regs to native mode: e = 0, S = $01FF, D = 0, m = x = 0, decimal off, I = 1.
void snes_cpu_regs_set_native(void);
// The title's name, or "unknown" without a hook record or name.
const char *snes_title_name(void);
// vpos and hpos of g_machine (0 and 0 without one); either output may be null.
void snes_beam_position(i16 *scanline, i16 *hclock);
