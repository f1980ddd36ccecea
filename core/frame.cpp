// Frame step: one video frame of the game (input, the title's frame hook, the APU to the
// frame boundary, per-frame traces and ticks) and the small setters the host uses.
//
// [SECTION] Process-wide state
// [SECTION] Input
// [SECTION] Trace files
// [SECTION] snes_run_frame
// [SECTION] Setters and getters
#include "core/frame.h"
#include "apu/apu.h"
#include "apu/audio_out.h" /* g_audio_output_rate lives with the host audio production */
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "mods/mod_runtime.h" /* upward on purpose: the mods tick once a frame from here */
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// [SECTION] Process-wide state

u8 g_skip_output = 0;
SnesFrameCallback g_frame_callback = nullptr;

static SnesBackpressureFn s_backpressure = nullptr;
static SnesFrameBeginFn s_frame_begin = nullptr;
static SnesFrameMarkFn s_mark_begin = nullptr; /* the runtime's frame marks (SnesInit) */
static SnesFrameMarkFn s_mark_tick = nullptr;
static thread_local u8 t_in_backpressure = 0; /* nested call guard, per thread */
static bool s_multitap_done = false;

// [SECTION] Input

u32 snes_filter_opposites(u32 input) {
  static const u32 pairs[4] = {0x30u, 0xC0u, 0x30000u, 0xC0000u};
  for (u32 p : pairs)
    if ((input & p) == p) input &= ~p;
  return input;
}

void snes_frame_apply_multitap(const char *value) {
  if (!value) {
    if (s_multitap_done) return;
    s_multitap_done = true;
    value = platform_getenv("SNES_MULTITAP");
  }
  if (!value || !*value) return;
  int p1, p2;
  if (!strcmp(value, "off") || !strcmp(value, "none") || !strcmp(value, "0")) p1 = 0, p2 = 0;
  else if (!strcmp(value, "port1") || !strcmp(value, "1")) p1 = 1, p2 = 0;
  else if (!strcmp(value, "port2") || !strcmp(value, "2")) p1 = 0, p2 = 1;
  else if (!strcmp(value, "both") || !strcmp(value, "8")) p1 = 1, p2 = 1;
  else {
    fprintf(stderr,
            "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n",
            value);
    return;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  fprintf(stderr, "morvek: multitap port1=%d port2=%d (%d seats)\n", p1, p2, joypad_seat_count());
}

// [SECTION] Trace files

// A trace file that stays open for the run. A write, flush or close that fails is said
// once, with the file and the reason, and the file is closed there: it then holds the
// trace up to a point, never a trace with a gap, and never passes for a whole one.
struct TraceFile {
  const char *who; /* the switch that names the file */
  FILE *file;      /* null: not open, or closed after a failure */
  char path[PATH_MAX]; /* for the failure line */
};

static void trace_file_said(const TraceFile *t, int error, const char *then) {
  fprintf(stderr, "%s: cannot write '%s': %s; the file is incomplete%s\n", t->who, t->path,
          strerror(error ? error : EIO), then);
}

static void trace_file_fail(TraceFile *t, int error) {
  trace_file_said(t, error, " and no more is written to it");
  fclose(t->file);
  t->file = nullptr;
}

// One per-frame memory trace: a JSON line per byte that changed since the last frame.
struct MemTrace {
  TraceFile out;
  i8 enabled; /* -1 unknown, 0 off, 1 on */
  u32 frame;
  u8 first_done;
  u8 *copy;
};

static MemTrace s_wram_trace = {{"MORVEK_WRAM_TRACE_FILE", nullptr, {}}, -1, 0, 0, nullptr};
static MemTrace s_aram_trace = {{"MORVEK_APURAM_TRACE_FILE", nullptr, {}}, -1, 0, 0, nullptr};
static MemTrace s_dspreg_trace = {{"MORVEK_DSPREG_TRACE_FILE", nullptr, {}}, -1, 0, 0, nullptr};
static TraceFile s_dspout = {"MORVEK_DSPOUT", nullptr, {}};

// At exit: what the streams still hold reaches the files, and a close that fails is said.
static void trace_files_close(void) {
  TraceFile *files[] = {&s_wram_trace.out, &s_aram_trace.out, &s_dspreg_trace.out, &s_dspout};
  for (TraceFile *t : files) {
    if (!t->file) continue;
    errno = 0;
    const bool closed = fclose(t->file) == 0;
    const int e = errno;
    t->file = nullptr;
    if (!closed) trace_file_said(t, e, "");
  }
}

// Opens the file the switch names (once); false when it is not set or cannot be written
// (said by the open).
static bool trace_file_open(TraceFile *t, PlatformWriteMode mode) {
  const char *path = platform_getenv(t->who);
  if (!path || !*path) return false;
  t->file = platform_open_write_said(path, mode, t->who);
  if (!t->file) return false;
  snprintf(t->path, sizeof t->path, "%s", path);
  static bool s_close_at_exit;
  if (!s_close_at_exit) s_close_at_exit = atexit(trace_files_close) == 0;
  return true;
}

static bool trace_open(MemTrace *t) {
  if (t->enabled < 0) t->enabled = trace_file_open(&t->out, PLATFORM_WRITE_APPEND) ? 1 : 0;
  return t->enabled == 1 && t->out.file;
}

static __attribute__((noinline)) void mem_trace_write(MemTrace *t, const u8 *mem, u32 len);

// A trace that is off costs the frame one test.
static inline void mem_trace_frame(MemTrace *t, const u8 *mem, u32 len) {
  if (t->enabled != 0) mem_trace_write(t, mem, len);
}

static void mem_trace_write(MemTrace *t, const u8 *mem, u32 len) {
  if (!trace_open(t)) return;
  if (!t->copy) {
    t->copy = (u8 *)calloc(len, 1);
    if (!t->copy) { t->enabled = 0; return; }
  }
  t->frame++;
  FILE *f = t->out.file;
  errno = 0;
  if (!t->first_done) {
    for (u32 a = 0; a < len; a++)
      if (fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frame, a, mem[a]) < 0)
        return trace_file_fail(&t->out, errno);
    t->first_done = 1;
  } else {
    for (u32 a = 0; a < len; a++)
      if (mem[a] != t->copy[a] && fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                                          t->frame, a, t->copy[a], mem[a]) < 0)
        return trace_file_fail(&t->out, errno);
  }
  memcpy(t->copy, mem, len);
  if (t->frame % 30 == 0 && fflush(f) != 0) trace_file_fail(&t->out, errno);
}

