// Input binding bridge (see input_bridge.h): chooses a console's binding files by its key
// and turns the file operations of launcher_lib/bindings/ into the pages' labels.
//
// [SECTION] paths and families
// [SECTION] labels
// [SECTION] defaults and keys
// [SECTION] gamepad profiles
// [SECTION] gamepad slots
#include "launcher_lib/input_bridge.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/bindings/gb_bindings.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/psx_keybinds.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/key_names.h"
#include "launcher_lib/launcher_files.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"
#include "platform/text_append.h"

// Each operation first maps the context's console key to a family, then reads or writes that
// family's binding file or pad store and copies the resulting names into the context's label
// arrays. File paths are worked out again on each call from one shared override path, so a change
// to that path takes effect at the next call. Public functions mostly take players counted from 1
// and turn them into array indexes counted from 0. Gamepad profiles are keyed by the GUID held for
// the player's seat, and operations that change bindings usually end by refreshing labels so the
// pages match what was stored. The slot table at the end is separate from the files and serves
// live queries about opened gamepads.
const char *g_tolv_bindings_path;                          /* owner: this file; set by the owning launcher */
char g_tolv_pad_store_path[TOLV_STORE_PATH_CAP];           /* owner: this file */
char g_tolv_n64_pad_store_path[TOLV_STORE_PATH_CAP];       /* owner: this file */
TolvGamepadSlot g_tolv_gamepad_slots[TOLV_GAMEPAD_SLOTS]; /* owner: this file; filled by the launcher */

// ---- [SECTION] paths and families ------------------------------------------------------

const char *tolv_bindings_file(const char *default_name) {
  // An empty override counts as unset, just like null. The result is borrowed, either the override
  // pointer itself or the caller's default, so nobody frees it.
  return g_tolv_bindings_path && g_tolv_bindings_path[0] ? g_tolv_bindings_path : default_name;
}

const char *tolv_psx_pad_store_path(void) {
  // The path is rebuilt into the one static buffer on every call, so an earlier result shows the
  // new path after the override changes. Callers use it at once and do not keep it.
  tolv_path_sibling(tolv_bindings_file("keybinds.ini"), "input.ini", g_tolv_pad_store_path, sizeof g_tolv_pad_store_path);
  return g_tolv_pad_store_path;
}

const char *tolv_n64_pad_store_path(void) {
  // With an override set, this gets the same arguments as the PlayStation store path and so yields
  // the same path. Only the default file names differ, and each function keeps its own buffer.
  tolv_path_sibling(tolv_bindings_file("input.cfg"), "input.ini", g_tolv_n64_pad_store_path,
                    sizeof g_tolv_n64_pad_store_path);
  return g_tolv_n64_pad_store_path;
}

// The binding files a console uses, by its key.
enum Family {
  FAMILY_MISSING, /* no console: the generic keybinds */
  FAMILY_PSX,
  FAMILY_N64,
  FAMILY_NES,
  FAMILY_GENESIS,
  FAMILY_GB,
  FAMILY_SNES,
  FAMILY_GBA,
  // A console whose key is null or not in the table. It is handled with the same generic keybinds
  // as no console at all.
  FAMILY_OTHER,
};

// Needs a non-null context, because it reads the console pointer straight away. Callers that may
// hold null go through is(), which tests the context first.
static Family family(const TolvContext *ctx) {
  const char *key = ctx->console ? ctx->console->key : nullptr;
  if (!ctx->console) return FAMILY_MISSING;
  if (!key) return FAMILY_OTHER;
  static const struct {
    const char *key;
    Family family;
  } k_keys[] = {
      {"psx", FAMILY_PSX}, {"n64", FAMILY_N64}, {"nes", FAMILY_NES},   {"genesis", FAMILY_GENESIS},
      {"gb", FAMILY_GB},   {"gbc", FAMILY_GB},  {"snes", FAMILY_SNES}, {"gba", FAMILY_GBA},
  };
  // The match is exact and case-sensitive: "gbc" gives FAMILY_GB, "gba" has its own family, and
  // "PSX" would fall through to FAMILY_OTHER.
  for (const auto &k : k_keys)
    if (strcmp(key, k.key) == 0) return k.family;
  return FAMILY_OTHER;
}

