// File picking services over a fake desktop: the extension check, the requests through a
// fake zenity that logs its arguments one a line, the fall back to the built-in browser,
// the browser's own listing and actions, and the start location.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/file_dialogs.h"
#include "launcher_lib/pages/panels.h"
#include "pages_fixture.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

// Each case goes through the bare pattern check and then through the full check, which adds the
// warning and empties a refused path. Both have to agree.
TEST(PickerFilter, ExtensionsMatchWholeAndWithoutCase) {
  TestEnv headless("SDL_VIDEODRIVER", "dummy"); /* the warning box goes to standard error */
  struct {
    std::vector<const char *> patterns;
    const char *path;
    bool accepted;
  } cases[] = {
      {{"*.gbc"}, "x.GBC", true},
      {{"*.gb"}, "x.gbc", false},
      {{"*.gbc"}, "x.gb", false},
      {{"*.*"}, "noext", true},
      {{"*"}, "noext", true},
      {{"*.bin"}, "noext", false},
      {{"*.bin"}, "dir.v1/name", false}, /* the folder's dot is no extension */
      {{"*.v1/name"}, "dir.v1/name", false},
      {{"*.bin"}, "C:\\games.x\\bios.BIN", true},
      {{"", nullptr, "bin", "*.", "*.bin"}, "a.bin", true}, /* empty, null and odd patterns are skipped */
      {{"bin", "*."}, "a.bin", false},
      {{"*.cue", "*.bin"}, "disc.cue", true},
      {{}, "anything", true},
  };
  for (const auto &c : cases) {
    // An empty vector may hand over a null pointer with a count of 0; having no patterns accepts
    // any path.
    EXPECT_EQ(tolv_picker_patterns_accept(c.patterns.data(), (int)c.patterns.size(), c.path), c.accepted)
        << c.path << " with " << (c.patterns.empty() || !c.patterns[0] ? "-" : c.patterns[0]);
    // The check clears a refused path in place, so it needs a writable copy.
    char buf[128];
    snprintf(buf, sizeof buf, "%s", c.path);
    testing::internal::CaptureStderr();
    int r = tolv_picker_filter_check("t", c.patterns.data(), (int)c.patterns.size(), buf);
    std::string said = testing::internal::GetCapturedStderr();
    // The result is the reverse of the pattern check: 0 means accepted and 1 refused.
    EXPECT_EQ(r, c.accepted ? 0 : 1) << c.path;
    EXPECT_EQ(std::string(buf), c.accepted ? std::string(c.path) : std::string()) << c.path;
    // Comparing the two truth values demands the warning on a refusal and its absence otherwise.
    EXPECT_EQ(said.find("That file type is not allowed for this picker.") != std::string::npos, !c.accepted);
  }
  char empty[4] = "";
  const char *bin[] = {"*.bin"};
  testing::internal::CaptureStderr();
  // An empty path has no extension, so *.bin refuses it, and a null title is replaced by "Select
  // file" in the warning.
  EXPECT_EQ(tolv_picker_filter_check(nullptr, bin, 1, empty), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Select file: ", 0), 0u);
}

// A fake desktop whose zenity logs each argument on its own line into args.txt and then
// does what the test wrote into answer.sh (print a path, exit 1 or exit 5).
class DialogTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = pages_test_dir("tolv_dialogs");
    fs::create_directories(dir_ / "work");
    old_cwd_ = fs::current_path();
    // The working folder is a known empty one: it is the last start location a dialog falls back
    // to, and a file made by a stray shell command would turn up there.
    fs::current_path(dir_ / "work");
    desktop_.enter((dir_ / "bin").string());
    // The failure flag and the browser are globals shared by all requests, so each test has to
    // start from cleared ones.
    g_tolv_picker_failed = 0;
    g_tolv_file_browser = TolvFileBrowser();
  }
  void TearDown() override {
    desktop_.leave();
    // The process has to step out of the test folder before that folder is removed.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    // This also drops a callback left in the browser, which may refer to a local variable of a
    // finished test.
    g_tolv_file_browser = TolvFileBrowser();
    g_tolv_picker_failed = 0;
  }
  // The text in `then` becomes the end of the script itself, so it decides both the printed answer
  // and the exit code. The log is overwritten on each run, so args.txt describes the latest run
  // alone.
  void zenity(const std::string &then) {
    desktop_.program("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (dir_ / "args.txt").string() +
                                   "'\n" + then);
  }
  std::vector<std::string> args() {
    std::vector<std::string> out;
    std::string text = test_file_read((dir_ / "args.txt").string(), "");
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      // The text "a\nb\n" gives two entries, as the final newline adds no empty one. A last line
      // without a newline is still taken, because substr cuts the length at the end of the text.
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  std::string file(const std::string &rel, const std::string &text = "x") {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    // An ASSERT cannot be used here, since it returns without a value and this helper returns the
    // path.
    EXPECT_TRUE(test_file_write(p.string(), text));
    return p.string();
  }
  // Runs a request; what its callback got (nullopt: not called, "<null>": a null path).
  std::optional<std::string> run(TolvDialogRequest rq) {
    std::optional<std::string> got;
    // The callback refers to a local of this function. When the request goes to the browser
    // instead, the browser keeps the callback after `run` has returned, so a test must replace it
    // before accepting or cancelling there.
    rq.callback = [&got](const char *p) { got = p ? std::string(p) : std::string("<null>"); };
    testing::internal::CaptureStderr();
    tolv_dialog_run(&ctx_, std::move(rq));
    said_ = testing::internal::GetCapturedStderr();
    return got;
  }
  // Whether a warning box showed the text: on standard error when SDL could not show it,
  // or through the desktop's zenity, which SDL runs for its box when no X server answers.
  bool warned(const std::string &text) {
    // args.txt keeps the last run's arguments until the next run, so text from an earlier warning
    // would match too. A test that looks for the same words twice has to delete the file in
    // between.
    return said_.find(text) != std::string::npos ||
           test_file_read((dir_ / "args.txt").string(), "").find(text) != std::string::npos;
  }
  static TolvDialogRequest open_request(const std::string &title, std::vector<std::string> filters) {
    TolvDialogRequest rq;
    rq.kind = TOLV_DIALOG_OPEN;
    rq.title = title;
    rq.filters = std::move(filters);
    rq.option = 0;
    return rq;
  }
  fs::path dir_, old_cwd_;
  FakeDesktop desktop_;
  TolvContext ctx_{};
  std::string said_;
};

