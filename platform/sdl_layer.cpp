// The SDL layer on SDL2: SDL2's key names and keymaps already follow the numbering SDL3
// uses (USB HID scancodes, scancode-derived keycodes with bit 30, the same modifier
// bits), so the calls mostly forward; the static_asserts pin what that relies on.
#include "platform/sdl_layer.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/window_title.h"

// The two headers name these constants separately, so both sides are cast to int for the
// comparison. Scancodes, keycodes and modifier bits cross the layer by plain casts, and a
// differing value would report the wrong key at run time; here it stops the build instead.
static_assert((int)SDL_NUM_SCANCODES == (int)SDL_LAYER_NUM_SCANCODES, "scancode range");
static_assert(SDLK_SCANCODE_MASK == SDL_LAYER_K_SCANCODE_MASK, "scancode-derived keycode bit");
static_assert((int)KMOD_LSHIFT == (int)SDL_LAYER_KMOD_LSHIFT && (int)KMOD_RSHIFT == (int)SDL_LAYER_KMOD_RSHIFT,
              "shift bits");
static_assert((int)KMOD_LCTRL == (int)SDL_LAYER_KMOD_LCTRL && (int)KMOD_RCTRL == (int)SDL_LAYER_KMOD_RCTRL,
              "ctrl bits");
static_assert((int)KMOD_LALT == (int)SDL_LAYER_KMOD_LALT && (int)KMOD_RALT == (int)SDL_LAYER_KMOD_RALT, "alt bits");
// Message box flags are handed to SDL as they come, unlike the init and window flags, which are
// translated bit by bit and so need no matching values.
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

// Returns 0, SDL's unknown scancode, for a null, empty or unrecognised name, so a caller has one
// value to test for.
i32 sdl_layer_get_scancode_from_name(const char *name) {
  if (!name || !name[0]) return 0;
  return (i32)SDL_GetScancodeFromName(name);
}

// The range is checked before the cast to the enum, and the result is never null: a scancode out
// of range or without a name gives an empty string.
const char *sdl_layer_get_scancode_name(i32 scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
  return n ? n : "";
}

u32 sdl_layer_get_key_from_name(const char *name) {
  if (!name || !name[0]) return 0;
  return (u32)SDL_GetKeyFromName(name);
}

// The text belongs to SDL and holds only until the next call, so a caller that needs two key names
// at once must copy the first.
const char *sdl_layer_get_key_name(u32 key) {
  if (key == 0) return "";
  const char *n = SDL_GetKeyName((SDL_Keycode)key);
  return n ? n : "";
}

// Hands out SDL's own live array, which changes as events are pumped and must not be freed. It is
// returned only if it covers the whole scancode range, so an index from 0 to SDL_NUM_SCANCODES - 1
// needs no further length check; otherwise the result is null.
const u8 *sdl_layer_get_keyboard_state(void) {
  int n = 0;
  const Uint8 *s = SDL_GetKeyboardState(&n);
  return n >= SDL_NUM_SCANCODES ? (const u8 *)s : nullptr;
}

u16 sdl_layer_get_mod_state(void) { return (u16)SDL_GetModState(); }

// Goes from false to true and is not reset here: once boxes are forbidden, messages go to standard
// error for the rest of the run.
static bool s_boxes_forbidden; /* owner: this file */

void sdl_layer_forbid_message_boxes(void) { s_boxes_forbidden = true; }

// Returns 1 only when a box was really shown. The tests run left to right, so SDL, whose box
// blocks until it is dismissed, is not called when boxes are forbidden or no desktop is present.
// In those cases, and when SDL fails, the text goes to standard error and the result is 0.
int sdl_layer_show_simple_message_box(u32 flags, const char *title, const char *message) {
  if (!title) title = "";
  if (!message) message = "";
  if (!s_boxes_forbidden && platform_desktop_present() && SDL_ShowSimpleMessageBox(flags, title, message, nullptr) == 0)
    return 1;
  fprintf(stderr, "%s: %s\n", title, message);
  return 0;
}

// [SECTION] start-up, errors, hints, time
static Uint32 sdl_init_bits(u32 flags) {
  // Each layer flag is mapped on its own, so the two sets of values may differ; a flag without a
  // mapping here is dropped silently.
  Uint32 bits = 0;
  if (flags & SDL_LAYER_INIT_VIDEO) bits |= SDL_INIT_VIDEO;
  if (flags & SDL_LAYER_INIT_AUDIO) bits |= SDL_INIT_AUDIO;
  // SDL brings up its joystick subsystem along with game controllers, so the joystick calls below
  // work after this flag too.
  if (flags & SDL_LAYER_INIT_GAMEPAD) bits |= SDL_INIT_GAMECONTROLLER;
  return bits;
}

// SDL counts the starts of each subsystem, so a successful call is to be paired with one
// sdl_layer_quit_subsystems call with the same flags.
bool sdl_layer_init(u32 flags) { return SDL_InitSubSystem(sdl_init_bits(flags)) == 0; }
void sdl_layer_quit_subsystems(u32 flags) { SDL_QuitSubSystem(sdl_init_bits(flags)); }

const char *sdl_layer_get_error(void) {
  const char *e = SDL_GetError();
  return e ? e : "";
}

// The text goes through "%s" so that a percent sign in it is not taken for a conversion.
void sdl_layer_set_error(const char *text) { SDL_SetError("%s", text ? text : ""); }

