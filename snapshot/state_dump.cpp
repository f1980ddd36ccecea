// The state dump of the input script's "dump" line: one set of files naming the whole
// machine at one moment, written in a fixed order. The picture, the memories and the SRAM
// are counted (a file that cannot be opened, is written short or fails to close makes the
// result -1); the registers, the logs and the summary are written when they can be.
//
// [SECTION] paths
// [SECTION] picture
// [SECTION] registers
// [SECTION] logs
// [SECTION] state_dump
#include "snapshot/framedump.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/audio_stats.h"
#include "coprocessors/superfx.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "platform/outside_file.h"
#include "ppu/ppu.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "memory words are dumped low byte first as they lie");

enum {
  STATE_DUMP_PATH_SIZE = STATE_DUMP_PATH_MAX + 1,
  STATE_DUMP_LONGEST_SUFFIX = 12, /* ".apu_ram.bin" */
  STATE_DUMP_MAX_SIDE = 16384,
  STATE_DUMP_DMA_EVENTS = 4096,
  STATE_DUMP_GSU_ENTRIES = 4096,
  STATE_DUMP_APU_EVENTS = 65536,
};

// One record of dma_event_log_copy: a DMA or HDMA transfer of a frame. The log records
// none in this build, so only the header of ".dma.tsv" is ever written.
struct StateDumpDmaEvent {
  u32 frame;
  i16 line;
  u8 phase;     /* 0 raster (HDMA), otherwise cpu */
  u8 channel;
  u8 direction; /* 0 A-bus to B-bus, otherwise B-bus to A-bus */
  u8 source_bank;
  u8 b_reg;     /* B-bus register, $21xx */
  u16 source;
  u16 dest;
  u32 size;
};

// [SECTION] paths
static bool dump_path(char (&out)[STATE_DUMP_PATH_SIZE], const char *dir, const char *name, const char *suffix) {
  const int n = dir && *dir ? snprintf(out, sizeof out, "%s/%s%s", dir, name, suffix)
                            : snprintf(out, sizeof out, "%s%s", name, suffix);
  return n > 0 && n < (int)sizeof out;
}

FILE *state_dump_open(const char *dir, const char *name, const char *suffix, const char *mode) {
  char path[STATE_DUMP_PATH_SIZE];
  if (!dump_path(path, dir, name, suffix)) {
    fprintf(stderr, "state_dump: path too long (at most %d characters): '%s'\n", STATE_DUMP_PATH_MAX, path);
    return nullptr;
  }
  // Never a FIFO or a device under the dump's name: refused at once, as any file that
  // cannot be opened.
  FILE *f = platform_open_write(path, mode && mode[0] == 'a' ? PLATFORM_WRITE_APPEND : PLATFORM_WRITE_TRUNCATE, nullptr);
  if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", path);
  return f;
}

// Closes a counted file: true when it was written whole and closed, else says so.
static bool close_counted(FILE *f, bool written, const char *dir, const char *name, const char *suffix) {
  const bool closed = fclose(f) == 0;
  if (written && closed) return true;
  char path[STATE_DUMP_PATH_SIZE];
  dump_path(path, dir, name, suffix);
  fprintf(stderr, "state_dump: short write to '%s'\n", path);
  return false;
}

// A counted file of len bytes; true when it was written whole.
static bool dump_counted(const char *dir, const char *name, const char *suffix, const void *data, size_t len) {
  FILE *f = state_dump_open(dir, name, suffix, "wb");
  if (!f) return false;
  return close_counted(f, fwrite(data, 1, len, f) == len, dir, name, suffix);
}

static void dump_uncounted(const char *dir, const char *name, const char *suffix, const void *data, size_t len) {
  FILE *f = state_dump_open(dir, name, suffix, "wb");
  if (!f) return;
  fwrite(data, 1, len, f);
  fclose(f);
}

// [SECTION] picture
// The picture's width and first column within rows pitch bytes apart: the whole row with
// its margins when the pitch holds it, else the 256 centre pixels, from column margin when
// they fit the row and from column 0 otherwise (a 1,024-byte pitch holds only them).
static void fb_geometry(int pitch, int margin, int *width, int *column) {
  if (margin >= 1 && (i64)pitch >= 1024 + 8 * (i64)margin) {
    *width = 256 + 2 * margin;
    *column = 0;
    return;
  }
  *width = 256;
  *column = margin >= 0 && ((i64)margin + 256) * 4 <= (i64)pitch ? margin : 0;
}

