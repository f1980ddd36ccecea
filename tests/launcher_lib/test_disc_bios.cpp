// Remembered selection, BIOS and disc selection: the disc list and its synchronisation,
// the probe and its defaults, the subchannel step, BIOS verification and choice with the
// rebuild road, and the selection files in their three folders.
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_lib/disc_bios.h"
#include "launcher_lib/game_file.h"
#include "support/test_command.h"

namespace {

// A relative folder path of exactly `length` characters, in parts of at most 200.
std::string folder_of(size_t length, char c) {
  // Parts of 200 stay below the usual limit of 255 for one file name, and the slashes count
  // towards the length. For 1,023 that is five parts of 200, five slashes and a last part of 18. A
  // length one past a full part, such as 201, would end in a slash, so callers should avoid those.
  std::string f;
  while (f.size() < length) {
    if (!f.empty()) f += '/';
    f += std::string(std::min<size_t>(200, length - f.size()), c);
  }
  return f;
}

// Starts a test on the PlayStation descriptor, with no BIOS in use and no discs listed; tests
// about cartridges replace the console themselves. The fixture owns the disc rows because the
// context holds a bare pointer to them.
class DiscBiosTest : public LauncherDirTest {
protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    ctx_->console = &g_tolv_console_psx;
    ctx_->title_name = "Disc Quest";
  }
  // The rows are moved into the member first and the pointer taken afterwards, so it points at
  // storage that lives as long as the test. Rows changed later must come through here again, or
  // pointer and count go stale.
  void discs(std::vector<TolvDisc> rows) {
    rows_ = std::move(rows);
    ctx_->disc_list = rows_.data();
    ctx_->disc_count = (i32)rows_.size();
  }
  std::vector<TolvDisc> rows_;
};

TEST_F(DiscBiosTest, DiscListQueriesClampTheCount) {
  std::vector<TolvDisc> rows(12);
  for (int i = 0; i < 12; i++) rows[i] = {0, nullptr, nullptr};
  rows[1] = {5, nullptr, nullptr};
  rows[2] = {0, "Bonus Disc", nullptr};
  discs(rows);
  EXPECT_EQ(tolv_disc_count(ctx_), 8) << "eight disc slots";
  // A label comes from the row's own text, else from its number, else from its place counted from
  // 1: row 2 has a text, row 1 has number 5, and row 0 has neither and becomes "Disc 1".
  EXPECT_STREQ(tolv_disc_label(ctx_, 0), "Disc 1");
  EXPECT_STREQ(tolv_disc_label(ctx_, 1), "Disc 5");
  EXPECT_STREQ(tolv_disc_label(ctx_, 2), "Bonus Disc");
  EXPECT_STREQ(tolv_disc_label(ctx_, 7), "Disc 8");
  EXPECT_STREQ(tolv_disc_label(ctx_, 8), "") << "beyond the slots";
  EXPECT_STREQ(tolv_disc_label(ctx_, -1), "");
  EXPECT_EQ(tolv_disc_number(ctx_, 1), 5);
  EXPECT_EQ(tolv_disc_number(ctx_, 9), 0);
  // 11 lies beyond the eight slots. The query answers with the last slot, 7, and leaves the field
  // alone; the synchronisation is what writes it, back to 0.
  ctx_->disc_selected = 11;
  EXPECT_EQ(tolv_disc_selected(ctx_), 7);
  tolv_select_disc(ctx_, 9);
  EXPECT_EQ(ctx_->disc_selected, 11) << "a row beyond the slots is not selected";
  tolv_disc_sync(ctx_);
  EXPECT_EQ(ctx_->disc_selected, 0);
  // A negative count, like a count without a list below, reads as no discs, and then no disc is
  // selected.
  ctx_->disc_count = -3;
  EXPECT_EQ(tolv_disc_count(ctx_), 0);
  EXPECT_EQ(tolv_disc_selected(ctx_), -1);
  ctx_->disc_count = 4;
  ctx_->disc_list = nullptr;
  EXPECT_EQ(tolv_disc_count(ctx_), 0);
  EXPECT_EQ(tolv_disc_count(nullptr), 0);
}

