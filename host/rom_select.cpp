// ROM selection and verification.
//
// [SECTION] Known dumps
// [SECTION] The header description and the checksum
// [SECTION] The check
// [SECTION] Finding a ROM, rom.cfg and the dialog
// [SECTION] The chooser
// [SECTION] The run's accepted dumps and the path resolution
#include "host/rom_select.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "host/host_log.h"
#include "host/text.h"
#include "runtime/tier2.h"
#include "runtime/variant.h"
#include "mods/mod_hooks.h"
#include "mods/mod_resolve.h"
#include "mods/mod_runtime.h"
#include "platform/atomic_file.h"
#include "platform/file_chooser.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"

// [SECTION] Known dumps
int known_dump_matches(const KnownDump *row, const char *sha256, const char *sha1, const char *crc32) {
  if (!row) return 0;
  const char *want[3] = {row->sha256_hex, row->sha1_hex, row->crc32_hex};
  const char *have[3] = {sha256, sha1, crc32};
  int any = 0;
  for (int i = 0; i < 3; i++) {
    if (!text_given(want[i])) continue;
    if (!have[i] || !text_equal_nocase(want[i], have[i])) return 0;
    any = 1;
  }
  return any;
}

i32 known_dump_find_sha256(const KnownDump *rows, i32 count, const char *sha256) {
  if (!rows || !sha256) return -1;
  for (i32 i = 0; i < count; i++)
    if (text_given(rows[i].sha256_hex) && text_equal_nocase(rows[i].sha256_hex, sha256)) return i;
  return -1;
}

int known_dump_is_build_rom(const KnownDump *row) {
  if (!row || !g_title) return 0;
  const char *want = g_title->rom_sha256_hex;
  if (want && strlen(want) == 64) return text_given(row->sha256_hex) && text_equal_nocase(row->sha256_hex, want);
  if (!text_given(row->sha1_hex) || !g_title->accepted_hashes) return 0;
  for (i32 i = 0; i < g_title->accepted_hash_count; i++) {
    const char *h = g_title->accepted_hashes[i];
    if (h && text_equal_nocase(h, row->sha1_hex)) return 1;
  }
  return 0;
}

// [SECTION] The header description and the checksum

u16 rom_checksum(const u8 *bytes, size_t size) {
  if (!bytes || size == 0) return 0;
  size_t n = 1;
  while (n <= size / 2) n *= 2;
  u32 sum = 0;
  for (size_t i = 0; i < n; i++) sum += bytes[i];
  if (size > n) {
    size_t rest = size - n;
    for (size_t i = 0; i < n; i++) sum += bytes[n + i % rest];
  }
  return (u16)sum;
}

static u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }

// The score of a header candidate at pos; -1 when the image is too short.
static int header_score(const u8 *img, size_t size, size_t pos) {
  if (size < pos + 64) return -1;
  const u8 *h = img + pos;
  int words_ok = (rd16(h + 28) ^ rd16(h + 30)) == 0xFFFF;
  int score = words_ok ? 4 : 0;
  u8 mm = h[21], lo = mm & 0x0F;
  int hi_pos = (pos & 0xFFFF) == 0xFFC0;
  if ((mm & 0xE0) == 0x20 && (hi_pos ? (lo == 1 || lo == 5) : (lo == 0 || lo == 2 || lo == 3)))
    score = words_ok ? 6 : 2;
  int printable = 0;
  for (int i = 0; i < 21; i++)
    if ((h[i] >= 0x20 && h[i] <= 0x7E) || (h[i] >= 0xA0 && h[i] <= 0xDF)) printable++;
  if (printable >= 19) score += 2;
  if (rd16(h + 60) >= 0x8000) score += 1;
  return score;
}

static const char *const k_regions[18] = {
    "Japan",   "North America", "Europe",      "Sweden",        "Finland", "Denmark",
    "France",  "Netherlands",   "Spain",       "Germany",       "Italy",   "China",
    "Indonesia", "South Korea", "International", "Canada",      "Brazil",  "Australia",
};

