// State blobs, state files and slots.
//
// Applying a blob runs in two passes over it. The validation pass walks the whole blob
// (machine block, then the title's extra state) over a skip stream against scratch copies
// of the records the machine block writes directly, so a blob that is short or bad
// anywhere is refused before any byte of the running machine changes. The real pass then
// loads it; should that still fail, the machine is put back from a copy taken just before.
//
// [SECTION] Title hooks and the header
// [SECTION] The cartridge tag
// [SECTION] Writing
// [SECTION] Validation pass
// [SECTION] Apply
// [SECTION] Files and slot names
// [SECTION] A slot save keeps other cartridges' states
// [SECTION] Slot saves and loads
#include "snapshot/state_file.h"

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "apu/dsp.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/dma.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "ppu/ppu.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/services.h"
#include "snapshot/sram.h"
#include "snapshot/state_envelope.h"
#include "snapshot/state_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char g_save_dir[STATE_DIR_SIZE] = "saves"; /* owner: this file */
char g_quick_save_dir[STATE_DIR_SIZE];     /* owner: this file */

// [SECTION] Title hooks and the header

static bool title_allows_state(void) {
  return !(g_game_info && g_game_info->state_allowed && !g_game_info->state_allowed());
}

static const char *title_variant(void) {
  return g_game_info && g_game_info->variant_id ? g_game_info->variant_id() : nullptr;
}

// A DSP-1 board's blobs carry their own tag, so they never load on another board.
static const char *board_magic(void) {
  return g_machine && g_machine->cart && cart_dsp1(g_machine->cart) ? "SLP1" : "SLTR";
}

// The machine block and the title's extra state at version 10. The caller holds the lock.
static void save_machine(StateStream *s) {
  snes_set_state_version(SNES_STATE_VERSION);
  snes_saveload(g_machine, s);
  if (g_game_info && g_game_info->extra_state_save) g_game_info->extra_state_save(s);
}

// [SECTION] The cartridge tag

enum {
  TAG_SHA = 8,    /* 64 hex digits */
  TAG_CRC = 72,   /* 8 hex digits */
  TAG_ABOUT = 80, /* the header in words, zero-padded */
  TAG_ABOUT_SIZE = 160,
  TAG_SUM = 240, /* sealed form: CRC-32 of the payload from its first byte up to here */
};

// The tag: the plain form in memory, the sealed form (with its checksum, filled in by
// seal_cart_tag once the whole payload is there) in files.
static void save_cart_tag(StateStream *s, bool sealed) {
  const SramCartridge *c = snes_sram_cartridge();
  if (!c) return;
  const u32 size = sealed ? STATE_CART_TAG_SEALED_SIZE : STATE_CART_TAG_SIZE;
  u8 t[STATE_CART_TAG_SEALED_SIZE];
  memset(t, 0, sizeof t);
  memcpy(t, "SCID", 4);
  le_put32(t + 4, size);
  memcpy(t + TAG_SHA, c->sha256, 64);
  memcpy(t + TAG_CRC, c->crc32, 8);
  memcpy(t + TAG_ABOUT, c->about, strnlen(c->about, TAG_ABOUT_SIZE - 1));
  le_put32(t + size - 8, size);
  memcpy(t + size - 4, "SCID", 4);
  state_xfer(s, t, size);
}

// The checksum of a payload that ends in a sealed tag (n bytes, the tag included).
static u32 tag_sum(const u8 *p, u64 n) { return crc32_compute(p, n - STATE_CART_TAG_SEALED_SIZE + TAG_SUM); }

static void seal_cart_tag(u8 *p, u64 n) {
  if (snes_sram_cartridge() && n >= STATE_CART_TAG_SEALED_SIZE)
    le_put32(p + n - STATE_CART_TAG_SEALED_SIZE + TAG_SUM, tag_sum(p, n));
}

// What ends a payload: nothing of a tag (a state of an earlier build, or one cut or grown
// so that no whole tag is at its very end), the plain tag (in memory, and in the files of
// the build before tags were sealed), or the sealed tag, whose checksum holds or not.
enum TagKind { TAG_NONE, TAG_PLAIN, TAG_SEALED, TAG_BROKEN };

struct CartTag {
  TagKind kind;
  const u8 *at; /* the tag's first byte; null for TAG_NONE */
  u64 body;     /* the payload's length without the tag */
};

