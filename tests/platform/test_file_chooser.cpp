// The open-file chooser and the headless rules: a fake zenity/kdialog on PATH logs the
// arguments it was given, one a line, and answers what the test asks; the chosen path
// and the arguments arrive exactly as written (no shell sees them). Without a desktop
// there is no chooser, and a message box goes to standard error.
#include "platform/file_chooser.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fake_desktop.h"
#include "support/test_files.h"
#include "support/test_command.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif

namespace {

void spill(const std::string &path, const std::string &text) { ASSERT_TRUE(test_file_write(path, text)) << path; }

// A folder with a fake chooser program in bin/ on a fake desktop.
class ChooserTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = std::string(MORVEK_TEST_OUT_DIR) + "/chooser_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    ASSERT_EQ(test_system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
    desktop_.enter(dir_ + "/bin");
  }
  void TearDown() override {
    desktop_.leave();
    if (!HasFailure()) (void)!test_system(("rm -rf '" + dir_ + "'").c_str());
  }
  // A fake program: logs its arguments to args.txt, one a line, prints answer and exits
  // with status.
  void fake(const char *prog, const std::string &answer, int status) {
    desktop_.program(prog, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_ +
                               "/args.txt'\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(status));
  }
  std::string dir_;
  FakeDesktop desktop_;
};

const FileChooserFilter k_filters[2] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};

// zenity first, kdialog when zenity is missing; blanks, a semicolon and a command
// substitution in the chosen path: a shell would have split or run them.
TEST_F(ChooserTest, TheProgramGetsAnArgumentVectorAndThePathComesBackAsWritten) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  struct {
    const char *prog;
    std::string args;
  } cases[] = {
      {"zenity", "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
                 "--file-filter=All Files (*.*) | *.*\n"},
      // The title as one --title=value argument, the start folder absolute.
      {"kdialog", "--title=Select SNES ROM\n--getopenfilename\n" + std::string(here) +
                      "\n*.sfc *.smc|SNES ROMs (*.sfc;*.smc)\n*.*|All Files (*.*)\n"},
  };
  std::string chosen = dir_ + "/my rom; $(touch pwned) v1.sfc";
  spill(chosen, "rom");
  for (const auto &c : cases) {
    unlink((dir_ + "/bin/zenity").c_str()); /* kdialog serves only without zenity */
    fake(c.prog, chosen, 0);
    char out[1024];
    ASSERT_EQ(platform_choose_file("Select SNES ROM", k_filters, 2, out, sizeof out), FILE_CHOOSER_CHOSEN) << c.prog;
    EXPECT_EQ(std::string(out), chosen) << c.prog;
    EXPECT_EQ(test_file_read(dir_ + "/args.txt"), c.args) << c.prog;
    struct stat st;
    EXPECT_NE(stat("pwned", &st), 0);
  }
}

TEST_F(ChooserTest, CancelAndUnusableAnswersAreCancels) {
  char out[1024];
  fake("zenity", "", 1); /* the user closed the dialog */
  EXPECT_EQ(platform_choose_file("t", k_filters, 2, out, sizeof out), FILE_CHOOSER_CANCELLED);
  EXPECT_STREQ(out, "");
  fake("zenity", dir_ + "/not-there.sfc", 0);
  EXPECT_EQ(platform_choose_file("t", k_filters, 2, out, sizeof out), FILE_CHOOSER_CANCELLED);
  std::string chosen = dir_ + "/long-enough-name.sfc";
  spill(chosen, "rom");
  fake("zenity", chosen, 0);
  char small[16];
  EXPECT_EQ(platform_choose_file("t", k_filters, 2, small, sizeof small), FILE_CHOOSER_CANCELLED);
  EXPECT_STREQ(small, "");
}

TEST_F(ChooserTest, NoDesktopOrNoProgramMeansNoChooser) {
  std::string chosen = dir_ + "/game.sfc";
  spill(chosen, "rom");
  char out[1024];
  EXPECT_EQ(platform_choose_file("t", k_filters, 2, out, sizeof out), FILE_CHOOSER_NONE); /* nothing on PATH */
  fake("zenity", chosen, 0);
  struct {
    const char *display, *wayland, *driver;
    FileChooserResult want;
  } cases[] = {
      {nullptr, nullptr, nullptr, FILE_CHOOSER_NONE}, {"", "", nullptr, FILE_CHOOSER_NONE},
      {":97", nullptr, "dummy", FILE_CHOOSER_NONE},   {":97", nullptr, "offscreen", FILE_CHOOSER_NONE},
      {nullptr, "wayland-0", nullptr, FILE_CHOOSER_CHOSEN}, {":97", nullptr, "x11", FILE_CHOOSER_CHOSEN},
  };
  for (const auto &c : cases) {
    auto put = [](const char *name, const char *v) { v ? setenv(name, v, 1) : unsetenv(name); };
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.wayland);
    put("SDL_VIDEODRIVER", c.driver);
    EXPECT_EQ(platform_choose_file("t", k_filters, 2, out, sizeof out), c.want)
        << (c.display ? c.display : "-") << " " << (c.driver ? c.driver : "-");
  }
}