static bool is(const TolvContext *ctx, Family f) { return ctx && family(ctx) == f; }
// Players count from 1 here, so this must pass before player - 1 is used as an index into the
// per-seat arrays.
static bool player_ok(int player) { return player >= 1 && player <= TOLV_SEATS; }

static const char *psx_keys_file(void) { return tolv_bindings_file("keybinds.ini"); }
static const char *nes_keys_file(void) { return tolv_bindings_file("keybinds.ini"); }
static const char *n64_file(void) { return tolv_bindings_file("input.cfg"); }
static const char *genesis_file(void) { return tolv_bindings_file("settings.ini"); }
static const char *gb_file(void) { return tolv_bindings_file("runtime_prefs.ini"); }

// Labels are cut to 31 characters.
static void set_label(char *label, const char *text) { tolv_copy_text(label, TOLV_LABEL_SIZE, text, (size_t)-1); }

// ---- [SECTION] labels ------------------------------------------------------------------

// The generic keybinds' rows in the order the pages show them.
static const int k_generic_rows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The same order without rows 2 and 3, so the two lists part at index 6: there the GBA page shows
// keybind row 4 and the generic page row 2.
static const int k_gba_rows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Fills both key columns, slot 0 into key_labels and slot 1 into key_labels_alt. It leaves pad
// labels alone, which lets a key change refresh keys without touching the pad store.
static void psx_key_labels(TolvContext *ctx, int p) {
  for (int r = 0; r < TOLV_PSX_ACTIONS; r++) {
    set_label(ctx->key_labels[p][r], tolv_key_label(tolv_psx_keybinds_get(psx_keys_file(), p, r, 0)));
    set_label(ctx->key_labels_alt[p][r], tolv_key_label(tolv_psx_keybinds_get(psx_keys_file(), p, r, 1)));
  }
}

// SDL's name of a Genesis pad binding: "a", "leftx-"; "(unbound)" without one.
static void genesis_pad_label(char *label, i32 type, i32 index, i32 sign) {
  if (type == TOLV_GENESIS_PAD_BUTTON) {
    const char *name = sdl_layer_gamepad_button_name(index);
    set_label(label, name ? name : "(unbound)");
  } else if (type == TOLV_GENESIS_PAD_AXIS) {
    const char *name = sdl_layer_gamepad_axis_name(index);
    // The sign becomes a suffix, so axis "leftx" with sign -1 reads "leftx-", while zero or a
    // positive sign gives "+". An axis without a name still shows its direction, as "axis+" or
    // "axis-".
    snprintf(label, TOLV_LABEL_SIZE, "%s%c", name ? name : "axis", sign < 0 ? '-' : '+');
  } else {
    set_label(label, "(unbound)");
  }
}

