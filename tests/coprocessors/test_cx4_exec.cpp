// The Cx4's instruction set against the model in cx4_model.py: each hand-assembled program
// runs from page 0 to its halt, and the registers, flags, stack, data RAM and the cycles
// from the start (the first cache load included) must be what the model ends with.
#include "coprocessors/cx4_internal.h"

#include "cx4_model_cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A Cx4 over 32 KiB of ROM holding the case's words, programs at Cx4 address $008000.
struct ModelRun {
  std::vector<u8> rom = std::vector<u8>(0x8000, 0);
  Cx4 *c = nullptr;
  u64 cycles = 0;

  explicit ModelRun(const Cx4ModelCase &k) {
    for (u32 w = 0; w < k.word_count; w++) {
      rom[2 * k.words[w].index] = (u8)k.words[w].word;
      rom[2 * k.words[w].index + 1] = (u8)(k.words[w].word >> 8);
    }
    c = cx4_new(rom.data(), (u32)rom.size(), nullptr, 0);
    cx4_synthesize_data_rom(c);
    const Cx4ModelSetup &s = k.setup;
    cx4_io_write(c, 0x7F49, 0x00); /* program base $008000 */
    cx4_io_write(c, 0x7F4A, 0x80);
    cx4_io_write(c, 0x7F4B, 0x00);
    cx4_io_write(c, 0x7F50, s.waits);
    cx4_io_write(c, 0x7F51, s.irq_disable);
    c->a = s.a, c->p = (u16)s.p, c->mdr = s.mdr, c->ramdr = s.ramdr, c->mar = s.mar, c->dpr = s.dpr;
    c->romdr = s.romdr;
    c->n = s.flags & 1, c->z = s.flags >> 1 & 1, c->c = s.flags >> 2 & 1, c->v = s.flags >> 3 & 1;
    c->i = s.flags >> 4 & 1;
    memcpy(c->gpr, s.gpr, sizeof c->gpr);
    for (u32 i = 0; i < s.ram_count; i++) c->data_ram[s.ram[i].index] = s.ram[i].value;
    c->slot = s.slot;
    cx4_io_write(c, 0x7F4D, 0); /* page 0, PC 0 */
    cx4_io_write(c, 0x7F4E, 0);
    cx4_io_write(c, 0x7F4F, 0);
    c->owed = 0;
    for (u32 n = 0; !c->halted && n < 100000; n++) cx4_step(c);
    cycles = (u64)-c->owed;
  }
  ~ModelRun() { free(c); }
};

u8 flags_of(const Cx4 *c) { return (u8)(c->n | c->z << 1 | c->c << 2 | c->v << 3 | c->i << 4); }

TEST(Cx4Exec, ProgramsEndAsTheModelDoes) {
  for (const Cx4ModelCase &k : kCx4ModelCases) {
    SCOPED_TRACE(k.name);
    ModelRun r(k);
    const Cx4 *c = r.c;
    const Cx4ModelResult &e = k.result;
    ASSERT_TRUE(c->halted);
    EXPECT_EQ(c->a, e.a);
    EXPECT_EQ(c->p, e.p);
    EXPECT_EQ(c->pb, e.pb);
    EXPECT_EQ(c->pc, e.pc);
    EXPECT_EQ(c->mdr, e.mdr);
    EXPECT_EQ(c->romdr, e.romdr);
    EXPECT_EQ(c->ramdr, e.ramdr);
    EXPECT_EQ(c->mar, e.mar);
    EXPECT_EQ(c->dpr, e.dpr);
    EXPECT_EQ(flags_of(c), e.flags) << "flags bit 0 N, 1 Z, 2 C, 3 V, 4 I";
    EXPECT_EQ(c->mul, e.mul);
    EXPECT_EQ(c->irq_line, e.irq);
    for (u32 g = 0; g < 16; g++) EXPECT_EQ(c->gpr[g], e.gpr[g]) << "R" << g;
    for (u32 s = 0; s < 8; s++) EXPECT_EQ(c->stack[s], e.stack[s]) << "stack entry " << s;
    EXPECT_EQ(r.cycles, e.cycles);
    u8 expect_ram[CX4_DATA_RAM_SIZE] = {};
    for (u32 i = 0; i < e.ram_count; i++) expect_ram[e.ram[i].index] = e.ram[i].value;
    for (u32 i = 0; i < CX4_DATA_RAM_SIZE; i++)
      if (c->data_ram[i] != expect_ram[i]) ADD_FAILURE() << "data RAM $" << std::hex << i;
  }
}

