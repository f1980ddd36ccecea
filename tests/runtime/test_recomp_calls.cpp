// The recompiled-call name stack (overflow, the matching pops, the abort switch), the
// per-call write log it arms, and the post-mortem report sections.
#include "core/cpu_state.h"
#include "platform/env_switch.h"
#include "runtime/recomp_calls.h"
#include "runtime/wlog.h"
#include "support/test_files.h"
#include "wlog_test_env.h"
#include "support/test_command.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

class RecompCalls : public WlogEnvTest {
protected:
  // Switches the per-call log on into a file of the test output folder.
  std::string percall_log(const char *name, const char *prefix, const char *maxcalls) {
    std::string path = out_path(name);
    setenv("MORVEK_WLOG", path.c_str(), 1);
    if (prefix) setenv("MORVEK_WLOG_FUNC_PREFIX", prefix, 1);
    if (maxcalls) setenv("MORVEK_WLOG_MAXCALLS", maxcalls, 1);
    apply_env();
    return path;
  }
};

// Names f0, f1, ... that outlive the stack.
char g_names[80][12];
void push_n(int n) {
  for (int k = 0; k < n; k++) {
    snprintf(g_names[k], sizeof g_names[k], "f%d", k);
    recomp_call_push(g_names[k]);
  }
}

TEST_F(RecompCalls, NameStackTable) {
  struct Case {
    const char *what;
    int pushes, pops;
    int depth;
    const char *current;
  } cases[] = {
      {"pop on an empty stack", 0, 1, 0, "(none)"},
      {"pop of the last name", 1, 1, 0, "(none)"},
      {"inner pop shows the caller", 3, 1, 2, "f1"},
      {"64 pushes fill the stack", 64, 0, 64, "f63"},
      {"65th push is current, not stored", 65, 0, 64, "f64"},
      {"the 65th pop leaves the 64th current", 65, 1, 64, "f63"},
      {"the next pop shows the 63rd", 65, 2, 63, "f62"},
      {"70 pushes, 6 pops: back at the 64th", 70, 6, 64, "f63"},
      {"70 pushes, all popped", 70, 70, 0, "(none)"},
      {"more pops than pushes", 2, 5, 0, "(none)"},
  };
  for (const Case &c : cases) {
    recomp_calls_reset();
    push_n(c.pushes);
    for (int k = 0; k < c.pops; k++) recomp_call_pop();
    EXPECT_EQ(g_recomp_call_depth, c.depth) << c.what;
    EXPECT_STREQ(g_recomp_current_func, c.current) << c.what;
  }
}

TEST_F(RecompCalls, FrameBeginEmptiesTheStackAndKeepsTheName) {
  push_n(70);
  recomp_frame_begin();
  EXPECT_EQ(g_recomp_call_depth, 0);
  EXPECT_STREQ(g_recomp_current_func, "f69");
  // No dropped push from the last frame is left to swallow this frame's pops.
  recomp_call_push("a");
  recomp_call_push("b");
  recomp_call_pop();
  EXPECT_STREQ(g_recomp_current_func, "a");
  EXPECT_EQ(g_recomp_call_depth, 1);
}

TEST_F(RecompCalls, PrintCallStackInnermostFirst) {
  push_n(3);
  ::testing::internal::CaptureStderr();
  recomp_print_call_stack();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Recomp call stack (3 deep):\n  [0] f2\n  [1] f1\n  [2] f0\n");
  EXPECT_STREQ(recomp_call_stack_entry(0), "f0");
  EXPECT_EQ(recomp_call_stack_entry(3), nullptr);
}

TEST_F(RecompCalls, StackCapAbortPrintsAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MORVEK_STACK_CAP_ABORT", "", 1); /* any value, even empty */
  env_switch_reset_all();
  EXPECT_DEATH(push_n(65), "\n\\[recomp-stack-cap\\] next=f64 depth=64\nRecomp call stack \\(64 deep\\):\n"
                           "  \\[0\\] f63\n  \\[1\\] f62\n");
  // Without the switch the 65th push only drops the name.
  unsetenv("MORVEK_STACK_CAP_ABORT");
  env_switch_reset_all();
  push_n(65);
  EXPECT_EQ(g_recomp_call_depth, 64);
}

