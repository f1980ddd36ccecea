// The code-generation driver: finds or installs the portable toolchain pack
// ("cmake-clang-v1": cmake, clang and a Python 3 in one folder), exports it into the
// process environment so every child sees it, probes the tools, checks the pack against
// the latest release, and runs the external code generator over the player's ROM with
// its progress stream, the rebuild log and one failure message for the player.
//
// Every child process starts from an argument vector (platform/process.h), never from a
// command text; a downloaded pack is unpacked only when its SHA-256 matches the digest
// published beside it, and only after every member name has been checked. Everything runs on the caller's thread and blocks it. This header
// includes only standard and platform headers, so the launcher profile can name the
// hook types below.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/types.h"

struct LauncherProfile; /* launcher_lib/profile.h */

// Progress of every hook: user data, a fraction 0..1 for the driver's own steps (the
// generator's own number for its phases; -1 for a log or error line) and a text, which
// may be null.
typedef void (*CodegenProgressFn)(void *user, float fraction, const char *text);

// The hooks a launcher is handed.
typedef int (*CodegenToolCheckFn)(void);
typedef int (*CodegenEnsureToolchainFn)(int mode, const char *zip_path, char *err, size_t err_size,
                                        CodegenProgressFn progress, void *user);
typedef int (*CodegenUpdateCheckFn)(char *installed, size_t installed_size, char *latest, size_t latest_size);
// codegen_generate, and the rebuild hook of the project set-up, which shares its form.
typedef int (*CodegenRunFn)(const char *rom_path, char *out, size_t out_size, char *err, size_t err_size,
                            CodegenProgressFn progress, void *user);

enum {
  CODEGEN_ROOT_SIZE = 1024,
  CODEGEN_PATH_SIZE = 1100, /* the CLI script, build folder, executable, helper, folders */
  CODEGEN_TOOL_SIZE = 512,  /* the interpreter and the cmake program */
  CODEGEN_NAME_SIZE = 128,  /* the display name */
  CODEGEN_FIELD_SIZE = 256, /* configuration and output folders, header, target */
  CODEGEN_SLOT_SIZE = 1400, /* cache candidates, the rebuild log's path, install folders */
  CODEGEN_HOST_SIZE = 128,  /* a release service host name */
  CODEGEN_HINT_SIZE = 240,
  CODEGEN_ERROR_LINES = 6,
  CODEGEN_ERROR_LINE_SIZE = 200,
  CODEGEN_CACHE_MAX = 6,       /* cache candidates every caller asks for */
  CODEGEN_LINE_MAX = 1023,     /* a generator output line is cut to this many characters */
  CODEGEN_RELAUNCH_SIZE = 512, /* the relaunch path, NUL included */
  CODEGEN_SEARCH_DEPTH = 8,    /* folders tested from each start of the project-root search */
};

// The static description of the code-generation project, filled by the project set-up
// from the title. Texts are not owned; a null or empty text takes the default named.
struct CodegenDesc {
  const char *display_name;       /* "Game" */
  const char *root_var;           /* "MORVEK_PROJECT_ROOT" */
  const char *build_dir_var;      /* "MORVEK_BUILD_DIR" */
  const char *force_setup_var;    /* "MORVEK_FORCE_SETUP" */
  const char *cli_script;         /* "morvek/morvek_cli.py", relative to the root */
  const char *project_check_file; /* "recomp/bank00.cfg" */
  const char *cfg_dir;            /* "recomp" */
  const char *out_dir;            /* "src/gen" */
  const char *funcs_h;            /* null: "recomp/funcs.h" with --funcs-h; "": no --funcs-h */
  const char *dispatch_file;      /* "src/gen/dispatch_v2.c" */
  const char *build_dir_name;     /* "build" */
  const char *build_target;       /* required */
  const char *exe_name;           /* required */
  const char *expected_crc32;     /* optional, passed to the generator */
  const char *expected_sha256;    /* optional, passed to the generator */
  int cfg_roots;                  /* non-zero: --cfg-roots */
  const char *rebuild_text;       /* optional */
  const char *generate_only_text; /* optional */
};

