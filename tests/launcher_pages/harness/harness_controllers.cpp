// The page harness's controller part (see harness_controllers.h).
#include "harness_controllers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/input_bridge.h"
#include "launcher_lib/key_names.h"
#include "launcher_lib/pages/capture.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/panels.h"
#include "launcher_lib/settings_ops.h"
#include "platform/file_tree.h"
#include "platform/sdl_layer.h"

#include "harness_settings.h"

// ---- fakes ------------------------------------------------------------------------------

static int s_netplay_seat = -1;
// The fake's handle is the address of the seat variable, so it is never null. netplay_status
// ignores the handle it gets and reads the static directly.
static void *netplay_handle(void) { return &s_netplay_seat; }
static i32 netplay_status(void *, TolvNetplayStatus *out) {
  out->active = 1;
  out->local_seat = s_netplay_seat;
  return 1;
}
// The initializers are positional: the handle getter must stay first and the status call sixth,
// with null for the four callbacks between them.
static const TolvNetplay k_netplay = {netplay_handle, nullptr, nullptr, nullptr, nullptr, netplay_status};

static int camera_feature_count(void *) { return 2; }
// Feature 0 is enabled but is not a camera feature; feature 1 is both. Code that finds the right
// one has to test the camera flag, not just take the first enabled feature.
static int camera_feature_get(void *, int index, TolvModFeatureInfo *out) {
  if (index < 0 || index > 1) return 0;
  snprintf(out->feature_id, sizeof out->feature_id, "%s", index ? "voxel" : "other");
  out->enabled = 1;
  out->camera_feature = index == 1;
  return 1;
}
static TolvModProvider s_provider;

// Static because the label pointers point into this text and the context keeps a pointer to the
// label array after the setter returns.
static char s_assist_text[512];
static const char *s_assist_labels[8];

// One attached device with two handles: the joystick side is written to set raw state, the gamepad
// side is read back to see the mapped state. The instance goes into the pad entry, the slot and
// the capture events, which ties them to the same pad.
struct VirtualPad {
  int device;
  SdlLayerJoystick *joystick;
  SdlLayerGamepad *pad;
  i32 instance;
};
static VirtualPad s_vpads[2];
static int s_vpad_count;
// Set by the first virtual pad. Without one, the frame step pumps no SDL events and the shutdown
// leaves the gamepad subsystem alone.
static bool s_sdl_up;

// Pumps SDL until the gamepad reports the state (or a generous deadline).
static bool wait_button(SdlLayerGamepad *g, int b, bool down) {
  // The events are pumped at least once, even when the state already matches. The button is read
  // again after the loop because the loop also ends at the deadline, and only the state tells the
  // two apart.
  const u64 end = sdl_layer_get_ticks() + 20000;
  do sdl_layer_pump_events();
  while (sdl_layer_gamepad_button(g, b) != down && sdl_layer_get_ticks() < end);
  return sdl_layer_gamepad_button(g, b) == down;
}
// The match is exact, so the caller must pass the value as the gamepad reports it, not the raw
// one. For triggers the two differ.
static bool wait_axis(SdlLayerGamepad *g, int a, i16 seen) {
  const u64 end = sdl_layer_get_ticks() + 20000;
  do sdl_layer_pump_events();
  while (sdl_layer_gamepad_axis(g, a) != seen && sdl_layer_get_ticks() < end);
  return sdl_layer_gamepad_axis(g, a) == seen;
}

