// Run-ahead: the real frame, a snapshot, the speculative frames in silence, the last one
// shown, the rollback. One snapshot buffer, grown when a larger snapshot is needed and
// reused every frame; nothing else is allocated per frame.
#include "snapshot/runahead.h"

#include <cstdio>
#include <cstdlib>

#include "core/frame.h"
#include "core/snes.h"
#include "platform/platform.h"
#include "snapshot/services.h"
#include "snapshot/snapshot.h"
#include "snapshot/state_file.h"

enum { RUNAHEAD_REFUSAL_LIMIT = 120 };

// Main thread only. The frame count is g_runahead_frames (snapshot/services.cpp), which
// the core reads.
struct RunaheadState {
  u8 warned;          /* the no-capture and no-buffer messages are printed once a run */
  u8 save_warned;     /* "snapshot failed" printed */
  u8 *buffer;         /* the snapshot buffer */
  size_t buffer_size;
  i32 refusals;       /* frames in a row on which the title refused a snapshot */
  RunaheadCaptureFn capture;
  void *capture_user;
};

static RunaheadState s_ra; /* owner: this file */

static bool buffer_reserve(size_t size) {
  if (size == 0) return false;
  if (s_ra.buffer && s_ra.buffer_size >= size) return true;
  u8 *grown = (u8 *)realloc(s_ra.buffer, size);
  if (!grown) return false;
  s_ra.buffer = grown;
  s_ra.buffer_size = size;
  fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", size);
  return true;
}

// The snapshot into the buffer; a blob larger than the fixed room grows the buffer from a
// size query once, so later frames take the snapshot at the first attempt.
static size_t take_snapshot(void) {
  size_t len = snes_snapshot_save(s_ra.buffer, s_ra.buffer_size);
  if (len) return len;
  const u64 blob = snes_state_serialize(nullptr, 0);
  if (blob == 0 || blob > (u64)STATE_FILE_MAX_BYTES) return 0;
  const size_t extra = g_game_info && g_game_info->snapshot_extra_size ? g_game_info->snapshot_extra_size() : 0;
  const size_t need = (size_t)blob + extra + SNAPSHOT_TAIL_SIZE;
  if (need <= s_ra.buffer_size || !buffer_reserve(need)) return 0;
  return snes_snapshot_save(s_ra.buffer, s_ra.buffer_size);
}

static void present(void) { s_ra.capture(s_ra.capture_user, 1); }

int runahead_run_frame(u32 input) {
  const int frames = g_runahead_frames;
  if (frames <= 0 || !g_machine) return 0;
  if (!s_ra.capture) {
    if (!s_ra.warned) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_ra.warned = 1;
    g_runahead_frames = 0;
    return 0;
  }

  snes_run_frame(input);

  GameInfo *gi = g_game_info;
  if (gi && gi->snapshot_extra_size && gi->snapshot_extra_size() == 0) {
    if (++s_ra.refusals >= RUNAHEAD_REFUSAL_LIMIT) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      g_runahead_frames = 0;
    }
    present();
    return 1;
  }
  s_ra.refusals = 0;
  if (!buffer_reserve(snes_snapshot_size())) {
    if (!s_ra.warned) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_ra.warned = 1;
    present();
    return 1;
  }

  s_ra.capture(s_ra.capture_user, 0);
  const size_t len = take_snapshot();
  if (!len) {
    // Said once: without it run-ahead would look on while doing nothing.
    if (!s_ra.save_warned) fprintf(stderr, "[runahead] snapshot failed; running normally\n");
    s_ra.save_warned = 1;
    present();
    return 1;
  }

  SnesMachine *m = g_machine;
  const u8 skip_render = m->skip_render;
  const u32 frame_counter = g_frame_counter;
  const u32 output_pos = snes_dsp_get_output_pos();
  snes_set_skip_output(1);
  for (int i = 1; i <= frames; i++) {
    m->skip_render = i < frames ? 1 : 0;
    snes_run_frame(input);
  }
  m->skip_render = skip_render;
  present();
  snes_dsp_set_output_pos(output_pos);

  if (snes_snapshot_load(s_ra.buffer, len)) {
    g_frame_counter = frame_counter;
  } else {
    // The counter stays with the machine, which is where the speculative frames left it.
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            frames);
    g_runahead_frames = 0;
  }
  m->skip_render = skip_render;
  snes_set_skip_output(0);
  return 1;
}

void runahead_set_capture(RunaheadCaptureFn fn, void *user) {
  s_ra.capture = fn;
  s_ra.capture_user = user;
}

void runahead_set_frames(int frames) {
  if (frames < 0) frames = 0;
  if (frames > RUNAHEAD_MAX_FRAMES) frames = RUNAHEAD_MAX_FRAMES;
  if (frames == g_runahead_frames) return;
  g_runahead_frames = frames;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", frames, frames ? "" : " (off)");
}

int runahead_frames(void) { return g_runahead_frames; }

void runahead_apply_env(void) {
  const char *v = platform_getenv("MORVEK_RUNAHEAD");
  if (!v || !v[0]) return;
  long n = strtol(v, nullptr, 10); /* text that is no number reads as 0, as atoi would */
  if (n < 0) n = 0;
  if (n > RUNAHEAD_MAX_FRAMES) n = RUNAHEAD_MAX_FRAMES;
  runahead_set_frames((int)n);
}

size_t runahead_buffer_size(void) { return s_ra.buffer_size; }

void runahead_free(void) {
  free(s_ra.buffer);
  s_ra.buffer = nullptr;
  s_ra.buffer_size = 0;
}