static bool framed(const u8 *p, u64 n, u32 size) {
  if (n < 8 + (u64)size) return false;
  const u8 *t = p + n - size;
  return memcmp(t, "SCID", 4) == 0 && le_get32(t + 4) == size && le_get32(t + size - 8) == size &&
         memcmp(t + size - 4, "SCID", 4) == 0;
}

static CartTag read_cart_tag(const u8 *p, u64 n) {
  if (framed(p, n, STATE_CART_TAG_SEALED_SIZE)) {
    const u8 *t = p + n - STATE_CART_TAG_SEALED_SIZE;
    return {le_get32(t + TAG_SUM) == tag_sum(p, n) ? TAG_SEALED : TAG_BROKEN, t, n - STATE_CART_TAG_SEALED_SIZE};
  }
  if (framed(p, n, STATE_CART_TAG_SIZE)) return {TAG_PLAIN, p + n - STATE_CART_TAG_SIZE, n - STATE_CART_TAG_SIZE};
  return {TAG_NONE, nullptr, n};
}

static char s_refusal[320]; /* owner: this file; main thread */

static bool same_digits(const u8 *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char x = (char)a[i], y = b[i];
    if (x >= 'A' && x <= 'F') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'F') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// How a tag or the running cartridge reads in a line: "header \"...\" v1.0; CRC-32 1234ABCD".
static void tag_words(char *out, size_t size, const u8 *about, size_t about_max, const u8 *crc) {
  char a[TAG_ABOUT_SIZE], c[9];
  size_t n = 0;
  for (; n < about_max && n + 1 < sizeof a && about[n]; n++) a[n] = about[n] >= 0x20 && about[n] < 0x7F ? (char)about[n] : '?';
  a[n] = 0;
  for (int i = 0; i < 8; i++) c[i] = crc[i] >= 0x20 && crc[i] < 0x7F ? (char)crc[i] : '?';
  c[8] = 0;
  if (a[0]) snprintf(out, size, "%s; CRC-32 %s", a, c);
  else snprintf(out, size, "CRC-32 %s", c);
}

// The tag names another cartridge than the running one.
static bool names_another(const CartTag &tag) {
  const SramCartridge *c = snes_sram_cartridge();
  return tag.at && c && !same_digits(tag.at + TAG_SHA, c->sha256, 64);
}

// A damaged state: said on standard error and kept for snes_state_refusal.
__attribute__((format(printf, 1, 2))) static void refuse_damaged(const char *fmt, ...) {
  char why[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, sizeof why, fmt, ap);
  va_end(ap);
  snprintf(s_refusal, sizeof s_refusal, "a damaged state (%s)", why);
  fprintf(stderr, "[saves] not loaded: %s; the game goes on unchanged\n", s_refusal);
}

// The cartridge tag at the end of the payload: false when the tag is sealed and its
// checksum does not hold, or when it names another cartridge than the running one (said
// on standard error, and kept for snes_state_refusal).
static bool cart_tag_accepts(const CartTag &tag) {
  if (tag.kind == TAG_BROKEN) {
    refuse_damaged("its checksum does not match its bytes");
    return false;
  }
  if (!names_another(tag)) return true;
  const SramCartridge *c = snes_sram_cartridge();
  char theirs[200], ours[200];
  tag_words(theirs, sizeof theirs, tag.at + TAG_ABOUT, TAG_ABOUT_SIZE, tag.at + TAG_CRC);
  tag_words(ours, sizeof ours, (const u8 *)c->about, sizeof c->about, (const u8 *)c->crc32);
  snprintf(s_refusal, sizeof s_refusal, "a state of another cartridge (%s)", theirs);
  fprintf(stderr, "[saves] not loaded: %s; this cartridge is %s, and the game goes on unchanged\n", s_refusal, ours);
  return false;
}

const char *snes_state_refusal(void) { return s_refusal; }

// The 8-byte header, then the machine and the extra state inside the emulation lock, then
// the cartridge tag.
static void save_blob(StateStream *s, bool sealed) {
  u8 head[8];
  memcpy(head, board_magic(), 4);
  le_put32(head + 4, SNES_STATE_VERSION);
  state_xfer(s, head, 8);
  host_emu_lock_enter();
  save_machine(s);
  host_emu_lock_leave();
  save_cart_tag(s, sealed);
}

// [SECTION] Writing

