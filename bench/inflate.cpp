// DEFLATE decoder throughput: one 64 MiB entry of text-like bytes (deflated once at level 6
// by zlib, which the benchmark uses only to make its input) decoded with the expected-size
// discipline. Figure: output bytes per second; the CRC-32 of the last output proves the work.
#include "mods/mod_inflate.h"
#include "platform/hash.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const size_t k_entry_bytes = 64u << 20;

// Words from a fixed generator with an occasional run of raw noise: compresses about 5:1,
// with literals, short and long matches and distances across the whole window.
std::vector<u8> make_entry() {
  static const char *const words[] = {"sprite ", "palette ", "level ", "music ", "patch ", "region ", "the ",
                                      "cartridge ", "block\n", "mod ", "table ", "window ", "of ", "entry "};
  std::vector<u8> out;
  out.reserve(k_entry_bytes);
  u32 x = 2463534242u;
  while (out.size() < k_entry_bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if ((x & 63) == 0) {
      for (int i = 0; i < 24 && out.size() < k_entry_bytes; i++)
        out.push_back((u8)(x >> (i % 4 * 8)) ^ (u8)i);
      continue;
    }
    for (const char *w = words[x % 14]; *w && out.size() < k_entry_bytes; w++)
      out.push_back((u8)*w);
  }
  return out;
}

std::vector<u8> deflate_raw(const std::vector<u8> &data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<u8> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<u8 *>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void BM_Inflate64MiB(benchmark::State &state) {
  const std::vector<u8> entry = make_entry();
  const std::vector<u8> stream = deflate_raw(entry);
  const u32 want = crc32_compute(entry.data(), entry.size());
  std::vector<u8> out;
  for (auto _ : state) {
    if (!mod_inflate(stream.data(), stream.size(), entry.size(), out)) {
      state.SkipWithError("decode failed");
      return;
    }
  }
  if (crc32_compute(out.data(), out.size()) != want)
    state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)entry.size());
}
BENCHMARK(BM_Inflate64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
