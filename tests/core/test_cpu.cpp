// The 65816 interpreter over flat memory: arithmetic, effective addresses and their
// wraps, byte orders of word accesses, cycles, block moves, stack rules, interrupts and
// power states, saved forms, and a sweep of every opcode that checks the record's
// invariants (run it under the sanitizers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cpu65816.h"
#include "snapshot/state_stream.h"

namespace {

// --- flat memory with an access log -----------------------------------------------------

enum { kMem = 1 << 24, kLogCap = 64 };

// One bus callback as the processor made it. Byte accesses leave hi and rmw at 0. A word read is
// logged before any data is fetched, so its value is 0 too.
struct Access {
  char kind; /* 'r', 'w', 'R' (word read callback), 'W' (word write callback) */
  u32 addr;
  u32 hi;
  u16 value;
  u8 rmw;
};

struct Bus {
  u8 *mem;
  Access log[kLogCap];
  int nlog;
  bool logging;
  bool accept16; /* word callbacks serve the access (else they decline) */
};

void bus_log(Bus *b, Access a) {
  // Entries past kLogCap are dropped, so the newest access is at nlog - 1 only while a step stays
  // within 64 accesses.
  if (b->logging && b->nlog < kLogCap) b->log[b->nlog++] = a;
}
u8 bus_read(void *p, u32 a) {
  Bus *b = (Bus *)p;
  u8 v = b->mem[a & 0xFFFFFF];
  // The log keeps the address as it was passed, before the 24-bit mask, so an address that ran
  // past $FFFFFF would show up in a comparison.
  bus_log(b, Access{'r', a, 0, v, 0});
  return v;
}
void bus_write(void *p, u32 a, u8 v) {
  Bus *b = (Bus *)p;
  b->mem[a & 0xFFFFFF] = v;
  bus_log(b, Access{'w', a, 0, v, 0});
}
bool bus_read16(void *p, u32 lo, u32 hi, u16 *out) {
  Bus *b = (Bus *)p;
  // The attempt is logged before it is served or declined. That is how a declined word read
  // appears in the order table as "R34" followed by the byte reads "r34 r35".
  bus_log(b, Access{'R', lo, hi, 0, 0});
  if (!b->accept16) return false;
  *out = (u16)(b->mem[lo & 0xFFFFFF] | b->mem[hi & 0xFFFFFF] << 8);
  return true;
}
bool bus_write16(void *p, u32 lo, u32 hi, u16 v, u8 rmw) {
  Bus *b = (Bus *)p;
  bus_log(b, Access{'W', lo, hi, v, rmw});
  // Declining leaves memory untouched, and the processor is then expected to make the same store
  // through two byte writes.
  if (!b->accept16) return false;
  b->mem[lo & 0xFFFFFF] = (u8)v;
  b->mem[hi & 0xFFFFFF] = (u8)(v >> 8);
  return true;
}

// A processor in native mode with 8-bit registers, code at $00:8000, S = $01FF.
class Cpu : public ::testing::Test {
 protected:
  Bus bus = {};
  Cpu65816 *c = nullptr;

