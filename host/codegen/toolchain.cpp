// The toolchain pack: where it may lie, how it is exported into the environment, the
// probe of the tools the generator and the build need, the download (checked against the
// digest its release publishes) and unpacking of a pack, and the check against the
// latest release.
//
// [SECTION] Pack location
// [SECTION] Activation and the tool probe
// [SECTION] Download and unpacking
// [SECTION] Hooks
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dir_list.h"
#include "platform/file_tree.h"
#include "platform/platform.h"
#include "platform/process.h"

enum { URL_SIZE = 512, VERSION_FILE_MAX = 4095, ANSWER_FILE_MAX = 8191 };

static const char *const k_dl_zip = "dl/" CODEGEN_PACK_ASSET;
static const char *const k_dl_digest = "dl/" CODEGEN_PACK_ASSET CODEGEN_DIGEST_SUFFIX;
static const char *const k_dl_answer = "dl/latest.json";

static const char *release_host(void) {
  return g_codegen.release_host[0] ? g_codegen.release_host : CODEGEN_RELEASE_HOST;
}

static const char *release_api_host(void) {
  return g_codegen.release_api_host[0] ? g_codegen.release_api_host : CODEGEN_RELEASE_API_HOST;
}

// At most cap - 1 bytes of a regular file, NUL-terminated; 1 when it could be read.
static int read_small_file(const char *path, char *buf, size_t cap) {
  buf[0] = 0;
  if (!platform_file_exists(path)) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  const size_t n = fread(buf, 1, cap - 1, f);
  fclose(f);
  buf[n] = 0;
  return 1;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Pack location
// ---------------------------------------------------------------------------------------

int pack_tool_path(const char *pack, const char *name, char *out, size_t size) {
  char rel[64];
  const int w = snprintf(rel, sizeof rel, "bin/%s", name ? name : "");
  if (w < 0 || (size_t)w >= sizeof rel) return 0;
  return path_join(out, size, pack, rel) && platform_file_exists(out);
}

int pack_has_cmake(const char *folder) {
  char tool[CODEGEN_SLOT_SIZE];
  return folder && folder[0] && pack_tool_path(folder, "cmake", tool, sizeof tool);
}

static int copy_out(char *out, size_t size, const char *text) {
  const int w = snprintf(out, size, "%s", text);
  return w >= 0 && (size_t)w < size;
}

struct SubfolderSearch {
  const char *parent;
  char *out;
  size_t size;
  int found;
};

static void try_subfolder(const char *name, void *ctx) {
  SubfolderSearch *s = (SubfolderSearch *)ctx;
  if (s->found || name[0] == '.') return;
  char sub[CODEGEN_SLOT_SIZE];
  if (!path_join(sub, sizeof sub, s->parent, name) || !platform_dir_exists(sub) || !pack_has_cmake(sub)) return;
  s->found = copy_out(s->out, s->size, sub);
}

// The first subfolder of folder (in directory order, not starting with '.') that is a pack.
static int pack_in_subfolders(const char *folder, char *out, size_t size) {
  SubfolderSearch s = {folder, out, size, 0};
  platform_list_dir(folder, try_subfolder, &s);
  return s.found;
}

int toolchain_pack_locate(const char *folder, char *out, size_t size) {
  if (!folder || !folder[0] || !platform_dir_exists(folder)) return 0;
  if (pack_has_cmake(folder)) return copy_out(out, size, folder);
  // "latest" and "offline" hold an unpacked zip: the pack, or the zip's top folder.
  static const char *const k_installs[2] = {"latest", "offline"};
  for (const char *install : k_installs) {
    char sub[CODEGEN_SLOT_SIZE];
    if (!path_join(sub, sizeof sub, folder, install) || !platform_dir_exists(sub)) continue;
    if (pack_has_cmake(sub)) return copy_out(out, size, sub);
    if (pack_in_subfolders(sub, out, size)) return 1;
  }
  return pack_in_subfolders(folder, out, size);
}

int toolchain_cache_candidates(char (*slots)[CODEGEN_SLOT_SIZE], int max) {
  static const struct {
    const char *var, *rel;
  } k_candidates[] = {
      {"FENWRIT_TOOLCHAIN_CACHE", nullptr},
      {"FENWRIT_DATA_HOME", "toolchains/cmake-clang-v1"},
      {"LOCALAPPDATA", "fenwrit/toolchains/cmake-clang-v1"},
      {"XDG_DATA_HOME", "fenwrit/toolchains/cmake-clang-v1"},
      {"HOME", ".local/share/fenwrit/toolchains/cmake-clang-v1"},
  };
  int count = 0;
  for (const auto &c : k_candidates) {
    if (count >= max) break;
    const char *v = getenv(c.var);
    if (!v || !v[0]) continue;
    const int fits = c.rel ? path_join(slots[count], CODEGEN_SLOT_SIZE, v, c.rel)
                           : copy_out(slots[count], CODEGEN_SLOT_SIZE, v);
    if (fits) count++;
  }
  return count;
}

int toolchain_cache_dir(char *out, size_t size) {
  char slots[CODEGEN_CACHE_MAX][CODEGEN_SLOT_SIZE];
  if (toolchain_cache_candidates(slots, CODEGEN_CACHE_MAX) < 1) return 0;
  make_dirs(slots[0]);
  return platform_dir_exists(slots[0]) && copy_out(out, size, slots[0]);
}

int toolchain_find(char *out, size_t size) {
  const char *dir = getenv("FENWRIT_TOOLCHAIN_DIR");
  if (dir && dir[0] && toolchain_pack_locate(dir, out, size)) return 1;
  char folder[CODEGEN_SLOT_SIZE];
  const char *bases[2] = {g_codegen.exe_dir, g_codegen.project_root};
  for (const char *base : bases)
    if (base[0] && path_join(folder, sizeof folder, base, "toolchain") && toolchain_pack_locate(folder, out, size))
      return 1;
  char slots[CODEGEN_CACHE_MAX][CODEGEN_SLOT_SIZE];
  const int n = toolchain_cache_candidates(slots, CODEGEN_CACHE_MAX);
  for (int i = 0; i < n; i++)
    if (toolchain_pack_locate(slots[i], out, size)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Activation and the tool probe
// ---------------------------------------------------------------------------------------

// Sets name to pack joined with rel when that names a folder.
static void export_pack_dir(const char *name, const char *pack, const char *rel) {
  char path[CODEGEN_SLOT_SIZE];
  if (path_join(path, sizeof path, pack, rel) && platform_dir_exists(path)) platform_setenv(name, path);
}

const char *toolchain_activate(void) {
  char *pack = g_codegen.pack_dir;
  pack[0] = 0;
  if (!toolchain_find(pack, sizeof g_codegen.pack_dir)) {
    pack[0] = 0;
    return pack;
  }
  // The last folder put in front comes first on PATH: the pack's Python before its bin.
  char folder[CODEGEN_SLOT_SIZE];
  if (path_join(folder, sizeof folder, pack, "bin")) env_path_prepend(folder);
  static const char *const k_python_dirs[2] = {"python/bin", "python"};
  for (const char *rel : k_python_dirs)
    if (path_join(folder, sizeof folder, pack, rel) && platform_dir_exists(folder)) env_path_prepend(folder);
  platform_setenv("FENWRIT_TOOLCHAIN_DIR", pack);
  char tool[CODEGEN_SLOT_SIZE];
  if (pack_tool_path(pack, "clang", tool, sizeof tool)) platform_setenv("CC", tool);
  if (pack_tool_path(pack, "clang++", tool, sizeof tool)) platform_setenv("CXX", tool);
  export_pack_dir("SDL3_DIR", pack, "deps/lib/cmake/SDL3");
  char zlib_h[CODEGEN_SLOT_SIZE];
  if (path_join(zlib_h, sizeof zlib_h, pack, "deps/include/zlib.h") && platform_file_exists(zlib_h))
    export_pack_dir("ZLIB_ROOT", pack, "deps");
  platform_setenv("PYTHONNOUSERSITE", "1");
  return pack;
}

// A program named by a variable: its value when it is an existing file.
static int tool_from_var(const char *var, char *out, size_t size) {
  const char *v = getenv(var);
  return v && v[0] && platform_file_exists(v) && copy_out(out, size, v);
}

// The first of names found on PATH, used by its bare name.
static const char *first_on_path(const char *const *names, int count) {
  char found[CODEGEN_SLOT_SIZE];
  for (int i = 0; i < count; i++)
    if (platform_find_program(names[i], found, sizeof found)) return names[i];
  return nullptr;
}

int codegen_probe_tools(char *msg, size_t size) {
  if (msg && size) msg[0] = 0;
  const char *pack = toolchain_activate();
  g_codegen.cmake[0] = 0;
  g_codegen.interpreter[0] = 0;
  if (pack[0]) {
    if (!pack_tool_path(pack, "cmake", g_codegen.cmake, sizeof g_codegen.cmake)) g_codegen.cmake[0] = 0;
    // The first interpreter that exists; without one the last tried stays in place, and
    // the generator's start fails later with that path.
    static const char *const k_interpreters[3] = {"python/bin/python3", "python/python", "python/python3"};
    char *interp = g_codegen.interpreter;
    for (const char *rel : k_interpreters) {
      if (!path_join(interp, sizeof g_codegen.interpreter, pack, rel)) {
        interp[0] = 0; /* too long for its field: searched for as if there were no pack */
        break;
      }
      if (platform_file_exists(interp)) break;
    }
  }
  if (!g_codegen.cmake[0] && !tool_from_var("CMAKE", g_codegen.cmake, sizeof g_codegen.cmake)) {
    static const char *const k_cmake[1] = {"cmake"};
    const char *name = first_on_path(k_cmake, 1);
    if (!name) {
      codegen_set_error(msg, size, "%s", "cmake was not found (no toolchain pack, none on PATH).");
      return 0;
    }
    copy_out(g_codegen.cmake, sizeof g_codegen.cmake, name);
  }
  if (!g_codegen.interpreter[0] && !tool_from_var("PYTHON", g_codegen.interpreter, sizeof g_codegen.interpreter)) {
    static const char *const k_pythons[2] = {"python3", "python"};
    const char *name = first_on_path(k_pythons, 2);
    if (!name) {
      codegen_set_error(msg, size, "%s", "python3 was not found (no toolchain pack, none on PATH).");
      return 0;
    }
    copy_out(g_codegen.interpreter, sizeof g_codegen.interpreter, name);
  }
  char clang[CODEGEN_SLOT_SIZE];
  if (pack[0] && pack_tool_path(pack, "clang", clang, sizeof clang)) return 1;
  static const char *const k_compilers[3] = {"cc", "clang", "gcc"};
  if (first_on_path(k_compilers, 3)) return 1;
  codegen_set_error(msg, size, "%s", "No C compiler found (toolchain pack incomplete?).");
  return 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Download and unpacking
// ---------------------------------------------------------------------------------------

int toolchain_download(const char *url, const char *dest, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  if (!url || !dest) return 0;
  // The destination's folder: its text up to the last '/', after trailing ones are
  // removed; "." when it has none.
  size_t n = strlen(dest);
  while (n > 0 && dest[n - 1] == '/') n--;
  while (n > 0 && dest[n - 1] != '/') n--;
  if (n > 1) n--; /* the separator itself; "/" stays for a file at the root */
  char folder[CODEGEN_SLOT_SIZE];
  if (n >= sizeof folder) {
    codegen_set_error(err, err_size, "%s", "Bad download destination.");
    return 0;
  }
  if (n == 0) {
    folder[n++] = '.';
  } else {
    memcpy(folder, dest, n);
  }
  folder[n] = 0;
  make_dirs(folder);
  platform_remove_file(dest);
  const char *argv[] = {"curl", "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", dest, url, nullptr};
  int status = 1;
  if (!run_command_wait(argv, &status) || status != 0) {
    if (err && err_size)
      snprintf(err, err_size,
               "Toolchain download failed (curl exit %lu). Check your network, or pick a cmake-clang-v1 zip you "
               "downloaded.",
               (unsigned long)status);
    return 0;
  }
  return platform_file_exists(dest);
}

// The zip as the unpackers' operand. A name starting with '-' would read as an option,
// and unzip takes '*', '?' and '[' in an archive's name as a pattern that may match some
// other file (one whose members were never checked): such a name is handed over as a
// link with a plain name (alias) to the zip's absolute path.
static const char *as_operand(const char *zip, const char *alias, char *buf, size_t size) {
  if (strpbrk(zip, "*?[")) {
    char full[CODEGEN_SLOT_SIZE];
    platform_remove_file(alias);
    if (!platform_absolute_path(zip, full, sizeof full) || !platform_make_link(full, alias)) return nullptr;
    return alias;
  }
  if (zip[0] != '-') return zip;
  return path_join(buf, size, ".", zip) ? buf : nullptr;
}

// Folder beside dest named "." + dest's own name + suffix, so that the pack search, which
// passes over names starting with '.', never takes a half-made folder for a pack.
static int beside(const char *dest, const char *suffix, char *out, size_t size) {
  size_t n = strlen(dest);
  while (n > 1 && dest[n - 1] == '/') n--;
  size_t cut = n;
  while (cut > 0 && dest[cut - 1] != '/') cut--;
  const int w = snprintf(out, size, "%.*s.%.*s%s", (int)cut, dest, (int)(n - cut), dest + cut, suffix);
  return w >= 0 && (size_t)w < size && n > cut;
}

static int unpack_into(const char *zip, const char *staging) {
  char operand[CODEGEN_SLOT_SIZE + 4], alias[CODEGEN_SLOT_SIZE + 4];
  const int w = snprintf(alias, sizeof alias, "%s.zip", staging);
  if (w < 0 || (size_t)w >= sizeof alias) return 0;
  const char *arg = as_operand(zip, alias, operand, sizeof operand);
  if (!arg) return 0;
  // GNU tar takes an archive name with a ':' before its first '/' for a remote one that
  // it reaches through rsh: --force-local keeps every name a local file.
  const char *tar[] = {"tar", "--force-local", "-xf", arg, "-C", staging, nullptr};
  const char *unzip[] = {"unzip", "-q", arg, "-d", staging, nullptr};
  const char *const *tools[2] = {tar, unzip};
  int ok = 0;
  for (const char *const *argv : tools) {
    platform_remove_tree(staging);
    make_dirs(staging);
    // GNU tar reads no zip and says so: its complaint stays off the console (unzip's
    // own report follows when that fails too).
    PlatformSpawn spawn = {argv, nullptr, 1, 0, argv == tar, 0, nullptr};
    PlatformProcess proc;
    int status = 1;
    if (platform_process_start(&spawn, &proc) && platform_process_wait(&proc, &status) && status == 0) {
      ok = 1;
      break;
    }
  }
  if (arg == alias) platform_remove_file(alias);
  return ok;
}

int toolchain_extract_zip(const char *zip, const char *dest, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  if (!zip || !platform_file_exists(zip)) {
    codegen_set_error(err, err_size, "Toolchain zip not found: %s", zip);
    return 0;
  }
  if (!toolchain_zip_check(zip, err, err_size)) return 0;
  char staging[CODEGEN_SLOT_SIZE], aside[CODEGEN_SLOT_SIZE];
  if (!dest || !beside(dest, ".staging", staging, sizeof staging) || !beside(dest, ".old", aside, sizeof aside)) {
    codegen_set_error(err, err_size, "Bad toolchain folder: %s", dest);
    return 0;
  }
  if (!unpack_into(zip, staging)) {
    platform_remove_tree(staging);
    codegen_set_error(err, err_size, "%s", "Failed to extract the toolchain zip (tar/unzip).");
    return 0;
  }
  char found[CODEGEN_SLOT_SIZE];
  if (platform_tree_has_link(staging, found, sizeof found)) {
    platform_remove_tree(staging);
    codegen_set_error(err, err_size, "Refusing the toolchain zip: it unpacked a link (%s).", found);
    return 0;
  }
  if (!toolchain_pack_locate(staging, found, sizeof found)) {
    platform_remove_tree(staging);
    codegen_set_error(err, err_size, "%s", "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    return 0;
  }
  if (!platform_replace_dir(staging, dest, aside)) {
    platform_remove_tree(staging);
    codegen_set_error(err, err_size, "Failed to put the unpacked toolchain into %s.", dest);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Hooks
// ---------------------------------------------------------------------------------------

// The downloaded pack against the digest its release publishes beside it (the zip's
// address plus ".sha256"): a digest that cannot be fetched or read, or that differs,
// refuses the download before anything of it is unpacked.
static int downloaded_zip_digest_ok(const char *zip_url, const char *cache, const char *zip, char *err,
                                    size_t err_size) {
  char url[URL_SIZE], file[CODEGEN_SLOT_SIZE], text[VERSION_FILE_MAX + 1];
  const int w = snprintf(url, sizeof url, "%s%s", zip_url, CODEGEN_DIGEST_SUFFIX);
  if (w < 0 || (size_t)w >= sizeof url || !path_join(file, sizeof file, cache, k_dl_digest)) return 0;
  const int fetched = toolchain_download(url, file, err, err_size) && read_small_file(file, text, sizeof text);
  platform_remove_file(file);
  if (!fetched) {
    codegen_set_error(err, err_size, "Could not fetch the toolchain's SHA-256 digest (%s); the download was not used.",
                      CODEGEN_PACK_ASSET CODEGEN_DIGEST_SUFFIX);
    return 0;
  }
  return toolchain_digest_check(zip, text, err, err_size);
}

// A zip the player picked is the player's own choice; when its digest file (the zip's
// name plus ".sha256") lies beside it, the zip must match it.
static int picked_zip_digest_ok(const char *zip, char *err, size_t err_size) {
  char file[CODEGEN_SLOT_SIZE + 8], text[VERSION_FILE_MAX + 1];
  const int w = snprintf(file, sizeof file, "%s%s", zip, CODEGEN_DIGEST_SUFFIX);
  if (w < 0 || (size_t)w >= sizeof file || !platform_file_exists(file)) return 1;
  if (!read_small_file(file, text, sizeof text)) {
    codegen_set_error(err, err_size, "%s", "The toolchain's SHA-256 digest is not readable.");
    return 0;
  }
  return toolchain_digest_check(zip, text, err, err_size);
}

int codegen_tool_check(void) {
  char msg[512];
  return codegen_probe_tools(msg, sizeof msg);
}

int codegen_ensure_toolchain(int mode, const char *zip_path, char *err, size_t err_size, CodegenProgressFn progress,
                             void *user) {
  if (err && err_size) err[0] = 0;
  char probe[512];
  if (mode != 2 && codegen_probe_tools(probe, sizeof probe)) return 1;
  char cache[CODEGEN_SLOT_SIZE];
  if (!toolchain_cache_dir(cache, sizeof cache)) {
    codegen_set_error(err, err_size, "%s", "No writable toolchain cache (set FENWRIT_TOOLCHAIN_CACHE).");
    return 0;
  }
  char dest[CODEGEN_SLOT_SIZE];
  if (zip_path && zip_path[0]) {
    codegen_report(progress, user, 0.05f, "Installing toolchain from zip…");
    if (!path_join(dest, sizeof dest, cache, "offline")) return 0;
    if (!picked_zip_digest_ok(zip_path, err, err_size)) return 0;
    if (!toolchain_extract_zip(zip_path, dest, err, err_size)) return 0;
  } else if (mode == 0) {
    codegen_set_error(err, err_size,
                      "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                      "FENWRIT_TOOLCHAIN_DIR. (%s)",
                      probe);
    return 0;
  } else {
    char url[URL_SIZE], file[CODEGEN_SLOT_SIZE];
    const int w = snprintf(url, sizeof url, "https://%s/%s/releases/latest/download/%s", release_host(),
                           CODEGEN_RELEASE_REPO, CODEGEN_PACK_ASSET);
    if (w < 0 || (size_t)w >= sizeof url || !path_join(file, sizeof file, cache, k_dl_zip) ||
        !path_join(dest, sizeof dest, cache, "latest"))
      return 0;
    codegen_report(progress, user, 0.05f,
                   mode == 2 ? "Downloading toolchain update…"
                             : "Downloading portable cmake/clang (this is large; one time per machine)…");
    if (!toolchain_download(url, file, err, err_size)) return 0;
    if (!downloaded_zip_digest_ok(url, cache, file, err, err_size)) {
      platform_remove_file(file);
      return 0;
    }
    codegen_report(progress, user, 0.7f, "Unpacking toolchain…");
    if (!toolchain_extract_zip(file, dest, err, err_size)) return 0;
    platform_remove_file(file);
  }
  codegen_report(progress, user, 0.95f, "Checking toolchain…");
  if (!codegen_probe_tools(probe, sizeof probe)) {
    codegen_set_error(err, err_size, "Toolchain installed but unusable: %s", probe);
    return 0;
  }
  codegen_report(progress, user, 1.0f, "Toolchain ready");
  return 1;
}

int codegen_update_check(char *installed, size_t installed_size, char *latest, size_t latest_size) {
  if (installed && installed_size) installed[0] = 0;
  if (latest && latest_size) latest[0] = 0;
  if (!installed || !installed_size || !latest || !latest_size) return 0;
  const char *pack = toolchain_activate();
  if (!pack[0]) return 0;
  char path[CODEGEN_SLOT_SIZE], cache[CODEGEN_SLOT_SIZE];
  static char text[ANSWER_FILE_MAX + 1];
  if (!path_join(path, sizeof path, pack, "fenwrit-toolchain.json") ||
      !read_small_file(path, text, VERSION_FILE_MAX + 1) || !json_get_string(text, "version", installed, installed_size))
    return 0;
  if (!toolchain_cache_dir(cache, sizeof cache)) return 0;
  char dl[CODEGEN_SLOT_SIZE], url[URL_SIZE];
  if (!path_join(dl, sizeof dl, cache, "dl") || !path_join(path, sizeof path, cache, k_dl_answer)) return 0;
  make_dirs(dl);
  const int w = snprintf(url, sizeof url, "https://%s/repos/%s/releases/latest", release_api_host(),
                         CODEGEN_RELEASE_REPO);
  if (w < 0 || (size_t)w >= sizeof url) return 0;
  const char *argv[] = {"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-o", path, url, nullptr};
  int status = 1;
  if (!run_command_wait(argv, &status) || status != 0) return 0;
  const int got = read_small_file(path, text, ANSWER_FILE_MAX + 1);
  platform_remove_file(path);
  if (!got || !json_get_string(text, "tag_name", latest, latest_size)) return 0;
  return toolchain_version_older(installed, latest);
}
