// What sits around the GSU core for a host: the process-wide run log, program-counter
// hooks, the clone and the widescreen replay. Nothing in the system installs hooks, a clone
// or a replay, so these tests install their own.
#include "coprocessors/superfx.h"
#include "superfx_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SuperFxRunLog, KeepsTheNewest4096Starts) {
  GsuBox g;
  for (u32 i = 1; i <= 4100; i++) g.start((u16)i);
  std::vector<SuperFxRunLogEntry> out(10000);
  ASSERT_EQ(superfx_get_run_log(out.data(), 10000), 4096);
  EXPECT_EQ(out[0].address, 5u);
  EXPECT_EQ(out[4095].address, 4100u);
  EXPECT_EQ(out[4095].stop, 0u);
  EXPECT_EQ(superfx_get_run_log(out.data(), 3), 3);
  EXPECT_EQ(out[0].address, 4098u);
  EXPECT_EQ(superfx_get_run_log(out.data(), 0), 0);
  EXPECT_EQ(superfx_get_run_log(out.data(), -5), 0);
}

// STOP closes the newest entry only for the GSU that opened it, and only while it is open;
// the stop time is the master cycle the STOP ran at inside the catch-up.
TEST(SuperFxRunLog, StopClosesOnlyTheOwnersOpenEntry) {
  GsuBox a, b;
  for (GsuBox *g : {&a, &b}) g->put(0x0100, {0x00, 0x01});
  a.fx->master_clock = b.fx->master_clock = 1000;
  a.fx->pbr = 0;
  a.start(0x0100);
  SuperFxRunLogEntry e;
  ASSERT_EQ(superfx_get_run_log(&e, 1), 1);
  EXPECT_EQ(e.start, 1000u);
  EXPECT_EQ(e.address, 0x0100u);
  // B started through $3030 opens nothing, and its STOP leaves A's entry open.
  u32 entries = superfx_run_log_count();
  b.fx->r[15] = 0x0100;
  superfx_write_reg(b.fx, 0x3030, SFX_SFR_G);
  EXPECT_EQ(superfx_run_log_count(), entries);
  superfx_run(b.fx, 2000);
  EXPECT_FALSE(b.fx->sfr & SFX_SFR_G);
  superfx_get_run_log(&e, 1);
  EXPECT_EQ(e.stop, 0u);
  // A: the NOP fills the cache line (16 x 6), the STOP's fetch hits (2).
  superfx_run(a.fx, 1104); /* the STOP runs with 6 cycles still owed */
  EXPECT_FALSE(a.fx->sfr & SFX_SFR_G);
  superfx_get_run_log(&e, 1);
  EXPECT_EQ(e.stop, 1098u);
  // A restarted through $3030: its STOP keeps the closed entry as it is.
  superfx_write_reg(a.fx, 0x3030, SFX_SFR_G);
  superfx_run(a.fx, 1500);
  superfx_get_run_log(&e, 1);
  EXPECT_EQ(e.stop, 1098u);
}

namespace {

struct HookLog {
  std::vector<u32> calls;
  int redirect_to; /* -1: no redirect */
};

void hook_fn(SuperFx *fx, u32 address, void *ctx) {
  HookLog *h = (HookLog *)ctx;
  h->calls.push_back(address);
  if (h->redirect_to >= 0) {
    fx->hook_redirect = 1;
    fx->hook_redirect_addr = (u16)h->redirect_to;
  }
}

}  // namespace

// Three INC R1 then INC R2; a hook on the second INC.
TEST(SuperFxHooks, CallOnTheProgramAddressAndRedirect) {
  struct Case {
    const char *name;
    int redirect_to;
    u16 r1, r2;
  } cases[] = {
      {"no redirect leaves execution unchanged", -1, 3, 1},
      {"redirect skips to the new address", 0x0103, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    g.put(0x0100, {0xD1, 0xD1, 0xD1, 0xD2, 0x00, 0x01});
    HookLog first{{}, c.redirect_to}, second{{}, -1};
    ASSERT_TRUE(superfx_add_hook(g.fx, 0x000101, hook_fn, &first));
    ASSERT_TRUE(superfx_add_hook(g.fx, 0x000101, hook_fn, &second));
    g.start(0x0100);
    g.run_to_stop();
    EXPECT_EQ(g.fx->r[1], c.r1);
    EXPECT_EQ(g.fx->r[2], c.r2);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], 0x000101u);
    EXPECT_EQ(second.calls.size(), 0u); /* only the first match in table order runs */
    EXPECT_EQ(g.fx->hook_redirect, 0);
  }
}