  void SetUp() override {
    bus.mem = (u8 *)calloc(kMem, 1);
    ASSERT_NE(bus.mem, nullptr);
    // The reset vector has to be in memory before cpu_reset, which loads PC from it.
    poke16(0xFFFC, 0x8000);
    c = cpu_new(&bus, bus_read, bus_write);
    ASSERT_NE(c, nullptr);
    cpu_reset(c);
    cpu_set_brk_report(c, 0);
    // Reset leaves the processor in emulation mode with S = $0100. These two lines move it to
    // native mode, while m and x keep the 1 that reset gave them.
    c->e = 0;
    c->S = 0x01FF;
    // Each vector points at $90xx, where xx is the low byte of the vector's own address: $FFE6
    // holds $90E6. PC after a trap or an interrupt therefore names the vector that was used.
    for (u16 v : {0xFFE4, 0xFFE6, 0xFFEA, 0xFFEE, 0xFFF4, 0xFFFA, 0xFFFE}) poke16(v, (u16)(0x9000 | (v & 0xFF)));
  }
  void TearDown() override {
    free(c);
    free(bus.mem);
  }
  void poke16(u32 a, u16 v) {
    bus.mem[a] = (u8)v;
    // The high byte wraps at 24 bits, so a word at $FFFFFF has its high byte at $000000.
    bus.mem[(a + 1) & 0xFFFFFF] = (u8)(v >> 8);
  }
  u16 peek16(u32 a) { return (u16)(bus.mem[a] | bus.mem[(a + 1) & 0xFFFFFF] << 8); }
  // Places code at PB:PC (default $00:8000).
  void code(std::initializer_list<u8> bytes, u32 at = 0x008000) {
    // The address counts up linearly and does not wrap inside a bank. Only PB and PC are set
    // afterwards: 0x128000 gives PB = $12 and PC = $8000. The other registers keep what earlier
    // steps left.
    u32 a = at;
    for (u8 v : bytes) bus.mem[a++] = v;
    c->PB = (u8)(at >> 16);
    c->PC = (u16)at;
  }
  void widths(u8 m, u8 x) {
    // This writes the flags directly and does not cut X and Y to 8 bits as SEP would. A caller
    // that sets x = 1 must supply index values below $100.
    c->m = m;
    c->x = x;
  }
  // Runs one step with the access log on.
  unsigned step_logged() {
    // Restarting the log makes entry 0 the opcode fetch of this step. Operand and pointer reads
    // follow it, and the data accesses come last.
    bus.nlog = 0;
    bus.logging = true;
    unsigned n = runOpcode(c);
    bus.logging = false;
    return n;
  }
};

// --- decimal and binary arithmetic ------------------------------------------------------

struct ArithCase {
  const char *name;
  u8 op; /* $69 ADC #, $E9 SBC # */
  u8 m, d, carry;
  u16 a, operand;
  u16 want_a;
  u8 want_c, want_z, want_v, want_n;
};

// For SBC a carry of 1 means no borrow, before and after: 12 - 21 gives 91 with carry 0. In 8-bit
// rows want_a includes the untouched high byte, as in $AB58 to $AB05. Decimal 58 + 46 + 1 is 105,
// so A gets 05 and carry 1. V = 1 there fits the sum before its top digit is corrected, $A5, which
// is negative from two positive operands, while N follows the final 05.
const ArithCase kArith[] = {
    {"dec adc8 58+46+1", 0x69, 1, 1, 1, 0xAB58, 0x46, 0xAB05, 1, 0, 1, 0},
    {"dec adc8 99+01", 0x69, 1, 1, 0, 0x0099, 0x01, 0x0000, 1, 1, 0, 0},
    {"dec sbc8 46-12", 0xE9, 1, 1, 1, 0x0046, 0x12, 0x0034, 1, 0, 0, 0},
    {"dec sbc8 12-21", 0xE9, 1, 1, 1, 0x0012, 0x21, 0x0091, 0, 0, 0, 1},
    {"dec adc16 5858+4646+1", 0x69, 0, 1, 1, 0x5858, 0x4646, 0x0505, 1, 0, 1, 0},
    {"dec adc16 9999+0001", 0x69, 0, 1, 0, 0x9999, 0x0001, 0x0000, 1, 1, 0, 0},
    {"dec adc16 0999+0001", 0x69, 0, 1, 0, 0x0999, 0x0001, 0x1000, 0, 0, 0, 0},
    {"dec sbc16 4646-1212", 0xE9, 0, 1, 1, 0x4646, 0x1212, 0x3434, 1, 0, 0, 0},
    {"dec sbc16 1212-2121", 0xE9, 0, 1, 1, 0x1212, 0x2121, 0x9091, 0, 0, 0, 1},
    {"dec sbc16 0000-0001", 0xE9, 0, 1, 1, 0x0000, 0x0001, 0x9999, 0, 0, 0, 1},
    {"dec sbc16 1000-0001", 0xE9, 0, 1, 1, 0x1000, 0x0001, 0x0999, 1, 0, 0, 0},
    {"bin adc8 7F+01 overflows", 0x69, 1, 0, 0, 0x127F, 0x01, 0x1280, 0, 0, 1, 1},
    {"bin adc8 FF+01 carries", 0x69, 1, 0, 0, 0x00FF, 0x01, 0x0000, 1, 1, 0, 0},
    {"bin adc16 7FFF+0001 overflows", 0x69, 0, 0, 0, 0x7FFF, 0x0001, 0x8000, 0, 0, 1, 1},
    {"bin sbc8 00-01 borrows", 0xE9, 1, 0, 1, 0x0000, 0x01, 0x00FF, 0, 0, 0, 1},
    {"bin sbc16 8000-0001 overflows", 0xE9, 0, 0, 1, 0x8000, 0x0001, 0x7FFF, 1, 0, 1, 0},
};

TEST_F(Cpu, AdcSbcImmediateTable) {
  for (const ArithCase &k : kArith) {
    SCOPED_TRACE(k.name);
    widths(k.m, 1);
    c->Dflag = k.d;
    c->C = k.carry;
    c->A = k.a;
    // The operand is as wide as the accumulator. The instruction is thus 2 or 3 bytes long, which
    // is where the expected cycles and PC below come from.
    if (k.m)
      code({k.op, (u8)k.operand});
    else
      code({k.op, (u8)k.operand, (u8)(k.operand >> 8)});
    unsigned cyc = runOpcode(c);
    EXPECT_EQ(c->A, k.want_a);
    EXPECT_EQ(c->C, k.want_c);
    EXPECT_EQ(c->Z, k.want_z);
    EXPECT_EQ(c->V, k.want_v);
    EXPECT_EQ(c->N, k.want_n);
    EXPECT_EQ(cyc, k.m ? 2u : 3u);
    EXPECT_EQ(c->PC, k.m ? 0x8002 : 0x8003);
  }
}

// --- effective addresses, wraps and page penalties --------------------------------------

struct EaCase {
  const char *name;
  u8 bytes[4];
  u8 m, x, e;
  u16 D, X, Y, S;
  u8 DB;
  u32 ptr_at; /* where a pointer lives (0 = none) */
  u32 ptr;    /* its value, 2 or 3 bytes */
  u32 want_lo, want_hi; /* data addresses read (want_hi ignored when m = 1) */
  unsigned cycles;
};

// Direct page and stack addresses stay in bank 0: $FF00 + $10 + $F8 is $10008 and reads $000008.
// Absolute and long data addresses carry into the bank instead: in the (d,S),Y row the pointer
// $FFF8 + $10 is $10008, so bank $7E becomes $7F. For the page penalty, $12F0 + $20 = $1310 leaves
// page $12 and costs a cycle, while $12F0 + $0F = $12FF does not.
const EaCase kEa[] = {
    {"abs wraps into the next bank", {0xAD, 0xFF, 0xFF}, 0, 1, 0, 0, 0, 0, 0x1FF, 0x7E, 0, 0, 0x7EFFFF, 0x7F0000, 5},
    {"dp wraps in bank 0", {0xA5, 0x01}, 0, 1, 0, 0xFFFF, 0, 0, 0x1FF, 0x7E, 0, 0, 0x000000, 0x000001, 5},
    {"dp with D low byte 0 costs no penalty", {0xA5, 0x10}, 1, 1, 0, 0x2100, 0, 0, 0x1FF, 0, 0, 0, 0x002110, 0, 3},
    {"dp,X in emulation leaves the page", {0xB5, 0xFF}, 1, 1, 1, 0, 1, 0, 0x1FF, 0, 0, 0, 0x000100, 0, 4},
    {"dp,X wraps in bank 0", {0xB5, 0x10}, 0, 0, 0, 0xFF00, 0x00F8, 0, 0x1FF, 0x7E, 0, 0, 0x000008, 0x000009, 5},
    {"abs,X crossing a page costs one", {0xBD, 0xF0, 0x12}, 1, 1, 0, 0, 0x20, 0, 0x1FF, 0x7E, 0, 0, 0x7E1310, 0, 5},
    {"abs,X within a page costs none", {0xBD, 0xF0, 0x12}, 1, 1, 0, 0, 0x0F, 0, 0x1FF, 0x7E, 0, 0, 0x7E12FF, 0, 4},
    {"abs,X with 16-bit index always costs", {0xBD, 0x00, 0x12}, 1, 0, 0, 0, 0x0001, 0, 0x1FF, 0x7E, 0, 0, 0x7E1201, 0, 5},
    {"abs,Y carries into the next bank", {0xB9, 0xFF, 0xFF}, 0, 0, 0, 0, 0, 0x0002, 0x1FF, 0x7E, 0, 0, 0x7F0001, 0x7F0002, 6},
    {"(d),Y crossing a page costs one", {0xB1, 0x20}, 1, 1, 0, 0, 0, 0x20, 0x1FF, 0x7E, 0x0020, 0x12F0, 0x7E1310, 0, 6},
    {"(d),Y within a page costs none", {0xB1, 0x20}, 1, 1, 0, 0, 0, 0x0F, 0x1FF, 0x7E, 0x0020, 0x12F0, 0x7E12FF, 0, 5},
    {"(d),Y with 16-bit index always costs", {0xB1, 0x20}, 1, 0, 0, 0, 0, 0x0001, 0x1FF, 0x7E, 0x0020, 0x12F0, 0x7E12F1, 0, 6},
    {"(d) pointer wraps in bank 0", {0xB2, 0xFF}, 0, 1, 0, 0xFF00, 0, 0, 0x1FF, 0x7F, 0x00FFFF, 0x3412, 0x7F3412, 0x7F3413, 6},
    {"(d,X) uses DB", {0xA1, 0x10}, 1, 1, 0, 0, 0x04, 0, 0x1FF, 0x7F, 0x0014, 0xFFFF, 0x7FFFFF, 0, 6},
    {"[d] long pointer", {0xA7, 0x30}, 0, 1, 0, 0, 0, 0, 0x1FF, 0, 0x0030, 0x7EFFFF, 0x7EFFFF, 0x7F0000, 7},
    {"[d],Y carries into the next bank", {0xB7, 0x30}, 1, 1, 0, 0, 0, 0x20, 0x1FF, 0, 0x0030, 0x7EFFF0, 0x7F0010, 0, 6},
    {"al,X carries into the next bank", {0xBF, 0xFF, 0xFF, 0x7E}, 1, 1, 0, 0, 0x01, 0, 0x1FF, 0, 0, 0, 0x7F0000, 0, 5},
    {"d,S wraps in bank 0", {0xA3, 0x20}, 0, 1, 0, 0, 0, 0, 0xFFF0, 0x7E, 0, 0, 0x000010, 0x000011, 5},
    {"(d,S),Y carries into the next bank", {0xB3, 0x02}, 1, 1, 0, 0, 0, 0x10, 0x01F0, 0x7E, 0x01F2, 0xFFF8, 0x7F0008, 0, 7},
    {"dp with D low byte not 0 costs one", {0xA5, 0x10}, 1, 1, 0, 0x0001, 0, 0, 0x1FF, 0, 0, 0, 0x000011, 0, 4},
};

TEST_F(Cpu, EffectiveAddressTable) {
  for (const EaCase &k : kEa) {
    SCOPED_TRACE(k.name);
    c->e = k.e;
    widths(k.m, k.x);
    c->D = k.D;
    c->X = k.X;
    c->Y = k.Y;
    c->S = k.S;
    c->DB = k.DB;
    // Only bank 0 is cleared, to remove the pointers and data of the row before. This also wipes
    // the vectors from SetUp, which no row of this table uses. The code must be placed after this
    // line.
    memset(bus.mem, 0, 0x10000);
    if (k.ptr_at) {
      bus.mem[k.ptr_at] = (u8)k.ptr;
      // The pointer bytes wrap inside their bank, as the processor reads them. A pointer at
      // $00FFFF has its second byte at $000000 and not at $010000.
      bus.mem[(k.ptr_at & 0xFF0000) | ((k.ptr_at + 1) & 0xFFFF)] = (u8)(k.ptr >> 8);
      bus.mem[(k.ptr_at & 0xFF0000) | ((k.ptr_at + 2) & 0xFFFF)] = (u8)(k.ptr >> 16);
    }
    // The two data bytes differ, so a load that swapped them would give $5AA5 in place of $A55A.
    bus.mem[k.want_lo] = 0x5A;
    if (!k.m) bus.mem[k.want_hi] = 0xA5;
    code({k.bytes[0], k.bytes[1], k.bytes[2], k.bytes[3]});
    unsigned cyc = step_logged();
    // The data reads are the last entries of the log, one for an 8-bit load and two for a 16-bit
    // load. Indexing from the end saves knowing how many operand and pointer bytes came first.
    const Access &lo = bus.log[bus.nlog - (k.m ? 1 : 2)];
    EXPECT_EQ(lo.addr, k.want_lo);
    if (!k.m) {
      EXPECT_EQ(bus.log[bus.nlog - 1].addr, k.want_hi);
    }
    // With m = 1 the high byte of A is left over from an earlier row, so it is masked out.
    EXPECT_EQ(c->A & (k.m ? 0xFF : 0xFFFF), k.m ? 0x5A : 0xA55A);
    EXPECT_EQ(cyc, k.cycles);
  }
}

TEST_F(Cpu, JumpPointersWrapWhereTheyShould) {
  // JMP (a,X) reads its pointer from bank PB, wrapping within it.
  code({0x7C, 0xFF, 0xFF}, 0x128000);
  widths(1, 1);
  c->X = 0x01;
  // The pointer address is $FFFF + 1, which wraps to $0000 in bank $12. A carry into the bank
  // would read zeros from $130000 and end at PC = $0000.
  bus.mem[0x120000] = 0x34;
  bus.mem[0x120001] = 0x12;
  runOpcode(c);
  EXPECT_EQ(c->PB, 0x12);
  EXPECT_EQ(c->PC, 0x1234);
  // JMP (a) reads bank 0 and wraps at $FFFF.
  code({0x6C, 0xFF, 0xFF}, 0x128000);
  // The pointer's low byte is at $00FFFF and its high byte at $000000. PB stays $12 because this
  // jump replaces only PC.
  bus.mem[0x00FFFF] = 0x78;
  bus.mem[0x000000] = 0x56;
  runOpcode(c);
  EXPECT_EQ(c->PB, 0x12);
  EXPECT_EQ(c->PC, 0x5678);
  // JML [a] takes PC and PB from bank 0.
  code({0xDC, 0x00, 0x30}, 0x128000);
  bus.mem[0x3000] = 0xCD;
  bus.mem[0x3001] = 0xAB;
  bus.mem[0x3002] = 0x7E;
  runOpcode(c);
  EXPECT_EQ(c->PB, 0x7E);
  EXPECT_EQ(c->PC, 0xABCD);
}

// --- byte order of word accesses and the word callbacks ---------------------------------

struct OrderCase {
  const char *name;
  u8 op;       /* on $00:1234, absolute */
  bool words;  /* word callbacks installed */
  bool accept; /* and they serve the access */
  const char *want; /* access kinds and addresses, e.g. "r34 r35 w35 w34" */
  u8 want_rmw;
};

// A plain store writes the low byte first, but read-modify-write instructions write the high byte
// first. The declined rows check that falling back from a refused word access keeps that order.
const OrderCase kOrder[] = {
    {"16-bit STA, no word callback", 0x8D, false, false, "w34 w35", 0},
    {"16-bit INC, no word callback", 0xEE, false, false, "r34 r35 w35 w34", 1},
    {"16-bit STA, word write declined", 0x8D, true, false, "W34 w34 w35", 0},
    {"16-bit INC, word callbacks declined", 0xEE, true, false, "R34 r34 r35 W34 w35 w34", 1},
    {"16-bit ASL, word callbacks declined", 0x0E, true, false, "R34 r34 r35 W34 w35 w34", 1},
    {"16-bit STA, word write served", 0x8D, true, true, "W34", 0},
    {"16-bit TSB, word callbacks served", 0x0C, true, true, "R34 W34", 1},
    {"16-bit LDA, word read served", 0xAD, true, true, "R34", 0},
};

TEST_F(Cpu, WordAccessByteOrderTable) {
  for (const OrderCase &k : kOrder) {
    SCOPED_TRACE(k.name);
    // With null callbacks the processor has only byte accesses left, so no 'R' or 'W' may appear
    // in the log.
    c->read16 = k.words ? bus_read16 : nullptr;
    c->write16 = k.words ? bus_write16 : nullptr;
    bus.accept16 = k.accept;
    widths(0, 1);
    c->A = 0x00F0;
    c->DB = 0;
    // INC, ASL and TSB change this word, so it is set again for each row.
    poke16(0x1234, 0x8001);
    code({k.op, 0x34, 0x12});
    step_logged();
    char got[128] = {0};
    size_t len = 0;
    for (int i = 3; i < bus.nlog; i++) { /* skip opcode and operand fetches */
      len += (size_t)snprintf(got + len, sizeof got - len, "%s%c%02X", len ? " " : "", bus.log[i].kind,
                              bus.log[i].addr & 0xFF);
      // The flag is compared only where a word write was attempted. Rows without callbacks log no
      // 'W', so their want_rmw is not looked at.
      if (bus.log[i].kind == 'W') {
        EXPECT_EQ(bus.log[i].hi, 0x1235u);
        EXPECT_EQ(bus.log[i].rmw, k.want_rmw);
      }
    }
    EXPECT_STREQ(got, k.want);
  }
  // The value handed to the word write is the instruction's result.
  c->read16 = bus_read16;
  c->write16 = bus_write16;
  bus.accept16 = true;
  // $80FF + 1 is $8100, so the carry has to pass from the low byte to the high byte before the
  // word reaches the callback.
  poke16(0x1234, 0x80FF);
  code({0xEE, 0x34, 0x12});
  step_logged();
  EXPECT_EQ(bus.log[bus.nlog - 1].value, 0x8100);
  EXPECT_EQ(peek16(0x1234), 0x8100);
  EXPECT_EQ(c->N, 1);
}

// --- cycle counts beyond the table ------------------------------------------------------

struct CycleCase {
  const char *name;
  u8 bytes[4];
  u8 m, x, e;
  u8 flags; /* status byte loaded before the step */
  unsigned want;
};

const CycleCase kCycles[] = {
    {"LDA # 16-bit adds one", {0xA9, 0x00, 0x00}, 0, 1, 0, 0x10, 3},
    {"LDX # 16-bit adds one", {0xA2, 0x00, 0x00}, 1, 0, 0, 0x20, 3},
    {"STA abs 16-bit adds one", {0x8D, 0x00, 0x20}, 0, 1, 0, 0x10, 5},
    {"INC abs 16-bit adds two", {0xEE, 0x00, 0x20}, 0, 1, 0, 0x10, 8},
    {"STA abs,X never pays the page cycle", {0x9D, 0xFF, 0x20}, 1, 1, 0, 0x30, 5},
    {"PHA 16-bit adds one", {0x48}, 0, 1, 0, 0x10, 4},
    {"PLX 16-bit adds one", {0xFA}, 1, 0, 0, 0x20, 5},
    {"BNE taken adds one, across a page too", {0xD0, 0x7F}, 1, 1, 0, 0x30, 3},
    {"BNE not taken", {0xD0, 0x7F}, 1, 1, 0, 0x32, 2},
    {"BRA keeps its table count", {0x80, 0x7F}, 1, 1, 0, 0x30, 3},
    {"BRK native", {0x00, 0x00}, 1, 1, 0, 0x30, 8},
    {"BRK emulation", {0x00, 0x00}, 1, 1, 1, 0x30, 7},
    {"COP native", {0x02, 0x00}, 1, 1, 0, 0x30, 8},
    {"COP emulation", {0x02, 0x00}, 1, 1, 1, 0x30, 8},
    {"RTI native", {0x40}, 1, 1, 0, 0x30, 7},
    {"RTI emulation", {0x40}, 1, 1, 1, 0x30, 7},
    {"MVN per byte", {0x54, 0x7E, 0x7E}, 1, 1, 0, 0x30, 7},
    {"PEI with D low byte set", {0xD4, 0x10}, 1, 1, 0, 0x30, 7},
};

TEST_F(Cpu, CycleAdjustmentTable) {
  for (const CycleCase &k : kCycles) {
    SCOPED_TRACE(k.name);
    c->e = k.e;
    // Only Z is taken from the status byte, since the branch rows depend on it: $32 has bit 1 set
    // and BNE falls through, $30 has it clear and BNE is taken. The widths come from their own
    // fields.
    c->Z = k.flags >> 1 & 1;
    widths(k.m, k.x);
    // PEI alone runs with a nonzero low byte in D, which raises its 6 cycles to the 7 in the
    // table.
    c->D = k.bytes[0] == 0xD4 ? 0x0001 : 0;
    // BRK, COP, PHA and RTI move S, so each row starts again from the same place.
    c->S = 0x01F0;
    code({k.bytes[0], k.bytes[1], k.bytes[2], k.bytes[3]}, 0x00F000);
    EXPECT_EQ(runOpcode(c), k.want);
  }
}

// --- block moves ------------------------------------------------------------------------

struct MoveCase {
  const char *name;
  u8 op;
  u16 a, x, y;
  u8 xflag;
  int want_steps;
  u16 want_x, want_y;
};

// A holds the byte count minus one and ends at $FFFF, so A = 2 moves three bytes. MVP counts down:
// X goes from $1002 to $0FFF. With 8-bit indexes, X = $FF after two steps is $101, cut to $01.
const MoveCase kMoves[] = {
    {"MVN with A = 0 moves one byte", 0x54, 0x0000, 0x1000, 0x2000, 0, 1, 0x1001, 0x2001},
    {"MVN with A = 2 runs three times", 0x54, 0x0002, 0x1000, 0x2000, 0, 3, 0x1003, 0x2003},
    {"MVP with A = 2 runs downwards", 0x44, 0x0002, 0x1002, 0x2002, 0, 3, 0x0FFF, 0x1FFF},
    {"MVN with 8-bit index truncates", 0x54, 0x0001, 0x00FF, 0x00FE, 1, 2, 0x0001, 0x0000},
};

TEST_F(Cpu, BlockMoveTable) {
  for (const MoveCase &k : kMoves) {
    SCOPED_TRACE(k.name);
    widths(1, k.xflag);
    c->A = k.a;
    c->X = k.x;
    c->Y = k.y;
    c->DB = 0;
    for (int i = 0; i < 0x200; i++) bus.mem[0x7E0F00 + i] = (u8)(i * 7 + 1), bus.mem[0x7F0F00 + i] = 0;
    // The row with 8-bit indexes reads $7E00FF and then wraps to $7E0000. Both lie outside the
    // pattern above, so they get values of their own.
    bus.mem[0x7E0000] = 0xAA;
    bus.mem[0x7E0001] = 0xBB;
    bus.mem[0x7E00FF] = 0xCC;
    code({k.op, 0x7F, 0x7E}); /* destination bank $7F, source bank $7E */
    int steps = 0;
    // One runOpcode call moves one byte and leaves PC on the instruction until the count runs out.
    // The limit of 10 steps ends the loop if PC never moves on.
    do {
      EXPECT_EQ(runOpcode(c), 7u);
      steps++;
    } while (c->PC == 0x8000 && steps < 10);
    EXPECT_EQ(steps, k.want_steps);
    EXPECT_EQ(c->PC, 0x8003);
    EXPECT_EQ(c->A, 0xFFFF);
    EXPECT_EQ(c->X, k.want_x);
    EXPECT_EQ(c->Y, k.want_y);
    EXPECT_EQ(c->DB, 0x7F);
    // Every byte went from $7E:X to $7F:Y.
    u16 sx = k.x, sy = k.y;
    for (int i = 0; i < k.want_steps; i++) {
      // The addresses are worked out again from the starting registers. With 8-bit indexes only
      // the low byte counts, so the source after $7E00FF is $7E0000 and not $7E0100.
      u32 src = 0x7E0000 | (k.xflag ? (sx & 0xFF) : sx), dst = 0x7F0000 | (k.xflag ? (sy & 0xFF) : sy);
      EXPECT_EQ(bus.mem[dst], bus.mem[src]) << "byte " << i;
      int d = k.op == 0x54 ? 1 : -1;
      sx = (u16)(sx + d);
      sy = (u16)(sy + d);
    }
  }
}

// --- stack, transfers and flag writes ---------------------------------------------------

TEST_F(Cpu, TxsAndTcsInEmulationKeepAllSixteenBits) {
  c->e = 1;
  widths(1, 1);
  // TXS copies X as it is, so S becomes $0034 and not $0134. The following PHA stores at $000034,
  // and only the push itself brings S back to page 1: $34 - 1 = $33, giving $0133.
  c->X = 0x0034;
  code({0x9A, 0x48});
  runOpcode(c);
  EXPECT_EQ(c->S, 0x0034);
  c->A = 0x12EE;
  runOpcode(c); /* PHA */
  EXPECT_EQ(bus.mem[0x000034], 0xEE);
  EXPECT_EQ(c->S, 0x0133);

  c->A = 0x0456;
  code({0x1B});
  runOpcode(c);
  EXPECT_EQ(c->S, 0x0456);
}

TEST_F(Cpu, EmulationStackStaysInPageOne) {
  c->e = 1;
  widths(1, 1);
  // The high byte goes to $0100, then the low byte of S wraps from $00 to $FF and the second byte
  // lands at $01FF. PLD takes the same path backwards, so S returns to $0100.
  c->S = 0x0100;
  code({0xF4, 0x34, 0x12}); /* PEA $1234 */
  runOpcode(c);
  EXPECT_EQ(bus.mem[0x0100], 0x12);
  EXPECT_EQ(bus.mem[0x01FF], 0x34);
  EXPECT_EQ(c->S, 0x01FE);
  code({0x2B}); /* PLD pulls it back across the page edge */
  runOpcode(c);
  EXPECT_EQ(c->D, 0x1234);
  EXPECT_EQ(c->S, 0x0100);
}

struct FlagCase {
  const char *name;
  u8 bytes[2];
  u8 e, m, x, carry;
  u16 X, Y, S;
  u8 want_e, want_m, want_x, want_c;
  u16 want_X, want_Y, want_S;
};

// XCE swaps carry and e, so want_c is the old e. Entering emulation also forces m and x to 1, cuts
// X and Y to 8 bits and moves S to page 1: $1FF0 becomes $01F0. Going back to native leaves m and
// x at 1, and a separate REP must widen the registers.
const FlagCase kFlags[] = {
    {"SEP #$10 clears index high bytes", {0xE2, 0x10}, 0, 0, 0, 0, 0x1234, 0xABCD, 0x1FF0, 0, 0, 1, 0, 0x34, 0xCD, 0x1FF0},
    {"REP #$30 in emulation keeps 8 bits", {0xC2, 0x30}, 1, 1, 1, 0, 0x12, 0x34, 0x01F0, 1, 1, 1, 0, 0x12, 0x34, 0x01F0},
    {"REP #$30 in native widens", {0xC2, 0x30}, 0, 1, 1, 0, 0x12, 0x34, 0x01F0, 0, 0, 0, 0, 0x12, 0x34, 0x01F0},
    {"XCE into emulation", {0xFB}, 0, 0, 0, 1, 0x1234, 0xABCD, 0x1FF0, 1, 1, 1, 0, 0x34, 0xCD, 0x01F0},
    {"XCE into native", {0xFB}, 1, 1, 1, 0, 0x12, 0x34, 0x01F0, 0, 1, 1, 1, 0x12, 0x34, 0x01F0},
};

TEST_F(Cpu, FlagWriteTable) {
  for (const FlagCase &k : kFlags) {
    SCOPED_TRACE(k.name);
    c->e = k.e;
    widths(k.m, k.x);
    c->C = k.carry;
    c->X = k.X;
    c->Y = k.Y;
    c->S = k.S;
    code({k.bytes[0], k.bytes[1]});
    runOpcode(c);
    EXPECT_EQ(c->e, k.want_e);
    EXPECT_EQ(c->m, k.want_m);
    EXPECT_EQ(c->x, k.want_x);
    EXPECT_EQ(c->C, k.want_c);
    EXPECT_EQ(c->X, k.want_X);
    EXPECT_EQ(c->Y, k.want_Y);
    EXPECT_EQ(c->S, k.want_S);
  }
}

// In this core a PEA of $C2AE also sets Y to 0. The neighbouring value $C2AF leaves Y alone, which
// shows that the effect depends on the operand. Index registers are 16 bits wide here, so a
// partial clear of $5555 would be seen.
TEST_F(Cpu, PeaOfC2AEClearsY) {
  widths(1, 0);
  c->Y = 0x5555;
  code({0xF4, 0xAF, 0xC2});
  runOpcode(c);
  EXPECT_EQ(c->Y, 0x5555);
  code({0xF4, 0xAE, 0xC2});
  runOpcode(c);
  EXPECT_EQ(c->Y, 0x0000);
  // The first PEA used $01FF and $01FE. The second puts its high byte at $01FD and its low byte at
  // $01FC, which leaves S at $01FB.
  EXPECT_EQ(bus.mem[0x01FD], 0xC2); /* after the first PEA's two bytes */
  EXPECT_EQ(bus.mem[0x01FC], 0xAE);
  EXPECT_EQ(c->S, 0x01FB);
}

TEST_F(Cpu, EightBitResultsKeepTheHighByteOfA) {
  widths(1, 1);
  // The $BE must survive each 8-bit operation while the low byte goes $7F, $FE, $FF, $FE, $FD.
  c->A = 0xBE00;
  c->X = 0x7F;
  code({0x8A, 0x0A, 0x1A, 0x3A, 0x3A}); /* TXA ASL A INC A DEC A DEC A */
  runOpcode(c);
  EXPECT_EQ(c->A, 0xBE7F);
  runOpcode(c);
  EXPECT_EQ(c->A, 0xBEFE);
  runOpcode(c);
  EXPECT_EQ(c->A, 0xBEFF);
  runOpcode(c);
  runOpcode(c);
  EXPECT_EQ(c->A, 0xBEFD);
  EXPECT_EQ(c->N, 1);
}

// --- BRK and COP ------------------------------------------------------------------------

struct TrapCase {
  const char *name;
  u8 op, e;
  u16 want_pc;
  u16 want_s; /* from S = $01F0 */
  u8 want_status; /* the pushed status byte, from P = $C3 with m = x = 1 */
  unsigned want_cycles;
};

// A native frame is PB, PC and status, four bytes: $01F0 becomes $01EC. Emulation leaves PB out,
// so S ends at $01ED. BRK uses $FFE6 in native mode and $FFFE in emulation, while COP uses $FFE4
// in both.
const TrapCase kTraps[] = {
    {"BRK native", 0x00, 0, 0x90E6, 0x01EC, 0xF3, 8},
    {"BRK emulation", 0x00, 1, 0x90FE, 0x01ED, 0xF3, 7},
    {"COP native", 0x02, 0, 0x90E4, 0x01EC, 0xF3, 8},
    {"COP emulation", 0x02, 1, 0x90E4, 0x01ED, 0xF3, 8},
};

TEST_F(Cpu, BrkCopVectorsAndFramesTable) {
  for (const TrapCase &k : kTraps) {
    SCOPED_TRACE(k.name);
    c->e = k.e;
    widths(1, 1);
    c->S = 0x01F0;
    c->N = c->V = 1;
    c->Z = c->C = 1;
    c->I = 0;
    c->Dflag = 1;
    // The native rows run in bank $12, so both the pushed bank and the return of PB to 0 can be
    // seen. In bank 0 neither would differ from doing nothing.
    code({k.op, 0xEE}, k.e ? 0x008000 : 0x128000);
    // The bank has to be read before the step, because the trap sets PB to 0.
    u8 pb = c->PB;
    EXPECT_EQ(runOpcode(c), k.want_cycles);
    EXPECT_EQ(c->PC, k.want_pc);
    EXPECT_EQ(c->PB, 0);
    EXPECT_EQ(c->I, 1);
    EXPECT_EQ(c->Dflag, 0);
    EXPECT_EQ(c->S, k.want_s);
    // The status byte is pushed last, so it is at S + 1 with the return address above it. D was
    // set before the trap, which adds $08 to the table value: $F3 becomes $FB.
    EXPECT_EQ(bus.mem[(u32)k.want_s + 1], k.want_status | 0x08);
    EXPECT_EQ(peek16((u32)k.want_s + 2), 0x8002); /* past the signature byte */
    if (!k.e) {
      EXPECT_EQ(bus.mem[0x01F0], pb);
    }
  }
}

TEST_F(Cpu, BrkReportIsBoundedAndCanBeSwitchedOff) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    code({0x00, 0x00});
    runOpcode(c);
  }
  std::string quiet = testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet, "");

  cpu_set_brk_report(c, 1);
  cpu_set_brk_report(nullptr, 1); /* ignored */
  testing::internal::CaptureStderr();
  // Twelve BRKs are more than the eight lines allowed. Zero lines pass as well, and the text is
  // checked only if something was printed.
  for (int i = 0; i < 12; i++) {
    code({0x00, 0x00}, 0x038123);
    runOpcode(c);
  }
  std::string out = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_LE(lines, 8);
  if (lines > 0) {
    // rfind with position 0 can match only at the start of the string, so this tests the prefix of
    // the first line. BRK leaves m, x and e alone, so the widths shown are those from SetUp.
    EXPECT_EQ(out.rfind("[brk] architectural BRK at $03:8123 (m=1 x=1 e=0 sp=$", 0), 0u) << out;
  }
}

