// The bridge's wait-loop detectors: the D9 and vblank fast-forwards of this title's wait
// loops, and the poll gate with the joypad wait of yield-mode levels (the scheduler's
// quiescence test is inline in runtime/bridge_internal.h). Each runs before a step's
// instruction (runtime/bridge.cpp).
//
// [SECTION] Switches
// [SECTION] Catching up after a jump
// [SECTION] D9 fast-forward
// [SECTION] Vblank fast-forward
// [SECTION] Poll gate and joypad wait
#include <cstdio>
#include <cstring>

#include "core/beam.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "runtime/bridge.h"
#include "runtime/bridge_internal.h"

// [SECTION] Switches
//
// A value not beginning with "0" sets one; an empty value counts as unset.

static EnvSwitch s_no_d9 = ENV_SWITCH("MORVEK_NO_D9FF");
static EnvSwitch s_no_vff = ENV_SWITCH("MORVEK_NO_VBLANK_FF");
static EnvSwitch s_vff_log = ENV_SWITCH("MORVEK_VFF_LOG");
static EnvSwitch s_no_pollgate = ENV_SWITCH("MORVEK_NO_POLLGATE");

void ibr_wait_reset(void) { g_ibr_work.d9_check = 0; }

void ibr_wait_level_begin(IbrWait *w) {
  memset(w->bucket, 0, sizeof w->bucket);
  memset(w->slot_bucket, 0, sizeof w->slot_bucket);
  w->live = 0;
  w->live_gen = g_ibr_write_generation + g_ibr_volatile_reads;
  w->pcs = 0;
  w->indexed = false;
  for (IbrPollSnap &p : w->poll) p.step = 0;
  w->poll_next = 0;
}

void ibr_quiet_file_live(IbrWait *w) {
  for (u64 set = w->live; set; set &= set - 1) {
    const u32 slot = (u32)__builtin_ctzll(set);
    quiet_file(w, slot, quiet_bucket(&w->ring[slot]));
  }
  w->indexed = true;
}

static inline u16 pack_flags(const Cpu65816 *in) {
  return (u16)(in->C | in->Z << 1 | in->V << 2 | in->N << 3 | in->I << 4 | in->Dflag << 5 | in->m << 6 |
               in->x << 7 | in->e << 8);
}

// [SECTION] Catching up after a jump

// The beam, the coprocessors and their clock follow master_cycles.
static void catch_up(CpuState *cpu) {
  SnesMachine *m = g_machine;
  snes_catch_up(m, cpu->master_cycles);
  if (m->cart) cart_sync_coprocessors(m->cart, cpu->master_cycles);
  cpu->sync_cycles = cpu->master_cycles;
}

// [SECTION] D9 fast-forward
//
// The title waits for its line-216 V-IRQ handler in LDA $D9; BEQ back at $C0:84B2. The
// loop runs here pass by pass without the interpreter, for at most one frame of passes;
// after that the step goes on and the loop is interpreted (where the step cap bounds it).

// The code after the loop starts at $84B6, right after the two-byte BEQ.
enum : u32 { D9_LDA = 0x84B2, D9_BEQ = 0x84B4, D9_OUT = 0x84B6 };
static const u64 k_frame_master = 357368;

static bool d9_bytes_match(CpuState *cpu) {
  IbrWork *w = &g_ibr_work;
  if (!w->d9_check) {
    static const u8 want[4] = {0xA5, 0xD9, 0xF0, 0xFC};
    bool ok = true;
    for (u32 i = 0; i < 4; i++) ok = ok && ibr_bus_read8(cpu, 0xC00000u | (D9_LDA + i)) == want[i];
    w->d9_check = ok ? 1 : 2;
  }
  return w->d9_check == 1;
}

// True when the level must end before the pass goes on: an IRQ it can take, or the deadline.
static bool d9_must_end(const CpuState *cpu, const Cpu65816 *in, i32 *reason) {
  if (!in->I && ibr_irq_asserted()) {
    *reason = IBR_R_D9_IRQ;
    return true;
  }
  if (g_ibr_deadline && cpu->master_cycles >= g_ibr_deadline) {
    *reason = IBR_R_D9_DEADLINE;
    return true;
  }
  return false;
}

static inline void d9_spend(CpuState *cpu, u32 cpu_cycles, u32 master) {
  cpu->cpu_cycles += cpu_cycles;
  cpu->master_cycles += master;
}

