// Three copies of the program in one folder, each writing the settings, a state slot and
// the battery save at once, fifty times over: three processes start each round together
// at a barrier, write, then read everything back while the others may still be writing.
// Every file must always be whole (the settings keep every line the player wrote, the slot
// loads, the battery save has the SRAM's size and one writer's bytes), and no temporary
// file may be left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/snes.h"
#include "host/settings/settings.h"
#include "platform/outside_file.h"
#include "snapshot/sram.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace {

// WRITERS is also the barrier's count, so each writer must wait exactly once in each of the
// ROUNDS.
enum { WRITERS = 3, ROUNDS = 50, NOTE_SIZE = 512 };

// The player's own lines: each must come through every rewrite.
const char *const k_player_lines[] = {
    "# my own notes on these settings",
    "Autosave = 1",
    "Turbo = Tab",
    "Load = F1,F2,F3",
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
    "RewindGesture = Back+Lb",
};

// Each player line has a newline on both sides, as settings_problem searches for it that way. The
// extra spaces after "Controls =" would expose a rewrite that tidies the player's spacing. There
// is no Volume line, so one found later proves that a write took place.
const char k_player_config[] = "[General]\n"
                               "# my own notes on these settings\n"
                               "Autosave = 1\n"
                               "\n"
                               "[KeyMap]\n"
                               "Turbo = Tab\n"
                               "Load = F1,F2,F3\n"
                               "\n"
                               "[GamepadMap]\n"
                               "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                               "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                               "\n"
                               "[Controller]\n"
                               "RewindGesture = Back+Lb\n";

// Shared between the processes.
struct Shared {
  pthread_barrier_t barrier;
  // Changed only by an atomic add, since the writers are separate processes and may fail together.
  int failures;
  char note[NOTE_SIZE]; /* the first failure */
};

Shared *g_shared;

// The add returns the count before it, so only the writer that gets 0 fills in the note. If two
// fail at once, one gets 0 and the other 1, and the text is never written by both. Later failures
// are only counted.
void note_failure(int writer, int round, const std::string &what) {
  if (__atomic_fetch_add(&g_shared->failures, 1, __ATOMIC_SEQ_CST) == 0)
    snprintf(g_shared->note, sizeof g_shared->note, "writer %d, round %d: %s", writer, round, what.c_str());
}

// What a reader finds wrong with the settings file (or its backup), "" when it is whole.
std::string settings_problem(const char *path, bool may_be_missing) {
  PlatformFileKind kind;
  u64 len = 0;
  u8 *bytes = platform_read_regular(path, 1 << 20, &len, &kind);
  // Only a file that is absent is excused; a backup that exists but cannot be read is still a
  // problem.
  if (!bytes)
    return may_be_missing && kind == PLATFORM_FILE_MISSING ? "" : std::string(path) + " " + platform_file_kind_text(kind);
  const std::string text((const char *)bytes, (size_t)len);
  free(bytes);
  // The newlines around the line make this a whole-line match, so a line cut short or joined to
  // another counts as lost. An empty file fails on the first line.
  for (const char *line : k_player_lines)
    if (text.find(std::string("\n") + line + "\n") == std::string::npos)
      return std::string(path) + " lost \"" + line + "\" (" + std::to_string(len) + " bytes)";
  // A backup may still be the player's first file, which had no Volume. The settings file itself
  // has been rewritten by the time a writer checks it.
  if (!may_be_missing && text.find("\nVolume = ") == std::string::npos) return std::string(path) + " has no Volume line";
  return "";
}

// The battery save (or its backup): the SRAM's size, all one writer's byte.
std::string battery_problem(const char *path, bool may_be_missing) {
  PlatformFileKind kind;
  u64 len = 0;
  u8 *bytes = platform_read_regular(path, 1 << 20, &len, &kind);
  if (!bytes)
    return may_be_missing && kind == PLATFORM_FILE_MISSING ? "" : std::string(path) + " " + platform_file_kind_text(kind);
  std::string problem;
  if (len != g_sram_size) problem = std::string(path) + " has " + std::to_string(len) + " bytes";
  // Comparing with the first byte is enough, because no two writers ever fill with the same value.
  // A wrong size has already set the problem and skips the loop.
  for (u64 i = 1; problem.empty() && i < len; i++)
    if (bytes[i] != bytes[0]) problem = std::string(path) + " mixes two writers' bytes";
  free(bytes);
  return problem;
}