// --- interrupts and power states --------------------------------------------------------

// An emulation-mode interrupt and its RTI: the frame (no PB) is pushed and pulled inside
// page 1 wherever S stands, so the handler returns to the interrupted PC with the flags
// it was entered with. S = $0101 and $0100 make the frame wrap from $0100 to $01FF.
TEST_F(Cpu, EmulationInterruptRoundTripIsBalancedWhereverSStands) {
  struct Case { const char *what; u16 s; bool nmi; u16 pch_at, pcl_at, p_at; } cases[] = {
      {"IRQ, S = $01FF", 0x01FF, false, 0x01FF, 0x01FE, 0x01FD},
      {"IRQ, S = $0101", 0x0101, false, 0x0101, 0x0100, 0x01FF},
      {"IRQ, S = $0100", 0x0100, false, 0x0100, 0x01FF, 0x01FE},
      {"NMI, S = $0101", 0x0101, true, 0x0101, 0x0100, 0x01FF},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // Clearing the first two pages removes the frame of the case before, which would otherwise
    // satisfy the byte checks below.
    memset(bus.mem, 0, 0x200);
    c->e = 1;
    widths(1, 1);
    c->S = k.s;
    c->I = 0;
    c->N = 1;
    c->Z = 0;
    c->C = 1;
    c->V = 1;
    c->Dflag = 1;
    code({0xEA, 0xEA}, 0x00C000);
    u16 handler = k.nmi ? 0x90EA : 0x90EE; /* the native vectors, in emulation mode too */
    bus.mem[handler] = 0x40;                /* the handler is a lone RTI */
    (k.nmi ? c->nmi_pending : c->irq_pending) = 1;
    // Taking the interrupt is a whole step of 8 cycles. The handler's first instruction runs only
    // on the next call, so PC still stands on it here.
    EXPECT_EQ(runOpcode(c), 8u);
    EXPECT_EQ(c->PC, handler);
    EXPECT_EQ(c->I, 1);
    EXPECT_EQ(c->Dflag, 0);
    EXPECT_EQ(c->irq_pending | c->nmi_pending, 0);
    EXPECT_EQ(bus.mem[k.pch_at], 0xC0);
    EXPECT_EQ(bus.mem[k.pcl_at], 0x00);
    EXPECT_EQ(bus.mem[k.p_at], 0xF9); /* N V m x D C: bits 4 and 5 from x and m */
    EXPECT_EQ(c->S & 0xFF00, 0x0100) << "S stayed in page 1";
    runOpcode(c); /* RTI */
    EXPECT_EQ(c->S, k.s);
    EXPECT_EQ(c->PB, 0x00);
    EXPECT_EQ(c->PC, 0xC000);
    EXPECT_EQ(c->I, 0);
    EXPECT_EQ(c->N, 1);
    EXPECT_EQ(c->Z, 0);
    EXPECT_EQ(c->C, 1);
    EXPECT_EQ(c->V, 1);
    EXPECT_EQ(c->Dflag, 1);
  }
}

