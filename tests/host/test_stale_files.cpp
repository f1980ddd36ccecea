// The start-up clean-up of the temporary files killed saves left: the real executable in
// a fresh folder removes a dead process's "saves/save0.sav.tmp.<pid>.1" (and those of
// config.ini, rom.cfg and keybinds.ini) and keeps a running process's, and never follows
// a link to another folder; the step itself cleans beside a settings file named with
// --config and in the save folders, and touches nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "exe_fixture.h"
#include "host/stale_files.h"
#include "snapshot/state_file.h"
#include "support/test_files.h"
#include "support/test_pids.h"

namespace {

namespace fs = std::filesystem;

TEST_F(ExecutableTest, AStartRemovesTheTemporaryFilesOfEndedProcessesOnly) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  TestLiveChild live;
  ASSERT_GT(live.pid(), 0);
  const std::string d = std::to_string(dead), l = std::to_string(live.pid());
  ASSERT_TRUE(fs::create_directory("saves"));
  const std::string slot(317555, '\x5A'); /* the size of a slot of the demo */
  const std::string gone[] = {"saves/save0.sav.tmp." + d + ".1", "saves/save.srm.bak.tmp." + d + ".2",
                              "config.ini.tmp." + d + ".3", "rom.cfg.tmp." + d + ".4", "keybinds.ini.tmp." + d + ".5"};
  const std::string kept[] = {"saves/save0.sav.tmp." + l + ".1", "notes.txt.tmp." + d + ".1",
                              "saves/save0.sav.tmp." + d};
  for (const std::string &p : gone) write(p, slot);
  for (const std::string &p : kept) write(p, "keep");
  ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string &p : gone) EXPECT_FALSE(exists(p)) << p;
  for (const std::string &p : kept) EXPECT_EQ(read(p), "keep") << p;
  EXPECT_TRUE(has(r.err, "[files] removed 2 temporary file(s) of ended processes in saves\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[files] removed 1 temporary file(s) of ended processes in .\n")) << r.err;
  // rom.cfg's and keybinds.ini's, each named by its writer in the working folder.
  const std::string here = "[files] removed 1 temporary file(s) of ended processes in " + fs::current_path().string() + "\n";
  const size_t first = r.err.find(here);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(here, first + 1), std::string::npos) << r.err;
  // The run's own saves are in place and left nothing behind.
  EXPECT_TRUE(exists("saves/save.srm"));
  for (const auto &e : fs::directory_iterator("saves")) {
    const std::string name = "saves/" + e.path().filename().string();
    const bool listed = name == kept[0] || name == kept[2];
    EXPECT_TRUE(listed || name.find(".tmp.") == std::string::npos) << "left behind: " << name;
  }
}

// Links in the save folder and a linked settings file: the start removes the save
// folder's own temporary files and nothing in the folders the links lead to, whatever
// the names there (a regression: the file beside a linked notes.txt was removed).
TEST_F(ExecutableTest, AStartLeavesTheFoldersThatLinksLeadToAlone) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  for (const char *folder : {"saves", "other", "cloud", "cfg"}) ASSERT_TRUE(fs::create_directory(folder));
  write("other/notes.txt", "notes");
  write("cfg/real.ini", "[General]\nAutosave = 0\n");
  struct Case {
    const char *link, *target; /* the link and what it reads */
    std::string kept;          /* a temporary-looking file beside the target */
  } cases[] = {
      {"saves/notes.txt", "../other/notes.txt", "other/notes.txt.tmp." + d + ".1"},
      {"saves/save.srm", "../cloud/battery.srm", "cloud/battery.srm.tmp." + d + ".2"},
      {"saves/box", "../other", "other/save0.sav.tmp." + d + ".3"},
      {"config.ini", "cfg/real.ini", "cfg/real.ini.tmp." + d + ".4"},
  };
  for (const Case &c : cases) {
    fs::create_symlink(c.target, c.link);
    write(c.kept, "keep");
  }
  const std::string own = "saves/save0.sav.tmp." + d + ".5";
  write(own, "gone");
  ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(read(c.kept), "keep");
    EXPECT_TRUE(test_link_reads(c.link, c.target)) << "the link stays a link";
  }
  EXPECT_FALSE(exists(own));
  EXPECT_TRUE(has(r.err, "[files] removed 1 temporary file(s) of ended processes in saves\n")) << r.err;
  EXPECT_FALSE(has(r.err, "linked from")) << r.err;
  EXPECT_EQ(read("other/notes.txt"), "notes");
}

class StaleFiles : public HostDirTest {};

TEST_F(StaleFiles, BesideANamedSettingsFileAndInTheSaveFolders) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  ASSERT_TRUE(fs::create_directories("cfg"));
  ASSERT_TRUE(fs::create_directories("mysaves"));
  ASSERT_TRUE(fs::create_directories("quick"));
  char save_dir[STATE_DIR_SIZE], quick_dir[STATE_DIR_SIZE];
  snprintf(save_dir, sizeof save_dir, "%s", g_save_dir);
  snprintf(quick_dir, sizeof quick_dir, "%s", g_quick_save_dir);
  snprintf(g_save_dir, sizeof g_save_dir, "mysaves");
  snprintf(g_quick_save_dir, sizeof g_quick_save_dir, "quick");
  const std::string gone[] = {"cfg/my.ini.tmp." + d + ".1", "cfg/my.ini.bak.tmp." + d + ".1",
                              "mysaves/save3.sav.tmp." + d + ".8", "quick/savequick.sav.tmp." + d + ".2"};
  const std::string kept[] = {"cfg/config.ini.tmp." + d + ".1", "config.ini.tmp." + d + ".1",
                              "cfg/other.txt.tmp." + d + ".1"};
  for (const std::string &p : gone) write(p, "x");
  for (const std::string &p : kept) write(p, "x");
  testing::internal::CaptureStderr();
  host_remove_stale_temp_files("cfg/my.ini");
  const std::string err = testing::internal::GetCapturedStderr();
  snprintf(g_save_dir, sizeof g_save_dir, "%s", save_dir);
  snprintf(g_quick_save_dir, sizeof g_quick_save_dir, "%s", quick_dir);
  for (const std::string &p : gone) EXPECT_FALSE(exists(p)) << p;
  for (const std::string &p : kept) EXPECT_TRUE(exists(p)) << p;
  EXPECT_EQ(err, "[files] removed 2 temporary file(s) of ended processes in cfg\n"
                 "[files] removed 1 temporary file(s) of ended processes in mysaves\n"
                 "[files] removed 1 temporary file(s) of ended processes in quick\n");
  // Nothing left to remove: nothing said.
  testing::internal::CaptureStderr();
  host_remove_stale_temp_files("cfg/my.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Without --config the settings file is config.ini in the working folder.
  testing::internal::CaptureStderr();
  host_remove_stale_temp_files(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[files] removed 1 temporary file(s) of ended processes in .\n");
  EXPECT_FALSE(exists(kept[1]));
}

} // namespace
