// The frame pacer: when the next simulated frame and the next presentation are due.
// Deadlines advance by the guest time a frame really covered; a frame that comes more
// than 5 ms late re-anchors the schedule instead of being caught up in a burst, and a
// late presentation skips whole display periods. Pure: every operation works only on
// the record and the times it is given (seconds).
#pragma once
#include "platform/types.h"

struct FramePacer {
  f64 sim_deadline;     /* the next simulated frame is due */
  f64 present_deadline; /* the next presentation is due */
  f64 sim_hz;
  f64 display_hz;
  u64 sim_count;       /* frames scheduled since the last reset */
  u64 present_count;   /* presentations scheduled since the last reset */
  u64 skipped_periods; /* whole display periods skipped by late presentations */
};

constexpr f64 k_pacer_late_limit = 0.005; /* seconds: a next deadline this far behind now re-anchors */

// A sim_hz that is not finite or not above 0 becomes 60.098811862, such a display_hz
// 60; both deadlines become now, the counters 0.
void pacer_reset(FramePacer *p, f64 now, f64 sim_hz, f64 display_hz);
bool pacer_sim_due(const FramePacer *p, f64 now);
bool pacer_present_due(const FramePacer *p, f64 now);
f64 pacer_next_deadline(const FramePacer *p);
// Moves the simulation deadline on by guest_periods / sim_hz; unless tolerant, a new
// deadline more than 5 ms before now becomes now + 1 / sim_hz. Returns the deadline.
f64 pacer_advance_sim(FramePacer *p, f64 now, bool tolerant, f64 guest_periods);
// Counts the whole display periods by which the presentation came late as skipped and
// moves the presentation deadline past them and one period on. Returns the deadline.
f64 pacer_advance_present(FramePacer *p, f64 now);
// How far the frame in progress is towards its deadline: 1 - (sim_deadline - now) x
// sim_hz, clamped to 0..1.
f64 pacer_blend_alpha(const FramePacer *p, f64 now);
