// Gamepads, raw joysticks, gestures, the window's hit test and the self-test pad (see
// gamepad.h).
//
// [SECTION] slots and the axis and button rules
// [SECTION] opening, hot-plug and rescan
// [SECTION] events
// [SECTION] pad gestures
// [SECTION] the window hit test
// [SECTION] self-test pad
#include "host/gamepad.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/settings/settings.h"
#include "launcher_lib/bindings/snes_controls.h" /* kTolvSnesButtons: the pad bit of a player command */
#include "host/paths.h"

// Static zeroing leaves instance 0 in the slots, which counts as taken, so gamepads_reset_slots
// has to set them to -1 before a slot can be given out.
HostPad g_host_pads[HOST_GAMEPAD_SLOTS]; /* owner: this file */
i32 g_remembered_pads[HOST_GAMEPAD_SLOTS];
// Two 12-bit fields: player 1 in bits 0 to 11, player 2 in bits 12 to 23. Players 3 to 8 have a
// 16-bit word each in g_gamepad_pads_p3_p8, indexed by player minus 2.
u32 g_gamepad_pads;
u16 g_gamepad_pads_p3_p8[6];
PadGesture g_rewind_gesture, g_launcher_gesture;
u8 g_selftest_overlay;

// Gamepads open without a slot (no enabled slot was free), kept so that removal and
// rescan close them.
enum { UNASSIGNED_MAX = 16 };
static SdlLayerGamepad *s_unassigned[UNASSIGNED_MAX];

// The self-test pad.
static SdlLayerJoystick *s_selftest;
static i32 s_selftest_instance = -1;
static int s_selftest_device = -1;
static u32 s_selftest_frame;
// Starts at a value no early frame has, so that frame 0 is not mistaken for a repeat.
static u32 s_selftest_last_frame = 0xFFFFFFFFu;
// Bit n is set once overlay n has been seen open: 2 for the browser, 4 for rewind, so 6 means
// both.
static u8 s_selftest_seen;
static bool s_selftest_failed;

// [SECTION] slots and the axis and button rules
static void clear_slot(int slot) {
  HostPad *p = &g_host_pads[slot];
  // Wipes the handles without closing them, so an open controller must be closed before this runs.
  memset(p, 0, sizeof *p);
  p->instance = -1;
  // The slot number survives the wipe because drop_slot and the keymap lookup both find the slot
  // through it.
  p->player = (u8)slot;
}

void gamepads_reset_slots(void) {
  for (int i = 0; i < HOST_GAMEPAD_SLOTS; i++) clear_slot(i);
}

HostPad *host_pad_by_instance(i32 instance) {
  // Free slots hold -1, so without this test a search for -1 would return the first free slot as a
  // match.
  if (instance < 0) return nullptr;
  for (HostPad &p : g_host_pads)
    if (p.instance == instance) return &p;
  return nullptr;
}

bool gamepad_slot_assigned(int slot) {
  return slot >= 0 && slot < HOST_GAMEPAD_SLOTS && g_host_pads[slot].instance >= 0;
}

u16 gamepad_stick_bits(int slot) { return gamepad_slot_assigned(slot) ? g_host_pads[slot].stick_dpad : 0; }

void gamepad_clear_stick_directions(int slot) {
  if (slot >= 0 && slot < HOST_GAMEPAD_SLOTS) g_host_pads[slot].stick_dpad = 0;
}

