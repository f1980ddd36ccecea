// Tier-2 coverage capture: enablement, identity, files (manifest checkpoint and journal)
// and the tables they report (fallback sites, RAM routines, cost samples).
#include "runtime/tier2.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/cpu/cpu65816.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "platform/atomic_file.h"
#include "platform/env_switch.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "runtime/guest_bus.h"

// Set by tier2_resolve from the switches below and tested directly by the recording functions, so
// a capture that is off costs them one comparison. It reads 0 until the first resolution;
// tier2_enabled() resolves first when that has not happened yet.
i32 g_tier2_enabled; /* owner: this file */

// Counts the terminating null, so the longest usable path is 1,023 bytes. t2_fits turns a longer
// one into a failure, because a shortened path would name another file.
#define T2_PATH_CAP 1024
#define T2_JOURNAL_BUFFER (64 * 1024)

struct Tier2Capture {
  i32 resolved;
  i32 title_default;
  i32 mod_request;
  // Zero is a real answer here (off) and differs from unset, so a configured 0 can override a
  // title default of 1. launch_value follows the same rule.
  i32 config_value; /* -1 = unset */
  i32 launch_value; /* -1 = not given */
  i32 expose_mod;
  const char *source;
  // The capture id and both paths stand for the current capture. tier2_set_identity clears this to
  // start a new capture, and tier2_resolve clears it when a capture prepared while off is turned
  // on.
  i32 prepared;
  // The paths were made while the capture was off, so no folder was created and no executable
  // digest computed; turning the capture on has to repeat the preparation.
  i32 prepared_disabled;
  char capture_id[160];
  // Counts preparations and is not reset between captures, so two ids made by one process within
  // the same second still differ.
  u32 serial;
  char manifest_path[T2_PATH_CAP];
  char journal_path[T2_PATH_CAP];
  FILE *journal;
  // Stays set until the next preparation, so a journal that cannot be opened is reported once and
  // not retried for every row.
  i32 journal_failed;
  i32 archive_failed;
  // One counter shared by site events and checkpoints, which lets a reader order journal lines
  // against manifests.
  u64 sequence;
  char rom_sha256[65];
  char module_id[128];
  char program_digest[65];
  char build_digest[65];
  char generation_digest[65];
  char mapper[32];
  Tier2ShutdownHook shutdown_hook;
  Tier2EntryResolver entry_resolver;
  // Time of the last periodic manifest, in whole seconds; tick_last is the second in which
  // tier2_tick last flushed the journal.
  i64 tick_base;
  i64 tick_last;
  i32 identity_set;
  i32 exit_registered;
  i32 exited;
};

// The values are positional, so a field added to or moved within the struct needs the same change
// here. The two -1 entries are config_value and launch_value: with 0 there, both would count as an
// explicit "off".
static Tier2Capture t2 = {0, 0, 0, -1, -1, 0, "default", 0, 0, "", 0, "", "", nullptr, 0, 0, 0,
                          "", "main", "", "", "", "unknown", nullptr, nullptr, 0, 0, 0, 0, 0};

// Handed to setvbuf, so it has to outlive the stream, which a static array does. One buffer is
// enough because a second journal is opened only after the first is closed.
static char s_journal_buffer[T2_JOURNAL_BUFFER];

static EnvSwitch s_env_capture = ENV_SWITCH("MORVEK_TIER2_CAPTURE");
static EnvSwitch s_env_tier2 = ENV_SWITCH("MORVEK_TIER2");
static EnvSwitch s_env_journal = ENV_SWITCH("MORVEK_TIER2_JOURNAL");
static EnvSwitch s_env_manifest = ENV_SWITCH("MORVEK_TIER2_MANIFEST");
static EnvSwitch s_env_dir = ENV_SWITCH("MORVEK_COVERAGE_DIR");
static EnvSwitch s_env_verbose = ENV_SWITCH("MORVEK_TIER2_VERBOSE");

// The journal variable names a journal (and enables the capture) unless it is "0".
static const char *t2_journal_env(void) {
  const char *v = env_switch_value(&s_env_journal);
  return v && v[0] && strcmp(v, "0") != 0 ? v : nullptr;
}

static const char *t2_manifest_env(void) {
  const char *v = env_switch_value(&s_env_manifest);
  return v && v[0] ? v : nullptr;
}

// ---- [SECTION] texts ---------------------------------------------------------------------

// Identity texts: bytes below 32, double quotes and backslashes become underscores; other
// bytes (UTF-8 included) stay. At most cap - 1 bytes.
static void t2_copy_sanitised(char *dst, size_t cap, const char *src) {
  // Declared outside the loop so that a null src still ends in a terminator at index 0, giving an
  // empty text.
  size_t i = 0;
  if (src)
    for (; src[i] && i + 1 < cap; i++) {
      // Taken as unsigned because a plain char may be signed: a UTF-8 byte would then be negative,
      // fall below 32 and be replaced.
      unsigned char ch = (unsigned char)src[i];
      dst[i] = (ch < 32 || ch == '"' || ch == '\\') ? '_' : (char)ch;
    }
  dst[i] = 0;
}

