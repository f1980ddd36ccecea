// The generator run: the argument vector of "generate", the child with its standard
// output on a pipe split into lines, the progress stream (one JSON object a line, or
// plain text), the rebuild log, the ring of the last error-like lines and the one
// message a failed run leaves for the player.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/outside_file.h"
#include "platform/process.h"
#include "platform/text_append.h"

enum {
  EVENT_SIZE = 64,      /* the event and the phase: 63 characters */
  MESSAGE_SIZE = 4096,  /* a message: 4,095 characters */
  PATTERN_SIZE = 96,
  READ_CHUNK = 512,
  GENERATOR_ARGS = 24,
  GENERATOR_WRONG_DUMP = 3, /* the generator's status for a ROM that is not the expected dump */
};

static const char *const k_what = "morvek generate";
static const char *const k_future_dates_hint =
    "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
    "-exec touch {} +";

// Words that mark a line as an error worth showing in the failure message.
static const char *const k_error_marks[] = {"error",  "Error",         "ERROR",       "FAILED", "undefined reference",
                                            "fatal",  "No such file",  "ninja: build stopped"};

static void error_ring_add(const char *text) {
  CodegenState *g = &g_codegen;
  if (g->error_count == CODEGEN_ERROR_LINES) {
    memmove(g->error_lines[0], g->error_lines[1], sizeof g->error_lines[0] * (CODEGEN_ERROR_LINES - 1));
    g->error_count--;
  }
  snprintf(g->error_lines[g->error_count], sizeof g->error_lines[0], "%s", text);
  g->error_count++;
}

void codegen_log_line(const char *text) {
  if (!text) return;
  CodegenState *g = &g_codegen;
  fprintf(stderr, "  %s\n", text);
  if (g->rebuild_log) {
    fprintf(g->rebuild_log, "%s\n", text);
    fflush(g->rebuild_log);
  }
  if (strstr(text, "still dirty after 100 tries") && !g->failure_hint[0])
    snprintf(g->failure_hint, sizeof g->failure_hint, "%s", k_future_dates_hint);
  for (const char *mark : k_error_marks) {
    if (strstr(text, mark)) {
      error_ring_add(text);
      break;
    }
  }
}

// The number after "key": (blanks skipped) in decimal notation; -1 when missing or
// unreadable.
static double json_get_number(const char *text, const char *key) {
  char pattern[PATTERN_SIZE];
  const int w = snprintf(pattern, sizeof pattern, "\"%s\":", key);
  if (w < 0 || (size_t)w >= sizeof pattern) return -1.0;
  const char *p = strstr(text, pattern);
  if (!p) return -1.0;
  p += w;
  while (*p == ' ') p++;
  const char c = *p;
  if (!(c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))) return -1.0; /* no inf, nan */
  char *end = nullptr;
  const double v = strtod(p, &end);
  return end == p ? -1.0 : v;
}

void codegen_progress_line(const char *line, CodegenProgressFn progress, void *user) {
  if (!line) return;
  if (line[0] != '{') {
    if (line[0]) codegen_log_line(line);
    return;
  }
  if (!progress) return;
  char event[EVENT_SIZE];
  json_get_string(line, "event", event, sizeof event);
  char message[MESSAGE_SIZE];
  json_get_string(line, "message", message, sizeof message);
  if (!strcmp(event, "phase")) {
    char phase[EVENT_SIZE];
    json_get_string(line, "phase", phase, sizeof phase);
    const char *text = message[0] ? message : phase[0] ? phase : nullptr;
    progress(user, (float)json_get_number(line, "pct"), text);
  } else if (!strcmp(event, "log") || !strcmp(event, "error")) {
    if (!message[0]) return;
    codegen_log_line(message);
    progress(user, -1.0f, message);
  }
}

void codegen_format_failure(char *out, size_t size, const char *what, int exit_status) {
  const CodegenState *g = &g_codegen;
  if (!what) what = "";
  if (out && size) {
    snprintf(out, size, "%s failed (exit %d).", what, exit_status);
    if (g->failure_hint[0] && strlen(out) + 8 < size) text_appendf(out, size, "\n%s", g->failure_hint);
    for (int i = g->error_count - 1, shown = 0; i >= 0 && shown < 2; i--, shown++) {
      if (strlen(out) + 8 >= size) break;
      text_appendf(out, size, "\n%.120s", g->error_lines[i]);
    }
    if (g->rebuild_log_path[0] && strlen(out) + 12 < size) text_appendf(out, size, "\nLog: %s", g->rebuild_log_path);
  }
  fprintf(stderr, "morvek-codegen: %s failed (exit %d)\n", what, exit_status);
  if (g->failure_hint[0]) fprintf(stderr, "morvek-codegen: %s\n", g->failure_hint);
  for (int i = 0; i < g->error_count; i++) fprintf(stderr, "morvek-codegen:   %s\n", g->error_lines[i]);
  if (g->rebuild_log_path[0]) fprintf(stderr, "morvek-codegen: full log: %s\n", g->rebuild_log_path);
}

// Splits the child's output into lines: CR dropped, LF ends a line, a line keeps its first
// CODEGEN_LINE_MAX characters; an unfinished last line counts too.
struct LineSplitter {
  char line[CODEGEN_LINE_MAX + 1];
  size_t len;
};