void tolv_bindings_refresh_labels(TolvContext *ctx, int player) {
  // An out-of-range player is ignored here, which lets callers pass a player number on without
  // checking it first.
  if (!ctx || !player_ok(player)) return;
  const int p = player - 1;
  const char *guid = ctx->settings.pad_guid[p];
  switch (family(ctx)) {
  case FAMILY_PSX: {
    psx_key_labels(ctx, p);
    const char *store = tolv_psx_pad_store_path();
    // Pad labels come from the profile stored under the seat's GUID, not from the seat number, so
    // two seats with the same GUID show the same pad labels.
    for (int r = 0; r < TOLV_PSX_ACTIONS; r++) tolv_psx_pad_label(store, guid, r, ctx->pad_labels[p][r], TOLV_LABEL_SIZE);
    return;
  }
  case FAMILY_NES:
    // When the keybinds live in the settings, the existing labels are left as they are instead of
    // being overwritten from the keybinds file.
    if (ctx->keybinds_in_settings) return;
    for (int b = 0; b < TOLV_NES_BUTTONS; b++)
      set_label(ctx->key_labels[p][b], tolv_key_label(tolv_nes_keybinds_get(nes_keys_file(), p, b)));
    return;
  case FAMILY_GENESIS:
    for (int b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
      set_label(ctx->key_labels[p][b], tolv_key_label(tolv_genesis_key_get(genesis_file(), p, b)));
      i32 type, index, sign;
      tolv_genesis_pad_get(genesis_file(), p, b, &type, &index, &sign);
      genesis_pad_label(ctx->pad_labels[p][b], type, index, sign);
    }
    return;
  case FAMILY_GB:
    // Only player 1 has bindings in this file, so the labels below go to index 0 and other
    // players' labels stay untouched.
    if (player != 1) return;
    for (int b = 0; b < TOLV_GB_BUTTONS; b++) {
      set_label(ctx->key_labels[0][b], tolv_key_label(tolv_gb_prefs_get(gb_file(), b, 0)));
      set_label(ctx->key_labels_alt[0][b], tolv_key_label(tolv_gb_prefs_get(gb_file(), b, 1)));
    }
    return;
  case FAMILY_N64: {
    const char *store = tolv_n64_pad_store_path();
    for (int in = 0; in < TOLV_N64_INPUTS; in++) {
      i32 type, code;
      // None of the arguments depends on the player, so each seat shows the same key labels. Only
      // the pad labels below differ, by GUID. This is why N64 changes refresh all seats.
      tolv_n64_input_get(n64_file(), 0, in, 0, &type, &code);
      tolv_n64_binding_label(type, code, ctx->key_labels[p][in], TOLV_LABEL_SIZE);
      tolv_n64_pad_label(store, guid, in, ctx->pad_labels[p][in], TOLV_LABEL_SIZE);
    }
    return;
  }
  case FAMILY_SNES:
  case FAMILY_GBA:
  case FAMILY_OTHER:
  case FAMILY_MISSING: break;
  }
  // Only the families that broke out of the switch arrive here, the ones using the generic
  // keybinds. Those cover fewer or as many players as TOLV_KEYBINDS_PLAYERS allows, and a player
  // above that keeps the old labels.
  if (player > TOLV_KEYBINDS_PLAYERS) return;
  const bool gba = family(ctx) == FAMILY_GBA;
  const int *rows = gba ? k_gba_rows : k_generic_rows;
  const int count = gba ? 10 : 12;
  // tolv_keybinds_get takes the player counted from 1, unlike the per-console getters above, which
  // take the index p. The label index r is the page row and rows[r] is the keybind row.
  for (int r = 0; r < count; r++) set_label(ctx->key_labels[p][r], tolv_key_label(tolv_keybinds_get(player, rows[r])));
  if (family(ctx) != FAMILY_SNES) return;
  char names[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  // SNES keys are the generic ones, but its pad buttons come from its own controls list. The
  // ordered read is used for display, while saving a profile uses the plain read.
  tolv_snes_controls_read_ordered(p, names);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) tolv_gamepad_button_label(names[r], ctx->pad_labels[p][r], TOLV_LABEL_SIZE);
}

void tolv_bindings_refresh_all(TolvContext *ctx) {
  for (int p = 1; p <= TOLV_SEATS; p++) tolv_bindings_refresh_labels(ctx, p);
}

// ---- [SECTION] defaults and keys -------------------------------------------------------

void tolv_bindings_reset_player(TolvContext *ctx, int player) {
  if (!ctx || !player_ok(player)) return;
  const int p = player - 1;
  const char *guid = ctx->settings.pad_guid[p];
  switch (family(ctx)) {
  case FAMILY_N64:
    // Source 2 is a gamepad. With a GUID present, both the pad's stored profile and device 1 of
    // the input file are reset; otherwise only device 0 is, so a reset on the keyboard leaves the
    // pad bindings alone.
    if (ctx->settings.input_source[p] == 2 && guid[0]) {
      tolv_n64_pad_reset(tolv_n64_pad_store_path(), guid);
      tolv_n64_input_reset_device(n64_file(), 1);
    } else {
      tolv_n64_input_reset_device(n64_file(), 0);
    }
    // The input file's bindings are shown for every seat, so refreshing only this player would
    // leave the others with old labels.
    tolv_bindings_refresh_all(ctx);
    return;
  case FAMILY_PSX:
    // A player with a gamepad resets its pad profile only, whatever the input source.
    if (guid[0])
      tolv_psx_pad_reset(tolv_psx_pad_store_path(), guid);
    else
      tolv_psx_keybinds_reset_player(psx_keys_file(), p);
    break;
  case FAMILY_NES: tolv_nes_keybinds_reset_player(nes_keys_file(), p); break;
  case FAMILY_GENESIS:
    // Players above 2 return before anything is written, and their labels are not refreshed
    // either.
    if (player > 2) return;
    tolv_genesis_reset_player(genesis_file(), p);
    break;
  case FAMILY_GB:
    if (player != 1) return;
    tolv_gb_prefs_reset(gb_file());
    break;
  case FAMILY_SNES:
  case FAMILY_GBA:
  case FAMILY_OTHER:
  case FAMILY_MISSING:
    if (player > TOLV_KEYBINDS_PLAYERS) return;
    tolv_keybinds_reset(player);
    // The save has to follow the reset, so that what is written is the default set and not the
    // player's former keys.
    tolv_keybinds_save();
    if (family(ctx) == FAMILY_SNES) tolv_snes_controls_reset(p);
    break;
  }
  tolv_bindings_refresh_labels(ctx, player);
}

