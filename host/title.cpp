// This build's title: "Elvarin: Vandry", run on the interpreter floor and on the compiled
// bodies of the build's program (none without a tree: host/title_program/).
//
// [SECTION] The accepted dump
// [SECTION] Descriptor
// [SECTION] Display modes
// [SECTION] GameInfo
// [SECTION] Digests
// [SECTION] Battery-save identity
// [SECTION] Text-hook state
#include "host/title.h"

#include <cstdio>
#include <cstring>

#include "runtime/floor.h"
#include "core/snes.h"
#include "host/settings/settings.h"
#include "host/rom_select.h"
#include "host/text.h"
#include "ppu/ppu.h"
#include "snapshot/sram.h"

// [SECTION] The accepted dump
//
// The SHA-256 and CRC-32 of the one accepted dump, as lower-case hex. They are not known
// for this build, so both stay empty: every ROM then counts as verified and the mod
// system is not started. Setting both here is all it takes (the mod target id follows).
#define TITLE_ROM_SHA256_HEX ""
#define TITLE_ROM_CRC32_HEX ""

// [SECTION] Descriptor

static GameInfo s_game_info; /* filled before main by the initialiser below */

static const char *const k_display_modes[4] = {
    "4:3 (Original Clásico)",
    "16:9 Panorámico (Hack FOV)",
    "16:10 Panorámico (Steam Deck)",
    "Pantalla Completa (Estirado)",
};

const TitleDescriptor g_title_descriptor = {
    .display_name = "Elvarin: Vandry",
    .window_title = "Elvarin: Vandry Recompiled",
    .launcher_title = nullptr,
    .region = "USA",
    .rom_file_name = "Elvarin - Sabrevane (ESP).sfc",
    .rom_sha256_hex = TITLE_ROM_SHA256_HEX,
    .rom_crc32_hex = TITLE_ROM_CRC32_HEX,
    .mod_target_id = TITLE_ROM_CRC32_HEX[0] ? "morvek-" TITLE_ROM_CRC32_HEX : nullptr,
    .version = "1.0.0",
    .env_prefix = nullptr,
    .save_path = "saves/save.srm",
    .config_text = nullptr,
    .game_info = &s_game_info,
    .player_count = 1,
    .launcher_capability_a = 1,
    .launcher_capability_b = 0,
    .sim_hz = 0,
    .render_width = 0,
    .render_height = 0,
    .widescreen = 1,
    .f7f8_layout = 0,
    .offer_aspect_choice = 1,
    .offer_shader_choice = 1,
    .spc_player_create = nullptr,
    .mod_provider = nullptr,
    .after_config = nullptr,
    .rom_loaded = nullptr,
    .after_load = nullptr,
    .per_frame = nullptr,
    .frame_stats = nullptr,
    .pacing_tolerant = nullptr,
    .render_size = title_render_size,
    .frame_end = title_apply_display_mode,
    .frame_end_post_render = nullptr,
    .render_argb = nullptr,
    .refresh_rate = nullptr,
    .window_unit_width = nullptr,
    .window_unit_height = nullptr,
    .viewport = title_viewport,
    .display_modes = k_display_modes,
    .display_mode_count = 4,
    .display_mode_label = "Modo de Pantalla",
    .display_mode_help = "4:3 clasico original, 16:9 Panoramico, 16:10 Steam Deck o Pantalla Completa estirada.",
    .accepted_hashes = nullptr,
    .accepted_hash_count = 0,
    .rewind_settings = 0,
    .ingame_launcher = 0,
    .launcher_profile = nullptr,
    .reserved = {nullptr, nullptr},
    .shutdown = nullptr,
    .known_dumps = nullptr,
    .known_dump_count = 0,
    .dump_note = nullptr,
    .frame_end_late = nullptr,
};

const TitleDescriptor *g_title; /* set by the host main */

// [SECTION] Display modes

void title_render_size(i32, i32, i32 *render_w, i32 *render_h) {
  u8 a = g_host_settings.display_aspect;
  *render_w = a == 1 ? 384 : a == 2 ? 352 : 256;
  *render_h = 224;
}

TitleRect title_fit_aspect(i32 ow, i32 oh, f64 aspect) {
  TitleRect r = {0, 0, 0, 0};
  if (ow <= 0 || oh <= 0 || !(aspect > 0)) return r;
  i32 w = ow, h = oh;
  if (aspect < (f64)ow / (f64)oh) w = (i32)(oh * aspect + 0.5);
  else h = (i32)(ow / aspect + 0.5);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  r.x = (ow - w) / 2;
  r.y = (oh - h) / 2;
  r.w = w;
  r.h = h;
  return r;
}

