// Cx4 instruction set: one 16-bit word at a time, decoded by its major code (the top six
// bits) in one switch. The low eight bits are an immediate or (low seven) a special
// register; bits 9-8 choose the left shift of A as an ALU operand, a byte of RAMDR, or the
// variant of a move; bit 9 of a jump or call first loads PB from P.
//
// [SECTION] special registers
// [SECTION] arithmetic helpers
// [SECTION] jumps and calls
// [SECTION] cx4_exec
#include "coprocessors/cx4_internal.h"

// Carries out one instruction word on the Cx4 record, which holds all the state that lasts between
// words. cx4_exec takes its operands from A, an immediate or cx4_read_special, and the arithmetic
// helpers return a 24-bit result and set the flags; the switch decides whether A keeps it. ROM and
// RAM accesses through $2E and $2F are only started here, and code 7 can wait them out through
// cx4_add_clocks. Jumps, calls and returns change PB and PC and add their own clocks.
static const u32 kMask24 = 0xFFFFFF;

// ---- [SECTION] special registers ------------------------------------------------------------

static const u32 kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                   0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// $2E and $2F: an access to MAR that completes when its wait is used up (see cx4_add_clocks).
static void start_access(Cx4 *c, bool write, u32 wait) {
  // Only notes the access. The address is copied, so a later change of MAR does not move it, and a
  // second start replaces whatever was still noted.
  c->bus_pending = 1;
  c->read_pending = !write;
  c->write_pending = write;
  c->bus_wait = (u8)wait;
  c->bus_addr = c->mar;
}

// Reading is not free of side effects: $2E and $2F start an access and yield 0, so an operand must
// be read exactly once. $60-$7F reach the sixteen general registers twice, so $65 and $75 are the
// same one.
u32 cx4_read_special(Cx4 *c, u8 index) {
  if (index >= 0x60) return c->gpr[index & 15];
  if (index >= 0x50) return kConstants[index & 15];
  switch (index) {
  case 0x01: return (u32)(c->mul >> 24) & kMask24;
  case 0x02: return (u32)c->mul & kMask24;
  case 0x03: return c->mdr;
  case 0x08: return c->romdr;
  case 0x0C: return c->ramdr;
  case 0x13: return c->mar;
  case 0x1C: return c->dpr;
  case 0x20: return c->pc;
  case 0x28: return c->p;
  case 0x2E: start_access(c, false, c->rom_wait + 1u); return 0;
  case 0x2F: start_access(c, false, c->ram_wait + 1u); return 0;
  default: return 0;
  }
}

void cx4_write_special(Cx4 *c, u8 index, u32 value) {
  value &= kMask24;
  if (index >= 0x60 && index <= 0x7F) {
    c->gpr[index & 15] = value;
    return;
  }
  switch (index) {
  // Each half of the product is replaced on its own; the other 24 bits stay.
  case 0x01: c->mul = (c->mul & 0xFFFFFF) | (u64)value << 24; return;
  case 0x02: c->mul = (c->mul & 0xFFFFFF000000ull) | value; return;
  case 0x03: c->mdr = value; return;
  case 0x08: c->romdr = value; return;
  case 0x0C: c->ramdr = value; return;
  case 0x13: c->mar = value; return;
  case 0x1C: c->dpr = value; return;
  // Moves PC within the current page, without the two clocks that jump adds.
  case 0x20: c->pc = (u8)value; return;
  case 0x28: c->p = (u16)(value & 0x7FFF); return;
  // The value is not used here; the write only records its direction, wait and address.
  case 0x2E: start_access(c, true, c->rom_wait + 1u); return;
  case 0x2F: start_access(c, true, c->ram_wait + 1u); return;
  default: return; /* constants and unlisted registers ignore writes */
  }
}

// ---- [SECTION] arithmetic helpers -------------------------------------------------------------

static inline i64 sign24(u32 v) { return (i64)(i32)(v << 8) >> 8; }