TEST_F(Cpu, NativeNmiRoundTripRestoresTheBank) {
  widths(0, 0);
  // S lies outside page 1 to show that native pushes use the full 16 bits. The four frame bytes go
  // to $1FFF down to $1FFC and leave S at $1FFB.
  c->S = 0x1FFF;
  c->X = 0x1234;
  code({0xEA}, 0x7F4321);
  bus.mem[0x90EA] = 0x40;
  c->nmi_pending = 1;
  EXPECT_EQ(runOpcode(c), 8u);
  EXPECT_EQ(c->S, 0x1FFB);
  EXPECT_EQ(bus.mem[0x1FFF], 0x7F);
  runOpcode(c);
  EXPECT_EQ(c->S, 0x1FFF);
  EXPECT_EQ(c->PB, 0x7F);
  EXPECT_EQ(c->PC, 0x4321);
  EXPECT_EQ(c->m, 0);
  // X keeps its high byte only if neither the entry nor the RTI passes through 8-bit index
  // registers.
  EXPECT_EQ(c->X, 0x1234);
}

TEST_F(Cpu, EmulationCopRoundTripIsBalanced) {
  c->e = 1;
  widths(1, 1);
  c->S = 0x01FF;
  code({0x02, 0x00, 0xEA}, 0x00C000);
  bus.mem[0x90E4] = 0x40;
  runOpcode(c);
  runOpcode(c);
  EXPECT_EQ(c->S, 0x01FF);
  // COP returns past its signature byte, so $C000 + 2. Three bytes are pushed and three pulled,
  // which is what brings S back to $01FF.
  EXPECT_EQ(c->PC, 0xC002);
}

