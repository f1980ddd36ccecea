// The title descriptor and the title glue: everything particular to the one title of
// this build reaches the generic host through the TitleDescriptor (g_title) and the
// functions it and the title's GameInfo point to.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct GameInfo;
struct TolvModProvider;
struct HostFrameStats; /* the frame loop's statistics record */
struct LauncherProfile;
struct SramCartridge;

// One accepted or known ROM dump; hex digests as text, null or "" when unknown.
struct KnownDump {
  const char *name;
  const char *sha256_hex;
  const char *sha1_hex;
  const char *crc32_hex;
  const char *note;
};

// Where the picture goes in the output, in output pixels.
struct TitleRect {
  i32 x, y, w, h;
};

// The title's static description. A null or empty text is absent; a null hook means
// the host's default behaviour (noted per field).
struct TitleDescriptor {
  const char *display_name;   /* required */
  const char *window_title;   /* default "%s (Recompiled)" over display_name */
  const char *launcher_title; /* default "%s — Launcher" over display_name */
  const char *region;         /* shown as "(%s)" */
  const char *rom_file_name;  /* expected name for the automatic ROM search */
  const char *rom_sha256_hex; /* 64 hex digits; absent: every ROM counts as verified */
  const char *rom_crc32_hex;  /* 8 hex digits; absent: digests count as absent */
  const char *mod_target_id;  /* absent: the mod system is not started */
  const char *version;        /* default "dev" */
  const char *env_prefix;     /* second prefix for diagnostic switches */
  const char *save_path;      /* battery-save path for the launcher profile */
  const char *config_text;    /* the title's own default config.ini; else the template */
  GameInfo *game_info;        /* required */
  i32 player_count;           /* clamped to 2..8 */
  i32 launcher_capability_a;
  i32 launcher_capability_b;
  f64 sim_hz;        /* default 60.098811862 */
  i32 render_width;  /* default 256 */
  i32 render_height; /* default 224 */
  i32 widescreen;    /* the render width may exceed 256, split into side margins */
  i32 f7f8_layout;   /* save-state menu and rewind on F7/F8, load slots 7/8 on F11/F12 */
  i32 offer_aspect_choice;
  i32 offer_shader_choice;
  void *(*spc_player_create)(void);
  const TolvModProvider *(*mod_provider)(void);
  void (*after_config)(void);
  void (*rom_loaded)(const u8 *bytes, size_t size);
  void (*after_load)(void);
  void (*per_frame)(f64 now_seconds);
  void (*frame_stats)(const HostFrameStats *stats, f64 seconds_since_start);
  int (*pacing_tolerant)(void);
  void (*render_size)(i32 output_w, i32 output_h, i32 *render_w, i32 *render_h);
  void (*frame_end)(u32 frame);
  void (*frame_end_post_render)(const u32 *frame_buffer, u32 frame);
  int (*render_argb)(u32 *dst, i32 dst_pitch_bytes, const u32 *frame_buffer, i32 render_w, i32 render_h,
                     f64 blend_alpha);
  f64 (*refresh_rate)(f64 display_hz);
  int (*window_unit_width)(i32 render_w);
  int (*window_unit_height)(void);
  void (*viewport)(i32 render_w, i32 render_h, i32 output_w, i32 output_h, TitleRect *rect);
  const char *const *display_modes;
  i32 display_mode_count;
  const char *display_mode_label; /* default "Aspect ratio" */
  const char *display_mode_help;
  const char *const *accepted_hashes;
  i32 accepted_hash_count;
  i32 rewind_settings; /* the title exposes the [Rewind] settings */
  i32 ingame_launcher;
  void (*launcher_profile)(LauncherProfile *profile);
  void *reserved[2]; /* nothing reads them */
  void (*shutdown)(void);
  const KnownDump *known_dumps;
  i32 known_dump_count;
  const char *dump_note;
  void (*frame_end_late)(const u32 *frame_buffer, u32 frame);
};

// This build's descriptor, and the one the host runs (set by the host main; owner:
// host/title.cpp).
extern const TitleDescriptor g_title_descriptor;
extern const TitleDescriptor *g_title;

// Display-mode hooks of this build, driven by the DisplayAspect setting (0 4:3,
// 1 16:9, 2 16:10, 3 stretched) and IgnoreAspectRatio.
void title_render_size(i32 output_w, i32 output_h, i32 *render_w, i32 *render_h);
void title_viewport(i32 render_w, i32 render_h, i32 output_w, i32 output_h, TitleRect *rect);
void title_apply_display_mode(u32 frame);
// The aspect fit: the largest rectangle of that aspect centred in the output; all zeros
// for an empty output or an aspect not above 0.
TitleRect title_fit_aspect(i32 output_w, i32 output_h, f64 aspect);

// The GameInfo slots: each sends the core to the interpreter floor.
void title_hook_run_frame(void);
void title_hook_render(void);
void title_hook_reset(void);

// The descriptor's digests as bytes: 1 when rom_sha256_hex has exactly 64 hex digits and
// rom_crc32_hex exactly 8 (any case), else 0.
int title_parse_rom_digests(const TitleDescriptor *t, u8 sha256_out[32], u32 *crc32_out);

// The battery save's cartridge (snes_sram_set_cartridge) for the ROM image as the player
// has it: its SHA-256 and CRC-32 with a copier header skipped, as the ROM check skips it,
// what its header says, and whether it is the title's own: the build's accepted dump
// (accepted_sha256, the check's expected SHA-256) when the build names one; when it names
// none (null or ""), "save.srm" goes to the cartridge its record names.
void title_battery_cartridge(const u8 *rom, size_t size, const char *accepted_sha256, SramCartridge *out);

// The per-title text-hook state: present, built on first use, inert in this build.
struct TitleTextState {
  char source[64];
  char language[8]; /* "en" */
  char mode[8];     /* "off" */
  char pending[64];
  u32 entry_count;      /* no lists or maps are filled in this build */
  u32 page_count[3];
  u8 enabled; /* 0 */
  u8 ready;   /* 1 */
  u8 dirty;   /* 1 */
  u64 words[3];
};
TitleTextState *title_text_state(void);
// The PPU's notice of a VRAM word write (ppu_set_vram_word_notify; the host main
// registers it with the title's hooks): marks the text state dirty while it is enabled.
void title_vram_write_notify(u32 word_index);

// The text of a first start: the title's own, else the built-in template (with the F7/F8
// lines when the title asks for that layout).
const char *host_default_config_text(void);