bool sdl_layer_set_hint(const char *name, const char *value) { return SDL_SetHint(name, value) == SDL_TRUE; }
const char *sdl_layer_current_video_driver(void) { return SDL_GetCurrentVideoDriver(); }
const char *sdl_layer_current_audio_driver(void) { return SDL_GetCurrentAudioDriver(); }
// Says whether the running video driver counts as one whose output is seen. The driver name, or
// "(none)", is copied out first, so the caller has it even when the result is false.
bool sdl_layer_video_seen(char *driver, size_t size) {
  const char *d = SDL_GetCurrentVideoDriver();
  if (driver && size) snprintf(driver, size, "%s", d ? d : "(none)");
  if (!d) return false;
  const char *asked = platform_getenv("SDL_VIDEODRIVER");
  // The offscreen and dummy drivers count only when SDL_VIDEODRIVER is set and not empty: dummy
  // chosen by SDL itself gives false, dummy with the variable set gives true. The variable's value
  // is not compared with the driver in use.
  return (asked && asked[0]) || (strcmp(d, "offscreen") != 0 && strcmp(d, "dummy") != 0);
}
// Packs the version as major * 1000000 + minor * 1000 + patch, so 2.3.4 becomes 2003004 and plain
// integer comparison orders versions.
i32 sdl_layer_compiled_version(void) { return SDL_MAJOR_VERSION * 1000000 + SDL_MINOR_VERSION * 1000 + SDL_PATCHLEVEL; }
// Asks the library loaded at run time, which may differ from the headers that
// sdl_layer_compiled_version reports.
i32 sdl_layer_linked_version(void) {
  SDL_version v;
  SDL_GetVersion(&v);
  return v.major * 1000000 + v.minor * 1000 + v.patch;
}
// Milliseconds in 64 bits, so the count does not wrap after about 49 days as a 32-bit one would.
u64 sdl_layer_get_ticks(void) { return SDL_GetTicks64(); }
void sdl_layer_delay(u32 ms) { SDL_Delay(ms); }

const char *sdl_layer_get_base_path(void) {
  static char path[4096]; /* owner: this function; filled once */
  static int state;       /* 0 not asked yet, 1 filled, 2 none */
  if (state == 0) {
    // Set to "none" before asking, so that a failure, an empty path or one of 4096 bytes or more
    // is remembered and SDL is not asked again; only a complete copy changes it to 1.
    state = 2;
    char *p = SDL_GetBasePath();
    if (p) {
      size_t n = strlen(p);
      if (n > 0 && n < sizeof path) {
        memcpy(path, p, n + 1);
        state = 1;
      }
      // SDL allocates the string for the caller, so it is released whether or not it fitted; the
      // static copy is what outlives this call.
      SDL_free(p);
    }
  }
  return state == 1 ? path : nullptr;
}

