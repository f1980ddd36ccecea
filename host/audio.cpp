// Host audio, the half that the audio thread runs or waits on: the audio-stream callback
// and the back-pressure wait. The callback and the main thread meet only inside the
// emulation lock (the block cursor, the primed flag, the S-DSP ring indices). The device,
// the flush and the volume are host/audio_device.cpp.
//
// [SECTION] callback
// [SECTION] back-pressure
#include "host/audio.h"
#include "host/audio_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "core/snes.h"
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
static std::atomic<int> g_audio_first_callback; /* 0 until the first callback */

// The back-pressure wait's memory of a give-up (main thread only).
static thread_local u8 t_stalled;
static thread_local u32 t_stall_read_index;

static Dsp *machine_dsp(void) { return g_machine && g_machine->apu ? g_machine->apu->dsp : nullptr; }

bool audio_scratch_reserve(int bytes) {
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
  if (!audio_scratch_reserve(n)) return;
  int zero = 0;
  if (g_audio_first_callback.compare_exchange_strong(zero, 1)) host_log("first audio callback (len=%d)", n);
  host_audio_fill(g_audio_scratch, n);
  sdl_layer_put_audio_stream_data(stream, g_audio_scratch, n);
}

void audio_first_callback_rearm(void) { g_audio_first_callback.store(0); }

// [SECTION] back-pressure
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
