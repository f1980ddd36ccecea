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
// [SECTION] Files and slots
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
  TAG_SHA = 8,      /* 64 hex digits */
  TAG_CRC = 72,     /* 8 hex digits */
  TAG_ABOUT = 80,   /* the header in words, zero-padded */
  TAG_ABOUT_SIZE = 160,
};

static void save_cart_tag(StateStream *s) {
  const SramCartridge *c = snes_sram_cartridge();
  if (!c) return;
  u8 t[STATE_CART_TAG_SIZE];
  memset(t, 0, sizeof t);
  memcpy(t, "SCID", 4);
  le_put32(t + 4, STATE_CART_TAG_SIZE);
  memcpy(t + TAG_SHA, c->sha256, 64);
  memcpy(t + TAG_CRC, c->crc32, 8);
  memcpy(t + TAG_ABOUT, c->about, strnlen(c->about, TAG_ABOUT_SIZE - 1));
  le_put32(t + STATE_CART_TAG_SIZE - 8, STATE_CART_TAG_SIZE);
  memcpy(t + STATE_CART_TAG_SIZE - 4, "SCID", 4);
  state_xfer(s, t, sizeof t);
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

// The cartridge tag at the end of the payload: false when it names another cartridge
// than the running one (said on standard error, and kept for snes_state_refusal). A
// payload with a tag loses it from its length (*n); one without keeps its length.
static bool cart_tag_accepts(const u8 *p, u64 *n) {
  if (*n < 8 + STATE_CART_TAG_SIZE) return true;
  const u8 *t = p + *n - STATE_CART_TAG_SIZE;
  if (memcmp(t, "SCID", 4) != 0 || le_get32(t + 4) != STATE_CART_TAG_SIZE ||
      memcmp(t + STATE_CART_TAG_SIZE - 4, "SCID", 4) != 0 || le_get32(t + STATE_CART_TAG_SIZE - 8) != STATE_CART_TAG_SIZE)
    return true; /* no tag: saved before states named their cartridge */
  *n -= STATE_CART_TAG_SIZE;
  const SramCartridge *c = snes_sram_cartridge();
  if (!c || same_digits(t + TAG_SHA, c->sha256, 64)) return true;
  char theirs[200], ours[200];
  tag_words(theirs, sizeof theirs, t + TAG_ABOUT, TAG_ABOUT_SIZE, t + TAG_CRC);
  tag_words(ours, sizeof ours, (const u8 *)c->about, sizeof c->about, (const u8 *)c->crc32);
  snprintf(s_refusal, sizeof s_refusal, "a state of another cartridge (%s)", theirs);
  fprintf(stderr, "[saves] not loaded: %s; this cartridge is %s, and the game goes on unchanged\n", s_refusal, ours);
  return false;
}

const char *snes_state_refusal(void) { return s_refusal; }

// The 8-byte header, then the machine and the extra state inside the emulation lock, then
// the cartridge tag.
static void save_blob(StateStream *s) {
  u8 head[8];
  memcpy(head, board_magic(), 4);
  le_put32(head + 4, SNES_STATE_VERSION);
  state_xfer(s, head, 8);
  host_emu_lock_enter();
  save_machine(s);
  host_emu_lock_leave();
  save_cart_tag(s);
}

// [SECTION] Writing

u64 snes_state_serialize(u8 *buf, u64 cap) {
  if (!title_allows_state() || !g_machine) return 0;
  const char *id = title_variant();
  u64 reserve = 0;
  if (id) {
    if (!state_envelope_id_ok(id)) return 0;
    reserve = STATE_ENVELOPE_HEAD;
    if (buf && cap < reserve) return 0;
  }
  StateStream s = buf ? state_stream_mem_writer(buf, cap, reserve) : state_stream_size_query(reserve);
  save_blob(&s);
  if (s.error) return 0;
  if (id) return state_envelope_wrap(buf, cap, s.pos - reserve, id);
  return s.pos;
}

// The enveloped form is made in memory (it ends in a CRC of the whole), then written.
static bool write_enveloped(const char *path) {
  u64 n = snes_state_serialize(nullptr, 0);
  if (n == 0 || n > SIZE_MAX) return false;
  u8 *buf = (u8 *)malloc((size_t)n);
  if (!buf) return false;
  bool ok = snes_state_serialize(buf, n) == n && snes_file_write_atomic(path, buf, (size_t)n);
  free(buf);
  return ok;
}

bool snes_state_write_file(const char *path) {
  if (!title_allows_state() || !g_machine || !path || !*path) return false;
  if (title_variant()) return write_enveloped(path);
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) {
    printf("Failed fopen for save: %s: %s\n", path, snes_file_atomic_reason(&w));
    fflush(stdout);
    return false;
  }
  StateStream s = state_stream_file_writer(f);
  errno = 0;
  save_blob(&s);
  const int stream_error = errno;
  // The reason goes with the line: the stream's failed write, or the replace's failed step.
  int placed = snes_file_atomic_end(&w, s.error ? 0 : 1);
  if (s.error || !placed) {
    printf("Save write error: %s: %s\n", path,
           s.error ? (stream_error ? strerror(stream_error) : "the write failed") : snes_file_atomic_reason(&w));
    fflush(stdout);
  }
  return !s.error && placed;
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
// walked too, so its block is checked before anything is loaded.
static bool validate_blob(const u8 *p, u64 n, u32 version) {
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
  if (!cart_tag_accepts(p, &n)) return false;
  if (n < 8 || memcmp(p, board_magic(), 4) != 0) return false;
  const u32 version = le_get32(p + 4);
  if (version < SNES_STATE_VERSION_MIN || version > SNES_STATE_VERSION) return false;
  if (g_game_info && version < g_game_info->min_state_version) return false;
  if (g_game_info && g_game_info->state_check && !g_game_info->state_check(p, (size_t)n)) return false;

  host_emu_lock_enter();
  const u32 remembered = snes_get_state_version();
  bool valid = validate_blob(p, n, version);
  u64 undo_len = valid ? undo_capture() : 0;
  if (!valid || undo_len == 0) {
    if (valid) fprintf(stderr, "[saves] no memory to keep the running state; load refused\n");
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

// [SECTION] Files and slots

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

bool snes_state_slot_path(int slot, char *out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = 0;
  if (slot < 0 || slot > STATE_SLOT_QUICK) return false;
  const char *prefix = g_game_info ? g_game_info->save_prefix : nullptr;
  const char *name = g_game_info ? g_game_info->name : nullptr;
  const bool quick = slot == STATE_SLOT_QUICK;
  const char *dir = quick && g_quick_save_dir[0] ? g_quick_save_dir : g_save_dir;
  // Another cartridge than the one "save.srm" belongs to names its slots with its CRC-32.
  const char *tag = snes_sram_slot_tag();
  char own[12] = "";
  if (tag[0]) snprintf(own, sizeof own, "-%.8s", tag);
  int n;
  if (prefix) {
    n = quick ? snprintf(out, out_size, "%s/%squick%s.sav", dir, prefix, own)
              : snprintf(out, out_size, "%s/%s%d%s.sav", dir, prefix, slot, own);
  } else if (name) {
    n = quick ? snprintf(out, out_size, "%s/%s_quick%s.sav", dir, name, own)
              : snprintf(out, out_size, "%s/%s_save%d%s.sav", dir, name, slot, own);
  } else {
    n = quick ? snprintf(out, out_size, "%s/quick%s.sav", dir, own)
              : snprintf(out, out_size, "%s/save%d%s.sav", dir, slot, own);
  }
  if (n < 0 || (size_t)n >= out_size) {
    out[0] = 0;
    return false;
  }
  return true;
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

bool snes_state_slot(int op, int slot) {
  snes_saves_mkdirs();
  char path[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(slot, path, sizeof path)) {
    fprintf(stderr, "[saves] slot %d: no path of at most %d bytes; nothing %s\n", slot, STATE_SLOT_PATH_SIZE - 1,
            op == 1 ? "saved" : "loaded");
    return false;
  }
  printf("*** %s slot %d: %s\n", op == 1 ? "Saving" : "Loading", slot, path);
  fflush(stdout);
  host_log("savestate %s: %s", op == 1 ? "save" : "load", path);
  if (op != 1) return snes_state_load_file(path);
  if (!snes_state_write_file(path)) return false;
  // The slot's picture follows its state, so the menu never shows an older save's.
  savestate_menu_write_slot_thumb(slot);
  return true;
}
