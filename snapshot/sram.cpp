// Battery saves.
//
// [SECTION] paths and the cartridge
// [SECTION] the record of the cartridge "save.srm" belongs to
// [SECTION] files out of the way
// [SECTION] which file is this cartridge's
// [SECTION] load and flush
#include "snapshot/sram.h"

#include "core/snes.h"
#include "platform/platform.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "snapshot/state_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
  SRAM_PATH_SIZE = STATE_DIR_SIZE + 48,
  SRAM_LEGACY_MAX_BYTES = 16 * 1024 * 1024,
  SRAM_RECORD_MAX_BYTES = 4096, /* a record is a few short lines */
  SRAM_ASIDE_NAMES = 999,       /* "save-other-1.srm" to "save-other-999.srm" */
};

// [SECTION] paths and the cartridge

static SramCartridge s_cart; /* owner: this file */
static bool s_cart_set;
// The battery file of this run, chosen for the save directory it was chosen in.
static char s_path[SRAM_PATH_SIZE];
static char s_chosen_dir[STATE_DIR_SIZE];
static bool s_chosen;
static bool s_claims_title_file; /* s_path is "save.srm" and its record must name this cartridge */
static char s_flush_error[ATOMIC_BAK_PATH_SIZE + 96];

// One line of the battery save's own on standard error (never cut: the lines name files).
// One line in one write: the audio thread logs too, and a line written in pieces could
// take its line in the middle.
__attribute__((format(printf, 1, 2))) static void say(const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s\n", line);
}

static bool dir_path(char *out, size_t size, const char *name) {
  int n = snprintf(out, size, "%s/%s", g_save_dir, name);
  return n > 0 && (size_t)n < size;
}

static bool title_path(char *out, size_t size) { return dir_path(out, size, "save.srm"); }

// "save-<CRC-32>.srm": the battery file of a cartridge that is not the title's own.
static bool cart_path(char *out, size_t size, const char *crc32) {
  char name[32];
  snprintf(name, sizeof name, "save-%.8s.srm", crc32);
  return dir_path(out, size, name);
}

static bool suffixed(char *out, size_t size, const char *path, const char *suffix) {
  int n = snprintf(out, size, "%s%s", path, suffix);
  return n > 0 && (size_t)n < size;
}

static bool hex_digits(const char *s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

static bool same_hex(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'F') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'F') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// What a path names now: its kind and, for a regular file, its length.
struct SramLook {
  PlatformFileKind kind;
  i64 size; /* -1 unless a regular file */
};

static SramLook look(const char *path) {
  SramLook l = {platform_file_kind(path), -1};
  if (l.kind == PLATFORM_FILE_REGULAR) l.size = platform_file_size(path);
  return l;
}

static bool fits(SramLook l) { return l.kind == PLATFORM_FILE_REGULAR && l.size == (i64)g_sram_size; }

// How the log names this cartridge: "header \"...\" v1.0, Japan; CRC-32 1234ABCD".
static void cart_words(char *out, size_t size) {
  if (s_cart.about[0]) snprintf(out, size, "%s; CRC-32 %s", s_cart.about, s_cart.crc32);
  else snprintf(out, size, "CRC-32 %s", s_cart.crc32);
}

void snes_sram_set_cartridge(const SramCartridge *cart) {
  s_chosen = false;
  s_path[0] = 0;
  s_cart_set = cart && strlen(cart->sha256) == 64 && hex_digits(cart->sha256, 64) && strlen(cart->crc32) == 8 &&
               hex_digits(cart->crc32, 8);
  if (s_cart_set) s_cart = *cart;
  else memset(&s_cart, 0, sizeof s_cart);
}

const char *snes_sram_path(void) { return s_chosen ? s_path : ""; }

const SramCartridge *snes_sram_cartridge(void) { return s_cart_set ? &s_cart : nullptr; }

const char *snes_sram_flush_error(void) { return s_flush_error; }

// [SECTION] the record of the cartridge "save.srm" belongs to
//
// "save.srm.id": "key = value" lines, "#" comments. "sha256" (64 hex digits) names the
// cartridge; "crc32", "battery_ram" and "cartridge" (its header, in words) say it to the
// player. The file is outside input: only a regular file of at most 4 KiB is read, and a
// record without a well-formed "sha256" counts as none.

