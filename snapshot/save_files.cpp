// The save folder's files and their owners. The one record of which cartridge a battery
// save, a state slot and their companions belong to, and the one way a file of another
// cartridge is moved out of this cartridge's way.
//
// [SECTION] the save folder and the cartridge
// [SECTION] the record of the cartridge "save.srm" belongs to
// [SECTION] moving a file aside
// [SECTION] which battery file is this cartridge's
// [SECTION] slot names
#include "snapshot/save_files.h"

#include "core/snes.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
  SRAM_PATH_SIZE = STATE_DIR_SIZE + 48,
  SRAM_COPY_MAX_BYTES = 16 * 1024 * 1024,
  SRAM_RECORD_MAX_BYTES = 4096, /* a record is a few short lines */
  ASIDE_LAST = 999,             /* the last <k> of a name moved aside */
};

char g_save_dir[STATE_DIR_SIZE] = "saves"; /* owner: this file */
char g_quick_save_dir[STATE_DIR_SIZE];     /* owner: this file */

// [SECTION] the save folder and the cartridge

static void make_save_dir(const char *dir) {
  if (!dir[0]) return;
  if (strncmp(dir, "saves/", 6) == 0 || strncmp(dir, "saves\\", 6) == 0) platform_make_dirs("saves");
  platform_make_dirs(dir);
}

void snes_saves_mkdirs(void) {
  make_save_dir(g_save_dir);
  if (g_quick_save_dir[0] && strcmp(g_quick_save_dir, g_save_dir) != 0) make_save_dir(g_quick_save_dir);
}

static SramCartridge s_cart; /* owner: this file */
static bool s_cart_set;
// The battery file of this run, chosen for the save directory it was chosen in.
static char s_path[SRAM_PATH_SIZE];
static char s_chosen_dir[STATE_DIR_SIZE];
static bool s_chosen;
static bool s_claims_title_file; /* s_path is "save.srm" and its record must name this cartridge */

