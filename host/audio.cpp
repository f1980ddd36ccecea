// Host audio: the audio-stream callback, the back-pressure wait, the flush, the volume and
// the device's life. The callback and the main thread meet only inside the emulation lock
// (the block cursor, the primed flag, the S-DSP ring indices).
//
// [SECTION] callback
// [SECTION] back-pressure and flush
// [SECTION] device
#include "host/audio.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "core/frame.h"
#include "core/snes.h"
#include "host/config.h"
#include "host/host_log.h"
#include "platform/sdl_layer.h"

SdlLayerAudioStream *g_audio_stream; /* owner: this file */
u32 g_audio_device;
int g_audio_channels = 2;
int g_audio_block_frames;
i16 *g_audio_block;
u8 *g_audio_block_pos;
u8 *g_audio_block_end;
u8 g_audio_primed;
int g_audio_volume_scale = 128;

static u8 *g_audio_scratch; /* the callback's output; grown on demand, never shrunk */
static int g_audio_scratch_cap;
static std::atomic<int> g_audio_first_callback;
static bool g_audio_muted;

// The back-pressure wait's memory of a give-up (main thread only).
static thread_local u8 t_stalled;
static thread_local u32 t_stall_read_index;

static Dsp *machine_dsp(void) { return g_machine && g_machine->apu ? g_machine->apu->dsp : nullptr; }

static bool scratch_reserve(int bytes) {
  if (bytes <= g_audio_scratch_cap) return true;
  u8 *p = (u8 *)realloc(g_audio_scratch, (size_t)bytes);
  if (!p) return false;
  g_audio_scratch = p;
  g_audio_scratch_cap = bytes;
  return true;
}

// [SECTION] callback
// Renders the next block, or silence with an underflow count until the ring is primed.
// Inside the lock.
static void next_block(void) {
  const int frames = g_audio_block_frames;
  Dsp *dsp = machine_dsp();
  const u32 avail = dsp ? dsp_frames_available(dsp) : 0;
  if (g_audio_primed || avail > HOST_AUDIO_PRIME_FRAMES) {
    g_audio_primed = 1;
    audio_render_block(g_audio_block, frames, g_audio_channels);
  } else {
    memset(g_audio_block, 0, (size_t)frames * (size_t)g_audio_channels * 2);
    audio_stats_on_underflow(avail, (u32)frames);
  }
  g_audio_block_pos = (u8 *)g_audio_block;
  g_audio_block_end = g_audio_block_pos + (size_t)frames * (size_t)g_audio_channels * 2;
}

void host_audio_fill(u8 *dst, int n) {
  // The nesting functions rather than a bare lock: the render below enters again. The
  // audio thread never arms back-pressure, so its last leave runs nothing.
  host_emu_lock_enter();
  const int scale = g_audio_volume_scale;
  while (n > 0) {
    if (g_audio_block_pos == g_audio_block_end) next_block();
    int left = (int)(g_audio_block_end - g_audio_block_pos);
    int k = n < left ? n : left;
    if (scale == 128) {
      memcpy(dst, g_audio_block_pos, (size_t)k);
    } else {
      memset(dst, 0, (size_t)k);
      sdl_layer_mix_audio_s16(dst, g_audio_block_pos, (u32)k, scale);
    }
    g_audio_block_pos += k;
    dst += k;
    n -= k;
  }
  host_emu_lock_leave();
}

void host_audio_callback(void *user, SdlLayerAudioStream *stream, int additional_bytes, int total_bytes) {
  (void)user, (void)total_bytes;
  const int n = additional_bytes;
  if (n <= 0 || !g_audio_block || g_audio_block_frames <= 0) return;
  if (!scratch_reserve(n)) return;
  int zero = 0;
  if (g_audio_first_callback.compare_exchange_strong(zero, 1)) host_log("first audio callback (len=%d)", n);
  host_audio_fill(g_audio_scratch, n);
  sdl_layer_put_audio_stream_data(stream, g_audio_scratch, n);
}

// [SECTION] back-pressure and flush
void host_audio_backpressure(void) {
  if (!host_emu_lock_backpressure_armed() || !machine_dsp()) return;
  const u64 t0 = sdl_layer_get_ticks();
  for (;;) {
    host_emu_lock_enter();
    Dsp *dsp = machine_dsp();
    const u32 waiting = dsp ? dsp_frames_available(dsp) : 0;
    const u32 read = dsp ? dsp->ring_read : 0;
    host_emu_lock_leave();
    if (waiting < HOST_AUDIO_BACKPRESSURE_FRAMES) {
      t_stalled = 0;
      return;
    }
    // The consumer has not moved since the last give-up: do not wait again.
    if (t_stalled && read == t_stall_read_index) return;
    t_stalled = 0;
    if (sdl_layer_get_ticks() - t0 > HOST_AUDIO_BACKPRESSURE_GIVE_UP_MS) {
      t_stalled = 1;
      t_stall_read_index = read;
      return;
    }
    sdl_layer_delay(1);
  }
}

