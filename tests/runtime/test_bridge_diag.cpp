// Bridge diagnostics: the step, edge and resume rings and their dumps, the edge merge,
// the budgeted and watched trace lines, the mended step-cap "[diag]" line and the
// bad-bank trap.
#include "test_bridge_support.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/bridge_internal.h"

namespace {

void load_code(CartLayout layout, u32 addr, const std::vector<u8> &code, u32 rom_size = 128 * 1024) {
  bridge_load_code(layout, addr, code, rom_size);
  ibr_diag_reset();
}

void set_switch(const char *name, const char *value) { bridge_set_switch(name, value); }

// Runs an interrupt level at pc with the step cap set to cap; returns what it printed.
std::string run_capped(u32 pc, i32 cap, i32 *result = nullptr) {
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
  while (p < s.size() && s.compare(p, 2, "  ") == 0) {
    n++;
    p = s.find('\n', p) + 1;
  }
  return n;
}

}  // namespace

TEST(BridgeRings, RecentShowsTheKeptStepsEveryEdgeAndTheLastResumeRecords) {
  load_code(CART_LAYOUT_LOROM, 0x008000, {0x80, 0xFE}); /* BRA to itself */
  run_capped(0x008000, 10000);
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
  std::string few = dump_text([](FILE *f) { interp_recent(512, f); });
  EXPECT_NE(few.find("[interp_recent] last 100 interp steps (of 100 total):\n"), std::string::npos);
  EXPECT_EQ(section_lines(few, "[interp_recent]"), 100u);
  EXPECT_NE(few.find("  f0      $008000 op=EA sp=01FF\n"), std::string::npos) << "oldest first";
}

