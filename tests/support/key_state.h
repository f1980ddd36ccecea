// For tests that make key events by hand beside a keyboard state of their own: the
// modifiers an event carries, as SDL reports them, from the keys that state holds down.
#pragma once
#include "platform/sdl_layer.h"

// The SDL_LAYER_KMOD_* bits of the Shift, Ctrl and Alt keys held in keys (indexed by
// scancode, SDL_LAYER_NUM_SCANCODES entries, non-zero: held).
inline u16 test_modifiers_held(const u8 *keys) {
  static const struct {
    int scancode;
    u16 mod;
  } k_mods[] = {{SDL_LAYER_SCANCODE_LSHIFT, SDL_LAYER_KMOD_LSHIFT}, {SDL_LAYER_SCANCODE_RSHIFT, SDL_LAYER_KMOD_RSHIFT},
                {SDL_LAYER_SCANCODE_LCTRL, SDL_LAYER_KMOD_LCTRL},   {SDL_LAYER_SCANCODE_RCTRL, SDL_LAYER_KMOD_RCTRL},
                {SDL_LAYER_SCANCODE_LALT, SDL_LAYER_KMOD_LALT},     {SDL_LAYER_SCANCODE_RALT, SDL_LAYER_KMOD_RALT}};
  u16 held = 0;
  for (const auto &m : k_mods)
    if (keys[m.scancode]) held |= m.mod;
  return held;
}