// Turns the stick into one of eight directions by an approximate angle in 256ths of a turn, with
// no call to atan2. A stick exactly on the dead-zone radius already counts as moved.
u8 host_stick_dpad(i32 x, i32 y, i32 deadzone) {
  // In 64 bits: at the stick's corners x*x + y*y passes 2^31.
  if ((i64)x * x + (i64)y * y < (i64)deadzone * deadzone) return 0;
  const float fx = (float)x, fy = (float)y;
  const float t = fabsf(fx * 0.596227f * fy);
  // The share of a quarter turn, 0 on the x axis to 1 on the y axis. With x equal to y it is 1.596
  // / 3.192 = 0.5, the exact diagonal.
  const float r = (fy * fy + t) / (fx * fx + t + fy * fy + t + 0.000001f);
  // q picks the quadrant's base in quarter turns and the sign of r says which way to go from it.
  // Straight up (x 0, y negative) gives 4 - 1 = 3, so angle 192.
  const float q = x < 0 ? 2.0f : y < 0 ? 4.0f : 0.0f;
  const float s = ((x < 0) != (y < 0)) ? -r : r;
  const int angle = (int)((s + q) * 64.0f + 0.5f);
  static const u8 k_sector_bits[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  // The 80 is a quarter turn (64), which moves up to sector 0, plus half a sector (16), which
  // centres the sectors on their directions. Right: 0 + 80 = 80, sector 2, 0x80. Up: 192 + 80 =
  // 272, wrapped to 16, sector 0, 0x10. Right and down: 32 + 80 = 112, sector 3, 0xA0.
  return k_sector_bits[(((angle + 80) % 256 + 256) % 256) / 32];
}

// Takes only commands that belong to a player: a negative player would index before the array, so
// host_pad_button checks for that first.
static void set_pad_bit(int command, bool pressed) {
  const int player = host_command_player((u32)command);
  if (player == 0 || player == 1) {
    const int first = player == 0 ? CMD_CONTROLS : CMD_CONTROLS_P2;
    // For player 2 a button with pad bit 4 lands on bit 16.
    const u32 bit = 1u << (kTolvSnesButtons[command - first].pad_bit + 12 * player);
    g_gamepad_pads = pressed ? g_gamepad_pads | bit : g_gamepad_pads & ~bit;
  } else {
    // The commands of players 3 to 8 lie in blocks of 12, so the remainder finds the button and
    // the player number finds the word.
    u16 *w = &g_gamepad_pads_p3_p8[player - 2];
    const u16 bit = (u16)(1u << kTolvSnesButtons[(command - CMD_CONTROLS_P3) % 12].pad_bit);
    *w = pressed ? (u16)(*w | bit) : (u16)(*w & ~bit);
  }
}

// Acts on changes of state only. A player command changes the pad words at once; other commands
// are appended to out, whose count the caller must have set beforehand.
void host_pad_button(HostPad *p, int index, bool pressed, PadCommands *out) {
  if (index < 0 || index >= HOST_PAD_BUTTONS) return;
  const u32 bit = 1u << index;
  // A repeated press or release stops here, which also keeps the toggle below from flipping the
  // bit the wrong way.
  if (((p->buttons & bit) != 0) == pressed) return;
  // Toggled before the lookup, so the held buttons passed to the keymap include the one just
  // pressed.
  p->buttons ^= bit;
  if (pressed) p->bindings[index] = keymap_pad_lookup(p->player * PAD_BUTTONS + index, p->buttons);
  // A release uses the command remembered from the press, not a new lookup. If the bindings or the
  // other held buttons changed in between, the same command still gets its release and no pad bit
  // stays stuck.
  const u16 command = p->bindings[index];
  if (!pressed) p->bindings[index] = 0;
  if (command == CMD_NONE) return;
  if (host_command_player(command) >= 0) {
    set_pad_bit(command, pressed);
    return;
  }
  if (out->count < HOST_PAD_BUTTONS) {
    out->id[out->count] = command;
    out->pressed[out->count] = pressed ? 1 : 0;
    out->count++;
  }
}

// Sends a release for the held buttons that have a command. Held buttons without one keep their
// bit in p->buttons, so a caller that wants a blank slot must clear it afterwards.
void host_pad_release_all(HostPad *p, PadCommands *out) {
  for (int i = 0; i < HOST_PAD_BUTTONS; i++)
    if ((p->buttons & (1u << i)) && p->bindings[i]) host_pad_button(p, i, false, out);
}

void host_pad_axis(HostPad *p, int axis, i16 value, PadCommands *out) {
  if (axis == 4 || axis == 5) {
    // The triggers become buttons 15 and 16, pressed at 16000 and released below 12000. The gap
    // stops flicker around one threshold: 15000 does not press, 16000 does, 13000 then stays held
    // and 11999 releases.
    const int index = axis == 4 ? 15 : 16;
    const bool held = (p->buttons >> index) & 1u;
    if (!held && value >= 16000) host_pad_button(p, index, true, out);
    else if (held && value < 12000) host_pad_button(p, index, false, out);
    return;
  }
  // Axes 2 and 3 are not used.
  if (axis != 0 && axis != 1) return;
  if (axis == 0) p->axis_x = value;
  else p->axis_y = value;
  // The direction depends on both axes, while an event brings one, so the other comes from its
  // last stored value.
  p->stick_dpad = host_stick_dpad(p->axis_x, p->axis_y, g_host_settings.gamepad_deadzone);
}

// [SECTION] opening, hot-plug and rescan
static int player_slots(void) { return config_player_count(); }

// The range test comes first because gamepad_open passes candidates that may lie outside the
// arrays.
static bool slot_takes(int slot) {
  return slot >= 0 && slot < player_slots() && g_host_settings.enable_gamepad[slot] && g_host_pads[slot].instance < 0;
}

static bool instance_connected(i32 instance) {
  const int n = sdl_layer_num_joysticks();
  for (int d = 0; d < n; d++)
    if (sdl_layer_joystick_instance_for_index(d) == instance) return true;
  return false;
}

// Holds a slot back for the controller remembered for it, but only while that controller is
// connected. With 4 remembered, instance 3 may take the slot, and others may too once instance 3
// is gone.
bool gamepad_slot_reserved(int slot, i32 instance) {
  if (slot < 0 || slot >= HOST_GAMEPAD_SLOTS) return false;
  const i32 remembered = g_remembered_pads[slot];
  if (remembered == 0 || remembered == instance + 1) return false;
  return instance_connected(remembered - 1);
}

static bool unassigned_has(i32 instance) {
  for (SdlLayerGamepad *g : s_unassigned)
    if (g && sdl_layer_gamepad_instance(g) == instance) return true;
  return false;
}

static void unassigned_keep(SdlLayerGamepad *g) {
  for (SdlLayerGamepad *&slot : s_unassigned)
    if (!slot) {
      slot = g;
      return;
    }
  sdl_layer_close_gamepad(g); /* more unassigned pads than places: nothing reads it anyway */
}

// A negative instance closes the whole list, which is how gamepads_close_all uses it.
static void unassigned_close(i32 instance) {
  for (SdlLayerGamepad *&g : s_unassigned)
    if (g && (instance < 0 || sdl_layer_gamepad_instance(g) == instance)) {
      sdl_layer_close_gamepad(g);
      g = nullptr;
    }
}

// Finds a slot in two passes: first a free slot that remembers this very controller, then the
// device's own player index followed by the slots in order, skipping those reserved for another
// connected controller.
void gamepad_open(int device) {
  if (!sdl_layer_is_gamepad(device)) {
    gamepad_open_raw(device);
    return;
  }
  SdlLayerGamepad *g = sdl_layer_open_gamepad(device);
  if (!g) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", device, sdl_layer_get_error());
    return;
  }
  const i32 instance = sdl_layer_gamepad_instance(g);
  // The same device can arrive from both the scan and its added event; the handle just opened is
  // closed and the earlier one stays in use. While the self-test pad exists, other controllers are
  // turned away so that they cannot disturb the test.
  if (host_pad_by_instance(instance) || unassigned_has(instance) || (s_selftest && instance != s_selftest_instance)) {
    sdl_layer_close_gamepad(g);
    return;
  }
  int slot = -1;
  for (int i = 0; i < player_slots() && slot < 0; i++)
    if (slot_takes(i) && g_remembered_pads[i] == instance + 1) slot = i;
  if (slot < 0) {
    int candidates[1 + HOST_GAMEPAD_SLOTS];
    // The self-test pad tries player 1 first. For other devices an unknown player index of -1
    // becomes 255 in the cast, which slot_takes rejects, and the search goes on with slot 0.
    candidates[0] = instance == s_selftest_instance ? 0 : (u8)sdl_layer_joystick_player_index_for_index(device);
    for (int i = 0; i < HOST_GAMEPAD_SLOTS; i++) candidates[1 + i] = i;
    for (int c : candidates)
      if (slot_takes(c) && !gamepad_slot_reserved(c, instance)) {
        slot = c;
        break;
      }
  }
  if (slot < 0) {
    unassigned_keep(g);
    return;
  }
  const char *name = sdl_layer_gamepad_name(g);
  printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
  clear_slot(slot);
  g_host_pads[slot].instance = instance;
  g_host_pads[slot].gamepad = g;
}

