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
// Flushes the C stream and commits the file's data to the disk; 1 on success.
int platform_file_commit(FILE *f);
// Creates a directory and its parents; 1 when it exists afterwards.
int platform_make_dirs(const char *path);
// Absolute, normalised path into out (capacity cap); 1 when it fits and resolves.
int platform_full_path(const char *path, char *out, size_t cap);

// Seconds of CPU time this process has used.
double platform_process_cpu_seconds(void);
// Monotonic nanoseconds since an arbitrary origin.
u64 platform_monotonic_ns(void);
