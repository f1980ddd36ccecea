// The SDL layer on SDL2: SDL2's key names and keymaps already follow the numbering SDL3
// uses (USB HID scancodes, scancode-derived keycodes with bit 30, the same modifier
// bits), so the calls mostly forward; the static_asserts pin what that relies on.
#include "platform/sdl_layer.h"

#include <SDL.h>
#include <cstdio>

#include "platform/platform.h"

static_assert((int)SDL_NUM_SCANCODES == (int)SDL_LAYER_NUM_SCANCODES, "scancode range");
static_assert(SDLK_SCANCODE_MASK == SDL_LAYER_K_SCANCODE_MASK, "scancode-derived keycode bit");
static_assert((int)KMOD_LSHIFT == (int)SDL_LAYER_KMOD_LSHIFT && (int)KMOD_RSHIFT == (int)SDL_LAYER_KMOD_RSHIFT,
              "shift bits");
static_assert((int)KMOD_LCTRL == (int)SDL_LAYER_KMOD_LCTRL && (int)KMOD_RCTRL == (int)SDL_LAYER_KMOD_RCTRL,
              "ctrl bits");
static_assert((int)KMOD_LALT == (int)SDL_LAYER_KMOD_LALT && (int)KMOD_RALT == (int)SDL_LAYER_KMOD_RALT, "alt bits");
static_assert((int)SDL_MESSAGEBOX_ERROR == (int)SDL_LAYER_MESSAGEBOX_ERROR &&
                  (int)SDL_MESSAGEBOX_WARNING == (int)SDL_LAYER_MESSAGEBOX_WARNING &&
                  (int)SDL_MESSAGEBOX_INFORMATION == (int)SDL_LAYER_MESSAGEBOX_INFORMATION,
              "message box flags");
static_assert((int)SDL_SCANCODE_RETURN == (int)SDL_LAYER_SCANCODE_RETURN &&
                  (int)SDL_SCANCODE_LCTRL == (int)SDL_LAYER_SCANCODE_LCTRL &&
                  (int)SDL_SCANCODE_LSHIFT == (int)SDL_LAYER_SCANCODE_LSHIFT &&
                  (int)SDL_SCANCODE_LALT == (int)SDL_LAYER_SCANCODE_LALT &&
                  (int)SDL_SCANCODE_RCTRL == (int)SDL_LAYER_SCANCODE_RCTRL &&
                  (int)SDL_SCANCODE_RSHIFT == (int)SDL_LAYER_SCANCODE_RSHIFT &&
                  (int)SDL_SCANCODE_RALT == (int)SDL_LAYER_SCANCODE_RALT,
              "scancode numbering");

i32 sdl_layer_get_scancode_from_name(const char *name) {
  if (!name || !name[0]) return 0;
  return (i32)SDL_GetScancodeFromName(name);
}

const char *sdl_layer_get_scancode_name(i32 scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
  return n ? n : "";
}

u32 sdl_layer_get_key_from_name(const char *name) {
  if (!name || !name[0]) return 0;
  return (u32)SDL_GetKeyFromName(name);
}

const char *sdl_layer_get_key_name(u32 key) {
  if (key == 0) return "";
  const char *n = SDL_GetKeyName((SDL_Keycode)key);
  return n ? n : "";
}

const u8 *sdl_layer_get_keyboard_state(void) {
  int n = 0;
  const Uint8 *s = SDL_GetKeyboardState(&n);
  return n >= SDL_NUM_SCANCODES ? (const u8 *)s : nullptr;
}

u16 sdl_layer_get_mod_state(void) { return (u16)SDL_GetModState(); }

int sdl_layer_show_simple_message_box(u32 flags, const char *title, const char *message) {
  if (!title) title = "";
  if (!message) message = "";
  if (platform_desktop_present() && SDL_ShowSimpleMessageBox(flags, title, message, nullptr) == 0) return 1;
  fprintf(stderr, "%s: %s\n", title, message);
  return 0;
}