enum SramRecordKind { RECORD_NONE, RECORD_THIS, RECORD_OTHER };

struct SramRecord {
  SramRecordKind kind;
  char crc32[9];   /* "" when the record gives none */
  char about[160]; /* printable characters only */
};

// Copies a value of the record for the log: printable ASCII, anything else as '?'.
static void copy_printable(char *out, size_t size, const char *s, size_t n) {
  size_t o = 0;
  for (size_t i = 0; i < n && o + 1 < size; i++) out[o++] = (s[i] >= 0x20 && s[i] < 0x7F) ? s[i] : '?';
  out[o] = 0;
}

static void record_path(char *out, size_t size) {
  char own[SRAM_PATH_SIZE];
  if (!title_path(own, sizeof own) || !suffixed(out, size, own, ".id")) out[0] = 0;
}

static SramRecord record_read(void) {
  SramRecord r = {RECORD_NONE, "", ""};
  char path[SRAM_PATH_SIZE];
  record_path(path, sizeof path);
  if (!path[0]) return r;
  PlatformFileKind kind;
  u64 len = 0;
  u8 *data = platform_read_regular(path, SRAM_RECORD_MAX_BYTES, &len, &kind);
  if (!data) {
    if (kind != PLATFORM_FILE_MISSING) say("[saves] %s %s; not reading it", path, platform_file_kind_text(kind));
    return r;
  }
  bool have_sha = false, this_one = false;
  const char *p = (const char *)data, *end = p + len;
  while (p < end) {
    const char *eol = (const char *)memchr(p, '\n', (size_t)(end - p));
    const char *line_end = eol ? eol : end;
    const char *next = eol ? eol + 1 : end;
    while (line_end > p && (line_end[-1] == '\r' || line_end[-1] == ' ' || line_end[-1] == '\t')) line_end--;
    while (p < line_end && (*p == ' ' || *p == '\t')) p++;
    const char *eq = (const char *)memchr(p, '=', (size_t)(line_end - p));
    if (p < line_end && *p != '#' && eq) {
      const char *key_end = eq;
      while (key_end > p && (key_end[-1] == ' ' || key_end[-1] == '\t')) key_end--;
      const char *v = eq + 1;
      while (v < line_end && (*v == ' ' || *v == '\t')) v++;
      const size_t klen = (size_t)(key_end - p), vlen = (size_t)(line_end - v);
      if (klen == 6 && memcmp(p, "sha256", 6) == 0 && vlen == 64 && hex_digits(v, 64)) {
        have_sha = true;
        this_one = same_hex(v, s_cart.sha256, 64);
      } else if (klen == 5 && memcmp(p, "crc32", 5) == 0 && vlen == 8 && hex_digits(v, 8)) {
        copy_printable(r.crc32, sizeof r.crc32, v, 8);
      } else if (klen == 9 && memcmp(p, "cartridge", 9) == 0) {
        copy_printable(r.about, sizeof r.about, v, vlen);
      }
    }
    p = next;
  }
  free(data);
  if (!have_sha) {
    say("[saves] %s names no cartridge; not using it", path);
    return r;
  }
  r.kind = this_one ? RECORD_THIS : RECORD_OTHER;
  return r;
}

// Names this cartridge as the one "save.srm" belongs to. Only the record: ".bak" is not
// kept for it.
static void record_write(void) {
  char path[SRAM_PATH_SIZE];
  record_path(path, sizeof path);
  if (!path[0]) return;
  char text[512];
  int n = snprintf(text, sizeof text,
                   "# The cartridge whose battery save save.srm in this folder is; morvek reads and writes\n"
                   "# save.srm only for this cartridge.\n"
                   "sha256 = %s\ncrc32 = %s\nbattery_ram = %u\ncartridge = %s\n",
                   s_cart.sha256, s_cart.crc32, g_sram_size, s_cart.about);
  if (n <= 0 || (size_t)n >= sizeof text) return;
  if (!snes_file_replace(path, text, (size_t)n, ATOMIC_NO_BAK, nullptr))
    say("[saves] %s could not be written; without it the next start takes save.srm by its length alone", path);
}

