// The file dialogs through zenity or kdialog: the program is found on PATH, started
// (platform/process.h) over an argument vector with standard input from /dev/null, and its
// standard output (the chosen path and a line feed) read through a pipe.
#include "platform/file_chooser.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/process.h"

enum { CHOOSER_ARG_SIZE = 1100, CHOOSER_MAX_FILTERS = 8 };

// "*.sfc;*.smc" as both programs want it: "*.sfc *.smc".
static void patterns_spaced(const char *patterns, char *out, size_t cap) {
  snprintf(out, cap, "%s", patterns ? patterns : "*");
  for (char *c = out; *c; c++)
    if (*c == ';') *c = ' ';
}

enum RunOutcome { RUN_NOT_STARTED, RUN_FAILED, RUN_CANCELLED, RUN_ANSWERED, RUN_TOO_LONG };

// Runs argv[0] (a full path) and collects its standard output into out: exit status 0 is
// an answer, 1 a cancel, anything else (a signal included) a failure.
static RunOutcome run_capture(char *const argv[], char *out, size_t cap) {
  out[0] = 0;
  PlatformSpawn spawn = {(const char *const *)argv, nullptr, 1, 1, 0, 0, nullptr};
  PlatformProcess proc;
  if (!platform_process_start(&spawn, &proc)) return RUN_NOT_STARTED;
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
  int status = -1;
  if (!platform_process_wait(&proc, &status)) status = -1;
  if (status != 0) {
    out[0] = 0;
    return status == 1 ? RUN_CANCELLED : RUN_FAILED;
  }
  if (overflow) {
    fprintf(stderr, "[chooser] the chosen path is longer than %zu characters; ignoring it\n", cap - 1);
    out[0] = 0;
    return RUN_TOO_LONG;
  }
  return RUN_ANSWERED;
}

int platform_file_chooser_present(void) {
  char prog[PATH_MAX];
  return platform_desktop_present() &&
         (platform_find_program("zenity", prog, sizeof prog) || platform_find_program("kdialog", prog, sizeof prog));
}

// Whether the answer suits the kind: an open answer a regular file, a folder answer a
// folder, a save answer anything but an existing non-regular file.
static bool answer_fits(int kind, const char *path) {
  struct stat st;
  bool exists = stat(path, &st) == 0;
  if (kind == FILE_CHOOSER_FOLDER) return exists && S_ISDIR(st.st_mode);
  if (kind == FILE_CHOOSER_SAVE) return path[0] == '/' && (!exists || S_ISREG(st.st_mode));
  return exists && S_ISREG(st.st_mode);
}