// The title as it appears in file names: letters, digits and hyphens, every other byte an
// underscore, at most 79 characters; a missing title is "unknown".
static void t2_file_title(char out[80], const char *title) {
  if (!title || !*title) title = "unknown";
  size_t i = 0;
  for (; title[i] && i < 79; i++) {
    unsigned char ch = (unsigned char)title[i];
    // isalnum depends on the locale, so the 128 limit keeps accented single-byte letters out of
    // file names. "A&B 1-x" becomes "A_B_1-x".
    out[i] = (isalnum(ch) && ch < 128) || ch == '-' ? (char)ch : '_';
  }
  out[i] = 0;
}

// ---- [SECTION] enablement ----------------------------------------------------------------

// The environment's word on the capture: MORVEK_TIER2_CAPTURE, or MORVEK_TIER2 when that is
// unset or empty; 1 on, 0 off, -1 no valid word. Parsed when the variables are read (once,
// or again after env_switch_reset_all), so a word it does not know is reported once, not
// at every resolution.
static i32 t2_env_word(void) {
  static i32 s_word = -1;
  bool fresh = env_switch_refresh(&s_env_capture);
  // Called as a statement of its own: joined to the first refresh with ||, it would be skipped
  // whenever the first variable was fresh, leaving this one unread.
  if (env_switch_refresh(&s_env_tier2)) fresh = true;
  if (!fresh) return s_word;
  s_word = -1;
  const char *v = s_env_capture.value;
  if (!v || !v[0]) v = s_env_tier2.value;
  const size_t len = v ? strlen(v) : 0;
  // The longest known word has five letters, and a length of at most 7 leaves room for the null
  // that the loop below copies along with the text.
  if (len == 0 || len >= 8) return s_word; /* a longer text is ignored without a message */
  char low[8];
  for (size_t i = 0; i <= len; i++) low[i] = (char)tolower((unsigned char)v[i]);
  static const char *const k_on[] = {"1", "true", "on", "yes"};
  static const char *const k_off[] = {"0", "false", "off", "no"};
  for (int i = 0; i < 4; i++) {
    if (strcmp(low, k_on[i]) == 0) return s_word = 1;
    if (strcmp(low, k_off[i]) == 0) return s_word = 0;
  }
  fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", low);
  return s_word;
}

// Later sources override earlier ones: title default or mod request, configuration, environment,
// launch option. With a title default of 1, a configured 0, MORVEK_TIER2=1 and no launch value,
// the result is on with source "environment". Safe to call again after a change of any input,
// since it works everything out anew.
void tier2_resolve(void) {
  i32 was_on = g_tier2_enabled;
  i32 on = t2.title_default || t2.mod_request;
  const char *source = t2.mod_request ? "mod" : "default";
  if (t2.config_value >= 0) {
    on = t2.config_value ? 1 : 0;
    source = "config";
  }

  const i32 env = t2_env_word();
  // A valid word settles the matter even when it is 0, so MORVEK_TIER2=0 keeps the capture off
  // although a journal path is also set. The journal variable counts only when there is no valid
  // word.
  if (env >= 0) {
    on = env;
    source = "environment";
  } else if (t2_journal_env()) {
    on = 1;
    source = "journal environment";
  }
  if (t2.launch_value >= 0) {
    on = t2.launch_value ? 1 : 0;
    source = "launch";
  }
  t2.source = source;

  // g_tier2_enabled must still be 1 while the hook runs, because tier2_write_checkpoint returns at
  // once when it is 0. That is why the new value is stored only at the end of this function.
  if (was_on && !on) {
    // The last checkpoint is written while the capture still counts as on.
    if (t2.shutdown_hook) t2.shutdown_hook();
    tier2_flush_journal();
  }
  // The next request for a path then prepares again under a new capture id, this time creating the
  // folders.
  if (on && t2.prepared_disabled) {
    t2.prepared_disabled = 0;
    t2.prepared = 0;
  }
  g_tier2_enabled = on;
  t2.resolved = 1;
}

void tier2_configure(i32 expose_mod, i32 config_value, i32 launch_value) {
  t2.expose_mod = expose_mod ? 1 : 0;
  t2.config_value = config_value;
  t2.launch_value = launch_value;
  tier2_resolve();
}

void tier2_set_title_default(i32 flag) {
  t2.title_default = flag ? 1 : 0;
  tier2_resolve();
}

void tier2_set_mod_request(i32 flag) {
  t2.mod_request = flag ? 1 : 0;
  tier2_resolve();
}

i32 tier2_enabled(void) {
  if (!t2.resolved) tier2_resolve();
  return g_tier2_enabled;
}

i32 tier2_coverage_mod_exposed(void) { return t2.expose_mod; }
const char *tier2_enable_source(void) { return t2.source; }

// ---- [SECTION] preparation ---------------------------------------------------------------