static i8 s_dspout_enabled = -1;
static u8 s_dspout_started = 0;
static u32 s_dspout_pos = 0;

static void dspout_frame(Dsp *dsp) {
  if (s_dspout_enabled < 0) s_dspout_enabled = trace_file_open(&s_dspout, PLATFORM_WRITE_TRUNCATE) ? 1 : 0;
  if (s_dspout_enabled != 1 || !s_dspout.file || !dsp) return;
  u32 now = dsp->ring_write;
  if (s_dspout_started) {
    errno = 0;
    for (u32 i = s_dspout_pos; i != now; i++) {
      const i16 *f = dsp->ring[i & DSP_RING_MASK];
      u8 b[4] = {(u8)f[0], (u8)((u16)f[0] >> 8), (u8)f[1], (u8)((u16)f[1] >> 8)};
      if (fwrite(b, 1, 4, s_dspout.file) != 4) return trace_file_fail(&s_dspout, errno);
    }
  }
  s_dspout_started = 1;
  s_dspout_pos = now;
}

static void run_traces(void) {
  mem_trace_frame(&s_wram_trace, g_ram, 0x2000);
  Apu *apu = g_machine ? g_machine->apu : nullptr;
  if (apu) mem_trace_frame(&s_aram_trace, apu->aram, APU_ARAM_SIZE);
  if (apu && apu->dsp) mem_trace_frame(&s_dspreg_trace, apu->dsp->regs, 128);
  dspout_frame(apu ? apu->dsp : nullptr);
}

// [SECTION] snes_run_frame

static EnvSwitch s_fps = ENV_SWITCH("MORVEK_FPS");
static int s_fps_count = 0;
static time_t s_fps_second = 0;
static bool s_fps_started = false;

