// SPC700 core: the sound CPU of the APU. One call runs one whole instruction through the
// bus pair and returns its cycle count; the APU calls it when the previous instruction's
// cycles have passed. There are no interrupts.
//
// [SECTION] cycle table   [SECTION] lifecycle and state   [SECTION] helpers
// [SECTION] instruction switch   [SECTION] run one instruction and the trace ring
#include "apu/spc700.h"

#include <cstdio>
#include <cstdlib>

#include "apu/apu.h"
#include "platform/env_switch.h"
#include "snapshot/state_stream.h"

// [SECTION] cycle table
// Standard SPC700 counts, one row per high nibble; EI ($A0) and DI ($C0) are 2 here.
const u8 kSpcCycles[256] = {
    /*      0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F */
    /* 0 */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,
    /* 1 */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,
    /* 2 */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,
    /* 3 */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,
    /* 4 */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,
    /* 5 */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,
    /* 6 */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,
    /* 7 */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,
    /* 8 */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,
    /* 9 */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,
    /* A */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,
    /* B */ 2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,
    /* C */ 2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,
    /* D */ 2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,
    /* E */ 2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,
    /* F */ 2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,
};

// Ring of recent instructions: spc_run_traced stores address and opcode at pos, and spc_trace_dump
// prints the last count entries, oldest first.
SpcTrace g_spc_trace; /* owner: this file; filled only with MORVEK_SPC_TRACE */

// [SECTION] lifecycle and state
Spc *spc_new(Apu *apu) {
  // calloc leaves the registers and pc at zero; spc_reset must run before the first instruction to
  // load pc from the reset vector.
  Spc *spc = (Spc *)calloc(1, sizeof(Spc));
  if (!spc) return nullptr;
  spc->apu = apu;
  // spc_bus_read and spc_bus_write compare the pair with exactly these two functions to choose
  // their direct RAM path, so wrapping either one in another function turns that path off.
  spc->read = apu_spc_read;
  spc->write = apu_spc_write;
  return spc;
}

void spc_free(Spc *spc) { free(spc); }

// Needs apu and the bus pair in place, because the start address is read through spc->read. The
// vector is stored low byte first: $C0 at $FFFE and $FF at $FFFF start the core at $FFC0.
void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = 0;
  spc->last_cycles = 0;
  spc->insns = 0;
  u8 lo = spc->read(spc->apu, 0xFFFE);
  u8 hi = spc->read(spc->apu, 0xFFFF);
  spc->pc = (u16)(lo | hi << 8);
}

// Packs the flags as N V P B H I Z C from bit 7 down, so N and C alone give $81. There is no
// masking here, which is why every flag must hold 0 or 1.
u8 spc_get_psw(const Spc *s) {
  return (u8)(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 |
              s->z << 1 | s->c);
}

void spc_set_psw(Spc *s, u8 p) {
  s->n = p >> 7 & 1;
  s->v = p >> 6 & 1;
  s->p = p >> 5 & 1;
  s->b = p >> 4 & 1;
  s->h = p >> 3 & 1;
  s->i = p >> 2 & 1;
  s->z = p >> 1 & 1;
  s->c = p & 1;
}

// One routine serves both directions: the registers are packed first, state_xfer moves the block,
// and only a load unpacks it again. The byte positions are the saved format, so reordering them
// would misread existing states. last_cycles and insns are not part of the block.
void spc_saveload(Spc *spc, StateStream *s) {
  u8 blk[SPC_BLOCK_SIZE];
  blk[0] = spc->a;
  blk[1] = spc->x;
  blk[2] = spc->y;
  blk[3] = spc->sp;
  blk[4] = (u8)spc->pc;
  blk[5] = (u8)(spc->pc >> 8);
  blk[6] = spc->c;
  blk[7] = spc->z;
  blk[8] = spc->v;
  blk[9] = spc->n;
  blk[10] = spc->i;
  blk[11] = spc->h;
  blk[12] = spc->p;
  blk[13] = spc->b;
  blk[14] = spc->stopped;
  state_xfer(s, blk, sizeof blk);
  // When saving, on a stream error or when the block is being skipped, the registers keep their
  // present values instead of taking half-read data.
  if (s->write || s->error || s->transfer == state_stream_skip_xfer) return;
  spc->a = blk[0];
  spc->x = blk[1];
  spc->y = blk[2];
  spc->sp = blk[3];
  spc->pc = (u16)(blk[4] | blk[5] << 8);
  // Flags are single bits: a byte of another value would leak into the PSW shifts.
  spc->c = blk[6] != 0;
  spc->z = blk[7] != 0;
  spc->v = blk[8] != 0;
  spc->n = blk[9] != 0;
  spc->i = blk[10] != 0;
  spc->h = blk[11] != 0;
  spc->p = blk[12] != 0;
  spc->b = blk[13] != 0;
  spc->stopped = blk[14] != 0;
}

// [SECTION] helpers
// Plain RAM and the boot ROM are read and plain RAM is written here; the I/O page goes
// through the APU's bus. A core bound to another bus (tests) calls its pair.
static inline u8 spc_bus_read(Spc *s, u16 a) {
  // Another bus gets every access, including those to plain RAM, so it sees the complete traffic
  // of the core.
  if (s->read != apu_spc_read) return s->read(s->apu, a);
  const Apu *apu = s->apu;
  // The subtraction wraps for page $00, so one comparison rejects both ends: $0050 becomes $FF50
  // and $FF00 becomes $FE00, neither of which is below $FE00, while $0100 becomes 0 and passes.
  if ((u16)(a - 0x0100) < 0xFE00) return apu->aram[a]; /* pages $01-$FE: RAM only */
  if ((a & 0xFFF0) == 0x00F0) return apu_spc_read(s->apu, a);
  // While ipl_mapped is set, the boot ROM covers the top 64 bytes for reads; otherwise they fall
  // through to RAM.
  if (a >= 0xFFC0 && apu->ipl_mapped) return kApuIplRom[a - 0xFFC0];
  return apu->aram[a];
}
static inline void spc_bus_write(Spc *s, u16 a, u8 v) {
  // Writes make no check for the boot ROM: a byte stored at $FFC0 or above lands in the RAM
  // beneath it and becomes readable once the ROM is unmapped.
  if (s->write != apu_spc_write) return s->write(s->apu, a, v);
  if ((a & 0xFFF0) != 0x00F0) s->apu->aram[a] = v;
  else apu_spc_write(s->apu, a, v);
}
// These macros use the variable s of the surrounding function. The cast to 16 bits makes an
// address such as $FFFF + 1 wrap to $0000.
#define RD(addr) spc_bus_read(s, (u16)(addr))
#define WR(addr, val) spc_bus_write(s, (u16)(addr), (u8)(val))
// The P flag picks page $00 or $01 and the mask keeps the offset inside that page: with P set, $F8
// + $10 gives $0108, not $0208.
#define DP(off) ((u16)((s->p << 8) | ((off) & 0xFF)))