int state_dump_write_fb(const char *dir, const char *name, const u32 *pixels, int pitch, int margin, int height) {
  int width = 0, column = 0;
  fb_geometry(pitch, margin, &width, &column);
  if (!pixels || height < 1 || height > STATE_DUMP_MAX_SIDE || width > STATE_DUMP_MAX_SIDE) {
    fprintf(stderr, "state_dump: no picture of %dx%d\n", width, height);
    return -1;
  }
  const size_t row = (size_t)width * 4;
  u32 *packed = (u32 *)malloc(row * (size_t)height);
  if (!packed) {
    fprintf(stderr, "state_dump: no memory for the %dx%d picture\n", width, height);
    return -1;
  }
  for (int y = 0; y < height; y++)
    memcpy(packed + (size_t)y * (size_t)width, (const u8 *)pixels + (size_t)y * (size_t)pitch + (size_t)column * 4,
           row);
  int result = dump_counted(dir, name, ".fb.bgrx", packed, row * (size_t)height) ? 0 : -1;
  FILE *f = state_dump_open(dir, name, ".fb.bmp", "wb");
  if (!f) result = -1;
  else if (!close_counted(f, dump_bmp_stream(f, packed, (int)row, width, height, 24), dir, name, ".fb.bmp"))
    result = -1;
  free(packed);
  return result;
}

// [SECTION] registers
void state_dump_write_regs(const char *dir, const char *name, u32 frame) {
  FILE *f = state_dump_open(dir, name, ".regs.json", "w");
  if (!f) return;
  const Ppu *p = g_ppu;
  if (!p) {
    fclose(f);
    return;
  }
  fprintf(f, "{\n  \"frame\": %u,\n", frame);
  fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp, p->obsel, p->bgmode,
          p->mosaic);
  fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bgsc[0], p->bgsc[1], p->bgsc[2], p->bgsc[3],
          p->bg_tile_adr);
  fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->hscroll[0], p->hscroll[1],
          p->hscroll[2], p->hscroll[3], p->vscroll[0], p->vscroll[1], p->vscroll[2], p->vscroll[3]);
  fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p->m7sel,
          p->setini, p->m7matrix[0], p->m7matrix[1], p->m7matrix[2], p->m7matrix[3], p->m7matrix[4], p->m7matrix[5],
          p->m7matrix[6], p->m7matrix[7]);
  fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixed_color, p->windowsel,
          p->wbgobjlog);
  fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->window[0], p->window[1], p->window[2], p->window[3]);
  fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->tm, p->ts, p->tmw, p->tsw);
  fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
  fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_hdmaen_last);
  static const DmaChannel k_no_channel = {};
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel *c = g_dma ? &g_dma->channels[ch] : &k_no_channel;
    fprintf(f,
            "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
            "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
            ch, c->mode, c->indirect, c->fromB, c->bAdr, c->aBank, c->aAdr, c->indBank, c->size, c->hdmaActive,
            ch < 7 ? "," : "");
  }
  fputs("  ]\n}\n", f);
  fclose(f);
}

// [SECTION] logs
static const char *const k_evicted_note = "\t(ring evicted part of this frame)";

static const char *wlog_source_name(u8 source) {
  switch (source) {
  case 0: return "cpu";
  case 1: return "dma";
  case 2: return "hdma";
  case 3: return "replay";
  default: return "?";
  }
}

// The frame's PPU writes; the buffer holds the whole ring, so no entry of it is cut.
static void dump_ppu_writes(const char *dir, const char *name, u32 frame) {
  PpuWriteLogEntry *items = (PpuWriteLogEntry *)malloc(sizeof(PpuWriteLogEntry) * PPU_WLOG_SIZE);
  if (!items) return;
  int evicted = 0;
  const u32 n = ppu_wlog_query(frame, items, PPU_WLOG_SIZE, &evicted);
  FILE *f = state_dump_open(dir, name, ".ppuw.tsv", "w");
  if (f) {
    fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", evicted ? k_evicted_note : "");
    for (u32 i = 0; i < n; i++)
      fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", items[i].frame, items[i].line, items[i].addr, items[i].value,
              wlog_source_name(items[i].source));
    fclose(f);
  }
  free(items);
}

static void dump_dma_events(const char *dir, const char *name, u32 frame) {
  StateDumpDmaEvent *ev = (StateDumpDmaEvent *)malloc(sizeof(StateDumpDmaEvent) * STATE_DUMP_DMA_EVENTS);
  if (!ev) return;
  int overflow = 0;
  int n = dma_event_log_copy(frame, ev, STATE_DUMP_DMA_EVENTS, &overflow);
  if (n > STATE_DUMP_DMA_EVENTS) n = STATE_DUMP_DMA_EVENTS;
  FILE *f = state_dump_open(dir, name, ".dma.tsv", "w");
  if (f) {
    fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", overflow ? k_evicted_note : "");
    for (int i = 0; i < n; i++) {
      const StateDumpDmaEvent *e = &ev[i];
      fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", (int)e->frame, e->line,
              e->phase == 0 ? "raster" : "cpu", e->channel, e->direction ? "B2A" : "A2B", e->source_bank, e->source,
              e->b_reg, e->dest, e->size);
    }
    fclose(f);
  }
  free(ev);
}