// The mode's proportions, or the whole output when the player asks the picture to fill
// the window (IgnoreAspectRatio) or for the stretched mode.
void title_viewport(i32, i32, i32 ow, i32 oh, TitleRect *rect) {
  switch (g_host_settings.ignore_aspect ? 3 : g_host_settings.display_aspect) {
  case 0: *rect = title_fit_aspect(ow, oh, 4.0 / 3.0); break;
  case 1: *rect = title_fit_aspect(ow, oh, 16.0 / 9.0); break;
  case 2: *rect = title_fit_aspect(ow, oh, 1.6); break;
  default: *rect = {0, 0, ow < 1 ? 1 : ow, oh < 1 ? 1 : oh}; break;
  }
}

// The wide modes keep their frame (the 256 game columns in the middle of the wider row)
// whether or not the picture is stretched over the window: the render width stays the
// mode's, so a frame without the side space would leave the game at the row's left.
void title_apply_display_mode(u32) {
  if (!g_ppu) return;
  ppu_set_pal(g_ppu, 0);
  u8 a = g_host_settings.display_aspect;
  if (a == 1 || a == 2) ppu_set_side_space_max(g_ppu, a == 1 ? 64 : 48);
  else ppu_set_side_space(g_ppu, 0);
}

// [SECTION] GameInfo

void title_hook_run_frame(void) { floor_run_frame(); }
void title_hook_render(void) { floor_render_frame(); }
void title_hook_reset(void) { floor_reset(); }

// Runs before main: fills the title's GameInfo (the floor's own state and reset hooks
// included). The program module is the build's program's: a tree's own "main" module, or
// the placeholder of host/title_program/.
static void title_game_info_register(void) {
  floor_game_info_fill(&s_game_info, "elvarin");
  s_game_info.run_frame = title_hook_run_frame;
  s_game_info.render = title_hook_render;
  s_game_info.floor_reset = title_hook_reset;
}

namespace {
struct TitleGameInfoRegistrar {
  TitleGameInfoRegistrar() { title_game_info_register(); }
};
TitleGameInfoRegistrar s_title_registrar;
} // namespace

// [SECTION] Digests

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int title_parse_rom_digests(const TitleDescriptor *t, u8 sha256_out[32], u32 *crc32_out) {
  const char *s = t->rom_sha256_hex, *c = t->rom_crc32_hex;
  if (!s || !c || strlen(s) != 64 || strlen(c) != 8) return 0;
  u8 bytes[32];
  for (int i = 0; i < 32; i++) {
    int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    bytes[i] = (u8)(hi << 4 | lo);
  }
  u32 crc = 0;
  for (int i = 0; i < 8; i++) {
    int d = hex_digit(c[i]);
    if (d < 0) return 0;
    crc = crc << 4 | (u32)d;
  }
  memcpy(sha256_out, bytes, 32);
  *crc32_out = crc;
  return 1;
}

// [SECTION] Battery-save identity

void title_battery_cartridge(const u8 *rom, size_t size, const char *accepted_sha256, SramCartridge *out) {
  memset(out, 0, sizeof *out);
  RomCheckResult check;
  const i32 code = rom_check_bytes(rom, size, nullptr, 0, accepted_sha256, nullptr, nullptr, &check, nullptr, 0);
  if (code == ROM_CHECK_UNREADABLE) return; /* no bytes: no cartridge to name */
  snprintf(out->sha256, sizeof out->sha256, "%s", check.sha256);
  snprintf(out->crc32, sizeof out->crc32, "%s", check.crc32);
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  rom_describe_header(rom + skip, size - skip, 1, out->about, sizeof out->about);
  if (!text_given(accepted_sha256)) out->ownership = SRAM_TITLE_UNNAMED;
  else out->ownership = code == ROM_CHECK_VERIFIED ? SRAM_TITLE_OWN : SRAM_TITLE_OTHER;
}

// [SECTION] Text-hook state

TitleTextState *title_text_state(void) {
  static TitleTextState s = [] {
    TitleTextState t = {};
    snprintf(t.language, sizeof t.language, "en");
    snprintf(t.mode, sizeof t.mode, "off");
    t.ready = 1;
    t.dirty = 1;
    return t;
  }();
  return &s;
}

void title_vram_write_notify(u32) {
  TitleTextState *s = title_text_state();
  if (s->enabled) s->dirty = 1;
}

const char *host_default_config_text(void) {
  const TitleDescriptor *t = g_title ? g_title : &g_title_descriptor;
  if (t->config_text && t->config_text[0]) return t->config_text;
  return config_template_text(t->f7f8_layout != 0);
}