// [SECTION] Per-call log through the name stack

// The registers a record shows: those at its entry in the header, those at its exit after.
void set_registers(u16 a, u16 x, u16 y, u8 m, u8 xf, u8 db, u8 pb) {
  g_cpu.A = a, g_cpu.X = x, g_cpu.Y = y, g_cpu.m = m, g_cpu.x = xf, g_cpu.DB = db, g_cpu.PB = pb;
}

TEST_F(RecompCalls, RecordOpensAtPrefixAndClosesAtItsOwnExit) {
  std::string path = percall_log("percall_nested.txt", "hot_", nullptr);
  recomp_call_push("outer");
  set_registers(0x1234, 0x5678, 0x9ABC, 1, 0, 0x7E, 0x80);
  recomp_call_push("hot_a");
  set_registers(0x0F0F, 0x0001, 0x0002, 0, 1, 0x01, 0x81);
  wlog_guest_write(0x7E, 0x0010, 0x12, 1);
  recomp_call_push("hot_b"); /* nested, same prefix: no second record */
  wlog_guest_write(0x00, 0x2118, 0x3456, 2);
  recomp_call_pop();
  wlog_guest_write(0x7E, 0x0011, 0x34, 1);
  recomp_call_pop(); /* hot_a exits: the record closes */
  wlog_guest_write(0x7E, 0x0012, 0x56, 1);
  recomp_call_pop();
  wlog_reset();
  EXPECT_EQ(test_file_read(path),
            "# CALL 0 hot_a A=1234 X=5678 Y=9ABC M=1 Xf=0 DB=7E PB=80\n"
            "7E:0010=12 w1\n00:2118=3456 w2\n7E:0011=34 w1\n"
            "# EXIT 0 A=0F0F X=0001 Y=0002 M=0 Xf=1 DB=01\n");
}

TEST_F(RecompCalls, LimitCountsOnlyCallsThatWrote) {
  struct Case {
    const char *maxcalls;
    int expect_calls;
  } cases[] = {{nullptr, 3}, {"5", 5}, {"0", 0}};
  for (const Case &c : cases) {
    recomp_calls_reset();
    std::string path = percall_log("percall_limit.txt", "hot_", c.maxcalls);
    for (int k = 0; k < 8; k++) {
      recomp_call_push("hot_idle"); /* no writes: leaves nothing, uses up nothing */
      recomp_call_pop();
      recomp_call_push("hot_busy");
      wlog_guest_write(0x7E, (u16)k, (u32)k, 1);
      recomp_call_pop();
    }
    wlog_reset();
    std::string log = test_file_read(path);
    int calls = 0, exits = 0;
    for (size_t at = 0; (at = log.find("# CALL ", at)) != std::string::npos; at++) calls++;
    for (size_t at = 0; (at = log.find("# EXIT ", at)) != std::string::npos; at++) exits++;
    EXPECT_EQ(calls, c.expect_calls) << (c.maxcalls ? c.maxcalls : "default");
    EXPECT_EQ(exits, c.expect_calls);
    EXPECT_EQ(log.find("hot_idle"), std::string::npos);
    if (c.expect_calls) {
      char last[64];
      snprintf(last, sizeof last, "# CALL %d hot_busy", c.expect_calls - 1);
      EXPECT_NE(log.find(last), std::string::npos);
    }
  }
}

