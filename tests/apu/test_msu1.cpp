// MSU-1 over pack files the tests write: registers, the data file, tracks with and without
// the header, the mixer at 44.1 and 48 kHz, looping, volume, missing files and detection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "apu/audio_out.h"
#include "apu/msu1.h"
#include "host/emu_lock.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// Exercises the MSU-1 extension through its registers and its mixer, using small pack files
// written to the test output directory. The fixture points MORVEK_MSU1 at a base name and
// initialises the extension; a test then writes tracks, selects one through play() and compares
// the mixed frames with the numbers it wrote. State lives in the globals g_msu1 and
// g_audio_output_rate, so the fixture sets both up and puts the rate back afterwards. A track file
// has to exist before play() selects it. The final test runs the same calls from two threads under
// the emulation lock.
const std::string kDir = std::string(MORVEK_TEST_OUT_DIR) + "/msu1";

struct Frame {
  i16 l, r;
};

// Writes left then right, low byte first. The cast to u16 makes the shift work on plain bits: -2
// becomes FE FF.
std::string pcm_bytes(const std::vector<Frame> &f) {
  std::string s;
  for (const Frame &x : f) {
    const u16 v[2] = {(u16)x.l, (u16)x.r};
    for (u16 w : v) {
      s += (char)(w & 0xFF);
      s += (char)(w >> 8);
    }
  }
  return s;
}

// Eight bytes: the tag, then the loop point as a frame number, low byte first. A loop of 10 gives
// 0A 00 00 00.
std::string header(u32 loop) {
  std::string s = "MSU1";
  for (int i = 0; i < 4; i++) s += (char)((loop >> (8 * i)) & 0xFF);
  return s;
}

// Frames whose left channel counts from `base` and whose right is its negative.
std::vector<Frame> counting(int n, int base = 0, int slope = 1) {
  std::vector<Frame> f;
  for (int i = 0; i < n; i++) f.push_back({(i16)(base + i * slope), (i16)-(base + i * slope)});
  return f;
}

struct Msu1Fixture : ::testing::Test {
  std::string base;
  void SetUp() override {
    mkdir(kDir.c_str(), 0755);
    // Each test gets a base named after itself, so tracks with the same number in different tests
    // do not collide.
    base = kDir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    start(base.c_str());
    // The same rate as the tracks, so one output frame takes exactly one track frame unless a test
    // changes it.
    g_audio_output_rate = 44100.0;
  }
  void TearDown() override {
    unsetenv("MORVEK_MSU1");
    msu1_init();
    g_audio_output_rate = 32040.0;
  }
  // The reset comes before msu1_init so that initialisation sees the new value.
  void start(const char *value) {
    setenv("MORVEK_MSU1", value, 1);
    env_switch_reset_all();
    msu1_init();
  }
  void write_track(unsigned n, const std::string &bytes) {
    ASSERT_TRUE(test_file_write(base + "-" + std::to_string(n) + ".pcm", bytes));
  }
  // The track number goes in low byte first, and control comes last because it acts on the
  // selected track. In control, bit 0 plays and bit 1 repeats.
  void play(unsigned track, u8 control) {
    msu1_write(0x2004, (u8)track);
    msu1_write(0x2005, (u8)(track >> 8));
    msu1_write(0x2007, control);
  }
  // Starts from silence, since the mixer adds to what the buffer holds. Samples are interleaved,
  // so out[i * 2] is the left sample of frame i.
  std::vector<i16> mix(int n) {
    std::vector<i16> out((size_t)n * 2, 0);
    msu1_mix_audio(out.data(), n);
    return out;
  }
};

TEST_F(Msu1Fixture, IdentityAndStatusBits) {
  std::string id;
  for (u16 a = 0x2002; a <= 0x2007; a++) id += (char)msu1_read(a);
  EXPECT_EQ(id, "S-MSU1");
  EXPECT_EQ(msu1_read(0x2000), 0x01); /* revision 1, nothing selected */

  write_track(1, header(0) + pcm_bytes(counting(16)));
  play(1, 0x03);
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x10 | 0x20); /* playing, repeat */
  // Clearing control drops both the playing and the repeat bit.
  msu1_write(0x2007, 0x00);
  EXPECT_EQ(msu1_read(0x2000), 0x01);

  play(9, 0x01); /* no such file */
  // Bit 0x08 reports the missing track; the playing bit stays clear although control asked for
  // play.
  EXPECT_EQ(msu1_read(0x2000), 0x01 | 0x08) << "a missing track cannot start";
  EXPECT_TRUE(g_msu1.track_missing);
}

