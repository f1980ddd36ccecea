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
// From now on no message box is shown (each goes to standard error as above): for a run
// that ends by itself, where nobody is there to answer one and it would wait for ever.
void sdl_layer_forbid_message_boxes(void);

// [SECTION] start-up, errors, hints, time
enum {
  SDL_LAYER_INIT_VIDEO = 1 << 0,
  SDL_LAYER_INIT_AUDIO = 1 << 1,
  SDL_LAYER_INIT_GAMEPAD = 1 << 2,
};
bool sdl_layer_init(u32 flags);            /* SDL_LAYER_INIT_* bits; false with sdl_layer_get_error */
void sdl_layer_quit_subsystems(u32 flags); /* the same bits */
const char *sdl_layer_get_error(void);     /* never null */
void sdl_layer_set_error(const char *text); /* what sdl_layer_get_error says next */
bool sdl_layer_set_hint(const char *name, const char *value);
const char *sdl_layer_current_video_driver(void); /* null when none */
const char *sdl_layer_current_audio_driver(void); /* null when none */
// Whether the video driver SDL runs now shows its windows to someone. Where SDL finds no
// desktop (none was there, or it went away since it was last looked for) it falls back
// to its offscreen or dummy driver, whose windows nobody sees: those do not count, unless
// SDL_VIDEODRIVER (set, not empty) asked for a driver, which is then the caller's choice.
// driver (given a size) gets the driver's name, "(none)" while video is not up.
bool sdl_layer_video_seen(char *driver, size_t size);
// SDL versions in SDL3's one-number form, major x 1,000,000 + minor x 1,000 + patch: the
// headers this layer was built with and the library linked now. Both work before SDL is
// initialised.
i32 sdl_layer_compiled_version(void);
i32 sdl_layer_linked_version(void);
u64 sdl_layer_get_ticks(void);                    /* milliseconds since SDL started */
void sdl_layer_delay(u32 ms);
// The executable's folder with a trailing slash (SDL's base path), kept after the first
// call; null when SDL has none or it does not fit 4,096 bytes.
const char *sdl_layer_get_base_path(void);

// [SECTION] windows
struct SdlLayerWindow; /* an SDL window */
enum {
  SDL_LAYER_WINDOW_FULLSCREEN = 1 << 0,
  SDL_LAYER_WINDOW_OPENGL = 1 << 1,
  SDL_LAYER_WINDOW_HIDDEN = 1 << 2,
  SDL_LAYER_WINDOW_MINIMIZED = 1 << 3,
  SDL_LAYER_WINDOW_MAXIMIZED = 1 << 4,
  SDL_LAYER_WINDOW_RESIZABLE = 1 << 5,
};
struct SdlLayerRect {
  i32 x, y, w, h;
};
// The title (UTF-8) reaches the window manager as UTF-8 (X11: _NET_WM_NAME, with WM_NAME
// in Latin-1); creating a renderer or an OpenGL context through this layer keeps it so.
SdlLayerWindow *sdl_layer_create_window(const char *title, int w, int h, u32 flags);
// The same for a window made with SDL directly (the launcher's): after the window and its
// OpenGL context exist.
void sdl_layer_publish_window_title(SdlLayerWindow *win);
void sdl_layer_destroy_window(SdlLayerWindow *win);
u32 sdl_layer_get_window_flags(SdlLayerWindow *win);
bool sdl_layer_get_window_size(SdlLayerWindow *win, int *w, int *h);
void sdl_layer_set_window_size(SdlLayerWindow *win, int w, int h);
void sdl_layer_set_window_position(SdlLayerWindow *win, int x, int y);
void sdl_layer_show_window(SdlLayerWindow *win); /* shown and raised */
void sdl_layer_hide_window(SdlLayerWindow *win);
void sdl_layer_center_window(SdlLayerWindow *win); /* on its display */
// Border sizes around the client area; false when the window system cannot tell.
bool sdl_layer_get_window_borders(SdlLayerWindow *win, int *top, int *left, int *bottom, int *right);
// The usable area (without task bars) of the window's display; false when unknown.
bool sdl_layer_get_window_usable_bounds(SdlLayerWindow *win, SdlLayerRect *r);
// The same for the primary display, where a new window opens; false when unknown.
bool sdl_layer_get_primary_usable_bounds(SdlLayerRect *r);
// Refresh rate in Hz of the display that holds the window; 0 when unknown.
f64 sdl_layer_get_window_refresh_hz(SdlLayerWindow *win);
void sdl_layer_get_global_mouse(int *x, int *y);
void sdl_layer_pump_events(void);
void sdl_layer_set_window_bordered(SdlLayerWindow *win, bool bordered);
// Desktop fullscreen (on) or windowed (off); false when SDL refuses.
bool sdl_layer_set_window_fullscreen(SdlLayerWindow *win, bool on);
void sdl_layer_show_cursor(bool shown);
// The primary display's desktop mode: its size in pixels and its refresh rate in Hz (0
// when the mode gives none); false when the mode cannot be read.
bool sdl_layer_get_desktop_mode(int *w, int *h, f64 *refresh_hz);
// The largest width and the largest height among all displays' desktop modes, in pixels;
// false when no display's mode can be read.
bool sdl_layer_get_largest_display(int *w, int *h);
// System mouse cursors: made once, set while the pointer is over the application's
// windows, destroyed by whoever made them (a cursor set then destroyed gives SDL's default).
struct SdlLayerCursor;
enum { SDL_LAYER_CURSOR_ARROW = 0, SDL_LAYER_CURSOR_HAND = 1 };
SdlLayerCursor *sdl_layer_create_system_cursor(int kind); /* null with sdl_layer_get_error */
void sdl_layer_set_cursor(SdlLayerCursor *cursor);        /* null is ignored */
void sdl_layer_destroy_cursor(SdlLayerCursor *cursor);
// Window hit test results, in SDL's order.
enum SdlLayerHitTest {
  SDL_LAYER_HITTEST_NORMAL = 0,
  SDL_LAYER_HITTEST_DRAGGABLE,
  SDL_LAYER_HITTEST_RESIZE_TOPLEFT,
  SDL_LAYER_HITTEST_RESIZE_TOP,
  SDL_LAYER_HITTEST_RESIZE_TOPRIGHT,
  SDL_LAYER_HITTEST_RESIZE_RIGHT,
  SDL_LAYER_HITTEST_RESIZE_BOTTOMRIGHT,
  SDL_LAYER_HITTEST_RESIZE_BOTTOM,
  SDL_LAYER_HITTEST_RESIZE_BOTTOMLEFT,
  SDL_LAYER_HITTEST_RESIZE_LEFT,
};
typedef int (*SdlLayerHitTestFn)(SdlLayerWindow *win, int x, int y); /* an SdlLayerHitTest */
bool sdl_layer_set_window_hit_test(SdlLayerWindow *win, SdlLayerHitTestFn fn);

