// Game file selection and ROM identification (see game_file.h).
//
// [SECTION] Hashes
// [SECTION] Selecting a game file
// [SECTION] Identifying the bytes
// [SECTION] Texts: needed phrase, status line, detail block
#include "launcher_lib/game_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/disc_bios.h"
#include "launcher_lib/launcher_files.h"
#include "platform/hash.h"
#include "platform/text_append.h"

// Takes a path as the game file, hashes a cartridge's bytes, judges them against the build's
// digests and the known dumps, and words the outcome for the user. A selection first wipes the
// previous result, then stores the path, measures and identifies the file, and only then brings
// the disc list, the disc probe and the BIOS verdict in line. Files of a disc console are measured
// but not hashed. Everything found is kept in the TolvContext, and the text functions at the end
// only read it, so they report whatever the last selection or identification left there.
static bool given(const char *s) { return s && s[0]; }

// Used in the status line and the archive message, so a context without a media noun still gives a
// complete sentence.
static const char *noun_of(const TolvContext *ctx) { return given(ctx->media_noun) ? ctx->media_noun : "ROM"; }

// A context without a console counts as a cartridge one, so its file is read and identified.
static bool is_disc_console(const TolvContext *ctx) {
  return ctx->console && ctx->console->media_kind == TOLV_MEDIA_DISC;
}

// ---- [SECTION] Hashes ------------------------------------------------------------------

u32 tolv_crc32(const void *data, size_t len) { return crc32_compute(data, len); }
void tolv_sha256(const void *data, size_t len, u8 out[32]) { sha256_digest(data, len, out); }
void tolv_sha256_block(u32 state[8], const u8 block[64]) { sha256_block(state, block); }
void tolv_sha1(const void *data, size_t len, u8 out[20]) { sha1_digest(data, len, out); }

// Writes the high half of each byte first, so 0xA5 becomes "a5". out must hold 2 * n + 1
// characters.
static void hex_lower(const u8 *digest, size_t n, char *out) {
  static const char k_hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; i++) {
    out[i * 2] = k_hex[digest[i] >> 4];
    out[i * 2 + 1] = k_hex[digest[i] & 15];
  }
  out[n * 2] = 0;
}

void tolv_hex20(const u8 digest[20], char out[41]) { hex_lower(digest, 20, out); }

// ---- [SECTION] Selecting a game file ---------------------------------------------------

static bool ends_with_sbi(const char *path) {
  // The length test keeps both indexes inside the text. For "game.SBI" n is 8, path[4] is the dot
  // and the last three letters match in either case.
  size_t n = strlen(path);
  return n >= 4 && path[n - 4] == '.' && tolv_text_equal_nocase(path + n - 3, "sbi");
}

// Wipes every result of the previous file. The status must return to TOLV_ROM_NONE because
// measure_and_identify takes that value as the sign that nothing has judged the new file yet.
// rom_file_name is left to tolv_select_game_file, which rewrites it on both of its branches.
static void clear_selection(TolvContext *ctx) {
  ctx->rom_selected = 0;
  ctx->rom_path[0] = 0;
  ctx->rom_sha256_hex[0] = ctx->rom_sha1_hex[0] = ctx->rom_crc_hex[0] = 0;
  ctx->rom_crc_match = ctx->rom_sha256_match = ctx->rom_sha1_match = 0;
  ctx->rom_identified_as[0] = 0;
  ctx->rom_size_text[0] = 0;
  ctx->rom_message[0] = 0;
  ctx->rom_status = TOLV_ROM_NONE;
}

// Leaves rom_selected alone: a file that cannot be read stays selected with its path shown, while
// a path that is too long ends up unselected with the same status.
static void set_unreadable(TolvContext *ctx, const char *message) {
  ctx->rom_status = TOLV_ROM_UNREADABLE;
  snprintf(ctx->rom_message, sizeof ctx->rom_message, "%s", message);
}

