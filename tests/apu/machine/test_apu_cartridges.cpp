// Whole cartridges run headless on the interpreter floor: the public SPC700 test cartridge
// shows its verdict on screen, the workload cartridge's music fills the output ring, and a
// voice of our own cartridge that only ever gets GAIN is heard.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "host/emu_lock.h"
#include "ppu/ppu.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"

namespace {

bool load_shared(const char *rel) {
  char path[PATH_MAX];
  machine_fixture_shared_path(rel, path, sizeof path);
  if (!machine_fixture_file_exists(path)) return false;
  snes_enable_continuous_guest_clock(); /* as the host does at start-up */
  return machine_fixture_load_file(path) == 1;
}

// Text row `row` of the BG1 tilemap as the cartridge writes it: one ASCII code per entry.
void bg1_text_row(int row, char out[33]) {
  u16 base = (u16)((g_ppu->bgsc[0] & 0xFC) << 8);
  for (int c = 0; c < 32; c++) {
    u16 t = g_ppu->vram[(base + row * 32 + c) & 0x7FFF] & 0x3FF;
    out[c] = t >= 0x20 && t < 0x7F ? (char)t : ' ';
  }
  out[32] = 0;
}

// The cartridge uploads three SPC700 programs in turn and posts 1 on port 0 at the end of
// each that passed, so 1 alone is no verdict: the verdict is its screen text.
TEST(ApuCartridges, SpcTestShowsSuccessAfterAllThreePrograms) {
  char path[PATH_MAX];
  machine_fixture_shared_path("roms/cpu/spctest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(load_shared("roms/cpu/spctest.sfc"));
  Apu *apu = g_fixture.machine->apu;
  int frames = 0, programs_passed = 0;
  u8 last_port0 = 0;
  const char *verdict = nullptr;
  char screen[28][33];
  for (; frames < 900 && !verdict; frames++) {
    machine_fixture_run_frames(1, 0, false);
    u8 p0 = apu->out_ports[0];
    if (p0 == 1 && last_port0 != 1) programs_passed++;
    last_port0 = p0;
    for (int r = 0; r < 28; r++) bg1_text_row(r, screen[r]);
    for (int r = 0; r < 28 && !verdict; r++) {
      if (strstr(screen[r], "Success")) verdict = "Success";
      if (strstr(screen[r], "Failed")) verdict = "Failed";
    }
  }
  std::string text;
  for (int r = 0; r < 10; r++) text += std::string(screen[r]) + "\n";
  ASSERT_NE(verdict, nullptr) << "no verdict after " << frames << " frames; screen:\n" << text;
  EXPECT_STREQ(verdict, "Success") << "screen:\n" << text;
  EXPECT_EQ(programs_passed, 3) << "port 0 = 1 at the end of each of the three programs";
  printf("[spctest] %s after %d frames, %d programs passed\n", verdict, frames, programs_passed);
}

void put_le(FILE *f, u32 v, int n) {
  for (int i = 0; i < n; i++) fputc((int)(v >> (8 * i)) & 0xFF, f);
}

TEST(ApuCartridges, WorkloadMusicFillsTheRingAndIsNotSilence) {
  char path[PATH_MAX];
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

  char wav[PATH_MAX];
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

// The dsp_gain_voice cartridge keys on voice 1 with GAIN = $7F after a console reset and
// never writes ADSR1, which reads 0 and so selects GAIN: the envelope holds at 2032, so
// V1ENVX reads $7F (in the DSP and as the SPC700 posts it to the S-CPU), V1OUTX follows the
// square wave and the output ring carries sound.
TEST(ApuCartridges, GainVoiceThatNeverWroteAdsr1IsHeard) {
  snes_enable_continuous_guest_clock(); /* as the host does at start-up */
  ASSERT_EQ(machine_fixture_load_test_rom("dsp_gain_voice"), 1);
  Dsp *d = g_fixture.machine->apu->dsp;
  double sum = 0;
  size_t n = 0;
  int frames = 0;
  for (; frames < 300 && !(machine_fixture_wram(0x13) == 0x5A && n >= 534 * 30); frames++) {
    machine_fixture_run_frames(1, 0, false);
    host_emu_lock_enter();
    const u32 avail = dsp_frames_available(d);
    // Only the frames after the program started count: before it the DSP is muted.
    for (u32 i = 0; i < avail && machine_fixture_wram(0x13) == 0x5A; i++, n++) {
      i16 l, r;
      dsp_peek_frame(d, i, &l, &r);
      sum += (double)l * l;
    }
    dsp_consume_frames(d, avail);
    host_emu_lock_leave();
  }
  ASSERT_EQ(machine_fixture_wram(0x13), 0x5A) << "the SPC700 program never started (" << frames << " frames)";
  EXPECT_EQ(d->regs[0x15], 0) << "ADSR1 was never written";
  EXPECT_EQ(d->voice[1].env, 2032);
  EXPECT_EQ(dsp_read_register(d, 0x18), 0x7F) << "V1ENVX";
  EXPECT_EQ(machine_fixture_wram(0x11), 0x7F) << "the highest V1ENVX the S-CPU read on port 0";
  const double rms = n ? sqrt(sum / (double)n) : 0;
  EXPECT_GT(rms, 1000.0) << "the voice is silent over " << n << " output frames";
  printf("[dsp_gain_voice] V1ENVX $%02X, left RMS %.1f over %zu frames after %d video frames\n",
         dsp_read_register(d, 0x18), rms, n, frames);
}

}  // namespace