TEST_F(DialogTest, TheTitleArrivesAsOneArgumentAndTheAnswerReachesTheCallback) {
  std::string rom = file("games/my game.sfc");
  zenity("printf '%s\\n' '" + rom + "'");
  // Quotes, a command substitution and a star would each be changed by a shell, so the title
  // arriving letter for letter shows that none read it.
  const std::string title = "Select \"ROM\"; $(touch x) *";
  TolvDialogRequest rq = open_request(title, {"*.sfc", "*.smc"});
  // The leading dashes must stay inside the filter argument and not become an option of their own.
  rq.filter_description = "--SNES ROM";
  EXPECT_EQ(run(std::move(rq)), rom);
  std::vector<std::string> a = args();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], "--file-selection");
  EXPECT_EQ(a[1], "--title=" + title);
  EXPECT_EQ(a[2], "--file-filter=--SNES ROM | *.sfc *.smc");
  // Had the title's command run, it would have left a file x in the working folder.
  EXPECT_FALSE(fs::exists(dir_ / "work" / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "x"));
  EXPECT_EQ(g_tolv_picker_failed, 0);

  // A refused type: the warning and a null callback.
  zenity("printf '%s\\n' '" + file("games/notes.txt") + "'");
  // The picker itself succeeded here; the extension check afterwards turned its answer into null.
  EXPECT_EQ(run(open_request("t", {"*.sfc"})), "<null>");
  EXPECT_TRUE(warned("That file type is not allowed"));
  // A save dialog takes any typed name, whatever the patterns.
  zenity("printf '%s\\n' '" + (dir_ / "cards" / "new.txt").string() + "'");
  fs::create_directories(dir_ / "cards");
  TolvDialogRequest save = open_request("", {"*.mcd"});
  save.kind = TOLV_DIALOG_SAVE;
  EXPECT_EQ(run(std::move(save)), (dir_ / "cards" / "new.txt").string());
  // An empty title is replaced by one that suits the kind of dialog.
  EXPECT_EQ(args()[1], "--title=Save file");
  EXPECT_EQ(args()[2], "--save");
}