TEST(BridgeRings, TransfersMergeOverTheNewestEightRecords) {
  struct Case {
    const char *what;
    int skips;        /* BRA +1 hops in a pass, before the BRA back */
    bool merged;      /* every pass merges into the first pass's records */
  } cases[] = {{"eight transfers a pass", 7, true}, {"nine transfers a pass", 8, false}};
  for (const Case &c : cases) {
    std::vector<u8> code;
    for (int i = 0; i < c.skips; i++) code.insert(code.end(), {0x80, 0x01, 0xEA});
    code.insert(code.end(), {0x80, (u8)(-(int)code.size() - 2)});
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    run_capped(0x008000, 1000);
    const u64 edges = ibr_edge_ring_count();
    if (c.merged) EXPECT_EQ(edges, (u64)(1 + c.skips + 1)) << c.what;
    else EXPECT_GE(edges, 990u) << c.what;
  }

  // A BNE taken 1,000 times is one record.
  load_code(CART_LAYOUT_LOROM, 0x008000, {0xC2, 0x10, 0xA0, 0xE9, 0x03, 0x88, 0xD0, 0xFD, 0x40});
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

// Edges recorded straight, against the merge rule written out: among the newest eight
// records the newest with the same from, to and kind counts a hit, else a new record is
// appended. The keys share a few index entries (found by their hash), the ring wraps,
// and the rings are cleared once on the way.
TEST(BridgeRings, EdgeMergeFollowsTheRuleWhereKeysShareAnIndexEntry) {
  struct Key {
    u32 from, to;
    u8 kind;
  };
  std::vector<Key> keys;
  const u32 shared = ibr_edge_slot(0x008000, 0x008010, IBR_EDGE_BRANCH);
  for (u32 to = 0x008010; keys.size() < 6; to++)
    if (ibr_edge_slot(0x008000, to, IBR_EDGE_BRANCH) == shared) keys.push_back({0x008000, to, IBR_EDGE_BRANCH});
  for (u32 i = 0; i < 4; i++) keys.push_back({0xC01234 + i, 0xC01200, IBR_EDGE_JUMP});
  keys.push_back({0xC01234, 0xC01200, IBR_EDGE_CALL}); /* the same PCs, another kind */
  struct Model {
    Key k;
    u32 first, last, hits;
  };
  std::vector<Model> model;
  const u32 saved_frame = g_frame_counter;
  ibr_diag_reset();
  u32 rng = 12345;
  for (int step = 0; step < 60000; step++) {
    if (step == 30000) {
      ibr_diag_reset();
      model.clear();
    }
    rng = rng * 1103515245u + 12345u;
    // Mostly the few keys, now and then a fresh one that pushes them out of the window.
    const u32 pick = (rng >> 16) % (u32)(keys.size() + 3);
    const Key k = pick < keys.size() ? keys[pick] : Key{0x010000u + (u32)step, 0x020000u, IBR_EDGE_BRANCH};
    g_frame_counter = (u32)step / 100;
    if (rng & 0x100) ibr_record_edge(k.from, k.to, k.kind, 0x80, 0x1FF);
    else ibr_step_edge(k.from, k.to, k.kind == IBR_EDGE_JUMP ? 0x4C : k.kind == IBR_EDGE_CALL ? 0x20 : 0x80, 0x1FF);
    bool merged = false;
    for (size_t back = 1; back <= 8 && back <= model.size() && !merged; back++) {
      Model &m = model[model.size() - back];
      if (m.k.from == k.from && m.k.to == k.to && m.k.kind == k.kind) {
        m.hits++;
        m.last = g_frame_counter;
        merged = true;
      }
    }
    if (!merged) model.push_back({k, g_frame_counter, g_frame_counter, 1});
    ASSERT_EQ(ibr_edge_ring_count(), model.size()) << "step " << step;
  }
  g_frame_counter = saved_frame;
  ASSERT_GT(model.size(), (size_t)IBR_EDGE_RING) << "the ring wrapped";
  IbrEdgeRecord e;
  EXPECT_FALSE(ibr_edge_ring_get(model.size() - IBR_EDGE_RING - 1, &e)) << "overwritten";
  for (u64 n = model.size() - IBR_EDGE_RING; n < model.size(); n++) {
    ASSERT_TRUE(ibr_edge_ring_get(n, &e));
    const Model &m = model[n];
    ASSERT_EQ(e.from_pc, m.k.from) << n;
    ASSERT_EQ(e.to_pc, m.k.to) << n;
    ASSERT_EQ(e.kind, m.k.kind) << n;
    ASSERT_EQ(e.hits, m.hits) << n;
    ASSERT_EQ(e.first_frame, m.first) << n;
    ASSERT_EQ(e.last_frame, m.last) << n;
  }
}

TEST(BridgeRings, EdgeKindsByOpcode) {
  struct Case {
    u8 op;
    const char *kind;
  } cases[] = {{0x00, "vector"}, {0x02, "vector"}, {0x82, "branch"}, {0xF0, "branch"}, {0xFC, "call"},
               {0x22, "call"},   {0x6B, "return"}, {0x40, "return"}, {0xDC, "jump"},   {0x5C, "jump"},
               {0xEA, "external"}};
  for (const Case &c : cases) EXPECT_STREQ(ibr_edge_kind_name(ibr_edge_kind(c.op)), c.kind) << std::hex << (int)c.op;
  EXPECT_STREQ(ibr_edge_kind_name(0), "?");
  EXPECT_STREQ(ibr_edge_kind_name(9), "?");
}

TEST(BridgeTrace, StepCapLinesKeepTheirBudget) {
  load_code(CART_LAYOUT_LOROM, 0x008000, {0x80, 0xFE});
  std::string err;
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
  for (const Case &c : cases) {
    /* CMP abs; BRA back: the level stops at the CMP */
    load_code(CART_LAYOUT_LOROM, 0x008000, {0xCD, (u8)c.addr, (u8)(c.addr >> 8), 0x80, 0xFB});
    g_ram[0x10] = 0x5A;
    g_ram[0x20] = 0x77;
    g_machine->wram_port = 0x20;
    std::string err = run_capped(0x008000, 1000);
    EXPECT_NE(err.find("[diag] PC=$008000 op=$CD"), std::string::npos) << c.what << err;
    EXPECT_NE(err.find(c.shows), std::string::npos) << c.what << err;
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
  for (const Case &c : cases) {
    set_switch("MORVEK_IBRWATCH", c.range);
    set_switch("MORVEK_IBRWATCH_FRAME", c.frame);
    std::string err = run_capped(0x008000, 1000);
    EXPECT_EQ(err.find("[ibr] ENTER frame=") != std::string::npos, c.watched) << c.range << err;
  }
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
  g_post_mortem_dump = nullptr;
  ibr_install_dump_hook();
  EXPECT_EQ(g_post_mortem_dump, &interp_recent);
}

// ---- Lines of MORVEK_INTERP_TRACE ------------------------------------------------------

namespace {

// One " $PPPPPP/OO" item per (pc, op), in order.
std::string items(const std::vector<std::pair<u32, u8>> &steps) {
  std::string s;
  char buf[32];
  for (const auto &p : steps) {
    snprintf(buf, sizeof buf, " $%06X/%02X", (unsigned)p.first, (unsigned)p.second);
    s += buf;
  }
  return s;
}

std::vector<std::string> lines_starting(const std::string &s, const std::string &head) {
  std::vector<std::string> out;
  for (size_t p = s.find(head); p != std::string::npos; p = s.find(head, p + 1)) {
    if (p > 0 && s[p - 1] != '\n') continue;
    out.push_back(s.substr(p, s.find('\n', p) - p));
  }
  return out;
}

}  // namespace

// Leaving the ROM half of a bank for work RAM: $8000 runs 70 NOPs and JMP $0100, $0100
// jumps back. Each arrival at $0100 is a line with up to 64 steps before it, eight lines in
// all.
TEST(BridgeTrace, LowHalfLinesShowTheStepsBeforeAndKeepTheirBudget) {
  std::vector<u8> code(70, 0xEA);
  code.insert(code.end(), {0x4C, 0x00, 0x01});
  auto load = [&] {
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    g_ram[0x100] = 0x4C; /* JMP $8000 */
    g_ram[0x101] = 0x00;
    g_ram[0x102] = 0x80;
  };
  load();
  std::string quiet = run_capped(0x008000, 1000);
  EXPECT_EQ(quiet.find("[interp_low_exec]"), std::string::npos);

  set_switch("MORVEK_INTERP_TRACE", "1");
  load();
  std::string err = run_capped(0x008000, 1000);
  set_switch("MORVEK_INTERP_TRACE", nullptr);
  const std::vector<std::string> got = lines_starting(err, "[interp_low_exec]");
  ASSERT_EQ(got.size(), 8u) << "1000 steps pass $0100 13 times; the budget is eight";
  // The first arrival is step 71: the 64 steps before it are NOPs 7-69 and the JMP.
  std::vector<std::pair<u32, u8>> prior;
  for (u32 i = 7; i < 70; i++) prior.push_back({0x008000 + i, 0xEA});
  prior.push_back({0x008046, 0x4C});
  EXPECT_EQ(got[0], "[interp_low_exec] from=$008046/4C to=$000100 m=1 x=1 db=$00 sp=$01FF a=$0000 prior:" +
                        items(prior));
  for (const std::string &l : got) {
    EXPECT_EQ(l.substr(0, 75), got[0].substr(0, 75)) << "every pass arrives alike";
    EXPECT_EQ(count_of(l, " $"), 64u) << l;
  }
}

// COP #0 after twenty NOPs, its native vector back at $8000: a line before each COP with
// the sixteen steps before it, eight lines in all.
TEST(BridgeTrace, CopLinesShowSixteenStepsBeforeAndKeepTheirBudget) {
  std::vector<u8> code(20, 0xEA);
  code.insert(code.end(), {0x02, 0x00});
  static const u8 cop_vector[] = {0x00, 0x80};
  const CodePatch p[] = {{0x008000, code.data(), (u32)code.size()}, {0x00FFE4, cop_vector, 2}};
  set_switch("MORVEK_INTERP_TRACE", "1");
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, p, 2));
  bridge_cpu_native();
  ibr_diag_reset();
  std::string err = run_capped(0x008000, 1000);
  set_switch("MORVEK_INTERP_TRACE", nullptr);
  const std::vector<std::string> got = lines_starting(err, "[interp_cop]");
  ASSERT_EQ(got.size(), 8u) << "47 COPs in 1000 steps; the budget is eight";
  std::vector<std::pair<u32, u8>> prior;
  for (u32 i = 4; i < 20; i++) prior.push_back({0x008000 + i, 0xEA});
  EXPECT_EQ(got[0], "[interp_cop] pc=$008014 m=1 x=1 db=$00 sp=$01FF a=$0000 prior:" + items(prior));
  EXPECT_EQ(got[1], "[interp_cop] pc=$008014 m=1 x=1 db=$00 sp=$01FB a=$0000 prior:" + items(prior))
      << "the first COP pushed its four bytes";
}

