// Emulation lock (recursive, per-thread depth) and the host log.
#include "host/emu_lock.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

static std::recursive_mutex g_emu_lock; /* owner: this file */
static thread_local int t_emu_depth;

void host_emu_lock_enter(void) {
  g_emu_lock.lock();
  t_emu_depth++;
}

void host_emu_lock_leave(void) {
  if (t_emu_depth <= 0) return; /* unbalanced leave: ignore rather than unlock a mutex we do not hold */
  t_emu_depth--;
  g_emu_lock.unlock();
}

int host_emu_lock_depth(void) { return t_emu_depth; }

static u64 host_log_origin_ns(void) {
  static u64 origin = platform_monotonic_ns();
  return origin;
}

void host_log(const char *fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  u64 ms = (platform_monotonic_ns() - host_log_origin_ns()) / 1000000ull;
  fprintf(stderr, "[host +%u.%03us] %s\n", (unsigned)(ms / 1000), (unsigned)(ms % 1000), msg);
}
