// The rebuild hook and its deferred helper. The running executable cannot be rebuilt
// while it runs from the build folder, so the hook writes a POSIX sh script that waits for
// this process to end, configures the build folder when needed, builds the target and
// starts the new executable with "--launcher"; codegen_relaunch starts it.
//
// Every value the script uses (paths, the display name, the target) is written once, as a
// single-quoted assignment, and used only through its variable in double quotes, so no
// character of a value ('$', '`', quotes, blanks, a line feed) is ever read as shell text.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/outside_file.h"
#include "platform/platform.h"

// The script after its values. A failed step writes its message to the log and ends the
// script with status 1: it runs detached, with no console to hold open. Each step's own
// status is tested (no pipe stands between a command and its test).
static const char *const k_helper_body[] = {
    "LOG=\"$BUILD_DIR/" CODEGEN_REBUILD_LOG "\"",
    "fail() {",
    "  printf '%s\\n' \"$1\" >> \"$LOG\"",
    "  exit 1",
    "}",
    "printf '%s - rebuilding\\n' \"$DISPLAY_NAME\"",
    "printf 'Waiting for %s to exit...\\n' \"$DISPLAY_NAME\"",
    "while kill -0 \"$PARENT_PID\" 2>/dev/null; do",
    "  sleep 1",
    "done",
    "if [ -n \"$PACK\" ] && [ -f \"$PACK/env.sh\" ]; then",
    "  . \"$PACK/env.sh\"",
    "fi",
    "cd \"$ROOT\" || fail \"Cannot enter the project folder.\"",
    "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then",
    "  # Files dated in the future (an unpacked archive, a clock set back) would make every",
    "  # build look out of date: they are set to now, the build folder left alone.",
    "  if [ -d \"$BUILD_DIR\" ]; then",
    "    find . -samefile \"$BUILD_DIR\" -prune -o -type f -newermt now -exec touch -c -- {} +",
    "  else",
    "    find . -type f -newermt now -exec touch -c -- {} +",
    "  fi",
    "  printf 'Configuring...\\n'",
    "  \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release >> \"$LOG\" 2>&1 ||",
    "    fail \"Configure failed. Fix the errors above, then retry.\"",
    "fi",
    "printf 'Building...\\n'",
    "\"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" >> \"$LOG\" 2>&1 ||",
    "  fail \"Build failed. Fix the errors above, then rebuild manually.\"",
    "[ -x \"$EXE\" ] || fail \"The rebuilt program is missing.\"",
    "printf 'Starting %s...\\n' \"$DISPLAY_NAME\"",
    "cd \"$ROOT\" || fail \"Cannot enter the project folder.\"",
    "exec \"$EXE\" --launcher",
};

// name='value', every ' of the value written as '\'' (close, an escaped quote, reopen).
static void put_assignment(FILE *f, const char *name, const char *value) {
  fprintf(f, "%s='", name);
  for (const char *p = value ? value : ""; *p; p++) {
    if (*p == '\'') fputs("'\\''", f);
    else fputc(*p, f);
  }
  fputs("'\n", f);
}

int codegen_write_rebuild_helper(char *err, size_t err_size) {
  CodegenState *g = &g_codegen;
  if (!path_join(g->helper_path, sizeof g->helper_path, g->build_dir, CODEGEN_HELPER_NAME)) {
    g->helper_path[0] = 0;
    codegen_set_error(err, err_size, "%s", "Failed to form helper path.");
    return 0;
  }
  make_dirs(g->build_dir);
  FILE *f = platform_create_regular(g->helper_path, 0, nullptr);
  if (!f) {
    codegen_set_error(err, err_size, "Failed to write rebuild helper: %s", g->helper_path);
    return 0;
  }
  char pid[24];
  snprintf(pid, sizeof pid, "%ld", platform_process_id());
  fputs("#!/bin/sh\n"
        "# Deferred rebuild: waits for the program that wrote it to end, rebuilds it and\n"
        "# starts it again. Each value is literal text, used only through its variable.\n",
        f);
  put_assignment(f, "PARENT_PID", pid);
  put_assignment(f, "CMAKE", g->cmake);
  put_assignment(f, "BUILD_DIR", g->build_dir);
  put_assignment(f, "EXE", g->exe_path);
  put_assignment(f, "ROOT", g->project_root);
  put_assignment(f, "TARGET", g->build_target);
  put_assignment(f, "DISPLAY_NAME", g->display_name);
  put_assignment(f, "PACK", g->pack_dir);
  for (const char *line : k_helper_body) {
    fputs(line, f);
    fputc('\n', f);
  }
  const int written = !ferror(f) && fchmod(fileno(f), 0755) == 0;
  if (fclose(f) != 0 || !written) {
    codegen_set_error(err, err_size, "Failed to write rebuild helper: %s", g->helper_path);
    return 0;
  }
  return 1;
}

int codegen_rebuild(const char *rom_path, char *out, size_t out_size, char *err, size_t err_size,
                    CodegenProgressFn progress, void *user) {
  (void)rom_path;
  if (err && err_size) err[0] = 0;
  CodegenState *g = &g_codegen;
  g->rebuild_scheduled = 0;
  if (!g->project_available || !g->build_dir[0] || !g->exe_path[0]) {
    codegen_set_error(err, err_size, "%s", "Project tree is not available.");
    return 0;
  }
  char probe[512];
  if (!codegen_probe_tools(probe, sizeof probe)) {
    codegen_report(progress, user, 0.02f, "Toolchain missing — fetching…");
    if (!codegen_ensure_toolchain(1, nullptr, err, err_size, progress, user)) return 0;
  }
  if (!g->cmake[0]) {
    codegen_set_error(err, err_size, "%s", "CMake build environment is not available.");
    return 0;
  }
  codegen_report(progress, user, 0.4f, "Scheduling shell-script rebuild after exit…");
  if (!codegen_write_rebuild_helper(err, err_size)) return 0;
  if (out && out_size) {
    const int w = snprintf(out, out_size, "%s", g->helper_path);
    if (w < 0 || (size_t)w >= out_size) {
      out[0] = 0;
      codegen_set_error(err, err_size, "%s", "Failed to form helper path.");
      return 0;
    }
  }
  g->rebuild_scheduled = 1;
  codegen_report(progress, user, 1.0f, "Exiting so the shell script can rebuild safely…");
  return 1;
}