void save_files_say(const char *fmt, ...) {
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

bool save_files_same_hex(const char *a, const char *b, size_t n) {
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


// [SECTION] the record of the cartridge "save.srm" belongs to
//
// "save.srm.id": "key = value" lines, "#" comments. "sha256" (64 hex digits) names the
// cartridge; "crc32", "battery_ram" and "cartridge" (its header, in words) say it to the
// player. The file is outside input: only a regular file of at most 4 KiB is read, and a
// record without a well-formed "sha256" counts as none.

enum SramRecordKind { RECORD_NONE, RECORD_THIS, RECORD_OTHER };

struct SramRecord {
  SramRecordKind kind;
  char sha256[65]; /* "" unless the record names a cartridge */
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
  SramRecord r = {RECORD_NONE, "", "", ""};
  char path[SRAM_PATH_SIZE];
  record_path(path, sizeof path);
  if (!path[0]) return r;
  PlatformFileKind kind;
  u64 len = 0;
  u8 *data = platform_read_regular(path, SRAM_RECORD_MAX_BYTES, &len, &kind);
  if (!data) {
    if (kind != PLATFORM_FILE_MISSING) save_files_say("[saves] %s %s; not reading it", path, platform_file_kind_text(kind));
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
        this_one = s_cart_set && save_files_same_hex(v, s_cart.sha256, 64);
        copy_printable(r.sha256, sizeof r.sha256, v, 64);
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
    save_files_say("[saves] %s names no cartridge; not using it", path);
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
    save_files_say("[saves] %s could not be written; without it the next start takes save.srm by its length alone", path);
}

// How a record names its cartridge in a log line.
static void record_words(const SramRecord *r, char *out, size_t size) {
  if (r->about[0] && r->crc32[0]) snprintf(out, size, "%s; CRC-32 %s", r->about, r->crc32);
  else if (r->crc32[0]) snprintf(out, size, "CRC-32 %s", r->crc32);
  else if (r->about[0]) snprintf(out, size, "%s", r->about);
  else snprintf(out, size, "a cartridge its record names");
}

// [SECTION] moving a file aside

static bool name_taken(const char *path) { return platform_file_kind(path) != PLATFORM_FILE_MISSING; }

// Free: nothing at the name, at its ".bak" or at its ".thumb" (whatever kind of file).
static bool name_free(const char *path) {
  char bak[ATOMIC_BAK_PATH_SIZE], thumb[ATOMIC_BAK_PATH_SIZE];
  return suffixed(bak, sizeof bak, path, ".bak") && suffixed(thumb, sizeof thumb, path, ".thumb") &&
         !name_taken(path) && !name_taken(bak) && !name_taken(thumb);
}

// The k-th name of the family (0: the preferred one) into out; false when it does not fit
// or the family has no such name.
static bool aside_name(const SaveFilesAside *names, int k, char *out, size_t size) {
  int n;
  if (k == 0) {
    if (!names->preferred || !names->preferred[0]) return false;
    n = snprintf(out, size, "%s", names->preferred);
  } else {
    if (!names->stem) return false;
    n = snprintf(out, size, "%s-%d%s", names->stem, names->first + k - 1, names->ext ? names->ext : "");
  }
  return n > 0 && (size_t)n < size;
}

bool save_files_say_not_regular(const char *name, const char *what) {
  const PlatformFileKind kind = platform_file_kind(name);
  if (kind == PLATFORM_FILE_REGULAR || kind == PLATFORM_FILE_MISSING) return false;
  save_files_say("[saves] %s %s; %s", name, platform_file_kind_text(kind), what);
  return true;
}

// A companion (".bak" or ".thumb") of a moved file follows it to the new name; said
// either way. Only a regular file: anything else at the name is no copy, and stays.
static void move_companion(const char *from, const char *to, const char *suffix) {
  char a[ATOMIC_BAK_PATH_SIZE], b[ATOMIC_BAK_PATH_SIZE];
  if (!suffixed(a, sizeof a, from, suffix) || !suffixed(b, sizeof b, to, suffix)) return;
  if (save_files_say_not_regular(a, "it stays as it is")) return;
  if (platform_file_kind(a) != PLATFORM_FILE_REGULAR) return;
  if (snes_file_move_noreplace(a, b)) {
    save_files_say("[saves] %s moved with it to %s", a, b);
    return;
  }
  const int e = errno;
  save_files_say("[saves] %s could not be moved with it to %s (%s); it stays where it is", a, b, strerror(e));
}

int save_files_move_aside(const char *from, const SaveFilesAside *names, unsigned with, char *to, size_t to_size) {
  if (!to || to_size == 0) return SAVE_FILES_STAYED;
  to[0] = 0;
  bool tried = false;
  for (int k = 0; k <= ASIDE_LAST; k++) {
    if (!aside_name(names, k, to, to_size)) {
      if (k == 0) continue;
      break;
    }
    if (!name_free(to)) continue;
    if (tried && names->still && !names->still(from, names->ctx)) {
      to[0] = 0;
      return SAVE_FILES_SETTLED;
    }
    tried = true;
    // Taken since it was looked at (another copy of the program): the next name.
    if (!snes_file_move_noreplace(from, to)) {
      if (errno == EEXIST) continue;
      break;
    }
    if (with & SAVE_FILES_WITH_BAK) move_companion(from, to, ".bak");
    if (with & SAVE_FILES_WITH_THUMB) move_companion(from, to, ".thumb");
    return SAVE_FILES_MOVED;
  }
  to[0] = 0;
  return SAVE_FILES_STAYED;
}

// The battery files' family of names moved aside: hint (a cartridge's own name) when
// given, else "save-other-<n>.srm".
static SaveFilesAside battery_aside(const char *hint, char *stem, size_t size) {
  if (!dir_path(stem, size, "save-other")) stem[0] = 0;
  return SaveFilesAside{hint, stem[0] ? stem : nullptr, ".srm", 1, nullptr, nullptr};
}

// Moves a battery file that is not this cartridge's out of its way, with its ".bak" when
// with_bak is set, to a name that stays; says where, or that it stays put. True when moved.
static bool move_aside(const char *from, const char *why, const char *hint, bool with_bak) {
  char to[SRAM_PATH_SIZE], stem[SRAM_PATH_SIZE];
  const SaveFilesAside names = battery_aside(hint, stem, sizeof stem);
  // The line of where it went comes before the line of what went with it.
  if (save_files_move_aside(from, &names, 0, to, sizeof to) != SAVE_FILES_MOVED) {
    save_files_say("[saves] %s %s; it could not be moved out of the way, so it stays where it is", from, why);
    return false;
  }
  save_files_say("[saves] %s %s: moved to %s", from, why, to);
  if (with_bak) move_companion(from, to, ".bak");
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

// The first free "save-other-<n>.srm", for a copy.
static bool free_copy_name(char *out, size_t size) {
  char stem[SRAM_PATH_SIZE];
  const SaveFilesAside names = battery_aside(nullptr, stem, sizeof stem);
  for (int k = 1; k <= ASIDE_LAST; k++)
    if (aside_name(&names, k, out, size) && name_free(out)) return true;
  return false;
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
    u8 *data = platform_read_regular(from, SRAM_COPY_MAX_BYTES, &len, nullptr);
    char to[SRAM_PATH_SIZE];
    if (data && free_copy_name(to, sizeof to) && snes_file_replace(to, data, (size_t)len, ATOMIC_NO_BAK, nullptr))
      save_files_say("[saves] %s names no cartridge and is taken as this cartridge's by its length alone; a copy of it that "
          "stays is %s",
          from, to);
    else
      save_files_say("[saves] %s names no cartridge and is taken as this cartridge's by its length alone; no copy of it could "
          "be kept",
          from);
    free(data);
  }
}

// [SECTION] which battery file is this cartridge's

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
    save_files_say("[saves] %s is the battery save of another cartridge (%s) and stays as it is; this cartridge's is %s", own,
        words, mine);
  } else if (any) {
    char len[48];
    if (f.kind == PLATFORM_FILE_REGULAR) snprintf(len, sizeof len, "%lld bytes", (long long)f.size);
    else snprintf(len, sizeof len, "%s", f.kind == PLATFORM_FILE_MISSING ? "only its .bak" : "not a regular file");
    save_files_say("[saves] %s (%s) is not plainly this cartridge's battery save (%u bytes of battery RAM) and stays as "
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
    SramRecord rec = {RECORD_NONE, "", "", ""};
    if (f.kind != PLATFORM_FILE_MISSING || b.kind != PLATFORM_FILE_MISSING) rec = record_read();
    if (s_cart.ownership == SRAM_TITLE_OWN) choose_as_title_dump(&rec, own);
    else choose_without_dump(f, b, &rec, own);
  }
  char words[200];
  cart_words(words, sizeof words);
  if (s_path[0]) save_files_say("[saves] battery save of this cartridge (%s): %s", words, s_path);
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
    save_files_say("[saves] %s became the battery save of another cartridge (%s) during this run; this cartridge's is %s", own,
        words, s_path[0] ? s_path : "(none)");
    return;
  }
  record_write();
}

const char *save_files_battery(void) {
  choose_path();
  return s_path;
}

const char *save_files_battery_for_write(void) {
  choose_path_once();
  if (s_cart_set && s_claims_title_file) claim_title_file();
  return s_path;
}

bool save_files_title_battery_path(char *out, size_t size) { return title_path(out, size); }

// [SECTION] slot names

// The slot's path for the cartridge whose slots carry tag ("" for the plain names).
static bool slot_path_for(int slot, const char *tag, char *out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = 0;
  if (slot < 0 || slot > STATE_SLOT_AUTO) return false;
  const char *prefix = g_game_info ? g_game_info->save_prefix : nullptr;
  const char *name = g_game_info ? g_game_info->name : nullptr;
  const bool numbered = slot < STATE_SLOT_QUICK;
  const char *dir = slot == STATE_SLOT_QUICK && g_quick_save_dir[0] ? g_quick_save_dir : g_save_dir;
  const char *word = slot == STATE_SLOT_QUICK ? "quick" : "auto";
  char own[12] = "";
  if (tag[0]) snprintf(own, sizeof own, "-%.8s", tag);
  int n;
  if (prefix) {
    n = numbered ? snprintf(out, out_size, "%s/%s%d%s.sav", dir, prefix, slot, own)
                 : snprintf(out, out_size, "%s/%s%s%s.sav", dir, prefix, word, own);
  } else if (name) {
    n = numbered ? snprintf(out, out_size, "%s/%s_save%d%s.sav", dir, name, slot, own)
                 : snprintf(out, out_size, "%s/%s_%s%s.sav", dir, name, word, own);
  } else {
    n = numbered ? snprintf(out, out_size, "%s/save%d%s.sav", dir, slot, own)
                 : snprintf(out, out_size, "%s/%s%s.sav", dir, word, own);
  }
  if (n < 0 || (size_t)n >= out_size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool snes_state_slot_path(int slot, char *out, size_t out_size) {
  return slot_path_for(slot, snes_sram_slot_tag(), out, out_size);
}

bool save_files_thumb_path(int slot, char *out, size_t out_size) {
  char path[STATE_SLOT_PATH_SIZE];
  if (!out || out_size == 0 || !snes_state_slot_path(slot, path, sizeof path)) return false;
  return suffixed(out, out_size, path, ".thumb");
}

// Whether the cartridge with this SHA-256 keeps the plain slot names: the one "save.srm"
// belongs to, as its record (or, for the title's own dump, the build) says.
static bool keeps_plain_names(const char *sha256) {
  if (s_cart_set && save_files_same_hex(sha256, s_cart.sha256, 64)) return snes_sram_slot_tag()[0] == 0;
  // Another cartridge: the plain names are its own only when the build names no dump of
  // its own and the record of "save.srm" names that cartridge.
  if (s_cart_set && s_cart.ownership != SRAM_TITLE_UNNAMED) return false;
  char own[SRAM_PATH_SIZE];
  if (!title_path(own, sizeof own) || !name_taken(own)) return false;
  const SramRecord rec = record_read();
  return rec.kind != RECORD_NONE && rec.sha256[0] && save_files_same_hex(rec.sha256, sha256, 64);
}

bool save_files_their_slot_path(int slot, const char *sha256, const char *crc32, char *out, size_t out_size) {
  if (!sha256 || !crc32 || strlen(sha256) != 64 || !hex_digits(sha256, 64) || strlen(crc32) != 8 ||
      !hex_digits(crc32, 8)) {
    if (out && out_size) out[0] = 0;
    return false;
  }
  return slot_path_for(slot, keeps_plain_names(sha256) ? "" : crc32, out, out_size);
}
