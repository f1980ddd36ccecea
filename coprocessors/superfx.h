// SuperFX (GSU) coprocessor of SuperFX boards: sixteen 16-bit registers, a 512-byte
// instruction cache, a ROM buffer, a delayed RAM write buffer and a bit-plane plotting
// unit, sharing the cartridge's ROM and battery RAM with the S-CPU. Time is counted in
// master cycles: the GSU runs one cycle per master cycle and owes the cycles it has not
// run yet as its debt.
//
// Around the core sit a process-wide run log of started GSU programs, program-counter
// hooks, a clone that re-runs a started program on a RAM copy, and a widescreen replay
// that re-runs a captured program into wider pixel buffers. Nothing in this system
// installs hooks, a clone or a replay; a host that does uses the setters below.
#pragma once
#include "platform/types.h"

struct StateStream;
struct SuperFx;

// SFR bits.
enum : u16 {
  SFX_SFR_Z = 1u << 1,
  SFX_SFR_CY = 1u << 2,
  SFX_SFR_S = 1u << 3,
  SFX_SFR_OV = 1u << 4,
  SFX_SFR_G = 1u << 5,
  SFX_SFR_R = 1u << 6,
  SFX_SFR_ALT1 = 1u << 8,
  SFX_SFR_ALT2 = 1u << 9,
  SFX_SFR_B = 1u << 12,
  SFX_SFR_IRQ = 1u << 15,
};

enum {
  SFX_STATE_BLOCK_SIZE = 696,        /* bytes of superfx_saveload's block */
  SFX_RUN_STEP_LIMIT = 2000000,      /* steps of one superfx_run call */
  SFX_RUN_LOG_SIZE = 4096,           /* entries of the process-wide run log */
  SFX_REPLAY_STEP_LIMIT = 20000000,  /* steps of one clone run or widescreen replay */
  SFX_WIDE_BUFFER_SIZE = 153600,     /* bytes of each wide pixel buffer */
  SFX_WIDE_MAX_WIDTH = 800,
  SFX_REPLAY_CLEAR_MAX = 16,         /* RAM words a replay may clear first */
};

// One pixel cache: a character row waiting to be written as bit planes.
struct SuperFxPixelCache {
  u16 offset;    /* (y << 5) + (x >> 3); $FFFF when empty */
  u8 mask;       /* pending pixels, bit 7 = leftmost */
  u8 colour[8];  /* colours, leftmost pixel last */
};

// One run-log entry: a GSU program started by a console write to $301F.
struct SuperFxRunLogEntry {
  u64 start;    /* master-cycle time of the start */
  u64 stop;     /* master-cycle time of the STOP; 0 while running */
  u32 address;  /* PBR << 16 | R15 at the start */
};

// A program-counter hook: called before the instruction at address executes. Setting
// fx->hook_redirect (with fx->hook_redirect_addr) skips it and continues there.
typedef void (*SuperFxHookFn)(SuperFx *fx, u32 address, void *ctx);
struct SuperFxHook {
  u32 address; /* PBR << 16 | offset */
  SuperFxHookFn fn;
  void *ctx;
};

// The clone's callbacks: start returns the pending operation (0: none); done gets the
// clone, or null when it did not reach STOP.
typedef u8 (*SuperFxCloneStartFn)(void *ctx, SuperFx *source, u8 *ram_copy);
typedef void (*SuperFxCloneDoneFn)(void *ctx, SuperFx *clone);

struct SuperFx {
  const u8 *rom; /* the cartridge's, not owned */
  u32 rom_size, rom_mask;
  u8 *ram; /* the cartridge's battery RAM, not owned; null when the board has none */
  u32 ram_size, ram_mask;

  // The saved run state, from R0 to the IRQ line.
  u16 r[16];      /* R15 program counter, R14 ROM pointer, R12/R13 loop, R11 link */
  u8 written[16]; /* set when the current instruction wrote the register */
  u16 sfr;
  u8 pbr, rombr, rambr;
  u16 cbr; /* cache base, low four bits 0 */
  u8 scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  u8 pipe;       /* prefetched opcode */
  u16 ram_addr;  /* address of the last RAM word access */
  u8 sreg, dreg; /* 0-15 */
  u32 rom_countdown;
  u8 rom_buffer;
  u32 ram_countdown;
  u16 ram_write_addr;
  u8 ram_write_value;
  u8 cache[512];
  u8 line_valid[32];
  SuperFxPixelCache pcache[2]; /* primary, secondary */
  u64 master_clock; /* master-cycle time reached */
  i64 debt;         /* master cycles still to run */
  u8 irq;           /* IRQ line to the S-CPU */

