// The frame pacer as a pure function of the times it is given: how far a frame moves the
// simulation deadline, when a late deadline re-anchors, how many periods a late
// presentation skips; which frames turbo presents; the state-trace line.
#include "host/pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/cpu_state.h"

#include "host/frame_loop.h"

namespace {

const f64 kHz = 60.098811862;

TEST(Pacer, ResetReplacesUnusableRates) {
  const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
  struct {
    f64 sim, display, want_sim, want_display;
  } cases[] = {
      {50.0, 75.0, 50.0, 75.0}, {0.0, 0.0, kHz, 60.0},  {-1.0, -60.0, kHz, 60.0},
      {nan, nan, kHz, 60.0},    {inf, inf, kHz, 60.0},
  };
  for (const auto &c : cases) {
    FramePacer p;
    p.sim_count = p.present_count = p.skipped_periods = 9;
    pacer_reset(&p, 12.5, c.sim, c.display);
    EXPECT_EQ(p.sim_hz, c.want_sim) << c.sim;
    EXPECT_EQ(p.display_hz, c.want_display) << c.display;
    EXPECT_EQ(p.sim_deadline, 12.5);
    EXPECT_EQ(p.present_deadline, 12.5);
    EXPECT_EQ(p.sim_count + p.present_count + p.skipped_periods, 0u);
  }
}

TEST(Pacer, SimulationDeadlineMovesByTheGuestTimeAndReanchorsPastFiveMilliseconds) {
  const f64 start = 100.0, period = 1.0 / kHz;
  struct {
    const char *label;
    f64 periods;
    f64 now_after_start; /* when the frame ends */
    bool tolerant;
    f64 want; /* the new deadline, relative to start */
    bool relative_to_now;
  } cases[] = {
      {"one period on time", 1.0, 0.0, false, period, false},
      {"two periods", 2.0, 0.0, false, 2 * period, false},
      {"a short APU frame", 0.5, 0.0, false, 0.5 * period, false},
      {"next deadline 4 ms late is kept", 1.0, period + 0.004, false, period, false},
      {"next deadline 6 ms late: now + one period", 1.0, period + 0.006, false, period, true},
      {"tolerant keeps the backlog", 1.0, period + 0.006, true, period, false},
  };
  for (const auto &c : cases) {
    FramePacer p;
    pacer_reset(&p, start, kHz, 60.0);
    const f64 now = start + c.now_after_start;
    const f64 got = pacer_advance_sim(&p, now, c.tolerant, c.periods);
    const f64 want = c.relative_to_now ? now + c.want : start + c.want;
    EXPECT_EQ(got, want) << c.label;
    EXPECT_EQ(p.sim_deadline, want) << c.label;
    EXPECT_EQ(p.sim_count, 1u) << c.label;
  }
  // Exactly one period: the same sum the deadline is made of, not a nearby value.
  FramePacer p;
  pacer_reset(&p, start, kHz, 60.0);
  pacer_advance_sim(&p, start, false, 1.0);
  EXPECT_EQ(p.sim_deadline, start + 1.0 / kHz);
  EXPECT_FALSE(pacer_sim_due(&p, start + 1.0 / kHz - 1e-6));
  EXPECT_TRUE(pacer_sim_due(&p, start + 1.0 / kHz));
}

TEST(Pacer, LatePresentationsSkipWholePeriods) {
  const f64 start = 10.0, period = 1.0 / 60.0;
  struct {
    f64 late_periods;
    u64 skipped;
    f64 moved_periods;
  } cases[] = {{0.0, 0, 1.0}, {-0.5, 0, 1.0}, {0.99, 0, 1.0}, {1.0, 1, 2.0}, {2.5, 2, 3.0}, {10.25, 10, 11.0}};
  for (const auto &c : cases) {
    FramePacer p;
    pacer_reset(&p, start, kHz, 60.0);
    const f64 got = pacer_advance_present(&p, start + c.late_periods * period);
    EXPECT_EQ(p.skipped_periods, c.skipped) << c.late_periods;
    EXPECT_EQ(p.present_count, 1u);
    EXPECT_NEAR(got, start + c.moved_periods * period, 1e-12) << c.late_periods;
    EXPECT_EQ(p.present_deadline, got);
  }
}

TEST(Pacer, NextDeadlineAndBlendWeight) {
  FramePacer p;
  pacer_reset(&p, 0.0, 50.0, 60.0);
  p.sim_deadline = 0.02;
  p.present_deadline = 0.01;
  EXPECT_EQ(pacer_next_deadline(&p), 0.01);
  p.present_deadline = 0.03;
  EXPECT_EQ(pacer_next_deadline(&p), 0.02);
  struct {
    f64 now, alpha;
  } cases[] = {{0.02, 1.0}, {0.01, 0.5}, {0.0, 0.0}, {-1.0, 0.0}, {0.5, 1.0}};
  for (const auto &c : cases) EXPECT_NEAR(pacer_blend_alpha(&p, c.now), c.alpha, 1e-12) << c.now;
}

TEST(Pacer, TurboPresentsEverySixteenthFrame) {
  u32 presented_turbo = 0, presented = 0;
  for (u32 f = 1; f <= 64; f++) {
    if (host_frame_presents(true, f)) {
      presented_turbo++;
      EXPECT_EQ(f % 16, 0u) << f;
    }
    presented += host_frame_presents(false, f);
  }
  EXPECT_EQ(presented_turbo, 4u);
  EXPECT_EQ(presented, 64u);
}

} // namespace

namespace {

// The state-trace line: frame, CRC-32 of work RAM, then A, X, Y, S, D (4 hex digits), DB,
// PB and P (2 digits), P packed from the flag bytes.
TEST(StateTrace, LineCarriesTheWorkRamCrcAndTheRegisters) {
  const CpuState saved = g_cpu;
  static u8 ram_saved[SNES_WRAM_SIZE];
  memcpy(ram_saved, g_ram, sizeof g_ram);
  memset(g_ram, 0, sizeof g_ram);
  g_cpu.A = 0x1234;
  g_cpu.X = 0x00FF;
  g_cpu.Y = 0xBEEF;
  g_cpu.S = 0x01FB;
  g_cpu.D = 0x2100;
  g_cpu.DB = 0x7E;
  g_cpu.PB = 0xC0;
  g_cpu.e = 0;
  g_cpu.N = 1, g_cpu.V = 0, g_cpu.m = 1, g_cpu.x = 1, g_cpu.Dflag = 0, g_cpu.I = 1, g_cpu.Z = 0, g_cpu.C = 1;
  struct {
    u32 frame;
    u32 poke_at; /* a WRAM byte set to $5A first; SNES_WRAM_SIZE = none */
    const char *line;
  } cases[] = {
      {7, SNES_WRAM_SIZE, "7,7ee8cdcd,1234,00ff,beef,01fb,2100,7e,c0,b5\n"},
      {4294967295u, 0x100, "4294967295,8606d52a,1234,00ff,beef,01fb,2100,7e,c0,b5\n"},
  };
  for (const auto &c : cases) {
    if (c.poke_at < SNES_WRAM_SIZE) g_ram[c.poke_at] = 0x5A;
    char line[96];
    const int n = host_state_trace_line(line, sizeof line, c.frame);
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(n, (int)strlen(c.line));
  }
  memcpy(g_ram, ram_saved, sizeof g_ram);
  g_cpu = saved;
}

} // namespace
