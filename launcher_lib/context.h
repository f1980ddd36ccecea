// The launcher context: the one state record the launcher library's pages and operations
// share. A launcher that opens the pages zero-fills a TolvContext, fills its inputs from
// the host's LauncherProfile and LauncherSettings and from its own knowledge of the
// console (hooks for BIOS checks, disc probes, memory cards), points `console` at the
// console's descriptor and then draws the pages; the library never allocates or frees the
// record and keeps no pointer to it. Texts inside it end in a NUL and are cut to their
// capacity; texts it points to belong to the creator and outlive the context. Used on the
// launcher's user-interface thread only; hooks run there and must not keep the pointers
// they are given.
//
// [SECTION] Records handed to and from the hooks
// [SECTION] Hook signatures
// [SECTION] The context
// [SECTION] Layout pins
#pragma once
#include <cstddef>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/mod_provider.h"
#include "launcher_lib/profile.h"
#include "platform/types.h"

struct TolvNetplay; /* the online-play interface of the controller panel; null here */

enum : i32 {
  TOLV_PATH_SIZE = 512, /* every path the context stores, NUL included (511 characters) */
  TOLV_MAX_DISCS = 8,
  TOLV_STATUS_SIZE = 256,
  TOLV_LAUNCH_PATH_SIZE = 2048, /* launch_path: room for a folder part of 1,024 and more */
  TOLV_LABEL_SIZE = 32,         /* one binding label */
  TOLV_CAMERA_ROWS = 12,
  TOLV_HOTKEY_ROWS = 18,
};

// ---- [SECTION] Records handed to and from the hooks ----------------------------------

// One accepted or known ROM dump (the host turns its KnownDump rows into these).
struct TolvKnownDump {
  const char *name;   /* e.g. a release and revision */
  const char *sha256; /* 64 hexadecimal characters or empty */
  const char *sha1;   /* 40 hexadecimal characters or empty */
  const char *crc32;  /* 8 hexadecimal characters or empty */
  i32 accepted;       /* nonzero: a dump the title accepts */
  const char *note;   /* appended when this dump is picked although it is not accepted */
};

// One row of a title's disc list.
struct TolvDisc {
  i32 number;               /* below 1: the row index + 1 */
  const char *label;        /* or null: "Disc %d" */
  const char *default_path; /* or null */
};

// Filled by disc_probe_hook (zeroed before the call).
struct TolvDiscInfo {
  char serial[16];
  char region[8];
  i32 identified;
  i32 state;   /* copied to disc_state; 1 means identified */
  i32 value_a; /* copied to disc_probe_a */
  i32 value_b; /* copied to disc_probe_b */
  char iso_header[65];
  char tracks[160];
  i32 value_c;    /* copied to disc_probe_c */
  i32 needs_bios; /* the disc cannot run without a BIOS */
};

// Filled by the BIOS check hooks (zeroed before the call).
struct TolvBiosInfo {
  i32 usable; /* the file is a usable BIOS */
  i32 flag_b; /* copied to bios_flag_b */
  char message[160];
  i32 retail_not_built_in; /* a retail BIOS that is not compiled into this build */
  i32 built_in;            /* the BIOS is compiled into this build */
};

// Filled by memcard_inspect_hook (zeroed before the call).
struct TolvMemcardInfo {
  i32 formatted;
  u8 block_used[15]; /* save blocks 1 to 15; nonzero when used */
};

// Filled by tpak_inspect_hook: the Game Boy cartridge in a seat's Transfer Pak.
struct TolvTpakInfo {
  char title[64];
  char game_name[64];
  char id[20];
  i32 icon_kind; /* 1..4 */
};

// The identification verdict of a game file.
enum TolvRomStatus : i32 {
  TOLV_ROM_NONE = 0,
  TOLV_ROM_VERIFIED = 1,
  TOLV_ROM_NOT_VERIFIED = 2, /* nothing to verify against */
  TOLV_ROM_WRONG = 3,        /* a known dump the title does not accept */
  TOLV_ROM_UNRECOGNIZED = 4,
  TOLV_ROM_ARCHIVE = 5,
  TOLV_ROM_UNREADABLE = 6,
};

// ---- [SECTION] Hook signatures ---------------------------------------------------------

struct TolvContext;