// [SECTION] game controllers and joysticks
// Devices are SDL2 device indices 0..sdl_layer_num_joysticks()-1; an opened controller
// is known by its instance id. Gamepads are joysticks SDL maps to the standard layout.
struct SdlLayerGamepad;
struct SdlLayerJoystick;
int sdl_layer_num_joysticks(void);
bool sdl_layer_is_gamepad(int device);
const char *sdl_layer_joystick_name_for_index(int device); /* null when unnamed */
i32 sdl_layer_joystick_instance_for_index(int device);    /* -1 when unknown */
int sdl_layer_joystick_player_index_for_index(int device); /* -1 when none */
SdlLayerGamepad *sdl_layer_open_gamepad(int device);       /* null with sdl_layer_get_error */
void sdl_layer_close_gamepad(SdlLayerGamepad *g);
i32 sdl_layer_gamepad_instance(SdlLayerGamepad *g);
const char *sdl_layer_gamepad_name(SdlLayerGamepad *g); /* null when unnamed */
SdlLayerJoystick *sdl_layer_open_joystick(int device);  /* null with sdl_layer_get_error */
void sdl_layer_close_joystick(SdlLayerJoystick *j);
i32 sdl_layer_joystick_instance(SdlLayerJoystick *j);
const char *sdl_layer_joystick_name(SdlLayerJoystick *j);
// A virtual joystick (type 1 gamepad, 0 unknown) with these axes and buttons; its device
// index, or -1. Detach by the index it has now.
enum { SDL_LAYER_VIRTUAL_UNKNOWN = 0, SDL_LAYER_VIRTUAL_GAMEPAD = 1 };
int sdl_layer_attach_virtual_joystick(int type, int axes, int buttons, const char *name);
bool sdl_layer_detach_virtual_joystick(int device);
bool sdl_layer_virtual_set_button(SdlLayerJoystick *j, int button, bool down);
bool sdl_layer_virtual_set_axis(SdlLayerJoystick *j, int axis, i16 value);
// Whether some part of the program holds the controller of this instance open.
bool sdl_layer_joystick_is_open(i32 instance);
// Gamepad state and names in SDL3's numbering: buttons 0-25 (0 south, 1 east, 2 west,
// 3 north, 4 back, 5 guide, 6 start, 7 left stick, 8 right stick, 9 left shoulder, 10 right
// shoulder, 11-14 d-pad up, down, left, right, 15 misc, 16-19 the paddles, 20 touchpad;
// 21-25 SDL2 does not have: always released, no name), axes 0-5 (left x, left y, right x,
// right y, left trigger, right trigger). State is what SDL saw at the last event pump.
enum { SDL_LAYER_GAMEPAD_BUTTONS = 26, SDL_LAYER_GAMEPAD_AXES = 6 };
bool sdl_layer_gamepad_button(SdlLayerGamepad *g, int button); /* false for null or out of range */
i16 sdl_layer_gamepad_axis(SdlLayerGamepad *g, int axis);      /* 0 for null or out of range */
// SDL's short names ("a", "dpup", "leftx", "righttrigger"); null when SDL has none.
const char *sdl_layer_gamepad_button_name(int button);
const char *sdl_layer_gamepad_axis_name(int axis);
// The GUID of a gamepad, or of a device index before it is opened, as SDL's 32-digit
// hexadecimal text, cut to fit out; "" for a null gamepad or an unknown device.
void sdl_layer_gamepad_guid(SdlLayerGamepad *g, char *out, int out_size);
void sdl_layer_joystick_guid_for_index(int device, char *out, int out_size);