// The blob into buf (or its length, for a null buf). sealed: the file form, whose tag
// carries the checksum of the payload.
static u64 serialize(u8 *buf, u64 cap, bool sealed) {
  if (!title_allows_state() || !g_machine) return 0;
  const char *id = title_variant();
  u64 reserve = 0;
  if (id) {
    if (!state_envelope_id_ok(id)) return 0;
    reserve = STATE_ENVELOPE_HEAD;
    if (buf && cap < reserve) return 0;
  }
  StateStream s = buf ? state_stream_mem_writer(buf, cap, reserve) : state_stream_size_query(reserve);
  save_blob(&s, sealed);
  if (s.error) return 0;
  if (buf && sealed) seal_cart_tag(buf + reserve, s.pos - reserve);
  if (id) return state_envelope_wrap(buf, cap, s.pos - reserve, id);
  return s.pos;
}

// In memory (run-ahead, rewind, snapshots) the tag is the plain one: those blobs never
// leave the process, and a frame does not pay for a checksum of the whole machine.
u64 snes_state_serialize(u8 *buf, u64 cap) { return serialize(buf, cap, false); }

// The file is made in memory (its tag's checksum covers all of it, and the enveloped form
// ends in a CRC of the whole), then written through the atomic replace.
bool snes_state_write_file(const char *path) {
  if (!title_allows_state() || !g_machine || !path || !*path) return false;
  const u64 n = serialize(nullptr, 0, true);
  if (n == 0 || n > SIZE_MAX) return false;
  u8 *buf = (u8 *)malloc((size_t)n);
  if (!buf || serialize(buf, n, true) != n) {
    free(buf);
    printf("Save write error: %s: %s\n", path, buf ? "the state could not be made" : "out of memory");
    fflush(stdout);
    return false;
  }
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) {
    free(buf);
    printf("Failed fopen for save: %s: %s\n", path, snes_file_atomic_reason(&w));
    fflush(stdout);
    return false;
  }
  errno = 0;
  const bool written = fwrite(buf, 1, (size_t)n, f) == (size_t)n;
  const int write_error = errno;
  free(buf);
  // The reason goes with the line: the failed write, or the replace's failed step.
  const int placed = snes_file_atomic_end(&w, written ? 1 : 0);
  if (!written || !placed) {
    printf("Save write error: %s: %s\n", path,
           !written ? (write_error ? strerror(write_error) : "the write failed") : snes_file_atomic_reason(&w));
    fflush(stdout);
  }
  return written && placed;
}

// [SECTION] Validation pass

static bool ppu_head_at(StateStream *s, u64 offset) {
  u8 head[8];
  if (!state_peek(s, offset, head, 8)) return false;
  return memcmp(head, "PPU0", 4) == 0 && le_get32(head + 4) == PPU_STATE_PAYLOAD_SIZE;
}

// Walks the payload (header included, n bytes) at the blob's version over a skip stream.
// The machine record, its register block and its DMA record are scratch copies; the APU,
// PPU and cartridge operations move nothing on a skip stream. The title's extra state is
// walked too, so its block is checked before anything is loaded. *end: where the walk
// stopped.
static bool validate_blob(const u8 *p, u64 n, u32 version, u64 *end) {
  SnesMachine scratch = *g_machine;
  SnesCpuRegs regs;
  Dma dma;
  if (g_machine->cpu_regs) {
    regs = *g_machine->cpu_regs;
    scratch.cpu_regs = &regs;
  }
  if (g_machine->dma) {
    dma = *g_machine->dma;
    scratch.dma = &dma;
  }
  snes_set_state_version(version);
  StateStream v = state_stream_skip_reader(p, n, 8);

  // The fixed head of the machine block: registers, APU, DMA (dma_saveload recognises the
  // 216-byte legacy layout by the PPU block's head behind it), then the PPU tag.
  if (scratch.cpu_regs) snes_cpu_regs_saveload(scratch.cpu_regs, &v);
  if (scratch.apu) apu_saveload(scratch.apu, &v);
  if (scratch.dma) dma_saveload(scratch.dma, &v);
  bool ok = !v.error && ppu_head_at(&v, 0);

  if (ok) {
    v.pos = 8;
    snes_saveload(&scratch, &v);
    ok = !v.error;
  }
  if (ok && g_game_info && g_game_info->extra_state_load && v.pos < n) {
    g_game_info->extra_state_load(&v, version);
    ok = !v.error;
  }
  *end = v.pos;
  return ok;
}

