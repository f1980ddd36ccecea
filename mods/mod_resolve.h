// Resolution of the enabled features against the title: targets, chosen resources (with
// the ROM identity check and its cache) and trusted plugins.
#pragma once
#include "mods/mod_registry.h"

#include <cstddef>

struct KnownDump;      /* host: one known ROM dump */
struct RomCheckResult; /* host: details of a ROM check */

// The host's ROM checker (rom_check_file): 0 when the file is the expected dump, else a
// nonzero code with an explanation for the player in msg. The host installs it; without
// one a mismatch gets the generic wrong-ROM text.
typedef i32 (*ModRomCheckFn)(const char *path, const KnownDump *rows, i32 row_count, const char *expected_sha256,
                             const char *display_name, const char *dump_note, RomCheckResult *result, char *msg,
                             size_t msg_size);
void mod_set_rom_checker(ModRomCheckFn fn);

// The host's known ROM dumps; generation counts every change of the list.
struct ModRomCatalog {
  const KnownDump *rows;
  i32 count;
  u32 generation;
};
extern ModRomCatalog g_mod_rom_catalog; /* owner mods/mod_resolve.cpp; set by snes_mod_runtime_set_rom_catalog_c */

// One file the ROM check hashed, revalidated by size and last-write time (nanoseconds).
struct ModRomCheckEntry {
  u64 size = 0;
  u64 last_write_time = 0;
  std::string sha256;
  std::string expected_sha256; // what wrong_rom_text was computed for
  std::string wrong_rom_text;
  u32 catalog_generation = 0;
};
std::map<std::string, ModRomCheckEntry> &mod_rom_check_cache(void);

ModResolution mod_resolve(ModRegistry &registry);
std::string mod_resource_path(ModRegistry &registry, const ModPackage &pkg, const std::string &feature_id,
                              const ModResource &resource);
bool mod_resource_status(const ModResource &resource, const std::string &path, std::string *status);
// SHA-256 of the file as 64 lower-case hex digits, leaving out a 512-byte copier header.
bool mod_file_sha256_hex(const std::filesystem::path &path, std::string &hex, std::string *error);
std::map<std::string, ModPluginActivate> &mod_trusted_plugins(void);
