// Interpreter-floor frame runner: the CPU side of each frame on the interpreter bridge
// (reset vector on the first frame, the vblank NMI on later ones, IRQ handlers as the
// beam raises them, fast-forwards while the CPU waits) and the render pass that replays
// the frame's captured PPU writes line by line.
//
// [SECTION] Interrupt lines and entry
// [SECTION] Frame runner
// [SECTION] Render pass
// [SECTION] Reset
// [SECTION] Continuation state (state files and snapshots)
#include "runtime/floor.h"
#include "apu/apu.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/dma.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "platform/byte_order.h"
#include "ppu/ppu.h"
#include "runtime/bridge.h"
#include "runtime/guest_bus.h"
#include "snapshot/state_stream.h"
#include <cstdio>
#include <cstring>

u32 g_floor_resume_pc = 0;
u8 g_floor_cpu_waiting = 0;

enum {
  FLOOR_MAX_ROUNDS = 1024,
  FLOOR_MAX_BEAM_ADVANCES = 1200,
  FLOOR_VEC_NMI = 0xFFEA,
  FLOOR_VEC_IRQ = 0xFFEE,
  FLOOR_VEC_RESET = 0xFFFC,
};

// [SECTION] Interrupt lines and entry

bool floor_irq_asserted(void) { return ibr_irq_asserted(); }

// A push as the interpreter makes it: write at $00:S, then S moves down; in emulation mode
// S stays in page 1, so the frame comes back whole through RTI, which pulls inside page 1.
static void push8(u8 v) {
  aot_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = (u16)(g_cpu.S - 1);
  if (g_cpu.e) g_cpu.S = (u16)(0x0100 | (g_cpu.S & 0xFF));
}

static u16 read_vector(u16 vector) {
  SnesMachine *m = g_machine;
  return (u16)(snes_read(m, vector) | snes_read(m, (u32)vector + 1) << 8);
}

static u32 s_no_return_count; /* handlers that stopped at the step cap */

// A handler the bridge stopped before its return, at the step cap or on the host's stop
// request: the bridge made the PC where it stood the resume PC, and with the handler's own
// registers the game goes on there, inside the handler; an RTI it may yet reach returns to
// the interrupted code through the frame still on the stack. The step cap's line is said
// the 1st, 2nd, 4th, 8th ... time.
static void floor_report_no_return(u16 vector, u32 handler) {
  const char *kind = vector == FLOOR_VEC_NMI ? "NMI" : "IRQ";
  const unsigned at_bank = (g_floor_resume_pc >> 16) & 0xFF, at = g_floor_resume_pc & 0xFFFF;
  if (ibr_stop_requested()) {
    fprintf(stderr,
            "[floor] the %s handler entered at $00:%04X has not returned; stopped at $%02X:%04X for the end of "
            "the run\n",
            kind, (unsigned)handler, at_bank, at);
    return;
  }
  s_no_return_count++;
  if (s_no_return_count & (s_no_return_count - 1)) return;
  fprintf(stderr,
          "[floor] the %s handler entered at $00:%04X did not return within the step cap (%d steps); the game goes "
          "on inside it at $%02X:%04X (handlers so: %u)\n",
          kind, (unsigned)handler, (int)g_ibr_step_cap, at_bank, at, (unsigned)s_no_return_count);
}

