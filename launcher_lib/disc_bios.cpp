// Remembered selection, BIOS and disc selection (see disc_bios.h).
//
// [SECTION] The disc list
// [SECTION] Disc probe and subchannel file
// [SECTION] BIOS verification and choice
// [SECTION] The selection files
// [SECTION] Page predicates
#include "launcher_lib/disc_bios.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/game_file.h"
#include "launcher_lib/launcher_files.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

static bool given(const char *s) { return s && s[0]; }

static bool is_disc_console(const TolvContext *ctx) {
  return ctx->console && ctx->console->media_kind == TOLV_MEDIA_DISC;
}

// ---- [SECTION] The disc list -----------------------------------------------------------

// disc_count clamped to the eight disc slots (and 0 without a list), in every use.
int tolv_disc_count(const TolvContext *ctx) {
  if (!ctx || !ctx->disc_list || ctx->disc_count <= 0) return 0;
  return ctx->disc_count < TOLV_MAX_DISCS ? ctx->disc_count : TOLV_MAX_DISCS;
}

static bool disc_index_ok(const TolvContext *ctx, int index) { return index >= 0 && index < tolv_disc_count(ctx); }

// The disc's file: the one the user chose, else the row's default, else "".
static const char *disc_file(const TolvContext *ctx, int index) {
  if (ctx->disc_paths[index][0]) return ctx->disc_paths[index];
  return ctx->disc_list[index].default_path ? ctx->disc_list[index].default_path : "";
}

const char *tolv_disc_label(TolvContext *ctx, int index) {
  if (!ctx || !disc_index_ok(ctx, index)) return "";
  if (ctx->disc_list[index].label) return ctx->disc_list[index].label;
  snprintf(ctx->disc_label_buf[index], sizeof ctx->disc_label_buf[index], "Disc %d", tolv_disc_number(ctx, index));
  return ctx->disc_label_buf[index];
}

int tolv_disc_number(const TolvContext *ctx, int index) {
  if (!ctx || !disc_index_ok(ctx, index)) return 0;
  return ctx->disc_list[index].number >= 1 ? ctx->disc_list[index].number : index + 1;
}

int tolv_disc_selected(const TolvContext *ctx) {
  const int n = tolv_disc_count(ctx);
  if (n == 0) return -1;
  return ctx->disc_selected < 0 ? 0 : ctx->disc_selected >= n ? n - 1 : ctx->disc_selected;
}

int tolv_count_present_discs(const TolvContext *ctx) {
  int present = 0;
  for (int i = 0; i < tolv_disc_count(ctx); i++) {
    FILE *f = tolv_open_regular(disc_file(ctx, i), nullptr);
    if (f) {
      present++;
      fclose(f);
    }
  }
  return present;
}

void tolv_select_disc(TolvContext *ctx, int index) {
  if (!ctx || !disc_index_ok(ctx, index) || index == ctx->disc_selected) return;
  ctx->disc_selected = index;
  tolv_select_game_file(ctx, disc_file(ctx, index));
}

void tolv_disc_sync(TolvContext *ctx) {
  if (!ctx) return;
  const int n = tolv_disc_count(ctx);
  if (n == 0) {
    ctx->disc_selected = -1;
    ctx->settings.selected_disc_number = 0;
    return;
  }
  if (ctx->disc_selected < 0 || ctx->disc_selected >= n) ctx->disc_selected = 0;
  bool found = false;
  if (ctx->rom_path[0]) {
    for (int i = 0; i < n && !found; i++) {
      if (!tolv_same_file(disc_file(ctx, i), ctx->rom_path)) continue;
      ctx->disc_selected = i;
      found = true;
    }
  }
  // rom_path always fits a disc slot: a longer game path is never selected.
  if (!found && ctx->rom_selected)
    tolv_copy_text(ctx->disc_paths[ctx->disc_selected], TOLV_PATH_SIZE, ctx->rom_path, sizeof ctx->rom_path);
  ctx->settings.selected_disc_number = tolv_disc_number(ctx, ctx->disc_selected);
}

// The last component with A-Z folded, at most 127 characters.
static void folded_name(const char *path, char out[128]) {
  const char *name = tolv_last_component(path);
  size_t n = 0;
  for (; name[n] && n < 127; n++) out[n] = name[n] >= 'A' && name[n] <= 'Z' ? (char)(name[n] - 'A' + 'a') : name[n];
  out[n] = 0;
}

