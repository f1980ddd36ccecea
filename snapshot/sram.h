// Battery saves: the cartridge's SRAM in "save.srm" of the save directory, byte for byte.
// The host loads it once after the cartridge is mapped and flushes it once at exit; the
// flush goes through the atomic replace, so the previous content stays in "save.srm.bak".
#pragma once

// Fills the SRAM from the battery file. Migrates a file of an earlier build
// ("saves/<title name>.srm") once; when "save.srm" is missing but its ".bak" is there (a
// crash in the middle of a flush), loads the ".bak" and says so.
void snes_sram_load(void);
// Writes the SRAM back. 1 on success or when there is no SRAM, 0 when the write failed.
int snes_sram_flush(void);