// [SECTION] windows
SdlLayerWindow *sdl_layer_create_window(const char *title, int w, int h, u32 flags) {
  Uint32 f = 0;
  // Fullscreen means a borderless window at the desktop's size, so the display mode is not
  // changed.
  if (flags & SDL_LAYER_WINDOW_FULLSCREEN) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (flags & SDL_LAYER_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
  if (flags & SDL_LAYER_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
  if (flags & SDL_LAYER_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
  /* Made hidden and shown once its caption is published in UTF-8, so nothing on the
     desktop sees SDL's raw caption on a mapped window. */
  SDL_Window *win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, f | SDL_WINDOW_HIDDEN);
  window_title_publish(win);
  // A caller that asked for a hidden window gets it still hidden and has to show it itself.
  if (win && !(flags & SDL_LAYER_WINDOW_HIDDEN)) SDL_ShowWindow(win);
  return (SdlLayerWindow *)win;
}

void sdl_layer_publish_window_title(SdlLayerWindow *win) { window_title_publish((SDL_Window *)win); }

void sdl_layer_destroy_window(SdlLayerWindow *win) {
  if (win) SDL_DestroyWindow((SDL_Window *)win);
}

u32 sdl_layer_get_window_flags(SdlLayerWindow *win) {
  if (!win) return 0;
  Uint32 f = SDL_GetWindowFlags((SDL_Window *)win);
  u32 out = 0;
  // SDL's desktop fullscreen value contains this bit, so both kinds of fullscreen are reported,
  // including the kind that sdl_layer_create_window asks for.
  if (f & SDL_WINDOW_FULLSCREEN) out |= SDL_LAYER_WINDOW_FULLSCREEN;
  if (f & SDL_WINDOW_OPENGL) out |= SDL_LAYER_WINDOW_OPENGL;
  if (f & SDL_WINDOW_HIDDEN) out |= SDL_LAYER_WINDOW_HIDDEN;
  if (f & SDL_WINDOW_MINIMIZED) out |= SDL_LAYER_WINDOW_MINIMIZED;
  if (f & SDL_WINDOW_MAXIMIZED) out |= SDL_LAYER_WINDOW_MAXIMIZED;
  if (f & SDL_WINDOW_RESIZABLE) out |= SDL_LAYER_WINDOW_RESIZABLE;
  return out;
}

// The outputs are written even on failure, as 0 for a null window, and either pointer may be null.
// True means that both sides are positive, so the caller can divide by them.
bool sdl_layer_get_window_size(SdlLayerWindow *win, int *w, int *h) {
  int a = 0, b = 0;
  if (win) SDL_GetWindowSize((SDL_Window *)win, &a, &b);
  if (w) *w = a;
  if (h) *h = b;
  return win && a > 0 && b > 0;
}

void sdl_layer_set_window_size(SdlLayerWindow *win, int w, int h) {
  if (win) SDL_SetWindowSize((SDL_Window *)win, w, h);
}

void sdl_layer_set_window_position(SdlLayerWindow *win, int x, int y) {
  if (win) SDL_SetWindowPosition((SDL_Window *)win, x, y);
}

// Showing alone may leave the window behind others, so it is also raised, which asks for input
// focus as well.
void sdl_layer_show_window(SdlLayerWindow *win) {
  if (!win) return;
  SDL_ShowWindow((SDL_Window *)win);
  SDL_RaiseWindow((SDL_Window *)win);
}

void sdl_layer_hide_window(SdlLayerWindow *win) {
  if (win) SDL_HideWindow((SDL_Window *)win);
}

// Centres on the display the window is on now, not always the primary one: the display index is
// encoded into the position value. If SDL cannot tell the display, display 0 is used.
void sdl_layer_center_window(SdlLayerWindow *win) {
  if (!win) return;
  int d = SDL_GetWindowDisplayIndex((SDL_Window *)win);
  if (d < 0) d = 0;
  SDL_SetWindowPosition((SDL_Window *)win, SDL_WINDOWPOS_CENTERED_DISPLAY(d), SDL_WINDOWPOS_CENTERED_DISPLAY(d));
}

bool sdl_layer_get_window_borders(SdlLayerWindow *win, int *top, int *left, int *bottom, int *right) {
  return win && SDL_GetWindowBordersSize((SDL_Window *)win, top, left, bottom, right) == 0;
}

// Shared by the two bounds queries below. A negative index, which SDL returns when it cannot place
// a window, and an empty area both count as failure, and r is written only on success. The origin
// need not be 0,0, since displays share one desktop coordinate space.
static bool display_usable_bounds(int d, SdlLayerRect *r) {
  SDL_Rect b;
  if (d < 0 || SDL_GetDisplayUsableBounds(d, &b) != 0 || b.w <= 0 || b.h <= 0) return false;
  *r = SdlLayerRect{b.x, b.y, b.w, b.h};
  return true;
}

bool sdl_layer_get_window_usable_bounds(SdlLayerWindow *win, SdlLayerRect *r) {
  return win && display_usable_bounds(SDL_GetWindowDisplayIndex((SDL_Window *)win), r);
}

bool sdl_layer_get_primary_usable_bounds(SdlLayerRect *r) { return display_usable_bounds(0, r); }

// Returns 0 when the rate is unknown, which covers a null window, a failed query and a mode that
// gives no rate, so test it before dividing. SDL2 holds the rate as a whole number, so fractions
// of a hertz are lost.
f64 sdl_layer_get_window_refresh_hz(SdlLayerWindow *win) {
  if (!win) return 0;
  int d = SDL_GetWindowDisplayIndex((SDL_Window *)win);
  SDL_DisplayMode mode;
  if (d < 0 || SDL_GetCurrentDisplayMode(d, &mode) != 0) return 0;
  return mode.refresh_rate > 0 ? (f64)mode.refresh_rate : 0;
}

void sdl_layer_get_global_mouse(int *x, int *y) { SDL_GetGlobalMouseState(x, y); }
void sdl_layer_pump_events(void) { SDL_PumpEvents(); }

void sdl_layer_set_window_bordered(SdlLayerWindow *win, bool bordered) {
  if (win) SDL_SetWindowBordered((SDL_Window *)win, bordered ? SDL_TRUE : SDL_FALSE);
}

bool sdl_layer_set_window_fullscreen(SdlLayerWindow *win, bool on) {
  // A flag value of 0 is SDL's request to return to windowed mode.
  return win && SDL_SetWindowFullscreen((SDL_Window *)win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void sdl_layer_show_cursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// Describes display 0, the primary one. The outputs are left untouched on failure, any of the
// three pointers may be null, and a rate of 0 means unknown.
bool sdl_layer_get_desktop_mode(int *w, int *h, f64 *refresh_hz) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (w) *w = mode.w;
  if (h) *h = mode.h;
  if (refresh_hz) *refresh_hz = mode.refresh_rate > 0 ? (f64)mode.refresh_rate : 0;
  return true;
}

// Width and height are maximised separately, so the result is a box that holds each display that
// could be queried: 2560x1440 beside 1080x1920 gives 2560x1920. Displays whose mode cannot be read
// are skipped, and w and h must not be null.
bool sdl_layer_get_largest_display(int *w, int *h) {
  int best_w = 0, best_h = 0;
  const int n = SDL_GetNumVideoDisplays();
  for (int d = 0; d < n; d++) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(d, &mode) != 0) continue;
    if (mode.w > best_w) best_w = mode.w;
    if (mode.h > best_h) best_h = mode.h;
  }
  if (best_w <= 0 || best_h <= 0) return false;
  *w = best_w;
  *h = best_h;
  return true;
}

SdlLayerCursor *sdl_layer_create_system_cursor(int kind) {
  return (SdlLayerCursor *)SDL_CreateSystemCursor(kind == SDL_LAYER_CURSOR_HAND ? SDL_SYSTEM_CURSOR_HAND
                                                                                : SDL_SYSTEM_CURSOR_ARROW);
}

void sdl_layer_set_cursor(SdlLayerCursor *cursor) {
  if (cursor) SDL_SetCursor((SDL_Cursor *)cursor);
}

void sdl_layer_destroy_cursor(SdlLayerCursor *cursor) {
  if (cursor) SDL_FreeCursor((SDL_Cursor *)cursor);
}

// hit_test_trampoline casts the callback's answer straight to SDL's enum. The check pins the two
// plain results and the first and last of the resize results, which run in sequence.
static_assert((int)SDL_HITTEST_NORMAL == (int)SDL_LAYER_HITTEST_NORMAL &&
                  (int)SDL_HITTEST_DRAGGABLE == (int)SDL_LAYER_HITTEST_DRAGGABLE &&
                  (int)SDL_HITTEST_RESIZE_TOPLEFT == (int)SDL_LAYER_HITTEST_RESIZE_TOPLEFT &&
                  (int)SDL_HITTEST_RESIZE_LEFT == (int)SDL_LAYER_HITTEST_RESIZE_LEFT,
              "hit test order");

// SDL passes back the data pointer given at registration. Here that pointer is the layer callback
// itself, so no table of windows and callbacks is needed.
static SDL_HitTestResult hit_test_trampoline(SDL_Window *win, const SDL_Point *pt, void *data) {
  SdlLayerHitTestFn fn = (SdlLayerHitTestFn)data;
  return (SDL_HitTestResult)fn((SdlLayerWindow *)win, pt->x, pt->y);
}

// A null fn removes the hit test; the trampoline is then not registered, so it does not run with a
// null callback.
bool sdl_layer_set_window_hit_test(SdlLayerWindow *win, SdlLayerHitTestFn fn) {
  if (!win) return false;
  return SDL_SetWindowHitTest((SDL_Window *)win, fn ? hit_test_trampoline : nullptr, (void *)fn) == 0;
}

// [SECTION] game controllers and joysticks
static_assert((int)SDL_CONTROLLER_BUTTON_MAX == 21 && (int)SDL_CONTROLLER_BUTTON_DPAD_RIGHT == 14 &&
                  (int)SDL_CONTROLLER_AXIS_TRIGGERLEFT == 4 && (int)SDL_CONTROLLER_AXIS_TRIGGERRIGHT == 5,
              "gamepad numbering shared with the host's button and axis rules");

// SDL reports an error as a negative number; it becomes 0 here, so that a loop over devices simply
// does not run.
int sdl_layer_num_joysticks(void) {
  const int n = SDL_NumJoysticks();
  return n > 0 ? n : 0;
}
bool sdl_layer_is_gamepad(int device) { return SDL_IsGameController(device) == SDL_TRUE; }
const char *sdl_layer_joystick_name_for_index(int device) { return SDL_JoystickNameForIndex(device); }
// Turns a device index into an instance id. Indices run from 0 to the joystick count less one and
// may shift as devices come and go, while the instance id stays with a device for as long as it is
// connected, so it is the one to store.
i32 sdl_layer_joystick_instance_for_index(int device) { return SDL_JoystickGetDeviceInstanceID(device); }
int sdl_layer_joystick_player_index_for_index(int device) { return SDL_JoystickGetDevicePlayerIndex(device); }
// SDL counts opens of the same controller, so each successful open needs its own close.
SdlLayerGamepad *sdl_layer_open_gamepad(int device) { return (SdlLayerGamepad *)SDL_GameControllerOpen(device); }
void sdl_layer_close_gamepad(SdlLayerGamepad *g) {
  if (g) SDL_GameControllerClose((SDL_GameController *)g);
}
// Instance ids are not negative, so -1 marks a null gamepad.
i32 sdl_layer_gamepad_instance(SdlLayerGamepad *g) {
  return g ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick((SDL_GameController *)g)) : -1;
}
const char *sdl_layer_gamepad_name(SdlLayerGamepad *g) {
  return g ? SDL_GameControllerName((SDL_GameController *)g) : nullptr;
}
SdlLayerJoystick *sdl_layer_open_joystick(int device) { return (SdlLayerJoystick *)SDL_JoystickOpen(device); }
void sdl_layer_close_joystick(SdlLayerJoystick *j) {
  if (j) SDL_JoystickClose((SDL_Joystick *)j);
}
i32 sdl_layer_joystick_instance(SdlLayerJoystick *j) { return j ? SDL_JoystickInstanceID((SDL_Joystick *)j) : -1; }
const char *sdl_layer_joystick_name(SdlLayerJoystick *j) { return j ? SDL_JoystickName((SDL_Joystick *)j) : nullptr; }

