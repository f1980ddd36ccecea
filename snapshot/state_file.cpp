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
// [SECTION] Files
// [SECTION] Whose a state file is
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
#include "snapshot/services.h"
#include "snapshot/save_files.h"
#include "snapshot/state_envelope.h"
#include "snapshot/state_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  return tag.at && c && !save_files_same_hex((const char *)(tag.at + TAG_SHA), c->sha256, 64);
}

// Why the latest load refused its state, in the words every caller passes on.
__attribute__((format(printf, 1, 2))) static void refuse(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_refusal, sizeof s_refusal, fmt, ap);
  va_end(ap);
}

// The cartridge tag at the end of the payload: false (with the reason) when the tag is
// sealed and its checksum does not hold, or when it names another cartridge than the
// running one.
static bool cart_tag_accepts(const CartTag &tag) {
  if (tag.kind == TAG_BROKEN) {
    refuse("a damaged state (its checksum does not match its bytes)");
    return false;
  }
  if (!names_another(tag)) return true;
  const SramCartridge *c = snes_sram_cartridge();
  char theirs[200], ours[200];
  tag_words(theirs, sizeof theirs, tag.at + TAG_ABOUT, TAG_ABOUT_SIZE, tag.at + TAG_CRC);
  tag_words(ours, sizeof ours, (const u8 *)c->about, sizeof c->about, (const u8 *)c->crc32);
  refuse("a state of another cartridge (%s); this cartridge is %s", theirs, ours);
  return false;
}