// SHA-256 of the running executable; stays empty on any failure.
static void t2_compute_build_digest(void) {
  char path[T2_PATH_CAP];
  if (!platform_module_path(path, sizeof path)) return;
  i64 size = platform_file_size(path);
  // The whole executable is read into memory, so the size is limited to 256 MiB. An empty file is
  // refused too.
  if (size < 1 || size > (i64)256 * 1024 * 1024) return;
  FILE *f = fopen(path, "rb");
  if (!f) return;
  u8 *buf = (u8 *)malloc((size_t)size);
  bool ok = buf && fread(buf, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (ok) {
    u8 d[32];
    sha256_digest(buf, (u64)size, d);
    // Each step writes two hex digits and a null that the next step overwrites; the last starts at
    // offset 62 and ends exactly at the 65th byte of the field.
    for (int i = 0; i < 32; i++) snprintf(t2.build_digest + i * 2, 3, "%02x", d[i]);
  }
  free(buf);
}

// snprintf returns the length the full text needed, so n equal to cap already means that the last
// character was cut off. A negative n is a formatting error.
static bool t2_fits(int n, size_t cap) { return n >= 0 && (size_t)n < cap; }

// The temporary files of checkpoints of the named manifest that a killed process left
// beside it (never a running copy's).
static void t2_clean_beside(const char *manifest) {
  // Splits the path into folder and name: "cov/a.json" gives "cov" and "a.json", "/a.json" has an
  // empty folder part and uses "/", and a bare "a.json" uses the current folder.
  const char *slash = strrchr(manifest, '/');
  if (!slash) {
    snes_file_atomic_clean_dir(".", manifest);
    return;
  }
  char dir[T2_PATH_CAP];
  const size_t n = (size_t)(slash - manifest);
  snprintf(dir, sizeof dir, "%.*s", (int)n, manifest);
  snes_file_atomic_clean_dir(n ? dir : "/", slash + 1);
}

// The manifest and journal paths for the current capture id; false when a text does not
// fit or a folder cannot be created.
static bool t2_make_paths(const char *file_title) {
  char *mp = t2.manifest_path;
  const char *menv = t2_manifest_env();
  if (menv) {
    if (t2.archive_failed) {
      // The previous checkpoint still has the plain name: this capture takes its own.
      if (!t2_fits(snprintf(mp, T2_PATH_CAP, "%s.%s.json", menv, t2.capture_id), T2_PATH_CAP)) return false;
      // Cleared only once the separate name has fitted, so a failed attempt leaves the plain-named
      // checkpoint protected at the next preparation too.
      t2.archive_failed = 0;
    } else if (!t2_fits(snprintf(mp, T2_PATH_CAP, "%s", menv), T2_PATH_CAP)) {
      return false;
    }
    // A capture that is off gets its path texts but leaves the disk alone. The folder of a
    // manifest named by the user may hold other files, so the cleaning is limited to that
    // manifest's name.
    if (g_tier2_enabled) t2_clean_beside(mp);
  } else {
    char base[T2_PATH_CAP], folder[T2_PATH_CAP];
    const char *dir = env_switch_value(&s_env_dir);
    if (dir && dir[0]) {
      if (!t2_fits(snprintf(base, sizeof base, "%s", dir), sizeof base)) return false;
    } else {
      char app[T2_PATH_CAP];
      if (!platform_local_app_data(app, sizeof app)) return false;
      if (!t2_fits(snprintf(base, sizeof base, "%s/morvek-coverage", app), sizeof base)) return false;
    }
    // Folders are created only for a capture that is on; when it is off, the path is still built
    // so that it can be shown.
    if (g_tier2_enabled && !platform_make_dirs(base)) return false;
    if (!t2_fits(snprintf(folder, sizeof folder, "%s/%s", base, file_title), sizeof folder)) return false;
    if (g_tier2_enabled && !platform_make_dirs(folder)) return false;
    if (g_tier2_enabled) snes_file_atomic_clean_dir(folder, nullptr); /* the capture's own folder */
    if (!t2_fits(snprintf(mp, T2_PATH_CAP, "%s/%s.json", folder, t2.capture_id), T2_PATH_CAP)) return false;
  }

  const char *jenv = t2_journal_env();
  if (jenv) return t2_fits(snprintf(t2.journal_path, T2_PATH_CAP, "%s", jenv), T2_PATH_CAP);
  // Without a journal variable the journal sits beside the manifest: "x.json" gives "x.jsonl", and
  // a manifest named just "x" gives "x.jsonl" as well.
  size_t n = strlen(mp);
  if (n >= 5 && strcmp(mp + n - 5, ".json") == 0) n -= 5;
  return t2_fits(snprintf(t2.journal_path, T2_PATH_CAP, "%.*s.jsonl", (int)n, mp), T2_PATH_CAP);
}

// Does its work once per capture and returns at once afterwards, so the path getters and the
// header writer can all call it first. The title of the first call therefore decides the file
// names; titles passed later in the same capture have no effect on them.
static void tier2_prepare_capture(const char *title) {
  if (t2.prepared) return;
  if (!t2.resolved) tier2_resolve();
  // Set before the paths are tried, so a folder that cannot be created gives one message per
  // capture and not one per call. The resolution above must come first, since the next lines
  // depend on its result.
  t2.prepared = 1;
  t2.prepared_disabled = !g_tier2_enabled;
  // The executable is hashed once; later captures reuse the digest, and an empty one is tried
  // again.
  if (g_tier2_enabled && !t2.build_digest[0]) t2_compute_build_digest();
  t2.journal_failed = 0;

  char file_title[80];
  t2_file_title(file_title, title);
  t2.serial++;
  // A title "My Game" in the second preparation of process 77 gives "My_Game_", the time in
  // seconds, then "_p77_s2".
  snprintf(t2.capture_id, sizeof t2.capture_id, "%s_%lld_p%ld_s%u", file_title, (long long)time(nullptr),
           platform_process_id(), t2.serial);
  if (!t2_make_paths(file_title)) {
    // Empty paths are the signal for failure: tier2_write_checkpoint skips an empty path, and the
    // journal flag makes tier2_open_journal return null.
    t2.manifest_path[0] = 0;
    t2.journal_path[0] = 0;
    t2.journal_failed = 1;
    fprintf(stderr, "[coverage] cannot create capture directory/path\n");
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_enabled ? "enabled" : "disabled", t2.source,
          t2.manifest_path);
}

const char *tier2_manifest_path(const char *title) {
  tier2_prepare_capture(title);
  return t2.manifest_path;
}

const char *tier2_journal_path(const char *title) {
  tier2_prepare_capture(title);
  return t2.journal_path;
}

const char *tier2_capture_id(void) { return t2.capture_id; }
i32 tier2_journal_failed(void) { return t2.journal_failed; }

// ---- [SECTION] journal -------------------------------------------------------------------

static void t2_close_journal(void) {
  if (!t2.journal) return;
  // fclose writes out what is still buffered, so an error here can mean lost lines. The pointer is
  // cleared in either case, because the stream may not be used after fclose even if it failed.
  if (fclose(t2.journal) != 0) {
    t2.journal_failed = 1;
    fprintf(stderr, "[coverage] journal close failed\n");
  }
  t2.journal = nullptr;
}

// Registered at the first journal open. atexit runs it before the machine's own exit
// checkpoint (registered earlier), so it writes that checkpoint itself before it closes
// the journal: the checkpoint flushes the journal, which must still be open then.
static void t2_at_exit(void) { tier2_exit(); }

// The flag is set before the hook runs, so the exit handler and a direct call together write one
// final checkpoint. The journal is closed last because the checkpoint flushes it.
void tier2_exit(void) {
  if (t2.exited) return;
  t2.exited = 1;
  if (t2.shutdown_hook) t2.shutdown_hook();
  t2_close_journal();
}

// Returns the open journal, opening it on first use, or null when the capture is off or the
// journal has failed. The stream stays owned by this code; callers write to it and do not close
// it.
FILE *tier2_open_journal(const char *title) {
  if (!t2.resolved) tier2_resolve();
  if (!g_tier2_enabled) return nullptr;
  tier2_prepare_capture(title);
  // Tested after the preparation, which clears the flag for a new capture; tested earlier, an old
  // capture's failure would block the new one.
  if (t2.journal_failed) return nullptr;
  if (t2.journal) return t2.journal;
  FILE *f = t2.journal_path[0] ? platform_open_write_said(t2.journal_path, PLATFORM_WRITE_APPEND, "[coverage] journal") : nullptr;
  if (!f) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", t2.journal_path);
    t2.journal_failed = 1;
    return nullptr;
  }
  // setvbuf has to come before any other operation on the stream. Full buffering means that rows
  // reach the file at a flush, a full buffer or the close.
  setvbuf(f, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
  t2.journal = f;
  // A later capture opens another journal, but the exit handler must be registered once per
  // process.
  if (!t2.exit_registered) {
    t2.exit_registered = 1;
    atexit(t2_at_exit);
  }
  return f;
}

void tier2_flush_journal(void) {
  if (t2.journal && fflush(t2.journal) != 0) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    t2.journal_failed = 1;
  }
}