bool tolv_same_file(const char *a, const char *b) {
  if (!given(a) || !given(b)) return false;
  if (strcmp(a, b) == 0) return true;
  char na[128], nb[128];
  folded_name(a, na);
  folded_name(b, nb);
  return na[0] && strcmp(na, nb) == 0;
}

// ---- [SECTION] Disc probe and subchannel file ------------------------------------------

static void clear_probe(TolvContext *ctx) {
  ctx->disc_serial[0] = ctx->disc_region[0] = 0;
  ctx->disc_identified = 0;
  ctx->disc_state = 0;
  ctx->disc_probe_a = ctx->disc_probe_b = ctx->disc_probe_c = 0;
  ctx->disc_iso_header[0] = ctx->disc_tracks[0] = 0;
  ctx->disc_needs_bios = 0;
}

// The hook's texts may fill their fields: each copy stops at the field's capacity.
static void take_probe(TolvContext *ctx, const TolvDiscInfo *info) {
  if (info->needs_bios) {
    ctx->disc_needs_bios = 1;
    ctx->page_request = 2;
  }
  tolv_copy_text(ctx->disc_serial, sizeof ctx->disc_serial, info->serial, sizeof info->serial);
  tolv_copy_text(ctx->disc_region, sizeof ctx->disc_region, info->region, sizeof info->region);
  ctx->disc_identified = info->identified != 0;
  ctx->disc_state = info->state;
  ctx->disc_probe_a = info->value_a;
  ctx->disc_probe_b = info->value_b;
  ctx->disc_probe_c = info->value_c;
  tolv_copy_text(ctx->disc_iso_header, sizeof ctx->disc_iso_header, info->iso_header, sizeof info->iso_header);
  tolv_copy_text(ctx->disc_tracks, sizeof ctx->disc_tracks, info->tracks, sizeof info->tracks);
}

void tolv_disc_probe(TolvContext *ctx) {
  if (!ctx || !is_disc_console(ctx)) return;
  clear_probe(ctx);
  // The hook opens the disc: only a regular file is handed to it.
  if (ctx->disc_probe_hook && ctx->rom_selected && tolv_is_regular(ctx->rom_path)) {
    TolvDiscInfo info;
    memset(&info, 0, sizeof info);
    if (ctx->disc_probe_hook(ctx->rom_path, &info)) {
      take_probe(ctx, &info);
      return;
    }
  }
  if (ctx->console->disc_probe && ctx->console->disc_probe(ctx, ctx->disc_serial)) {
    ctx->disc_serial[sizeof ctx->disc_serial - 1] = 0;
    return;
  }
  ctx->disc_serial[0] = 0; /* a refusing probe may have written into it */
  if (!ctx->rom_selected) return;
  snprintf(ctx->disc_serial, sizeof ctx->disc_serial, "SLUS-00000");
  tolv_copy_text(ctx->disc_region, sizeof ctx->disc_region, given(ctx->region) ? ctx->region : "NTSC-U", (size_t)-1);
  ctx->disc_identified = 1;
  ctx->disc_state = 1;
}

void tolv_select_sbi(TolvContext *ctx, const char *sbi_path) {
  if (!ctx) return;
  ctx->notice[0] = 0;
  const bool disc = ctx->rom_selected && tolv_is_regular(ctx->rom_path);
  if (!disc || !ctx->sbi_hook) {
    snprintf(ctx->notice, sizeof ctx->notice, "Select a supported disc first, then select its matching SBI file.");
    return;
  }
  if (!tolv_is_regular(sbi_path)) {
    snprintf(ctx->notice, sizeof ctx->notice, "This SBI file could not be opened.");
    return;
  }
  char out[TOLV_PATH_SIZE];
  memset(out, 0, sizeof out);
  const int ok = ctx->sbi_hook(ctx->rom_path, sbi_path, out, sizeof out, ctx->notice, sizeof ctx->notice);
  ctx->notice[sizeof ctx->notice - 1] = 0;
  // An output that fills the buffer was cut and may name another file; an SBI file is
  // never selected as the game.
  const size_t n = strnlen(out, sizeof out);
  if (!ok || n == 0 || n == sizeof out) return;
  if (n >= 4 && out[n - 4] == '.' && tolv_text_equal_nocase(out + n - 3, "sbi")) return;
  tolv_select_game_file(ctx, out);
}