  i32 next_pc; /* PBR << 16 | address of the next instruction; -1 when not running */

  SuperFxHook *hooks;
  u16 hook_count, hook_capacity;
  u8 hook_redirect;
  u16 hook_redirect_addr;

  // Widescreen replay (mode 1) and clone (mode 2).
  u32 replay_mode;
  u8 *wide_colour, *wide_cover; /* SFX_WIDE_BUFFER_SIZE bytes each */
  u8 *replay_ram;                /* the RAM a replay runs on */
  SuperFx *replay_record;        /* the GSU a replay runs */
  SuperFx *snapshot;             /* the GSU at the armed start */
  u8 *snapshot_ram;
  u16 wide_width, side_margin;
  u8 wide_height;
  u8 snapshot_pending, replay_pending, in_replay;
  u8 clear_count;
  u16 clear_words[SFX_REPLAY_CLEAR_MAX];
  u16 left_limit_off, right_limit_off;
  u16 left_limit, right_limit;
  u8 replay_bank;
  u16 replay_addr;
  u8 replay_result;

  SuperFx *clone;
  u8 *clone_ram;
  u8 clone_bank;
  u16 clone_addr;
  u8 clone_op;
  u8 clone_run_pending;
  SuperFxCloneStartFn clone_start;
  SuperFxCloneDoneFn clone_done;
  void *clone_ctx;
};

// The record over the cartridge's memories (either may be absent), or null.
SuperFx *superfx_new(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void superfx_free(SuperFx *fx);
// The values of superfx_new again; memories, hooks, replay settings and clone are kept.
void superfx_reset(SuperFx *fx);
// The 696-byte block. A load that changes it re-derives the next program address.
void superfx_saveload(SuperFx *fx, StateStream *s);
// Runs the GSU up to the master-cycle target, at most SFX_RUN_STEP_LIMIT steps.
void superfx_run(SuperFx *fx, u64 target);
// One step: an idle GSU burns 6 cycles, a running one executes one instruction.
void superfx_step(SuperFx *fx);

// The console's window: registers at $3000-$32FF (low 10 bits used), RAM and ROM.
u8 superfx_read_reg(SuperFx *fx, u16 address);
void superfx_write_reg(SuperFx *fx, u16 address, u8 value);
u8 superfx_read_ram(SuperFx *fx, u32 offset, u8 open_bus);
void superfx_write_ram(SuperFx *fx, u32 offset, u8 value);
u8 superfx_read_rom(SuperFx *fx, u32 offset, u8 open_bus);

// The instruction fetch at address in bank PBR, through the cache, with its cost.
u8 superfx_cache_fetch(SuperFx *fx, u16 address);
// Executes one opcode in the current prefix state (the pipeline already refilled).
void superfx_exec(SuperFx *fx, u8 op);
// The GSU bus address of the character row holding pixel (x, y).
u32 superfx_plot_address(const SuperFx *fx, u8 x, u8 y);
// Writes a pixel cache's pending pixels into RAM as bit planes.
void superfx_pixel_cache_flush(SuperFx *fx, SuperFxPixelCache *pc);

// The newest min(n, count, 4096) run-log entries, oldest first; returns how many.
int superfx_get_run_log(SuperFxRunLogEntry *out, int n);
// Entries ever opened.
u32 superfx_run_log_count(void);

// Adds a program-counter hook; 0 when no memory could be had.
bool superfx_add_hook(SuperFx *fx, u32 address, SuperFxHookFn fn, void *ctx);
// Attaches a clone started at bank:addr; 0 without RAM or memory.
bool superfx_attach_clone(SuperFx *fx, u8 bank, u16 addr, SuperFxCloneStartFn start, SuperFxCloneDoneFn done,
                          void *ctx);
// Arms the widescreen replay of the program at bank:addr; 0 without memory. The clear
// table is cut to SFX_REPLAY_CLEAR_MAX words.
bool superfx_configure_replay(SuperFx *fx, u8 bank, u16 addr, u16 margin, u8 height, u16 left_off, u16 right_off,
                              const u16 *clear, u8 clear_count);
void superfx_run_clone(SuperFx *fx);
bool superfx_widescreen_replay(SuperFx *fx);
