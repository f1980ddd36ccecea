// Fuzz target of keybinds.ini, the host's keyboard bindings file: the input is the file
// beside the executable, read as the start-up reads it (keybinds_load), and then what the
// frame loop does with it: every player's pad mask from keyboard states, with keys held
// back after a hotkey chord. Besides a crash or an overread, it stops when
//  - a binding lies outside the keyboard state (the pad mask indexes that array with it);
//  - a pad mask has bits above the twelve buttons, or differs from what the bound keys
//    say (all keys down: every bound button; none down: nothing; a held-back key: not its
//    buttons);
//  - the launcher's look at the file (keybinds_peek) reads other bindings than the load;
//  - the bindings written out (keybinds_write, into a folder where the file is missing)
//    read back as other bindings.
// The "[Keybinds] Loaded/Wrote" lines go nowhere, and so do the lines about names that
// are no keys (standard error is closed by the run's flags).
#include "host/settings/settings.h"
#include "../keybinds_bound.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "../../launcher_lib/fuzz/keybinds_fuzz.h"
#include "host/host_log.h"
#include "platform/sdl_layer.h"

// The text helpers' allocation failure: a fault of the run.
void host_fatal_error(const char *) { abort(); }

static const FuzzScratch s_scratch("host_keybinds_fuzz");
static const FuzzQuietStdout s_quiet;

typedef i32 Table[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS];

static void table_now(Table t) {
  for (int p = 0; p < KEYBINDS_PLAYERS; p++)
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) t[p][b] = keybinds_bound(p + 1, b);
}

// The pad bit of each button in file order (a, b, x, y, l, r, start, select, up, down,
// left, right).
static const u8 k_pad_bit[KEYBINDS_BUTTONS] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

static u16 bound_mask(const Table t, int player, i32 except) {
  u16 m = 0;
  for (int b = 0; b < KEYBINDS_BUTTONS; b++)
    if (t[player - 1][b] && t[player - 1][b] != except) m |= (u16)(1u << k_pad_bit[b]);
  return m;
}

static u8 s_all[SDL_LAYER_NUM_SCANCODES], s_none[SDL_LAYER_NUM_SCANCODES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  const std::string dir = s_scratch.path("a"), copy_dir = s_scratch.path("b");
  mkdir(dir.c_str(), 0777);
  mkdir(copy_dir.c_str(), 0777);
  const std::string file = dir + "/keybinds.ini", copy = copy_dir + "/keybinds.ini";
  fuzz_write(file, data, size);
  remove(copy.c_str());

  // The start-up's read: the path handed in is the executable's.
  keybinds_load((dir + "/morvek").c_str());
  if (keybinds_path() != file) abort();
  Table read;
  table_now(read);
  for (int p = 0; p < KEYBINDS_PLAYERS; p++)
    for (int b = 0; b < KEYBINDS_BUTTONS; b++)
      if (read[p][b] < 0 || read[p][b] >= SDL_LAYER_NUM_SCANCODES) abort();

  // The frame loop's pad masks: players 1..8, and 0 and 9 standing for player 1.
  memset(s_all, 1, sizeof s_all);
  for (int player = 0; player <= KEYBINDS_PLAYERS + 1; player++) {
    const int as = player >= 2 && player <= KEYBINDS_PLAYERS ? player : 1;
    if (keybinds_pad_mask(s_all, player) != bound_mask(read, as, 0)) abort();
    if (keybinds_pad_mask(s_none, player) != 0) abort();
  }
  // A key held back after a chord presses none of its buttons until it is let go.
  const i32 held = read[0][size % KEYBINDS_BUTTONS];
  if (held) {
    keybinds_hold_back(held);
    if (keybinds_pad_mask(s_all, 1) != bound_mask(read, 1, held)) abort();
    keybinds_let_go_released(s_none);
    if (keybinds_held_back_count() != 0 || keybinds_pad_mask(s_all, 1) != bound_mask(read, 1, 0)) abort();
  }

  // The launcher's look at the same file.
  for (int p = 1; p <= KEYBINDS_PLAYERS; p++) {
    i32 peeked[KEYBINDS_BUTTONS];
    keybinds_peek(keybinds_path(), p, peeked);
    if (memcmp(peeked, read[p - 1], sizeof peeked) != 0) abort();
  }

  // What the reader took, written out and read again.
  keybinds_write(copy.c_str());
  keybinds_load((copy_dir + "/morvek").c_str());
  Table again;
  table_now(again);
  if (memcmp(read, again, sizeof read) != 0) abort();
  return 0;
}