TEST_F(DiscBiosTest, OneDiscAndThreeMissingDiscsRememberTheGamePath) {
  write("game.cue", "FILE");
  // With a single disc the file gets the selected game path, not the row's default "disc1.cue".
  discs({{1, nullptr, "disc1.cue"}});
  tolv_select_game_file(ctx_, "game.cue");
  tolv_save_selection(ctx_);
  EXPECT_EQ(read("disc.cfg"), "game.cue\n");
  EXPECT_EQ(read("rom.cfg"), "game.cue\n");
  EXPECT_EQ(read("exe/disc.cfg"), "game.cue\n");
  EXPECT_FALSE(exists("bios.cfg")) << "the console uses no BIOS";

  // Selecting a game stored it as the chosen file of the first disc. Without this the new list
  // would start with "game.cue" in place of its default.
  memset(ctx_->disc_paths, 0, sizeof ctx_->disc_paths);
  discs({{1, nullptr, "cd/one.cue"}, {2, nullptr, "cd/two.cue"}, {3, nullptr, "cd/three.cue"}});
  tolv_select_game_file(ctx_, "missing/game.cue");
  tolv_save_selection(ctx_);
  EXPECT_EQ(read("disc.cfg"), "missing/game.cue\n");
  EXPECT_EQ(read("rom.cfg"), "missing/game.cue\n");

  // Present discs are listed, each by its chosen file else its default.
  ASSERT_EQ(mkdir("cd", 0777), 0);
  write("cd/two.cue", "FILE");
  memset(ctx_->disc_paths, 0, sizeof ctx_->disc_paths);
  tolv_select_game_file(ctx_, "game.cue");
  // Disc 1 counts through its chosen "game.cue" and disc 2 through its default, which was just
  // written.
  EXPECT_EQ(tolv_count_present_discs(ctx_), 2);
  tolv_save_selection(ctx_);
  // Disc 3 is not there but keeps its line, so the line number in the file still matches the
  // disc's row.
  EXPECT_EQ(read("disc.cfg"), "game.cue\ncd/two.cue\ncd/three.cue\n");
  EXPECT_EQ(read("exe/disc.cfg"), read("disc.cfg"));
}

TEST_F(DiscBiosTest, ANameDifferingInCaseInAnotherFolderSelectsThatDisc) {
  discs({{0, nullptr, "cd/Quest (Disc 1).CUE"}, {0, nullptr, "cd/Quest (Disc 2).CUE"}});
  // The folder and the letter case differ, so the match rests on the file name alone. The rows
  // carry no number, and the second one therefore gives disc number 2.
  tolv_select_game_file(ctx_, "/elsewhere/quest (disc 2).cue");
  EXPECT_EQ(ctx_->disc_selected, 1);
  EXPECT_EQ(ctx_->settings.selected_disc_number, 2);
  EXPECT_STREQ(ctx_->disc_paths[1], "") << "a matched disc keeps its own file";
  // A file that matches no disc becomes the chosen file of the selected one.
  tolv_select_game_file(ctx_, "/elsewhere/patched.cue");
  EXPECT_EQ(ctx_->disc_selected, 1);
  EXPECT_STREQ(ctx_->disc_paths[1], "/elsewhere/patched.cue");
  tolv_select_disc(ctx_, 0);
  EXPECT_EQ(ctx_->disc_selected, 0);
  // Disc 0 has no chosen file of its own, so selecting it puts its default into the game path.
  EXPECT_STREQ(ctx_->rom_path, "cd/Quest (Disc 1).CUE");
  EXPECT_EQ(ctx_->settings.selected_disc_number, 1);

  struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"x/A.cue", "y/a.CUE", true}, {"a.cue", "a.cue", true}, {"x/", "y/", false},   {"", "", false},
      {nullptr, "a", false},        {"a\\B.bin", "c/b.bin", true}, {"x/a.cue", "x/b.cue", false},
  };
  // Just the part after the last slash or backslash is compared, without regard to case. A path
  // with no such part matches nothing, which is why "x/" and "y/", or two empty paths, are not the
  // same file.
  for (const auto &c : cases) EXPECT_EQ(tolv_same_file(c.a, c.b), c.same) << (c.a ? c.a : "(null)") << " " << c.b;
}