// A level that reaches the step cap prints its bail trace: the entry, its first eight
// steps, and the last 48 (or all when fewer), then the edges and the resume records.
TEST(BridgeTrace, StepCapBailTraceWithInterpTrace) {
  struct Case {
    i32 cap;
    u32 head, last; /* items in the entry path and in the spin */
  } cases[] = {{5, 5, 5}, {1000, 8, 48}};
  /* three NOPs and a BRA back: the PC of step n is $8000 + n % 4 */
  const std::vector<u8> code = {0xEA, 0xEA, 0xEA, 0x80, 0xFB};
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    EXPECT_EQ(run_capped(0x008000, c.cap).find("[interp_trace]"), std::string::npos) << "the switch is off";
    set_switch("MORVEK_INTERP_TRACE", "1");
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    std::string err = run_capped(0x008000, c.cap);
    set_switch("MORVEK_INTERP_TRACE", nullptr);
    std::string want = "[interp_trace] BAIL entry=$008000 total_steps=" + std::to_string(c.cap) + "\n" +
                       "[interp_trace] entry path:\n";
    char buf[64];
    const u8 ops[4] = {0xEA, 0xEA, 0xEA, 0x80};
    for (u32 i = 0; i < c.head; i++) {
      snprintf(buf, sizeof buf, "    [%u] $%06X op=$%02X\n", (unsigned)i, 0x8000u + i % 4, ops[i % 4]);
      want += buf;
    }
    want += "[interp_trace] last " + std::to_string(c.last) + " steps (the spin):\n";
    for (u32 n = (u32)c.cap - c.last; n < (u32)c.cap; n++) {
      snprintf(buf, sizeof buf, "    $%06X op=$%02X\n", 0x8000u + n % 4, ops[n % 4]);
      want += buf;
    }
    const size_t at = err.find("[interp_trace] BAIL");
    ASSERT_NE(at, std::string::npos) << c.cap << err;
    EXPECT_EQ(err.substr(at, want.size()), want) << c.cap;
    EXPECT_EQ(err.compare(at + want.size(), 16, "[interp_edges] l"), 0) << c.cap << "\n" << err.substr(at + want.size());
    EXPECT_NE(err.find("[interp_resume] last ", at), std::string::npos) << c.cap;
  }
}