TEST(SuperFxHooks, SurviveResetAndGrow) {
  GsuBox g;
  HookLog h{{}, -1};
  for (u32 i = 0; i < 40; i++) ASSERT_TRUE(superfx_add_hook(g.fx, 0x000200 + i, hook_fn, &h));
  superfx_reset(g.fx);
  EXPECT_EQ(g.fx->hook_count, 40);
  g.put(0x0200, {0x01, 0x01, 0x01, 0x00, 0x01});
  g.start(0x0200);
  g.run_to_stop();
  EXPECT_EQ(h.calls.size(), 4u); /* three NOPs and the STOP */
}

namespace {

// IWT R0,#4242; IWT R1,#0040; STW (R1); IWT R3,#0060; LDW (R3); SUB #0; BNE -2; STOP.
// With RAM word $60 nonzero the program loops forever at the BNE.
void put_clone_program(GsuBox &g) {
  g.put(0x0200, {0xF0, 0x42, 0x42, 0xF1, 0x40, 0x00, 0x31, 0xF3, 0x60, 0x00, 0x43, 0x3E, 0x60, 0x08, 0xFE, 0x01,
                 0x00, 0x01});
}

struct CloneLog {
  u8 op;
  u8 loop; /* the start callback makes the clone's copy loop */
  int starts, dones;
  SuperFx *clone;
  u8 clone_ram_40, clone_ram_50;
};

u8 clone_start(void *ctx, SuperFx *source, u8 *ram_copy) {
  CloneLog *l = (CloneLog *)ctx;
  l->starts++;
  EXPECT_NE(ram_copy, source->ram);
  ram_copy[0x50] = 0x99;
  if (l->loop) ram_copy[0x60] = 1;
  return l->op;
}

void clone_done(void *ctx, SuperFx *clone) {
  CloneLog *l = (CloneLog *)ctx;
  l->dones++;
  l->clone = clone;
  if (clone) l->clone_ram_40 = clone->ram[0x40], l->clone_ram_50 = clone->ram[0x50];
}

}  // namespace