// The same frame as the interpreter's own interrupt entry, so either returns through RTI:
// PB only in native mode, then PC and P (its bits 4 and 5 from x and m); then I is set,
// D cleared and PB becomes 0. The handler comes from the vector given, the native one
// in emulation mode too, as the interpreter does.
void floor_take_interrupt(u16 vector, u64 end) {
  u32 ret = g_floor_resume_pc;
  u8 p = cpu_state_pack_p(&g_cpu);
  if (!g_cpu.e) push8((u8)(ret >> 16));
  push8((u8)(ret >> 8));
  push8((u8)ret);
  push8(p);
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.PB = 0;
  cpu_state_pack_p(&g_cpu);

  u32 handler = read_vector(vector);
  ibr_set_deadline(end);
  i32 ended = ibr_run_interrupt(&g_cpu, handler);
  ibr_set_deadline(0);
  u32 r = ibr_resume_pc();
  if (r) g_floor_resume_pc = r;
  // The level ended on the handler's RTI: continue where that RTI went. The bytes it
  // pulled still lie just below S; a handler that rewrote its return address (a task
  // switch) is followed instead of resuming at the interrupted PC.
  if (ended != 1) {
    floor_report_no_return(vector, handler);
  } else {
    u16 s = g_cpu.S;
    if (g_cpu.e) {
      // Emulation mode: the stack wraps inside page 1.
      u16 lo = (u16)(0x100 | ((s - 1) & 0xFF)), hi = (u16)(0x100 | (s & 0xFF));
      g_floor_resume_pc = g_ram[lo] | (u32)g_ram[hi] << 8;
    } else if (s >= 2 && s < 0x2000) {
      // Native mode, stack in low WRAM (elsewhere a read could touch I/O: keep the PC).
      g_floor_resume_pc = g_ram[s - 2] | (u32)g_ram[s - 1] << 8 | (u32)g_ram[s] << 16;
    }
  }
}

// [SECTION] Frame runner

static u8 s_round_limit_reported = 0;
static u8 s_beam_limit_reported = 0;
static u8 s_stop_reported = 0;

static void floor_pc_text(char *buf, size_t cap) {
  snprintf(buf, cap, "$%02X:%04X", (unsigned)(g_floor_resume_pc >> 16) & 0xFF,
           (unsigned)g_floor_resume_pc & 0xFFFF);
}

// The frame's opening: on the first frame the game starts at the reset vector with no
// NMI; on every later one the PPU latches its frame settings and, with NMIs on, the NMI
// handler runs before the rest of the frame.
static void floor_frame_open(SnesMachine *m, u64 end) {
  Ppu *ppu = m->ppu;
  const bool first = g_floor_resume_pc == 0;
  if (first) {
    g_floor_resume_pc = read_vector(FLOOR_VEC_RESET);
  } else {
    ppu_latch_overscan(ppu);
    ppu_latch_oam_interlace(ppu);
  }
  snes_set_beam_hdma(m, 0);
  snes_set_irq_check(1);
  ppu_capture_frame_start(ppu);
  if (!first && m->nmi_enable && !ibr_stop_requested()) {
    m->in_nmi = 1;
    g_floor_cpu_waiting = 0;
    floor_take_interrupt(FLOOR_VEC_NMI, end);
    m->in_nmi = 0;
  }
}

// A waiting CPU, or a run that stopped short of the frame end: time passes to the next
// event once the beam has caught up with the CPU.
static void floor_let_time_pass(SnesMachine *m, u64 end) {
  bool skipped = false;
  if (g_cpu.master_cycles <= m->clock_stamp) {
    u32 c = snes_cycles_to_irq(m);
    u64 step = (c >= 1 && c <= 1363) ? (u64)c + 1 : 1364;
    u64 t = g_cpu.master_cycles + step;
    g_cpu.master_cycles = t < end ? t : end;
    snes_refresh_mark(); /* skipped time is not charged refresh */
    skipped = true;
  }
  snes_catch_up(m, g_cpu.master_cycles);
  // The beam stops where an IRQ fires. With the beam standing exactly on the IRQ dot
  // the distance reads as a whole frame and the step above overshoots by up to a
  // line; an idle CPU wakes where the beam stopped instead.
  if (skipped && m->clock_stamp < g_cpu.master_cycles) {
    g_cpu.master_cycles = m->clock_stamp;
    snes_refresh_mark();
  }
  cart_sync_coprocessors(m->cart, g_cpu.master_cycles);
}