// ---- [SECTION] BIOS verification and choice --------------------------------------------

enum CheckOutcome { CHECK_UNCHECKED, CHECK_REFUSED, CHECK_ACCEPTED };

// Runs the console's BIOS check on path into a zeroed info. A path that exists but is not
// a regular file is refused without handing it to a hook, which would open it.
static CheckOutcome run_bios_check(TolvContext *ctx, const char *path, TolvBiosInfo *info) {
  memset(info, 0, sizeof *info);
  if (!ctx->bios_check_ex_hook && !ctx->bios_check_hook) return CHECK_UNCHECKED;
  if (tolv_exists_not_regular(path)) return CHECK_REFUSED;
  const char *bios = path ? path : "";
  int ok = ctx->bios_check_ex_hook ? ctx->bios_check_ex_hook(ctx->bios_check_user, bios, ctx->rom_path, info)
                                   : ctx->bios_check_hook(bios, info);
  info->message[sizeof info->message - 1] = 0;
  return ok ? CHECK_ACCEPTED : CHECK_REFUSED;
}

static void set_status(TolvContext *ctx, const char *text) {
  tolv_copy_text(ctx->bios_status, sizeof ctx->bios_status, text, (size_t)-1);
}

void tolv_bios_verify(TolvContext *ctx) {
  if (!ctx) return;
  ctx->bios_ok = ctx->bios_flag_b = ctx->bios_needs_rebuild = ctx->bios_builtin = ctx->bios_rejected = 0;
  ctx->bios_status[0] = 0;
  if (!ctx->uses_bios) {
    ctx->bios_ok = 1;
    return;
  }
  const char *path = ctx->settings.bios_path;
  TolvBiosInfo info;
  const CheckOutcome outcome = run_bios_check(ctx, path, &info);
  if (outcome == CHECK_REFUSED) {
    set_status(ctx, "BIOS verification failed.");
    return;
  }
  if (outcome == CHECK_UNCHECKED) {
    if (!path[0]) {
      ctx->bios_ok = 1;
      set_status(ctx, "Using OpenBIOS.");
    } else {
      FILE *f = tolv_open_regular(path, nullptr);
      if (f) fclose(f);
      ctx->bios_ok = f != nullptr;
      if (!f) set_status(ctx, "BIOS file not found.");
    }
    return;
  }
  ctx->bios_builtin = info.built_in != 0;
  ctx->bios_ok = ctx->bios_builtin || info.usable;
  ctx->bios_flag_b = info.flag_b != 0;
  ctx->bios_needs_rebuild = path[0] && info.retail_not_built_in;
  set_status(ctx, info.message);
  if (!path[0] && !info.message[0] && ctx->bios_ok && !given(ctx->bios_name)) set_status(ctx, "Using OpenBIOS.");
}

static void refuse_bios_path(TolvContext *ctx, const char *message) {
  set_status(ctx, message);
  ctx->bios_rejected = 1;
}

// The absolute form of a chosen path (the path itself when that cannot be made). One that
// does not fit a settings path would be cut to another file's name: it is refused (false).
static bool absolute_bios_path(TolvContext *ctx, const char *path, char out[TOLV_PATH_SIZE]) {
  if (!path) path = "";
  char full[1024];
  const char *use = platform_absolute_path(path, full, sizeof full) ? full : path;
  if (strlen(use) >= TOLV_PATH_SIZE) {
    refuse_bios_path(ctx, TOLV_PATH_TOO_LONG);
    return false;
  }
  memcpy(out, use, strlen(use) + 1);
  return true;
}