int rom_describe_header(const u8 *bytes, size_t size, int short_form, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  if (!bytes) return 0;
  static const size_t k_pos[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
  int best = -1;
  size_t pos = 0;
  for (size_t p : k_pos) {
    int s = header_score(bytes, size, p);
    if (s > best) {
      best = s;
      pos = p;
    }
  }
  if (best <= 5) return 0;
  const u8 *h = bytes + pos;
  char title[22];
  for (int i = 0; i < 21; i++) title[i] = (h[i] < 0x20 || h[i] > 0x7E || h[i] == '"') ? ' ' : (char)h[i];
  int len = 21;
  while (len > 0 && title[len - 1] == ' ') len--;
  title[len] = 0;
  const char *region = h[25] < 18 ? k_regions[h[25]] : nullptr;
  unsigned version = h[27];
  u16 complement = rd16(h + 28), checksum = rd16(h + 30);
  int valid = (complement ^ checksum) == 0xFFFF && checksum == rom_checksum(bytes, size);
  if (short_form) {
    text_appendf(out, out_size, "header \"%s\" v1.%u", title, version);
    if (region) text_appendf(out, out_size, ", %s", region);
    if (!valid) text_appendf(out, out_size, ", checksum mismatch");
  } else {
    text_appendf(out, out_size, "Its header reads \"%s\" v1.%u", title, version);
    if (region) text_appendf(out, out_size, " (%s)", region);
    text_appendf(out, out_size, "%s",
                 valid ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return 1;
}

int rom_describe_header_long(const u8 *bytes, size_t size, char *out, size_t out_size) {
  return rom_describe_header(bytes, size, 0, out, out_size);
}

// [SECTION] The check

static void hex_lower(const u8 *bytes, int n, char *out) {
  static const char k_hex[] = "0123456789abcdef";
  for (int i = 0; i < n; i++) {
    out[2 * i] = k_hex[bytes[i] >> 4];
    out[2 * i + 1] = k_hex[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

static void result_reset(RomCheckResult *r) {
  memset(r, 0, sizeof *r);
  r->dump_index = -1;
}

static const char *archive_kind(const u8 *b, size_t n) {
  if (n >= 4 && b[0] == 0x50 && b[1] == 0x4B &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return "ZIP";
  static const u8 k_7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static const u8 k_rar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  if (n >= 6 && !memcmp(b, k_7z, 6)) return "7-Zip";
  if (n >= 6 && !memcmp(b, k_rar, 6)) return "RAR";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return "gzip";
  return nullptr;
}

static void msg_set(char *msg, size_t size, const char *text) {
  if (msg && size) snprintf(msg, size, "%s", text);
}

i32 rom_check_bytes(const u8 *bytes, size_t size, const KnownDump *rows, i32 row_count,
                    const char *expected_sha256, const char *display_name, const char *dump_note,
                    RomCheckResult *result, char *msg, size_t msg_size) {
  RomCheckResult local;
  RomCheckResult *r = result ? result : &local;
  result_reset(r);
  if (msg && msg_size) msg[0] = 0;
  int short_form = display_name == nullptr;
  if (!bytes || size == 0) {
    r->code = ROM_CHECK_UNREADABLE;
    msg_set(msg, msg_size, short_form ? "Cannot read this file (it is empty)." : "This file is empty.");
    return r->code;
  }
  const u8 *img = bytes;
  size_t n = size;
  if (size % 1024 == 512) { /* a copier header */
    img += 512;
    n -= 512;
  }
  u8 d256[32], d1[20];
  sha256_digest(img, n, d256);
  sha1_digest(img, n, d1);
  hex_lower(d256, 32, r->sha256);
  hex_lower(d1, 20, r->sha1);
  snprintf(r->crc32, sizeof r->crc32, "%08X", crc32_compute(img, n));

  int matched = 0;
  if (rows)
    for (i32 i = 0; i < row_count; i++) {
      if (!known_dump_matches(&rows[i], r->sha256, r->sha1, r->crc32)) continue;
      if (!matched) r->dump_index = i;
      else if (text_given(expected_sha256) && text_given(rows[i].sha256_hex) &&
               text_equal_nocase(rows[i].sha256_hex, expected_sha256))
        r->dump_index = i;
      matched = 1;
    }

  if (text_given(expected_sha256) && text_equal_nocase(r->sha256, expected_sha256)) {
    r->code = ROM_CHECK_VERIFIED;
    return r->code;
  }
  if (!matched) {
    const char *kind = archive_kind(bytes, size);
    if (kind) {
      r->code = ROM_CHECK_ARCHIVE;
      r->archive_kind = kind;
      if (msg && msg_size) {
        if (short_form) snprintf(msg, msg_size, "This is a %s archive: extract the ROM from it first.", kind);
        else
          snprintf(msg, msg_size,
                   "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file "
                   "that was inside.",
                   kind);
      }
      return r->code;
    }
  }
  r->code = matched ? ROM_CHECK_WRONG : ROM_CHECK_NOT_RECOGNISED;
  if (!msg || !msg_size) return r->code;

  i32 want = known_dump_find_sha256(rows, row_count, expected_sha256);
  const char *want_name = want >= 0 && text_given(rows[want].name) ? rows[want].name : "the original ROM";
  char label[256];
  snprintf(label, sizeof label, "%s (SHA-256 %s)", want_name, expected_sha256 ? expected_sha256 : "");
  if (!matched) {
    char header[ROM_HEADER_TEXT_SIZE];
    int has_header = rom_describe_header(img, n, short_form, header, sizeof header);
    if (short_form) {
      text_appendf(msg, msg_size, "Not a known dump");
      if (has_header) text_appendf(msg, msg_size, " (%s)", header);
      text_appendf(msg, msg_size, ". Select %s.", label);
    } else {
      if (has_header) text_appendf(msg, msg_size, "%s ", header);
      text_appendf(msg, msg_size,
                   "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
                   "region, a hack, a translation or a bad dump. %s needs %s.",
                   r->sha256, display_name, label);
    }
  } else {
    const KnownDump *row = &rows[r->dump_index];
    const char *row_name = text_given(row->name) ? row->name : "a different ROM";
    if (short_form) {
      text_appendf(msg, msg_size, "Wrong ROM: this is %s. Select %s.", row_name, label);
    } else {
      text_appendf(msg, msg_size, "This is %s. %s needs %s.", row_name, display_name, label);
      if (text_given(row->note)) text_appendf(msg, msg_size, " %s", row->note);
    }
  }
  if (!short_form && text_given(dump_note)) text_appendf(msg, msg_size, " %s", dump_note);
  return r->code;
}

u8 *rom_read_image(const char *path, size_t *size, PlatformFileKind *kind) {
  *size = 0;
  *kind = PLATFORM_FILE_MISSING;
  if (!path || !path[0]) return nullptr;
  u64 n = 0;
  u8 *buf = platform_read_regular(path, CART_MAX_IMAGE_SIZE, &n, kind);
  if (buf) *size = (size_t)n;
  return buf;
}

// A file larger than the largest cartridge image: its size and the limit.
static void too_large_message(const char *path, int short_form, char *msg, size_t msg_size) {
  if (!msg || !msg_size) return;
  const i64 have = platform_file_size(path);
  char most[32];
  text_grouped_number(CART_MAX_IMAGE_SIZE, most, sizeof most);
  if (short_form)
    snprintf(msg, msg_size, "Too large to be a ROM (%lld bytes; at most %s).", (long long)have, most);
  else
    snprintf(msg, msg_size,
             "This file is too large to be a ROM: %lld bytes, where the largest cartridge image is %s "
             "bytes (16 MiB and a 512-byte copier header).",
             (long long)have, most);
}

// A file that cannot be read: "not there" when nothing has its name, else what it is.
static void unreadable_message(PlatformFileKind kind, int short_form, char *msg, size_t msg_size) {
  if (!msg || !msg_size) return;
  if (kind == PLATFORM_FILE_MISSING)
    snprintf(msg, msg_size, "%s",
             short_form ? "This file is not there."
                        : "This file is not there: it may have been moved, renamed or deleted.");
  else
    snprintf(msg, msg_size, short_form ? "Cannot read this file: it %s." : "This file could not be read: it %s.",
             platform_file_kind_text(kind));
}

// An image the console's loader refuses (snes_load_check): too small, or a board it cannot
// map. ROM_CHECK_UNPLAYABLE with the reason in msg, or 0.
static i32 loader_refusal(const u8 *bytes, size_t size, int short_form, char *msg, size_t msg_size) {
  char why[160];
  if (snes_load_check(bytes, (i32)size, why, sizeof why)) return ROM_CHECK_VERIFIED;
  if (msg && msg_size) {
    if (size < (size_t)CART_MIN_ROM_SIZE)
      snprintf(msg, msg_size,
               short_form ? "Too small to be a ROM (%zu byte%s)."
                          : "This file is too small to be a ROM: %zu byte%s, where a cartridge image has at least "
                            "32,768.",
               size, size == 1 ? "" : "s");
    else
      snprintf(msg, msg_size,
               short_form ? "Cannot start this cartridge: %s." : "The console cannot start this cartridge: %s.", why);
  }
  return ROM_CHECK_UNPLAYABLE;
}

i32 rom_check_file(const char *path, const KnownDump *rows, i32 row_count, const char *expected_sha256,
                   const char *display_name, const char *dump_note, RomCheckResult *result, char *msg,
                   size_t msg_size) {
  RomCheckResult local;
  RomCheckResult *r = result ? result : &local;
  result_reset(r);
  if (msg && msg_size) msg[0] = 0;
  const int short_form = display_name == nullptr;
  size_t size = 0;
  PlatformFileKind kind;
  // The size is looked at before anything is read: a file over the largest image the
  // loader maps is refused at once, whatever its bytes.
  u8 *bytes = rom_read_image(path, &size, &kind);
  if (!bytes && kind == PLATFORM_FILE_TOO_LARGE) {
    r->code = ROM_CHECK_UNPLAYABLE;
    too_large_message(path, short_form, msg, msg_size);
    return r->code;
  }
  if (!bytes) {
    r->code = ROM_CHECK_UNREADABLE;
    unreadable_message(kind, short_form, msg, msg_size);
    return r->code;
  }
  const int digest = text_given(expected_sha256);
  i32 code = rom_check_bytes(size ? bytes : nullptr, size, rows, row_count, digest ? expected_sha256 : nullptr,
                             display_name, dump_note, r, msg, msg_size);
  // The accepted dump plays; an empty file and an archive are refused as they stand.
  // Anything else must be an image the console's loader takes.
  if (!(code == ROM_CHECK_VERIFIED && digest) && code != ROM_CHECK_UNREADABLE && code != ROM_CHECK_ARCHIVE) {
    if (loader_refusal(bytes, size, short_form, msg, msg_size) != ROM_CHECK_VERIFIED) {
      code = r->code = ROM_CHECK_UNPLAYABLE;
    } else if (!digest) {
      // The build names no accepted dump: every image the loader takes passes.
      code = r->code = ROM_CHECK_VERIFIED;
      if (msg && msg_size) msg[0] = 0;
    }
  }
  free(bytes);
  return code;
}

int rom_check_refused(i32 code) {
  return code == ROM_CHECK_ARCHIVE || code == ROM_CHECK_UNREADABLE || code == ROM_CHECK_UNPLAYABLE;
}

i32 rom_check_playable(const char *path, const char *display_name, char *msg, size_t msg_size) {
  const i32 code =
      rom_check_file(path, g_known_dumps, g_known_dump_count, nullptr, display_name, nullptr, nullptr, msg, msg_size);
  return rom_check_refused(code) ? code : ROM_CHECK_VERIFIED;
}

// [SECTION] Finding a ROM, rom.cfg and the dialog

int file_readable(const char *path) {
  FILE *f = path && path[0] ? platform_open_regular(path, nullptr) : nullptr;
  if (!f) return 0;
  fclose(f);
  return 1;
}

// The search prefixes below the working directory. (A build-time developer folder is
// deliberately not among them: it would name a folder of one machine in every build.)
static const char *const k_rom_prefixes[6] = {
    "", "../", "../../", "roms para recompilar/", "../roms para recompilar/", "../../roms para recompilar/",
};

// One name: next to the executable (answered as it stands), then under each prefix
// (answered in absolute form).
static int find_one(const char *name, char *out, size_t size) {
  char path[HOST_PATH_SIZE];
  if (host_exe_relative_path(name, path, sizeof path) && file_readable(path)) {
    if (strlen(path) + 1 > size) return 0;
    snprintf(out, size, "%s", path);
    return 1;
  }
  for (const char *prefix : k_rom_prefixes) {
    int n = snprintf(path, sizeof path, "%s%s", prefix, name);
    if (n < 0 || (size_t)n >= sizeof path || !file_readable(path)) continue;
    if (host_make_absolute(path, out, size)) return 1;
    if ((size_t)n + 1 > size) continue;
    snprintf(out, size, "%s", path);
    return 1;
  }
  return 0;
}

int host_find_rom(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  const char *base = g_title ? g_title->rom_file_name : nullptr;
  if (text_given(base)) {
    char names[4][512];
    int count = 0;
    snprintf(names[count++], sizeof names[0], "%s", base);
    const char *dot = strrchr(base, '.');
    const char *sep = strrchr(base, '/');
    if (dot && dot != base && (!sep || dot > sep)) {
      static const char *const k_ext[3] = {".smc", ".sfc", ".SMC"};
      for (const char *ext : k_ext)
        snprintf(names[count++], sizeof names[0], "%.*s%s", (int)(dot - base), base, ext);
    }
    for (int i = 0; i < count; i++)
      if (find_one(names[i], out, size)) return 1;
  }
  static const char *const k_fallback[4] = {"rom.sfc", "rom.smc", "../rom.sfc", "../rom.smc"};
  for (const char *name : k_fallback)
    if (find_one(name, out, size)) return 1;
  out[0] = 0;
  return 0;
}

i32 host_start_rom(const char *given, char *out, size_t size) {
  if (!out || size == 0) return HOST_ROM_NONE;
  out[0] = 0;
  if (text_given(given)) {
    if ((size_t)snprintf(out, size, "%s", given) < size) return HOST_ROM_GIVEN;
    out[0] = 0; /* never cut: a path that does not fit is none */
    return HOST_ROM_NONE;
  }
  if (rom_cfg_read(out, size) && out[0]) return HOST_ROM_REMEMBERED;
  if (host_find_rom(out, size)) return HOST_ROM_TITLE_NAME;
  out[0] = 0;
  return HOST_ROM_NONE;
}

// rom.cfg in the working folder, where config.ini and the saves are (its full path when
// that can be had).
static int rom_cfg_path(char *out, size_t size) {
  if (host_working_path("rom.cfg", out, size)) return 1;
  snprintf(out, size, "rom.cfg");
  return 1;
}

int rom_cfg_read(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char cfg[HOST_PATH_SIZE];
  rom_cfg_path(cfg, sizeof cfg);
  PlatformFileKind kind;
  FILE *f = platform_open_regular(cfg, &kind);
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) fprintf(stderr, "[Launcher] %s %s; ignoring it.\n", cfg, platform_file_kind_text(kind));
    return 0;
  }
  char line[3 + HOST_PATH_SIZE + 2]; /* a byte-order mark, a path one too long, its NUL */
  size_t n = 0, whole = 0; /* whole: the line's length, as long as it is */
  int c = 0, last = 0;
  while ((c = fgetc(f)) != EOF && c != '\n') {
    if (n < sizeof line - 1) line[n++] = (char)c;
    whole++;
    last = c;
  }
  fclose(f);
  if (last == '\r') whole--;
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) n--;
  // A UTF-8 byte-order mark an editor put before the path is not part of it.
  line[n] = 0;
  const char *path = text_skip_utf8_bom(line);
  n -= (size_t)(path - line);
  // A NUL byte is in no path: cut there, the line would name another file than it holds.
  if (memchr(path, 0, n)) {
    fprintf(stderr, "[Launcher] rom.cfg: the remembered path holds a NUL byte; ignoring it.\n");
    return 0;
  }
  size_t limit = size < (size_t)HOST_PATH_SIZE ? size : (size_t)HOST_PATH_SIZE;
  const size_t length = whole - (size_t)(path - line); /* without the byte-order mark */
  if (length + 1 > limit) {
    fprintf(stderr,
            "[Launcher] rom.cfg: the remembered path is too long (%zu characters; at most %zu); ignoring it.\n",
            length, limit - 1);
    return 0;
  }
  memcpy(out, path, n);
  out[n] = 0;
  return n > 0;
}

int rom_cfg_write(const char *path) {
  if (!text_given(path)) return 0;
  if (strlen(path) >= HOST_PATH_SIZE) {
    fprintf(stderr, "[Launcher] rom.cfg: the ROM path is longer than %d characters; not remembered.\n",
            HOST_PATH_SIZE - 1);
    return 0;
  }
  char cfg[HOST_PATH_SIZE];
  rom_cfg_path(cfg, sizeof cfg);
  // Never a FIFO, folder or device in its place: those are left alone, as the reader does.
  const PlatformFileKind kind = platform_file_kind(cfg);
  if (kind != PLATFORM_FILE_REGULAR && kind != PLATFORM_FILE_MISSING) {
    fprintf(stderr, "[Launcher] %s %s; the ROM is not remembered.\n", cfg, platform_file_kind_text(kind));
    return 0;
  }
  // Whole or not at all, through the one replace; rom.cfg keeps no .bak. A path that begins
  // with the bytes of a byte-order mark gets a mark before it, which the reader takes off,
  // so it reads back whole.
  const char *mark = strncmp(path, "\xEF\xBB\xBF", 3) == 0 ? "\xEF\xBB\xBF" : "";
  char line[3 + HOST_PATH_SIZE + 1];
  const int n = snprintf(line, sizeof line, "%s%s\n", mark, path);
  AtomicFile outcome;
  if (snes_file_replace(cfg, line, (size_t)n, ATOMIC_NO_BAK | ATOMIC_QUIET, &outcome)) return 1;
  fprintf(stderr, "[Launcher] Could not write %s (%s); the ROM is not remembered.\n", cfg,
          outcome.error ? snes_file_atomic_reason(&outcome) : "the write failed");
  return 0;
}

int rom_cfg_forget(const char *path, const char *why) {
  char cfg[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
  rom_cfg_path(cfg, sizeof cfg);
  // Only the line that names this ROM: another start may have remembered another since.
  if (!text_given(path) || !rom_cfg_read(named, sizeof named) || strcmp(named, path) != 0) return 0;
  fprintf(stderr, "[Launcher] Forgetting the remembered ROM %s: %s\n", path,
          text_given(why) ? why : "it does not load");
  if (remove(cfg) != 0) {
    fprintf(stderr, "[Launcher] Could not remove %s (%s).\n", cfg, strerror(errno));
    return 0;
  }
  return 1;
}

int rom_open_dialog(char *out, size_t size) {
  static const FileChooserFilter k_filters[2] = {
      {"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
      {"All Files (*.*)", "*.*"},
  };
  return platform_choose_file("Select SNES ROM", k_filters, 2, out, size) == FILE_CHOOSER_CHOSEN;
}

// [SECTION] The chooser

const char *rom_check_label(i32 code) {
  static const char *const k_labels[6] = {"ROM verified",       "Wrong ROM",      "ROM not recognized",
                                          "Archive, not a ROM", "ROM unreadable", "Not a playable ROM"};
  return code >= 0 && code < 6 ? k_labels[code] : "ROM refused";
}

// The check with its messages; the code in *code_out, the long message in msg.
static int verify(const char *path, int forced, const RomCheckContext *ctx, i32 *code_out, char *msg, size_t size) {
  const char *name = text_given(ctx->display_name) ? ctx->display_name : "This game";
  i32 code =
      rom_check_file(path, ctx->rows, ctx->row_count, ctx->expected_sha256, name, ctx->dump_note, nullptr, msg, size);
  *code_out = code;
  if (code == ROM_CHECK_VERIFIED) return 1;
  const char *label = rom_check_label(code);
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", label, path, msg);
  // A file the console cannot start is refused even from the command line: it would only
  // end the run later.
  if (forced && !rom_check_refused(code)) {
    fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return 1;
  }
  if (forced) return 0;
  if (code != ROM_CHECK_UNREADABLE || file_readable(path)) {
    char box[1700];
    snprintf(box, sizeof box, "%s\n\nPlease select the correct ROM file.", msg);
    sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_WARNING, label, box);
  }
  return 0;
}

int rom_verify_prompt(const char *path, int forced, const RomCheckContext *ctx) {
  char msg[ROM_MESSAGE_SIZE];
  i32 code = 0;
  return verify(path, forced, ctx, &code, msg, sizeof msg);
}

// Stores an accepted path and says so.
static int accept_rom(const char *path, char *out, size_t size) {
  snprintf(out, size, "%s", path);
  rom_cfg_write(out);
  printf("[Launcher] ROM: %s\n", out);
  return 1;
}

int rom_choose_verified(int argc, const char *const *argv, char *out, size_t size, const RomCheckContext *ctx) {
  if (!out || size == 0) return 0;
  for (int i = 1; argv && i < argc; i++) {
    const char *a = argv[i];
    if (!a || !a[0] || a[0] == '-') continue;
    // A path is kept whole or not at all: cut, it would name another file (which would be
    // played, remembered and given a battery save of its own).
    char path[HOST_PATH_SIZE];
    if (!host_make_absolute(a, path, sizeof path) && !host_path_fits(a, sizeof path, "[Launcher] ROM", path)) {
      out[0] = 0;
      return ROM_CHOOSE_REFUSED;
    }
    // One that cannot be played ends the start (the check said why); rom.cfg keeps what
    // it remembered.
    if (!rom_verify_prompt(path, 1, ctx)) {
      out[0] = 0;
      return ROM_CHOOSE_REFUSED;
    }
    return accept_rom(path, out, size);
  }
  char path[HOST_PATH_SIZE], msg[ROM_MESSAGE_SIZE];
  i32 code = 0;
  if (rom_cfg_read(path, sizeof path)) {
    if (verify(path, 0, ctx, &code, msg, sizeof msg)) return accept_rom(path, out, size);
    // A remembered ROM that no longer loads is forgotten; a wrong dump stays remembered.
    if (rom_check_refused(code)) rom_cfg_forget(path, msg);
  }
  // The dialog again after each refusal (rom_verify_prompt has said why), until a file
  // is accepted or the dialog is cancelled; without a desktop there is no dialog, so a
  // headless run ends here at once.
  while (rom_open_dialog(path, sizeof path)) {
    if (rom_verify_prompt(path, 0, ctx)) return accept_rom(path, out, size);
    fprintf(stderr, "[Launcher] Choose another file, or cancel to exit.\n");
  }
  fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  out[0] = 0;
  return 0;
}

// [SECTION] The run's accepted dumps and the path resolution

char g_rom_path[HOST_PATH_SIZE]; /* owner: this file */
KnownDump *g_known_dumps;  /* owner: this file */
i32 g_known_dump_count;    /* owner: this file */
static char s_build_dump_name[160];

const char *const k_rom_default_dump_note =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

void host_known_dumps_build(const TitleDescriptor *title) {
  free(g_known_dumps);
  g_known_dumps = nullptr;
  g_known_dump_count = 0;
  i32 rows = title && title->known_dumps && title->known_dump_count > 0 ? title->known_dump_count : 0;
  g_known_dumps = (KnownDump *)calloc((size_t)rows + 1, sizeof *g_known_dumps);
  if (!g_known_dumps) host_fatal_error("malloc failed");
  if (rows) memcpy(g_known_dumps, title->known_dumps, (size_t)rows * sizeof *g_known_dumps);
  g_known_dump_count = rows;
  const char *sha = title ? title->rom_sha256_hex : nullptr;
  if (sha && strlen(sha) == 64 && known_dump_find_sha256(g_known_dumps, rows, sha) < 0) {
    if (text_given(title->region)) snprintf(s_build_dump_name, sizeof s_build_dump_name, "%s (%s)", title->display_name,
                                       title->region);
    else snprintf(s_build_dump_name, sizeof s_build_dump_name, "%s", title->display_name);
    KnownDump *row = &g_known_dumps[g_known_dump_count++];
    row->name = s_build_dump_name;
    row->sha256_hex = sha;
    row->sha1_hex = nullptr;
    row->crc32_hex = title->rom_crc32_hex;
    row->note = nullptr;
  }
  // The mod library sits beside the core's callers and cannot reach up into the host: it
  // gets the ROM checker, the coverage-capture controls and the core's variant registry as
  // function pointers.
  static const ModCaptureOps capture = {tier2_enabled, tier2_coverage_mod_exposed, tier2_set_mod_request,
                                       tier2_enable_source};
  mod_registry_set_capture_ops(&capture);
  mod_set_rom_checker(rom_check_file);
  static const ModVariantOps variants = {variant_registry_compact, variant_register_package};
  mod_set_variant_ops(&variants);
  snes_mod_runtime_set_rom_catalog_c(g_known_dumps, g_known_dump_count);
}

int host_rom_resolve(char *path, size_t size) {
  if (!path || !path[0]) return 0;
  char found[HOST_PATH_SIZE];
  const char *use = path;
  if (!platform_file_exists(path)) {
    for (const char *prefix : k_rom_prefixes) {
      int n = snprintf(found, sizeof found, "%s%s", prefix, path);
      if (n > 0 && (size_t)n < sizeof found && platform_file_exists(found)) {
        use = found;
        break;
      }
    }
  }
  char abs[HOST_PATH_SIZE];
  if (host_make_absolute(use, abs, sizeof abs) && strlen(abs) + 1 <= size) snprintf(path, size, "%s", abs);
  else if (use != path && strlen(use) + 1 <= size) snprintf(path, size, "%s", use);
  return platform_file_exists(path);
}