// [SECTION] events
enum SdlLayerEventType {
  SDL_LAYER_EVENT_OTHER = 0, /* anything the host does not handle itself */
  SDL_LAYER_EVENT_QUIT,
  SDL_LAYER_EVENT_KEY_DOWN,
  SDL_LAYER_EVENT_KEY_UP,
  SDL_LAYER_EVENT_MOUSE_BUTTON_DOWN,
  SDL_LAYER_EVENT_MOUSE_WHEEL,
  // Controllers: the added events carry a device index, the others an instance id (in
  // `which`); axis and button numbers are SDL's gamepad numbers. A gamepad also arrives
  // as a joystick.
  SDL_LAYER_EVENT_JOYSTICK_AXIS,
  SDL_LAYER_EVENT_JOYSTICK_BUTTON_DOWN,
  SDL_LAYER_EVENT_JOYSTICK_BUTTON_UP,
  SDL_LAYER_EVENT_JOYSTICK_ADDED,
  SDL_LAYER_EVENT_JOYSTICK_REMOVED,
  SDL_LAYER_EVENT_GAMEPAD_AXIS,
  SDL_LAYER_EVENT_GAMEPAD_BUTTON_DOWN,
  SDL_LAYER_EVENT_GAMEPAD_BUTTON_UP,
  SDL_LAYER_EVENT_GAMEPAD_ADDED,
  SDL_LAYER_EVENT_GAMEPAD_REMOVED,
};
enum { SDL_LAYER_BUTTON_LEFT = 1 };
struct SdlLayerEvent {
  u32 type;     /* SdlLayerEventType */
  u32 key;      /* key events: the keycode */
  i32 scancode; /* key events: the physical key (the keyboard state's index) */
  u16 mods;     /* key events: the modifiers held (SDL_LAYER_KMOD_*) */
  u8 repeat;    /* key events: an auto-repeat */
  u8 button;    /* mouse button: 1 left */
  u8 clicks;    /* mouse button: 2 for a double click */
  i32 wheel_y;  /* mouse wheel: positive away from the user */
  i32 which;    /* controllers: device index (added) or instance id (the rest) */
  u8 index;     /* controllers: axis or button number */
  i16 value;    /* controller axes: the position */
};
// The next pending event; false when none is pending.
bool sdl_layer_poll_event(SdlLayerEvent *e);
// Drops pending quit events (a window manager's early close request).
void sdl_layer_drop_quit_events(void);
// Queues a quit event, as closing the window does.
bool sdl_layer_push_quit_event(void);
// Gathers what the window system and the signals have pending (SDL turns SIGINT and
// SIGTERM into a quit event) and tells whether a quit event waits; it stays queued for
// the next sdl_layer_poll_event.
bool sdl_layer_quit_pending(void);
// Queues a key press (down) or release with its keycode, scancode and modifiers, as the
// keyboard does (the keyboard state is not changed: only the event is queued).
bool sdl_layer_push_key_event(bool down, u32 keycode, i32 scancode, u16 mods);
// SDL is told that main has prepared the process (before sdl_layer_init).
void sdl_layer_set_main_ready(void);
// Quits every SDL subsystem.
void sdl_layer_quit(void);

