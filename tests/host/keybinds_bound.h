// The keys keybinds.ini's reader put in force, as a test sees them from outside: the
// scancode that alone presses a button of a player's pad.
#pragma once
#include <cstring>

#include "host/settings/settings.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "platform/sdl_layer.h"

// The scancode bound to button (keybinds.ini's order: a, b, x, y, l, r, start, select, up,
// down, left, right) of player 1..8, found by pressing each key alone; 0 when none is.
inline i32 keybinds_bound(int player, int button) {
  if (player < 1 || player > KEYBINDS_PLAYERS || button < 0 || button >= KEYBINDS_BUTTONS) return 0;
  const u16 bit = (u16)(1u << kTolvSnesButtons[tolv_snes_button_at(&TolvSnesButton::file_place, button)].pad_bit);
  static u8 state[SDL_LAYER_NUM_SCANCODES];
  memset(state, 0, sizeof state);
  for (i32 sc = 1; sc < SDL_LAYER_NUM_SCANCODES; sc++) {
    state[sc] = 1;
    const u16 mask = keybinds_pad_mask(state, player);
    state[sc] = 0;
    if (mask & bit) return sc;
  }
  return 0;
}
