// The crash handlers, the post-mortem report's writer and its copy, and the crash drill
// (see crash_report.h). The sections themselves are in crash_report_sections.cpp.
//
// A crash runs on whatever state the fault left, so everything here makes only
// signal-safe calls: text is formatted by SafeOut into fixed buffers and written with
// write(2) (standard error included, past its stdio buffer), the host log is only tried
// for a bounded time, a second fault ends the process at once and an alarm ends a report
// that cannot finish (a lock held by the code that died, the loader's included).
//
// [SECTION] standard error in a crash
// [SECTION] the crash's own lock, the second fault and the alarm
// [SECTION] the report writer and its copy
// [SECTION] the handlers
// [SECTION] the drill
// [SECTION] install
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "host/crash_report_internal.h"
#include "host/host_log.h"
#include "platform/atomic_file.h"
#include "platform/env_switch.h"
#include "runtime/recomp_calls.h"
#include "runtime/tier2.h"

static const char k_report_path[] = "last_run_report.json";

// [SECTION] standard error in a crash

void crash_print(const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  size_t n = safe_vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n >= sizeof buf) n = sizeof buf - 1;
  safe_write_all(2, buf, n);
}

void host_dump_cpu_state(void) {
  safe_fd_printf(2, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", g_cpu.A,
                 g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m, g_cpu.x, g_cpu.e);
}

static const char *crash_func_name(void) { return g_recomp_current_func ? g_recomp_current_func : "(unknown)"; }

// The crash lines: the banner, the fault's detail, the emulated CPU and the
// recompiled-call stack.
static void print_crash_lines(const char *banner, const char *detail) {
  safe_write_all(2, banner, strlen(banner));
  if (detail) safe_write_all(2, detail, strlen(detail));
  host_dump_cpu_state();
  recomp_print_call_stack();
}

// [SECTION] the crash's own lock, the second fault and the alarm

// The thread handling a crash (0: none) and its signal; the thread writing a report.
// Owner: this file.
static std::atomic<int> s_crash_tid;
static volatile sig_atomic_t s_crash_sig;
static std::atomic<int> s_report_tid;

// The replace in progress (the report's or its copy's) and its names: one at a time,
// under the report's lock. A report ended by the alarm or by a second fault removes its
// temporary file, so the last whole report stays the only one. Owner: this file.
static AtomicFile s_replace = {nullptr, -1, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0};
static char s_replace_names[ATOMIC_NAMES_SIZE];
static char s_copy_path[64]; /* the report's copy, "./crash_report_%s.json" */

static void discard_report_temp(void) {
  if (s_replace.fd >= 0 && s_replace.tmp) unlink(s_replace.tmp);
}

// Ends the process by sig with its default action (a core where the system allows one).
[[noreturn]] static void die_by(int sig) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);
}

[[noreturn]] static void end_crash(int sig) {
  if (sig == SIGABRT) _exit(SIGABRT + 128); /* status 134, as the abort handler ends */
  die_by(sig);
}

static void alarm_handler(int) {
  discard_report_temp();
  safe_fd_printf(2, "\n*** the crash report did not finish within %d s: ending the process ***\n",
                 (int)HOST_REPORT_DEADLINE_S);
  end_crash(s_crash_sig ? (int)s_crash_sig : SIGABRT);
}

