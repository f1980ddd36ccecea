// The renderers against the pictures they drew before their speed work: 1,000 frames of
// random scenes through the per-pixel renderer (every BG mode, hi-res, interlace, mosaic,
// windows, colour math, margins) and 1,000 through the whole-line renderer (modes 0-3),
// each scene's frames folded into one hash and compared with the recorded table in
// ppu_scenes_golden.h. A hash covers every pixel of the frame buffer, so an equal hash is a
// picture equal pixel for pixel.
//
// MORVEK_SCENE_RECORD=FILE writes the table of the renderers as built (the golden header's
// text) and every frame's own hash as comments, for finding the first frame that differs.
#include "ppu_scenes.h"
#include "ppu_scenes_golden.h"

#include <cstdio>
#include <string>
#include <gtest/gtest.h>

namespace {

const int kScenes = 100;
const int kFrames = 10;

u64 fold(const u64 *frames) {
  u64 h = 1469598103934665603ull;
  for (int f = 0; f < kFrames; f++) h = (h ^ frames[f]) * 1099511628211ull;
  return h;
}

// Runs every scene of kind; hashes[i] its folded hash, frames its frames' hashes.
void run_kind(SceneKind kind, u64 *hashes, u64 (*frames)[kFrames]) {
  for (int i = 0; i < kScenes; i++) {
    ASSERT_EQ(scene_run(kind, (u32)i, kFrames, frames[i]), 1) << "scene " << i;
    hashes[i] = fold(frames[i]);
  }
}

TEST(PpuScenes, RenderersDrawTheRecordedPictures) {
  static u64 hashes[2][kScenes];
  static u64 frames[2][kScenes][kFrames];
  run_kind(SCENE_PER_PIXEL, hashes[0], frames[0]);
  run_kind(SCENE_WHOLE_LINE, hashes[1], frames[1]);

  if (const char *path = getenv("MORVEK_SCENE_RECORD")) {
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "static const u64 kSceneGolden[2][%d] = {\n", kScenes);
    for (int k = 0; k < 2; k++) {
      fprintf(f, "    {\n");
      for (int i = 0; i < kScenes; i++) fprintf(f, "        0x%016llxull,\n", (unsigned long long)hashes[k][i]);
      fprintf(f, "    },\n");
    }
    fprintf(f, "};\n");
    for (int k = 0; k < 2; k++)
      for (int i = 0; i < kScenes; i++)
        for (int j = 0; j < kFrames; j++)
          fprintf(f, "// %d %d %d %016llx\n", k, i, j, (unsigned long long)frames[k][i][j]);
    fclose(f);
  }

  const char *name[2] = {"per-pixel", "whole-line"};
  for (int k = 0; k < 2; k++) {
    int bad = 0;
    for (int i = 0; i < kScenes; i++)
      if (hashes[k][i] != kSceneGolden[k][i]) {
        if (bad < 10) ADD_FAILURE() << name[k] << " scene " << i << " differs from the recorded pictures";
        bad++;
      }
    EXPECT_EQ(bad, 0) << name[k] << ": scenes that differ";
  }
}

// The generator itself is deterministic: the same scene twice gives the same frames, and
// different scenes differ (a scene that ignored its seed would make the table worthless).
TEST(PpuScenes, GeneratorIsDeterministic) {
  u64 a[kFrames], b[kFrames], c[kFrames];
  ASSERT_EQ(scene_run(SCENE_PER_PIXEL, 3, kFrames, a), 1);
  ASSERT_EQ(scene_run(SCENE_PER_PIXEL, 3, kFrames, b), 1);
  ASSERT_EQ(scene_run(SCENE_PER_PIXEL, 4, kFrames, c), 1);
  for (int f = 0; f < kFrames; f++) EXPECT_EQ(a[f], b[f]) << "frame " << f;
  EXPECT_NE(fold(a), fold(c));
}

}  // namespace
