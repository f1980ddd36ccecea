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
#include "core/frame.h"
#include "core/snes.h"
#include "platform/hash.h"
#include "ppu/ppu.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include "snapshot/state_file.h"

static u8 *read_file(const char *path, long *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  u8 *b = n > 0 ? (u8 *)malloc((size_t)n) : nullptr;
  if (b && fread(b, 1, (size_t)n, f) != (size_t)n) {
    free(b);
    b = nullptr;
  }
  fclose(f);
  *size = n;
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

int main(int argc, char **argv) {
  const char *prog = argv[0];
  const bool audio = argc > 1 && strcmp(argv[1], "--audio") == 0;
  if (audio) {
    argv++;
    argc--;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s [--audio] ROM [FRAMES] [STATE-FILE]\n", prog);
    return 2;
  }
  const int frames = argc > 2 ? atoi(argv[2]) : 600;
  const char *state_path = argc > 3 ? argv[3] : "frame_digest.state";
  long size = 0;
  u8 *rom = read_file(argv[1], &size);
  if (!rom) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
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
      u8 *s = read_file(state_path, &n);
      printf("frame %d state %08x (%ld bytes)\n", f, s ? (unsigned)crc32_compute(s, (u64)n) : 0u, n);
      free(s);
    }
  }
  free(rom);
  return 0;
}
