// The headless runner: the host's start-up in its order (descriptor check, command
// line, working directory, accepted dumps, ROM candidate, verified chooser, ROM
// resolution), then the ROM runs on the interpreter floor for a number of frames, the
// speed is reported and the last frame written as a BMP screenshot. What the desktop
// host main adds (settings, mods, launcher, window, sound, scripts, states) is not here:
// those options are parsed and kept in HostOptions only.
#include "host/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "apu/msu1.h"
#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/snes.h"
#include "host/cmdline.h"
#include "host/host_log.h"
#include "host/rom_select.h"
#include "host/text.h"
#include "platform/platform.h"
#include "ppu/ppu.h"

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

// MORVEK_RUN_FRAMES: a decimal frame count, 0 = no limit; 600 when unset or invalid.
static long run_frames(void) {
  const char *v = host_getenv("RUN_FRAMES");
  if (!v) return 600;
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  if (!end || *end || n < 0) {
    fprintf(stderr, "[morvek] ignoring MORVEK_RUN_FRAMES='%s': not a frame count\n", v);
    return 600;
  }
  return n;
}

// Runs the loaded ROM headless and writes the last frame.
static int run_rom(const TitleDescriptor *title, const char *rom_path) {
  u64 size = 0;
  u8 *rom = (u8 *)read_whole_file(rom_path, &size);
  if (!rom || size == 0 || size > 0x7FFFFFFF) {
    free(rom);
    host_fatal_error("unable to load rom");
  }
  host_log("rom loaded: %u bytes", (unsigned)size);
  snes_set_game_info(title->game_info);
  msu1_set_rom_path(rom_path); /* MORVEK_MSU1=1: the media set lies beside the ROM */
  snes_enable_continuous_guest_clock();
  SnesMachine *m = SnesInit(rom, (i32)size);
  host_log("SnesInit: %s", m ? "ok" : "FAILED");
  if (!m) host_fatal_error("unable to load rom");
  if (!ppu_set_render_target(m->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE))
    host_fatal_error("frame buffer refused");

  long frames = run_frames();
  double t0 = platform_process_cpu_seconds();
  long f = 0;
  for (; frames == 0 || f < frames; f++) {
    snes_run_frame(0);
    g_game_info->render();
  }
  double secs = platform_process_cpu_seconds() - t0;
  printf("[morvek] %s: %ld frames in %.2f s of CPU time (%.0f frames a second, %.1fx real time)\n", rom_path, f,
         secs, secs > 0 ? f / secs : 0.0, secs > 0 ? f / secs / 60.0988 : 0.0);

  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char path[128];
  platform_make_dirs("screenshots");
  snprintf(path, sizeof path, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", tmv.tm_year + 1900,
           tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  if (write_bmp(path, g_frame_buffer, PPU_FB_MAX_WIDTH, 256, 224)) printf("[morvek] last frame written to %s\n", path);
  else fprintf(stderr, "[morvek] could not write %s\n", path);
  free(rom);
  return 0;
}

int host_run_headless(const TitleDescriptor *title, int argc, char **argv) {
  if (!title || !title->display_name || !title->game_info) {
    fprintf(stderr, "morvek_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_title = title;
  const char *prog = argc >= 1 && argv ? argv[0] : nullptr;

  static HostOptions opts; /* the paths point into it for the whole run */
  if (!host_parse_args(&argc, &argv, &opts)) return 2;
  if (opts.help) {
    host_print_usage(prog, nullptr);
    return 0;
  }
  if (!host_check_leftover_options(argc, argv, prog, nullptr)) return 2;

  // The settings file's folder: the executable's own when writable; --config names the
  // file itself, and then the working directory stays.
  if (!opts.config) {
    int anchored = host_anchor_to_exe_dir();
    char cwd[HOST_PATH_SIZE];
    if (!platform_current_dir(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "(unknown)");
    host_log("config dir anchored: %s (exe-dir anchor: %s)", cwd, anchored ? "ok" : "declined");
  }

  host_known_dumps_build(title);
  u8 sha[32];
  u32 crc = 0;
  int digests = title_parse_rom_digests(title, sha, &crc);

  char found[HOST_PATH_SIZE] = "";
  const char *candidate = opts.rom && opts.rom[0] ? opts.rom : (host_find_rom(found, sizeof found), found);
  const char *list[2] = {prog ? prog : "morvek", candidate};
  RomCheckContext ctx = {
      digests ? title->rom_sha256_hex : nullptr,
      g_known_dumps,
      g_known_dump_count,
      title->display_name,
      title->dump_note && title->dump_note[0] ? title->dump_note : k_rom_default_dump_note,
  };
  if (!rom_choose_verified(candidate[0] ? 2 : 1, list, g_rom_path, sizeof g_rom_path, &ctx)) {
    char extra[256];
    snprintf(extra, sizeof extra, "\nYou must legally own a copy of %s.\n", title->display_name);
    host_print_usage(prog, extra);
    return 1;
  }
  host_rom_resolve(g_rom_path, sizeof g_rom_path);
  host_log("rom resolved: %s", g_rom_path);
  return run_rom(title, g_rom_path);
}