void host_audio_flush(void) {
  host_emu_lock_enter();
  g_audio_primed = 0;
  g_audio_block_end = g_audio_block_pos;
  host_emu_lock_leave();
  if (host_emu_lock_depth() == 0 && host_emu_lock_backpressure_armed()) snes_run_backpressure_callback();
  if (g_audio_stream) sdl_layer_clear_audio_stream(g_audio_stream);
}

void host_apply_volume(void) {
  int v = g_host_settings.volume;
  if (v < 0) v = 0;
  if (v > 100) v = 100;
  g_host_settings.volume = v;
  g_audio_volume_scale = (v * 128 + 50) / 100;
}

// [SECTION] device
static bool block_alloc(int rate) {
  g_audio_channels = 2;
  g_audio_block_frames = audio_block_frames_for_rate(rate);
  free(g_audio_block);
  g_audio_block = (i16 *)calloc((size_t)g_audio_block_frames * (size_t)g_audio_channels, sizeof(i16));
  g_audio_block_pos = g_audio_block_end = (u8 *)g_audio_block;
  g_audio_primed = 0;
  return g_audio_block != nullptr;
}

int host_audio_open(int rate, int samples) {
  const int outputs = sdl_layer_num_audio_outputs();
  host_log("audio outputs: %d device(s)", outputs < 0 ? 0 : outputs);
  for (int i = 0; i < outputs && i < 8; i++) host_log("audio output[%d]: %s", i, sdl_layer_audio_output_name(i));
  int granted = rate;
  g_audio_first_callback.store(0);
  // The block must exist before the device's thread can call back.
  if (!block_alloc(rate) || !scratch_reserve(samples * 4)) host_fatal_error("audio block allocation failed");
  snes_set_backpressure_callback(host_audio_backpressure);
  host_emu_lock_set_release_hook(snes_run_backpressure_callback);
  SdlLayerAudioStream *s = sdl_layer_open_audio_device_stream(rate, 2, samples, host_audio_callback, nullptr, &granted);
  if (!s) {
    // Not fatal: the game runs on without sound, and the loop drains the ring.
    host_log("audio device open FAILED: %s; running muted", sdl_layer_get_error());
    g_audio_muted = true;
    snes_set_output_rate(rate);
    return 0;
  }
  g_audio_muted = false;
  snes_set_output_rate(granted);
  host_emu_lock_enter(); /* the device is paused: nothing calls back yet */
  if (!block_alloc(granted)) host_fatal_error("audio block allocation failed");
  host_emu_lock_leave();
  g_audio_stream = s;
  g_audio_device = sdl_layer_audio_stream_device(s);
  host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", granted, rate,
           g_audio_channels, samples, g_audio_block_frames);
  sdl_layer_resume_audio_stream_device(s);
  return 1;
}

bool host_audio_muted(void) { return g_audio_muted; }

void host_audio_drain_muted(void) {
  if (!g_audio_muted || !g_audio_block) return;
  audio_render_block(g_audio_block, g_audio_block_frames, g_audio_channels);
}

static bool lock_free_or_refuse(const char *what) {
  if (host_emu_lock_depth() == 0) return true;
  fprintf(stderr, "[audio] %s refused: the caller holds the emulation lock the audio thread may be waiting for\n",
          what);
  return false;
}

bool host_audio_pause(bool pause) {
  if (!g_audio_stream) return true;
  if (!lock_free_or_refuse(pause ? "pause" : "resume")) return false;
  if (pause) sdl_layer_pause_audio_stream_device(g_audio_stream);
  else sdl_layer_resume_audio_stream_device(g_audio_stream);
  return true;
}

bool host_audio_close(void) {
  if (!lock_free_or_refuse("close")) return false;
  if (g_audio_stream) {
    sdl_layer_pause_audio_stream_device(g_audio_stream);
    sdl_layer_destroy_audio_stream(g_audio_stream);
  }
  g_audio_stream = nullptr;
  g_audio_device = 0;
  g_audio_muted = false;
  host_emu_lock_set_release_hook(nullptr);
  snes_set_backpressure_callback(nullptr);
  free(g_audio_block);
  g_audio_block = nullptr;
  g_audio_block_pos = g_audio_block_end = nullptr;
  g_audio_block_frames = 0;
  return true;
}
