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
#include "host/settings/settings.h"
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

// The back-pressure wait looks at the ring once per round, taking and leaving the lock
// each time, and the last leave of an armed thread runs the release hook: a hook that
// counts tells how many rounds a call made, whatever the machine's load. One round is no
// wait at all; a wait that gives up lasts at least the give-up time (a lower bound, which
// load can only lengthen).
std::atomic<int> g_rounds;
void (*g_on_round)(int round);
void count_round(void) {
  int n = ++g_rounds;
  if (g_on_round) g_on_round(n);
}
// The real hook (the core's, which runs the wait) after counting.
void count_then_wait(void) {
  ++g_rounds;
  snes_run_backpressure_callback();
}

struct BackpressureTest : AudioFixture {
  void SetUp() override {
    AudioFixture::SetUp();
    g_rounds = 0;
    g_on_round = nullptr;
  }
  void TearDown() override {
    g_on_round = nullptr;
    AudioFixture::TearDown();
  }
  // Rounds of one direct call, and its length in ms.
  int rounds_of_one_call(double *ms = nullptr) {
    g_rounds = 0;
    auto t0 = Clock::now();
    host_audio_backpressure();
    if (ms) *ms = ms_since(t0);
    return g_rounds;
  }
};

TEST_F(BackpressureTest, WaitsOnceWhilePausedThenNotUntilTheReadIndexMoves) {
  open_muted(32040);
  host_emu_lock_set_release_hook(count_round);
  push(5000);
  host_emu_lock_arm_backpressure(true);
  double first = 0;
  EXPECT_GT(rounds_of_one_call(&first), 1);
  EXPECT_GE(first, 240.0) << "gave up after the give-up time, not before";
  EXPECT_EQ(rounds_of_one_call(), 1) << "stalled: no second wait";
  EXPECT_EQ(rounds_of_one_call(), 1);
  dsp->ring_read += 1; /* the consumer moved, the ring is still over-full */
  double again = 0;
  EXPECT_GT(rounds_of_one_call(&again), 1);
  EXPECT_GE(again, 240.0);
}

// The consumer drains the ring while the wait is in its third round: the wait ends in the
// next round, long before the give-up. The drain is made from the counting hook on the
// waiting thread itself, so no thread has to be scheduled in time.
TEST_F(BackpressureTest, EndsWhenTheConsumerDrainsBelowTheMark) {
  open_muted(32040);
  host_emu_lock_set_release_hook(count_round);
  push(4200);
  host_emu_lock_arm_backpressure(true);
  static Dsp *s_dsp;
  s_dsp = dsp;
  g_on_round = [](int round) {
    if (round == 3) dsp_consume_frames(s_dsp, 200);
  };
  EXPECT_EQ(rounds_of_one_call(), 4);
  EXPECT_LT(dsp_frames_available(dsp), (u32)HOST_AUDIO_BACKPRESSURE_FRAMES);
}

// The same drain from another thread, as the audio callback makes it: the consumer waits
// until the main thread is in the wait (rounds counted), then takes the lock and drains.
// Only the order of events is looked at.
TEST_F(BackpressureTest, EndsWhenAnotherThreadDrains) {
  open_muted(32040);
  host_emu_lock_set_release_hook(count_round);
  push(4200);
  host_emu_lock_arm_backpressure(true);
  std::atomic<bool> drained{false};
  std::thread consumer([&] {
    while (g_rounds < 2) std::this_thread::yield();
    host_emu_lock_enter();
    dsp_consume_frames(dsp, 200);
    drained = true;
    host_emu_lock_leave();
  });
  // The wait gives up after its time when the consumer is not scheduled soon enough on a
  // loaded machine: then it is asked again, as the frame loop would on the next frame
  // (a generous deadline only ends a consumer that never comes).
  const auto t0 = Clock::now();
  while (!drained && ms_since(t0) < 120000) {
    host_audio_backpressure();
    std::this_thread::yield();
  }
  consumer.join();
  EXPECT_TRUE(drained.load());
  g_rounds = 0;
  host_audio_backpressure();
  EXPECT_EQ(g_rounds, 1) << "below the mark: no wait";
}

TEST_F(BackpressureTest, TheOutermostLeaveOfAnArmedThreadRunsTheWait) {
  open_muted(32040);
  host_emu_lock_set_release_hook(count_then_wait);
  push(5000);
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_EQ(g_rounds, 0) << "not armed";
  host_emu_lock_arm_backpressure(true);
  auto t0 = Clock::now();
  host_emu_lock_enter();
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_EQ(g_rounds, 0) << "still held";
  host_emu_lock_leave();
  EXPECT_GT(g_rounds, 2) << "the last leave waited, round after round";
  EXPECT_GE(ms_since(t0), 240.0) << "the last leave waited";
  snes_set_skip_output(1);
  dsp->ring_read += 1;
  g_rounds = 0;
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_EQ(g_rounds, 1) << "a silent run-ahead frame does not wait";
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
  while (host_emu_lock_waiters() == 0 && ms_since(t0) < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(host_emu_lock_waiters(), 0) << "waited 60 s for the device's thread to wait for the lock";
  EXPECT_FALSE(host_audio_pause(true));
  EXPECT_FALSE(host_audio_close());
  host_emu_lock_leave();
  EXPECT_TRUE(host_audio_pause(true));
  EXPECT_TRUE(host_audio_pause(false));
  t0 = Clock::now();
  while (dsp->ring_read == 0 && ms_since(t0) < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