static void fps_tick(void) {
  if (!env_switch_present(&s_fps)) return;
  s_fps_count++;
  time_t now = time(nullptr);
  if (!s_fps_started) {
    s_fps_started = true;
    s_fps_second = now;
  } else if (now != s_fps_second) {
    fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps_count, (int)g_frame_counter);
    s_fps_count = 0;
    s_fps_second = now;
  }
}

void snes_run_frame(u32 input) {
  GameInfo *gi = g_game_info;
  if (gi->input_filter) {
    u32 word = input;
    if (!gi->input_filter(&word)) return;
    input = word;
  }
  input = snes_filter_opposites(input);
  snes_frame_apply_multitap(nullptr);

  u16 pad1 = (u16)(input & FRAME_PAD_BITS), pad2 = (u16)((input >> 12) & FRAME_PAD_BITS);
  if (g_machine) {
    g_machine->pad1 = pad1;
    g_machine->pad2 = pad2;
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);

  snes_guest_clock_frame_start();
  if (s_mark_begin) s_mark_begin();
  if (s_frame_begin) s_frame_begin();

  gi->run_frame();

  // Run-ahead's silent frames are rolled back: a frame dump of them would record frames
  // that never happen.
  if (g_frame_callback && !g_skip_output) g_frame_callback(g_frame_counter, g_ram);
  run_traces();

  g_frame_counter++;
  if (s_mark_tick) s_mark_tick();

  // The APU reaches the frame boundary in run-ahead's silent frames too (their samples are
  // not pushed): skipped, it would lag a frame behind from the second speculative frame on
  // and every APU read of the frames after would see the previous frame's APU.
  snes_guest_clock_frame_end(); /* takes the lock and reports a timed-out sync */
  if (!g_skip_output) snes_mod_runtime_frame_tick_c();

  fps_tick();
  if (gi->post_frame) gi->post_frame();
}

// [SECTION] Setters and getters

void snes_set_pad(int seat, u32 bits) {
  bits = snes_filter_opposites(bits & FRAME_PAD_BITS);
  joypad_set_pad(seat, (u16)bits);
  if (g_machine) {
    if (seat == 0) g_machine->pad1 = (u16)bits;
    if (seat == 1) g_machine->pad2 = (u16)bits;
  }
}

void snes_set_output_rate(i32 hz) {
  if (hz >= 8000 && hz <= 192000) g_audio_output_rate = (f64)hz;
}

f64 snes_get_output_rate(void) { return g_audio_output_rate; }

static Dsp *machine_dsp(void) {
  return (g_machine && g_machine->apu) ? g_machine->apu->dsp : nullptr;
}

void snes_set_skip_output(u8 flag) {
  Dsp *dsp = machine_dsp();
  if (!dsp) {
    g_skip_output = flag;
    return;
  }
  host_emu_lock_enter();
  g_skip_output = flag;
  dsp->skip_output = flag;
  host_emu_lock_leave();
}

u64 snes_get_machine_generation(void) { return g_machine_generation; }

u32 snes_dsp_get_output_pos(void) {
  Dsp *dsp = machine_dsp();
  if (!dsp) return 0;
  host_emu_lock_enter();
  u32 pos = dsp->ring_write;
  host_emu_lock_leave();
  return pos;
}

void snes_dsp_set_output_pos(u32 pos) {
  Dsp *dsp = machine_dsp();
  if (!dsp) return;
  host_emu_lock_enter();
  // Free-running indices: the write index stays at or after the read index and never more
  // than a ring ahead of it.
  u32 ahead = pos - dsp->ring_read;
  if ((i32)ahead < 0) pos = dsp->ring_read;
  else if (ahead > DSP_RING_SIZE) pos = dsp->ring_read + DSP_RING_SIZE;
  dsp->ring_write = pos;
  host_emu_lock_leave();
}

void snes_set_backpressure_callback(SnesBackpressureFn fn) { s_backpressure = fn; }
void snes_set_frame_begin_hook(SnesFrameBeginFn fn) { s_frame_begin = fn; }
void snes_set_runtime_frame_marks(SnesFrameMarkFn begin, SnesFrameMarkFn tick) {
  s_mark_begin = begin;
  s_mark_tick = tick;
}

void snes_run_backpressure_callback(void) {
  if (!s_backpressure || g_skip_output || t_in_backpressure) return;
  t_in_backpressure = 1;
  s_backpressure();
  t_in_backpressure = 0;
}
