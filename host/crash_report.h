// Crash and host reports. Every run ends by writing "last_run_report.json" in the working
// directory: at a normal exit (reason "atexit"), from the SIGABRT handler ("signal") or
// from the fault handler of SIGSEGV, SIGBUS, SIGILL and SIGFPE ("seh"). The report is one
// JSON object: the build, the machine, SDL, the loaded modules, the host log's breadcrumbs,
// the fault, the emulated CPU with a few work-RAM probes, the recompiled-call stack, the
// runtime's diagnostic sections and the stack of every thread. A crash, or a run that
// recorded a fatal message, keeps a time-stamped copy "crash_report_%s.json"; a fault ends
// the process by its signal, so the kernel writes its core dump where the system allows
// one. MORVEK_CRASH_TEST makes the host fail on purpose so that these paths run.
//
// The handlers are written for the state a crash leaves: only signal-safe calls (the text
// is formatted by SafeOut and written with write(2)), no allocation (what can be known
// early is prepared at install), locks only tried for a bounded time, an alarm that ends a
// report that cannot finish, and a second fault that ends the process at once.
#pragma once
#include <csignal>

#include "platform/safe_out.h"
#include "platform/types.h"

// What the fault handler knows of a fault (the "exception pointers" of the report): the
// signal with its siginfo and the interrupted thread's context (a ucontext_t).
struct HostExceptionPointers {
  int sig;
  const siginfo_t *info;
  const void *context; /* const ucontext_t * */
};

enum {
  HOST_REPORT_THREAD_FRAMES = 24,  /* stack frames written per thread */
  HOST_REPORT_DEADLINE_S = 5,      /* a crash report still running after this ends the process */
  HOST_REPORT_LOCK_WAIT_MS = 250,  /* the longest wait for the host log's lock */
  HOST_REPORT_THREAD_WAIT_MS = 100,  /* the longest wait for another thread's registers */
  HOST_REPORT_THREADS_WAIT_MS = 300  /* the longest wait for all of them together */
};

// Installs the SIGABRT handler, the fault handler (on a 256 KiB alternate stack, so a
// stack overflow is reported), the handler that answers the report's request for a
// thread's registers, and host_atexit_report; prepares the host facts. Once a process.
void host_crash_handlers_install(void);

// The SIGABRT handler: the crash lines on standard error, the report ("signal"), then the
// process ends at once with status sig + 128 (134), running no atexit handler.
void host_on_signal(int sig);
// The fault handler's report: the crash lines on standard error, then the report ("seh").
// Returns 1 (the handler then ends the process by the signal, with the default action).
int host_seh_filter(const HostExceptionPointers *ex);
// Registered with atexit: post_mortem_write("atexit", none).
void host_atexit_report(void);

// Writes the report (ex null: none), under the report's own lock, through the atomic
// replace's signal-safe form: the new report takes the name only when it is whole, so a
// failed write leaves the previous one as it was. A crash ("seh" or "signal") first asks
// for the kernel's core dump; a crash or a recorded fatal message keeps a copy
// (host_report_preserve), said as "[post_mortem] crash report preserved: %s" once the
// copy is whole in place. A report or copy that is not written whole (a full disk, a
// folder in its place) is said as "[post_mortem] cannot write %s: %s" on standard error,
// and a report not written keeps no copy.
void post_mortem_write(const char *reason, const HostExceptionPointers *ex);
// "  CpuState: A=%04X ..." from g_cpu on standard error.
void host_dump_cpu_state(void);
// The fault's core dump: on Linux the kernel writes it when the raised signal ends the
// process (the core-size limit and core_pattern stay the player's and the system's
// choice); this logs "core dump requested (core_pattern: %s)".
void host_request_core_dump(const HostExceptionPointers *ex);
// Copies the report at path to "./crash_report_%s.json" (%s the UTC time "%Y%m%d_%H%M%S",
// "unknown" without one) through the atomic replace; the copy's path (a static buffer), or
// null with errno set when the report cannot be read or the copy is not whole in place.
const char *host_report_preserve(const char *path);
// The drill: called once per pass of the frame loop with the simulated-frame count. While
// MORVEK_CRASH_TEST is set (read once, as a plain MORVEK_ name) the passes that follow a
// new simulated frame are counted; the 120th logs "MORVEK_CRASH_TEST firing (mode=%s)",
// then "die" ends the run through the fatal-error path with "MORVEK_CRASH_TEST=die drill"
// and any other value writes to address 0, a fault left to the fault handler.
void host_crash_test_tick(u32 simulated_frames);

// [SECTION] the report's sections, each a run of complete key lines ending in ",\n"
// (the threads, last, without it).
void host_report_write_host_sections(SafeOut *f); /* build, os, sdl, modules, breadcrumbs, fatal */
void host_report_write_breadcrumbs(SafeOut *f);
void host_report_write_exception(SafeOut *f, const HostExceptionPointers *ex); /* "seh" */
void host_report_write_status(SafeOut *f);
void host_report_write_cpu_wram(SafeOut *f);
void host_report_write_recomp_stack(SafeOut *f);
// The threads of the process: the current one from ex's context (or its own when ex is
// null), each other one asked with a signal for its registers and its stack, waiting at
// most HOST_REPORT_THREAD_WAIT_MS for one and HOST_REPORT_THREADS_WAIT_MS for all. A
// thread that cannot answer (it blocks the signal, is stopped, or ended while the list
// was read) is not waited for: its entry says why at once ("unanswered"), as does one
// that did not answer in time.
void host_report_write_threads(SafeOut *f, const HostExceptionPointers *ex);
// At most max frames of pcs: "{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",...}" separated by ",".
void host_report_write_frames(SafeOut *f, void *const *pcs, int n, int max);
