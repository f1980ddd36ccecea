// The crash handlers at work: the executable on the demo cartridge at a normal end and
// under the crash drill (with the kernel's core where the system writes one), and the
// crash probe for an abort, a stack overflow, a fault of a thread among others, a fault
// inside the host log, a fault inside the report and a report that cannot finish.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "exe_fixture.h"
#include "report_fixture.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace {

class CrashRunTest : public ExecutableTest {
protected:
  // morvek on the demo cartridge, with env before it; the shell's status.
  ShellRun run_game(const std::string &env, const std::string &shell_prefix = "") {
    return run_shell(shell_prefix + "env -u MORVEK_RUN_FRAMES -u MORVEK_CRASH_TEST SDL_VIDEODRIVER=dummy "
                                    "SDL_AUDIODRIVER=dummy " +
                     env + " ./morvek --no-launcher demo.sfc");
  }
  // The one preserved copy, which must equal the report.
  void expect_one_copy_equal_to_the_report() {
    const std::vector<std::string> copies = files_starting("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read(copies[0]), read("last_run_report.json"));
  }
};

TEST_F(CrashRunTest, NormalEndWritesTheExitReport) {
  const ShellRun run = run_game("MORVEK_RUN_FRAMES=60");
  ASSERT_EQ(run.status, 0) << run.err;
  const FlatReport r = read_report("last_run_report.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("atexit"));
  EXPECT_EQ(r.at("seh"), "null");
  EXPECT_EQ(r.at("build.game"), json_str("Elvarin: Vandry"));
  EXPECT_EQ(r.at("status.frame"), "60");
  // SDL's audio thread has ended with SDL by the time the exit report runs (the crash
  // drill's report has it): the main thread is the one left, named after the program, its
  // frames named through dladdr (the program's symbols are exported).
  const int main_thread = r.thread_named("morvek");
  ASSERT_GE(main_thread, 0);
  const std::string t = "threads." + std::to_string(main_thread);
  EXPECT_GT(r.count(t + ".frames"), 2);
  bool named = false, sdl = false;
  for (int i = 0; i < r.count(t + ".frames"); i++)
    named |= r.at(t + ".frames." + std::to_string(i) + ".name").find("post_mortem_write") != std::string::npos;
  EXPECT_TRUE(named);
  for (int i = 0; i < r.count("modules"); i++)
    sdl |= r.at("modules." + std::to_string(i) + ".path").find("libSDL2") != std::string::npos;
  EXPECT_TRUE(sdl);
  bool exit_line = false;
  for (int i = 0; i < r.count("breadcrumbs.events"); i++)
    exit_line |= r.at("breadcrumbs.events." + std::to_string(i) + ".msg") ==
                 json_str("exit: RUN_FRAMES reached after 60 frames");
  EXPECT_TRUE(exit_line);
  EXPECT_TRUE(files_starting("crash_report_").empty());
}

TEST_F(CrashRunTest, CrashDrillFaultsAtFrame120) {
  const ShellRun run = run_game("MORVEK_CRASH_TEST=1", "ulimit -c 0; ");
  EXPECT_EQ(run.status, 139) << run.err; /* ended by SIGSEGV */
  EXPECT_TRUE(has(run.err, "MORVEK_CRASH_TEST firing (mode=1)")) << run.err;
  EXPECT_TRUE(has(run.err, "*** SEH CRASH code=0xC0000005 at ")) << run.err;
  EXPECT_TRUE(has(run.err, "    access violation: write at 0x0000000000000000\n")) << run.err;
  EXPECT_TRUE(has(run.err, "  CpuState: A=")) << run.err;
  const FlatReport r = read_report("last_run_report.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("seh")); /* and no exit report over it */
  EXPECT_EQ(r.at("seh.code"), "3221225477");
  EXPECT_EQ(r.at("seh.access"), json_str("write"));
  EXPECT_EQ(r.at("seh.fault_addr"), "0");
  EXPECT_EQ(r.at("status.frame"), "120");
  EXPECT_EQ(r.at("execution_share.frame"), "120");
  EXPECT_EQ(r.at("sdl.audio_driver"), json_str("dummy"));
  const int main_thread = r.thread_named("morvek"), audio = r.thread_named("SDLAudio");
  ASSERT_GE(main_thread, 0);
  ASSERT_GE(audio, 0) << "SDL's audio thread";
  EXPECT_GT(r.count("threads." + std::to_string(main_thread) + ".frames"), 2);
  EXPECT_GT(r.count("threads." + std::to_string(audio) + ".frames"), 0);
  expect_one_copy_equal_to_the_report();
}

// The kernel's core of the drill's fault, where the system writes one in the process's
// folder; the system's core_pattern is never changed.
TEST_F(CrashRunTest, CrashDrillLeavesAKernelCore) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer turns core dumps off (its shadow memory would make them terabytes)";
#endif
  const std::string pattern = test_file_read("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|')
    GTEST_SKIP() << "core_pattern is piped to a program (" << pattern << "): no core file to look at";
  if (pattern.find('/') != std::string::npos)
    GTEST_SKIP() << "core_pattern writes elsewhere (" << pattern << ")";
  struct rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &lim), 0);
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < (rlim_t)256 << 20)
    GTEST_SKIP() << "the core-size limit cannot be raised (hard limit " << (unsigned long long)lim.rlim_max << ")";
  const ShellRun run = run_game("MORVEK_CRASH_TEST=1", "ulimit -c unlimited && ");
  ASSERT_EQ(run.status, 139) << run.err;
  EXPECT_TRUE(has(run.err, "core dump requested (core_pattern: ")) << run.err;
  // The core: an ELF file of type ET_CORE among the folder's new files.
  std::string core;
  for (const std::string &name : files_starting("")) {
    unsigned char head[18] = {};
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) continue;
    const size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n == sizeof head && memcmp(head, "\x7f" "ELF", 4) == 0 && head[16] == 4 && head[17] == 0) core = name;
  }
  ASSERT_FALSE(core.empty()) << "no core file written (core_pattern " << pattern << ")";
  ASSERT_EQ(test_system(("readelf -n '" + core + "' >notes.txt 2>&1").c_str()), 0);
  const std::string notes = read("notes.txt");
  EXPECT_TRUE(has(notes, "NT_PRSTATUS")) << notes;
  EXPECT_TRUE(has(notes, "NT_FILE")) << notes;
  // The process's own: its mapped-files note names this copy of morvek.
  EXPECT_TRUE(has(read(core), dir_ + "/morvek")) << "the core's mapped files name this copy of morvek";
}

