// Key names in both directions, over the SDL layer's key-name tables.
#include "launcher_lib/key_names.h"

#include <cctype>
#include <cstring>

#include "platform/sdl_layer.h"

// Converts between key names and binding codes. Both name lookups share key_from_name, whose psx
// flag admits the extra aliases and mouse buttons, and both text lookups share key_text, differing
// only in their word for an unbound key. Both tables are constant, so calls leave no state here.
struct KeyAlias {
  const char *name;
  i32 code;
  bool psx_only;
};

static const KeyAlias k_aliases[] = {
    {"enter", 40, false},     {"return", 40, false}, {"tab", 43, false},    {"space", 44, false},
    {"lshift", 225, false},   {"rshift", 229, false}, {"lctrl", 224, false}, {"rctrl", 228, false},
    {"lalt", 226, true},      {"ralt", 230, true},    {"backslash", 49, false}, {"escape", 41, false},
    {"esc", 41, false},       {"backspace", 42, false}, {"none", 0, true},   {"lmb", 513, true},
    {"mmb", 514, true},       {"rmb", 515, true},
};

static i32 key_from_name(const char *name, bool psx) {
  if (!name || !name[0]) return 0;
  i32 sc = sdl_layer_get_scancode_from_name(name);
  if (sc > 0 && sc < SDL_LAYER_NUM_SCANCODES) return sc;
  // 31 characters plus the terminating zero just fill low; every alias is shorter, so none is
  // lost.
  if (strlen(name) > 31) return 0;
  char low[32];
  size_t i = 0;
  // The unsigned char cast matters because tolower is undefined for negative values other than
  // EOF.
  for (; name[i]; i++) low[i] = (char)tolower((unsigned char)name[i]);
  low[i] = 0;
  for (const KeyAlias &a : k_aliases)
    if ((psx || !a.psx_only) && strcmp(low, a.name) == 0) return a.code;
  // "Mouse3" gives 512 + 3 = 515, the same code as "rmb"; the low[6] test rejects "mouse12".
  if (psx && strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5' && !low[6])
    return TOLV_KEY_MOUSE_BASE + (low[5] - '0');
  return 0;
}

i32 tolv_scancode_from_name(const char *name) { return key_from_name(name, false); }
i32 tolv_psx_key_from_name(const char *name) { return key_from_name(name, true); }

static const char *const k_mouse_names[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

static const char *key_text(i32 code, const char *unbound) {
  if (code == 0) return unbound;
  // Code 513 maps to index 0 and 517 to index 4.
  if (code > TOLV_KEY_MOUSE_BASE && code <= TOLV_KEY_MOUSE_BASE + 5)
    return k_mouse_names[code - TOLV_KEY_MOUSE_BASE - 1];
  const char *n = sdl_layer_get_scancode_name(code);
  return n[0] ? n : unbound;
}

const char *tolv_key_label(i32 code) { return key_text(code, "(unbound)"); }
const char *tolv_key_file_text(i32 code) { return key_text(code, "None"); }