// Returns the new device's index, or -1 on failure. The caller then opens that index to get the
// handle the virtual_set calls need. Zeroing the descriptor first leaves its optional callbacks
// unset.
int sdl_layer_attach_virtual_joystick(int type, int axes, int buttons, const char *name) {
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = (Uint16)(type == SDL_LAYER_VIRTUAL_GAMEPAD ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN);
  d.naxes = (Uint16)axes;
  d.nbuttons = (Uint16)buttons;
  d.name = name;
  return SDL_JoystickAttachVirtualEx(&d);
}
bool sdl_layer_detach_virtual_joystick(int device) { return SDL_JoystickDetachVirtual(device) == 0; }
// The new state is held until SDL next updates its joysticks, which pumping events does, so
// reading it back at once may still give the old value.
bool sdl_layer_virtual_set_button(SdlLayerJoystick *j, int button, bool down) {
  return j && SDL_JoystickSetVirtualButton((SDL_Joystick *)j, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}
// SDL searches only opened joysticks, so a device that is connected but not open gives false.
bool sdl_layer_joystick_is_open(i32 instance) { return SDL_JoystickFromInstanceID(instance) != nullptr; }

bool sdl_layer_virtual_set_axis(SdlLayerJoystick *j, int axis, i16 value) {
  return j && SDL_JoystickSetVirtualAxis((SDL_Joystick *)j, axis, value) == 0;
}

// SDL2's gamepad buttons are SDL3's 0-20 under other names; SDL3's 21-25 (more paddles
// and misc buttons) have no SDL2 counterpart.
static_assert((int)SDL_CONTROLLER_BUTTON_A == 0 && (int)SDL_CONTROLLER_BUTTON_START == 6 &&
                  (int)SDL_CONTROLLER_BUTTON_LEFTSHOULDER == 9 && (int)SDL_CONTROLLER_BUTTON_DPAD_UP == 11 &&
                  (int)SDL_CONTROLLER_BUTTON_MISC1 == 15 && (int)SDL_CONTROLLER_BUTTON_PADDLE1 == 16 &&
                  (int)SDL_CONTROLLER_BUTTON_TOUCHPAD == 20 && (int)SDL_CONTROLLER_AXIS_MAX == SDL_LAYER_GAMEPAD_AXES,
              "SDL3's gamepad numbering");

// Keeps numbers outside SDL2's range out of the enum casts. The range ends at 20, so SDL3's button
// 21 reads as not pressed and has no name.
static bool sdl2_button(int button) { return button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX; }
static bool sdl2_axis(int axis) { return axis >= 0 && axis < SDL_CONTROLLER_AXIS_MAX; }

bool sdl_layer_gamepad_button(SdlLayerGamepad *g, int button) {
  if (!g || !sdl2_button(button)) return false;
  return SDL_GameControllerGetButton((SDL_GameController *)g, (SDL_GameControllerButton)button) != 0;
}
// An axis that cannot be read gives 0, the same as a centred stick or a released trigger.
i16 sdl_layer_gamepad_axis(SdlLayerGamepad *g, int axis) {
  if (!g || !sdl2_axis(axis)) return 0;
  return (i16)SDL_GameControllerGetAxis((SDL_GameController *)g, (SDL_GameControllerAxis)axis);
}
const char *sdl_layer_gamepad_button_name(int button) {
  return sdl2_button(button) ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button) : nullptr;
}
const char *sdl_layer_gamepad_axis_name(int axis) {
  return sdl2_axis(axis) ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis) : nullptr;
}

