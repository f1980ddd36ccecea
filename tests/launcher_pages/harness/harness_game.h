// The game page's part of the page harness: its options, what it sets up once the window
// (if any) exists, and the report it writes at the end.
//
//   --select PATH       selects the game file through the launcher (after every --set)
//   --disc PATH         adds a disc to the context's disc list (up to eight)
//   --build-crc32 HEX   the CRC-32 of the dump the title was built from (verifies a ROM)
//   --sbi-hook 1        gives the context a subchannel hook
//   --box-art PNG       loads the box art texture (with --screenshot only: it needs OpenGL)
//   --cover-dir DIR     the folder of the per-serial cover folders
//   --report FILE       writes "key=value" lines at the end: rom_path, rom_file_name,
//                       clipboard, picker_failed, browser_open, browser_folder,
//                       msu1_patch_offered, password_text, cover_files, cover_textures
#pragma once
#include "launcher_lib/context.h"

// 1 when the option is the game page's (value taken), 0 when it is not, -1 for a bad value.
int harness_game_option(TolvContext *ctx, const char *option, const char *value);
// After the --set options and the window.
void harness_game_start(TolvContext *ctx, bool have_gl);
// 1 when the report (if asked for) was written.
int harness_game_finish(const TolvContext *ctx);
