// The page harness's inputs for the settings, save and mod pages: the whole inputs a
// creator would hand the context (lists, a fake mod provider, a shaders folder, the
// pictures), and the number and text readers the harness's parts share.
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

// A whole decimal number from lo to hi into out; false (out untouched) for anything else.
bool harness_number(const char *s, long lo, long hi, long *out);
// The text into out[size] when it fits with its terminator; false (out untouched) otherwise.
bool harness_text(char *out, size_t size, const char *value);

// One "--set NAME=VALUE" (index -1) or "NAME[i]=VALUE" of the whole inputs below (the
// plain fields these pages read, such as settings.memcard_paths[i], settings.pak_kind[i]
// or rom_size_text, are in the harness's table); false for an unknown name, index or
// value. Texts point into the argument.
//
//   tpak_info_valid[i], tpak_title[i], tpak_game[i], tpak_id[i], tpak_icon[i] (the
//   Transfer Pak cards' cartridge records); fmv_optimize_hook=1 (a hook that does
//   nothing); languages=A,B,... and audio_devices=A,B,... (comma-separated lists);
//   quick_mods=N (a provider of N quick features, the first enabled); shader_folder=DIR
//   (the shaders folder the row scans); memcard_picture=FILE, cart_picture=FILE and
//   cart_icon[0..4]=FILE (the pictures the page frame supplies to the save and Transfer
//   Pak panels; see harness_pictures_start).
bool harness_extra_set(TolvContext *ctx, const char *name, long index, const char *value);

// Loads the named pictures into the save panels' records with tolv_texture_load (a file
// that is missing or cannot be read leaves its record at texture 0, "no picture"); with
// no OpenGL (no --screenshot) every record stays empty. Call once the window exists and
// before the first frame; the textures are freed when ImGui's context is destroyed, while
// the OpenGL context is still current.
void harness_pictures_start(bool have_gl);