TEST_F(Cpu, WaiWithIrqPendingAndInterruptsMasked) {
  c->I = 1;
  code({0xCB, 0xE8});
  runOpcode(c);
  EXPECT_EQ(c->waiting, 1);
  EXPECT_EQ(runOpcode(c), 1u); /* nothing pending: idle */
  EXPECT_EQ(c->PC, 0x8001);
  c->irq_pending = 1;
  u16 x = c->X;
  EXPECT_EQ(runOpcode(c), 2u); /* wakes and runs INX */
  EXPECT_EQ(c->waiting, 0);
  EXPECT_EQ(c->X, (u16)(x + 1));
  EXPECT_EQ(c->irq_pending, 1);
}

TEST_F(Cpu, NmiWinsOverIrqAndTheIrqStaysPending) {
  c->I = 0;
  code({0xEA});
  c->nmi_pending = 1;
  c->irq_pending = 1;
  EXPECT_EQ(runOpcode(c), 8u);
  EXPECT_EQ(c->PC, 0x90EA);
  EXPECT_EQ(c->nmi_pending, 0);
  EXPECT_EQ(c->irq_pending, 1);
  // The entry set I, so the IRQ waits while the handler runs.
  bus.mem[0x90EA] = 0xEA;
  // Two cycles are the cost of the NOP in the handler. A second interrupt entry would have
  // returned 8.
  EXPECT_EQ(runOpcode(c), 2u);
  EXPECT_EQ(c->irq_pending, 1);
}

