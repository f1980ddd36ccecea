// The beam: line and dot stepping with vblank, NMI and frame wrap, the H/V IRQ points,
// the distance queries, catch-up, the auto-joypad start and the DRAM refresh charge.
#include <gtest/gtest.h>
#include "core/beam.h"
#include "core/bus.h"
#include "support/bus_fixture.h"

namespace {

struct StepCase {
  const char *name;
  u16 vpos, hpos;
  u8 hirq, virq;
  u16 htime, vtime;
  u32 count;
  u32 consumed;
  u16 end_vpos, end_hpos;
  u8 nmi, vblank, irq;
};

const StepCase kSteps[] = {
    {"into vblank", 224, 1363, 0, 0, 0x1FF, 0x1FF, 1, 1, 225, 0, 1, 1, 0},
    {"line end", 10, 1363, 0, 0, 0x1FF, 0x1FF, 1, 1, 11, 0, 0, 0, 0},
    {"frame wrap clears nmi", 261, 1363, 0, 0, 0x1FF, 0x1FF, 1, 1, 0, 0, 0, 0, 0},
    {"whole frame", 0, 0, 0, 0, 0x1FF, 0x1FF, 357368, 357368, 0, 0, 0, 0, 0},
    {"line out of range from a state wraps at once", 300, 1363, 0, 0, 0x1FF, 0x1FF, 1, 1, 0, 0, 0, 0, 0},
    {"h irq at dot 4h+1", 0, 0, 1, 0, 100, 0x1FF, 1364, 401, 0, 401, 0, 0, 1},
    {"h irq at the line's first dot", 5, 0, 1, 0, 0, 0x1FF, 10, 1, 5, 1, 0, 0, 1},
    {"h irq behind the beam waits", 0, 401, 1, 0, 100, 0x1FF, 963, 963, 1, 0, 0, 0, 0},
    {"htime 341 never fires", 0, 0, 1, 0, 341, 0x1FF, 1364, 1364, 1, 0, 0, 0, 0},
    {"v irq at dot 0 of vtime", 9, 1000, 0, 1, 0, 10, 1364, 365, 10, 1, 0, 0, 1},
    {"hv irq on line vtime only", 3, 0, 1, 1, 20, 4, 1364 * 2, 1364 + 81, 4, 81, 0, 0, 1},
    {"v irq on a vblank line", 239, 1300, 0, 1, 0, 240, 100, 65, 240, 1, 1, 1, 1},
};

TEST(Beam, RunCyclesStepsLinesAndStopsAtIrqPoints) {
  for (const StepCase &c : kSteps) {
    SnesMachine *m = bus_machine(CART_LOROM);
    m->vpos = c.vpos;
    m->hpos = c.hpos;
    m->in_vblank = c.vpos >= 225;
    m->nmi_flag = c.vpos >= 225;
    m->hirq_enable = c.hirq;
    m->virq_enable = c.virq;
    m->htime = c.htime;
    m->vtime = c.vtime;
    u32 got = snes_run_cycles(m, c.count);
    EXPECT_EQ(got, c.consumed) << c.name;
    EXPECT_EQ(m->vpos, c.end_vpos) << c.name;
    EXPECT_EQ(m->hpos, c.end_hpos) << c.name;
    EXPECT_EQ(m->nmi_flag, c.nmi) << c.name;
    EXPECT_EQ(m->in_vblank, c.vblank) << c.name;
    EXPECT_EQ(m->irq_flag, c.irq) << c.name;
  }
}

TEST(Beam, EnteringVblankSwapsThePpuCapture) {
  SnesMachine *m = bus_machine(CART_LOROM);
  ppu_capture_frame_start(m->ppu);
  int before = g_ppu_capture.current;
  m->vpos = 224;
  m->hpos = 1363;
  snes_run_cycles(m, 1);
  EXPECT_NE(g_ppu_capture.current, before);
  EXPECT_EQ(g_ppu_capture.completed, 1);
}

// The interlace field toggles where the beam enters line 0, and only there: entering vblank
// or any other line leaves it, and STAT78 bit 7 shows it at once. Nothing is drawn here,
// so the field follows the frames run, not the pictures drawn.
TEST(Beam, LineZeroTogglesTheFieldWhetherOrNotAFrameIsDrawn) {
  SnesMachine *m = bus_machine(CART_LOROM);
  const Ppu *p = m->ppu;
  ASSERT_EQ(p->field, 0);
  struct Step {
    const char *what;
    u16 vpos, hpos;
    u32 count;
    int toggles; /* line 0 entered this many times */
  } steps[] = {
      {"within line 10", 10, 0, 1000, 0},
      {"into vblank", 224, 1363, 1, 0},
      {"vblank to line 261", 225, 0, 36 * 1364, 0},
      {"into line 0", 261, 1363, 1, 1},
      {"line 0 to line 1", 0, 1363, 1, 0},
      {"a whole frame", 100, 0, 357368, 1},
      {"two whole frames", 100, 0, 2 * 357368, 2},
      {"line out of range from a state", 300, 1363, 1, 1},
  };
  for (const Step &s : steps) {
    m->vpos = s.vpos;
    m->hpos = s.hpos;
    const int before = p->field;
    u32 left = s.count, got;
    while (left && (got = snes_run_cycles(m, left)) != 0) left -= got;
    EXPECT_EQ(left, 0u) << s.what;
    EXPECT_EQ(p->field, before ^ (s.toggles & 1)) << s.what;
    EXPECT_EQ(ppu_read(m->ppu, 0x3F) >> 7, p->field) << s.what;
  }
}

TEST(Beam, HIrqFiresOncePerLineThroughCatchUp) {
  SnesMachine *m = bus_machine(CART_LOROM);
  m->hirq_enable = 1;
  m->htime = 200;
  u32 count_before = m->irq_count; /* a diagnostic counter: reset keeps it */
  int fired = 0;
  for (u64 t = 8; t <= 20 * 1364; t += 8) {
    snes_catch_up(m, t);
    if (m->irq_flag) {
      fired++;
      EXPECT_EQ(m->hpos, 801) << "line " << m->vpos;
      snes_read_reg(m, 0x4211);
      snes_catch_up(m, t); /* the rest of the time after the stop */
    }
    EXPECT_EQ(m->clock_stamp, t);
  }
  EXPECT_EQ(fired, 20);
  EXPECT_EQ(m->irq_count - count_before, 20u);
}

TEST(Beam, CyclesToIrqAndToLine) {
  SnesMachine *m = bus_machine(CART_LOROM);
  struct { u8 h, v; u16 htime, vtime, vpos, hpos; u32 want; } irq[] = {
      {1, 0, 100, 0x1FF, 0, 0, 400},        {1, 0, 100, 0x1FF, 0, 400, 1364},
      {1, 0, 100, 0x1FF, 0, 500, 1264},     {1, 0, 341, 0x1FF, 0, 0, 0},
      {0, 1, 0, 10, 5, 4, 5 * 1364 - 4},    {0, 1, 0, 10, 10, 0, 262 * 1364},
      {0, 1, 0, 3, 10, 0, 255 * 1364},      {1, 1, 10, 10, 10, 0, 40},
      {0, 1, 0, 262, 0, 0, 0},              {0, 0, 0, 0, 0, 0, 0},
  };
  for (auto &c : irq) {
    m->hirq_enable = c.h;
    m->virq_enable = c.v;
    m->htime = c.htime;
    m->vtime = c.vtime;
    m->vpos = c.vpos;
    m->hpos = c.hpos;
    m->irq_flag = 0;
    EXPECT_EQ(snes_cycles_to_irq(m), c.want) << "htime " << c.htime << " vtime " << c.vtime << " at " << c.vpos
                                             << ":" << c.hpos;
  }
  m->hirq_enable = 1;
  m->htime = 100;
  m->irq_flag = 1;
  EXPECT_EQ(snes_cycles_to_irq(m), 0u) << "nothing due while the flag is set";
  EXPECT_EQ(snes_cycles_to_irq(nullptr), 0u);

  struct { u16 vpos, hpos; u32 line, want; } lines[] = {
      {225, 0, 225, 0}, {225, 4, 225, 262 * 1364 - 4}, {224, 1000, 225, 364}, {0, 0, 262, 0}, {10, 0, 5, 257 * 1364},
  };
  for (auto &c : lines) {
    m->vpos = c.vpos;
    m->hpos = c.hpos;
    EXPECT_EQ(snes_cycles_to_line(m, c.line), c.want) << c.vpos << ":" << c.hpos << " to " << c.line;
  }
}

TEST(Beam, CatchUpBehindLowersTheStampWithoutMovingTheBeam) {
  SnesMachine *m = bus_machine(CART_LOROM);
  snes_catch_up(m, 5000);
  EXPECT_EQ(m->vpos, 3);
  EXPECT_EQ(m->hpos, 5000 - 3 * 1364);
  snes_catch_up(m, 100);
  EXPECT_EQ(m->clock_stamp, 100u);
  EXPECT_EQ(m->vpos, 3);
  EXPECT_EQ(m->hpos, 5000 - 3 * 1364);
}

TEST(Beam, ClockAdvanceMovesMasterClockAndBeam) {
  SnesMachine *m = bus_machine(CART_LOROM);
  g_cpu.master_cycles = 1000;
  m->clock_stamp = 1000;
  snes_clock_advance(m, 1364);
  EXPECT_EQ(g_cpu.master_cycles, 2364u);
  EXPECT_EQ(m->clock_stamp, 2364u);
  EXPECT_EQ(m->vpos, 1);
}

TEST(Beam, AutoJoypadStartsAtLine225Dot0) {
  SnesMachine *m = bus_machine(CART_LOROM);
  snes_write_reg(m, 0x4200, 0x01);
  m->pad1 = 0x001; /* B */
  m->vpos = 224;
  m->hpos = 1300;
  snes_run_cycles(m, 64);
  EXPECT_EQ(m->autojoy_busy, 0) << "starts with the first step on line 225";
  snes_run_cycles(m, 100);
  EXPECT_EQ(m->autojoy_busy, 4224 - 100);
  EXPECT_EQ(m->port_read_count[0], 16);
  EXPECT_EQ(snes_read_reg(m, 0x4212) & 1, 1) << "HVBJOY shows the busy period";
  snes_run_cycles(m, 5000);
  EXPECT_EQ(m->autojoy_busy, 0);
}

TEST(Beam, HvbjoyReadOutsideTheBridgeKeepsBeamAndClockTogether) {
  SnesMachine *m = bus_machine(CART_LOROM);
  g_cpu.master_cycles = 1000;
  snes_catch_up(m, 1000);
  u8 v = snes_read_reg(m, 0x4212);
  EXPECT_EQ(v, 0x40) << "64 cycles later the beam is in hblank";
  EXPECT_EQ(m->clock_stamp, 1064u);
  EXPECT_EQ(g_cpu.master_cycles, 1064u);
  EXPECT_EQ(m->hpos, 1064);
  // A poll loop reaches hblank and then vblank, and the beam never runs ahead of the clock.
  bool saw_hblank = false;
  while (!(snes_read_reg(m, 0x4212) & 0x80)) {
    if (snes_read_reg(m, 0x4212) & 0x40) saw_hblank = true;
    ASSERT_EQ(m->clock_stamp, g_cpu.master_cycles);
  }
  EXPECT_TRUE(saw_hblank);
  EXPECT_EQ(m->vpos, 225);
  // Inside the interpreter the read does not move anything.
  g_ibr_active = 1;
  u16 h = m->hpos;
  snes_read_reg(m, 0x4212);
  EXPECT_EQ(m->hpos, h);
  g_ibr_active = 0;
}

TEST(Beam, RefreshChargesFortyCyclesPerLine) {
  bus_machine(CART_LOROM);
  g_cpu.master_cycles = 10;
  snes_refresh_account(); /* first call only sets the mark */
  EXPECT_EQ(g_cpu.master_cycles, 10u);
  struct { u64 advance, charged, remainder; } steps[] = {
      {1363, 0, 1363}, {1, 40, 0}, {1364 * 3 + 5, 120, 5}, {1359, 40, 0},
  };
  for (auto &s : steps) {
    u64 before = g_cpu.master_cycles + s.advance;
    g_cpu.master_cycles = before;
    snes_refresh_account();
    EXPECT_EQ(g_cpu.master_cycles - before, s.charged) << s.advance;
    u64 rem = 0, last = 0;
    snes_refresh_get_state(&rem, &last);
    EXPECT_EQ(rem, s.remainder) << s.advance;
    EXPECT_EQ(last, g_cpu.master_cycles);
  }
  // A pause of more than 4,096 lines is not charged and restarts the remainder.
  g_cpu.master_cycles += 700;
  snes_refresh_account();
  u64 before = g_cpu.master_cycles + 4097ull * 1364;
  g_cpu.master_cycles = before;
  snes_refresh_account();
  EXPECT_EQ(g_cpu.master_cycles, before);
  u64 rem = 1;
  snes_refresh_get_state(&rem, nullptr);
  EXPECT_EQ(rem, 0u);
  // Skipped time is not charged either.
  g_cpu.master_cycles += 5000;
  snes_refresh_mark();
  snes_refresh_account();
  EXPECT_EQ(g_cpu.master_cycles, before + 5000);
}

} // namespace

