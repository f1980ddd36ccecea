// The executable's folder, the working-directory anchoring and the environment lookup.
// The module file name comes from the platform (/proc/self/exe) unless a test placed it.
#include "host/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/text.h"
#include "host/title.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

// Turns the module file name, the process's own or the override, into the executable's folder,
// base name and sibling paths, and builds paths in the working directory. The name is fetched anew
// on each call, so a changed override takes effect at once. Anchoring changes the working
// directory of the whole process, so a relative path that should mean the starting folder has to
// go through host_make_absolute before it. The path builders return 0 rather than a shortened
// path, and host_getenv looks up switches separately from all this.
static char s_module_override[HOST_PATH_SIZE]; /* owner: this file; "" = the process's own */

void host_set_module_path(const char *path) {
  s_module_override[0] = 0;
  if (path) snprintf(s_module_override, sizeof s_module_override, "%s", path);
}

// The module file name into a buffer of HOST_PATH_SIZE; "" when it cannot be had.
static void module_name(char out[HOST_PATH_SIZE]) {
  out[0] = 0;
  if (s_module_override[0]) {
    // Both buffers are HOST_PATH_SIZE bytes and the override is already terminated, so the whole
    // array can be copied.
    memcpy(out, s_module_override, sizeof s_module_override);
    return;
  }
  if (!platform_module_path(out, HOST_PATH_SIZE)) out[0] = 0;
}

// The position after the last '/' or '\', or null when there is none.
static const char *after_last_separator(const char *s) {
  const char *cut = nullptr;
  for (const char *p = s; *p; p++)
    if (*p == '/' || *p == '\\') cut = p + 1;
  return cut;
}

// len leaves out the NUL, so a buffer of 1,024 takes at most 1,023 characters. On failure out is
// untouched, which host_make_absolute relies on.
static int fits_copy(char *out, size_t size, const char *text, size_t len) {
  if (!out || size == 0 || len + 1 > size) return 0;
  memcpy(out, text, len);
  out[len] = 0;
  return 1;
}

void host_exe_dir(char *out, size_t size) {
  if (!out || size == 0) return;
  char mod[HOST_PATH_SIZE];
  module_name(mod);
  const char *cut = mod[0] ? after_last_separator(mod) : nullptr;
  // cut points past the separator, so the separator stays: "/opt/game/morvek" gives "/opt/game/".
  // A folder too long for out also becomes "./", which dir_unknown recognises.
  if (!cut || !fits_copy(out, size, mod, (size_t)(cut - mod))) snprintf(out, size, "./");
}

// "." or "./..." or ".\...": no real folder is known.
static int dir_unknown(const char *dir) {
  return !strcmp(dir, ".") || !strncmp(dir, "./", 2) || !strncmp(dir, ".\\", 2);
}

// The probe comes before the directory change, so on every failure the working directory stays as
// it was.
int host_anchor_to_dir(const char *dir) {
  if (!dir || !dir[0] || dir_unknown(dir)) return 0;
  char probe[HOST_PATH_SIZE];
  int n = snprintf(probe, sizeof probe, "%s.morvek_write_probe", dir);
  int writable = 0;
  if (n > 0 && (size_t)n < sizeof probe) {
    FILE *f = platform_open_write(probe, PLATFORM_WRITE_TRUNCATE, nullptr); /* never a FIFO or a device */
    if (f) {
      writable = fclose(f) == 0;
      // A probe that cannot be removed also counts as not writable.
      if (remove(probe) != 0) writable = 0;
    }
  }
  if (!writable) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
            "directory.\n",
            dir);
    return 0;
  }
  if (!platform_change_dir(dir)) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

int host_anchor_to_exe_dir(void) {
  char dir[HOST_PATH_SIZE];
  host_exe_dir(dir, sizeof dir);
  return host_anchor_to_dir(dir);
}

int host_path_fits(const char *path, size_t size, const char *what, char *out) {
  if (!out || size == 0) return 0;
  const size_t n = path ? strlen(path) : 0;
  if (path && n < size) {
    memcpy(out, path, n + 1);
    return 1;
  }
  // Unlike fits_copy, a failure here empties out, so a caller that ignores the result doesn't read
  // an older path.
  out[0] = 0;
  // The start of the path is enough to know it by; all of it would make a line of pages.
  fprintf(stderr, "%s: the path is too long (%zu characters; at most %zu): %.60s...\n", what ? what : "morvek", n,
          size - 1, path ? path : "");
  return 0;
}

int host_make_absolute(const char *path, char *out, size_t size) {
  if (!path || !path[0] || !out || size == 0) return 0;
  char buf[HOST_PATH_SIZE];
  // The result goes through a local buffer, so out changes only once the whole path is known to
  // fit.
  if (!platform_absolute_path(path, buf, sizeof buf)) return 0;
  return fits_copy(out, size, buf, strlen(buf));
}

int host_exe_base_name(char *out, size_t size) {
  char mod[HOST_PATH_SIZE];
  module_name(mod);
  if (!mod[0]) return 0;
  const char *cut = after_last_separator(mod);
  const char *name = cut ? cut : mod;
  size_t len = strlen(name);
  // "game.EXE" has 8 characters and becomes "game"; a file named just ".exe" keeps its name.
  if (len > 4 && text_equal_nocase(name + len - 4, ".exe")) len -= 4;
  if (len == 0) return 0;
  return fits_copy(out, size, name, len);
}

int host_exe_relative_path(const char *name, char *out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char dir[HOST_PATH_SIZE];
  host_exe_dir(dir, sizeof dir);
  if (dir_unknown(dir)) return 0;
  // The first snprintf only measures, so a result that is too long leaves out untouched.
  int n = snprintf(nullptr, 0, "%s%s", dir, name);
  if (n < 0 || (size_t)n + 1 > size) return 0;
  snprintf(out, size, "%s%s", dir, name);
  return 1;
}

int host_working_path(const char *name, char *out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char dir[HOST_PATH_SIZE];
  if (!platform_current_dir(dir, sizeof dir)) return 0;
  const size_t len = strlen(dir);
  // A root folder already ends in its separator: "/" and "saves" give "/saves", not "//saves".
  const char *sep = len && (dir[len - 1] == '/' || dir[len - 1] == '\\') ? "" : "/";
  int n = snprintf(nullptr, 0, "%s%s%s", dir, sep, name);
  if (n < 0 || (size_t)n + 1 > size) return 0;
  snprintf(out, size, "%s%s%s", dir, sep, name);
  return 1;
}

int host_module_path(char *out, size_t size) {
  char mod[HOST_PATH_SIZE];
  module_name(mod);
  return mod[0] && fits_copy(out, size, mod, strlen(mod));
}

const char *host_getenv(const char *name) {
  if (!name) return nullptr;
  char var[96];
  snprintf(var, sizeof var, "MORVEK_%s", name);
  const char *v = getenv(var);
  if (v && v[0]) return v;
  const char *prefix = g_title ? g_title->env_prefix : nullptr;
  if (!prefix || !prefix[0]) return nullptr;
  // var can be reused because getenv returns a pointer into the environment, not into var; for the
  // same reason the caller must not free the result.
  snprintf(var, sizeof var, "%s_%s", prefix, name);
  v = getenv(var);
  return v && v[0] ? v : nullptr;
}
