// The game page through the page harness (its probe, its script and its report) and, for
// the saves block's name fitting, inside a window of a chosen width. Desktop pickers are a
// fake zenity on a fake desktop; without one the built-in browser serves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/game_file.h"
#include "launcher_lib/pages/game_page.h"
#include "harness_run.h"
#include "page_probe.h"
#include "pages_fixture.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace fs = std::filesystem;

namespace {

// Each test writes its inputs into a scratch folder, runs the page harness as a program over
// settings and a small script, then checks what the run left: the probe's drawn items, the
// report's key=value lines and the files on disk. harness() refills items_ and report_, so a
// pointer from find() is good only until the next run. zenity() has to come before the desktop run
// that uses it, and its script stays in bin/ for later runs of the same test. The saves block test
// differs: it draws in process through PagesFixture.
class GamePageTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = pages_test_dir("tolv_game");
    // zenity() writes into bin/ without creating it, while file() makes the parent folders it
    // needs.
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &rel) { return (dir_ / rel).string(); }
  std::string file(const std::string &rel, const std::string &text) {
    fs::create_directories(fs::path(path(rel)).parent_path());
    // EXPECT, because gtest's ASSERT macros work only in functions returning void; after a failed
    // write the path still comes back.
    EXPECT_TRUE(test_file_write(path(rel), text));
    return path(rel);
  }
  // Runs the harness headless over a script; desktop: on the fake desktop (zenity from
  // bin/), else without any desktop. Its exit status; the probe and the report are read.
  int harness(const std::string &args, const std::string &script = "", bool desktop = false) {
    test_file_write(path("script.txt"), script.empty() ? "frames 1\n" : script);
    // On the fake desktop PATH holds bin/ alone, so a picker installed on the machine cannot be
    // found in its place. The fake script inherits this PATH and can use only shell built-ins and
    // absolute paths.
    std::string env = desktop ? "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:97 PATH='" + path("bin") + "'"
                              : "SDL_VIDEODRIVER=dummy";
    // HOME lies inside the scratch folder in both modes, so the built-in browser opens on files
    // the test wrote. The output names are the same for each run: check the returned status before
    // relying on items_ or report_.
    int status = harness_run(dir_.string(),
                             args + " --script '" + path("script.txt") + "' --probe '" + path("probe.tsv") +
                                 "' --report '" + path("report.txt") + "'",
                             env + " HOME='" + path("home") + "'");
    items_ = probe_file_read(path("probe.tsv"));
    report_.clear();
    std::ifstream rep(path("report.txt"));
    for (std::string line; std::getline(rep, line);) {
      // The split is at the first '=', so a value may hold more of them; a line without one is
      // dropped. Reading report_ with a key the report lacks gives an empty string.
      size_t eq = line.find('=');
      if (eq != std::string::npos) report_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return status;
  }
  // The label must match exactly and the first hit in the probe's order wins. An empty kind
  // accepts any item; pass one where a text and a button could share a label.
  const ProbeLine *find(const std::string &label, const std::string &kind = "") const {
    for (const ProbeLine &it : items_)
      if (it.label == label && (kind.empty() || it.kind == kind)) return &it;
    return nullptr;
  }
  std::string stderr_text() { return test_file_read(path("stderr.txt"), ""); }
  void zenity(const std::string &then) {
    std::string p = path("bin/zenity");
    // One argument per line lets a test match a whole option up to its line break, and the
    // redirection truncates args.txt, so it holds the latest call. The shell text in "then" plays
    // the user: "exit 1" cancels, a printed path chooses a file, another exit status is a failure.
    test_file_write(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + path("args.txt") + "'\n" +
                           then + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }
  static std::string crc_of(const std::string &bytes) {
    char hex[16];
    // Eight upper-case digits, padded with zeros and without a prefix, the form --build-crc32 is
    // given in: 0x1A2B becomes "00001A2B".
    snprintf(hex, sizeof hex, "%08X", tolv_crc32(bytes.data(), bytes.size()));
    return hex;
  }
  fs::path dir_;
  std::vector<ProbeLine> items_;
  std::map<std::string, std::string> report_;
};

TEST_F(GamePageTest, TheEdgeCasesOfThePage) {
  // With the selection locked: no file button, no disc combo, the sentence disabled.
  ASSERT_EQ(harness("--console psx --page 0 --disc " + path("a.cue") + " --disc " + path("b.cue") +
                    " --set selection_locked=1 --set rom_selected=1"),
            0)
      << stderr_text();
  const ProbeLine *locked = find("This disc was chosen before the game started. To change it, quit and start again.");
  ASSERT_NE(locked, nullptr);
  // Colours are packed as RGBA with alpha in the low byte, so the shift leaves the RGB part:
  // 0x808080FF becomes 0x808080.
  EXPECT_EQ(locked->colour >> 8, 0x808080u) << "the disabled text colour of the dark style";
  EXPECT_EQ(find("##disc_selection"), nullptr);
  // rfind with position 0 can match only at the start of the label, so this rules out every
  // "Browse For" button whatever follows the words.
  for (const ProbeLine &it : items_) EXPECT_NE(it.label.rfind("Browse For", 0), 0u) << it.label;

  // Two discs with the second current: "Browse For Disc 2", and the picker "Select Disc 2".
  zenity("exit 1");
  // disc_selected counts from 0 and the labels from 1, so the value 1 stands for "Disc 2". The
  // click is a check too: a label the probe lacks makes the harness exit with 1.
  ASSERT_EQ(harness("--console psx --page 0 --disc " + path("a.cue") + " --disc " + path("b.cue") +
                        " --set disc_selected=1",
                    "click Browse For Disc 2\n", true),
            0)
      << stderr_text();
  EXPECT_NE(find("##disc_selection", "combo"), nullptr);
  EXPECT_NE(find("Disc 2", "text"), nullptr) << "the combo's preview";
  // The line break in the pattern pins the end of the title, so "Select Disc 2 / SBI" would not
  // pass.
  EXPECT_NE(test_file_read(path("args.txt")).find("--title=Select Disc 2\n"), std::string::npos);
  // An SBI hook and no disc number: "Select Disc / SBI".
  ASSERT_EQ(harness("--console psx --page 0 --sbi-hook 1", "click Browse For Disc / SBI\n", true), 0)
      << stderr_text();
  EXPECT_NE(test_file_read(path("args.txt")).find("--title=Select Disc / SBI\n"), std::string::npos);
  // No line break here: the filter's name is checked and the file patterns after it are left open.
  EXPECT_NE(test_file_read(path("args.txt")).find("--file-filter=PlayStation disc / SBI"), std::string::npos);

  // A page too short for a 96-pixel cover draws no cover, and no gap after it.
  ASSERT_EQ(harness("--console snes --page 0 --size 1280x380"), 0);
  EXPECT_EQ(find("cartridge"), nullptr);
  const ProbeLine *cross = find("cross");
  ASSERT_NE(cross, nullptr);
  EXPECT_LT(cross->y, 40.0f) << "the verdict starts at the top";
  // The same page with more height is the counterpart: it shows that "cartridge" is the label a
  // drawn cover has, which gives the null result above its meaning.
  ASSERT_EQ(harness("--console snes --page 0 --size 1280x720"), 0);
  EXPECT_NE(find("cartridge"), nullptr);

  // Disc state 3 in the fixed red, whatever the warning colour.
  ASSERT_EQ(harness("--console psx --page 0 --set rom_selected=1 --set disc_state=3"), 0);
  const ProbeLine *failed = find("Disc verification failed");
  ASSERT_NE(failed, nullptr);
  // Compared whole, alpha included. The warning colour of state 2, 0xED6152FF, is a red close to
  // this one, so a looser comparison could confuse the two.
  EXPECT_EQ(failed->colour, 0xF15252FFu);
  ASSERT_EQ(harness("--console psx --page 0 --set rom_selected=1 --set disc_state=2"), 0);
  EXPECT_EQ(find("Disc verified (warnings)")->colour, 0xED6152FFu) << "the harness's color_warn";

  // A cartridge console with no ROM still shows the cross beside the status line.
  ASSERT_EQ(harness("--console snes --page 0"), 0);
  // Looked up again because the runs in between replaced items_, which the old pointer pointed
  // into.
  cross = find("cross");
  const ProbeLine *line = find("No ROM loaded");
  ASSERT_NE(cross, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_FLOAT_EQ(cross->y, line->y);
  EXPECT_GT(line->x, cross->x);
}

TEST_F(GamePageTest, TheDiscChecklistShowsTheProbeAndMarksOnlyForADisc) {
  ASSERT_EQ(harness("--console psx --page 0"), 0);
  EXPECT_NE(find("No disc selected"), nullptr);
  EXPECT_EQ(find("cross"), nullptr) << "no marks without a disc";
  // A mixed disc: the first values pass, while disc_probe_b=0 and disc_probe_c=0 fail the SBI and
  // track rows. The track text has underscores because the argument is unquoted and a space would
  // split it.
  ASSERT_EQ(harness("--console psx --page 0 --set rom_selected=1 --set disc_state=1 --set disc_serial=SLUS-00594 "
                    "--set disc_region=NTSC-U --set disc_identified=1 --set disc_probe_a=1 --set online_mode=1 "
                    "--set disc_probe_b=0 --set disc_probe_c=0 --set disc_tracks=Audio_track_2_missing"),
            0);
  EXPECT_NE(find("Disc verified"), nullptr);
  EXPECT_NE(find("SLUS-00594"), nullptr);
  EXPECT_NE(find("Missing"), nullptr);
  EXPECT_NE(find("Tracks"), nullptr);
  EXPECT_NE(find("Audio_track_2_missing"), nullptr);
  int ticks = 0, crosses = 0;
  // A comparison adds 0 or 1, so one pass counts both marks. Exact counts catch a missing or an
  // extra mark, which find() cannot, as it stops at the first.
  for (const ProbeLine &it : items_) ticks += it.label == "tick", crosses += it.label == "cross";
  EXPECT_EQ(ticks, 4) << "the verdict, serial, region and ISO header";
  EXPECT_EQ(crosses, 2) << "the SBI file and the tracks";
  // Now the two failed rows pass: 12 is shown as the number itself, and disc_probe_c=1 hides the
  // track text although it is set. Serial and region are left unset in this run.
  ASSERT_EQ(harness("--console psx --page 0 --set rom_selected=1 --set disc_probe_b=12 --set disc_probe_c=1 "
                    "--set online_mode=1 --set disc_tracks=fine"),
            0);
  EXPECT_NE(find("12"), nullptr);
  EXPECT_EQ(find("fine"), nullptr) << "a passed track check shows no warning";
  EXPECT_NE(find("N/A"), nullptr);
}

TEST_F(GamePageTest, CopyDetailsAndThePatchOffer) {
  const std::string rom_bytes(1024, 'R');
  std::string rom = file("games/game.sfc", rom_bytes);
  // A wrong dump: the message and "Copy details", whose text lands on the clipboard.
  ASSERT_EQ(harness("--console snes --page 0 --build-crc32 12345678 --select " + rom, "click Copy details\n"), 0)
      << stderr_text();
  // The wanted text is not typed out here: the same selection is repeated in process, with the
  // console, CRC and file of the harness run, and the library writes its own details. The context
  // has to be filled before tolv_select_game_file, and the details read after it.
  TolvContext ctx{};
  ctx.console = &g_tolv_console_snes;
  ctx.no_selection_files = 1;
  ctx.build_crc32 = 0x12345678;
  ctx.has_build_crc32 = 1;
  tolv_select_game_file(&ctx, rom.c_str());
  char details[2048];
  tolv_rom_details(&ctx, details, sizeof details);
  std::string want = details;
  // The report keeps one line per key, so line breaks in the clipboard text appear there as a
  // backslash and an n. One character becomes two, hence the step of 2: in "a", break, "b" the
  // break at 1 is replaced and the search goes on at 3, the "b".
  for (size_t at = 0; (at = want.find('\n', at)) != std::string::npos; at += 2) want.replace(at, 1, "\\n");
  // An empty text would also equal a clipboard entry missing from the report, so it is ruled out
  // first.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(report_["clipboard"], want);

  // A verified dump with an MSU-1 patch: "Patch ROM" writes the copy and the offer goes.
  std::string ips = file("games/msu1.ips", std::string("PATCH") + std::string("\x00\x00\x10\x00\x01Z", 6) + "EOF");
  // The build CRC is taken from the ROM's own bytes, so this time the dump matches. In the run
  // above 12345678 made the same file a wrong dump.
  ASSERT_EQ(harness("--console snes --page 0 --set has_msu1=1 --set msu1_ips_path=" + ips + " --build-crc32 " +
                        crc_of(rom_bytes) + " --select " + rom,
                    "frames 2\nclick Patch ROM\n"),
            0)
      << stderr_text();
  EXPECT_EQ(report_["msu1_patch_offered"], "0");
  std::string patched = test_file_read(path("games/game.msu1.sfc"));
  // The size is asserted before byte 0x10 is read. The record overwrites one byte inside the file,
  // so the copy stays at 1024 bytes.
  ASSERT_EQ(patched.size(), 1024u);
  EXPECT_EQ(patched[0x10], 'Z');
  // The patched copy, not the file passed to --select, is now the chosen ROM.
  EXPECT_EQ(report_["rom_file_name"], "game.msu1.sfc");
  EXPECT_EQ(find("MSU-1 patch available"), nullptr);
}

TEST_F(GamePageTest, ThePasswordEditorAndTheBatterySave) {
  std::string save = file("saves/game.sav", std::string(2048, '\0'));
  // A click looks its label up among the items drawn, so a frame has to pass after "Edit" before
  // "##pwedit" exists. Clicking that field gives it the keyboard focus the typed text needs.
  ASSERT_EQ(harness("--console snes --page 0 --set password_save_path=" + save + " --set password_label=Code",
                    "frames 2\nclick Edit\nframes 1\nclick ##pwedit\ntype 1234-5678-1234\nclick Save\nframes 2\n"),
            0)
      << stderr_text();
  EXPECT_EQ(report_["password_text"], "1234-5678-1234");
  // Only the seven bytes at the start of the save are compared; the encoding of what follows is
  // left open.
  EXPECT_EQ(test_file_read(save).substr(0, 7), "QZRPASS");
  EXPECT_NE(find("Code"), nullptr);
  EXPECT_NE(find("1234-5678-1234"), nullptr);
  EXPECT_NE(find("Edit", "button"), nullptr) << "the editor closed";

  // No save: "no save yet" and "Clear" disabled; a FIFO counts as no save and never stalls.
  mkfifo(path("saves/pipe.srm").c_str(), 0600);
  for (const std::string &p : {path("saves/none.srm"), path("saves/pipe.srm")}) {
    ASSERT_EQ(harness("--console snes --page 0 --set sram_panel=1 --set sram_path=" + p), 0);
    ASSERT_NE(find("Clear", "button"), nullptr);
    EXPECT_EQ(find("Clear", "button")->enabled, 0) << p;
    EXPECT_NE(find("no save yet"), nullptr) << p;
  }

  // Import through the desktop picker backs the old save up to ".bak".
  std::string srm = file("saves/game.srm", "old");
  std::string other = file("saves/other.srm", "new");
  // zenity hands back the choice on standard output, so printing this path stands for the user
  // picking other.srm.
  zenity("printf '%s\\n' '" + other + "'");
  ASSERT_EQ(harness("--console snes --page 0 --set sram_panel=1 --set sram_path=" + srm, "click Import\n", true), 0)
      << stderr_text();
  EXPECT_EQ(test_file_read(srm), "new");
  EXPECT_EQ(test_file_read(srm + ".bak"), "old");
  EXPECT_NE(test_file_read(path("args.txt")).find("--title=Import SRAM save\n"), std::string::npos);
  EXPECT_EQ(find("Clear", "button")->enabled, 1);
  EXPECT_NE(find("game.srm"), nullptr);
  // Clear backs up and removes it.
  ASSERT_EQ(harness("--console snes --page 0 --set sram_panel=1 --set sram_path=" + srm, "click Clear\n"), 0);
  EXPECT_FALSE(fs::exists(srm));
  // There is one backup name: the "old" bytes the import kept there are replaced by the save just
  // cleared.
  EXPECT_EQ(test_file_read(srm + ".bak"), "new");
}

TEST_F(GamePageTest, TheBuiltInBrowserListsEntersAcceptsAndCancels) {
  file("home/a.sfc", "a");
  file("home/b.txt", "b");
  std::string c = file("home/sub/c.sfc", "c");
  ASSERT_EQ(harness("--console snes --page 0", "click Browse For ROM (built-in)\nframes 2\n"), 0) << stderr_text();
  EXPECT_NE(find("No desktop file picker (zenity/kdialog) found."), nullptr);
  EXPECT_NE(find("a.sfc", "button"), nullptr);
  EXPECT_NE(find("sub/", "button"), nullptr);
  // The browser lists by file type, so b.txt is left out although it lies beside a.sfc.
  EXPECT_EQ(find("b.txt"), nullptr);
  EXPECT_NE(find(path("home")), nullptr) << "the folder it lists: HOME";
  EXPECT_EQ(report_["picker_failed"], "0");

  // Folders carry a trailing slash in their label. After "sub/" two frames pass so that its files
  // are in the probe before "c.sfc" is clicked; "Open" then accepts the picked file.
  ASSERT_EQ(harness("--console snes --page 0",
                    "click Browse For ROM (built-in)\nframes 2\nclick sub/\nframes 2\nclick c.sfc\nclick Open\nframes 2\n"),
            0)
      << stderr_text();
  EXPECT_EQ(report_["rom_path"], c);
  EXPECT_EQ(report_["browser_open"], "0");
  EXPECT_NE(find("c.sfc"), nullptr) << "the File row";

  ASSERT_EQ(harness("--console snes --page 0", "click Browse For ROM (built-in)\nframes 2\nclick Cancel\nframes 2\n"),
            0);
  EXPECT_EQ(report_["rom_path"], "");
  EXPECT_EQ(report_["browser_open"], "0");

  // A desktop picker that fails: the flag, the other sentence, and the browser.
  zenity("exit 5");
  // The button has no "(built-in)" here because a zenity is on PATH: the page learns that the
  // picker fails only by running it. Exit status 5 is neither a choice nor a cancel, unlike the 1
  // used earlier.
  ASSERT_EQ(harness("--console snes --page 0", "click Browse For ROM\nframes 2\n", true), 0) << stderr_text();
  EXPECT_EQ(report_["picker_failed"], "1");
  EXPECT_EQ(report_["browser_open"], "1");
  EXPECT_NE(find("The desktop file picker could not run."), nullptr);
}

// The battery save's name fitted into the row, one UTF-8 character at a time.
TEST(SavesBlock, ALongNameEndsInAnEllipsisAndTheButtonsStayOnTheLine) {
  fs::path dir = fs::temp_directory_path() / ("tolv_saves_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The name starts with two-byte characters, so a cut at an arbitrary byte could split one.
  std::string name = "ÄÄÄÄÄÄÄÄÄÄ_a_very_long_battery_save_name_that_cannot_fit.srm";
  std::string p = (dir / name).string();
  test_file_write(p, "s");
  TolvContext ctx{};
  ctx.sram_panel = 1;
  // The context is given p's own buffer, so p has to stay alive and unchanged while frames are
  // drawn.
  ctx.sram_path = p.c_str();
  PagesFixture ui(1000.0f, 400.0f);
  struct {
    float width;
    bool alone;
  } cases[] = {{420.0f, false}, {270.0f, true}}; /* room for the name: 156 and 6 pixels */
  for (const auto &c : cases) {
    ui.frame([&] {
      // A child window without a border has no padding, so the row is exactly c.width wide. The
      // right-edge check below counts on this.
      ImGui::BeginChild("##w", ImVec2(c.width, 200.0f), false);
      tolv_page_saves(&ctx, &ui.layout());
      ImGui::EndChild();
    });
    std::vector<TolvProbeItem> texts = probe_items(TOLV_PROBE_TEXT);
    // Two texts are expected: the row's label first, then the fitted name.
    ASSERT_EQ(texts.size(), 2u);
    std::string value = texts[1].label;
    if (c.alone) {
      // These three bytes are the UTF-8 form of the ellipsis, U+2026. In 6 pixels no character of
      // the name fits beside it.
      EXPECT_EQ(value, "\xE2\x80\xA6") << c.width;
    } else {
      ASSERT_GT(value.size(), 3u);
      EXPECT_EQ(value.substr(value.size() - 3), "\xE2\x80\xA6");
      // What stands before the ellipsis has to be the unchanged start of the name: a value of 43
      // bytes is compared over its first 40.
      EXPECT_EQ(name.compare(0, value.size() - 3, value, 0, value.size() - 3), 0) << value;
    }
    std::vector<TolvProbeItem> import = probe_find("Import", TOLV_PROBE_BUTTON), clear = probe_find("Clear", TOLV_PROBE_BUTTON);
    ASSERT_EQ(import.size(), 1u);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_FLOAT_EQ(import[0].y, clear[0].y);
    EXPECT_FLOAT_EQ(texts[1].y, texts[0].y) << "one line";
    // The label starts at the row's left edge, so its x plus the width is the right edge: 420
    // pixels further on in the first case.
    EXPECT_FLOAT_EQ(clear[0].x + clear[0].w, texts[0].x + c.width) << "Clear ends at the right edge";
  }
  fs::remove_all(dir);
}

} // namespace

namespace {

// Pictures of the game page under Xvfb, with real textures: the SNES page with a verified
// ROM, its MSU-1 offer and its saves block; the PlayStation page with two discs and a
// cover gallery loaded through OpenGL. Run by the ctest entry
// launcher_pages_game_under_xvfb (which sets MORVEK_PAGES_XVFB); MORVEK_PAGES_KEEP names a
// folder that receives the PNGs.
TEST_F(GamePageTest, UnderXvfbThePagesDrawWithRealTextures) {
  if (!getenv("MORVEK_PAGES_XVFB")) GTEST_SKIP() << "run by launcher_pages_game_under_xvfb";
  const std::string rom_bytes(2048, 'S');
  // The spaces and brackets in this name would break up an unquoted shell argument, so the
  // arguments that carry it are in single quotes.
  std::string rom = file("games/Game (USA).sfc", rom_bytes);
  std::string ips = file("games/msu1.ips", std::string("PATCH") + std::string("\x00\x00\x10\x00\x01Z", 6) + "EOF");
  std::string srm = file("games/Game (USA).srm", std::string(8192, '\0'));
  std::string box = path("art/box.png");
  fs::create_directories(path("art"));
  // The folder is named after the serial passed as disc_serial in the second shot; that is how the
  // gallery's pictures belong to the disc.
  fs::create_directories(path("covers/SLUS-01234"));
  auto convert = [](const std::string &args) { return test_system(("convert " + args).c_str()); };
  ASSERT_EQ(convert("-size 240x168 gradient:navy-orange '" + box + "'"), 0);
  // The fixed seed keeps the fractal the same from run to run.
  ASSERT_EQ(convert("-size 200x200 plasma:fractal -seed 7 '" + path("covers/SLUS-01234/Front.png") + "'"), 0);
  ASSERT_EQ(convert("-size 200x200 gradient:green-yellow '" + path("covers/SLUS-01234/back.jpg") + "'"), 0);
  std::string cue1 = file("discs/Game (Disc 1).cue", "FILE x BINARY\n"), cue2 = file("discs/Game (Disc 2).cue", "x");

  struct Shot {
    const char *name;
    std::string args;
  } shots[] = {
      {"game_snes.png", "--console snes --page 0 --set has_msu1=1 --set msu1_ips_path=" + ips + " --build-crc32 " +
                            crc_of(rom_bytes) + " --set region=USA --set sram_panel=1 --set 'sram_path=" + srm +
                            "' --set 'password_save_path=" + srm + "' --box-art " + box + " --select '" + rom + "'"},
      {"game_psx.png", "--console psx --page 0 --disc '" + cue1 + "' --disc '" + cue2 + "' --set 'rom_path=" + cue2 +
                           "' --set 'rom_file_name=Game (Disc 2).cue' --set rom_selected=1 --set disc_selected=1 --set disc_state=1 --set disc_serial=SLUS-01234 --set disc_region=NTSC-U "
                           "--set disc_identified=1 --set disc_probe_a=2 --cover-dir " + path("covers")},
  };
  for (const Shot &s : shots) {
    std::string png = path(s.name);
    // harness_run is called directly because these runs need the x11 driver and a screenshot.
    // items_ and report_ are not filled here, so the report is read as plain text below.
    ASSERT_EQ(harness_run(dir_.string(),
                          s.args + " --size 1280x800 --frames 6 --screenshot '" + png + "' --probe '" +
                              path("probe.tsv") + "' --report '" + path("report.txt") + "'",
                          "SDL_VIDEODRIVER=x11"),
              0)
        << s.name << ": " << stderr_text();
    int colours = picture_colours(png);
    ASSERT_GE(colours, 0) << "identify reads " << png;
    EXPECT_GT(colours, 50) << s.name << ": a picture of many colours";
    std::string report = test_file_read(path("report.txt"));
    if (std::string(s.name) == "game_psx.png") {
      // The line break keeps a count such as 20 from matching; both the PNG and the JPEG have to
      // load.
      EXPECT_NE(report.find("cover_textures=2\n"), std::string::npos) << report;
    } else {
      EXPECT_NE(report.find("msu1_patch_offered=1\n"), std::string::npos) << report;
    }
    // A failed EXPECT above does not stop the test, so a wrong picture is kept too; a failed
    // ASSERT leaves before this line.
    picture_keep(png);
  }
}

} // namespace
