// Whole cartridges run headless on the interpreter floor: the public SPC700 test cartridge
// reports on APU port 0, and the workload cartridge's music fills the output ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "host/emu_lock.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"

namespace {

bool load_shared(const char *rel) {
  char path[600];
  machine_fixture_shared_path(rel, path, sizeof path);
  if (!machine_fixture_file_exists(path)) return false;
  snes_enable_continuous_guest_clock(); /* as the host does at start-up */
  return machine_fixture_load_file(path) == 1;
}

TEST(ApuCartridges, SpcTestReportsAllPassedOnPort0) {
  char path[600];
  machine_fixture_shared_path("roms/cpu/spctest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(load_shared("roms/cpu/spctest.sfc"));
  Apu *apu = g_fixture.machine->apu;
  int frames = 0;
  u8 result = 0;
  for (; frames < 3600; frames++) {
    machine_fixture_run_frames(1, 0, false);
    result = apu->out_ports[0];
    if (result == 1 || result == 3) break;
  }
  EXPECT_EQ(result, 1) << "port 0 = " << int(result) << " after " << frames
                       << " frames; failing test number on ports 2/3: "
                       << int(apu->out_ports[2] | apu->out_ports[3] << 8);
  printf("[spctest] port0=%d after %d frames\n", result, frames);
}

void put_le(FILE *f, u32 v, int n) {
  for (int i = 0; i < n; i++) fputc((int)(v >> (8 * i)) & 0xFF, f);
}

TEST(ApuCartridges, WorkloadMusicFillsTheRingAndIsNotSilence) {
  char path[600];
  machine_fixture_shared_path("roms/workload/snes14/SNES_14.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(load_shared("roms/workload/snes14/SNES_14.sfc"));
  Dsp *d = g_fixture.machine->apu->dsp;
  const int frames = 600;
  size_t cap = (size_t)frames * 600 * 2, n = 0;
  i16 *pcm = (i16 *)malloc(cap * sizeof(i16));
  u32 max_fill = 0;
  for (int f = 0; f < frames; f++) {
    machine_fixture_run_frames(1, 0, false);
    host_emu_lock_enter();
    u32 avail = dsp_frames_available(d);
    if (avail > max_fill) max_fill = avail;
    for (u32 i = 0; i < avail && n + 2 <= cap; i++) dsp_peek_frame(d, i, &pcm[n], &pcm[n + 1]), n += 2;
    dsp_consume_frames(d, avail);
    host_emu_lock_leave();
  }
  // The guest clock runs the APU from the first port write on (a few frames in).
  EXPECT_GE(n / 2, (size_t)(frames - 10) * 534) << "534 S-DSP frames per video frame";
  EXPECT_GT(max_fill, 0u);
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += (double)pcm[i] * pcm[i];
  double rms = n ? sqrt(sum / (double)n) : 0;

  char wav[600];
  snprintf(wav, sizeof wav, "%s/snes14_600_frames.wav", MORVEK_TEST_OUT_DIR);
  FILE *f = fopen(wav, "wb");
  ASSERT_NE(f, nullptr);
  u32 bytes = (u32)(n * 2);
  fwrite("RIFF", 1, 4, f);
  put_le(f, 36 + bytes, 4);
  fwrite("WAVEfmt ", 1, 8, f);
  put_le(f, 16, 4);
  put_le(f, 1, 2);          /* PCM */
  put_le(f, 2, 2);          /* stereo */
  put_le(f, 32040, 4);      /* S-DSP frames a second */
  put_le(f, 32040 * 4, 4);
  put_le(f, 4, 2);
  put_le(f, 16, 2);
  fwrite("data", 1, 4, f);
  put_le(f, bytes, 4);
  fwrite(pcm, 2, n, f);
  fclose(f);
  printf("[snes14] %zu stereo frames, RMS %.1f, wrote %s\n", n / 2, rms, wav);
  EXPECT_GT(rms, 100.0) << "the music is silence";
  free(pcm);
}

}  // namespace
