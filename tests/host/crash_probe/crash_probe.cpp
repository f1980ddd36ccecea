// A small program with the crash handlers installed, for the tests of the paths the
// executable cannot be made to take: run as `morvek_crash_probe MODE` in a folder of the
// test's, it writes its report there and ends as the mode makes it.
//   exit          a normal end (the exit report)
//   abort         abort()
//   segv          a write to address 0
//   recurse       unbounded recursion (a stack overflow)
//   threads       a fault while a named thread sleeps and another blocks every signal
//   log-held      a fault inside the host log, which holds its lock
//   second-fault  a fault whose report faults again (a bad function name)
//   hang          a fault while another thread holds the loader's lock, which the
//                 report's module list needs
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include "host/crash_report.h"
#include "host/host_log.h"
#include "runtime/recomp_calls.h"

static std::atomic<int> s_ready;
static volatile int s_stop;

__attribute__((noinline, no_sanitize("address", "undefined"))) static void fault(void) {
  static int *volatile target = nullptr;
  *target = 1;
}

__attribute__((noinline)) static int recurse(int depth) {
  volatile char pad[256];
  pad[0] = (char)depth;
  if (s_stop) return 0;
  return recurse(depth + 1) + pad[0];
}

static void *sleeper(void *) {
  pthread_setname_np(pthread_self(), "probe-worker");
  s_ready++;
  for (;;) pause();
}

static void *deaf(void *) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  pthread_setname_np(pthread_self(), "probe-deaf");
  s_ready++;
  for (;;) pause();
}

static int hold_loader_lock(struct dl_phdr_info *, size_t, void *) {
  s_ready++;
  for (;;) pause();
}

static void *loader_holder(void *) {
  dl_iterate_phdr(hold_loader_lock, nullptr);
  return nullptr;
}

static void start_threads(void *(*const *fns)(void *), int n) {
  for (int i = 0; i < n; i++) {
    pthread_t t;
    pthread_create(&t, nullptr, fns[i], nullptr);
  }
  while (s_ready.load() < n) usleep(1000);
}

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  host_crash_handlers_install();
  host_log("crash probe: %s", mode);
  if (strcmp(mode, "exit") == 0) return 0;
  if (strcmp(mode, "abort") == 0) abort();
  if (strcmp(mode, "recurse") == 0) return recurse(1);
  if (strcmp(mode, "threads") == 0) {
    void *(*const fns[])(void *) = {sleeper, deaf};
    start_threads(fns, 2);
  } else if (strcmp(mode, "log-held") == 0) {
    host_log_each_breadcrumb([](const HostBreadcrumb *, void *) { fault(); }, nullptr);
  } else if (strcmp(mode, "second-fault") == 0) {
    g_recomp_current_func = (const char *)(uintptr_t)8;
  } else if (strcmp(mode, "hang") == 0) {
    void *(*const fns[])(void *) = {loader_holder};
    start_threads(fns, 1);
  } else if (strcmp(mode, "segv") != 0) {
    fprintf(stderr, "crash probe: unknown mode %s\n", mode);
    return 2;
  }
  fault();
  return 0;
}