// How a record names its cartridge in a log line.
static void record_words(const SramRecord *r, char *out, size_t size) {
  if (r->about[0] && r->crc32[0]) snprintf(out, size, "%s; CRC-32 %s", r->about, r->crc32);
  else if (r->crc32[0]) snprintf(out, size, "CRC-32 %s", r->crc32);
  else if (r->about[0]) snprintf(out, size, "%s", r->about);
  else snprintf(out, size, "a cartridge its record names");
}

// [SECTION] files out of the way

// True when neither the name nor its ".bak" is taken.
static bool name_free(const char *path) {
  char bak[SRAM_PATH_SIZE + 4];
  return suffixed(bak, sizeof bak, path, ".bak") && platform_file_kind(path) == PLATFORM_FILE_MISSING &&
         platform_file_kind(bak) == PLATFORM_FILE_MISSING;
}

// A name no write of this program takes: hint when it is free, else the first free
// "save-other-<n>.srm". False when none is free.
static bool free_name(char *out, size_t size, const char *hint) {
  if (hint && hint[0] && name_free(hint)) return snprintf(out, size, "%s", hint) > 0;
  for (int n = 1; n <= SRAM_ASIDE_NAMES; n++) {
    char name[32];
    snprintf(name, sizeof name, "save-other-%d.srm", n);
    if (dir_path(out, size, name) && name_free(out)) return true;
  }
  return false;
}

// Moves a battery file that is not this cartridge's out of its way, with its ".bak" when
// with_bak is set, to a name that stays; says where, or that it stays put. True when moved.
static bool move_aside(const char *from, const char *why, const char *hint, bool with_bak) {
  char to[SRAM_PATH_SIZE];
  if (!free_name(to, sizeof to, hint) || !snes_file_move_atomic(from, to)) {
    say("[saves] %s %s; it could not be moved out of the way, so it stays where it is", from, why);
    return false;
  }
  say("[saves] %s %s: moved to %s", from, why, to);
  char from_bak[SRAM_PATH_SIZE + 4], to_bak[SRAM_PATH_SIZE + 4];
  // Only a regular file: a folder or a FIFO at the ".bak" name is no copy of the save, and
  // stays where it is.
  if (with_bak && suffixed(from_bak, sizeof from_bak, from, ".bak") && suffixed(to_bak, sizeof to_bak, to, ".bak") &&
      platform_file_kind(from_bak) == PLATFORM_FILE_REGULAR) {
    if (snes_file_move_atomic(from_bak, to_bak)) say("[saves] %s moved with it to %s", from_bak, to_bak);
    else say("[saves] %s could not be moved with it; it stays where it is", from_bak);
  }
  return true;
}

// A file of a length this cartridge never writes, moved out of the way: always when it
// is longer than the battery RAM (this program writes exactly that many bytes), and at
// any other length when nothing vouches that the file is this cartridge's (a shorter
// file may be another cartridge's as well as damaged). False when it stays in the way.
static bool clear_wrong_length(const char *path, bool vouched) {
  const SramLook l = look(path);
  if (l.kind != PLATFORM_FILE_REGULAR || l.size == (i64)g_sram_size || (vouched && l.size < (i64)g_sram_size))
    return true;
  char why[128];
  snprintf(why, sizeof why, "(%lld bytes) is not this cartridge's battery save (%u bytes of battery RAM)",
           (long long)l.size, g_sram_size);
  return move_aside(path, why, nullptr, false);
}