static bool add_virtual_pad(const char *name) {
  if (s_vpad_count >= 2 || g_tolv_pad_count >= TOLV_PAD_ENTRIES) return false;
  if (!s_sdl_up) {
    if (!sdl_layer_init(SDL_LAYER_INIT_GAMEPAD)) return false;
    s_sdl_up = true;
  }
  VirtualPad &v = s_vpads[s_vpad_count];
  // Six axes and fifteen buttons; the range checks in harness_controllers_command must stay in
  // step with these numbers.
  v.device = sdl_layer_attach_virtual_joystick(SDL_LAYER_VIRTUAL_GAMEPAD, 6, 15, name);
  if (v.device < 0) return false;
  v.joystick = sdl_layer_open_joystick(v.device);
  v.pad = sdl_layer_open_gamepad(v.device);
  if (!v.joystick || !v.pad) return false;
  v.instance = sdl_layer_gamepad_instance(v.pad);
  // A virtual joystick starts with every axis at 0, which is a half-pulled trigger.
  for (int t = 4; t < 6; t++) {
    // Axes 4 and 5 are the triggers. Raw -32768 is reported as 0, fully released, and the pad is
    // published only once both are seen there.
    sdl_layer_virtual_set_axis(v.joystick, t, -32768);
    if (!wait_axis(v.pad, t, 0)) return false;
  }
  s_vpad_count++;
  TolvPadEntry &e = g_tolv_pads[g_tolv_pad_count++];
  memset(&e, 0, sizeof e);
  e.instance_id = v.instance;
  snprintf(e.name, sizeof e.name, "%s", name);
  sdl_layer_gamepad_guid(v.pad, e.guid, (int)sizeof e.guid);
  // The first free slot takes the pad. When all are taken, the pad still has its entry but no
  // slot.
  for (TolvGamepadSlot &slot : g_tolv_gamepad_slots)
    if (!slot.pad) {
      slot = {v.instance, v.pad};
      break;
    }
  return true;
}

