// Gamepad mapping store (pad_binds): the two action tables, the stores, the file
// parser with its repair pass, the writer and the profile operations.
//
// [SECTION] Action tables
// [SECTION] Stores and profiles
// [SECTION] Reading
// [SECTION] Writing
// [SECTION] Profile operations
// [SECTION] Console bindings and paths
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/pad_binds_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"

// [SECTION] Action tables

static const char *const k_psx_names[] = {
    "up",    "down",  "left",    "right",   "triangle", "circle",   "cross",   "square",
    "l1",    "l2",    "r1",      "r2",      "l3",       "r3",       "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
// Entry i is the source for action i of the name table above, for example index 9 pairs l2 with
// lefttrigger. Both arrays must be reordered together.
static const char *const k_psx_defaults[] = {
    "dpup",    "dpdown",  "dpleft",  "dpright",       "y",            "b",             "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",  "lefty+",  "leftx-",  "leftx+",        "righty-",      "righty+",       "rightx-", "rightx+",
};
// The null entry ends the list for has_marker_line. A file with no line starting with either
// prefix is rewritten on load so that it gains the stick actions.
static const char *const k_psx_markers[] = {"ls_", "rs_", nullptr};
// The PlayStation runner's file opens with its own [controller] defaults; its dead zone is
// that file's (the runner reads it), not the SNES host's GamepadDeadzone of config.ini,
// whose default is that key's row alone.
static const char k_psx_header[] =
    "; Brismar input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// The position is the action number callers pass, and the defaults below follow the same order;
// index 10 is c_up with righty-.
static const char *const k_n64_names[] = {
    "a",        "b",        "z",       "start",    "dpad_up",    "dpad_down",  "dpad_left",  "dpad_right", "l",
    "r",        "c_up",     "c_down",  "c_left",   "c_right",    "stick_up",   "stick_down", "stick_left", "stick_right",
};
static const char *const k_n64_defaults[] = {
    "a", "b",       "lefttrigger+", "start",   "dpup",    "dpdown",  "dpleft",  "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};
static const char k_n64_header[] =
    "; castyn input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// The specs below state their counts as plain numbers, so a name or default added to only one
// array would make the loops read past the shorter one. These checks stop the build instead.
static_assert(sizeof k_psx_names / sizeof *k_psx_names == 24 && sizeof k_psx_defaults / sizeof *k_psx_defaults == 24);
static_assert(sizeof k_n64_names / sizeof *k_n64_names == 18 && sizeof k_n64_defaults / sizeof *k_n64_defaults == 18);

/* owner: this file */
const TolvPadSpec g_tolv_psx_pad_spec = {k_psx_names, k_psx_defaults, 24, 4, 10, 9, k_psx_header, k_psx_markers, 0};
/* owner: this file */
const TolvPadSpec g_tolv_n64_pad_spec = {k_n64_names, k_n64_defaults, 18, 4, 15, 0, k_n64_header, nullptr, 4};

// Bounds the action loops, so that a spec with a count below zero or above the array size cannot
// lead them outside the fixed mapping arrays.
static i32 action_count(const TolvPadSpec *spec) {
  return spec->count < 0 ? 0 : spec->count > TOLV_PAD_MAX_ACTIONS ? TOLV_PAD_MAX_ACTIONS : spec->count;
}

// Takes 64 bits so that clamping happens before narrowing: 4294967306 gives 100, where a cast
// first would give 10.
static i32 clamp_percent(i64 v) { return v < 0 ? 0 : v > 100 ? 100 : (i32)v; }

// Copies at most size - 1 characters and ends the text with a zero: "abcdef" into 4 bytes becomes
// "abc". A null source gives an empty string, a null or zero-sized target is left alone, and
// memmove permits overlapping buffers.
static void copy_cut(char *out, size_t size, const char *from) {
  if (!out || !size) return;
  size_t n = from ? strnlen(from, size - 1) : 0;
  if (n) memmove(out, from, n);
  out[n] = 0;
}

// [SECTION] Stores and profiles

static TolvPadStore s_stores[TOLV_PAD_MAX_STORES]; /* owner: this file; each kept by its first action table */

// A null spec marks a free store, so zeroing releases all of them at once. Store and profile
// pointers handed out earlier then point at emptied entries.
void tolv_pad_binds_reset_stores(void) { memset(s_stores, 0, sizeof s_stores); }

// Stores are told apart by the address of the spec, not its contents, so a spec must outlive its
// store and a copy of one would claim a second store.
TolvPadStore *tolv_pad_binds_store(const TolvPadSpec *spec) {
  if (!spec) return nullptr;
  // All stores are searched for a match before a free one is claimed, so one spec cannot end up
  // with two.
  for (TolvPadStore &s : s_stores)
    if (s.spec == spec) return &s;
  for (TolvPadStore &s : s_stores)
    if (!s.spec) {
      memset(&s, 0, sizeof s);
      s.spec = spec;
      return &s;
    }
  fprintf(stderr, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise TOLV_PAD_MAX_STORES\n", (const void *)spec);
  return nullptr;
}

// The used profile of the GUID as the store keeps it (cut to 39 characters), or null.
static TolvPadProfile *find_profile(TolvPadStore *store, const char *guid) {
  if (!store || !guid || !*guid) return nullptr;
  char key[TOLV_PAD_GUID_CAP];
  // Compared in the same cut form as it was stored. Otherwise a GUID of 45 characters would match
  // nothing, and tolv_pad_binds_profile would use up a new slot at each call. Letter case counts,
  // and the parser lowers the GUIDs it reads, so callers need lower case to find those profiles.
  copy_cut(key, sizeof key, guid);
  for (TolvPadProfile &p : store->profiles)
    if (p.used && strcmp(p.guid, key) == 0) return &p;
  return nullptr;
}

// Finds the profile or makes it in the first free slot. Null means a null store, an empty GUID or
// no slot left. The new profile exists only in memory until a caller saves.
TolvPadProfile *tolv_pad_binds_profile(TolvPadStore *store, const char *guid) {
  if (!store || !store->spec || !guid || !*guid) return nullptr;
  if (TolvPadProfile *p = find_profile(store, guid)) return p;
  const TolvPadSpec *spec = store->spec;
  for (TolvPadProfile &p : store->profiles) {
    // Slots emptied by tolv_pad_binds_forget are taken again here, so slot order need not be the
    // order in which pads were added.
    if (p.used) continue;
    memset(&p, 0, sizeof p);
    p.used = 1;
    p.deadzone = spec->default_deadzone;
    copy_cut(p.guid, sizeof p.guid, guid);
    // The base mapping is copied once, so later changes to it do not reach this profile. An empty
    // base entry gives the spec's default. During parsing, a profile met before [mapping] copies
    // the defaults, which is what the base holds at that point.
    for (i32 i = 0; i < action_count(spec); i++)
      copy_cut(p.mapping[i], sizeof p.mapping[i], store->base[i][0] ? store->base[i] : spec->defaults[i]);
    return &p;
  }
  return nullptr;
}

// Sets every direction of the repair group back to its default while it holds a source
// that another direction of the group still holds by default. Repeated until nothing
// changes, since one repair can free the default another direction was waiting on.
static bool repair_mapping(const TolvPadSpec *spec, char (*mapping)[TOLV_PAD_SOURCE_CAP]) {
  i32 start = spec->group_start < 0 ? 0 : spec->group_start;
  // The range is half open: start 4 and count 4 cover actions 4 to 7. A count of zero or less
  // gives an empty range and turns the repair off.
  i32 end = spec->group_count > 0 ? start + spec->group_count : start;
  if (end > action_count(spec)) end = action_count(spec);
  bool changed = false;
  // With defaults dpup, dpdown, dpleft and a mapping of dpdown, dpleft, dpleft, the first pass
  // sets the second entry to dpdown, and only the next pass sees the first entry clash and sets it
  // to dpup. The loop ends because each repair puts an entry on its default, where it is skipped
  // from then on.
  for (bool again = true; again;) {
    again = false;
    for (i32 i = start; i < end; i++) {
      // Unbound entries and entries on their default cannot be at fault. Two directions that have
      // swapped sources also stay, since neither then holds its own default.
      if (!mapping[i][0] || strcmp(mapping[i], spec->defaults[i]) == 0) continue;
      for (i32 j = start; j < end; j++)
        if (j != i && strcmp(spec->defaults[j], mapping[i]) == 0 && strcmp(mapping[j], spec->defaults[j]) == 0) {
          copy_cut(mapping[i], TOLV_PAD_SOURCE_CAP, spec->defaults[i]);
          again = changed = true;
          break;
        }
    }
  }
  return changed;
}

// [SECTION] Reading

enum { PAD_LINE_CAP = 256, PAD_SECTION_CAP = 96, PAD_KEY_CAP = 32 };

// The cast matters for bytes above 127, as in UTF-8 names: passing a negative char to the ctype
// functions is undefined.
static bool is_space(char c) { return isspace((unsigned char)c) != 0; }

static void fold_lower(char *s) {
  for (; *s; s++) *s = (char)tolower((unsigned char)*s);
}

// One line as the reader sees it: at most 255 characters (the rest of a longer line is
// dropped), white space cut at both ends. Returns the start within buf.
static char *read_line(const TolvLine &l, char buf[PAD_LINE_CAP]) {
  // Works on a copy, so callers may cut it up while the file's text stays intact for the marker
  // search and for copying lines.
  tolv_line_copy(&l, buf, PAD_LINE_CAP);
  size_t n = strlen(buf);
  while (n && is_space(buf[n - 1])) n--;
  buf[n] = 0;
  char *s = buf;
  while (is_space(*s)) s++;
  return s;
}

// Whether the line is a section header; its name (after "[" up to "]", at most 95
// characters, lower case) into name. The writer sorts lines into sections the same way.
static bool header_of(const char *s, char name[PAD_SECTION_CAP]) {
  if (*s != '[') return false;
  size_t n = 0;
  // A missing "]" is accepted, and text after the bracket is ignored: "[Mapping" and "[mapping] x"
  // both give "mapping".
  for (s++; *s && *s != ']' && n < PAD_SECTION_CAP - 1; s++) name[n++] = (char)tolower((unsigned char)*s);
  name[n] = 0;
  return true;
}

// The ninth character must exist, so "[mapping.]" with no GUID opens no profile.
static bool is_profile_section(const char *name) { return strncmp(name, "mapping.", 8) == 0 && name[8]; }

// The key is lowered before comparing, so "L1" finds l1. Only the key is folded, so names in a
// spec must be lower case.
static i32 find_action(const TolvPadSpec *spec, const char *key) {
  char low[PAD_KEY_CAP];
  copy_cut(low, sizeof low, key);
  fold_lower(low);
  for (i32 i = 0; i < action_count(spec); i++)
    if (strcmp(spec->names[i], low) == 0) return i;
  return -1;
}

// Stores a file's source for the action named by key: the value's first source of a
// comma-separated list, trimmed and in lower case; "none" and "disabled" leave it empty.
static void set_action(const TolvPadSpec *spec, char (*mapping)[TOLV_PAD_SOURCE_CAP], const char *key,
                       const char *value) {
  i32 a = find_action(spec, key);
  // An unknown key is dropped without a message, and since the save writes known actions only, it
  // is gone from the file after the next one.
  if (a < 0) return;
  char v[TOLV_PAD_SOURCE_CAP];
  copy_cut(v, sizeof v, value);
  // The list is cut at its first comma before trimming, so "LeftY- , dpup" becomes "lefty-".
  if (char *comma = strchr(v, ',')) *comma = 0;
  size_t n = strlen(v);
  while (n && is_space(v[n - 1])) n--;
  v[n] = 0;
  char *s = v;
  while (is_space(*s)) s++;
  fold_lower(s);
  // Emptied rather than skipped: skipping would leave the default or base source in place and the
  // action could not be unbound.
  if (strcmp(s, "none") == 0 || strcmp(s, "disabled") == 0) s[0] = 0;
  copy_cut(mapping[a], TOLV_PAD_SOURCE_CAP, s);
}

// The three profile settings are tried first and the rest is taken as an action. The lowered copy
// serves only these comparisons; set_action gets the key as written and folds it itself. Text that
// is not a number counts as 0.
static void parse_profile_key(TolvPadStore *store, TolvPadProfile *p, const char *key, const char *value) {
  char low[PAD_KEY_CAP];
  copy_cut(low, sizeof low, key);
  fold_lower(low);
  if (strcmp(low, "deadzone") == 0)
    p->deadzone = clamp_percent(strtoll(value, nullptr, 10));
  else if (strcmp(low, "name_custom") == 0)
    p->name_custom = strtoll(value, nullptr, 10) != 0;
  else if (strcmp(low, "name") == 0) {
    // Fills a gap only, while the [gamepads] branch of parse_text assigns outright, so a name
    // listed there wins whichever section comes first.
    if (!p->name[0]) copy_cut(p->name, sizeof p->name, value);
  } else
    set_action(store->spec, p->mapping, key, value);
}

// Fills the store from the file's text (null: no file): defaults first, then [mapping],
// [gamepads] and the profile sections.
static void parse_text(TolvPadStore *store, const char *text, i32 count) {
  const TolvPadSpec *spec = store->spec;
  // Actions the file does not mention keep these values, so this has to precede the reading.
  for (i32 i = 0; i < action_count(spec); i++) copy_cut(store->base[i], sizeof store->base[i], spec->defaults[i]);
  // Profiles from an earlier load are dropped, and profile pointers held across a reload may refer
  // to another pad afterwards.
  memset(store->profiles, 0, sizeof store->profiles);
  if (!text) return;
  enum { OTHER, MAPPING, PROFILE, GAMEPADS } section = OTHER;
  TolvPadProfile *profile = nullptr;
  const char *cursor = text;
  TolvLine l;
  while (tolv_line_next(&cursor, text + count, &l)) {
    char buf[PAD_LINE_CAP], name[PAD_SECTION_CAP];
    char *s = read_line(l, buf);
    if (!*s || *s == '#' || *s == ';') continue;
    if (header_of(s, name)) {
      // Reset first, so an unrecognised section such as [controller] ends the previous one and its
      // keys are not read as actions.
      section = OTHER;
      if (strcmp(name, "mapping") == 0) section = MAPPING;
      if (strcmp(name, "gamepads") == 0) section = GAMEPADS;
      if (is_profile_section(name)) {
        section = PROFILE;
        // With a null profile the lines of this section are passed over by the test on profile
        // below, instead of landing in the pad before it.
        profile = tolv_pad_binds_profile(store, name + 8); /* null when all slots are used */
      }
      continue;
    }
    // Splits at the first equals sign, so a pad name may itself contain one. Lines without the
    // sign are ignored.
    char *eq = strchr(s, '=');
    if (!eq) continue;
    char *key_end = eq;
    while (key_end > s && is_space(key_end[-1])) key_end--;
    *key_end = 0;
    char *value = eq + 1;
    while (is_space(*value)) value++;
    if (section == MAPPING) {
      set_action(spec, store->base, s, value);
    } else if (section == PROFILE && profile) {
      parse_profile_key(store, profile, s, value);
    } else if (section == GAMEPADS) {
      char guid[TOLV_PAD_GUID_CAP];
      copy_cut(guid, sizeof guid, s);
      // Section headers are lowered by header_of, so the GUID here must be lowered too, or one pad
      // would get two profiles.
      fold_lower(guid);
      // A pad that is only listed here still gets a profile, with a mapping copied from the base.
      if (TolvPadProfile *p = tolv_pad_binds_profile(store, guid)) copy_cut(p->name, sizeof p->name, value);
    }
  }
}

// Looks at the start of each line in any section. A commented-out line begins with its comment
// sign and does not match, and neither does a prefix in capitals.
static bool has_marker_line(const TolvPadSpec *spec, const char *text, i32 count) {
  const char *cursor = text;
  TolvLine l;
  while (tolv_line_next(&cursor, text + count, &l)) {
    char buf[PAD_LINE_CAP];
    tolv_line_copy(&l, buf, sizeof buf);
    const char *s = buf;
    while (is_space(*s)) s++;
    for (const char *const *m = spec->markers; *m; m++)
      if (strncmp(s, *m, strlen(*m)) == 0) return true;
  }
  return false;
}

// Returns the spec's store filled from the path, going to disk only when the path differs from the
// loaded one. It may also write: a missing file is created, and a file is saved again when a
// repair changed it or its marker lines are absent.
TolvPadStore *tolv_pad_binds_load(const TolvPadSpec *spec, const char *path) {
  TolvPadStore *store = tolv_pad_binds_store(spec);
  if (!store) return nullptr;
  // A null path fails this test, so such a call reads input.ini again each time. A different path
  // refills the same store, since one spec has one store.
  if (store->loaded && path && strcmp(path, store->path) == 0) return store;
  if (!path) path = "input.ini";
  // A cut path would name another file, which the next save would replace.
  if (strlen(path) >= sizeof store->path) return nullptr;
  snprintf(store->path, sizeof store->path, "%s", path);
  char *text;
  i32 count;
  int read = tolv_file_read(store->path, &text, &count);
  parse_text(store, text, count);
  // The base and each profile are repaired separately, because a clash only matters between
  // directions of the same mapping.
  bool changed = repair_mapping(spec, store->base);
  for (TolvPadProfile &p : store->profiles)
    if (p.used && repair_mapping(spec, p.mapping)) changed = true;
  // Only a missing file is made anew; one that cannot be read is never replaced.
  if (read == TOLV_FILE_MISSING || (read == TOLV_FILE_READ && changed))
    tolv_pad_binds_save(store, store->path);
  else if (read == TOLV_FILE_READ && spec->markers && !has_marker_line(spec, text, count))
    tolv_pad_binds_save(store, store->path); /* a file from before the stick actions gains them */
  // Freed only here because the marker search above still reads the text.
  free(text);
  // From now on a call with the same path is answered from memory.
  store->loaded = 1;
  return store;
}

// [SECTION] Writing

static i32 key_width(const TolvPadSpec *spec) {
  if (spec->key_width > 0) return spec->key_width;
  // The minimum is the length of "name_custom", which is written in the same column as the action
  // names. A longer action name widens the column.
  i32 w = 11;
  for (i32 i = 0; i < action_count(spec); i++)
    if ((i32)strlen(spec->names[i]) > w) w = (i32)strlen(spec->names[i]);
  return w;
}

// Wider than the parser's test: "[mapping.]" counts as owned although it opens no profile, so it
// is left out of the next save.
static bool is_owned_section(const char *name) {
  return strcmp(name, "gamepads") == 0 || strcmp(name, "mapping") == 0 || strncmp(name, "mapping.", 8) == 0;
}

// The present file's lines outside the store's own sections, exactly as they are. 0 when
// the file exists but cannot be read.
static int keep_foreign_lines(const char *path, TolvFileText *out, bool *kept) {
  char *text;
  i32 count;
  int read = tolv_file_read(path, &text, &count);
  if (read == TOLV_FILE_ERROR) return 0;
  // Lines above the first header belong to nobody's section and are kept, which covers the opening
  // comment.
  bool owned = false;
  const char *cursor = text;
  TolvLine l;
  while (text && tolv_line_next(&cursor, text + count, &l)) {
    // Blank lines are not carried over. The writer adds its own after each section, so keeping the
    // old ones would let them pile up with each save.
    if (!l.length) continue;
    char buf[PAD_LINE_CAP], name[PAD_SECTION_CAP];
    // The trimmed copy only decides the section; what is written out is the original line at full
    // length, even past 255 characters.
    if (header_of(read_line(l, buf), name)) owned = is_owned_section(name);
    // Skips an owned header and all below it up to the next foreign header, comments included,
    // because the save writes those sections anew.
    if (owned) continue;
    tolv_file_text_put(out, l.text, (size_t)l.length);
    tolv_file_text_put(out, "\n", 1);
    *kept = true;
  }
  free(text);
  return 1;
}

static void write_mapping(TolvFileText *out, const TolvPadSpec *spec, i32 width,
                          const char (*mapping)[TOLV_PAD_SOURCE_CAP]) {
  // An unbound action is written as "none", which set_action turns back into an empty entry.
  // Leaving the line out would bring the default back on the next load.
  for (i32 i = 0; i < action_count(spec); i++)
    tolv_file_text_line(out, "%-*s = %s", width, spec->names[i], mapping[i][0] ? mapping[i] : "none");
}

// Rebuilds the whole file in memory: kept foreign lines first, then [gamepads], [mapping] and one
// section per used profile. Foreign sections that stood between owned ones therefore move to the
// front.
int tolv_pad_binds_save(TolvPadStore *store, const char *path) {
  if (!store || !store->spec) return 0;
  if (!path) path = "input.ini";
  const TolvPadSpec *spec = store->spec;
  i32 width = key_width(spec);
  TolvFileText out = {};
  bool kept = false;
  // Stops before anything is written when the present file cannot be read, as its foreign lines
  // would be lost.
  if (!keep_foreign_lines(path, &out, &kept)) {
    tolv_file_text_free(&out);
    return 0;
  }
  // Only for a file with no foreign lines. The header text itself counts as foreign on the next
  // save and is carried over from the file, so adding it again would repeat it.
  if (!kept && spec->header) tolv_file_text_put(&out, spec->header, strlen(spec->header));
  bool named = false;
  // Checked beforehand so that a store without named pads gets no empty [gamepads] section.
  // Unnamed profiles still get their own section further down.
  for (const TolvPadProfile &p : store->profiles) named = named || (p.used && p.name[0]);
  if (named) {
    tolv_file_text_line(&out, "[gamepads]");
    for (const TolvPadProfile &p : store->profiles)
      if (p.used && p.name[0]) tolv_file_text_line(&out, "%s = %s", p.guid, p.name);
    tolv_file_text_line(&out, "%s", "");
  }
  tolv_file_text_line(&out, "[mapping]");
  write_mapping(&out, spec, width, store->base);
  tolv_file_text_line(&out, "%s", "");
  for (const TolvPadProfile &p : store->profiles) {
    if (!p.used) continue;
    char guid[TOLV_PAD_GUID_CAP];
    copy_cut(guid, sizeof guid, p.guid);
    // Done on a copy, so the GUID in the store stays exactly as find_profile compares it.
    tolv_field_clean(guid, 1);
    tolv_file_text_line(&out, "[mapping.%s]", guid);
    // Clamped again because a new profile takes the spec's default dead zone unchecked.
    tolv_file_text_line(&out, "%-*s = %d", width, "deadzone", clamp_percent(p.deadzone));
    tolv_file_text_line(&out, "%-*s = %d", width, "name_custom", p.name_custom ? 1 : 0);
    write_mapping(&out, spec, width, p.mapping);
    tolv_file_text_line(&out, "%s", "");
  }
  return tolv_file_text_commit(&out, path);
}

// [SECTION] Profile operations

i32 tolv_pad_binds_deadzone(const TolvPadSpec *spec, const char *path, const char *guid) {
  if (!spec) return 0;
  // Only looks the pad up: an unknown GUID gets the spec's default and no profile is made. A
  // failed load gives a null store, which find_profile accepts.
  TolvPadProfile *p = find_profile(tolv_pad_binds_load(spec, path), guid);
  return p ? clamp_percent(p->deadzone) : spec->default_deadzone;
}

void tolv_pad_binds_forget(const TolvPadSpec *spec, const char *path, const char *guid) {
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  TolvPadProfile *p = find_profile(store, guid);
  if (!p) return;
  // Zeroing clears the used mark and frees the slot; the save then rewrites the file without the
  // pad's section and its [gamepads] line.
  memset(p, 0, sizeof *p);
  tolv_pad_binds_save(store, store->path);
}

i32 tolv_pad_binds_at(const TolvPadSpec *spec, const char *path, i32 n, char *guid_out, size_t guid_size,
                      char *label_out, size_t label_size) {
  // Both outputs are emptied first, so a return of 0 leaves no old text in the caller's buffers.
  copy_cut(guid_out, guid_size, "");
  copy_cut(label_out, label_size, "");
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  if (!store || n < 0) return 0;
  for (const TolvPadProfile &p : store->profiles) {
    // n counts down over used slots only. With slots used, free, used and n = 1, the first lowers
    // n to 0, the free one is passed without counting, and the third is returned.
    if (!p.used || n-- > 0) continue;
    copy_cut(guid_out, guid_size, p.guid);
    // The length guards the subtraction below: a GUID of 32 characters shows its text from offset
    // 24, while one shorter than 8 would give an offset before its start. The name "Gamepad" is
    // too general to tell pads apart and is treated like no name.
    size_t len = strlen(p.guid);
    if (p.name[0] && strcmp(p.name, "Gamepad") != 0)
      copy_cut(label_out, label_size, p.name);
    else if (len < 8)
      copy_cut(label_out, label_size, "Controller");
    else if (label_out && label_size)
      snprintf(label_out, label_size, "Controller \xe2\x80\xa6%s", p.guid + len - 8);
    return 1;
  }
  return 0;
}

// Counts used profiles, so the valid n for tolv_pad_binds_at runs from 0 to this count minus 1.
i32 tolv_pad_binds_count(const TolvPadSpec *spec, const char *path) {
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  i32 n = 0;
  if (store)
    for (const TolvPadProfile &p : store->profiles) n += p.used != 0;
  return n;
}

void tolv_pad_binds_label(const TolvPadSpec *spec, const char *path, const char *guid, i32 action, char *out,
                          size_t out_size) {
  // Stays in place when the load fails, the action is out of range or all three sources are empty.
  copy_cut(out, out_size, "(unbound)");
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  if (!store || action < 0 || action >= action_count(spec)) return;
  const TolvPadProfile *p = find_profile(store, guid);
  // Tried in this order, the first non-empty one wins. An entry that is empty in the profile
  // therefore shows the base mapping's source, or else the default.
  const char *from[] = {p ? p->mapping[action] : "", store->base[action], spec->defaults[action]};
  for (const char *s : from)
    if (s && s[0]) {
      copy_cut(out, out_size, s);
      return;
    }
}

void tolv_pad_binds_name(const TolvPadSpec *spec, const char *path, const char *guid, char *out, size_t out_size) {
  const TolvPadProfile *p = find_profile(tolv_pad_binds_load(spec, path), guid);
  // An unknown pad and a pad without a name both give an empty string.
  copy_cut(out, out_size, p ? p->name : "");
}

i32 tolv_pad_binds_name_is_custom(const TolvPadSpec *spec, const char *path, const char *guid) {
  const TolvPadProfile *p = find_profile(tolv_pad_binds_load(spec, path), guid);
  return p && p->name_custom ? 1 : 0;
}

void tolv_pad_binds_rename(const TolvPadSpec *spec, const char *path, const char *guid, const char *name) {
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  // An empty name changes nothing, but the load above has already run and may have created the
  // file.
  if (!name || !*name) return;
  TolvPadProfile *p = tolv_pad_binds_profile(store, guid);
  if (!p) return;
  copy_cut(p->name, sizeof p->name, name);
  // Marks the name as chosen by the user; tolv_pad_binds_update can clear the mark again.
  p->name_custom = 1;
  tolv_pad_binds_save(store, store->path);
}

void tolv_pad_binds_reset(const TolvPadSpec *spec, const char *path, const char *guid) {
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  TolvPadProfile *p = tolv_pad_binds_profile(store, guid);
  if (!p) return;
  // Goes back to the spec's defaults, not to the file's [mapping] section, and leaves name and
  // dead zone alone. For an unknown GUID a profile is made first.
  for (i32 i = 0; i < action_count(spec); i++) copy_cut(p->mapping[i], sizeof p->mapping[i], spec->defaults[i]);
  tolv_pad_binds_save(store, store->path);
}

void tolv_pad_binds_update(const TolvPadSpec *spec, const char *path, const char *guid, const char *name,
                           i32 custom, i32 deadzone) {
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  TolvPadProfile *p = tolv_pad_binds_profile(store, guid);
  if (!p) return;
  // A null or empty name keeps the present one, whereas the custom mark below is overwritten in
  // either case.
  if (name && *name) copy_cut(p->name, sizeof p->name, name);
  p->name_custom = custom ? 1 : 0;
  // A negative value asks for the spec's default; the next line caps the result, so 150 is stored
  // as 100.
  if (deadzone < 0) deadzone = spec->default_deadzone < 0 ? 0 : spec->default_deadzone;
  p->deadzone = deadzone > 100 ? 100 : deadzone;
  tolv_pad_binds_save(store, store->path);
}

void tolv_pad_binds_set_action(const TolvPadSpec *spec, const char *path, const char *guid, i32 action,
                               const char *source) {
  // The arguments are checked before the load, so a refused call neither reads nor writes a file.
  if (!spec || action < 0 || action >= action_count(spec)) return;
  if (!source) source = "";
  const size_t n = strlen(source);
  // Refused rather than cut, since a shortened source would be a different name.
  if (n >= TOLV_PAD_SOURCE_CAP) return;
  for (size_t i = 0; i < n; i++) {
    const char c = source[i];
    // Only characters that come back unchanged from the file are accepted: a comma would be cut
    // off on reading, capitals lowered and spaces at the ends trimmed. An empty source passes and
    // unbinds the action.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_')) return;
  }
  TolvPadStore *store = tolv_pad_binds_load(spec, path);
  TolvPadProfile *p = tolv_pad_binds_profile(store, guid);
  if (!p) return;
  copy_cut(p->mapping[action], sizeof p->mapping[action], source);
  tolv_pad_binds_save(store, store->path);
}

// [SECTION] Console bindings and paths

// The operations both consoles name, bound to one action table.
#define TOLV_PAD_BIND_SHARED(prefix, spec)                                                                   \
  void prefix##_forget(const char *path, const char *guid) { tolv_pad_binds_forget(spec, path, guid); }      \
  void prefix##_label(const char *path, const char *guid, i32 action, char *out, size_t out_size) {          \
    tolv_pad_binds_label(spec, path, guid, action, out, out_size);                                           \
  }                                                                                                          \
  i32 prefix##_name_is_custom(const char *path, const char *guid) {                                          \
    return tolv_pad_binds_name_is_custom(spec, path, guid);                                                  \
  }                                                                                                          \
  void prefix##_rename(const char *path, const char *guid, const char *name) {                               \
    tolv_pad_binds_rename(spec, path, guid, name);                                                           \
  }                                                                                                          \
  void prefix##_reset(const char *path, const char *guid) { tolv_pad_binds_reset(spec, path, guid); }        \
  void prefix##_update(const char *path, const char *guid, const char *name, i32 custom, i32 deadzone) {     \
    tolv_pad_binds_update(spec, path, guid, name, custom, deadzone);                                         \
  }                                                                                                          \
  void prefix##_set_action(const char *path, const char *guid, i32 action, const char *source) {             \
    tolv_pad_binds_set_action(spec, path, guid, action, source);                                             \
  }