typedef int (*TolvDiscProbeHook)(const char *disc_path, TolvDiscInfo *out);
// Turns a disc and its subchannel file into the file to select (written into out).
typedef int (*TolvSbiHook)(const char *disc_path, const char *sbi_path, char *out, size_t out_size, char *message,
                           size_t message_size);
typedef int (*TolvMemcardInspectHook)(const char *card_path, TolvMemcardInfo *out);
typedef int (*TolvBiosCheckHook)(const char *bios_path, TolvBiosInfo *out);
typedef int (*TolvBiosCheckExHook)(void *user, const char *bios_path, const char *disc_path, TolvBiosInfo *out);
// After the selection is remembered: one game file (or disc), or the whole disc list.
typedef void (*TolvSelectionSavedHook)(void *user, const char *rom_path, const char *bios_path, int disc_count);
typedef void (*TolvSelectionSavedMultiHook)(void *user, const char *const *disc_paths, int count,
                                            const char *bios_path);
typedef void (*TolvFmvOptimizeHook)(void);
typedef int (*TolvTpakInspectHook)(const char *cart_path, const char *save_path, TolvTpakInfo *out);
// Describes a dump no list knows: nonzero when it wrote a text into out.
typedef int (*TolvIdentifyHook)(void *user, const u8 *data, size_t size, char *out, size_t out_size);

// ---- [SECTION] The context -------------------------------------------------------------

// "creator": an input the creating launcher fills; "library": state the library's
// operations keep. Bytes are flags unless said.
struct TolvContext {
  // Title, patch and save inputs (creator unless said).
  const char *title_name;
  const char *region; /* the title's region text, the default disc region */
  const char *console_name;
  u8 has_msu1;
  const char *msu1_offer_text;
  const char *msu1_ips_path;
  u8 msu1_patch_offered, msu1_patch_done; /* library */
  u8 sram_panel;
  const char *sram_path;
  u8 has_solar_sensor;
  u8 has_launcher_hotkey;
  u8 has_integer_scaling, has_hd_textures;
  const char *password_text_path;
  const char *password_label_alt;
  const char *password_save_path;
  const char *password_label;
  i32 password_region_size, password_offset;
  char password_text[128]; /* library */
  u8 has_zapper_options, zapper_mouse, zapper_crosshair; /* creator, then the pages */
  u16 memcard_blocks[TOLV_MEMCARD_SLOTS];                /* library: used-block masks */
  u8 memcard_created[TOLV_MEMCARD_SLOTS], memcard_formatted[TOLV_MEMCARD_SLOTS],
      memcard_inspected[TOLV_MEMCARD_SLOTS]; /* library */

  // Hooks of the console runtime (null: the feature is absent), then further inputs.
  TolvDiscProbeHook disc_probe_hook;
  TolvSbiHook sbi_hook;
  TolvMemcardInspectHook memcard_inspect_hook;
  TolvBiosCheckHook bios_check_hook;
  TolvBiosCheckExHook bios_check_ex_hook;
  void *bios_check_user;
  u8 no_selection_files; /* rom.cfg, disc.cfg and bios.cfg are not written */
  TolvSelectionSavedHook selection_saved_hook;
  TolvSelectionSavedMultiHook selection_saved_multi_hook;
  void *selection_hook_user;
  TolvFmvOptimizeHook fmv_optimize_hook;
  char launch_path[TOLV_LAUNCH_PATH_SIZE]; /* its folder also receives the selection files */
  u8 disc_needs_bios;                      /* library */
  i32 port_count;
  TolvTpakInspectHook tpak_inspect_hook;
  TolvTpakInfo tpak_info[TOLV_TPAK_SEATS]; /* library */
  u8 tpak_info_valid[TOLV_TPAK_SEATS];     /* library */
  const char *const *audio_device_names;
  i32 audio_device_count;
  const char *const *renderer_labels;
  i32 renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  const char *const *resolution_labels;
  const int *resolution_values;
  i32 resolution_count;
  const char *resolution_help;
  u8 has_render_threads, no_linear_filter, hide_bindings, has_mouse, has_gyro, has_fractional_scaling,
      has_affine_smoothing, has_frame_blend, has_run_ahead, has_shaders;
  u8 online_mode;
  const TolvNetplay *netplay;
  const TolvModProvider *mod_provider; /* null without mods */
  char status_message[TOLV_STATUS_SIZE]; /* library */
  const char *const *aspect_labels;
  i32 aspect_count;
  u8 aspect_experimental;
  const char *aspect_row_label;
  const char *aspect_help;
  u8 aspect_locked;
  const char *const *layout_labels;
  i32 layout_count;
  u8 assist_tools;
  u8 has_virtual_stylus, keybinds_in_settings;
  const char *const *assist_labels;
  i32 capture_row_count;
  i32 ff_min, ff_max, ff_base;
  i32 max_ports;