// Joystick events also arrive for devices that SDL maps as gamepads; those are left to
// gamepad_open, or they would be opened by both paths.
void gamepad_open_raw(int device) {
  if (sdl_layer_is_gamepad(device)) return;
  SdlLayerJoystick *j = sdl_layer_open_joystick(device);
  if (!j) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", device, sdl_layer_get_error());
    return;
  }
  const i32 instance = sdl_layer_joystick_instance(j);
  if (host_pad_by_instance(instance) || s_selftest) {
    sdl_layer_close_joystick(j);
    return;
  }
  for (int slot = 0; slot < player_slots(); slot++) {
    if (!slot_takes(slot) || gamepad_slot_reserved(slot, instance)) continue;
    clear_slot(slot);
    HostPad *p = &g_host_pads[slot];
    p->handle = j;
    p->raw = 1;
    p->instance = instance;
    const char *name = sdl_layer_joystick_name(j);
    printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
    return;
  }
  // Unlike a gamepad, a raw joystick without a slot is closed at once and not put on the
  // unassigned list.
  sdl_layer_close_joystick(j);
}

// Releases, closes and frees a slot.
static void drop_slot(HostPad *p, PadCommands *out) {
  // Must come before clear_slot, which wipes the held buttons and their commands; pad bits would
  // otherwise stay set after the controller is gone.
  host_pad_release_all(p, out);
  if (p->handle) sdl_layer_close_joystick(p->handle);
  if (p->gamepad) sdl_layer_close_gamepad(p->gamepad);
  clear_slot(p->player);
}