void tolv_bindings_set_key(TolvContext *ctx, int player, int row, int slot, i32 code) {
  if (!ctx) return;
  // Only Game Boy and PlayStation keys are set through this function; for other consoles, or a row
  // out of range, the call does nothing. The slot is passed on without a check here.
  if (is(ctx, FAMILY_GB) && player == 1 && row >= 0 && row < TOLV_GB_BUTTONS) {
    tolv_gb_prefs_set(gb_file(), row, slot, code);
    tolv_bindings_refresh_labels(ctx, 1);
  } else if (is(ctx, FAMILY_PSX) && player_ok(player) && row >= 0 && row < TOLV_PSX_ACTIONS) {
    tolv_psx_keybinds_set(psx_keys_file(), player - 1, row, slot, code);
    psx_key_labels(ctx, player - 1); /* the pad labels stay */
  }
}

void tolv_bindings_save_keys(TolvContext *ctx, int player) {
  // is() also rejects a null context, so no separate test is needed. Other consoles are ignored.
  if (!is(ctx, FAMILY_PSX) || !player_ok(player)) return;
  tolv_psx_keybinds_save(psx_keys_file());
  tolv_bindings_refresh_labels(ctx, player);
}

void tolv_bindings_camera_labels(TolvContext *ctx) {
  // Camera actions belong to the console and not to a player, so there is one set of labels and no
  // player argument.
  if (!is(ctx, FAMILY_NES) || ctx->keybinds_in_settings) return;
  for (int a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++)
    set_label(ctx->camera_labels[a], tolv_key_label(tolv_nes_camera_get(nes_keys_file(), a)));
}

void tolv_bindings_camera_reset(TolvContext *ctx) {
  if (!is(ctx, FAMILY_NES) || ctx->keybinds_in_settings) return;
  tolv_nes_camera_reset(nes_keys_file());
  tolv_bindings_camera_labels(ctx);
}

// ---- [SECTION] gamepad profiles --------------------------------------------------------

// The player's gamepad GUID when the context is of the console and the player in range
// and on a gamepad with a GUID; else null.
static const char *profile_guid(const TolvContext *ctx, Family f, int player, int max_player) {
  // The order matters: is() rejects a null context and the range test comes before the index. The
  // pointer returned below points into the context's settings, so it changes when the seat's GUID
  // does.
  if (!is(ctx, f) || player < 1 || player > max_player) return nullptr;
  const char *guid = ctx->settings.pad_guid[player - 1];
  return guid[0] ? guid : nullptr;
}

// "Gamepad" is treated as a generic placeholder, so the naming code handles it like an empty name.
static bool is_gamepad_name(const char *name) { return strcmp(name, "Gamepad") == 0; }

// The name a profile stores: the pad's own, or "Controller" and the GUID (its last 8
// characters after an ellipsis when longer).
static void profile_name(const TolvContext *ctx, int p, char *out, size_t size) {
  const char *name = ctx->pad_name[p];
  const char *guid = ctx->settings.pad_guid[p];
  // A GUID "0300abcd1234" has 12 characters, so the name ends in "abcd1234" after the ellipsis.
  // The length test keeps guid + len - 8 from pointing before the text; at exactly 8 characters
  // the whole GUID follows the ellipsis.
  const size_t len = strlen(guid);
  if (name[0] && !is_gamepad_name(name))
    tolv_copy_text(out, size, name, (size_t)-1);
  else if (len < 8)
    snprintf(out, size, "Controller %s", guid);
  else
    snprintf(out, size, "Controller \xe2\x80\xa6%s", guid + len - 8);
}

static void set_pad_name(TolvContext *ctx, int p, const char *name) {
  tolv_copy_text(ctx->pad_name[p], sizeof ctx->pad_name[p], name, (size_t)-1);
}

