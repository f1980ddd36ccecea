// The files a cartridge keeps in the save folder, and which cartridge each belongs to:
// the battery save, the state slots, the autosave, and the ".bak" and ".thumb" beside
// each. This part alone decides whose a name is and where a file of another cartridge is
// kept; the battery save (sram.cpp), the state files (state_file.cpp) and the slot saves
// (savestate_menu.cpp) ask it and sit above it.
//
// The battery save: the title's own cartridge keeps "save.srm"; every other cartridge
// keeps "save-<CRC-32>.srm" (the CRC-32 of its ROM image, as the ROM check prints it).
// Beside "save.srm" lies "save.srm.id", a short text record of the cartridge it belongs
// to. When the build names an accepted dump, that dump is the title's own; when it names
// none, "save.srm" belongs to the cartridge its record names: the first cartridge with
// battery RAM that found no "save.srm", or the one that took over a "save.srm" of an
// earlier build that plainly is its own (its length is the cartridge's battery RAM). A
// battery file that another cartridge wrote is never read as this cartridge's nor
// replaced by it: it is left alone, or, where it stands in the way of this cartridge's
// file, moved to a name no later write takes ("save-<its CRC-32>.srm", else
// "save-other-<n>.srm"), and the log says where it is. A "save.srm" that nothing vouches
// for (no record) and that a cartridge takes by its length is first copied to such a
// name, so that no flush of that cartridge pushes the only copy of another's save out.
//
// The state slots follow the same owner: the cartridge "save.srm" belongs to keeps
// "save<N>.sav", "savequick.sav" and "saveauto.sav"; every other cartridge's are
// "save<N>-<CRC-32>.sav", "savequick-<CRC-32>.sav" and "saveauto-<CRC-32>.sav".
//
// Moving a file aside follows one rule for every kind: a name is free when nothing is at
// it, at its ".bak" or at its ".thumb"; the move never replaces a file (a name taken in
// between fails the move, and the next free name is tried), and the file's ".bak" and
// ".thumb" go with it when asked, each move's result checked and said.
#pragma once
#include "platform/types.h"

#include <cstddef>

enum {
  STATE_SLOT_QUICK = 12,
  STATE_SLOT_AUTO = 13,       /* the autosave: loaded at start and saved at exit with Autosave */
  STATE_SLOT_PATH_SIZE = 128, /* a slot path must fit in this many bytes, zero included */
  STATE_DIR_SIZE = 96,
  SAVE_FILES_THUMB_PATH_SIZE = STATE_SLOT_PATH_SIZE + 8, /* a slot path with ".thumb" */
};

extern char g_save_dir[STATE_DIR_SIZE];       /* battery save and numbered slots; "saves" */
extern char g_quick_save_dir[STATE_DIR_SIZE]; /* quick slot; empty = g_save_dir */

// Creates the save directory and the quick-save directory; existing ones are fine.
void snes_saves_mkdirs(void);

// Whether the loaded cartridge is the title's own (SramCartridge.ownership).
enum SramOwnership {
  SRAM_TITLE_UNNAMED = 0, /* the build names no accepted dump: "save.srm" goes by its record */
  SRAM_TITLE_OWN = 1,     /* the build's accepted dump */
  SRAM_TITLE_OTHER = 2,   /* another dump than the build accepts */
};

// The cartridge whose files the run reads and writes.
struct SramCartridge {
  char sha256[65]; /* its ROM image's SHA-256 (a copier header skipped), lower-case hex */
  char crc32[9];   /* the image's CRC-32, "%08X" */
  char about[160]; /* what its header says, for the record and the log; "" when nothing */
  int ownership;   /* SramOwnership */
};