// SDL writes the 32 digits and a NUL into a buffer of 33; the caller's may be smaller.
static void guid_text(SDL_JoystickGUID guid, char *out, int out_size) {
  if (!out || out_size <= 0) return;
  char text[33];
  SDL_JoystickGetGUIDString(guid, text, (int)sizeof text);
  // Cuts the text to the caller's buffer and still terminates it: an out_size of 9 keeps the first
  // 8 digits.
  snprintf(out, (size_t)out_size, "%s", text);
}
void sdl_layer_gamepad_guid(SdlLayerGamepad *g, char *out, int out_size) {
  // Emptied first, so that a null gamepad or one without a joystick leaves a valid empty string
  // instead of old contents.
  if (out && out_size > 0) out[0] = 0;
  SDL_Joystick *j = g ? SDL_GameControllerGetJoystick((SDL_GameController *)g) : nullptr;
  if (j) guid_text(SDL_JoystickGetGUID(j), out, out_size);
}
void sdl_layer_joystick_guid_for_index(int device, char *out, int out_size) {
  if (out && out_size > 0) out[0] = 0;
  // The index is checked against the current device count, as a device may have gone since the
  // caller obtained it; out then stays empty.
  if (device < 0 || device >= SDL_NumJoysticks()) return;
  guid_text(SDL_JoystickGetDeviceGUID(device), out, out_size);
}

// [SECTION] events
bool sdl_layer_poll_event(SdlLayerEvent *e) {
  SDL_Event ev;
  // False means only that the queue is empty. Events the layer does not translate still return
  // true, so a caller should drain until false and ignore SDL_LAYER_EVENT_OTHER.
  if (!SDL_PollEvent(&ev)) return false;
  *e = SdlLayerEvent{};
  switch (ev.type) {
  case SDL_QUIT: e->type = SDL_LAYER_EVENT_QUIT; break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    e->type = ev.type == SDL_KEYDOWN ? SDL_LAYER_EVENT_KEY_DOWN : SDL_LAYER_EVENT_KEY_UP;
    e->key = (u32)ev.key.keysym.sym;
    e->scancode = (i32)ev.key.keysym.scancode;
    e->mods = (u16)ev.key.keysym.mod;
    e->repeat = ev.key.repeat ? 1 : 0;
    break;
  // Only presses are translated; a mouse button release arrives as SDL_LAYER_EVENT_OTHER.
  case SDL_MOUSEBUTTONDOWN:
    e->type = SDL_LAYER_EVENT_MOUSE_BUTTON_DOWN;
    e->button = ev.button.button;
    e->clicks = ev.button.clicks;
    break;
  case SDL_MOUSEWHEEL:
    e->type = SDL_LAYER_EVENT_MOUSE_WHEEL;
    // With flipped scrolling SDL delivers the opposite sign, so it is turned back: a flipped -1
    // becomes 1, and a positive value keeps one meaning whatever the desktop setting.
    e->wheel_y = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
    break;
  case SDL_JOYAXISMOTION:
    e->type = SDL_LAYER_EVENT_JOYSTICK_AXIS;
    e->which = ev.jaxis.which;
    e->index = ev.jaxis.axis;
    e->value = ev.jaxis.value;
    break;
  case SDL_JOYBUTTONDOWN:
  case SDL_JOYBUTTONUP:
    e->type = ev.type == SDL_JOYBUTTONDOWN ? SDL_LAYER_EVENT_JOYSTICK_BUTTON_DOWN : SDL_LAYER_EVENT_JOYSTICK_BUTTON_UP;
    e->which = ev.jbutton.which;
    e->index = ev.jbutton.button;
    break;
  case SDL_JOYDEVICEADDED:
  case SDL_JOYDEVICEREMOVED:
    e->type = ev.type == SDL_JOYDEVICEADDED ? SDL_LAYER_EVENT_JOYSTICK_ADDED : SDL_LAYER_EVENT_JOYSTICK_REMOVED;
    // The meaning of which depends on the event: for an added joystick it is a device index, ready
    // for sdl_layer_open_joystick, and for a removed one it is the instance id, since the index is
    // already gone.
    e->which = ev.jdevice.which;
    break;
  // An open gamepad is also a joystick to SDL, so one movement can arrive both as this event and
  // as a joystick axis event.
  case SDL_CONTROLLERAXISMOTION:
    e->type = SDL_LAYER_EVENT_GAMEPAD_AXIS;
    e->which = ev.caxis.which;
    e->index = ev.caxis.axis;
    e->value = ev.caxis.value;
    break;
  case SDL_CONTROLLERBUTTONDOWN:
  case SDL_CONTROLLERBUTTONUP:
    e->type =
        ev.type == SDL_CONTROLLERBUTTONDOWN ? SDL_LAYER_EVENT_GAMEPAD_BUTTON_DOWN : SDL_LAYER_EVENT_GAMEPAD_BUTTON_UP;
    e->which = ev.cbutton.which;
    e->index = ev.cbutton.button;
    break;
  case SDL_CONTROLLERDEVICEADDED:
  case SDL_CONTROLLERDEVICEREMOVED:
    e->type = ev.type == SDL_CONTROLLERDEVICEADDED ? SDL_LAYER_EVENT_GAMEPAD_ADDED : SDL_LAYER_EVENT_GAMEPAD_REMOVED;
    // As with joysticks, this is a device index when a gamepad is added and an instance id when it
    // is removed.
    e->which = ev.cdevice.which;
    break;
  default: e->type = SDL_LAYER_EVENT_OTHER; break;
  }
  return true;
}

