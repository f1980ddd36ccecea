// Two-thread soak under ThreadSanitizer: the main thread steps the APU under the
// emulation lock (with slices and an armed back-pressure wait, as a frame does), the
// audio thread drains the ring through the callback's fill, slower than the producer. It
// must run clean (TSan halts on the first report), end (no deadlock), and the ring must
// stay full: the producer reaches the back-pressure mark and waits there.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/snes.h"
#include "host/audio.h"
#include "host/emu_lock.h"

static thread_local bool t_in_release;
static bool s_gave_up; /* main thread only: a wait lasted the give-up time */

// The core's guard around the back-pressure wait: at most once at a time per thread. A
// wait that lasts the give-up time is one the consumer did not end (it stood still, or a
// loaded machine kept it from running): the producer goes on past the mark after it.
static void release_hook(void) {
  if (t_in_release) return;
  t_in_release = true;
  const auto t = std::chrono::steady_clock::now();
  host_audio_backpressure();
  if (std::chrono::steady_clock::now() - t >= std::chrono::milliseconds(HOST_AUDIO_BACKPRESSURE_GIVE_UP_MS))
    s_gave_up = true;
  t_in_release = false;
}

int main(void) {
  SnesMachine *m = (SnesMachine *)calloc(1, sizeof *m);
  m->apu = apu_new();
  if (!m->apu) return 2;
  apu_reset(m->apu);
  g_machine = m;
  g_audio_channels = 2;
  g_audio_block_frames = 534;
  g_audio_block = (i16 *)calloc(534 * 2, sizeof(i16));
  g_audio_block_pos = g_audio_block_end = (u8 *)g_audio_block;
  host_emu_lock_set_release_hook(release_hook);

  std::atomic<bool> stop{false};
  std::atomic<u64> fills{0};
  std::atomic<long long> longest_gap_ms{0};
  std::thread audio([&] {
    // About 6,600 frames a second: slower than the instrumented producer, so the ring
    // fills up and the producer waits on it.
    static u8 buf[133 * 4];
    auto last = std::chrono::steady_clock::now();
    while (!stop.load()) {
      host_audio_fill(buf, (int)sizeof buf);
      fills++;
      const auto now = std::chrono::steady_clock::now();
      const long long gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (gap > longest_gap_ms.load()) longest_gap_ms.store(gap);
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const auto t0 = std::chrono::steady_clock::now();
  u32 max_fill = 0, full_seen = 0, steps = 0, give_ups = 0;
  // The bound on the fill is judged over the stretches with no give-up: each starts once
  // the ring is back under the mark after a give-up (the producer ran on past the mark by
  // design until then) and ends at the next one. The run goes on until such stretches have
  // lasted two seconds in all: a loaded machine, whose consumer often misses its turn for
  // the give-up time, breaks them off often, and no one of them need last that long.
  bool clean = false;
  u32 clean_max = 0;
  auto clean_since = t0;
  std::chrono::nanoseconds clean_before{0}; /* the stretches that ended */
  auto clean_for = [&] {
    return clean_before + (clean ? std::chrono::steady_clock::now() - clean_since : std::chrono::nanoseconds(0));
  };
  host_emu_lock_arm_backpressure(true);
  // Two seconds at least, then on until the consumer has run ten times, the producer has
  // met the mark and the fill has been watched for two seconds without a give-up in all,
  // which a loaded machine may delay (a generous deadline only ends a run in which that never
  // happens).
  auto enough = [&] {
    return fills.load() >= 10 && m->apu->dsp->ring_read != 0 && full_seen != 0 &&
           clean_for() >= std::chrono::milliseconds(2000);
  };
  for (;;) {
    const auto ran = std::chrono::steady_clock::now() - t0;
    if (ran >= std::chrono::milliseconds(2000) && (enough() || ran >= std::chrono::seconds(120))) break;
    host_emu_lock_enter();
    host_emu_lock_enter(); /* a port access inside the frame's own hold */
    for (int s = 0; s < 4; s++) {
      apu_run_cycles(m->apu, 4272); /* 133.5 frames */
      u32 f = dsp_frames_available(m->apu->dsp);
      if (f > max_fill) max_fill = f;
      if (f >= HOST_AUDIO_BACKPRESSURE_FRAMES) full_seen++;
      if (s_gave_up) {
        s_gave_up = false;
        give_ups++;
        if (clean) clean_before += std::chrono::steady_clock::now() - clean_since;
        clean = false;
      }
      if (!clean && f < HOST_AUDIO_BACKPRESSURE_FRAMES) {
        clean = true;
        clean_since = std::chrono::steady_clock::now();
      }
      if (clean && f > clean_max) clean_max = f;
      host_emu_lock_yield(); /* the slice: the consumer's turn, and the wait while full */
    }
    host_emu_lock_leave();
    host_emu_lock_leave(); /* the last leave: the back-pressure wait */
    steps++;
  }
  host_emu_lock_arm_backpressure(false);
  stop = true;
  audio.join();
  const u32 consumed = m->apu->dsp->ring_read;
  const double clean_ms = std::chrono::duration<double, std::milli>(clean_for()).count();
  printf("soak: %u steps, %llu fills, %u frames consumed, fill at most %u, over the mark %u times, "
         "longest gap between fills %lld ms, %u give-ups, fill at most %u over %.0f ms without one\n",
         steps, (unsigned long long)fills.load(), consumed, max_fill, full_seen, longest_gap_ms.load(), give_ups,
         clean_max, clean_ms);
  if (fills.load() < 10 || consumed == 0) return 1;
  // Full: the producer reached the mark and waited there.
  if (full_seen == 0) return 1;
  // Never running the ring over while the consumer kept moving: watched for two seconds
  // without a give-up in all (a consumer kept from running for the give-up time lets the
  // producer go on by design).
  if (clean_ms < 2000) {
    printf("soak: waited for two seconds without a give-up in all, saw %.0f ms by the end of the run\n", clean_ms);
    return 1;
  }
  if (clean_max > HOST_AUDIO_BACKPRESSURE_FRAMES + 134) return 1;
  return 0;
}
