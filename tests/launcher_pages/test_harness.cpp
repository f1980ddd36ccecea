// The pages' font, the version rule, and the page harness run as a program: every page of
// every console, its options, its script and probe, and (under Xvfb) its pictures.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher_lib/pages/pages_font.h"
#include "support/test_files.h"

#include "harness_run.h"
#include "pages_fixture.h"
#include "support/test_command.h"

namespace fs = std::filesystem;

// Three kinds of check: the pages' font is loaded into an ImGui atlas in process, the page harness
// is run as a program and judged by its exit status, and git searches the sources for the version
// macro. The harness tests share a fixture whose scratch folder is the working folder of most runs
// and receives stderr.txt. They rely on three statuses: 0 for a finished run, 1 for a script label
// the page lacks, 2 for a bad argument or script.
TEST(PagesFont, EveryExtraCodePointHasAGlyph) {
  ImGuiContext *ctx = ImGui::CreateContext();
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  // Merging adds glyphs to a font already in the atlas, so this call has to come while the atlas
  // is still empty.
  EXPECT_EQ(tolv_pages_font_add(atlas, 13.0f, true), nullptr) << "nothing to merge into";
  ImFont *own = tolv_pages_font_add(atlas, 15.0f, false);
  ASSERT_NE(own, nullptr) << "assets/fonts/DejaVuSans.ttf beside the test binary";
  // ImGui merges into the font added last. The default font is added after "own", so the next call
  // extends base and leaves own as it was.
  ImFont *base = atlas->AddFontDefault();
  ASSERT_NE(tolv_pages_font_add(atlas, 13.0f, true), nullptr);
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the atlas; the glyph lookups below need it built.
  atlas->GetTexDataAsRGBA32(&px, &w, &h);
  const ImWchar points[] = {0x2026, 0x2014, 0x2713, 0x2192, 0x00D7, 0x00B7, 0x00B2};
  for (ImWchar c : points) {
    // The lookup without fallback returns null for a missing glyph, where the ordinary one would
    // hand back a substitute and hide the gap.
    EXPECT_NE(own->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    EXPECT_NE(base->FindGlyphNoFallback(c), nullptr) << "merged: " << std::hex << c;
  }
  EXPECT_NE(own->FindGlyphNoFallback('A'), nullptr);
  int ranges = 0;
  // The ranges are pairs of first and last code point, ended by a zero, hence the step of 2.
  for (const ImWchar *r = tolv_pages_font_extra_ranges(); r[0]; r += 2) ranges++;
  EXPECT_EQ(ranges, 7);
  // The context owns the atlas and its fonts, so own and base are gone after this.
  ImGui::DestroyContext(ctx);
}

class HarnessTest : public ::testing::Test {
protected:
  void SetUp() override { dir = pages_test_dir("launcher_pages"); }
  void TearDown() override { fs::remove_all(dir); }
  // Runs with harness_run's default environment; the picture test calls harness_run itself to
  // choose the x11 driver.
  int harness(const std::string &args) { return harness_run(dir.string(), args); }
  fs::path dir;
};

static const char *const k_consoles[] = {"snes", "psx", "gba", "n64", "nes", "genesis", "gbc"};

// Seven consoles with three pages make 21 runs. EXPECT lets the rest go on after a bad page, and
// each message reads stderr.txt before the next run starts.
TEST_F(HarnessTest, EveryPageOfEveryConsoleDrawsSixtyFramesFromAZeroContext) {
  for (const char *c : k_consoles)
    for (int page = 0; page < 3; page++)
      EXPECT_EQ(harness(std::string("--console ") + c + " --page " + std::to_string(page) + " --frames 60"), 0)
          << c << " page " << page << ": " << test_file_read((dir / "stderr.txt").string());
}

// Every entry of a folder (the harness's own stderr.txt aside): its name with its bytes,
// or "<folder>".
static std::vector<std::pair<std::string, std::string>> folder_files(const fs::path &dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (name == "stderr.txt") continue;
    // A folder has no bytes to compare, so it is entered under a marker; that way a newly made
    // empty folder shows up as well.
    out.emplace_back(name, e.is_directory() ? "<folder>" : test_file_read(e.path().string()));
  }
  // Directory iteration has no fixed order, so two listings of the same folder compare equal only
  // once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// Drawing writes nothing: every page of every console, with the keyboard's grids and a
// virtual gamepad's, leaves the working folder as it was, whether it is empty, holds the
// runtime's own files (config.ini and the generic keybinds.ini beside morvek) and another
// runtime's, or holds files that cannot be read; and so does a script that asks for no
// change. Only a capture the script completes writes (ControllerHarness).
TEST_F(HarnessTest, DrawingLeavesTheFoldersFilesAsTheyWere) {
  // In the "unreadable" case a folder stands where a file is expected. Reading it fails for any
  // user, even one whom permission bits would not stop.
  struct Folder {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files; /* "<folder>": a folder of that name */
  } folders[] = {
      {"empty", {}},
      {"beside morvek",
       {{"config.ini", "[Controls]\nUp = Up\nA = X\n"},
        {"keybinds.ini", "[Player1]\nUp = W\nDown = S\n"},
        {"input.cfg", "# another runtime's\n"},
        {"settings.ini", "[video]\nscale = 2\n"},
        {"runtime_prefs.ini", "volume = 3\n"}}},
      {"unreadable", {{"keybinds.ini", "<folder>"}, {"input.ini", "<folder>"}, {"config.ini", "<folder>"}}},
  };
  test_file_write((dir / "nothing.txt").string(), "# no change asked\nframes 2\nhover Volume\n");
  const char *const runs[] = {
      "--set settings.input_source[0]=1",
      "--set virtual_pad=TestPad --set seat_pad=0",
      "--set settings.input_source[0]=1 --script nothing.txt",
  };
  // Each console has two plain runs on each of three pages and a scripted one on page 1, so 7;
  // with seven consoles and three folders that makes 147 runs.
  for (const Folder &f : folders) {
    fs::path work = dir / "work";
    for (const char *c : k_consoles)
      for (int page = 0; page < 3; page++)
        for (const char *extra : runs) {
          const bool scripted = strstr(extra, "--script") != nullptr;
          if (scripted && page != 1) continue; /* "Volume" stands on page 1 */
          // The folder is rebuilt for each run, so a file one run leaves cannot pass as part of
          // the next run's starting state.
          fs::remove_all(work);
          fs::create_directories(work);
          fs::copy_file(dir / "nothing.txt", work / "nothing.txt");
          for (const auto &file : f.files) {
            if (file.second == "<folder>") fs::create_directory(work / file.first);
            else test_file_write((work / file.first).string(), file.second);
          }
          // Taken after nothing.txt and the case's files are in place, so these do not count as
          // changes.
          const auto before = folder_files(work);
          const std::string args = std::string("--console ") + c + " --page " + std::to_string(page) + " " + extra;
          ASSERT_EQ(harness_run(work.string(), args), 0)
              << f.what << ": " << args << ": " << test_file_read((work / "stderr.txt").string());
          // Names and bytes are compared together, which catches a file added, removed or
          // rewritten.
          EXPECT_EQ(folder_files(work), before) << f.what << ": " << args;
        }
  }
}

TEST_F(HarnessTest, BadArgumentsExitTwo) {
  // Each line has one thing wrong: a missing or unknown option, a value out of range or of the
  // wrong type, an index past the end or on a plain value, or a script that cannot be opened.
  const char *bad[] = {
      "--page 1",
      "--console snes",
      "--console atari --page 0",
      "--console snes --page 3",
      "--console snes --page 0 --frames 0",
      "--console snes --page 0 --size 10x10",
      "--console snes --page 0 --set bogus=1",
      "--console snes --page 0 --set has_msu1=256",
      "--console snes --page 0 --set settings.volume=abc",
      "--console snes --page 0 --set settings.deadzone[8]=1",
      "--console snes --page 0 --set settings.volume[0]=1",
      "--console snes --page 0 --script /nonexistent/script.txt",
      "--console snes --page 0 --unknown x",
      "--console snes --page",
  };
  for (const char *args : bad) EXPECT_EQ(harness(args), 2) << args;
  // The accepted counterpart: index 7 is taken where 8 was refused above, so the array has eight
  // elements. A fraction, a text and a flag go through the same option.
  EXPECT_EQ(harness("--console psx --page 1 --set settings.deadzone[7]=25 --set title_name=Game "
                    "--set settings.mouse_sensitivity=0.2 --set settings.audio_device=Speakers --set has_msu1=1"),
            0);
}

TEST_F(HarnessTest, ScriptFindsLabelsFromTheProbeAndAMissingLabelExitsOne) {
  // The PlayStation's page 1 shows the audio page's "Volume" row, and no "Loudness".
  test_file_write((dir / "hit.txt").string(), "# a comment\nframes 3\nhover Volume\n");
  EXPECT_EQ(harness("--console psx --page 1 --script '" + (dir / "hit.txt").string() + "'"), 0);
  test_file_write((dir / "miss.txt").string(), "# a comment\nframes 3\nhover Loudness\n");
  // The label is missing from the page, not misspelt in the script's grammar, so the status is 1.
  // The page-fit runs skip a page on exactly this status, so it has to stay distinct from 2.
  EXPECT_EQ(harness("--console psx --page 1 --set has_virtual_stylus=1 --script '" + (dir / "miss.txt").string() +
                    "' --probe '" + (dir / "p.tsv").string() + "'"),
            1);
  test_file_write((dir / "ok.txt").string(), "frames 2\nkey Escape\ntype abc\n");
  EXPECT_EQ(harness("--console psx --page 1 --script '" + (dir / "ok.txt").string() + "' --probe '" +
                    (dir / "p.tsv").string() + "'"),
            0);
  EXPECT_TRUE(fs::is_regular_file(dir / "p.tsv"));
  test_file_write((dir / "badkey.txt").string(), "key NoSuchKey\n");
  // An unknown key, like the unknown command below, is a fault of the script itself and exits with
  // 2 whatever the page shows.
  EXPECT_EQ(harness("--console psx --page 1 --script '" + (dir / "badkey.txt").string() + "'"), 2);
  test_file_write((dir / "badcmd.txt").string(), "jump 3\n");
  EXPECT_EQ(harness("--console psx --page 1 --script '" + (dir / "badcmd.txt").string() + "'"), 2);
}

// The pictures: one PNG per page that is not blank. Under xvfb-run only (the ctest entry
// launcher_pages_pictures_under_xvfb sets MORVEK_PAGES_XVFB).
TEST_F(HarnessTest, UnderXvfbEveryPageWritesAPictureOfMoreThanOneColour) {
  if (!getenv("MORVEK_PAGES_XVFB")) GTEST_SKIP() << "run by launcher_pages_pictures_under_xvfb";
  for (const char *c : k_consoles)
    for (int page = 0; page < 3; page++) {
      fs::path png = dir / (std::string(c) + std::to_string(page) + ".png");
      int rc = harness_run(dir.string(),
                           "--console " + std::string(c) + " --page " + std::to_string(page) + " --frames 5 --screenshot '" +
                               png.string() + "'",
                           "SDL_VIDEODRIVER=x11");
      ASSERT_EQ(rc, 0) << c << page << ": " << test_file_read((dir / "stderr.txt").string());
      int colours = picture_colours(png.string());
      // A negative count means the picture could not be read, which is told apart here from a
      // picture of one colour.
      ASSERT_GE(colours, 0) << "identify reads " << png;
      // A blank page has a single colour, and the exit status alone would not reveal it.
      EXPECT_GT(colours, 1) << c << " page " << page;
      picture_keep(png.string());
    }
}

TEST(VersionRule, OnlyTheEquivalentsHeaderNamesTheImGuiVersion) {
  // The source folder is a string literal joined in at compile time. git grep looks at tracked
  // files, so stray build output is not searched, and -l prints each matching file's name once.
  std::string cmd = "git -C '" MORVEK_TEST_SOURCE_DIR "/..' grep -l IMGUI_VERSION -- launcher_lib/ 2>/dev/null";
  FILE *p = test_popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  // git grep exits with 0 on a match, 1 on none and more on an error. Only an error with no output
  // skips the test; plain "no match" goes on and fails below, since the header itself has to be
  // found.
  if (out.empty() && (!WIFEXITED(st) || WEXITSTATUS(st) > 1)) GTEST_SKIP() << "no git checkout";
  // Equality with this one line fails as soon as a second file names the macro. The path is
  // relative to the folder given to -C.
  EXPECT_EQ(out, "launcher_lib/pages/imgui_equiv.h\n");
}
