// The emulation lock and the host log: the two host services every unit may use.
// Includes nothing else so that units depend on these functions, not on the host.
#pragma once

// Recursive: each thread keeps its own nesting depth.
void host_emu_lock_enter(void);
void host_emu_lock_leave(void);
// Nesting depth of the calling thread (0 = not held).
int host_emu_lock_depth(void);

// A stamped line "[host +%u.%03us] %s" on standard error, kept in the breadcrumb ring
// (host/host_log.h has the rest of the log).
void host_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