// The first four bytes as a line shows them: the text when printable, else hex.
static void magic_words(const u8 *p, char *out, size_t size) {
  bool text = true;
  for (int i = 0; i < 4; i++) text = text && p[i] >= 0x20 && p[i] < 0x7F;
  if (text) snprintf(out, size, "\"%c%c%c%c\"", p[0], p[1], p[2], p[3]);
  else snprintf(out, size, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
}

// The header of the payload (n bytes): the board's magic and a version this build reads.
static bool header_accepts(const u8 *p, u64 n) {
  if (n < 8) {
    refuse("a damaged state (%llu bytes, fewer than its 8-byte header)", (unsigned long long)n);
    return false;
  }
  const char *want = board_magic();
  if (memcmp(p, want, 4) != 0) {
    const bool other_board = memcmp(p, strcmp(want, "SLP1") == 0 ? "SLTR" : "SLP1", 4) == 0;
    char have[24];
    magic_words(p, have, sizeof have);
    if (other_board)
      refuse("a state of a cartridge %s a DSP-1 (it begins with %s, not \"%s\")",
             strcmp(want, "SLP1") == 0 ? "without" : "with", have, want);
    else refuse("not a state (it begins with %s, not \"%s\")", have, want);
    return false;
  }
  const u32 version = le_get32(p + 4);
  if (version < SNES_STATE_VERSION_MIN || version > SNES_STATE_VERSION) {
    refuse("a state of version %u, which this build does not read (it reads versions %u to %u)", version,
           (unsigned)SNES_STATE_VERSION_MIN, (unsigned)SNES_STATE_VERSION);
    return false;
  }
  if (g_game_info && version < g_game_info->min_state_version) {
    refuse("a state of version %u, older than the %u this title reads", version, g_game_info->min_state_version);
    return false;
  }
  return true;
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

static char s_write_error[STATE_SLOT_PATH_SIZE + 4200]; /* owner: this file; main thread */

const char *snes_state_write_error(void) { return s_write_error; }

// A failed write: the line on standard output (where the save lines are), the reason kept.
__attribute__((format(printf, 3, 4))) static bool write_failed(const char *line, const char *path, const char *fmt,
                                                               ...) {
  char why[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, sizeof why, fmt, ap);
  va_end(ap);
  snprintf(s_write_error, sizeof s_write_error, "%s: %s", path, why);
  printf("%s: %s: %s\n", line, path, why);
  fflush(stdout);
  return false;
}

// The file is made in memory (its tag's checksum covers all of it, and the enveloped form
// ends in a CRC of the whole), then written through the atomic replace.
bool snes_state_write_file(const char *path) {
  s_write_error[0] = 0;
  if (!path || !*path) {
    snprintf(s_write_error, sizeof s_write_error, "no file is named");
    return false;
  }
  if (!title_allows_state() || !g_machine) {
    snprintf(s_write_error, sizeof s_write_error, "%s: the game takes no state now", path);
    return false;
  }
  const u64 n = serialize(nullptr, 0, true);
  if (n == 0 || n > SIZE_MAX) return write_failed("Save write error", path, "the state could not be made");
  u8 *buf = (u8 *)malloc((size_t)n);
  if (!buf) return write_failed("Save write error", path, "out of memory");
  if (serialize(buf, n, true) != n) {
    free(buf);
    return write_failed("Save write error", path, "the state could not be made");
  }
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) {
    free(buf);
    return write_failed("Failed fopen for save", path, "%s", snes_file_atomic_reason(&w));
  }
  errno = 0;
  const bool written = fwrite(buf, 1, (size_t)n, f) == (size_t)n;
  const int write_error = errno;
  free(buf);
  // The reason goes with the line: the failed write, or the replace's failed step.
  const int placed = snes_file_atomic_end(&w, written ? 1 : 0);
  if (!written) return write_failed("Save write error", path, "%s", write_error ? strerror(write_error) : "the write failed");
  if (!placed) return write_failed("Save write error", path, "%s", snes_file_atomic_reason(&w));
  return true;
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
// stopped. A refusal says why (refuse).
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
  const char *part = "its machine state";
  if (!ok && !v.error) {
    refuse("a damaged state (its PPU block does not begin at byte %llu, where its machine state puts it)",
           (unsigned long long)v.pos);
    *end = v.pos;
    return false;
  }
  if (ok) {
    v.pos = 8;
    snes_saveload(&scratch, &v);
    ok = !v.error;
  }
  if (ok && g_game_info && g_game_info->extra_state_load && v.pos < n) {
    part = "the title's own state after its machine state";
    g_game_info->extra_state_load(&v, version);
    ok = !v.error;
  }
  *end = v.pos;
  // A cut state runs out of bytes; any other error is a field whose value does not fit
  // (the component's own line says which).
  if (!ok && v.ran_out)
    refuse("a damaged state (%llu bytes end inside %s: its field at byte %llu runs past the end)",
           (unsigned long long)n, part, (unsigned long long)v.pos);
  else if (!ok)
    refuse("a damaged state (a field of %s at byte %llu holds a value that does not fit)", part,
           (unsigned long long)v.pos);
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
  if (!blob || len > STATE_FILE_MAX_BYTES) {
    refuse("not a state (%llu bytes: larger than the 16 MiB a state can be)", (unsigned long long)len);
    return false;
  }
  if (!title_allows_state() || !g_machine) {
    refuse("the game takes no state now");
    return false;
  }
  const u8 *p = nullptr;
  u64 n = 0;
  if (!state_envelope_unwrap(blob, len, title_variant(), &p, &n)) {
    refuse("not a state of this title's variant (its envelope does not match, or is damaged)");
    return false;
  }
  const CartTag tag = read_cart_tag(p, n);
  if (!cart_tag_accepts(tag)) return false;
  n = tag.body;
  if (!header_accepts(p, n)) return false;
  const u32 version = le_get32(p + 4);
  if (g_game_info && g_game_info->state_check && !g_game_info->state_check(p, (size_t)n)) {
    refuse("refused by the title's own check of its states");
    return false;
  }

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
        refuse("a damaged state (%llu bytes after the machine state are not a whole cartridge tag)",
               (unsigned long long)(n - end));
      else refuse("a damaged state (%llu bytes between the machine state and its tag)", (unsigned long long)(n - end));
    }
    if (valid && whole) refuse("no memory to keep the running state while it loads");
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
  if (failed) {
    refuse("a damaged state (its machine state did not load after it checked out; the game was put back)");
    return false;
  }

  g_machine->clock_stamp = g_cpu.master_cycles;
  cart_after_load(g_machine->cart, g_cpu.master_cycles);
  if (!g_snapshot_loading) audio_reset_sample_voices();
  if (g_machine->ppu) ppu_motion_reset(g_machine->ppu);
  if (g_game_info && g_game_info->after_load) g_game_info->after_load(version);
  g_machine_generation++;
  return true;
}

