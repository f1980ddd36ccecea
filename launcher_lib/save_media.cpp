// Save media: battery saves, memory cards, password records and Transfer Paks (see
// save_media.h).
//
// [SECTION] Battery saves
// [SECTION] Memory cards
// [SECTION] Passwords
// [SECTION] Transfer Paks
#include "launcher_lib/save_media.h"
#include "launcher_lib/save_media_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher_lib/launcher_files.h"
#include "launcher_lib/settings_ops.h"
#include "platform/atomic_file.h"

const TolvCopyOps k_tolv_copy_ops_real = {fwrite, fclose};
TolvCopyOps g_tolv_copy_ops = k_tolv_copy_ops_real;

static bool given(const char *s) { return s && s[0]; }

// A path the context's 512-byte fields can hold whole (a cut one could name another file).
static bool fits_path(const char *path) { return strlen(path) < TOLV_SETTINGS_PATH; }

// ---- [SECTION] Battery saves -----------------------------------------------------------

enum : i32 {
  COPY_CHUNK = 8192,
  BAK_PATH_SIZE = 600,
};

// Copies the rest of in to out in chunks; false on a read error or a short write.
static bool copy_stream(FILE *in, FILE *out) {
  u8 chunk[COPY_CHUNK];
  for (;;) {
    const size_t n = fread(chunk, 1, sizeof chunk, in);
    if (n > 0 && g_tolv_copy_ops.write(chunk, 1, n, out) != n) return false;
    if (n < sizeof chunk) return !ferror(in);
  }
}

// The two paths name one existing file (same device and inode).
static bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool tolv_copy_file(const char *src, const char *dst) {
  if (!given(src) || !given(dst) || same_file(src, dst)) return false;
  FILE *in = tolv_open_regular(src, nullptr);
  if (!in) return false;
  FILE *out = tolv_open_regular_write(dst, true);
  if (!out) {
    fclose(in);
    return false;
  }
  bool ok = copy_stream(in, out);
  if (g_tolv_copy_ops.close(out) != 0) ok = false;
  fclose(in);
  return ok;
}

// "%s.bak" of the save path; false when it does not fit.
static bool bak_path_of(const char *path, char *out, size_t size) {
  const int n = snprintf(out, size, "%s.bak", path);
  return n > 0 && (size_t)n < size;
}

void tolv_sram_clear(TolvContext *ctx) {
  if (!ctx || !given(ctx->sram_path) || !tolv_is_regular(ctx->sram_path)) return;
  char bak[BAK_PATH_SIZE];
  if (!bak_path_of(ctx->sram_path, bak, sizeof bak) || !tolv_copy_file(ctx->sram_path, bak)) return;
  (void)remove(ctx->sram_path);
}

// The chosen file is read whole into the atomic writer's new file before the backup is
// made, so even a chosen file that is the ".bak" itself arrives intact. The backup is the
// replace's own ".bak" (with its rule for a ".bak" name that holds no regular file).
void tolv_sram_import(TolvContext *ctx, const char *chosen) {
  if (!ctx || !given(ctx->sram_path) || !given(chosen)) return;
  const char *save = ctx->sram_path;
  if (tolv_exists_not_regular(save) || same_file(chosen, save)) return;
  FILE *in = tolv_open_regular(chosen, nullptr);
  if (!in) return;
  AtomicFile w;
  FILE *out = snes_file_atomic_begin(&w, save);
  bool ok = out && copy_stream(in, out);
  fclose(in);
  if (!out) return;
  (void)snes_file_atomic_end(&w, ok ? 1 : 0);
}

// ---- [SECTION] Memory cards ------------------------------------------------------------

enum : i32 {
  CARD_FRAME = 128,
  CARD_BLOCK = 8192,
  DIRECTORY_FIRST = 1, /* frames 1-15: one directory entry per save block */
  DIRECTORY_LAST = 15,
  BROKEN_FIRST = 16, /* frames 16-35: the broken-sector list */
  BROKEN_LAST = 35,
  COPY_FRAME = 63, /* a copy of the header frame */
};

// Byte 127 of a frame is the XOR of its bytes 0-126.
static void seal_frame(u8 *frame) {
  u8 x = 0;
  for (int i = 0; i < CARD_FRAME - 1; i++) x ^= frame[i];
  frame[CARD_FRAME - 1] = x;
}