// The rounds up to the frame end: a scheduler level of the bridge from the resume point
// while the CPU neither waits nor has an IRQ it takes, then the IRQ handler or the time
// that passes. Returns 0 when FLOOR_MAX_ROUNDS ran out before the frame end or the run is
// stopping (ibr_stop_requested): no further level is entered then.
static bool floor_run_rounds(SnesMachine *m, u64 end) {
  if (ibr_stop_requested()) return false;
  int rounds = 0;
  // A stop can only come from a level, so it is looked at after each.
  while (g_cpu.master_cycles < end && rounds < FLOOR_MAX_ROUNDS) {
    if (g_floor_cpu_waiting && floor_irq_asserted()) g_floor_cpu_waiting = 0;
    if (!g_floor_cpu_waiting && (g_cpu.I || !floor_irq_asserted())) {
      ibr_set_deadline(end);
      ibr_run_scheduled(&g_cpu, g_floor_resume_pc);
      ibr_set_deadline(0);
      u32 r = ibr_resume_pc();
      if (r) g_floor_resume_pc = r;
      if (ibr_take_yield()) g_floor_cpu_waiting = 1;
      if (ibr_stop_requested()) break;
    }
    rounds++;
    if (g_cpu.master_cycles >= end) break;
    if (!g_cpu.I && floor_irq_asserted()) {
      g_floor_cpu_waiting = 0;
      floor_take_interrupt(FLOOR_VEC_IRQ, end);
      if (ibr_stop_requested()) break;
    } else {
      floor_let_time_pass(m, end);
    }
  }
  return g_cpu.master_cycles >= end;
}

// The frame's close: a frame the rounds cut short, or one the end of the run stopped,
// jumps the clock to the frame end (each said once), then the beam is brought to the frame
// end; a CPU that ran past end keeps its overshoot.
static void floor_frame_close(SnesMachine *m, u64 end, bool reached) {
  Cart *cart = m->cart;
  if (!reached) {
    if (ibr_stop_requested()) {
      if (!s_stop_reported) {
        char pc[16];
        floor_pc_text(pc, sizeof pc);
        fprintf(stderr,
                "[floor] the guest had not given the frame back when the run was asked to end; the frame ends at "
                "%s\n",
                pc);
        s_stop_reported = 1;
      }
    } else if (!s_round_limit_reported) {
      char pc[16];
      floor_pc_text(pc, sizeof pc);
      fprintf(stderr, "[floor] frame cut short after %d rounds at %s; clock jumps to the frame end\n",
              FLOOR_MAX_ROUNDS, pc);
      s_round_limit_reported = 1;
    }
    g_cpu.master_cycles = end;
    snes_refresh_mark();
    snes_catch_up(m, end);
    cart_sync_coprocessors(cart, end);
  }

  int advances = 0;
  while (m->clock_stamp < end && advances < FLOOR_MAX_BEAM_ADVANCES) {
    u64 left = end - m->clock_stamp;
    u64 before = m->clock_stamp;
    snes_advance_beam(m, (u32)(left < 0xFFFFFFFFull ? left : 0xFFFFFFFFull));
    advances++;
    if (m->clock_stamp == before) break;
  }
  if (m->clock_stamp < end && !s_beam_limit_reported) {
    char pc[16];
    floor_pc_text(pc, sizeof pc);
    fprintf(stderr, "[floor] beam left %llu master cycles short of the frame end at %s\n",
            (unsigned long long)(end - m->clock_stamp), pc);
    s_beam_limit_reported = 1;
  }
  cart_sync_coprocessors(cart, g_cpu.master_cycles);
}

// One frame to the start of vblank: the opening, the rounds, the close.
void floor_run_frame(void) {
  SnesMachine *m = g_machine;
  u64 end = m->clock_stamp + snes_cycles_to_line(m, SNES_VBLANK_LINE);
  if (end == m->clock_stamp) end = m->clock_stamp + SNES_CYCLES_PER_FRAME;
  floor_frame_open(m, end);
  const bool reached = floor_run_rounds(m, end);
  floor_frame_close(m, end, reached);
}

// [SECTION] Render pass

void floor_render_frame(void) {
  SnesMachine *m = g_machine;
  Ppu *ppu = m->ppu;
  Dma *dma = m->dma;
  snes_set_beam_hdma(m, 0);
  ppu_replay_begin(ppu);
  dma_hdma_frame_init(dma);
  dma_hdma_preview(dma);
  ppu_run_line(ppu, 0); /* frame preparation only */
  for (int line = 1; line <= 224; line++) {
    ppu_replay_to_line(ppu, line - 1);
    u8 hdmaen;
    if (ppu_replay_take_hdmaen(&hdmaen)) dma_start(dma, hdmaen, true);
    ppu_run_line(ppu, line);
    dma_hdma_line(dma);
  }
  ppu_replay_end(ppu);
}

