// The open-file dialog through zenity or kdialog: the program is found on PATH, started
// (platform/process.h) over an argument vector with standard input from /dev/null, and its
// standard output (the chosen path and a line feed) read through a pipe.
#include "platform/file_chooser.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/process.h"

enum { CHOOSER_ARG_SIZE = 512, CHOOSER_MAX_FILTERS = 8 };

// "*.sfc;*.smc" as both programs want it: "*.sfc *.smc".
static void patterns_spaced(const char *patterns, char *out, size_t cap) {
  snprintf(out, cap, "%s", patterns ? patterns : "*");
  for (char *c = out; *c; c++)
    if (*c == ';') *c = ' ';
}

// Runs argv[0] (a full path) and collects its standard output into out. 1 when the
// program ran and ended with status 0; *ran tells whether it could be started at all.
static int run_capture(char *const argv[], char *out, size_t cap, int *ran) {
  *ran = 0;
  PlatformSpawn spec = {(const char *const *)argv, nullptr, 1, 1, 0, 0, nullptr};
  PlatformProcess proc;
  if (!platform_process_start(&spec, &proc)) return 0;
  *ran = 1;
  size_t n = 0;
  int overflow = 0;
  for (;;) {
    char chunk[512];
    long got = platform_process_read(&proc, chunk, sizeof chunk);
    if (got <= 0) break;
    size_t take = (size_t)got;
    if (n + take + 1 > cap) {
      take = n + 1 < cap ? cap - 1 - n : 0;
      overflow = 1;
    }
    memcpy(out + n, chunk, take);
    n += take;
  }
  out[n] = 0;
  int status = 1;
  platform_process_wait(&proc, &status);
  if (overflow) {
    fprintf(stderr, "[chooser] the chosen path is longer than %zu characters; ignoring it\n", cap - 1);
    out[0] = 0;
    return 0;
  }
  return status == 0;
}

FileChooserResult platform_choose_file(const char *title, const FileChooserFilter *filters, int filter_count,
                                       char *out, size_t cap) {
  if (!out || cap == 0) return FILE_CHOOSER_NONE;
  out[0] = 0;
  if (!platform_desktop_present()) return FILE_CHOOSER_NONE;
  if (!title) title = "";
  if (filter_count < 0 || !filters) filter_count = 0;
  if (filter_count > CHOOSER_MAX_FILTERS) filter_count = CHOOSER_MAX_FILTERS;

  char prog[PATH_MAX];
  char title_arg[CHOOSER_ARG_SIZE];
  char filter_args[CHOOSER_MAX_FILTERS][CHOOSER_ARG_SIZE];
  char kd_filter[CHOOSER_MAX_FILTERS * CHOOSER_ARG_SIZE];
  char *argv[CHOOSER_MAX_FILTERS + 8];
  int argc = 0;
  if (platform_find_program("zenity", prog, sizeof prog)) {
    // zenity --file-selection --title=T --file-filter="Label | *.a *.b" ...
    argv[argc++] = prog;
    argv[argc++] = (char *)"--file-selection";
    snprintf(title_arg, sizeof title_arg, "--title=%s", title);
    argv[argc++] = title_arg;
    for (int i = 0; i < filter_count; i++) {
      char pat[CHOOSER_ARG_SIZE / 2];
      patterns_spaced(filters[i].patterns, pat, sizeof pat);
      const char *label = filters[i].label ? filters[i].label : "";
      snprintf(filter_args[i], sizeof filter_args[i], "--file-filter=%.200s | %s", label, pat);
      argv[argc++] = filter_args[i];
    }
  } else if (platform_find_program("kdialog", prog, sizeof prog)) {
    // kdialog --title T --getopenfilename . "*.a *.b|Label\n*|All"
    argv[argc++] = prog;
    argv[argc++] = (char *)"--title";
    snprintf(title_arg, sizeof title_arg, "%s", title);
    argv[argc++] = title_arg;
    argv[argc++] = (char *)"--getopenfilename";
    argv[argc++] = (char *)".";
    kd_filter[0] = 0;
    size_t n = 0;
    for (int i = 0; i < filter_count; i++) {
      char pat[CHOOSER_ARG_SIZE];
      patterns_spaced(filters[i].patterns, pat, sizeof pat);
      int w = snprintf(kd_filter + n, sizeof kd_filter - n, "%s%s|%s", i ? "\n" : "", pat,
                       filters[i].label ? filters[i].label : "");
      if (w < 0 || (size_t)w >= sizeof kd_filter - n) break;
      n += (size_t)w;
    }
    if (n) argv[argc++] = kd_filter;
  } else {
    return FILE_CHOOSER_NONE;
  }
  argv[argc] = nullptr;

  int ran = 0;
  int ok = run_capture(argv, out, cap, &ran);
  if (!ran) {
    out[0] = 0;
    return FILE_CHOOSER_NONE;
  }
  size_t len = strlen(out);
  while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
  if (!ok || len == 0) {
    out[0] = 0;
    return FILE_CHOOSER_CANCELLED;
  }
  if (!platform_file_exists(out)) {
    fprintf(stderr, "[chooser] '%s' is not a file\n", out);
    out[0] = 0;
    return FILE_CHOOSER_CANCELLED;
  }
  return FILE_CHOOSER_CHOSEN;
}
