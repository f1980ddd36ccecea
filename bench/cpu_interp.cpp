// Interpreter speed: a fixed 65816 program (indexed loads and stores, direct-page ALU
// work, compares and branches, a subroutine call, width switches) run over flat memory
// through the byte callbacks. Reports instructions per second; the final register
// digest proves the same work was done in every run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cpu65816.h"

namespace {

enum { kMemSize = 1 << 24 };

u8 flat_read(void *p, u32 a) { return ((u8 *)p)[a & 0xFFFFFF]; }
void flat_write(void *p, u32 a, u8 v) { ((u8 *)p)[a & 0xFFFFFF] = v; }

// $00:8000, native mode, 16-bit registers.
const u8 kProgram[] = {
    0x18,             /* 8000 CLC */
    0xFB,             /* 8001 XCE */
    0xC2, 0x30,       /* 8002 REP #$30 */
    0xA9, 0x00, 0x00, /* 8004 LDA #$0000 */
    0x5B,             /* 8007 TCD */
    0xA2, 0x00, 0x00, /* 8008 LDX #$0000 */
    0xBD, 0x00, 0x90, /* 800B LDA $9000,X */
    0x18,             /* 800E CLC */
    0x65, 0x10,       /* 800F ADC $10 */
    0x85, 0x10,       /* 8011 STA $10 */
    0x9D, 0x00, 0x20, /* 8013 STA $2000,X */
    0xE8,             /* 8016 INX */
    0xE8,             /* 8017 INX */
    0xE0, 0x00, 0x01, /* 8018 CPX #$0100 */
    0xD0, 0xEE,       /* 801B BNE $800B */
    0x20, 0x40, 0x80, /* 801D JSR $8040 */
    0xE2, 0x20,       /* 8020 SEP #$20 */
    0xA5, 0x10,       /* 8022 LDA $10 */
    0x29, 0x0F,       /* 8024 AND #$0F */
    0x0A,             /* 8026 ASL A */
    0xAA,             /* 8027 TAX */
    0xC2, 0x20,       /* 8028 REP #$20 */
    0xE6, 0x12,       /* 802A INC $12 */
    0x4C, 0x08, 0x80, /* 802C JMP $8008 */
};
const u8 kSubroutine[] = {
    0xA0, 0x10, 0x00, /* 8040 LDY #$0010 */
    0xB9, 0x00, 0x20, /* 8043 LDA $2000,Y */
    0x4A,             /* 8046 LSR A */
    0x99, 0x00, 0x30, /* 8047 STA $3000,Y */
    0x88,             /* 804A DEY */
    0x10, 0xF6,       /* 804B BPL $8043 */
    0x60,             /* 804D RTS */
};

void BM_InterpreterMix(benchmark::State &state) {
  u8 *mem = (u8 *)calloc(kMemSize, 1);
  if (!mem) {
    state.SkipWithError("out of memory");
    return;
  }
  memcpy(mem + 0x8000, kProgram, sizeof kProgram);
  memcpy(mem + 0x8040, kSubroutine, sizeof kSubroutine);
  mem[0xFFFC] = 0x00;
  mem[0xFFFD] = 0x80;
  for (int i = 0; i < 0x200; i++) mem[0x9000 + i] = (u8)(i * 37 + 11);
  Cpu65816 *cpu = cpu_new(mem, flat_read, flat_write);
  if (!cpu) {
    free(mem);
    state.SkipWithError("out of memory");
    return;
  }
  cpu_reset(cpu);
  const int kSteps = 100000;
  u64 steps = 0, cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSteps; i++) cycles += runOpcode(cpu);
    steps += kSteps;
  }
  benchmark::DoNotOptimize(cycles);
  state.SetItemsProcessed((int64_t)steps);
  state.counters["insn_per_s"] = benchmark::Counter((double)steps, benchmark::Counter::kIsRate);
  state.counters["cycles_per_insn"] = steps ? (double)cycles / (double)steps : 0.0;
  // Same program, same step count per iteration: the digest depends only on the total.
  u32 digest = (u32)cpu->A * 31u + cpu->X * 7u + cpu->Y + cpu->PC * 131u + mem[0x12] + (mem[0x13] << 8);
  state.counters["digest"] = digest;
  free(cpu);
  free(mem);
}
// A fixed iteration count keeps the workload, and so the digest, the same every run.
BENCHMARK(BM_InterpreterMix)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