void sdl_layer_drop_quit_events(void) {
  // Pumping first moves requests still waiting in the operating system into SDL's queue; without
  // it they would turn up after the flush.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_QUIT);
}

// Only looks: the quit event stays queued and sdl_layer_poll_event will still deliver it.
bool sdl_layer_quit_pending(void) {
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

bool sdl_layer_push_quit_event(void) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  // SDL returns 1 when the event is queued, 0 when a filter discards it and a negative number on
  // error, so only 1 counts as success.
  return SDL_PushEvent(&e) == 1;
}

// Queues a key event that sdl_layer_poll_event returns with the same key, scancode and modifiers
// and with repeat 0. It does not alter SDL's keyboard array or modifier state, so code that reads
// those sees no change.
bool sdl_layer_push_key_event(bool down, u32 keycode, i32 scancode, u16 mods) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = (SDL_Keycode)keycode;
  e.key.keysym.scancode = (SDL_Scancode)scancode;
  e.key.keysym.mod = mods;
  return SDL_PushEvent(&e) == 1;
}

// Tells SDL that the program supplies its own main; it has to come before SDL is initialised.
void sdl_layer_set_main_ready(void) { SDL_SetMainReady(); }
// Shuts down all subsystems whatever their start counts, so handles from this layer must not be
// used afterwards.
void sdl_layer_quit(void) { SDL_Quit(); }

// [SECTION] 2D renderer and streaming textures
int sdl_layer_num_render_drivers(void) { return SDL_GetNumRenderDrivers(); }

const char *sdl_layer_render_driver_name(int index) {
  SDL_RendererInfo info;
  if (SDL_GetRenderDriverInfo(index, &info) != 0 || !info.name) return "";
  // The name points to the driver's own string, not into the local info, so it outlives this call.
  return info.name;
}

SdlLayerRenderer *sdl_layer_create_renderer(SdlLayerWindow *win, const char *name) {
  // An index of -1 lets SDL pick the first driver that suits, which is what a null name asks for.
  int index = -1;
  if (name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++)
      if (SDL_strcmp(sdl_layer_render_driver_name(i), name) == 0) index = i;
    if (index < 0) {
      // Sets the error here because SDL itself has not failed; sdl_layer_get_error then explains
      // the null result.
      SDL_SetError("render driver %s is not available", name);
      return nullptr;
    }
  }
  SDL_Renderer *r = SDL_CreateRenderer((SDL_Window *)win, index, 0);
  // A renderer that needs another kind of window makes SDL recreate the X window, with
  // SDL's own title properties.
  if (r) window_title_publish((SDL_Window *)win);
  return (SdlLayerRenderer *)r;
}

void sdl_layer_destroy_renderer(SdlLayerRenderer *r) {
  if (r) SDL_DestroyRenderer((SDL_Renderer *)r);
}

const char *sdl_layer_renderer_name(SdlLayerRenderer *r) {
  SDL_RendererInfo info;
  if (!r || SDL_GetRendererInfo((SDL_Renderer *)r, &info) != 0) return nullptr;
  return info.name;
}

bool sdl_layer_set_render_vsync(SdlLayerRenderer *r, int mode) {
  if (!r || mode < 0 || mode > 1) return false; /* SDL2 has no adaptive vsync */
  return SDL_RenderSetVSync((SDL_Renderer *)r, mode) == 0;
}

// Reads the state from the renderer's flags instead of remembering the last request. mode is
// written only on success.
bool sdl_layer_get_render_vsync(SdlLayerRenderer *r, int *mode) {
  SDL_RendererInfo info;
  if (!r || SDL_GetRendererInfo((SDL_Renderer *)r, &info) != 0) return false;
  *mode = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
  return true;
}

// Gives the size in pixels, which can exceed the window size on a high-density display. Both
// outputs are written in either case, as 0 on failure, so neither pointer may be null.
bool sdl_layer_get_render_output_size(SdlLayerRenderer *r, int *w, int *h) {
  int a = 0, b = 0;
  bool ok = r && SDL_GetRendererOutputSize((SDL_Renderer *)r, &a, &b) == 0;
  *w = ok ? a : 0;
  *h = ok ? b : 0;
  return ok;
}

