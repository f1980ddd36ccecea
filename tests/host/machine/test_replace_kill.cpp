// A kill at every step of a replace, for each file that must not be lost: the battery
// save, a state slot, config.ini and the mod state. A child process writes the file and is
// killed (SIGKILL, from the replace's one fault seam) right after the step; the path must
// then hold the old or the new content whole, ".bak" the previous copy whole (the mod
// state keeps none), and what the dead child left is only temporary names, which the
// start-up clean-up removes without touching the files themselves. A slot save with its
// picture, killed at every step of either file, shows the slot's own picture or none.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/snes.h"
#include "host/settings/settings.h"
#include "host/stale_files.h"
#include "mods/mod_registry.h"
#include "mods/mod_state.h"
#include "platform/atomic_file_internal.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/sram.h"
#include "snapshot/state_file.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

const char k_player_config[] = "[General]\n"
                               "# my own notes on these settings\n"
                               "Autosave = 1\n"
                               "\n"
                               "[KeyMap]\n"
                               "Turbo = Tab\n";

// One kind of file: where it lives, how the program writes it, and what makes the next
// write differ from the last.
struct Target {
  const char *name;
  const char *path;
  const char *folder;
  bool keeps_bak;
  void (*change)(int version);
  bool (*write)();
  void (*clean)(); /* what a start does about the folder */
};

void sram_change(int v) { memset(g_sram, 0x10 + v, g_sram_size); }
bool sram_write() { return snes_sram_flush() == 1; }
void slot_change(int v) { g_ram[0x1234] = (u8)(0x40 + v); }
bool slot_write() { return snes_state_write_file("saves/save0.sav"); }
void config_change(int v) { g_host_settings.volume = v % 90 + 5; }
bool config_write() {
  WriteConfigFile("config.ini");
  return true;
}
void mods_change(int v) { mod_registry_get().package_states["p"].selected_version = std::to_string(v); }
bool mods_write() { return mod_state_write(nullptr); }
void host_clean() { host_remove_stale_temp_files("config.ini"); }
void mods_clean() {
  // The mod system's start reads the state, cleaning first; the choices in memory stay
  // those of the write under test.
  const ModRegistry saved = mod_registry_get();
  std::string err;
  mod_state_read(&err);
  mod_registry_get() = saved;
}

const Target k_targets[] = {
    {"battery save", "saves/save.srm", "saves", true, sram_change, sram_write, host_clean},
    {"slot", "saves/save0.sav", "saves", true, slot_change, slot_write, host_clean},
    {"config.ini", "config.ini", ".", true, config_change, config_write, host_clean},
    {"state.toml", "mods/state.toml", "mods", false, mods_change, mods_write, mods_clean},
};

const struct {
  AtomicStep step;
  const char *name;
  bool needs_bak; /* the step happens only where the old file goes to .bak */
} k_steps[] = {
    {ATOMIC_STEP_CREATED, "temporary file created", false},
    {ATOMIC_STEP_WRITTEN, "temporary file written", false},
    {ATOMIC_STEP_SYNCED, "temporary file committed", false},
    {ATOMIC_STEP_BAK_LINKED, "old file's second name made", true},
    {ATOMIC_STEP_BAK_KEPT, "old file kept as .bak", true},
    {ATOMIC_STEP_PUBLISHED, "renamed over the path", false},
    {ATOMIC_STEP_DIR_SYNCED, "folder committed", false},
};

AtomicStep s_kill_step;
const char *s_kill_path;

void kill_after(AtomicStep step, const char *path) {
  if (step == s_kill_step && strcmp(path, s_kill_path) == 0) raise(SIGKILL);
}

// The names in folder that hold ".tmp.", comma separated.
std::string temp_names(const char *folder) {
  std::string found;
  for (const auto &e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp.") != std::string::npos) found += (found.empty() ? "" : ",") + name;
  }
  return found;
}

class ReplaceKill : public SaveDirTest {
protected:
  ReplaceKill() : SaveDirTest("replace_kill") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SaveDirTest::SetUp());
    mod_registry_get() = ModRegistry{};
    mod_registry_get().mods_dir = "mods";
  }
  void TearDown() override {
    mod_registry_get() = ModRegistry{};
    config_reset();
    SaveDirTest::TearDown();
  }
};