TEST_F(RecompCalls, DroppedPushesDoNotCloseTheRecordEarly) {
  std::string path = percall_log("percall_deep.txt", "hot_", nullptr);
  push_n(63);
  recomp_call_push("hot_top"); /* index 63: the record opens here */
  recomp_call_push("deeper");  /* not stored */
  wlog_guest_write(0x7E, 0x0001, 0xAA, 1);
  recomp_call_pop(); /* the dropped one returns: hot_top runs on */
  EXPECT_STREQ(g_recomp_current_func, "hot_top");
  wlog_guest_write(0x7E, 0x0002, 0xBB, 1);
  recomp_call_pop(); /* hot_top returns */
  wlog_guest_write(0x7E, 0x0003, 0xCC, 1);
  wlog_reset();
  std::string log = test_file_read(path);
  EXPECT_NE(log.find("7E:0002=BB w1\n# EXIT 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("7E:0003"), std::string::npos) << log;
}

TEST_F(RecompCalls, FrameBeginClosesAnArmedRecord) {
  std::string path = percall_log("percall_frame.txt", "hot_", nullptr);
  set_registers(0, 0, 0, 0, 0, 0, 0);
  recomp_call_push("hot_a");
  wlog_guest_write(0x7E, 0x0001, 0x11, 1);
  recomp_frame_begin();
  wlog_guest_write(0x7E, 0x0002, 0x22, 1); /* after the frame start: in no record */
  recomp_call_push("other");
  recomp_call_pop(); /* an unrelated exit closes nothing */
  recomp_call_push("hot_b");
  wlog_guest_write(0x7E, 0x0003, 0x33, 1);
  recomp_call_pop();
  wlog_reset();
  EXPECT_EQ(test_file_read(path),
            "# CALL 0 hot_a A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n7E:0001=11 w1\n"
            "# EXIT 0 A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00\n"
            "# CALL 1 hot_b A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n7E:0003=33 w1\n"
            "# EXIT 1 A=0000 X=0000 Y=0000 M=0 Xf=0 DB=00\n");
}

TEST_F(RecompCalls, DefaultPrefixAndNoFile) {
  // The default prefix arms vram_payload_handler_M* only.
  std::string path = percall_log("percall_default.txt", nullptr, nullptr);
  recomp_call_push("interp@$008000");
  wlog_guest_write(0x7E, 0x0001, 0x01, 1);
  recomp_call_pop();
  recomp_call_push("vram_payload_handler_M7");
  wlog_guest_write(0x7E, 0x0002, 0x02, 1);
  recomp_call_pop();
  wlog_reset();
  std::string log = test_file_read(path);
  EXPECT_EQ(log.find("7E:0001"), std::string::npos);
  EXPECT_NE(log.find("# CALL 0 vram_payload_handler_M7"), std::string::npos);
  // A path that cannot be opened leaves the log off.
  setenv("MORVEK_WLOG", "/nonexistent-dir/x/log.txt", 1);
  apply_env();
  EXPECT_FALSE(wlog_can_arm());
}

// [SECTION] Report sections

// The four sections wrapped in braces with the final comma removed, checked by Python's json.
TEST_F(RecompCalls, ReportSectionsParseAsJson) {
  std::string path = out_path("recomp_report.json");
  char buf[4096];
  SafeOut f;
  safe_out_init(&f, -1, buf, sizeof buf);
  recomp_report_unresolved_abandons(&f);
  recomp_report_stack_balance(&f);
  recomp_report_dispatch_log(&f);
  recomp_report_disabled_sections(&f);
  ASSERT_LT(f.len_total, sizeof buf);
  std::string body(buf, f.len);
  EXPECT_NE(body.find("  \"unresolved_abandons\": {\n    \"total_hits\": 0,\n    \"distinct_sites\": 0,\n"
                      "    \"overflowed_hits\": 0,\n    \"sites\": [\n    ]\n  },\n"),
            std::string::npos);
  ASSERT_GE(body.size(), 2u);
  ASSERT_EQ(body.substr(body.size() - 2), ",\n");
  std::string wrapped = "{\n" + body.substr(0, body.size() - 2) + "\n}\n";
  ASSERT_TRUE(test_file_write(path, wrapped));
  std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                    "assert d[\"unresolved_abandons\"][\"sites\"] == []; "
                    "assert d[\"stack_balance_disabled\"] is True; "
                    "assert set(d) == {\"unresolved_abandons\",\"stack_balance\",\"stack_balance_disabled\","
                    "\"dispatch_log\",\"ppu_frames\",\"wram_probes\",\"dma_events\"}' " +
                    path;
  EXPECT_EQ(test_system(cmd.c_str()), 0) << wrapped;
}

} // namespace
