// SNES gamepad controls in config.ini: the readers walk the file read whole; every change
// goes through the INI key setter.
#include "launcher_lib/bindings/snes_controls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "platform/text_append.h"

// No parsed settings are kept between calls: the readers and setters ask tolv_snes_config_file for
// the path each time, so a new value counts from the next call. Only the pointer is held, so its
// text must outlive its use here.
const char *g_tolv_config_path; /* owner: this file; set by the launcher that owns the library */

const char *tolv_snes_config_file(void) {
  return g_tolv_config_path && g_tolv_config_path[0] ? g_tolv_config_path : "config.ini";
}

// Any player number but 1 selects the first player's list, negative ones included.
static const char *controls_key(int player) { return player == 1 ? "ControlsP2" : "Controls"; }

static void copy_cut(char *out, size_t size, const char *from, size_t length) {
  // Without this return, size - 1 would wrap round and the copy would have no limit.
  if (!size) return;
  if (length > size - 1) length = size - 1;
  memcpy(out, from, length);
  out[length] = 0;
}

// The header's name of a trimmed line (up to "]" or the end), null when not a header.
static const char *header_name(const char *line, i32 *length) {
  if (line[0] != '[') return nullptr;
  const char *close = strchr(line + 1, ']');
  *length = (i32)(close ? close - (line + 1) : (i32)strlen(line + 1));
  // The name still points into the line and has no ending zero, so callers must compare it by
  // length.
  return line + 1;
}

// Calls visit on every non-empty line of the file (made a zero-ended text of its own,
// changeable) until visit returns 0. 0 when the file cannot be read.
template <typename Visit> static int walk_lines(const char *path, Visit visit) {
  i32 count;
  char *text = tolv_file_read_all(path, &count);
  if (!text) return 0;
  char *p = text, *end = text + count;
  while (p < end) {
    char *lf = (char *)memchr(p, '\n', (size_t)(end - p));
    // The next line's start is fixed before the visit, because visitors write zeros into their
    // line.
    char *next = lf ? lf + 1 : end;
    if (lf) *lf = 0;
    // Stopping early still returns 1: the result tells that the file was read, not that anything
    // was found.
    if (*p && !visit(p)) break;
    p = next;
  }
  free(text);
  return 1;
}

int tolv_snes_profile_key_get(const char *guid, const char *key, char *out, size_t out_size) {
  // Cleared before the argument checks, so a failed lookup leaves empty text rather than old
  // contents.
  if (out && out_size) out[0] = 0;
  if (!guid || !*guid || !key || !out || !out_size) return 0;
  // The section name as the setter writes it.
  char section[96];
  // The prefix takes 11 of the 95 characters, so a GUID is cut after 84.
  snprintf(section, sizeof section, "Controller.%s", guid);
  tolv_field_clean(section, 1);
  bool open = false;
  int found = 0;
  walk_lines(tolv_snes_config_file(), [&](char *raw) {
    char *line = tolv_trim(raw);
    if (line[0] == '#' || line[0] == ';') return 1;
    i32 len;
    if (const char *name = header_name(line, &len)) {
      // Any other header closes the section, and a repeated one opens it again.
      open = tolv_name_equals_ci(name, len, section) != 0;
      return 1;
    }
    char *eq = open ? strchr(line, '=') : nullptr;
    if (!eq) return 1;
    *eq = 0;
    char *left = tolv_trim(line);
    if (!tolv_name_equals_ci(left, (i32)strlen(left), key)) return 1;
    char *right = tolv_trim(eq + 1);
    copy_cut(out, out_size, right, strlen(right));
    // An empty value counts as not found, yet it ends the search, so a later duplicate key is not
    // consulted.
    found = out[0] != 0;
    return 0;
  });
  return found;
}

