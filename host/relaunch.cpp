// Relaunch through posix_spawn of the running executable (see relaunch.h).
#include "host/relaunch.h"

#include <spawn.h>
#include <sys/types.h>

#include "host/host_log.h"
#include "host/paths.h"

extern char **environ;

int host_relaunch(int argc, const char *const *args) {
  enum { MAX_ARGS = 16 };
  char exe[HOST_PATH_SIZE];
  if (argc < 0 || argc > MAX_ARGS - 2 || !host_module_path(exe, sizeof exe)) return 0;
  char *argv[MAX_ARGS];
  argv[0] = exe;
  for (int i = 0; i < argc; i++) argv[i + 1] = (char *)args[i];
  argv[argc + 1] = nullptr;
  pid_t pid;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) return 0;
  host_log("relaunch: started %s (pid %ld)", exe, (long)pid);
  return 1;
}