static inline u8 fetch(Spc *s) { return RD(s->pc++); }
// Two separate statements fix the order, low byte first; within a single expression C++ would not
// guarantee which fetch runs first.
static inline u16 fetch16(Spc *s) {
  u8 lo = fetch(s);
  u8 hi = fetch(s);
  return (u16)(lo | hi << 8);
}
// Touches only N and Z, so instructions that use it for their result keep C, V and H as they were.
static inline void set_nz(Spc *s, u8 v) {
  s->n = v >> 7;
  s->z = v == 0;
}
// The stack lies in page $01 whatever the P flag says. The write comes before the decrement, so sp
// names the next free byte and pop has to increment before it reads.
static inline void push(Spc *s, u8 v) {
  WR(0x100 | s->sp, v);
  s->sp--;
}
static inline u8 pop(Spc *s) {
  s->sp++;
  return RD(0x100 | s->sp);
}
// The pointer's high byte also goes through DP, so a pointer at offset $FF takes its high byte
// from offset $00 of the same page.
static inline u16 rd_dp16(Spc *s, u8 off) {
  u8 lo = RD(DP(off));
  u8 hi = RD(DP(off + 1));
  return (u16)(lo | hi << 8);
}

// Effective addresses of the common operand modes.
static inline u16 ea_dp(Spc *s) { return DP(fetch(s)); }
// These address helpers consume operand bytes and move pc. An instruction that reads and then
// writes must therefore keep the result in ea and not call the helper twice.
static inline u16 ea_dpx(Spc *s) { return DP(fetch(s) + s->x); }
static inline u16 ea_dpy(Spc *s) { return DP(fetch(s) + s->y); }
static inline u16 ea_abs(Spc *s) { return fetch16(s); }
static inline u16 ea_absx(Spc *s) { return (u16)(fetch16(s) + s->x); }
static inline u16 ea_absy(Spc *s) { return (u16)(fetch16(s) + s->y); }
static inline u16 ea_ix(Spc *s) { return DP(s->x); }
// X is added to the offset before the pointer is read, and the sum wraps at 8 bits. In the next
// helper Y is added to the finished 16-bit pointer and can carry into another page.
static inline u16 ea_idx(Spc *s) { return rd_dp16(s, (u8)(fetch(s) + s->x)); } /* [dp+X] */
static inline u16 ea_idy(Spc *s) { return (u16)(rd_dp16(s, fetch(s)) + s->y); } /* [dp]+Y */

static inline u8 op_or(Spc *s, u8 a, u8 b) {
  u8 r = a | b;
  set_nz(s, r);
  return r;
}
static inline u8 op_and(Spc *s, u8 a, u8 b) {
  u8 r = a & b;
  set_nz(s, r);
  return r;
}
static inline u8 op_eor(Spc *s, u8 a, u8 b) {
  u8 r = a ^ b;
  set_nz(s, r);
  return r;
}
// Carry means no borrow: 5 against 5 sets C and Z, 5 against 6 clears C and sets N. V and H are
// left alone, unlike in op_sbc.
static inline void op_cmp(Spc *s, u8 a, u8 b) {
  int r = a - b;
  s->c = r >= 0;
  set_nz(s, (u8)r);
}
// Adds with the incoming carry. With C clear, $7F + $01 gives $80: C stays clear, H is set by the
// carry out of bit 3, and V is set because two positive values gave a negative one.
static inline u8 op_adc(Spc *s, u8 a, u8 b) {
  int r = a + b + s->c;
  s->c = r > 0xFF;
  // Removing both operands from the sum by XOR leaves the carries, so bit 4 shows the carry out of
  // the low digit.
  s->h = ((a ^ b ^ r) & 0x10) != 0;
  s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
  set_nz(s, (u8)r);
  return (u8)r;
}
// Subtraction is addition of the complement, with C = 1 meaning no borrow. With C set, 5 - 3
// becomes $05 + $FC + 1 = $102, which is 2 with C still set.
static inline u8 op_sbc(Spc *s, u8 a, u8 b) { return op_adc(s, a, (u8)~b); }

static inline u8 op_asl(Spc *s, u8 v) {
  s->c = v >> 7;
  v = (u8)(v << 1);
  set_nz(s, v);
  return v;
}
static inline u8 op_rol(Spc *s, u8 v) {
  // The old carry enters at bit 0, so it must be saved before the outgoing bit 7 replaces it.
  // op_ror does the same at the other end.
  u8 c = s->c;
  s->c = v >> 7;
  v = (u8)(v << 1 | c);
  set_nz(s, v);
  return v;
}
static inline u8 op_lsr(Spc *s, u8 v) {
  s->c = v & 1;
  v >>= 1;
  set_nz(s, v);
  return v;
}
static inline u8 op_ror(Spc *s, u8 v) {
  u8 c = s->c;
  s->c = v & 1;
  v = (u8)(v >> 1 | c << 7);
  set_nz(s, v);
  return v;
}
// Pushes the high byte of the return address first, so the low byte ends on top where RET expects
// it. pc already points past the one-byte opcode.
static inline void tcall(Spc *s, u16 vec) {
  push(s, (u8)(s->pc >> 8));
  push(s, (u8)s->pc);
  u8 l = RD(vec);
  u8 h = RD(vec + 1);
  s->pc = (u16)(l | h << 8);
}

