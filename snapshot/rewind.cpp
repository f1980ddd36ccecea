// The rewind ring and its filmstrip (see rewind.h).
//
// The entry at offset k (0 = newest) is slots[(head - k - 1) mod depth]. While the ring is
// full the entry at head is the oldest, and it is the one the next capture overwrites; a
// capture that fails there drops it from the count, so every counted entry holds a state.
//
// [SECTION] state and settings
// [SECTION] capture
// [SECTION] thumbnails
// [SECTION] open, step, commit
// [SECTION] filmstrip
#include "snapshot/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/snes.h"
#include "platform/env_switch.h"
#include "snapshot/overlay.h"
#include "snapshot/state_file.h"

RewindState g_rewind; /* owner: this file */

static EnvSwitch s_env_rewind = ENV_SWITCH("MORVEK_REWIND");
static EnvSwitch s_env_depth = ENV_SWITCH("MORVEK_REWIND_DEPTH");
static EnvSwitch s_env_interval = ENV_SWITCH("MORVEK_REWIND_INTERVAL");

// [SECTION] state and settings

// The start state: active, nothing allocated, the defaults; the settings are kept apart.
static void reset_state(void) {
  const i32 enabled = g_rewind.configured_enabled;
  const i32 depth = g_rewind.config_depth, interval = g_rewind.config_interval;
  memset(&g_rewind, 0, sizeof g_rewind);
  g_rewind.active = 1;
  g_rewind.depth = REWIND_DEPTH_DEFAULT;
  g_rewind.interval = REWIND_INTERVAL_DEFAULT;
  g_rewind.configured_enabled = enabled;
  g_rewind.config_depth = depth;
  g_rewind.config_interval = interval;
}

static const struct RewindInit {
  RewindInit() {
    g_rewind.configured_enabled = 1;
    reset_state();
  }
} s_init;

void snes_rewind_configure(int enabled, int depth, int interval) {
  g_rewind.configured_enabled = enabled != 0;
  if (depth > 0) g_rewind.config_depth = depth;
  if (interval > 0) g_rewind.config_interval = interval;
}

static long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// A value from the environment when set and not empty (read as a decimal integer), else
// the setting when at least 1, else the default; brought into lo..hi with a line when
// that changed it.
static int pick_value(EnvSwitch *sw, const char *setting, long config, int fallback, int lo, int hi) {
  const char *v = env_switch_value(sw);
  if (v && v[0]) {
    const long n = strtol(v, nullptr, 10);
    const long c = clamp_long(n, lo, hi);
    if (c != n) fprintf(stderr, "[snes_rewind] %s=%s is outside %d-%d; using %ld\n", sw->name, v, lo, hi, c);
    return (int)c;
  }
  if (config < 1) return fallback;
  const long c = clamp_long(config, lo, hi);
  if (c != config) fprintf(stderr, "[snes_rewind] %s %ld is outside %d-%d; using %ld\n", setting, config, lo, hi, c);
  return (int)c;
}

void snes_rewind_init(void) {
  RewindState *r = &g_rewind;
  if (r->initialised) return;
  r->initialised = 1;
  if (!r->configured_enabled || env_switch_zero(&s_env_rewind)) {
    r->active = 0;
    return;
  }
  r->depth = pick_value(&s_env_depth, "Depth", r->config_depth, REWIND_DEPTH_DEFAULT, REWIND_DEPTH_MIN,
                        REWIND_DEPTH_MAX);
  r->interval = pick_value(&s_env_interval, "Interval", r->config_interval, REWIND_INTERVAL_DEFAULT,
                           REWIND_INTERVAL_MIN, REWIND_INTERVAL_MAX);
  r->slots = (RewindSlot *)calloc((size_t)r->depth, sizeof *r->slots);
  if (!r->slots) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", r->depth);
    r->active = 0;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", r->depth, r->interval,
          r->interval * r->depth / 60.0);
}

void snes_rewind_free(void) {
  if (g_rewind.slots)
    for (int i = 0; i < g_rewind.depth; i++) free(g_rewind.slots[i].blob);
  free(g_rewind.slots);
  reset_state();
}

// [SECTION] capture

// The entry at offset k, or null outside 0..count-1.
static RewindSlot *entry_at(int k) {
  const RewindState *r = &g_rewind;
  if (!r->slots || k < 0 || k >= r->count) return nullptr;
  int i = (r->head - k - 1) % r->depth;
  if (i < 0) i += r->depth;
  return &r->slots[i];
}

// Room for one eighth more than the state plus 4096 bytes, so that a state that grows a
// little still fits.
static u64 entry_room(u64 state_size) { return state_size + state_size / 8 + 4096; }

