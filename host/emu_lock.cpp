// Emulation lock: a ticket lock (first come, first served) with a per-thread nesting
// depth. Only a thread's outermost enter and leave touch the shared tickets, so nested
// use costs a thread-local increment. Waiters sleep on the ticket word (a futex on
// Linux) instead of spinning. The host log is host/host_log.cpp.
#include "host/emu_lock.h"

#include <atomic>

static std::atomic<unsigned> g_next_ticket; /* owner: this file; next ticket to hand out */
static std::atomic<unsigned> g_serving;     /* the ticket that holds the lock */
static std::atomic<int> g_waiters;
static std::atomic<HostEmuLockReleaseFn> g_release_hook;
static thread_local int t_depth;
static thread_local bool t_backpressure_armed;

static void lock_acquire(void) {
  unsigned ticket = g_next_ticket.fetch_add(1, std::memory_order_relaxed);
  unsigned now = g_serving.load(std::memory_order_acquire);
  if (now == ticket) return;
  g_waiters.fetch_add(1, std::memory_order_relaxed);
  while (now != ticket) {
    g_serving.wait(now, std::memory_order_acquire);
    now = g_serving.load(std::memory_order_acquire);
  }
  g_waiters.fetch_sub(1, std::memory_order_relaxed);
}

static void lock_release(void) {
  g_serving.fetch_add(1, std::memory_order_release);
  // Every waiter wakes and checks whether its ticket came up; there are at most two
  // threads in this program, so the herd is small.
  if (g_waiters.load(std::memory_order_relaxed) > 0) g_serving.notify_all();
}

static void run_release_hook(void) {
  if (!t_backpressure_armed) return;
  HostEmuLockReleaseFn fn = g_release_hook.load(std::memory_order_acquire);
  if (fn) fn();
}

void host_emu_lock_enter(void) {
  if (t_depth++ == 0) lock_acquire();
}

void host_emu_lock_leave(void) {
  if (t_depth <= 0) return; /* unbalanced leave: ignore rather than free a lock we do not hold */
  if (--t_depth > 0) return;
  lock_release();
  run_release_hook();
}

int host_emu_lock_depth(void) { return t_depth; }

void host_emu_lock_yield(void) {
  int depth = t_depth;
  if (depth <= 0) return;
  t_depth = 0;
  lock_release();
  run_release_hook();
  // A new ticket queues behind every thread that was already waiting.
  lock_acquire();
  t_depth = depth;
}

int host_emu_lock_waiters(void) { return g_waiters.load(std::memory_order_relaxed); }

void host_emu_lock_arm_backpressure(bool on) { t_backpressure_armed = on; }
bool host_emu_lock_backpressure_armed(void) { return t_backpressure_armed; }
void host_emu_lock_set_release_hook(HostEmuLockReleaseFn fn) { g_release_hook.store(fn, std::memory_order_release); }
