// Bridge diagnostics: the step, edge and resume rings and their dumps, the edge merge,
// the budgeted and watched trace lines, the mended step-cap "[diag]" line and the
// bad-bank trap.
#include "test_bridge_support.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/bridge_internal.h"
#include "platform/env_switch.h"
#include "platform/platform.h"

namespace {

// Runs tiny 65816 programs through the interpreter as interrupt levels and checks what the
// diagnostics recorded or printed about them. load_code places the bytes and then clears the
// diagnostics, so the ring counts start from zero. run_capped executes the program and hands back
// the captured stderr, dump_text does the same for dumps written to a FILE, and count_of and
// section_lines reduce such text to numbers. The step cap and the trace switches are globals, so a
// test that changes them has to put them back.
void load_code(CartLayout layout, u32 addr, const std::vector<u8> &code) {
  bridge_load_code(layout, addr, code);
  ibr_diag_reset();
}

void set_switch(const char *name, const char *value) { bridge_set_switch(name, value); }

// Runs an interrupt level at pc with the step cap set to cap; returns what it printed.
std::string run_capped(u32 pc, i32 cap, i32 *result = nullptr) {
  // The cap is a global: without the restore below, later levels would stop at this run's limit.
  const i32 saved = g_ibr_step_cap;
  g_ibr_step_cap = cap;
  testing::internal::CaptureStderr();
  const i32 r = ibr_run_interrupt(&g_cpu, pc);
  std::string err = testing::internal::GetCapturedStderr();
  g_ibr_step_cap = saved;
  if (result) *result = r;
  return err;
}

// What a dump printed into a temporary file.
template <typename F> std::string dump_text(F dump) {
  FILE *f = tmpfile();
  dump(f);
  std::string s;
  // A stream that was just written must be repositioned before it may be read; this also returns
  // to the dump's first byte.
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

size_t count_of(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

// Lines of one dump section: from its header to the next header.
size_t section_lines(const std::string &s, const std::string &header) {
  size_t p = s.find(header);
  if (p == std::string::npos) return 0;
  p = s.find('\n', p) + 1;
  size_t n = 0;
  // Record lines are told from headers by their two leading spaces, so the count ends at the first
  // line without them.
  while (p < s.size() && s.compare(p, 2, "  ") == 0) {
    n++;
    p = s.find('\n', p) + 1;
  }
  return n;
}

}  // namespace

TEST(BridgeRings, RecentShowsTheKeptStepsEveryEdgeAndTheLastResumeRecords) {
  load_code(CART_LAYOUT_LOROM, 0x008000, {0x80, 0xFE}); /* BRA to itself */
  // The step ring keeps 8,192 entries, so 10,000 steps make the total and the kept count differ.
  run_capped(0x008000, 10000);
  // i runs from 0 to 69 and the last 64 records stay, so the oldest one kept is i = 6, to $8006,
  // and $8005 must be gone.
  for (int i = 0; i < 70; i++) ibr_log_resume(0x8000, 0x8000 + i, 0x1FF, IBR_R_DEADLINE, IBR_A_SET);
  ASSERT_EQ(ibr_step_ring_count(), 10000u);
  std::string all = dump_text([](FILE *f) { interp_recent(0, f); });
  EXPECT_NE(all.find("[interp_recent] last 8192 interp steps (of 10000 total):\n"), std::string::npos);
  EXPECT_EQ(section_lines(all, "[interp_recent]"), 8192u);
  // The entry edge and one branch to itself hit 9,999 times.
  EXPECT_NE(all.find("[interp_edges] last 2 control transfers (of 2 recorded):\n"), std::string::npos) << all.substr(0, 300);
  EXPECT_NE(all.find(" branch   $008000 -> $008000 op=80 sp=01FF x9999\n"), std::string::npos);
  EXPECT_EQ(section_lines(all, "[interp_resume]"), 64u);
  const size_t resume = all.find("[interp_resume]");
  EXPECT_NE(all.find("deadline        set            $008000 -> $008006 sp=01FF", resume), std::string::npos)
      << "the oldest of the last 64 comes first";
  EXPECT_EQ(all.find("-> $008005 ", resume), std::string::npos);

  ibr_diag_reset();
  for (u32 i = 0; i < 100; i++) ibr_record_step(0x8000 + i, 0x1FF, 0xEA);
  // Asking for more steps than were recorded prints the 100 there are.
  std::string few = dump_text([](FILE *f) { interp_recent(512, f); });
  EXPECT_NE(few.find("[interp_recent] last 100 interp steps (of 100 total):\n"), std::string::npos);
  EXPECT_EQ(section_lines(few, "[interp_recent]"), 100u);
  EXPECT_NE(few.find("  f0      $008000 op=EA sp=01FF\n"), std::string::npos) << "oldest first";
}

// A repeated transfer is merged only if its record is among the newest eight. With 7 hops and the
// branch back, the match is exactly eight records behind, so the count stays at 1 entry + 7 + 1 =
// 9. With 8 hops it is nine behind and just out of reach, so nearly all of the 1,000 steps add a
// record.
TEST(BridgeRings, TransfersMergeOverTheNewestEightRecords) {
  struct Case {
    const char *what;
    int skips;        /* BRA +1 hops in a pass, before the BRA back */
    bool merged;      /* every pass merges into the first pass's records */
  } cases[] = {{"eight transfers a pass", 7, true}, {"nine transfers a pass", 8, false}};
  for (const Case &c : cases) {
    std::vector<u8> code;
    for (int i = 0; i < c.skips; i++) code.insert(code.end(), {0x80, 0x01, 0xEA});
    // The displacement counts from the end of the BRA itself, hence the extra 2: after 7 hops of 3
    // bytes it is -23, which leads from $8017 back to $8000.
    code.insert(code.end(), {0x80, (u8)(-(int)code.size() - 2)});
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    run_capped(0x008000, 1000);
    const u64 edges = ibr_edge_ring_count();
    if (c.merged) EXPECT_EQ(edges, (u64)(1 + c.skips + 1)) << c.what;
    else EXPECT_GE(edges, 990u) << c.what;
  }

  // A BNE taken 1,000 times is one record.
  load_code(CART_LAYOUT_LOROM, 0x008000, {0xC2, 0x10, 0xA0, 0xE9, 0x03, 0x88, 0xD0, 0xFD, 0x40});
  // DEY runs 1,001 times and the last one reaches zero, so the BNE is taken 1,000 times. Record 0
  // is the entry edge and record 1 the branch; the final RTI adds none.
  run_capped(0x008000, 100000); /* REP #$10; LDY #1001; DEY; BNE; RTI */
  ASSERT_EQ(ibr_edge_ring_count(), 2u);
  IbrEdgeRecord e;
  ASSERT_TRUE(ibr_edge_ring_get(1, &e));
  EXPECT_STREQ(ibr_edge_kind_name(e.kind), "branch");
  EXPECT_EQ(e.from_pc, 0x008006u);
  EXPECT_EQ(e.to_pc, 0x008005u);
  EXPECT_EQ(e.hits, 1000u);
  EXPECT_EQ(e.op, 0xD0);
}

TEST(BridgeRings, EdgeKindsByOpcode) {
  struct Case {
    u8 op;
    const char *kind;
  } cases[] = {{0x00, "vector"}, {0x02, "vector"}, {0x82, "branch"}, {0xF0, "branch"}, {0xFC, "call"},
               {0x22, "call"},   {0x6B, "return"}, {0x40, "return"}, {0xDC, "jump"},   {0x5C, "jump"},
               {0xEA, "external"}};
  // An opcode that transfers no control, such as NOP ($EA), counts as external.
  for (const Case &c : cases) EXPECT_STREQ(ibr_edge_kind_name(ibr_edge_kind(c.op)), c.kind) << std::hex << (int)c.op;
  EXPECT_STREQ(ibr_edge_kind_name(0), "?");
  EXPECT_STREQ(ibr_edge_kind_name(9), "?");
}

TEST(BridgeTrace, StepCapLinesKeepTheirBudget) {
  load_code(CART_LAYOUT_LOROM, 0x008000, {0x80, 0xFE});
  std::string err;
  // The program is loaded once, outside the loop, because load_code resets the diagnostics. 40
  // capped runs against a budget of 32 leave the last 8 without a line.
  for (int i = 0; i < 40; i++) err += run_capped(0x008000, 1000);
  EXPECT_EQ(count_of(err, "[interp_cap] entry=$008000 last=$008000 op=$80"), 32u);
  EXPECT_EQ(count_of(err, "[interp_cap] head:"), 32u);
  EXPECT_EQ(count_of(err, "[diag] PC=$008000"), 1u) << "once per stop PC in a row";
}

TEST(BridgeTrace, StepCapDiagReadsTheComparedByteOnlyInPlainMemory) {
  struct Case {
    const char *what;
    u16 addr;
    const char *shows;
    u32 port_moves; /* reads of the WRAM data port the loop itself made */
  } cases[] = {
      {"work RAM", 0x0010, "  -> CMP $0010 mem=$5A\n", 0},
      {"ROM", 0x8000, "  -> CMP $8000 mem=$CD\n", 0},
      {"NMI flag port", 0x4210, "  -> CMP $4210 mem=(I/O, not read)\n", 0},
      {"WRAM data port", 0x2180, "  -> CMP $2180 mem=(I/O, not read)\n", 500},
  };
  // The cases all stop at $8000, and the [diag] line prints once per stop PC in a row, so the
  // reset inside load_code is what lets each case print again.
  for (const Case &c : cases) {
    /* CMP abs; BRA back: the level stops at the CMP */
    load_code(CART_LAYOUT_LOROM, 0x008000, {0xCD, (u8)c.addr, (u8)(c.addr >> 8), 0x80, 0xFB});
    g_ram[0x10] = 0x5A;
    g_ram[0x20] = 0x77;
    g_machine->wram_port = 0x20;
    std::string err = run_capped(0x008000, 1000);
    EXPECT_NE(err.find("[diag] PC=$008000 op=$CD"), std::string::npos) << c.what << err;
    EXPECT_NE(err.find(c.shows), std::string::npos) << c.what << err;
    // 1,000 steps are 500 CMPs and 500 BRAs, so the loop itself moves the port from $20 by 500. A
    // diagnostic that read $2180 to show the operand would make it 501.
    EXPECT_EQ(g_machine->wram_port, 0x20u + c.port_moves) << c.what << ": the diagnostic read the WRAM port";
  }
}

TEST(BridgeTrace, WatchedLevelsByRangeAndFrame) {
  struct Case {
    const char *range, *frame;
    bool watched;
  } cases[] = {
      {"8000-8000", nullptr, true}, {"7000-8100", "-1", true}, {"8001-9000", nullptr, false},
      {"8000", nullptr, false},     {"8000-8000", "0x7FFF", false},
  };
  load_code(CART_LAYOUT_LOROM, 0x008000, {0x40}); /* RTI */
  // The range is two hex addresses with both ends included, so 8000-8000 watches one address while
  // a lone 8000 watches nothing. Frame -1 matches here just as no frame switch does.
  for (const Case &c : cases) {
    set_switch("MORVEK_IBRWATCH", c.range);
    set_switch("MORVEK_IBRWATCH_FRAME", c.frame);
    std::string err = run_capped(0x008000, 1000);
    EXPECT_EQ(err.find("[ibr] ENTER frame=") != std::string::npos, c.watched) << c.range << err;
  }
  // A null value removes the switch, so the tests that follow run unwatched.
  set_switch("MORVEK_IBRWATCH", nullptr);
  set_switch("MORVEK_IBRWATCH_FRAME", nullptr);
}

TEST(BridgeTrace, LinesOfTheTraceSwitches) {
  struct Case {
    const char *name, *value;
    std::vector<u8> code;
    const char *line;
  } cases[] = {
      {"MORVEK_XCE_TRACE", "1", {0x18, 0xFB, 0x40}, "[xce] f="},                     /* CLC; XCE */
      {"MORVEK_INTERP_DTRACE", "", {0xA9, 0x12, 0x5B, 0x40}, "D=$0000->$0012"},      /* LDA; TCD */
      {"MORVEK_INTERP_PCTRACE", "2", {0xEA, 0xEA, 0xEA, 0x40}, "[pctrace] step=2 pc=008002 op=EA"},
      {"MORVEK_CYC_WATCH", "8000-8000", {0xEA, 0x40}, "[cyc] f="},
  };
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_LOROM, 0x008000, c.code);
    // This run without the switch proves that the line comes from the switch and is not printed
    // anyway.
    std::string quiet = run_capped(0x008000, 1000);
    set_switch(c.name, c.value);
    load_code(CART_LAYOUT_LOROM, 0x008000, c.code);
    std::string err = run_capped(0x008000, 1000);
    set_switch(c.name, nullptr);
    EXPECT_EQ(quiet.find(c.line), std::string::npos) << c.name;
    EXPECT_NE(err.find(c.line), std::string::npos) << c.name << "\n" << err;
  }
}

TEST(BridgeTrapDeathTest, FirstInstructionInAHighRomBankEndsWithStatus43) {
  // In this style the child process starts the test binary afresh instead of continuing from a
  // fork, and the statement runs in that child, so the switch set there does not reach the other
  // tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        load_code(CART_LAYOUT_HIROM, 0xC08000, {0xEA, 0xEA, 0x40});
        set_switch("MORVEK_TRAP_BADPB", "");
        ibr_run_interrupt(&g_cpu, 0xC08000);
        exit(0);
      },
      ::testing::ExitedWithCode(43), "trap-badpb\\] interp entered PB=\\$C0 at pc=\\$C08000 op=\\$EA");
}

TEST(BridgeTrace, DumpHookIsInterpRecent) {
  // Cleared first, so that the comparison can't pass on a hook left by an earlier test.
  g_post_mortem_dump = nullptr;
  ibr_install_dump_hook();
  EXPECT_EQ(g_post_mortem_dump, &interp_recent);
}