// The BEQ: taken back to the LDA (3 cycles), or not taken out of the loop (2). True when
// the loop was left.
static bool d9_branch(CpuState *cpu, Cpu65816 *in) {
  const bool taken = in->Z;
  d9_spend(cpu, taken ? 3 : 2, taken ? 18 : 12);
  in->PC = taken ? D9_LDA : D9_OUT;
  catch_up(cpu);
  return !taken;
}

i32 ibr_d9_fast_forward(CpuState *cpu, Cpu65816 *in, i32 *reason, u32 *resume) {
  SnesMachine *m = g_machine;
  if (!m || env_switch_on(&s_no_d9) || in->I || g_ibr_step_accounting || !in->m || in->e || in->D != 0 ||
      in->PB != 0xC0 || (in->PC != D9_LDA && in->PC != D9_BEQ) || !m->virq_enable || m->vtime != 216)
    return IBR_FF_NONE;
  if (!d9_bytes_match(cpu)) return IBR_FF_NONE;
  const u64 start = cpu->master_cycles;
  i32 result = IBR_FF_NONE;
  while (cpu->master_cycles - start < k_frame_master) {
    if (d9_must_end(cpu, in, reason)) {
      *resume = 0xC00000u | in->PC;
      result = IBR_FF_END;
      break;
    }
    if (in->PC == D9_BEQ) {
      if (d9_branch(cpu, in)) {
        result = IBR_FF_STEP_DONE;
        break;
      }
      continue;
    }
    d9_spend(cpu, 3, 18); /* LDA $D9, read in place */
    const u8 v = g_ram[0xD9];
    in->A = (u16)((in->A & 0xFF00) | v);
    in->Z = v == 0;
    in->N = v >> 7;
    in->PC = D9_BEQ;
    catch_up(cpu);
    if (d9_must_end(cpu, in, reason)) {
      *resume = 0xC00000u | D9_BEQ;
      result = IBR_FF_END;
      break;
    }
    if (d9_branch(cpu, in)) {
      result = IBR_FF_STEP_DONE;
      break;
    }
  }
  // The refresh of the skipped time is not charged in one lump at the next step.
  if (cpu->master_cycles != start) snes_refresh_mark();
  return result;
}

// [SECTION] Vblank fast-forward

static const u32 k_vblank_pcs[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};
static const u64 k_line_master = 1364, k_vblank_start = 225 * 1364;
static const u64 k_apu_chunk = 188220; /* 9,000 APU cycles */

static bool vblank_pc(u32 pc) {
  for (u32 p : k_vblank_pcs)
    if (p == pc) return true;
  return false;
}

// The master time of the last or first loop boundary the wait skips to, 0 for none.
static u64 vblank_target(const SnesMachine *m, u64 now, u64 intra, u64 P, u8 branch) {
  const u32 v = m->vpos;
  if (branch == 0x10) { /* BPL: waits for vblank to begin */
    if (v < 1 || v > 224) return 0;
    if (m->virq_enable && v < m->vtime && m->vtime <= 224) {
      const i64 d = (i64)(m->vtime * k_line_master) - (i64)intra;
      if (d <= 0 || (u64)(d - 1) / P < 1) return 0;
      return now + P * ((u64)(d - 1) / P);
    }
    if (intra > k_vblank_start) return 0;
    const u64 d = k_vblank_start - intra;
    if (d < P) return 0;
    return now + P * ((d + P - 1) / P);
  }
  /* BMI: waits for vblank to end */
  if (v < 225 || v > 261) return 0;
  if (m->virq_enable && v <= m->vtime && m->vtime <= 261) return 0;
  if (intra > k_frame_master) return 0;
  const u64 d = k_frame_master - intra;
  if (d < P) return 0;
  return now + P * (d / P);
}