// The displacement is fetched even when the branch is not taken, otherwise pc would stop on it. It
// counts from the next instruction, so $FE (-2) makes a two-byte branch jump to itself. The two
// extra cycles are added to last_cycles, which must therefore already hold the table value.
static inline void branch(Spc *s, bool take) {
  i8 rel = (i8)fetch(s);
  if (take) {
    s->pc = (u16)(s->pc + rel);
    s->last_cycles += 2;
  }
}

static inline u16 get_ya(const Spc *s) { return (u16)(s->y << 8 | s->a); }
static inline void set_ya(Spc *s, u16 v) {
  s->a = (u8)v;
  s->y = (u8)(v >> 8);
}
// N and Z describe the whole word here: $0100 is not zero although its low byte is.
static inline void set_nz16(Spc *s, u16 v) {
  s->n = v >> 15;
  s->z = v == 0;
}

// [SECTION] instruction switch
// In line in the step (no call per instruction); spc_doOpcode is the same switch out of line.
static inline __attribute__((always_inline)) void spc_do(Spc *s, u8 op) {
  u16 ea;
  u8 t;
  switch (op) {
    /* OR AND EOR CMP ADC SBC: rows 0, 2, 4, 6, 8, A; OP dp,dp reads the source first. */
    case 0x04: s->a = op_or(s, s->a, RD(ea_dp(s))); return;
    case 0x05: s->a = op_or(s, s->a, RD(ea_abs(s))); return;
    case 0x06: s->a = op_or(s, s->a, RD(ea_ix(s))); return;
    case 0x07: s->a = op_or(s, s->a, RD(ea_idx(s))); return;
    case 0x08: s->a = op_or(s, s->a, fetch(s)); return;
    // The first ea_dp call consumes the source offset and the second the destination offset, in
    // the order the bytes follow the opcode. Swapping the calls would exchange the operands.
    case 0x09: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); WR(ea, op_or(s, RD(ea), src)); return; }
    case 0x14: s->a = op_or(s, s->a, RD(ea_dpx(s))); return;
    case 0x15: s->a = op_or(s, s->a, RD(ea_absx(s))); return;
    case 0x16: s->a = op_or(s, s->a, RD(ea_absy(s))); return;
    case 0x17: s->a = op_or(s, s->a, RD(ea_idy(s))); return;
    // The immediate byte comes before the direct-page offset in the instruction, so it has to be
    // fetched first.
    case 0x18: { u8 src = fetch(s); ea = ea_dp(s); WR(ea, op_or(s, RD(ea), src)); return; }
    // Both addresses come from registers, Y for the source and X for the destination, so no
    // operand byte is consumed.
    case 0x19: { u8 src = RD(DP(s->y)); ea = DP(s->x); WR(ea, op_or(s, RD(ea), src)); return; }
    case 0x24: s->a = op_and(s, s->a, RD(ea_dp(s))); return;
    case 0x25: s->a = op_and(s, s->a, RD(ea_abs(s))); return;
    case 0x26: s->a = op_and(s, s->a, RD(ea_ix(s))); return;
    case 0x27: s->a = op_and(s, s->a, RD(ea_idx(s))); return;
    case 0x28: s->a = op_and(s, s->a, fetch(s)); return;
    case 0x29: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); WR(ea, op_and(s, RD(ea), src)); return; }
    case 0x34: s->a = op_and(s, s->a, RD(ea_dpx(s))); return;
    case 0x35: s->a = op_and(s, s->a, RD(ea_absx(s))); return;
    case 0x36: s->a = op_and(s, s->a, RD(ea_absy(s))); return;
    case 0x37: s->a = op_and(s, s->a, RD(ea_idy(s))); return;
    case 0x38: { u8 src = fetch(s); ea = ea_dp(s); WR(ea, op_and(s, RD(ea), src)); return; }
    case 0x39: { u8 src = RD(DP(s->y)); ea = DP(s->x); WR(ea, op_and(s, RD(ea), src)); return; }
    case 0x44: s->a = op_eor(s, s->a, RD(ea_dp(s))); return;
    case 0x45: s->a = op_eor(s, s->a, RD(ea_abs(s))); return;
    case 0x46: s->a = op_eor(s, s->a, RD(ea_ix(s))); return;
    case 0x47: s->a = op_eor(s, s->a, RD(ea_idx(s))); return;
    case 0x48: s->a = op_eor(s, s->a, fetch(s)); return;
    case 0x49: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); WR(ea, op_eor(s, RD(ea), src)); return; }
    case 0x54: s->a = op_eor(s, s->a, RD(ea_dpx(s))); return;
    case 0x55: s->a = op_eor(s, s->a, RD(ea_absx(s))); return;
    case 0x56: s->a = op_eor(s, s->a, RD(ea_absy(s))); return;
    case 0x57: s->a = op_eor(s, s->a, RD(ea_idy(s))); return;
    case 0x58: { u8 src = fetch(s); ea = ea_dp(s); WR(ea, op_eor(s, RD(ea), src)); return; }
    case 0x59: { u8 src = RD(DP(s->y)); ea = DP(s->x); WR(ea, op_eor(s, RD(ea), src)); return; }
    case 0x64: op_cmp(s, s->a, RD(ea_dp(s))); return;
    case 0x65: op_cmp(s, s->a, RD(ea_abs(s))); return;
    case 0x66: op_cmp(s, s->a, RD(ea_ix(s))); return;
    case 0x67: op_cmp(s, s->a, RD(ea_idx(s))); return;
    case 0x68: op_cmp(s, s->a, fetch(s)); return;
    // The compare forms follow the same operand order but do not write the destination back.
    case 0x69: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); op_cmp(s, RD(ea), src); return; }
    case 0x74: op_cmp(s, s->a, RD(ea_dpx(s))); return;
    case 0x75: op_cmp(s, s->a, RD(ea_absx(s))); return;
    case 0x76: op_cmp(s, s->a, RD(ea_absy(s))); return;
    case 0x77: op_cmp(s, s->a, RD(ea_idy(s))); return;
    case 0x78: { u8 src = fetch(s); ea = ea_dp(s); op_cmp(s, RD(ea), src); return; }
    case 0x79: { u8 src = RD(DP(s->y)); ea = DP(s->x); op_cmp(s, RD(ea), src); return; }
    case 0x84: s->a = op_adc(s, s->a, RD(ea_dp(s))); return;
    case 0x85: s->a = op_adc(s, s->a, RD(ea_abs(s))); return;
    case 0x86: s->a = op_adc(s, s->a, RD(ea_ix(s))); return;
    case 0x87: s->a = op_adc(s, s->a, RD(ea_idx(s))); return;
    case 0x88: s->a = op_adc(s, s->a, fetch(s)); return;
    case 0x89: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); WR(ea, op_adc(s, RD(ea), src)); return; }
    case 0x94: s->a = op_adc(s, s->a, RD(ea_dpx(s))); return;
    case 0x95: s->a = op_adc(s, s->a, RD(ea_absx(s))); return;
    case 0x96: s->a = op_adc(s, s->a, RD(ea_absy(s))); return;
    case 0x97: s->a = op_adc(s, s->a, RD(ea_idy(s))); return;
    case 0x98: { u8 src = fetch(s); ea = ea_dp(s); WR(ea, op_adc(s, RD(ea), src)); return; }
    case 0x99: { u8 src = RD(DP(s->y)); ea = DP(s->x); WR(ea, op_adc(s, RD(ea), src)); return; }
    case 0xA4: s->a = op_sbc(s, s->a, RD(ea_dp(s))); return;
    case 0xA5: s->a = op_sbc(s, s->a, RD(ea_abs(s))); return;
    case 0xA6: s->a = op_sbc(s, s->a, RD(ea_ix(s))); return;
    case 0xA7: s->a = op_sbc(s, s->a, RD(ea_idx(s))); return;
    case 0xA8: s->a = op_sbc(s, s->a, fetch(s)); return;
    case 0xA9: { u8 src = RD(ea_dp(s)); ea = ea_dp(s); WR(ea, op_sbc(s, RD(ea), src)); return; }
    case 0xB4: s->a = op_sbc(s, s->a, RD(ea_dpx(s))); return;
    case 0xB5: s->a = op_sbc(s, s->a, RD(ea_absx(s))); return;
    case 0xB6: s->a = op_sbc(s, s->a, RD(ea_absy(s))); return;
    case 0xB7: s->a = op_sbc(s, s->a, RD(ea_idy(s))); return;
    case 0xB8: { u8 src = fetch(s); ea = ea_dp(s); WR(ea, op_sbc(s, RD(ea), src)); return; }
    case 0xB9: { u8 src = RD(DP(s->y)); ea = DP(s->x); WR(ea, op_sbc(s, RD(ea), src)); return; }
    /* TCALL n: target from $FFDE - 2n. */
    case 0x01: tcall(s, 0xFFDE); return;
    case 0x11: tcall(s, 0xFFDC); return;
    case 0x21: tcall(s, 0xFFDA); return;
    case 0x31: tcall(s, 0xFFD8); return;
    case 0x41: tcall(s, 0xFFD6); return;
    case 0x51: tcall(s, 0xFFD4); return;
    case 0x61: tcall(s, 0xFFD2); return;
    case 0x71: tcall(s, 0xFFD0); return;
    case 0x81: tcall(s, 0xFFCE); return;
    case 0x91: tcall(s, 0xFFCC); return;
    case 0xA1: tcall(s, 0xFFCA); return;
    case 0xB1: tcall(s, 0xFFC8); return;
    case 0xC1: tcall(s, 0xFFC6); return;
    case 0xD1: tcall(s, 0xFFC4); return;
    case 0xE1: tcall(s, 0xFFC2); return;
    case 0xF1: tcall(s, 0xFFC0); return;
    /* SET1 / CLR1 dp.b, BBS / BBC dp.b,rel. */
    case 0x02: ea = ea_dp(s); WR(ea, RD(ea) | 0x01); return;
    case 0x12: ea = ea_dp(s); WR(ea, RD(ea) & 0xFE); return;
    // The tested byte is read before branch fetches the displacement, which matches the order of
    // the two operand bytes.
    case 0x03: t = RD(ea_dp(s)); branch(s, (t & 0x01) != 0); return;
    case 0x13: t = RD(ea_dp(s)); branch(s, (t & 0x01) == 0); return;
    // The top three bits of the opcode are the bit number: $62 is bit 3, hence the mask $08.
    // Setting or clearing a bit changes no flags.
    case 0x22: ea = ea_dp(s); WR(ea, RD(ea) | 0x02); return;
    case 0x32: ea = ea_dp(s); WR(ea, RD(ea) & 0xFD); return;
    case 0x23: t = RD(ea_dp(s)); branch(s, (t & 0x02) != 0); return;
    case 0x33: t = RD(ea_dp(s)); branch(s, (t & 0x02) == 0); return;
    case 0x42: ea = ea_dp(s); WR(ea, RD(ea) | 0x04); return;
    case 0x52: ea = ea_dp(s); WR(ea, RD(ea) & 0xFB); return;
    case 0x43: t = RD(ea_dp(s)); branch(s, (t & 0x04) != 0); return;
    case 0x53: t = RD(ea_dp(s)); branch(s, (t & 0x04) == 0); return;
    case 0x62: ea = ea_dp(s); WR(ea, RD(ea) | 0x08); return;
    case 0x72: ea = ea_dp(s); WR(ea, RD(ea) & 0xF7); return;
    case 0x63: t = RD(ea_dp(s)); branch(s, (t & 0x08) != 0); return;
    case 0x73: t = RD(ea_dp(s)); branch(s, (t & 0x08) == 0); return;
    case 0x82: ea = ea_dp(s); WR(ea, RD(ea) | 0x10); return;
    case 0x92: ea = ea_dp(s); WR(ea, RD(ea) & 0xEF); return;
    case 0x83: t = RD(ea_dp(s)); branch(s, (t & 0x10) != 0); return;
    case 0x93: t = RD(ea_dp(s)); branch(s, (t & 0x10) == 0); return;
    case 0xA2: ea = ea_dp(s); WR(ea, RD(ea) | 0x20); return;
    case 0xB2: ea = ea_dp(s); WR(ea, RD(ea) & 0xDF); return;
    case 0xA3: t = RD(ea_dp(s)); branch(s, (t & 0x20) != 0); return;
    case 0xB3: t = RD(ea_dp(s)); branch(s, (t & 0x20) == 0); return;
    case 0xC2: ea = ea_dp(s); WR(ea, RD(ea) | 0x40); return;
    case 0xD2: ea = ea_dp(s); WR(ea, RD(ea) & 0xBF); return;
    case 0xC3: t = RD(ea_dp(s)); branch(s, (t & 0x40) != 0); return;
    case 0xD3: t = RD(ea_dp(s)); branch(s, (t & 0x40) == 0); return;
    case 0xE2: ea = ea_dp(s); WR(ea, RD(ea) | 0x80); return;
    case 0xF2: ea = ea_dp(s); WR(ea, RD(ea) & 0x7F); return;
    case 0xE3: t = RD(ea_dp(s)); branch(s, (t & 0x80) != 0); return;
    case 0xF3: t = RD(ea_dp(s)); branch(s, (t & 0x80) == 0); return;
    /* ASL ROL LSR ROR: dp, abs, dp+X, A. */
    case 0x0B: ea = ea_dp(s); WR(ea, op_asl(s, RD(ea))); return;
    case 0x0C: ea = ea_abs(s); WR(ea, op_asl(s, RD(ea))); return;
    case 0x1B: ea = ea_dpx(s); WR(ea, op_asl(s, RD(ea))); return;
    case 0x1C: s->a = op_asl(s, s->a); return;
    case 0x2B: ea = ea_dp(s); WR(ea, op_rol(s, RD(ea))); return;
    case 0x2C: ea = ea_abs(s); WR(ea, op_rol(s, RD(ea))); return;
    case 0x3B: ea = ea_dpx(s); WR(ea, op_rol(s, RD(ea))); return;
    case 0x3C: s->a = op_rol(s, s->a); return;
    case 0x4B: ea = ea_dp(s); WR(ea, op_lsr(s, RD(ea))); return;
    case 0x4C: ea = ea_abs(s); WR(ea, op_lsr(s, RD(ea))); return;
    case 0x5B: ea = ea_dpx(s); WR(ea, op_lsr(s, RD(ea))); return;
    case 0x5C: s->a = op_lsr(s, s->a); return;
    case 0x6B: ea = ea_dp(s); WR(ea, op_ror(s, RD(ea))); return;
    case 0x6C: ea = ea_abs(s); WR(ea, op_ror(s, RD(ea))); return;
    case 0x7B: ea = ea_dpx(s); WR(ea, op_ror(s, RD(ea))); return;
    case 0x7C: s->a = op_ror(s, s->a); return;
    case 0x00: return; /* NOP */
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA: {
      u16 o = fetch16(s);
      // The operand word holds a 13-bit address and a 3-bit bit number: $6123 means bit 3 of
      // address $0123. These instructions can thus reach only $0000-$1FFF.
      u16 addr = o & 0x1FFF;
      int bit = o >> 13;
      u8 v = RD(addr);
      u8 mb = (v >> bit) & 1;
      switch (op) {
        case 0x0A: s->c |= mb; break;
        // Inverting with ^ 1 keeps the value a single bit; ~ would set the upper bits and spoil
        // the carry flag.
        case 0x2A: s->c |= mb ^ 1; break;
        case 0x4A: s->c &= mb; break;
        case 0x6A: s->c &= mb ^ 1; break;
        case 0x8A: s->c ^= mb; break;
        case 0xAA: s->c = mb; break;
        // Replaces just the addressed bit with C and writes the other seven back as read. This
        // form and the next change memory and leave the flags alone.
        case 0xCA: WR(addr, (v & ~(1 << bit)) | (s->c << bit)); break;
        case 0xEA: WR(addr, v ^ (1 << bit)); break;
      }
      return;
    }
    case 0x0D: push(s, spc_get_psw(s)); return;
    case 0x2D: push(s, s->a); return;
    case 0x4D: push(s, s->x); return;
    case 0x6D: push(s, s->y); return;
    // This replaces P as well, so the following instruction may use the other direct page.
    case 0x8E: spc_set_psw(s, pop(s)); return;
    case 0xAE: s->a = pop(s); return;
    case 0xCE: s->x = pop(s); return;
    case 0xEE: s->y = pop(s); return;
    case 0x0E: case 0x4E: { /* TSET1 / TCLR1 !a */
      ea = ea_abs(s);
      u8 v = RD(ea);
      // N and Z come from A minus the old memory value, as in a compare, and C is not touched. Z
      // therefore says whether A equalled the byte, not whether the bits overlapped.
      set_nz(s, (u8)(s->a - v));
      WR(ea, op == 0x0E ? (v | s->a) : (v & ~s->a));
      return;
    }
    case 0x0F: { /* BRK */
      push(s, (u8)(s->pc >> 8));
      push(s, (u8)s->pc);
      push(s, spc_get_psw(s));
      s->b = 1;
      s->i = 0;
      u8 l = RD(0xFFDE);
      u8 h = RD(0xFFDF);
      s->pc = (u16)(l | h << 8);
      return;
    }
    case 0x10: branch(s, !s->n); return;
    case 0x30: branch(s, s->n); return;
    case 0x50: branch(s, !s->v); return;
    case 0x70: branch(s, s->v); return;
    case 0x90: branch(s, !s->c); return;
    case 0xB0: branch(s, s->c); return;
    case 0xD0: branch(s, !s->z); return;
    case 0xF0: branch(s, s->z); return;
    case 0x2F: { /* BRA: 4 cycles, always */
      // This does not use branch(), which would add two cycles to a table entry that already
      // counts the jump.
      i8 rel = (i8)fetch(s);
      s->pc = (u16)(s->pc + rel);
      return;
    }
    case 0x1A: case 0x3A: { /* DECW / INCW dp */
      // The offset is kept because it serves the read and both writes. The second write goes
      // through DP again, so a word at offset $FF wraps to $00 of the same page just as rd_dp16
      // reads it.
      t = fetch(s);
      u16 w = rd_dp16(s, t);
      w = (u16)(op == 0x3A ? w + 1 : w - 1);
      WR(DP(t), (u8)w);
      WR(DP(t + 1), (u8)(w >> 8));
      set_nz16(s, w);
      return;
    }
    case 0x5A: { /* CMPW YA,dp */
      u16 w = rd_dp16(s, fetch(s));
      u16 ya = get_ya(s);
      // Carry again means no borrow: it is set when YA is at least the memory word. V and H do not
      // change.
      s->c = ya >= w;
      set_nz16(s, (u16)(ya - w));
      return;
    }
    case 0x7A: { /* ADDW YA,dp */
      u16 w = rd_dp16(s, fetch(s));
      u32 ya = get_ya(s);
      u32 r = ya + w;
      s->c = r > 0xFFFF;
      // H is the carry into bit 12, the 16-bit counterpart of the test in op_adc: $0FFF + $0001
      // sets it. The incoming carry takes no part in the sum.
      s->h = ((ya ^ w ^ r) & 0x1000) != 0;
      s->v = (~(ya ^ w) & (ya ^ r) & 0x8000) != 0;
      set_ya(s, (u16)r);
      set_nz16(s, (u16)r);
      return;
    }
    case 0x9A: { /* SUBW YA,dp: YA + ~w + 1 */
      u16 w = rd_dp16(s, fetch(s));
      u32 ya = get_ya(s);
      // The complement is cut to 16 bits before it is widened, so a result above $FFFF means no
      // borrow: 5 - 3 becomes $0005 + $FFFC + 1 = $10002, which gives 2 with C set.
      u32 nw = (u16)~w;
      u32 r = ya + nw + 1;
      s->c = r > 0xFFFF;
      s->h = ((ya ^ nw ^ r) & 0x1000) != 0;
      // Overflow needs operands of different sign, so this tests ya ^ w directly; it equals the
      // inverted ya ^ nw in bit 15.
      s->v = ((ya ^ w) & (ya ^ r) & 0x8000) != 0;
      set_ya(s, (u16)r);
      set_nz16(s, (u16)r);
      return;
    }
    case 0xBA: { /* MOVW YA,dp */
      u16 w = rd_dp16(s, fetch(s));
      set_ya(s, w);
      set_nz16(s, w);
      return;
    }
    case 0xDA: { /* MOVW dp,YA: reads the low byte only */
      t = fetch(s);
      // The value is dropped, but the access still goes over the bus, where a read in the I/O page
      // can have an effect of its own, such as clearing a timer counter.
      RD(DP(t));
      WR(DP(t), s->a);
      WR(DP(t + 1), s->y);
      return;
    }
    case 0x1D: s->x--; set_nz(s, s->x); return;
    case 0x3D: s->x++; set_nz(s, s->x); return;
    case 0xDC: s->y--; set_nz(s, s->y); return;
    case 0xFC: s->y++; set_nz(s, s->y); return;
    case 0x9C: s->a--; set_nz(s, s->a); return;
    case 0xBC: s->a++; set_nz(s, s->a); return;
    // t holds the new value for both the write and the flags, so memory is read only once.
    // Increments and decrements leave C alone, which lets loops carry it across them.
    case 0x8B: ea = ea_dp(s); t = (u8)(RD(ea) - 1); WR(ea, t); set_nz(s, t); return;
    case 0x8C: ea = ea_abs(s); t = (u8)(RD(ea) - 1); WR(ea, t); set_nz(s, t); return;
    case 0x9B: ea = ea_dpx(s); t = (u8)(RD(ea) - 1); WR(ea, t); set_nz(s, t); return;
    case 0xAB: ea = ea_dp(s); t = (u8)(RD(ea) + 1); WR(ea, t); set_nz(s, t); return;
    case 0xAC: ea = ea_abs(s); t = (u8)(RD(ea) + 1); WR(ea, t); set_nz(s, t); return;
    case 0xBB: ea = ea_dpx(s); t = (u8)(RD(ea) + 1); WR(ea, t); set_nz(s, t); return;
    case 0x1E: op_cmp(s, s->x, RD(ea_abs(s))); return;
    case 0x3E: op_cmp(s, s->x, RD(ea_dp(s))); return;
    case 0xC8: op_cmp(s, s->x, fetch(s)); return;
    case 0x5E: op_cmp(s, s->y, RD(ea_abs(s))); return;
    case 0x7E: op_cmp(s, s->y, RD(ea_dp(s))); return;
    case 0xAD: op_cmp(s, s->y, fetch(s)); return;
    case 0x1F: { /* JMP [!a+X] */
      ea = ea_absx(s);
      u8 l = RD(ea);
      // The address of the high byte wraps at 16 bits through RD, and X has already been added to
      // the pointer's address, not to the target.
      u8 h = RD(ea + 1);
      s->pc = (u16)(l | h << 8);
      return;
    }
    case 0x5F: s->pc = fetch16(s); return;
    case 0x3F: { /* CALL !a */
      // The target must be fetched before the pushes, so that the saved pc is the address after
      // all three bytes of the instruction.
      u16 dst = fetch16(s);
      push(s, (u8)(s->pc >> 8));
      push(s, (u8)s->pc);
      s->pc = dst;
      return;
    }
    case 0x4F: { /* PCALL u */
      u8 n = fetch(s);
      push(s, (u8)(s->pc >> 8));
      push(s, (u8)s->pc);
      // The operand selects an entry in page $FF: $40 calls $FF40. As in CALL, it is fetched
      // before pc is pushed.
      s->pc = (u16)(0xFF00 | n);
      return;
    }
    case 0x6F: { /* RET */
      u8 l = pop(s);
      u8 h = pop(s);
      s->pc = (u16)(l | h << 8);
      return;
    }
    case 0x7F: { /* RETI */
      // BRK pushes the status last, so it comes off first; the return address follows, low byte
      // first.
      spc_set_psw(s, pop(s));
      u8 l = pop(s);
      u8 h = pop(s);
      s->pc = (u16)(l | h << 8);
      return;
    }
    case 0x20: s->p = 0; return;
    case 0x40: s->p = 1; return;
    case 0x60: s->c = 0; return;
    case 0x80: s->c = 1; return;
    case 0xA0: s->i = 1; return;
    case 0xC0: s->i = 0; return;
    // Clearing V also clears H; there is no separate instruction here for H.
    case 0xE0: s->v = 0; s->h = 0; return;
    case 0xED: s->c ^= 1; return;
    case 0x2E: { /* CBNE dp,r */
      u8 v = RD(ea_dp(s));
      // A direct comparison and not op_cmp, because this instruction must leave N, Z and C as they
      // were.
      branch(s, s->a != v);
      return;
    }
    case 0xDE: { /* CBNE dp+X,r */
      u8 v = RD(ea_dpx(s));
      branch(s, s->a != v);
      return;
    }
    case 0x6E: { /* DBNZ dp,r */
      ea = ea_dp(s);
      t = (u8)(RD(ea) - 1);
      // The decremented byte is stored whether or not the branch is taken, and before the
      // displacement is fetched. No flags change; the loop test uses t directly.
      WR(ea, t);
      branch(s, t != 0);
      return;
    }
    case 0xFE: s->y--; branch(s, s->y != 0); return;
    case 0x5D: s->x = s->a; set_nz(s, s->x); return;
    case 0x7D: s->a = s->x; set_nz(s, s->a); return;
    case 0xDD: s->a = s->y; set_nz(s, s->a); return;
    case 0xFD: s->y = s->a; set_nz(s, s->y); return;
    case 0x9D: s->x = s->sp; set_nz(s, s->x); return;
    // Unlike the transfer from sp to X above, this one sets no flags.
    case 0xBD: s->sp = s->x; return;
    case 0x8D: s->y = fetch(s); set_nz(s, s->y); return;
    case 0x8F: { /* MOV dp,#imm: reads the destination first */
      // The immediate byte precedes the offset in the instruction, so fetching the address first
      // would mix up the two.
      u8 imm = fetch(s);
      ea = ea_dp(s);
      RD(ea);
      WR(ea, imm);
      return;
    }
    case 0x9E: { /* DIV YA,X */
      // The chip divides by shift and subtract into a 9-bit quotient (its bit 8 is V).
      // While Y < 2X that quotient is exact: A = its low byte, Y = the remainder. Past
      // that (and for X = 0) the subtraction runs against 256 - X and gives the chip's
      // own values, which programs that divide carelessly see.
      u32 ya = get_ya(s), x = s->x;
      // V and H are computed from the original Y before the division overwrites it. Y at or above
      // X means that the quotient needs its ninth bit: with YA = $0500 and X = 4 the quotient is
      // 320, so V = 1 and A = $40.
      s->v = s->y >= x;
      s->h = (s->y & 15) >= (x & 15);
      // With X = 0 this is false for every Y, so the exact branch cannot divide by zero.
      if (s->y < 2 * x) {
        s->a = (u8)(ya / x);
        s->y = (u8)(ya % x);
      } else {
        // Here Y is at least 2X, so the subtraction cannot go below zero and 256 - X stays
        // positive. With X = 0 it leaves 255 - Y in A and the old A in Y.
        u32 rest = ya - (x << 9);
        s->a = (u8)(255 - rest / (256 - x));
        s->y = (u8)(x + rest % (256 - x));
      }
      set_nz(s, s->a);
      return;
    }
    case 0x9F: s->a = (u8)(s->a >> 4 | s->a << 4); set_nz(s, s->a); return;
    case 0xCF: { /* MUL YA */
      u16 r = (u16)(s->y * s->a);
      set_ya(s, r);
      // N and Z look at the high byte only: 4 times 4 gives $0010, so Y is 0 and Z is set although
      // the product is not zero.
      set_nz(s, s->y);
      return;
    }
    case 0xDF: /* DAA */
      // The high digit is corrected first; adding $60 leaves the low digit as it was, so the
      // second test still sees the original. $15 + $27 gives $3C and becomes $42; $9A becomes $00
      // with C set, decimal 100.
      if (s->c || s->a > 0x99) {
        s->a += 0x60;
        s->c = 1;
      }
      if (s->h || (s->a & 15) > 9) s->a += 6;
      set_nz(s, s->a);
      return;
    case 0xBE: /* DAS */
      // After op_sbc a clear C or H marks a borrow, so the tests are the reverse of DAA's. $42 -
      // $15 leaves $2D with H clear, and taking off 6 gives $27.
      if (!s->c || s->a > 0x99) {
        s->a -= 0x60;
        s->c = 0;
      }
      if (!s->h || (s->a & 15) > 9) s->a -= 6;
      set_nz(s, s->a);
      return;
    case 0xAF: WR(DP(s->x), s->a); s->x++; return; /* MOV (X)+,A: no read */
    // The flags follow the loaded byte, not the incremented X.
    case 0xBF: s->a = RD(DP(s->x)); s->x++; set_nz(s, s->a); return;
    /* Loads. */
    case 0xE8: s->a = fetch(s); set_nz(s, s->a); return;
    // Loads set N and Z from the value read, in contrast to the stores below, which leave the
    // flags alone.
    case 0xE4: s->a = RD(ea_dp(s)); set_nz(s, s->a); return;
    case 0xE5: s->a = RD(ea_abs(s)); set_nz(s, s->a); return;
    case 0xE6: s->a = RD(ea_ix(s)); set_nz(s, s->a); return;
    case 0xE7: s->a = RD(ea_idx(s)); set_nz(s, s->a); return;
    case 0xF4: s->a = RD(ea_dpx(s)); set_nz(s, s->a); return;
    case 0xF5: s->a = RD(ea_absx(s)); set_nz(s, s->a); return;
    case 0xF6: s->a = RD(ea_absy(s)); set_nz(s, s->a); return;
    case 0xF7: s->a = RD(ea_idy(s)); set_nz(s, s->a); return;
    case 0xCD: s->x = fetch(s); set_nz(s, s->x); return;
    case 0xF8: s->x = RD(ea_dp(s)); set_nz(s, s->x); return;
    case 0xF9: s->x = RD(ea_dpy(s)); set_nz(s, s->x); return;
    case 0xE9: s->x = RD(ea_abs(s)); set_nz(s, s->x); return;
    case 0xEB: s->y = RD(ea_dp(s)); set_nz(s, s->y); return;
    case 0xFB: s->y = RD(ea_dpx(s)); set_nz(s, s->y); return;
    case 0xEC: s->y = RD(ea_abs(s)); set_nz(s, s->y); return;
    /* Stores: the destination is read before it is written. */
    case 0xC4: ea = ea_dp(s); RD(ea); WR(ea, s->a); return;
    // The discarded read goes over the bus as in MOVW dp,YA, so removing it would lose any effect
    // it has on an I/O register. Each address is worked out once and kept, because the helper
    // moves pc.
    case 0xC5: ea = ea_abs(s); RD(ea); WR(ea, s->a); return;
    case 0xC6: ea = ea_ix(s); RD(ea); WR(ea, s->a); return;
    case 0xC7: ea = ea_idx(s); RD(ea); WR(ea, s->a); return;
    case 0xD4: ea = ea_dpx(s); RD(ea); WR(ea, s->a); return;
    case 0xD5: ea = ea_absx(s); RD(ea); WR(ea, s->a); return;
    case 0xD6: ea = ea_absy(s); RD(ea); WR(ea, s->a); return;
    case 0xD7: ea = ea_idy(s); RD(ea); WR(ea, s->a); return;
    case 0xD8: ea = ea_dp(s); RD(ea); WR(ea, s->x); return;
    case 0xD9: ea = ea_dpy(s); RD(ea); WR(ea, s->x); return;
    case 0xC9: ea = ea_abs(s); RD(ea); WR(ea, s->x); return;
    case 0xCB: ea = ea_dp(s); RD(ea); WR(ea, s->y); return;
    case 0xDB: ea = ea_dpx(s); RD(ea); WR(ea, s->y); return;
    case 0xCC: ea = ea_abs(s); RD(ea); WR(ea, s->y); return;
    case 0xFA: { /* MOV dd,ds: no read of the destination */
      // The source offset comes first in the instruction, so its read must finish before the
      // second ea_dp call fetches the destination.
      u8 v = RD(ea_dp(s));
      WR(ea_dp(s), v);
      return;
    }
    // Both opcodes halt the core in the same way: spc_runOpcode stops fetching until spc_reset
    // clears the flag or a loaded state replaces it.
    case 0xEF: case 0xFF: s->stopped = 1; return; /* SLEEP, STOP */
    default:
      /* Every opcode is handled above; reaching here is a table fault. */
      return;
  }
}