// A "save.srm" (or its ".bak") that nothing vouches for becomes this cartridge's by its
// length alone: before any flush replaces it, a copy goes to a name no later write takes,
// since the file may as well be another cartridge's save of the same length.
static void keep_unvouched_copies(const char *own) {
  char bak[SRAM_PATH_SIZE + 4];
  if (!suffixed(bak, sizeof bak, own, ".bak")) return;
  const char *const files[2] = {own, bak};
  for (const char *from : files) {
    if (platform_file_kind(from) != PLATFORM_FILE_REGULAR) continue;
    u64 len = 0;
    u8 *data = platform_read_regular(from, SRAM_LEGACY_MAX_BYTES, &len, nullptr);
    char to[SRAM_PATH_SIZE];
    if (data && free_name(to, sizeof to, nullptr) && snes_file_replace(to, data, (size_t)len, ATOMIC_NO_BAK, nullptr))
      say("[saves] %s names no cartridge and is taken as this cartridge's by its length alone; a copy of it that "
          "stays is %s",
          from, to);
    else
      say("[saves] %s names no cartridge and is taken as this cartridge's by its length alone; no copy of it could "
          "be kept",
          from);
    free(data);
  }
}

// [SECTION] which file is this cartridge's

// Makes the chosen file the run's; its files of a wrong length move out of the way first.
// False when one of them could not be moved (the caller then chooses another file).
static bool settle(const char *path, bool vouched) {
  char bak[SRAM_PATH_SIZE + 4];
  if (!suffixed(bak, sizeof bak, path, ".bak")) return false;
  if (!clear_wrong_length(path, vouched) || !clear_wrong_length(bak, vouched)) return false;
  snprintf(s_path, sizeof s_path, "%s", path);
  return true;
}

// This cartridge's own "save-<CRC-32>.srm"; its path into s_path.
static void use_cart_file(void) {
  char mine[SRAM_PATH_SIZE];
  s_claims_title_file = false;
  if (!cart_path(mine, sizeof mine, s_cart.crc32) || !settle(mine, true)) s_path[0] = 0;
}

// The title's "save.srm" for the title's own dump: another cartridge's file there (by its
// record, or by a length that is not this cartridge's) moves out of the way first.
static void choose_as_title_dump(const SramRecord *rec, const char *own) {
  if (rec->kind == RECORD_OTHER) {
    char words[200], why[256], hint[SRAM_PATH_SIZE];
    record_words(rec, words, sizeof words);
    snprintf(why, sizeof why, "is the battery save of another cartridge (%s)", words);
    if (!rec->crc32[0] || !cart_path(hint, sizeof hint, rec->crc32)) hint[0] = 0;
    if (!move_aside(own, why, hint, true)) {
      use_cart_file(); /* never over the other cartridge's file */
      return;
    }
  }
  s_claims_title_file = true;
  if (!settle(own, rec->kind == RECORD_THIS)) use_cart_file();
}

// The title's "save.srm" when the build names no accepted dump: this cartridge's when its
// record names it; taken when there is none, or when an earlier build's file there
// plainly is this cartridge's (the file or its ".bak" has the battery RAM's length).
static void choose_without_dump(SramLook f, SramLook b, const SramRecord *rec, const char *own) {
  const bool any = f.kind != PLATFORM_FILE_MISSING || b.kind != PLATFORM_FILE_MISSING;
  if (rec->kind == RECORD_THIS) {
    s_claims_title_file = true;
    if (!settle(own, true)) use_cart_file();
    return;
  }
  char mine[SRAM_PATH_SIZE], mine_bak[SRAM_PATH_SIZE + 4];
  if (!cart_path(mine, sizeof mine, s_cart.crc32) || !suffixed(mine_bak, sizeof mine_bak, mine, ".bak")) {
    s_path[0] = 0;
    return;
  }
  const bool have_own_file =
      platform_file_kind(mine) != PLATFORM_FILE_MISSING || platform_file_kind(mine_bak) != PLATFORM_FILE_MISSING;
  if (rec->kind == RECORD_NONE && !have_own_file && (!any || fits(f) || fits(b))) {
    s_claims_title_file = true;
    if (settle(own, !any)) {
      if (any) keep_unvouched_copies(own);
      return;
    }
  }
  // Every start that leaves "save.srm" to another cartridge says where both are.
  if (rec->kind == RECORD_OTHER) {
    char words[200];
    record_words(rec, words, sizeof words);
    say("[saves] %s is the battery save of another cartridge (%s) and stays as it is; this cartridge's is %s", own,
        words, mine);
  } else if (any) {
    char len[48];
    if (f.kind == PLATFORM_FILE_REGULAR) snprintf(len, sizeof len, "%lld bytes", (long long)f.size);
    else snprintf(len, sizeof len, "%s", f.kind == PLATFORM_FILE_MISSING ? "only its .bak" : "not a regular file");
    say("[saves] %s (%s) is not plainly this cartridge's battery save (%u bytes of battery RAM) and stays as "
        "it is; this cartridge's is %s",
        own, len, g_sram_size, mine);
  }
  use_cart_file();
}