// Exit code 1 is the user's cancel and ends the request with a null path. Exit code 5 is a
// failure, which sets the flag and hands the whole request to the browser with its callback still
// waiting.
TEST_F(DialogTest, ACancelGivesNullAndAFailedRunOpensTheBrowser) {
  zenity("exit 1");
  EXPECT_EQ(run(open_request("t", {"*.sfc"})), "<null>");
  EXPECT_EQ(g_tolv_picker_failed, 0);
  EXPECT_EQ(g_tolv_file_browser.open, 0);

  zenity("exit 5");
  TolvDialogRequest rq = open_request("Select Disc 2", {"*.cue", "*.sbi"});
  rq.filter_description = "Disc image";
  EXPECT_EQ(run(std::move(rq)), std::nullopt); /* the browser calls back later */
  EXPECT_EQ(g_tolv_picker_failed, 1);
  const TolvFileBrowser &b = g_tolv_file_browser;
  EXPECT_EQ(b.open, 1);
  EXPECT_EQ(b.kind, TOLV_DIALOG_OPEN);
  EXPECT_STREQ(b.title, "Select Disc 2");
  EXPECT_EQ(b.filters, (std::vector<std::string>{"*.cue", "*.sbi"}));
  EXPECT_EQ(b.filter_description, "Disc image");
  EXPECT_EQ(b.refresh, 1);
  EXPECT_TRUE(b.callback) << "the request's callback, for the browser to call";

  // A kind outside 0..2 counts as a failure too.
  TolvDialogRequest odd = open_request("t", {});
  odd.kind = 7;
  // The run with exit code 5 left the flag at 1, so it is cleared to show that the odd kind sets
  // it again.
  g_tolv_picker_failed = 0;
  EXPECT_EQ(run(std::move(odd)), std::nullopt);
  EXPECT_EQ(g_tolv_picker_failed, 1);
}

TEST_F(DialogTest, WithoutAToolOrADisplayTheRequestGoesStraightToTheBrowser) {
  // No zenity or kdialog on PATH.
  EXPECT_EQ(run(open_request("t", {"*.sfc"})), std::nullopt);
  EXPECT_EQ(g_tolv_file_browser.open, 1);
  EXPECT_EQ(g_tolv_picker_failed, 0) << "nothing failed: there is no desktop picker";
  // A zenity, but no display.
  zenity("printf 'x\\n'");
  // The first request left the browser open, so only a fresh one shows that the second request
  // opened it too.
  g_tolv_file_browser = TolvFileBrowser();
  TestEnv no_display("DISPLAY", nullptr);
  EXPECT_EQ(run(open_request("t", {"*.sfc"})), std::nullopt);
  EXPECT_EQ(g_tolv_file_browser.open, 1);
  EXPECT_EQ(g_tolv_picker_failed, 0);
  // The script writes its log before anything else, so a missing log means it never started.
  EXPECT_FALSE(fs::exists(dir_ / "args.txt")) << "zenity must not run";
}

TEST_F(DialogTest, APathLongerThanTheResultBufferIsRefusedNotCut) {
  std::string deep = "games";
  // The length comes from nested folders because a single name is usually limited to 255 bytes:
  // "games", three parts of 201 and "/game.sfc" make 5 + 603 + 9 = 617 characters even before the
  // test folder's own path.
  for (int i = 0; i < 3; i++) deep += "/" + std::string(200, (char)('a' + i));
  std::string rom = file(deep + "/game.sfc");
  ASSERT_GT(rom.size(), 511u);
  zenity("printf '%s\\n' '" + rom + "'");
  // The file exists and its type is allowed, so its length is the only reason to refuse it. A cut
  // path could name some other file.
  EXPECT_EQ(run(open_request("t", {"*.sfc"})), "<null>");
  EXPECT_TRUE(warned("That path is too long for this picker."));
  EXPECT_STREQ(g_tolv_dialog_path, "");
  // In the browser too: a folder and name that together pass 511 characters.
  tolv_dialog_fallback(&ctx_, open_request("t", {"*.sfc"}));
  // The long folder is written straight into the browser's state, which saves entering it level by
  // level.
  snprintf(g_tolv_file_browser.folder, sizeof g_tolv_file_browser.folder, "%s",
           fs::path(rom).parent_path().c_str());
  std::optional<std::string> got;
  // The fallback request carried no callback, and this one refers to a local that is still alive
  // when the accept calls it.
  g_tolv_file_browser.callback = [&got](const char *p) { got = p ? p : "<null>"; };
  tolv_file_browser_pick("game.sfc");
  // The first warning may have gone through zenity and left the same words in the log, which would
  // satisfy the next check by itself.
  fs::remove(dir_ / "args.txt");
  testing::internal::CaptureStderr();
  tolv_file_browser_accept();
  said_ = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(warned("too long"));
  // A refused accept still finishes the request: the callback gets null and the browser closes.
  EXPECT_EQ(got, "<null>");
  EXPECT_EQ(g_tolv_file_browser.open, 0);
}

