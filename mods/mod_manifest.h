// Package manifest reader: "manifest.toml", a strict line-based subset of TOML, read into a
// freshly constructed ModPackage and then validated as a whole. Anything outside the subset
// is refused with a message naming the line.
#pragma once
#include "mods/mod_package.h"

#include <filesystem>
#include <string>

// Reads and validates the manifest at `path` into `pkg` (freshly constructed). On failure
// returns false, `error` (when given) receives exactly one message and `pkg` is left partly
// filled for the caller to discard; on success `error` is untouched. Nothing is printed,
// except one deprecation line on standard error for a valid package that declares patches.
bool mod_manifest_parse(const std::filesystem::path &path, ModPackage &pkg, std::string *error);

// Parses a string value and assigns it to `target` only on success.
bool mod_manifest_string_field(const std::string &value, std::string &target);

// Settles a pending [[plugin]] claim: nothing when both texts are empty; otherwise the claim
// is appended to the first declared feature with that id and both texts are emptied, or
// the call fails with "plugin has an invalid feature or id".
bool mod_manifest_flush_plugin(std::string &pending_feature, std::string &pending_id, ModPackage &pkg,
                               std::string *error);
