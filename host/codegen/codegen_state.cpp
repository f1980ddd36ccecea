// The driver's one state record and the utilities every step of it uses: path joins,
// folder creation, the child-process wait, PATH and the JSON string lookup.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/process.h"

CodegenState g_codegen; /* owner: host/codegen/codegen_state.cpp */

enum { PATH_ENV_SIZE = 8192, JSON_KEY_SIZE = 96 };

void codegen_state_reset(void) {
  if (g_codegen.rebuild_log) fclose(g_codegen.rebuild_log);
  memset(&g_codegen, 0, sizeof g_codegen);
}

void codegen_set_release_hosts(const char *download_host, const char *api_host) {
  snprintf(g_codegen.release_host, sizeof g_codegen.release_host, "%s", download_host ? download_host : "");
  snprintf(g_codegen.release_api_host, sizeof g_codegen.release_api_host, "%s", api_host ? api_host : "");
}

void codegen_set_error(char *err, size_t size, const char *fmt, const char *arg) {
  if (err && size) snprintf(err, size, fmt, arg ? arg : "");
}

void codegen_report(CodegenProgressFn progress, void *user, float fraction, const char *text) {
  if (progress) progress(user, fraction, text);
}

static int is_sep(char c) { return c == '/' || c == '\\'; }

int path_join(char *out, size_t size, const char *base, const char *rel) {
  if (!out || size == 0) return 0;
  if (!base) base = "";
  if (!rel) rel = "";
  const size_t n = strlen(base);
  const char *sep = (n == 0 || is_sep(base[n - 1])) ? "" : "/";
  const int w = snprintf(out, size, "%s%s%s", base, sep, rel);
  return w >= 0 && (size_t)w < size;
}

// Folders are cut at '/' only: on this system '\' is a character of a file name.
void make_dirs(const char *path) {
  if (!path || !path[0]) return;
  const size_t n = strlen(path);
  if (n >= CODEGEN_SLOT_SIZE) return;
  platform_make_dirs(path);
}

int run_command_wait(const char *const *argv, int *exit_code) { return platform_process_run(argv, nullptr, exit_code); }

// Whether the ':'-separated list holds folder as one whole entry.
static int path_list_has(const char *list, const char *folder) {
  const size_t len = strlen(folder);
  for (const char *p = list;;) {
    const char *end = strchr(p, ':');
    const size_t n = end ? (size_t)(end - p) : strlen(p);
    if (n == len && memcmp(p, folder, len) == 0) return 1;
    if (!end) return 0;
    p = end + 1;
  }
}

int env_path_prepend(const char *folder) {
  if (!folder || !folder[0]) return 0;
  const char *old = getenv("PATH");
  if (old && path_list_has(old, folder)) return 1;
  char buf[PATH_ENV_SIZE];
  // An empty entry would put the working directory on PATH: without an old PATH the
  // folder stands alone.
  const int w = (old && old[0]) ? snprintf(buf, sizeof buf, "%s:%s", folder, old) : snprintf(buf, sizeof buf, "%s", folder);
  if (w < 0 || (size_t)w >= sizeof buf) return 0;
  return platform_setenv("PATH", buf);
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int json_get_string(const char *text, const char *key, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!text || !key) return 0;
  char pattern[JSON_KEY_SIZE];
  const int w = snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  if (w < 0 || (size_t)w >= sizeof pattern) return 0;
  const char *p = strstr(text, pattern);
  if (!p) return 0;
  p += w;
  size_t n = 0;
  while (*p && *p != '"' && n + 1 < size) {
    char c = *p++;
    if (c == '\\') {
      if (!*p) {
        out[n++] = '\\'; /* a backslash at the end of the text stays as it is */
        break;
      }
      const char e = *p++;
      switch (e) {
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      case 'u': {
        int value = 0, digits = 0;
        for (; digits < 4 && hex_value(*p) >= 0; digits++) value = value * 16 + hex_value(*p++);
        c = (digits == 4 && value >= 32 && value <= 126) ? (char)value : '?';
        break;
      }
      default: c = e; break;
      }
    }
    out[n++] = c;
  }
  out[n] = 0;
  return n > 0;
}

// One dot-separated part: its leading decimal digits (saturating), the rest of the part
// skipped, and the '.' after it.
static u64 version_part(const char **pp) {
  const char *p = *pp;
  u64 v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + (u64)(*p - '0');
  while (*p && *p != '.') p++;
  if (*p == '.') p++;
  *pp = p;
  return v;
}

int toolchain_version_older(const char *installed, const char *latest) {
  const char *a = installed ? installed : "";
  const char *b = latest ? latest : "";
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  for (;;) {
    if (!*a || !*b) return !*a && *b; /* equal lengths give 0; the installed ending first gives 1 */
    const u64 x = version_part(&a), y = version_part(&b);
    if (x != y) return x < y;
  }
}
