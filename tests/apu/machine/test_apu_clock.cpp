// The APU guest clock: frame targets in both variants, the owed-cycles path, touch
// accounting, port writes in both forms and the sync budget.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "apu/apu.h"
#include "apu/apu_stats_hooks.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "core/snes.h"
#include "host/emu_lock.h"

namespace {

struct ClockFixture : ::testing::Test {
  SnesMachine *m = nullptr;
  SnesMachine *saved = nullptr;
  void SetUp() override {
    saved = g_machine;
    m = (SnesMachine *)calloc(1, sizeof *m);
    m->apu = apu_new();
    ASSERT_NE(m->apu, nullptr);
    apu_reset(m->apu);
    g_machine = m;
    g_cpu.master_cycles = 1000000;
    snes_timing_reset();
    g_guest_clock.continuous = 0;
  }
  void TearDown() override {
    g_machine = saved;
    apu_free(m->apu);
    free(m);
  }
};

TEST_F(ClockFixture, ContinuousFrameAdvancesAtLeastOneFrameOfApuCycles) {
  struct Case { u64 frame_master; u64 advance; } cases[] = {{300000, 17088}, {400000, 19126}};
  snes_enable_continuous_guest_clock();
  for (const Case &c : cases) {
    snes_guest_clock_frame_start();
    u64 base = g_guest_clock.base;
    g_cpu.master_cycles += c.frame_master;
    g_frame_counter++;
    snes_guest_clock_frame_end();
    EXPECT_EQ(g_guest_clock.last_frame_advance, c.advance) << c.frame_master;
    EXPECT_EQ(g_guest_clock.target, base + c.advance);
    EXPECT_DOUBLE_EQ(snes_apu_frame_ratio(), (double)c.advance / 17088.0);
  }
  g_guest_clock.continuous = 0;
}

TEST_F(ClockFixture, CappedClockStopsOneCycleShortOfTheNextFrame) {
  g_frame_counter = 3;
  snes_guest_clock_frame_start();
  g_cpu.master_cycles += 500000;
  EXPECT_EQ(snes_guest_apu_clock(), 3u * 17088 + 17087);
  g_cpu.master_cycles -= 500000 - 357368 / 2;
  EXPECT_EQ(snes_guest_apu_clock(), 3u * 17088 + 8544);
  EXPECT_DOUBLE_EQ(snes_apu_frame_ratio(), 1.0) << "capped clock: ratio 1";
}

TEST_F(ClockFixture, OwedCyclesAreCappedAt10000) {
  m->apu_accum = 12345.6;
  snes_run_apu(m);
  EXPECT_EQ(m->apu->cycles, 10000u);
  EXPECT_EQ(m->apu_accum, 0.0);
  m->apu_accum = 12.75;
  snes_run_apu(m);
  EXPECT_EQ(m->apu->cycles, 10012u);
  EXPECT_DOUBLE_EQ(m->apu_accum, 0.75);
}

// Cycles the bridge takes from the owed count leave the accumulator as a run would and
// stay owed; whatever can see the APU next runs them first, and a full batch runs at once.
i32 g_owed_seen_cycles;
i32 see_cycles_on_write(u16, u8) {
  g_owed_seen_cycles = (i32)g_machine->apu->cycles;
  return 0;
}

TEST_F(ClockFixture, TakenCyclesRunBeforeWhatSeesTheApu) {
  struct Case {
    const char *what;
    void (*observe)(SnesMachine *m);
  } cases[] = {
      {"owed-cycles run", [](SnesMachine *m) { snes_run_apu(m); }},
      {"port sync", [](SnesMachine *) { snes_apu_sync_for_port(); }},
      {"port write, its filter included",
       [](SnesMachine *) {
         g_apu_port_write_filters[0] = see_cycles_on_write;
         g_apu_port_write_filter_count = 1;
         snes_apu_port_write(0x2140, 1);
         g_apu_port_write_filter_count = 0;
         EXPECT_EQ(g_owed_seen_cycles, 1234) << "the filter already sees them run";
       }},
      {"frame end", [](SnesMachine *) {
         snes_guest_clock_frame_start();
         g_frame_counter++;
         snes_guest_clock_frame_end();
       }},
      {"timing reset", [](SnesMachine *) { snes_timing_reset(); }},
  };
  for (const Case &c : cases) {
    apu_reset(m->apu);
    snes_timing_reset();
    g_apu_touch.has_prev = 0;
    m->apu_accum = 1234.75;
    EXPECT_FALSE(snes_apu_take_owed(m)) << c.what;
    EXPECT_DOUBLE_EQ(m->apu_accum, 0.75) << c.what;
    EXPECT_EQ(m->apu->cycles, 0u) << c.what << ": kept owed";
    host_emu_lock_enter();
    c.observe(m);
    host_emu_lock_leave();
    EXPECT_GE(m->apu->cycles, 1234u) << c.what;
    snes_apu_pay_owed();
    EXPECT_LE(m->apu->cycles, 17088u + 1234u) << c.what << ": run once";
  }
  // The accumulator steps of a run: the cap at 10,000 and the part cycle carried.
  apu_reset(m->apu);
  snes_timing_reset();
  m->apu_accum = 12345.6;
  EXPECT_TRUE(snes_apu_take_owed(m)) << "10,000 is a full batch";
  EXPECT_EQ(m->apu_accum, 0.0);
  snes_apu_pay_owed();
  EXPECT_EQ(m->apu->cycles, 10000u);
  u64 taken = 0;
  while (taken < APU_OWED_BATCH - 1) {
    m->apu_accum += 1000.5;
    bool full = snes_apu_take_owed(m);
    taken += 1000;
    EXPECT_EQ(full, taken + (taken / 2000) >= APU_OWED_BATCH);
    if (full) break;
  }
  snes_apu_pay_owed();
  EXPECT_EQ(m->apu->cycles, 10000u + taken + taken / 2000);
  EXPECT_DOUBLE_EQ(m->apu_accum, (taken / 1000) % 2 ? 0.5 : 0.0);
}

TEST_F(ClockFixture, TouchScaleFromTheEnvironment) {
  struct Case { const char *env; double owed; } cases[] = {
      {nullptr, 73}, {"512", 146}, {"0", 73}, {"-5", 73}, {"", 73}};
  for (const Case &c : cases) {
    if (c.env) setenv("MORVEK_APU_TOUCH_CYCLES", c.env, 1);
    else unsetenv("MORVEK_APU_TOUCH_CYCLES");
    g_apu_touch.scale = -1; /* read again */
    g_apu_touch.has_prev = 0; /* no stall credit on a first accounting */
    m->apu_accum = 0;
    g_apu_touch_cycles += 256;
    snes_apu_touch_account();
    EXPECT_DOUBLE_EQ(m->apu_accum, c.owed) << (c.env ? c.env : "unset");
  }
  unsetenv("MORVEK_APU_TOUCH_CYCLES");
  g_apu_touch.scale = -1;
}

// Without consumption of the output ring for 250 ms the APU is credited up to 32 ms of
// cycles (1,024 a millisecond) per accounting; a consumer that moves stops the credit.
TEST_F(ClockFixture, StalledAudioConsumerCreditsCycles) {
  g_apu_touch.has_prev = 1;
  g_apu_touch.seen_change = 0;
  g_apu_touch.seen_read = m->apu->dsp->ring_read;
  g_apu_touch.prev_ms = apu_stats_ticks_ms() - 1000; /* long ago: capped at 32 ms */
  m->apu_accum = 0;
  snes_apu_touch_account();
  EXPECT_DOUBLE_EQ(m->apu_accum, 32.0 * 1024);
  m->apu_accum = 0;
  m->apu->dsp->ring_read += 5; /* the consumer read something */
  g_apu_touch.prev_ms = apu_stats_ticks_ms() - 1000;
  snes_apu_touch_account();
  EXPECT_DOUBLE_EQ(m->apu_accum, 0.0);
}

TEST_F(ClockFixture, PortSyncWithTheClockOffRunsTheOwedCycles) {
  m->apu_accum = 300;
  g_apu_touch.has_prev = 0;
  host_emu_lock_enter();
  snes_apu_sync_for_port();
  host_emu_lock_leave();
  EXPECT_EQ(m->apu->cycles, 300u);
}

TEST_F(ClockFixture, PortWriteLandsAtOnceWithTheClockOffAndQueuedWithItOn) {
  snes_apu_port_write(0x2141, 0x5A);
  EXPECT_EQ(m->apu->in_ports[1], 0x5A);
  EXPECT_EQ(m->apu->queue_write, 0u);
  snes_guest_clock_frame_start();
  snes_apu_port_write(0x2142, 0x66);
  EXPECT_EQ(m->apu->in_ports[2], 0) << "waits for its APU cycle";
  EXPECT_EQ(m->apu->queue_write, 1u);
  g_cpu.master_cycles += 20000;
  host_emu_lock_enter();
  snes_apu_sync_for_port();
  host_emu_lock_leave();
  EXPECT_EQ(m->apu->in_ports[2], 0x66);
  EXPECT_EQ(host_emu_lock_depth(), 0);
}

TEST_F(ClockFixture, SyncRunsAtMostTwoToThe20CyclesPerCall) {
  ASSERT_TRUE(apu_queue_port_write(m->apu, 0, 1, 0)); /* anchor guest time 0 at cycle 0 */
  host_emu_lock_enter();
  EXPECT_FALSE(snes_apu_sync_to(5000000));
  EXPECT_EQ(host_emu_lock_depth(), 1) << "the lock is held again after the slices";
  host_emu_lock_leave();
  EXPECT_EQ(m->apu->cycles, 1048576u);
  EXPECT_TRUE(snes_apu_sync_to(1048576 + 100));
  EXPECT_EQ(m->apu->cycles, 1048676u);
}

// The audio thread waiting for the lock gets in between two slices of a long catch-up,
// also when the catching-up thread holds the lock twice (a port access inside the frame).
TEST_F(ClockFixture, LongSyncHandsTheLockToAWaitingThreadBetweenSlices) {
  ASSERT_TRUE(apu_queue_port_write(m->apu, 0, 1, 0));
  host_emu_lock_enter();
  host_emu_lock_enter();
  std::atomic<u64> seen{~0ull};
  std::thread audio([&] {
    host_emu_lock_enter();
    seen = m->apu->cycles;
    host_emu_lock_leave();
  });
  while (host_emu_lock_waiters() == 0) std::this_thread::yield();
  EXPECT_FALSE(snes_apu_sync_to(5000000));
  EXPECT_EQ(host_emu_lock_depth(), 2);
  host_emu_lock_leave();
  host_emu_lock_leave();
  audio.join();
  EXPECT_GE(seen.load(), 17088u) << "in after the first slice";
  EXPECT_LT(seen.load(), 1048576u) << "in before the sync ended";
}

TEST_F(ClockFixture, TimingResetTurnsTheClockOff) {
  snes_guest_clock_frame_start();
  g_frame_counter = 9;
  g_apu_touch_cycles = 512;
  EXPECT_TRUE(snes_guest_clock_active());
  snes_timing_reset();
  EXPECT_FALSE(snes_guest_clock_active());
  EXPECT_EQ(g_frame_counter, 0u);
  EXPECT_EQ(g_apu_touch_cycles, 0u);
  EXPECT_EQ(g_guest_clock.frame_start_capped, g_cpu.master_cycles);
  EXPECT_DOUBLE_EQ(snes_apu_frame_ratio(), 1.0);
}

}  // namespace