// The save and folder kinds, their start and their answers; a program that ran and failed
// is told from a cancel, except by the host's ROM chooser, where it stays a cancel.
TEST_F(ChooserTest, SaveAndFolderKindsAndFailuresToldFromCancels) {
  std::string folder = dir_ + "/saves";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string card = folder + "/new card.mcd";
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  struct {
    const char *prog;
    int kind;
    const char *start;
    std::string answer;
    FileChooserResult want;
    std::string args;
  } cases[] = {
      {"zenity", FILE_CHOOSER_SAVE, nullptr, card, FILE_CHOOSER_CHOSEN,
       "--file-selection\n--title=-T\n--save\n--file-filter=Cards | *.mcd\n"},
      {"zenity", FILE_CHOOSER_FOLDER, "/tmp", folder, FILE_CHOOSER_CHOSEN,
       "--file-selection\n--title=-T\n--directory\n--filename=/tmp/\n"},
      {"zenity", FILE_CHOOSER_FOLDER, "relative/start", card, FILE_CHOOSER_CANCELLED, /* not a folder */
       "--file-selection\n--title=-T\n--directory\n"},
      {"kdialog", FILE_CHOOSER_SAVE, "/tmp", card, FILE_CHOOSER_CHOSEN,
       "--title=-T\n--getsavefilename\n/tmp\n*.mcd|Cards\n"},
      {"kdialog", FILE_CHOOSER_FOLDER, "/tmp", folder, FILE_CHOOSER_CHOSEN,
       "--title=-T\n--getexistingdirectory\n/tmp\n"},
      {"kdialog", FILE_CHOOSER_SAVE, nullptr, folder, FILE_CHOOSER_CANCELLED, /* a folder is no file to save */
       "--title=-T\n--getsavefilename\n" + std::string(here) + "\n*.mcd|Cards\n"},
  };
  const FileChooserFilter cards[1] = {{"Cards", "*.mcd"}};
  for (const auto &c : cases) {
    unlink((dir_ + "/bin/zenity").c_str());
    unlink((dir_ + "/bin/kdialog").c_str());
    fake(c.prog, c.answer, 0);
    FileChooserRequest rq = {c.kind, "-T", cards, 1, c.start};
    char out[1024];
    EXPECT_EQ(platform_choose(&rq, out, sizeof out), c.want) << c.prog << " " << c.kind << " " << c.answer;
    if (c.want == FILE_CHOOSER_CHOSEN) {
      EXPECT_EQ(std::string(out), c.answer);
    }
    EXPECT_EQ(test_file_read(dir_ + "/args.txt"), c.args) << c.prog << " " << c.kind;
  }

  // Exit 1 is a cancel; exit 5, a signal and a program that cannot start are failures.
  unlink((dir_ + "/bin/kdialog").c_str());
  std::string rom = dir_ + "/game.sfc";
  spill(rom, "rom");
  struct {
    std::string body;
    FileChooserResult want, want_rom_chooser;
  } runs[] = {
      {"exit 1", FILE_CHOOSER_CANCELLED, FILE_CHOOSER_CANCELLED},
      {"exit 5", FILE_CHOOSER_FAILED, FILE_CHOOSER_CANCELLED},
      {"kill -9 $$", FILE_CHOOSER_FAILED, FILE_CHOOSER_CANCELLED},
      {"printf '%s\\n' '" + rom + "'", FILE_CHOOSER_CHOSEN, FILE_CHOOSER_CHOSEN},
  };
  for (const auto &r : runs) {
    desktop_.program("zenity", r.body);
    FileChooserRequest rq = {FILE_CHOOSER_OPEN, "t", k_filters, 2, nullptr};
    char out[1024];
    EXPECT_EQ(platform_choose(&rq, out, sizeof out), r.want) << r.body;
    EXPECT_EQ(platform_choose_file("t", k_filters, 2, out, sizeof out), r.want_rom_chooser) << r.body;
  }
  // A program on PATH that cannot be executed (no interpreter).
  spill(dir_ + "/bin/zenity", "#!/nonexistent/interpreter\n");
  chmod((dir_ + "/bin/zenity").c_str(), 0755);
  FileChooserRequest rq = {FILE_CHOOSER_OPEN, "t", k_filters, 2, nullptr};
  char out[1024];
  EXPECT_EQ(platform_choose(&rq, out, sizeof out), FILE_CHOOSER_FAILED);
  EXPECT_EQ(platform_file_chooser_present(), 1);
  unlink((dir_ + "/bin/zenity").c_str());
  EXPECT_EQ(platform_file_chooser_present(), 0);
  EXPECT_EQ(platform_choose(&rq, out, sizeof out), FILE_CHOOSER_NONE);
}

TEST_F(ChooserTest, HeadlessMessageBoxPrintsInsteadOfWaiting) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_WARNING, "Wrong ROM", "Pick another."), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong ROM: Pick another.\n");
  // A desktop whose display cannot be reached: SDL fails, the text still reaches the user.
  unsetenv("SDL_VIDEODRIVER");
  setenv("DISPLAY", ":97", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_ERROR, "Error", "No display."), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: No display.\n"), std::string::npos);
}

TEST(AbsolutePath, FoldsPartsWithoutTouchingTheFiles) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  struct {
    const char *in;
    std::string want; /* "" = refused */
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"//a///b/", "/a/b"},
      {"/..", "/"},
      {"/a/../..", "/"},
      {"missing/x.sfc", here + "/missing/x.sfc"},
      {"./--paused", here + "/--paused"},
      {"", ""},
  };
  for (const auto &c : cases) {
    char out[1024] = "untouched";
    int ok = platform_absolute_path(c.in, out, sizeof out);
    EXPECT_EQ(ok, !c.want.empty()) << c.in;
    if (ok) {
      EXPECT_EQ(std::string(out), c.want) << c.in;
    }
  }
  char small[5];
  EXPECT_EQ(platform_absolute_path("/abcd", small, sizeof small), 0);
  EXPECT_EQ(platform_absolute_path("/abc", small, sizeof small), 1);
  EXPECT_STREQ(small, "/abc");
}

} // namespace