TEST_F(DiscBiosTest, WithoutProbesADiscGetsTheDefaults) {
  struct {
    const char *region, *want;
  } cases[] = {{"NTSC-J", "NTSC-J"}, {nullptr, "NTSC-U"}, {"", "NTSC-U"}, {"EUROPEAN", "EUROPEA"}};
  // A null or empty region of the context falls back to "NTSC-U". The disc's field keeps seven
  // characters, so "EUROPEAN" loses its last letter.
  for (const auto &c : cases) {
    ctx_->region = c.region;
    // The file does not exist, and the disc still counts as identified and ready: without a probe
    // the defaults are taken on trust.
    tolv_select_game_file(ctx_, "nowhere.cue");
    EXPECT_STREQ(ctx_->disc_serial, "SLUS-00000");
    EXPECT_STREQ(ctx_->disc_region, c.want);
    EXPECT_EQ(ctx_->disc_identified, 1);
    EXPECT_EQ(ctx_->disc_state, 1);
    EXPECT_TRUE(tolv_game_ready(ctx_));
  }
  // An empty path has to undo all of it, or the serial and the ready state of the previous disc
  // would stay.
  tolv_select_game_file(ctx_, "");
  EXPECT_STREQ(ctx_->disc_serial, "");
  EXPECT_EQ(ctx_->disc_state, 0);
  EXPECT_FALSE(tolv_game_ready(ctx_));
}

int g_probe_calls;

// Fills every text to its field's end without a NUL.
int full_probe(const char *path, TolvDiscInfo *info) {
  (void)path;
  g_probe_calls++;
  memset(info->serial, 'S', sizeof info->serial);
  memset(info->region, 'R', sizeof info->region);
  memset(info->iso_header, 'H', sizeof info->iso_header);
  memset(info->tracks, 'T', sizeof info->tracks);
  // Neither 0 nor 1, so the test can see that the context stores a plain 1 for it, while the state
  // of 3 is passed on unchanged.
  info->identified = 7;
  info->state = 3;
  info->value_a = 11;
  info->value_b = 12;
  info->value_c = 13;
  info->needs_bios = 1;
  return 1;
}

TEST_F(DiscBiosTest, ProbeHookTextsAreCutAndOnlyRegularFilesAreProbed) {
  ctx_->disc_probe_hook = full_probe;
  write("game.cue", "FILE");
  g_probe_calls = 0;
  tolv_select_game_file(ctx_, "game.cue");
  EXPECT_EQ(g_probe_calls, 1);
  // The hook left no NUL in its texts, so the length must come from the field: 15, 7, 64 and 159
  // characters, with room left for the NUL.
  EXPECT_EQ(std::string(ctx_->disc_serial), std::string(15, 'S'));
  EXPECT_EQ(std::string(ctx_->disc_region), std::string(7, 'R'));
  EXPECT_EQ(std::string(ctx_->disc_iso_header), std::string(64, 'H'));
  EXPECT_EQ(std::string(ctx_->disc_tracks), std::string(159, 'T'));
  EXPECT_EQ(ctx_->disc_identified, 1);
  EXPECT_EQ(ctx_->disc_state, 3);
  // The weights keep the three values apart in one sum: with the first two swapped it would be 12
  // + 1100 and no longer 11 + 1200.
  EXPECT_EQ(ctx_->disc_probe_a + ctx_->disc_probe_b * 100 + ctx_->disc_probe_c * 10000, 11 + 1200 + 130000);
  EXPECT_EQ(ctx_->disc_needs_bios, 1);
  EXPECT_EQ(ctx_->page_request, 2);
  EXPECT_FALSE(tolv_game_ready(ctx_)) << "the disc needs a BIOS";

  // A FIFO would block the hook's open: it is not handed over, the defaults apply.
  ASSERT_EQ(mkfifo("pipe.cue", 0666), 0);
  tolv_select_game_file(ctx_, "pipe.cue");
  EXPECT_EQ(g_probe_calls, 1);
  EXPECT_STREQ(ctx_->disc_serial, "SLUS-00000");
  EXPECT_EQ(ctx_->disc_needs_bios, 0);
  discs({{1, nullptr, "pipe.cue"}, {2, nullptr, "game.cue"}});
  EXPECT_EQ(tolv_count_present_discs(ctx_), 1) << "a FIFO is not a present disc";
}

// What the fake hook reports as the new disc file. "<fill>" makes it fill both buffers to the last
// byte without a NUL instead.
std::string g_sbi_out;
int g_sbi_calls;

