// Gamepad mapping store (pad_binds): the PlayStation and Nintendo 64 runtimes read their
// gamepad mappings from an input.ini beside their keyboard bindings. It holds a default
// mapping from console actions to SDL gamepad sources ([mapping]), the names of the pads
// seen ([gamepads], GUID = name) and, per pad, a profile [mapping.<guid>] with its dead
// zone, whether the user gave the name, and its own mapping. The library keeps one store
// per console's action table, process-wide, loaded once per file path; every
// change rewrites the file at once, keeping the lines of the sections it does not own.
#pragma once
#include "platform/types.h"

#include <cstddef>

enum {
  TOLV_PAD_MAX_ACTIONS = 24,
  TOLV_PAD_MAX_PROFILES = 16,
  TOLV_PAD_MAX_STORES = 4,
  TOLV_PAD_SOURCE_CAP = 48, /* a gamepad source text: at most 47 characters */
  TOLV_PAD_GUID_CAP = 40,
  TOLV_PAD_NAME_CAP = 64,
  TOLV_PAD_PATH_CAP = 1024,
};

// The action table of one console: the static description of its actions.
struct TolvPadSpec {
  const char *const *names;    /* action names, lower case: the file's keys */
  const char *const *defaults; /* default gamepad source of each action */
  i32 count;                   /* actions; every use clamps it to 0..24 */
  i32 group_count;             /* length of the repair group (the pad's directions) */
  i32 default_deadzone;        /* of a new profile, and when a pad has none */
  i32 key_width;               /* key column of the file; <= 0: longest name, at least 11 */
  const char *header;          /* written at the top of a file that holds nothing else; or null */
  const char *const *markers;  /* null-ended line prefixes; a file with none is rewritten; or null */
  i32 group_start;             /* first action of the repair group; negative counts as 0 */
};

// One remembered gamepad.
struct TolvPadProfile {
  char guid[TOLV_PAD_GUID_CAP]; /* as given, or lower case as read from the file */
  char name[TOLV_PAD_NAME_CAP]; /* display name; empty when none */
  i32 name_custom;              /* the user gave the name */
  i32 deadzone;                 /* percent */
  char mapping[TOLV_PAD_MAX_ACTIONS][TOLV_PAD_SOURCE_CAP]; /* empty: the default mapping's entry */
  i32 used;                                                /* the slot holds a profile */
};

// The store of one action table.
struct TolvPadStore {
  const TolvPadSpec *spec; /* null while the store is free */
  char base[TOLV_PAD_MAX_ACTIONS][TOLV_PAD_SOURCE_CAP]; /* the default mapping, [mapping] */
  TolvPadProfile profiles[TOLV_PAD_MAX_PROFILES];        /* in slot order */
  i32 loaded;                                            /* holds the file named by path */
  char path[TOLV_PAD_PATH_CAP];
};

extern const TolvPadSpec g_tolv_psx_pad_spec; /* owner: launcher_lib/bindings/pad_binds.cpp */
extern const TolvPadSpec g_tolv_n64_pad_spec; /* owner: launcher_lib/bindings/pad_binds.cpp */

// The action table's store, taking the first free one when it has none. Null for a null
// action table or when all stores belong to others (with a message on standard error).
TolvPadStore *tolv_pad_binds_store(const TolvPadSpec *spec);
// The action table's store holding the file at path (null: "input.ini"), read once per
// path. A missing file, or one the repair pass changed, is written back at once. Null when
// no store is available or the path does not fit the store.
TolvPadStore *tolv_pad_binds_load(const TolvPadSpec *spec, const char *path);
// Writes the store to path (null: "input.ini"), keeping the file's lines outside
// [gamepads], [mapping] and [mapping.*]. 1 when the new file is in place; 0 leaves the
// file as it was (also when the present file exists but cannot be read).
int tolv_pad_binds_save(TolvPadStore *store, const char *path);
// The profile of the GUID (compared whole and case-sensitively, cut to 39 characters),
// created in the first free slot when there is none. Null for a null or empty GUID or when
// all 16 slots are used.
TolvPadProfile *tolv_pad_binds_profile(TolvPadStore *store, const char *guid);

