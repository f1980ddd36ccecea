// SPC700 rules the public vectors do not pin: the departures this core keeps on purpose,
// the stopped state and the trace ring.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/spc700.h"
#include "platform/platform.h"
#include "snapshot/state_stream.h"

namespace {

u8 flat_read(Apu *apu, u16 a) { return apu->aram[a]; }
void flat_write(Apu *apu, u16 a, u8 v) { apu->aram[a] = v; }

struct SpcFixture : ::testing::Test {
  Apu *apu = nullptr;
  Spc *s = nullptr;
  void SetUp() override {
    apu = apu_new();
    ASSERT_NE(apu, nullptr);
    s = apu->spc;
    s->read = flat_read;
    s->write = flat_write;
    memset(apu->aram, 0, sizeof apu->aram);
  }
  void TearDown() override { apu_free(apu); }
  int run(std::initializer_list<u8> code) {
    u16 at = 0x0400;
    for (u8 b : code) apu->aram[at++] = b;
    s->pc = 0x0400;
    return spc_runOpcode(s);
  }
};

TEST_F(SpcFixture, DivGivesTheChipsResultsPastAnEightBitQuotient) {
  struct Case { u8 y, a, x; u8 qa, ry; u8 v, h; } cases[] = {
      {0x00, 0x64, 0x07, 14, 2, 0, 0},        /* 100 / 7 */
      {0x01, 0x00, 0x01, 0x00, 0x00, 1, 1},   /* 256 / 1: V is bit 8 of the quotient */
      {0x01, 0xF3, 0x01, 0xF3, 0x00, 1, 1},   /* 499 / 1: still a 9-bit quotient */
      {0xFF, 0xFF, 0x00, 0x00, 0xFF, 1, 1},   /* X = 0: A = 0, Y = $FF (cartridge test 0526) */
      {0x12, 0x34, 0x00, 0xED, 0x34, 1, 1},   /* X = 0 with another dividend */
      {0xFF, 0xFF, 0x01, 0x01, 0xFE, 1, 1},   /* $FFFF / 1: past 9 bits */
      {0x05, 0x00, 0x04, 0x40, 0x00, 1, 1},   /* Y = X + 1: quotient $140 */
      {0x02, 0x00, 0x07, 0x49, 0x01, 0, 0},   /* $0200 / 7: H clear, low nibble of Y below X's */
  };
  for (const Case &c : cases) {
    s->y = c.y;
    s->a = c.a;
    s->x = c.x;
    EXPECT_EQ(run({0x9E}), 12);
    EXPECT_EQ(s->a, c.qa) << int(c.y) << ":" << int(c.a) << "/" << int(c.x);
    EXPECT_EQ(s->y, c.ry) << int(c.y) << ":" << int(c.a) << "/" << int(c.x);
    EXPECT_EQ(s->v, c.v) << int(c.y) << ":" << int(c.a) << "/" << int(c.x);
    EXPECT_EQ(s->h, c.h) << int(c.y) << ":" << int(c.a) << "/" << int(c.x);
    EXPECT_EQ(s->z, s->a == 0);
    EXPECT_EQ(s->n, s->a >> 7);
  }
}

TEST_F(SpcFixture, AddwHalfCarryComesFromBit11) {
  struct Case { u16 ya, w; u8 h; } cases[] = {{0x0FFF, 0x0001, 1}, {0x0FFE, 0x0001, 0}};
  for (const Case &c : cases) {
    s->p = 0;
    s->y = (u8)(c.ya >> 8);
    s->a = (u8)c.ya;
    apu->aram[0x10] = (u8)c.w;
    apu->aram[0x11] = (u8)(c.w >> 8);
    run({0x7A, 0x10});
    EXPECT_EQ(s->h, c.h) << std::hex << c.ya;
  }
}

// Every direct-page word operation at offset $FF takes its high byte from offset $00 of the
// same page, in both pages (the P flag picks $01xx, which is also the stack page).
TEST_F(SpcFixture, WordOperationsWrapInsideTheDirectPage) {
  struct Case {
    const char *what;
    u8 op;
    u16 word, ya;          /* word at dp $FF/$00 before; YA before */
    u16 want_word, want_ya;
  } cases[] = {
      {"MOVW YA,dp", 0xBA, 0x5678, 0x0000, 0x5678, 0x5678},
      {"MOVW dp,YA", 0xDA, 0x0000, 0x9ABC, 0x9ABC, 0x9ABC},
      {"INCW dp", 0x3A, 0x00FF, 0x0000, 0x0100, 0x0000},
      {"DECW dp", 0x1A, 0x0100, 0x0000, 0x00FF, 0x0000},
      {"ADDW YA,dp", 0x7A, 0x0101, 0x1000, 0x0101, 0x1101},
      {"SUBW YA,dp", 0x9A, 0x0101, 0x1000, 0x0101, 0x0EFF},
      {"CMPW YA,dp", 0x5A, 0x1000, 0x1000, 0x1000, 0x1000},
  };
  for (u8 page = 0; page < 2; page++) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " page " << int(page));
      memset(apu->aram, 0, sizeof apu->aram);
      u16 lo = (u16)(page << 8 | 0xFF), hi = (u16)(page << 8);
      apu->aram[lo] = (u8)c.word;
      apu->aram[hi] = (u8)(c.word >> 8);
      apu->aram[lo + 1] = 0xEE; /* the byte past the page must stay untouched */
      s->p = page;
      s->c = 1; /* ADDW and SUBW take no carry in */
      s->y = (u8)(c.ya >> 8);
      s->a = (u8)c.ya;
      run({c.op, 0xFF});
      EXPECT_EQ(apu->aram[lo] | apu->aram[hi] << 8, c.want_word);
      EXPECT_EQ(s->y << 8 | s->a, c.want_ya);
      EXPECT_EQ(apu->aram[(u16)(lo + 1)], 0xEE);
      if (c.op == 0x5A) {
        EXPECT_EQ(s->z, 1);
      }
    }
  }
}

