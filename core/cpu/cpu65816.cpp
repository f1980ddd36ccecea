// The 65816 interpreter: record lifecycle, the step with its interrupt checks, and the
// execution of every opcode through one operation per addressing mode and one per
// operation family.
//
// Deliberate differences from the documented chip (compiled code relies on them):
// hardware interrupts and COP use the native vectors ($FFEA, $FFEE, $FFE4) and native
// cycle counts in emulation mode too, and only BRK switches to $FFFE; direct-page and
// stack-relative addresses never wrap within a page; in emulation mode every push and
// pull stays in page 1 while TCS and TXS store all 16 bits; a taken branch never pays a
// page-crossing cycle; read-modify-write touches its operand once each way; PEA $C2AE
// clears Y. Entry frames and RTI agree in both modes: PB is pushed and pulled only in
// native mode, as on the chip, so an emulation-mode interrupt returns balanced.
//
// [SECTION] process-wide totals and the cycle table
// [SECTION] bus access helpers
// [SECTION] flags and stack
// [SECTION] addressing modes
// [SECTION] operation families
// [SECTION] opcode dispatch
// [SECTION] step, interrupts, lifecycle and saved forms
#include "core/cpu/cpu65816.h"
#include "core/cpu/cpu_flags.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snapshot/state_stream.h"

static_assert(offsetof(Cpu65816, brk_report) - offsetof(Cpu65816, A) == 27, "saved form layout");
static_assert(offsetof(Cpu65816, D) - offsetof(Cpu65816, A) == 10, "saved form layout");
static_assert(offsetof(Cpu65816, PB) - offsetof(Cpu65816, A) == 12, "saved form layout");
static_assert(offsetof(Cpu65816, C) - offsetof(Cpu65816, A) == 14, "saved form layout");
static_assert(offsetof(Cpu65816, e) - offsetof(Cpu65816, A) == 22, "saved form layout");
static_assert(offsetof(Cpu65816, irq_pending) - offsetof(Cpu65816, A) == 23, "saved form layout");
static_assert(sizeof(SnesCpuRegs) == 24, "register block layout");
static_assert(offsetof(SnesCpuRegs, PB) == 12 && offsetof(SnesCpuRegs, C) == 14, "register block layout");
static_assert(offsetof(SnesCpuRegs, e) == 22 && offsetof(SnesCpuRegs, reserved) == 23, "register block layout");

// ---------------------------------------------------------------------------------------
// [SECTION] process-wide totals and the cycle table
// ---------------------------------------------------------------------------------------

// Shared by every instance (the SA-1's steps count too); main thread only.
static u64 s_total_instructions;
static u64 s_total_cycles;
static unsigned s_brk_reports; /* BRK reports printed in this process; they stop at 8 */

enum { CPU_BRK_REPORT_LIMIT = 8 };

// Base cycles with m = x = 1 in native mode; BRK, COP and RTI hold the emulation-mode
// count and add their native cycle themselves.
static const u8 kCpuCycles[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5, /* $0_ */
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5, /* $1_ */
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5, /* $2_ */
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5, /* $3_ */
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5, /* $4_ */
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5, /* $5_ */
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5, /* $6_ */
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5, /* $7_ */
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5, /* $8_ */
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5, /* $9_ */
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5, /* $A_ */
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5, /* $B_ */
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, /* $C_ */
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5, /* $D_ */
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, /* $E_ */
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5, /* $F_ */
};

// ---------------------------------------------------------------------------------------
// [SECTION] bus access helpers
// ---------------------------------------------------------------------------------------

#define CPU_INLINE static inline __attribute__((always_inline))

CPU_INLINE u8 rd8(Cpu65816 *c, u32 a) { return c->read(c->mem, a); }
CPU_INLINE void wr8(Cpu65816 *c, u32 a, u8 v) { c->write(c->mem, a, v); }

// 16-bit data, pointer and vector reads: the word callback may serve the whole word.
CPU_INLINE u16 cpu_read_word(Cpu65816 *c, u32 lo, u32 hi) {
  if (c->read16) {
    u16 v;
    if (c->read16(c->mem, lo, hi, &v)) return v;
  }
  u16 l = rd8(c, lo);
  return (u16)(l | rd8(c, hi) << 8);
}

// 16-bit data write; a declined or absent word callback falls back to two byte writes,
// low first for stores and high first for read-modify-write.
CPU_INLINE void cpu_write_word(Cpu65816 *c, u32 lo, u32 hi, u16 v, u8 rmw) {
  if (c->write16 && c->write16(c->mem, lo, hi, v, rmw)) return;
  if (rmw) {
    wr8(c, hi, (u8)(v >> 8));
    wr8(c, lo, (u8)v);
  } else {
    wr8(c, lo, (u8)v);
    wr8(c, hi, (u8)(v >> 8));
  }
}

CPU_INLINE u8 cpu_fetch_byte(Cpu65816 *c) {
  u8 v = rd8(c, (u32)c->PB << 16 | c->PC);
  c->PC = (u16)(c->PC + 1);
  return v;
}

CPU_INLINE u16 cpu_fetch_word(Cpu65816 *c) {
  u16 l = cpu_fetch_byte(c);
  return (u16)(l | cpu_fetch_byte(c) << 8);
}

CPU_INLINE u32 cpu_fetch_long(Cpu65816 *c) {
  u32 w = cpu_fetch_word(c);
  return w | (u32)cpu_fetch_byte(c) << 16;
}

// ---------------------------------------------------------------------------------------
// [SECTION] flags and stack
// ---------------------------------------------------------------------------------------

