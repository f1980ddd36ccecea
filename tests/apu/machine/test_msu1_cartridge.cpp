// A cartridge finds the MSU-1 through the console's $2000-$2007 and starts a 1 kHz track;
// the host blocks the extension mixes then carry that tone (a Goertzel check).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apu/audio_out.h"
#include "apu/msu1.h"
#include "host/emu_lock.h"
#include "platform/env_switch.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace {

// Writes a one-second stereo sine as an MSU-1 track, lets the cartridge start it, then mixes
// blocks at two output rates and compares the power at 1,000 Hz with that at 1,500 Hz. The power
// helper runs a two-state recurrence over the left samples only.
double goertzel_power(const std::vector<i16> &st, double freq, double rate) {
  double w = 2 * M_PI * freq / rate, coeff = 2 * cos(w), s1 = 0, s2 = 0;
  for (size_t i = 0; i < st.size() / 2; i++) {
    double s0 = st[i * 2] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The sum is not divided by the length, so only results from buffers of equal length compare.
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

TEST(Msu1Cartridge, StartsATrackThatPlaysItsTone) {
  const std::string dir = std::string(MORVEK_TEST_OUT_DIR) + "/msu1_cart";
  mkdir(dir.c_str(), 0755);
  std::string pcm = "MSU1";
  pcm.append(4, '\0'); /* loop point 0 */
  // 44,100 frames hold exactly 1,000 cycles, so a repeat from frame 0 continues the sine without a
  // jump.
  for (int i = 0; i < 44100; i++) {
    i16 v = (i16)lrint(12000 * sin(2 * M_PI * 1000.0 * i / 44100.0));
    for (int ch = 0; ch < 2; ch++) pcm += (char)(v & 0xFF), pcm += (char)((u16)v >> 8);
  }
  ASSERT_TRUE(test_file_write(dir + "/tone-1.pcm", pcm));
  setenv("MORVEK_MSU1", dir.c_str(), 1); /* a folder: the set "tone" is found in it */
  env_switch_reset_all();
  ASSERT_EQ(machine_fixture_load_test_rom("msu1_tone"), 1);
  EXPECT_EQ(std::string(g_msu1.base), dir + "/tone");
  machine_fixture_run_frames(3, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x10), 1) << "the cartridge saw no MSU-1";
  EXPECT_EQ(machine_fixture_wram(0x11), 0x31) << "status: revision 1, playing, repeat";

  for (double rate : {44100.0, 48000.0}) {
    g_audio_output_rate = rate;
    std::vector<i16> out(2 * 9600, 0);
    host_emu_lock_enter();
    // 20 blocks of 480 stereo frames fill the 9,600; each block starts 960 samples after the last.
    for (int b = 0; b < 20; b++) msu1_mix_audio(out.data() + b * 960, 480);
    host_emu_lock_leave();
    double tone = goertzel_power(out, 1000.0, rate);
    double off = goertzel_power(out, 1500.0, rate);
    EXPECT_GT(tone, 1000.0 * off) << rate;
  }
  // The environment and these globals outlive the test, so later tests in the process would see
  // them.
  unsetenv("MORVEK_MSU1");
  env_switch_reset_all();
  msu1_init();
  g_audio_output_rate = 32040.0;
}

} // namespace
