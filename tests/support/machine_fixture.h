// A headless machine for tests: loads a ROM (file, test-ROM name or bytes), brings the
// machine up with a floor title's GameInfo, runs frames and reads results back.
// There is one machine per process; each load brings up a fresh one (the previous
// machine record is dropped, as the runtime never frees it).
#pragma once
#include "platform/types.h"
#include "core/snes.h"
#include <cstddef>

struct MachineFixture {
  SnesMachine *machine; /* null until a load succeeded */
  GameInfo game_info;   /* the floor title's hooks, installed with snes_set_game_info */
  u8 *rom;              /* owned copy of the image (malloc) */
  size_t rom_size;
};

extern MachineFixture g_fixture;

// Reads the whole file; returns a malloc'd buffer (caller frees) or null.
u8 *machine_fixture_read_file(const char *path, size_t *size);
// Brings the machine up over the bytes (copied). 1 on success.
int machine_fixture_load_bytes(const u8 *rom, size_t size);
// Loads a file by path. 1 on success.
int machine_fixture_load_file(const char *path);
// Loads MORVEK_TEST_ROM_DIR "/<name>.sfc" (the assembled tests/roms/<name>.s).
int machine_fixture_load_test_rom(const char *name);
// Path of a file under MORVEK_SHARED_DIR into buf; returns buf.
const char *machine_fixture_shared_path(const char *rel, char *buf, size_t cap);
bool machine_fixture_file_exists(const char *path);

// Runs n frames with the given input word through snes_run_frame; with render set, the
// title's render hook draws each frame as the host would.
void machine_fixture_run_frames(int n, u32 input, bool render);

u8 machine_fixture_wram(u32 offset);     /* WRAM byte, offset 0-$1FFFF */
u16 machine_fixture_wram16(u32 offset);  /* little-endian word */
// FNV-1a of the whole 128 KiB WRAM.
u64 machine_fixture_wram_hash(void);
// What the SPC700 last wrote to APU port 0-3 (the value a CPU read of $2140+p returns).
u8 machine_fixture_apu_port(int port);
// Row y (0-223) of the rendered picture: 256 pixels from the left margin, 0x00RRGGBB.
const u32 *machine_fixture_frame_row(int y);

// Saves the machine (and the floor's extra state) into a malloc'd blob; returns its size
// or 0. The blob is the state layer's machine block followed by the title's extra state,
// without a file header.
size_t machine_fixture_save(u8 **out);
// Loads such a blob back. 1 when the stream had no error.
int machine_fixture_load(const u8 *blob, size_t size);
// The same through a file: written with the FILE transport, read back whole. 1 on success.
int machine_fixture_save_file(const char *path);
int machine_fixture_load_state_file(const char *path);