CPU_INLINE u8 cpu_status_byte(const Cpu65816 *c) { return cpu_flags_pack(c); }

// The flag write of PLP, RTI, REP, SEP and XCE: emulation mode keeps m = x = 1 and the
// stack in page 1; 8-bit index registers lose their high bytes.
static void cpu_set_flags(Cpu65816 *c, u8 p) {
  cpu_flags_unpack(c, p);
  if (c->e) {
    c->m = c->x = 1;
    c->S = (u16)(0x0100 | (c->S & 0xFF));
  }
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

CPU_INLINE void cpu_set_zn8(Cpu65816 *c, u32 v) {
  c->Z = (v & 0xFF) == 0;
  c->N = v >> 7 & 1;
}
CPU_INLINE void cpu_set_zn16(Cpu65816 *c, u32 v) {
  c->Z = (v & 0xFFFF) == 0;
  c->N = v >> 15 & 1;
}
// N and Z of a value at the given width (wide = 16-bit).
CPU_INLINE void cpu_set_zn(Cpu65816 *c, u32 v, bool wide) {
  if (wide)
    cpu_set_zn16(c, v);
  else
    cpu_set_zn8(c, v);
}

// A push writes at $00:S, then S moves down; in emulation mode S stays in page 1.
CPU_INLINE void cpu_push_byte(Cpu65816 *c, u8 v) {
  wr8(c, c->S, v);
  c->S = (u16)(c->S - 1);
  if (c->e) c->S = (u16)(0x0100 | (c->S & 0xFF));
}
CPU_INLINE u8 cpu_pull_byte(Cpu65816 *c) {
  c->S = (u16)(c->S + 1);
  if (c->e) c->S = (u16)(0x0100 | (c->S & 0xFF));
  return rd8(c, c->S);
}
CPU_INLINE void cpu_push_word(Cpu65816 *c, u16 v) {
  cpu_push_byte(c, (u8)(v >> 8));
  cpu_push_byte(c, (u8)v);
}
CPU_INLINE u16 cpu_pull_word(Cpu65816 *c) {
  u16 l = cpu_pull_byte(c);
  return (u16)(l | cpu_pull_byte(c) << 8);
}

// ---------------------------------------------------------------------------------------
// [SECTION] addressing modes
// Each returns the addresses of the operand's low and high byte and adds its own extra
// cycles. `rp` (read penalty) is 1 for reads, which pay the indexed page-cross cycle;
// stores and read-modify-write never do (their table counts include it).
// ---------------------------------------------------------------------------------------

struct CpuEa {
  u32 lo, hi;
};

CPU_INLINE CpuEa ea_bank0(u32 a) { return CpuEa{a & 0xFFFF, (a + 1) & 0xFFFF}; }
CPU_INLINE CpuEa ea_long(u32 a) {
  a &= 0xFFFFFF;
  return CpuEa{a, (a + 1) & 0xFFFFFF};
}
CPU_INLINE void dl_penalty(Cpu65816 *c) { c->cycles = (u8)(c->cycles + ((c->D & 0xFF) != 0)); }

// Pointer word in bank 0 with 16-bit wraps.
CPU_INLINE u16 ptr_bank0(Cpu65816 *c, u32 a) {
  return cpu_read_word(c, a & 0xFFFF, (a + 1) & 0xFFFF);
}

CPU_INLINE CpuEa am_dp(Cpu65816 *c) {
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  return ea_bank0((u32)c->D + d);
}
CPU_INLINE CpuEa am_dpx(Cpu65816 *c) {
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  return ea_bank0((u32)c->D + d + c->X);
}
CPU_INLINE CpuEa am_dpy(Cpu65816 *c) {
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  return ea_bank0((u32)c->D + d + c->Y);
}
CPU_INLINE CpuEa am_dpind(Cpu65816 *c) { /* (d) */
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  u16 p = ptr_bank0(c, (u32)c->D + d);
  return ea_long((u32)c->DB << 16 | p);
}
CPU_INLINE CpuEa am_dpxind(Cpu65816 *c) { /* (d,X) */
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  u16 p = ptr_bank0(c, (u32)c->D + d + c->X);
  return ea_long((u32)c->DB << 16 | p);
}
CPU_INLINE CpuEa am_dpindy(Cpu65816 *c, bool rp) { /* (d),Y */
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  u32 p = ptr_bank0(c, (u32)c->D + d);
  if (rp && (!c->x || ((p + c->Y) >> 8) != (p >> 8))) c->cycles++;
  return ea_long(((u32)c->DB << 16 | p) + c->Y);
}
CPU_INLINE u32 ptr_long_dp(Cpu65816 *c) { /* [d] pointer */
  u8 d = cpu_fetch_byte(c);
  dl_penalty(c);
  u32 a = (u32)c->D + d;
  u32 p = ptr_bank0(c, a);
  return p | (u32)rd8(c, (a + 2) & 0xFFFF) << 16;
}
CPU_INLINE CpuEa am_dpindl(Cpu65816 *c) { return ea_long(ptr_long_dp(c)); }
CPU_INLINE CpuEa am_dpindly(Cpu65816 *c) { return ea_long(ptr_long_dp(c) + c->Y); }
CPU_INLINE CpuEa am_abs(Cpu65816 *c) {
  u16 a = cpu_fetch_word(c);
  return ea_long((u32)c->DB << 16 | a);
}
CPU_INLINE CpuEa am_absidx(Cpu65816 *c, u16 idx, bool rp) { /* a,X and a,Y */
  u16 a = cpu_fetch_word(c);
  if (rp && (!c->x || (a & 0xFF) + idx > 0xFF)) c->cycles++;
  return ea_long(((u32)c->DB << 16 | a) + idx);
}
CPU_INLINE CpuEa am_long(Cpu65816 *c) { return ea_long(cpu_fetch_long(c)); }
CPU_INLINE CpuEa am_longx(Cpu65816 *c) { return ea_long(cpu_fetch_long(c) + c->X); }
CPU_INLINE CpuEa am_sr(Cpu65816 *c) { /* d,S */
  u8 d = cpu_fetch_byte(c);
  return ea_bank0((u32)c->S + d);
}
CPU_INLINE CpuEa am_sriy(Cpu65816 *c) { /* (d,S),Y */
  u8 d = cpu_fetch_byte(c);
  u16 p = ptr_bank0(c, (u32)c->S + d);
  return ea_long(((u32)c->DB << 16 | p) + c->Y);
}

// ---------------------------------------------------------------------------------------
// [SECTION] operation families
// ---------------------------------------------------------------------------------------

// Operand reads at width m (accumulator group) or x (index group); 16-bit adds a cycle.
CPU_INLINE u16 rd_m(Cpu65816 *c, CpuEa ea) {
  if (c->m) return rd8(c, ea.lo);
  c->cycles++;
  return cpu_read_word(c, ea.lo, ea.hi);
}
CPU_INLINE u16 rd_x(Cpu65816 *c, CpuEa ea) {
  if (c->x) return rd8(c, ea.lo);
  c->cycles++;
  return cpu_read_word(c, ea.lo, ea.hi);
}
CPU_INLINE u16 imm_m(Cpu65816 *c) {
  if (c->m) return cpu_fetch_byte(c);
  c->cycles++;
  return cpu_fetch_word(c);
}
CPU_INLINE u16 imm_x(Cpu65816 *c) {
  if (c->x) return cpu_fetch_byte(c);
  c->cycles++;
  return cpu_fetch_word(c);
}

// Stores at a width; 16-bit adds a cycle.
CPU_INLINE void st_w(Cpu65816 *c, CpuEa ea, u16 v, u8 eight) {
  if (eight) {
    wr8(c, ea.lo, (u8)v);
    return;
  }
  c->cycles++;
  cpu_write_word(c, ea.lo, ea.hi, v, 0);
}

// Accumulator results at width m: 8-bit replaces only the low byte.
CPU_INLINE void set_a(Cpu65816 *c, u16 v) {
  if (c->m) {
    c->A = (u16)((c->A & 0xFF00) | (v & 0xFF));
    cpu_set_zn8(c, v);
  } else {
    c->A = v;
    cpu_set_zn16(c, v);
  }
}
// Index results at width x: 8-bit zero-extends.
CPU_INLINE void set_idx(Cpu65816 *c, u16 *r, u16 v) {
  if (c->x) {
    *r = v & 0xFF;
    cpu_set_zn8(c, v);
  } else {
    *r = v;
    cpu_set_zn16(c, v);
  }
}

CPU_INLINE void op_ora(Cpu65816 *c, u16 v) { set_a(c, c->A | v); }
CPU_INLINE void op_and(Cpu65816 *c, u16 v) { set_a(c, c->A & v); }
CPU_INLINE void op_eor(Cpu65816 *c, u16 v) { set_a(c, c->A ^ v); }
CPU_INLINE void op_lda(Cpu65816 *c, u16 v) { set_a(c, v); }

// ADC at width m; SBC is the same sum with the operand inverted, except in decimal mode
// where the digit corrections run downwards.
static void op_adc(Cpu65816 *c, u16 v) {
  if (c->m) {
    int a = c->A & 0xFF, b = v & 0xFF, r;
    if (!c->Dflag) {
      r = a + b + c->C;
    } else {
      int t = (a & 0x0F) + (b & 0x0F) + c->C;
      if (t > 0x09) t += 0x06;
      int c1 = t > 0x0F;
      r = (a & 0xF0) + (b & 0xF0) + (c1 << 4) + (t & 0x0F);
    }
    c->V = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    if (c->Dflag && r > 0x9F) r += 0x60;
    c->C = r > 0xFF;
    set_a(c, (u16)(r & 0xFF));
  } else {
    int a = c->A, b = v, r;
    if (!c->Dflag) {
      r = a + b + c->C;
    } else {
      int carry = c->C, kept = 0;
      for (int k = 0; k < 3; k++) {
        int sh = 4 * k, mask = 0xF << sh, top = (0x10 << sh) - 1;
        int p = (a & mask) + (b & mask) + (carry << sh) + kept;
        if (p > (0xA << sh) - 1) p += 0x6 << sh; /* above $9, $9F, $9FF */
        carry = p > top;
        kept = p & top;
      }
      r = (a & 0xF000) + (b & 0xF000) + (carry << 12) + kept;
    }
    c->V = ((~(a ^ b) & (a ^ r)) >> 15) & 1;
    if (c->Dflag && r > 0x9FFF) r += 0x6000;
    c->C = r > 0xFFFF;
    set_a(c, (u16)(r & 0xFFFF));
  }
}

static void op_sbc(Cpu65816 *c, u16 v) {
  if (!c->Dflag) {
    op_adc(c, (u16)~v);
    return;
  }
  if (c->m) {
    int a = c->A & 0xFF, b = (v & 0xFF) ^ 0xFF;
    int t = (a & 0x0F) + (b & 0x0F) + c->C;
    if (t <= 0x0F) t -= 0x06;
    int c1 = t > 0x0F;
    int r = (a & 0xF0) + (b & 0xF0) + (c1 << 4) + (t & 0x0F);
    c->V = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    if (r <= 0xFF) r -= 0x60;
    c->C = r > 0xFF;
    set_a(c, (u16)(r & 0xFF));
  } else {
    int a = c->A, b = v ^ 0xFFFF;
    int carry = c->C, kept = 0;
    for (int k = 0; k < 3; k++) {
      int sh = 4 * k, mask = 0xF << sh, top = (0x10 << sh) - 1;
      int p = (a & mask) + (b & mask) + (carry << sh) + kept;
      if (p <= top) p -= 0x6 << sh;
      carry = p > top;
      kept = p & top;
    }
    int r = (a & 0xF000) + (b & 0xF000) + (carry << 12) + kept;
    c->V = ((~(a ^ b) & (a ^ r)) >> 15) & 1;
    if (r <= 0xFFFF) r -= 0x6000;
    c->C = r > 0xFFFF;
    set_a(c, (u16)(r & 0xFFFF));
  }
}

// CMP, CPX, CPY: C = reg >= operand, N and Z from the difference at the width.
CPU_INLINE void op_cmp(Cpu65816 *c, u16 reg, u16 v, u8 eight) {
  if (eight) {
    reg &= 0xFF;
    v &= 0xFF;
    c->C = reg >= v;
    cpu_set_zn8(c, (u32)(reg - v));
  } else {
    c->C = reg >= v;
    cpu_set_zn16(c, (u32)(reg - v));
  }
}

// BIT on memory: Z from A AND operand, N and V from the operand's top two bits.
CPU_INLINE void op_bit(Cpu65816 *c, u16 v) {
  if (c->m) {
    c->Z = (c->A & v & 0xFF) == 0;
    c->N = v >> 7 & 1;
    c->V = v >> 6 & 1;
  } else {
    c->Z = (c->A & v) == 0;
    c->N = v >> 15 & 1;
    c->V = v >> 14 & 1;
  }
}

// Read-modify-write operations at width m (value in, result out).
enum CpuRmwOp { RMW_ASL, RMW_LSR, RMW_ROL, RMW_ROR, RMW_INC, RMW_DEC, RMW_TSB, RMW_TRB };

CPU_INLINE u16 rmw_apply(Cpu65816 *c, int op, u16 v) {
  const bool eight = c->m;
  const u16 top = eight ? 0x80 : 0x8000;
  const u16 mask = eight ? 0xFF : 0xFFFF;
  u16 r;
  switch (op) {
  case RMW_ASL:
    c->C = (v & top) != 0;
    r = (u16)((v << 1) & mask);
    break;
  case RMW_LSR:
    c->C = v & 1;
    r = (u16)(v >> 1);
    break;
  case RMW_ROL:
    r = (u16)(((v << 1) | c->C) & mask);
    c->C = (v & top) != 0;
    break;
  case RMW_ROR:
    r = (u16)((v >> 1) | (c->C ? top : 0));
    c->C = v & 1;
    break;
  case RMW_INC:
    r = (u16)((v + 1) & mask);
    break;
  case RMW_DEC:
    r = (u16)((v - 1) & mask);
    break;
  case RMW_TSB:
    c->Z = (c->A & v & mask) == 0;
    return (u16)(v | (c->A & mask));
  default: /* RMW_TRB */
    c->Z = (c->A & v & mask) == 0;
    return (u16)(v & ~c->A & mask);
  }
  cpu_set_zn(c, r, !eight);
  return r;
}

// Memory read-modify-write: one read and one write of the operand.
CPU_INLINE void op_rmw_mem(Cpu65816 *c, CpuEa ea, int op) {
  if (c->m) {
    u8 v = rd8(c, ea.lo);
    wr8(c, ea.lo, (u8)rmw_apply(c, op, v));
  } else {
    c->cycles = (u8)(c->cycles + 2);
    u16 v = cpu_read_word(c, ea.lo, ea.hi);
    cpu_write_word(c, ea.lo, ea.hi, rmw_apply(c, op, v), 1);
  }
}
CPU_INLINE void op_rmw_acc(Cpu65816 *c, int op) {
  u16 r = rmw_apply(c, op, c->m ? (u16)(c->A & 0xFF) : c->A);
  if (c->m)
    c->A = (u16)((c->A & 0xFF00) | r);
  else
    c->A = r;
}

CPU_INLINE void op_branch(Cpu65816 *c, bool take) {
  i8 off = (i8)cpu_fetch_byte(c);
  if (take) {
    c->cycles++;
    c->PC = (u16)(c->PC + off);
  }
}

// BRK, COP and the hardware interrupts share the frame: PB (native mode only), PC and
// the status byte, then I = 1, D = 0, PB = 0 and PC from the vector. Emulation mode
// pushes no PB, so that RTI, which pulls PB only in native mode, returns balanced.
static void cpu_enter_vector(Cpu65816 *c, u8 status, u16 vector) {
  if (!c->e) cpu_push_byte(c, c->PB);
  cpu_push_word(c, c->PC);
  cpu_push_byte(c, status);
  c->I = 1;
  c->Dflag = 0;
  c->PB = 0;
  c->PC = cpu_read_word(c, vector, (u32)vector + 1);
}

static void op_brk(Cpu65816 *c) {
  if (c->brk_report && s_brk_reports < CPU_BRK_REPORT_LIMIT) {
    s_brk_reports++;
    fprintf(stderr,
            "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
            "that reaches BRK is off the rails\n",
            c->PB, (u16)(c->PC - 1), c->m, c->x, c->e, c->S);
  }
  c->PC = (u16)(c->PC + 1); /* signature byte */
  if (c->e) {
    cpu_enter_vector(c, (u8)(cpu_status_byte(c) | 0x10), 0xFFFE);
  } else {
    c->cycles++;
    cpu_enter_vector(c, cpu_status_byte(c), 0xFFE6);
  }
}

static void op_cop(Cpu65816 *c) {
  c->PC = (u16)(c->PC + 1); /* signature byte */
  c->cycles++;
  cpu_enter_vector(c, cpu_status_byte(c), 0xFFE4);
}

static void op_rti(Cpu65816 *c) {
  cpu_set_flags(c, cpu_pull_byte(c));
  c->cycles++;
  c->PC = cpu_pull_word(c);
  if (!c->e) c->PB = cpu_pull_byte(c);
}

// MVN (step +1) and MVP (step -1): one byte per execution; the instruction repeats
// itself by moving PC back until A wraps from 0 to $FFFF.
static void op_block_move(Cpu65816 *c, int step) {
  u8 dst = cpu_fetch_byte(c);
  u8 src = cpu_fetch_byte(c);
  c->DB = dst;
  u8 v = rd8(c, (u32)src << 16 | c->X);
  wr8(c, (u32)dst << 16 | c->Y, v);
  c->X = (u16)(c->X + step);
  c->Y = (u16)(c->Y + step);
  u16 old = c->A;
  c->A = (u16)(c->A - 1);
  if (old != 0) c->PC = (u16)(c->PC - 3);
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

CPU_INLINE void op_push_m(Cpu65816 *c, u16 v) {
  if (c->m) {
    cpu_push_byte(c, (u8)v);
  } else {
    c->cycles++;
    cpu_push_word(c, v);
  }
}
CPU_INLINE void op_push_x(Cpu65816 *c, u16 v) {
  if (c->x) {
    cpu_push_byte(c, (u8)v);
  } else {
    c->cycles++;
    cpu_push_word(c, v);
  }
}
CPU_INLINE u16 op_pull_x(Cpu65816 *c) {
  if (c->x) return cpu_pull_byte(c);
  c->cycles++;
  return cpu_pull_word(c);
}

// ---------------------------------------------------------------------------------------
// [SECTION] opcode dispatch
// ---------------------------------------------------------------------------------------

// The eight modes shared by ORA AND EOR ADC LDA CMP SBC (and STA without immediate):
// base + $01 (d,X)  $03 d,S  $05 d  $07 [d]  $09 #  $0D a  $0F al
//        $11 (d),Y $12 (d) $13 (d,S),Y $15 d,X $17 [d],Y $19 a,Y $1D a,X $1F al,X
#define CPU_GROUP1_READ(base, OP)                                  \
  case (base) + 0x01: OP(c, rd_m(c, am_dpxind(c))); break;         \
  case (base) + 0x03: OP(c, rd_m(c, am_sr(c))); break;             \
  case (base) + 0x05: OP(c, rd_m(c, am_dp(c))); break;             \
  case (base) + 0x07: OP(c, rd_m(c, am_dpindl(c))); break;         \
  case (base) + 0x09: OP(c, imm_m(c)); break;                      \
  case (base) + 0x0D: OP(c, rd_m(c, am_abs(c))); break;            \
  case (base) + 0x0F: OP(c, rd_m(c, am_long(c))); break;           \
  case (base) + 0x11: OP(c, rd_m(c, am_dpindy(c, true))); break;   \
  case (base) + 0x12: OP(c, rd_m(c, am_dpind(c))); break;          \
  case (base) + 0x13: OP(c, rd_m(c, am_sriy(c))); break;           \
  case (base) + 0x15: OP(c, rd_m(c, am_dpx(c))); break;            \
  case (base) + 0x17: OP(c, rd_m(c, am_dpindly(c))); break;        \
  case (base) + 0x19: OP(c, rd_m(c, am_absidx(c, c->Y, true))); break; \
  case (base) + 0x1D: OP(c, rd_m(c, am_absidx(c, c->X, true))); break; \
  case (base) + 0x1F: OP(c, rd_m(c, am_longx(c))); break;

#define OP_CMP_A(c, v) op_cmp((c), (c)->A, (v), (c)->m)

void cpu_execute_opcode(Cpu65816 *c, u8 op) {
  switch (op) {
    CPU_GROUP1_READ(0x00, op_ora)
    CPU_GROUP1_READ(0x20, op_and)
    CPU_GROUP1_READ(0x40, op_eor)
    CPU_GROUP1_READ(0x60, op_adc)
    CPU_GROUP1_READ(0xA0, op_lda)
    CPU_GROUP1_READ(0xC0, OP_CMP_A)
    CPU_GROUP1_READ(0xE0, op_sbc)

  /* STA */
  case 0x81: st_w(c, am_dpxind(c), c->A, c->m); break;
  case 0x83: st_w(c, am_sr(c), c->A, c->m); break;
  case 0x85: st_w(c, am_dp(c), c->A, c->m); break;
  case 0x87: st_w(c, am_dpindl(c), c->A, c->m); break;
  case 0x8D: st_w(c, am_abs(c), c->A, c->m); break;
  case 0x8F: st_w(c, am_long(c), c->A, c->m); break;
  case 0x91: st_w(c, am_dpindy(c, false), c->A, c->m); break;
  case 0x92: st_w(c, am_dpind(c), c->A, c->m); break;
  case 0x93: st_w(c, am_sriy(c), c->A, c->m); break;
  case 0x95: st_w(c, am_dpx(c), c->A, c->m); break;
  case 0x97: st_w(c, am_dpindly(c), c->A, c->m); break;
  case 0x99: st_w(c, am_absidx(c, c->Y, false), c->A, c->m); break;
  case 0x9D: st_w(c, am_absidx(c, c->X, false), c->A, c->m); break;
  case 0x9F: st_w(c, am_longx(c), c->A, c->m); break;
  /* STX, STY, STZ */
  case 0x86: st_w(c, am_dp(c), c->X, c->x); break;
  case 0x8E: st_w(c, am_abs(c), c->X, c->x); break;
  case 0x96: st_w(c, am_dpy(c), c->X, c->x); break;
  case 0x84: st_w(c, am_dp(c), c->Y, c->x); break;
  case 0x8C: st_w(c, am_abs(c), c->Y, c->x); break;
  case 0x94: st_w(c, am_dpx(c), c->Y, c->x); break;
  case 0x64: st_w(c, am_dp(c), 0, c->m); break;
  case 0x74: st_w(c, am_dpx(c), 0, c->m); break;
  case 0x9C: st_w(c, am_abs(c), 0, c->m); break;
  case 0x9E: st_w(c, am_absidx(c, c->X, false), 0, c->m); break;

  /* LDX, LDY */
  case 0xA2: set_idx(c, &c->X, imm_x(c)); break;
  case 0xA6: set_idx(c, &c->X, rd_x(c, am_dp(c))); break;
  case 0xAE: set_idx(c, &c->X, rd_x(c, am_abs(c))); break;
  case 0xB6: set_idx(c, &c->X, rd_x(c, am_dpy(c))); break;
  case 0xBE: set_idx(c, &c->X, rd_x(c, am_absidx(c, c->Y, true))); break;
  case 0xA0: set_idx(c, &c->Y, imm_x(c)); break;
  case 0xA4: set_idx(c, &c->Y, rd_x(c, am_dp(c))); break;
  case 0xAC: set_idx(c, &c->Y, rd_x(c, am_abs(c))); break;
  case 0xB4: set_idx(c, &c->Y, rd_x(c, am_dpx(c))); break;
  case 0xBC: set_idx(c, &c->Y, rd_x(c, am_absidx(c, c->X, true))); break;
  /* CPX, CPY */
  case 0xE0: op_cmp(c, c->X, imm_x(c), c->x); break;
  case 0xE4: op_cmp(c, c->X, rd_x(c, am_dp(c)), c->x); break;
  case 0xEC: op_cmp(c, c->X, rd_x(c, am_abs(c)), c->x); break;
  case 0xC0: op_cmp(c, c->Y, imm_x(c), c->x); break;
  case 0xC4: op_cmp(c, c->Y, rd_x(c, am_dp(c)), c->x); break;
  case 0xCC: op_cmp(c, c->Y, rd_x(c, am_abs(c)), c->x); break;

  /* BIT */
  case 0x89: {
    u16 v = imm_m(c);
    c->Z = (c->A & v & (c->m ? 0xFF : 0xFFFF)) == 0;
    break;
  }
  case 0x24: op_bit(c, rd_m(c, am_dp(c))); break;
  case 0x2C: op_bit(c, rd_m(c, am_abs(c))); break;
  case 0x34: op_bit(c, rd_m(c, am_dpx(c))); break;
  case 0x3C: op_bit(c, rd_m(c, am_absidx(c, c->X, true))); break;

  /* Read-modify-write on memory and on A */
  case 0x06: op_rmw_mem(c, am_dp(c), RMW_ASL); break;
  case 0x0E: op_rmw_mem(c, am_abs(c), RMW_ASL); break;
  case 0x16: op_rmw_mem(c, am_dpx(c), RMW_ASL); break;
  case 0x1E: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_ASL); break;
  case 0x0A: op_rmw_acc(c, RMW_ASL); break;
  case 0x26: op_rmw_mem(c, am_dp(c), RMW_ROL); break;
  case 0x2E: op_rmw_mem(c, am_abs(c), RMW_ROL); break;
  case 0x36: op_rmw_mem(c, am_dpx(c), RMW_ROL); break;
  case 0x3E: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_ROL); break;
  case 0x2A: op_rmw_acc(c, RMW_ROL); break;
  case 0x46: op_rmw_mem(c, am_dp(c), RMW_LSR); break;
  case 0x4E: op_rmw_mem(c, am_abs(c), RMW_LSR); break;
  case 0x56: op_rmw_mem(c, am_dpx(c), RMW_LSR); break;
  case 0x5E: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_LSR); break;
  case 0x4A: op_rmw_acc(c, RMW_LSR); break;
  case 0x66: op_rmw_mem(c, am_dp(c), RMW_ROR); break;
  case 0x6E: op_rmw_mem(c, am_abs(c), RMW_ROR); break;
  case 0x76: op_rmw_mem(c, am_dpx(c), RMW_ROR); break;
  case 0x7E: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_ROR); break;
  case 0x6A: op_rmw_acc(c, RMW_ROR); break;
  case 0xE6: op_rmw_mem(c, am_dp(c), RMW_INC); break;
  case 0xEE: op_rmw_mem(c, am_abs(c), RMW_INC); break;
  case 0xF6: op_rmw_mem(c, am_dpx(c), RMW_INC); break;
  case 0xFE: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_INC); break;
  case 0x1A: op_rmw_acc(c, RMW_INC); break;
  case 0xC6: op_rmw_mem(c, am_dp(c), RMW_DEC); break;
  case 0xCE: op_rmw_mem(c, am_abs(c), RMW_DEC); break;
  case 0xD6: op_rmw_mem(c, am_dpx(c), RMW_DEC); break;
  case 0xDE: op_rmw_mem(c, am_absidx(c, c->X, false), RMW_DEC); break;
  case 0x3A: op_rmw_acc(c, RMW_DEC); break;
  case 0x04: op_rmw_mem(c, am_dp(c), RMW_TSB); break;
  case 0x0C: op_rmw_mem(c, am_abs(c), RMW_TSB); break;
  case 0x14: op_rmw_mem(c, am_dp(c), RMW_TRB); break;
  case 0x1C: op_rmw_mem(c, am_abs(c), RMW_TRB); break;

  /* Index increments and decrements */
  case 0xE8: set_idx(c, &c->X, (u16)(c->X + 1)); break;
  case 0xC8: set_idx(c, &c->Y, (u16)(c->Y + 1)); break;
  case 0xCA: set_idx(c, &c->X, (u16)(c->X - 1)); break;
  case 0x88: set_idx(c, &c->Y, (u16)(c->Y - 1)); break;

  /* Branches */
  case 0x10: op_branch(c, !c->N); break;
  case 0x30: op_branch(c, c->N); break;
  case 0x50: op_branch(c, !c->V); break;
  case 0x70: op_branch(c, c->V); break;
  case 0x90: op_branch(c, !c->C); break;
  case 0xB0: op_branch(c, c->C); break;
  case 0xD0: op_branch(c, !c->Z); break;
  case 0xF0: op_branch(c, c->Z); break;
  case 0x80: { /* BRA: its table count already covers the taken branch */
    i8 off = (i8)cpu_fetch_byte(c);
    c->PC = (u16)(c->PC + off);
    break;
  }
  case 0x82: { /* BRL */
    u16 off = cpu_fetch_word(c);
    c->PC = (u16)(c->PC + off);
    break;
  }

  /* Jumps, calls and returns */
  case 0x4C: c->PC = cpu_fetch_word(c); break;
  case 0x5C: {
    u32 a = cpu_fetch_long(c);
    c->PC = (u16)a;
    c->PB = (u8)(a >> 16);
    break;
  }
  case 0x6C: c->PC = ptr_bank0(c, cpu_fetch_word(c)); break;
  case 0x7C: {
    u16 a = (u16)(cpu_fetch_word(c) + c->X);
    u32 bank = (u32)c->PB << 16;
    c->PC = cpu_read_word(c, bank | a, bank | (u16)(a + 1));
    break;
  }
  case 0xDC: {
    u16 a = cpu_fetch_word(c);
    u16 pc = ptr_bank0(c, a);
    c->PB = rd8(c, (u16)(a + 2));
    c->PC = pc;
    break;
  }
  case 0x20: {
    u16 t = cpu_fetch_word(c);
    cpu_push_word(c, (u16)(c->PC - 1));
    c->PC = t;
    break;
  }
  case 0xFC: {
    u16 a = (u16)(cpu_fetch_word(c) + c->X);
    u32 bank = (u32)c->PB << 16;
    u16 t = cpu_read_word(c, bank | a, bank | (u16)(a + 1));
    cpu_push_word(c, (u16)(c->PC - 1));
    c->PC = t;
    break;
  }
  case 0x22: {
    u32 a = cpu_fetch_long(c);
    cpu_push_byte(c, c->PB);
    cpu_push_word(c, (u16)(c->PC - 1));
    c->PC = (u16)a;
    c->PB = (u8)(a >> 16);
    break;
  }
  case 0x60: c->PC = (u16)(cpu_pull_word(c) + 1); break;
  case 0x6B:
    c->PC = (u16)(cpu_pull_word(c) + 1);
    c->PB = cpu_pull_byte(c);
    break;
  case 0x40: op_rti(c); break;
  case 0x00: op_brk(c); break;
  case 0x02: op_cop(c); break;

  /* Stack */
  case 0x48: op_push_m(c, c->A); break;
  case 0x68:
    if (c->m) {
      set_a(c, cpu_pull_byte(c));
    } else {
      c->cycles++;
      set_a(c, cpu_pull_word(c));
    }
    break;
  case 0xDA: op_push_x(c, c->X); break;
  case 0x5A: op_push_x(c, c->Y); break;
  case 0xFA: set_idx(c, &c->X, op_pull_x(c)); break;
  case 0x7A: set_idx(c, &c->Y, op_pull_x(c)); break;
  case 0x08: cpu_push_byte(c, cpu_status_byte(c)); break;
  case 0x28: cpu_set_flags(c, cpu_pull_byte(c)); break;
  case 0x8B: cpu_push_byte(c, c->DB); break;
  case 0xAB:
    c->DB = cpu_pull_byte(c);
    cpu_set_zn8(c, c->DB);
    break;
  case 0x0B: cpu_push_word(c, c->D); break;
  case 0x2B:
    c->D = cpu_pull_word(c);
    cpu_set_zn16(c, c->D);
    break;
  case 0x4B: cpu_push_byte(c, c->PB); break;
  case 0xF4: { /* PEA; the operand $C2AE also clears Y (compiled code relies on it) */
    u16 v = cpu_fetch_word(c);
    if (v == 0xC2AE) c->Y = 0;
    cpu_push_word(c, v);
    break;
  }
  case 0xD4: { /* PEI */
    u8 d = cpu_fetch_byte(c);
    dl_penalty(c);
    cpu_push_word(c, ptr_bank0(c, (u32)c->D + d));
    break;
  }
  case 0x62: { /* PER */
    u16 off = cpu_fetch_word(c);
    cpu_push_word(c, (u16)(c->PC + off));
    break;
  }

  /* Transfers */
  case 0xAA: set_idx(c, &c->X, c->A); break;
  case 0xA8: set_idx(c, &c->Y, c->A); break;
  case 0xBA: set_idx(c, &c->X, c->S); break;
  case 0x9B: set_idx(c, &c->Y, c->X); break;
  case 0xBB: set_idx(c, &c->X, c->Y); break;
  case 0x8A: set_a(c, c->X); break;
  case 0x98: set_a(c, c->Y); break;
  case 0x9A: c->S = c->X; break; /* all 16 bits, also in emulation mode */
  case 0x1B: c->S = c->A; break;
  case 0x5B:
    c->D = c->A;
    cpu_set_zn16(c, c->D);
    break;
  case 0x7B:
    c->A = c->D;
    cpu_set_zn16(c, c->A);
    break;
  case 0x3B:
    c->A = c->S;
    cpu_set_zn16(c, c->A);
    break;
  case 0xEB:
    c->A = (u16)(c->A >> 8 | c->A << 8);
    cpu_set_zn8(c, c->A);
    break;

  /* Flags and modes */
  case 0x18: c->C = 0; break;
  case 0x38: c->C = 1; break;
  case 0x58: c->I = 0; break;
  case 0x78: c->I = 1; break;
  case 0xB8: c->V = 0; break;
  case 0xD8: c->Dflag = 0; break;
  case 0xF8: c->Dflag = 1; break;
  case 0xC2: {
    u8 p = cpu_fetch_byte(c);
    cpu_set_flags(c, (u8)(cpu_status_byte(c) & ~p));
    break;
  }
  case 0xE2: {
    u8 p = cpu_fetch_byte(c);
    cpu_set_flags(c, (u8)(cpu_status_byte(c) | p));
    break;
  }
  case 0xFB: {
    u8 t = c->C;
    c->C = c->e;
    c->e = t;
    cpu_set_flags(c, cpu_status_byte(c));
    break;
  }

  /* Block moves, power states and the rest */
  case 0x54: op_block_move(c, 1); break;
  case 0x44: op_block_move(c, -1); break;
  case 0xCB: c->waiting = 1; break;
  case 0xDB: c->stopped = 1; break;
  case 0x42: (void)cpu_fetch_byte(c); break;
  case 0xEA: break;
  }
}