void tolv_select_bios(TolvContext *ctx, const char *path) {
  if (!ctx) return;
  char chosen[TOLV_PATH_SIZE];
  if (!absolute_bios_path(ctx, path, chosen)) return;
  // Paths on this system name different files when their letter case differs.
  const char *current = ctx->settings.bios_path;
  if ((!current[0] && !chosen[0]) || (current[0] && chosen[0] && strcmp(current, chosen) == 0)) return;
  if (!ctx->bios_check_ex_hook && !ctx->bios_check_hook) {
    tolv_set_bios(ctx, chosen);
    return;
  }
  if (tolv_exists_not_regular(chosen)) {
    refuse_bios_path(ctx, "That file is not a usable BIOS.");
    return;
  }
  TolvBiosInfo info;
  if (run_bios_check(ctx, chosen, &info) != CHECK_ACCEPTED) {
    memset(&info, 0, sizeof info);
    snprintf(info.message, sizeof info.message, "BIOS verification failed.");
    info.retail_not_built_in = chosen[0] != 0;
  }
  if (!chosen[0]) {
    tolv_set_bios(ctx, chosen);
    return;
  }
  if (!info.usable && !info.retail_not_built_in) {
    refuse_bios_path(ctx, info.message[0] ? info.message : "That file is not a usable BIOS.");
    return;
  }
  if (!info.retail_not_built_in) {
    tolv_set_bios(ctx, chosen);
    return;
  }
  // A retail BIOS this build lacks: pending until a rebuild adds it.
  char message[TOLV_STATUS_SIZE];
  snprintf(message, sizeof message, "%s",
           info.message[0] ? info.message
                           : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it "
                             "(or Use OpenBIOS).");
  snprintf(ctx->bios_pending_path, sizeof ctx->bios_pending_path, "%s", chosen);
  set_status(ctx, message);
  if (!ctx->rebuild_available) {
    ctx->bios_cannot_rebuild = 1;
    return;
  }
  if (!ctx->bios_switch_pending)
    snprintf(ctx->bios_previous_path, sizeof ctx->bios_previous_path, "%s", ctx->settings.bios_path);
  snprintf(ctx->settings.bios_path, sizeof ctx->settings.bios_path, "%s", chosen);
  ctx->bios_switch_pending = 1;
  tolv_bios_verify(ctx);
  if (!ctx->bios_status[0]) set_status(ctx, message);
}

void tolv_set_bios(TolvContext *ctx, const char *path) {
  if (!ctx) return;
  char stored[TOLV_PATH_SIZE];
  if (!absolute_bios_path(ctx, path, stored)) return;
  memcpy(ctx->settings.bios_path, stored, sizeof stored);
  ctx->bios_switch_pending = 0;
  ctx->bios_pending_path[0] = 0;
  tolv_bios_verify(ctx);
  tolv_save_selection(ctx);
}

// ---- [SECTION] The selection files -----------------------------------------------------

// Writes one selection file; an absent value removes it. A value holding a line break
// cannot be read back from a one-line file (or from disc.cfg's list), so it is not
// written and the file stays as it was.
static void remember(const char *folder, const char *name, const char *value, bool list) {
  if (value && !list && tolv_has_line_break(value)) return;
  tolv_write_line_file(folder, name, value);
}

// disc.cfg's text: with two or more discs their files joined with line feeds, unless a
// further path would not fit, one holds a line break or none of them opens; else the ROM.
static const char *disc_text(const TolvContext *ctx, const char *rom, char out[TOLV_DISC_TEXT_SIZE]) {
  const int n = tolv_disc_count(ctx);
  if (n < 2 || tolv_count_present_discs(ctx) == 0) return rom;
  size_t len = 0;
  out[0] = 0;
  for (int i = 0; i < n; i++) {
    const char *piece = disc_file(ctx, i);
    const size_t plen = strlen(piece);
    if (len + plen + 2 >= TOLV_DISC_TEXT_SIZE || tolv_has_line_break(piece)) return rom;
    if (i) out[len++] = '\n';
    memcpy(out + len, piece, plen + 1);
    len += plen;
  }
  return out;
}

// The folder of launch_path (before its last '/'), or null when it has none or it is too
// long to take a file name.
static const char *launch_folder(const TolvContext *ctx, char out[TOLV_LAUNCH_FOLDER_MAX]) {
  const size_t cap = strnlen(ctx->launch_path, sizeof ctx->launch_path);
  const char *cut = nullptr;
  for (size_t i = 0; i < cap; i++)
    if (ctx->launch_path[i] == '/') cut = ctx->launch_path + i;
  if (!cut) return nullptr;
  const size_t n = (size_t)(cut - ctx->launch_path);
  if (n == 0 || n >= TOLV_LAUNCH_FOLDER_MAX) return nullptr;
  memcpy(out, ctx->launch_path, n);
  out[n] = 0;
  return out;
}