TEST_F(Msu1Fixture, DataPortSeeksAndEnds) {
  std::string data;
  for (int i = 0; i < 1010; i++) data += (char)(i * 7 + 3);
  ASSERT_TRUE(test_file_write(base + ".msu", data));
  // The data file was written after initialisation and is still found, because it is opened at the
  // first read.
  EXPECT_EQ(msu1_read(0x2001), (u8)3);
  const u32 off = 1000;
  // 1000 is 0x03E8, so the bytes written are E8, 03, 0, 0. The first byte read back is 7003 mod
  // 256 = 91.
  msu1_write(0x2000, (u8)off);
  msu1_write(0x2001, (u8)(off >> 8));
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  for (int i = 1000; i < 1010; i++) EXPECT_EQ(msu1_read(0x2001), (u8)(i * 7 + 3)) << i;
  EXPECT_EQ(msu1_read(0x2001), 0) << "past the end";
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1Fixture, DataPortWithoutFileReadsZero) {
  // An earlier run of this same test leaves the file behind, which would spoil the first check.
  remove((base + ".msu").c_str());
  start(base.c_str());
  EXPECT_EQ(msu1_read(0x2001), 0);
  // Created after the first attempt: not looked for again until the next initialisation.
  ASSERT_TRUE(test_file_write(base + ".msu", "xyz"));
  EXPECT_EQ(msu1_read(0x2001), 0);
  // Seeking does not bring on another attempt to open the file either.
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
  start(base.c_str());
  EXPECT_EQ(msu1_read(0x2001), 'x');
}

TEST_F(Msu1Fixture, InactiveRegistersDoNothing) {
  unsetenv("MORVEK_MSU1");
  env_switch_reset_all();
  msu1_init();
  EXPECT_FALSE(msu1_active());
  EXPECT_EQ(msu1_read(0x2002), 0);
  msu1_write(0x2006, 7);
  // 255 is the value initialisation sets, so the write of 7 was ignored.
  EXPECT_EQ(g_msu1.volume, 255);
}

TEST_F(Msu1Fixture, FullVolumeAt44100AddsExactlyTheTrack) {
  const std::vector<Frame> f = counting(3000, -1500);
  write_track(2, header(0) + pcm_bytes(f));
  play(2, 0x01);
  g_msu1.volume = 255;
  std::vector<i16> got;
  // Block edges must neither drop nor repeat a frame. The four sizes add up to 2213, fewer than
  // the 3000 frames in the track, so the end is not reached.
  for (int n : {512, 1, 700, 1000}) { /* blocks of uneven sizes */
    // A background of 100, subtracted again below, shows that the mixer adds rather than
    // overwrites.
    std::vector<i16> out((size_t)n * 2, 100);
    msu1_mix_audio(out.data(), n);
    for (int i = 0; i < n * 2; i++) got.push_back((i16)(out[i] - 100));
  }
  ASSERT_EQ(got.size(), 2213u * 2);
  for (size_t i = 0; i < 2213; i++) {
    ASSERT_EQ(got[i * 2], f[i].l) << i;
    ASSERT_EQ(got[i * 2 + 1], f[i].r) << i;
  }
}

TEST_F(Msu1Fixture, At48000ARampComesOutResampled) {
  write_track(3, header(0) + pcm_bytes(counting(4000, 0, 8)));
  play(3, 0x01);
  g_audio_output_rate = 48000.0;
  std::vector<i16> got;
  for (int b = 0; b < 6; b++) {
    std::vector<i16> out = mix(480);
    got.insert(got.end(), out.begin(), out.end());
  }
  for (size_t i = 0; i < got.size() / 2; i++) {
    // 44100 / 48000 = 0.91875 track frames per output frame. Output frame 100 falls at 91.875, and
    // with a slope of 8 that is 735. The tolerance of 1 allows for rounding.
    double want = 8.0 * (double)i * 0.91875;
    ASSERT_NEAR(got[i * 2], want, 1.0) << i;
    ASSERT_NEAR(got[i * 2 + 1], -want, 1.0) << i;
  }
}