// ---------------------------------------------------------------------------------------
// [SECTION] step, interrupts, lifecycle and saved forms
// ---------------------------------------------------------------------------------------

// Hardware interrupt entry: the frame of cpu_enter_vector plus one cycle.
static void cpu_interrupt(Cpu65816 *c, u16 vector) {
  u8 status = cpu_status_byte(c);
  c->cycles++;
  cpu_enter_vector(c, status, vector);
}

// The instruction whose opcode was fetched (PC already past it), counted.
CPU_INLINE unsigned run_fetched(Cpu65816 *c, u8 op) {
  c->cycles = kCpuCycles[op];
  cpu_execute_opcode(c, op);
  s_total_instructions++;
  s_total_cycles += c->cycles;
  return c->cycles;
}

unsigned runOpcode(Cpu65816 *c) {
  c->cycles = 0;
  if (__builtin_expect(c->stopped | c->waiting | c->nmi_pending | c->irq_pending, 0)) {
    if (c->stopped) return 1;
    if (c->waiting) {
      if (!c->nmi_pending && !c->irq_pending) return 1;
      c->waiting = 0; /* an IRQ wakes the processor even while I is set */
    }
    if (c->nmi_pending) {
      c->nmi_pending = 0;
      c->cycles = 7;
      cpu_interrupt(c, 0xFFEA);
      return c->cycles;
    }
    if (!c->I && c->irq_pending) {
      c->irq_pending = 0;
      c->cycles = 7;
      cpu_interrupt(c, 0xFFEE);
      return c->cycles;
    }
  }
  return run_fetched(c, cpu_fetch_byte(c));
}

