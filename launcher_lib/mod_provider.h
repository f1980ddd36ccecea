// The mod provider: the table of plain C callbacks through which a launcher manages mod
// packages without knowing the mod system's types. The launcher library defines its shape;
// the mod system fills one static table (mods/mod_provider.cpp) and the host hands it to a
// launcher in LauncherProfile::mod_provider.
//
// Every answer is copied into a record the caller supplies, so no memory crosses the
// boundary: the callback sets the whole record to zero bytes, then fills it, and the record
// holds data only when the callback returned 1. A text field of n bytes receives at most
// n - 1 bytes and a terminating zero (a longer text is cut as snprintf cuts it). Reserved
// areas stay zero. Every callback takes `context` first (this system's provider ignores it);
// a null text or record argument, or a negative index, gives 0 and changes nothing.
//
// The layouts are fixed: sibling runtimes share the launcher, so the sizes and offsets are
// pinned below.
#pragma once
#include "platform/types.h"

#include <stddef.h>

struct TolvModPackageInfo {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  u8 reserved_a[2564];
  char description[512];
  char license[64];
  u8 reserved_b[384];
  char status[256];     // "Needs attention", "Enabled" or "Installed"
  i32 enabled;          // some feature of the package is effectively enabled
  i32 option_count;     // options belonging to one of the package's features
  i32 not_engine_owned; // 0 only for the runtime's own diagnostics package
  i32 needs_attention;  // a diagnostic of the current resolution names the package
};

struct TolvModVersionInfo {
  char version[32];
  i32 selected;  // the package's active version
  i32 removable; // 0 while this is the active version and one of its features is enabled
};

struct TolvModFeatureInfo {
  char feature_id[96];
  char package_id[96];
  char version[32]; // the package's
  char package_name[128];
  char name[128];   // the feature's
  char author[96];  // the package's
  u8 reserved_a[2564];
  char description[512]; // the feature's
  u8 reserved_b[384];
  char group[96];
  char status[256]; // "Needs attention", "Enabled", "Disabled"; for the capture feature
                    // "Capturing (<source>)" or "Disabled (<source>)"
  i32 enabled;      // the effective enabled state
  i32 option_count; // options of the package whose feature is this one
  i32 needs_attention;
  i32 camera_feature; // read by a launcher's camera bindings; 0 here
  i32 locked;         // the capture feature while the coverage mod is not exposed
  i32 reserved_c;
  i32 quick_mod; // listed in a launcher's quick list; 0 here
  i32 vsync_off; // a launcher turns VSync off while such a feature is enabled; 0 here
};

enum : i32 { TOLV_MOD_OPTION_BOOLEAN = 0, TOLV_MOD_OPTION_CHOICE = 1, TOLV_MOD_OPTION_INTEGER = 2 };

struct TolvModOptionInfo {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128]; // the current value
  char default_value[128];
  i32 type; // TOLV_MOD_OPTION_...
  i64 min, max, step;
  i32 choice_count;
};

struct TolvModChoiceInfo {
  char value[128];
  char label[128];
};

struct TolvModResourceInfo {
  char id[96];
  char label[128];
  char description[512];
  char path[1024]; // the chosen path, empty when none
  char status[256];
  char file_patterns[128];
  char file_description[128];
  i32 required;
  i32 ok; // the status check passed
  char format[64];
};

struct TolvModDiagnosticInfo {
  i32 severity; // 2: every diagnostic blocks the commit
  char key[192];
  char message[512];
  char related_package_id[96];
  char related_feature_id[96]; // the other feature of a plugin conflict, else empty
};