void gamepads_close_all(void) {
  for (HostPad &p : g_host_pads) {
    if (p.handle) sdl_layer_close_joystick(p.handle);
    if (p.gamepad) sdl_layer_close_gamepad(p.gamepad);
  }
  gamepads_reset_slots();
  unassigned_close(-1);
  // No releases are sent on this path, so the pad words are zeroed directly.
  g_gamepad_pads = 0;
  memset(g_gamepad_pads_p3_p8, 0, sizeof g_gamepad_pads_p3_p8);
}

static void scan(void) {
  const int n = sdl_layer_num_joysticks();
  const u8 *en = g_host_settings.enable_gamepad;
  if (n == 0) {
    printf("[Gamepad] No joysticks detected. A controller plugged in later is found when it connects; if it is not, "
           "check that this user may read /dev/input/event* (the input group or a udev rule).\n");
    return;
  }
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n, en[0], en[1], en[2], en[3],
         en[4]);
  for (int d = 0; d < n; d++) {
    const char *name = sdl_layer_joystick_name_for_index(d);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", d, name ? name : "(null)", sdl_layer_is_gamepad(d) ? 1 : 0);
  }
  // Devices are opened in SDL's order, so where several compete for the same free slot the earlier
  // one gets it.
  for (int d = 0; d < n; d++) {
    if (sdl_layer_is_gamepad(d)) gamepad_open(d);
    else gamepad_open_raw(d);
  }
}

void gamepads_open_all(void) { scan(); }

void gamepads_rescan(void) {
  // Closing first frees the slots, so the scan hands them out afresh under the current settings
  // and remembered pads.
  gamepads_close_all();
  scan();
}

