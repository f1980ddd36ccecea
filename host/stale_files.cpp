// Start-up clean-up of the temporary files that killed replaces left behind.
#include "host/stale_files.h"

#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "snapshot/state_file.h"

static void clean_folder(const char *dir, const char *only) {
  const int n = snes_file_atomic_clean_dir(dir, only);
  if (n > 0) fprintf(stderr, "[files] removed %d temporary file(s) of ended processes in %s\n", n, dir);
}

void host_remove_stale_temp_files(const char *config_path) {
  const char *config = config_path && *config_path ? config_path : "config.ini";
  const char *slash = strrchr(config, '/');
  if (!slash) {
    clean_folder(".", config);
  } else {
    char dir[4096];
    const size_t n = (size_t)(slash - config);
    if (n < sizeof dir) {
      snprintf(dir, sizeof dir, "%.*s", (int)n, config);
      clean_folder(n ? dir : "/", slash + 1);
    }
  }
  clean_folder(g_save_dir, nullptr);
  if (g_quick_save_dir[0] && strcmp(g_quick_save_dir, g_save_dir) != 0) clean_folder(g_quick_save_dir, nullptr);
}