void tolv_memcard_format(u8 *card) {
  if (!card) return;
  memset(card, 0, CARD_BLOCK);
  memset(card + CARD_BLOCK, 0xFF, (size_t)TOLV_MEMCARD_BYTES - (size_t)CARD_BLOCK);
  card[0] = 'M';
  card[1] = 'C';
  seal_frame(card);
  for (int f = DIRECTORY_FIRST; f <= BROKEN_LAST; f++) {
    u8 *frame = card + f * CARD_FRAME;
    if (f <= DIRECTORY_LAST)
      frame[0] = 0xA0; /* a free block */
    else
      memset(frame, 0xFF, 4); /* no broken sector */
    frame[8] = frame[9] = 0xFF; /* no next block */
    seal_frame(frame);
  }
  memcpy(card + COPY_FRAME * CARD_FRAME, card, CARD_FRAME);
}

static bool write_all(int fd, const u8 *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
  }
  return true;
}

// The file is created exclusively, so a failure after that removes only what this call
// made: a half-written card would otherwise block the next attempt.
int tolv_memcard_create(const char *path) {
  if (!given(path)) return -1;
  u8 *card = (u8 *)malloc(TOLV_MEMCARD_BYTES);
  if (!card) return -1;
  tolv_memcard_format(card);
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    free(card);
    return -1;
  }
  bool ok = write_all(fd, card, TOLV_MEMCARD_BYTES);
  free(card);
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    (void)unlink(path);
    return -1;
  }
  return 0;
}

static bool card_slot(int slot) { return slot >= 0 && slot < TOLV_MEMCARD_SLOTS; }

void tolv_memcard_new(TolvContext *ctx, int slot, const char *path) {
  if (!ctx || !card_slot(slot) || !given(path) || !fits_path(path)) return;
  if (tolv_memcard_create(path) != 0) return;
  memcpy(ctx->settings.memcard_paths[slot], path, strlen(path) + 1);
  ctx->memcard_created[slot] = 0;
  tolv_memcard_inspect(ctx, slot);
  ctx->memcard_created[slot] = 1;
}

void tolv_memcard_set_path(TolvContext *ctx, int slot, const char *path) {
  if (!ctx || !card_slot(slot)) return;
  if (!path) path = "";
  if (!fits_path(path) || tolv_exists_not_regular(path)) return;
  memmove(ctx->settings.memcard_paths[slot], path, strlen(path) + 1);
  ctx->memcard_created[slot] = 0;
  tolv_memcard_inspect(ctx, slot);
}

// The hook reads the card, so it is called only for a regular file: a path from the
// settings file may name a FIFO, whose read would block the user-interface thread.
void tolv_memcard_inspect(TolvContext *ctx, int slot) {
  if (!ctx || !card_slot(slot)) return;
  ctx->memcard_inspected[slot] = 0;
  ctx->memcard_formatted[slot] = 0;
  char path[TOLV_SETTINGS_PATH];
  tolv_copy_text(path, sizeof path, ctx->settings.memcard_paths[slot], sizeof ctx->settings.memcard_paths[slot]);
  if (!ctx->memcard_inspect_hook || !path[0] || !tolv_is_regular(path)) return;
  TolvMemcardInfo info;
  memset(&info, 0, sizeof info);
  if (!ctx->memcard_inspect_hook(path, &info)) return;
  u16 mask = 0;
  for (int i = 0; i < 15; i++)
    if (info.block_used[i]) mask = (u16)(mask | (1u << i));
  ctx->memcard_blocks[slot] = mask;
  ctx->memcard_inspected[slot] = 1;
  ctx->memcard_formatted[slot] = info.formatted != 0;
}

u16 tolv_memcard_blocks(const TolvContext *ctx, int slot) {
  if (!ctx || !card_slot(slot)) return 0;
  if (ctx->memcard_inspected[slot]) return ctx->memcard_blocks[slot];
  if (ctx->memcard_created[slot] || ctx->memcard_inspect_hook) return 0;
  if (ctx->console && ctx->console->memcard_slot_ready && ctx->console->memcard_slot_ready(ctx, slot))
    return ctx->memcard_blocks[slot];
  return slot == 0 ? 0x25 : 0x09; /* blocks 1, 3 and 6; blocks 1 and 4 */
}