// [SECTION] Apply

// The running machine as it was before the real pass (machine block and extra state at
// version 10, no header). Kept between applies so that run-ahead does not allocate each
// frame; main thread only.
static u8 *s_undo;
static u64 s_undo_cap;

static u64 undo_capture(void) {
  for (int attempt = 0; attempt < 2; attempt++) {
    StateStream w = state_stream_mem_writer(s_undo, s_undo_cap, 0);
    save_machine(&w);
    if (!w.error && s_undo) return w.pos;
    StateStream q = state_stream_size_query(0);
    save_machine(&q);
    if (q.error || q.pos == 0 || q.pos > SIZE_MAX) return 0;
    u8 *grown = (u8 *)realloc(s_undo, (size_t)q.pos);
    if (!grown) return 0;
    s_undo = grown;
    s_undo_cap = q.pos;
  }
  return 0;
}

static void undo_restore(u64 len) {
  snes_set_state_version(SNES_STATE_VERSION);
  StateStream r = state_stream_mem_reader(s_undo, len, 0);
  snes_saveload(g_machine, &r);
  if (!r.error && r.pos < len && g_game_info && g_game_info->extra_state_load)
    g_game_info->extra_state_load(&r, SNES_STATE_VERSION);
  if (r.error) fprintf(stderr, "[saves] the running state could not be put back after a failed load\n");
}

static DspOutputRingSnapshot s_ring; /* the output ring around a snapshot load */

bool snes_state_apply(const u8 *blob, u64 len) {
  s_refusal[0] = 0;
  if (!blob || len > STATE_FILE_MAX_BYTES) return false;
  if (!title_allows_state() || !g_machine) return false;
  const u8 *p = nullptr;
  u64 n = 0;
  if (!state_envelope_unwrap(blob, len, title_variant(), &p, &n)) return false;
  const CartTag tag = read_cart_tag(p, n);
  if (!cart_tag_accepts(tag)) return false;
  n = tag.body;
  if (n < 8 || memcmp(p, board_magic(), 4) != 0) return false;
  const u32 version = le_get32(p + 4);
  if (version < SNES_STATE_VERSION_MIN || version > SNES_STATE_VERSION) return false;
  if (g_game_info && version < g_game_info->min_state_version) return false;
  if (g_game_info && g_game_info->state_check && !g_game_info->state_check(p, (size_t)n)) return false;

  host_emu_lock_enter();
  const u32 remembered = snes_get_state_version();
  u64 end = 0;
  bool valid = validate_blob(p, n, version, &end);
  // A state accounts for every one of its bytes: bytes after it that are no whole tag are
  // what is left of a cut, grown or damaged one (or of a tag whose fields were changed).
  const bool whole = !valid || end == n;
  u64 undo_len = valid && whole ? undo_capture() : 0;
  if (!valid || !whole || undo_len == 0) {
    if (!whole) {
      if (tag.kind == TAG_NONE)
        refuse_damaged("%llu bytes after the machine state are not a whole cartridge tag",
                       (unsigned long long)(n - end));
      else refuse_damaged("%llu bytes between the machine state and its tag", (unsigned long long)(n - end));
    }
    if (valid && whole) fprintf(stderr, "[saves] no memory to keep the running state; load refused\n");
    snes_set_state_version(remembered);
    host_emu_lock_leave();
    return false;
  }
  Dsp *dsp = g_machine->apu ? g_machine->apu->dsp : nullptr;
  if (g_snapshot_loading) dsp_save_output_ring(dsp, &s_ring);

  snes_set_state_version(version); /* stays in force after the apply */
  StateStream r = state_stream_mem_reader(p, n, 8);
  snes_saveload(g_machine, &r);
  if (!r.error && r.pos < n && g_game_info && g_game_info->extra_state_load)
    g_game_info->extra_state_load(&r, version);
  const bool failed = r.error != 0;
  if (failed) {
    undo_restore(undo_len);
    snes_set_state_version(remembered);
  }

  if (g_snapshot_loading) dsp_restore_output_ring(dsp, &s_ring);
  else if (!failed) audio_resampler_reset();
  host_emu_lock_leave();
  if (failed) return false;

  g_machine->clock_stamp = g_cpu.master_cycles;
  cart_after_load(g_machine->cart, g_cpu.master_cycles);
  if (!g_snapshot_loading) audio_reset_sample_voices();
  if (g_machine->ppu) ppu_motion_reset(g_machine->ppu);
  if (g_game_info && g_game_info->after_load) g_game_info->after_load(version);
  g_machine_generation++;
  return true;
}

