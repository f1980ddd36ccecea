// The frame pacer's arithmetic.
#include "host/pacer.h"

#include <cmath>

// Simulation and presentation run on separate deadlines in one record: the queries only read it,
// and each advance call moves its own deadline. pacer_reset comes first, since both advances
// divide by its rates.
static const f64 k_default_sim_hz = 60.098811862;

void pacer_reset(FramePacer *p, f64 now, f64 sim_hz, f64 display_hz) {
  p->sim_hz = std::isfinite(sim_hz) && sim_hz > 0 ? sim_hz : k_default_sim_hz;
  p->display_hz = std::isfinite(display_hz) && display_hz > 0 ? display_hz : 60.0;
  p->sim_deadline = now;
  p->present_deadline = now;
  p->sim_count = 0;
  p->present_count = 0;
  p->skipped_periods = 0;
}

bool pacer_sim_due(const FramePacer *p, f64 now) { return now >= p->sim_deadline; }
bool pacer_present_due(const FramePacer *p, f64 now) { return now >= p->present_deadline; }

f64 pacer_next_deadline(const FramePacer *p) {
  return p->sim_deadline < p->present_deadline ? p->sim_deadline : p->present_deadline;
}

f64 pacer_advance_sim(FramePacer *p, f64 now, bool tolerant, f64 guest_periods) {
  f64 next = p->sim_deadline + guest_periods / p->sim_hz;
  // Measured after the step: a new deadline 4 ms behind now stays and is caught up, one 6 ms
  // behind is dropped for a full period from now.
  if (!tolerant && next + k_pacer_late_limit < now) next = now + 1.0 / p->sim_hz;
  p->sim_deadline = next;
  p->sim_count++;
  return next;
}

f64 pacer_advance_present(FramePacer *p, f64 now) {
  const f64 period = 1.0 / p->display_hz;
  const f64 late = now - p->present_deadline;
  // At 60 Hz, 40 ms late is 2.4 periods: k is 2, and the deadline moves three periods, to 10 ms
  // after now.
  const u64 k = late > 0 ? (u64)std::floor(late / period) : 0;
  p->skipped_periods += k;
  p->present_count++;
  p->present_deadline += (f64)(k + 1) * period;
  return p->present_deadline;
}

f64 pacer_blend_alpha(const FramePacer *p, f64 now) {
  const f64 a = 1.0 - (p->sim_deadline - now) * p->sim_hz;
  return a < 0 ? 0 : a > 1 ? 1 : a;
}
