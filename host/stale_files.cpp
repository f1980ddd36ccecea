// Start-up clean-up of the temporary files that killed replaces left behind.
#include "host/stale_files.h"

#include <cstdio>
#include <cstring>

#include "host/paths.h"
#include "platform/atomic_file.h"
#include "snapshot/state_file.h"

static void clean_folder(const char *dir, const char *only) {
  const int n = snes_file_atomic_clean_dir(dir, only);
  if (n > 0) fprintf(stderr, "[files] removed %d temporary file(s) of ended processes in %s\n", n, dir);
}

// The temporary files of one file's replaces, beside the file as it is named. A link
// under that name is not followed: what lies beside its target is not the program's.
static void clean_file(const char *file) {
  const char *slash = strrchr(file, '/');
  if (!slash) {
    clean_folder(".", file);
    return;
  }
  char dir[4096];
  const size_t n = (size_t)(slash - file);
  if (n >= sizeof dir) return;
  snprintf(dir, sizeof dir, "%.*s", (int)n, file);
  clean_folder(n ? dir : "/", slash + 1);
}

void host_remove_stale_temp_files(const char *config_path) {
  clean_file(config_path && *config_path ? config_path : "config.ini");
  clean_file("last_run_report.json");
  // rom.cfg and keybinds.ini are replaced in the working folder, as their writers name them.
  char path[HOST_PATH_SIZE];
  clean_file(host_working_path("rom.cfg", path, sizeof path) ? path : "rom.cfg");
  clean_file(host_working_path("keybinds.ini", path, sizeof path) ? path : "keybinds.ini");
  clean_folder(g_save_dir, nullptr);
  if (g_quick_save_dir[0] && strcmp(g_quick_save_dir, g_save_dir) != 0) clean_folder(g_quick_save_dir, nullptr);
}