void ibr_vblank_fast_forward(CpuState *cpu, const Cpu65816 *in, u32 pc) {
  SnesMachine *m = g_machine;
  if (!m || in->I || g_ibr_deadline || !vblank_pc(pc)) return;
  const bool log = env_switch_on(&s_vff_log);
  // The position in the frame from the beam: the clock keeps counting across a console
  // reset, the beam starts again at line 0.
  const u64 intra = (u64)m->vpos * k_line_master + m->hpos;
  if (log)
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            (int)g_frame_counter, (unsigned)pc, (unsigned long long)cpu->master_cycles, (unsigned long long)intra,
            (unsigned)m->vpos, (unsigned)m->hpos, (unsigned long long)m->clock_stamp,
            (unsigned long long)g_apu_pending_cycles);
  if (env_switch_on(&s_no_vff) || g_frame_counter <= 10 || m->hirq_enable) return;
  const u32 bank = pc & 0xFF0000u;
  auto code = [&](u32 k) { return ibr_bus_read8(cpu, bank | ((pc + k) & 0xFFFFu)); };
  const u8 op = code(0);
  if (code(1) != 0x12 || code(2) != 0x42) return;
  u64 P;
  u8 branch;
  if (op == 0xAD) {
    P = 42;
    branch = code(3);
  } else if (op == 0xAF && code(3) == 0x00) {
    P = 48;
    branch = code(4);
  } else {
    return;
  }
  if (branch != 0x10 && branch != 0x30) return;
  const u64 now = cpu->master_cycles;
  const u64 target = vblank_target(m, now, intra, P, branch);
  if (target <= now) return;
  const u64 skip = target - now;
  if (log)
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n", (int)g_frame_counter,
            (unsigned)pc, (unsigned long long)now, (unsigned)m->vpos, (unsigned)m->hpos, (unsigned long long)skip,
            (unsigned long long)target, (unsigned long long)skip);
  u64 owed = g_apu_pending_cycles + skip;
  for (int k = 0; k < 64 && owed; k++) {
    const u64 chunk = owed < k_apu_chunk ? owed : k_apu_chunk;
    g_apu_pending_cycles = chunk;
    ibr_flush_apu(cpu);
    owed -= chunk;
  }
  g_apu_pending_cycles = owed;
  cpu->master_cycles = target;
  snes_refresh_mark(); /* the skipped time is not charged refresh at the next step */
  catch_up(cpu);
}

// [SECTION] Poll gate and joypad wait

bool ibr_poll_gate(IbrWait *w, CpuState *cpu, const Cpu65816 *in, u32 pc, bool have_prev, u32 prev_pc, i32 j,
                   u32 *resume, i32 *reason) {
  if (env_switch_on(&s_no_pollgate)) return false;
  // Code bytes are read through the bus but are no I/O read of the loop.
  const u64 io = g_ibr_io_reads;
  const u32 bank = pc & 0xFF0000u;
  auto code = [&](u32 back) {
    u8 v = ibr_bus_read8(cpu, bank | ((pc - back) & 0xFFFFu));
    g_ibr_io_reads = io;
    return v;
  };
  const u8 op = code(0);
  if (have_prev && (prev_pc & 0xFF0000u) == bank && pc < prev_pc && prev_pc - pc <= 64) {
    IbrPollSnap s = {pc,          in->A,           in->X,        in->Y, in->S, in->D, in->DB, pack_flags(in),
                     g_ibr_write_generation, g_ibr_io_reads, j};
    IbrPollSnap *hit = nullptr;
    for (i32 k = IBR_POLL_GATE_ENTRIES - 1; k >= 0 && !hit; k--)
      if (w->poll[k].step != 0 && w->poll[k].pc == pc) hit = &w->poll[k];
    if (!hit) {
      w->poll[w->poll_next++ & (IBR_POLL_GATE_ENTRIES - 1)] = s;
    } else if (j - hit->step <= 256 && hit->A == s.A && hit->X == s.X && hit->Y == s.Y && hit->S == s.S &&
               hit->D == s.D && hit->DB == s.DB && hit->flags == s.flags && hit->wgen == s.wgen &&
               hit->io_reads == s.io_reads) {
      *resume = pc;
      *reason = IBR_R_STABLE_POLL;
      return true;
    } else {
      *hit = s;
    }
  }
  if (op == 0xF0 && in->Z) {
    static const u8 shape[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
    bool match = true;
    for (u32 i = 0; i < 8 && match; i++) match = code(8 - i) == shape[i];
    const u8 off = ibr_bus_read8(cpu, bank | ((pc + 1) & 0xFFFFu));
    g_ibr_io_reads = io;
    if (match && (off & 0x80)) {
      *resume = bank | ((pc + 2 + (u32)(i32)(i8)off) & 0xFFFFu);
      *reason = IBR_R_JOYPAD_WAIT;
      return true;
    }
  }
  return false;
}
