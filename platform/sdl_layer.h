// The SDL layer: the few SDL calls the host and the launcher library use, in the shape of
// SDL3 (scancodes in USB HID numbering, 32-bit keycodes with the scancode bit 30, 16-bit
// key modifiers), served here by SDL2. A move to SDL3 changes only sdl_layer.cpp.
// This header includes no SDL header, so callers above it never see SDL's own names.
#pragma once
#include "platform/types.h"

enum {
  SDL_LAYER_NUM_SCANCODES = 512,
  SDL_LAYER_SCANCODE_RETURN = 40,
  SDL_LAYER_SCANCODE_LCTRL = 224,
  SDL_LAYER_SCANCODE_LSHIFT = 225,
  SDL_LAYER_SCANCODE_LALT = 226,
  SDL_LAYER_SCANCODE_RCTRL = 228,
  SDL_LAYER_SCANCODE_RSHIFT = 229,
  SDL_LAYER_SCANCODE_RALT = 230,
};

// Keycodes: printable keys are their lower-case character; every other key is its
// scancode with this bit set.
#define SDL_LAYER_K_SCANCODE_MASK (1u << 30)

// Key modifier bits (the same values in SDL2 and SDL3).
enum {
  SDL_LAYER_KMOD_NONE = 0x0000,
  SDL_LAYER_KMOD_LSHIFT = 0x0001,
  SDL_LAYER_KMOD_RSHIFT = 0x0002,
  SDL_LAYER_KMOD_LCTRL = 0x0040,
  SDL_LAYER_KMOD_RCTRL = 0x0080,
  SDL_LAYER_KMOD_LALT = 0x0100,
  SDL_LAYER_KMOD_RALT = 0x0200,
  SDL_LAYER_KMOD_SHIFT = SDL_LAYER_KMOD_LSHIFT | SDL_LAYER_KMOD_RSHIFT,
  SDL_LAYER_KMOD_CTRL = SDL_LAYER_KMOD_LCTRL | SDL_LAYER_KMOD_RCTRL,
  SDL_LAYER_KMOD_ALT = SDL_LAYER_KMOD_LALT | SDL_LAYER_KMOD_RALT,
};

// Key names. None of these needs SDL to be initialised.
// Scancode of a key name (any letter case, as SDL names keys: "Return", "Left Shift",
// "Keypad 8"); 0 for an unknown, empty or null name.
i32 sdl_layer_get_scancode_from_name(const char *name);
// SDL's name of a scancode; "" when it has none (never null).
const char *sdl_layer_get_scancode_name(i32 scancode);
// Keycode of a key name: a single character is that character folded to lower case,
// anything else goes through the scancode names; 0 when unknown.
u32 sdl_layer_get_key_from_name(const char *name);
// SDL's name of a keycode ("A" for 'a', "Keypad +", "Return"); "" when it has none.
const char *sdl_layer_get_key_name(u32 key);

// Keyboard state: one byte per scancode, nonzero while the key is down; the array holds
// SDL_LAYER_NUM_SCANCODES entries and stays valid for the whole run.
const u8 *sdl_layer_get_keyboard_state(void);
// The modifier keys held now (SDL_LAYER_KMOD_* bits).
u16 sdl_layer_get_mod_state(void);

// Message boxes. The simple message box of SDL, usable before SDL is initialised. It
// never waits on a headless run: without a desktop (platform_desktop_present), or when
// SDL cannot show the box, "title: message" goes to standard error instead. Returns 1
// when a box was shown.
enum {
  SDL_LAYER_MESSAGEBOX_ERROR = 0x10,
  SDL_LAYER_MESSAGEBOX_WARNING = 0x20,
  SDL_LAYER_MESSAGEBOX_INFORMATION = 0x40,
};
int sdl_layer_show_simple_message_box(u32 flags, const char *title, const char *message);
