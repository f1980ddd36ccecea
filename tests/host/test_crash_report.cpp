// The post-mortem report written in this process: the JSON escaping with its field
// limits, the UTC time, the breadcrumbs, the copy, the fault section, the sections of the
// emulated machine against a golden, and the threads. The handlers themselves run in the
// crash probe and the executable (test_crash_report_run.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "host/crash_report_internal.h"
#include "host/stale_files.h"
#include "platform/atomic_file_internal.h"
#include "host_test_dir.h"
#include "report_fixture.h"
#include "runtime/recomp_calls.h"
#include "support/file_size_limit.h"
#include "support/test_command.h"
#include "support/test_files.h"

namespace {

// [SECTION] escaping

struct EscapeCase {
  const char *what;
  std::string src;
  size_t limit;
  std::string want;
};

TEST(ReportEscape, TableOfTexts) {
  const EscapeCase cases[] = {
      {"plain", "plain text", 127, "plain text"},
      {"quote and backslash", "a\"b\\c", 127, "a\\\"b\\\\c"},
      {"line breaks and tab", "\n\r\t", 127, "\\n\\r\\t"},
      {"other control bytes", std::string("\x01\x1f", 2), 127, "\\u0001\\u001f"},
      {"DEL is text", "\x7f", 127, "\x7f"},
      {"two-byte UTF-8 kept", "caf\xc3\xa9", 127, "caf\xc3\xa9"},
      {"three- and four-byte UTF-8 kept", "\xe2\x82\xac \xf0\x9f\x8e\xae", 127, "\xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"a Latin-1 byte", "caf\xe9.sfc", 127, "caf\\u00e9.sfc"},
      {"overlong form", "\xc0\xaf", 127, "\\u00c0\\u00af"},
      {"surrogate", "\xed\xa0\x80", 127, "\\u00ed\\u00a0\\u0080"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 127, "\\u00f4\\u0090\\u0080\\u0080"},
      {"sequence cut at the end", "ab\xc3", 127, "ab\\u00c3"},
      {"three-byte sequence cut", "\xe2\x82", 127, "\\u00e2\\u0082"},
      {"a lead byte before ASCII", "\xc3x", 127, "\\u00c3x"},
      {"limit: stops when 6 more would not fit", "abcdefgh", 8, "abc"},
      {"limit: a sequence is never cut", "ab\xe2\x82\xac\xe2\x82\xac", 9, "ab\xe2\x82\xac"},
      {"limit: escapes fill it exactly", "\x01\x01\x01", 12, "\\u0001\\u0001"},
  };
  for (const EscapeCase &c : cases) {
    char out[1024];
    const size_t n = host_report_escape(out, c.limit, c.src.c_str(), c.src.size());
    EXPECT_EQ(std::string(out, n), c.want) << c.what;
    EXPECT_EQ(strlen(out), n) << c.what;
    EXPECT_LE(n, c.limit) << c.what;
  }
}

TEST(ReportEscape, SourceLengthAndNull) {
  char out[64];
  EXPECT_EQ(host_report_escape(out, 63, "abcdef", 3), 3u);
  EXPECT_STREQ(out, "abc");
  // A sequence that the source length cuts is not read past it.
  EXPECT_EQ(std::string(out, host_report_escape(out, 63, "\xc3\xa9", 1)), "\\u00c3");
  EXPECT_EQ(host_report_escape(out, 63, nullptr, 10), 0u);
  EXPECT_STREQ(out, "");
}

// [SECTION] UTC time

TEST(ReportTime, MatchesTheCLibrary) {
  const long long times[] = {0, 951782400, 951868799, 1709251199, 1735689600, 4102444800, -1, -86401, 253402300799};
  for (long long t : times) {
    const time_t tt = (time_t)t;
    struct tm tm;
    ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
    char want_iso[40], want_stamp[40], iso[40], stamp[40];
    strftime(want_iso, sizeof want_iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
    strftime(want_stamp, sizeof want_stamp, "%Y%m%d_%H%M%S", &tm);
    ASSERT_TRUE(report_utc_text(t, true, iso, sizeof iso)) << t;
    ASSERT_TRUE(report_utc_text(t, false, stamp, sizeof stamp)) << t;
    EXPECT_STREQ(iso, want_iso) << t;
    EXPECT_STREQ(stamp, want_stamp) << t;
  }
  char out[40];
  EXPECT_FALSE(report_utc_text(253402300800ll, true, out, sizeof out)); /* year 10000 */
  EXPECT_FALSE(report_utc_text(0, true, out, 10));                      /* does not fit */
}

// [SECTION] whole reports in a folder of their own

// What a section writer puts out, through a text buffer of the report's writer.
template <class Writer> std::string written(Writer write) {
  static char buf[1 << 16];
  SafeOut o;
  safe_out_init(&o, -1, buf, sizeof buf);
  write(&o);
  EXPECT_LT(o.len_total, sizeof buf);
  return std::string(buf, o.len);
}

class CrashReportTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    recomp_calls_reset();
  }
  // The report written now with reason and ex, read back.
  FlatReport write_report(const char *reason, const HostExceptionPointers *ex = nullptr) {
    testing::internal::CaptureStderr();
    post_mortem_write(reason, ex);
    err_ = testing::internal::GetCapturedStderr();
    return read_report("last_run_report.json");
  }
  std::string err_;
};

TEST_F(CrashReportTest, NoBreadcrumbsGiveAnEmptyEventsArray) {
  EXPECT_EQ(written(host_report_write_breadcrumbs), "  \"breadcrumbs\": {\"write_idx\": 0, \"events\": [\n  ]},\n");
  const FlatReport r = write_report("atexit");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("breadcrumbs.write_idx"), "0");
  EXPECT_EQ(r.count("breadcrumbs.events"), 0);
  EXPECT_EQ(r.at("fatal"), "<absent>");
}