// Stands for the program's subchannel step and reports success in all cases, so what the tests see
// refused was refused by the library.
int sbi_hook(const char *disc, const char *sbi, char *out, size_t out_size, char *message, size_t message_size) {
  g_sbi_calls++;
  if (g_sbi_out == "<fill>") {
    memset(out, 'p', out_size);
    memset(message, 'm', message_size);
    return 1;
  }
  snprintf(out, out_size, "%s", g_sbi_out.c_str());
  snprintf(message, message_size, "Applied %s to %s.", sbi, disc);
  return 1;
}

TEST_F(DiscBiosTest, SubchannelFileGoesThroughTheHook) {
  write("game.cue", "FILE");
  write("game.sbi", "SBI");
  write("patched.cue", "FILE");
  ctx_->sbi_hook = sbi_hook;
  // No disc is selected yet, so the library answers with its own notice.
  tolv_select_game_file(ctx_, "game.sbi");
  EXPECT_STREQ(ctx_->notice, "Select a supported disc first, then select its matching SBI file.");
  tolv_select_game_file(ctx_, "game.cue");

  g_sbi_calls = 0;
  g_sbi_out = "patched.cue";
  tolv_select_game_file(ctx_, "game.sbi");
  EXPECT_EQ(g_sbi_calls, 1);
  // The hook's output file takes the place of the selected game, and its message becomes the
  // notice.
  EXPECT_STREQ(ctx_->rom_path, "patched.cue");
  EXPECT_STREQ(ctx_->notice, "Applied game.sbi to game.cue.");

  // An output that fills the buffer was cut; an SBI path is never the game.
  for (const char *out : {"other.SBI", "<fill>"}) {
    g_sbi_out = out;
    tolv_select_game_file(ctx_, "game.sbi");
    EXPECT_STREQ(ctx_->rom_path, "patched.cue") << out;
  }
  // The notice still comes from "<fill>", the last value of the loop: a 256-byte buffer less its
  // NUL. Reordering the loop would break this check.
  EXPECT_EQ(strlen(ctx_->notice), 255u) << "the notice is cut at its buffer";

  ASSERT_EQ(mkfifo("pipe.sbi", 0666), 0);
  g_sbi_calls = 0;
  tolv_select_game_file(ctx_, "pipe.sbi");
  // The count of 0 shows that the file was turned down before the hook could open it.
  EXPECT_EQ(g_sbi_calls, 0);
  EXPECT_STREQ(ctx_->notice, "This SBI file could not be opened.");
}

// A BIOS check that accepts the empty path (the open replacement) and files named
// "good*", flags "retail*" as needing a rebuild, and refuses everything else.
struct BiosCheck {
  int calls;
  std::string last;
  // Makes the check fill its message without a NUL, to test the cut.
  bool fill_message;
};
// Shared by all tests of this file, so those that use the check reset it first; settings left by
// an earlier test would otherwise leak in.
BiosCheck g_bios;

int bios_check(const char *path, TolvBiosInfo *info) {
  g_bios.calls++;
  g_bios.last = path;
  const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  if (g_bios.fill_message) memset(info->message, 'b', sizeof info->message);
  // Case is ignored here because a later test chooses "GOOD.bin" and expects it to be accepted.
  if (!path[0] || strncasecmp(name, "good", 4) == 0) {
    info->usable = 1;
    return 1;
  }
  // This answers 1 with usable left at 0: the check itself worked, but the file can serve only
  // after a rebuild. That differs from the plain refusal of 0 below.
  if (strncmp(name, "retail", 6) == 0) {
    info->retail_not_built_in = 1;
    return 1;
  }
  return 0;
}