void tolv_save_selection(TolvContext *ctx) {
  if (!ctx) return;
  const char *rom = given(ctx->rom_path) ? ctx->rom_path : nullptr;
  const char *bios = ctx->uses_bios && ctx->settings.bios_path[0] ? ctx->settings.bios_path : nullptr;
  char joined[TOLV_DISC_TEXT_SIZE];
  const char *disc = disc_text(ctx, rom, joined);

  if (!ctx->no_selection_files) {
    char exe[1024], launch[TOLV_LAUNCH_FOLDER_MAX];
    const char *folders[3] = {nullptr, tolv_exe_dir(exe, sizeof exe) ? exe : nullptr, launch_folder(ctx, launch)};
    for (int k = 0; k < 3; k++) {
      if (k > 0 && !folders[k]) continue;
      remember(folders[k], "rom.cfg", rom, false);
      remember(folders[k], "disc.cfg", disc, disc == joined);
      remember(folders[k], "bios.cfg", bios, false);
    }
  }

  const int n = tolv_disc_count(ctx);
  const char *bios_arg = bios ? bios : "";
  if (n >= 2 && ctx->selection_saved_multi_hook) {
    const char *paths[TOLV_MAX_DISCS];
    for (int i = 0; i < n; i++) paths[i] = disc_file(ctx, i);
    ctx->selection_saved_multi_hook(ctx->selection_hook_user, paths, n, bios_arg);
  } else if (ctx->selection_saved_hook) {
    ctx->selection_saved_hook(ctx->selection_hook_user, ctx->rom_path, bios_arg, n);
  }
}

int tolv_write_line_file(const char *folder, const char *name, const char *value) {
  if (!given(name)) return 0;
  char path[TOLV_LINE_FILE_PATH];
  int n;
  if (folder) {
    const size_t flen = strlen(folder);
    const bool sep = flen > 0 && (folder[flen - 1] == '/' || folder[flen - 1] == '\\');
    n = snprintf(path, sizeof path, "%s%s%s", folder, sep ? "" : "/", name);
  } else {
    n = snprintf(path, sizeof path, "%s", name);
  }
  if (n < 0 || (size_t)n >= sizeof path) return 0;
  // Writing to a FIFO would wait for a reader; a folder or device is not ours to touch.
  if (tolv_exists_not_regular(path)) return 0;
  if (!given(value)) return remove(path) == 0;
  FILE *f = platform_open_write(path, PLATFORM_WRITE_TRUNCATE, nullptr);
  if (!f) return 0;
  const bool wrote = fprintf(f, "%s\n", value) > 0;
  return fclose(f) == 0 && wrote;
}

static const char *g_exe_dir_for_tests; /* owner: this file; null: the real folder */

void tolv_set_exe_dir_for_tests(const char *folder) { g_exe_dir_for_tests = folder; }

bool tolv_exe_dir(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  if (g_exe_dir_for_tests) {
    const int n = snprintf(buf, size, "%s", g_exe_dir_for_tests);
    return n >= 0 && (size_t)n < size;
  }
  char exe[1024];
  if (!platform_module_path(exe, sizeof exe)) return false;
  char *cut = strrchr(exe, '/');
  if (!cut) return false;
  // The root folder keeps its '/'.
  cut[cut == exe ? 1 : 0] = 0;
  const int n = snprintf(buf, size, "%s", exe);
  return n >= 0 && (size_t)n < size;
}

// ---- [SECTION] Page predicates ---------------------------------------------------------

bool tolv_bios_panel_visible(const TolvContext *ctx) { return ctx && ctx->uses_bios && !ctx->bios_builtin; }

bool tolv_bios_required_banner(const TolvContext *ctx) {
  return ctx && ctx->uses_bios && !ctx->bios_builtin && !ctx->bios_ok;
}

bool tolv_game_ready(const TolvContext *ctx) {
  if (!ctx || ctx->disc_needs_bios || ctx->build_busy) return false;
  if (!is_disc_console(ctx)) return true;
  return ctx->rom_selected && ctx->rom_path[0] && ctx->disc_state == 1;
}

void tolv_request_fmv_optimize(TolvContext *ctx) {
  if (ctx && !ctx->build_busy && ctx->fmv_optimize_hook) ctx->fmv_optimize_requested = 1;
}