// ---- [SECTION] Passwords ---------------------------------------------------------------

static const u8 k_password_magic[8] = {'Q', 'Z', 'R', 'P', 'A', 'S', 'S', 0};

// Twelve digits 1 to 8; blanks, tabs, line breaks and dashes are skipped.
static bool parse_password(const char *text, u8 digits[TOLV_PASSWORD_DIGITS]) {
  int n = 0;
  for (const char *p = text; *p; p++) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
    if (*p < '1' || *p > '8' || n == TOLV_PASSWORD_DIGITS) return false;
    digits[n++] = (u8)(*p - '0');
  }
  return n == TOLV_PASSWORD_DIGITS;
}

static u8 password_check(const u8 digits[TOLV_PASSWORD_DIGITS]) {
  u8 c = (u8)(0x9A ^ digits[0]);
  for (int i = 1; i < TOLV_PASSWORD_DIGITS; i++) c = (u8)((c * 33) ^ digits[i]);
  return c;
}

static i64 record_offset(const TolvContext *ctx) { return ctx->password_offset > 0 ? ctx->password_offset : 0; }

// Grows the file with zero bytes to size, in chunks of at most 256.
static bool extend_with_zeros(FILE *f, i64 size) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  i64 at = ftello(f);
  if (at < 0) return false;
  static const u8 k_zeros[256] = {0};
  while (at < size) {
    const size_t n = size - at < (i64)sizeof k_zeros ? (size_t)(size - at) : sizeof k_zeros;
    if (fwrite(k_zeros, 1, n, f) != n) return false;
    at += (i64)n;
  }
  return true;
}

static void save_record(const TolvContext *ctx, const u8 digits[TOLV_PASSWORD_DIGITS]) {
  u8 rec[TOLV_PASSWORD_RECORD];
  memcpy(rec, k_password_magic, sizeof k_password_magic);
  rec[8] = 1;
  memcpy(rec + 9, digits, TOLV_PASSWORD_DIGITS);
  rec[21] = password_check(digits);
  FILE *f = tolv_open_regular_write(ctx->password_save_path, false);
  if (!f) return;
  const i64 offset = record_offset(ctx);
  i64 least = ctx->password_region_size > 0 ? ctx->password_region_size : TOLV_PASSWORD_REGION_DEFAULT;
  if (offset + TOLV_PASSWORD_RECORD > least) least = offset + TOLV_PASSWORD_RECORD;
  if (extend_with_zeros(f, least) && fseeko(f, offset, SEEK_SET) == 0) (void)fwrite(rec, 1, sizeof rec, f);
  fclose(f);
}

void tolv_password_save(TolvContext *ctx, const char *text) {
  if (!ctx || !text) return;
  if (given(ctx->password_save_path)) {
    u8 digits[TOLV_PASSWORD_DIGITS];
    if (!parse_password(text, digits)) return;
    save_record(ctx, digits);
  } else if (given(ctx->password_text_path)) {
    FILE *f = tolv_open_regular_write(ctx->password_text_path, true);
    if (!f) return;
    fprintf(f, "%s\n", text);
    fclose(f);
  } else {
    return;
  }
  tolv_password_load(ctx);
}