// [SECTION] events
bool host_handle_pad_event(const SdlLayerEvent *e, PadCommands *out) {
  HostPad *p = nullptr;
  // Cleared before the switch, so that events that are not taken also leave an empty list.
  out->count = 0;
  switch (e->type) {
  case SDL_LAYER_EVENT_JOYSTICK_AXIS:
    // A mapped gamepad also produces joystick events; the raw test drops them, since its gamepad
    // events already do the work.
    if ((p = host_pad_by_instance(e->which)) && p->raw) host_pad_axis(p, e->index, e->value, out);
    return true;
  case SDL_LAYER_EVENT_JOYSTICK_BUTTON_DOWN:
  case SDL_LAYER_EVENT_JOYSTICK_BUTTON_UP:
    // Buttons above 14 are ignored because 15 and 16 stand for the triggers, which host_pad_axis
    // sets.
    if ((p = host_pad_by_instance(e->which)) && p->raw && e->index <= 14)
      host_pad_button(p, e->index, e->type == SDL_LAYER_EVENT_JOYSTICK_BUTTON_DOWN, out);
    return true;
  // For added events the which field is a device index; in the other cases here it is an instance
  // id.
  case SDL_LAYER_EVENT_JOYSTICK_ADDED: gamepad_open_raw(e->which); return true;
  case SDL_LAYER_EVENT_JOYSTICK_REMOVED:
    if ((p = host_pad_by_instance(e->which)) && p->raw) drop_slot(p, out);
    return true;
  case SDL_LAYER_EVENT_GAMEPAD_AXIS:
    if ((p = host_pad_by_instance(e->which))) host_pad_axis(p, e->index, e->value, out);
    return true;
  case SDL_LAYER_EVENT_GAMEPAD_BUTTON_DOWN:
  case SDL_LAYER_EVENT_GAMEPAD_BUTTON_UP:
    if ((p = host_pad_by_instance(e->which)) && e->index <= 14)
      host_pad_button(p, e->index, e->type == SDL_LAYER_EVENT_GAMEPAD_BUTTON_DOWN, out);
    return true;
  case SDL_LAYER_EVENT_GAMEPAD_ADDED: gamepad_open(e->which); return true;
  case SDL_LAYER_EVENT_GAMEPAD_REMOVED:
    // A gamepad that is in no slot may still be open on the unassigned list and has to be closed
    // there.
    if ((p = host_pad_by_instance(e->which)) && !p->raw) drop_slot(p, out);
    else unassigned_close(e->which);
    return true;
  default: return false;
  }
}

// [SECTION] pad gestures
struct GestureName {
  const char *name;
  u32 pad_bit;
};
static const GestureName k_gesture_names[] = {
    {"b", 0x1},     {"y", 0x2},     {"select", 0x4}, {"back", 0x4}, {"start", 0x8}, {"up", 0x10},   {"down", 0x20},
    {"left", 0x40}, {"right", 0x80}, {"a", 0x100},   {"x", 0x200},  {"l", 0x400},   {"r", 0x800},
};

// 1 usable, 0 unusable; the names counted go to *count.
static bool parse_gesture_text(PadGesture *g, const char *text, const char *tag, const char *key, int *count) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s", text);
  // Starts from empty masks, so a second call leaves nothing of a failed first one. "Select+R3"
  // gives pad_bits 0x4, stick_clicks 0x100 and a count of 2. Stick clicks have their own mask
  // because they are tested against the raw controller buttons and not the pad word.
  g->pad_bits = g->stick_clicks = 0;
  *count = 0;
  bool ok = true;
  for (char *p = buf; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '+') p++;
    if (!*p) break;
    char name[24];
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != '+') {
      // A longer name is cut to 23 characters, but the loop still runs to its end, so the rest is
      // not read as another name.
      if (n < sizeof name - 1) name[n++] = *p;
      p++;
    }
    name[n] = 0;
    char lower[24];
    for (size_t i = 0; i <= n; i++) lower[i] = (char)tolower((unsigned char)name[i]);
    (*count)++;
    if (!strcmp(lower, "l3")) g->stick_clicks |= 1u << 7;
    else if (!strcmp(lower, "r3")) g->stick_clicks |= 1u << 8;
    else {
      bool found = false;
      for (const GestureName &k : k_gesture_names)
        if (!strcmp(lower, k.name)) {
          g->pad_bits |= k.pad_bit;
          found = true;
        }
      if (!found) {
        fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag, name, key);
        // Parsing goes on after an unknown name, so one pass reports all of them.
        ok = false;
      }
    }
  }
  return ok;
}