// [SECTION] Files and slot names

bool snes_state_load_file(const char *path) {
  if (!title_allows_state() || !path) return false;
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind); /* a FIFO or folder in a slot's place is refused */
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) fprintf(stderr, "[saves] %s %s; nothing loaded\n", path, platform_file_kind_text(kind));
    return false;
  }
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (size < 1 || size > STATE_FILE_MAX_BYTES || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  u8 *buf = (u8 *)malloc((size_t)size);
  if (!buf) {
    fclose(f);
    return false;
  }
  StateStream r = state_stream_file_reader(f);
  state_xfer(&r, buf, (size_t)size);
  bool ok = fclose(f) == 0 && !r.error && snes_state_apply(buf, (u64)size);
  free(buf);
  return ok;
}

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

// Another cartridge than the one "save.srm" belongs to names its slots with its CRC-32.
bool snes_state_slot_path(int slot, char *out, size_t out_size) {
  return slot_path_for(slot, snes_sram_slot_tag(), out, out_size);
}

static void make_save_dir(const char *dir) {
  if (!dir[0]) return;
  if (strncmp(dir, "saves/", 6) == 0 || strncmp(dir, "saves\\", 6) == 0) platform_make_dirs("saves");
  platform_make_dirs(dir);
}

void snes_saves_mkdirs(void) {
  make_save_dir(g_save_dir);
  if (g_quick_save_dir[0] && strcmp(g_quick_save_dir, g_save_dir) != 0) make_save_dir(g_quick_save_dir);
}

// [SECTION] A slot save keeps other cartridges' states

// The tag of the state file at path when it names another cartridge than the running
// one: its CRC-32 (as the tag gives it, printable) and how a line names it. False for
// anything else (no such regular file, no tag, this cartridge's, no cartridge named).
static bool other_cartridges_file(const char *path, char crc[9], char *words, size_t size) {
  u64 len = 0;
  u8 *data = platform_read_regular(path, STATE_FILE_MAX_BYTES, &len, nullptr);
  if (!data) return false;
  const u8 *p = nullptr;
  u64 n = 0;
  bool theirs = false;
  if (state_envelope_unwrap(data, len, title_variant(), &p, &n)) {
    const CartTag tag = read_cart_tag(p, n);
    theirs = names_another(tag);
    if (theirs) {
      for (int i = 0; i < 8; i++) {
        const u8 c = tag.at[TAG_CRC + i];
        crc[i] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ? (char)c : '0';
      }
      crc[8] = 0;
      tag_words(words, size, tag.at + TAG_ABOUT, TAG_ABOUT_SIZE, tag.at + TAG_CRC);
    }
  }
  free(data);
  return theirs;
}

static bool name_taken(const char *path) { return platform_file_kind(path) != PLATFORM_FILE_MISSING; }

// Where a state of the cartridge whose CRC-32 is crc goes from the slot's name: that
// cartridge's own slot name, or, when that is taken, the first free "<its name>-<k>.sav".
// False when none is free.
static bool their_name(int slot, const char *crc, char *out, size_t size) {
  char base[STATE_SLOT_PATH_SIZE];
  if (!slot_path_for(slot, crc, base, sizeof base)) return false;
  int n = snprintf(out, size, "%s", base);
  if (n > 0 && (size_t)n < size && !name_taken(out)) return true;
  const size_t stem = strlen(base) - 4; /* without ".sav" */
  for (int k = 2; k <= 99; k++) {
    n = snprintf(out, size, "%.*s-%d.sav", (int)stem, base, k);
    if (n > 0 && (size_t)n < size && !name_taken(out)) return true;
  }
  return false;
}

// Moves another cartridge's state out of the slot's way and says where; false (said too)
// when it cannot be moved.
static bool move_theirs(const char *from, const char *to, const char *words) {
  if (!to[0] || !snes_file_move_atomic(from, to)) {
    fprintf(stderr,
            "[saves] %s is a state of another cartridge (%s) and could not be moved out of the way; "
            "nothing is saved over it\n",
            from, words);
    return false;
  }
  fprintf(stderr, "[saves] %s is a state of another cartridge (%s): kept for it as %s\n", from, words, to);
  return true;
}