// The record header shared by the manifest ("coverage") and journal lines ("discovery");
// leaves the object open after its comma.
static void tier2_write_header(FILE *f, const char *title, const char *word) {
  // Has to precede the fprintf, which uses the capture id made here. The sequence written is the
  // current value, so a caller that wants a number of its own advances the counter first.
  tier2_prepare_capture(title);
  char rom_title[128];
  t2_copy_sanitised(rom_title, sizeof rom_title, title ? title : "unknown");
  fprintf(f,
          "{\"schema\":\"morvek tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
          "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          word, t2.capture_id, rom_title, (unsigned long long)t2.sequence, t2.rom_sha256, t2.module_id,
          t2.program_digest, t2.build_digest, t2.generation_digest, t2.mapper);
}

// ---- [SECTION] tables --------------------------------------------------------------------

#define T2_SITE_SLOTS (1u << 17)
// Half the number of index slots, so the index cannot fill up and the open-ended probe in
// tier2_record_fallback_site always reaches a free slot.
#define T2_SITE_MAX 65536u
#define T2_RAM_ROUTINES 64
#define T2_COST_SLOTS (1u << 17)
#define T2_COST_PROBES 32

// Grown with realloc, so a pointer to a record can become invalid when a new site is added. Code
// that keeps a site for longer holds its record number instead.
static FallbackSite *s_sites;
// The offset of one lets the zeroed memory from calloc serve as an empty table while record 0
// stays representable.
static u32 *s_site_index; /* 0 free, else record number + 1 */
static u32 s_site_count, s_site_cap;
static u64 s_site_overflow, s_row_failures;
static i64 s_total_tier_hits; /* nothing counts these in this build */
static RamRoutine s_ram[T2_RAM_ROUTINES];
static i32 s_ram_count;
static u64 s_ram_overflow;
static CostSample *s_costs;
static u64 s_dropped_costs;