static void splitter_feed(LineSplitter *s, const char *bytes, size_t n, CodegenProgressFn progress, void *user) {
  for (size_t i = 0; i < n; i++) {
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') {
      s->line[s->len] = 0;
      codegen_progress_line(s->line, progress, user);
      s->len = 0;
    } else if (s->len < CODEGEN_LINE_MAX) {
      s->line[s->len++] = c;
    }
  }
}

static const char *field_or(const char *value, const char *fallback) { return value[0] ? value : fallback; }

int codegen_spawn_generator(const char *rom_path, CodegenProgressFn progress, void *user, char *err,
                            size_t err_size) {
  if (err && err_size) err[0] = 0;
  const CodegenState *g = &g_codegen;
  // One argument per item of the generator's command line: no text of it (a path with
  // blanks, quotes or "$(...)") is read by a shell.
  const char *argv[GENERATOR_ARGS];
  int argc = 0;
  argv[argc++] = g->interpreter;
  argv[argc++] = g->cli_script;
  argv[argc++] = "generate";
  argv[argc++] = "--project-root";
  argv[argc++] = g->project_root;
  argv[argc++] = "--rom";
  argv[argc++] = rom_path ? rom_path : "";
  argv[argc++] = "--cfg-dir";
  argv[argc++] = field_or(g->cfg_dir, "recomp");
  argv[argc++] = "--out-dir";
  argv[argc++] = field_or(g->out_dir, "src/gen");
  if (g->funcs_h_flag) {
    argv[argc++] = "--funcs-h";
    argv[argc++] = field_or(g->funcs_h, "recomp/funcs.h");
  }
  if (g->cfg_roots_flag) argv[argc++] = "--cfg-roots";
  if (g->desc && g->desc->expected_crc32 && g->desc->expected_crc32[0]) {
    argv[argc++] = "--expected-crc32";
    argv[argc++] = g->desc->expected_crc32;
  }
  if (g->desc && g->desc->expected_sha256 && g->desc->expected_sha256[0]) {
    argv[argc++] = "--expected-sha256";
    argv[argc++] = g->desc->expected_sha256;
  }
  argv[argc++] = "--json-progress";
  argv[argc] = nullptr;

  PlatformSpawn spawn = {argv, g->project_root[0] ? g->project_root : nullptr, 0, 1, 0, 0, nullptr};
  PlatformProcess proc;
  if (!platform_process_start(&spawn, &proc)) {
    if (err && err_size)
      snprintf(err, err_size, "%s", proc.pipe_error ? "pipe() failed." : "Failed to spawn morvek generate.");
    return 0;
  }
  LineSplitter splitter;
  splitter.len = 0;
  for (;;) {
    char chunk[READ_CHUNK];
    const long got = platform_process_read(&proc, chunk, sizeof chunk);
    if (got <= 0) break;
    splitter_feed(&splitter, chunk, (size_t)got, progress, user);
  }
  if (splitter.len > 0) {
    splitter.line[splitter.len] = 0;
    codegen_progress_line(splitter.line, progress, user);
  }
  int status = 1; /* a status that cannot be read counts as a failure */
  platform_process_wait(&proc, &status);
  if (status == 0) return 1;
  if (status == GENERATOR_WRONG_DUMP) {
    if (err && err_size) snprintf(err, err_size, "%s", "ROM verification failed (wrong dump).");
    return 0;
  }
  codegen_format_failure(err, err_size, k_what, status);
  return 0;
}

// Appends the run's header to the rebuild log, opening the log in the build folder at the
// first run that knows one. The log's path is kept only once the file is open, so a
// failure message never points at a log that does not exist.
static void rebuild_log_header(void) {
  CodegenState *g = &g_codegen;
  if (!g->rebuild_log && g->build_dir[0]) {
    char path[CODEGEN_SLOT_SIZE];
    make_dirs(g->build_dir);
    if (path_join(path, sizeof path, g->build_dir, "morvek_rebuild.log")) {
      g->rebuild_log = platform_open_write(path, PLATFORM_WRITE_APPEND, nullptr);
      if (g->rebuild_log) snprintf(g->rebuild_log_path, sizeof g->rebuild_log_path, "%s", path);
    }
  }
  if (g->rebuild_log) {
    fprintf(g->rebuild_log, "\n==== %s ====\n", k_what);
    fflush(g->rebuild_log);
  }
}

int codegen_generate(const char *rom_path, char *out, size_t out_size, char *err, size_t err_size,
                     CodegenProgressFn progress, void *user) {
  if (err && err_size) err[0] = 0;
  CodegenState *g = &g_codegen;
  if (!g->project_available) {
    if (err && err_size) snprintf(err, err_size, "%s", "Local codegen tools are not available.");
    return 0;
  }
  if (!rom_path || !rom_path[0]) {
    if (err && err_size) snprintf(err, err_size, "%s", "No ROM selected.");
    return 0;
  }
  char probe[512];
  if (!codegen_probe_tools(probe, sizeof probe)) {
    if (err && err_size) snprintf(err, err_size, "%s", probe);
    return 0;
  }
  g->error_count = 0;
  g->failure_hint[0] = 0;
  rebuild_log_header();
  fprintf(stderr, "morvek-codegen: ==== %s ====\n", k_what);
  if (progress) progress(user, 0.02f, "Starting morvek generate…");
  if (!codegen_spawn_generator(rom_path, progress, user, err, err_size)) return 0;
  if (out && out_size) snprintf(out, out_size, "%s", rom_path);
  if (progress) progress(user, 1.0f, "Generate complete");
  return 1;
}
