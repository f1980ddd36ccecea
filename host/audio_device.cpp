// Host audio, the main thread's half: opening the device (or running muted without one),
// pausing and closing it outside the emulation lock, the flush and the volume.
//
// [SECTION] flush and volume
// [SECTION] device
#include <cstdio>
#include <cstdlib>

#include "apu/audio_out.h"
#include "core/frame.h"
#include "host/audio.h"
#include "host/audio_internal.h"
#include "host/settings/settings.h"
#include "host/host_log.h"
#include "platform/sdl_layer.h"

static bool g_audio_muted; /* owner: this file; no device could be opened */

// [SECTION] flush and volume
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
  // Under the lock: the callback reads the gain while it fills.
  host_emu_lock_enter();
  g_audio_volume_scale = (v * 128 + 50) / 100;
  host_emu_lock_leave();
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
  audio_first_callback_rearm();
  // The block must exist before the device's thread can call back.
  if (!block_alloc(rate) || !audio_scratch_reserve(samples * 4)) host_fatal_error("audio block allocation failed");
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