// Makes every record number and pointer given out before invalid. The RAM routine rows are static,
// so resetting their count is enough, and cost samples are left to t2_free_costs.
static void t2_free_sites(void) {
  free(s_sites);
  free(s_site_index);
  s_sites = nullptr;
  s_site_index = nullptr;
  s_site_cap = s_site_count = 0;
  s_site_overflow = s_row_failures = 0;
  s_ram_count = 0;
  s_ram_overflow = 0;
  s_total_tier_hits = 0;
}

static void t2_free_costs(void) {
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
}

const char *tier2_fallback_reason(u32 target, u8 entry_mx) {
  return t2.entry_resolver ? t2.entry_resolver(target, entry_mx) : "exact_entry_unavailable";
}

// The record number of a new site at free slot h, or -1 when the table is full.
static i32 t2_new_site(u32 h, u32 site, u32 target, u8 mx, u8 kind) {
  if (s_site_count == s_site_cap) {
    if (s_site_cap == T2_SITE_MAX) return -1;
    // Capacity runs 256, 512 and so on up to 65,536, which is reached after eight doublings and
    // therefore hits the limit exactly.
    u32 cap = s_site_cap ? s_site_cap * 2 : 256;
    FallbackSite *grown = (FallbackSite *)realloc(s_sites, cap * sizeof *grown);
    // A failed realloc leaves the old block valid, and s_sites still points to it, so the recorded
    // sites survive and just the new one is refused.
    if (!grown) return -1;
    s_sites = grown;
    s_site_cap = cap;
  }
  u32 r = s_site_count++;
  FallbackSite *s = &s_sites[r];
  // realloc does not clear the memory it adds, and the hit counters and journal bits must start at
  // zero.
  memset(s, 0, sizeof *s);
  s->site_pc = site;
  s->target_pc = target;
  s->entry_mx = mx;
  s->kind = kind;
  // Stored as a pointer and read again by every later row written for this site, so a resolver
  // must return text that outlives the record.
  s->fallback_reason = tier2_fallback_reason(target, mx);
  s->first_frame = s->last_frame = (i32)g_frame_counter;
  s_site_index[h] = r + 1;
  return (i32)r;
}

// Finds or creates the record for the tuple of site, target, mx and kind and returns its number,
// or -1 when the capture is off or there is no room. With counting at 0 or above it stops there; a
// negative value also counts a pending hit and journals the site the first time.
i32 tier2_record_fallback_site(u32 site, u32 target, u8 mx, u8 kind, i32 counting) {
  if (!g_tier2_enabled) return -1;
  if (!s_site_index) {
    s_site_index = (u32 *)calloc(T2_SITE_SLOTS, sizeof *s_site_index);
    if (!s_site_index) {
      s_site_overflow++;
      return -1;
    }
  }
  // Unsigned arithmetic: the multiply wraps with the same bits as the 32-bit product.
  u32 h = (site ^ (target * (0u - 34383u)) ^ ((u32)mx << 8) ^ kind) & (T2_SITE_SLOTS - 1);
  i32 r = -1;
  // Linear probing: records are not removed one by one, so the first free slot proves that the
  // tuple is new. The loop then leaves h on that slot, where t2_new_site stores the record.
  while (s_site_index[h]) {
    const FallbackSite *s = &s_sites[s_site_index[h] - 1];
    if (s->site_pc == site && s->target_pc == target && s->entry_mx == mx && s->kind == kind) {
      r = (i32)(s_site_index[h] - 1);
      break;
    }
    h = (h + 1) & (T2_SITE_SLOTS - 1);
  }
  if (r < 0 && (r = t2_new_site(h, site, target, mx, kind)) < 0) {
    s_site_overflow++;
    return -1;
  }
  if (counting >= 0) return r;
  FallbackSite *s = &s_sites[r];
  s->pending_hits++;
  s->sequence = tier2_next_sequence();
  // Bit 1 marks the row written at the first pending hit, bit 8 in tier2_note_site_visit the one
  // written at the first visit. A site can thus appear twice in the journal, with the counts of
  // each moment.
  if (!(s->journaled & 1)) {
    s->journaled |= 1;
    tier2_journal_site(r);
  }
  return r;
}

void tier2_note_site_visit(i32 r, u32 site, u32 target, u8 mx) {
  // Also turns away the -1 that tier2_record_fallback_site returns, so a caller can pass its
  // result on without testing it.
  if (r < 0 || (u32)r >= s_site_count) return;
  FallbackSite *s = &s_sites[r];
  s->observed_hits++;
  s->sequence = tier2_next_sequence();
  s->last_frame = (i32)g_frame_counter;
  tier2_capture_ram_routine(target, site, mx);
  if (!(s->journaled & 8)) {
    s->journaled |= 8;
    tier2_journal_site(r);
  }
}

