// The page harness's fields for the settings, save and mod pages: the settings and
// context fields those pages read beyond the harness's own table, and a few whole inputs
// a creator would hand the context (lists, a fake mod provider, a shaders folder).
#pragma once
#include "launcher_lib/context.h"

// One "--set NAME=VALUE" (index -1) or "NAME[i]=VALUE" the harness's table does not
// know; false for an unknown name, index or value. Texts point into the argument.
//
//   settings.render_thread, present_thread, smooth_motion, pak_kind[i], solar_fixed,
//   solar_level, solar_full_sun (numbers); settings.memcard_paths[i], tpak_cart_paths[i],
//   tpak_save_paths[i], hd_pack_folder, solar_postal_code, solar_country (texts);
//   tpak_info_valid[i], tpak_title[i], tpak_game[i], tpak_id[i], tpak_icon[i]; rom_size_text;
//   fmv_optimize_hook=1 (a hook that does nothing); languages=A,B,... and
//   audio_devices=A,B,... (comma-separated lists); quick_mods=N (a provider of N quick
//   features, the first enabled); shader_folder=DIR (the shaders folder the row scans);
//   memcard_picture=FILE, cart_picture=FILE and cart_icon[0..4]=FILE (the pictures the
//   page frame supplies to the save and Transfer Pak panels; see harness_pictures_start).
// A whole decimal number from lo to hi into out; false (out untouched) for anything else.
bool harness_number(const char *s, long lo, long hi, long *out);

bool harness_extra_set(TolvContext *ctx, const char *name, long index, const char *value);

// Loads the named pictures into the save panels' records with tolv_texture_load (a file
// that is missing or cannot be read leaves its record at texture 0, "no picture"); with
// no OpenGL (no --screenshot) every record stays empty. Call once the window exists and
// before the first frame; the textures are freed when ImGui's context is destroyed, while
// the OpenGL context is still current.
void harness_pictures_start(bool have_gl);