TEST_F(CrashRunTest, DieDrillEndsThroughTheFatalPath) {
  const ShellRun run = run_game("MORVEK_CRASH_TEST=die");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(has(run.err, "Error: MORVEK_CRASH_TEST=die drill\n")) << run.err;
  const FlatReport r = read_report("last_run_report.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("atexit"));
  EXPECT_EQ(r.at("fatal"), json_str("MORVEK_CRASH_TEST=die drill"));
  EXPECT_EQ(r.at("status.frame"), "120");
  expect_one_copy_equal_to_the_report();
}

// A disk that fills up before the end of the run (a file limit stands in for it): the
// report of the fatal end does not fit, the previous run's stays whole, the run says the
// report was not written and announces no copy.
TEST_F(CrashRunTest, AFullDiskAtTheEndKeepsThePreviousReport) {
  ASSERT_EQ(run_game("MORVEK_RUN_FRAMES=30").status, 0);
  const std::string before = read("last_run_report.json");
  ASSERT_GT(before.size(), 8192u) << "the report must not fit in the limit below";
  // 8 blocks: 4 KiB in the 512-byte blocks of dash, 8 KiB in bash's 1024-byte ones.
  const ShellRun run = run_game("MORVEK_CRASH_TEST=die", "trap '' XFSZ; ulimit -f 8; ");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(has(run.err, "Error: MORVEK_CRASH_TEST=die drill\n")) << run.err;
  EXPECT_TRUE(has(run.err, "[post_mortem] cannot write last_run_report.json: File too large\n")) << run.err;
  EXPECT_FALSE(has(run.err, "crash report preserved")) << run.err;
  EXPECT_EQ(read("last_run_report.json"), before);
  EXPECT_TRUE(files_starting("crash_report_").empty());
  for (const std::string &name : files_starting("last_run_report.json"))
    EXPECT_EQ(name, "last_run_report.json") << "left behind";
}

// [SECTION] the crash probe

struct ProbeCase {
  const char *mode;
  int status;
  const char *reason; /* null: no complete report expected */
  const char *err;    /* a line the run prints */
};

class CrashProbeTest : public HostDirTest {
protected:
  ShellRun probe(const char *mode) {
    return run_shell(std::string("ulimit -c 0; timeout 120 '") + MORVEK_CRASH_PROBE + "' " + mode);
  }
};

TEST_F(CrashProbeTest, EachWayOfDyingLeavesItsReport) {
  const ProbeCase cases[] = {
      {"exit", 0, "atexit", nullptr},
      {"abort", 134, "signal", "*** CRASH (signal 6) in recomp func: (none) ***"},
      {"segv", 139, "seh", "access violation: write at 0x0000000000000000"},
      {"recurse", 139, "seh", "*** SEH CRASH code=0xC0000005"},
      {"log-held", 139, "seh", "core dump requested"},
      {"second-fault", 139, nullptr, "*** second fault (signal 11) while the crash was reported: ending at once ***"},
      {"hang", 139, nullptr, "*** the crash report did not finish within 5 s: ending the process ***"},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.mode);
    (void)!test_system("rm -f last_run_report.json crash_report_*.json");
    const ShellRun run = probe(c.mode);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    if (!c.reason) continue;
    const FlatReport r = read_report("last_run_report.json");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.at("reason"), json_str(c.reason));
    EXPECT_EQ(r.at("breadcrumbs.events.0.msg"), json_str(std::string("crash probe: ") + c.mode));
    EXPECT_GE(r.count("threads"), 1);
    const bool crash = strcmp(c.reason, "atexit") != 0;
    EXPECT_EQ(files_starting("crash_report_").size(), crash ? 1u : 0u);
    if (strcmp(c.reason, "signal") == 0) {
      EXPECT_EQ(r.at("seh"), "null");
    }
    if (strcmp(c.mode, "recurse") == 0) {
      EXPECT_EQ(r.at("seh.access"), json_str("write"));
    }
  }
}

