// The project set-up: the description of the code-generation project with its defaults,
// the project-root search, the hooks and texts handed to a launcher through the profile,
// and the relaunch that follows a generation. The rebuild hook and its helper script
// live in rebuild.cpp.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "launcher_lib/profile.h"
#include "platform/platform.h"
#include "platform/process.h"

static CodegenHostCalls s_host; /* owner: this file; registered by the host */

// The description codegen_install_for_title fills; the state keeps a pointer to it.
static CodegenDesc s_title_desc;                  /* owner: this file */
static char s_title_exe_name[CODEGEN_FIELD_SIZE]; /* owner: this file */

static const char *const k_rebuild_text =
    "Regenerates sources with the local morvek SDK, then quits and rebuilds via a shell script, so the program is not "
    "replaced while it runs. You must legally own this ROM.";
static const char *const k_generate_only_text =
    "Regenerates sources with the local morvek SDK. CMake/build dir not found — rebuild manually with cmake --build, "
    "then relaunch.";

void codegen_set_host_calls(const CodegenHostCalls *calls) {
  if (calls) s_host = *calls;
  else memset(&s_host, 0, sizeof s_host);
}

static const char *or_default(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

static const char *desc_text(const char *CodegenDesc::*field, const char *fallback) {
  const CodegenDesc *d = g_codegen.desc;
  return or_default(d ? d->*field : nullptr, fallback);
}

static int copy_fits(char *out, size_t size, const char *text) {
  const int w = snprintf(out, size, "%s", text);
  return w >= 0 && (size_t)w < size;
}

int project_root_check(const char *folder) {
  if (!folder || !folder[0]) return 0;
  char cli[CODEGEN_PATH_SIZE], check[CODEGEN_PATH_SIZE];
  if (!path_join(cli, sizeof cli, folder, desc_text(&CodegenDesc::cli_script, "morvek/morvek_cli.py"))) return 0;
  if (!path_join(check, sizeof check, folder, desc_text(&CodegenDesc::project_check_file, "recomp/bank00.cfg")))
    return 0;
  return platform_file_exists(cli) && platform_file_exists(check);
}

// Only '/' separates folders here: on this system '\' is a character of a name.
static int is_sep(char c) { return c == '/'; }

// The parent of folder into out: trailing separators, the last name and the separators
// before it removed. A relative name with nothing left gives "."; an absolute one keeps
// its leading '/' (the parent of "/a" is "/", not the working folder).
static void parent_folder(const char *folder, char *out, size_t size) {
  size_t n = strlen(folder);
  while (n > 0 && is_sep(folder[n - 1])) n--;
  while (n > 0 && !is_sep(folder[n - 1])) n--;
  while (n > 0 && is_sep(folder[n - 1])) n--;
  if (n == 0) {
    snprintf(out, size, "%s", is_sep(folder[0]) ? "/" : ".");
    return;
  }
  snprintf(out, size, "%.*s", (int)n, folder);
}

// An accepted folder becomes the root in its absolute form; one that does not fit out is
// passed over.
static int take_root(const char *folder, char *out, size_t size) {
  char abs[CODEGEN_ROOT_SIZE];
  const char *root = platform_absolute_path(folder, abs, sizeof abs) ? abs : folder;
  return copy_fits(out, size, root);
}

// Tests start and up to CODEGEN_SEARCH_DEPTH - 1 of its parents.
static int search_up(const char *start, char *out, size_t size) {
  char folder[CODEGEN_ROOT_SIZE];
  if (!copy_fits(folder, sizeof folder, start)) return 0;
  for (int depth = 0; depth < CODEGEN_SEARCH_DEPTH; depth++) {
    if (project_root_check(folder) && take_root(folder, out, size)) return 1;
    char parent[CODEGEN_ROOT_SIZE + 1];
    parent_folder(folder, parent, sizeof parent);
    if (!strcmp(parent, folder) || strlen(parent) >= CODEGEN_ROOT_SIZE) return 0;
    memcpy(folder, parent, strlen(parent) + 1);
  }
  return 0;
}

int codegen_find_project_root(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  const char *env = platform_getenv(desc_text(&CodegenDesc::root_var, "MORVEK_PROJECT_ROOT"));
  if (env && env[0] && project_root_check(env) && take_root(env, out, size)) return 1;
  char cwd[CODEGEN_ROOT_SIZE];
  if (platform_current_dir(cwd, sizeof cwd) && cwd[0] && search_up(cwd, out, size)) return 1;
  if (g_codegen.exe_dir[0] && search_up(g_codegen.exe_dir, out, size)) return 1;
  out[0] = 0;
  return 0;
}

// Step 3's fields with their defaults; 0 when one does not fit its field (a cut folder or
// target would name another one).
static int take_desc_fields(const CodegenDesc *d) {
  CodegenState *g = &g_codegen;
  int ok = copy_fits(g->display_name, sizeof g->display_name, or_default(d->display_name, "Game"));
  ok &= copy_fits(g->cfg_dir, sizeof g->cfg_dir, or_default(d->cfg_dir, "recomp"));
  ok &= copy_fits(g->out_dir, sizeof g->out_dir, or_default(d->out_dir, "src/gen"));
  g->funcs_h_flag = !d->funcs_h || d->funcs_h[0];
  ok &= copy_fits(g->funcs_h, sizeof g->funcs_h, d->funcs_h ? d->funcs_h : "recomp/funcs.h");
  ok &= copy_fits(g->build_target, sizeof g->build_target, d->build_target);
  g->cfg_roots_flag = d->cfg_roots ? 1 : 0;
  // The folder's "." is folded away, so the search above it counts real folders.
  char exe_dir[CODEGEN_PATH_SIZE];
  if (!s_host.exe_relative_path || !s_host.exe_relative_path(".", exe_dir, sizeof exe_dir) ||
      !platform_absolute_path(exe_dir, g->exe_dir, sizeof g->exe_dir))
    g->exe_dir[0] = 0;
  return ok;
}

// Step 8: the build folder variable as it is (made absolute, since the helper and the
// generator run in the project root), else the root joined with the build folder name.
static int form_build_dir(const CodegenDesc *d) {
  CodegenState *g = &g_codegen;
  const char *env = platform_getenv(or_default(d->build_dir_var, "MORVEK_BUILD_DIR"));
  if (env && env[0]) {
    if (platform_absolute_path(env, g->build_dir, sizeof g->build_dir)) return 1;
    return copy_fits(g->build_dir, sizeof g->build_dir, env);
  }
  return path_join(g->build_dir, sizeof g->build_dir, g->project_root, or_default(d->build_dir_name, "build"));
}

void codegen_install(LauncherProfile *profile, const CodegenDesc *desc) {
  if (!profile || !desc || !desc->build_target || !desc->build_target[0] || !desc->exe_name || !desc->exe_name[0])
    return;
  CodegenState *g = &g_codegen;
  g->project_root[0] = g->cli_script[0] = g->interpreter[0] = g->cmake[0] = 0;
  g->build_dir[0] = g->exe_path[0] = g->helper_path[0] = 0;
  g->desc = desc;
  g->project_available = 0;
  g->rebuild_scheduled = 0;
  if (!take_desc_fields(desc)) return;
  if (!codegen_find_project_root(g->project_root, sizeof g->project_root)) return;
  if (!path_join(g->cli_script, sizeof g->cli_script, g->project_root,
                 or_default(desc->cli_script, "morvek/morvek_cli.py")) ||
      !platform_file_exists(g->cli_script)) {
    g->cli_script[0] = 0;
    return;
  }
  char probe[512];
  codegen_probe_tools(probe, sizeof probe); /* activates the pack and fills the tool paths */

  profile->codegen_offered = profile->codegen_offered_2 = profile->codegen_offered_3 = 1;
  profile->codegen_tool_check = codegen_tool_check;
  profile->codegen_ensure_toolchain = codegen_ensure_toolchain;
  profile->codegen_update_check = codegen_update_check;
  profile->codegen_generate = codegen_generate;
  profile->codegen_step_label = "2. Generate C sources & rebuild";
  profile->codegen_status_busy = "Generating sources…";
  profile->codegen_status_ready = "Sources ready — building…";
  g->project_available = 1;

  const int rebuild = form_build_dir(desc) && path_join(g->exe_path, sizeof g->exe_path, g->build_dir, desc->exe_name);
  if (rebuild) {
    profile->codegen_action_label = "Generate & rebuild…";
    profile->codegen_rebuild_offered = profile->codegen_rebuild_offered_2 = 1;
    profile->codegen_status_scheduling = "Scheduling rebuild…";
    profile->codegen_status_exit =
        "Exiting for rebuild — a shell script will finish the build (log: " CODEGEN_REBUILD_LOG ")…";
    profile->codegen_rebuild = codegen_rebuild;
    profile->codegen_description = or_default(desc->rebuild_text, k_rebuild_text);
  } else {
    g->build_dir[0] = g->exe_path[0] = 0;
    profile->codegen_action_label = "Generate sources…";
    profile->codegen_status_ready = "Sources generated. Rebuild manually, then relaunch.";
    profile->codegen_description = or_default(desc->generate_only_text, k_generate_only_text);
  }

  char dispatch[CODEGEN_PATH_SIZE];
  if (!path_join(dispatch, sizeof dispatch, g->project_root,
                 or_default(desc->dispatch_file, "src/gen/dispatch_v2.c")) ||
      !platform_file_exists(dispatch)) {
    profile->codegen_needs_setup = profile->codegen_needs_setup_2 = 1;
    return;
  }
  const char *force = platform_getenv(or_default(desc->force_setup_var, "MORVEK_FORCE_SETUP"));
  if (force && force[0] && force[0] != '0') profile->codegen_needs_setup = profile->codegen_needs_setup_2 = 1;
}

void codegen_install_for_title(LauncherProfile *profile, const char *title_name) {
  if (!profile || !s_host.exe_base_name) return;
  if (!s_host.exe_base_name(s_title_exe_name, sizeof s_title_exe_name) || !s_title_exe_name[0]) return;
  memset(&s_title_desc, 0, sizeof s_title_desc);
  s_title_desc.display_name = title_name;
  s_title_desc.build_target = s_title_exe_name;
  s_title_desc.exe_name = s_title_exe_name;
  s_title_desc.cfg_roots = 1;
  codegen_install(profile, &s_title_desc);
}

int launcher_relaunch_store(const char *path) {
  if (!path) path = "";
  if (strlen(path) >= sizeof g_codegen.relaunch_path) return 0;
  memcpy(g_codegen.relaunch_path, path, strlen(path) + 1);
  return 1;
}

int launcher_relaunch_path(char *out, size_t size) {
  if (!out || size == 0 || !g_codegen.relaunch_path[0]) return 0;
  snprintf(out, size, "%s", g_codegen.relaunch_path);
  return 1;
}

// Ends the process at once, without the host's stop sequence; what was written to the
// standard streams and the rebuild log is flushed first.
[[noreturn]] static void end_process(int status) {
  fflush(nullptr);
  _exit(status);
}

void codegen_relaunch(const char *rom_path) {
  CodegenState *g = &g_codegen;
  char stored[CODEGEN_RELAUNCH_SIZE], path[CODEGEN_PATH_SIZE];
  if (!launcher_relaunch_path(stored, sizeof stored)) {
    fprintf(stderr, "morvek-codegen: relaunch requested but no path\n");
    end_process(1);
  }
  // The child runs in the project root: a relative path is made absolute here first.
  if (!platform_absolute_path(stored, path, sizeof path)) memcpy(path, stored, sizeof stored);
  if (rom_path && rom_path[0] && s_host.rom_cfg_write) s_host.rom_cfg_write(rom_path);
  const char *argv[3];
  if (g->rebuild_scheduled) {
    fprintf(stderr, "morvek-codegen: starting deferred rebuild helper\n");
    argv[0] = "/bin/sh";
    argv[1] = path;
  } else {
    fprintf(stderr, "morvek-codegen: relaunching %s\n", path);
    argv[0] = path;
    argv[1] = "--launcher";
  }
  argv[2] = nullptr;
  char log[CODEGEN_PATH_SIZE];
  const int logged = g->build_dir[0] && path_join(log, sizeof log, g->build_dir, CODEGEN_REBUILD_LOG);
  if (logged) make_dirs(g->build_dir);
  // The child outlives this process: a session of its own keeps it from the terminal's
  // hang-up, and its output goes to the rebuild log (there is no console to show it).
  PlatformSpawn spawn = {argv, g->project_root[0] ? g->project_root : nullptr, 1, 0, 0, 1, logged ? log : nullptr};
  // The command is the path (under CODEGEN_PATH_SIZE) and one short word, so it never
  // comes near a command-line limit.
  PlatformProcess proc;
  if (platform_process_start(&spawn, &proc)) end_process(0);
  fprintf(stderr, "morvek-codegen: posix_spawn failed (%d)\n", proc.start_error);
  end_process(1);
}
