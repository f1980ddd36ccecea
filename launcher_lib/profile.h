// Console profiles and the settings snapshot: the launcher library turns a short console
// key ("snes", "psx", ...) into the console part of a LauncherProfile. The host fills a
// zeroed profile with the key "snes" and then writes the title's own part over it. The
// LauncherSettings snapshot is what a host and a launcher exchange.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct TolvModProvider; /* the mod system's provider table; the profile only carries it */

struct TolvKnownDump;   /* one known dump row (launcher_lib/context.h) */

// The code-generation driver's progress callback: fraction 0..1 for a step, -1 for a log
// or error line; the text may be null.
typedef void (*CodegenProgressFn)(void *user, float fraction, const char *text);
// The code-generation hooks a host may hand to a launcher (each 1 on success).
typedef int (*CodegenGenerateFn)(const char *rom_path, char *out, size_t out_size, char *error, size_t error_size,
                                 CodegenProgressFn progress, void *user);
typedef int (*CodegenRebuildFn)(const char *rom_path, char *out, size_t out_size, char *error, size_t error_size,
                                CodegenProgressFn progress, void *user);
typedef int (*CodegenToolCheckFn)(void);
typedef int (*CodegenEnsureToolchainFn)(int mode, const char *zip_path, char *error, size_t error_size,
                                        CodegenProgressFn progress, void *user);
typedef int (*CodegenUpdateCheckFn)(char *installed, size_t installed_size, char *latest, size_t latest_size);
// The identify callback: a sentence about the image's cartridge header into out.
typedef int (*LauncherIdentifyFn)(void *user, const u8 *bytes, size_t size, char *out, size_t out_size);

// The profile a host hands to a launcher: the console part comes from tolv_profile_fill,
// the title's part from the host, the code-generation part from the code-generation
// set-up. The capability flags (0 or 1) serve the launchers of sibling runtimes; nothing
// in this system reads them. Texts are not owned by the profile.
struct LauncherProfile {
  const char *title_name;
  const char *region_label; /* "(%s)" around the region, or null */
  u32 rom_crc32;
  i32 digests_valid;
  const u8 *rom_sha256; /* 32 bytes, null unless the digests are valid */
  i64 has_sha256;
  const char *const *accepted_hashes;
  i64 accepted_hash_count;
  i32 cap_flag_1; /* capability A */
  i32 player_count;
  i32 capability_b;
  const char *save_path; /* null in game */
  const char *console_name; /* static text, not owned */
  const char *console_key;  /* canonical key, or null */
  const char *config_path;
  i32 cap_flag_2, cap_flag_3, cap_flag_4, cap_flag_5, cap_flag_6, cap_flag_7, cap_flag_8, cap_flag_9;
  i32 cap_flag_10, cap_flag_11, cap_flag_12, cap_flag_13, cap_flag_14;
  i32 host_flag_a; /* the host sets 1 */
  i32 cap_flag_15, cap_flag_16;
  const char *media_noun; /* "ROM" or "Disc" */
  const char *artwork_path; /* only the title's launcher_profile hook sets it */
  const char *const *display_mode_labels;
  i32 display_mode_count;
  const char *const *renderer_labels;
  i32 renderer_count;
  i32 cap_flag_17, cap_flag_18;
  i32 codegen_needs_setup;
  const char *codegen_action_label;
  const char *codegen_description;
  const TolvModProvider *mod_provider; /* null = no mods */
  i32 codegen_offered;
  const char *codegen_step_label;
  const char *codegen_status_busy;
  const char *codegen_status_ready;
  CodegenGenerateFn codegen_generate;
  CodegenRebuildFn codegen_rebuild;
  i32 codegen_rebuild_offered, codegen_rebuild_offered_2;
  const char *codegen_status_scheduling;
  const char *codegen_status_exit;
  i32 codegen_needs_setup_2, codegen_offered_2;
  CodegenToolCheckFn codegen_tool_check;
  CodegenEnsureToolchainFn codegen_ensure_toolchain;
  i32 rewind_available; /* the title offers the [Rewind] settings */
  i32 cap_flag_19;      /* the host sets 1 */
  i32 codegen_offered_3;
  CodegenUpdateCheckFn codegen_update_check;
  const char *display_mode_option_label;
  const char *display_mode_help;
  i32 cap_flag_20;
  const char *const *extra_action_names;
  i32 extra_action_count;
  i32 offers_shader_choice;
  i32 cap_flag_21;
  const void *nds_table_a, *nds_table_b; /* Nintendo DS data; nothing reads them */
  i32 host_flag_b, host_flag_c; /* the host sets both to 1 */
  i32 generic_aspect_list;      /* the display modes are the host's generic aspect list */
  i32 in_game;                  /* the launcher runs from a running game */
  i32 ingame_launcher_offered;
  const TolvKnownDump *known_dumps;
  i32 known_dump_count;
  const char *rom_hint;
  LauncherIdentifyFn identify;
  void *identify_user;
  i32 cap_flag_22, cap_flag_23, cap_flag_24;
  void (*launcher_done)(int value); /* the host main calls it with 0 after a run; nothing fills it */
};

enum : i32 {
  TOLV_SEATS = 8,          /* player seats of every per-seat setting */
  TOLV_BINDING_ROWS = 24,  /* binding codes per seat */
  TOLV_ASSIST_CODES = 8,   /* assist shortcut rows */
  TOLV_MEMCARD_SLOTS = 2,
  TOLV_TPAK_SEATS = 4,
  TOLV_SETTINGS_PATH = 512, /* every path of the settings, NUL included */
};

