// Quick Mods: the list through which the player switches mod features on and off without
// leaving the launcher, over the mod provider table the context carries. Only features
// the provider marks quick_mod are listed (this system's provider marks none). Enabling a
// feature then asks, one at a time, for each of its required files or folders that has no
// path yet. Outcomes and failures go to the context's status_message.
#pragma once
#include <functional>

#include "launcher_lib/pages/panels.h"

// One listed feature: its index in the provider's list and its record.
struct TolvModListRow {
  i32 index;
  TolvModFeatureInfo info;
};

// Receives the chosen path (null when nothing was chosen) and whether the provider took it.
typedef std::function<void(const char *path, bool accepted)> TolvResourceDone;

// The "Quick Mods" header and the sorted list of offered features.
void tolv_quick_mods(TolvContext *ctx);
// A feature that is not locked is offered; a locked one only while it is enabled and the
// provider (may be null) does not hide locked features. No info: false.
bool tolv_mod_feature_visible(const TolvModProvider *provider, const TolvModFeatureInfo *info);
// Enables or disables the feature through the provider; after a successful enable, asks
// for its first missing required resource. Failures go to status_message.
void tolv_mod_feature_toggle(TolvContext *ctx, const TolvModFeatureInfo *info, bool enable);
// Group, then name, then package id, then feature id, byte-wise ascending.
bool tolv_mod_feature_order(const TolvModListRow &a, const TolvModListRow &b);
// Asks for the first required resource at or after start that has no path.
void tolv_mod_resource_prompt(TolvContext *ctx, const char *package_id, const char *feature_id, int start);
// Opens the picker for one resource and hands the path to the provider; then calls done.
void tolv_mod_resource_pick(TolvContext *ctx, const char *package_id, const char *feature_id,
                            const TolvModResourceInfo *resource, TolvResourceDone done);
// Its format is exactly "directory" or "folder".
bool tolv_mod_resource_is_folder(const TolvModResourceInfo *resource);
// The resource's file patterns split at commas, each trimmed of blanks and tabs, empty
// pieces dropped; at most max patterns of up to 127 bytes each into out. The count.
int tolv_mod_resource_patterns(const TolvModResourceInfo *resource, char (*out)[128], int max);