TEST_F(SpcFixture, BranchCyclesAndTheTwoCycleEiDi) {
  struct Case { const char *what; u8 z, y; u8 op0, op1; int cycles; } cases[] = {
      {"BNE taken", 0, 0, 0xD0, 0x10, 4},
      {"BNE not taken", 1, 0, 0xD0, 0x10, 2},
      {"DBNZ Y loops", 0, 5, 0xFE, 0xFE, 6},
      {"DBNZ Y falls through", 0, 1, 0xFE, 0xFE, 4},
      {"BRA", 0, 0, 0x2F, 0x00, 4},
      {"EI", 0, 0, 0xA0, 0x00, 2},
      {"DI", 0, 0, 0xC0, 0x00, 2},
  };
  for (const Case &c : cases) {
    s->z = c.z;
    s->y = c.y;
    EXPECT_EQ(run({c.op0, c.op1}), c.cycles) << c.what;
  }
}

TEST_F(SpcFixture, SleepAndStopHaltUntilReset) {
  for (u8 op : {0xEF, 0xFF}) {
    s->stopped = 0;
    EXPECT_EQ(run({op}), 3);
    u16 pc = s->pc;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(spc_runOpcode(s), 1);
      EXPECT_EQ(s->last_cycles, 0);
      EXPECT_EQ(s->pc, pc) << "a stopped core fetches nothing";
    }
  }
  apu->aram[0xFFFE] = 0x00;
  apu->aram[0xFFFF] = 0x12;
  spc_reset(s);
  EXPECT_EQ(s->stopped, 0);
  EXPECT_EQ(s->pc, 0x1200);
}

TEST_F(SpcFixture, SavedBlockIs15BytesAndKeepsFlagsAsBits) {
  s->a = 1, s->x = 2, s->y = 3, s->sp = 4, s->pc = 0x5678;
  spc_set_psw(s, 0xA5);
  u8 buf[SPC_BLOCK_SIZE];
  StateStream w = state_stream_mem_writer(buf, sizeof buf, 0);
  spc_saveload(s, &w);
  ASSERT_EQ(w.pos, 15u);
  EXPECT_EQ(buf[4], 0x78);
  EXPECT_EQ(buf[5], 0x56);
  buf[6] = 0x80; /* a carry byte that is not 0 or 1 */
  StateStream r = state_stream_mem_reader(buf, sizeof buf, 0);
  spc_saveload(s, &r);
  EXPECT_EQ(s->c, 1);
  EXPECT_EQ(spc_get_psw(s) & 1, 1);
}

// Child side of the trace test: exits 0 when the report is right, else 10-15.
void trace_child(void) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/spc_trace.txt", MORVEK_TEST_OUT_DIR);
    setenv("MORVEK_SPC_TRACE", "", 1);
    if (!freopen(path, "w", stderr)) exit(10);
    Apu *apu = apu_new();
    Spc *s = apu->spc;
    s->read = flat_read;
    s->write = flat_write;
    memset(apu->aram, 0x00, sizeof apu->aram); /* NOPs through the whole space */
    s->pc = 0x0000;
    for (int i = 0; i < 70000; i++) spc_runOpcode(s);
    apu->aram[s->pc] = 0xEF; /* SLEEP at 70,000 & $FFFF = $1170 */
    spc_runOpcode(s);
    spc_runOpcode(s); /* already stopped: no second report */
    fclose(stderr);
    FILE *f = fopen(path, "r");
    if (!f) exit(11);
    char line[128];
    int halts = 0, entries = 0;
    unsigned first_pc = 0, pc = 0, op = 0;
    while (fgets(line, sizeof line, f)) {
      if (!strcmp(line, "[spc] HALT at pc=1170 opcode=ef (SLEEP) after 65536 traced insns\n"))
        halts++;
      else if (sscanf(line, "[spc] %x: %x", &pc, &op) == 2 && entries++ == 0)
        first_pc = pc;
    }
    fclose(f);
    if (halts != 1) exit(12);
    if (entries != 65536) exit(13);
    if (first_pc != 0x1171) exit(14); /* instruction 4,465 of 70,001 */
    if (pc != 0x1170 || op != 0xEF) exit(15);
    exit(0);
}

// The trace switch is read once per process, so this runs in a fresh child process, which
// sends the report to a file and checks it: one halt line, then exactly 65,536 entries,
// oldest first, ending with the SLEEP.
TEST(SpcTrace, HaltPrintsTheLast65536InstructionsOnceOldestFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(trace_child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
