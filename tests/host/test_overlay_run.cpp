// The overlays in the running program: the virtual pad opens the save-state browser and
// the rewind filmstrip by their gestures and closes them again, and each kind's first
// composed picture is dumped as a binary PPM of twice the game's size.
#include "exe_fixture.h"

TEST_F(ExecutableTest, PadGesturesOpenAndCloseBothOverlaysAndTheirPicturesAreDumped) {
  ExeRun r = run("MORVEK_OVERLAY_SELFTEST_PAD=200 MORVEK_RUN_FRAMES=400 MORVEK_REWIND_DUMP=rewind.ppm "
                 "MORVEK_OVERLAY_DUMP=browser.ppm",
                 "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad"))
      << r.err;
  EXPECT_TRUE(has(r.err, "save-state browser CLOSED after ")) << r.err;
  EXPECT_TRUE(has(r.err, "rewind filmstrip CLOSED after ")) << r.err;
  EXPECT_TRUE(has(r.err, "[overlay_dump] wrote rewind.ppm (512x448, rewind filmstrip)")) << r.err;
  EXPECT_TRUE(has(r.err, "[overlay_dump] wrote browser.ppm (512x448, save-state browser)")) << r.err;
  for (const char *name : {"rewind.ppm", "browser.ppm"}) {
    const std::string ppm = read(name);
    const std::string header = "P6\n512 448\n255\n";
    ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << name;
    EXPECT_EQ(ppm.size(), header.size() + 512u * 448u * 3u) << name;
  }
}