// Chooses this run's battery file into s_path ("" when no path fits).
static void choose_path(void) {
  s_chosen = true;
  snprintf(s_chosen_dir, sizeof s_chosen_dir, "%s", g_save_dir);
  s_claims_title_file = false;
  s_path[0] = 0;
  char own[SRAM_PATH_SIZE], bak[SRAM_PATH_SIZE + 4];
  if (!title_path(own, sizeof own) || !suffixed(bak, sizeof bak, own, ".bak")) return;
  if (!s_cart_set) {
    snprintf(s_path, sizeof s_path, "%s", own);
    return;
  }
  if (s_cart.ownership == SRAM_TITLE_OTHER) {
    use_cart_file();
  } else {
    const SramLook f = look(own), b = look(bak);
    // A record with no battery file beside it describes nothing.
    SramRecord rec = {RECORD_NONE, "", ""};
    if (f.kind != PLATFORM_FILE_MISSING || b.kind != PLATFORM_FILE_MISSING) rec = record_read();
    if (s_cart.ownership == SRAM_TITLE_OWN) choose_as_title_dump(&rec, own);
    else choose_without_dump(f, b, &rec, own);
  }
  char words[200];
  cart_words(words, sizeof words);
  if (s_path[0]) say("[saves] battery save of this cartridge (%s): %s", words, s_path);
}

static void choose_path_once(void) {
  if (!s_chosen || strcmp(s_chosen_dir, g_save_dir) != 0) choose_path();
}

const char *snes_sram_slot_tag(void) {
  if (!s_cart_set) return "";
  if (s_cart.ownership == SRAM_TITLE_OTHER) return s_cart.crc32;
  // Without battery RAM a cartridge never takes "save.srm": only the title's own dump
  // keeps the plain names.
  if (!g_sram || g_sram_size == 0) return s_cart.ownership == SRAM_TITLE_OWN ? "" : s_cart.crc32;
  choose_path_once();
  return s_claims_title_file ? "" : s_cart.crc32;
}

// [SECTION] load and flush

// An earlier build named the file after the title. The copy goes through the atomic
// writer, so a failed copy leaves no partial "save.srm" in front of the legacy file, which
// stays where it is either way.
static void migrate_legacy(void) {
  const char *name = g_game_info ? g_game_info->name : nullptr;
  if (!name || !*name || strcmp(g_save_dir, "saves") != 0) return;
  char path[SRAM_PATH_SIZE];
  if (!title_path(path, sizeof path) || platform_file_kind(path) != PLATFORM_FILE_MISSING) return;
  char legacy[80];
  snprintf(legacy, sizeof legacy, "saves/%.63s.srm", name);
  if (strcmp(legacy, path) == 0) return;
  u64 len = 0;
  u8 *data = platform_read_regular(legacy, SRAM_LEGACY_MAX_BYTES, &len, nullptr);
  if (!data) return;
  snes_saves_mkdirs();
  if (snes_file_write_atomic(path, data, (size_t)len)) say("[saves] migrated legacy %s -> %s", legacy, path);
  free(data);
}

// A battery file that checks out: a regular file holding at least the whole SRAM.
static bool sram_file_whole(const char *path) { return platform_file_size(path) >= (i64)g_sram_size; }

// Fills the SRAM from an open battery file; a short one keeps the unread tail.
static void sram_read(FILE *f, const char *from) {
  if (fread(g_sram, 1, g_sram_size, f) < g_sram_size) say("Error reading %s", from);
  fclose(f);
}