// Measures the selected file and, for a cartridge console, reads and identifies it. The
// size is 64-bit, so a file of 2 GiB or more is measured rather than taken for empty; a
// cartridge file above 512 MiB is not read at all.
static void measure_and_identify(TolvContext *ctx) {
  i64 size = 0;
  FILE *f = tolv_open_regular(ctx->rom_path, &size);
  const bool cartridge = !is_disc_console(ctx);
  if (f && size > 0) {
    // The Mbit figure is a whole-number division and rounds down: 4,194,304 bytes give "4.00 MB
    // (32 Mbit)", but 100,000 bytes give "0.10 MB (0 Mbit)".
    snprintf(ctx->rom_size_text, sizeof ctx->rom_size_text, "%.2f MB (%lld Mbit)", (double)size / 1048576.0,
             (long long)(size * 8 / 1048576));
    // Tested before the allocation, so an oversized file costs no memory.
    if (cartridge && (u64)size > TOLV_ROM_MAX_BYTES) {
      set_unreadable(ctx, "This file is too large to be a ROM.");
    } else if (cartridge) {
      u8 *data = (u8 *)malloc((size_t)size);
      // A short read is treated like a failed allocation: digests of part of a file would describe
      // a different file.
      if (data && fread(data, 1, (size_t)size, f) == (size_t)size)
        tolv_rom_identify(ctx, data, (size_t)size);
      else
        set_unreadable(ctx, "This file could not be read.");
      free(data);
    }
  }
  // tolv_rom_identify and set_unreadable both leave another status, so TOLV_ROM_NONE here means
  // the file did not open or has no bytes. Disc consoles keep TOLV_ROM_NONE.
  if (cartridge && ctx->rom_status == TOLV_ROM_NONE)
    set_unreadable(ctx, f ? "This file is empty." : "This file could not be opened. It may have been moved or deleted.");
  if (f) fclose(f);
}

void tolv_select_game_file(TolvContext *ctx, const char *path) {
  if (!ctx) return;
  // A locked selection still accepts its own current path, which measures and identifies that file
  // again.
  if (ctx->selection_locked && (!path || strcmp(path, ctx->rom_path) != 0)) return;
  // Handed over before anything is cleared, because tolv_select_sbi needs the disc that is still
  // selected. It calls back here with the hook's output file, and refuses an output ending in
  // ".sbi", so the two cannot call each other endlessly.
  if (path && ends_with_sbi(path)) {
    tolv_select_sbi(ctx, path);
    return;
  }
  if (!path) path = "";
  // A cut path could name another file: one that does not fit is not selected at all.
  // The path is taken first: it may be the context's own rom_path or a disc slot.
  char chosen[TOLV_PATH_SIZE];
  // Strictly less, to leave room for the closing zero: 511 characters fit, 512 do not.
  const bool fits = strlen(path) < sizeof chosen;
  if (fits) memcpy(chosen, path, strlen(path) + 1);
  clear_selection(ctx);
  if (!fits) {
    set_unreadable(ctx, TOLV_PATH_TOO_LONG);
  } else {
    // An empty or null path is a valid choice: it deselects the game and still runs the steps
    // below, so the disc and BIOS state follow.
    ctx->rom_selected = chosen[0] != 0;
    memcpy(ctx->rom_path, chosen, strlen(chosen) + 1);
  }
  if (ctx->rom_selected)
    tolv_copy_text(ctx->rom_file_name, sizeof ctx->rom_file_name, tolv_last_component(ctx->rom_path),
                   sizeof ctx->rom_path);
  else
    snprintf(ctx->rom_file_name, sizeof ctx->rom_file_name, "(none)");
  if (ctx->rom_selected) measure_and_identify(ctx);
  if (!ctx->rom_size_text[0]) snprintf(ctx->rom_size_text, sizeof ctx->rom_size_text, "--");

  // The sync comes before the probe so that a console probe, which receives the whole context,
  // finds disc_selected and the disc slots already matching the new rom_path.
  tolv_disc_sync(ctx);
  tolv_disc_probe(ctx);
  // Depends on the CRC32 match alone, so a ROM verified only through a SHA digest or a known dump
  // does not get the offer.
  ctx->msu1_patch_offered = ctx->has_msu1 && given(ctx->msu1_ips_path) && ctx->rom_selected && ctx->rom_crc_match &&
                            !ctx->msu1_patch_done;
  // The BIOS verdict may depend on the disc.
  if (ctx->uses_bios && ctx->bios_check_ex_hook) tolv_bios_verify(ctx);
}

// ---- [SECTION] Identifying the bytes ---------------------------------------------------