  // Identification inputs.
  u32 build_crc32;
  i32 has_build_crc32;
  const u8 (*accepted_sha256)[32];
  u64 accepted_sha256_count;
  const char *const *accepted_sha1; /* 40 hexadecimal characters each */
  u64 accepted_sha1_count;
  const TolvKnownDump *known_dumps;
  i32 known_dump_count;
  const char *wrong_rom_note; /* appended to every wrong and unrecognised verdict */
  TolvIdentifyHook identify_hook;
  void *identify_user;

  // Further inputs.
  u8 stylus_or_multitap_a, stylus_or_multitap_b; /* both set: the controller-type choice */
  i32 multitap_mode;
  u8 pak_panel;
  i32 aspect_mask;
  u8 has_window_size, has_renderer_choice, has_internal_resolution, has_antialiasing, has_texture_filter;
  const char *const *filter_labels;
  const int *filter_values;
  i32 filter_count;
  u8 has_fmv_filter, has_screen_model, has_scanlines;
  const char *const *game_patterns; /* override the descriptor's */
  i32 game_pattern_count;
  const char *game_pattern_description;
  u8 has_frame_interpolation, has_hq_spu, has_rewind, has_vsync_modes, has_skip_fmvs, uses_bios;
  const char *bios_name; /* the BIOS the console needs; null when any will do */
  const char *const *bios_patterns;
  i32 bios_pattern_count;
  const char *bios_description;
  u8 has_identity;
  const char *identity_note;
  const char *media_noun; /* "ROM" or "Disc" */
  const char *const *language_labels;
  i32 language_count;
  const TolvConsoleDesc *console;

  // Selection state (library).
  u8 rom_selected;
  char rom_path[TOLV_PATH_SIZE];
  char rom_sha1_hex[41];
  char rom_file_name[128];
  char rom_size_text[48];
  u8 rom_crc_match, rom_sha256_match, rom_sha1_match;
  i32 rom_status; /* TolvRomStatus */
  char rom_sha256_hex[65];
  char rom_crc_hex[9];
  char rom_identified_as[128];
  char rom_message[1024];
  const TolvDisc *disc_list; /* creator */
  i32 disc_count;            /* creator; at most TOLV_MAX_DISCS are used */
  i32 disc_selected;
  char disc_paths[TOLV_MAX_DISCS][TOLV_PATH_SIZE]; /* the file chosen per disc; empty: its default */
  char disc_label_buf[TOLV_MAX_DISCS][32];
  char disc_serial[16];
  char disc_region[8];
  u8 disc_identified;
  i32 disc_state;
  i32 disc_probe_a; /* the SBI state: 0 no subchannel file needed, 1 needed and missing, 2 present */
  i32 disc_probe_b; /* the disc's track count; 0 unknown */
  char disc_iso_header[65];
  char disc_tracks[160];
  i32 disc_probe_c; /* the track check: nonzero when the tracks are as the title needs */
  u8 selection_locked;   /* creator: only the same path may be selected again */
  const char *cover_dir; /* creator: folder of the per-serial cover folders */
  u8 quick_mods_tile;    /* creator */

  LauncherSettings settings;