TEST_F(DiscBiosTest, VerifyWithoutAHook) {
  ctx_->uses_bios = 1;
  write("bios.bin", "BIOS");
  ASSERT_EQ(mkfifo("pipe.bin", 0666), 0);
  // Without a hook the verdict rests on the path alone: empty means OpenBIOS, a regular file is
  // accepted unread, and a FIFO counts as not found.
  struct {
    const char *path;
    u8 ok;
    const char *status;
  } cases[] = {
      {"", 1, "Using OpenBIOS."},
      {"bios.bin", 1, ""},
      {"missing.bin", 0, "BIOS file not found."},
      {"pipe.bin", 0, "BIOS file not found."},
  };
  for (const auto &c : cases) {
    snprintf(ctx_->settings.bios_path, sizeof ctx_->settings.bios_path, "%s", c.path);
    tolv_bios_verify(ctx_);
    EXPECT_EQ(ctx_->bios_ok, c.ok) << c.path;
    EXPECT_STREQ(ctx_->bios_status, c.status) << c.path;
    EXPECT_EQ(tolv_bios_required_banner(ctx_), !c.ok);
    EXPECT_TRUE(tolv_bios_panel_visible(ctx_));
  }
  // The path still names the FIFO that was refused a moment ago. A program that uses no BIOS gets
  // a good verdict all the same, and no panel.
  ctx_->uses_bios = 0;
  tolv_bios_verify(ctx_);
  EXPECT_EQ(ctx_->bios_ok, 1);
  EXPECT_FALSE(tolv_bios_panel_visible(ctx_));
}

TEST_F(DiscBiosTest, ClearingTheBiosShowsOpenBiosUnlessOneIsNamed) {
  ctx_->uses_bios = 1;
  ctx_->bios_check_hook = bios_check;
  g_bios = {};
  // Written straight into the settings, so nothing has been checked or saved before the call under
  // test.
  snprintf(ctx_->settings.bios_path, sizeof ctx_->settings.bios_path, "%s", abs("good.bin").c_str());
  tolv_select_bios(ctx_, "");
  EXPECT_STREQ(ctx_->settings.bios_path, "");
  EXPECT_EQ(ctx_->bios_ok, 1);
  EXPECT_STREQ(ctx_->bios_status, "Using OpenBIOS.");
  EXPECT_FALSE(exists("bios.cfg")) << "an empty BIOS path is not remembered";

  snprintf(ctx_->settings.bios_path, sizeof ctx_->settings.bios_path, "%s", abs("good.bin").c_str());
  // Once the program names a BIOS, the line about OpenBIOS would be wrong, so the status stays
  // empty although the verdict is still good.
  ctx_->bios_name = "SCPH-1001";
  tolv_select_bios(ctx_, "");
  EXPECT_EQ(ctx_->bios_ok, 1);
  EXPECT_STREQ(ctx_->bios_status, "");
}

TEST_F(DiscBiosTest, ChoosingABios) {
  ctx_->uses_bios = 1;
  ctx_->bios_check_hook = bios_check;
  g_bios = {};
  write("good.bin", "BIOS");
  tolv_select_bios(ctx_, "good.bin");
  // The relative name was resolved against the current folder. Stored as given, it would name
  // another file when the program next starts elsewhere.
  EXPECT_EQ(ctx_->settings.bios_path, abs("good.bin")) << "stored in its absolute form";
  EXPECT_EQ(ctx_->bios_ok, 1);
  EXPECT_EQ(read("bios.cfg"), abs("good.bin") + "\n");
  EXPECT_EQ(read("exe/bios.cfg"), abs("good.bin") + "\n");

  // The same path again does nothing; another letter case names another file here.
  const int calls = g_bios.calls;
  tolv_select_bios(ctx_, abs("good.bin").c_str());
  EXPECT_EQ(g_bios.calls, calls);
  write("GOOD.bin", "BIOS");
  tolv_select_bios(ctx_, "GOOD.bin");
  EXPECT_EQ(ctx_->settings.bios_path, abs("GOOD.bin"));

  // Refused: kept out, with the hook's message or the default one.
  write("junk.bin", "JUNK");
  g_bios.fill_message = true;
  tolv_select_bios(ctx_, "junk.bin");
  // Cleared before the next steps, which expect the library's own texts in the status.
  g_bios.fill_message = false;
  EXPECT_EQ(ctx_->settings.bios_path, abs("GOOD.bin"));
  EXPECT_EQ(ctx_->bios_rejected, 0) << "a refused check takes the rebuild road";

  // A FIFO is never handed to the check, which would block opening it.
  ASSERT_EQ(mkfifo("pipe.bin", 0666), 0);
  const int before = g_bios.calls;
  tolv_select_bios(ctx_, "pipe.bin");
  // The unchanged count proves that the check was not called. Unlike a file the check refuses,
  // this one sets the rejected flag.
  EXPECT_EQ(g_bios.calls, before);
  EXPECT_EQ(ctx_->bios_rejected, 1);
  EXPECT_STREQ(ctx_->bios_status, "That file is not a usable BIOS.");
  EXPECT_EQ(ctx_->settings.bios_path, abs("GOOD.bin"));

  // A path that does not fit is refused; the stored one stays.
  const std::string too_long = "/" + std::string(520, 'd') + "/good.bin";
  // The FIFO above left the flag at 1. Without this reset the next expectation would hold even if
  // the long path were accepted.
  ctx_->bios_rejected = 0;
  tolv_select_bios(ctx_, too_long.c_str());
  EXPECT_EQ(ctx_->bios_rejected, 1);
  EXPECT_STREQ(ctx_->bios_status, "This path is too long to use (more than 511 characters).");
  // Storing directly obeys the same limit of 511 characters: the call leaves the old path instead
  // of cutting the new one.
  tolv_set_bios(ctx_, too_long.c_str());
  EXPECT_EQ(ctx_->settings.bios_path, abs("GOOD.bin"));
}