TEST_F(Msu1Fixture, RepeatGoesOnFromTheLoopPointWithinABlock) {
  write_track(4, header(10) + pcm_bytes(counting(20)));
  play(4, 0x03);
  // 35 frames cover 0 to 19, then 10 to 19, then 10 to 14.
  std::vector<i16> out = mix(35);
  std::vector<int> want;
  for (int i = 0; i < 20; i++) want.push_back(i);
  for (int i = 0; i < 15; i++) want.push_back(10 + i % 10); /* loops twice inside one block */
  for (int i = 0; i < 35; i++) ASSERT_EQ(out[i * 2], want[i]) << i;
  EXPECT_TRUE(g_msu1.playing);
}

TEST_F(Msu1Fixture, HeaderlessTrackPlaysAndLoopsFromByteZero) {
  std::vector<Frame> f = counting(6, 100);
  // The first sample is 100, so the bytes cannot be mistaken for the tag. With no header, the data
  // offset and the loop point are both 0.
  write_track(5, pcm_bytes(f)); /* starts with frame data, not "MSU1" */
  play(5, 0x03);
  EXPECT_EQ(g_msu1.data_offset, 0u);
  std::vector<i16> out = mix(14);
  for (int i = 0; i < 14; i++) ASSERT_EQ(out[i * 2], 100 + i % 6) << i;
}

TEST_F(Msu1Fixture, EndWithoutRepeatStopsWithSilence) {
  // Counting from 1 keeps a played frame from looking like silence.
  write_track(6, header(0) + pcm_bytes(counting(10, 1)));
  play(6, 0x01);
  std::vector<i16> out = mix(16);
  for (int i = 0; i < 10; i++) EXPECT_EQ(out[i * 2], 1 + i);
  for (int i = 10; i < 16; i++) EXPECT_EQ(out[i * 2], 0);
  EXPECT_FALSE(g_msu1.playing);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST_F(Msu1Fixture, LoopPointPastTheEndStopsTheTrack) {
  // Frame 1000 of a four-frame track: repeat is on, but there is nothing to go back to, so
  // playback must end rather than spin.
  write_track(7, header(1000) + pcm_bytes(counting(4, 1)));
  play(7, 0x03);
  std::vector<i16> out = mix(8);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[i * 2], 1 + i);
  EXPECT_EQ(out[8], 0);
  EXPECT_FALSE(g_msu1.playing);
}

TEST_F(Msu1Fixture, LoopSeekIsComputedIn64Bits) {
  // 0x40000001 x 4 wraps to 4 in 32 bits, which would replay frame 1.
  write_track(8, header(0x40000001u) + pcm_bytes(counting(3, 50)));
  play(8, 0x03);
  std::vector<i16> out = mix(6);
  EXPECT_EQ(out[4], 52);
  // out[6] is the left sample of frame 3, the first after the end. A wrapped offset would put 51
  // here.
  EXPECT_EQ(out[6], 0);
  EXPECT_FALSE(g_msu1.playing);
}

TEST_F(Msu1Fixture, PartialLastFrameIsNotPlayed) {
  // Three stray bytes are short of a four-byte frame. They must be skipped at the loop too, or the
  // following samples would be shifted.
  write_track(9, header(0) + pcm_bytes(counting(3, 7)) + std::string("\x55\x55\x55", 3));
  play(9, 0x03);
  std::vector<i16> out = mix(7);
  const int want[] = {7, 8, 9, 7, 8, 9, 7};
  for (int i = 0; i < 7; i++) EXPECT_EQ(out[i * 2], want[i]) << i;
}

