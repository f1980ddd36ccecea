// Mod registry: the mod system's one in-memory state. The installed packages by id and
// version (filled by the scan of "packages/<id>/<version>/"), the player's choices, the
// paths chosen for shared resources, the latest resolution and the committed plan.
// Everything here runs on the main thread; only the first construction is thread-safe.
// Every map orders its text keys byte by byte as unsigned bytes, so version "1.10.0"
// sorts before "1.9.0".
#pragma once
#include "mods/mod_package.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The player's choice for one feature.
struct ModFeatureState {
  bool enabled = false;
  bool is_explicit = false; // the player (or the state file) chose `enabled`
  std::map<std::string, std::string> option_values;  // option id -> value text
  std::map<std::string, std::string> resource_paths; // resource id -> path text
};

// The player's choices for one package.
struct ModPackageState {
  std::string selected_version;
  std::map<std::string, ModFeatureState> features;
};

// One problem the resolution found.
struct ModDiagnostic {
  std::string package_id, feature_id;
  std::string related_package_id, related_feature_id; // the other side of a plugin conflict
  std::string key;     // "target:<game>", "resource:<id>" or "plugin:<id>"
  std::string message; // shown to the player
};

typedef void (*ModPluginActivate)(void);

// One trusted plugin to activate and the enabled feature that claims it.
struct ModResolvedPlugin {
  std::string plugin_id, package_id, feature_id;
  ModPluginActivate activate = nullptr;
};

struct ModResolution {
  bool ok = true;
  std::vector<ModDiagnostic> diagnostics;  // in the order found
  std::vector<ModResolvedPlugin> plugins;  // in plugin-id byte order
};

// An installed version the scan left out, kept so that a launcher can remove it.
struct ModSkippedVersion {
  std::string package_dir, version_dir; // folder names under "packages"
  std::filesystem::path manifest;
  std::string message;
};

typedef std::map<std::string, std::map<std::string, ModPackage>> ModPackageTable;

struct ModRegistry {
  std::filesystem::path mods_dir;
  std::string game_id;
  std::string rom_sha256;
  ModPackageTable packages;
  std::map<std::string, ModPackageState> package_states;
  std::map<std::string, ModPackageState> saved_package_states;
  bool use_saved_states = false;
  std::map<std::string, std::string> shared_resource_paths;
  ModResolution resolution;
  ModResolution committed;
  std::string last_error;
  bool available = false;
  std::vector<ModSkippedVersion> skipped; // versions the last scan left out
};

// The coverage-capture controls the engine-owned package drives. The host installs the
// console core's; until then capture reads as off and requests go nowhere.
struct ModCaptureOps {
  i32 (*enabled)(void);
  i32 (*coverage_mod_exposed)(void);
  void (*set_mod_request)(i32 flag);
  const char *(*enable_source)(void); // the word naming what decided the capture state
};
void mod_registry_set_capture_ops(const ModCaptureOps *ops); // null: back to the default
const ModCaptureOps &mod_registry_capture(void);

extern const char *const k_mod_engine_package_id; // "morvek.diagnostics.coverage"

ModRegistry &mod_registry_get(void);
// Rebuilds `packages` from mods_dir/packages. A version whose manifest fails, whose folder
// names differ from its id and version, or that takes the engine-owned id is left out
// (one line on standard error, one entry in `skipped`); only a packages folder that
// cannot be created or listed fails the scan. It first puts right what an interrupted
// installation left in mods_dir (mod_install_recover).
bool mod_registry_scan(std::string *error);
const ModPackage *mod_registry_active_package(const std::string &id);
std::vector<const ModPackage *> mod_registry_active_packages(void);
std::vector<const ModPackage *> mod_registry_visible_packages(void);
std::vector<std::pair<const ModPackage *, const ModFeature *>> mod_registry_feature_list(void);
ModPackageState &mod_registry_package_state(const ModPackage &pkg);
// The state of one feature, created (with the package state) when missing.
ModFeatureState &mod_registry_feature_state(const ModPackage &pkg, const std::string &feature_id);
bool mod_feature_is_enabled(const ModPackage &pkg, const ModFeature &feature);
void mod_feature_enable_exclusive(const ModPackage &pkg, const ModFeature &feature);
std::string mod_option_value(const ModPackage &pkg, const ModFeature &feature, const ModOption &option);
void mod_registry_recompute(void);