// [SECTION] Files

// Reads the file whole and applies it; false with the reason (refuse) when it is not
// applied.
static bool load_file(const char *path) {
  if (!title_allows_state()) {
    refuse("the game takes no state now");
    return false;
  }
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind); /* a FIFO or folder in a slot's place is refused */
  if (!f) {
    if (kind == PLATFORM_FILE_MISSING) refuse("there is no such file");
    else if (kind == PLATFORM_FILE_UNREADABLE) refuse("it cannot be read (%s)", strerror(errno));
    else refuse("it %s", platform_file_kind_text(kind));
    return false;
  }
  const i64 size = platform_open_file_size(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    refuse("it cannot be read (%s)", strerror(errno));
    fclose(f);
    return false;
  }
  if (size == 0 || size > STATE_FILE_MAX_BYTES) {
    fclose(f);
    if (size == 0) refuse("a damaged state (the file is empty)");
    else refuse("not a state (%lld bytes: larger than the 16 MiB a state can be)", (long long)size);
    return false;
  }
  u8 *buf = (u8 *)malloc((size_t)size);
  if (!buf) {
    fclose(f);
    refuse("no memory to read its %lld bytes", (long long)size);
    return false;
  }
  StateStream r = state_stream_file_reader(f);
  state_xfer(&r, buf, (size_t)size);
  const bool read = fclose(f) == 0 && !r.error;
  bool ok = false;
  if (!read) refuse("it cannot be read whole");
  else ok = snes_state_apply(buf, (u64)size);
  free(buf);
  return ok;
}

bool snes_state_load_file(const char *path) {
  s_refusal[0] = 0;
  if (!path || !*path) {
    refuse("no file is named");
    return false;
  }
  if (load_file(path)) return true;
  if (!s_refusal[0]) refuse("it was not applied");
  fprintf(stderr, "[saves] %s not loaded: %s; the game goes on unchanged\n", path, s_refusal);
  return false;
}

// [SECTION] Whose a state file is

bool snes_state_file_owner(const char *path, StateFileOwner *out) {
  memset(out, 0, sizeof *out);
  out->kind = STATE_OWNER_NONE;
  u64 len = 0;
  u8 *data = platform_read_regular(path, STATE_FILE_MAX_BYTES, &len, nullptr);
  if (!data) return false;
  const u8 *p = nullptr;
  u64 n = 0;
  if (state_envelope_unwrap(data, len, title_variant(), &p, &n)) {
    const CartTag tag = read_cart_tag(p, n);
    // A tag whose checksum fails names nobody: the file is this folder's damaged file.
    if (tag.at && tag.kind != TAG_BROKEN && snes_sram_cartridge()) {
      out->kind = names_another(tag) ? STATE_OWNER_OTHER : STATE_OWNER_THIS;
      for (int i = 0; i < 64; i++) out->sha256[i] = (char)tag.at[TAG_SHA + i];
      for (int i = 0; i < 8; i++) out->crc32[i] = (char)tag.at[TAG_CRC + i];
      tag_words(out->words, sizeof out->words, tag.at + TAG_ABOUT, TAG_ABOUT_SIZE, tag.at + TAG_CRC);
    }
  }
  free(data);
  return out->kind != STATE_OWNER_NONE;
}
