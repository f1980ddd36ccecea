// Host audio over a fake S-DSP ring: priming and underflow counts, blocks handed out
// across requests, the volume, the flush, the back-pressure wait with a paused and a
// running consumer, running muted without a device, and a real (dummy-driver) device that
// must not be paused while the emulation lock is held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "core/frame.h"
#include "core/snes.h"
#include "host/audio.h"
#include "host/config.h"
#include "host/emu_lock.h"
#include "platform/sdl_layer.h"
#include "support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct AudioFixture : testing::Test {
  SnesMachine *m = nullptr;
  SnesMachine *saved = nullptr;
  Dsp *dsp = nullptr;
  void SetUp() override {
    saved = g_machine;
    m = (SnesMachine *)calloc(1, sizeof *m);
    m->apu = apu_new();
    ASSERT_NE(m->apu, nullptr);
    dsp = m->apu->dsp;
    g_machine = m;
    g_audio_resampler = AudioResampler{1, -1.0, 0.0, 0, 0, 0, 0, 0};
    audio_stats_reset();
    g_host_settings.volume = 100;
    host_apply_volume();
  }
  void TearDown() override {
    host_emu_lock_arm_backpressure(false);
    host_audio_close();
    g_machine = saved;
    apu_free(m->apu);
    free(m);
    g_audio_output_rate = 32040.0;
  }
  // Opens without SDL's audio: no device, so the host runs muted and the test plays the
  // device's part by calling host_audio_fill.
  void open_muted(int rate) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(host_audio_open(rate, 512), 0);
    testing::internal::GetCapturedStderr();
  }
  void push(u32 n, i16 v = 4000) {
    for (u32 i = 0; i < n; i++) {
      dsp->ring[dsp->ring_write & DSP_RING_MASK][0] = v;
      dsp->ring[dsp->ring_write & DSP_RING_MASK][1] = v;
      dsp->ring_write++;
    }
  }
  // Bytes of the next request; true when all of it is silence.
  bool fill_silent(std::vector<u8> &buf, int bytes) {
    buf.assign((size_t)bytes, 0xAA);
    host_audio_fill(buf.data(), bytes);
    for (u8 b : buf)
      if (b) return false;
    return true;
  }
};

TEST_F(AudioFixture, SilenceAndUnderflowsUntilTheRingIsPrimed) {
  open_muted(32040);
  ASSERT_EQ(g_audio_block_frames, 534);
  std::vector<u8> buf;
  push(2135);
  EXPECT_TRUE(fill_silent(buf, 534 * 4));
  EXPECT_TRUE(fill_silent(buf, 534 * 4));
  EXPECT_EQ(audio_stats_counters()->underflows, 2u) << "one per silent block";
  EXPECT_EQ(dsp->ring_read, 0u) << "nothing consumed while unprimed";
  push(1);
  EXPECT_FALSE(fill_silent(buf, 534 * 4));
  EXPECT_EQ(g_audio_primed, 1);
  EXPECT_EQ(dsp->ring_read, 534u);
  EXPECT_EQ(audio_stats_counters()->underflows, 2u);
}

TEST_F(AudioFixture, ARequestSmallerThanABlockGetsTheRestLater) {
  open_muted(32040);
  push(4000);
  std::vector<u8> buf;
  fill_silent(buf, 100);
  u32 after_first = dsp->ring_read;
  EXPECT_GT(after_first, 0u) << "one block rendered";
  fill_silent(buf, 534 * 4 - 100);
  EXPECT_EQ(dsp->ring_read, after_first) << "the rest of the same block";
  fill_silent(buf, 4);
  EXPECT_GT(dsp->ring_read, after_first) << "the next block";
}

TEST_F(AudioFixture, VolumeZeroIsSilentButStillConsumes) {
  struct Case {
    int volume, scale;
  } cases[] = {{100, 128}, {50, 64}, {1, 1}, {0, 0}, {150, 128}, {-5, 0}};
  for (const Case &c : cases) {
    g_host_settings.volume = c.volume;
    host_apply_volume();
    EXPECT_EQ(g_audio_volume_scale, c.scale) << c.volume;
    EXPECT_GE(g_host_settings.volume, 0);
    EXPECT_LE(g_host_settings.volume, 100);
  }
  open_muted(32040);
  push(3000);
  std::vector<u8> buf;
  g_host_settings.volume = 0;
  host_apply_volume();
  EXPECT_TRUE(fill_silent(buf, 534 * 4));
  EXPECT_GT(dsp->ring_read, 0u);
  g_host_settings.volume = 50;
  host_apply_volume();
  fill_silent(buf, 534 * 4);
  i16 s;
  memcpy(&s, buf.data() + 534 * 2, 2);
  EXPECT_EQ(s, 2000) << "half volume";
}

