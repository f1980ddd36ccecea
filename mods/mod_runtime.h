// The mod system's C entry points for the rest of the runtime. None of them lets an
// exception escape: a failure goes to the error sink ("mods: %s failed: %s") and the entry
// point returns 0 or null.
#pragma once
#include "platform/types.h"

struct KnownDump;       /* host: one accepted ROM dump */
struct TolvModProvider; /* the provider table handed to a launcher */

int snes_mod_runtime_initialize_c(const char *mods_dir, const char *target_id, const char *rom_sha256);
const char *snes_mod_runtime_last_error_c(void);
void snes_mod_runtime_set_rom_catalog_c(const KnownDump *rows, int count);
int snes_mod_runtime_commit_c(const char *rom_path);
void snes_mod_runtime_activate_plugins_c(void);
// The provider table (mods/mod_provider.cpp) while mods are available, else null.
const TolvModProvider *snes_mod_runtime_launcher_provider_c(void);
// SRAM size that enabled mods ask for when the header gives none; 0 = none.
u32 snes_mod_runtime_synthetic_sram_size_c(void);
// 1 when a mod hook swallows the APU port write (it is then not performed).
i32 snes_mod_runtime_filter_apu_write_c(u16 port, u8 value);
void snes_mod_runtime_frame_tick_c(void);

// The error sink every entry point reports through.
void mod_report_error(const char *entry, const char *message);
