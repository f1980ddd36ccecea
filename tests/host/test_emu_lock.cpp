// The emulation lock: nesting per thread, fair handover between slices (a second thread
// waiting must get in before the holder continues), and the release hook that runs the
// back-pressure wait at a thread's last leave.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/emu_lock.h"

namespace {

int g_hook_calls;
void count_hook(void) { g_hook_calls++; }

struct LockHook : testing::Test {
  void SetUp() override {
    g_hook_calls = 0;
    host_emu_lock_set_release_hook(count_hook);
  }
  void TearDown() override {
    host_emu_lock_arm_backpressure(false);
    host_emu_lock_set_release_hook(nullptr);
    ASSERT_EQ(host_emu_lock_depth(), 0);
  }
};

// A second thread that queues for the lock and notes when it got in.
struct Waiter {
  std::atomic<int> inside{0};
  std::thread t;
  void start(void) {
    t = std::thread([this] {
      host_emu_lock_enter();
      inside = 1;
      host_emu_lock_leave();
    });
    while (host_emu_lock_waiters() == 0) std::this_thread::yield(); /* it is queued */
  }
};

TEST_F(LockHook, DepthCountsPerThreadAndAnUnbalancedLeaveIsIgnored) {
  host_emu_lock_leave();
  EXPECT_EQ(host_emu_lock_depth(), 0);
  host_emu_lock_enter();
  host_emu_lock_enter();
  EXPECT_EQ(host_emu_lock_depth(), 2);
  int other = -1;
  std::thread([&] { other = host_emu_lock_depth(); }).join();
  EXPECT_EQ(other, 0);
  host_emu_lock_leave();
  host_emu_lock_leave();
}

TEST_F(LockHook, YieldAtDepthTwoLetsAWaitingThreadInAndKeepsTheDepth) {
  host_emu_lock_enter();
  host_emu_lock_enter();
  Waiter w;
  w.start();
  EXPECT_EQ(w.inside, 0) << "held: the waiter cannot be in yet";
  host_emu_lock_yield();
  EXPECT_EQ(w.inside, 1) << "the waiter took the lock inside the slice";
  EXPECT_EQ(host_emu_lock_depth(), 2);
  host_emu_lock_leave();
  host_emu_lock_leave();
  w.t.join();
}

TEST_F(LockHook, LeaveAndReenterQueuesBehindAWaiter) {
  host_emu_lock_enter();
  Waiter w;
  w.start();
  host_emu_lock_leave();
  host_emu_lock_enter();
  EXPECT_EQ(w.inside, 1) << "first come, first served";
  host_emu_lock_leave();
  w.t.join();
}

TEST_F(LockHook, ReleaseHookRunsOnlyAtTheLastLeaveOfAnArmedThread) {
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_EQ(g_hook_calls, 0) << "not armed";
  host_emu_lock_arm_backpressure(true);
  host_emu_lock_enter();
  host_emu_lock_enter();
  host_emu_lock_leave();
  EXPECT_EQ(g_hook_calls, 0) << "still held";
  host_emu_lock_yield();
  EXPECT_EQ(g_hook_calls, 1) << "a slice drops the hold to zero";
  host_emu_lock_leave();
  EXPECT_EQ(g_hook_calls, 2);
  std::thread([] {
    host_emu_lock_enter();
    host_emu_lock_leave();
  }).join();
  EXPECT_EQ(g_hook_calls, 2) << "armed on this thread only";
}

TEST_F(LockHook, YieldWithoutTheLockDoesNothing) {
  host_emu_lock_arm_backpressure(true);
  host_emu_lock_yield();
  EXPECT_EQ(host_emu_lock_depth(), 0);
  EXPECT_EQ(g_hook_calls, 0);
}

}  // namespace
