// Battery saves: the cartridge's SRAM in "save.srm" of the save directory, byte for byte.
// The host loads it once after the cartridge is mapped and flushes it once at exit; the
// flush goes through the atomic replace, so the previous content stays in "save.srm.bak".
#pragma once

// Fills the SRAM from the battery file. Migrates a file of an earlier build
// ("saves/<title name>.srm") once. When "save.srm" is missing (a crash in the middle of a
// flush), damaged (shorter than the SRAM: cut by a crash or a full disk) or not a regular
// file, and its ".bak" is there (whole, for the last two), loads the ".bak" and says so.
void snes_sram_load(void);
// Writes the SRAM back. 1 on success or when there is no SRAM, 0 when the write failed.
// A damaged "save.srm" is replaced without being rotated over a whole ".bak".
int snes_sram_flush(void);