// The section "Controller.<guid>" of config.ini.
static void snes_section(const char *guid, char *out, size_t size) { snprintf(out, size, "Controller.%s", guid); }

void tolv_snes_pad_profile_apply(TolvContext *ctx, int player) {
  const char *guid = profile_guid(ctx, FAMILY_SNES, player, 2);
  if (!guid) return;
  const int p = player - 1;
  char controls[1024];
  // The stored controls decide whether a profile exists. Without them the active map, dead zone
  // and name all stay as they are, and only the labels are refreshed.
  if (tolv_snes_profile_key_get(guid, "Controls", controls, sizeof controls)) {
    // The profile's list is copied over the active map of that player, where index 1 means the
    // second player's key. The label refresh comes last so that it follows this write.
    tolv_ini_set_key(tolv_snes_config_file(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", controls);
    char text[32];
    i64 deadzone = 10; /* a profile without a dead zone */
    // A text that does not parse puts the value back to 10, in case the failed parse changed it. A
    // parsed value is then clamped, so 250 becomes 100.
    if (tolv_snes_profile_key_get(guid, "Deadzone", text, sizeof text) && !tolv_decimal(text, &deadzone, nullptr))
      deadzone = 10;
    ctx->settings.deadzone[p] = (i32)(deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone);
    char name[TOLV_PAD_NAME_CAP];
    if (tolv_snes_profile_key_get(guid, "Name", name, sizeof name)) set_pad_name(ctx, p, name);
  }
  tolv_bindings_refresh_labels(ctx, player);
}

void tolv_snes_pad_profile_save(TolvContext *ctx, int player) {
  const char *guid = profile_guid(ctx, FAMILY_SNES, player, 2);
  if (!guid) return;
  const int p = player - 1;
  char section[96];
  snes_section(guid, section, sizeof section);
  char names[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  tolv_snes_controls_read(p, names);
  // Each name has at most TOLV_SNES_NAME_CAP - 1 characters and a two-character separator, so the
  // whole list fits. It starts empty because the loop appends to what is already there.
  char joined[TOLV_SNES_CONTROLS * (TOLV_SNES_NAME_CAP + 2)] = "";
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++) text_appendf(joined, sizeof joined, "%s%s", i ? ", " : "", names[i]);
  tolv_ini_set_key(tolv_snes_config_file(), section, "Controls", joined);
  char deadzone[16];
  const i32 dz = ctx->settings.deadzone[p];
  snprintf(deadzone, sizeof deadzone, "%d", dz < 0 ? 0 : dz > 100 ? 100 : dz);
  tolv_ini_set_key(tolv_snes_config_file(), section, "Deadzone", deadzone);
  // An empty name is not written, so a name stored earlier for this GUID survives the save.
  if (ctx->pad_name[p][0]) tolv_ini_set_key(tolv_snes_config_file(), section, "Name", ctx->pad_name[p]);
}

void tolv_snes_pad_profile_rename(TolvContext *ctx, int player, const char *name) {
  const char *guid = profile_guid(ctx, FAMILY_SNES, player, 2);
  if (!guid || !name || !name[0]) return;
  char section[96];
  snes_section(guid, section, sizeof section);
  tolv_ini_set_key(tolv_snes_config_file(), section, "Name", name);
  // The flag marks the name as chosen by the user; forgetting the profile sets it back to "0".
  tolv_ini_set_key(tolv_snes_config_file(), section, "NameCustom", "1");
  set_pad_name(ctx, player - 1, name);
}

void tolv_snes_pad_profile_forget(TolvContext *ctx, int player) {
  const char *guid = profile_guid(ctx, FAMILY_SNES, player, 2);
  if (!guid) return;
  char section[96];
  snes_section(guid, section, sizeof section);
  static const char *const cleared[] = {"Controls", "Name", "Deadzone"};
  // Only the stored profile is cleared. The active map and the player's input source stay as they
  // are, unlike the PlayStation and N64 forget, which also move the pad's players to the keyboard.
  for (const char *key : cleared) tolv_ini_set_key(tolv_snes_config_file(), section, key, "");
  tolv_ini_set_key(tolv_snes_config_file(), section, "NameCustom", "0");
}

// Switches every player on a gamepad of the GUID to the keyboard. The GUID is a copy:
// switching a player clears its pad_guid, which may be where the caller's GUID lives.
static void switch_pads_to_keyboard(TolvContext *ctx, const char *guid) {
  // The loop does not stop at the first match, because several seats may hold the same GUID. Seats
  // are passed counted from 0, and source 1 is the keyboard.
  for (int s = 0; s < TOLV_SEATS; s++)
    if (ctx->settings.input_source[s] == 2 && strcmp(ctx->settings.pad_guid[s], guid) == 0)
      tolv_set_input_source(ctx, s, 1, 0, nullptr, nullptr);
}

static bool on_gamepad(const TolvContext *ctx, int p) { return ctx->settings.input_source[p] == 2; }
static i32 deadzone_of(const TolvContext *ctx, int p) {
  const i32 dz = ctx->settings.deadzone[p];
  return dz < 0 ? 0 : dz > 100 ? 100 : dz;
}

void tolv_psx_pad_profile_apply(TolvContext *ctx, int seat) {
  // The seat counts from 0 here, unlike the player argument of the neighbouring functions, and is
  // clamped instead of rejected: -3 becomes seat 0. profile_guid counts from 1, hence p + 1.
  const int p = seat < 0 ? 0 : seat > TOLV_SEATS - 1 ? TOLV_SEATS - 1 : seat;
  const char *guid = profile_guid(ctx, FAMILY_PSX, p + 1, TOLV_SEATS);
  if (!guid || !on_gamepad(ctx, p)) return;
  const char *store = tolv_psx_pad_store_path();
  char name[TOLV_PAD_NAME_CAP];
  tolv_psx_pad_name(store, guid, name, sizeof name);
  // A stored name that is empty or just "Gamepad" does not replace the name the context already
  // has.
  if (name[0] && !is_gamepad_name(name)) set_pad_name(ctx, p, name);
  ctx->settings.deadzone[p] = tolv_psx_pad_deadzone(store, guid);
  tolv_bindings_refresh_labels(ctx, p + 1);
}

// Saves the player's pad under its name and dead zone into a console's store.
static void pad_profile_save(TolvContext *ctx, int p, const char *guid, const char *store,
                             i32 (*is_custom)(const char *, const char *),
                             void (*update)(const char *, const char *, const char *, i32, i32)) {
  char name[TOLV_PAD_NAME_CAP];
  profile_name(ctx, p, name, sizeof name);
  // The store's current custom flag is read and handed back to the update, so a plain save does
  // not turn a user's name into an automatic one or the reverse.
  update(store, guid, name, is_custom(store, guid), deadzone_of(ctx, p));
  // The name may have been built from the GUID, so it is copied back to keep the context equal to
  // what was stored.
  set_pad_name(ctx, p, name);
}

void tolv_psx_pad_profile_save(TolvContext *ctx, int player) {
  const char *guid = profile_guid(ctx, FAMILY_PSX, player, TOLV_SEATS);
  if (!guid || !on_gamepad(ctx, player - 1)) return;
  pad_profile_save(ctx, player - 1, guid, tolv_psx_pad_store_path(), tolv_psx_pad_name_is_custom, tolv_psx_pad_update);
  tolv_bindings_refresh_labels(ctx, player);
}

void tolv_n64_pad_profile_save(TolvContext *ctx, int player) {
  const char *guid = profile_guid(ctx, FAMILY_N64, player, TOLV_SEATS);
  if (!guid || !on_gamepad(ctx, player - 1)) return;
  pad_profile_save(ctx, player - 1, guid, tolv_n64_pad_store_path(), tolv_n64_pad_name_is_custom, tolv_n64_pad_update);
  tolv_bindings_refresh_all(ctx);
}

void tolv_psx_pad_profile_rename(TolvContext *ctx, int player, const char *name) {
  const char *guid = profile_guid(ctx, FAMILY_PSX, player, TOLV_SEATS);
  // A GUID is enough for renaming; unlike saving, it does not require the seat's input source to
  // be the gamepad.
  if (!guid || !name || !name[0]) return;
  tolv_psx_pad_rename(tolv_psx_pad_store_path(), guid, name);
  set_pad_name(ctx, player - 1, name);
}

void tolv_n64_pad_profile_rename(TolvContext *ctx, int player, const char *name) {
  const char *guid = profile_guid(ctx, FAMILY_N64, player, TOLV_SEATS);
  if (!guid || !name || !name[0]) return;
  tolv_n64_pad_rename(tolv_n64_pad_store_path(), guid, name);
  set_pad_name(ctx, player - 1, name);
}

static void pad_profile_forget(TolvContext *ctx, const char *guid, const char *store,
                               void (*forget)(const char *, const char *)) {
  char copy[sizeof ctx->settings.pad_guid[0]];
  // The caller's GUID points into the settings that the switch to the keyboard clears, so it is
  // copied before anything changes. The labels are refreshed last, once the seats have their new
  // source.
  tolv_copy_text(copy, sizeof copy, guid, sizeof copy);
  forget(store, copy);
  switch_pads_to_keyboard(ctx, copy);
  tolv_bindings_refresh_all(ctx);
}

void tolv_psx_pad_profile_forget(TolvContext *ctx, int player) {
  if (const char *guid = profile_guid(ctx, FAMILY_PSX, player, TOLV_SEATS))
    pad_profile_forget(ctx, guid, tolv_psx_pad_store_path(), tolv_psx_pad_forget);
}

void tolv_n64_pad_profile_forget(TolvContext *ctx, int player) {
  if (const char *guid = profile_guid(ctx, FAMILY_N64, player, TOLV_SEATS))
    pad_profile_forget(ctx, guid, tolv_n64_pad_store_path(), tolv_n64_pad_forget);
}

void tolv_psx_pad_names_refresh(TolvContext *ctx) {
  if (!is(ctx, FAMILY_PSX)) return;
  for (int p = 0; p < TOLV_SEATS; p++) {
    const char *guid = ctx->settings.pad_guid[p];
    const char *name = ctx->pad_name[p];
    // Only seats on a gamepad with a GUID and no real name are filled in, so a name already
    // reported or chosen is kept.
    if (!on_gamepad(ctx, p) || !guid[0] || (name[0] && !is_gamepad_name(name))) continue;
    char stored[TOLV_PAD_NAME_CAP];
    tolv_psx_pad_name(tolv_psx_pad_store_path(), guid, stored, sizeof stored);
    // The seat's own name is known to be empty or "Gamepad" at this point, so profile_name yields
    // the "Controller" form built from the GUID.
    if (!stored[0] || is_gamepad_name(stored)) profile_name(ctx, p, stored, sizeof stored);
    set_pad_name(ctx, p, stored);
  }
}

int tolv_psx_pad_profile_count(void) { return tolv_psx_pad_count(tolv_psx_pad_store_path()); }

int tolv_psx_pad_profile_at(int index, char *guid_out, size_t guid_size, char *label_out, size_t label_size) {
  return tolv_psx_pad_at(tolv_psx_pad_store_path(), index, guid_out, guid_size, label_out, label_size) ? 1 : 0;
}

int tolv_psx_pad_profile_is_custom(const char *guid) {
  if (!guid || !guid[0]) return 0;
  return tolv_psx_pad_name_is_custom(tolv_psx_pad_store_path(), guid) ? 1 : 0;
}

int tolv_console_is_gb_family(const TolvContext *ctx) { return is(ctx, FAMILY_GB) ? 1 : 0; }

// ---- [SECTION] gamepad slots -----------------------------------------------------------

TolvGamepadSlot *tolv_gamepad_slot(i32 instance_id) {
  // The pad test comes first because an unused slot still holds some instance id: a zeroed slot
  // would otherwise match id 0. The result points into the global table and is not a copy.
  for (TolvGamepadSlot &s : g_tolv_gamepad_slots)
    if (s.pad && s.instance_id == instance_id) return &s;
  return nullptr;
}

int tolv_gamepad_at_rest(i32 instance_id) {
  const TolvGamepadSlot *s = tolv_gamepad_slot(instance_id);
  // An unknown instance counts as at rest, so a caller waiting for release is not held up by a pad
  // that has gone.
  if (!s) return 1;
  for (int b = 0; b < SDL_LAYER_GAMEPAD_BUTTONS; b++)
    if (sdl_layer_gamepad_button(s->pad, b)) return 0;
  for (int a = 0; a < SDL_LAYER_GAMEPAD_AXES; a++) {
    const int v = sdl_layer_gamepad_axis(s->pad, a);
    // The limit itself still counts as rest; only a value beyond it in either direction is
    // movement. One held button or one such axis is enough to return 0.
    if (v < -TOLV_PAD_REST_LIMIT || v > TOLV_PAD_REST_LIMIT) return 0;
  }
  return 1;
}