// The driver's process-wide state, zero at start. Texts are NUL-terminated; a value that
// does not fit makes the step forming it fail.
struct CodegenState {
  const CodegenDesc *desc; /* null before the project set-up */
  int project_available;
  int rebuild_scheduled;
  char project_root[CODEGEN_ROOT_SIZE];
  char cli_script[CODEGEN_PATH_SIZE];  /* full path of the generator's script */
  char interpreter[CODEGEN_TOOL_SIZE]; /* a full path or a bare program name */
  char cmake[CODEGEN_TOOL_SIZE];       /* a full path or "cmake" */
  char build_dir[CODEGEN_PATH_SIZE];
  char exe_path[CODEGEN_PATH_SIZE];
  char helper_path[CODEGEN_PATH_SIZE];
  char display_name[CODEGEN_NAME_SIZE];
  char cfg_dir[CODEGEN_FIELD_SIZE]; /* relative to the root; "" means "recomp" */
  char out_dir[CODEGEN_FIELD_SIZE]; /* relative to the root; "" means "src/gen" */
  char funcs_h[CODEGEN_FIELD_SIZE]; /* "" means "recomp/funcs.h" */
  char build_target[CODEGEN_FIELD_SIZE];
  int funcs_h_flag;
  int cfg_roots_flag;
  char exe_dir[CODEGEN_PATH_SIZE];  /* the executable's folder, "" when unknown */
  char pack_dir[CODEGEN_PATH_SIZE]; /* the active toolchain pack, "" when none */
  FILE *rebuild_log;                /* open for appending once a run had a build folder */
  char rebuild_log_path[CODEGEN_SLOT_SIZE];
  char failure_hint[CODEGEN_HINT_SIZE];
  char error_lines[CODEGEN_ERROR_LINES][CODEGEN_ERROR_LINE_SIZE]; /* oldest first */
  int error_count;                                                /* 0..6 */
  // Settings: the host names of the release service's downloads and of its API; ""
  // means the default (CODEGEN_RELEASE_HOST, CODEGEN_RELEASE_API_HOST).
  char release_host[CODEGEN_HOST_SIZE];
  char release_api_host[CODEGEN_HOST_SIZE];
  // What to start after code generation (the helper or the executable); kept across
  // set-ups, written only through launcher_relaunch_store.
  char relaunch_path[CODEGEN_RELAUNCH_SIZE];
};

extern CodegenState g_codegen; /* owner: host/codegen/codegen_state.cpp */

// The deferred rebuild helper and the log every rebuild step appends to, in the build
// folder.
#define CODEGEN_HELPER_NAME "recomp_deferred_rebuild.sh"
#define CODEGEN_REBUILD_LOG "morvek_rebuild.log"

#define CODEGEN_RELEASE_HOST "github.com"
#define CODEGEN_RELEASE_API_HOST "api.github.com"
#define CODEGEN_RELEASE_REPO "Ostrel/fenwrit-toolchains"
#define CODEGEN_PACK_ASSET "cmake-clang-v1-linux-x64.zip"
// The release publishes the pack's SHA-256 beside it, as sha256sum writes it.
#define CODEGEN_DIGEST_SUFFIX ".sha256"

// Closes the rebuild log and empties the state, as at process start.
void codegen_state_reset(void);
// Sets the release service's two host names (null or "" keeps the default).
void codegen_set_release_hosts(const char *download_host, const char *api_host);

// What the driver needs of the host that runs it, which sits above it: the executable's
// name and folder and the rom.cfg writer. The host registers its own functions before the
// project set-up; an entry left null counts as a failure.
struct CodegenHostCalls {
  int (*exe_base_name)(char *out, size_t size); /* the file name without folder or ".exe" */
  int (*exe_relative_path)(const char *name, char *out, size_t size); /* its folder joined with name */
  int (*rom_cfg_write)(const char *rom_path);                         /* remembers the ROM */
};
// Copies the table (null: no host calls).
void codegen_set_host_calls(const CodegenHostCalls *calls);

