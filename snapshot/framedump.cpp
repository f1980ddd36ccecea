// Frame BMPs and the frame dump of --framedump, with the BMP writer every dump uses. The
// switches are read once (MORVEK_FRAMEDUMP_VIDEO at each present while dumping), so with
// every dump off a present or a frame costs one test of a cached flag; the files are
// written straight from the frame, the picture and work RAM.
//
// [SECTION] BMP writer
// [SECTION] frame BMPs
// [SECTION] frame dump
#include "snapshot/framedump.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/frame.h"
#include "core/snes.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "ppu/ppu.h"

// The pixels go to the files as they lie in memory: 0x00RRGGBB little-endian is the BMP's
// blue, green, red and an ignored fourth byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the dumps write pixels and memories as they lie");

// [SECTION] BMP writer
enum { BMP_HEADER_SIZE = 54, BMP_MAX_SIDE = 16384, BMP_CHUNK_PIXELS = 512 };

int dump_bmp_stream(FILE *f, const u32 *pixels, int pitch, int w, int h, int bits) {
  if (!f || !pixels || w < 1 || h < 1 || w > BMP_MAX_SIDE || h > BMP_MAX_SIDE || (bits != 32 && bits != 24))
    return 0;
  if (pitch < w * 4) return 0;
  const u32 row_bytes = bits == 32 ? (u32)w * 4 : ((u32)w * 3 + 3) & ~3u;
  const u32 image = row_bytes * (u32)h;
  u8 head[BMP_HEADER_SIZE] = {'B', 'M'};
  le_put32(head + 2, BMP_HEADER_SIZE + image);
  le_put32(head + 10, BMP_HEADER_SIZE);
  le_put32(head + 14, 40);
  le_put32(head + 18, (u32)w);
  le_put32(head + 22, bits == 32 ? (u32)-h : (u32)h); /* negative: rows stored top-down */
  le_put16(head + 26, 1);
  le_put16(head + 28, (u16)bits);
  le_put32(head + 34, image);
  bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
  for (int i = 0; ok && i < h; i++) {
    const int y = bits == 32 ? i : h - 1 - i;
    const u32 *row = (const u32 *)((const u8 *)pixels + (size_t)y * (size_t)pitch);
    if (bits == 32) {
      ok = fwrite(row, 4, (size_t)w, f) == (size_t)w;
      continue;
    }
    u8 chunk[BMP_CHUNK_PIXELS * 3 + 3];
    for (int x0 = 0; ok && x0 < w; x0 += BMP_CHUNK_PIXELS) {
      const int n = w - x0 < BMP_CHUNK_PIXELS ? w - x0 : BMP_CHUNK_PIXELS;
      size_t len = 0;
      for (int x = 0; x < n; x++) {
        const u32 p = row[x0 + x];
        chunk[len++] = (u8)p;
        chunk[len++] = (u8)(p >> 8);
        chunk[len++] = (u8)(p >> 16);
      }
      if (x0 + n == w)
        for (u32 i = (u32)w * 3; i < row_bytes; i++) chunk[len++] = 0; /* the row padded to four bytes */
      ok = fwrite(chunk, 1, len, f) == len;
    }
  }
  return ok ? 1 : 0;
}

// Closes a dump file written through f: 1 when every byte reached the file (written, the
// stream flushed, the file closed); else 0 with *error (the errno of the failed step), the
// partial file removed so that no dump looks whole that is not.
static int dump_file_close(FILE *f, bool written, const char *path, int *error) {
  int err = written ? 0 : (errno ? errno : EIO);
  if (!err && (fflush(f) != 0 || ferror(f))) err = errno ? errno : EIO;
  if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (!err) return 1;
  remove(path);
  if (error) *error = err;
  return 0;
}

// Opens path for writing (a regular file or a new one: never a FIFO or a device, which
// are refused without waiting); null with *why filled (cap bytes) when it cannot.
static FILE *dump_file_open(const char *path, char *why, size_t cap) {
  PlatformFileKind kind;
  FILE *f = platform_open_write(path, PLATFORM_WRITE_TRUNCATE, &kind);
  if (!f) {
    const int e = errno;
    platform_write_refusal(kind, e, why, cap);
  }
  return f;
}

// Opens path, writes the 32-bit BMP and closes it; 1 when the whole file was written, else
// 0 with the reason in why (a partial file is removed).
static int bmp_file32_why(const char *path, const u32 *pixels, int pitch, int w, int h, char *why, size_t cap) {
  FILE *f = dump_file_open(path, why, cap);
  if (!f) return 0;
  errno = 0;
  const int ok = dump_bmp_stream(f, pixels, pitch, w, h, 32);
  int err = 0;
  if (dump_file_close(f, ok != 0, path, &err)) return 1;
  snprintf(why, cap, "cannot be written: %s", strerror(err));
  return 0;
}