TEST_F(ReplaceKill, EveryStepLeavesTheOldOrTheNewFileWholeAndBakWhole) {
  ASSERT_TRUE(machine_fixture_load_test_rom("sram_counter"));
  ASSERT_EQ(g_sram_size, 2048u);
  ASSERT_TRUE(fs::create_directories("saves"));
  ASSERT_TRUE(fs::create_directories("mods"));
  int version = 0;
  for (const Target &t : k_targets) {
    for (const auto &s : k_steps) {
      SCOPED_TRACE(std::string(t.name) + ", killed after: " + s.name);
      // The old file and an older .bak, written by the program itself.
      fs::remove(t.path);
      fs::remove(std::string(t.path) + ".bak");
      if (!strcmp(t.name, "config.ini")) {
        ASSERT_TRUE(test_file_write("config.ini", k_player_config));
        config_reset();
        testing::internal::CaptureStderr();
        ReadConfigFile("config.ini");
        testing::internal::GetCapturedStderr();
      }
      t.change(++version);
      ASSERT_TRUE(t.write());
      t.change(++version);
      ASSERT_TRUE(t.write());
      if (!strcmp(t.name, "config.ini")) {
        // A run's later writes leave .bak alone (one backup of the player's file a run): the
        // write under test is the first of a new run, so it keeps the file the last run left
        // as .bak and passes through every step.
        config_reset();
        testing::internal::CaptureStderr();
        ReadConfigFile("config.ini");
        testing::internal::GetCapturedStderr();
      }
      const std::string old_file = test_file_read(t.path);
      const std::string old_bak = test_file_read(std::string(t.path) + ".bak");
      ASSERT_NE(old_file, "<missing>");
      ASSERT_EQ(old_bak != "<missing>", t.keeps_bak);

      t.change(++version);
      fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        s_kill_step = s.step;
        s_kill_path = t.path;
        g_atomic_file_ops.step = kill_after;
        _exit(t.write() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const bool step_happens = !s.needs_bak || t.keeps_bak;
      if (step_happens) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
      const std::string after_file = test_file_read(t.path);
      const std::string after_bak = test_file_read(std::string(t.path) + ".bak");
      const std::string left = temp_names(t.folder);

      // What a start does: the dead child's temporary names go, the files stay as they are.
      testing::internal::CaptureStderr();
      t.clean();
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(temp_names(t.folder), "") << "left by the child: " << left << "; " << said;
      EXPECT_EQ(test_file_read(t.path), after_file);
      EXPECT_EQ(test_file_read(std::string(t.path) + ".bak"), after_bak);

      // The content the killed write was making, written now in full.
      ASSERT_TRUE(t.write());
      const std::string new_file = test_file_read(t.path);
      ASSERT_NE(new_file, old_file);
      EXPECT_TRUE(after_file == old_file || after_file == new_file)
          << "the path holds neither the old nor the new file (" << after_file.size() << " bytes)";
      // Killed before the rename: the old file; after it, or not killed at all: the new one.
      const bool published = !step_happens || s.step >= ATOMIC_STEP_PUBLISHED;
      EXPECT_EQ(after_file == new_file, published);
      if (t.keeps_bak) {
        EXPECT_TRUE(after_bak == old_bak || after_bak == old_file)
            << ".bak holds neither copy (" << after_bak.size() << " bytes)";
      } else {
        EXPECT_EQ(after_bak, "<missing>");
      }
      if (!strcmp(t.name, "slot")) {
        EXPECT_TRUE(snes_state_apply((const u8 *)after_file.data(), after_file.size())) << "the slot loads";
      }
      if (!strcmp(t.name, "config.ini")) {
        EXPECT_NE(after_file.find("# my own notes on these settings\n"), std::string::npos);
        EXPECT_NE(after_file.find("\nVolume = "), std::string::npos);
      }
    }
  }
}

// A slot save is two replaces: the state, then its picture. Killed after any step of
// either, the slot holds the old or the new state, and the browser shows that state's own
// picture or none, never the new state with the old picture.
TEST_F(ReplaceKill, ASlotSaveKilledAtAnyStepNeverShowsAnotherSavesPicture) {
  ASSERT_TRUE(machine_fixture_load_test_rom("sram_counter"));
  snes_saves_mkdirs();
  const u32 k_old = 0x00112233u, k_new = 0x00445566u;
  const std::vector<u32> old_frame(256 * 224, k_old), new_frame(256 * 224, k_new);
  const char *const k_state = "saves/save0.sav", *const k_thumb = "saves/save0.sav.thumb";
  int version = 0;
  for (const char *file : {k_state, k_thumb}) {
    for (const auto &s : k_steps) {
      SCOPED_TRACE(std::string(file) + ", killed after: " + s.name);
      testing::internal::CaptureStdout();
      savestate_menu_reset();
      slot_change(++version);
      savestate_menu_capture(old_frame.data(), 256, 224);
      ASSERT_TRUE(snes_state_slot(1, 0));
      const std::string old_state = test_file_read(k_state);
      slot_change(++version);
      savestate_menu_capture(new_frame.data(), 256, 224);
      fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        s_kill_step = s.step;
        s_kill_path = file;
        g_atomic_file_ops.step = kill_after;
        _exit(snes_state_slot(1, 0) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      testing::internal::GetCapturedStdout();
      // The picture keeps no .bak, so those steps never come for it.
      const bool step_happens = !s.needs_bak || file == k_state;
      if (step_happens) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
      testing::internal::CaptureStderr();
      host_clean();
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(temp_names("saves"), "");

      const std::string after = test_file_read(k_state);
      const bool state_new = after != old_state;
      const bool state_published = file == k_thumb || s.step >= ATOMIC_STEP_PUBLISHED;
      EXPECT_EQ(state_new, state_published);
      EXPECT_TRUE(snes_state_apply((const u8 *)after.data(), after.size())) << "the slot loads";
      // The old pair until the new state is in place; then no picture until the new one is.
      const bool thumb_published = file == k_thumb && (!step_happens || s.step >= ATOMIC_STEP_PUBLISHED);
      const bool shown = !state_new || thumb_published;
      savestate_menu_load_thumbs();
      ASSERT_EQ(g_savestate_menu.thumb_valid[0], shown ? 1 : 0);
      if (shown) {
        EXPECT_EQ(g_savestate_menu.thumbs[0][0], 0xFF000000u | (state_new ? k_new : k_old))
            << "the picture is its own state's";
      }
    }
  }
}

} // namespace