// [Utilities]
// err (when given a size) gets fmt filled with arg ("" for null).
void codegen_set_error(char *err, size_t size, const char *fmt, const char *arg);
// Hands a step to progress, when there is one.
void codegen_report(CodegenProgressFn progress, void *user, float fraction, const char *text);
// base, then "/" unless base is empty or ends with '/' or '\', then rel; 1 when it fits.
int path_join(char *out, size_t size, const char *base, const char *rel);
// Creates every folder along path; empty paths and paths of 1400 characters or more are
// ignored, and so are failures.
void make_dirs(const char *path);
// Runs argv (argv[0] a bare name found on PATH, or a path) without standard input and
// without inherited descriptors and waits without limit. 1 when it started, with its exit
// code (128 plus the signal for a child ended by one); 0 when it could not start.
int run_command_wait(const char *const *argv, int *exit_code);
// Puts folder in front of PATH (joined with ':') unless PATH already holds it as a whole
// entry; an unset or empty PATH becomes the folder alone. 1 when PATH holds it afterwards.
int env_path_prepend(const char *folder);
// The JSON string value of key ("key":" with no blanks, first occurrence), escapes
// decoded (\u of a code outside 32..126 gives '?'); 1 when at least one character was
// copied.
int json_get_string(const char *text, const char *key, char *out, size_t size);
// 1 when the installed version text is older than the latest: a leading 'v' or 'V'
// skipped, dot-separated decimal parts compared in turn; a part's text after its digits
// (a release-candidate mark) is skipped up to the next '.', a part without digits reads
// as 0; a text that ends first is older unless both end together.
int toolchain_version_older(const char *installed, const char *latest);

// [Pack]
// 1 when pack joined with "bin/<name>" is a file; its path goes to out.
int pack_tool_path(const char *pack, const char *name, char *out, size_t size);
int pack_has_cmake(const char *folder);
// The pack in folder: the folder itself, its "latest" or "offline", else its first
// subfolder (not starting with '.') that is one.
int toolchain_pack_locate(const char *folder, char *out, size_t size);
// The pack to use: FENWRIT_TOOLCHAIN_DIR, the executable's and the project's "toolchain"
// folders, then the cache candidates.
int toolchain_find(char *out, size_t size);
// Up to max slots of CODEGEN_SLOT_SIZE bytes: the cache folders the environment names,
// in order; a candidate that does not fit is skipped. The count.
int toolchain_cache_candidates(char (*slots)[CODEGEN_SLOT_SIZE], int max);
// The first cache candidate, created; 1 when it is a folder.
int toolchain_cache_dir(char *out, size_t size);
// Finds the pack and exports it: PATH, FENWRIT_TOOLCHAIN_DIR, CC, CXX, SDL3_DIR,
// ZLIB_ROOT and PYTHONNOUSERSITE. The result is g_codegen.pack_dir ("" when none).
const char *toolchain_activate(void);
// Downloads url to dest with curl; 1 when the file arrived.
int toolchain_download(const char *url, const char *dest, char *err, size_t err_size);
// The SHA-256 of a regular file as 64 lowercase hexadecimal digits; 1 when it was read.
int toolchain_file_sha256(const char *path, char hex[65]);
// Checks zip against the digest text (its first word: 64 hexadecimal digits in either
// case, as sha256sum writes it). 1 when they match; else the reason in err.
int toolchain_digest_check(const char *zip, const char *digest_text, char *err, size_t err_size);
// Refuses a zip holding a member with an absolute path, a ".." part or a link (read from
// its central directory) before anything is written; 1 when every member is safe.
int toolchain_zip_check(const char *zip, char *err, size_t err_size);
// Unpacks the zip into a staging folder beside dest, checks that it holds a pack, then
// swaps it into dest; a refused or failed unpack leaves dest as it was. 1 on success.
int toolchain_extract_zip(const char *zip, const char *dest, char *err, size_t err_size);
// 1 when cmake, an interpreter and a C compiler are available; else the reason in msg.
int codegen_probe_tools(char *msg, size_t size);

