// The crash handlers (see crash_report.h).
#include "host/crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/host_log.h"

void host_on_signal(int sig) {
  if (sig == SIGABRT) host_log_fatal("SIGABRT");
  fflush(stdout);
  fflush(stderr);
  signal(sig, SIG_DFL);
  raise(sig);
}

void host_atexit_report(void) {}

void host_crash_handlers_install(void) {
  static bool installed; /* once a process: atexit must not register twice */
  if (installed) return;
  installed = true;
  signal(SIGABRT, host_on_signal);
  atexit(host_atexit_report);
}
