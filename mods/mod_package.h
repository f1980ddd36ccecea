// Mod package model: one installed version of a mod for this title, held as plain value
// records. The manifest reader fills them and enforces the package rules; everything after
// it (installation, registry, resolution) may assume a valid package.
// Texts are byte strings exactly as read (no transcoding, no case folding); every list
// keeps declaration order and every lookup returns the first match in that order.
#pragma once
#include "platform/types.h"

#include <filesystem>
#include <string>
#include <vector>

// One supported title and stock ROM.
struct ModTarget {
  std::string game_id;    // non-empty; compared with the runtime's target game id
  std::string rom_sha256; // SHA-256 text of the stock ROM
};

// One feature a player can enable.
struct ModFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General"; // grouping text handed to launchers
  bool default_enabled = false;  // enabled state while the user has made no choice
  bool presentation_only = false;
  std::vector<std::string> plugins; // trusted plugins claimed, in manifest order; repeats kept
};

// One choice of a choice option.
struct ModChoice {
  std::string value; // the stored option value
  std::string label;
};

enum : i32 { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

// One setting of a feature.
struct ModOption {
  std::string feature; // id of a feature of the same package
  std::string id;      // (feature, id) unique among the package's options
  std::string label;   // non-empty; begins every value-check message
  std::string description;
  std::string group;
  i32 type = MOD_OPTION_BOOLEAN; // any value other than boolean and choice is an integer option
  std::string default_value = "false"; // the manifest's `default`
  i64 min = 0;
  i64 max = 1;
  i64 step = 1; // 0 or less: every value fails the check
  std::vector<ModChoice> choices;
};

// One file or folder a feature needs ([[resource]] or [[external_rom]]).
struct ModResource {
  std::string feature;
  std::string id; // (feature, id) unique among the package's resources
  std::string label;
  std::string description;
  std::string format;   // "directory" or "folder": a folder; anything else a file
  std::string identity; // "snes.msu1.pack" marks an MSU-1 pack
  std::string normalized_sha1;   // empty or 40 lower-case hex digits
  std::string normalized_sha256; // empty or SHA-256 text
  std::string shared_key;        // empty or id text: resources with one key share a path
  std::string file_patterns;     // comma-separated patterns for the file picker
  std::string file_description;
  i64 size = 0; // 0: no size check; else the exact byte count of a selected file
  bool required = true;
  std::string sha256; // empty or SHA-256 text; handed to the core for a variant's source ROM
};

// One byte written to guest memory before a variant boots.
struct ModBootPoke {
  u32 address; // at most 0xFFFFFF
  u8 value;
};

enum { MOD_VARIANT_MAX_BOOT_POKES = 8 };

// One game variant the package adds to the core's variant registry.
struct ModVariant {
  std::string feature;
  std::string id; // unique among all variants of the package
  std::string display_name; // the id when the manifest leaves it empty
  std::string module;       // non-empty; the variant's module name
  std::string save_namespace; // the id when the manifest leaves it empty
  std::string selector_group;
  i64 selector_order = 0;
  bool has_selector_wram = false;
  u32 wram_addr = 0; // below 0x20000: an offset into work RAM
  u8 wram_value = 0; // the byte expected at wram_addr
  std::string source_rom; // empty or the id of a resource of the same feature
  std::string patch;      // empty or the id of a patch of the same feature
  std::vector<ModBootPoke> boot_pokes; // at most MOD_VARIANT_MAX_BOOT_POKES, order kept
  u32 boot_entry = 0; // below 0x1000000: a 24-bit guest address
};

// One legacy patch declaration ([[patch]]).
struct ModPatch {
  std::string feature;
  std::string id;   // (feature, id) unique among the package's patches
  std::string file; // relative path inside the package: no "..", no ":", no leading slash
  std::string target_sha256; // empty or SHA-256 text
};

// One package version.
struct ModPackage {
  bool engine_owned = false; // only the registry's own package; no manifest key sets it
  i32 format_version = 0;    // exactly 1 in a valid package
  std::string id;
  std::string version; // non-empty; any bytes, compared as byte strings
  std::string name;    // non-empty
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path root; // the version directory, set by the registry scan
  std::vector<ModTarget> targets;   // at least one
  std::vector<ModFeature> features; // at least one; ids unique
  std::vector<ModOption> options;
  std::vector<ModResource> resources;
  std::vector<ModVariant> variants;
  std::vector<ModPatch> patches;
};

// 1 to 96 bytes of a-z, 0-9, "-", "." and "_", neither beginning nor ending with ".".
// Serves package, feature, option, resource, variant, patch and plugin ids and shared keys.
bool mod_id_is_valid(const std::string &text);
// Exactly 64 bytes of 0-9 and a-f (lower case only).
bool mod_sha256_is_valid(const std::string &text);
// True when `format` is exactly "directory" or exactly "folder".
bool mod_resource_is_folder(const ModResource &resource);
// True when some choice has an empty value or label; false for an empty list.
bool mod_option_has_bad_choice(const std::vector<ModChoice> &choices);

// First record whose ids equal the given ones byte for byte, or null.
const ModFeature *mod_package_find_feature(const ModPackage &pkg, const std::string &feature_id);
const ModOption *mod_package_find_option(const ModPackage &pkg, const std::string &feature_id,
                                         const std::string &option_id);
const ModResource *mod_package_find_resource(const ModPackage &pkg, const std::string &feature_id,
                                             const std::string &resource_id);