// [SECTION] Reset

void floor_reset(void) {
  g_floor_resume_pc = 0;
  g_floor_cpu_waiting = 0;
}

// A console reset: the CPU takes its reset state (emulation mode, 8-bit registers, IRQs
// masked, direct page and banks 0, stack in page 1) and the next frame starts at the
// reset vector. The clocks keep running.
void floor_after_reset(void) {
  floor_reset();
  g_cpu.e = 1;
  g_cpu.m = 1;
  g_cpu.x = 1;
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.PB = 0;
  g_cpu.X &= 0xFF;
  g_cpu.Y &= 0xFF;
  g_cpu.S = (u16)(0x0100 | (g_cpu.S & 0xFF));
  cpu_state_pack_p(&g_cpu);
}

// [SECTION] Continuation state (state files and snapshots)

// The floor block: "FLR1", u32 payload size, then the payload (little-endian):
//   0  CpuState registers: A X Y S D (u16 each), DB PB call_kind P m x e N V Z C I Dflag mdr
//  24  cpu_cycles, master_cycles, sync_cycles (u64 each)
//  48  resume PC (u32), waiting (u8), 3 zero
//  56  g_frame_counter (u32), 4 zero
// A snapshot ends here (run-ahead's trailer carries the rest); a state file goes on with
//  64  the bridge block (584 bytes)
// 648  DRAM refresh remainder and last (u64 each)
// 664  HDMA pending (u8), 7 zero
// 672  the APU guest clock: active, continuous (u8 each), 6 zero, frame_start_capped,
//      frame_start, base, target, last_frame_advance (u64 each), touch stamp (u64)
// 728  the APU port queue (16,440 bytes)
// 17168 the PPU extras (OAM port and sprite tracker)
enum {
  FLOOR_CORE_SIZE = 64,
  FLOOR_BRIDGE_AT = 64,
  FLOOR_REFRESH_AT = FLOOR_BRIDGE_AT + (int)sizeof(IbrStateBlock),
  FLOOR_HDMA_AT = FLOOR_REFRESH_AT + 16,
  FLOOR_CLOCK_AT = FLOOR_HDMA_AT + 8,
  FLOOR_QUEUE_AT = FLOOR_CLOCK_AT + 56,
  FLOOR_EXTRAS_AT = FLOOR_QUEUE_AT + (int)sizeof(ApuPortQueueSnapshot),
  FLOOR_FULL_SIZE = FLOOR_EXTRAS_AT + (int)sizeof(PpuExtras),
};
static_assert(FLOOR_QUEUE_AT == 728, "floor block layout");


static u8 s_block[8 + FLOOR_FULL_SIZE]; /* main thread only */

static void core_encode(u8 *b) {
  memset(b, 0, FLOOR_CORE_SIZE);
  const CpuState *c = &g_cpu;
  le_put16(b + 0, c->A);
  le_put16(b + 2, c->X);
  le_put16(b + 4, c->Y);
  le_put16(b + 6, c->S);
  le_put16(b + 8, c->D);
  const u8 bytes[14] = {c->DB, c->PB, c->call_kind, c->P, c->m, c->x, c->e,
                        c->N,  c->V,  c->Z,         c->C, c->I, c->Dflag, c->mdr};
  memcpy(b + 10, bytes, 14);
  le_put64(b + 24, c->cpu_cycles);
  le_put64(b + 32, c->master_cycles);
  le_put64(b + 40, c->sync_cycles);
  le_put32(b + 48, g_floor_resume_pc);
  b[52] = g_floor_cpu_waiting;
  le_put32(b + 56, g_frame_counter);
}

// Flag bytes are 0 or 1, the resume PC 24 bits: anything else would send the interpreter
// into states it never reaches by itself.
static const char *core_check(const u8 *b) {
  for (int i = 14; i <= 22; i++) /* m x e N V Z C I Dflag */
    if (b[i] > 1) return "CPU flag byte not 0 or 1";
  if (le_get32(b + 48) > 0xFFFFFF) return "resume PC above 24 bits";
  if (b[52] > 1) return "waiting flag not 0 or 1";
  return nullptr;
}