// Before a slot save replaces path (and rotates its ".bak" away): a state there that
// names another cartridge moves to that cartridge's own slot name, with the slot file's
// picture, and a ".bak" of the same cartridge goes with it as that name's ".bak"; a
// ".bak" of another cartridge on its own becomes that cartridge's slot file. Each move is
// said. False when one could not be moved: then nothing may be saved there.
static bool keep_other_cartridges_states(int slot, const char *path) {
  char bak[ATOMIC_BAK_PATH_SIZE];
  if (!snes_file_bak_path(path, bak, sizeof bak)) return true;
  char crc[9], words[200], to[STATE_SLOT_PATH_SIZE + 8] = "";
  if (other_cartridges_file(path, crc, words, sizeof words)) {
    if (!their_name(slot, crc, to, sizeof to)) to[0] = 0;
    if (!move_theirs(path, to, words)) return false;
    char thumb[STATE_SLOT_PATH_SIZE + 8], their_thumb[STATE_SLOT_PATH_SIZE + 16];
    if (snprintf(thumb, sizeof thumb, "%s.thumb", path) < (int)sizeof thumb &&
        snprintf(their_thumb, sizeof their_thumb, "%s.thumb", to) < (int)sizeof their_thumb &&
        platform_file_kind(thumb) == PLATFORM_FILE_REGULAR && !name_taken(their_thumb))
      snes_file_move_atomic(thumb, their_thumb);
  }
  char bak_crc[9], bak_words[200], bak_to[STATE_SLOT_PATH_SIZE + 16];
  if (!other_cartridges_file(bak, bak_crc, bak_words, sizeof bak_words)) return true;
  const bool with_it = to[0] && strcmp(crc, bak_crc) == 0 &&
                       snprintf(bak_to, sizeof bak_to, "%s.bak", to) < (int)sizeof bak_to && !name_taken(bak_to);
  if (!with_it && !their_name(slot, bak_crc, bak_to, sizeof bak_to)) bak_to[0] = 0;
  return move_theirs(bak, bak_to, bak_words);
}

// [SECTION] Slot saves and loads

// The file the autosave loads: its own, or, while that does not exist, slot 0, where
// earlier builds kept the autosave.
static bool autosave_load_path(char *path, size_t size, bool *earlier_slot) {
  *earlier_slot = false;
  if (!snes_state_slot_path(STATE_SLOT_AUTO, path, size)) return false;
  if (name_taken(path)) return true;
  char earlier[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(0, earlier, sizeof earlier) || platform_file_kind(earlier) != PLATFORM_FILE_REGULAR)
    return true;
  fprintf(stderr, "[saves] no autosave in %s yet: loading slot 0 (%s), where earlier builds kept it\n", path, earlier);
  snprintf(path, size, "%s", earlier);
  *earlier_slot = true;
  return true;
}

bool snes_state_slot(int op, int slot) {
  snes_saves_mkdirs();
  char path[STATE_SLOT_PATH_SIZE];
  const bool save = op == 1;
  bool earlier_slot = false;
  const bool named = slot == STATE_SLOT_AUTO && !save ? autosave_load_path(path, sizeof path, &earlier_slot)
                                                      : snes_state_slot_path(slot, path, sizeof path);
  if (!named) {
    fprintf(stderr, "[saves] slot %d: no path of at most %d bytes; nothing %s\n", slot, STATE_SLOT_PATH_SIZE - 1,
            save ? "saved" : "loaded");
    return false;
  }
  const char *verb = save ? "Saving" : "Loading";
  char which[32];
  if (earlier_slot) snprintf(which, sizeof which, "slot 0");
  else if (slot == STATE_SLOT_AUTO) snprintf(which, sizeof which, "the autosave");
  else snprintf(which, sizeof which, "slot %d", slot);
  printf("*** %s %s: %s\n", verb, which, path);
  fflush(stdout);
  host_log("savestate %s: %s", save ? "save" : "load", path);
  if (!save) return snes_state_load_file(path);
  if (!keep_other_cartridges_states(slot, path) || !snes_state_write_file(path)) return false;
  // The slot's picture follows its state, so the menu never shows an older save's.
  savestate_menu_write_slot_thumb(slot);
  return true;
}
