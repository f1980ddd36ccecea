// Battery saves: the cartridge's SRAM in a file of the save directory, byte for byte. The
// host loads it once after the cartridge is mapped and flushes it once at exit; the flush
// goes through the atomic replace, so the previous content stays in "<file>.bak".
//
// Which file: the title's own cartridge keeps "save.srm"; every other cartridge keeps
// "save-<CRC-32>.srm" (the CRC-32 of its ROM image, as the ROM check prints it). Beside
// "save.srm" lies "save.srm.id", a short text record of the cartridge it belongs to. When
// the build names an accepted dump, that dump is the title's own; when it names none,
// "save.srm" belongs to the cartridge its record names: the first cartridge with battery
// RAM that found no "save.srm", or the one that took over a "save.srm" of an earlier
// build that plainly is its own (its length is the cartridge's battery RAM). A battery
// file that another cartridge wrote is never read as this cartridge's nor replaced by
// it: it is left alone, or, where it stands in the way of this cartridge's file, moved to
// a name no later write takes ("save-<its CRC-32>.srm", else "save-other-<n>.srm"), and
// the log says where it is. A "save.srm" that nothing vouches for (no record) and that a
// cartridge takes by its length is first copied to such a name, so that no flush of that
// cartridge pushes the only copy of another's save out; the log names the copy.
//
// The state slots follow the same owner: the cartridge "save.srm" belongs to keeps the
// plain slot names, every other cartridge names its slots with its CRC-32
// (snes_sram_slot_tag).
#pragma once
#include "platform/types.h"

// Whether the loaded cartridge is the title's own (SramCartridge.ownership).
enum SramOwnership {
  SRAM_TITLE_UNNAMED = 0, /* the build names no accepted dump: "save.srm" goes by its record */
  SRAM_TITLE_OWN = 1,     /* the build's accepted dump */
  SRAM_TITLE_OTHER = 2,   /* another dump than the build accepts */
};

// The cartridge whose battery save the run reads and writes.
struct SramCartridge {
  char sha256[65]; /* its ROM image's SHA-256 (a copier header skipped), lower-case hex */
  char crc32[9];   /* the image's CRC-32, "%08X" */
  char about[160]; /* what its header says, for the record and the log; "" when nothing */
  int ownership;   /* SramOwnership */
};

// Tells the battery save which cartridge is loaded (the host, after the ROM is in the
// core and before snes_sram_load). Null, or a cartridge without a SHA-256, forgets it:
// then "save.srm" is used with no record, as by a caller that knows no cartridge.
void snes_sram_set_cartridge(const SramCartridge *cart);
// Fills the SRAM from the cartridge's battery file. Migrates a file of an earlier build
// ("saves/<title name>.srm") to "save.srm" once. When the file is missing (a crash in the
// middle of a flush), damaged (shorter than the SRAM: cut by a crash or a full disk) or
// not a regular file, and its ".bak" is there (whole, for the last two), loads the ".bak"
// and says so.
void snes_sram_load(void);
// Writes the SRAM back. 1 on success or when there is no SRAM, 0 when the write failed
// (snes_sram_flush_error says why). A damaged file is replaced without being rotated over
// a whole ".bak".
int snes_sram_flush(void);
// After a failed flush: the file and the reason ("saves/save.srm: No space left on
// device"); "" after a flush that succeeded.
const char *snes_sram_flush_error(void);
// The battery file of this run once snes_sram_load or snes_sram_flush chose it, else "".
const char *snes_sram_path(void);
// The cartridge snes_sram_set_cartridge named, or null when none is named. State files
// carry its identity (state_file.h).
const SramCartridge *snes_sram_cartridge(void);
// What the state slots of this cartridge add to their names: "" for the cartridge that
// "save.srm" belongs to (as its battery save decides: the title's own dump, or the one
// the record names, or the one taking it now), and for a run that names no cartridge;
// its CRC-32 ("%08X") for every other cartridge, so that no cartridge's slot file is
// ever replaced by another's.
const char *snes_sram_slot_tag(void);