// Entry of a crash handler. A fault of the thread already handling a crash (or writing
// a report) ends the process at once; a crash of another thread meanwhile waits, since
// the first one ends the process (the alarm ends it when the first cannot finish).
static void crash_enter(int sig) {
  const int me = gettid();
  int expected = 0;
  if (!s_crash_tid.compare_exchange_strong(expected, me)) {
    if (expected == me) {
      discard_report_temp();
      safe_fd_printf(2, "\n*** second fault (signal %d) while the crash was reported: ending at once ***\n", sig);
      die_by(sig);
    }
    for (;;) pause();
  }
  s_crash_sig = sig;
  if (s_report_tid.load() == me) { /* a fault inside the exit report */
    discard_report_temp();
    safe_fd_printf(2, "\n*** fault (signal %d) while the report was written: ending at once ***\n", sig);
    die_by(sig);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = alarm_handler;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(HOST_REPORT_DEADLINE_S);
}

// [SECTION] the report writer and its copy

// The report is formatted into one fixed buffer, written out to the report's descriptor
// as it fills. Owner: this file, under the report's lock.
static char s_report_buf[16384];

void host_request_core_dump(const HostExceptionPointers *) {
  char pattern[256];
  size_t n = 0;
  const int fd = open("/proc/sys/kernel/core_pattern", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t r = read(fd, pattern, sizeof pattern - 1);
    n = r > 0 ? (size_t)r : 0;
    close(fd);
  }
  while (n && (pattern[n - 1] == '\n' || pattern[n - 1] == '\r')) n--;
  pattern[n] = 0;
  host_log_within(HOST_REPORT_LOCK_WAIT_MS, "core dump requested (core_pattern: %s)", n ? pattern : "?");
}

const char *host_report_preserve(const char *path) {
  static char chunk[4096]; /* under the report's lock */
  char stamp[32];
  if (!report_utc_now(false, stamp, sizeof stamp)) safe_format(stamp, sizeof stamp, "unknown");
  if (safe_format(s_copy_path, sizeof s_copy_path, "%s/crash_report_%s.json", ".", stamp) >= sizeof s_copy_path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  const int out =
      snes_file_atomic_open_fd(&s_replace, s_copy_path, ATOMIC_NO_BAK, s_replace_names, sizeof s_replace_names);
  if (out < 0) {
    close(in);
    errno = s_replace.error;
    return nullptr;
  }
  bool ok = true;
  int err = 0;
  for (;;) {
    const ssize_t r = read(in, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      err = errno;
    }
    if (r <= 0) break;
    if (!safe_write_all(out, chunk, (size_t)r)) {
      ok = false;
      err = errno;
      break;
    }
  }
  close(in);
  if (!snes_file_atomic_end_fd(&s_replace, ok ? 1 : 0)) {
    errno = ok ? s_replace.error : err;
    return nullptr;
  }
  return s_copy_path;
}

// The report's own lock: one report at a time, whichever thread asks.
static void report_lock(void) {
  const int me = gettid();
  for (;;) {
    int expected = 0;
    if (s_report_tid.compare_exchange_strong(expected, me)) return;
    poll(nullptr, 0, 1);
  }
}

static void report_unlock(void) { s_report_tid.store(0); }

static void write_layout(SafeOut *f, const char *reason, const HostExceptionPointers *ex) {
  char when[32];
  if (!report_utc_now(true, when, sizeof when)) safe_format(when, sizeof when, "?");
  safe_out_puts(f, "{\n  \"reason\": \"");
  report_put_escaped(f, reason, REPORT_LIMIT_REASON);
  safe_out_printf(f, "\",\n  \"timestamp\": \"%s\",\n", when);
  host_report_write_host_sections(f);
  host_report_write_exception(f, ex);
  host_report_write_status(f);
  host_report_write_cpu_wram(f);
  host_report_write_recomp_stack(f);
  recomp_report_stack_balance(f);
  recomp_report_unresolved_abandons(f);
  recomp_report_dispatch_log(f);
  recomp_report_disabled_sections(f);
  tier2_report_execution_share(f);
  safe_out_puts(f, "  \"trace_recent\": {\"disabled\": true},\n");
  safe_out_puts(f, "  \"dbpb_recent\": {\"disabled\": true},\n");
  safe_out_puts(f, "  \"scoped_tripwire\": {\"disabled\": true},\n");
  safe_out_puts(f, "  \"px_tripwire\": {\"disabled\": true},\n");
  host_report_write_threads(f, ex);
  safe_out_puts(f, "}\n");
}

// Says that the report (or its copy) at path is not in place, and why: the replace's
// refusal of what is there (a FIFO, a device), else the error's text.
static void say_not_written(const char *path, int error) {
  // strerrordesc_np: the error's text from the C library's table, without the locale.
  const char *why = error ? strerrordesc_np(error) : nullptr;
  if (s_replace.failed == ATOMIC_FAIL_NOT_REGULAR) why = snes_file_atomic_reason(&s_replace);
  crash_print("[post_mortem] cannot write %s: %s\n", path, why ? why : "unknown error");
}

void post_mortem_write(const char *reason, const HostExceptionPointers *ex) {
  if (!reason) reason = "unknown";
  report_lock();
  const bool crash = strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0;
  // Only a fault ends by its signal, and so by the kernel's core; the abort handler ends
  // by _exit.
  if (crash && ex) host_request_core_dump(ex);
  // The report is written beside the old one and takes its name only when whole, so a
  // full disk or a kill part-way leaves the previous report as it was.
  const int fd =
      snes_file_atomic_open_fd(&s_replace, k_report_path, ATOMIC_NO_BAK, s_replace_names, sizeof s_replace_names);
  if (fd < 0) {
    say_not_written(k_report_path, s_replace.error);
    report_unlock();
    return;
  }
  SafeOut out;
  safe_out_init(&out, fd, s_report_buf, sizeof s_report_buf);
  write_layout(&out, reason, ex);
  const bool written = safe_out_flush(&out);
  if (!snes_file_atomic_end_fd(&s_replace, written ? 1 : 0)) {
    say_not_written(k_report_path, written ? s_replace.error : out.error);
    report_unlock(); /* no copy: the file at the path is the previous run's */
    return;
  }
  if (crash || host_log_has_fatal()) {
    const char *copy = host_report_preserve(k_report_path);
    if (copy) crash_print("[post_mortem] crash report preserved: %s\n", copy);
    else say_not_written(s_copy_path, errno);
  }
  report_unlock();
}

// [SECTION] the handlers

void host_atexit_report(void) { post_mortem_write("atexit", nullptr); }

void host_on_signal(int sig) {
  crash_enter(sig);
  char banner[384];
  safe_format(banner, sizeof banner, "\n*** CRASH (signal %d) in recomp func: %s ***\n", sig, crash_func_name());
  print_crash_lines(banner, nullptr);
  post_mortem_write("signal", nullptr);
  _exit(sig + 128);
}

int host_seh_filter(const HostExceptionPointers *ex) {
  char banner[384], detail[128];
  safe_format(banner, sizeof banner, "\n*** SEH CRASH code=0x%08lX at %016llX, last recomp func: %s ***\n",
              report_exception_code(ex->sig), report_exception_address(ex), crash_func_name());
  const char *access = report_access_kind(ex);
  if (access)
    safe_format(detail, sizeof detail, "    access violation: %s at 0x%016llX\n", access,
                (unsigned long long)(uintptr_t)ex->info->si_addr);
  print_crash_lines(banner, access ? detail : nullptr);
  post_mortem_write("seh", ex);
  return 1; /* the process ends by the fault */
}

static void fault_handler(int sig, siginfo_t *info, void *context) {
  crash_enter(sig);
  const HostExceptionPointers ex = {sig, info, context};
  host_seh_filter(&ex);
  die_by(sig);
}

// [SECTION] the drill

// A write to address 0, which the fault handler reports as an access violation. The
// sanitizers would report it themselves first.
__attribute__((noinline, no_sanitize("address", "undefined"))) static void crash_test_fault(void) {
  static int *volatile target = nullptr;
  *target = 1;
}

void host_crash_test_tick(u32 simulated_frames) {
  static EnvSwitch s_mode = ENV_SWITCH("MORVEK_CRASH_TEST");
  static u32 s_last_frames, s_counted; /* owner: this function, main thread */
  static bool s_fired;
  if (s_fired || !env_switch_set(&s_mode)) return;
  if (simulated_frames == s_last_frames) return; /* a pass that only waited */
  s_last_frames = simulated_frames;
  if (++s_counted < 120) return;
  s_fired = true;
  const char *mode = env_switch_value(&s_mode);
  host_log("MORVEK_CRASH_TEST firing (mode=%s)", mode);
  if (strcmp(mode, "die") == 0) host_fatal_error("MORVEK_CRASH_TEST=die drill");
  crash_test_fault();
}

// [SECTION] install

// The alternate stack of the fault handler, so that a stack overflow is reported.
// Owner: this file (the installing thread's).
alignas(16) static char s_alt_stack[256 * 1024];

void host_crash_handlers_install(void) {
  static bool installed; /* once a process: atexit must not register twice */
  if (installed) return;
  installed = true;
  report_prepare_facts();
  // Loads the unwinder and binds dladdr now, so the handlers never load a library.
  void *pcs[4];
  Dl_info info;
  const int n = backtrace(pcs, 4);
  if (n > 0) dladdr(pcs[0], &info);

  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = s_alt_stack;
  ss.ss_size = sizeof s_alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside the handler enters it again and ends the process at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sa.sa_sigaction = fault_handler;
  const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
  for (int sig : faults) sigaction(sig, &sa, nullptr);
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;
  sa.sa_handler = host_on_signal;
  sigaction(SIGABRT, &sa, nullptr);
  report_threads_install();
  atexit(host_atexit_report);
}