TEST(SuperFxClone, RerunsTheStartedProgramOnACopy) {
  struct Case {
    const char *name;
    u8 op, loop;
    u16 start;
    int starts, dones;
    bool reached_stop;
  } cases[] = {
      {"the clone runs after the source's STOP", 1, 0, 0x0200, 1, 1, true},
      {"a start callback returning 0 runs nothing", 0, 0, 0x0200, 1, 0, false},
      {"another start address is not cloned", 1, 0, 0x0201, 0, 0, false},
      {"a clone that never stops ends at the guard", 1, 1, 0x0200, 1, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    put_clone_program(g);
    CloneLog log{c.op, c.loop, 0, 0, nullptr, 0, 0};
    ASSERT_TRUE(superfx_attach_clone(g.fx, 0, 0x0200, clone_start, clone_done, &log));
    g.start(c.start);
    superfx_run(g.fx, 100000);
    EXPECT_FALSE(g.fx->sfr & SFX_SFR_G);
    EXPECT_EQ(log.starts, c.starts);
    EXPECT_EQ(log.dones, c.dones);
    EXPECT_EQ(log.clone != nullptr, c.reached_stop);
    if (c.reached_stop) {
      EXPECT_EQ(log.clone_ram_40, 0x42);
      EXPECT_EQ(log.clone_ram_50, 0x99);
      EXPECT_EQ(log.clone->hook_count, 0);
      EXPECT_EQ(log.clone->clone, nullptr);
    }
    EXPECT_EQ(g.ram[0x50], 0); /* the clone never touches the source's RAM */
    EXPECT_EQ(g.fx->clone_run_pending, 0);
  }
}

TEST(SuperFxClone, ResetClearsThePendingOperationOnly) {
  GsuBox g;
  CloneLog log{1, 0, 0, 0, nullptr, 0, 0};
  ASSERT_TRUE(superfx_attach_clone(g.fx, 0, 0x0200, clone_start, clone_done, &log));
  g.fx->clone_op = 1;
  SuperFx *clone = g.fx->clone;
  superfx_reset(g.fx);
  EXPECT_EQ(g.fx->clone_op, 0);
  EXPECT_EQ(g.fx->clone, clone);
  EXPECT_EQ(g.fx->clone_done, clone_done);
}

namespace {

// IWT R3,#1000; LDW (R3) (the left limit); MOVE R1,R0; IWT R3,#1010; LDW (R3) (a word the
// replay clears); INC R0; COLOR; PLOT; STOP.
void put_replay_program(GsuBox &g) {
  g.put(0x0300, {0xF3, 0x00, 0x10, 0x43, 0x20, 0x11, 0xF3, 0x10, 0x10, 0x43, 0xD0, 0x4E, 0x4C, 0x00, 0x01});
}

void put_limits(GsuBox &g, u16 l, u16 r) {
  g.ram[0x1000] = (u8)l, g.ram[0x1001] = (u8)(l >> 8);
  g.ram[0x1002] = (u8)r, g.ram[0x1003] = (u8)(r >> 8);
}

}  // namespace

// The replay re-runs the captured program into the wide buffers: the old picture is read
// in at the margin, the limit words are moved by the margin, the listed words are cleared,
// and PLOT writes colour and coverage there.
TEST(SuperFxReplay, RerunsTheCapturedProgramIntoTheWideBuffers) {
  GsuBox g;
  put_replay_program(g);
  superfx_write_reg(g.fx, 0x303A, 0x01); /* 4 bits a pixel, 128 lines */
  put_limits(g, 0, 15);
  g.ram[0x1010] = 0x07, g.ram[0x1011] = 0x01;
  g.ram[0] = g.ram[1] = g.ram[16] = g.ram[17] = 0x10; /* pixel (3, 0) has colour 15 */
  const u16 clear[1] = {0x1010};
  ASSERT_TRUE(superfx_configure_replay(g.fx, 0, 0x0300, 8, 8, 0x1000, 0x1002, clear, 1));
  g.start(0x0300);
  EXPECT_EQ(g.fx->snapshot_pending, 1);
  EXPECT_EQ(g.fx->wide_width, 8 * 2 + 15 + 1);
  superfx_run(g.fx, 100000);
  EXPECT_FALSE(g.fx->sfr & SFX_SFR_G);
  EXPECT_EQ(g.fx->replay_result, 1);
  EXPECT_EQ(g.fx->replay_pending, 0);
  const u32 w = g.fx->wide_width;
  EXPECT_EQ(g.fx->wide_colour[0 * w + 3 + 8], 15); /* read in from the characters */
  EXPECT_EQ(g.fx->wide_colour[0 * w + 8], 1);      /* PLOT at R1 = margin + left limit */
  EXPECT_EQ(g.fx->wide_cover[0 * w + 8], 1);
  EXPECT_EQ(g.fx->wide_cover[0 * w + 3 + 8], 0);
  EXPECT_EQ(g.fx->colr, 0x08); /* the source saw the word uncleared */
  EXPECT_EQ(g.ram[0x1000], 0); /* and its RAM is untouched */
}

// Arming needs a picture that fits the buffers (the height is a byte: 800 x 193 would
// overrun them) and limit words inside the RAM.
TEST(SuperFxReplay, ArmsOnlyWhenThePictureFits) {
  struct Case {
    const char *name;
    u16 margin;
    u8 height;
    u16 left_off, l, r;
    bool armed;
  } cases[] = {
      {"800 x 192 fits", 16, 192, 0x1000, 0, 767, true},
      {"800 x 193 does not", 16, 193, 0x1000, 0, 767, false},
      {"801 wide does not", 16, 8, 0x1000, 0, 768, false},
      {"right below left does not", 16, 8, 0x1000, 20, 10, false},
      {"no margin does not", 0, 8, 0x1000, 0, 10, false},
      {"left word past the RAM end", 16, 8, 0xFFFF, 0, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    put_replay_program(g);
    put_limits(g, c.l, c.r);
    ASSERT_TRUE(superfx_configure_replay(g.fx, 0, 0x0300, c.margin, c.height, c.left_off, 0x1002, nullptr, 0));
    g.start(0x0300);
    EXPECT_EQ(g.fx->snapshot_pending, c.armed ? 1 : 0);
  }
}

// A replay whose program never stops ends at its guard with the message.
TEST(SuperFxReplay, GuardEndsAReplayThatNeverStops) {
  GsuBox g;
  // IWT R3,#1000; LDW (R3); SUB #0; BNE -2; STOP: the replay sees the left limit moved.
  g.put(0x0300, {0xF3, 0x00, 0x10, 0x43, 0x3E, 0x60, 0x08, 0xFE, 0x01, 0x00, 0x01});
  put_limits(g, 0, 15);
  ASSERT_TRUE(superfx_configure_replay(g.fx, 0, 0x0300, 8, 8, 0x1000, 0x1002, nullptr, 0));
  g.start(0x0300);
  testing::internal::CaptureStderr();
  superfx_run(g.fx, 100000);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[superfx] widescreen replay exceeded guard"), std::string::npos);
  EXPECT_EQ(g.fx->replay_result, 0);
  EXPECT_FALSE(g.fx->sfr & SFX_SFR_G);
}