void sdl_layer_set_render_draw_color(SdlLayerRenderer *r, u8 red, u8 green, u8 blue, u8 alpha) {
  if (r) SDL_SetRenderDrawColor((SDL_Renderer *)r, red, green, blue, alpha);
}

// Covers the whole target with the current draw colour, weighted by its alpha, so
// sdl_layer_set_render_draw_color comes first. The blend mode remains set on the renderer
// afterwards.
bool sdl_layer_render_fill_blended(SdlLayerRenderer *r) {
  if (!r) return false;
  SDL_SetRenderDrawBlendMode((SDL_Renderer *)r, SDL_BLENDMODE_BLEND);
  return SDL_RenderFillRect((SDL_Renderer *)r, nullptr) == 0;
}

bool sdl_layer_render_clear(SdlLayerRenderer *r) { return r && SDL_RenderClear((SDL_Renderer *)r) == 0; }

// src is in texture pixels and dst in target coordinates, and a difference in size scales the
// image. Both rectangles are read without a test, so null cannot stand for the whole area here.
bool sdl_layer_render_texture(SdlLayerRenderer *r, SdlLayerTexture *t, const SdlLayerRect *src,
                              const SdlLayerRect *dst) {
  if (!r || !t) return false;
  SDL_Rect s = {src->x, src->y, src->w, src->h};
  SDL_FRect d = {(float)dst->x, (float)dst->y, (float)dst->w, (float)dst->h};
  return SDL_RenderCopyF((SDL_Renderer *)r, (SDL_Texture *)t, &s, &d) == 0;
}

void sdl_layer_render_present(SdlLayerRenderer *r) {
  if (r) SDL_RenderPresent((SDL_Renderer *)r);
}

// Read before sdl_layer_render_present, since the back buffer's contents are not defined after it.
// pixels must hold area->h rows of pitch bytes, with pitch at least area->w * 4.
bool sdl_layer_render_read_pixels(SdlLayerRenderer *r, const SdlLayerRect *area, u32 *pixels, int pitch) {
  if (!r) return false;
  SDL_Rect a = {area->x, area->y, area->w, area->h};
  if (SDL_RenderReadPixels((SDL_Renderer *)r, &a, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) != 0) return false;
  for (int y = 0; y < area->h; y++) {
    // pitch counts bytes, so the row address is worked out on a byte pointer before it becomes a
    // pixel pointer.
    u32 *row = (u32 *)((u8 *)pixels + (size_t)y * pitch);
    // Clears the alpha byte so that equal colours compare equal whatever alpha the renderer
    // returned: 0xFF102030 becomes 0x00102030.
    for (int x = 0; x < area->w; x++) row[x] &= 0x00FFFFFFu;
  }
  return true;
}

// Streaming access is what allows sdl_layer_lock_texture later. Pixels are 32-bit values with
// alpha in the top byte, then red, green and blue.
SdlLayerTexture *sdl_layer_create_streaming_texture(SdlLayerRenderer *r, int w, int h) {
  if (!r) return nullptr;
  return (SdlLayerTexture *)SDL_CreateTexture((SDL_Renderer *)r, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, w, h);
}

void sdl_layer_destroy_texture(SdlLayerTexture *t) {
  if (t) SDL_DestroyTexture((SDL_Texture *)t);
}

bool sdl_layer_get_texture_size(SdlLayerTexture *t, int *w, int *h) {
  return t && SDL_QueryTexture((SDL_Texture *)t, nullptr, nullptr, w, h) == 0;
}

// Without blending the alpha byte is ignored, so pixels written as 0x00RRGGBB still draw opaque.
void sdl_layer_set_texture_blend_none(SdlLayerTexture *t) {
  if (t) SDL_SetTextureBlendMode((SDL_Texture *)t, SDL_BLENDMODE_NONE);
}

