// The frame loop and its pacing: each pass handles the events, keeps the audio device in
// step with the pause state, decides whether a frame is due, gathers the input, runs one
// console frame, presents it and waits for the next deadline. Main thread only.
#pragma once
#include <cstdio>

#include "host/pacer.h"
#include "platform/types.h"

// The profile stages, in the order the summary and the frame-timing file list them.
enum HostStage {
  STAGE_GUEST = 0,
  STAGE_RASTER_CAPTURE,
  STAGE_SURFACE_ACQUIRE,
  STAGE_COMPOSE,
  STAGE_UPLOAD_PRESENT,
  STAGE_STATE_TRACE,
  STAGE_GAME_HOOK,
  STAGE_EVENT_PUMP,
  STAGE_DEADLINE_WAIT,
  STAGE_COUNT,
};

struct HostStageRecord {
  f64 total, max;
  u32 count;
  u32 max_pass;
};

// One row of the frame-timing file (96 bytes).
struct HostTimingRow {
  u32 frame;
  f64 present_seconds;
  f64 guest_periods;
  f64 stage_seconds[STAGE_COUNT];
};
enum { HOST_TIMING_ROWS = 36000 };

// The profile of the loop's stages and the frame-timing rows (MORVEK_HOST_PROFILE,
// MORVEK_FRAME_TIMING).
struct HostProfile {
  bool requested;
  u32 start_frame; /* the pass at which profiling starts */
  f64 start_time;
  u32 first_frame;
  HostStageRecord stages[STAGE_COUNT];
  f64 stage_at_last_row[STAGE_COUNT];
  HostTimingRow *rows; /* MORVEK_FRAME_TIMING, null without it */
  u32 row_count;
  const char *timing_path;
};

// The loop's state, in the host main's frame.
struct HostLoop {
  bool running;
  const char *exit_reason;
  u32 frames;     /* simulated frames: the number hooks and logs call the frame */
  u64 presents;
  bool last_paused;
  f64 display_hz;
  f64 next_refresh;
  bool decoupled_possible; /* the title's refresh-rate hook answers a rate for 0 */
  u32 run_frames_limit;    /* MORVEK_RUN_FRAMES, 0 = none */
  u32 paused_passes;       /* passes that ended paused: they count toward the limit too */
  FILE *state_trace;            /* MORVEK_STATE_TRACE; closed (null) after a failed write */
  const char *state_trace_path;
  u32 state_trace_start;
  f64 start_time;
  f64 start_cpu;
  u64 generation;
  FramePacer pacer;
  HostProfile profile;
  bool script_timed_out;
};

// MORVEK_RUN_FRAMES: the simulated frames a run lasts, 0 for no limit; a pass of the loop
// that ends paused (no frame runs while paused) counts as one, so a paused run ends too.
// A value that is not a whole number from 0 to 4294967295 is said once ("[main] ignoring
// ...") and sets no limit. The start (whether the run ends by itself) and the loop both
// read it here.
u32 host_run_frames_limit(void);

extern bool g_host_profile_active; /* owner: host/frame_loop.cpp */
extern u32 g_host_pass;
extern bool g_overlay_active;
extern u32 g_menu_block;

// Loop set-up: the switches, the trace file, the timing rows, the start time and the
// pacer.
void host_loop_setup(HostLoop *loop);
// Runs passes until the loop ends; the reason is in loop->exit_reason.
void host_frame_loop(HostLoop *loop);
// The end of the run's reports: state trace closed, frame-timing file, the exit lines and
// the profile summary.
void host_loop_finish(HostLoop *loop);

// The keyboard's pad words from keybinds.ini, as the frame loop reads them before every
// frame: player 1 when its input source is the keyboard or the gamepad, players 2-8 when
// theirs is the keyboard; keys held back by a hotkey chord set no bit (and those the
// state shows released are let go first). Players 1-2 as in the frame input word are
// returned, players 3-8 go to p3_p8[0..5] unless it is null.
u32 host_keyboard_pads(const u8 *keyboard_state, u16 *p3_p8);
// Whether player p (0-based) plays from keybinds.ini's keys: player 1 with the keyboard or
// the gamepad as its input source, the others with the keyboard (the rule above).
bool host_player_reads_keyboard(int player);
// The keyboard state the frame loop and the overlays read: SDL's, unless a test installs
// its own (one byte per scancode, SDL_LAYER_NUM_SCANCODES of them; null restores SDL's).
const u8 *host_keyboard_state(void);
void host_set_keyboard_state(const u8 *state);

// The state-trace line of a frame: the frame, the CRC-32 of work RAM and the CPU's A, X,
// Y, S, D, DB, PB and P. Returns the characters written (the line fits 64 bytes).
int host_state_trace_line(char *out, size_t size, u32 frame);
// Writes the frame-timing file; 0 when it cannot be written.
int host_write_frame_timing(const char *path, const HostTimingRow *rows, u32 count);
// Whether frame (the count after it ran) is presented: every frame, or in turbo every 16th.
bool host_frame_presents(bool turbo, u32 frame);