// Runs in a forked child, where a failed gtest expectation would not reach the parent; problems go
// to the shared note instead.
void writer(int id) {
  for (int round = 0; round < ROUNDS; round++) {
    // Lines the writers up so that their writes collide. A writer that dies leaves the others
    // waiting here, which is what the parent's deadline is for.
    pthread_barrier_wait(&g_shared->barrier);
    // Writers use separate ranges, 0 to 9, 10 to 19 and 20 to 29; writer 2 in round 37 sets 27.
    g_host_settings.volume = id * 10 + round % 10;
    WriteConfigFile("config.ini");
    if (!snes_state_slot(1, 0)) note_failure(id, round, "the slot was not written");
    // Writer 0 fills with 0x10 to 0x1F, writer 1 with 0x20 to 0x2F and writer 2 with 0x30 to 0x3F,
    // so a mixed file shows at once.
    memset(g_sram, 0x10 * (id + 1) + round % 16, g_sram_size);
    if (!snes_sram_flush()) note_failure(id, round, "the battery save was not written");

    // Another writer may have replaced the file since, so the checks ask only whether it is whole,
    // not whose it is. The backups may be absent.
    for (const auto &[path, missing_ok] : {std::pair{"config.ini", false}, std::pair{"config.ini.bak", true}}) {
      std::string p = settings_problem(path, missing_ok);
      if (!p.empty()) note_failure(id, round, p);
    }
    for (const auto &[path, missing_ok] :
         {std::pair{"saves/save.srm", false}, std::pair{"saves/save.srm.bak", true}}) {
      std::string p = battery_problem(path, missing_ok);
      if (!p.empty()) note_failure(id, round, p);
    }
    // A failure counts even if the second attempt works. Reading the file again only adds to the
    // note whether the fault lasted.
    if (!snes_state_load_file("saves/save0.sav")) {
      PlatformFileKind kind;
      u64 len = 0;
      u8 *blob = platform_read_regular("saves/save0.sav", 1 << 26, &len, &kind);
      const bool again = blob && snes_state_apply(blob, len);
      free(blob);
      note_failure(id, round, std::string("the slot does not load (") + platform_file_kind_text(kind) + ", " +
                                  std::to_string(len) + " bytes, " + (again ? "loads when read again" : "refused again") +
                                  ")");
    }
  }
}

class ParallelWriters : public SaveDirTest {
protected:
  ParallelWriters() : SaveDirTest("parallel_writers") {}
  void SetUp() override {
    // A fatal failure inside the base SetUp returns only from that function; the wrapper makes
    // this one stop as well.
    ASSERT_NO_FATAL_FAILURE(SaveDirTest::SetUp());
    // Shared and anonymous, so that parent and children see the same memory after fork; a private
    // mapping would give each its own counter and barrier.
    shared_ = (Shared *)mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared_, MAP_FAILED);
    memset(shared_, 0, sizeof *shared_);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    // A barrier is private to one process by default.
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_barrier_init(&shared_->barrier, &attr, WRITERS), 0);
    pthread_barrierattr_destroy(&attr);
    g_shared = shared_;
  }
  void TearDown() override {
    pthread_barrier_destroy(&shared_->barrier);
    munmap(shared_, sizeof *shared_);
    g_shared = nullptr;
    config_reset();
    SaveDirTest::TearDown();
  }
  Shared *shared_ = nullptr;
};

TEST_F(ParallelWriters, EveryFileIsAlwaysWholeAndKeepsThePlayersLines) {
  // The ROM and the settings are loaded before the fork, so each child starts with its own copy of
  // the same machine and configuration.
  ASSERT_TRUE(machine_fixture_load_test_rom("sram_counter"));
  ASSERT_EQ(g_sram_size, 2048u);
  ASSERT_TRUE(test_file_write("config.ini", k_player_config));
  config_reset();
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  // Text still buffered at the fork would be copied into each child and could be printed again.
  fflush(stdout);
  fflush(stderr);

  pid_t pids[WRITERS];
  for (int id = 0; id < WRITERS; id++) {
    pids[id] = fork();
    ASSERT_GE(pids[id], 0);
    if (pids[id] == 0) {
      const std::string log = "writer" + std::to_string(id) + ".txt";
      // Each child logs to its own file, which the parent searches later; status 3 marks a failed
      // redirect.
      if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(3);
      writer(id);
      fflush(stdout);
      fflush(stderr);
      // Leaves without the exit handlers inherited from the test program. _exit does not flush the
      // streams, hence the two calls before it.
      _exit(0);
    }
  }
  // A generous deadline: it only ends writers stuck for good (at the barrier, say).
  const auto t0 = std::chrono::steady_clock::now();
  int done = 0, status[WRITERS] = {-1, -1, -1};
  while (done < WRITERS && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(600)) {
    // WNOHANG keeps one slow writer from holding up the others. A finished writer's pid becomes 0,
    // so it is neither waited for again nor killed below.
    for (int id = 0; id < WRITERS; id++)
      if (pids[id] > 0 && waitpid(pids[id], &status[id], WNOHANG) == pids[id]) {
        pids[id] = 0;
        done++;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int id = 0; id < WRITERS; id++)
    if (pids[id] > 0) {
      kill(pids[id], SIGKILL);
      // Reaps the killed writer; its status then shows a signal and also fails the exit check
      // below.
      waitpid(pids[id], &status[id], 0);
      ADD_FAILURE() << "writer " << id << " did not finish";
    }
  for (int id = 0; id < WRITERS; id++) {
    EXPECT_TRUE(WIFEXITED(status[id]) && WEXITSTATUS(status[id]) == 0) << "writer " << id;
    const std::string log = test_file_read("writer" + std::to_string(id) + ".txt");
    EXPECT_EQ(log.find("Unable to"), std::string::npos) << "writer " << id << ":\n" << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << "writer " << id << ":\n" << log;
  }
  EXPECT_EQ(shared_->failures, 0) << shared_->note;

  // With all writers gone, this checks the files as the last writes left them.
  EXPECT_EQ(settings_problem("config.ini", false), "");
  EXPECT_EQ(battery_problem("saves/save.srm", false), "");
  EXPECT_TRUE(snes_state_load_file("saves/save0.sav"));
  // The iterator does not descend, so both folders are listed. The lasting backups, such as
  // config.ini.bak, pass because ".bak." needs something after the second dot.
  for (const char *folder : {".", "saves"})
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".bak.") == std::string::npos)
          << "left behind: " << e.path();
    }
}

} // namespace