// The ".bak" in place of a battery file that could not be used; the reason (a sentence
// after the path) is said first. A ".bak" that is not a regular file is refused too.
static bool sram_read_bak(const char *path, const char *bak, const char *reason) {
  PlatformFileKind kind;
  FILE *f = platform_open_regular(bak, &kind);
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) say("[saves] %s %s; not loading it", bak, platform_file_kind_text(kind));
    return false;
  }
  say("[saves] %s %s; loading the previous copy %s", path, reason, bak);
  sram_read(f, bak);
  return true;
}

void snes_sram_load(void) {
  if (!g_sram || g_sram_size == 0) return;
  migrate_legacy();
  choose_path();
  if (!s_path[0]) return;
  const char *path = s_path;
  char bak[ATOMIC_BAK_PATH_SIZE]; /* beside a link's target, where the replace keeps it */
  snes_file_bak_path(path, bak, sizeof bak);
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind);
  if (!f) {
    if (kind == PLATFORM_FILE_MISSING) {
      sram_read_bak(path, bak, "is missing");
      return;
    }
    // A FIFO or folder in the battery file's place: refused, the copy used when whole.
    say("[saves] %s %s; not loading it", path, platform_file_kind_text(kind));
    if (sram_file_whole(bak)) sram_read_bak(path, bak, "cannot be used");
    return;
  }
  // Shorter than the SRAM: cut by a crash or a full disk. A whole ".bak" is the better copy.
  i64 size = platform_open_file_size(f);
  if (size >= 0 && size < (i64)g_sram_size && sram_file_whole(bak)) {
    char reason[64];
    snprintf(reason, sizeof reason, "is damaged (%lld of %u bytes)", (long long)size, g_sram_size);
    fclose(f);
    sram_read_bak(path, bak, reason);
    return;
  }
  sram_read(f, path);
}

// Before "save.srm" is written for this cartridge: its record names it. When the build
// names no accepted dump and another cartridge took "save.srm" since the start (another
// copy of the program), this cartridge's own file is written instead.
static void claim_title_file(void) {
  const SramRecord rec = record_read();
  if (rec.kind == RECORD_THIS) return;
  char own[SRAM_PATH_SIZE], bak[SRAM_PATH_SIZE + 4];
  const bool any =
      title_path(own, sizeof own) && suffixed(bak, sizeof bak, own, ".bak") &&
      (platform_file_kind(own) != PLATFORM_FILE_MISSING || platform_file_kind(bak) != PLATFORM_FILE_MISSING);
  if (rec.kind == RECORD_OTHER && any && s_cart.ownership == SRAM_TITLE_UNNAMED) {
    char words[200];
    record_words(&rec, words, sizeof words);
    use_cart_file();
    say("[saves] %s became the battery save of another cartridge (%s) during this run; this cartridge's is %s", own,
        words, s_path[0] ? s_path : "(none)");
    return;
  }
  record_write();
}

int snes_sram_flush(void) {
  s_flush_error[0] = 0;
  if (!g_sram || g_sram_size < 1) return 1;
  snes_saves_mkdirs();
  choose_path_once();
  if (s_cart_set && s_claims_title_file) claim_title_file();
  if (!s_path[0]) {
    snprintf(s_flush_error, sizeof s_flush_error, "%s/save.srm: its path is too long", g_save_dir);
    return 0;
  }
  const char *path = s_path;
  // A damaged battery file is not rotated over a whole ".bak": it is only replaced.
  char bak[ATOMIC_BAK_PATH_SIZE]; /* beside a link's target, where the replace keeps it */
  snes_file_bak_path(path, bak, sizeof bak);
  i64 have = platform_file_size(path);
  const bool keep_bak = have >= 0 && have < (i64)g_sram_size && sram_file_whole(bak);
  AtomicFile outcome;
  if (snes_file_replace(path, g_sram, g_sram_size, keep_bak ? ATOMIC_NO_BAK : 0, &outcome)) return 1;
  // A failed rotation is the ".bak"'s error: the reason goes with that name.
  snprintf(s_flush_error, sizeof s_flush_error, "%s: %s", outcome.failed == ATOMIC_FAIL_ROTATE ? bak : path,
           outcome.error ? snes_file_atomic_reason(&outcome) : "the file could not be replaced");
  return 0;
}
