// The settings the game reads, as text: `morvek_settings_probe [CONFIG]` in a folder reads
// CONFIG (default config.ini) and then config.local.ini by the game's reader, with the
// title's player count, key layout and rewind settings as start-up sets them, and prints
// every field of the host settings and every key and gamepad binding, one a line. Two
// outputs are equal exactly when the game reads the same settings from the two folders'
// files. The reader's own messages go to standard error. `morvek_settings_probe --template`
// prints the text of a first start (host_default_config_text) instead, and
// `morvek_settings_probe --keys` the table of config.ini's keys, one a line: section, name
// and default, separated by tabs (the rows of the title's key layout), and the held ranges as "range SECTION NAME MIN MAX".
// `morvek_settings_probe --after volume|launcher|launcher-scale` reads the folder's files as
// start-up does, then plays one thing a player does that writes config.ini: a volume step
// down (written at exit), or a launcher run left without changing anything, or one that
// changes the window scale (its write-back and the host's apply, as after the window);
// and prints config.ini and config.ini.bak as they are left.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/launcher.h"
#include "host/launcher/live_launcher.h"
#include "host/title.h"
#include "platform/outside_file.h"

static void field(const char *name, long long v) { printf("%s = %lld\n", name, v); }
static void text(const char *name, const char *v) { printf("%s = \"%s\"\n", name, v ? v : "(none)"); }

static void print_file(const char *name) {
  u64 n = 0;
  PlatformFileKind kind;
  u8 *bytes = platform_read_regular(name, 1u << 20, &n, &kind);
  if (bytes) printf("--- %s ---\n", name);
  else printf("--- %s: %s ---\n", name, platform_file_kind_text(kind));
  if (bytes) fwrite(bytes, 1, (size_t)n, stdout);
  free(bytes);
}

// Every setting of the table's rows, in the order of their fields in HostSettings, by the
// field's name: a number, a text (null: "(none)"), the window size as its two sides, and
// the players' gamepad slots and sources as a line a player.
static void print_settings(const HostSettings &s) {
  const ConfigKeyRow *rows[CONFIG_KEYS_MAX];
  int n = 0;
  for (int i = 0; i < kConfigKeyCount; i++)
    if (kConfigKeys[i].codec) rows[n++] = &kConfigKeys[i];
  std::sort(rows, rows + n, [](const ConfigKeyRow *a, const ConfigKeyRow *b) { return a->field < b->field; });
  const u8 *base = (const u8 *)&s;
  for (int i = 0; i < n; i++) {
    const ConfigKeyRow &k = *rows[i];
    const u8 *f = base + k.field;
    if (k.field == offsetof(HostSettings, enable_gamepad[0])) {
      for (int p = 0; p < HOST_MAX_PLAYERS; p++)
        printf("player %d: enable_gamepad = %d, source = %d, source_given = %d\n", p + 1, s.enable_gamepad[p],
               s.source[p], config_source_given(p) ? 1 : 0);
    } else if (k.field >= offsetof(HostSettings, enable_gamepad) &&
               k.field < offsetof(HostSettings, source) + sizeof s.source) {
      continue; /* on the players' lines */
    } else if (k.codec->kind == CONFIG_FIELD_SIZE) {
      field("window_width", s.window_width);
      field("window_height", s.window_height);
    } else if (k.codec->kind == CONFIG_FIELD_TEXT) {
      text(k.field_name, (const char *)f);
    } else if (k.codec->kind == CONFIG_FIELD_POINTER) {
      text(k.field_name, *(const char *const *)f);
    } else {
      field(k.field_name, k.size == 1 ? *f : k.size == 2 ? *(const u16 *)f : *(const i32 *)f);
    }
  }
}

// One thing a player does that writes config.ini, after the start-up read.
static int after(const char *what) {
  if (strcmp(what, "volume") == 0) {
    host_volume_step(-1);
    if (g_config_dirty) WriteConfigFile(nullptr);
  } else if (strcmp(what, "launcher") == 0 || strcmp(what, "launcher-scale") == 0) {
    LauncherSettings ls;
    LauncherProfile lp;
    host_launcher_install_calls();
    host_launcher_setup(&ls, &lp, "config.ini", 0);
    LauncherState st;
    launcher_state_init(&st, &ls);
    launcher_read_config(&st, "config.ini");
    if (strcmp(what, "launcher-scale") == 0) st.window_scale = st.window_scale == 4 ? 5 : 4;
    st.result = LAUNCHER_RESULT_QUIT;
    launcher_write_back(&st, "config.ini", &ls, nullptr, 0);
    host_apply_launcher_settings(&ls, "config.ini");
  } else {
    fprintf(stderr, "unknown --after %s\n", what);
    return 2;
  }
  print_file("config.ini");
  print_file("config.ini.bak");
  return 0;
}

int main(int argc, char **argv) {
  const TitleDescriptor *title = &g_title_descriptor;
  g_title = title;
  if (argc > 1 && strcmp(argv[1], "--template") == 0) {
    fputs(host_default_config_text(), stdout);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--keys") == 0) {
    for (int i = 0; i < kConfigKeyCount; i++) {
      const ConfigKeyRow &k = kConfigKeys[i];
      if (!config_key_in_layout(k, title->f7f8_layout != 0, title->ingame_launcher != 0)) continue;
      printf("%s\t%s\t%s\n", k.section, k.name, k.value ? k.value : "unset");
      if (k.range.rule != CONFIG_RANGE_NONE)
        printf("range\t%s\t%s\t%d\t%d\n", k.section, k.name, k.range.min, k.range.max);
    }
    return 0;
  }
  config_reset();
  config_set_f7f8_layout(title->f7f8_layout != 0);
  config_set_launcher_layout(title->ingame_launcher != 0);
  config_set_player_count(title->player_count);
  config_set_rewind_keys(title->rewind_settings != 0);
  const bool acting = argc > 2 && strcmp(argv[1], "--after") == 0;
  ReadConfigFile(argc > 1 && !acting ? argv[1] : nullptr);
  if (acting) { /* start-up's order: the migrations' writes, then the overlay */
    if (config_volume_keys_moved()) WriteConfigFile(nullptr);
    if (config_deadzone_moved()) WriteConfigFile(nullptr);
  }
  if (platform_file_kind("config.local.ini") != PLATFORM_FILE_MISSING) ReadConfigFile("config.local.ini");
  if (acting) {
    config_mark_synced();
    return after(argv[2]);
  }
  const HostSettings &s = g_host_settings;
  print_settings(s);
  field("keyboard_controls", s.keyboard_controls);
  for (u16 command = 1; command < 0x200; command++) {
    u16 codes[16];
    const int n = keymap_keys_of(command, codes, 16);
    for (int i = 0; i < n; i++) printf("key %u: 0x%04x\n", command, codes[i]);
    for (int p = 0; p < HOST_MAX_PLAYERS; p++) {
      int buttons[16];
      u32 companions[16];
      const int m = keymap_pad_chords_of(p, command, buttons, companions, 16);
      for (int i = 0; i < m; i++) printf("pad %d %u: %d+0x%x\n", p + 1, command, buttons[i], companions[i]);
    }
  }
  return 0;
}
