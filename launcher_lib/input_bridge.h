// Input binding bridge: the one way the launcher pages reach a console's control files.
// Each console served by the library keeps its controls in files of its own runtime (a
// keybinds.ini of one layout or another, input.cfg, settings.ini, runtime_prefs.ini,
// config.ini, and input.ini for gamepad profiles). The bridge picks the files by the
// context's console key, fills the label arrays the pages draw, restores a player's
// defaults, binds keys and keeps the gamepad profiles. It also holds the table of open
// gamepads with the test whether a pad is at rest, which the controller page uses while
// it captures pad bindings.
//
// Players are numbered 1-8 unless said. Everything is silent: an out-of-range player or
// row, an empty GUID or a null context leaves files and context as they were. A context
// without a console is taken as one of the generic consoles by the refresh and reset
// operations and does nothing elsewhere; an operation named for a console does nothing
// for another console's context (it would rewrite that console's files with its own rows).
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

struct SdlLayerGamepad;

enum : i32 {
  TOLV_GAMEPAD_SLOTS = 8,
  TOLV_STORE_PATH_CAP = 1024,
  TOLV_PAD_REST_LIMIT = 7999, /* an axis within +-7999 is at rest */
};

// The console's keyboard-bindings file; null or empty: the console's default name in the
// working directory. The launcher that owns the library may set it; nothing here does.
extern const char *g_tolv_bindings_path; /* owner: launcher_lib/input_bridge.cpp */
// input.ini beside the PlayStation and the Nintendo 64 bindings file, rebuilt before each use.
extern char g_tolv_pad_store_path[TOLV_STORE_PATH_CAP];     /* owner: launcher_lib/input_bridge.cpp */
extern char g_tolv_n64_pad_store_path[TOLV_STORE_PATH_CAP]; /* owner: launcher_lib/input_bridge.cpp */

// One open gamepad: its SDL joystick instance id and the gamepad (null: the slot is empty).
struct TolvGamepadSlot {
  i32 instance_id;
  SdlLayerGamepad *pad;
};
// Filled by the launcher as pads come and go.
extern TolvGamepadSlot g_tolv_gamepad_slots[TOLV_GAMEPAD_SLOTS]; /* owner: launcher_lib/input_bridge.cpp */

// g_tolv_bindings_path, or default_name when it is null or empty.
const char *tolv_bindings_file(const char *default_name);
// The two input.ini paths (built into the buffers above, which they return).
const char *tolv_psx_pad_store_path(void);
const char *tolv_n64_pad_store_path(void);

// [SECTION] labels, defaults and keys
void tolv_bindings_refresh_labels(TolvContext *ctx, int player);
void tolv_bindings_refresh_all(TolvContext *ctx); /* players 1 to 8 */
void tolv_bindings_reset_player(TolvContext *ctx, int player);
// Binds a key (slot 0 the first key, 1 the second): PlayStation and Game Boy only.
void tolv_bindings_set_key(TolvContext *ctx, int player, int row, int slot, i32 code);
void tolv_bindings_save_keys(TolvContext *ctx, int player); /* PlayStation */
void tolv_bindings_camera_labels(TolvContext *ctx);         /* NES */
void tolv_bindings_camera_reset(TolvContext *ctx);          /* NES */

// [SECTION] gamepad profiles
// A profile belongs to the player's gamepad by its GUID (settings.pad_guid). Where a name
// is needed and pad_name is empty or "Gamepad", "Controller <GUID>" (or "Controller …"
// and the GUID's last 8 characters) is used.
void tolv_snes_pad_profile_apply(TolvContext *ctx, int player); /* players 1-2, config.ini */
void tolv_snes_pad_profile_save(TolvContext *ctx, int player);
void tolv_snes_pad_profile_rename(TolvContext *ctx, int player, const char *name);
void tolv_snes_pad_profile_forget(TolvContext *ctx, int player);
void tolv_psx_pad_profile_apply(TolvContext *ctx, int seat); /* seat index, clamped to 0..7 */
void tolv_psx_pad_profile_save(TolvContext *ctx, int player);
void tolv_psx_pad_profile_rename(TolvContext *ctx, int player, const char *name);
// Forgets the profile and switches every player on a gamepad of that GUID to the keyboard.
void tolv_psx_pad_profile_forget(TolvContext *ctx, int player);
void tolv_n64_pad_profile_save(TolvContext *ctx, int player);
void tolv_n64_pad_profile_rename(TolvContext *ctx, int player, const char *name);
void tolv_n64_pad_profile_forget(TolvContext *ctx, int player);
// Fills the missing gamepad names of PlayStation players from the store.
void tolv_psx_pad_names_refresh(TolvContext *ctx);
int tolv_psx_pad_profile_count(void);
int tolv_psx_pad_profile_at(int index, char *guid_out, size_t guid_size, char *label_out, size_t label_size);
int tolv_psx_pad_profile_is_custom(const char *guid); /* 0 for a null or empty GUID */
int tolv_console_is_gb_family(const TolvContext *ctx); /* key "gb" or "gbc" */

// [SECTION] gamepad slots
// The first slot holding an open gamepad of that instance id, or null.
TolvGamepadSlot *tolv_gamepad_slot(i32 instance_id);
// 1 when the pad has no button down and every axis within +-7999, or is not in the table.
int tolv_gamepad_at_rest(i32 instance_id);