// The settings snapshot a host exchanges with a launcher. The launcher library keeps a
// copy in its context and changes it through its setting operations; these are the
// fields the library touches. Numbers are signed 32-bit unless said; texts are fixed
// arrays ending in a NUL byte. Whatever the host does not fill stays as the creating
// launcher put it (zero from the host).
struct LauncherSettings {
  i32 output_method;   /* presentation back-end; the custom-shader operation sets 2 */
  i32 window_scale;    /* 1..6 */
  i32 fullscreen_mode; /* 0 off, 1 borderless, 2 exclusive */
  i32 ignore_aspect;   /* the host's IgnoreAspectRatio */
  i32 linear_filter;
  i32 widescreen;      /* the host's Widescreen; a change applies the display mode's rule */
  i32 reserved_1;      /* not used by the host */
  i32 enable_audio;    /* the host's EnableAudio; not read back */
  i32 audio_rate; /* Hz: 32040, 32000, 44100 or 48000 */
  i32 volume;     /* 0..100 */
  i32 input_source[TOLV_SEATS]; /* 0 none, 1 keyboard, 2 gamepad */
  i32 deadzone[TOLV_SEATS];     /* percent 0..100 */
  i32 skip_launcher;            /* the host's SkipLauncher */
  i32 msu1_enabled;
  char msu1_folder[TOLV_SETTINGS_PATH];
  i32 display_mode; /* aspect choice index */
  i32 window_width; /* 960, 1280, 1600 or 1920 */
  i32 renderer_index;
  i32 supersampling;  /* 1..4 */
  i32 antialiasing;   /* 0, 2, 4 or 8 */
  i32 texture_filter; /* a value of the context's filter list */
  i32 screen_model;
  i32 frame_interpolation;
  i32 presentation_target; /* 0: the display's refresh, else 90, 120, 144, 165 or 240 */
  i32 hq_spu;
  i32 skip_fmvs;
  i32 language_index;
  char bios_path[TOLV_SETTINGS_PATH];
  char memcard_paths[TOLV_MEMCARD_SLOTS][TOLV_SETTINGS_PATH];
  i32 memcard_enabled[TOLV_MEMCARD_SLOTS];
  char audio_device[128]; /* empty: the system default */
  char tpak_cart_paths[TOLV_TPAK_SEATS][TOLV_SETTINGS_PATH];
  char tpak_save_paths[TOLV_TPAK_SEATS][TOLV_SETTINGS_PATH];
  i32 pak_kind[TOLV_TPAK_SEATS]; /* 1 on, -1 off, 0 on when a cartridge is chosen */
  i32 mouse_for_keyboard;        /* seat 1's keyboard also drives the mouse */
  float mouse_sensitivity;       /* 0.01 to 0.5 */
  i32 mouse_invert_x, mouse_invert_y;
  i32 mouse_buttons[3]; /* console button of the left, right and middle click; -1 none */
  i32 integer_scaling;
  i32 hd_textures;
  char hd_pack_folder[TOLV_SETTINGS_PATH];
  char local_player_name[64]; /* the online name matched against a netplay roster */
  char pad_guid[TOLV_SEATS][40];
  float gyro_sensitivity; /* 0.25 to 4 */
  i32 sharp_fractional;
  i32 affine_smoothing;
  char solar_postal_code[16];
  char solar_country[8];
  i32 solar_fixed;
  i32 solar_level;    /* 0..8 */
  i32 solar_full_sun; /* 300..1200 W/m2; below 1 means 900 */
  i32 screen_layout;
  i32 key_codes[TOLV_SEATS][TOLV_BINDING_ROWS]; /* scancodes */
  i32 pad_codes[TOLV_SEATS][TOLV_BINDING_ROWS]; /* pad binding codes */
  i32 ff_value;                                 /* fast-forward speed in units of ff_base */
  i32 assist_key_codes[TOLV_ASSIST_CODES];
  i32 assist_pad_codes[TOLV_ASSIST_CODES];
  i32 rewind_buffer;   /* 50, 100, 150 or 200 */
  i32 rewind_interval; /* 1, 4, 8, 12, 15 or 30 */
  char player_name[64];
  char shader_path[TOLV_SETTINGS_PATH];
  i32 fmv_filter; /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
  i32 vsync_mode; /* 1 on, 2 off, 3 adaptive */
  i32 rewind_enabled;
  i32 frame_blend;
  i32 run_ahead;        /* 0..4 frames */
  char renderer_id[64]; /* identifier of the chosen renderer */
  i32 scanlines;
  i32 scanline_strength;   /* 1..100 */
  i32 internal_resolution; /* a value of the context's resolution list */
  i32 render_thread;
  i32 present_thread;
  i32 smooth_motion;
  i32 ff_toggle;                        /* 0 hold, 1 toggle */
  i32 controller_type[TOLV_SEATS];      /* 1 analog, 2 digital, or a console pad-type id */
  i32 saved_pad_instance[TOLV_SEATS];   /* gamepad instance id + 1, 0 none */
  i32 aspect_lock;
  i32 multitap;
  i32 multitap_sticks;
  i32 selected_disc_number;
  i32 virtual_stylus; /* on when 0 or above */
  i32 zapper_mouse;     /* 1 on, -1 off */
  i32 zapper_crosshair; /* 1 on, -1 off */
  i32 netplay_match;    /* the host main's: a netplay session was matched; nothing sets it */
};

static_assert(sizeof(LauncherSettings::bios_path) == 512);
static_assert(sizeof(LauncherSettings::memcard_paths) == 2 * 512);
static_assert(sizeof(LauncherSettings::tpak_save_paths) == 4 * 512);
static_assert(sizeof(LauncherSettings::pad_guid) == 8 * 40);
static_assert(sizeof(LauncherSettings::key_codes) == 8 * 24 * 4);
static_assert(sizeof(LauncherSettings::audio_device) == 128);
static_assert(sizeof(float) == 4, "the sensitivities are 32-bit floats");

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