// The flag rules the table's cases were chosen for, stated once more by value so that a
// model and chip that drifted together would still be caught.
TEST(Cx4Exec, NamedEdgeCasesHoldTheirValues) {
  struct Want {
    const char *name;
    u32 a;
    u8 flags;
  } wants[] = {
      {"sub_800000_minus_1", 0x7FFFFF, 0b10100}, /* C = 1, V = 0 (I from the halt) */
      {"ld_imm", 0xA5, 0b10000},
      {"skip_v_clear_no_skip", 0x11, 0b10000},
      {"skip_v_set_skips", 0x00, 0b11000},
      {"shr_24", 0, 0b10010},
      {"asr_24_negative", 0xFFFFFF, 0b10001},
      {"asr_24_positive", 0, 0b10010},
      {"ror_by_24_unchanged", 0x123456, 0b10000},
      {"shl_24", 0, 0b10010},
      {"shr_25_counts_as_zero", 0x123456, 0b10000},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.name);
    const Cx4ModelCase *k = nullptr;
    for (const Cx4ModelCase &x : kCx4ModelCases)
      if (!strcmp(x.name, w.name)) k = &x;
    ASSERT_NE(k, nullptr);
    ModelRun r(*k);
    EXPECT_EQ(r.c->a, w.a);
    EXPECT_EQ(flags_of(r.c), w.flags);
  }
  struct Mul {
    const char *name;
    u64 mul;
  } muls[] = {
      {"mul_signed", 0xFFFFFFFFFFFAull},           /* -2 x 3 */
      {"mul_both_negative", 0x400000000000ull},    /* -2^23 x -2^23 */
      {"mul_imm_unsigned_by_signed_a", 0xFFFFFFFFFF01ull}, /* 255 x -1 */
  };
  for (const Mul &m : muls) {
    SCOPED_TRACE(m.name);
    for (const Cx4ModelCase &x : kCx4ModelCases)
      if (!strcmp(x.name, m.name)) { EXPECT_EQ(ModelRun(x).c->mul, m.mul); }
  }
}

// Nine nested calls: the oldest return address is lost and the ninth return lands on
// page 0, PC 0 (where the program's counter ends it); eight come home.
TEST(Cx4Exec, NinthNestedReturnGoesToPageZeroPcZero) {
  for (const Cx4ModelCase &x : kCx4ModelCases) {
    if (!strcmp(x.name, "nine_nested_calls")) {
      ModelRun r(x);
      EXPECT_EQ(r.c->gpr[0], 1u) << "the ninth return ran word 0 a second time";
      EXPECT_EQ(r.c->pc, 25u);
    }
    if (!strcmp(x.name, "eight_nested_calls_return_home")) {
      ModelRun r(x);
      EXPECT_EQ(r.c->a, 0x77u);
      EXPECT_EQ(r.c->pc, 2u) << "the halt after the first call";
    }
  }
}

// A $2E read gives 0 at once; MDR changes when the access completes: forced by a wait,
// by enough later cycles, or not before the halt.
TEST(Cx4Exec, BusReadCompletesOnlyWhenItsWaitIsUsedUp) {
  struct Want {
    const char *name;
    u32 mdr;
  } wants[] = {{"wait_forces_bus_read", 0x5A}, {"bus_read_without_wait", 0xAA}, {"bus_read_completes_by_itself", 0x5A}};
  for (const Want &w : wants) {
    SCOPED_TRACE(w.name);
    for (const Cx4ModelCase &x : kCx4ModelCases)
      if (!strcmp(x.name, w.name)) {
        ModelRun r(x);
        EXPECT_EQ(r.c->a, 0u);
        EXPECT_EQ(r.c->mdr, w.mdr);
        EXPECT_EQ(r.c->bus_pending, w.mdr == 0xAA);
      }
  }
}

// Random words as programs: whatever they do to the cache, the stack, the bus and DMA,
// nothing reads or writes outside the chip's memories (the sanitizer build checks).
TEST(Cx4Exec, RandomWordsRunWithoutFault) {
  std::vector<u8> rom(0x10000), ram(0x2000);
  for (u32 seed = 1; seed <= 24; seed++) {
    srand(seed);
    for (u8 &b : rom) b = (u8)rand();
    for (u8 &b : ram) b = (u8)rand();
    Cx4 *c = cx4_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    cx4_synthesize_data_rom(c);
    u64 t = 0;
    for (u32 round = 0; round < 40; round++) {
      // The console side pokes registers too: starts, cache requests, DMA, waits, locks.
      for (u32 k = 0; k < 8; k++) cx4_write(c, (u16)(0x7F40 + rand() % 0x40), (u8)rand());
      cx4_write(c, (u16)(0x6000 + rand() % 0x2000), (u8)rand());
      if (c->halted) cx4_write(c, 0x7F4F, (u8)rand());
      t += 2000 + (u64)(rand() % 20000);
      cx4_run(c, t);
      EXPECT_LE(c->owed, 0);
      (void)cx4_read(c, (u16)(0x6000 + rand() % 0x2000));
      (void)cx4_read_vector(c, (u16)(0xFFC0 + rand() % 0x40));
      if (c->locked_up) cx4_reset(c);
    }
    EXPECT_LT(c->slot, 2);
    EXPECT_LE(c->a, 0xFFFFFFu);
    EXPECT_LE(c->pb, 0x7FFFu);
    free(c);
  }
}

}  // namespace