// The same without the reason: the frame BMPs are skipped without a message.
static int bmp_file32(const char *path, const u32 *pixels, int pitch, int w, int h) {
  char why[160];
  return bmp_file32_why(path, pixels, pitch, w, h, why, sizeof why);
}

int frame_bmp_write(const char *path, const u32 *pixels, int w, int h) {
  if (w < 1 || w > BMP_MAX_SIDE) return 0;
  return bmp_file32(path, pixels, w * 4, w, h);
}

// [SECTION] frame BMPs
enum { FRAME_BMP_PATH_SIZE = 1024, FRAME_BMP_EVERY = 60 };

static struct {
  int state;  /* -1 not read yet, 0 nothing to write, 1 a single BMP or a series is set */
  char path[FRAME_BMP_PATH_SIZE]; /* the single BMP; empty when unset */
  int frame;  /* below 0: every 60th call */
  u32 calls;
  bool single_done;
  char dir[FRAME_BMP_PATH_SIZE]; /* the series folder; empty when unset */
  i64 next, end, step;
} s_bmp = {-1, {}, -1, 0, false, {}, 0, 0, 0}; /* owner: this file, main thread */

void frame_bmp_reset(void) { s_bmp = {-1, {}, -1, 0, false, {}, 0, 0, 0}; }

// A set, non-empty variable's atoi value; the fallback otherwise.
static int env_atoi(const char *name, int fallback) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

static void frame_bmp_read_settings(void) {
  s_bmp.state = 0;
  const char *path = getenv("MORVEK_FRAME_BMP");
  if (path && *path) {
    if (strlen(path) < sizeof s_bmp.path) {
      memcpy(s_bmp.path, path, strlen(path) + 1);
      s_bmp.frame = env_atoi("MORVEK_FRAME_BMP_FRAME", -1);
      s_bmp.state = 1;
    } else {
      fprintf(stderr, "frame_bmp: path too long (%zu characters, at most %d); no BMP written\n", strlen(path),
              FRAME_BMP_PATH_SIZE - 1);
    }
  }
  const char *dir = getenv("MORVEK_FRAME_BMP_DIR");
  if (dir && *dir) {
    // The widest name the series can form must fit, or a picture would land elsewhere.
    char probe[FRAME_BMP_PATH_SIZE];
    if (snprintf(probe, sizeof probe, "%s/frame_%06d.bmp", dir, INT_MIN) >= (int)sizeof probe) {
      fprintf(stderr, "frame_bmp: folder name too long (%zu characters); no series written\n", strlen(dir));
    } else if (!platform_dir_exists(dir)) {
      // Every picture would fail to open, each without a word.
      fprintf(stderr, "frame_bmp: no folder '%s' (MORVEK_FRAME_BMP_DIR); no series written\n", dir);
    } else {
      memcpy(s_bmp.dir, dir, strlen(dir) + 1);
      s_bmp.next = env_atoi("MORVEK_FRAME_BMP_START", 0);
      s_bmp.end = env_atoi("MORVEK_FRAME_BMP_END", INT_MAX);
      s_bmp.step = env_atoi("MORVEK_FRAME_BMP_STEP", FRAME_BMP_EVERY);
      if (s_bmp.step < 1) s_bmp.step = FRAME_BMP_EVERY;
      s_bmp.state = 1;
    }
  }
}

static void frame_bmp_dumps(const u32 *pic, int pitch, int w, int h) {
  if (s_bmp.path[0]) {
    if (s_bmp.frame < 0) {
      if (++s_bmp.calls % FRAME_BMP_EVERY == 0) bmp_file32(s_bmp.path, pic, pitch, w, h);
    } else if (!s_bmp.single_done && (i64)g_frame_counter >= s_bmp.frame) {
      bmp_file32(s_bmp.path, pic, pitch, w, h);
      s_bmp.single_done = true;
    }
  }
  if (s_bmp.dir[0] && (i64)g_frame_counter >= s_bmp.next) {
    while (s_bmp.next <= s_bmp.end) {
      char path[FRAME_BMP_PATH_SIZE];
      if (snprintf(path, sizeof path, "%s/frame_%06d.bmp", s_bmp.dir, (int)s_bmp.next) < (int)sizeof path)
        bmp_file32(path, pic, pitch, w, h); /* always fits: the widest name was tried at read */
      s_bmp.next += s_bmp.step;
      if ((i64)g_frame_counter < s_bmp.next) break;
    }
  }
}