void host_parse_gesture(PadGesture *g, const char *text, const char *default_text, const char *tag, const char *key) {
  *g = PadGesture{};
  if (!text || !text[0]) text = default_text;
  char lower[64];
  snprintf(lower, sizeof lower, "%s", text);
  for (char *c = lower; *c; c++) *c = (char)tolower((unsigned char)*c);
  // "none" in any letter case returns with enabled still false. That is distinct from an empty
  // setting, which takes the default.
  if (!strcmp(lower, "none")) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key);
    return;
  }
  int count = 0;
  // A text with an unknown name or fewer than two names is replaced by the default as a whole. The
  // result of the second parse is not checked, so the default text must itself be valid.
  if (!parse_gesture_text(g, text, tag, key, &count) || count < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag, text, default_text);
    parse_gesture_text(g, default_text, tag, key, &count);
  }
  g->enabled = true;
}

bool pad_gesture_held(const PadGesture *g, u32 pad_word, u32 raw_buttons) {
  // The enabled test matters: a disabled gesture has empty masks, which would match any state.
  // Further buttons held at the same time do not prevent a match.
  return g->enabled && (pad_word & g->pad_bits) == g->pad_bits && (raw_buttons & g->stick_clicks) == g->stick_clicks;
}

// [SECTION] the window hit test
int host_hit_test_at(int x, int y, int w, int h, bool fullscreen, bool ctrl) {
  enum { EDGE = 20 };
  // Fullscreen is tested before Ctrl, so a fullscreen window can be neither dragged nor resized.
  // In a window, Ctrl makes the whole area draggable, borders included.
  if (fullscreen) return SDL_LAYER_HITTEST_NORMAL;
  if (ctrl) return SDL_LAYER_HITTEST_DRAGGABLE;
  // Top and bottom are handled before the sides so that the corners win. At a width of 800, a
  // point with y 19 is the top edge up to x 779 and the top right corner from x 780.
  if (y < EDGE)
    return x < EDGE ? SDL_LAYER_HITTEST_RESIZE_TOPLEFT
           : x < w - EDGE ? SDL_LAYER_HITTEST_RESIZE_TOP
                          : SDL_LAYER_HITTEST_RESIZE_TOPRIGHT;
  if (y >= h - EDGE)
    return x < EDGE ? SDL_LAYER_HITTEST_RESIZE_BOTTOMLEFT
           : x < w - EDGE ? SDL_LAYER_HITTEST_RESIZE_BOTTOM
                          : SDL_LAYER_HITTEST_RESIZE_BOTTOMRIGHT;
  if (x < EDGE) return SDL_LAYER_HITTEST_RESIZE_LEFT;
  if (x >= w - EDGE) return SDL_LAYER_HITTEST_RESIZE_RIGHT;
  return SDL_LAYER_HITTEST_NORMAL;
}

int host_window_hit_test(SdlLayerWindow *win, int x, int y) {
  int w = 0, h = 0;
  sdl_layer_get_window_size(win, &w, &h);
  const bool fullscreen = (sdl_layer_get_window_flags(win) & SDL_LAYER_WINDOW_FULLSCREEN) != 0;
  return host_hit_test_at(x, y, w, h, fullscreen, (sdl_layer_get_mod_state() & SDL_LAYER_KMOD_CTRL) != 0);
}

// [SECTION] self-test pad
static void selftest_press(int button, bool down) {
  if (s_selftest) sdl_layer_virtual_set_button(s_selftest, button, down);
}

void selftest_pad_release_all(void) {
  for (int b = 0; b < 15; b++) selftest_press(b, false);
}