unsigned cpu_run_fetched(Cpu65816 *c, u8 op) {
  c->PC = (u16)(c->PC + 1);
  return run_fetched(c, op);
}

Cpu65816 *cpu_new(void *mem, CpuReadFn read, CpuWriteFn write) {
  Cpu65816 *c = (Cpu65816 *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->mem = mem;
  c->read = read;
  c->write = write;
  c->brk_report = 1;
  return c;
}

void cpu_reset(Cpu65816 *c) {
  c->A = c->X = c->Y = 0;
  c->S = 0x0100;
  c->D = 0;
  c->PB = c->DB = 0;
  c->C = c->Z = c->V = c->N = c->Dflag = 0;
  c->I = c->x = c->m = c->e = 1;
  c->irq_pending = c->nmi_pending = c->waiting = c->stopped = 0;
  c->cycles = 0;
  u16 lo = rd8(c, 0xFFFC);
  c->PC = (u16)(lo | rd8(c, 0xFFFD) << 8);
}

void cpu_set_brk_report(Cpu65816 *c, u8 on) {
  if (c) c->brk_report = on ? 1 : 0;
}

void cpu_saveload(Cpu65816 *c, StateStream *s) { state_xfer(s, &c->A, 28); }

u64 cpu_total_instructions(void) { return s_total_instructions; }
u64 cpu_total_cycles(void) { return s_total_cycles; }

SnesCpuRegs *snes_cpu_regs_new(void) { return (SnesCpuRegs *)calloc(1, sizeof(SnesCpuRegs)); }

void snes_cpu_regs_reset(SnesCpuRegs *r) {
  r->A = r->X = r->Y = 0;
  r->S = 0x0100;
  r->PC = r->D = 0;
  r->PB = r->DB = 0;
  r->C = r->Z = r->V = r->N = r->Dflag = 0;
  r->I = r->x = r->m = r->e = 1;
}

void snes_cpu_regs_saveload(SnesCpuRegs *r, StateStream *s) { state_xfer(s, r, sizeof *r); }