// The routine's first 512 bytes through ordinary bus reads, wrapping within its bank, and
// their FNV-1a.
static u32 t2_read_routine(u32 target, u8 *out) {
  u32 h = 0x811C9DC5u;
  u8 bank = (u8)(target >> 16);
  for (u32 i = 0; i < TIER2_RAM_ROUTINE_BYTES; i++) {
    // The cast to 16 bits makes the address wrap: for target $7EFFFF the second byte comes from
    // $7E0000, not from bank $7F.
    u8 b = aot_read8(&g_cpu, bank, (u16)(target + i));
    if (out) out[i] = b;
    h = (h ^ b) * 16777619u;
  }
  return h;
}

void tier2_capture_ram_routine(u32 target, u32 caller, u8 mx) {
  u8 bank = (u8)(target >> 16);
  // Banks $7E and $7F are the console's work RAM, where code can change while running; targets in
  // other banks are not captured.
  if (bank != 0x7E && bank != 0x7F) return;
  RamRoutine *rr = nullptr;
  for (i32 i = 0; i < s_ram_count; i++)
    if (s_ram[i].entry_pc == target && s_ram[i].entry_mx == mx) rr = &s_ram[i];
  if (!rr) {
    // Once all 64 rows are taken, a visit to a new routine is only counted as overflow, while
    // known routines go on being updated.
    if (s_ram_count == T2_RAM_ROUTINES) {
      s_ram_overflow++;
      return;
    }
    rr = &s_ram[s_ram_count++];
    rr->entry_pc = target;
    rr->first_caller = caller;
    rr->entry_mx = mx;
    // The rows are reused after a reset that just sets the count to zero, so old values have to be
    // overwritten one by one.
    rr->nondeterministic = 0;
    rr->hits = 0;
    rr->first_frame = (i32)g_frame_counter;
    rr->likely_len = 0;
    rr->hash = t2_read_routine(target, rr->bytes);
  } else if (!rr->nondeterministic && (rr->hits <= 63 || rr->hits % 256 == 0)) {
    // Compared on each of the first 64 visits, then on every 256th.
    if (t2_read_routine(target, nullptr) != rr->hash || rr->likely_len != 0) rr->nondeterministic = 1;
  }
  // Counted after the comparison, so the test above sees the number of earlier visits: 1 to 63
  // covers visits 2 to 64, and 256 is visit 257.
  rr->hits++;
}

void tier2_journal_site(i32 r) {
  const char *title = snes_title_name();
  FILE *f = tier2_open_journal(title);
  if (!f) {
    s_row_failures++;
    return;
  }
  tier2_write_header(f, title, "discovery");
  fputs("\"row\":", f);
  tier2_write_site_row(f, r);
  fputs("}\n", f);
  // The stream's error flag is sticky and buffered output fails late, so this counts the rows
  // after which an error was visible, not exactly the rows lost.
  if (ferror(f)) s_row_failures++;
}

void tier2_record_cost_sample(u8 processor, u32 pc, u8 mx, u8 emulation, u32 cycles) {
  if (!g_tier2_enabled) return;
  if (!s_costs) {
    s_costs = (CostSample *)calloc(T2_COST_SLOTS, sizeof *s_costs);
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  // Unsigned arithmetic wraps, so the subtraction is well defined. Processor 0, mx 3, emulation 0
  // and pc $008000 give 51 minus 98,304 modulo 131,072, which is slot 32,819.
  u32 h = ((u32)processor * 97u + (u32)mx * 17u + emulation - pc * 34383u) & (T2_COST_SLOTS - 1);
  // The search covers 32 neighbouring slots, which bounds the cost of a sample in a crowded table;
  // after that the sample is dropped and counted.
  for (int probe = 0; probe < T2_COST_PROBES; probe++, h = (h + 1) & (T2_COST_SLOTS - 1)) {
    CostSample *c = &s_costs[h];
    if (!c->used) {
      // A free slot met before a match means the key is new, so it is claimed here. Its count and
      // cycles are already zero from calloc, and the additions below serve new and known keys
      // alike.
      c->used = 1;
      c->pc = pc;
      c->entry_mx = mx;
      c->emulation = emulation;
      c->processor = processor;
    } else if (c->pc != pc || c->entry_mx != mx || c->emulation != emulation || c->processor != processor) {
      continue;
    }
    c->count++;
    c->cycles += cycles;
    return;
  }
  s_dropped_costs++;
}

void tier2_record_cpu_cost_sample(u32 pc, u8 mx, u8 emulation, u32 cycles) {
  tier2_record_cost_sample(0, pc, mx, emulation, cycles);
}

// The pointer holds until the next new site or reset, since either can move or free the array; a
// number out of range gives null.
const FallbackSite *tier2_site(i32 r) { return r >= 0 && (u32)r < s_site_count ? &s_sites[r] : nullptr; }
const RamRoutine *tier2_ram_routine(i32 i) { return i >= 0 && i < s_ram_count ? &s_ram[i] : nullptr; }

Tier2Counts tier2_counts(void) {
  Tier2Counts c = {};
  c.distinct_sites = (i32)s_site_count;
  c.overflowed_tuples = s_site_overflow;
  c.journal_row_failures = s_row_failures;
  c.ram_routines = s_ram_count;
  c.ram_routines_overflow = s_ram_overflow;
  if (s_costs)
    for (u32 i = 0; i < T2_COST_SLOTS; i++) c.cost_slots_used += s_costs[i].used;
  c.dropped_cost_samples = s_dropped_costs;
  return c;
}

// ---- [SECTION] writers -------------------------------------------------------------------

static const char *const k_mx_names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};

