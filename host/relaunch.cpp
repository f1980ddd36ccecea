// Relaunch through posix_spawn of the running executable (see relaunch.h). The arguments
// travel as a vector, so no quoting is needed for them to arrive intact; the joined line
// exists for the length limit and for the failure message.
#include "host/relaunch.h"

#include <cstdio>
#include <cstring>

#include "host/host_log.h"
#include "host/paths.h"
#include "platform/process.h"

// Appends text to line, after a blank unless the line is empty; 0 when the line would
// pass the limit.
static int line_add(char *line, size_t *len, const char *text) {
  const size_t sep = *len > 0 ? 1 : 0, n = strlen(text);
  if (*len + sep + n > HOST_RELAUNCH_LINE_MAX) return 0;
  if (sep) line[(*len)++] = ' ';
  memcpy(line + *len, text, n + 1);
  *len += n;
  return 1;
}

int host_relaunch(int argc, const char *const *args) {
  char exe[HOST_PATH_SIZE];
  if (!host_module_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  if (argc < 0 || (argc > 0 && !args)) return 0;
  // Every argument adds at least its blank to the line, so a list that fits the line
  // has fewer entries than the line has characters.
  static char line[HOST_RELAUNCH_LINE_MAX + 1];
  static const char *argv[HOST_RELAUNCH_LINE_MAX + 1];
  size_t len = 0;
  line[0] = 0;
  if (!line_add(line, &len, exe)) return 0;
  argv[0] = exe;
  for (int i = 0; i < argc; i++) {
    if (!args[i] || !line_add(line, &len, args[i])) return 0;
    argv[i + 1] = args[i];
  }
  argv[argc + 1] = nullptr;
  PlatformSpawn spawn = {argv, nullptr, 0, 0, 0, 0, nullptr};
  PlatformProcess proc;
  if (!platform_process_start(&spawn, &proc)) {
    fprintf(stderr, "[relaunch] posix_spawn failed (%d): %s\n", proc.start_error, line);
    return 0;
  }
  host_log("relaunch: started %s (pid %ld)", exe, proc.pid);
  return 1;
}