// Profile operations: each loads the store from path first (see tolv_pad_binds_load) and
// saves it after any change.
// The pad's dead zone (0..100); the action table's default without a profile or store.
i32 tolv_pad_binds_deadzone(const TolvPadSpec *spec, const char *path, const char *guid);
// Clears the pad's profile.
void tolv_pad_binds_forget(const TolvPadSpec *spec, const char *path, const char *guid);
// The n-th used profile (slot order, from 0): its GUID and label (its name, unless empty or
// "Gamepad": "Controller …<last 8 GUID characters>"). 1 when there is one.
i32 tolv_pad_binds_at(const TolvPadSpec *spec, const char *path, i32 n, char *guid_out, size_t guid_size,
                      char *label_out, size_t label_size);
i32 tolv_pad_binds_count(const TolvPadSpec *spec, const char *path);
// The source of the action for the pad: its profile's entry, else [mapping]'s, else the
// default, else "(unbound)".
void tolv_pad_binds_label(const TolvPadSpec *spec, const char *path, const char *guid, i32 action, char *out,
                          size_t out_size);
void tolv_pad_binds_name(const TolvPadSpec *spec, const char *path, const char *guid, char *out, size_t out_size);
i32 tolv_pad_binds_name_is_custom(const TolvPadSpec *spec, const char *path, const char *guid);
// Sets a name the user gave (nothing for a null or empty GUID or name).
void tolv_pad_binds_rename(const TolvPadSpec *spec, const char *path, const char *guid, const char *name);
// Sets the pad's mapping to the action table's defaults.
void tolv_pad_binds_reset(const TolvPadSpec *spec, const char *path, const char *guid);
// Sets the name (when not empty), the custom flag and the dead zone (negative: the
// default; above 100: 100).
void tolv_pad_binds_update(const TolvPadSpec *spec, const char *path, const char *guid, const char *name,
                           i32 custom, i32 deadzone);
// Sets one action of the pad's profile (created when missing) to a gamepad source ("a",
// "dpup", "leftx-"; lower case, at most 47 characters of letters, digits, '+', '-' and
// '_'; null or empty unbinds, written "none") and saves the file at once. Nothing for
// an action out of range or a source with other characters.
void tolv_pad_binds_set_action(const TolvPadSpec *spec, const char *path, const char *guid, i32 action,
                               const char *source);

// The operations bound to the PlayStation action table.
i32 tolv_psx_pad_deadzone(const char *path, const char *guid);
void tolv_psx_pad_forget(const char *path, const char *guid);
i32 tolv_psx_pad_at(const char *path, i32 n, char *guid_out, size_t guid_size, char *label_out, size_t label_size);
i32 tolv_psx_pad_count(const char *path);
void tolv_psx_pad_label(const char *path, const char *guid, i32 action, char *out, size_t out_size);
void tolv_psx_pad_name(const char *path, const char *guid, char *out, size_t out_size);
i32 tolv_psx_pad_name_is_custom(const char *path, const char *guid);
void tolv_psx_pad_rename(const char *path, const char *guid, const char *name);
void tolv_psx_pad_reset(const char *path, const char *guid);
void tolv_psx_pad_update(const char *path, const char *guid, const char *name, i32 custom, i32 deadzone);
void tolv_psx_pad_set_action(const char *path, const char *guid, i32 action, const char *source);
// The operations bound to the Nintendo 64 action table.
void tolv_n64_pad_forget(const char *path, const char *guid);
void tolv_n64_pad_label(const char *path, const char *guid, i32 action, char *out, size_t out_size);
i32 tolv_n64_pad_name_is_custom(const char *path, const char *guid);
void tolv_n64_pad_rename(const char *path, const char *guid, const char *name);
void tolv_n64_pad_reset(const char *path, const char *guid);
void tolv_n64_pad_update(const char *path, const char *guid, const char *name, i32 custom, i32 deadzone);
void tolv_n64_pad_set_action(const char *path, const char *guid, i32 action, const char *source);

// Writes the folder part of path (up to and including its last "/" or "\"), then the file
// name, into out; just the file name for a null path or one without a separator. The
// folder is cut to out_size - 1, the file name to the room left.
void tolv_path_sibling(const char *path, const char *file_name, char *out, size_t out_size);
