// The host log: stamped lines on standard error, the last 160 of them kept as
// breadcrumbs for the post-mortem report, the run's one fatal message and the build
// identity the reports show. Any thread may log. host_log itself is declared in
// host/emu_lock.h, which the units include.
#pragma once
#include "host/emu_lock.h"
#include "platform/types.h"

enum {
  HOST_LOG_RING = 160,     /* breadcrumbs kept */
  HOST_LOG_MSG_SIZE = 192, /* a message is cut to 191 characters */
};

struct HostBreadcrumb {
  u32 t_ms;                    /* milliseconds since the first message */
  char msg[HOST_LOG_MSG_SIZE]; /* NUL-terminated */
};

// Records text (null as "(null)") as the run's fatal message and logs "FATAL: %s".
void host_log_fatal(const char *text);
bool host_log_has_fatal(void);
// The recorded fatal message, "" when there is none.
const char *host_log_fatal_message(void);
// Copies game and version (each at most 63 characters; null keeps the current one)
// into the build identity and logs "host_report: %s %s".
void host_report_identity(const char *game, const char *version);
const char *host_report_game(void);    /* "unknown" until set */
const char *host_report_version(void); /* "dev" until set */

// Messages logged so far (the ring's write index).
u32 host_log_write_index(void);
// Calls fn for every breadcrumb still held, oldest first, under the log's lock (fn
// must not log).
void host_log_each_breadcrumb(void (*fn)(const HostBreadcrumb *b, void *user), void *user);

// For the crash report, which may run while a thread that died holds the log's lock:
// these wait at most wait_ms for it. host_log_within logs as host_log does, signal-safe
// (formatted by SafeOut, written straight to standard error's descriptor), or, when the
// lock cannot be had in time, only prints the line (not recorded); true when it was
// recorded. host_log_copy_breadcrumbs copies the breadcrumbs still held,
// oldest first, into out (HOST_LOG_RING entries), their count and the write index; without
// the lock it copies the ring as it lies (every message NUL-terminated in the copy). True
// when the copy was made under the lock.
bool host_log_within(u32 wait_ms, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool host_log_copy_breadcrumbs(u32 wait_ms, HostBreadcrumb *out, u32 *count, u32 *write_idx);
// Forgets every message, the time base, the fatal message and the identity, as at
// process start (for tests).
void host_log_reset(void);

// The host's fatal-error path: records the message for the reports, shows it in an error
// box titled as set below (when a desktop is present), prints "Error: %s\n" to standard
// error and ends the process with status 1.
[[noreturn]] void host_fatal_error(const char *msg);
// The title of the fatal-error box (the game window's title); empty or null: no box, as
// in a run that ends by itself, where nobody would answer it.
void host_fatal_set_box_title(const char *title);
// The same error box for a failure the run survives (a battery save that cannot be
// written at exit): shown, and waited for, when a desktop is present and the title is
// set. True when it was shown.
bool host_error_box(const char *msg);
