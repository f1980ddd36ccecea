// Emulation lock: a ticket lock (first come, first served) with a per-thread nesting
// depth. Only a thread's outermost enter and leave touch the shared tickets, so nested
// use costs a thread-local increment and an uncontended one two atomic operations;
// waiters sleep on a condition variable. The host log is host/emu_lock/host_log.cpp. Both
// are declared in host/ (emu_lock.h, host_log.h) and build into morvek_emu_lock, the one
// library of the host that the units link.
#include "host/emu_lock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

static std::atomic<unsigned> g_next_ticket; /* owner: this file; next ticket to hand out */
static std::atomic<unsigned> g_serving;     /* the ticket that holds the lock */
// Waiters sleep on the condition; a waiter counts itself under the mutex before it checks
// its ticket, and a releaser reads the count after it moved the ticket (both sequentially
// consistent), so a wake-up is never lost and an uncontended leave takes no mutex.
static std::atomic<int> g_waiters;
static std::mutex g_wait_mutex;
static std::condition_variable g_wait_cv;
static std::atomic<HostEmuLockReleaseFn> g_release_hook;
static thread_local int t_depth;
static thread_local bool t_backpressure_armed;

static void lock_acquire(void) {
  const unsigned ticket = g_next_ticket.fetch_add(1);
  if (g_serving.load() == ticket) return;
  std::unique_lock<std::mutex> lk(g_wait_mutex);
  g_waiters.fetch_add(1);
  g_wait_cv.wait(lk, [ticket] { return g_serving.load() == ticket; });
  g_waiters.fetch_sub(1);
}

static void lock_release(void) {
  g_serving.fetch_add(1);
  if (g_waiters.load() > 0) {
    // Every waiter wakes and checks whether its ticket came up; there are at most two
    // threads in this program, so the herd is small.
    std::lock_guard<std::mutex> lk(g_wait_mutex);
    g_wait_cv.notify_all();
  }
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