// [SECTION] 2D renderer and streaming textures
struct SdlLayerRenderer;
struct SdlLayerTexture;
int sdl_layer_num_render_drivers(void);
const char *sdl_layer_render_driver_name(int index); /* "" when none */
// Renderer for the window: the named driver ("software" ...), or SDL's own choice, which
// honours the SDL_RENDER_DRIVER hint, when name is null.
SdlLayerRenderer *sdl_layer_create_renderer(SdlLayerWindow *win, const char *name);
void sdl_layer_destroy_renderer(SdlLayerRenderer *r);
const char *sdl_layer_renderer_name(SdlLayerRenderer *r); /* null when unknown */
// Vsync 0 off, 1 on, -1 adaptive; false when refused.
bool sdl_layer_set_render_vsync(SdlLayerRenderer *r, int mode);
// The vsync in force (0 or 1); false when the query fails.
bool sdl_layer_get_render_vsync(SdlLayerRenderer *r, int *mode);
bool sdl_layer_get_render_output_size(SdlLayerRenderer *r, int *w, int *h);
void sdl_layer_set_render_draw_color(SdlLayerRenderer *r, u8 red, u8 green, u8 blue, u8 alpha);
bool sdl_layer_render_clear(SdlLayerRenderer *r);
// The whole output in the draw colour, blended over what is drawn by its alpha.
bool sdl_layer_render_fill_blended(SdlLayerRenderer *r);
bool sdl_layer_render_texture(SdlLayerRenderer *r, SdlLayerTexture *t, const SdlLayerRect *src, const SdlLayerRect *dst);
void sdl_layer_render_present(SdlLayerRenderer *r);
// Reads the rendered picture (before present) as 0x00RRGGBB words; false on failure.
bool sdl_layer_render_read_pixels(SdlLayerRenderer *r, const SdlLayerRect *area, u32 *pixels, int pitch);
// A streaming texture of 32-bit 0xAARRGGBB pixels.
SdlLayerTexture *sdl_layer_create_streaming_texture(SdlLayerRenderer *r, int w, int h);
void sdl_layer_destroy_texture(SdlLayerTexture *t);
bool sdl_layer_get_texture_size(SdlLayerTexture *t, int *w, int *h);
void sdl_layer_set_texture_blend_none(SdlLayerTexture *t);
void sdl_layer_set_texture_linear(SdlLayerTexture *t, bool linear); /* else nearest */
bool sdl_layer_lock_texture(SdlLayerTexture *t, const SdlLayerRect *area, void **pixels, int *pitch);
void sdl_layer_unlock_texture(SdlLayerTexture *t);

// [SECTION] OpenGL contexts
// An OpenGL context on a window made with SDL_LAYER_WINDOW_OPENGL. The attributes are
// requested before the window is created; the context is current on the thread that
// made it. GL functions are looked up by name (null when the driver has none).
struct SdlLayerGlContext;
// Asks for a core-profile context of this version; false when SDL refuses an attribute.
bool sdl_layer_gl_request_core(int major, int minor);
SdlLayerGlContext *sdl_layer_gl_create_context(SdlLayerWindow *win); /* null with sdl_layer_get_error */
void sdl_layer_gl_delete_context(SdlLayerGlContext *ctx);
bool sdl_layer_gl_make_current(SdlLayerWindow *win, SdlLayerGlContext *ctx);
// Swap interval 0 immediate, 1 synchronised, -1 adaptive; false when refused.
bool sdl_layer_gl_set_swap_interval(int interval);
void sdl_layer_gl_swap_window(SdlLayerWindow *win);
void *sdl_layer_gl_get_proc_address(const char *name);
// The window's drawable size in pixels; 0 x 0 without a window.
void sdl_layer_gl_get_drawable_size(SdlLayerWindow *win, int *w, int *h);

// [SECTION] audio device streams
// An audio stream bound to the default playback device, signed 16-bit little-endian.
// The device asks for data through the callback on its own thread: the callback puts up
// to the bytes asked for with sdl_layer_put_audio_stream_data; what it leaves out plays
// as silence. On SDL2 the device's own lock is held while the callback runs, so whoever
// the callback may wait for must never pause or destroy the stream.
struct SdlLayerAudioStream;
typedef void (*SdlLayerAudioCallback)(void *user, SdlLayerAudioStream *stream, int additional_bytes,
                                      int total_bytes);
int sdl_layer_num_audio_outputs(void);
const char *sdl_layer_audio_output_name(int index); /* "" when none */
// Opens the device paused; the granted rate goes to *rate_out. Null on failure.
SdlLayerAudioStream *sdl_layer_open_audio_device_stream(int rate, int channels, int samples,
                                                        SdlLayerAudioCallback cb, void *user, int *rate_out);
void sdl_layer_destroy_audio_stream(SdlLayerAudioStream *s);
u32 sdl_layer_audio_stream_device(SdlLayerAudioStream *s);
bool sdl_layer_put_audio_stream_data(SdlLayerAudioStream *s, const void *data, int bytes);
void sdl_layer_clear_audio_stream(SdlLayerAudioStream *s);
void sdl_layer_pause_audio_stream_device(SdlLayerAudioStream *s);
void sdl_layer_resume_audio_stream_device(SdlLayerAudioStream *s);
// dst = src mixed at volume 0..128 (signed 16-bit little-endian), added to what dst holds.
void sdl_layer_mix_audio_s16(u8 *dst, const u8 *src, u32 bytes, int volume);