static void core_apply(const u8 *b) {
  CpuState *c = &g_cpu;
  c->A = le_get16(b + 0);
  c->X = le_get16(b + 2);
  c->Y = le_get16(b + 4);
  c->S = le_get16(b + 6);
  c->D = le_get16(b + 8);
  c->DB = b[10];
  c->PB = b[11];
  c->call_kind = b[12];
  c->P = b[13];
  c->m = b[14];
  c->x = b[15];
  c->e = b[16];
  c->N = b[17];
  c->V = b[18];
  c->Z = b[19];
  c->C = b[20];
  c->I = b[21];
  c->Dflag = b[22];
  c->mdr = b[23];
  c->cpu_cycles = le_get64(b + 24);
  c->master_cycles = le_get64(b + 32);
  c->sync_cycles = le_get64(b + 40);
  g_floor_resume_pc = le_get32(b + 48);
  g_floor_cpu_waiting = b[52];
  g_frame_counter = le_get32(b + 56);
}

static void full_encode(u8 *b) {
  core_encode(b);
  IbrStateBlock ibr;
  ibr_save_state(&ibr);
  memcpy(b + FLOOR_BRIDGE_AT, &ibr, sizeof ibr);
  u64 rem = 0, last = 0;
  snes_refresh_get_state(&rem, &last);
  le_put64(b + FLOOR_REFRESH_AT, rem);
  le_put64(b + FLOOR_REFRESH_AT + 8, last);
  memset(b + FLOOR_HDMA_AT, 0, 8);
  b[FLOOR_HDMA_AT] = dma_get_hdma_pending(g_machine ? g_machine->dma : nullptr);
  u8 *k = b + FLOOR_CLOCK_AT;
  memset(k, 0, 56);
  k[0] = g_guest_clock.active;
  k[1] = g_guest_clock.continuous;
  le_put64(k + 8, g_guest_clock.frame_start_capped);
  le_put64(k + 16, g_guest_clock.frame_start);
  le_put64(k + 24, g_guest_clock.base);
  le_put64(k + 32, g_guest_clock.target);
  le_put64(k + 40, g_guest_clock.last_frame_advance);
  le_put64(k + 48, g_apu_touch.stamp);
  ApuPortQueueSnapshot q;
  memset(&q, 0, sizeof q);
  if (g_machine && g_machine->apu) apu_save_port_queue(g_machine->apu, &q);
  memcpy(b + FLOOR_QUEUE_AT, &q, sizeof q);
  PpuExtras x;
  memset(&x, 0, sizeof x);
  if (g_machine && g_machine->ppu) ppu_save_extras(g_machine->ppu, &x);
  memcpy(b + FLOOR_EXTRAS_AT, &x, sizeof x);
}

static GuestClock clock_decode(const u8 *k) {
  GuestClock g;
  memset(&g, 0, sizeof g);
  g.active = k[0];
  g.continuous = k[1];
  g.frame_start_capped = le_get64(k + 8);
  g.frame_start = le_get64(k + 16);
  g.base = le_get64(k + 24);
  g.target = le_get64(k + 32);
  g.last_frame_advance = le_get64(k + 40);
  return g;
}

static ApuPortQueueSnapshot s_queue; /* 16 KiB: main thread only, like s_block */

static const char *full_check(const u8 *b) {
  const char *why = core_check(b);
  if (why) return why;
  if (memcmp(b + FLOOR_BRIDGE_AT, "WKBI", 4) != 0) return "bridge block without its tag";
  IbrStateBlock ibr;
  memcpy(&ibr, b + FLOOR_BRIDGE_AT, sizeof ibr);
  if (ibr.resume_pc > 0xFFFFFF) return "bridge resume PC above 24 bits";
  GuestClock g = clock_decode(b + FLOOR_CLOCK_AT);
  memcpy(&s_queue, b + FLOOR_QUEUE_AT, sizeof s_queue);
  return snes_guest_clock_state_check(&g, le_get64(b + 32), le_get32(b + 56), &s_queue);
}

