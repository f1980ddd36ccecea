// Crash reports, inside: the text helpers the sections share, the host facts prepared at
// install, and the printing of a crash on standard error. Not for other parts.
#pragma once
#include <cstddef>

#include "host/crash_report.h"

// Field limits in bytes of escaped text.
enum {
  REPORT_LIMIT_REASON = 127,
  REPORT_LIMIT_SHORT = 63, /* SDL driver names, the CPU brand */
  REPORT_LIMIT_IDENTITY = 383,
  REPORT_LIMIT_MESSAGE = 383,  /* a breadcrumb */
  REPORT_LIMIT_NAME = 255,     /* function and symbol names, thread names */
  REPORT_LIMIT_FILE = 511,     /* a source file */
  REPORT_LIMIT_PATH = 1023,    /* a module's path */
  REPORT_LIMIT_FATAL = 1023,
};

// JSON string text of src (at most src_max bytes, ending earlier at a NUL) into out,
// which holds limit + 1 bytes: backslash and double quote escaped, \n \r \t, other bytes
// below 32 as "\u%04x"; a valid UTF-8 sequence is copied whole, any other byte of 128 or
// above written as "\u00xx" (so the text stays valid UTF-8 and JSON whatever its
// encoding). Before each character, copying stops when the bytes written plus 6 would
// exceed limit, so a sequence is never cut. The length written.
size_t host_report_escape(char *out, size_t limit, const char *src, size_t src_max);
// Writes the escaped text of src (null as "") to f.
void report_put_escaped(SafeOut *f, const char *src, size_t limit);

// The UTC time of secs since the epoch as "%Y%m%d_%H%M%S" (stamp, for file names) or
// "%Y-%m-%dT%H:%M:%SZ" (iso). Computed without the C library's time zone code, which
// takes a lock. false when it does not fit or secs is out of range.
bool report_utc_text(long long secs, bool iso, char *out, size_t cap);
// The same for now; false when the clock cannot be read.
bool report_utc_now(bool iso, char *out, size_t cap);

// The facts that do not change during a run (executable, system, CPU, SDL versions),
// prepared once: at install, or at the first report of a process without handlers.
void report_prepare_facts(void);

// The fault as the report names it: the Windows code of the same fault (0xC0000005 for
// SIGSEGV and SIGBUS, 0xC000001D for SIGILL, 0xC0000094 for SIGFPE, else 0), the
// faulting instruction, and for an access violation the processor raised "read", "write"
// or "execute" from the page-fault error bits (null otherwise).
unsigned long report_exception_code(int sig);
unsigned long long report_exception_address(const HostExceptionPointers *ex);
const char *report_access_kind(const HostExceptionPointers *ex);

// Installs the handler of the real-time signal by which the report asks another thread
// for its registers and stack.
void report_threads_install(void);

// The crash lines of standard error: the text as given when stderr's lock can be had
// within a short wait (after the buffered text), else straight to the descriptor.
void crash_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