// Tells the save files which cartridge is loaded (the host, after the ROM is in the core
// and before snes_sram_load). Null, or a cartridge without a SHA-256, forgets it: then
// "save.srm" and the plain slot names are used with no record, as by a caller that
// knows no cartridge.
void snes_sram_set_cartridge(const SramCartridge *cart);
// The cartridge snes_sram_set_cartridge named, or null when none is named.
const SramCartridge *snes_sram_cartridge(void);
// True when the first n characters of a and b are the same hex digits, in either case
// (how a digest written by hand, or by an earlier build, is compared).
bool save_files_same_hex(const char *a, const char *b, size_t n);
// The battery file of this run once it was chosen (snes_sram_load or a flush), else "".
const char *snes_sram_path(void);
// What the state slots of this cartridge add to their names: "" for the cartridge that
// "save.srm" belongs to (the title's own dump, or the one the record names, or the one
// taking it now), and for a run that names no cartridge; its CRC-32 ("%08X") for every
// other cartridge, so that no cartridge's slot file is ever replaced by another's.
const char *snes_sram_slot_tag(void);

// This cartridge's battery file, chosen once for the save folder (a file of another
// cartridge in its way moved aside first); "" when no path fits. For the load.
const char *save_files_battery(void);
// The same before a flush writes it: when "save.srm" is this cartridge's, its record is
// written first; when another copy of the program gave "save.srm" to another cartridge
// during this run, this cartridge's own "save-<CRC-32>.srm" is chosen instead.
const char *save_files_battery_for_write(void);

// "save.srm" in the save folder, the title's own battery file; false when it does not fit.
bool save_files_title_battery_path(char *out, size_t size);

// The slot's file path into out (slot 0-11, 12 the quick slot, 13 the autosave): the
// plain name or this cartridge's CRC-32 name. False (and out empty) for a slot outside
// 0-13 or a path that does not fit.
bool snes_state_slot_path(int slot, char *out, size_t out_size);
// The slot's picture beside its state file ("<slot path>.thumb"); false when it does not fit.
bool save_files_thumb_path(int slot, char *out, size_t out_size);
// The slot's name for the cartridge with this SHA-256 and CRC-32 (a state's tag): the
// plain name when that cartridge is the one "save.srm" belongs to, else its CRC-32 name.
bool save_files_their_slot_path(int slot, const char *sha256, const char *crc32, char *out, size_t out_size);

// The names a file moved aside may take, in order: `preferred` (when not empty), then
// stem + "-<k>" + ext for k from `first` to 999. still (may be null) is asked again
// before each later try whether the file at from still has to move: another copy of the
// program may have moved it, and put a file of its own there, in the meantime.
struct SaveFilesAside {
  const char *preferred;
  const char *stem;
  const char *ext;
  int first;
  bool (*still)(const char *from, const void *ctx);
  const void *ctx;
};
// What goes with a moved file (save_files_move_aside's `with`).
enum { SAVE_FILES_WITH_BAK = 1, SAVE_FILES_WITH_THUMB = 2 };
// What a move aside came to.
enum SaveFilesMoved {
  SAVE_FILES_STAYED = 0, /* no free name took it: the file is where it was */
  SAVE_FILES_MOVED = 1,  /* moved; the name it took is in `to` */
  SAVE_FILES_SETTLED = 2, /* no longer in the way (still said no): nothing was moved */
};
// Moves the file at from to the first free name of `names` (free: nothing at the name, its
// ".bak" or its ".thumb"), never over a file, and with it its ".bak" and ".thumb" as
// `with` asks (regular files only: anything else stays, said once). A companion that
// cannot follow stays at the old name and one line says so. A SaveFilesMoved.
int save_files_move_aside(const char *from, const SaveFilesAside *names, unsigned with, char *to, size_t to_size);
// One thing at a file's companion name (a ".bak" or a ".thumb") that is not a regular
// file, said once the same way for every kind: "[saves] NAME is a folder, not a regular
// file; WHAT" (what: "it stays as it is, and no picture is kept for the slot", ...).
// True when something that is not a regular file is there (and was said).
bool save_files_say_not_regular(const char *name, const char *what);
// One line of the save files' own on standard error, in one write (never cut: the lines
// name files; the audio thread logs too, and a line written in pieces could take its
// line in the middle).
__attribute__((format(printf, 1, 2))) void save_files_say(const char *fmt, ...);