TEST_F(CrashReportTest, TwoHundredMessagesKeepTheLast160) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; i++) host_log("message %d", i);
  testing::internal::GetCapturedStderr();
  const FlatReport r = write_report("atexit");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("breadcrumbs.write_idx"), "200");
  EXPECT_EQ(r.count("breadcrumbs.events"), 160);
  EXPECT_EQ(r.at("breadcrumbs.events.0.msg"), json_str("message 40"));
  EXPECT_EQ(r.at("breadcrumbs.events.159.msg"), json_str("message 199"));
}

// A message in another encoding, one the log cut inside a character and one of control
// bytes that the report's limit cuts: the report stays valid UTF-8 JSON.
TEST_F(CrashReportTest, ForeignBytesAndCutMessagesStayReadable) {
  std::string accents;
  for (int i = 0; i < 150; i++) accents += "\xc3\xa9";
  testing::internal::CaptureStderr();
  host_log("rom: caf\xe9.sfc");
  host_log("%s", accents.c_str()); /* cut at 191 bytes: 95 characters and a lead byte */
  host_log("%s", std::string(191, '\x01').c_str());
  testing::internal::GetCapturedStderr();
  const FlatReport r = write_report("atexit");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("breadcrumbs.events.0.msg"), json_str("rom: caf\xc3\xa9.sfc"));
  EXPECT_EQ(r.at("breadcrumbs.events.1.msg"), json_str(accents.substr(0, 190) + "\xc3\x83"));
  std::string escapes;
  for (int i = 0; i < 63; i++) escapes += "\\u0001"; /* 63 x 6 = 378 bytes of at most 383 */
  EXPECT_EQ(r.at("breadcrumbs.events.2.msg"), json_str(escapes));
}

TEST_F(CrashReportTest, ExitReportWithoutFatalKeepsNoCopy) {
  const FlatReport r = write_report("atexit");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("atexit"));
  EXPECT_EQ(r.at("seh"), "null");
  EXPECT_EQ(r.at("os.platform"), json_str("linux"));
  EXPECT_EQ(r.at("os.arch"), "9");
  EXPECT_EQ(r.at("build.game"), json_str("unknown"));
  EXPECT_GT(r.count("modules"), 0);
  EXPECT_GE(r.count("threads"), 1);
  EXPECT_EQ(r.at("threads_error"), "<absent>");
  EXPECT_TRUE(files_starting("crash_report_").empty());
  EXPECT_EQ(err_, "");
}

TEST_F(CrashReportTest, FatalMessageKeepsACopyEqualToTheReport) {
  testing::internal::CaptureStderr();
  host_log_fatal("the \"cartridge\" is gone");
  testing::internal::GetCapturedStderr();
  const FlatReport r = write_report("atexit");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("fatal"), json_str("the \\\"cartridge\\\" is gone"));
  const std::vector<std::string> copies = files_starting("crash_report_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].size(), std::string("crash_report_20250101_000000.json").size());
  EXPECT_EQ(read(copies[0]), read("last_run_report.json"));
  EXPECT_NE(err_.find("[post_mortem] crash report preserved: ./" + copies[0] + "\n"), std::string::npos) << err_;
}