static void full_apply(const u8 *b) {
  core_apply(b);
  IbrStateBlock ibr;
  memcpy(&ibr, b + FLOOR_BRIDGE_AT, sizeof ibr);
  ibr_load_state(&ibr);
  snes_refresh_set_state(le_get64(b + FLOOR_REFRESH_AT), le_get64(b + FLOOR_REFRESH_AT + 8));
  if (g_machine) dma_set_hdma_pending(g_machine->dma, b[FLOOR_HDMA_AT]);
  const u8 *k = b + FLOOR_CLOCK_AT;
  g_guest_clock = clock_decode(k);
  g_apu_touch.stamp = le_get64(k + 48);
  if (g_machine && g_machine->apu) {
    memcpy(&s_queue, b + FLOOR_QUEUE_AT, sizeof s_queue);
    apu_restore_port_queue(g_machine->apu, &s_queue);
  }
  if (g_machine && g_machine->ppu) {
    PpuExtras x;
    memcpy(&x, b + FLOOR_EXTRAS_AT, sizeof x);
    ppu_load_extras(g_machine->ppu, &x);
  }
  if (g_machine) g_machine->clock_stamp = g_cpu.master_cycles;
}

void floor_extra_state_save(StateStream *s) {
  memcpy(s_block, "FLR1", 4);
  le_put32(s_block + 4, FLOOR_FULL_SIZE);
  full_encode(s_block + 8);
  state_xfer(s, s_block, sizeof s_block);
}

void floor_extra_state_load(StateStream *s, u32 version) {
  (void)version;
  u8 head[8];
  memset(head, 0, sizeof head);
  state_peek(s, 0, head, 8);
  state_xfer(s, head, 8);
  if (s->error) return;
  if (memcmp(head, "FLR1", 4) != 0) {
    snes_state_refuse(s, "no floor block after the machine");
    return;
  }
  if (le_get32(head + 4) != FLOOR_FULL_SIZE) {
    snes_state_refuse(s, "floor block of another size (%u bytes)", le_get32(head + 4));
    return;
  }
  u8 *b = s_block + 8;
  state_peek(s, 0, b, FLOOR_FULL_SIZE);
  state_xfer(s, b, FLOOR_FULL_SIZE);
  if (s->error) return;
  const char *why = full_check(b);
  if (why) {
    snes_state_refuse(s, "%s", why);
    return;
  }
  // A validation (skip) pass moves no bytes; the peek above filled the buffer, but the
  // running machine is only changed by a real load.
  if (s->transfer == state_stream_skip_xfer) return;
  full_apply(b);
}

size_t floor_snapshot_extra_size(void) { return 8 + FLOOR_CORE_SIZE; }

size_t floor_snapshot_save(u8 *buf, size_t cap) {
  if (!buf || cap < 8 + FLOOR_CORE_SIZE) return 0;
  memcpy(buf, "FLR1", 4);
  le_put32(buf + 4, FLOOR_CORE_SIZE);
  core_encode(buf + 8);
  return 8 + FLOOR_CORE_SIZE;
}

bool floor_snapshot_load(const u8 *buf, size_t size) {
  if (!buf || size < 8 + FLOOR_CORE_SIZE) return false;
  if (memcmp(buf, "FLR1", 4) != 0 || le_get32(buf + 4) != FLOOR_CORE_SIZE) return false;
  const char *why = core_check(buf + 8);
  if (why) {
    fprintf(stderr, "[floor] snapshot refused: %s\n", why);
    return false;
  }
  core_apply(buf + 8);
  return true;
}

void floor_game_info_fill(GameInfo *gi, const char *name) {
  memset(gi, 0, sizeof *gi);
  gi->name = name;
  gi->run_frame = floor_run_frame;
  gi->render = floor_render_frame;
  gi->save_prefix = "save";
  gi->extra_state_save = floor_extra_state_save;
  gi->extra_state_load = floor_extra_state_load;
  gi->floor_reset = floor_reset;
  gi->after_reset = floor_after_reset;
  gi->tier2_default = 0;
  gi->snapshot_extra_size = floor_snapshot_extra_size;
  gi->snapshot_save = floor_snapshot_save;
  gi->snapshot_load = floor_snapshot_load;
}