void tolv_snes_controls_read(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]) {
  // The defaults go in first and survive wherever the file gives no item: with "A, B" only entries
  // 0 and 1 change. An empty item between commas does replace its default.
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++)
    snprintf(out[i], TOLV_SNES_NAME_CAP, "%s", kTolvSnesButtons[i].pad_default);
  const char *key = controls_key(player);
  bool open = false;
  walk_lines(tolv_snes_config_file(), [&](char *raw) {
    char *line = tolv_trim(raw);
    if (!line[0] || line[0] == '#') return 1;
    i32 len;
    if (const char *name = header_name(line, &len)) {
      open = tolv_name_equals_ci(name, len, "GamepadMap") != 0;
      return 1;
    }
    char *eq = open ? strchr(line, '=') : nullptr;
    if (!eq) return 1;
    // The key is measured, not cut: in "Controls  = A" the sign is at 10 and left drops to 8.
    size_t left = (size_t)(eq - line);
    while (left && (line[left - 1] == ' ' || line[left - 1] == '\t')) left--;
    if (!tolv_name_equals_ci(line, (i32)left, key)) return 1;
    char *value = eq + 1;
    // The remark goes before the split, so commas inside it add no items.
    if (char *hash = strchr(value, '#')) *hash = 0;
    for (int i = 0; i < TOLV_SNES_CONTROLS && value; i++) {
      char *comma = strchr(value, ',');
      if (comma) *comma = 0;
      char *item = tolv_trim(value);
      copy_cut(out[i], TOLV_SNES_NAME_CAP, item, strlen(item));
      value = comma ? comma + 1 : nullptr;
    }
    return 0;
  });
}

// Moves names from config order to console order. The console_place values must be distinct and
// within the array, or entries of out stay unset.
void tolv_snes_controls_read_ordered(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]) {
  char config[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  tolv_snes_controls_read(player, config);
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++)
    memcpy(out[kTolvSnesButtons[i].console_place], config[i], TOLV_SNES_NAME_CAP);
}

static void write_list(int player, const char *const names[TOLV_SNES_CONTROLS]) {
  char joined[768] = "";
  // With its separator a name takes at most 49 bytes, so the buffer has room for 15 names.
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++) text_appendf(joined, sizeof joined, "%s%.47s", i ? ", " : "", names[i]);
  tolv_ini_set_key(tolv_snes_config_file(), "GamepadMap", controls_key(player), joined);
}

// The names are joined unchecked, so one holding a comma would read back as two items.
void tolv_snes_controls_write(int player, const char names[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]) {
  const char *list[TOLV_SNES_CONTROLS];
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++) list[i] = names[i];
  write_list(player, list);
}

void tolv_snes_controls_reset(int player) {
  const char *list[TOLV_SNES_CONTROLS];
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++) list[i] = kTolvSnesButtons[i].pad_default;
  write_list(player, list);
}

// The file keeps all names in one key, so changing one means reading and rewriting the whole list;
// entries absent from the file are then written out as defaults.
void tolv_snes_controls_set(int player, int button, const char *name) {
  if (button < 0 || button >= TOLV_SNES_CONTROLS) return;
  char config[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  tolv_snes_controls_read(player, config);
  const char *text = name ? name : "";
  if (strchr(text, ',')) return; /* one name, never two */
  // button counts in console order while config is in file order, hence the lookup.
  char *at = config[tolv_snes_button_at(&TolvSnesButton::console_place, button)];
  copy_cut(at, TOLV_SNES_NAME_CAP, text, strlen(text));
  tolv_field_clean(at, 0);
  tolv_snes_controls_write(player, config);
}

// Known names match in any case, so "lb" gives "L1"; an unknown name such as "A" is passed on
// unchanged.
void tolv_gamepad_button_label(const char *name, char *out, size_t out_size) {
  static const struct {
    const char *name, *label;
  } k_labels[] = {
      {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
      {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},        {"L1", "L1"},
      {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},              {"L2", "L2"},
      {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
  };
  if (!out || !out_size) return;
  const char *label = name && *name ? name : "(unbound)";
  if (name && *name)
    for (const auto &l : k_labels)
      if (tolv_name_equals_ci(name, (i32)strlen(name), l.name)) {
        label = l.label;
        break;
      }
  copy_cut(out, out_size, label, strlen(label));
}