// The PPU's ports (VRAM and CGRAM addresses, the write-twice latches) beside the entry, so
// a game streaming VRAM across the committed frame goes on writing where it was then.
static void entry_keep_ports(RewindSlot *e) {
  if (g_machine && g_machine->ppu) ppu_save_ports(g_machine->ppu, &e->ports);
}
static void entry_restore_ports(const RewindSlot *e) {
  if (g_machine && g_machine->ppu) ppu_load_ports(g_machine->ppu, &e->ports);
}

// Serialises the machine into the entry. A state larger than the buffer grows it once to
// the size a write needs and tries again. The length written, or 0.
static u64 entry_serialize(RewindSlot *e) {
  const u64 n = snes_state_serialize(e->blob, e->capacity);
  if (n) return n;
  const u64 need = snes_state_serialize(nullptr, 0);
  if (need == 0 || need <= e->capacity || entry_room(need) > SIZE_MAX) return 0;
  u8 *grown = (u8 *)realloc(e->blob, (size_t)entry_room(need));
  if (!grown) return 0;
  e->blob = grown;
  e->capacity = entry_room(need);
  return snes_state_serialize(e->blob, e->capacity);
}

void snes_rewind_capture(void) {
  RewindState *r = &g_rewind;
  if (!r->active || !r->slots || r->open) return;
  if (++r->frames_since < r->interval) return;
  r->frames_since = 0;
  if (r->blob_size == 0) {
    // The measurement is a size query: the same length a write produces, with no buffer.
    const u64 n = snes_state_serialize(nullptr, 0);
    if (n == 0) return;
    r->blob_size = n;
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)n,
            (double)r->depth * (double)n / 1048576.0);
  }
  RewindSlot *e = &r->slots[r->head];
  if (!e->blob) {
    const u64 room = entry_room(r->blob_size);
    e->blob = room <= SIZE_MAX ? (u8 *)malloc((size_t)room) : nullptr;
    e->capacity = e->blob ? room : 0;
    if (!e->blob) return;
  }
  const u64 n = entry_serialize(e);
  if (n == 0) {
    // The entry at head is counted only while the ring is full (it is the oldest then).
    if (e->valid && r->count == r->depth) r->count--;
    e->valid = 0;
    return;
  }
  e->size = n;
  e->valid = 1;
  entry_keep_ports(e);
  e->thumb_valid = r->thumb_valid;
  if (r->thumb_valid) memcpy(e->thumb, r->thumb, sizeof e->thumb);
  r->head = (r->head + 1) % r->depth;
  if (r->count < r->depth) r->count++;
}

// [SECTION] thumbnails

void snes_rewind_set_thumb(const u32 *pixels, int width, int height) {
  RewindState *r = &g_rewind;
  if (!r->active || !r->slots || !pixels || width <= 0 || height <= 0 || r->open) return;
  // Only a capture keeps the picture, and the host calls this right before the capture of
  // the same frame: the frames that end without one are not scaled.
  if (r->frames_since + 1 < r->interval) return;
  thumbnail_scale(&r->scaler, r->thumb, pixels, width, height);
  r->thumb_valid = 1;
}

// [SECTION] open, step, commit

int snes_rewind_open(void) {
  RewindState *r = &g_rewind;
  if (!r->active || !r->slots || r->count < 2) return 0;
  r->open = 1;
  r->selected = 0;
  return 1;
}

int snes_rewind_is_open(void) { return g_rewind.open; }

void snes_rewind_step(int direction) {
  RewindState *r = &g_rewind;
  if (!r->open) return;
  int s = r->selected + (direction < 0 ? 1 : -1);
  if (s > r->count - 1) s = r->count - 1;
  if (s < 0) s = 0;
  r->selected = s;
}

void snes_rewind_close(void) {
  g_rewind.open = 0;
  g_rewind.selected = 0;
}

void snes_rewind_commit(void) {
  RewindState *r = &g_rewind;
  const RewindSlot *e = entry_at(r->selected);
  if (!r->open) return;
  r->open = 0;
  if (!e || !e->valid) return;
  if (!snes_state_apply(e->blob, e->size)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", r->selected);
    return;
  }
  entry_restore_ports(e);
  // The applied entry becomes the newest; the next captures overwrite the dropped ones.
  r->count -= r->selected;
  r->head -= r->selected;
  if (r->head < 0) r->head += r->depth;
  r->selected = 0;
  r->frames_since = 0;
}

// [SECTION] filmstrip