TEST_F(CrashReportTest, AReportThatCannotBeCreatedIsSaidSo) {
  ASSERT_EQ(mkdir("last_run_report.json", 0777), 0);
  testing::internal::CaptureStderr();
  post_mortem_write("atexit", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[post_mortem] cannot write last_run_report.json: Is a directory\n");
}

// [SECTION] a full disk and a kill part-way

// The names of the folder that hold ".tmp.", space separated.
std::string temp_files(void) {
  std::string found;
  for (const std::string &name : files_starting(""))
    if (name.find(".tmp.") != std::string::npos) found += name + " ";
  return found;
}

// A report that does not fit leaves the previous one whole and says the write failed;
// a crash's report that did not fit keeps no copy (it would be the previous run's).
TEST_F(CrashReportTest, AFullDiskKeepsThePreviousReportAndSaysTheWriteFailed) {
  ASSERT_TRUE(write_report("atexit").ok);
  const std::string before = read("last_run_report.json");
  for (const char *reason : {"atexit", "signal"}) {
    SCOPED_TRACE(reason);
    testing::internal::CaptureStderr();
    {
      TestFileSizeLimit full(4096);
      post_mortem_write(reason, nullptr);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[post_mortem] cannot write last_run_report.json: File too large\n");
    EXPECT_EQ(read("last_run_report.json"), before) << "the previous report, whole";
    EXPECT_TRUE(files_starting("crash_report_").empty());
    EXPECT_EQ(temp_files(), "");
  }
}

void limit_after_the_report(AtomicStep step, const char *path) {
  static rlimit lim;
  if (step != ATOMIC_STEP_DIR_SYNCED || strcmp(path, "last_run_report.json") != 0) return;
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &lim);
}

// The report fits but its copy does not: the copy is said not written, never preserved.
TEST_F(CrashReportTest, ACopyThatDoesNotFitIsNotAnnouncedAsPreserved) {
  {
    const TestFileSizeLimit keep(RLIM_INFINITY); /* restores the limit the hook lowers */
    g_atomic_file_ops.step = limit_after_the_report;
    testing::internal::CaptureStderr();
    post_mortem_write("signal", nullptr);
    err_ = testing::internal::GetCapturedStderr();
    g_atomic_file_ops = k_atomic_file_ops_real;
  }
  // Read back once the limit is restored: the reader's own output may be larger than it.
  const FlatReport r = read_report("last_run_report.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("signal"));
  EXPECT_TRUE(files_starting("crash_report_").empty());
  EXPECT_EQ(err_.find("crash report preserved"), std::string::npos) << err_;
  EXPECT_EQ(err_.rfind("[post_mortem] cannot write ./crash_report_", 0), 0u) << err_;
  EXPECT_NE(err_.find(".json: File too large\n"), std::string::npos) << err_;
  EXPECT_EQ(temp_files(), "");
}

// The file to kill in: the report by its name, or a copy by the start of its name (its
// stamp is the second the copy is named in, which a loaded machine may take past the
// second the test started in).
const char *s_kill_report_path;
AtomicStep s_kill_report_step;
void kill_report_after(AtomicStep step, const char *path) {
  if (step == s_kill_report_step && strncmp(path, s_kill_report_path, strlen(s_kill_report_path)) == 0)
    raise(SIGKILL);
}

// Killed after any step of the report or of its copy: the path holds the previous report
// or the new one, whole, and a copy is whole or absent; the start's clean-up removes the
// report's temporary file that the dead process left.
TEST_F(CrashReportTest, AKillAtAnyStepLeavesAWholeReport) {
  ASSERT_TRUE(write_report("atexit").ok);
  const std::string before = read("last_run_report.json");
  for (const char *file : {"last_run_report.json", "copy"}) {
    for (int step = ATOMIC_STEP_CREATED; step < ATOMIC_STEP_COUNT; step++) {
      if (step == ATOMIC_STEP_BAK_LINKED || step == ATOMIC_STEP_BAK_KEPT) continue; /* no .bak kept */
      SCOPED_TRACE(std::string(file) + ", step " + std::to_string(step));
      (void)!test_system("rm -f crash_report_*.json");
      ASSERT_EQ(test_file_write("last_run_report.json", before), true);
      fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        s_kill_report_path = strcmp(file, "copy") == 0 ? "./crash_report_" : "last_run_report.json";
        s_kill_report_step = (AtomicStep)step;
        g_atomic_file_ops.step = kill_report_after;
        (void)!freopen("/dev/null", "w", stderr);
        post_mortem_write("signal", nullptr);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      const bool published = strcmp(file, "copy") == 0 || step >= ATOMIC_STEP_PUBLISHED;
      const std::string after = read("last_run_report.json");
      EXPECT_EQ(after == before, !published);
      if (published) { /* the new report, whole: read once in full, else by its two ends */
        EXPECT_EQ(after.rfind("{\n  \"reason\": \"signal\",", 0), 0u);
        EXPECT_TRUE(after.ends_with("\n  ]\n}\n"));
        if (step == ATOMIC_STEP_PUBLISHED && strcmp(file, "copy") != 0) {
          const FlatReport r = read_report("last_run_report.json");
          EXPECT_TRUE(r.ok) << r.error;
        }
      }
      // A copy is the whole report, or not there under its name.
      for (const std::string &c : files_starting("crash_report_")) {
        if (c.ends_with(".json")) {
          EXPECT_EQ(read(c), after) << c;
        }
      }
      if (strcmp(file, "copy") != 0) { /* the report's temporary file goes at the next start */
        testing::internal::CaptureStderr();
        host_remove_stale_temp_files(nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(temp_files(), "");
      }
    }
  }
}

// [SECTION] the fault section

struct FaultCase {
  const char *what;
  int sig;
  int si_code;
  long long err; /* page-fault error bits */
  std::string want;
};

TEST_F(CrashReportTest, FaultSectionNamesTheWindowsCodeAndTheAccess) {
  const std::string head = "  \"seh\": {\n    \"code\": ";
  const std::string tail = ",\n    \"address\": 4198400,\n    \"last_recomp_func\": \"(none)\"";
  const FaultCase cases[] = {
      {"write", SIGSEGV, SEGV_MAPERR, 6,
       head + "3221225477" + tail + ",\n    \"access\": \"write\",\n    \"fault_addr\": 4660\n  },\n"},
      {"read", SIGSEGV, SEGV_ACCERR, 4,
       head + "3221225477" + tail + ",\n    \"access\": \"read\",\n    \"fault_addr\": 4660\n  },\n"},
      {"fetch", SIGSEGV, SEGV_ACCERR, 0x15,
       head + "3221225477" + tail + ",\n    \"access\": \"execute\",\n    \"fault_addr\": 4660\n  },\n"},
      {"bus error", SIGBUS, BUS_ADRERR, 0,
       head + "3221225477" + tail + ",\n    \"access\": \"read\",\n    \"fault_addr\": 4660\n  },\n"},
      {"sent by kill: no access", SIGSEGV, SI_USER, 6, head + "3221225477" + tail + "\n  },\n"},
      {"illegal instruction", SIGILL, ILL_ILLOPN, 0, head + "3221225501" + tail + "\n  },\n"},
      {"divide by zero", SIGFPE, FPE_INTDIV, 0, head + "3221225620" + tail + "\n  },\n"},
  };
  for (const FaultCase &c : cases) {
    siginfo_t si;
    memset(&si, 0, sizeof si);
    si.si_signo = c.sig;
    si.si_code = c.si_code;
    si.si_addr = (void *)(uintptr_t)0x1234;
    ucontext_t uc;
    memset(&uc, 0, sizeof uc);
    uc.uc_mcontext.gregs[REG_RIP] = 0x401000;
    uc.uc_mcontext.gregs[REG_ERR] = c.err;
    const HostExceptionPointers ex = {c.sig, &si, &uc};
    EXPECT_EQ(written([&](SafeOut *f) { host_report_write_exception(f, &ex); }), c.want) << c.what;
  }
  EXPECT_EQ(written([](SafeOut *f) { host_report_write_exception(f, nullptr); }), "  \"seh\": null,\n");
}

TEST_F(CrashReportTest, CrashReportKeepsACopyAndNamesTheFault) {
  siginfo_t si;
  memset(&si, 0, sizeof si);
  si.si_code = SEGV_MAPERR;
  ucontext_t uc;
  memset(&uc, 0, sizeof uc);
  uc.uc_mcontext.gregs[REG_ERR] = 6;
  recomp_call_push("interp@$008000");
  const HostExceptionPointers ex = {SIGSEGV, &si, &uc};
  const FlatReport r = write_report("seh", &ex);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.at("reason"), json_str("seh"));
  EXPECT_EQ(r.at("seh.access"), json_str("write"));
  EXPECT_EQ(r.at("seh.fault_addr"), "0");
  EXPECT_EQ(r.at("seh.last_recomp_func"), json_str("interp@$008000"));
  EXPECT_EQ(r.at("breadcrumbs.events.0.msg").rfind("\"core dump requested (core_pattern: ", 0), 0u);
  ASSERT_EQ(files_starting("crash_report_").size(), 1u);
  EXPECT_EQ(read(files_starting("crash_report_")[0]), read("last_run_report.json"));
}

// [SECTION] the machine's sections against a golden

// Fixed registers, work-RAM bytes and frame; the sections of the machine as written.
std::string machine_sections(void) {
  g_cpu.A = 0x1234;
  g_cpu.X = 0x00FF;
  g_cpu.Y = 0xBEEF;
  g_cpu.S = 0x01F3;
  g_cpu.D = 0x0300;
  g_cpu.DB = 0x7E;
  g_cpu.PB = 0xC0;
  cpu_state_unpack_p(&g_cpu, 0xA5); /* N, m, I, C */
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 0;
  g_cpu.master_cycles = 123456789012ull;
  g_frame_counter = 4660;
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) g_ram[i] = (u8)(i * 7 + (i >> 8));
  return written([](SafeOut *f) {
    host_report_write_status(f);
    host_report_write_cpu_wram(f);
    host_report_write_recomp_stack(f);
  });
}

TEST_F(CrashReportTest, MachineSectionsMatchTheGoldens) {
  recomp_call_push("game_main");
  recomp_call_push("interp@$00A000");
  recomp_call_push("sprite_\"draw\"");
  EXPECT_EQ(machine_sections(), host_fixture("crash_sections_three.golden"));
  recomp_calls_reset();
  char name[16];
  static char names[65][16];
  for (int i = 0; i < 65; i++) {
    snprintf(name, sizeof name, "fn_%02d", i);
    memcpy(names[i], name, sizeof name);
    recomp_call_push(names[i]);
  }
  EXPECT_EQ(machine_sections(), host_fixture("crash_sections_full.golden"));
  recomp_calls_reset();
}

// [SECTION] threads

// A thread that blocks the request's signal (as a graphics driver's threads do) is not
// waited for: its entry says so, with no registers and no frames.
TEST_F(CrashReportTest, OtherThreadsAnswerWithTheirStacksAndADeafOneIsSaidAtOnce) {
  report_threads_install();
  std::atomic<int> ready{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), "crash-worker");
    ready++;
    while (!stop) usleep(1000);
  });
  std::thread deaf([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "crash-deaf");
    ready++;
    while (!stop) usleep(1000);
  });
  while (ready < 2) usleep(1000);
  write("threads.json", "{\n" + written([](SafeOut *f) { host_report_write_threads(f, nullptr); }) + "}\n");
  stop = true;
  worker.join();
  deaf.join();
  const FlatReport r = read_report("threads.json");
  ASSERT_TRUE(r.ok) << r.error;
  const int w = r.thread_named("crash-worker");
  ASSERT_GE(w, 0);
  EXPECT_GT(r.count("threads." + std::to_string(w) + ".frames"), 0);
  EXPECT_NE(r.at("threads." + std::to_string(w) + ".rsp"), "0");
  EXPECT_EQ(r.at("threads." + std::to_string(w) + ".unanswered"), "<absent>");
  const int d = r.thread_named("crash-deaf");
  ASSERT_GE(d, 0);
  const std::string deaf_entry = "threads." + std::to_string(d);
  EXPECT_EQ(r.at(deaf_entry + ".unanswered"), json_str("blocks the signal"));
  EXPECT_EQ(r.at(deaf_entry + ".rip"), "0");
  EXPECT_EQ(r.count(deaf_entry + ".frames"), 0);
  bool self = false;
  for (int i = 0; i < r.count("threads"); i++)
    self |= r.at("threads." + std::to_string(i) + ".tid") == std::to_string(gettid());
  EXPECT_TRUE(self);
}

} // namespace
