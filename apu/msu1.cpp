// MSU-1: registers, the data file, track selection, the mixer and media-set detection.
#include "apu/msu1.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "apu/audio_out.h"
#include "host/emu_lock.h"
#include "platform/byte_order.h"
#include "platform/dir_list.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

Msu1State g_msu1; /* owner: this file */

static EnvSwitch s_msu1_env = ENV_SWITCH("MORVEK_MSU1");

static void msu1_copy_base(const char *src) {
  size_t n = strlen(src);
  if (n > MSU1_BASE_SIZE - 1) n = MSU1_BASE_SIZE - 1;
  memcpy(g_msu1.base, src, n);
  g_msu1.base[n] = 0;
}

static bool ascii_ieq(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (char)(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

void msu1_init(void) {
  host_emu_lock_enter(); /* the audio thread may be reading the track */
  Msu1State *m = &g_msu1;
  if (m->audio) fclose(m->audio);
  if (m->data) fclose(m->data);
  memset(m, 0, offsetof(Msu1State, buf));
  m->volume = 255;
  env_switch_read(&s_msu1_env); /* the mod plan may have changed it since the last read */
  const char *v = s_msu1_env.value;
  if (v && v[0]) {
    m->enabled = 1;
    if (ascii_ieq(v, "1") || ascii_ieq(v, "on") || ascii_ieq(v, "auto") || ascii_ieq(v, "true")) {
      m->awaiting_rom_path = 1;
    } else {
      msu1_copy_base(v);
      m->base_set = 1;
      msu1_autodetect_pack();
    }
    printf("[MSU-1] enabled: base='%s'\n", m->base_set ? m->base : "(awaiting ROM path)");
    fflush(stdout);
  }
  host_emu_lock_leave();
}

void msu1_set_rom_path(const char *path) {
  Msu1State *m = &g_msu1;
  if (!m->enabled || !m->awaiting_rom_path || m->base_set || !path || !path[0]) return;
  host_emu_lock_enter();
  msu1_copy_base(path);
  char *sep = nullptr;
  for (char *p = m->base; *p; p++)
    if (*p == '/' || *p == '\\') sep = p;
  char *dot = strrchr(sep ? sep : m->base, '.');
  if (dot) *dot = 0;
  m->base_set = 1;
  host_emu_lock_leave();
}

bool msu1_active(void) { return g_msu1.enabled && g_msu1.base_set; }

// ---- [SECTION] media-set detection ---------------------------------------------------------

enum { MSU1_MAX_SETS = 16, MSU1_SET_NAME_SIZE = 256 };

struct Msu1SetCount {
  int sets;
  char name[MSU1_MAX_SETS][MSU1_SET_NAME_SIZE];
  int count[MSU1_MAX_SETS];
};

// "NAME-<digits>.pcm" (".pcm" in any case, at least 7 characters) counts for NAME.
static void msu1_count_entry(const char *e, void *ctx) {
  Msu1SetCount *c = (Msu1SetCount *)ctx;
  size_t n = strlen(e);
  if (n < 7 || !ascii_ieq(e + n - 4, ".pcm")) return;
  size_t i = n - 4;
  if (e[i - 1] < '0' || e[i - 1] > '9') return;
  while (i > 0 && e[i - 1] >= '0' && e[i - 1] <= '9') i--;
  if (i == 0 || e[i - 1] != '-') return;
  size_t len = i - 1;
  if (len >= MSU1_SET_NAME_SIZE) return;
  for (int k = 0; k < c->sets; k++) {
    if (strlen(c->name[k]) == len && !memcmp(c->name[k], e, len)) {
      c->count[k]++;
      return;
    }
  }
  if (c->sets == MSU1_MAX_SETS) return;
  memcpy(c->name[c->sets], e, len);
  c->name[c->sets][len] = 0;
  c->count[c->sets++] = 1;
}

void msu1_autodetect_pack(void) {
  Msu1State *m = &g_msu1;
  if (!platform_dir_exists(m->base)) return;
  char dir[MSU1_BASE_SIZE];
  memcpy(dir, m->base, sizeof dir);
  size_t n = strlen(dir);
  while (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[--n] = 0;
  Msu1SetCount *c = (Msu1SetCount *)calloc(1, sizeof *c);
  if (!c) return;
  platform_list_dir(n ? dir : "/", msu1_count_entry, c);
  int best = -1;
  for (int k = 0; k < c->sets; k++)
    if (best < 0 || c->count[k] > c->count[best]) best = k;
  if (best < 0) {
    memcpy(m->base, dir, sizeof dir);
  } else {
    char nb[MSU1_BASE_SIZE];
    int w = snprintf(nb, sizeof nb, "%s/%s", dir, c->name[best]);
    // A set whose path does not fit stays undetected rather than naming a different set.
    memcpy(m->base, dir, sizeof dir);
    if (w > 0 && (size_t)w < sizeof nb) {
      memcpy(m->base, nb, sizeof nb);
      printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", m->base, c->count[best]);
      fflush(stdout);
    }
  }
  free(c);
}

// ---- [SECTION] data file and tracks ---------------------------------------------------------

// base + suffix into out; false when it does not fit (the file then counts as missing).
static bool msu1_file_name(char *out, size_t cap, const char *fmt, unsigned track) {
  int w = snprintf(out, cap, fmt, g_msu1.base, track);
  return w > 0 && (size_t)w < cap;
}

// A media file: only a regular one is opened, without waiting, so a FIFO under a track's
// name cannot stall the game in the middle of play. Anything else that is there is said
// once per open and counts as missing.
static FILE *msu1_open_media(const char *name) {
  PlatformFileKind kind;
  FILE *f = platform_open_regular(name, &kind);
  if (!f && kind != PLATFORM_FILE_MISSING) fprintf(stderr, "[MSU-1] %s %s; treated as missing\n", name, platform_file_kind_text(kind));
  return f;
}

static void msu1_open_data(void) {
  Msu1State *m = &g_msu1;
  if (m->data_open_tried) return;
  m->data_open_tried = 1;
  char name[MSU1_BASE_SIZE + 16];
  if (msu1_file_name(name, sizeof name, "%s.msu", 0)) m->data = msu1_open_media(name);
}

static void msu1_select_track(unsigned track) {
  Msu1State *m = &g_msu1;
  if (m->audio) fclose(m->audio);
  m->audio = nullptr;
  m->playing = 0;
  m->frac = 0;
  m->track_missing = 0;
  m->carry_count = 0;
  char name[MSU1_BASE_SIZE + 16];
  if (msu1_file_name(name, sizeof name, "%s-%u.pcm", track)) m->audio = msu1_open_media(name);
  if (!m->audio) {
    m->track_missing = 1;
    return;
  }
  u8 head[8];
  if (fread(head, 1, 8, m->audio) == 8 && !memcmp(head, "MSU1", 4)) {
    m->data_offset = 8;
    m->loop_point = le_get32(head + 4);
  } else {
    m->data_offset = 0;
    m->loop_point = 0;
    rewind(m->audio);
  }
}

u8 msu1_read(u16 address) {
  Msu1State *m = &g_msu1;
  if (!msu1_active()) return 0;
  switch (address & 7) {
  case 0:
    return (u8)(1 | (m->track_missing ? 8 : 0) | (m->playing ? 16 : 0) | (m->repeat ? 32 : 0));
  case 1: {
    msu1_open_data();
    if (!m->data) return 0;
    int c = fgetc(m->data);
    return c == EOF ? 0 : (u8)c;
  }
  default: return (u8)"S-MSU1"[(address & 7) - 2];
  }
}

void msu1_write(u16 address, u8 value) {
  Msu1State *m = &g_msu1;
  if (!msu1_active()) return;
  switch (address & 7) {
  case 0: case 1: case 2: m->seek[address & 7] = value; break;
  case 3:
    m->seek[3] = value;
    msu1_open_data();
    if (m->data) fseeko(m->data, (off_t)le_get32(m->seek), SEEK_SET);
    break;
  case 4: m->track_lo = value; break;
  case 5: msu1_select_track((unsigned)value * 256u + m->track_lo); break;
  case 6: m->volume = value; break;
  case 7:
    m->repeat = (value >> 1) & 1;
    m->playing = (value & 1) && m->audio && !m->track_missing ? 1 : 0;
    break;
  }
}

// ---- [SECTION] mixer -----------------------------------------------------------------------

// Fills buf[0..want) with whole frames of the track. With repeat the track goes on from the
// loop point as often as the block needs; it stops (playing = 0, the rest silent) at its
// end without repeat, or when a read right after the loop seek yields nothing. A trailing
// partial frame of the file is never played.
static void msu1_read_frames(i16 (*buf)[2], i32 want) {
  Msu1State *m = &g_msu1;
  i32 have = 0;
  bool just_seeked = false;
  while (have < want) {
    size_t got = fread(buf[have], 4, (size_t)(want - have), m->audio);
    have += (i32)got;
    if (have == want) break;
    if ((got == 0 && just_seeked) || !m->repeat) break;
    u64 loop = (u64)m->data_offset + (u64)m->loop_point * 4u;
    if (fseeko(m->audio, (off_t)loop, SEEK_SET) != 0) break;
    clearerr(m->audio);
    just_seeked = true;
  }
  if (have < want) {
    m->playing = 0;
    memset(buf[have], 0, (size_t)(want - have) * sizeof buf[0]);
  }
  for (i32 i = 0; i < have; i++) { /* little-endian samples in the file */
    const u8 *b = (const u8 *)buf[i];
    i16 l = (i16)le_get16(b), r = (i16)le_get16(b + 2);
    buf[i][0] = l;
    buf[i][1] = r;
  }
}

static inline i32 msu1_clamp16(i32 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

void msu1_mix_audio(i16 *out, int n) {
  Msu1State *m = &g_msu1;
  if (!m->enabled || !m->base_set || !m->playing || !m->audio || n <= 0) return;
  f64 rate = g_audio_output_rate < 1.0 ? 44100.0 : g_audio_output_rate;
  f64 step = 44100.0 / rate;
  i64 c = (i64)((f64)(n - 1) * step + m->frac);
  i64 need64 = c + 2;
  if (need64 > 0x7FFFFFF) return; /* no host block asks for this much */
  i32 need = (i32)need64;
  if (m->buf_cap < need) {
    void *nb = realloc(m->buf, (size_t)need * sizeof m->buf[0]);
    if (!nb) return;
    m->buf = (i16(*)[2])nb;
    m->buf_cap = need;
  }
  i16(*s)[2] = m->buf;
  i32 k = m->carry_count < need ? m->carry_count : need;
  memcpy(s, m->carry, (size_t)k * sizeof s[0]);
  msu1_read_frames(s + k, need - k);
  if (m->volume) {
    const i32 vol = m->volume;
    for (int i = 0; i < n; i++) {
      f64 x = (f64)i * step + m->frac;
      i64 g = (i64)x;
      i64 i0 = g < c + 1 ? g : c + 1;
      i64 i1 = g + 1 < c + 1 ? g + 1 : c + 1;
      f64 t = x - (f64)g;
      for (int ch = 0; ch < 2; ch++) {
        i32 v = (i32)((f64)(s[i1][ch] - s[i0][ch]) * t + (f64)s[i0][ch]);
        out[i * 2 + ch] = (i16)msu1_clamp16(out[i * 2 + ch] + vol * v / 255);
      }
    }
  }
  f64 end = (f64)n * step + m->frac;
  i64 used = (i64)end;
  if (used > need) used = need;
  i64 left = need - used;
  m->carry_count = (i32)(left < (i64)MSU1_CARRY_MAX ? left : (i64)MSU1_CARRY_MAX);
  memcpy(m->carry, s + used, (size_t)m->carry_count * sizeof s[0]);
  m->frac = end - (f64)used;
}