// Two frames of beam time in steps of one size end in the same state, with the same
// events on the way, as in steps of any other size: small steps within a line must not
// miss a line end, the HDMA dot, a timer IRQ or the auto-joypad read. After each IRQ stop
// the flag is acknowledged and the rest of the step caught up. The interpreted step's
// inline catch-up (snes_catch_up_inline) must reach them the same way.
TEST(Beam, StepSizesReachTheSameEvents) {
  struct Setup {
    const char *what;
    u8 nmitimen; /* $4200: bit 0 auto-joypad, bit 4 H-IRQ, bit 5 V-IRQ */
    u16 htime, vtime;
  } setups[] = {
      {"no timer", 0x00, 0, 0},         {"V-IRQ line 100", 0x20, 0, 100},
      {"H-IRQ dot 200", 0x10, 50, 0},   {"HV-IRQ", 0x30, 300, 230},
      {"auto-joypad", 0x01, 0, 0},      {"V-IRQ on a vblank line", 0x21, 0, 240},
  };
  struct Seen {
    u32 irqs, nmis;
    u16 vpos, hpos;
    u16 port_reads;
  };
  auto run = [](const Setup &s, u32 step, bool inline_path) {
    SnesMachine *m = bus_machine(CART_LOROM);
    m->htime = s.htime;
    m->vtime = s.vtime;
    snes_write_reg(m, 0x4200, s.nmitimen);
    m->pad1 = 0x001;
    Seen seen = {};
    u8 nmi = m->nmi_flag;
    const u64 start = m->clock_stamp;
    const u64 end = start + 2 * 357368ull + 5;
    for (u64 t = start + step;; t += step) {
      if (t > end) t = end;
      if (inline_path) snes_catch_up_inline(m, t);
      else snes_catch_up(m, t);
      while (m->irq_flag) {
        seen.irqs++;
        snes_read_reg(m, 0x4211);
        snes_catch_up(m, t);
      }
      if (m->nmi_flag && !nmi) seen.nmis++;
      nmi = m->nmi_flag;
      if (t == end) break;
    }
    seen.vpos = m->vpos;
    seen.hpos = m->hpos;
    seen.port_reads = m->port_read_count[0];
    return seen;
  };
  for (const Setup &s : setups) {
    const Seen ref = run(s, 4096, false);
    for (bool inline_path : {false, true}) {
      for (u32 step : {1u, 6u, 8u, 40u, 1363u, 1365u}) {
        const Seen got = run(s, step, inline_path);
        const char *how = inline_path ? " inline" : "";
        EXPECT_EQ(got.irqs, ref.irqs) << s.what << " step " << step << how;
        EXPECT_EQ(got.nmis, ref.nmis) << s.what << " step " << step << how;
        EXPECT_EQ(got.port_reads, ref.port_reads) << s.what << " step " << step << how;
        EXPECT_EQ(got.vpos, ref.vpos) << s.what << " step " << step << how;
        EXPECT_EQ(got.hpos, ref.hpos) << s.what << " step " << step << how;
      }
    }
  }
}