enum {
  FILM_POSITIONS = 6,
  FILM_STEP = 78,
  FILM_THUMB_X = 12, /* from a position's left edge */
  FILM_THUMB_Y = 42,
  FILM_THUMB_W = 72,
  FILM_THUMB_H = 63,
  FILM_TRACK_X = 12,
  FILM_TRACK_Y = 30,
  FILM_TRACK_W = 488,
  FILM_TRACK_H = 4,
};

void snes_rewind_draw_box(int x, int y, int w, int h, u32 colour, int thickness) {
  u32 *img = g_rewind.filmstrip;
  const int W = REWIND_FILMSTRIP_W, H = REWIND_FILMSTRIP_H;
  overlay_fill_rect(img, W, H, x, y, w, thickness, colour);
  overlay_fill_rect(img, W, H, x, y + h - thickness, w, thickness, colour);
  overlay_fill_rect(img, W, H, x, y, thickness, h, colour);
  overlay_fill_rect(img, W, H, x + w - thickness, y, thickness, h, colour);
}

// "-%d.%dS": the selected entry's age in seconds to a tenth, in single precision.
static void time_text(char *out, size_t size, int interval, int selected) {
  const float s = (float)interval * (float)selected / 60.0f;
  int t = (int)s;
  int d = (int)((s - (float)t) * 10.0f + 0.5f);
  if (d >= 10) {
    t += 1;
    d = 0;
  }
  const int n = snprintf(out, size, "-%d.%dS", t, d);
  if (n < 0 || (size_t)n >= size) out[0] = 0;
}

int snes_rewind_draw(const u32 **pixels, int *w, int *h) {
  const RewindState *r = &g_rewind;
  if (!r->open) {
    *pixels = nullptr;
    *w = *h = 0;
    return 0;
  }
  u32 *img = g_rewind.filmstrip;
  const int W = REWIND_FILMSTRIP_W, H = REWIND_FILMSTRIP_H;
  overlay_fill_rect(img, W, H, 0, 0, W, H, 0xE0101014u);
  overlay_draw_text(img, W, H, 12, 10, "REWIND", 0xFFFFD24Du, 2);
  char when[32];
  time_text(when, sizeof when, r->interval, r->selected);
  overlay_draw_text(img, W, H, 500 - 16 * (int)strlen(when), 10, when, 0xFFE2E5EBu, 2);

  overlay_fill_rect(img, W, H, FILM_TRACK_X, FILM_TRACK_Y, FILM_TRACK_W, FILM_TRACK_H, 0xFF303030u);
  if (r->count > 1) {
    int fill = FILM_TRACK_W - r->selected * FILM_TRACK_W / (r->count - 1);
    if (fill < 2) fill = 2;
    overlay_fill_rect(img, W, H, FILM_TRACK_X, FILM_TRACK_Y, fill, FILM_TRACK_H, 0xFFE0E0E0u);
  }

  overlay_fill_rect(img, W, H, 0, 132, W, 44, 0xFF171B25u);
  overlay_draw_button(img, W, H, 12, 145, 'A', 0xFF6BE06Bu);
  overlay_draw_text(img, W, H, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
  overlay_draw_button(img, W, H, 120, 145, 'B', 0xFFFF6B6Bu);
  overlay_draw_text(img, W, H, 144, 150, "BACK", 0xFFE2E5EBu, 1);

  // Six positions, older entries to the left, the newest at the right.
  int first = r->selected - 3;
  if (first < 0) first = 0;
  if (first + FILM_POSITIONS > r->count) first = r->count - FILM_POSITIONS;
  if (first < 0) first = 0;
  for (int j = 0; j < FILM_POSITIONS; j++) {
    const int m = first + FILM_POSITIONS - 1 - j;
    const RewindSlot *e = entry_at(m);
    if (!e) continue;
    const int x0 = FILM_STEP * j;
    if (e->thumb_valid)
      overlay_blit_scaled(img, W * 4, W, H, e->thumb, REWIND_THUMB_W, REWIND_THUMB_H, x0 + FILM_THUMB_X, FILM_THUMB_Y,
                          FILM_THUMB_W, FILM_THUMB_H);
    else
      overlay_fill_rect(img, W, H, x0 + FILM_THUMB_X, FILM_THUMB_Y, FILM_THUMB_W, FILM_THUMB_H, 0xFF202028u);
    if (m == r->selected) snes_rewind_draw_box(x0 + 11, 41, 74, 65, 0xFFFFFFFFu, 2);
    else snes_rewind_draw_box(x0 + 11, 41, 74, 65, 0xFF404048u, 1);
  }
  *pixels = img;
  *w = W;
  *h = H;
  return 1;
}
