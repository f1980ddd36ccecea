// State blobs and state files: the whole machine as bytes ("SLTR", or "SLP1" on a DSP-1
// board, then u32 version 10, the machine block and the title's extra state), wrapped in
// the variant envelope when the title names a variant. The numbered slots 0-11 and the
// quick slot 12 are such files. A blob is applied only after a validation pass over all
// of it has passed; a refused blob leaves the running machine as it was.
//
// A blob ends in the tag of the cartridge it was saved from, when the run names one
// (snes_sram_set_cartridge): "SCID", u32 size, the ROM image's SHA-256 (64 hex digits),
// its CRC-32 (8 hex digits), what its header says (160 bytes, zero-padded), then in a
// state file the u32 CRC-32 of the payload from its first byte up to this field (the
// sealed tag, 252 bytes), then u32 size, "SCID". Blobs in memory (run-ahead, rewind,
// snapshots) carry the tag without the checksum (248 bytes), as the files of the build
// before did. The tag lies after the title's extra state, where loaders stop reading. A
// blob without a tag (written before it existed) loads as before, but only when its own
// structure accounts for every byte: a blob with bytes after its machine state that are
// no whole tag (a cut, grown or damaged one) is refused as damaged, and so is one whose
// sealed tag's checksum does not hold. A blob whose tag names another cartridge is
// refused, and standard error says whose it is (and that it is damaged).
//
// Slot files are named for the cartridge too: the one "save.srm" belongs to keeps
// "save<N>.sav", "savequick.sav" and "saveauto.sav" (the autosave, slot 13, which no
// slot key writes); every other cartridge's are "save<N>-<CRC-32>.sav",
// "savequick-<CRC-32>.sav" and "saveauto-<CRC-32>.sav" (snes_sram_slot_tag), with ".bak"
// and ".thumb" beside. A slot save never replaces a state tagged with another cartridge:
// such a file (and its ".bak" and ".thumb") is first moved to that cartridge's own slot
// name, where it finds it when "save.srm" is not its own, and the log says so.
#pragma once
#include "platform/types.h"

enum {
  STATE_FILE_MAX_BYTES = 16 * 1024 * 1024, /* largest blob or state file considered */
  STATE_SLOT_QUICK = 12,
  STATE_SLOT_AUTO = 13,       /* the autosave: loaded at start and saved at exit with Autosave */
  STATE_SLOT_PATH_SIZE = 128, /* a slot path must fit in this many bytes, zero included */
  STATE_DIR_SIZE = 96,
  STATE_CART_TAG_SIZE = 248,        /* the cartridge tag at a blob's end, in memory */
  STATE_CART_TAG_SEALED_SIZE = 252, /* the same with its checksum, in a state file */
};

extern char g_save_dir[STATE_DIR_SIZE];       /* battery save and numbered slots; "saves" */
extern char g_quick_save_dir[STATE_DIR_SIZE]; /* quick slot; empty = g_save_dir */

// The blob's length, or 0 on failure (the title refuses state access, no machine, the
// buffer is too small). A null buf returns the length a write needs.
u64 snes_state_serialize(u8 *buf, u64 cap);
// Writes the current state to path through the atomic replace, so a failed write keeps
// the previous file. True when the new file is in place.
bool snes_state_write_file(const char *path);
// Reads a state file (1 byte to 16 MiB) and applies it. True when applied.
bool snes_state_load_file(const char *path);
// Applies a blob. The title's extra_state_load hook runs over the validation stream first
// and must change nothing there, as every save-and-load operation. True when applied.
bool snes_state_apply(const u8 *blob, u64 len);
// Why the latest apply refused its blob when the refusal has words (a state of another
// cartridge: "a state of another cartridge (header \"...\" v1.0; CRC-32 1234ABCD)"),
// else "". Emptied by every apply.
const char *snes_state_refusal(void);
// op 1 saves the slot, anything else loads it; slot 0-11, 12 the quick slot, or 13 the
// autosave. Prints "*** Saving slot %d: %s" (or Loading; "the autosave" for slot 13) and
// logs the operation. A save writes the slot's thumbnail beside it
// (savestate_menu_write_slot_thumb); it first moves a state of another cartridge at the
// slot's name (and at its ".bak") to that cartridge's own name, and when that cannot be
// done it saves nothing. Loading the autosave while its file does not exist loads slot 0,
// where earlier builds kept the autosave. True on success.
bool snes_state_slot(int op, int slot);
// The slot's file path into out. False (and out empty) for a slot outside 0-13 or a path
// that does not fit.
bool snes_state_slot_path(int slot, char *out, size_t out_size);
// Creates the save directory and the quick-save directory; existing ones are fine.
void snes_saves_mkdirs(void);