// The archive kind the file's first bytes announce, or null.
static const char *archive_kind(const u8 *d, size_t n) {
  // The letters "PK" are not enough: the next two bytes must form one of three pairs, so a ROM
  // that merely begins with those letters is not called a ZIP.
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const u8 k_7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static const u8 k_rar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  if (n >= 6 && memcmp(d, k_7z, 6) == 0) return "7-Zip";
  if (n >= 6 && memcmp(d, k_rar, 6) == 0) return "RAR";
  // Two bytes are a weak sign. It does little harm because the caller asks only when no known dump
  // matched, and a verified file never reaches the archive message.
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// A copier header is 512 bytes over a multiple of 1 KiB; an iNES header is 16 bytes
// after "NES" 0x1A and wins over the copier rule.
static size_t header_size(const u8 *d, size_t n) {
  // More than 16 bytes are required, so at least one byte is left to hash after the header.
  if (n > 16 && d[0] == 'N' && d[1] == 'E' && d[2] == 'S' && d[3] == 0x1A) return 16;
  // A 512 KiB ROM with a copier header has 524,800 bytes, which leaves 512 after division by 1024.
  // A file of exactly 512 bytes also fits the rule and leaves an empty body.
  return n % 1024 == 512 ? 512 : 0;
}

static bool sha256_accepted(const TolvContext *ctx, const u8 digest[32]) {
  if (!ctx->accepted_sha256) return false;
  for (u64 i = 0; i < ctx->accepted_sha256_count; i++)
    if (memcmp(ctx->accepted_sha256[i], digest, 32) == 0) return true;
  return false;
}

// The list holds hex text rather than raw bytes, so letter case is ignored, and null or empty
// entries are passed over.
static bool sha1_accepted(const TolvContext *ctx, const char *hex) {
  if (!ctx->accepted_sha1) return false;
  for (u64 i = 0; i < ctx->accepted_sha1_count; i++)
    if (given(ctx->accepted_sha1[i]) && tolv_text_equal_nocase(ctx->accepted_sha1[i], hex)) return true;
  return false;
}

// Turns a missing table or a negative count into 0, so the loops over the rows need no checks of
// their own.
static i32 known_dump_count(const TolvContext *ctx) {
  return ctx->known_dumps && ctx->known_dump_count > 0 ? ctx->known_dump_count : 0;
}

// Each digest the row gives must agree, so a right CRC32 with a different SHA-1 is no match. A row
// without digests matches nothing; otherwise it would match every file.
bool tolv_known_dump_matches(const TolvKnownDump *row, const char *sha256_hex, const char *sha1_hex,
                             const char *crc_hex) {
  if (!row || (!given(row->sha256) && !given(row->sha1) && !given(row->crc32))) return false;
  if (given(row->sha256) && !tolv_text_equal_nocase(row->sha256, sha256_hex)) return false;
  if (given(row->sha1) && !tolv_text_equal_nocase(row->sha1, sha1_hex)) return false;
  if (given(row->crc32) && !tolv_text_equal_nocase(row->crc32, crc_hex)) return false;
  return true;
}

// The first matching row, unless a later matching row is accepted and the chosen one is not.
static const TolvKnownDump *choose_known_dump(const TolvContext *ctx) {
  const TolvKnownDump *chosen = nullptr;
  for (i32 i = 0; i < known_dump_count(ctx); i++) {
    const TolvKnownDump *row = &ctx->known_dumps[i];
    if (!tolv_known_dump_matches(row, ctx->rom_sha256_hex, ctx->rom_sha1_hex, ctx->rom_crc_hex)) continue;
    // If rows A (not accepted), B and C (both accepted) all match, A is taken first, B replaces it
    // and C changes nothing.
    if (!chosen || (row->accepted && !chosen->accepted)) chosen = row;
  }
  return chosen;
}

// Tells whether the table could verify a file at all; without that and without build digests, a
// mismatch means nothing.
static bool any_accepted_dump(const TolvContext *ctx) {
  for (i32 i = 0; i < known_dump_count(ctx); i++)
    if (ctx->known_dumps[i].accepted) return true;
  return false;
}

static void append_wrong_rom_note(TolvContext *ctx) {
  if (given(ctx->wrong_rom_note)) text_appendf(ctx->rom_message, sizeof ctx->rom_message, " %s", ctx->wrong_rom_note);
}

// The digests cover the bytes after a copier or iNES header, so copies with and without one give
// the same result. They are written into the context before choose_known_dump runs, because it
// reads them from there. Null data is hashed as an empty file.
void tolv_rom_identify(TolvContext *ctx, const u8 *data, size_t size) {
  if (!ctx) return;
  if (!data) size = 0;
  static const u8 k_empty[1] = {0};
  const size_t skip = data ? header_size(data, size) : 0;
  const u8 *body = data ? data + skip : k_empty;
  const size_t body_size = size - skip;

  u8 sha256[32], sha1[20];
  tolv_sha256(body, body_size, sha256);
  tolv_sha1(body, body_size, sha1);
  const u32 crc = tolv_crc32(body, body_size);
  hex_lower(sha256, 32, ctx->rom_sha256_hex);
  tolv_hex20(sha1, ctx->rom_sha1_hex);
  // Eight upper-case digits with leading zeros: 0x1A2B becomes "00001A2B".
  snprintf(ctx->rom_crc_hex, sizeof ctx->rom_crc_hex, "%08X", crc);

  ctx->rom_crc_match = ctx->has_build_crc32 && crc == ctx->build_crc32;
  ctx->rom_sha256_match = sha256_accepted(ctx, sha256);
  ctx->rom_sha1_match = sha1_accepted(ctx, ctx->rom_sha1_hex);
  const TolvKnownDump *dump = choose_known_dump(ctx);
  tolv_copy_text(ctx->rom_identified_as, sizeof ctx->rom_identified_as, dump ? dump->name : nullptr, (size_t)-1);
  ctx->rom_message[0] = 0;

  const bool has_sha256 = ctx->accepted_sha256_count > 0, has_sha1 = ctx->accepted_sha1_count > 0;
  const bool build_digest = ctx->has_build_crc32 || has_sha256 || has_sha1;
  // A kind of digest the build does not set counts as matched here, which is why build_digest is
  // tested as well: without it, a build with no digests would verify any file. With a CRC32 and a
  // SHA-1 list set, both must match.
  const bool all_matched = (!ctx->has_build_crc32 || ctx->rom_crc_match) && (!has_sha256 || ctx->rom_sha256_match) &&
                           (!has_sha1 || ctx->rom_sha1_match);
  // Looks at the start of the file rather than at body: an archive of 1,536 bytes would pass for a
  // headered ROM and lose its signature with the skipped 512 bytes.
  const char *archive = dump ? nullptr : archive_kind(data ? data : k_empty, size);
  const char *noun = noun_of(ctx);

  // Either road is enough, so an accepted dump is verified even when the build's own CRC32
  // differs.
  if ((build_digest && all_matched) || (dump && dump->accepted)) {
    ctx->rom_status = TOLV_ROM_VERIFIED;
  } else if (archive) {
    ctx->rom_status = TOLV_ROM_ARCHIVE;
    snprintf(ctx->rom_message, sizeof ctx->rom_message,
             "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", archive,
             noun, noun);
  } else if (!build_digest && !any_accepted_dump(ctx)) {
    // There is nothing to compare with, so the message stays empty. A file matching a row that is
    // not accepted also ends here when no row is, and only rom_identified_as names it.
    ctx->rom_status = TOLV_ROM_NOT_VERIFIED;
  } else {
    char needed[TOLV_REQUIRED_TEXT_SIZE];
    tolv_required_rom_text(ctx, needed, sizeof needed);
    const char *title = given(ctx->title_name) ? ctx->title_name : "This game";
    // Any dump still here is a known one that is not accepted, since accepted ones were verified
    // above.
    if (dump) {
      ctx->rom_status = TOLV_ROM_WRONG;
      snprintf(ctx->rom_message, sizeof ctx->rom_message, "This is %s. %s needs %s.",
               given(dump->name) ? dump->name : "a different ROM", title, needed);
      if (given(dump->note)) text_appendf(ctx->rom_message, sizeof ctx->rom_message, " %s", dump->note);
    } else {
      ctx->rom_status = TOLV_ROM_UNRECOGNIZED;
      char described[TOLV_IDENTIFY_TEXT_SIZE] = "";
      int ok = ctx->identify_hook && ctx->identify_hook(ctx->identify_user, body, body_size, described, sizeof described);
      described[sizeof described - 1] = 0; /* the hook may have filled the buffer */
      if (ok && described[0])
        snprintf(ctx->rom_message, sizeof ctx->rom_message, "This file matches no known dump. %s %s needs %s.",
                 described, title, needed);
      else
        snprintf(ctx->rom_message, sizeof ctx->rom_message,
                 "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                 "bad dump. %s needs %s.",
                 title, needed);
    }
    // Placed after both branches, so wrong and unrecognized files both get the note.
    append_wrong_rom_note(ctx);
  }
}

// ---- [SECTION] Texts: needed phrase, status line, detail block --------------------------

void tolv_required_rom_text(const TolvContext *ctx, char *buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!ctx) return;
  bool wrote = false;
  for (i32 i = 0; i < known_dump_count(ctx); i++) {
    const TolvKnownDump *row = &ctx->known_dumps[i];
    if (!row->accepted) continue;
    text_appendf(buf, size, "%s%s", wrote ? " or " : "", given(row->name) ? row->name : "the supported ROM");
    // Names one digest per row, SHA-256 before SHA-1 before CRC32, which keeps a list such as "A
    // (SHA-1 ...) or B (CRC32 ...)" short.
    if (given(row->sha256))
      text_appendf(buf, size, " (SHA-256 %s)", row->sha256);
    else if (given(row->sha1))
      text_appendf(buf, size, " (SHA-1 %s)", row->sha1);
    else if (given(row->crc32))
      text_appendf(buf, size, " (CRC32 %s)", row->crc32);
    wrote = true;
  }
  if (wrote) return;
  // Reached only when no row is accepted. Just the first digest of a list is named, even if more
  // are accepted; with no digest at all buf stays empty and tolv_rom_details drops its "Required"
  // line.
  if (ctx->accepted_sha256 && ctx->accepted_sha256_count > 0) {
    char hex[65];
    hex_lower(ctx->accepted_sha256[0], 32, hex);
    text_appendf(buf, size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (ctx->accepted_sha1 && ctx->accepted_sha1_count > 0 && ctx->accepted_sha1[0]) {
    text_appendf(buf, size, "the ROM it was built from (SHA-1 %s)", ctx->accepted_sha1[0]);
  } else if (ctx->has_build_crc32) {
    text_appendf(buf, size, "the ROM it was built from (CRC32 %08X)", ctx->build_crc32);
  }
}

void tolv_rom_status_line(const TolvContext *ctx, char *buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!ctx) return;
  static const char *const k_lines[] = {nullptr,           "%s verified", "%s not verified",   "Wrong %s",
                                        "%s not recognized", "Archive, not a %s", "%s unreadable"};
  // k_lines is indexed by the status, so its order must follow the status values. The range test
  // keeps its null first entry away from snprintf; other values are worded from rom_selected.
  const char *fmt = ctx->rom_status >= TOLV_ROM_VERIFIED && ctx->rom_status <= TOLV_ROM_UNREADABLE
                        ? k_lines[ctx->rom_status]
                        : ctx->rom_selected ? "%s not recognized"
                                            : "No %s loaded";
  // Each format takes exactly one %s, and a new one must too, because the noun is the only
  // argument.
  snprintf(buf, size, fmt, noun_of(ctx));
}

// rom_selected is tested too, because tolv_rom_identify can be called directly and set the status
// without a selected file.
bool tolv_rom_verified(const TolvContext *ctx) {
  return ctx && ctx->rom_selected && ctx->rom_status == TOLV_ROM_VERIFIED;
}

size_t tolv_rom_details(const TolvContext *ctx, char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  if (!ctx) return 0;
  char status[64];
  tolv_rom_status_line(ctx, status, sizeof status);
  text_appendf(buf, size, "%s: %s\n", ctx->title_name ? ctx->title_name : "", status);
  text_appendf(buf, size, "File: %s\n", ctx->rom_path[0] ? ctx->rom_path : "(none)");
  // tolv_rom_identify writes the three digests together, so the first one stands for all of them.
  if (ctx->rom_sha256_hex[0]) {
    text_appendf(buf, size, "SHA-256: %s\n", ctx->rom_sha256_hex);
    text_appendf(buf, size, "SHA-1: %s\n", ctx->rom_sha1_hex);
    text_appendf(buf, size, "CRC32: %s\n", ctx->rom_crc_hex);
  }
  if (ctx->rom_identified_as[0]) text_appendf(buf, size, "Identified as: %s\n", ctx->rom_identified_as);
  char needed[TOLV_REQUIRED_TEXT_SIZE];
  tolv_required_rom_text(ctx, needed, sizeof needed);
  if (needed[0]) text_appendf(buf, size, "Required: %s\n", needed);
  if (ctx->rom_message[0]) text_appendf(buf, size, "%s\n", ctx->rom_message);
  return strlen(buf);
}
