// Every place that reads a file the player (or anyone) can put in the program's way,
// given a FIFO with no writer (a plain open waits for one for ever), a folder and a link
// to /dev/zero (a file that never ends): each refuses it at once with a line that names
// the file, and leaves it where it was. Each case runs in a child process watched with a
// deadline, so a hang fails the case instead of stopping the test run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "apu/msu1.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "core/snes.h"
#include "host/settings/settings.h"
#include "host/paths.h"
#include "host/rom_select.h"
#include "host_test_dir.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "snapshot/sram.h"
#include "snapshot/state_file.h"
#include "support/test_command.h"

namespace {

enum OddKind { ODD_FIFO, ODD_FOLDER, ODD_DEVICE };

const struct {
  OddKind kind;
  const char *name;
  PlatformFileKind seen;
} k_odd_kinds[] = {
    {ODD_FIFO, "FIFO", PLATFORM_FILE_FIFO},
    {ODD_FOLDER, "folder", PLATFORM_FILE_DIRECTORY},
    {ODD_DEVICE, "link to /dev/zero", PLATFORM_FILE_DEVICE},
};

bool make_odd(const std::string &path, OddKind kind) {
  switch (kind) {
  case ODD_FIFO: return mkfifo(path.c_str(), 0666) == 0;
  case ODD_FOLDER: return mkdir(path.c_str(), 0777) == 0;
  case ODD_DEVICE: return symlink("/dev/zero", path.c_str()) == 0;
  }
  return false;
}

// The entry points, each called in a child whose working directory is the test folder.
void read_config(void) { ReadConfigFile("config.ini"); }
void read_config_include(void) {
  FILE *f = fopen("config.ini", "w");
  fputs("[General]\n!include inc.ini\n", f);
  fclose(f);
  ReadConfigFile("config.ini");
}
void load_keybinds(void) { keybinds_load("./morvek"); }
void read_rom_cfg(void) {
  char cwd[HOST_PATH_SIZE], out[HOST_PATH_SIZE];
  if (!getcwd(cwd, sizeof cwd - 16)) return;
  host_set_module_path((std::string(cwd) + "/morvek").c_str());
  rom_cfg_read(out, sizeof out);
}
// rom.cfg names the odd file: the chooser refuses it, forgets it and, with no desktop for
// the dialog, gives up.
void choose_remembered_rom(void) {
  char cwd[HOST_PATH_SIZE], out[HOST_PATH_SIZE];
  if (!getcwd(cwd, sizeof cwd - 16)) return;
  host_set_module_path((std::string(cwd) + "/morvek").c_str());
  FILE *f = fopen("rom.cfg", "w");
  fprintf(f, "%s/game.sfc\n", cwd);
  fclose(f);
  const std::string sha(64, 'a');
  const RomCheckContext ctx = {sha.c_str(), nullptr, 0, "This game", nullptr};
  const char *argv[] = {"morvek"};
  rom_choose_verified(1, argv, out, sizeof out, &ctx);
}
void load_dsp1_firmware(void) {
  setenv("MORVEK_DSP1_ROM", "dsp1-env.bin", 1);
  env_switch_reset_all();
  dsp1_load_firmware(dsp1_new(), nullptr);
}
void load_cx4_data_rom(void) {
  setenv("MORVEK_CX4_ROM", "cx4-env.rom", 1);
  cx4_load_firmware(cx4_new(nullptr, 0, nullptr, 0), nullptr);
}
void start_msu1(void) {
  setenv("MORVEK_MSU1", "pack", 1);
  env_switch_reset_all();
  msu1_init();
}
void read_msu1_data(void) {
  start_msu1();
  msu1_read(0x2001);
}
void play_msu1_track(void) {
  start_msu1();
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  msu1_write(0x2007, 1);
}
void load_battery(void) {
  static u8 sram[2048];
  g_sram = sram;
  g_sram_size = sizeof sram;
  snes_sram_set_cartridge(nullptr); /* no cartridge named: "save.srm" itself */
  snes_sram_load();
}
void load_slot(void) { printf("loaded %d\n", snes_state_load_file("saves/save0.sav") ? 1 : 0); }

struct EntryCase {
  const char *entry;
  const char *file; /* the odd file */
  void (*run)(void);
  // The lines expected, with {} for what platform_file_kind_text says of the odd file
  // and @ for the test folder.
  const char *lines;
};

const EntryCase k_entries[] = {
    {"config.ini", "config.ini", read_config,
     "Warning: config.ini {}; not reading it\nWarning: Unable to read config file config.ini\n"},
    {"!include", "inc.ini", read_config_include,
     "Warning: inc.ini {}; not reading it\nWarning: Unable to read inc.ini\n"},
    {"keybinds.ini", "keybinds.ini", load_keybinds, "[Keybinds] ./keybinds.ini {}; using the default keys\n"},
    {"rom.cfg", "rom.cfg", read_rom_cfg, "[Launcher] @/rom.cfg {}; ignoring it.\n"},
    {"the ROM named by rom.cfg", "game.sfc", choose_remembered_rom,
     "[Launcher] ROM unreadable: '@/game.sfc'\n[Launcher] This file could not be read: it {}.\n[Launcher] Forgetting "
     "the remembered ROM @/game.sfc: This file could not be read: it {}.\n"},
    {"MORVEK_DSP1_ROM", "dsp1-env.bin", load_dsp1_firmware, "[dsp1] dsp1-env.bin {} - ignoring\n"},
    {"MORVEK_CX4_ROM", "cx4-env.rom", load_cx4_data_rom, "[cx4] cx4-env.rom {} \xe2\x80\x94 ignoring\n"},
    {"MSU-1 data file", "pack.msu", read_msu1_data, "[MSU-1] pack.msu {}; treated as missing\n"},
    {"MSU-1 track", "pack-1.pcm", play_msu1_track, "[MSU-1] pack-1.pcm {}; treated as missing\n"},
    {"save.srm", "saves/save.srm", load_battery, "[saves] saves/save.srm {}; not loading it\n"},
    {"a state slot", "saves/save0.sav", load_slot, "loaded 0\n"},
};

std::string expand(const std::string &pattern, const std::string &kind_text, const std::string &dir) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); i++) {
    if (pattern.compare(i, 2, "{}") == 0) {
      out += kind_text;
      i++;
    } else if (pattern[i] == '@') {
      out += dir;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

struct ChildRun {
  bool finished; /* false: still running at the deadline (killed) */
  int status;
  double seconds;
  std::string output; /* standard output and error together */
};

// Runs fn in a child with standard output and error going to a file of the test folder;
// kills it when it has not ended within the deadline.
ChildRun run_in_child(void (*fn)(void), double deadline_seconds) {
  fflush(stdout);
  fflush(stderr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("child_output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) _exit(90);
    dup2(fd, 1);
    dup2(fd, 2);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1); /* no dialog can wait for a person */
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fn();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  ChildRun r = {false, -1, 0.0, ""};
  if (pid < 0) return r;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      r.finished = true;
      r.status = status;
      break;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.seconds > deadline_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.output = HostDirTest::read("child_output.txt");
  return r;
}

class OutsideFiles : public HostDirTest {};

TEST_F(OutsideFiles, EveryEntryPointRefusesWhatIsNotARegularFile) {
  // A hang is the fault looked for: the deadline only has to be finite. Each refusal
  // takes microseconds; the figure printed says how long the slowest took here.
  const double deadline = 30.0;
  double slowest = 0;
  ASSERT_EQ(mkdir("saves", 0777), 0);
  for (const EntryCase &e : k_entries) {
    for (const auto &odd : k_odd_kinds) {
      SCOPED_TRACE(std::string(e.entry) + " as a " + odd.name);
      ASSERT_TRUE(make_odd(e.file, odd.kind)) << e.file;
      ChildRun r = run_in_child(e.run, deadline);
      ASSERT_TRUE(r.finished) << "still waiting after " << r.seconds << " s:\n" << r.output;
      EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.output;
      const std::string want = expand(e.lines, platform_file_kind_text(odd.seen), dir_);
      EXPECT_NE(r.output.find(want), std::string::npos) << "wanted:\n" << want << "got:\n" << r.output;
      EXPECT_EQ(platform_file_kind(e.file), odd.seen) << "the odd file is left where it was";
      slowest = std::max(slowest, r.seconds);
      std::string clear = std::string("rm -rf '") + e.file + "'";
      ASSERT_EQ(test_system(clear.c_str()), 0);
    }
  }
  printf("slowest refusal (child process included): %.3f s\n", slowest);
}

} // namespace
