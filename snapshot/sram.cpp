// Battery saves.
#include "snapshot/sram.h"

#include "core/snes.h"
#include "platform/platform.h"
#include "platform/atomic_file.h"
#include "snapshot/state_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { SRAM_PATH_SIZE = STATE_DIR_SIZE + 16, SRAM_LEGACY_MAX_BYTES = 16 * 1024 * 1024 };

static bool sram_path(char *out, size_t size) {
  int n = snprintf(out, size, "%s/save.srm", g_save_dir);
  return n > 0 && (size_t)n < size;
}

// Reads a whole file of at most max bytes into a malloc'd buffer; null when it cannot.
static u8 *read_whole(FILE *f, size_t max, size_t *len) {
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (size < 0 || (unsigned long)size > max || fseek(f, 0, SEEK_SET) != 0) return nullptr;
  u8 *buf = (u8 *)malloc(size ? (size_t)size : 1);
  if (buf && fread(buf, 1, (size_t)size, f) != (size_t)size) {
    free(buf);
    return nullptr;
  }
  *len = (size_t)size;
  return buf;
}

// An earlier build named the file after the title. The copy goes through the atomic
// writer, so a failed copy leaves no partial "save.srm" in front of the legacy file, which
// stays where it is either way.
static void migrate_legacy(const char *path) {
  const char *name = g_game_info ? g_game_info->name : nullptr;
  if (!name || !*name || strcmp(g_save_dir, "saves") != 0) return;
  if (platform_file_exists(path)) return;
  char legacy[80];
  snprintf(legacy, sizeof legacy, "saves/%.63s.srm", name);
  if (strcmp(legacy, path) == 0) return;
  FILE *f = fopen(legacy, "rb");
  if (!f) return;
  size_t len = 0;
  u8 *data = read_whole(f, SRAM_LEGACY_MAX_BYTES, &len);
  fclose(f);
  if (!data) return;
  snes_saves_mkdirs();
  if (snes_file_write_atomic(path, data, len)) fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
  free(data);
}

void snes_sram_load(void) {
  if (!g_sram || g_sram_size == 0) return;
  char path[SRAM_PATH_SIZE];
  if (!sram_path(path, sizeof path)) return;
  migrate_legacy(path);
  const char *from = path;
  char bak[SRAM_PATH_SIZE + 4];
  FILE *f = fopen(path, "rb");
  if (!f) {
    snprintf(bak, sizeof bak, "%s.bak", path);
    f = fopen(bak, "rb");
    if (!f) return;
    fprintf(stderr, "[saves] %s is missing; loading the previous copy %s\n", path, bak);
    from = bak;
  }
  if (fread(g_sram, 1, g_sram_size, f) < g_sram_size) fprintf(stderr, "Error reading %s\n", from);
  fclose(f);
}

int snes_sram_flush(void) {
  if (!g_sram || g_sram_size < 1) return 1;
  snes_saves_mkdirs();
  char path[SRAM_PATH_SIZE];
  if (!sram_path(path, sizeof path)) return 0;
  return snes_file_write_atomic(path, g_sram, g_sram_size);
}
