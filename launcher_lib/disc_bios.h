// Remembered selection, BIOS and disc selection: keeps the context's disc list in step
// with the selected game file, probes the disc, handles a disc's subchannel (SBI) file,
// verifies and chooses the BIOS through the console's own check, and remembers the
// selection in rom.cfg, disc.cfg and bios.cfg (one line each) in the current folder, the
// executable's folder and the folder of launch_path. Nothing here prints.
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

enum : i32 {
  TOLV_DISC_TEXT_SIZE = 4160,  /* disc.cfg's joined list */
  TOLV_LINE_FILE_PATH = 1100,  /* a selection file's path must stay below this */
  TOLV_LAUNCH_FOLDER_MAX = 1024, /* launch_path's folder part must stay below this */
};

// Disc list queries; every one clamps disc_count to the eight disc slots.
int tolv_disc_count(const TolvContext *ctx);
// The row's label, or "Disc %d" written into the disc's label buffer; "" for a bad index.
const char *tolv_disc_label(TolvContext *ctx, int index);
// The row's number (index + 1 when below 1); 0 for a bad index.
int tolv_disc_number(const TolvContext *ctx, int index);
// disc_selected clamped into the list; -1 without discs.
int tolv_disc_selected(const TolvContext *ctx);
// How many discs' files (chosen, else default) are regular files that open for reading.
int tolv_count_present_discs(const TolvContext *ctx);
// Selects a disc of the list as the game file; ignored outside the list or when selected.
void tolv_select_disc(TolvContext *ctx, int index);
// Brings disc_selected and disc_paths in line with the selected game file.
void tolv_disc_sync(TolvContext *ctx);
// Whether two paths name the same file for the disc list: equal, or equal last
// components ignoring the case of A-Z. Null or empty paths never match.
bool tolv_same_file(const char *a, const char *b);
// Fills the disc probe results (disc consoles only).
void tolv_disc_probe(TolvContext *ctx);
// A selected ".sbi" file: the subchannel hook turns disc and SBI into the file to select.
void tolv_select_sbi(TolvContext *ctx, const char *sbi_path);

// Verifies settings.bios_path through the console's check.
void tolv_bios_verify(TolvContext *ctx);
// The BIOS the user chose (an empty path goes back to the open replacement BIOS): stored,
// refused, or put on the rebuild road for a retail BIOS this build lacks.
void tolv_select_bios(TolvContext *ctx, const char *path);
// Stores the BIOS path (its absolute form), verifies it and saves the selection. A path of
// more than 511 characters is refused and the old one kept.
void tolv_set_bios(TolvContext *ctx, const char *path);

// Remembers the selection in the three selection files (unless no_selection_files) and
// tells the creator's hooks.
void tolv_save_selection(TolvContext *ctx);
// Writes value and a line feed as the file folder/name (name alone without a folder), or
// removes the file for an empty or null value. 1 when the file was written or removed.
// Nothing happens without a name, for a path of 1,100 characters or more, or when the
// file exists and is not a regular file.
int tolv_write_line_file(const char *folder, const char *name, const char *value);
// The executable's folder into buf; true when it fits.
bool tolv_exe_dir(char *buf, size_t size);
// Test hook: the folder tolv_exe_dir gives instead of the executable's (null restores it),
// so tests never write selection files beside the test binary.
void tolv_set_exe_dir_for_tests(const char *folder);

// Page predicates.
bool tolv_bios_panel_visible(const TolvContext *ctx);
bool tolv_bios_required_banner(const TolvContext *ctx);
bool tolv_game_ready(const TolvContext *ctx);
void tolv_request_fmv_optimize(TolvContext *ctx);
