// Battery saves: the cartridge's SRAM in a file of the save directory, byte for byte. The
// host loads it once after the cartridge is mapped and flushes it once at exit; the flush
// goes through the atomic replace, so the previous content stays in "<file>.bak". Which
// file is this cartridge's, and what happens to another cartridge's file in its way, the
// save files decide (save_files.h, whose cartridge and names this header brings along).
#pragma once
#include "platform/types.h"
#include "snapshot/save_files.h"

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
