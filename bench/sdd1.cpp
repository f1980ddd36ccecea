// SDD-1 decompression throughput: 64 KiB transfers decoded from a ROM of random bytes (the
// decoder takes any bytes as a code stream; random ones make many short runs, the costly
// case) in each of the four bit-plane layouts, from an all-zero ROM (long runs), and a
// whole DMA-path transfer (decode on the first byte, then one array read a byte).
// Figure: output bytes per second.
#include "coprocessors/sdd1.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<u8> make_rom(bool random, u8 header) {
  std::vector<u8> rom(1u << 20);
  u32 x = 2463534242u;
  for (u8 &b : rom) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = random ? (u8)x : 0;
  }
  rom[0] = header;
  return rom;
}

u8 rom_input(void *ctx, u32 address) {
  const std::vector<u8> *rom = (const std::vector<u8> *)ctx;
  return (*rom)[address & (rom->size() - 1)];
}

void decode_bench(benchmark::State &state, bool random) {
  const std::vector<u8> rom = make_rom(random, (u8)state.range(0));
  std::vector<u8> out(65536);
  for (auto _ : state) {
    Sdd1Decoder d;
    memset(&d, 0, sizeof d);
    d.input = rom_input;
    d.input_ctx = (void *)&rom;
    d.byte_address = 0;
    d.output_length = 0; /* 65,536 */
    sdd1_decomp_init(&d);
    sdd1_decompress(&d, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}

void BM_Sdd1DecodeRandom(benchmark::State &state) { decode_bench(state, true); }
void BM_Sdd1DecodeZero(benchmark::State &state) { decode_bench(state, false); }

void BM_Sdd1DmaTransfer(benchmark::State &state) {
  const std::vector<u8> rom = make_rom(true, 0x00);
  Sdd1 *sd = sdd1_new(rom.data(), (u32)rom.size(), nullptr, 0);
  sdd1_reset(sd);
  u32 sum = 0;
  for (auto _ : state) {
    sdd1_write(sd, 0x4800, 1);
    sdd1_write(sd, 0x4801, 1);
    sdd1_dma_arm(sd, 0, 0xC00000, 0);
    while (sdd1_channel_active(sd, 0)) sum += sdd1_dma_read(sd, 0);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed((int64_t)state.iterations() * 65536);
  sdd1_free(sd);
}

}  // namespace

BENCHMARK(BM_Sdd1DecodeRandom)->Arg(0x00)->Arg(0x40)->Arg(0x80)->Arg(0xC0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sdd1DecodeZero)->Arg(0x00)->Arg(0xC0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sdd1DmaTransfer)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