void frame_bmp_present_pitched(u32 *dst, int dst_pitch, const u32 *frame, int frame_pitch, int w, int h) {
  for (int y = 0; y < h; y++)
    memcpy((u8 *)dst + (size_t)y * (size_t)dst_pitch, (const u8 *)frame + (size_t)y * (size_t)frame_pitch,
           (size_t)w * 4);
  if (s_bmp.state == 0) return;
  if (s_bmp.state < 0) {
    frame_bmp_read_settings();
    if (s_bmp.state == 0) return;
  }
  // From the copy, which holds the picture whole even where a narrow frame pitch makes the
  // frame's rows overlap.
  frame_bmp_dumps(dst, dst_pitch, w, h);
}

void frame_bmp_present(u32 *dst, int dst_pitch, const u32 *frame, int w, int h) {
  frame_bmp_present_pitched(dst, dst_pitch, frame, w * 4, w, h);
}

// [SECTION] frame dump
static struct {
  int pixels; /* the per-present files; only while the dump is active */
  int active;
  char dir[FRAMEDUMP_DIR_MAX + 1];
  u32 first, last;
  u32 frames;       /* emulated frames whose every file was written whole */
  u32 failed_files; /* files that could not be written whole (each removed) */
  u32 last_counted; /* the frame counted last, while counted_open */
  bool counted_open; /* a present's file of last_counted that fails still takes it off the count */
} s_fd; /* owner: this file, main thread */

// strtoul with base 0 of a set, non-empty variable, held to 32 bits; the fallback otherwise.
static u32 env_u32(const char *name, u32 fallback) {
  const char *v = getenv(name);
  if (!v || !*v) return fallback;
  const unsigned long n = strtoul(v, nullptr, 0);
  return n > 0xFFFFFFFFul ? 0xFFFFFFFFu : (u32)n;
}

static bool env_is_one(const char *name) {
  const char *v = getenv(name);
  return v && strcmp(v, "1") == 0;
}

int framedump_init(const char *folder) {
  framedump_stop();
  if (!folder || !*folder) {
    fprintf(stderr, "framedump: no folder given; no frames are written\n");
    return 0;
  }
  const size_t len = strlen(folder);
  if (len > FRAMEDUMP_DIR_MAX) {
    fprintf(stderr, "framedump: folder name too long (%zu characters, at most %d); no frames are written\n", len,
            FRAMEDUMP_DIR_MAX);
    return 0;
  }
  if (!platform_make_dirs(folder)) {
    fprintf(stderr, "framedump: cannot create '%s'; no frames are written\n", folder);
    return 0;
  }
  memcpy(s_fd.dir, folder, len + 1);
  s_fd.first = env_u32("MORVEK_FRAMEDUMP_START", 0);
  s_fd.last = env_u32("MORVEK_FRAMEDUMP_END", 0xFFFFFFFFu);
  s_fd.pixels = env_is_one("MORVEK_FRAMEDUMP_PIXELS");
  s_fd.active = 1;
  g_frame_callback = framedump_write_frame;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_fd.dir, s_fd.first, s_fd.last);
  return 1;
}

void framedump_stop(void) {
  if (g_frame_callback == framedump_write_frame) g_frame_callback = nullptr;
  s_fd = {};
}

static bool in_range(u32 frame) { return s_fd.active && frame >= s_fd.first && frame <= s_fd.last; }

// "<dir>/frame_<frame><suffix>" into out; false when it does not fit (it always does for
// a folder of at most 511 characters).
static bool frame_path(char (&out)[FRAMEDUMP_PATH_SIZE], u32 frame, const char *suffix) {
  const int n = snprintf(out, sizeof out, "%s/frame_%06u%s", s_fd.dir, frame, suffix);
  return n > 0 && n < (int)sizeof out;
}

// A dump file that could not be written whole: counted, and the first one said with its
// reason (a full disk or a folder that cannot be written would otherwise fill standard
// error, one line a file).
static void dump_failed(const char *path, const char *why) {
  if (s_fd.failed_files++ == 0)
    fprintf(stderr, "framedump: '%s' %s; such files are left out and counted at the end\n", path, why);
}

// 1 when the whole file was written; else the failure is counted (and said once) and no
// partial file is left.
static int write_raw(const char *path, const void *data, size_t len) {
  char why[160];
  FILE *f = dump_file_open(path, why, sizeof why);
  if (!f) {
    dump_failed(path, why);
    return 0;
  }
  errno = 0;
  const bool written = fwrite(data, 1, len, f) == len;
  int err = 0;
  if (dump_file_close(f, written, path, &err)) return 1;
  snprintf(why, sizeof why, "cannot be written: %s", strerror(err));
  dump_failed(path, why);
  return 0;
}