static void load_record(TolvContext *ctx) {
  FILE *f = tolv_open_regular(ctx->password_save_path, nullptr);
  if (!f) return;
  u8 rec[TOLV_PASSWORD_RECORD];
  const bool read = fseeko(f, record_offset(ctx), SEEK_SET) == 0 && fread(rec, 1, sizeof rec, f) == sizeof rec;
  fclose(f);
  if (!read || memcmp(rec, k_password_magic, sizeof k_password_magic) != 0 || rec[8] != 1) return;
  const u8 *d = rec + 9;
  for (int i = 0; i < TOLV_PASSWORD_DIGITS; i++)
    if (d[i] < 1 || d[i] > 8) return;
  if (rec[21] != password_check(d)) return;
  snprintf(ctx->password_text, sizeof ctx->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
           d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

static void load_text(TolvContext *ctx) {
  FILE *f = tolv_open_regular(ctx->password_text_path, nullptr);
  if (!f) return;
  if (!fgets(ctx->password_text, sizeof ctx->password_text, f)) ctx->password_text[0] = 0;
  fclose(f);
  size_t n = strlen(ctx->password_text);
  while (n > 0 && (ctx->password_text[n - 1] == '\n' || ctx->password_text[n - 1] == '\r')) ctx->password_text[--n] = 0;
}

void tolv_password_load(TolvContext *ctx) {
  if (!ctx) return;
  ctx->password_text[0] = 0;
  if (given(ctx->password_save_path))
    load_record(ctx);
  else if (given(ctx->password_text_path))
    load_text(ctx);
}

// ---- [SECTION] Transfer Paks -----------------------------------------------------------

static bool pak_seat(const TolvContext *ctx, int seat) {
  return ctx && seat >= 0 && seat < TOLV_TPAK_SEATS && seat < tolv_player_limit(ctx);
}

// A path a seat may take: it fits whole and is a regular file when it exists.
static bool pak_path_ok(const char *path) { return fits_path(path) && !tolv_exists_not_regular(path); }

void tolv_tpak_set_cart(TolvContext *ctx, int seat, const char *path) {
  if (!pak_seat(ctx, seat)) return;
  if (!path) path = "";
  if (!pak_path_ok(path)) return;
  memmove(ctx->settings.tpak_cart_paths[seat], path, strlen(path) + 1);
  if (path[0]) ctx->settings.pak_kind[seat] = 1;
  tolv_tpak_inspect(ctx, seat);
}

void tolv_tpak_set_save(TolvContext *ctx, int seat, const char *path) {
  if (!pak_seat(ctx, seat)) return;
  if (!path) path = "";
  if (!pak_path_ok(path)) return;
  memmove(ctx->settings.tpak_save_paths[seat], path, strlen(path) + 1);
  tolv_tpak_inspect(ctx, seat);
}

void tolv_tpak_remove(TolvContext *ctx, int seat) {
  if (!pak_seat(ctx, seat)) return;
  ctx->settings.tpak_cart_paths[seat][0] = 0;
  ctx->settings.tpak_save_paths[seat][0] = 0;
  ctx->settings.pak_kind[seat] = 0;
  tolv_tpak_inspect(ctx, seat);
}

bool tolv_tpak_enabled(const TolvContext *ctx, int seat) {
  if (!pak_seat(ctx, seat)) return false;
  const i32 kind = ctx->settings.pak_kind[seat];
  if (kind == 1) return true;
  if (kind == -1) return false;
  return ctx->settings.tpak_cart_paths[seat][0] != 0;
}

void tolv_tpak_toggle(TolvContext *ctx, int seat) {
  if (!pak_seat(ctx, seat)) return;
  ctx->settings.pak_kind[seat] = tolv_tpak_enabled(ctx, seat) ? -1 : 1;
}

// As for the cards, the hook sees only regular files (a save path may name a file not
// made yet; an empty one is passed as null), and the texts it leaves end in a NUL.
void tolv_tpak_inspect(TolvContext *ctx, int seat) {
  if (!pak_seat(ctx, seat)) return;
  memset(&ctx->tpak_info[seat], 0, sizeof ctx->tpak_info[seat]);
  ctx->tpak_info_valid[seat] = 0;
  char cart[TOLV_SETTINGS_PATH], save[TOLV_SETTINGS_PATH];
  tolv_copy_text(cart, sizeof cart, ctx->settings.tpak_cart_paths[seat], sizeof ctx->settings.tpak_cart_paths[seat]);
  tolv_copy_text(save, sizeof save, ctx->settings.tpak_save_paths[seat], sizeof ctx->settings.tpak_save_paths[seat]);
  if (!ctx->tpak_inspect_hook || !cart[0] || !tolv_is_regular(cart) || tolv_exists_not_regular(save)) return;
  TolvTpakInfo info;
  memset(&info, 0, sizeof info);
  if (!ctx->tpak_inspect_hook(cart, save[0] ? save : nullptr, &info)) return;
  info.title[sizeof info.title - 1] = 0;
  info.game_name[sizeof info.game_name - 1] = 0;
  info.id[sizeof info.id - 1] = 0;
  ctx->tpak_info[seat] = info;
  ctx->tpak_info_valid[seat] = 1;
}