TEST_F(Cpu, StoppedIdlesUntilReset) {
  code({0xDB});
  runOpcode(c);
  EXPECT_EQ(c->stopped, 1);
  // An idle step returns 1 cycle but must not count as an instruction. The NMI raised next stays
  // pending, since a stopped processor takes no interrupt and only reset starts it again.
  u64 ins = cpu_total_instructions();
  c->nmi_pending = 1;
  EXPECT_EQ(runOpcode(c), 1u);
  EXPECT_EQ(c->PC, 0x8001);
  EXPECT_EQ(c->nmi_pending, 1);
  EXPECT_EQ(cpu_total_instructions(), ins);
  cpu_reset(c);
  EXPECT_EQ(c->stopped, 0);
  EXPECT_EQ(c->PC, 0x8000);
}

TEST_F(Cpu, TotalsCountInstructionsOnly) {
  // The totals belong to no single processor record and have been growing since earlier tests, so
  // only differences are compared.
  u64 ins = cpu_total_instructions(), cyc = cpu_total_cycles();
  c->I = 0;
  code({0xA9, 0x01, 0xEA});
  runOpcode(c);
  runOpcode(c);
  EXPECT_EQ(cpu_total_instructions() - ins, 2u);
  // The 8-bit LDA # and the NOP take 2 cycles each. The interrupt entry that follows leaves both
  // totals as they are.
  EXPECT_EQ(cpu_total_cycles() - cyc, 4u);
  c->irq_pending = 1;
  runOpcode(c); /* an interrupt entry is not an instruction */
  EXPECT_EQ(cpu_total_instructions() - ins, 2u);
  EXPECT_EQ(cpu_total_cycles() - cyc, 4u);
}