TEST_F(Msu1Fixture, VolumeZeroMovesOnSilently) {
  write_track(10, header(0) + pcm_bytes(counting(100, 1)));
  play(10, 0x01);
  msu1_write(0x2006, 0);
  std::vector<i16> out = mix(40);
  for (i16 v : out) ASSERT_EQ(v, 0);
  msu1_write(0x2006, 255);
  out = mix(2);
  // The 40 silent frames were consumed, so the next is frame 40, whose value is 41.
  EXPECT_EQ(out[0], 41);
  msu1_write(0x2006, 128);
  out = mix(1);
  // Frames 41 and 42 went out in the previous block. 43 * 128 / 255 is 21 in integer division.
  EXPECT_EQ(out[0], 43 * 128 / 255);
}

TEST_F(Msu1Fixture, MixClampsToSixteenBits) {
  write_track(11, header(0) + pcm_bytes({{30000, -30000}, {30000, -30000}}));
  play(11, 0x01);
  // 10000 + 30000 = 40000 exceeds the 16-bit range, and the right channel mirrors it below.
  std::vector<i16> out(4, 10000);
  out[1] = out[3] = -10000;
  msu1_mix_audio(out.data(), 2);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
}

TEST_F(Msu1Fixture, NamesThatDoNotFitCountAsMissing) {
  // The base itself fits with its terminator, but even the four characters of ".msu" push the name
  // one past the size.
  std::string longbase(MSU1_BASE_SIZE - 3, 'x'); /* "-1.pcm" and ".msu" no longer fit */
  start(longbase.c_str());
  ASSERT_TRUE(msu1_active());
  play(1, 0x01);
  EXPECT_TRUE(g_msu1.track_missing);
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1Fixture, RandomTracksAtRandomRatesStayInBounds) {
  // A fixed seed, so that a failing round can be repeated with the same C library.
  srand(1234);
  const double rates[] = {0.0, 8000.0, 22050.0, 32040.0, 44100.0, 48000.0, 96000.0, 192000.0};
  for (int round = 0; round < 200; round++) {
    std::string bytes;
    // 0 to 64 bytes: empty files, partial frames and, at 4 to 7 bytes with the tag, a header cut
    // short.
    int len = rand() % 65;
    for (int i = 0; i < len; i++) bytes += (char)(rand() & 0xFF);
    if (rand() % 2 && len >= 4) memcpy(&bytes[0], "MSU1", 4);
    write_track(12, bytes);
    play(12, (u8)(rand() & 3));
    msu1_write(0x2006, (u8)rand());
    g_audio_output_rate = rates[rand() % 8];
    for (int b = 0; b < 4; b++) {
      int n = rand() % 600;
      // The two extra samples keep the vector from being empty when n is 0.
      std::vector<i16> out((size_t)n * 2 + 2, 0);
      msu1_mix_audio(out.data(), n);
      // These hold between blocks at whatever rate, 0.0 included: the frames carried over stay
      // within their buffer, and the fractional position is not negative.
      ASSERT_GE(g_msu1.carry_count, 0);
      ASSERT_LE(g_msu1.carry_count, MSU1_CARRY_MAX);
      ASSERT_GE(g_msu1.frac, 0.0);
    }
  }
}

TEST_F(Msu1Fixture, RomPathGivesTheBase) {
  // Only an extension in the last path component is removed. The dot in "release.2" stays, a
  // backslash counts as a separator, and "a.b.sfc" loses just its last part.
  struct Case {
    const char *path, *base;
  } cases[] = {
      {"game.sfc", "game"},
      {"/roms/release.2/game", "/roms/release.2/game"},
      {"C:\\roms\\v1.0\\game.smc", "C:\\roms\\v1.0\\game"},
      {"dir/a.b.sfc", "dir/a.b"},
  };
  for (const Case &c : cases) {
    for (const char *on : {"ON", "on", "1", "Auto", "true"}) {
      // An on-word names no base, so the extension stays inactive until a ROM path supplies one.
      // Starting again for each word also clears the previous base.
      start(on);
      EXPECT_FALSE(msu1_active());
      msu1_set_rom_path(c.path);
      ASSERT_TRUE(msu1_active()) << on;
      EXPECT_STREQ(g_msu1.base, c.base) << c.path;
      msu1_set_rom_path("other.sfc"); /* only the first path counts */
      EXPECT_STREQ(g_msu1.base, c.base);
    }
  }
  start(base.c_str());
  msu1_set_rom_path("other.sfc"); /* a base named in the variable stays */
  EXPECT_STREQ(g_msu1.base, base.c_str());
}

