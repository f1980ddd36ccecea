// Recompiled-call tracking and the post-mortem sections it writes.
#include "runtime/recomp_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/wlog.h"

i32 g_recomp_call_depth;
const char *g_recomp_current_func = "(none)";

// Unresolved-abandon sites for the report: nothing in the runtime records them yet, so
// the section reports them as they stand (zero and empty).
struct RecompAbandonSite {
  u32 site; /* 24-bit address */
  u64 hits;
  i32 first_frame, last_frame;
  u8 last_hrv;
};
enum { RECOMP_ABANDON_SITES = 64 };

struct RecompCalls {
  const char *names[RECOMP_CALL_STACK_MAX];
  // Pushes past the 64th that were not stored: the pops that match them come first
  // and leave the stored names alone.
  u32 dropped;
  i32 armed_depth; /* stack index of the function whose per-call record is open; -1 none */

  u64 abandon_hits, abandon_overflowed;
  i32 abandon_distinct;
  RecompAbandonSite abandon_sites[RECOMP_ABANDON_SITES];
};
static RecompCalls s_calls = {{}, 0, -1, 0, 0, 0, {}};

static EnvSwitch s_prefix = ENV_SWITCH("MORVEK_WLOG_FUNC_PREFIX");
static EnvSwitch s_cap_abort = ENV_SWITCH("MORVEK_STACK_CAP_ABORT");

static const char *percall_prefix(void) {
  const char *p = env_switch_value(&s_prefix);
  return p && p[0] ? p : "vram_payload_handler_M";
}

static void maybe_arm(const char *name, i32 index) {
  if (s_calls.armed_depth >= 0 || !wlog_can_arm() || !name) return;
  const char *prefix = percall_prefix();
  if (strncmp(name, prefix, strlen(prefix)) != 0) return;
  s_calls.armed_depth = index;
  wlog_call_begin(name);
}

void recomp_call_push(const char *name) {
  if (g_recomp_call_depth < RECOMP_CALL_STACK_MAX) {
    const i32 index = g_recomp_call_depth++;
    s_calls.names[index] = name;
    maybe_arm(name, index);
  } else {
    s_calls.dropped++;
    if (env_switch_present(&s_cap_abort)) {
      fflush(stderr); /* what was printed before, ahead of the lines written past it */
      safe_fd_printf(2, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", (int)g_recomp_call_depth);
      recomp_print_call_stack();
      abort();
    }
  }
  g_recomp_current_func = name;
}

void recomp_call_pop(void) {
  if (g_recomp_call_depth <= 0) {
    g_recomp_current_func = "(none)";
    return;
  }
  if (s_calls.dropped) {
    // The innermost function was one that did not fit: the 64th runs on.
    s_calls.dropped--;
    g_recomp_current_func = s_calls.names[g_recomp_call_depth - 1];
    return;
  }
  if (g_recomp_call_depth == s_calls.armed_depth + 1) {
    wlog_call_end();
    s_calls.armed_depth = -1;
  }
  g_recomp_call_depth--;
  g_recomp_current_func = g_recomp_call_depth ? s_calls.names[g_recomp_call_depth - 1] : "(none)";
}

void recomp_frame_begin(void) {
  g_recomp_call_depth = 0;
  s_calls.dropped = 0;
  // A record left open would take the next frame's writes and close at an unrelated exit.
  if (s_calls.armed_depth >= 0) {
    wlog_call_end();
    s_calls.armed_depth = -1;
  }
}

const char *recomp_call_stack_entry(i32 index) {
  if (index < 0 || index >= g_recomp_call_depth) return nullptr;
  return s_calls.names[index];
}

void recomp_print_call_stack(void) {
  char buf[1024];
  SafeOut o;
  safe_out_init(&o, 2, buf, sizeof buf);
  safe_out_printf(&o, "Recomp call stack (%d deep):\n", (int)g_recomp_call_depth);
  i32 n = g_recomp_call_depth < RECOMP_CALL_STACK_MAX ? g_recomp_call_depth : RECOMP_CALL_STACK_MAX;
  for (i32 k = 0; k < n; k++) {
    const char *name = s_calls.names[n - 1 - k];
    safe_out_printf(&o, "  [%d] %s\n", (int)k, name ? name : "(null)");
  }
  safe_out_flush(&o);
}

void recomp_calls_reset(void) {
  g_recomp_call_depth = 0;
  s_calls.dropped = 0;
  s_calls.armed_depth = -1;
  g_recomp_current_func = "(none)";
}

// [SECTION] Report sections

void recomp_report_unresolved_abandons(SafeOut *f) {
  safe_out_printf(f,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_hits\": %llu,\n    \"sites\": [",
          (unsigned long long)s_calls.abandon_hits, (int)s_calls.abandon_distinct,
          (unsigned long long)s_calls.abandon_overflowed);
  i32 n = s_calls.abandon_distinct;
  if (n < 0) n = 0;
  if (n > RECOMP_ABANDON_SITES) n = RECOMP_ABANDON_SITES;
  for (i32 k = 0; k < n; k++) {
    const RecompAbandonSite *s = &s_calls.abandon_sites[k];
    safe_out_printf(f,
            "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
            "\"last_hrv\": %u}",
            k ? "," : "", (unsigned)(s->site & 0xFFFFFF), (unsigned long long)s->hits, (int)s->first_frame,
            (int)s->last_frame, (unsigned)s->last_hrv);
  }
  safe_out_puts(f, "\n    ]\n  },\n");
}

void recomp_report_stack_balance(SafeOut *f) {
  safe_out_puts(f, "  \"stack_balance\": [],\n");
  safe_out_puts(f, "  \"stack_balance_disabled\": true,\n");
}

void recomp_report_dispatch_log(SafeOut *f) {
  safe_out_puts(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

void recomp_report_disabled_sections(SafeOut *f) {
  safe_out_puts(f, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
  safe_out_puts(f, "  \"wram_probes\": {\"disabled\":true},\n");
  safe_out_puts(f, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

// [SECTION] Post-mortem dump hook