// Masks before testing, so high bits left by a complement or sign extension cannot hide a zero:
// $FF000000 gives Z = 1. C and V stay as they were.
static inline u32 set_nz(Cx4 *c, u32 r) {
  r &= kMask24;
  c->n = (u8)(r >> 23);
  c->z = r == 0;
  return r;
}

u32 cx4_sub(Cx4 *c, u32 x, u32 y) {
  u32 r = (x - y) & kMask24;
  c->n = (u8)(r >> 23);
  c->z = r == 0;
  // C means no borrow: 5 - 3 sets it, while 3 - 5 gives $FFFFFE with C = 0 and N = 1.
  c->c = x >= y;
  c->v = (u8)((~(x ^ y) & (x ^ r)) >> 23 & 1);
  return r;
}

static u32 add(Cx4 *c, u32 x, u32 y, bool immediate) {
  // Both operands must already fit 24 bits, so that bit 24 is the carry: $FFFFFF + 1 gives 0 with
  // Z = 1 and C = 1.
  u32 r = x + y; /* 25 bits */
  c->n = (u8)(r >> 23 & 1);
  c->z = (r & kMask24) == 0;
  c->c = (u8)(r >> 24 & 1);
  // An immediate is below 256, so its bit 23 is 0 and the general test shrinks to the short one.
  // $7FFFFF + 1 gives $800000 with V = 1.
  c->v = immediate ? (u8)((r & ~x) >> 23 & 1) : (u8)(((x ^ r) & ~(x ^ y)) >> 23 & 1);
  return r & kMask24;
}

// Amounts above 24 count as 0.
u32 cx4_shift_right(Cx4 *c, u32 value, u32 amount, bool arithmetic) {
  if (amount > 24) amount = 0;
  // $800000 shifted by 4 becomes $F80000 when arithmetic and $080000 when logical.
  u32 r = arithmetic ? (u32)(sign24(value) >> amount) : (value & kMask24) >> amount;
  return set_nz(c, r);
}

u32 cx4_rotate_right(Cx4 *c, u32 value, u32 amount) {
  value &= kMask24;
  if (amount >= 24) amount = 0; /* by 24 the word is back where it was */
  // Bits leaving at the bottom return at the top: 1 rotated by 1 is $800000. set_nz cuts off what
  // the left shift pushes above bit 23.
  u32 r = amount ? (value >> amount | value << (24 - amount)) : value;
  return set_nz(c, r);
}

static u32 shift_left(Cx4 *c, u32 value, u32 amount) {
  if (amount > 24) amount = 0;
  return set_nz(c, amount == 24 ? 0 : value << amount);
}

// Codes 26, 27, 58 and 59 reach $C00-$FFF as $800-$BFF.
static inline u32 data_ram_index(u32 x) {
  // The result stays below $C00, the size of the data RAM: $C10 becomes $810, and $1000 wraps to
  // 0.
  x &= 0xFFF;
  return x >= 0xC00 ? x - 0x400 : x;
}

// ---- [SECTION] jumps and calls ------------------------------------------------------------------

static void jump(Cx4 *c, u8 imm, bool use_p) {
  if (use_p) c->pb = c->p;
  c->pc = imm;
  cx4_add_clocks(c, 2);
}

// The return address is pushed before jump can load PB from P, so ret gets the caller's page back.
// PC is saved as it stands and must already be past the call word.
void cx4_call(Cx4 *c, u8 imm, bool use_p) {
  for (u32 e = 7; e > 0; e--) c->stack[e] = c->stack[e - 1]; /* the oldest is lost */
  c->stack[0] = (u32)c->pb << 8 | c->pc;
  jump(c, imm, use_p);
}

// Zeros fill the stack from the bottom, so returning more often than the eight entries allow lands
// on page 0, word 0.
static void ret(Cx4 *c) {
  u32 e = c->stack[0];
  for (u32 k = 0; k < 7; k++) c->stack[k] = c->stack[k + 1];
  c->stack[7] = 0;
  c->pc = (u8)e;
  c->pb = (u16)(e >> 8 & 0x7FFF);
  cx4_add_clocks(c, 2);
}

