// The frame step and the runtime's host-facing setters: snes_run_frame advances the game
// by one video frame (input, the title's frame hook, the APU to the frame boundary, the
// per-frame diagnostics and ticks); the setters configure pads, output rate, run-ahead's
// silent frames, the S-DSP output position and the back-pressure callback.
#pragma once
#include "platform/types.h"

// Frame input word: bits 0-11 pad 1, bits 12-23 pad 2, each in serial order
// B Y Select Start Up Down Left Right A X L R from bit 0; bits 30/31 = pads connected.
enum {
  FRAME_PAD_BITS = 0xFFF,
  FRAME_UP = 1u << 4,
  FRAME_DOWN = 1u << 5,
  FRAME_LEFT = 1u << 6,
  FRAME_RIGHT = 1u << 7,
};

typedef void (*SnesFrameCallback)(u32 frame, u8 *wram);
typedef void (*SnesBackpressureFn)(void);

extern u8 g_skip_output;                 /* run-ahead silent frame; owner core/frame.cpp */
extern SnesFrameCallback g_frame_callback; /* frame dumper hook or null; not called on silent frames */
extern f64 g_audio_output_rate; /* host output rate in Hz, initially 32,040; owner apu/audio_out.cpp */

// One frame. Runs the GameInfo input_filter (false skips the frame), clears opposite
// directions, applies the pads, runs the title's run_frame hook and the frame's end. In
// run-ahead's silent frames (g_skip_output) the APU still reaches the frame boundary, its
// samples unpushed; the mods' frame tick and the back-pressure wait are left out.
void snes_run_frame(u32 input);

// Clears both bits of each pressed opposite-direction pair (Up+Down, Left+Right) of both
// pads in a frame input word.
u32 snes_filter_opposites(u32 input);

// Seat 0-7: opposite directions cancelled, 12 bits kept; seats 0/1 also set the machine's
// pad1/pad2.
void snes_set_pad(int seat, u32 bits);
// Accepted for 8,000-192,000 Hz; other values are ignored.
void snes_set_output_rate(i32 hz);
f64 snes_get_output_rate(void);
void snes_set_skip_output(u8 flag);
u64 snes_get_machine_generation(void);
u32 snes_dsp_get_output_pos(void);
void snes_dsp_set_output_pos(u32 pos);
void snes_set_backpressure_callback(SnesBackpressureFn fn);
void snes_run_backpressure_callback(void);
// Registers the frame-begin hook of compiled code, called at the start of every frame
// before the title runs; null, the default, calls nothing.
typedef void (*SnesFrameBeginFn)(void);
void snes_set_frame_begin_hook(SnesFrameBeginFn fn);
// The runtime's two frame marks, registered by SnesInit: begin runs at the start of every
// frame before the frame-begin hook (the recompiled-call tracker empties its name stack),
// tick right after the frame counter advanced (the coverage capture's periodic work).
// Null slots, the default, call nothing; the console calls the runtime only this way.
typedef void (*SnesFrameMarkFn)(void);
void snes_set_runtime_frame_marks(SnesFrameMarkFn begin, SnesFrameMarkFn tick);

// Reads SNES_MULTITAP once per process and applies it; exposed for tests (snes_run_frame
// calls it on its first frame). `value` null reads the environment; a non-null value is
// parsed as if it were the variable's value and always applied.
void snes_frame_apply_multitap(const char *value);
