// Run-ahead's entry points over the frame count (see runahead.h).
#include "snapshot/runahead.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

static int s_frames; /* owner: this file */
static RunaheadCaptureFn s_capture;
static void *s_capture_user;

int runahead_run_frame(u32 input) {
  (void)input;
  return 0;
}

void runahead_set_capture(RunaheadCaptureFn fn, void *user) {
  s_capture = fn;
  s_capture_user = user;
}

void runahead_set_frames(int frames) {
  if (frames < 0) frames = 0;
  if (frames > 4) frames = 4;
  if (frames == s_frames) return;
  s_frames = frames;
  printf("[runahead] %d frame(s)%s\n", frames, frames ? "" : " (off)");
}

int runahead_frames(void) { return s_frames; }

void runahead_apply_env(void) {
  const char *v = platform_getenv("MORVEK_RUNAHEAD");
  if (v && v[0]) runahead_set_frames(atoi(v));
}

void runahead_free(void) {}
