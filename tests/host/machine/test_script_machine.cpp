// The input-script runner over a running machine, stepped as the frame loop steps it
// (the script's step, the frame with its pad word, the permanent pokes): force-pokes
// against a game that writes the same byte every frame, a reset and a state slot load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/snes.h"
#include "host/commands.h"
#include "host/present.h"
#include "host/script.h"
#include "host/title.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"
#include "support/machine_fixture.h"

namespace {

class ScriptMachineTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    script_unload();
    // floor_churn's NMI counts frames in $10.
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_churn"));
    machine_fixture_run_frames(3, 0, false);
  }
  void TearDown() override {
    script_unload();
    g_title = nullptr;
    SaveDirTest::TearDown();
  }
  static void load(const char *text) {
    testing::internal::CaptureStderr();
    script_load_text(text, strlen(text), "machine");
    testing::internal::GetCapturedStderr();
  }
  // One pass of the frame loop; the step's answer.
  static ScriptStep frame(void) {
    const ScriptStep s = script_step(0);
    if (!s.finished) {
      machine_fixture_run_frames(1, s.pad, false);
      host_apply_pokes();
    }
    return s;
  }
};

// The game increments $10 in every frame's NMI; the force-poke puts AB back before and
// after every frame, so each frame starts from AB and ends at AC.
TEST_F(ScriptMachineTest, ForcePokeHoldsItsByteOverTheGamesWrites) {
  load("forcepoke 10 AB\n");
  frame();
  EXPECT_EQ(g_ram[0x10], 0xAB) << "written after the frame that reached it";
  for (int k = 0; k < 10; k++) {
    script_step(0);
    ASSERT_EQ(g_ram[0x10], 0xAB) << "before frame " << k;
    machine_fixture_run_frames(1, 0, false);
    ASSERT_EQ(g_ram[0x10], 0xAC) << "the game wrote over it in frame " << k;
    host_apply_pokes();
    ASSERT_EQ(g_ram[0x10], 0xAB) << "after frame " << k;
  }
}

// A reset restarts the console's frame counter, and the messages follow it.
TEST_F(ScriptMachineTest, MessagesCarryTheConsolesFrameCounterAcrossAReset) {
  load("wait 5\nreset\nquit\n");
  const u32 start = g_frame_counter;
  testing::internal::CaptureStderr();
  while (!frame().finished) ASSERT_LT(g_frame_counter, start + 20);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] console reset\nscript f=2 quit\n"), std::string::npos)
      << "reset at the sixth step, two frames before the quit: " << err;
}

int s_after_load_calls;
void count_after_load(void) { s_after_load_calls++; }

// loadstate 3 after a save to slot 3 brings back the saved work RAM, then the after-load
// steps: the title's hook, the frame blender starting over, the pacer re-anchored. An
// empty slot changes nothing.
TEST_F(ScriptMachineTest, LoadStateRestoresTheSlotAndResetsTheBlender) {
  static TitleDescriptor title;
  title.after_load = count_after_load;
  g_title = &title;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_state_slot(1, 3));
  const u64 saved = machine_fixture_wram_hash();
  machine_fixture_run_frames(10, 0, false);
  ASSERT_NE(machine_fixture_wram_hash(), saved);
  load("loadstate 3\n");
  s_after_load_calls = 0;
  g_blend_frame = 7;
  g_pacer_resync = 0;
  script_step(0);
  EXPECT_EQ(machine_fixture_wram_hash(), saved);
  EXPECT_EQ(s_after_load_calls, 1);
  EXPECT_EQ(g_blend_frame, 0u);
  EXPECT_EQ(g_pacer_resync, 1);

  machine_fixture_run_frames(4, 0, false);
  const u64 now = machine_fixture_wram_hash();
  load("loadstate 7\n");
  script_step(0);
  EXPECT_EQ(machine_fixture_wram_hash(), now) << "slot 7 holds nothing";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*** Loading slot 3: saves/save3.sav"), std::string::npos) << out;
  g_pacer_resync = 0;
}

} // namespace