TEST_F(DialogTest, TheBrowserListsFiltersEntersAndAccepts) {
  file("lib/a.sfc");
  file("lib/b.txt");
  file("lib/sub/c.sfc");
  // The link's name matches *.sfc, so only its missing target keeps it out of the listing.
  fs::create_symlink(dir_ / "nowhere", dir_ / "lib" / "dangling.sfc");
  TolvDialogRequest rq = open_request("Pick", {"*.sfc"});
  rq.default_path = (dir_ / "lib").string();
  std::optional<std::string> got;
  rq.callback = [&got](const char *p) { got = p ? p : "<null>"; };
  tolv_dialog_fallback(&ctx_, std::move(rq));
  TolvFileBrowser &b = g_tolv_file_browser;
  EXPECT_EQ(std::string(b.folder), (dir_ / "lib").string());
  EXPECT_STREQ(b.file_name, "");
  tolv_file_browser_list();
  std::vector<std::string> names;
  for (const TolvBrowserEntry &e : b.entries) names.push_back(e.name + (e.folder ? "/" : ""));
  // The folder stands before the file although "a.sfc" sorts before "sub", and b.txt is dropped by
  // the pattern. Folders are not held to the patterns.
  EXPECT_EQ(names, (std::vector<std::string>{"sub/", "a.sfc"}));
  tolv_file_browser_enter("sub");
  // Entering changes the folder and asks for a refresh, but the entries are read by a separate
  // call. It has to come before the next enter, which checks names against the listing.
  EXPECT_EQ(b.refresh, 1);
  tolv_file_browser_list();
  ASSERT_EQ(b.entries.size(), 1u);
  tolv_file_browser_enter("../lib"); /* only names of the listing */
  // The path would have led back to lib; as it is no listed name, the folder stays as it was.
  EXPECT_EQ(std::string(b.folder), (dir_ / "lib" / "sub").string());
  tolv_file_browser_pick("c.sfc");
  tolv_file_browser_accept();
  EXPECT_EQ(got, (dir_ / "lib" / "sub" / "c.sfc").string());
  EXPECT_EQ(b.open, 0);

  // Folders only for a folder request; its accept gives the folder.
  TolvDialogRequest fq;
  fq.kind = TOLV_DIALOG_FOLDER;
  fq.option = 0;
  fq.default_path = (dir_ / "lib" / "a.sfc").string();
  // Clearing the earlier answer keeps it from passing for this request's.
  got.reset();
  fq.callback = [&got](const char *p) { got = p ? p : "<null>"; };
  tolv_dialog_fallback(&ctx_, std::move(fq));
  EXPECT_STREQ(b.file_name, "") << "a folder request leaves the file name empty";
  // The default path names a file, so the browser starts in the folder that holds it.
  EXPECT_EQ(std::string(b.folder), (dir_ / "lib").string());
  tolv_file_browser_list();
  // Of sub, a.sfc and b.txt only sub is left in a folder request.
  ASSERT_EQ(b.entries.size(), 1u);
  EXPECT_TRUE(b.entries[0].folder);
  // The parent is accepted although the listing has no ".." entry, as the count of 1 above shows.
  tolv_file_browser_enter("..");
  EXPECT_EQ(std::string(b.folder), dir_.string());
  // No file was picked: a folder request answers with the folder it stands in.
  tolv_file_browser_accept();
  EXPECT_EQ(got, dir_.string());

  // Cancel calls back with null.
  TolvDialogRequest cq = open_request("t", {});
  got.reset();
  cq.callback = [&got](const char *p) { got = p ? p : "<null>"; };
  tolv_dialog_fallback(&ctx_, std::move(cq));
  tolv_file_browser_cancel();
  EXPECT_EQ(got, "<null>");
  EXPECT_EQ(b.open, 0);
}