TEST_F(Msu1Fixture, DirectoryPicksTheLargestSet) {
  std::string dir = kDir + "/pack";
  mkdir(dir.c_str(), 0755);
  // Set "a" has two numbered tracks and "b" one. The others do not count: no number, an empty
  // name, a number that is not digits, or the wrong extension.
  for (const char *f : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "c.pcm", "-1.pcm", "a-x.pcm", "a-1.msu"})
    ASSERT_TRUE(test_file_write(dir + "/" + f, ""));
  testing::internal::CaptureStdout();
  // Detection runs inside initialisation, hence the capture around it. Both trailing slashes must
  // go from the resulting base.
  start((dir + "//").c_str());
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(g_msu1.base), dir + "/a");
  EXPECT_NE(said.find("[MSU-1] pack base auto-detected: " + dir + "/a (2 tracks)\n"), std::string::npos)
      << said;

  std::string empty = kDir + "/emptypack";
  mkdir(empty.c_str(), 0755);
  start((empty + "/").c_str());
  // With no tracks to choose from, the directory name without its slash becomes the base.
  EXPECT_EQ(std::string(g_msu1.base), empty);
}

TEST_F(Msu1Fixture, InitClosesTheTrackAndKeepsTheBuffer) {
  write_track(13, header(0) + pcm_bytes(counting(50)));
  play(13, 0x01);
  // Mixing makes sure the buffer is allocated before the second initialisation, which must keep it
  // while resetting the track and the volume.
  mix(10);
  EXPECT_NE(g_msu1.buf, nullptr);
  msu1_write(0x2006, 9);
  start(base.c_str());
  EXPECT_EQ(g_msu1.audio, nullptr);
  EXPECT_FALSE(g_msu1.playing);
  EXPECT_EQ(g_msu1.volume, 255);
  EXPECT_NE(g_msu1.buf, nullptr);
}

} // namespace

namespace {

// The main thread selects tracks, changes volume and control and reads the data port while
// the audio thread mixes blocks; both hold the emulation lock as the runtime does. Built
// with -DMORVEK_TSAN=ON this is the ThreadSanitizer soak of the extension.
TEST_F(Msu1Fixture, MainThreadSwitchesTracksWhileTheAudioThreadMixes) {
  // Track 1 has 500 frames and loops at 3, track 2 has 1000 and no header, track 3 has 1500 and
  // loops at 9.
  for (unsigned t = 1; t <= 3; t++)
    write_track(t, (t == 2 ? std::string() : header(t * 3)) + pcm_bytes(counting(500 * (int)t, (int)t)));
  ASSERT_TRUE(test_file_write(base + ".msu", std::string(300, 'd')));
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<i16> out(2 * 256);
    while (!stop.load()) {
      // Taken and released for each block, which gives the main thread its turns in between.
      host_emu_lock_enter();
      msu1_mix_audio(out.data(), 256);
      host_emu_lock_leave();
    }
  });
  for (int i = 0; i < 3000; i++) {
    host_emu_lock_enter();
    play((unsigned)(i % 4 + 1), (u8)(i & 3)); /* track 4 is missing */
    msu1_write(0x2006, (u8)(i * 37));
    // Back to the start every round; the file has only 300 bytes, and 3000 reads would soon run
    // past its end.
    msu1_write(0x2003, 0);
    msu1_read(0x2001);
    // Changed under the lock because the mixer uses the rate. It alternates: 44100 at 0, 48000 at
    // 500, 44100 at 1000.
    if (i % 500 == 0) g_audio_output_rate = i % 1000 ? 48000.0 : 44100.0;
    host_emu_lock_leave();
  }
  // Set before the join, or the audio loop would never finish. After the join only one thread is
  // left, so the last check needs no lock.
  stop.store(true);
  audio.join();
  EXPECT_LE(g_msu1.carry_count, MSU1_CARRY_MAX);
}

} // namespace
