// Child processes: a program started with posix_spawn over an argument vector (never a
// command text for a shell, so no argument can change what runs), in a chosen working
// directory, inheriting no descriptor but the three standard ones, optionally with its
// standard output on a pipe the caller reads; the PATH search for a program; a call run
// in a child process of its own.
#pragma once
#include <cstddef>

// A child ended by a signal reports this plus the signal number as its exit code, so it
// never looks like a success (the shell's convention: 137 for SIGKILL).
enum { PLATFORM_SIGNAL_EXIT_BASE = 128 };

struct PlatformSpawn {
  const char *const *argv; /* argv[0] is the program; ends with a null pointer */
  const char *cwd;         /* the child's working directory; null: the caller's */
  int stdin_null;          /* 1: standard input from /dev/null; 0: the caller's own */
  int pipe_stdout;         /* 1: standard output into a pipe (PlatformProcess.out_fd) */
  int stderr_null;         /* 1: standard error to /dev/null; 0: the caller's own */
  int new_session;         /* 1: the child leads a session of its own, with no controlling terminal */
  const char *out_append;  /* non-null: standard output and error appended to this file (made 0644) */
};

struct PlatformProcess {
  long pid;       /* 0 when no child runs */
  int out_fd;     /* read end of the child's standard output; -1 when not piped */
  int pipe_error; /* set by a start that failed because the pipe could not be made */
  int start_error; /* the error number of a start that failed (ENOENT: no such program); else 0 */
};

// The program of argv[0]: a bare name is looked up on PATH (platform_find_program), a
// relative path is taken from the caller's working directory, not the child's. The child
// gets this process's environment. 1 when the child started; on 0 nothing is left open.
int platform_process_start(const PlatformSpawn *spawn, PlatformProcess *proc);
// Reads up to n bytes of the child's standard output: the count, 0 at its end, -1 on an
// error (interrupted reads are retried).
long platform_process_read(PlatformProcess *proc, void *buf, size_t n);
// Closes the pipe (when there is one) and waits without limit for the child to end.
// *exit_code gets its exit status, or PLATFORM_SIGNAL_EXIT_BASE plus the signal that
// ended it. 1 when the status could be read; the record is emptied either way.
int platform_process_wait(PlatformProcess *proc, int *exit_code);
// Starts argv (standard input from /dev/null, standard output and error the caller's) in
// cwd (null:
// the caller's folder) and waits for it. 1 when it started, with its exit code stored; 0
// when it could not start (exit_code untouched).
int platform_process_run(const char *const *argv, const char *cwd, int *exit_code);

// The first PATH folder holding name as an executable regular file, joined into out.
// 1 when found and it fits; empty PATH entries (the working directory) are skipped.
int platform_find_program(const char *name, char *out, size_t cap);

// Calls fn(arg) in a child process (a fork of this one, standard error sent to /dev/null)
// so that a call that may stop the program (a library assertion over outside input, a
// crash) cannot end the caller. The child's own copy of memory is the input; nothing it
// changes reaches the caller. The caller's crash handlers do not run in the child: it ends
// by the signal's own action, without a core file. A child still running after
// deadline_ms is killed. The child's exit code is fn's result (0..255);
// PLATFORM_SIGNAL_EXIT_BASE plus the signal for a child a signal ended (the deadline's
// kill included); -1 when no child could be made. Only for calls that touch no thread,
// window or descriptor the caller shares.
int platform_call_isolated(int (*fn)(void *arg), void *arg, unsigned deadline_ms);