// ---- [SECTION] cx4_exec -------------------------------------------------------------------------

static const u8 kAluShift[4] = {0, 1, 8, 16};

void cx4_exec(Cx4 *c, u16 word) {
  const u32 major = word >> 10, sel = word >> 8 & 3;
  const u8 imm = (u8)word, reg = word & 0x7F;
  const bool use_p = word & 0x200;
  // A itself is unchanged. With A = $012345, sel 0 to 3 give $012345, $02468A, $234500 and
  // $450000.
  const u32 sa = (c->a << kAluShift[sel]) & kMask24; /* A as an ALU operand */
  switch (major) {
  case 2: jump(c, imm, use_p); break;
  // A conditional jump or call that is not taken adds no clocks here.
  case 3: if (c->z) jump(c, imm, use_p); break;
  case 4: if (c->c) jump(c, imm, use_p); break;
  case 5: if (c->n) jump(c, imm, use_p); break;
  case 6: if (c->v) jump(c, imm, use_p); break;
  case 7: if (c->bus_pending) cx4_add_clocks(c, c->bus_wait); break;
  case 9: {
    const u8 flag[4] = {c->v, c->c, c->z, c->n};
    // Skips the next word when the chosen flag equals bit 0 of the immediate: $2601 picks Z and
    // skips if it is 1.
    if (flag[sel] == (imm & 1)) {
      cx4_advance_pc(c);
      cx4_add_clocks(c, 1);
    }
    break;
  }
  case 10: cx4_call(c, imm, use_p); break;
  case 11: if (c->z) cx4_call(c, imm, use_p); break;
  case 12: if (c->c) cx4_call(c, imm, use_p); break;
  case 13: if (c->n) cx4_call(c, imm, use_p); break;
  case 14: if (c->v) cx4_call(c, imm, use_p); break;
  case 15: ret(c); break;
  case 16: c->mar = (c->mar + 1) & kMask24; break;
  // Codes 18 to 21 compare: the difference is dropped and only the flags remain. The first two
  // subtract A from the operand, the last two the operand from A.
  case 18: cx4_sub(c, cx4_read_special(c, reg), sa); break;
  case 19: cx4_sub(c, imm, sa); break;
  case 20: cx4_sub(c, sa, cx4_read_special(c, reg)); break;
  case 21: cx4_sub(c, sa, imm); break;
  case 22:
    // Sign extension from 8 or 16 bits: $000080 becomes $FFFF80. With sel 0 or 3 neither A nor the
    // flags change.
    if (sel == 1) c->a = set_nz(c, (u32)(i32)(i8)c->a);
    else if (sel == 2) c->a = set_nz(c, (u32)(i32)(i16)c->a);
    break;
  case 24:
    // Loads leave the flags alone, so a test needs its own compare.
    if (sel == 0) c->a = cx4_read_special(c, reg);
    else if (sel == 1) c->mdr = cx4_read_special(c, reg);
    else if (sel == 2) c->mar = cx4_read_special(c, reg);
    else c->p = (u16)(c->gpr[word & 15] & 0x7FFF);
    break;
  case 25:
    if (sel == 0) c->a = imm;
    else if (sel == 1) c->mdr = imm;
    else if (sel == 2) c->mar = imm;
    else c->p = imm;
    break;
  case 26:
    // Replaces one byte of RAMDR and keeps the others: sel 1 with $AA turns $112233 into $11AA33.
    // Sel 3 does nothing.
    if (sel < 3) c->ramdr = (c->ramdr & ~(0xFFu << 8 * sel)) | (u32)c->data_ram[data_ram_index(c->a)] << 8 * sel;
    break;
  case 27:
    if (sel < 3)
      c->ramdr = (c->ramdr & ~(0xFFu << 8 * sel)) | (u32)c->data_ram[data_ram_index(c->dpr + imm)] << 8 * sel;
    break;
  case 28: cx4_rdrom(c, c->a); break;
  case 29: cx4_rdrom(c, word & 0x3FF); break;
  case 31:
    // P is built in two steps, low byte and upper seven bits, each keeping the other part: $34 and
    // then $12 give $1234.
    if (sel == 0) c->p = (u16)((c->p & 0x7F00) | imm);
    else if (sel == 1) c->p = (u16)((c->p & 0x00FF) | (imm & 0x7F) << 8);
    break;
  case 32: c->a = add(c, sa, cx4_read_special(c, reg), false); break;
  case 33: c->a = add(c, sa, imm, true); break;
  case 34: c->a = cx4_sub(c, cx4_read_special(c, reg), sa); break;
  case 35: c->a = cx4_sub(c, imm, sa); break;
  case 36: c->a = cx4_sub(c, sa, cx4_read_special(c, reg)); break;
  case 37: c->a = cx4_sub(c, sa, imm); break;
  // Signed product cut to 48 bits, flags untouched: $FFFFFF times 2 is -2, read back as $FFFFFF
  // from $01 and $FFFFFE from $02.
  case 38: c->mul = (u64)(sign24(c->a) * sign24(cx4_read_special(c, reg))) & 0xFFFFFFFFFFFFull; break;
  // The immediate is unsigned here, 0 to 255; only A carries a sign.
  case 39: c->mul = (u64)((i64)imm * sign24(c->a)) & 0xFFFFFFFFFFFFull; break;
  case 40: c->a = set_nz(c, ~cx4_read_special(c, reg) ^ sa); break;
  case 41: c->a = set_nz(c, ~(u32)imm ^ sa); break;
  case 42: c->a = set_nz(c, cx4_read_special(c, reg) ^ sa); break;
  case 43: c->a = set_nz(c, imm ^ sa); break;
  case 44: c->a = set_nz(c, cx4_read_special(c, reg) & sa); break;
  case 45:
    c->a = set_nz(c, sa & imm);
    c->n = 0;
    break;
  case 46: c->a = set_nz(c, cx4_read_special(c, reg) | sa); break;
  case 47: c->a = set_nz(c, imm | sa); break;
  // The amount is cut to five bits first, so 33 shifts by 1, while 25 to 31 leave A as it was and
  // still set N and Z.
  case 48: c->a = cx4_shift_right(c, c->a, cx4_read_special(c, reg) & 31, false); break;
  case 49: c->a = cx4_shift_right(c, c->a, word & 31, false); break;
  case 50: c->a = cx4_shift_right(c, c->a, cx4_read_special(c, reg) & 31, true); break;
  case 51: c->a = cx4_shift_right(c, c->a, word & 31, true); break;
  case 52: c->a = cx4_rotate_right(c, c->a, cx4_read_special(c, reg) & 31); break;
  case 53: c->a = cx4_rotate_right(c, c->a, word & 31); break;
  case 54: c->a = shift_left(c, c->a, cx4_read_special(c, reg) & 31); break;
  case 55: c->a = shift_left(c, c->a, word & 31); break;
  case 56:
    if (sel == 0) cx4_write_special(c, reg, c->a);
    else if (sel == 1) cx4_write_special(c, reg, c->mdr);
    break;
  case 58:
    if (sel < 3) c->data_ram[data_ram_index(c->a)] = (u8)(c->ramdr >> 8 * sel);
    break;
  case 59:
    if (sel < 3) c->data_ram[data_ram_index(c->dpr + imm)] = (u8)(c->ramdr >> 8 * sel);
    break;
  case 60: {
    u32 t = c->a;
    c->a = c->gpr[word & 15];
    c->gpr[word & 15] = t;
    break;
  }
  // The flags, MDR, MAR, the product and the general registers keep their values.
  case 62: c->a = c->p = c->ramdr = c->dpr = 0; break;
  case 63: cx4_halt(c); break;
  default: break; /* 0, 1 (words below $0800), 8, 17, 23, 30, 57, 61: nothing */
  }
}
