// Console profiles: key matching with aliases and the per-console profile entries.
#include "launcher_lib/profile.h"

// Whole-string comparison with only A-Z folded to lower case.
static int key_equal(const char *key, const char *alias) {
  // Only key is folded, so an alias must be written in lower case: "PSX" matches "psx". A shorter
  // key fails at its terminator, as "sm" does against "sms", so neither string is read past its
  // end.
  for (;; key++, alias++) {
    char c = *key;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != *alias) return 0;
    if (!c) return 1;
  }
}

static int key_in(const char *key, const char *const *aliases) {
  // A null key matches no console, which sends tolv_profile_fill to its last branch.
  if (!key) return 0;
  for (; *aliases; aliases++)
    if (key_equal(key, *aliases)) return 1;
  return 0;
}

// Each list must end in nullptr, the only stop key_in has. No alias stands in two lists, so the
// order of the tests in tolv_profile_fill does not affect the result; a new alias should keep that
// true.
static const char *const k_snes[] = {"snes", "sfc", "supernintendo", nullptr};
static const char *const k_psx[] = {"psx", "ps1", "playstation", nullptr};
static const char *const k_gba[] = {"gba", "gameboyadvance", nullptr};
static const char *const k_n64[] = {"n64", "nintendo64", nullptr};
static const char *const k_nes[] = {"nes", "famicom", "nintendoentertainmentsystem", nullptr};
static const char *const k_genesis[] = {"genesis", "megadrive", "md", "segagenesis", nullptr};
static const char *const k_gbc[] = {"gbc", "gameboycolor", "cgb", nullptr};
static const char *const k_gb[] = {"gb", "gameboy", "dmg", nullptr};
static const char *const k_nds[] = {"nds", "nintendods", "ds", nullptr};
static const char *const k_sms[] = {"smsgg", "sms", "gg", nullptr};
static const char *const k_vb[] = {"vb", "virtualboy", nullptr};

int tolv_console_is_snes(const char *key) { return key_in(key, k_snes); }
int tolv_console_is_psx(const char *key) { return key_in(key, k_psx); }
int tolv_console_is_nes(const char *key) { return key_in(key, k_nes); }
int tolv_console_is_genesis(const char *key) { return key_in(key, k_genesis); }
int tolv_console_is_gbc(const char *key) { return key_in(key, k_gbc); }
int tolv_console_is_gb(const char *key) { return key_in(key, k_gb); }
int tolv_console_is_nds(const char *key) { return key_in(key, k_nds); }

// extra_action_count in the Nintendo DS branch is written by hand and must match the length of
// this array.
static const char *const k_nds_actions[] = {"Virtual Stylus", "Virtual Stylus Tap"};
// Static data of the Nintendo DS entry; nothing reads what they hold.
static const u8 k_nds_table_a[1] = {0}, k_nds_table_b[1] = {0};

// Stores the pointers without copying, so the texts must outlive the profile; string literals do.
static void set_texts(LauncherProfile *p, const char *name, const char *key, const char *noun) {
  p->console_name = name;
  p->console_key = key;
  p->media_noun = noun;
}

// Returns 1 for a recognised key, 0 for an unknown key or a null p. A branch writes only the
// fields it names and the rest keep what the caller had there, so the starting contents of p
// matter.
int tolv_profile_fill(const char *key, LauncherProfile *p) {
  if (!p) return 0;
  if (tolv_console_is_psx(key)) {
    set_texts(p, "PLAYSTATION", "psx", "Disc");
    p->cap_flag_2 = p->cap_flag_3 = p->cap_flag_5 = p->cap_flag_6 = 1;
    p->cap_flag_14 = p->cap_flag_15 = p->cap_flag_16 = p->cap_flag_19 = p->cap_flag_24 = 1;
    // Unlike the other branches, this one also clears flags, overriding values already in p.
    // player_count and cap_flag_17, 18, 20 and 22 are left alone.
    p->cap_flag_1 = p->cap_flag_4 = 0;
    p->cap_flag_7 = p->cap_flag_8 = p->cap_flag_9 = p->cap_flag_10 = 0;
    p->cap_flag_11 = p->cap_flag_12 = p->cap_flag_13 = 0;
    p->rewind_available = p->cap_flag_21 = p->cap_flag_23 = 0;
  } else if (tolv_console_is_snes(key)) {
    // console_key becomes null although the console is recognised, as for Master System and
    // Virtual Boy, so the return value, not the key, tells whether a match was found.
    set_texts(p, "SUPER NINTENDO", nullptr, "ROM");
    p->cap_flag_1 = 1;
  } else if (key_in(key, k_gba)) {
    set_texts(p, "GAME BOY ADVANCE", "gba", "ROM");
    p->player_count = 1;
    p->cap_flag_10 = p->cap_flag_15 = 1;
  } else if (key_in(key, k_n64)) {
    set_texts(p, "NINTENDO 64", "n64", "ROM");
    p->cap_flag_6 = p->cap_flag_7 = p->cap_flag_8 = 1;
  } else if (tolv_console_is_nes(key)) {
    set_texts(p, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM");
    p->cap_flag_6 = p->cap_flag_17 = p->cap_flag_18 = 1;
  } else if (tolv_console_is_genesis(key)) {
    set_texts(p, "SEGA GENESIS", "genesis", "ROM");
    p->cap_flag_1 = p->cap_flag_2 = p->cap_flag_3 = 1;
  } else if (tolv_console_is_gbc(key)) {
    set_texts(p, "GAME BOY COLOR", "gbc", "ROM");
    p->player_count = 1;
    p->cap_flag_10 = 1;
  } else if (tolv_console_is_gb(key)) {
    set_texts(p, "GAME BOY", "gb", "ROM");
    p->player_count = 1;
    p->cap_flag_10 = 1;
  } else if (tolv_console_is_nds(key)) {
    set_texts(p, "NINTENDO DS", "nds", "ROM");
    p->player_count = 1;
    p->cap_flag_7 = p->cap_flag_8 = p->cap_flag_15 = p->cap_flag_20 = p->cap_flag_22 = 1;
    p->extra_action_names = k_nds_actions;
    p->extra_action_count = 2;
    p->nds_table_a = k_nds_table_a;
    p->nds_table_b = k_nds_table_b;
  } else if (key_in(key, k_sms)) {
    set_texts(p, "MASTER SYSTEM", nullptr, "ROM");
  } else if (key_in(key, k_vb)) {
    set_texts(p, "VIRTUAL BOY", nullptr, "ROM");
  } else {
    // console_name is not touched here, so an earlier name stays in place.
    p->console_key = nullptr;
    p->media_noun = "ROM";
    return 0;
  }
  return 1;
}
