// The hook lists through which trusted plugins linked into the executable take part in
// emulation, the commit and the variant export. Plugins append to the activation list
// before activation and to the frame-tick and APU-write lists from their activation
// function (activation empties those two first). A null entry is skipped.
#pragma once
#include "mods/mod_registry.h"

#include <filesystem>
#include <string>
#include <vector>

struct Variant;
struct VariantDescriptor;

typedef i32 (*ModApuWriteFilter)(u16 port, u8 value);
typedef void (*ModHook)(void);

std::vector<ModApuWriteFilter> &mod_apu_write_filters(void);
std::vector<ModHook> &mod_frame_tick_hooks(void);
std::vector<ModHook> &mod_plugin_activation_hooks(void);

// Bytes of SRAM a plugin asks the cartridge loader for when the header declares none.
extern i32 g_mod_synthetic_sram_size; /* owner mods/mod_runtime.cpp */

// Adds a plugin to the trusted catalog under its id (tests and linked plugins); a null
// function removes it. Answers false for an id the id rule refuses.
bool mod_plugin_register(const std::string &plugin_id, ModPluginActivate activate);

// The core's variant registry as the host hands it over (the mod system sits beside the
// core, not above it). Without ops the export registers nothing.
struct ModVariantOps {
  void (*compact)(void);
  Variant *(*register_package)(const VariantDescriptor *d);
};
void mod_set_variant_ops(const ModVariantOps *ops); // null: none

bool mod_registry_initialize(const std::filesystem::path &mods_dir, const std::string &game_id,
                             const std::string &rom_sha256, std::string *error);
bool mod_registry_commit(const std::string &rom_path, std::string *error);
bool mod_msu1_export_env(std::string *error);
void mod_variants_export(void);
