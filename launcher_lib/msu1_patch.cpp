// The whole-file reader and the MSU-1 patch step of the game page (see ips_patch.h).
//
// The patched ROM is written through the atomic writer: a short write or a failed commit
// leaves no broken ROM under the new name, and a ROM patched before stays until the new
// one is complete. Only then is success printed and the new file selected.
#include "launcher_lib/ips_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/game_file.h"
#include "launcher_lib/launcher_files.h"
#include "platform/atomic_file.h"

static bool given(const char *s) { return s && s[0]; }

bool tolv_read_file(const char *path, u8 **out, size_t *out_size) {
  if (!out || !out_size) return false;
  i64 size = 0;
  FILE *f = tolv_open_regular(path, &size);
  if (!f) return false;
  u8 *data = size >= 0 ? (u8 *)malloc(size ? (size_t)size : 1) : nullptr;
  const bool ok = data && fread(data, 1, (size_t)size, f) == (size_t)size && !ferror(f);
  fclose(f);
  if (!ok) {
    free(data);
    return false;
  }
  *out = data;
  *out_size = (size_t)size;
  return true;
}

// The ROM's path with ".msu1" before the extension of its file name (a dot in a folder
// name does not count). False when the result would not fit a context path, since it
// could not be selected afterwards.
static bool msu1_path_of(const char *rom_path, char *out, size_t size) {
  const char *name = tolv_last_component(rom_path);
  const char *dot = strrchr(name, '.');
  const size_t stem = dot ? (size_t)(dot - name) : strlen(name);
  const int n = snprintf(out, size, "%.*s%.*s.msu1%s", (int)(name - rom_path), rom_path, (int)stem, name,
                         dot ? dot : "");
  return n > 0 && (size_t)n < size && n < TOLV_PATH_SIZE;
}

// Writes the bytes as path through the atomic writer. 0 when the file could not be
// opened, -1 when not every byte reached the disk, 1 when it is in place.
static int write_rom(const char *path, const u8 *data, size_t size) {
  if (tolv_exists_not_regular(path)) return 0;
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) return 0;
  const bool written = size == 0 || fwrite(data, 1, size, f) == size;
  const int kept = snes_file_atomic_end(&w, written ? 1 : 0);
  return kept && written ? 1 : -1;
}

void tolv_write_msu1_patched_rom(TolvContext *ctx) {
  if (!ctx || !ctx->msu1_patch_offered || !ctx->rom_selected || !given(ctx->msu1_ips_path)) return;
  u8 *rom = nullptr, *patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!tolv_read_file(ctx->rom_path, &rom, &rom_size) || !tolv_read_file(ctx->msu1_ips_path, &patch, &patch_size)) {
    free(rom);
    return;
  }
  u8 *result = nullptr;
  size_t result_size = 0;
  const bool applied = tolv_ips_apply(rom, rom_size, patch, patch_size, &result, &result_size);
  free(rom);
  free(patch);
  if (!applied) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", ctx->msu1_ips_path);
    return;
  }

  char path[600];
  const bool named = msu1_path_of(ctx->rom_path, path, sizeof path);
  const int written = named ? write_rom(path, result, result_size) : 0;
  free(result);
  if (written == 0) {
    fprintf(stderr, "launcher: cannot write %s\n", path);
    return;
  }
  if (written < 0) {
    fprintf(stderr, "launcher: short write to %s\n", path);
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path);
  ctx->msu1_patch_done = 1;
  ctx->msu1_patch_offered = 0; /* also when a locked selection keeps the old file */
  tolv_select_game_file(ctx, path);
}

void tolv_skip_msu1_patch(TolvContext *ctx) {
  if (!ctx || !ctx->msu1_patch_offered) return;
  ctx->msu1_patch_offered = 0;
  ctx->msu1_patch_done = 1;
}