static const char *t2_kind_name(u8 kind) {
  switch (kind) {
  case 1: return "indirect_goto";
  case 2: return "bank_miss";
  case 3: return "call_gap";
  case 4: return "goto_gap";
  // Covers kind 0 as well as any value without a name of its own.
  default: return "indirect_dispatch";
  }
}

void tier2_write_site_row(FILE *f, i32 r) {
  const FallbackSite *s = tier2_site(r);
  if (!s) return;
  char reason[128];
  t2_copy_sanitised(reason, sizeof reason, s->fallback_reason);
  // Bits 0 and 1 of entry_mx are x and m, and bit 2 is the emulation flag: 5 is written as "M0X1"
  // with emulation 1.
  fprintf(f,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
          "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
          "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
          "\"last_frame\":%d}",
          s->site_pc, s->target_pc, k_mx_names[s->entry_mx & 3], (unsigned)(s->entry_mx >> 2 & 1),
          t2_kind_name(s->kind), reason, (unsigned long long)s->observed_hits,
          (unsigned long long)s->completed_hits, (unsigned long long)s->yielded_hits,
          (unsigned long long)s->pending_hits, (unsigned long long)s->bail_hits, (unsigned long long)s->sequence,
          s->first_frame, s->last_frame);
}

void tier2_write_site_rows(FILE *f, const char *indent) {
  for (u32 r = 0; r < s_site_count; r++) {
    // The separator goes before each row except the first, so the array has no trailing comma.
    // Rows come out in the order of discovery.
    fputs(r ? ",\n" : "\n", f);
    fputs(indent, f);
    tier2_write_site_row(f, (i32)r);
  }
}

static void t2_write_ram_rows(FILE *f) {
  for (i32 i = 0; i < s_ram_count; i++) {
    const RamRoutine *rr = &s_ram[i];
    // A length of 0 means that no end is known: the full captured block is written and
    // "terminated" is false.
    unsigned len = rr->likely_len ? rr->likely_len : TIER2_RAM_ROUTINE_BYTES;
    if (len > TIER2_RAM_ROUTINE_BYTES) len = TIER2_RAM_ROUTINE_BYTES;
    fputs(i ? ",\n  " : "\n  ", f);
    fprintf(f,
            "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
            "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
            "\"nondeterministic\":%s,\"bytes\":\"",
            rr->entry_pc, len, rr->likely_len ? "true" : "false", rr->hash, (unsigned long long)rr->hits,
            rr->first_frame, rr->first_caller, k_mx_names[rr->entry_mx & 3], (unsigned)(rr->entry_mx >> 2 & 1),
            rr->nondeterministic ? "true" : "false");
    for (unsigned b = 0; b < len; b++) fprintf(f, "%02X", rr->bytes[b]);
    fputs("\"}", f);
  }
}

void tier2_write_costs(FILE *f) {
  // Writes two complete members and ends with a comma, so the caller must follow it with another
  // member.
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_dropped_costs);
  bool first = true;
  if (s_costs)
    for (u32 i = 0; i < T2_COST_SLOTS; i++) {
      const CostSample *c = &s_costs[i];
      if (!c->used) continue;
      if (!first) fputc(',', f);
      first = false;
      fprintf(f,
              "{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
              "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
              c->processor ? "sa1" : "snes_cpu", c->pc, (unsigned)(c->entry_mx >> 1 & 1), (unsigned)(c->entry_mx & 1),
              (unsigned)c->emulation, (unsigned long long)c->count, (unsigned long long)c->cycles);
    }
  fputs("],", f);
}

void tier2_report_execution_share(SafeOut *f) {
  u64 insns = cpu_total_instructions(), interp = cpu_total_cycles();
  u64 cpu = g_cpu.cpu_cycles;
  double pct = 0, aot = 0;
  // With no cycles counted yet both shares stay 0, which avoids a division by zero. Otherwise 25
  // interpreted cycles out of 200 give 12.5 and 87.5.
  if (cpu) {
    pct = (double)interp * 100.0 / (double)cpu;
    // The two counters are kept separately; the cap keeps the compiled share from going below
    // zero.
    if (pct > 100) pct = 100;
    aot = 100 - pct;
  }
  safe_out_printf(f,
          "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": "
          "%llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
          (int)g_frame_counter, (unsigned long long)insns, (unsigned long long)interp, (unsigned long long)cpu,
          (unsigned long long)g_cpu.master_cycles, pct, aot);
}

// ---- [SECTION] checkpoint ----------------------------------------------------------------

