// The emulation lock and the host log: the two host services every unit may use.
// Includes nothing else so that units depend on these functions, not on the host.
#pragma once

// Recursive: each thread keeps its own nesting depth. The lock is fair: threads get it in
// the order they asked, so a thread that leaves and at once re-enters queues behind a
// thread already waiting.
void host_emu_lock_enter(void);
// A leave that drops this thread's depth to 0 runs the release hook when this thread has
// the back-pressure wait armed.
void host_emu_lock_leave(void);
// Nesting depth of the calling thread (0 = not held).
int host_emu_lock_depth(void);
// Between slices of a long piece of work: releases every level this thread holds (running
// the release hook as a last leave does), lets each thread already waiting take the lock
// in turn, then takes it again at the same depth. Does nothing at depth 0.
void host_emu_lock_yield(void);
// Threads blocked in host_emu_lock_enter now (for tests and diagnostics).
int host_emu_lock_waiters(void);

// The back-pressure wait of the calling thread: armed by the frame loop around an emulated
// frame while an audio device is open; never armed on the audio thread.
void host_emu_lock_arm_backpressure(bool on);
bool host_emu_lock_backpressure_armed(void);
// What a thread's last leave runs while its back-pressure wait is armed (the core's
// snes_run_backpressure_callback); null = nothing.
typedef void (*HostEmuLockReleaseFn)(void);
void host_emu_lock_set_release_hook(HostEmuLockReleaseFn fn);

// A stamped line "[host +%u.%03us] %s" on standard error, kept in the breadcrumb ring
// (host/host_log.h has the rest of the log).
void host_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