// --- lifecycle and saved forms ----------------------------------------------------------

TEST_F(Cpu, NewAndResetValues) {
  Cpu65816 *n = cpu_new(&bus, bus_read, bus_write);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->brk_report, 1);
  EXPECT_EQ(n->read16, nullptr);
  EXPECT_EQ(n->write16, nullptr);
  EXPECT_EQ(n->S, 0);
  // These fields are made dirty so that the checks below prove reset clears them. brk_report is
  // changed as well, but it is a setting and has to survive reset.
  n->stopped = n->waiting = n->nmi_pending = 1;
  n->brk_report = 0;
  cpu_reset(n);
  EXPECT_EQ(n->PC, 0x8000);
  EXPECT_EQ(n->S, 0x0100);
  // The AND is 1 only if all four flags are 1. In the same way, the OR on the next line is 0 only
  // if all three fields are 0.
  EXPECT_EQ(n->e & n->m & n->x & n->I, 1);
  EXPECT_EQ(n->stopped | n->waiting | n->nmi_pending, 0);
  EXPECT_EQ(n->brk_report, 0);
  free(n);
}

TEST_F(Cpu, SavedFormRoundTrip) {
  c->A = 0x1122;
  c->X = 0x3344;
  c->PC = 0x5566;
  c->PB = 0x77;
  c->DB = 0x88;
  c->C = 1;
  c->e = 0;
  c->irq_pending = 1;
  c->nmi_pending = 1;
  c->waiting = 1;
  c->stopped = 1;
  c->brk_report = 0;
  // The cycles field is not part of the saved form. The freshly loaded record below must still
  // show 0 and not 9.
  c->cycles = 9;
  u8 buf[64] = {0};
  StateStream w = state_stream_mem_writer(buf, sizeof buf, 0);
  cpu_saveload(c, &w);
  ASSERT_EQ(w.error, 0);
  // The buffer is larger than needed, so the position shows the real length. Words are stored low
  // byte first: A = $1122 gives $22, $11.
  EXPECT_EQ(w.pos, 28u);
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(buf[1], 0x11);
  EXPECT_EQ(buf[8], 0x66);
  EXPECT_EQ(buf[12], 0x77);
  EXPECT_EQ(buf[13], 0x88);
  EXPECT_EQ(buf[14], 1);
  EXPECT_EQ(buf[23], 1);
  EXPECT_EQ(buf[27], 0);

  Cpu65816 *n = cpu_new(&bus, bus_read, bus_write);
  ASSERT_NE(n, nullptr);
  StateStream r = state_stream_mem_reader(buf, 28, 0);
  cpu_saveload(n, &r);
  ASSERT_EQ(r.error, 0);
  // The saved form matches the 28 bytes of the record from A onwards, so those fields must stay
  // adjacent and in this order. The bus callbacks lie outside the range and keep what cpu_new gave
  // them.
  EXPECT_EQ(memcmp(&n->A, &c->A, 28), 0);
  EXPECT_EQ(n->cycles, 0);
  EXPECT_EQ(n->read, bus_read);
  free(n);
}