// Each expansion defines seven functions that differ from the shared ones only in the fixed spec,
// so a changed signature above must be changed in the macro as well.
TOLV_PAD_BIND_SHARED(tolv_psx_pad, &g_tolv_psx_pad_spec)
TOLV_PAD_BIND_SHARED(tolv_n64_pad, &g_tolv_n64_pad_spec)
#undef TOLV_PAD_BIND_SHARED

// The PlayStation's further operations.
i32 tolv_psx_pad_deadzone(const char *path, const char *guid) {
  // Passing this spec selects the PlayStation store; its profiles are separate from the N64 ones
  // even for the same GUID.
  return tolv_pad_binds_deadzone(&g_tolv_psx_pad_spec, path, guid);
}
i32 tolv_psx_pad_at(const char *path, i32 n, char *guid_out, size_t guid_size, char *label_out, size_t label_size) {
  return tolv_pad_binds_at(&g_tolv_psx_pad_spec, path, n, guid_out, guid_size, label_out, label_size);
}
i32 tolv_psx_pad_count(const char *path) { return tolv_pad_binds_count(&g_tolv_psx_pad_spec, path); }
void tolv_psx_pad_name(const char *path, const char *guid, char *out, size_t out_size) {
  tolv_pad_binds_name(&g_tolv_psx_pad_spec, path, guid, out, out_size);
}

void tolv_path_sibling(const char *path, const char *file_name, char *out, size_t out_size) {
  if (!out || !out_size) return;
  // Ends up as the length of the folder part including its separator: "saves/input.ini" gives 6. A
  // null path or one without a separator leaves 0, and the result is the file name alone.
  size_t folder = 0;
  if (path) {
    for (size_t i = 0; path[i]; i++)
      if (path[i] == '/' || path[i] == '\\') folder = i + 1;
  }
  // Leaves one byte for the closing zero when the folder alone would fill the buffer.
  if (folder > out_size - 1) folder = out_size - 1;
  // memcpy needs separate buffers, so out must not overlap path.
  if (folder) memcpy(out, path, folder);
  out[folder] = 0;
  // The name gets what room is left and is cut to fit: with 8 bytes, folder "saves/" and
  // "pads.ini" give "saves/p".
  snprintf(out + folder, out_size - folder, "%s", file_name ? file_name : "");
}