  // After the settings copy (library unless marked).
  i32 default_key_codes[TOLV_SEATS][TOLV_BINDING_ROWS]; /* creator */
  i32 default_pad_codes[TOLV_SEATS][TOLV_BINDING_ROWS]; /* creator */
  u8 has_code_defaults;                                 /* creator */
  i32 config_page, page_request, config_seat;
  u8 fmv_optimize_requested;
  u8 rebuild_available; /* creator */
  u8 bios_ok, bios_flag_b, bios_needs_rebuild;
  char bios_status[TOLV_STATUS_SIZE];
  u8 bios_builtin, bios_rejected, bios_cannot_rebuild;
  char bios_pending_path[TOLV_PATH_SIZE];
  u8 bios_switch_pending;
  char bios_previous_path[TOLV_PATH_SIZE];
  u8 build_busy; /* creator */
  char notice[TOLV_STATUS_SIZE];
  i32 pad_instance[TOLV_SEATS];
  char pad_name[TOLV_SEATS][64];
  u8 capture_active;
  i32 capture_row;
  i32 capture_alt; /* 0 primary key, 1 alternate */
  u8 capture_pad, capture_map_all, capture_release;
  u8 capture_map_step; /* "Map All": the rows of the walk through the bindings done so far */
  u8 capture_grid;
  u8 camera_capture;
  i32 camera_capture_row;
  u8 capture_assist;
  u8 hotkey_capture;
  i32 hotkey_capture_row;
  char key_labels[TOLV_SEATS][TOLV_BINDING_ROWS][TOLV_LABEL_SIZE];
  char key_labels_alt[TOLV_SEATS][TOLV_BINDING_ROWS][TOLV_LABEL_SIZE];
  char pad_labels[TOLV_SEATS][TOLV_BINDING_ROWS][TOLV_LABEL_SIZE];
  char camera_labels[TOLV_CAMERA_ROWS][TOLV_LABEL_SIZE];
  char hotkey_labels[TOLV_HOTKEY_ROWS][TOLV_LABEL_SIZE];
};

// ---- [SECTION] Layout pins -------------------------------------------------------------

static_assert(sizeof(void *) == 8, "the context's layout is the 64-bit one");
static_assert(sizeof(TolvKnownDump) == 48);
static_assert(sizeof(TolvDisc) == 24);
static_assert(sizeof(TolvDiscInfo) == 276);
static_assert(offsetof(TolvDiscInfo, iso_header) == 40);
static_assert(offsetof(TolvDiscInfo, value_c) == 268);
static_assert(sizeof(TolvBiosInfo) == 176);
static_assert(offsetof(TolvBiosInfo, retail_not_built_in) == 168);
static_assert(sizeof(TolvMemcardInfo) == 20);
static_assert(sizeof(TolvTpakInfo) == 152);
static_assert(offsetof(TolvTpakInfo, icon_kind) == 148);

// The capacities of the context's fields.
static_assert(sizeof(TolvContext::launch_path) == 2048);
static_assert(sizeof(TolvContext::tpak_info) == 4 * 152);
static_assert(sizeof(TolvContext::rom_path) == 512);
static_assert(sizeof(TolvContext::rom_message) == 1024);
static_assert(sizeof(TolvContext::disc_paths) == 8 * 512);
static_assert(sizeof(TolvContext::disc_label_buf) == 8 * 32);
static_assert(sizeof(TolvContext::bios_previous_path) == 512);
static_assert(sizeof(TolvContext::pad_name) == 8 * 64);
static_assert(sizeof(TolvContext::key_labels) == 8 * 24 * 32);
static_assert(sizeof(TolvContext::camera_labels) == 12 * 32);
static_assert(sizeof(TolvContext::hotkey_labels) == 18 * 32);
// The record before the settings copy, and after it: the host's part of the settings may
// grow, nothing else moves.
static_assert(offsetof(TolvContext, launch_path) == 344);
static_assert(offsetof(TolvContext, tpak_info) == 2408);
static_assert(offsetof(TolvContext, console) == 3712);
static_assert(offsetof(TolvContext, rom_message) == 4662);
static_assert(offsetof(TolvContext, settings) == 10348);
// (Measured to the end of the last field: the padding after it follows the settings' size.)
static_assert(offsetof(TolvContext, hotkey_labels) + sizeof(TolvContext::hotkey_labels) -
                  offsetof(TolvContext, default_key_codes) ==
              23068);
// The map-all step counter sits in what was padding after the capture flags.
static_assert(offsetof(TolvContext, capture_map_step) == offsetof(TolvContext, capture_release) + 1);
static_assert(offsetof(TolvContext, camera_capture_row) - offsetof(TolvContext, capture_pad) == 8);
