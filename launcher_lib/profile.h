// Console profiles: the launcher library turns a short console key ("snes", "psx", ...)
// into the console part of a LauncherProfile. The host fills a zeroed profile with the
// key "snes" and then writes the title's own part over it.
#pragma once
#include "platform/types.h"

struct TolvModProvider; /* the mod system's provider table; the profile only carries it */

// The profile a host hands to a launcher. The capability flags (0 or 1) serve the
// launchers of sibling runtimes; nothing in this system reads them.
struct LauncherProfile {
  i32 cap_flag_1;
  i32 player_count;
  const char *console_name; /* static text, not owned */
  const char *console_key;  /* canonical key, or null */
  i32 cap_flag_2, cap_flag_3, cap_flag_4, cap_flag_5, cap_flag_6, cap_flag_7, cap_flag_8, cap_flag_9;
  i32 cap_flag_10, cap_flag_11, cap_flag_12, cap_flag_13, cap_flag_14, cap_flag_15, cap_flag_16;
  const char *media_noun; /* "ROM" or "Disc" */
  i32 cap_flag_17, cap_flag_18;
  i32 rewind_available;
  i32 cap_flag_19, cap_flag_20;
  const char *const *extra_action_names;
  i32 extra_action_count;
  i32 cap_flag_21;
  const void *nds_table_a, *nds_table_b; /* Nintendo DS data; nothing reads them */
  i32 cap_flag_22, cap_flag_23, cap_flag_24;
  const TolvModProvider *mod_provider; /* null = no mods */
};

// Fills the console part of the profile for a known key (ASCII letters folded, whole
// string compared; aliases such as "sfc" or "md"): 1 on a match. An unknown or null key
// sets console_key to null and media_noun to "ROM", keeps everything else and gives 0;
// a null profile gives 0 and writes nothing.
int tolv_profile_fill(const char *console_key, LauncherProfile *profile);

// One matcher per console, with its aliases: 1 when the key names that console.
int tolv_console_is_snes(const char *key);
int tolv_console_is_psx(const char *key);
int tolv_console_is_nes(const char *key);
int tolv_console_is_genesis(const char *key);
int tolv_console_is_gbc(const char *key);
int tolv_console_is_gb(const char *key);
int tolv_console_is_nds(const char *key);