TEST_F(AudioFixture, AfterAFlushSilenceUntilPrimedAgain) {
  open_muted(32040);
  push(2136);
  std::vector<u8> buf;
  fill_silent(buf, 200);
  host_audio_flush();
  EXPECT_EQ(g_audio_primed, 0);
  push(534 - 1); /* 2,135 waiting */
  u32 read = dsp->ring_read;
  EXPECT_TRUE(fill_silent(buf, 534 * 4)) << "the rest of the block was dropped";
  EXPECT_EQ(dsp->ring_read, read);
  push(1);
  EXPECT_FALSE(fill_silent(buf, 534 * 4));
}

TEST_F(AudioFixture, BlocksAreTheRateOverSixty) {
  open_muted(48000);
  EXPECT_EQ(g_audio_block_frames, 800);
  EXPECT_EQ(g_audio_output_rate, 48000.0);
}

TEST_F(AudioFixture, BackpressureWaitsOnceWhilePausedThenNotUntilTheReadIndexMoves) {
  open_muted(32040);
  push(5000);
  host_emu_lock_arm_backpressure(true);
  auto t0 = Clock::now();
  host_audio_backpressure();
  double first = ms_since(t0);
  EXPECT_GE(first, 240.0);
  EXPECT_LT(first, 600.0);
  t0 = Clock::now();
  host_audio_backpressure();
  host_audio_backpressure();
  EXPECT_LT(ms_since(t0), 20.0) << "stalled: no second wait";
  dsp->ring_read += 1; /* the consumer moved, the ring is still over-full */
  t0 = Clock::now();
  host_audio_backpressure();
  EXPECT_GE(ms_since(t0), 240.0);
}

TEST_F(AudioFixture, BackpressureEndsWhenTheConsumerDrainsBelowTheMark) {
  open_muted(32040);
  push(4200);
  host_emu_lock_arm_backpressure(true);
  /* The clock starts before the consumer does: its 30 ms sleep then lies wholly inside
     the measured wait, however late the thread gets going on a loaded machine. */
  auto t0 = Clock::now();
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    host_emu_lock_enter();
    dsp_consume_frames(dsp, 200);
    host_emu_lock_leave();
  });
  host_audio_backpressure();
  double waited = ms_since(t0);
  consumer.join();
  EXPECT_GE(waited, 25.0);
  EXPECT_LT(waited, 200.0);
}

TEST_F(AudioFixture, TheOutermostLeaveOfAnArmedThreadRunsTheWait) {
  open_muted(32040);
  push(5000);
  auto t0 = Clock::now();
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_LT(ms_since(t0), 50.0) << "not armed";
  host_emu_lock_arm_backpressure(true);
  t0 = Clock::now();
  host_emu_lock_enter();
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_LT(ms_since(t0), 50.0) << "still held";
  host_emu_lock_leave();
  EXPECT_GE(ms_since(t0), 240.0) << "the last leave waited";
  snes_set_skip_output(1);
  dsp->ring_read += 1;
  t0 = Clock::now();
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_LT(ms_since(t0), 50.0) << "a silent run-ahead frame does not wait";
  snes_set_skip_output(0);
}

TEST_F(AudioFixture, NoDeviceRunsMutedWithOneMessageAndTheLoopDrainsTheRing) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_audio_open(32040, 512), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio device open FAILED"), std::string::npos) << err;
  EXPECT_NE(err.find("running muted"), std::string::npos);
  EXPECT_EQ(err.find("FAILED"), err.rfind("FAILED")) << "one message";
  EXPECT_TRUE(host_audio_muted());
  push(2136 + 534 * 3);
  for (int i = 0; i < 3; i++) host_audio_drain_muted();
  EXPECT_GE(dsp->ring_read, 534u * 2) << "the ring moves as a device would move it";
}

TEST_F(AudioFixture, ARealDeviceIsNotPausedWhileTheLockIsHeld) {
  // SDL's dummy driver runs a device thread that calls back like a sound card would.
  TestEnv driver("SDL_AUDIODRIVER", "dummy");
  if (!sdl_layer_init(SDL_LAYER_INIT_AUDIO)) GTEST_SKIP() << "no SDL audio: " << sdl_layer_get_error();
  testing::internal::CaptureStderr();
  ASSERT_EQ(host_audio_open(48000, 512), 1) << testing::internal::GetCapturedStderr();
  push(4000);
  // Hold the lock until the device's thread is waiting for it in the callback (SDL2 holds
  // its device lock there): a pause now would deadlock, so it must refuse.
  host_emu_lock_enter();
  auto t0 = Clock::now();
  while (host_emu_lock_waiters() == 0 && ms_since(t0) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(host_audio_pause(true));
  EXPECT_FALSE(host_audio_close());
  host_emu_lock_leave();
  EXPECT_TRUE(host_audio_pause(true));
  EXPECT_TRUE(host_audio_pause(false));
  t0 = Clock::now();
  while (dsp->ring_read == 0 && ms_since(t0) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(dsp->ring_read, 0u) << "the device drained the ring";
  EXPECT_TRUE(host_audio_close());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio device opened: freq=48000 (want 48000) ch=2 samples=512 frames_per_block=800"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("pause refused"), std::string::npos);
  sdl_layer_quit_subsystems(SDL_LAYER_INIT_AUDIO);
}

}  // namespace
