// Battery saves: the load (with its ".bak" when the file is missing or damaged), the
// flush through the atomic replace, and the migration of an earlier build's file. Which
// file is this cartridge's is the save files' decision (save_files.h).
//
// [SECTION] load and flush
#include "snapshot/sram.h"

#include "core/snes.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
  SRAM_LEGACY_MAX_BYTES = 16 * 1024 * 1024,
};

static char s_flush_error[ATOMIC_BAK_PATH_SIZE + 96]; /* owner: this file */

const char *snes_sram_flush_error(void) { return s_flush_error; }


// [SECTION] load and flush

// An earlier build named the file after the title. The copy goes through the atomic
// writer, so a failed copy leaves no partial "save.srm" in front of the legacy file, which
// stays where it is either way.
static void migrate_legacy(void) {
  const char *name = g_game_info ? g_game_info->name : nullptr;
  if (!name || !*name || strcmp(g_save_dir, "saves") != 0) return;
  char path[STATE_DIR_SIZE + 16];
  if (!save_files_title_battery_path(path, sizeof path) || platform_file_kind(path) != PLATFORM_FILE_MISSING) return;
  char legacy[80];
  snprintf(legacy, sizeof legacy, "saves/%.63s.srm", name);
  if (strcmp(legacy, path) == 0) return;
  u64 len = 0;
  u8 *data = platform_read_regular(legacy, SRAM_LEGACY_MAX_BYTES, &len, nullptr);
  if (!data) return;
  snes_saves_mkdirs();
  if (snes_file_write_atomic(path, data, (size_t)len)) save_files_say("[saves] migrated legacy %s -> %s", legacy, path);
  free(data);
}

// A battery file that checks out: a regular file holding at least the whole SRAM.
static bool sram_file_whole(const char *path) { return platform_file_size(path) >= (i64)g_sram_size; }

// Fills the SRAM from an open battery file; a short one keeps the unread tail.
static void sram_read(FILE *f, const char *from) {
  if (fread(g_sram, 1, g_sram_size, f) < g_sram_size) save_files_say("Error reading %s", from);
  fclose(f);
}

// The ".bak" in place of a battery file that could not be used; the reason (a sentence
// after the path) is said first. A ".bak" that is not a regular file is refused too.
static bool sram_read_bak(const char *path, const char *bak, const char *reason) {
  PlatformFileKind kind;
  FILE *f = platform_open_regular(bak, &kind);
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) save_files_say("[saves] %s %s; not loading it", bak, platform_file_kind_text(kind));
    return false;
  }
  save_files_say("[saves] %s %s; loading the previous copy %s", path, reason, bak);
  sram_read(f, bak);
  return true;
}

void snes_sram_load(void) {
  if (!g_sram || g_sram_size == 0) return;
  migrate_legacy();
  const char *path = save_files_battery();
  if (!path[0]) return;
  char bak[ATOMIC_BAK_PATH_SIZE]; /* beside a link's target, where the replace keeps it */
  snes_file_bak_path(path, bak, sizeof bak);
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind);
  if (!f) {
    if (kind == PLATFORM_FILE_MISSING) {
      sram_read_bak(path, bak, "is missing");
      return;
    }
    // A FIFO or folder in the battery file's place: refused, the copy used when whole.
    save_files_say("[saves] %s %s; not loading it", path, platform_file_kind_text(kind));
    if (sram_file_whole(bak)) sram_read_bak(path, bak, "cannot be used");
    return;
  }
  // Shorter than the SRAM: cut by a crash or a full disk. A whole ".bak" is the better copy.
  i64 size = platform_open_file_size(f);
  if (size >= 0 && size < (i64)g_sram_size && sram_file_whole(bak)) {
    char reason[64];
    snprintf(reason, sizeof reason, "is damaged (%lld of %u bytes)", (long long)size, g_sram_size);
    fclose(f);
    sram_read_bak(path, bak, reason);
    return;
  }
  sram_read(f, path);
}

int snes_sram_flush(void) {
  s_flush_error[0] = 0;
  if (!g_sram || g_sram_size < 1) return 1;
  snes_saves_mkdirs();
  const char *path = save_files_battery_for_write();
  if (!path[0]) {
    snprintf(s_flush_error, sizeof s_flush_error, "%s/save.srm: its path is too long", g_save_dir);
    return 0;
  }
  // A damaged battery file is not rotated over a whole ".bak": it is only replaced.
  char bak[ATOMIC_BAK_PATH_SIZE]; /* beside a link's target, where the replace keeps it */
  snes_file_bak_path(path, bak, sizeof bak);
  i64 have = platform_file_size(path);
  const bool keep_bak = have >= 0 && have < (i64)g_sram_size && sram_file_whole(bak);
  AtomicFile outcome;
  if (snes_file_replace(path, g_sram, g_sram_size, keep_bak ? ATOMIC_NO_BAK : 0, &outcome)) return 1;
  // A failed rotation is the ".bak"'s error: the reason goes with that name.
  snprintf(s_flush_error, sizeof s_flush_error, "%s: %s", outcome.failed == ATOMIC_FAIL_ROTATE ? bak : path,
           outcome.error ? snes_file_atomic_reason(&outcome) : "the file could not be replaced");
  return 0;
}
