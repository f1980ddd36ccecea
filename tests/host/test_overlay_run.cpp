// The overlays in the running program: the virtual pad opens the save-state browser and
// the rewind filmstrip by their gestures and closes them again, and each kind's first
// composed picture is dumped as a binary PPM of twice the game's size.
#include "exe_fixture.h"
#include "support/test_command.h"

#include <cstdlib>
#include <string>
#include <vector>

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
  // Read back by a reader of its own, too.
  const std::string check = std::string("'") + MORVEK_PYTHON3 + "' '" + MORVEK_TEST_SOURCE_DIR +
                            "/snapshot/dump_check.py' ppm rewind.ppm 512 448 browser.ppm 512 448";
  EXPECT_EQ(test_system(check.c_str()), 0);
  for (const char *name : {"rewind.ppm", "browser.ppm"}) {
    const std::string ppm = read(name);
    const std::string header = "P6\n512 448\n255\n";
    ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << name;
    EXPECT_EQ(ppm.size(), header.size() + 512u * 448u * 3u) << name;
  }
}

// With the frame-rate meter on, the browser's picture keeps its title bar as the browser
// draws it: the bar's colour, its title and its right-hand label, no strip over them.
TEST_F(ExecutableTest, TheBrowsersTitleStaysReadableWithTheFrameRateMeterOn) {
  ExeRun r = run("MORVEK_OVERLAY_SELFTEST_PAD=200 MORVEK_RUN_FRAMES=400 MORVEK_OSD_FPS=1 "
                 "MORVEK_OVERLAY_DUMP=browser.ppm",
                 "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(has(r.err, "[overlay_dump] wrote browser.ppm (512x448, save-state browser)")) << r.err;
  const std::string ppm = read("browser.ppm");
  const std::string header = "P6\n512 448\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0);
  ASSERT_EQ(ppm.size(), header.size() + 512u * 448u * 3u);
  // The title bar is rows 0-39: its fill 0x171B25, "SAVE STATES" in 0xFFD24D and
  // "SELECT+R MENU" in 0xB8BDC8, and no other colour (the strip's 0x202020 and white).
  int title = 0, label = 0, other = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 512; x++) {
      const size_t i = header.size() + ((size_t)y * 512 + x) * 3;
      const unsigned rgb = (unsigned char)ppm[i] << 16 | (unsigned char)ppm[i + 1] << 8 | (unsigned char)ppm[i + 2];
      if (rgb == 0xFFD24Du) title++;
      else if (rgb == 0xB8BDC8u) label++;
      else if (rgb != 0x171B25u) other++;
    }
  EXPECT_EQ(other, 0) << "pixels of another colour over the title bar";
  EXPECT_GT(title, 100);
  EXPECT_GT(label, 30);
}

namespace {

// Each line in turn, every one after the one before it.
::testing::AssertionResult lines_in_order(const std::string &text, const std::vector<std::string> &lines) {
  size_t at = 0;
  for (const std::string &line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing, or out of order: " << line;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// The state-trace line of a frame without its frame number: the work RAM's CRC and the
// registers after it.
std::string trace_after(const std::string &trace, u32 frame) {
  const std::string key = "\n" + std::to_string(frame) + ",";
  const size_t at = ("\n" + trace).find(key);
  if (at == std::string::npos) return "<no line for frame " + std::to_string(frame) + ">";
  const size_t start = at + key.size() - 1;
  return trace.substr(start, trace.find('\n', start) - start);
}

} // namespace

// MORVEK_OVERLAY_SELFTEST and its variants on the demo: the browser opens by its gesture,
// saves (and loads) the selected slot from the pad, and is closed afterwards.
TEST_F(ExecutableTest, BrowserSelfTestSavesLoadsAndEndsClosed) {
  const std::string open = "[overlay_selftest] opening save-state browser at frame 120\n";
  const std::string closed = "[overlay_selftest] pumped 30 present passes, closed: ok\n";
  struct Case {
    const char *variant;
    std::vector<std::string> lines;
    bool slot_saved;
  } cases[] = {
      {"", {open, closed}, false},
      {"MORVEK_OVERLAY_SELFTEST_SAVEONLY=1", {open, "[overlay_selftest] pad X (save) only\n", closed}, true},
      {"MORVEK_OVERLAY_SELFTEST_SAVELOAD=1",
       {open, "[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
        "[overlay_selftest] after load, menu is closed\n", closed},
       true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(test_system("rm -rf saves"), 0);
    const ExeRun r = run(std::string("MORVEK_OVERLAY_SELFTEST=120 MORVEK_RUN_FRAMES=300 ") + c.variant,
                         "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << c.variant << r.err;
    EXPECT_TRUE(lines_in_order(r.err, c.lines)) << c.variant << "\n" << r.err;
    EXPECT_FALSE(has(r.err, "FAILED")) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 300 frames")) << c.variant << r.err;
    EXPECT_EQ(exists("saves/save0.sav"), c.slot_saved) << c.variant;
    EXPECT_EQ(exists("saves/save0.sav.thumb"), c.slot_saved) << c.variant;
  }
}

// A slot the browser's self-test saved at frame 60 is loaded by MORVEK_OVERLAY_SELFTEST_LOADAT
// in a later run at frame 200: the frame after the load is the frame after the save.
TEST_F(ExecutableTest, LoadAtSelfTestLoadsTheSlotSavedEarlier) {
  ExeRun r = run("MORVEK_OVERLAY_SELFTEST=60 MORVEK_OVERLAY_SELFTEST_SAVEONLY=1 MORVEK_RUN_FRAMES=80 "
                 "MORVEK_STATE_TRACE=saved.txt",
                 "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(exists("saves/save0.sav")) << r.err;
  r = run("MORVEK_OVERLAY_SELFTEST_LOADAT=200 MORVEK_RUN_FRAMES=220 MORVEK_STATE_TRACE=loaded.txt",
          "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(lines_in_order(r.err, {"[overlay_selftest] loading the state saved earlier, at frame 200\n",
                                     "[overlay_selftest] load issued\n"}))
      << r.err;
  const std::string saved = read("saved.txt"), loaded = read("loaded.txt");
  EXPECT_EQ(trace_after(loaded, 201), trace_after(saved, 61));
  EXPECT_EQ(trace_after(loaded, 202), trace_after(saved, 62));
  EXPECT_NE(trace_after(loaded, 200), trace_after(saved, 60)) << "the demo's RAM moves on: the load made the match";
}
