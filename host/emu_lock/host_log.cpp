// The host log and its breadcrumb ring. One mutex guards the ring, the time base, the
// fatal record and the identity; printing happens after it is released, so two threads'
// lines never interleave within a line but may leave in another order than their stamps.
#include "host/host_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>

#include "platform/platform.h"
#include "platform/safe_out.h"
#include "platform/sdl_layer.h"

// All owned by this file.
static std::mutex s_log_lock;
static HostBreadcrumb s_ring[HOST_LOG_RING];
static u32 s_write_idx;
static u64 s_base_ms;
static bool s_base_set;
static char s_fatal_msg[512];
static std::atomic<bool> s_fatal_set; /* set after s_fatal_msg is written: read without the lock */
static char s_report_game[64] = "unknown";
static char s_report_version[64] = "dev";

// The lock within wait_ms (tried, then polled every millisecond): the crash report's way
// in, which must not hang on a lock held by a thread that died.
static bool lock_within(u32 wait_ms) {
  if (s_log_lock.try_lock()) return true;
  const u64 deadline = platform_monotonic_ns() + (u64)wait_ms * 1000000ull;
  while (platform_monotonic_ns() < deadline) {
    poll(nullptr, 0, 1);
    if (s_log_lock.try_lock()) return true;
  }
  return false;
}

// Stores the message in the ring; the caller holds the lock. Its stamp.
static u32 record_locked(const char *msg) {
  u64 now = platform_monotonic_ns() / 1000000ull;
  if (!s_base_set) {
    s_base_ms = now;
    s_base_set = true;
  }
  const u32 t = (u32)(now - s_base_ms);
  HostBreadcrumb *b = &s_ring[s_write_idx % HOST_LOG_RING];
  b->t_ms = t;
  memcpy(b->msg, msg, HOST_LOG_MSG_SIZE);
  s_write_idx++;
  return t;
}

static void print_line(u32 t, const char *msg) {
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, msg);
  fflush(stdout);
  fflush(stderr);
}

static void log_text(const char *text) {
  char msg[HOST_LOG_MSG_SIZE];
  snprintf(msg, sizeof msg, "%s", text);
  u32 t;
  {
    std::lock_guard<std::mutex> g(s_log_lock);
    t = record_locked(msg);
  }
  print_line(t, msg);
}

void host_log(const char *fmt, ...) {
  char msg[HOST_LOG_MSG_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  log_text(msg);
}

bool host_log_within(u32 wait_ms, const char *fmt, ...) {
  char msg[HOST_LOG_MSG_SIZE];
  va_list ap;
  va_start(ap, fmt);
  safe_vformat(msg, sizeof msg, fmt, ap);
  va_end(ap);
  const bool locked = lock_within(wait_ms);
  u32 t;
  if (locked) {
    t = record_locked(msg);
    s_log_lock.unlock();
  } else { /* the time base as it lies: set once, long before a crash */
    const u64 now = platform_monotonic_ns() / 1000000ull;
    t = s_base_set ? (u32)(now - s_base_ms) : 0;
  }
  // Straight to the descriptor: standard error's stdio lock may be held by the code that died.
  safe_fd_printf(2, "[host +%u.%03us] %s\n", t / 1000, t % 1000, msg);
  return locked;
}

void host_log_fatal(const char *text) {
  if (!text) text = "(null)";
  {
    std::lock_guard<std::mutex> g(s_log_lock);
    snprintf(s_fatal_msg, sizeof s_fatal_msg, "%s", text);
    s_fatal_set.store(true, std::memory_order_release);
  }
  host_log("FATAL: %s", text);
}

bool host_log_has_fatal(void) { return s_fatal_set.load(std::memory_order_acquire); }

const char *host_log_fatal_message(void) { return s_fatal_msg; }

void host_report_identity(const char *game, const char *version) {
  char g_copy[64], v_copy[64];
  {
    std::lock_guard<std::mutex> g(s_log_lock);
    if (game) snprintf(s_report_game, sizeof s_report_game, "%s", game);
    if (version) snprintf(s_report_version, sizeof s_report_version, "%s", version);
    memcpy(g_copy, s_report_game, sizeof g_copy);
    memcpy(v_copy, s_report_version, sizeof v_copy);
  }
  host_log("host_report: %s %s", g_copy, v_copy);
}

const char *host_report_game(void) { return s_report_game; }
const char *host_report_version(void) { return s_report_version; }

u32 host_log_write_index(void) {
  std::lock_guard<std::mutex> g(s_log_lock);
  return s_write_idx;
}

void host_log_each_breadcrumb(void (*fn)(const HostBreadcrumb *b, void *user), void *user) {
  std::lock_guard<std::mutex> g(s_log_lock);
  u32 n = s_write_idx < (u32)HOST_LOG_RING ? s_write_idx : (u32)HOST_LOG_RING;
  for (u32 i = s_write_idx - n; i != s_write_idx; i++) fn(&s_ring[i % HOST_LOG_RING], user);
}

bool host_log_copy_breadcrumbs(u32 wait_ms, HostBreadcrumb *out, u32 *count, u32 *write_idx) {
  const bool locked = lock_within(wait_ms);
  const u32 w = s_write_idx;
  const u32 n = w < (u32)HOST_LOG_RING ? w : (u32)HOST_LOG_RING;
  for (u32 i = 0; i < n; i++) {
    out[i] = s_ring[(w - n + i) % HOST_LOG_RING];
    out[i].msg[HOST_LOG_MSG_SIZE - 1] = 0; /* an entry being written may lack its end */
  }
  if (locked) s_log_lock.unlock();
  *count = n;
  *write_idx = w;
  return locked;
}

void host_log_reset(void) {
  std::lock_guard<std::mutex> g(s_log_lock);
  memset(s_ring, 0, sizeof s_ring);
  s_write_idx = 0;
  s_base_ms = 0;
  s_base_set = false;
  s_fatal_msg[0] = 0;
  s_fatal_set.store(false);
  snprintf(s_report_game, sizeof s_report_game, "unknown");
  snprintf(s_report_version, sizeof s_report_version, "dev");
}

static char s_fatal_box_title[128]; /* empty: no box */

void host_fatal_set_box_title(const char *title) {
  snprintf(s_fatal_box_title, sizeof s_fatal_box_title, "%s", title ? title : "");
}

// The box only where a desktop can show it: headless the log line says it all.
bool host_error_box(const char *msg) {
  if (!s_fatal_box_title[0] || !platform_desktop_present()) return false;
  return sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_ERROR, s_fatal_box_title, msg ? msg : "(null)") != 0;
}

void host_fatal_error(const char *msg) {
  if (!msg) msg = "(null)";
  host_log_fatal(msg);
  host_error_box(msg);
  fprintf(stderr, "Error: %s\n", msg);
  exit(1);
}