// "NAME,GUID,INSTANCE[,GYRO_RATE]" as a connected entry without a device.
static bool add_pad_entry(const char *value) {
  if (g_tolv_pad_count >= TOLV_PAD_ENTRIES) return false;
  char text[256];
  if (!harness_text(text, sizeof text, value)) return false;
  char *parts[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = 0;
  // Cuts the text in place: "Pad,abc,7,2.5" gives four parts, "Pad,abc,7" gives three and no gyro.
  // Text after a fourth comma is dropped.
  for (char *p = text; n < 4;) {
    parts[n++] = p;
    char *comma = strchr(p, ',');
    if (!comma) break;
    *comma = 0;
    p = comma + 1;
  }
  long instance = 0;
  if (n < 3 || !harness_number(parts[2], 0, 1 << 30, &instance)) return false;
  // Built in a local and copied to the table last, so a bad field leaves the table and its count
  // as they were.
  TolvPadEntry e;
  memset(&e, 0, sizeof e);
  if (!harness_text(e.name, sizeof e.name, parts[0]) || !harness_text(e.guid, sizeof e.guid, parts[1])) return false;
  e.instance_id = (i32)instance;
  if (n == 4) {
    char *end = nullptr;
    e.gyro_rate = strtof(parts[3], &end);
    // An empty rate needs its own test: strtof consumes nothing there and leaves end at the
    // terminator, which looks like a complete parse.
    if (!*parts[3] || *end) return false;
    e.has_gyro = 1;
  }
  g_tolv_pads[g_tolv_pad_count++] = e;
  return true;
}

static bool set_assist_labels(TolvContext *ctx, const char *value) {
  if (!harness_text(s_assist_text, sizeof s_assist_text, value)) return false;
  int n = 0;
  // Each comma becomes a terminator and the next label starts after it, so "A,,B" gives an empty
  // second label. Labels past the eighth are ignored.
  for (char *p = s_assist_text; p && n < 8;) {
    s_assist_labels[n++] = p;
    char *comma = strchr(p, ',');
    if (comma) *comma = 0;
    p = comma ? comma + 1 : nullptr;
  }
  ctx->assist_labels = s_assist_labels;
  return true;
}

// ---- inputs -----------------------------------------------------------------------------

int harness_controllers_set(TolvContext *ctx, const char *name, const char *value) {
  long v = 0;
  if (strcmp(name, "seat_tab") == 0) {
    if (!harness_number(value, -100, 100, &v)) return -1;
    g_tolv_seat_tab = (i32)v;
    return 1;
  }
  if (strcmp(name, "pad") == 0) return add_pad_entry(value) ? 1 : -1;
  if (strcmp(name, "virtual_pad") == 0) {
    if (add_virtual_pad(value)) return 1;
    fprintf(stderr, "launcher_pages_harness: no virtual gamepad: %s\n", sdl_layer_get_error());
    return -1;
  }
  if (strcmp(name, "netplay_seat") == 0) {
    if (!harness_number(value, -8, 7, &v)) return -1;
    s_netplay_seat = (int)v;
    ctx->netplay = &k_netplay;
    return 1;
  }
  if (strcmp(name, "camera_mod") == 0) {
    memset(&s_provider, 0, sizeof s_provider);
    s_provider.feature_count = camera_feature_count;
    s_provider.feature_get = camera_feature_get;
    // Values other than "1" take the provider away again.
    ctx->mod_provider = strcmp(value, "1") == 0 ? &s_provider : nullptr;
    return 1;
  }
  if (strcmp(name, "assist_labels") == 0) return set_assist_labels(ctx, value) ? 1 : -1;
  if (strcmp(name, "seat_pad") == 0) {
    // The seat takes the first virtual pad, as picking it in the source list does.
    if (!harness_number(value, 0, TOLV_SEATS - 1, &v) || s_vpad_count == 0) return -1;
    const TolvPadEntry &e = g_tolv_pads[0];
    tolv_set_input_source(ctx, (int)v, 2, e.instance_id, e.name, e.guid);
    return 1;
  }
  return 0;
}

// ---- frames and input -------------------------------------------------------------------

// The binding files the consoles' pages read from the working folder.
static const char *const k_binding_files[] = {"config.ini", "keybinds.ini", "input.ini",
                                              "input.cfg",  "settings.ini", "runtime_prefs.ini"};

// Copies of the working folder's binding files in dir: a regular file's bytes; a folder in
// the place of a file that exists but cannot be read, so that the library finds it
// unreadable there too; nothing for a missing one. False when a copy cannot be made.
static bool copy_binding_files(const char *dir) {
  for (const char *name : k_binding_files) {
    char to[4096];
    const int n = snprintf(to, sizeof to, "%s/%s", dir, name);
    // A cut-off path counts as a failure; otherwise the copy would land under a wrong name.
    if (n < 0 || (size_t)n >= sizeof to) return false;
    char *bytes = nullptr;
    i32 count = 0;
    const int read = tolv_file_read(name, &bytes, &count);
    if (read == TOLV_FILE_MISSING) continue;
    if (read == TOLV_FILE_ERROR) {
      if (mkdir(to, 0700) != 0) return false;
      continue;
    }
    FILE *f = fopen(to, "wb");
    const bool ok = f && fwrite(bytes, 1, (size_t)count, f) == (size_t)count;
    free(bytes);
    // The order matters: fclose runs even after a short write, so the file is always closed, and
    // its own failure counts because buffered bytes may only be written then. An empty source file
    // passes, with 0 of 0 bytes written.
    if (!f || fclose(f) != 0 || !ok) return false;
  }
  return true;
}

bool harness_controllers_ready(TolvContext *ctx) {
  // The library's first read of a console's binding file writes it when it is missing or
  // of another runtime's layout (its defaults). Drawing must not do that to the working
  // folder, the player's folder when the harness runs beside morvek: the first read is
  // made on copies in a scratch folder, the tables then stay loaded, and what the library
  // writes here afterwards is only what the script's captures change.
  const char *tmp = getenv("TMPDIR");
  char scratch[4096];
  const int n = snprintf(scratch, sizeof scratch, "%s/launcher_pages_harness.XXXXXX", tmp && *tmp ? tmp : "/tmp");
  // mkdtemp replaces the X's in scratch itself, so from here on the buffer holds the real folder
  // name.
  if (n < 0 || (size_t)n >= sizeof scratch || !mkdtemp(scratch)) {
    fprintf(stderr, "launcher_pages_harness: no scratch folder for the binding files: %s\n", strerror(errno));
    return false;
  }
  // A descriptor of the working folder, opened before leaving it, is the way back for fchdir
  // below.
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder is changed only after every copy succeeded, so the refresh never runs on a partial
  // set.
  bool ok = here >= 0 && copy_binding_files(scratch) && chdir(scratch) == 0;
  if (ok) {
    tolv_bindings_refresh_all(ctx);
    // The return must come before the scratch folder is removed, and before later relative file
    // names are used, which would otherwise resolve inside it.
    ok = fchdir(here) == 0;
  }
  if (here >= 0) close(here);
  if (!ok) fprintf(stderr, "launcher_pages_harness: cannot read the binding files through %s: %s\n", scratch, strerror(errno));
  // Reached on success and failure alike, and after the message, since the removal could change
  // errno.
  platform_remove_tree(scratch);
  return ok;
}

void harness_controllers_frame(TolvContext *ctx) {
  if (s_sdl_up) sdl_layer_pump_events();
  // Runs after the pump, so the capture sees this frame's pad state.
  tolv_capture_update(ctx);
}

void harness_controllers_key(TolvContext *ctx, const char *name) {
  i32 code = tolv_scancode_from_name(name);
  if (!code) code = sdl_layer_get_scancode_from_name(name);
  // A name that neither lookup knows is dropped silently; the script gets no error.
  if (code <= 0) return;
  TolvCaptureEvent e = {TOLV_CAPTURE_KEY, code, 0, 0};
  tolv_capture_feed(ctx, &e);
}

int harness_controllers_command(TolvContext *ctx, const char *cmd, const char *arg) {
  long a = 0, v = 0;
  if (strcmp(cmd, "mouse") == 0) {
    if (!harness_number(arg, 1, 5, &a)) return -1;
    TolvCaptureEvent e = {TOLV_CAPTURE_MOUSE, (i32)a, 0, 0};
    tolv_capture_feed(ctx, &e);
    return 1;
  }
  if (strcmp(cmd, "pad") != 0) return 0;
  if (!arg || s_vpad_count == 0) return -1;
  char what[16], state[16];
  int number = 0;
  // All three fields are required, as in "button 3 down". The width 15 leaves room for the
  // terminator in the 16-byte buffers.
  if (sscanf(arg, "%15s %d %15s", what, &number, state) != 3) return -1;
  VirtualPad &p = s_vpads[0];
  if (strcmp(what, "button") == 0) {
    const bool down = strcmp(state, "down") == 0;
    if (!down && strcmp(state, "up") != 0) return -1;
    if (number < 0 || number >= 15 || !sdl_layer_virtual_set_button(p.joystick, number, down)) return -1;
    // The event is fed only once the gamepad itself shows the press, so code that polls the pad
    // agrees with the event.
    if (!wait_button(p.pad, number, down)) return -1;
    // Only a press is fed. A release just changes the state that the gamepad reports.
    if (down) {
      TolvCaptureEvent e = {TOLV_CAPTURE_PAD_BUTTON, number, 0, p.instance};
      tolv_capture_feed(ctx, &e);
    }
    return 1;
  }
  if (strcmp(what, "axis") == 0) {
    if (number < 0 || number >= 6 || !harness_number(state, -32768, 32767, &v)) return -1;
    if (!sdl_layer_virtual_set_axis(p.joystick, number, (i16)v)) return -1;
    // A trigger maps the raw range onto 0..32767.
    const i16 seen = number >= 4 ? (i16)((v + 32768) / 2) : (i16)v;
    // For a trigger, raw 32767 is awaited as 32767, raw 0 as 16384 and raw -32768 as 0; sticks are
    // awaited unchanged.
    if (!wait_axis(p.pad, number, seen)) return -1;
    // The threshold is on the raw value, so a smaller move changes the pad's state without an
    // event. A stick at -20000 feeds direction -1; a trigger at -32768 passes this test but is
    // stopped below, because for a trigger that is the released end.
    if (v >= 16000 || v <= -16000) {
      TolvCaptureEvent e = {TOLV_CAPTURE_PAD_AXIS, number, v < 0 ? -1 : 1, p.instance};
      if (number < 4 || v > 0) tolv_capture_feed(ctx, &e);
    }
    return 1;
  }
  return -1;
}

void harness_controllers_done(void) {
  // The slots hold the gamepad pointers closed below, so they are cleared first.
  memset(g_tolv_gamepad_slots, 0, sizeof g_tolv_gamepad_slots);
  // Last added goes first, and for each pad both handles are closed before its device is detached.
  // The subsystem is shut down only after that.
  for (int i = s_vpad_count - 1; i >= 0; i--) {
    if (s_vpads[i].pad) sdl_layer_close_gamepad(s_vpads[i].pad);
    if (s_vpads[i].joystick) sdl_layer_close_joystick(s_vpads[i].joystick);
    sdl_layer_detach_virtual_joystick(s_vpads[i].device);
  }
  s_vpad_count = 0;
  if (s_sdl_up) sdl_layer_quit_subsystems(SDL_LAYER_INIT_GAMEPAD);
}
