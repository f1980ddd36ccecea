// Frame blending: one push of an 800 x 240 frame (the largest the present path blends)
// into a blender that holds the previous frame, per pixel against several pixels at a
// time. Figure: time per push; the CRC-32 of the last picture (the same on both paths)
// proves the work.
#include "host/frameblend.h"
#include "platform/hash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

const int k_w = 800, k_h = 240;

std::vector<u32> make_frame(u32 seed) {
  std::vector<u32> f((size_t)k_w * k_h);
  u32 x = seed;
  for (u32 &v : f) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v = x & 0x00FFFFFF;
  }
  return f;
}

// The CRC-32 of the second of two fixed frames pushed into a fresh blender.
u32 digest(void) {
  FrameBlender *b = frameblend_create();
  std::vector<u32> first = make_frame(1), second = make_frame(2);
  frameblend_push(b, first.data(), k_w, k_h, k_w * 4);
  frameblend_push(b, second.data(), k_w, k_h, k_w * 4);
  frameblend_destroy(b);
  return crc32_compute(second.data(), second.size() * 4);
}

// Each push blends the picture with the stored frame and keeps it: the output of one
// push is the next one's input, and every push does the same work.
void BM_FrameBlendPush(benchmark::State &state) {
  frameblend_set_path((int)state.range(0));
  FrameBlender *b = frameblend_create();
  std::vector<u32> picture = make_frame(1);
  frameblend_push(b, picture.data(), k_w, k_h, k_w * 4); /* the previous frame */
  picture = make_frame(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(frameblend_push(b, picture.data(), k_w, k_h, k_w * 4));
    benchmark::ClobberMemory();
  }
  frameblend_destroy(b);
  char label[32];
  snprintf(label, sizeof label, "%s %08x", state.range(0) ? "wide" : "scalar", digest());
  state.SetLabel(label);
  state.SetItemsProcessed((int64_t)state.iterations() * k_w * k_h);
  frameblend_set_path(FRAMEBLEND_PATH_WIDE);
}
BENCHMARK(BM_FrameBlendPush)->Arg(FRAMEBLEND_PATH_SCALAR)->Arg(FRAMEBLEND_PATH_WIDE)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
