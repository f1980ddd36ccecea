// Fuzz target of state files and slots: the input is a slot file, loaded as the Load
// hotkey loads it (snes_state_slot) into a real machine running a real cartridge on the
// interpreter floor: the demo cartridge, or the one STATE_FUZZ_CART names (a DSP-1
// board's, whose states carry "SLP1"). The loader's whole path runs: the file read, the
// variant envelope (an input that begins with the envelope's magic is loaded while the
// title names a variant, every other one while it names none), the header checks, the
// validation pass over the machine block and the title's state, and the real pass.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - a refused file changed the machine: its state afterwards (as a save writes it) is
//    not the state it had, byte for byte, or the machine's generation moved;
//  - an accepted state does not hold up: saved again, the save is refused, or loads to
//    another state; two frames run from it (the sanitizers watch the indexes it set);
//  - the machine cannot be put back to where it was by loading the saved starting state.
// Standard output and error (the slot lines, the floor's messages) are closed by the
// test's run (-close_fd_mask=3).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/snes.h"
#include "snapshot/state_file.h"
#include "support/machine_fixture.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("state_fuzz");
static std::vector<u8> s_start; /* the machine's starting state, plain */
static const char k_variant[] = "fuzz-variant";

static const char *fuzz_variant(void) { return k_variant; }

static std::vector<u8> state_now(void) {
  const u64 n = snes_state_serialize(nullptr, 0);
  std::vector<u8> b((size_t)n);
  if (n == 0 || snes_state_serialize(b.data(), n) != n) abort();
  return b;
}

[[noreturn]] static void fault(const char *what) {
  // Standard error is closed while the test fuzzes; a crash's own report names the input.
  fprintf(stderr, "state fuzz: %s\n", what);
  abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *cart = getenv("STATE_FUZZ_CART");
  if (!cart || !*cart) cart = MORVEK_DEMO_ROM;
  if (!machine_fixture_load_file(cart)) fault("the cartridge does not load");
  // A few seconds in, with the game's state and the floor's resume point past the reset.
  machine_fixture_run_frames(120, 0, true);
  // Taken once loaded: a load starts the sprite motion tracker again, so the state a load
  // leaves is the one to compare with.
  s_start = state_now();
  if (!snes_state_apply(s_start.data(), s_start.size())) fault("the starting state is refused");
  s_start = state_now();
  // The slots are in the target's own folder.
  if (snprintf(g_save_dir, sizeof g_save_dir, "%s/saves", s_scratch.dir.c_str()) >= (int)sizeof g_save_dir) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  snes_saves_mkdirs();
  const int slot = (int)(size % (STATE_SLOT_QUICK + 1));
  char path[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(slot, path, sizeof path)) abort();
  fuzz_write(path, data, size);

  const bool enveloped = size >= 8 && memcmp(data, "KWGUARD\x01", 8) == 0;
  const u64 generation = g_machine_generation;
  g_game_info->variant_id = enveloped ? fuzz_variant : nullptr;
  const bool loaded = snes_state_slot(0, slot);
  g_game_info->variant_id = nullptr;
  remove(path);

  if (!loaded) {
    if (g_machine_generation != generation) fault("a refused file moved the generation");
    if (state_now() != s_start) fault("a refused file changed the machine");
  } else {
    // Saved again, it loads again to the same state.
    const std::vector<u8> loaded_state = state_now();
    if (!snes_state_apply(loaded_state.data(), loaded_state.size())) fault("the save of an accepted state is refused");
    if (state_now() != loaded_state) fault("the save of an accepted state loads to another");
    machine_fixture_run_frames(2, (u32)size * 0x9E3779B1u, true);
    // Back to the start for the next input.
    if (!snes_state_apply(s_start.data(), s_start.size())) fault("the starting state is refused");
    if (state_now() != s_start) fault("the starting state does not load back");
  }
  return 0;
}
