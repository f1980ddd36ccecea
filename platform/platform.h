// POSIX stand-ins for the operating-system services the runtime uses: environment,
// file and directory queries, process CPU time and a monotonic clock.
#pragma once
#include "platform/types.h"
#include <cstdio>

// Environment value or null when unset.
const char *platform_getenv(const char *name);
// 1 on success.
int platform_setenv(const char *name, const char *value);

int platform_file_exists(const char *path);
int platform_dir_exists(const char *path);
// File size in bytes, or -1 when the file cannot be queried.
i64 platform_file_size(const char *path);
// The regular file's last-write time in seconds since 1970 (UTC) into *seconds; 1 when
// it could be queried, else 0 and *seconds untouched.
int platform_file_mtime(const char *path, i64 *seconds);
// Flushes the C stream and commits the file's data to the disk; 1 on success.
int platform_file_commit(FILE *f);
// Commits a directory's entries (a rename into it) to the disk; 1 on success.
int platform_dir_commit(const char *path);
// Creates a directory and its parents; 1 when it exists afterwards.
int platform_make_dirs(const char *path);
// Absolute, normalised path into out (capacity cap); 1 when it fits and resolves.
int platform_full_path(const char *path, char *out, size_t cap);
// The absolute form of path without touching the file system, as a full-path query does
// on Windows: a relative path is joined to the working directory, "." and ".." parts and
// repeated separators are folded. The file need not exist. 1 when it fits into cap.
int platform_absolute_path(const char *path, char *out, size_t cap);
// The running executable's own file name (from /proc/self/exe); 1 when it fits into cap.
int platform_module_path(char *out, size_t cap);
// The per-user folder for local application data: LOCALAPPDATA when set and not empty,
// else XDG_DATA_HOME, else $HOME/.local/share, else ".". 1 when it fits into cap.
int platform_local_app_data(char *out, size_t cap);
// This process's id.
long platform_process_id(void);
// 1 when pid names a process that runs (also one of another user, or a zombie), or when
// that cannot be told; 0 only when no process has that id.
int platform_process_running(long pid);
// Changes the working directory; 1 on success.
int platform_change_dir(const char *path);
// The working directory into out; 1 when it fits.
int platform_current_dir(char *out, size_t cap);

// 1 when a desktop can show windows and dialogs: DISPLAY or WAYLAND_DISPLAY is set and
// SDL_VIDEODRIVER does not ask for the headless "dummy" or "offscreen" drivers. Anything
// that would wait for a person (dialogs, message boxes) asks this first.
int platform_desktop_present(void);

// Seconds of CPU time this process has used.
double platform_process_cpu_seconds(void);
// Monotonic nanoseconds since an arbitrary origin.
u64 platform_monotonic_ns(void);
