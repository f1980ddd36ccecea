// A slot save moves another cartridge's state out of its way and never over a file: two
// copies of the program saving one slot at once (two processes, one held in the middle of
// its move by the atomic writer's seam until the other has moved the state and saved its
// own) lose nothing, and a picture already at the new name never becomes the moved
// state's.
#include "save_dir_fixture.h"
#include "state_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file_internal.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/sram.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

class SlotMoves : public SaveDirTest {
protected:
  SlotMoves() : SaveDirTest("slot_moves") {}
  std::string theirs_; /* cartridge a's state, as a file holds it */
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SaveDirTest::SetUp());
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(6, 0, false);
    const SramCartridge a = tag_cartridge('a'), b = tag_cartridge('b');
    snes_sram_set_cartridge(&a);
    snes_saves_mkdirs();
    ASSERT_TRUE(snes_state_write_file("saves/theirs.sav"));
    theirs_ = test_file_read("saves/theirs.sav");
    fs::remove("saves/theirs.sav");
    snes_sram_set_cartridge(&b);
    machine_fixture_run_frames(3, 0, false);
  }
  void TearDown() override {
    snes_sram_set_cartridge(nullptr);
    SaveDirTest::TearDown();
  }
};

// The seam of the held copy: its first move of the slot's file waits, after it has found
// the new name free, until the other copy is done.
int s_held_signal = -1, s_held_wait = -1;
int held_move(const char *from, const char *to) {
  if (s_held_signal >= 0 && strcmp(from, "saves/save3-BBBBBBBB.sav") == 0) {
    const char c = 'H';
    if (write(s_held_signal, &c, 1) != 1) _exit(90);
    char go;
    if (read(s_held_wait, &go, 1) != 1) _exit(91);
    s_held_signal = -1;
  }
  return k_atomic_file_ops_real.rename_noreplace(from, to);
}

// One copy of the program saving slot 3: a child process, its standard error in err_file.
pid_t save_in_child(const char *err_file, bool held) {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!freopen(err_file, "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(92);
  if (held) g_atomic_file_ops.rename_noreplace = held_move;
  const bool ok = snes_state_slot(1, 3);
  fflush(stderr);
  _exit(ok ? 0 : 1);
}

int exit_status(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Cartridge a's state (and its picture) at cartridge b's slot 3; two copies of b save the
// slot at once. The first is held in its move to a's name until the second has moved the
// state there itself and saved b's own; then the first's move finds the name taken, sees
// that the file at the slot is b's own now, and moves nothing more. a's state is whole at
// its name with its picture, nothing is at a second name, b's slot holds b's state (the
// other copy's in .bak), and no line says a file of b's was kept for a. Four rounds.
TEST_F(SlotMoves, TwoCopiesSavingOneSlotLoseNothing) {
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    fs::remove_all("saves");
    snes_saves_mkdirs();
    ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav", theirs_));
    ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav.thumb", "a's picture"));
    int held_signal[2], held_wait[2];
    ASSERT_EQ(pipe(held_signal), 0);
    ASSERT_EQ(pipe(held_wait), 0);
    s_held_signal = held_signal[1];
    s_held_wait = held_wait[0];
    const pid_t first = save_in_child("first.txt", true);
    s_held_signal = s_held_wait = -1;
    ASSERT_GT(first, 0);
    char c = 0;
    ASSERT_EQ(read(held_signal[0], &c, 1), 1) << "the first copy never reached its move";
    const pid_t second = save_in_child("second.txt", false);
    ASSERT_GT(second, 0);
    EXPECT_EQ(exit_status(second), 0) << test_file_read("second.txt");
    ASSERT_EQ(write(held_wait[1], "G", 1), 1);
    EXPECT_EQ(exit_status(first), 0) << test_file_read("first.txt");
    for (int fd : {held_signal[0], held_signal[1], held_wait[0], held_wait[1]}) close(fd);

    const std::string first_err = test_file_read("first.txt"), second_err = test_file_read("second.txt");
    EXPECT_TRUE(test_file_read("saves/save3-AAAAAAAA.sav") == theirs_) << "a's state whole at its own name";
    EXPECT_EQ(test_file_read("saves/save3-AAAAAAAA.sav.thumb"), "a's picture");
    EXPECT_FALSE(fs::exists("saves/save3-AAAAAAAA-2.sav")) << "b's own state moved under a's name";
    const std::string mine = test_file_read("saves/save3-BBBBBBBB.sav");
    ASSERT_GT(mine.size(), 252u);
    EXPECT_EQ(mine.substr(mine.size() - 252 + 72, 8), "BBBBBBBB") << "b's state in b's slot";
    const std::string bak = test_file_read("saves/save3-BBBBBBBB.sav.bak");
    ASSERT_GT(bak.size(), 252u);
    EXPECT_EQ(bak.substr(bak.size() - 252 + 72, 8), "BBBBBBBB") << "the other copy's save, not a's state";
    EXPECT_NE(second_err.find("kept for it as saves/save3-AAAAAAAA.sav\n"), std::string::npos) << second_err;
    EXPECT_EQ(first_err.find("kept for it"), std::string::npos) << first_err;
    EXPECT_EQ(atomic_leftovers("saves"), "");
  }
}

// A picture already at the name a moved state would take (a stray one, of no state there)
// makes that name taken: the state goes to the next free name with its own picture, and
// the stray one stays where it was, as it was.
TEST_F(SlotMoves, APictureAtTheNewNameIsNeverTheMovedStates) {
  ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav", theirs_));
  ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav.thumb", "a's picture"));
  ASSERT_TRUE(test_file_write("saves/save3-AAAAAAAA.sav.thumb", "a stray picture"));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(snes_state_slot(1, 3));
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kept for it as saves/save3-AAAAAAAA-2.sav\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[saves] saves/save3-BBBBBBBB.sav.thumb moved with it to saves/save3-AAAAAAAA-2.sav.thumb\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(test_file_read("saves/save3-AAAAAAAA-2.sav") == theirs_);
  EXPECT_EQ(test_file_read("saves/save3-AAAAAAAA-2.sav.thumb"), "a's picture");
  EXPECT_EQ(test_file_read("saves/save3-AAAAAAAA.sav.thumb"), "a stray picture");
  EXPECT_FALSE(fs::exists("saves/save3-AAAAAAAA.sav"));
  EXPECT_FALSE(fs::exists("saves/save3-BBBBBBBB.sav.thumb")) << "a's picture left at b's slot";
}

// The move aside never replaces a file: a name taken between the look and the move
// (the seam makes one appear there) fails the move, and the next free name is taken.
TEST_F(SlotMoves, ANameTakenDuringTheMoveIsNeverReplaced) {
  ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav", theirs_));
  g_atomic_file_ops.rename_noreplace = [](const char *from, const char *to) {
    if (strcmp(to, "saves/save3-AAAAAAAA.sav") == 0) test_file_write(to, "appeared meanwhile");
    return k_atomic_file_ops_real.rename_noreplace(from, to);
  };
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(snes_state_slot(1, 3));
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_file_read("saves/save3-AAAAAAAA.sav"), "appeared meanwhile");
  EXPECT_TRUE(test_file_read("saves/save3-AAAAAAAA-2.sav") == theirs_) << err;
  EXPECT_NE(err.find("kept for it as saves/save3-AAAAAAAA-2.sav\n"), std::string::npos) << err;
}

} // namespace
