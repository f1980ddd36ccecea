// Child processes through posix_spawn. The pipe is made with close-on-exec on both ends,
// the child's copy of the write end becomes its standard output, and every descriptor
// from 3 up is closed in the child, so a child never holds another child's pipe (which
// would keep the reader waiting for an end that never comes) or the host's files.
#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

extern char **environ;

int platform_find_program(const char *name, char *out, size_t cap) {
  if (!name || !name[0] || strchr(name, '/') || !out || cap == 0) return 0;
  const char *path = getenv("PATH");
  if (!path || !path[0]) return 0;
  const char *p = path;
  for (;;) {
    const char *end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    if (n > 0) {
      int w = snprintf(out, cap, "%.*s/%s", (int)n, p, name);
      struct stat st;
      if (w > 0 && (size_t)w < cap && stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0)
        return 1;
    }
    if (!end) break;
    p = end + 1;
  }
  out[0] = 0;
  return 0;
}

// The file the child executes: a PATH hit for a bare name, the absolute form of a
// relative path (the child changes folder before it executes), an absolute path as it is.
static int resolve_program(const char *prog, char *out, size_t cap) {
  if (!prog || !prog[0]) return 0;
  if (!strchr(prog, '/')) return platform_find_program(prog, out, cap);
  if (prog[0] == '/') {
    int w = snprintf(out, cap, "%s", prog);
    return w > 0 && (size_t)w < cap;
  }
  return platform_absolute_path(prog, out, cap);
}

int platform_process_start(const PlatformSpawn *spawn, PlatformProcess *proc) {
  if (!proc) return 0;
  proc->pid = 0;
  proc->out_fd = -1;
  proc->pipe_error = 0;
  proc->start_error = EINVAL;
  if (!spawn || !spawn->argv || !spawn->argv[0]) return 0;
  char prog[PATH_MAX];
  proc->start_error = ENOENT;
  if (!resolve_program(spawn->argv[0], prog, sizeof prog)) return 0;
  proc->start_error = 0;

  int fds[2] = {-1, -1};
  if (spawn->pipe_stdout && pipe2(fds, O_CLOEXEC) != 0) {
    proc->pipe_error = 1;
    proc->start_error = errno;
    return 0;
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  const int fa_rc = posix_spawn_file_actions_init(&fa);
  const int attr_rc = fa_rc == 0 ? posix_spawnattr_init(&attr) : fa_rc;
  if (fa_rc != 0 || attr_rc != 0) {
    if (fa_rc == 0) posix_spawn_file_actions_destroy(&fa);
    if (spawn->pipe_stdout) {
      close(fds[0]);
      close(fds[1]);
    }
    proc->start_error = fa_rc ? fa_rc : attr_rc;
    return 0;
  }
  int rc = 0;
  if (spawn->stdin_null) rc |= posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (spawn->pipe_stdout) rc |= posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (spawn->stderr_null) rc |= posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The log file is opened by the child (before it changes folder, so a relative name is
  // the caller's), then shared by its standard output and error.
  if (spawn->out_append) {
    rc |= posix_spawn_file_actions_addopen(&fa, 1, spawn->out_append, O_WRONLY | O_APPEND | O_CREAT, 0644);
    rc |= posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  if (spawn->cwd && spawn->cwd[0]) rc |= posix_spawn_file_actions_addchdir_np(&fa, spawn->cwd);
  rc |= posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (spawn->new_session) rc |= posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  if (rc == 0)
    rc = posix_spawn(&pid, prog, &fa, &attr, (char *const *)spawn->argv, environ);
  else
    rc = EINVAL;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (spawn->pipe_stdout) close(fds[1]);
  if (rc != 0) {
    if (spawn->pipe_stdout) close(fds[0]);
    proc->start_error = rc;
    return 0;
  }
  proc->pid = (long)pid;
  proc->out_fd = spawn->pipe_stdout ? fds[0] : -1;
  return 1;
}

long platform_process_read(PlatformProcess *proc, void *buf, size_t n) {
  if (!proc || proc->out_fd < 0 || !buf) return -1;
  for (;;) {
    ssize_t got = read(proc->out_fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    return (long)got;
  }
}

int platform_process_wait(PlatformProcess *proc, int *exit_code) {
  if (!proc) return 0;
  if (proc->out_fd >= 0) close(proc->out_fd);
  proc->out_fd = -1;
  const pid_t pid = (pid_t)proc->pid;
  proc->pid = 0;
  if (pid <= 0) return 0;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != pid) return 0;
  int code;
  if (WIFEXITED(status))
    code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    code = PLATFORM_SIGNAL_EXIT_BASE + WTERMSIG(status);
  else
    return 0;
  if (exit_code) *exit_code = code;
  return 1;
}

int platform_process_run(const char *const *argv, const char *cwd, int *exit_code) {
  PlatformSpawn spawn = {argv, cwd, 1, 0, 0, 0, nullptr};
  PlatformProcess proc;
  if (!platform_process_start(&spawn, &proc)) return 0;
  int code = 1; /* a status that cannot be read counts as a failure */
  platform_process_wait(&proc, &code);
  if (exit_code) *exit_code = code;
  return 1;
}

int platform_call_isolated(int (*fn)(void *arg), void *arg, unsigned deadline_ms) {
  fflush(nullptr); /* nothing buffered here is written twice by the child */
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The caller's crash handlers stay behind: a fault or an assertion in the child ends
    // it by the signal's own action, with no crash report, log line or core file of the
    // caller's made for it.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    static const int k_crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGALRM};
    for (int sig : k_crash_signals) sigaction(sig, &dfl, nullptr);
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) dup2(null_fd, 2);
    _exit(fn(arg) & 0xFF); /* no atexit handler of the caller's runs in the child */
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return -1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= (long long)deadline_ms) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    const struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return PLATFORM_SIGNAL_EXIT_BASE + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