// "[c2w]" before each instruction at $C2FC40 to $C2FF00: the opcode and the next three
// bytes, and FF for the SDD-1 registers a board without the chip lacks; 3,000 lines.
TEST(BridgeTrace, C2WatchLinesInTheirRangeWithTheirBudget) {
  struct Case {
    u32 at;        /* NOP here, BRA back from the next byte */
    const char *line; /* the NOP's line, or null when the BRA's is the one printed */
    bool nop_printed, bra_printed;
  } cases[] = {
      {0xC2FC3F, nullptr, false, true},
      {0xC2FF00, "pc=$C2FF00 m=1 x=1 e=0 db=$00 sp=$01FF a=$0000 b=EA 80 FD 00 r4804=FF r4805=FF r4806=FF r4807=FF",
       true, false},
  };
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_HIROM, c.at, {0xEA, 0x80, 0xFD}, 256 * 1024);
    set_switch("MORVEK_C2WATCH", "1");
    std::string err = run_capped(c.at, 1000);
    set_switch("MORVEK_C2WATCH", nullptr);
    char nop[32], bra[32];
    snprintf(nop, sizeof nop, "pc=$%06X ", (unsigned)c.at);
    snprintf(bra, sizeof bra, "pc=$%06X ", (unsigned)c.at + 1);
    EXPECT_EQ(count_of(err, nop), c.nop_printed ? 500u : 0u) << std::hex << c.at;
    EXPECT_EQ(count_of(err, bra), c.bra_printed ? 500u : 0u) << std::hex << c.at;
    if (c.line) {
      EXPECT_NE(err.find(std::string("[c2w] f=") + std::to_string(g_frame_counter) + " " + c.line + "\n"),
                std::string::npos)
          << err.substr(0, 400);
    }
  }
  load_code(CART_LAYOUT_HIROM, 0xC2FD00, {0x80, 0xFE}, 256 * 1024);
  set_switch("MORVEK_C2WATCH", "1");
  std::string err = run_capped(0xC2FD00, 4000);
  set_switch("MORVEK_C2WATCH", nullptr);
  EXPECT_EQ(count_of(err, "[c2w] f="), 3000u);
}

// "[yield_diag]" at the yield PC of a yield-mode level while the flag is not the awaited
// value, once more than 16 steps ran; 64 lines at most. The loop (INC $20; BRA back)
// writes, so the poll gate never ends it.
TEST(BridgeTrace, YieldDiagLinesAfterSixteenStepsWithTheirBudget) {
  struct Case {
    const char *value;
    i32 cap;
    u32 lines;
  } cases[] = {{nullptr, 1000, 0}, {"1", 40, 11 /* steps 18, 20 ... 38 */}, {"1", 1000, 64}};
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_LOROM, 0x008000, {0xE6, 0x20, 0x80, 0xFC});
    g_ram[0x10] = 1;
    g_ram[0x20] = 0;
    set_switch("MORVEK_YIELD_DIAG", c.value);
    const i32 saved = g_ibr_step_cap;
    g_ibr_step_cap = c.cap;
    testing::internal::CaptureStderr();
    ibr_enter(&g_cpu, 0x008000, g_cpu.S, nullptr, nullptr, 0x008000, 0x0010, 0x00, 0, nullptr, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    g_ibr_step_cap = saved;
    set_switch("MORVEK_YIELD_DIAG", nullptr);
    const std::vector<std::string> got = lines_starting(err, "[yield_diag]");
    ASSERT_EQ(got.size(), c.lines) << (c.value ? c.value : "unset") << " cap " << c.cap;
    if (!c.lines) continue;
    // The yield PC is reached at steps 0, 2, 4 ...: the first line at step 18, after nine
    // increments of $20.
    EXPECT_EQ(got[0], "[yield_diag] pc=$008000 flag=$01 want=$00 m=1 x=1 db=$00 sp=$01FF a=$0000 z=0");
  }
}
