// Nintendo 64 bindings file: the defaults of both devices, the line reader, the whole-file
// writer, the device reset and the labels of bindings.
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/n64_input_internal.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "platform/sdl_layer.h"

// Keeps one process-wide table of bindings, indexed by device, console input and slot, in step
// with a text file. Getting, setting or resetting a binding first goes through load, which lays
// the file's lines over the built-in defaults and then sets the loaded flag. A set or reset
// changes the table and then writes all of it out, so the table must hold the file's content
// before it is changed. The reader and the writer share the same name arrays, where a name's
// position is its table index. The labels use neither the table nor the file.
static const char *const k_devices[TOLV_N64_DEVICES] = {"kb", "pad"};
// The order is shared with the rows of k_defaults and with the input numbers callers pass, so a
// name moved here must move there too.
static const char *const k_inputs[TOLV_N64_INPUTS] = {
    "A",    "B",         "Z",          "START",    "DPAD_UP",    "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",    "C_UP",      "C_DOWN",     "C_LEFT",   "C_RIGHT",    "STICK_UP",   "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
// Field names by type (1..7).
static const char *const k_fields[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

#define N64_NONE {TOLV_N64_NONE, -1}
#define N64_KEY(c) {TOLV_N64_KEY, c}
#define N64_BUTTON(c) {TOLV_N64_BUTTON, c}
#define N64_AXIS_POS(c) {TOLV_N64_AXIS_POS, c}
#define N64_AXIS_NEG(c) {TOLV_N64_AXIS_NEG, c}

// Keyboard: X Z, Left Shift or Space, Return or Keypad Enter, the arrows, Q E, I K J L for
// the C buttons, W S A D for the stick. Controller: south, east, the triggers, start, the
// d-pad, the shoulders, the right stick for the C buttons, the left stick.
static const TolvN64Binding k_defaults[TOLV_N64_DEVICES][TOLV_N64_INPUTS][TOLV_N64_SLOTS] = {
    {
        {N64_KEY(27), N64_NONE},      {N64_KEY(29), N64_NONE},      {N64_KEY(225), N64_KEY(44)},
        {N64_KEY(40), N64_KEY(88)},   {N64_KEY(82), N64_NONE},      {N64_KEY(81), N64_NONE},
        {N64_KEY(80), N64_NONE},      {N64_KEY(79), N64_NONE},      {N64_KEY(20), N64_NONE},
        {N64_KEY(8), N64_NONE},       {N64_KEY(12), N64_NONE},      {N64_KEY(14), N64_NONE},
        {N64_KEY(13), N64_NONE},      {N64_KEY(15), N64_NONE},      {N64_KEY(26), N64_NONE},
        {N64_KEY(22), N64_NONE},      {N64_KEY(4), N64_NONE},       {N64_KEY(7), N64_NONE},
    },
    {
        {N64_BUTTON(0), N64_NONE},    {N64_BUTTON(1), N64_NONE},    {N64_AXIS_POS(4), N64_AXIS_POS(5)},
        {N64_BUTTON(6), N64_NONE},    {N64_BUTTON(11), N64_NONE},   {N64_BUTTON(12), N64_NONE},
        {N64_BUTTON(13), N64_NONE},   {N64_BUTTON(14), N64_NONE},   {N64_BUTTON(9), N64_NONE},
        {N64_BUTTON(10), N64_NONE},   {N64_AXIS_NEG(3), N64_NONE},  {N64_AXIS_POS(3), N64_NONE},
        {N64_AXIS_NEG(2), N64_NONE},  {N64_AXIS_POS(2), N64_NONE},  {N64_AXIS_NEG(1), N64_NONE},
        {N64_AXIS_POS(1), N64_NONE},  {N64_AXIS_NEG(0), N64_NONE},  {N64_AXIS_POS(0), N64_NONE},
    },
};

/* owner: this file */
TolvN64Input g_tolv_n64_input;

static const char *file_path(const char *path) { return path && *path ? path : "input.cfg"; }

// Clearing loaded makes the next get, set or reset read the file again.
void tolv_n64_input_reset_table(void) {
  memcpy(g_tolv_n64_input.bindings, k_defaults, sizeof k_defaults);
  g_tolv_n64_input.loaded = 0;
}

// [SECTION] Reading

static i32 index_of(const char *const *names, i32 count, const char *text, size_t length) {
  // The length is compared first, so the text needs no terminator and "C" does not match "C_UP".
  // Letter case counts.
  for (i32 i = 0; i < count; i++)
    if (strlen(names[i]) == length && memcmp(names[i], text, length) == 0) return i;
  return -1;
}

// A field "<name>:<number>" or "none"; 0 when it is neither.
static int parse_field(const char *value, TolvN64Binding *out) {
  if (strcmp(value, "none") == 0) {
    *out = {TOLV_N64_NONE, -1};
    return 1;
  }
  const char *colon = strchr(value, ':');
  if (!colon) return 0;
  i32 type = index_of(k_fields, 8, value, (size_t)(colon - value));
  i64 code;
  // Type 0 is refused as well as -1, so "none:5" is not a field. The range check comes before the
  // cast, which could otherwise change the number.
  if (type < 1 || !tolv_decimal(colon + 1, &code, nullptr) || code < INT32_MIN || code > INT32_MAX) return 0;
  *out = {type, (i32)code};
  return 1;
}

static void read_line(char *line, void *) {
  // Line ends must go first, or "none" followed by a carriage return would fail the exact
  // comparison in parse_field.
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  if (!n || line[0] == '#') return;
  char *eq = strchr(line, '=');
  if (!eq) return;
  // Only dots before the "=" count, and two different ones are needed. In "kb.A.0=key:27" they
  // stand at 2 and 4, giving device "kb", input "A" and slot text "0". Blanks are not trimmed, so
  // "kb.A.0 =key:27" is dropped at the slot.
  const char *first = (const char *)memchr(line, '.', (size_t)(eq - line)), *last = nullptr;
  for (const char *p = line; p < eq; p++)
    if (*p == '.') last = p;
  if (!first || first == last) return;
  i32 device = index_of(k_devices, TOLV_N64_DEVICES, line, (size_t)(first - line));
  i32 input = index_of(k_inputs, TOLV_N64_INPUTS, first + 1, (size_t)(last - first - 1));
  // The slot: the decimal number after the last dot, 0 or 1.
  i32 slot = last + 1 < eq ? 0 : -1;
  // The number stops growing once it reaches 2, so a long run of digits cannot overflow: "12345"
  // goes 1, 12 and stays 12, which is refused below. "01" still gives 1. A character that is not a
  // digit gives -1 and ends the loop.
  for (const char *p = last + 1; p < eq && slot >= 0; p++)
    slot = *p < '0' || *p > '9' ? -1 : slot < TOLV_N64_SLOTS ? slot * 10 + (*p - '0') : slot;
  if (device < 0 || input < 0 || slot < 0 || slot >= TOLV_N64_SLOTS) return;
  TolvN64Binding b;
  // A bad field leaves before the table is touched, so the slot keeps its default or what an
  // earlier line gave it.
  if (!parse_field(eq + 1, &b)) return;
  TolvN64Binding *slots = g_tolv_n64_input.bindings[device][input];
  // Order matters here: with "kb.Z.1=key:5" above "kb.Z.0=key:4", the second line wipes slot 1
  // again. The writer therefore puts out slot 0 before slot 1.
  slots[slot] = b;
  // A slot-0 line leaves the input one binding: a second one must follow it to count.
  if (slot == 0) slots[1] = {TOLV_N64_NONE, -1};
}

static int read_file(const char *path) {
  // The defaults go in first because lines only replace the slots they name; an input without a
  // line keeps its default.
  memcpy(g_tolv_n64_input.bindings, k_defaults, sizeof k_defaults);
  return tolv_file_each_line(file_path(path), 256, read_line, nullptr);
}

// Leaves the loaded flag alone, so if the table was not loaded before, the next get reads the file
// once more.
i32 tolv_n64_input_read(const char *path) { return read_file(path) != TOLV_FILE_ERROR; }

// [SECTION] Writing

i32 tolv_n64_input_write(const char *path) {
  TolvFileText t = {};
  static const char k_header[] = "# Quillet input bindings - managed by the launcher's\n"
                                 "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                                 "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                                 "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // The size less one leaves out the string's terminating zero. The reader skips these lines by
  // their leading "#".
  tolv_file_text_put(&t, k_header, sizeof k_header - 1);
  for (i32 d = 0; d < TOLV_N64_DEVICES; d++)
    for (i32 i = 0; i < TOLV_N64_INPUTS; i++)
      for (i32 s = 0; s < TOLV_N64_SLOTS; s++) {
        const TolvN64Binding &b = g_tolv_n64_input.bindings[d][i][s];
        // An unbound kb.A.0 must be written as "none", since without a line the reader would bring
        // back key 27. An unbound kb.A.1 is left out, because its default is unbound too. A type
        // outside 0..7 is also written as "none".
        if (b.type >= 1 && b.type <= 7)
          tolv_file_text_line(&t, "%s.%s.%d=%s:%d", k_devices[d], k_inputs[i], s, k_fields[b.type], b.code);
        else if (b.type != TOLV_N64_NONE || k_defaults[d][i][s].type != TOLV_N64_NONE)
          tolv_file_text_line(&t, "%s.%s.%d=none", k_devices[d], k_inputs[i], s);
      }
  return tolv_file_text_commit(&t, file_path(path));
}

// [SECTION] Table

static int load(const char *path) {
  // Once loaded, the path no longer affects what is read: a call with another path still works on
  // the first file's table.
  if (g_tolv_n64_input.loaded) return 1;
  if (read_file(path) == TOLV_FILE_ERROR) return 0;
  // Set only after a read without error, so a failed one is repeated by the next call.
  g_tolv_n64_input.loaded = 1;
  return 1;
}

void tolv_n64_input_get(const char *path, i32 device, i32 input, i32 slot, i32 *type, i32 *code) {
  // The result can be ignored, because read_file fills in the defaults before it opens anything.
  load(path);
  TolvN64Binding b = {TOLV_N64_NONE, -1};
  if (device >= 0 && device < TOLV_N64_DEVICES && input >= 0 && input < TOLV_N64_INPUTS && slot >= 0 &&
      slot < TOLV_N64_SLOTS)
    b = g_tolv_n64_input.bindings[device][input][slot];
  if (type) *type = b.type;
  if (code) *code = b.code;
}

void tolv_n64_input_reset_device(const char *path, i32 device) {
  // Loading comes before the copy because the write covers both devices; without it the other
  // device's lines would be replaced by defaults. A failed load stops here, so an unreadable file
  // is not overwritten.
  if (device < 0 || device >= TOLV_N64_DEVICES || !load(path)) return;
  memcpy(g_tolv_n64_input.bindings[device], k_defaults[device], sizeof k_defaults[device]);
  tolv_n64_input_write(path);
}

void tolv_n64_input_set(const char *path, i32 device, i32 input, i32 slot, i32 type, i32 code) {
  // Everything that indexes the table is checked before load runs, so a bad call neither reads nor
  // writes the file.
  if (device < 0 || device >= TOLV_N64_DEVICES || input < 0 || input >= TOLV_N64_INPUTS || slot < 0 ||
      slot >= TOLV_N64_SLOTS || type < TOLV_N64_NONE || type > TOLV_N64_JOY_AXIS_NEG || !load(path))
    return;
  // An unbound slot has code -1 whatever the caller passed, the same pair parse_field gives for
  // "none". Other types take 0 to 65535.
  if (type == TOLV_N64_NONE) code = -1;
  else if (code < 0 || code > 0xFFFF) return;
  // Unlike a slot 0 line in the file, setting slot 0 here keeps slot 1. The table keeps the new
  // binding even when the write below fails.
  g_tolv_n64_input.bindings[device][input][slot] = {type, code};
  tolv_n64_input_write(path);
}

// [SECTION] Labels

void tolv_n64_binding_label(i32 type, i32 code, char *out, size_t out_size) {
  if (!out || !out_size) return;
  static const char *const k_buttons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                          "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // The index is the axis number, and the positive direction of a stick's vertical axis is down:
  // the default for C_DOWN, axis 3 positive, reads "R-Stick Down". Axes 4 and 5 carry the same
  // names in both arrays.
  static const char *const k_axes_pos[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char *const k_axes_neg[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  // Both axis arrays must keep at least axis_count entries, as the bounds checks below rely on it.
  const i32 button_count = (i32)(sizeof k_buttons / sizeof *k_buttons), axis_count = 6;
  switch (type) {
  case TOLV_N64_KEY: {
    const char *name = sdl_layer_get_scancode_name(code);
    // An empty name means the scancode has none, so the number is shown instead.
    if (name[0])
      snprintf(out, out_size, "%s", name);
    else
      snprintf(out, out_size, "Key %d", code);
    break;
  }
  case TOLV_N64_BUTTON:
    // Codes past the names, from 15 up, and negative ones get the general word without their
    // number.
    snprintf(out, out_size, "%s", code >= 0 && code < button_count ? k_buttons[code] : "Button");
    break;
  case TOLV_N64_AXIS_POS:
    snprintf(out, out_size, "%s", code >= 0 && code < axis_count ? k_axes_pos[code] : "Axis+");
    break;
  case TOLV_N64_AXIS_NEG:
    snprintf(out, out_size, "%s", code >= 0 && code < axis_count ? k_axes_neg[code] : "Axis-");
    break;
  case TOLV_N64_JOY_BUTTON: snprintf(out, out_size, "Btn %d", code); break;
  case TOLV_N64_JOY_AXIS_POS: snprintf(out, out_size, "Axis %d+", code); break;
  case TOLV_N64_JOY_AXIS_NEG: snprintf(out, out_size, "Axis %d-", code); break;
  // Unknown types share the label of an unbound slot.
  default: snprintf(out, out_size, "%s", "\xe2\x80\x94"); break;
  }
}