static void tier2_write_checkpoint(const char *path, const char *title) {
  if (!g_tier2_enabled || !path || !path[0]) return;
  // The program's one replace: a temporary file of this write's own beside the manifest,
  // committed, moved over it and the folder committed; the manifest keeps no ".bak".
  AtomicFile w;
  FILE *f = snes_file_atomic_open(&w, path, ATOMIC_NO_BAK | ATOMIC_QUIET);
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s: %s\n", w.tmp ? w.tmp : path, snes_file_atomic_reason(&w));
    // Called after a failed open as well, and after the message, which still reads the temporary
    // name and the reason from w.
    snes_file_atomic_end(&w, 0);
    return;
  }
  // Gives the checkpoint a sequence number of its own, higher than that of any event it contains.
  tier2_next_sequence();
  tier2_write_header(f, title, "coverage");
  fprintf(f,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
          "\"discoveries\":[",
          (long)s_total_tier_hits, (int)s_site_count, (unsigned long long)s_site_overflow,
          (unsigned long long)(s_row_failures + (t2.journal_failed ? 1 : 0)));
  tier2_write_site_rows(f, "  ");
  fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)s_ram_overflow);
  t2_write_ram_rows(f);
  fputs("],", f);
  tier2_write_costs(f);
  // Written last, so a reader that finds this member knows that everything before it was written
  // out.
  fputs("\"checkpoint_complete\":true}\n", f);
  // Moved into place only when whole: a failure leaves the previous export as it was and
  // removes the temporary file.
  const bool ok = snes_file_atomic_end(&w, ferror(f) ? 0 : 1) != 0;
  if (!ok) fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  tier2_flush_journal();
}

void tier2_write_run_manifest(const char *title) {
  // Without an identity the manifest could not say which ROM it describes, so nothing is written
  // until tier2_set_identity has run.
  if (!tier2_enabled() || !t2.identity_set) return;
  const char *path = tier2_manifest_path(title);
  tier2_write_checkpoint(path, title);
  if (env_switch_on(&s_env_verbose)) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

// ---- [SECTION] identity and lifecycle ----------------------------------------------------

void tier2_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                        const char *mapper) {
  // Closed first so that the next row opens a journal at the new capture's path and does not land
  // in the old one.
  t2_close_journal();
  if (t2.identity_set && t2.prepared && t2.manifest_path[0] && t2_manifest_env() &&
      platform_file_exists(t2.manifest_path)) {
    // The fixed manifest name is reused by the next capture: keep the previous one beside it.
    char archive[T2_PATH_CAP];
    // "cov.json" is kept as "cov.json." plus the old capture id plus ".previous.json"; the id
    // keeps several archives apart. If the move fails, archive_failed makes t2_make_paths choose
    // another name, so the old checkpoint is not overwritten.
    int n = snprintf(archive, sizeof archive, "%s.%s.previous.json", t2.manifest_path, t2.capture_id);
    if (!t2_fits(n, sizeof archive) || !snes_file_move_atomic(t2.manifest_path, archive)) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", t2.manifest_path);
      t2.archive_failed = 1;
    }
  }
  // Ends the old capture; the next path request makes a new id. This must follow the archiving
  // step, which still needs the old path and id.
  t2.prepared = 0;
  t2.manifest_path[0] = 0;
  t2.journal_path[0] = 0;
  t2_free_costs();
  t2_copy_sanitised(t2.rom_sha256, sizeof t2.rom_sha256, rom_sha256);
  t2_copy_sanitised(t2.module_id, sizeof t2.module_id, module_id ? module_id : "main");
  t2_copy_sanitised(t2.program_digest, sizeof t2.program_digest, program_digest);
  t2_copy_sanitised(t2.mapper, sizeof t2.mapper, mapper ? mapper : "");
  t2.identity_set = 1;
}

void tier2_set_generation_digest(const char *digest) {
  t2_copy_sanitised(t2.generation_digest, sizeof t2.generation_digest, digest);
}

void tier2_set_entry_resolver(Tier2EntryResolver fn) { t2.entry_resolver = fn; }
void tier2_set_shutdown_hook(Tier2ShutdownHook fn) { t2.shutdown_hook = fn; }

void tier2_reset_capture(void) {
  // The manifest is written before the tables are freed, or its rows would be gone. It carries the
  // identity in force now, so a change of ROM has to call this before tier2_set_identity.
  if (t2.identity_set) tier2_write_run_manifest(snes_title_name());
  t2_free_sites();
}

void tier2_tick(void) {
  if (!g_tier2_enabled) return;
  i64 now = (i64)time(nullptr);
  if (!t2.tick_base) t2.tick_base = now;
  // Flushes at most once per second of clock time however often the tick runs, which limits what a
  // killed process loses from the buffer.
  if (now != t2.tick_last) {
    tier2_flush_journal();
    t2.tick_last = now;
  }
  // With a base of 100 nothing is written at 104; at 105 the manifest is written and the base
  // moves to 105.
  if (now - t2.tick_base > 4) {
    tier2_write_run_manifest(snes_title_name());
    t2.tick_base = now;
  }
}

i32 tier2_identity_set(void) { return t2.identity_set; }
// Increments first, so the first number is 1 and a site whose sequence is still 0 has had no
// counted event.
u64 tier2_next_sequence(void) { return ++t2.sequence; }

const char *tier2_identity_rom_sha256(void) { return t2.rom_sha256; }
const char *tier2_identity_module_id(void) { return t2.module_id; }
const char *tier2_identity_mapper(void) { return t2.mapper; }
const char *tier2_identity_build_digest(void) { return t2.build_digest; }