// A default path that exists comes before the ROM. The ROM and the AppImage's folder each come
// before HOME, and the working folder is used when nothing else is left. Locations that do not
// exist are passed over.
TEST_F(DialogTest, TheStartLocationFallsThroughInOrder) {
  std::string home = (dir_ / "home").string();
  fs::create_directories(home);
  TestEnv h("HOME", home.c_str());
  TestEnv hint("TOLVANE_DISC_HINT", (dir_ / "missing.cue").c_str());
  // All three variables are set so that values from the machine running the test cannot change the
  // outcome.
  TestEnv app("TOLVANE_APPIMAGE_PATH", (dir_ / "gone" / "Game.AppImage").c_str());
  // The game-file request: no ROM and a hint naming a missing file give an empty default.
  TolvDialogRequest rq = tolv_game_file_request(&ctx_, nullptr, nullptr, 0, nullptr, 0);
  EXPECT_EQ(rq.default_path, "");
  EXPECT_EQ(rq.title, "Select game file");
  // An AppImage whose folder is missing falls through to HOME.
  EXPECT_EQ(tolv_dialog_start_path(&ctx_, ""), home);
  std::string cue = file("discs/game.cue");
  {
    TestEnv hint2("TOLVANE_DISC_HINT", cue.c_str());
    EXPECT_EQ(tolv_game_file_request(&ctx_, nullptr, nullptr, 0, nullptr, 0).default_path, cue);
  }
  std::string image = file("apps/Game.AppImage");
  {
    TestEnv app2("TOLVANE_APPIMAGE_PATH", image.c_str());
    EXPECT_EQ(tolv_dialog_start_path(&ctx_, ""), (dir_ / "apps").string());
    // A default path that does not exist is treated like an empty one.
    EXPECT_EQ(tolv_dialog_start_path(&ctx_, (dir_ / "nothing").string()), (dir_ / "apps").string());
  }
  std::string rom = file("roms/game.sfc");
  snprintf(ctx_.rom_path, sizeof ctx_.rom_path, "%s", rom.c_str());
  EXPECT_EQ(tolv_dialog_start_path(&ctx_, ""), rom);
  EXPECT_EQ(tolv_game_file_request(&ctx_, nullptr, nullptr, 0, nullptr, 0).default_path, rom);
  // The ROM is still set here, so this shows that an existing default path wins over it.
  EXPECT_EQ(tolv_dialog_start_path(&ctx_, cue), cue);
  EXPECT_EQ(tolv_dialog_start_path(&ctx_, (dir_ / "discs").string()), (dir_ / "discs").string());
  {
    TestEnv no_home("HOME", nullptr);
    // With the ROM emptied, HOME unset and the AppImage's folder missing, the working folder from
    // SetUp is what remains.
    ctx_.rom_path[0] = 0;
    EXPECT_EQ(tolv_dialog_start_path(&ctx_, ""), (dir_ / "work").string());
  }
  // The browser opened at a ROM: its folder, with the file preselected.
  snprintf(ctx_.rom_path, sizeof ctx_.rom_path, "%s", rom.c_str());
  tolv_dialog_fallback(&ctx_, tolv_game_file_request(&ctx_, nullptr, nullptr, 0, nullptr, 0));
  // The preselected file name is the ROM's full path, not just its last part.
  EXPECT_EQ(std::string(g_tolv_file_browser.file_name), rom);
  EXPECT_EQ(std::string(g_tolv_file_browser.folder), (dir_ / "roms").string());
}

TEST_F(DialogTest, TheBiosPickerUsesTheConsolesPatternsOrTheDefaults) {
  zenity("printf '%s\\n' '" + file("bios/scph.bin") + "'");
  TolvConsoleDesc desc{};
  desc.key = "snes";
  ctx_.console = &desc;
  // This call builds its own request and does not go through `run`, so its standard error is
  // captured here.
  testing::internal::CaptureStderr();
  tolv_pick_bios_file(&ctx_, nullptr, 0);
  testing::internal::GetCapturedStderr();
  std::vector<std::string> a = args();
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a[1], "--title=Select BIOS file");
  // The context holds no patterns yet, so the built-in pair is used and also named in the
  // description.
  EXPECT_EQ(a[2], "--file-filter=BIOS image (.bin .rom) | *.bin *.rom");
  zenity("printf '%s\\n' '" + file("bios/gba_bios.gba") + "'");
  const char *pats[] = {"*.gba", nullptr};
  ctx_.bios_patterns = pats;
  // The count includes the null entry, which must be skipped: the filter that reaches zenity holds
  // *.gba alone, and the description no longer lists extensions.
  ctx_.bios_pattern_count = 2;
  testing::internal::CaptureStderr();
  tolv_pick_bios_file(&ctx_, "Pick", 0);
  testing::internal::GetCapturedStderr();
  a = args();
  EXPECT_EQ(a[2], "--file-filter=BIOS image | *.gba");
}