TEST_F(CrashProbeTest, AFaultAmongThreadsReportsEachThreadAndSaysTheDeafOne) {
  const ShellRun run = probe("threads");
  ASSERT_EQ(run.status, 139) << run.err;
  const FlatReport r = read_report("last_run_report.json");
  ASSERT_TRUE(r.ok) << r.error;
  const int main_thread = r.thread_named("morvek_crash_pr"), worker = r.thread_named("probe-worker");
  ASSERT_GE(main_thread, 0);
  ASSERT_GE(worker, 0);
  // A thread that blocks the request is said at once, without registers or frames.
  const int deaf = r.thread_named("probe-deaf");
  ASSERT_GE(deaf, 0);
  EXPECT_EQ(r.at("threads." + std::to_string(deaf) + ".unanswered"), json_str("blocks the signal"));
  EXPECT_EQ(r.count("threads." + std::to_string(deaf) + ".frames"), 0);
  // The faulting thread's frames start at the fault, in the probe's own functions.
  const std::string t = "threads." + std::to_string(main_thread);
  EXPECT_EQ(r.at(t + ".rip"), r.at(t + ".frames.0.pc"));
  EXPECT_EQ(r.at(t + ".rip"), r.at("seh.address"));
  bool main_named = false;
  for (int i = 0; i < r.count(t + ".frames"); i++)
    main_named |= r.at(t + ".frames." + std::to_string(i) + ".name") == json_str("main");
  EXPECT_TRUE(main_named);
  EXPECT_GT(r.count("threads." + std::to_string(worker) + ".frames"), 0);
}

} // namespace
