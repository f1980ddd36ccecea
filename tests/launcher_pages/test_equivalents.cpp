// The ImGui equivalents outside drawing: the folder opener and the key names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher_lib/pages/imgui_equiv.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"

#include "pages_fixture.h"

namespace fs = std::filesystem;

TEST(OpenFolder, XdgOpenGetsThePathAsItsOneArgumentOnlyOnADesktop) {
  const fs::path dir = pages_test_dir("pages_open");
  FakeDesktop desk;
  desk.enter((dir / "bin").string());
  std::string log = (dir / "args.txt").string();
  desk.program("xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\necho end >> '" + log + "'\n");
  const std::string folder = "/tmp/a b; $(touch " + (dir / "x").string() + ") *";
  ASSERT_EQ(tolv_open_folder(folder.c_str()), 1);
  // The opener does not wait for the program: wait here for its line (up to a minute, for
  // a loaded machine).
  for (int i = 0; i < 12000 && test_file_read(log).find("end\n") == std::string::npos; i++) usleep(5000);
  EXPECT_EQ(test_file_read(log), folder + "\nend\n");
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(tolv_open_folder(""), 0);
  EXPECT_EQ(tolv_open_folder(nullptr), 0);
  {
    TestEnv no_display("DISPLAY", nullptr), no_wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(tolv_open_folder("/tmp"), 0) << "no desktop, no program";
  }
  desk.leave();
  fs::remove_all(dir);
}

TEST(KeyNames, TheScriptsKeys) {
  EXPECT_EQ(tolv_imgui_key_by_name("Escape"), ImGuiKey_Escape);
  EXPECT_EQ(tolv_imgui_key_by_name("Backspace"), ImGuiKey_Backspace);
  EXPECT_EQ(tolv_imgui_key_by_name("escape"), -1);
  EXPECT_EQ(tolv_imgui_key_by_name(nullptr), -1);
}

TEST(KeyPressed, EscapeHeldRepeats) {
  PagesFixture f;
  int presses = 0;
  auto draw = [&] { presses += tolv_key_pressed(ImGuiKey_Escape) ? 1 : 0; };
  f.frame(draw);
  EXPECT_EQ(presses, 0);
  tolv_imgui_key(ImGuiKey_Escape, true);
  f.frame(draw);
  EXPECT_EQ(presses, 1);
  f.frames(60, draw); /* a second held: ImGui's repeat delay and rate */
  EXPECT_GT(presses, 5);
  tolv_imgui_key(ImGuiKey_Escape, false);
  int held = presses;
  f.frames(5, draw);
  EXPECT_EQ(presses, held);
}