static void dump_gsu_runs(const char *dir, const char *name) {
  SuperFxRunLogEntry *runs = (SuperFxRunLogEntry *)malloc(sizeof(SuperFxRunLogEntry) * STATE_DUMP_GSU_ENTRIES);
  if (!runs) return;
  const int n = superfx_get_run_log(runs, STATE_DUMP_GSU_ENTRIES);
  FILE *f = state_dump_open(dir, name, ".gsu.tsv", "w");
  if (f) {
    fputs("# start_master\tstop_master\tclocks\tpc24\n", f);
    for (int i = 0; i < n; i++) {
      const SuperFxRunLogEntry *r = &runs[i];
      const long long clocks = r->stop ? (long long)(r->stop - r->start) : -1; /* -1: still running */
      fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)r->start, (unsigned long long)r->stop, clocks,
              r->address & 0xFFFFFFu);
    }
    fclose(f);
  }
  free(runs);
}

static void dump_apu_events(const char *dir, const char *name) {
  ApuPortEvent *ev = (ApuPortEvent *)malloc(sizeof(ApuPortEvent) * STATE_DUMP_APU_EVENTS);
  if (!ev) return;
  u64 oldest = 0, write = 0;
  host_emu_lock_enter(); /* the audio thread records events too */
  const u32 n = audio_stats_copy_port_events(0, STATE_DUMP_APU_EVENTS, ev, &oldest, &write);
  host_emu_lock_leave();
  FILE *f = state_dump_open(dir, name, ".apu.tsv", "w");
  if (f) {
    fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", f);
    for (u32 i = 0; i < n; i++)
      fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", ev[i].frame, (unsigned)ev[i].scanline, ev[i].hclock,
              audio_stats_event_kind_name(ev[i].kind), ev[i].port, ev[i].value,
              (unsigned long long)ev[i].sample_clock);
    fclose(f);
  }
  free(ev);
}

// [SECTION] state_dump
// A label names files inside the folder: it must not be empty or climb out of it.
static bool label_ok(const char *name) {
  return name && *name && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

int state_dump(const char *dir, const char *name, const u32 *pixels, int pitch, int margin, int height, u32 frame) {
  if (!dir) dir = "";
  if (!label_ok(name)) {
    fprintf(stderr, "state_dump: bad label '%s'\n", name ? name : "");
    return -1;
  }
  // Every file's path must fit whole, or the dump would land under a cut name.
  const size_t need = (*dir ? strlen(dir) + 1 : 0) + strlen(name) + STATE_DUMP_LONGEST_SUFFIX;
  if (need > STATE_DUMP_PATH_MAX) {
    fprintf(stderr, "state_dump: path too long (%zu characters, at most %d) for '%s'\n", need, STATE_DUMP_PATH_MAX,
            name);
    return -1;
  }
  bool ok = true;
  const bool picture = pixels && height > 0;
  if (picture && state_dump_write_fb(dir, name, pixels, pitch, margin, height) != 0) ok = false;

  ok = dump_counted(dir, name, ".wram.bin", g_ram, SNES_WRAM_SIZE) && ok;

  if (const Ppu *p = g_ppu) {
    ok = dump_counted(dir, name, ".vram.bin", p->vram, sizeof p->vram) && ok;
    ok = dump_counted(dir, name, ".cgram.bin", p->cgram, sizeof p->cgram) && ok;
    FILE *f = state_dump_open(dir, name, ".oam.bin", "wb");
    if (!f) ok = false;
    else {
      const bool written = fwrite(p->oam, 1, sizeof p->oam, f) == sizeof p->oam &&
                           fwrite(p->oam_hi, 1, sizeof p->oam_hi, f) == sizeof p->oam_hi;
      ok = close_counted(f, written, dir, name, ".oam.bin") && ok;
    }
  }

  const Cart *cart = g_machine ? g_machine->cart : nullptr;
  if (cart && cart->sram && cart->sram_size)
    ok = dump_counted(dir, name, ".sram.bin", cart->sram, cart->sram_size) && ok;

  const Apu *apu = g_machine ? g_machine->apu : nullptr;
  if (apu) dump_uncounted(dir, name, ".apu_ram.bin", apu->aram, sizeof apu->aram);

  state_dump_write_regs(dir, name, frame);
  dump_ppu_writes(dir, name, frame);
  dump_dma_events(dir, name, frame);
  if (cart_superfx(cart)) dump_gsu_runs(dir, name);
  dump_apu_events(dir, name);

  FILE *f = state_dump_open(dir, name, ".info.json", "w");
  if (f) {
    int width = 0, column = 0;
    fb_geometry(pitch, margin, &width, &column);
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
            "\"source\": \"morvek\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
            "\"vpos\": %u, \"hpos\": %u}\n",
            frame, width, pixels ? height : 0, g_ppu_layer_mask, cart ? cart->sram_size : 0u,
            (unsigned long long)g_cpu.master_cycles, g_machine ? g_machine->vpos : 0u,
            g_machine ? g_machine->hpos : 0u);
    fclose(f);
  }
  return ok ? 0 : -1;
}
