// The host log and its breadcrumb ring. One mutex guards the ring, the time base, the
// fatal record and the identity; printing happens after it is released, so two threads'
// lines never interleave within a line but may leave in another order than their stamps.
#include "host/host_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/sdl_layer.h"

// All owned by this file.
static std::mutex s_log_lock;
static HostBreadcrumb s_ring[HOST_LOG_RING];
static u32 s_write_idx;
static u64 s_base_ms;
static bool s_base_set;
static char s_fatal_msg[512];
static bool s_fatal_set;
static char s_report_game[64] = "unknown";
static char s_report_version[64] = "dev";

static void log_text(const char *text) {
  char msg[HOST_LOG_MSG_SIZE];
  snprintf(msg, sizeof msg, "%s", text);
  u32 t;
  {
    std::lock_guard<std::mutex> g(s_log_lock);
    u64 now = platform_monotonic_ns() / 1000000ull;
    if (!s_base_set) {
      s_base_ms = now;
      s_base_set = true;
    }
    t = (u32)(now - s_base_ms);
    HostBreadcrumb *b = &s_ring[s_write_idx % HOST_LOG_RING];
    b->t_ms = t;
    memcpy(b->msg, msg, sizeof msg);
    s_write_idx++;
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, msg);
  fflush(stdout);
  fflush(stderr);
}

void host_log(const char *fmt, ...) {
  char msg[HOST_LOG_MSG_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  log_text(msg);
}

void host_log_fatal(const char *text) {
  if (!text) text = "(null)";
  {
    std::lock_guard<std::mutex> g(s_log_lock);
    snprintf(s_fatal_msg, sizeof s_fatal_msg, "%s", text);
    s_fatal_set = true;
  }
  host_log("FATAL: %s", text);
}

bool host_log_has_fatal(void) {
  std::lock_guard<std::mutex> g(s_log_lock);
  return s_fatal_set;
}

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

void host_log_reset(void) {
  std::lock_guard<std::mutex> g(s_log_lock);
  memset(s_ring, 0, sizeof s_ring);
  s_write_idx = 0;
  s_base_ms = 0;
  s_base_set = false;
  s_fatal_msg[0] = 0;
  s_fatal_set = false;
  snprintf(s_report_game, sizeof s_report_game, "unknown");
  snprintf(s_report_version, sizeof s_report_version, "dev");
}

static char s_fatal_box_title[128]; /* empty: no box */

void host_fatal_set_box_title(const char *title) {
  snprintf(s_fatal_box_title, sizeof s_fatal_box_title, "%s", title ? title : "");
}

void host_fatal_error(const char *msg) {
  if (!msg) msg = "(null)";
  host_log_fatal(msg);
  // The box only where a desktop can show it: headless the line below says it all.
  if (s_fatal_box_title[0] && platform_desktop_present())
    sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_ERROR, s_fatal_box_title, msg);
  fprintf(stderr, "Error: %s\n", msg);
  exit(1);
}