// The JSON into path, or a failure with the reason in why. 1 when whole.
static int write_json_why(const char *path, u32 frame, const u8 *wram, char *why, size_t cap) {
  FILE *f = dump_file_open(path, why, cap);
  if (!f) return 0;
  const u32 crc = crc32_compute(wram, SNES_WRAM_SIZE);
  errno = 0;
  const bool ok = fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                          (u32)SNES_WRAM_SIZE, crc) > 0;
  int err = 0;
  if (dump_file_close(f, ok, path, &err)) return 1;
  snprintf(why, cap, "cannot be written: %s", strerror(err));
  return 0;
}

int framedump_write_json(const char *path, u32 frame, const u8 *wram) {
  char why[160];
  return write_json_why(path, frame, wram, why, sizeof why);
}

// The work RAM first, then the JSON that gives its CRC-32: a JSON describes only a work RAM
// file that is there whole.
void framedump_write_frame(u32 frame, u8 *wram) {
  if (!wram || !in_range(frame)) return;
  char path[FRAMEDUMP_PATH_SIZE];
  if (!frame_path(path, frame, "_wram.bin") || !write_raw(path, wram, SNES_WRAM_SIZE)) return;
  char why[160];
  if (!frame_path(path, frame, ".json")) return;
  if (!write_json_why(path, frame, wram, why, sizeof why)) {
    dump_failed(path, why);
    return;
  }
  s_fd.frames++;
  s_fd.last_counted = frame;
  s_fd.counted_open = true;
}

// A file of the frame's present (its picture, VRAM, CGRAM, PPU summary) could not be
// written whole: the frame was not dumped whole, so it leaves the count.
static void present_file_failed(u32 frame) {
  if (!s_fd.counted_open || s_fd.last_counted != frame) return;
  s_fd.frames--;
  s_fd.counted_open = false;
}

void framedump_finish(void) {
  if (!s_fd.active) return;
  fprintf(stderr, "framedump: %u frame%s dumped to '%s'", s_fd.frames, s_fd.frames == 1 ? "" : "s", s_fd.dir);
  if (s_fd.failed_files)
    fprintf(stderr, "; %u file%s could not be written", s_fd.failed_files, s_fd.failed_files == 1 ? "" : "s");
  fprintf(stderr, "\n");
}

void framedump_write_bmp(u32 frame, const u32 *pixels, int pitch, int w, int h) {
  if (!s_fd.pixels) return;
  if (!pixels || w < 1 || h < 1 || w > BMP_MAX_SIDE || h > BMP_MAX_SIDE || pitch < w * 4 || !in_range(frame))
    return;
  char path[FRAMEDUMP_PATH_SIZE];
  char why[160];
  if (frame_path(path, frame, ".bmp") && !bmp_file32_why(path, pixels, pitch, w, h, why, sizeof why)) {
    dump_failed(path, why);
    present_file_failed(frame);
  }
}

void framedump_write_video(u32 frame, const Ppu *ppu) {
  if (!s_fd.pixels) return;
  if (!ppu || !in_range(frame) || !env_is_one("MORVEK_FRAMEDUMP_VIDEO")) return;
  char path[FRAMEDUMP_PATH_SIZE];
  if (frame_path(path, frame, "_vram.bin") && !write_raw(path, ppu->vram, sizeof ppu->vram)) present_file_failed(frame);
  if (frame_path(path, frame, "_cgram.bin") && !write_raw(path, ppu->cgram, sizeof ppu->cgram))
    present_file_failed(frame);
  if (!frame_path(path, frame, "_ppu.json")) return;
  char why[160];
  FILE *f = dump_file_open(path, why, sizeof why);
  if (!f) {
    dump_failed(path, why);
    present_file_failed(frame);
    return;
  }
  const Ppu *p = ppu;
  errno = 0;
  const int n = fprintf(f,
          "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
          "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
          "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
          "\"window_positions\":[%u,%u,%u,%u]}\n",
          frame, p->bgmode, p->bg_tile_adr, p->bgsc[0], p->bgsc[1], p->bgsc[2], p->bgsc[3], p->hscroll[0],
          p->hscroll[1], p->hscroll[2], p->hscroll[3], p->vscroll[0], p->vscroll[1], p->vscroll[2], p->vscroll[3],
          p->tm, p->ts, p->tmw, p->tsw, p->cgadsub, p->cgwsel, p->fixed_color, p->windowsel, p->window[0],
          p->window[1], p->window[2], p->window[3]);
  int err = 0;
  if (dump_file_close(f, n > 0, path, &err)) return;
  snprintf(why, sizeof why, "cannot be written: %s", strerror(err));
  dump_failed(path, why);
  present_file_failed(frame);
}