TEST_F(DiscBiosTest, HookMessagesAreCutAtTheirBuffer) {
  ctx_->uses_bios = 1;
  ctx_->bios_check_hook = bios_check;
  g_bios = {};
  g_bios.fill_message = true;
  snprintf(ctx_->settings.bios_path, sizeof ctx_->settings.bios_path, "%s", abs("good.bin").c_str());
  tolv_bios_verify(ctx_);
  // The message came without a NUL, so it is cut to the 159 characters that fit the status field
  // beside one.
  EXPECT_EQ(std::string(ctx_->bios_status), std::string(159, 'b'));
  g_bios.fill_message = false;
}

TEST_F(DiscBiosTest, ARefusedOrRetailBiosTakesTheRebuildRoad) {
  ctx_->uses_bios = 1;
  ctx_->bios_check_hook = bios_check;
  g_bios = {};
  write("junk.bin", "JUNK");
  write("retail.bin", "RETAIL");
  write("good.bin", "BIOS");
  // Gives the road a working path to protect: the steps below check when it stays in the settings
  // and when it moves to the previous path.
  snprintf(ctx_->settings.bios_path, sizeof ctx_->settings.bios_path, "%s", abs("good.bin").c_str());

  // No rebuild possible: pending, and the stored path stays.
  tolv_select_bios(ctx_, "junk.bin");
  // The refused file is remembered here and not in the settings, so the working BIOS remains in
  // use.
  EXPECT_EQ(ctx_->bios_pending_path, abs("junk.bin"));
  EXPECT_STREQ(ctx_->bios_status, "BIOS verification failed.");
  EXPECT_EQ(ctx_->bios_cannot_rebuild, 1);
  EXPECT_EQ(ctx_->settings.bios_path, abs("good.bin"));

  // With a rebuild: the path switches, the old one is kept for going back.
  ctx_->rebuild_available = 1;
  tolv_select_bios(ctx_, "junk.bin");
  EXPECT_EQ(ctx_->settings.bios_path, abs("junk.bin"));
  EXPECT_EQ(ctx_->bios_previous_path, abs("good.bin"));
  EXPECT_EQ(ctx_->bios_switch_pending, 1);
  EXPECT_STREQ(ctx_->bios_status, "BIOS verification failed.");
  // A second retail choice keeps the first previous path; the verdict's empty status gets
  // the road's message back.
  tolv_select_bios(ctx_, "retail.bin");
  EXPECT_EQ(ctx_->settings.bios_path, abs("retail.bin"));
  EXPECT_EQ(ctx_->bios_previous_path, abs("good.bin"));
  EXPECT_EQ(ctx_->bios_needs_rebuild, 1);
  EXPECT_STREQ(ctx_->bios_status, "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                   "add it (or Use OpenBIOS).");
  // Storing a path ends the pending switch.
  tolv_set_bios(ctx_, "good.bin");
  EXPECT_EQ(ctx_->bios_switch_pending, 0);
  EXPECT_STREQ(ctx_->bios_pending_path, "");
  EXPECT_EQ(ctx_->bios_ok, 1);
}

// What the two save hooks received. The context passes its address back as the user pointer, so it
// must outlive the calls.
struct SavedCall {
  int single, multi;
  std::string rom, bios;
  int count;
  std::vector<std::string> paths;
};

void saved_single(void *user, const char *rom, const char *bios, int count) {
  SavedCall *s = (SavedCall *)user;
  s->single++;
  s->rom = rom;
  s->bios = bios;
  s->count = count;
}

void saved_multi(void *user, const char *const *paths, int count, const char *bios) {
  SavedCall *s = (SavedCall *)user;
  s->multi++;
  // Copies the texts during the call, so the test does not depend on how long the hook's pointers
  // stay valid.
  s->paths.assign(paths, paths + count);
  s->bios = bios;
}

TEST_F(DiscBiosTest, NoSelectionFilesStillCallsTheHooks) {
  SavedCall saved{};
  ctx_->no_selection_files = 1;
  ctx_->selection_saved_hook = saved_single;
  ctx_->selection_hook_user = &saved;
  ctx_->uses_bios = 1;
  snprintf(ctx_->launch_path, sizeof ctx_->launch_path, "%s", abs("launch/game.cue").c_str());
  // The folder is made so that the missing "launch/rom.cfg" below proves the file was held back,
  // and not that there was no place to write it.
  ASSERT_EQ(mkdir("launch", 0777), 0);
  tolv_select_game_file(ctx_, "game.cue");
  tolv_set_bios(ctx_, "/bios/scph.bin");
  // Selecting the game saved nothing by itself; storing the BIOS did, and that one call carries
  // both paths. The disc count is 0 because no list is set.
  EXPECT_EQ(saved.single, 1);
  EXPECT_EQ(saved.rom, "game.cue");
  EXPECT_EQ(saved.bios, "/bios/scph.bin");
  EXPECT_EQ(saved.count, 0);
  for (const char *f : {"rom.cfg", "bios.cfg", "disc.cfg", "exe/rom.cfg", "launch/rom.cfg"})
    EXPECT_FALSE(exists(f)) << f;

  // Two discs or more: the list hook instead, with each disc's file.
  ctx_->selection_saved_multi_hook = saved_multi;
  discs({{1, nullptr, "one.cue"}, {2, nullptr, "two.cue"}});
  tolv_select_game_file(ctx_, "mine.cue");
  tolv_save_selection(ctx_);
  EXPECT_EQ(saved.multi, 1);
  // Still the one call from before: with two discs the list hook replaces the single one and does
  // not come on top of it.
  EXPECT_EQ(saved.single, 1);
  // The first disc gives the file chosen for it, the second its default, in the order of the rows.
  EXPECT_EQ(saved.paths, (std::vector<std::string>{"mine.cue", "two.cue"}));
}

TEST_F(DiscBiosTest, LaunchFolderOfTenTwentyFourCharactersSkipsTheThirdCopy) {
  ctx_->console = &g_tolv_console_snes;
  // Relative folders of exactly 1,023 and 1,024 characters.
  const std::string fits = folder_of(1023, 'a'), too_long = folder_of(1024, 'b');
  // The two lengths sit on either side of the limit, so a mistake in folder_of must stop the test
  // here and not blur its result.
  ASSERT_EQ(fits.size(), 1023u);
  ASSERT_EQ(too_long.size(), 1024u);
  ASSERT_EQ(test_system(("mkdir -p '" + fits + "' '" + too_long + "'").c_str()), 0);
  write("game.sfc", "ROM");
  tolv_select_game_file(ctx_, "game.sfc");
  // The third copy goes to the folder part of this path. At 1,023 characters that part and its NUL
  // fill 1,024 bytes; one character more and the copy is skipped.
  snprintf(ctx_->launch_path, sizeof ctx_->launch_path, "%s/game.sfc", fits.c_str());
  tolv_save_selection(ctx_);
  EXPECT_EQ(read(fits + "/rom.cfg"), "game.sfc\n");
  EXPECT_EQ(read(fits + "/disc.cfg"), "game.sfc\n");
  snprintf(ctx_->launch_path, sizeof ctx_->launch_path, "%s/game.sfc", too_long.c_str());
  tolv_save_selection(ctx_);
  EXPECT_FALSE(exists(too_long + "/rom.cfg"));
  // Skipping the third copy must not cost the other two.
  EXPECT_EQ(read("rom.cfg"), "game.sfc\n");
  EXPECT_EQ(read("exe/rom.cfg"), "game.sfc\n");
}

TEST_F(DiscBiosTest, LineBreaksAndEmptyValuesInSelectionFiles) {
  ctx_->console = &g_tolv_console_snes;
  tolv_select_game_file(ctx_, "first.sfc");
  tolv_save_selection(ctx_);
  ASSERT_EQ(read("rom.cfg"), "first.sfc\n");
  // A path with a line feed could not be read back: the remembered one stays.
  tolv_select_game_file(ctx_, "evil\nsecond.sfc");
  tolv_save_selection(ctx_);
  EXPECT_EQ(read("rom.cfg"), "first.sfc\n");
  EXPECT_EQ(read("disc.cfg"), "first.sfc\n");
  // An empty selection removes the files.
  tolv_select_game_file(ctx_, "");
  tolv_save_selection(ctx_);
  EXPECT_FALSE(exists("rom.cfg"));
  EXPECT_FALSE(exists("exe/disc.cfg"));

  // A disc file holding a line break cannot join the list: the game path stands in.
  ctx_->console = &g_tolv_console_psx;
  write("a.cue", "FILE");
  discs({{1, nullptr, "a.cue"}, {2, nullptr, "b\n.cue"}});
  tolv_select_game_file(ctx_, "a.cue");
  tolv_save_selection(ctx_);
  EXPECT_EQ(read("disc.cfg"), "a.cue\n");
}

TEST_F(DiscBiosTest, WriteLineFile) {
  // A folder may end in a slash or not: here "exe/" and below "exe" reach the same file.
  EXPECT_EQ(tolv_write_line_file("exe/", "x.cfg", "v"), 1);
  EXPECT_EQ(read("exe/x.cfg"), "v\n");
  // A null value means nothing to remember: the file is removed, and that counts as success.
  EXPECT_EQ(tolv_write_line_file("exe", "x.cfg", nullptr), 1);
  EXPECT_FALSE(exists("exe/x.cfg"));
  // A null folder stands for the current one, while a null or empty file name has no meaning and
  // is refused.
  EXPECT_EQ(tolv_write_line_file(nullptr, "y.cfg", "w"), 1);
  EXPECT_EQ(read("y.cfg"), "w\n");
  EXPECT_EQ(tolv_write_line_file(nullptr, nullptr, "w"), 0);
  EXPECT_EQ(tolv_write_line_file(nullptr, "", "w"), 0);
  // A path of 1,099 characters is written, one of 1,100 is not.
  const std::string folder = folder_of(1093, 'f');
  ASSERT_EQ(test_system(("mkdir -p '" + folder + "'").c_str()), 0);
  // 1,093 for the folder, one slash and 5 for "x.cfg" make 1,099. "xx.cfg" below makes it 1,100
  // and is refused whole, not written under a cut name.
  EXPECT_EQ(tolv_write_line_file(folder.c_str(), "x.cfg", "w"), 1);
  EXPECT_EQ(read(folder + "/x.cfg"), "w\n");
  EXPECT_EQ(tolv_write_line_file(folder.c_str(), "xx.cfg", "w"), 0);
  EXPECT_FALSE(exists(folder + "/xx.cfg"));
  // A FIFO in the file's place would wait for a reader: left alone.
  ASSERT_EQ(mkfifo("pipe.cfg", 0666), 0);
  EXPECT_EQ(tolv_write_line_file(nullptr, "pipe.cfg", "w"), 0);
  // Removing is refused as well: what is not a regular file is neither written nor deleted.
  EXPECT_EQ(tolv_write_line_file(nullptr, "pipe.cfg", nullptr), 0);
  EXPECT_TRUE(exists("pipe.cfg"));
}

TEST_F(DiscBiosTest, ReadinessAndFmvRequest) {
  tolv_select_game_file(ctx_, "disc.cue");
  EXPECT_TRUE(tolv_game_ready(ctx_));
  // A running build blocks a game that was ready a moment ago, and the request below with it.
  ctx_->build_busy = 1;
  EXPECT_FALSE(tolv_game_ready(ctx_));
  ctx_->fmv_optimize_hook = [] {};
  tolv_request_fmv_optimize(ctx_);
  EXPECT_EQ(ctx_->fmv_optimize_requested, 0) << "not while a build runs";
  ctx_->build_busy = 0;
  tolv_request_fmv_optimize(ctx_);
  EXPECT_EQ(ctx_->fmv_optimize_requested, 1);
  // The query accepts a null context and answers not ready.
  EXPECT_FALSE(tolv_game_ready(nullptr));
}

} // namespace
