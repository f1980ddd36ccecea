// Runs a cartridge headless on the interpreter floor, as the benchmarks do (continuous APU
// guest clock, whole-line renderer), and prints one line per frame with the CRC-32 of the
// whole work RAM, and every 100 frames the CRC-32 of the state file the machine saves then.
// Two builds that print the same lines ran the same machine: compare them with diff.
//   morvek_frame_digest [--audio] ROM [FRAMES] [STATE-FILE]
//                                     (FRAMES 600; STATE-FILE frame_digest.state)
// With --audio the S-DSP's output ring is drained after every frame, as a player's audio
// device would, and each frame also prints the CRC-32 of the samples it made. Draining
// changes the ring the state files hold, so compare --audio runs only with --audio runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/dsp.h"

#include "core/apu_clock.h"
#include "core/cart.h"
#include "core/frame.h"
#include "core/snes.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "ppu/ppu.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include "snapshot/state_file.h"

// The whole regular file (a folder, FIFO or device under the name is refused without
// waiting) of at most max bytes; null with *kind saying why.
static u8 *read_file(const char *path, u64 max, long *size, PlatformFileKind *kind) {
  u64 n = 0;
  u8 *b = platform_read_regular(path, max, &n, kind);
  *size = b ? (long)n : 0;
  return b;
}

// CRC-32 of the frames waiting in the output ring (left then right, little-endian), which
// are then consumed; *count receives how many there were.
static u32 drain_audio(Dsp *d, u32 *count) {
  u32 n = dsp_frames_available(d);
  u32 crc = 0;
  for (u32 i = 0; i < n; i++) {
    i16 l, r;
    dsp_peek_frame(d, i, &l, &r);
    const u8 b[4] = {(u8)l, (u8)((u16)l >> 8), (u8)r, (u8)((u16)r >> 8)};
    crc = crc32_update(crc, b, sizeof b);
  }
  dsp_consume_frames(d, n);
  *count = n;
  return crc;
}

static int usage(const char *prog) {
  fprintf(stderr, "usage: %s [--audio] ROM [FRAMES] [STATE-FILE]\n", prog);
  return 2;
}

// FRAMES: decimal digits only, 1 to 2,147,483,647.
static bool parse_frames(const char *text, int *out) {
  if (!text[0]) return false;
  long long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  if (v < 1) return false;
  *out = (int)v;
  return true;
}

int main(int argc, char **argv) {
  const char *prog = argv[0];
  // --audio first, then one to three words, none of them another option.
  const bool audio = argc > 1 && strcmp(argv[1], "--audio") == 0;
  const int first = audio ? 2 : 1, words = argc - first;
  if (words < 1 || words > 3) return usage(prog);
  for (int i = first; i < argc; i++)
    if (argv[i][0] == '-') {
      if (strcmp(argv[i], "--audio") == 0) fprintf(stderr, "%s: --audio comes before ROM\n", prog);
      else fprintf(stderr, "%s: unknown option '%s'\n", prog, argv[i]);
      return usage(prog);
    }
  const char *rom_path = argv[first];
  int frames = 600;
  if (words > 1 && !parse_frames(argv[first + 1], &frames)) {
    fprintf(stderr, "%s: FRAMES must be a whole number from 1, not '%s'\n", prog, argv[first + 1]);
    return usage(prog);
  }
  const char *state_path = words > 2 ? argv[first + 2] : "frame_digest.state";
  if (!state_path[0] || !rom_path[0]) return usage(prog);
  long size = 0;
  PlatformFileKind kind = PLATFORM_FILE_MISSING;
  u8 *rom = read_file(rom_path, CART_MAX_IMAGE_SIZE, &size, &kind); /* the loader's one size rule */
  if (!rom) {
    fprintf(stderr, "cannot read %s: it %s\n", rom_path, platform_file_kind_text(kind));
    return 1;
  }
  if (size == 0) {
    // The machine reads a size of 0 as "no cartridge" and would run without one.
    fprintf(stderr, "cannot read %s: it is empty\n", rom_path);
    return 1;
  }
  static GameInfo game;
  floor_game_info_fill(&game, "digest");
  snes_set_game_info(&game);
  floor_reset();
  snes_enable_continuous_guest_clock();
  SnesMachine *m = SnesInit(rom, (i32)size);
  if (!m) {
    fprintf(stderr, "cartridge refused\n");
    return 1;
  }
  ppu_set_render_target(m->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
  for (int f = 1; f <= frames; f++) {
    snes_run_frame(0);
    g_game_info->render();
    printf("frame %d wram %08x\n", f, (unsigned)crc32_compute(g_ram, SNES_WRAM_SIZE));
    if (audio && m->apu) {
      u32 count = 0;
      u32 crc = drain_audio(m->apu->dsp, &count);
      printf("frame %d audio %08x (%u samples)\n", f, (unsigned)crc, (unsigned)count);
    }
    if (f % 100 == 0) {
      if (!snes_state_write_file(state_path)) {
        fprintf(stderr, "state file not written at frame %d\n", f);
        return 1;
      }
      long n = 0;
      u8 *s = read_file(state_path, 0x7FFFFFFF, &n, &kind);
      printf("frame %d state %08x (%ld bytes)\n", f, s ? (unsigned)crc32_compute(s, (u64)n) : 0u, n);
      free(s);
    }
  }
  free(rom);
  return 0;
}