// Gives the traced path and other callers the same switch. The opcode byte must already be fetched
// and last_cycles set, because taken branches add to it.
void spc_doOpcode(Spc *s, u8 op) { spc_do(s, op); }

// [SECTION] run one instruction and the trace ring
static EnvSwitch s_spc_trace = ENV_SWITCH("MORVEK_SPC_TRACE");

static int spc_trace_on(void) { return env_switch_present(&s_spc_trace); }
bool spc_tracing(void) { return spc_trace_on() != 0; }

static void spc_trace_dump(const Spc *s, u16 pc, u8 op) {
  const char *name = op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other";
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, op,
          name, g_spc_trace.count);
  u32 n = g_spc_trace.count;
  // pos is the next slot to be written, so stepping back by count finds the oldest entry: pos 5
  // with count 5 starts at slot 0.
  u16 at = (u16)(g_spc_trace.pos - n);
  for (u32 k = 0; k < n; k++, at++)
    fprintf(stderr, "[spc] %04x: %02x\n", g_spc_trace.pc[at], g_spc_trace.op[at]);
  // Emptying the count keeps a later halt from printing the same instructions again. pos can stay,
  // since the start is always worked out from both.
  g_spc_trace.count = 0;
  (void)s;
}

// The instruction with the trace ring recording it.
static __attribute__((noinline)) int spc_run_traced(Spc *s) {
  // Taken before fetch moves pc, so the ring records the address of the opcode itself.
  u16 pc = s->pc;
  u8 op = fetch(s);
  s->insns++;
  g_spc_trace.pc[g_spc_trace.pos] = pc;
  g_spc_trace.op[g_spc_trace.pos] = op;
  g_spc_trace.pos++;
  // The count stops at the ring's size while pos moves on, so newer entries replace the oldest.
  if (g_spc_trace.count < SPC_TRACE_SIZE) g_spc_trace.count++;
  s->last_cycles = kSpcCycles[op];
  spc_doOpcode(s, op);
  // The instruction that halted is already in the ring, so it is the last line of the dump.
  if (s->stopped) spc_trace_dump(s, pc, op);
  return s->last_cycles;
}

// A stopped core reports one cycle, so the caller's cycle count still advances although nothing is
// executed. Otherwise it returns the table value plus any branch cycles.
int spc_runOpcode(Spc *s) {
  if (s->stopped) {
    s->last_cycles = 0;
    return 1;
  }
  if (spc_trace_on()) return spc_run_traced(s);
  u8 op = fetch(s);
  s->insns++;
  // This must come before spc_do, because branch() adds to it: a taken BEQ starts at 2 and returns
  // 4. Setting it afterwards would lose the extra cycles.
  s->last_cycles = kSpcCycles[op];
  spc_do(s, op);
  return s->last_cycles;
}
