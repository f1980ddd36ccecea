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
//    not the state it had, byte for byte, or the machine's generation or the state
//    version in force moved;
//  - an accepted state does not hold up: saved again, the save is refused, or loads to
//    another state; a frame is run and drawn from it (the sanitizers watch the indexes
//    it set);
//  - the machine cannot be put back to where it was by loading the saved starting state.
// Most of a state is memory (work RAM, audio RAM, video RAM) that loads whatever it holds;
// the fields that can size, index, loop or stall lie in the rest, so three mutations in
// four go there (a custom mutator over the starting state's layout).
// Standard output and error (the slot lines, the floor's messages) are closed by the
// test's run (-close_fd_mask=3).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/apu.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "snapshot/savestate_menu.h"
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

// The starting state's bytes outside the three memories: [at, at + len) spans.
struct Span {
  size_t at, len;
};
static std::vector<Span> s_fields;
static size_t s_field_bytes;

// Cuts the memory of n bytes out of the spans where the starting state holds it.
static void cut_memory(const void *memory, size_t n) {
  const u8 *found = (const u8 *)memmem(s_start.data(), s_start.size(), memory, n);
  if (!found) return;
  const size_t at = (size_t)(found - s_start.data());
  std::vector<Span> kept;
  for (const Span &f : s_fields) {
    if (at + n <= f.at || at >= f.at + f.len) {
      kept.push_back(f);
      continue;
    }
    if (at > f.at) kept.push_back({f.at, at - f.at});
    if (at + n < f.at + f.len) kept.push_back({at + n, f.at + f.len - at - n});
  }
  s_fields = kept;
}

static void find_fields(void) {
  s_fields = {{0, s_start.size()}};
  cut_memory(g_machine->ram, SNES_WRAM_SIZE);
  if (g_machine->apu) cut_memory(g_machine->apu->aram, sizeof g_machine->apu->aram);
  if (g_machine->ppu) cut_memory(g_machine->ppu->vram, sizeof g_machine->ppu->vram);
  s_field_bytes = 0;
  for (const Span &f : s_fields) s_field_bytes += f.len;
  fprintf(stderr, "state fuzz: %zu of the starting state's %zu bytes are outside the memories, in %zu spans\n",
          s_field_bytes, s_start.size(), s_fields.size());
}

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
  if (seed % 4 == 0 || !s_field_bytes) return LLVMFuzzerMutate(data, size, max_size);
  // A window of up to 16 bytes at a field byte (past the envelope's head when there is
  // one), mutated in place: the file keeps its length and its layout.
  const size_t head = size >= 8 && memcmp(data, "KWGUARD\x01", 8) == 0 ? 48 : 0;
  size_t r = (seed / 4) % s_field_bytes, at = 0;
  for (const Span &f : s_fields) {
    if (r < f.len) {
      at = f.at + r + head;
      break;
    }
    r -= f.len;
  }
  if (at >= size) return LLVMFuzzerMutate(data, size, max_size);
  const size_t n = size - at < 16 ? size - at : 16;
  u8 window[16];
  memcpy(window, data + at, n);
  const size_t m = LLVMFuzzerMutate(window, n, n);
  memcpy(data + at, window, m < n ? m : n);
  return size;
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
  find_fields();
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
  const u32 version = snes_get_state_version();
  g_game_info->variant_id = enveloped ? fuzz_variant : nullptr;
  const bool loaded = snes_state_slot(0, slot);
  g_game_info->variant_id = nullptr;
  remove(path);

  if (!loaded) {
    if (g_machine_generation != generation) fault("a refused file moved the generation");
    if (snes_get_state_version() != version) fault("a refused file left its state version in force");
    if (state_now() != s_start) fault("a refused file changed the machine");
  } else {
    // Saved again, it loads again to the same state.
    const std::vector<u8> loaded_state = state_now();
    if (!snes_state_apply(loaded_state.data(), loaded_state.size())) fault("the save of an accepted state is refused");
    if (state_now() != loaded_state) fault("the save of an accepted state loads to another");
    machine_fixture_run_frames(1, (u32)size * 0x9E3779B1u, true);
    // Back to the start for the next input.
    if (!snes_state_apply(s_start.data(), s_start.size())) fault("the starting state is refused");
    if (state_now() != s_start) fault("the starting state does not load back");
  }
  return 0;
}
