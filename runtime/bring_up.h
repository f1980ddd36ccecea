// Runtime bring-up: the title's hook record installed, then the one machine created over
// g_ram with the cartridge loaded, the runtime's hooks on the machine (the clock advance,
// the address write log, the frame marks of the call tracker and the coverage capture,
// the SA-1's cost sampler) and the coverage identity of the dump, then the title's init
// hook and the power-on reset.
#pragma once
#include "core/snes.h"

// Installs the title's hook record (before SnesInit); also passes the title's coverage
// default on and re-reads the MSU-1 environment.
void snes_set_game_info(GameInfo *gi);
// Brings the machine up over a ROM image: creates it over g_ram, loads the cartridge,
// sets the coverage identity, runs the title's init hook and the power-on reset. Null
// when the cartridge is refused. size 0 gives a machine without ROM and with 2 KiB SRAM.
SnesMachine *SnesInit(const u8 *rom, i32 size);
// Writes the coverage run manifest under the title's name (registered at process exit).
void snes_exit_manifest(void);
