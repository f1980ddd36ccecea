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
// Slot files are named for the cartridge too (save_files.h, the one owner of the save
// folder's names). A tag whose checksum fails names no cartridge: the file is this
// folder's damaged file, never moved under another cartridge's name.
//
// Every refusal has words (snes_state_refusal), and a state file that is not loaded is
// said on standard error in one line with its path and those words:
// "[saves] PATH not loaded: REASON; the game goes on unchanged". Every path that loads a
// file (the start's autosave, --resume-state, the script's loadstate, the slot keys, the
// save-state browser) passes the same words on.
#pragma once
#include "platform/types.h"
#include "snapshot/save_files.h"

enum {
  STATE_FILE_MAX_BYTES = 16 * 1024 * 1024, /* largest blob or state file considered */
  STATE_CART_TAG_SIZE = 248,        /* the cartridge tag at a blob's end, in memory */
  STATE_CART_TAG_SEALED_SIZE = 252, /* the same with its checksum, in a state file */
};

// The blob's length, or 0 on failure (the title refuses state access, no machine, the
// buffer is too small). A null buf returns the length a write needs.
u64 snes_state_serialize(u8 *buf, u64 cap);
// Writes the current state to path through the atomic replace, so a failed write keeps
// the previous file. True when the new file is in place; else snes_state_write_error says
// why ("saves/save0.sav: No space left on device").
bool snes_state_write_file(const char *path);
const char *snes_state_write_error(void);
// Reads a state file (1 byte to 16 MiB) and applies it. True when applied; else the line
// above is printed and snes_state_refusal holds the reason.
bool snes_state_load_file(const char *path);
// Applies a blob. The title's extra_state_load hook runs over the validation stream first
// and must change nothing there, as every save-and-load operation. True when applied.
bool snes_state_apply(const u8 *blob, u64 len);
// Why the latest load or apply refused its state, never empty after a refusal: "a damaged
// state (its checksum does not match its bytes)", "a state of another cartridge (header
// \"...\" v1.0; CRC-32 1234ABCD); this cartridge is ...", "it is a FIFO, not a regular
// file", "there is no such file". Emptied by every load and apply.
const char *snes_state_refusal(void);

// Whose the state file at path is by its cartridge tag. STATE_OWNER_NONE for anything
// that names nobody: no such regular file, no tag, a tag whose checksum fails (a damaged
// file is this folder's), or a run that names no cartridge.
enum StateOwnerKind { STATE_OWNER_NONE, STATE_OWNER_THIS, STATE_OWNER_OTHER };
struct StateFileOwner {
  int kind;        /* StateOwnerKind */
  char sha256[65]; /* the tag's, as it holds them (outside input: checked before use) */
  char crc32[9];
  char words[200]; /* how a line names that cartridge */
};
// True when the tag names a cartridge (this one or another).
bool snes_state_file_owner(const char *path, StateFileOwner *out);
