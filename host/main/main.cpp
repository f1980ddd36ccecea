// morvek: the executable's entry point. main hands this build's title descriptor to the
// runner; until the desktop host exists the runner plays the title headless on the
// interpreter floor: it loads the ROM (the demo cartridge when none is given), runs and
// renders frames, reports the speed and writes the last frame as a screenshot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/snes.h"
#include "host/title.h"
#include "platform/platform.h"
#include "ppu/ppu.h"

#ifndef MORVEK_DEMO_ROM
#define MORVEK_DEMO_ROM "assets/demo.sfc"
#endif

static void usage(const char *argv0) {
  printf("usage: %s [options] [<rom>]\n"
         "  --rom <path>     ROM image to run (default: the demo cartridge)\n"
         "  --frames <n>     frames to run headless (default 600)\n"
         "  --help, -h       this text\n",
         argv0);
}

static u8 *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  u8 *buf = nullptr;
  size_t cap = 0, n = 0;
  for (;;) {
    if (n == cap) {
      size_t ncap = cap ? cap * 2 : 1 << 20;
      if (ncap > (64u << 20)) break; /* no SNES image is this large */
      u8 *nb = (u8 *)realloc(buf, ncap);
      if (!nb) break;
      buf = nb;
      cap = ncap;
    }
    size_t got = fread(buf + n, 1, cap - n, f);
    n += got;
    if (got == 0) break;
  }
  int bad = ferror(f) || !feof(f);
  fclose(f);
  if (bad || n == 0) {
    free(buf);
    return nullptr;
  }
  *size = n;
  return buf;
}

// 32-bit top-down BMP of the visible 256x224 picture.
static int write_bmp(const char *path, const u32 *fb, int pitch_px, int w, int h) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  u32 data = (u32)(w * h * 4);
  u8 hdr[54] = {'B', 'M'};
  u32 fsize = 54 + data;
  memcpy(hdr + 2, &fsize, 4);
  u32 off = 54, dib = 40, planes_bpp = 1u | 32u << 16, zero = 0;
  i32 iw = w, ih = -h;
  memcpy(hdr + 10, &off, 4);
  memcpy(hdr + 14, &dib, 4);
  memcpy(hdr + 18, &iw, 4);
  memcpy(hdr + 22, &ih, 4);
  memcpy(hdr + 26, &planes_bpp, 4);
  memcpy(hdr + 30, &zero, 4);
  memcpy(hdr + 34, &data, 4);
  int ok = fwrite(hdr, 1, sizeof hdr, f) == sizeof hdr;
  for (int y = 0; ok && y < h; y++) ok = fwrite(fb + (size_t)y * pitch_px, 4, (size_t)w, f) == (size_t)w;
  if (fclose(f) != 0) ok = 0;
  return ok;
}

static int headless_main(const TitleDescriptor *title, int argc, char **argv) {
  if (!title || !title->display_name || !title->display_name[0] || !title->game_info) {
    fprintf(stderr, "morvek_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_title = title;
  const char *rom_path = nullptr;
  long frames = 600;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage(argv[0]);
      return 0;
    } else if (!strcmp(a, "--rom") && i + 1 < argc) {
      rom_path = argv[++i];
    } else if (!strcmp(a, "--frames") && i + 1 < argc) {
      char *end = nullptr;
      frames = strtol(argv[++i], &end, 10);
      if (!end || *end || frames < 1 || frames > 100000000) {
        fprintf(stderr, "morvek: --frames needs a number from 1 to 100000000\n");
        return 2;
      }
    } else if (a[0] == '-') {
      fprintf(stderr, "morvek: unknown option %s\n", a);
      usage(argv[0]);
      return 2;
    } else {
      rom_path = a;
    }
  }
  if (!rom_path) rom_path = MORVEK_DEMO_ROM;

  size_t size = 0;
  u8 *rom = read_file(rom_path, &size);
  if (!rom) {
    fprintf(stderr, "Error: cannot read ROM '%s'\n", rom_path);
    return 1;
  }
  if (size > 0x7FFFFFFF) {
    fprintf(stderr, "Error: ROM '%s' is too large\n", rom_path);
    return 1;
  }
  snes_set_game_info(title->game_info);
  snes_enable_continuous_guest_clock();
  SnesMachine *m = SnesInit(rom, (i32)size);
  if (!m) {
    fprintf(stderr, "Error: ROM '%s' was refused\n", rom_path);
    return 1;
  }
  if (!ppu_set_render_target(m->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE)) {
    fprintf(stderr, "Error: frame buffer refused\n");
    return 1;
  }

  double t0 = platform_process_cpu_seconds();
  for (long f = 0; f < frames; f++) {
    snes_run_frame(0);
    g_game_info->render();
  }
  double secs = platform_process_cpu_seconds() - t0;
  printf("[morvek] %s: %ld frames in %.2f s of CPU time (%.0f frames a second, %.1fx real time)\n", rom_path,
         frames, secs, secs > 0 ? frames / secs : 0.0, secs > 0 ? frames / secs / 60.0988 : 0.0);

  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char path[128];
  platform_make_dirs("screenshots");
  snprintf(path, sizeof path, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", tmv.tm_year + 1900,
           tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  if (write_bmp(path, g_frame_buffer, PPU_FB_MAX_WIDTH, 256, 224))
    printf("[morvek] last frame written to %s\n", path);
  else
    fprintf(stderr, "[morvek] could not write %s\n", path);
  free(rom);
  return 0;
}

int main(int argc, char **argv) { return headless_main(&g_title_descriptor, argc, argv); }