void sdl_layer_set_texture_linear(SdlLayerTexture *t, bool linear) {
  if (t) SDL_SetTextureScaleMode((SDL_Texture *)t, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// On success pixels points at the top left of area, not of the texture, and rows lie pitch bytes
// apart. The memory is for writing only: its old contents are not the texture's, so fill the whole
// area before unlocking.
bool sdl_layer_lock_texture(SdlLayerTexture *t, const SdlLayerRect *area, void **pixels, int *pitch) {
  if (!t) return false;
  SDL_Rect a = {area->x, area->y, area->w, area->h};
  return SDL_LockTexture((SDL_Texture *)t, &a, pixels, pitch) == 0;
}

void sdl_layer_unlock_texture(SdlLayerTexture *t) {
  if (t) SDL_UnlockTexture((SDL_Texture *)t);
}

// [SECTION] OpenGL contexts
bool sdl_layer_gl_request_core(int major, int minor) {
  // These attributes apply to what is created later, so call this before creating the window and
  // context. The chain stops at the first failure, and attributes set before that stay set.
  return SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor) == 0;
}

SdlLayerGlContext *sdl_layer_gl_create_context(SdlLayerWindow *win) {
  if (!win) {
    SDL_SetError("no window for the OpenGL context");
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext((SDL_Window *)win);
  if (ctx) window_title_publish((SDL_Window *)win);
  return (SdlLayerGlContext *)ctx;
}

void sdl_layer_gl_delete_context(SdlLayerGlContext *ctx) {
  if (ctx) SDL_GL_DeleteContext((SDL_GLContext)ctx);
}

// A null ctx releases the context that is current on this thread.
bool sdl_layer_gl_make_current(SdlLayerWindow *win, SdlLayerGlContext *ctx) {
  return SDL_GL_MakeCurrent((SDL_Window *)win, (SDL_GLContext)ctx) == 0;
}

// Acts on the current context, so make one current first. 0 swaps at once, 1 waits for the
// display's refresh and -1 asks for adaptive sync, which a driver may refuse.
bool sdl_layer_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void sdl_layer_gl_swap_window(SdlLayerWindow *win) {
  if (win) SDL_GL_SwapWindow((SDL_Window *)win);
}

void *sdl_layer_gl_get_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

// Gives the size in pixels, the one to use for the GL viewport; it can differ from
// sdl_layer_get_window_size on a high-density display. A null window gives 0 by 0.
void sdl_layer_gl_get_drawable_size(SdlLayerWindow *win, int *w, int *h) {
  int a = 0, b = 0;
  if (win) SDL_GL_GetDrawableSize((SDL_Window *)win, &a, &b);
  if (w) *w = a;
  if (h) *h = b;
}

// [SECTION] audio device streams
// SDL2 has no device-bound stream: the device's callback hands out its buffer, the
// layer's callback puts into it, and what it does not fill stays silent. Nothing is
// buffered between the two, so a clear has nothing to drop.
struct SdlLayerAudioStream {
  SDL_AudioDeviceID dev;
  // Runs on SDL's audio thread, so whatever it shares with other threads through user needs its
  // own protection.
  SdlLayerAudioCallback cb;
  void *user;
  Uint8 *buf; /* the device buffer while the callback runs, else null */
  // Both count bytes of the current device buffer, with filled running from 0 to len as data is
  // put in.
  int len, filled;
};

static void SDLCALL sdl_audio_trampoline(void *user, Uint8 *stream, int len) {
  SdlLayerAudioStream *s = (SdlLayerAudioStream *)user;
  // Setting buf opens the period in which sdl_layer_put_audio_stream_data accepts data; it ends
  // when buf returns to null below.
  s->buf = stream;
  s->len = len;
  s->filled = 0;
  // Both byte counts are len, because nothing is queued from earlier: the amount still needed is
  // the whole buffer.
  s->cb(s->user, s, len, len);
  // SDL does not clear the buffer beforehand, so the unfilled tail would play as noise. With len
  // 4096 and 3000 bytes put, the last 1096 are zeroed, and zero is silence for signed samples.
  if (s->filled < len) SDL_memset(stream + s->filled, 0, (size_t)(len - s->filled));
  s->buf = nullptr;
}

// SDL may return -1 when it cannot list the devices, and that is passed on. The argument 0 selects
// playback instead of recording.
int sdl_layer_num_audio_outputs(void) { return SDL_GetNumAudioDevices(0); }

const char *sdl_layer_audio_output_name(int index) {
  const char *n = SDL_GetAudioDeviceName(index, 0);
  return n ? n : "";
}

// Opens the default output for signed 16-bit samples. The device starts paused, so cb does not run
// until sdl_layer_resume_audio_stream_device is called. samples counts frames per buffer: 1024
// with 2 channels means callbacks of 1024 * 2 * 2 = 4096 bytes.
SdlLayerAudioStream *sdl_layer_open_audio_device_stream(int rate, int channels, int samples,
                                                        SdlLayerAudioCallback cb, void *user, int *rate_out) {
  SdlLayerAudioStream *s = (SdlLayerAudioStream *)SDL_calloc(1, sizeof *s);
  if (!s) {
    SDL_OutOfMemory();
    return nullptr;
  }
  // Filled in before the device is opened, since the trampoline reads both from the audio thread.
  s->cb = cb;
  s->user = user;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = (Uint8)channels;
  want.samples = (Uint16)samples;
  want.callback = sdl_audio_trampoline;
  want.userdata = s;
  // No changes allowed: SDL converts to what the device takes, so the stream's format is
  // the one asked for, as an SDL3 stream's input side would be.
  s->dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (s->dev == 0) {
    SDL_free(s);
    return nullptr;
  }
  if (rate_out) *rate_out = have.freq;
  return s;
}

// The device is closed first, which waits for a running callback to end; freeing before that would
// leave the trampoline with a dead pointer. For the same reason, do not call this from within the
// callback.
void sdl_layer_destroy_audio_stream(SdlLayerAudioStream *s) {
  if (!s) return;
  SDL_CloseAudioDevice(s->dev);
  SDL_free(s);
}

u32 sdl_layer_audio_stream_device(SdlLayerAudioStream *s) { return s ? (u32)s->dev : 0; }

// Works only inside the stream's callback and returns false elsewhere, as buf is null then. Data
// beyond the buffer is not kept: with len 4096, filled 4000 and bytes 200, 96 bytes are copied and
// the result is false.
bool sdl_layer_put_audio_stream_data(SdlLayerAudioStream *s, const void *data, int bytes) {
  if (!s || !s->buf || bytes < 0) return false;
  int n = bytes < s->len - s->filled ? bytes : s->len - s->filled;
  SDL_memcpy(s->buf + s->filled, data, (size_t)n);
  s->filled += n;
  return n == bytes;
}

void sdl_layer_clear_audio_stream(SdlLayerAudioStream *s) { (void)s; }

// SDL counts no nested pauses, so a single resume undoes any number of these calls.
void sdl_layer_pause_audio_stream_device(SdlLayerAudioStream *s) {
  if (s) SDL_PauseAudioDevice(s->dev, 1);
}

void sdl_layer_resume_audio_stream_device(SdlLayerAudioStream *s) {
  if (s) SDL_PauseAudioDevice(s->dev, 0);
}

// Adds src into dst and clamps sums that leave the 16-bit range. bytes is a length in bytes, not
// samples, and volume runs from 0 to 128, where 128 leaves src at full level.
void sdl_layer_mix_audio_s16(u8 *dst, const u8 *src, u32 bytes, int volume) {
  SDL_MixAudioFormat(dst, src, AUDIO_S16LSB, bytes, volume);
}
