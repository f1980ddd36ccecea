// Emulation lock (recursive, per-thread depth). The host log is host/host_log.cpp.
#include "host/emu_lock.h"

#include <mutex>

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