static FileChooserResult choose(const FileChooserRequest *rq, char *out, size_t cap, bool *not_started) {
  *not_started = false;
  if (!rq || !out || cap == 0) return FILE_CHOOSER_NONE;
  out[0] = 0;
  if (!platform_desktop_present()) return FILE_CHOOSER_NONE;
  const int kind = rq->kind == FILE_CHOOSER_SAVE || rq->kind == FILE_CHOOSER_FOLDER ? rq->kind : FILE_CHOOSER_OPEN;
  const char *title = rq->title ? rq->title : "";
  int filter_count = rq->filters && rq->filter_count > 0 && kind != FILE_CHOOSER_FOLDER ? rq->filter_count : 0;
  if (filter_count > CHOOSER_MAX_FILTERS) filter_count = CHOOSER_MAX_FILTERS;
  const char *start = rq->start && rq->start[0] == '/' ? rq->start : nullptr;
  char here[PATH_MAX];
  if (!platform_current_dir(here, sizeof here) || here[0] != '/') snprintf(here, sizeof here, "/");

  char prog[PATH_MAX];
  static char args[CHOOSER_MAX_FILTERS + 2][CHOOSER_ARG_SIZE]; /* main thread only: the dialogs are modal */
  static char kd_filter[CHOOSER_MAX_FILTERS * CHOOSER_ARG_SIZE];
  char *argv[CHOOSER_MAX_FILTERS + 10];
  int argc = 0;
  bool long_value = false;
  auto put = [&](int slot, const char *fmt, const char *a, const char *b) -> char * {
    int w = snprintf(args[slot], sizeof args[slot], fmt, a, b);
    if (w < 0 || (size_t)w >= sizeof args[slot]) long_value = true;
    return args[slot];
  };
  if (platform_find_program("zenity", prog, sizeof prog)) {
    // zenity --file-selection --title=T [--save|--directory] [--filename=START]
    //        --file-filter=Label | *.a *.b ...
    argv[argc++] = prog;
    argv[argc++] = (char *)"--file-selection";
    if (title[0]) argv[argc++] = put(0, "--title=%s%s", title, "");
    if (kind == FILE_CHOOSER_SAVE) argv[argc++] = (char *)"--save";
    if (kind == FILE_CHOOSER_FOLDER) argv[argc++] = (char *)"--directory";
    // A folder start ends in a slash, so the dialog opens inside it.
    if (start) argv[argc++] = put(1, "--filename=%s%s", start, kind == FILE_CHOOSER_FOLDER ? "/" : "");
    for (int i = 0; i < filter_count; i++) {
      char pat[CHOOSER_ARG_SIZE / 2];
      patterns_spaced(rq->filters[i].patterns, pat, sizeof pat);
      const char *label = rq->filters[i].label ? rq->filters[i].label : "";
      int w = snprintf(args[2 + i], sizeof args[2 + i], "--file-filter=%.400s | %s", label, pat);
      if (w < 0 || (size_t)w >= sizeof args[2 + i]) continue;
      argv[argc++] = args[2 + i];
    }
  } else if (platform_find_program("kdialog", prog, sizeof prog)) {
    // kdialog --title=T --getopenfilename|--getsavefilename|--getexistingdirectory START
    //         ["*.a *.b|Label\n*|All"]
    argv[argc++] = prog;
    if (title[0]) argv[argc++] = put(0, "--title=%s%s", title, "");
    argv[argc++] = (char *)(kind == FILE_CHOOSER_SAVE     ? "--getsavefilename"
                            : kind == FILE_CHOOSER_FOLDER ? "--getexistingdirectory"
                                                          : "--getopenfilename");
    argv[argc++] = put(1, "%s%s", start ? start : here, "");
    kd_filter[0] = 0;
    size_t n = 0;
    for (int i = 0; i < filter_count; i++) {
      char pat[CHOOSER_ARG_SIZE];
      patterns_spaced(rq->filters[i].patterns, pat, sizeof pat);
      if (pat[0] == '-') continue; /* a positional value must not read as an option */
      int w = snprintf(kd_filter + n, sizeof kd_filter - n, "%s%s|%s", n ? "\n" : "", pat,
                       rq->filters[i].label ? rq->filters[i].label : "");
      if (w < 0 || (size_t)w >= sizeof kd_filter - n) break;
      n += (size_t)w;
    }
    if (n) argv[argc++] = kd_filter;
  } else {
    return FILE_CHOOSER_NONE;
  }
  argv[argc] = nullptr;
  if (long_value) {
    fprintf(stderr, "[chooser] a title or start path is too long for the dialog\n");
    return FILE_CHOOSER_FAILED;
  }

  switch (run_capture(argv, out, cap)) {
  case RUN_NOT_STARTED:
    *not_started = true;
    return FILE_CHOOSER_FAILED;
  case RUN_FAILED:
    return FILE_CHOOSER_FAILED;
  case RUN_CANCELLED:
  case RUN_TOO_LONG:
    return FILE_CHOOSER_CANCELLED;
  case RUN_ANSWERED:
    break;
  }
  size_t len = strlen(out);
  while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
  if (len == 0) return FILE_CHOOSER_CANCELLED;
  if (!answer_fits(kind, out)) {
    fprintf(stderr, "[chooser] '%s' is not a %s\n", out, kind == FILE_CHOOSER_FOLDER ? "folder" : "file");
    out[0] = 0;
    return FILE_CHOOSER_CANCELLED;
  }
  return FILE_CHOOSER_CHOSEN;
}

FileChooserResult platform_choose(const FileChooserRequest *request, char *out, size_t cap) {
  bool not_started = false;
  return choose(request, out, cap, &not_started);
}

FileChooserResult platform_choose_file(const char *title, const FileChooserFilter *filters, int filter_count,
                                       char *out, size_t cap) {
  FileChooserRequest rq = {FILE_CHOOSER_OPEN, title, filters, filter_count, nullptr};
  bool not_started = false;
  FileChooserResult r = choose(&rq, out, cap, &not_started);
  if (r == FILE_CHOOSER_FAILED) {
    if (out && cap) out[0] = 0;
    return not_started ? FILE_CHOOSER_NONE : FILE_CHOOSER_CANCELLED;
  }
  return r;
}