// Runs only when the variable is set; its value is the frame of the first gesture, in decimal or
// with a 0x prefix. The instance id noted here is how gamepad_open recognises the virtual pad and
// lets it in.
void selftest_pad_attach(void) {
  const char *v = host_getenv("OVERLAY_SELFTEST_PAD");
  if (!v) return;
  s_selftest_frame = (u32)strtoul(v, nullptr, 0);
  s_selftest_device = sdl_layer_attach_virtual_joystick(SDL_LAYER_VIRTUAL_GAMEPAD, 6, 15, "morvek self-test pad");
  s_selftest = s_selftest_device >= 0 ? sdl_layer_open_joystick(s_selftest_device) : nullptr;
  if (!s_selftest && s_selftest_device >= 0) sdl_layer_detach_virtual_joystick(s_selftest_device);
  s_selftest_instance = s_selftest ? sdl_layer_joystick_instance(s_selftest) : -1;
  // A failed attach counts as a failed test straight away, since the frame and pump steps do
  // nothing without a pad.
  s_selftest_failed = !s_selftest;
  fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", s_selftest ? "attached" : "FAILED to attach");
}

void selftest_pad_detach(void) {
  if (!s_selftest) return;
  sdl_layer_close_joystick(s_selftest);
  s_selftest = nullptr;
  // The index from the attach may have shifted as devices came and went, so the pad is looked up
  // by its instance id. Counting down keeps the indices still to be visited valid after a removal.
  for (int d = sdl_layer_num_joysticks() - 1; d >= 0; d--)
    if (sdl_layer_joystick_instance_for_index(d) == s_selftest_instance) sdl_layer_detach_virtual_joystick(d);
  s_selftest_instance = -1;
}

bool selftest_pad_failed(void) { return s_selftest_failed; }

// Runs the test's timetable. With a start of 100, Select+R is held from frame 100, Select+R3 from
// frame 160, and the verdict falls on frame 220.
void selftest_pad_frame(u32 frame) {
  // A frame number seen again is skipped, so a step is not carried out twice.
  if (!s_selftest || frame == s_selftest_last_frame) return;
  s_selftest_last_frame = frame;
  const u32 f = s_selftest_frame;
  if (frame == f) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    g_selftest_overlay = 1;
    selftest_press(4, true);
    selftest_press(10, true);
  } else if (frame == f + 60) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
    g_selftest_overlay = 2;
    selftest_press(4, true);
    selftest_press(8, true);
  } else if (frame == f + 120) {
    // Both the browser bit and the rewind bit must be set. If the browser was seen, the missing
    // one is rewind; otherwise the message names the browser.
    if ((s_selftest_seen & 6) != 6) {
      fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
              (s_selftest_seen & 2) ? "rewind" : "the save-state browser");
      s_selftest_failed = true;
    }
    fprintf(stderr, "[overlay_selftest_pad] %s\n",
            s_selftest_failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
  } else {
    // A pass that catches up runs several frames before the next event pump, so the
    // gesture stays held (up to 30 frames) until its overlay has been seen open.
    const u32 since = frame >= f + 60 ? frame - (f + 60) : frame - f;
    // With a start of 100 and no overlay seen, the buttons stay down through frame 129 and are
    // released at 130. Before the start the subtraction wraps around, and the frame > f test keeps
    // that value from counting.
    if (frame > f && since < 30 && !(s_selftest_seen & (1u << g_selftest_overlay))) return;
    selftest_pad_release_all();
  }
}

// Drives the open overlay by pump number: mark it seen, let go of the gesture, tap a direction
// button, then press button 0 to close it.
void selftest_pad_pump(int pump) {
  if (!s_selftest) return;
  switch (pump) {
  case 0: s_selftest_seen = (u8)(s_selftest_seen | 1u << g_selftest_overlay); break;
  case 2: selftest_pad_release_all(); break;
  case 6: selftest_press(g_selftest_overlay == 2 ? 13 : 12, true); break;
  case 9: selftest_press(g_selftest_overlay == 2 ? 13 : 12, false); break;
  // Not released in this function: selftest_pad_frame lets go of it on a later frame, when the
  // overlay's seen bit is already set.
  case 14: selftest_press(0, true); break;
  // Getting this far means that the overlay was still open well after button 0 went down at pump
  // 14.
  case 40:
    fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
            g_selftest_overlay == 2 ? "rewind" : "save-state browser");
    s_selftest_failed = true;
    break;
  default: break;
  }
}