TEST(CpuRegs, ResetKeepsTheReservedByteAndSaveloadCarriesIt) {
  SnesCpuRegs *r = snes_cpu_regs_new();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->reserved, 0);
  // The reserved byte is set along with A and PC to show that reset clears the registers but not
  // this byte. It is the last of the 24 saved bytes, and S is at offset 6 with its low byte first.
  r->reserved = 0x5A;
  r->A = 0x1234;
  r->PC = 0x8000;
  snes_cpu_regs_reset(r);
  EXPECT_EQ(r->reserved, 0x5A);
  EXPECT_EQ(r->A, 0);
  EXPECT_EQ(r->PC, 0);
  EXPECT_EQ(r->S, 0x0100);
  EXPECT_EQ(r->I & r->x & r->m & r->e, 1);
  u8 buf[24];
  StateStream w = state_stream_mem_writer(buf, sizeof buf, 0);
  snes_cpu_regs_saveload(r, &w);
  ASSERT_EQ(w.error, 0);
  EXPECT_EQ(w.pos, 24u);
  EXPECT_EQ(buf[6], 0x00);
  EXPECT_EQ(buf[7], 0x01);
  EXPECT_EQ(buf[23], 0x5A);
  SnesCpuRegs *l = snes_cpu_regs_new();
  ASSERT_NE(l, nullptr);
  StateStream rd = state_stream_mem_reader(buf, sizeof buf, 0);
  snes_cpu_regs_saveload(l, &rd);
  EXPECT_EQ(memcmp(l, r, 24), 0);
  free(l);
  free(r);
}

// --- every opcode with every width and awkward register values --------------------------

// Runs each opcode from many states over noisy memory and checks the record's
// invariants after the step; under the sanitizers it also proves the absence of
// undefined behaviour for any opcode, operand and register value.
TEST_F(Cpu, EveryOpcodeKeepsTheInvariants) {
  u32 seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator of this kind repeat after very few steps, so they are shifted
    // out.
    return seed >> 8;
  };
  // One byte in each 4096-byte block is random and the rest stays zero. Memory is not restored
  // between steps, so later opcodes also meet whatever earlier ones have stored.
  for (u32 i = 0; i < kMem; i += 4096) bus.mem[i + (rnd() & 4095)] = (u8)rnd();
  c->read16 = bus_read16;
  c->write16 = bus_write16;
  static const u16 kVals[] = {0x0000, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFFFF, 0x01FF, 0x1234};
  for (int op = 0; op < 256; op++) {
    for (int mode = 0; mode < 16; mode++) {
      for (u16 v : kVals) {
        SCOPED_TRACE(testing::Message() << "opcode " << op << " mode " << mode << " value " << v);
        // Bits 0 to 3 of mode choose e, m, x and decimal. Emulation requires 8-bit registers, so e
        // also forces m and x: mode 1 starts with all three at 1.
        c->e = mode & 1;
        c->m = (mode >> 1 & 1) | c->e;
        c->x = (mode >> 2 & 1) | c->e;
        c->Dflag = mode >> 3 & 1;
        c->C = v & 1;
        c->A = v;
        // The invariants have to hold before the step as well. An index with a high byte under x =
        // 1 would fail the check below even if the opcode did nothing wrong.
        c->X = c->x ? (v & 0xFF) : v;
        c->Y = c->x ? ((v >> 3) & 0xFF) : (u16)(v ^ 0x5A5A);
        c->D = (u16)(v * 3);
        c->S = c->e ? (u16)(0x0100 | (v & 0xFF)) : v;
        c->DB = (u8)(v >> 4);
        // Without this, the first STP or WAI in the sweep would leave every later step idle and
        // untested.
        c->waiting = c->stopped = 0;
        // Bit 1 is set in the four values that end in $FF and clear in the other four, so each
        // opcode and mode meets both served and declined word accesses.
        bus.accept16 = (v & 2) != 0;
        // For v = 0 this is $00:FFFF, where the opcode is the last byte of the bank and its
        // operands come from the bank's start.
        u32 at = ((u32)(v & 0xFF) << 16) | (u16)(v - 1); /* operands may wrap the bank */
        bus.mem[at] = (u8)op;
        c->PB = (u8)(at >> 16);
        c->PC = (u16)at;
        unsigned cyc = runOpcode(c);
        ASSERT_GE(cyc, 1u);
        ASSERT_LE(cyc, 12u);
        if (c->e) {
          ASSERT_EQ(c->m, 1);
          ASSERT_EQ(c->x, 1);
        }
        if (c->x) {
          ASSERT_EQ(c->X >> 8, 0);
          ASSERT_EQ(c->Y >> 8, 0);
        }
        // The OR of the six flags is at most 1 only if none of them holds more than bit 0.
        ASSERT_LE(c->C | c->Z | c->V | c->N | c->I | c->Dflag, 1);
      }
    }
  }
}

}  // namespace
