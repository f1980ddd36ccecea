// Files the player keeps elsewhere behind a symbolic link (a synced folder, say): the real
// executable writes the battery save, the autosave and config.ini through their links
// to the files they lead to, with ".bak" and the temporary files beside those files, and
// every link stays a link, from the first run (links to files not made yet) to the next;
// a damaged linked battery save loads the .bak beside its target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "exe_fixture.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "snapshot/savestate_menu.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Every name under the folder that is a temporary file of a replace or a .bak.
std::string leftovers(const std::string &root, bool with_bak) {
  std::string found;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp.") != std::string::npos || (with_bak && name.size() > 4 && name.ends_with(".bak")))
      found += e.path().string() + " ";
  }
  return found;
}

TEST_F(ExecutableTest, LinkedSavesAndSettingsAreWrittenThroughTheirLinks) {
  ASSERT_TRUE(fs::create_directories("saves"));
  ASSERT_TRUE(fs::create_directories("cloud"));
  ASSERT_TRUE(fs::create_directories("cfg"));
  const struct {
    const char *link, *target;
  } links[] = {
      {"saves/save.srm", "../cloud/battery.srm"},
      {"saves/saveauto.sav", "../cloud/slot0.sav"},
      {"config.ini", "cfg/morvek.ini"},
  };
  for (const auto &l : links) ASSERT_EQ(symlink(l.target, l.link), 0) << l.link;

  // First run: every link leads to a file not made yet; the start writes the default
  // settings and the exit the battery save, each at the link's target.
  ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto &l : links) EXPECT_TRUE(test_link_reads(l.link, l.target)) << l.link << " is still the link";
  EXPECT_NE(read("cfg/morvek.ini").find("[General]"), std::string::npos) << "the default settings at the target";
  const std::string sram = read("cloud/battery.srm");
  ASSERT_NE(sram, "<missing>") << r.err;
  EXPECT_GT(sram.size(), 0u);
  EXPECT_EQ(leftovers(dir_, true), "");

  // Second run: the player's settings (autosave on, a deadzone the start moves and so
  // rewrites the file): the settings, the battery save and the autosave are replaced
  // at their targets, each old file kept as .bak beside its target.
  const std::string settings = "[General]\nAutosave = 1\n\n[GamepadMap]\nGamepadDeadzone = 10000\n";
  write("cfg/morvek.ini", settings);
  r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto &l : links) EXPECT_TRUE(test_link_reads(l.link, l.target)) << l.link << " is still the link";
  EXPECT_EQ(read("cfg/morvek.ini.bak"), settings);
  EXPECT_NE(read("cfg/morvek.ini").find("GamepadDeadzone = 3277"), std::string::npos) << read("cfg/morvek.ini");
  EXPECT_EQ(read("cloud/battery.srm.bak"), sram);
  EXPECT_EQ(read("cloud/battery.srm").size(), sram.size());
  const std::string slot = read("cloud/slot0.sav");
  ASSERT_NE(slot, "<missing>") << r.err;
  EXPECT_EQ(slot.substr(0, 4), "SLTR");
  // Beside the links only the slot's picture, carrying the identity of the linked state.
  for (const char *name : {"config.ini.bak", "saves/save.srm.bak", "saves/saveauto.sav.bak"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
  const std::string thumb = read("saves/saveauto.sav.thumb");
  ASSERT_EQ(thumb.size(), (size_t)SAVESTATE_THUMB_FILE_BYTES);
  const u8 *id = (const u8 *)thumb.data() + SAVESTATE_THUMB_PICTURE_BYTES;
  u8 digest[32];
  sha256_digest(slot.data(), slot.size(), digest);
  EXPECT_EQ(memcmp(id, "STID", 4), 0);
  EXPECT_EQ(le_get32(id + 4), (u32)slot.size());
  EXPECT_EQ(memcmp(id + 8, digest, 32), 0);
  EXPECT_EQ(leftovers(dir_, false), "");

  // Third run, the linked battery save cut short: the start loads the .bak beside its
  // target, and the autosave from its target.
  write("cloud/battery.srm", "x");
  r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "; loading the previous copy saves/../cloud/battery.srm.bak\n")) << r.err;
  EXPECT_TRUE(has(r.out + r.err, "*** Loading the autosave: saves/saveauto.sav")) << r.out;
  for (const auto &l : links) EXPECT_TRUE(test_link_reads(l.link, l.target)) << l.link << " is still the link";
  EXPECT_EQ(read("cloud/battery.srm").size(), sram.size());
}

// A battery save link the program cannot write through is left as it was, with a line that
// names it, and the run goes on: a loop or a link to a folder is no battery file of this
// cartridge, which keeps its own file beside it; a link into a missing folder is taken as
// this cartridge's save, and its write is refused.
TEST_F(ExecutableTest, ABatterySaveLinkThatLeadsNowhereIsRefusedAndLeftAsItWas) {
  ASSERT_TRUE(fs::create_directories("cloud"));
  const struct {
    const char *what, *target, *said;
    bool own_file; /* the cartridge's battery save went to its own file */
  } cases[] = {
      {"a loop", "save.srm", "[saves] saves/save.srm (not a regular file) is not plainly this cartridge's", true},
      {"a folder", "../cloud", "[saves] saves/save.srm (not a regular file) is not plainly this cartridge's", true},
      {"a missing folder", "../gone/battery.srm", "Unable to write saves/../gone/battery.srm: No such file or directory (temporary file "
                               "saves/../gone/battery.srm.tmp.", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("saves");
    ASSERT_TRUE(fs::create_directories("saves"));
    ASSERT_EQ(symlink(c.target, "saves/save.srm"), 0);
    const ExeRun r = run("MORVEK_RUN_FRAMES=10", "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.said)) << r.err;
    EXPECT_TRUE(test_link_reads("saves/save.srm", c.target));
    EXPECT_EQ(fs::exists("saves/save-B817DEA5.srm"), c.own_file);
    EXPECT_TRUE(fs::is_empty("cloud"));
    EXPECT_FALSE(fs::exists("gone"));
  }
}

} // namespace