// The callbacks answer 1/0 or a count unless said otherwise.
struct TolvModProvider {
  void *context;
  int (*package_count)(void *context);
  int (*package_get)(void *context, int index, TolvModPackageInfo *out);
  // Packages have no options of their own (options belong to features): always 0.
  int (*option_get)(void *context, const char *package_id, int index, TolvModOptionInfo *out);
  int (*choice_get)(void *context, const char *package_id, const char *option_id, int index, TolvModChoiceInfo *out);
  int (*version_count)(void *context, const char *package_id);
  int (*version_get)(void *context, const char *package_id, int index, TolvModVersionInfo *out);
  int (*install)(void *context, const char *archive_path);
  int (*remove)(void *context, const char *package_id, const char *version);
  int (*enable)(void *context, const char *package_id, int enabled);
  int (*select)(void *context, const char *package_id, const char *version);
  int (*set_option)(void *context, const char *package_id, const char *option_id, const char *value);
  int (*commit)(void *context, const char *rom_path);
  const char *(*error)(void *context); // the last failure's text; valid until the next call
  int (*feature_count)(void *context);
  int (*feature_get)(void *context, int index, TolvModFeatureInfo *out);
  int (*feature_option_get)(void *context, const char *package_id, const char *feature_id, int index,
                            TolvModOptionInfo *out);
  int (*feature_choice_get)(void *context, const char *package_id, const char *feature_id, const char *option_id,
                            int index, TolvModChoiceInfo *out);
  int (*feature_enable)(void *context, const char *package_id, const char *feature_id, int enabled);
  int (*feature_set_option)(void *context, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
  int (*diagnostic_count)(void *context, const char *package_id, const char *feature_id);
  int (*diagnostic_get)(void *context, const char *package_id, const char *feature_id, int index,
                        TolvModDiagnosticInfo *out);
  const char *archive_extension;   // for file pickers: ".snesmod"
  const char *archive_description; // the picker's filter description
  void *reserved_a;
  int (*feature_resource_count)(void *context, const char *package_id, const char *feature_id);
  int (*feature_resource_get)(void *context, const char *package_id, const char *feature_id, int index,
                              TolvModResourceInfo *out);
  int (*feature_resource_set_path)(void *context, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  int (*reserved_b)(void *context);
  int (*reserved_c)(void *context);
  // 0: a locked feature is offered while it is enabled; nonzero: never. A 32-bit flag in a
  // field of pointer width.
  i32 hide_locked;
  u32 hide_locked_pad;
  void *reserved_d;
};

static_assert(sizeof(void *) == 8, "the provider's layout is the 64-bit one");

static_assert(offsetof(TolvModPackageInfo, version) == 96);
static_assert(offsetof(TolvModPackageInfo, reserved_a) == 352);
static_assert(offsetof(TolvModPackageInfo, description) == 2916);
static_assert(offsetof(TolvModPackageInfo, reserved_b) == 3492);
static_assert(offsetof(TolvModPackageInfo, status) == 3876);
static_assert(offsetof(TolvModPackageInfo, enabled) == 4132);
static_assert(offsetof(TolvModPackageInfo, needs_attention) == 4144);
static_assert(sizeof(TolvModPackageInfo) == 4148);

static_assert(offsetof(TolvModVersionInfo, selected) == 32);
static_assert(sizeof(TolvModVersionInfo) == 40);

static_assert(offsetof(TolvModFeatureInfo, version) == 192);
static_assert(offsetof(TolvModFeatureInfo, author) == 480);
static_assert(offsetof(TolvModFeatureInfo, description) == 3140);
static_assert(offsetof(TolvModFeatureInfo, group) == 4036);
static_assert(offsetof(TolvModFeatureInfo, status) == 4132);
static_assert(offsetof(TolvModFeatureInfo, enabled) == 4388);
static_assert(offsetof(TolvModFeatureInfo, locked) == 4404);
static_assert(offsetof(TolvModFeatureInfo, vsync_off) == 4416);
static_assert(sizeof(TolvModFeatureInfo) == 4420);

static_assert(offsetof(TolvModOptionInfo, value) == 832);
static_assert(offsetof(TolvModOptionInfo, type) == 1088);
static_assert(offsetof(TolvModOptionInfo, min) == 1096);
static_assert(offsetof(TolvModOptionInfo, choice_count) == 1120);
static_assert(sizeof(TolvModOptionInfo) == 1128);

static_assert(sizeof(TolvModChoiceInfo) == 256);

static_assert(offsetof(TolvModResourceInfo, path) == 736);
static_assert(offsetof(TolvModResourceInfo, status) == 1760);
static_assert(offsetof(TolvModResourceInfo, required) == 2272);
static_assert(offsetof(TolvModResourceInfo, format) == 2280);
static_assert(sizeof(TolvModResourceInfo) == 2344);

static_assert(offsetof(TolvModDiagnosticInfo, key) == 4);
static_assert(offsetof(TolvModDiagnosticInfo, related_feature_id) == 804);
static_assert(sizeof(TolvModDiagnosticInfo) == 900);

static_assert(offsetof(TolvModProvider, package_count) == 8);
static_assert(offsetof(TolvModProvider, diagnostic_get) == 168);
static_assert(offsetof(TolvModProvider, archive_extension) == 176);
static_assert(offsetof(TolvModProvider, reserved_a) == 192);
static_assert(offsetof(TolvModProvider, feature_resource_count) == 200);
static_assert(offsetof(TolvModProvider, reserved_b) == 224);
static_assert(offsetof(TolvModProvider, hide_locked) == 240);
static_assert(offsetof(TolvModProvider, reserved_d) == 248);
static_assert(sizeof(TolvModProvider) == 256);
