// The mod system's C entry points (interim): a mod system with nothing installed.
#include "mods/mod_runtime.h"

#include "mods/mod_resolve.h"
#include "platform/platform.h"

#include <cstdio>

static const char *s_last_error;

void mod_report_error(const char *entry, const char *message) {
  fprintf(stderr, "mods: %s failed: %s\n", entry, message ? message : "unknown exception");
  s_last_error = message;
}

int snes_mod_runtime_initialize_c(const char *mods_dir, const char *target_id, const char *rom_sha256) {
  (void)mods_dir, (void)target_id, (void)rom_sha256;
  s_last_error = nullptr;
  return 1;
}

const char *snes_mod_runtime_last_error_c(void) { return s_last_error; }

void snes_mod_runtime_set_rom_catalog_c(const KnownDump *rows, int count) {
  g_mod_rom_catalog.rows = rows;
  g_mod_rom_catalog.count = rows && count > 0 ? count : 0;
  g_mod_rom_catalog.generation++; /* cached wrong-ROM texts were computed with the old list */
}

// Nothing is enabled, so no MSU-1 pack either: the variable is cleared as a commit does.
int snes_mod_runtime_commit_c(const char *rom_path) {
  (void)rom_path;
  if (!platform_setenv("MORVEK_MSU1", "")) {
    s_last_error = "cannot clear MSU-1 resource environment";
    return 0;
  }
  return 1;
}

void snes_mod_runtime_activate_plugins_c(void) {}
TolvModProvider *snes_mod_runtime_launcher_provider_c(void) { return nullptr; }
u32 snes_mod_runtime_synthetic_sram_size_c(void) { return 0; }
i32 snes_mod_runtime_filter_apu_write_c(u16 port, u8 value) { (void)port, (void)value; return 0; }
void snes_mod_runtime_frame_tick_c(void) {}