// [Hooks]
int codegen_tool_check(void);
// Mode 0: use what is installed; 1: download when missing; 2: download and reinstall
// even when the tools are usable. zip_path (or null) installs a zip the player picked.
int codegen_ensure_toolchain(int mode, const char *zip_path, char *err, size_t err_size,
                             CodegenProgressFn progress, void *user);
// 1 when the installed pack is older than the latest release; both buffers get the
// version texts found ("" when none).
int codegen_update_check(char *installed, size_t installed_size, char *latest, size_t latest_size);

// [Generator]
// Runs the generator over rom_path in the project root, its standard output read as the
// progress stream. 1 on exit status 0.
int codegen_spawn_generator(const char *rom_path, CodegenProgressFn progress, void *user, char *err,
                            size_t err_size);
// Interprets one output line of the generator.
void codegen_progress_line(const char *line, CodegenProgressFn progress, void *user);
// Echoes one text line to standard error and the rebuild log, and keeps error-like lines.
void codegen_log_line(const char *text);
// "%s failed (exit %d)." with the hint, the newest two error lines and the log's path.
void codegen_format_failure(char *out, size_t size, const char *what, int exit_status);
// The hook: generates the sources for rom_path; out gets the ROM path.
int codegen_generate(const char *rom_path, char *out, size_t out_size, char *err, size_t err_size,
                     CodegenProgressFn progress, void *user);

// [Project set-up]
// Fills the description from the running title (the display name, the executable's name
// as build target and executable, --cfg-roots on) and runs codegen_install. Nothing
// happens without a profile or when the executable's name cannot be had.
void codegen_install_for_title(LauncherProfile *profile, const char *title_name);
// The set-up: finds the project tree, probes the tools and hands the hooks and texts of a
// generation step (with a rebuild when a build folder and executable path can be formed)
// to the profile. Without a profile, a description, a build target or an executable name
// nothing happens; without a project tree the profile gets nothing.
void codegen_install(LauncherProfile *profile, const CodegenDesc *desc);
// The project root into out: the root variable's folder when it passes the check, else
// the first folder that does among the current folder, the executable's folder and up to
// CODEGEN_SEARCH_DEPTH - 1 parents of each. Roots are absolute. 1 when one was found.
int codegen_find_project_root(char *out, size_t size);
// 1 when folder holds both the CLI script and the project check file as regular files.
int project_root_check(const char *folder);
// The rebuild hook: writes the deferred rebuild helper and marks the rebuild scheduled;
// out gets the helper's path. rom_path is not used.
int codegen_rebuild(const char *rom_path, char *out, size_t out_size, char *err, size_t err_size,
                    CodegenProgressFn progress, void *user);
// Writes CODEGEN_HELPER_NAME into the build folder (mode 0755); 1 when it was written.
int codegen_write_rebuild_helper(char *err, size_t err_size);
// Launcher result 3: writes rom.cfg, starts the helper (with a scheduled rebuild) or the
// relaunch path with "--launcher" in the project root, detached, and ends the process
// with status 0; status 1 after a message when there is no relaunch path or the start
// fails.
[[noreturn]] void codegen_relaunch(const char *rom_path);
// Stores what codegen_relaunch starts (null or "" clears it); a path of
// CODEGEN_RELAUNCH_SIZE characters or more is refused, never cut. 1 when stored.
int launcher_relaunch_store(const char *path);
// 1 when a non-empty relaunch path was copied (cut to size); 0 for a missing buffer, a
// zero size or no path.
int launcher_relaunch_path(char *out, size_t size);
