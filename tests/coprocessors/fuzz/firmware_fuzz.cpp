// Fuzz target of the coprocessors' firmware files: the input is a file where the DSP-1's
// or the Cx4's loader looks for its image, loaded as a cartridge of that board loads it
// (dsp1_load_firmware, cx4_load_firmware) in the target's own folder (its working folder).
// A DSP-1 image that is taken then runs: the game's side of the ports is a script.
//
// The input: one control byte, the file's bytes, "@@@@", then (DSP-1) the script, two
// bytes a step: 0 writes the value to DR, 1 reads DR, 2 reads SR, anything else runs the
// chip for (value + 1) x 64 master cycles. The control byte: bit 0 the chip (0 DSP-1, 1
// Cx4), bits 1-3 where the file lies (the environment variable, each name the loader
// tries in the working folder and in "firmware/", beside the ROM).
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - the DSP-1 takes a file that is not 8,192 bytes or refuses one that is, or its program
//    and data ROM are not the file's words in one of the two byte orders;
//  - a DSP-1 register leaves its width (PC 11 bits, RP 10, DP 8, SP 4);
//  - the Cx4's data ROM is not the file's 1,024 entries when a 3,072-byte file was there,
//    nor the table built from the closed forms when none was.
// Standard error (the loaders' lines) is closed by the test's run (-close_fd_mask=2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "platform/env_switch.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("firmware_fuzz");
static u32 s_synthesized[CX4_DATA_ROM_ENTRIES]; /* the table from the closed forms */

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "firmware fuzz: %s\n", what);
  abort();
}

// Where the file lies: a path relative to the working folder, and whether the loader is
// told it through its variable or the ROM's path.
struct Place {
  const char *file;
  bool env;       /* named by MORVEK_DSP1_ROM / MORVEK_CX4_ROM */
  bool by_rom;    /* found beside the ROM ("roms/game.sfc") */
};

static const Place k_dsp1_places[8] = {
    {"fw.bin", true, false},           {"dsp1b.rom", false, false}, {"dsp1.rom", false, false},
    {"dsp1.bin", false, false},        {"firmware/dsp1b.rom", false, false}, {"firmware/dsp1.bin", false, false},
    {"roms/dsp1b.rom", false, true},   {"roms/dsp1.bin", false, true},
};
static const Place k_cx4_places[8] = {
    {"fw.bin", true, false},         {"cx4.rom", false, false}, {"cx4.data.rom", false, false},
    {"firmware/cx4.rom", false, false}, {"roms/cx4.rom", false, true}, {"cx4.rom", true, false},
    {"firmware/cx4.rom", false, true}, {"roms/cx4.rom", true, true},
};

static void run_dsp1(const std::string &file, const std::string &script, const Place &place) {
  if (place.env) setenv("MORVEK_DSP1_ROM", place.file, 1);
  env_switch_reset_all();
  Dsp1 *d = dsp1_new();
  if (!d) fault("no memory for the DSP-1");
  const int loaded = dsp1_load_firmware(d, place.by_rom ? "roms/game.sfc" : nullptr);
  unsetenv("MORVEK_DSP1_ROM");
  env_switch_reset_all();
  if (loaded != (file.size() == DSP1_IMAGE_BYTES)) fault(loaded ? "the DSP-1 took a file of another size" : "the DSP-1 refused an image");
  if (loaded) {
    const u8 *p = (const u8 *)file.data();
    bool le = true, be = true;
    for (u32 i = 0; i < DSP1_PROGRAM_WORDS; i++) {
      const u8 *q = p + 3 * i;
      le = le && d->program[i] == ((u32)q[0] | (u32)q[1] << 8 | (u32)q[2] << 16);
      be = be && d->program[i] == ((u32)q[0] << 16 | (u32)q[1] << 8 | (u32)q[2]);
    }
    for (u32 j = 0; j < DSP1_DATA_ROM_WORDS; j++) {
      const u8 *q = p + 6144 + 2 * j;
      le = le && d->data_rom[j] == (u16)(q[0] | q[1] << 8);
      be = be && d->data_rom[j] == (u16)(q[0] << 8 | q[1]);
    }
    if (!le && !be) fault("the DSP-1's program is not the file's");
    for (size_t i = 0; i + 1 < script.size() && i < 512; i += 2) {
      const u8 step = (u8)script[i], value = (u8)script[i + 1];
      if (step == 0) dsp1_write(d, 0, value);
      else if (step == 1) (void)dsp1_read(d, 0);
      else if (step == 2) (void)dsp1_read(d, 1);
      else dsp1_run(d, d->clock + (u64)(value + 1) * 64);
      if (d->pc >= 2048 || d->rp >= 1024 || d->dp >= 256 || d->sp >= 16) fault("a DSP-1 register left its width");
    }
  }
  dsp1_free(d);
}

static void run_cx4(const std::string &file, const Place &place) {
  if (place.env) setenv("MORVEK_CX4_ROM", place.file, 1);
  static u8 rom[32768], ram[3072];
  Cx4 *c = cx4_new(rom, sizeof rom, ram, sizeof ram);
  if (!c) fault("no memory for the Cx4");
  cx4_load_firmware(c, place.by_rom ? "roms/game.sfc" : nullptr);
  unsetenv("MORVEK_CX4_ROM");
  if (!c->data_rom_ready) fault("the Cx4's data ROM is not ready");
  if (file.size() == CX4_DATA_ROM_FILE_SIZE) {
    const u8 *b = (const u8 *)file.data();
    for (u32 i = 0; i < CX4_DATA_ROM_ENTRIES; i++)
      if (c->data_rom[i] != ((u32)b[3 * i] | (u32)b[3 * i + 1] << 8 | (u32)b[3 * i + 2] << 16))
        fault("the Cx4's data ROM is not the file's");
  } else if (memcmp(c->data_rom, s_synthesized, sizeof s_synthesized) != 0) {
    fault("a file of another size changed the Cx4's data ROM");
  }
  free(c);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (chdir(s_scratch.dir.c_str()) != 0) fault("the scratch folder cannot be entered");
  mkdir("firmware", 0777);
  mkdir("roms", 0777);
  unsetenv("MORVEK_DSP1_ROM");
  unsetenv("MORVEK_CX4_ROM");
  static u8 rom[32768], ram[3072];
  Cx4 *c = cx4_new(rom, sizeof rom, ram, sizeof ram);
  if (!c) fault("no memory for the Cx4");
  cx4_synthesize_data_rom(c);
  memcpy(s_synthesized, c->data_rom, sizeof s_synthesized);
  free(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const u8 control = data[0];
  const std::string rest((const char *)data + 1, size - 1);
  const size_t cut = rest.find("@@@@");
  const std::string file = rest.substr(0, cut);
  const std::string script = cut == std::string::npos ? std::string() : rest.substr(cut + 4);
  const bool cx4 = control & 1;
  const Place &place = (cx4 ? k_cx4_places : k_dsp1_places)[(control >> 1) & 7];
  fuzz_write(place.file, file.data(), file.size());
  if (cx4) run_cx4(file, place);
  else run_dsp1(file, script, place);
  remove(place.file);
  return 0;
}
