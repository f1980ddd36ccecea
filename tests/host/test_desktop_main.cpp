// The executable itself, as a user starts it: a copy of `morvek` in a fresh folder (it
// writes its settings beside itself) run on the demo cartridge with SDL's dummy drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exe_fixture.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "platform/types.h"
#include "support/shared_files.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace {

// --help as a player reads it, each option's lines saying what the option does: --paused
// starts paused and the Pause key resumes; --resume-state keeps the file it is given (the
// in-game launcher's own saves/resume.sav aside).
TEST_F(ExecutableTest, HelpSaysWhatPausedAndResumeStateDo) {
  ExeRun r = run("", "--help");
  EXPECT_EQ(r.status, 0) << r.err;
  const struct {
    const char *option;
    const char *lines;
  } cases[] = {
      {"--paused", "  --paused              start paused, without the launcher; the\n"
                   "                        Pause key (Shift+P by default) resumes.\n"},
      {"--resume-state", "  --resume-state <path> load this save state before the first frame;\n"
                         "                        the file is kept, except saves/resume.sav (the\n"
                         "                        in-game launcher's restart), deleted once loaded.\n"},
  };
  for (const auto &c : cases) EXPECT_TRUE(has(r.out, c.lines)) << c.option << ":\n" << r.out;
  EXPECT_FALSE(has(r.out, "then delete it")) << r.out;
  EXPECT_FALSE(has(r.err, "usage:")) << "the usage asked for is on standard output: " << r.err;
}

// 300 frames paced at 60.1 a second take at least 5 s, end with "RUN_FRAMES reached" and
// status 0; the first start writes config.ini and keybinds.ini, the second reads them.
TEST_F(ExecutableTest, RunFramesEndsAfterExactlyThatManyPacedFrames) {
  ExeRun r = run("MORVEK_RUN_FRAMES=300 MORVEK_FRAME_TIMING=timing.csv", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 300 frames\n")) << r.err;
  EXPECT_TRUE(has(r.err, "video totals: simulations=300 presentations=300 ")) << r.err;
  // Paced: never faster than 60.1 frames a second (bounds a loaded machine can only keep).
  EXPECT_GT(r.seconds, 4.8);
  const size_t at = r.err.find("frame service: implementation=HLE seconds=");
  ASSERT_NE(at, std::string::npos) << r.err;
  double loop_seconds = 0, fps = 0, cpu = 0;
  ASSERT_EQ(sscanf(r.err.c_str() + at, "frame service: implementation=HLE seconds=%lf fps=%lf cpu_seconds=%lf",
                   &loop_seconds, &fps, &cpu),
            3);
  EXPECT_LE(fps, 60.3);
  // Not slower by design either: a pacer that waited twice would space every frame two
  // periods apart. A loaded machine makes some frames late (a late frame re-anchors the
  // schedule, so the time is lost, not caught up), but not the quickest tenth of them: the
  // tenth-fastest gap between presentations stays within one and a half periods.
  const std::string timing = read("timing.csv");
  std::vector<double> when;
  for (size_t line = timing.find('\n'); line != std::string::npos && line + 1 < timing.size();
       line = timing.find('\n', line + 1))
    when.push_back(atof(timing.c_str() + timing.find(',', line) + 1));
  ASSERT_EQ(when.size(), 300u) << timing.substr(0, 200);
  std::vector<double> gaps;
  for (size_t i = 1; i < when.size(); i++) gaps.push_back(when[i] - when[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 10, gaps.end());
  EXPECT_LT(gaps[gaps.size() / 10], 1.5 / 60.098811862) << "loop " << loop_seconds << " s, cpu " << cpu << " s";
  EXPECT_TRUE(has(r.err, "[config.ini] Generated config.ini in the anchored directory\n")) << r.err;
  EXPECT_TRUE(has(read("config.ini"), "[General]"));
  EXPECT_TRUE(has(read("keybinds.ini"), "start"));

  r = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.err + r.out, "Generated")) << r.err;
  EXPECT_FALSE(has(r.err, "Unable to read config file")) << r.err;
}

// A run MORVEK_RUN_FRAMES bounds ends paused too: no frame runs while paused, and each
// paused pass of the loop counts toward the limit (the run is waited for with a deadline,
// and one that never ends fails it). An input script waits for the Pause key, as the start
// says.
TEST_F(ExecutableTest, APausedRunThatRunFramesBoundsEnds) {
  write("script.txt", "wait 1000\nquit\n");
  const struct {
    const char *args, *start;
  } cases[] = {
      {"--paused demo.sfc", "started paused (--paused): the Pause key resumes\n"},
      {"--paused --script script.txt demo.sfc",
       "started paused (--paused): the Pause key resumes; the input script waits for it\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const ExeRun r = run("MORVEK_RUN_FRAMES=5", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.start)) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached while paused after 0 frames\n")) << r.err;
    EXPECT_FALSE(has(r.err, "first frame simulated")) << r.err;
  }
}

// A [KeyMap] row of player 1's or 2's pad keys reaches the game only where the frame does
// not rebuild the pads from keybinds.ini: the start says once where its keys work.
TEST_F(ExecutableTest, AControlsRowOfKeysIsToldWhereItsKeysWork) {
  write("config.ini", "[Sound]\nEnableAudio = 0\n[KeyMap]\nControls = W, S, A, D, Space, Return, K, J, I, U, Q, E\n"
                      "ControlsP2 = I, K, J, L\n");
  const ExeRun r = run("MORVEK_RUN_FRAMES=2", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lines[] = {
      "[KeyMap] config.ini:4: the Controls keys work in the save-state browser only; the game's pad keys are player "
      "1's in keybinds.ini\n",
      "[KeyMap] config.ini:5: the ControlsP2 keys reach nothing; the game's pad keys are player 2's in keybinds.ini\n"};
  for (const std::string &line : lines) {
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once: " << r.err;
  }
}

// A diagnostic switch whose value cannot be read says so once and switches nothing on;
// the run plays on. An empty value is unset, without a word.
TEST_F(ExecutableTest, ASwitchThatCannotBeReadSaysSoOnce) {
  const struct {
    const char *env, *said; /* said: null for nothing */
  } cases[] = {
      {"MORVEK_WLOG_ADDR=zzz",
       "[wlog] MORVEK_WLOG_ADDR='zzz' is not LO:HI:FILE (16-bit hexadecimal offsets, then a path); no address log\n"},
      {"MORVEK_WLOG_ADDR=0:10000:w.txt", "[wlog] MORVEK_WLOG_ADDR='0:10000:w.txt' is not LO:HI:FILE"},
      {"MORVEK_WLOG_ADDR=0:1FFF:", "[wlog] MORVEK_WLOG_ADDR='0:1FFF:' is not LO:HI:FILE"},
      {"MORVEK_WLOG_ADDR=0:1FFF:w.txt MORVEK_WLOG_ADDR_HALT=x",
       "[wlog] MORVEK_WLOG_ADDR_HALT='x' is not INDEX:MIN (hexadecimal); the log does not halt\n"},
      {"MORVEK_IBRWATCH=nonsense", "[ibr] MORVEK_IBRWATCH='nonsense' is not LO-HI (hexadecimal); no level is watched\n"},
      {"MORVEK_CYC_WATCH=8000", "[ibr] MORVEK_CYC_WATCH='8000' is not LO-HI (hexadecimal); no cycle lines\n"},
      {"MORVEK_WLOG_ADDR= MORVEK_IBRWATCH=", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    const ExeRun r = run(std::string("MORVEK_RUN_FRAMES=3 ") + c.env, "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
    if (!c.said) {
      EXPECT_FALSE(has(r.err, "[wlog] MORVEK_") || has(r.err, "[ibr] MORVEK_")) << r.err;
      continue;
    }
    const size_t at = r.err.find(c.said);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.said, at + 1), std::string::npos) << "said once: " << r.err;
    EXPECT_FALSE(has(r.err, "[ibr] ENTER")) << r.err;
  }
}

// Each start-up and save message on the stream docs/diagnostics.md gives it: the host's
// own on standard error, the few the docs list on standard output; none on both. A first
// start (the settings and keybinds.ini written), then a start that writes the autosave at exit.
TEST_F(ExecutableTest, MessagesGoToTheStreamsTheDocsGive) {
  ExeRun first = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  ASSERT_EQ(first.status, 0) << first.err;
  write("config.ini", "[General]\nAutosave = 1\n");
  ExeRun second = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  ASSERT_EQ(second.status, 0) << second.err;
  struct Case {
    const ExeRun *run;
    const char *line; /* its start */
    bool on_stdout;
  } cases[] = {
      {&first, "[config.ini] Generated config.ini in the anchored directory\n", false},
      {&first, "[Launcher] ROM: ", true},
      {&first, "[Keybinds] Wrote ", true},
      {&first, "[Gamepad] ", true}, /* "No joysticks detected", or what SDL reports */
      {&second, "*** Saving the autosave: ", true},
      {&second, "[host +", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string &on = c.on_stdout ? c.run->out : c.run->err, &off = c.on_stdout ? c.run->err : c.run->out;
    EXPECT_TRUE(has(on, c.line)) << on;
    EXPECT_FALSE(has(off, c.line)) << off;
  }
}

// The state trace (work RAM CRC and CPU registers per frame) is the same in two runs from
// the same battery save.
TEST_F(ExecutableTest, StateTraceIsIdenticalAcrossTwoRuns) {
  write("config.ini", "[General]\nDisableFrameDelay = 1\n\n[Graphics]\nNewRenderer = 1\n");
  ExeRun a = run("MORVEK_RUN_FRAMES=240 MORVEK_STATE_TRACE=trace1.csv", "--no-launcher demo.sfc");
  // The demo counts its boots in battery SRAM: the second run starts from the same (no)
  // battery file as the first.
  std::filesystem::remove_all("saves");
  ExeRun b = run("MORVEK_RUN_FRAMES=240 MORVEK_STATE_TRACE=trace2.csv", "--no-launcher demo.sfc");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string t1 = read("trace1.csv"), t2 = read("trace2.csv");
  EXPECT_EQ(std::count(t1.begin(), t1.end(), '\n'), 240);
  EXPECT_EQ(t1.substr(0, 2), "1,");
  EXPECT_EQ(t1.find("240,"), t1.rfind('\n', t1.size() - 2) + 1);
  EXPECT_EQ(t1, t2);
  // Each line: frame, CRC-32, five 16-bit and three 8-bit registers in hex.
  const std::string first = t1.substr(0, t1.find('\n'));
  EXPECT_EQ(std::count(first.begin(), first.end(), ','), 9) << first;
  EXPECT_EQ(first.size(), std::string("1,01234567,0000,0000,0000,0000,0000,00,00,00").size()) << first;
}

// The battery save is read at start and written at exit: the test cartridge's power-on
// counter in SRAM counts the starts of the program.
TEST_F(ExecutableTest, BatterySaveCountsAcrossQuitAndRestart) {
  const std::string cp = std::string("cp '") + MORVEK_TEST_ROM_DIR + "/sram_counter.sfc' counter.sfc";
  ASSERT_EQ(test_system(cp.c_str()), 0);
  for (int start = 1; start <= 3; start++) {
    ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string srm = read("saves/save.srm");
    ASSERT_GE(srm.size(), 2u) << srm;
    EXPECT_EQ((u8)srm[0] | (u8)srm[1] << 8, start);
  }
  EXPECT_TRUE(exists("saves/save.srm.bak")); /* the previous flush, kept by the atomic replace */
}

// A battery file cut short (to nothing, to 3 bytes, to one byte less than the SRAM) is
// damaged: the start loads the ".bak" and says so, the counter goes on from the ".bak"'s
// count, and at exit "save.srm" holds the new count while ".bak" still holds a good copy.
TEST_F(ExecutableTest, ADamagedBatteryFileGivesWayToItsBak) {
  const std::string cp = std::string("cp '") + MORVEK_TEST_ROM_DIR + "/sram_counter.sfc' counter.sfc";
  ASSERT_EQ(test_system(cp.c_str()), 0);
  auto count_in = [&](const std::string &name) {
    const std::string srm = read(name);
    return srm.size() == 2048 ? (int)((u8)srm[0] | (u8)srm[1] << 8) : -(int)srm.size();
  };
  for (int i = 0; i < 2; i++) ASSERT_EQ(run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc").status, 0);
  ASSERT_EQ(count_in("saves/save.srm"), 2);
  ASSERT_EQ(count_in("saves/save.srm.bak"), 1);
  for (size_t cut : {(size_t)0, (size_t)3, (size_t)2047}) {
    SCOPED_TRACE(cut);
    const int good = count_in("saves/save.srm");
    write("saves/save.srm.bak", read("saves/save.srm"));
    write("saves/save.srm", read("saves/save.srm").substr(0, cut));
    ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] saves/save.srm is damaged (" + std::to_string(cut) +
                               " of 2048 bytes); loading the previous copy saves/save.srm.bak\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
    EXPECT_EQ(count_in("saves/save.srm"), good + 1);
    EXPECT_EQ(count_in("saves/save.srm.bak"), good) << "the good copy was not pushed out";
  }
}

// The battery file a cartridge keeps when it is not the one "save.srm" belongs to:
// "saves/save-<CRC-32 of its image>.srm" (the images here have no copier header).
std::string own_battery_file(const std::string &rom) {
  const std::string image = HostDirTest::read(rom);
  char name[64];
  snprintf(name, sizeof name, "saves/save-%08X.srm", crc32_compute(image.data(), image.size()));
  return name;
}

// The demo's boot count in a battery file ("MV", the count, its complement, in 2 KiB),
// or -1 when the file holds no count of the demo's.
int demo_boots(const std::string &file) {
  if (file.size() != 2048 || file[0] != 'M' || file[1] != 'V') return -1;
  const int count = (u8)file[2] | (u8)file[3] << 8, check = (u8)file[4] | (u8)file[5] << 8;
  return (count ^ check) == 0xFFFF ? count : -1;
}

// A player's cartridges in one folder (this build names no accepted dump, so every ROM
// plays): three demo runs, the SA-1 test cartridge with its 128 KiB of battery RAM, two
// more demo runs. The demo keeps "save.srm" and counts on; the SA-1 cartridge keeps a
// file of its own, which the demo's runs leave as it was; the log says where each is.
TEST_F(ExecutableTest, AnotherCartridgeNeitherReadsNorReplacesTheDemosBatterySave) {
  const std::string sa1 = std::string(MORVEK_SHARED_DIR) + "/roms/sa1/SA1RamProtectionTest.sfc";
  REQUIRE_SHARED_FILE(sa1.c_str());
  ASSERT_EQ(test_system(("cp '" + sa1 + "' sa1.sfc").c_str()), 0);
  const std::string sa1_file = own_battery_file("sa1.sfc");
  auto demo_run = [&](int boots) {
    ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
    EXPECT_TRUE(has(r.err, "): saves/save.srm\n")) << "the log names the demo's battery file: " << r.err;
    EXPECT_EQ(demo_boots(read("saves/save.srm")), boots) << r.err;
  };
  for (int boots = 1; boots <= 3; boots++) ASSERT_NO_FATAL_FAILURE(demo_run(boots));

  ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher sa1.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
  EXPECT_TRUE(has(r.err, "[saves] saves/save.srm is the battery save of another cartridge (")) << r.err;
  EXPECT_TRUE(has(r.err, ") and stays as it is; this cartridge's is " + sa1_file + "\n")) << r.err;
  const std::string sa1_save = read(sa1_file);
  EXPECT_EQ(sa1_save.size(), 131072u);
  EXPECT_EQ(demo_boots(read("saves/save.srm")), 3) << "the demo's save as it was";
  EXPECT_EQ(demo_boots(read("saves/save.srm.bak")), 2);

  for (int boots = 4; boots <= 5; boots++) ASSERT_NO_FATAL_FAILURE(demo_run(boots));
  EXPECT_EQ(demo_boots(read("saves/save.srm.bak")), 4);
  EXPECT_EQ(read(sa1_file), sa1_save) << "the SA-1 cartridge's save as it was";
  EXPECT_FALSE(exists(sa1_file + ".bak"));
}

// A save.srm of an earlier build, which kept no record of its cartridge: one of the
// demo's battery RAM length is the demo's and counts on; a shorter one may be another
// cartridge's as well as damaged, so it is neither read nor replaced, and the demo plays
// from a file of its own, which the log names.
TEST_F(ExecutableTest, AnEarlierBuildsSaveSrmIsReadOnlyWhenItsLengthFits) {
  std::string legacy(2048, '\0');
  const u16 words[3] = {0x564D, 41, (u16)~41};
  for (int i = 0; i < 3; i++) legacy[2 * i] = (char)(words[i] & 0xFF), legacy[2 * i + 1] = (char)(words[i] >> 8);
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write("saves/save.srm", legacy);
  ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(demo_boots(read("saves/save.srm")), 42) << r.err;
  EXPECT_EQ(demo_boots(read("saves/save.srm.bak")), 41);
  EXPECT_TRUE(has(read("saves/save.srm.id"), "battery_ram = 2048\n")) << "the record names the demo now";

  std::filesystem::remove_all("saves");
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  const std::string shorter = legacy.substr(0, 1000);
  write("saves/save.srm", shorter);
  const std::string demo_file = own_battery_file("demo.sfc");
  for (int boots = 1; boots <= 2; boots++) {
    r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] saves/save.srm (1000 bytes) is not plainly this cartridge's battery save (2048 "
                           "bytes of battery RAM) and stays as it is; this cartridge's is " +
                               demo_file + "\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
    EXPECT_EQ(demo_boots(read(demo_file)), boots) << r.err;
    EXPECT_EQ(read("saves/save.srm"), shorter) << "left as it was";
  }
}

// The CRC-32 of a ROM image as the log and the file names give it ("%08X").
std::string rom_crc(const std::string &rom) {
  const std::string image = HostDirTest::read(rom);
  char hex[16];
  snprintf(hex, sizeof hex, "%08X", crc32_compute(image.data(), image.size()));
  return hex;
}

// The state slot a cartridge keeps when "save.srm" is not its own:
// "saves/save<N>-<CRC-32 of its image>.sav".
std::string own_slot_file(const std::string &rom, int slot) {
  return "saves/save" + std::to_string(slot) + "-" + rom_crc(rom) + ".sav";
}

// Its autosave then: "saves/saveauto-<CRC-32 of its image>.sav".
std::string own_autosave_file(const std::string &rom) { return "saves/saveauto-" + rom_crc(rom) + ".sav"; }

// Two cartridges in one folder with Autosave = 1 (each start loads the autosave, each
// exit saves it): the demo twice, the SA-1 test cartridge twice (the first time also
// saving slot 0 from the save-state browser), the demo again. The demo, whose "save.srm"
// is, keeps saves/saveauto.sav; the SA-1 cartridge's autosave is saves/saveauto-<its
// CRC-32>.sav and its slot 0 saves/save0-<its CRC-32>.sav. No run touches the other
// cartridge's files (the states, their .bak and .thumb stay byte for byte), and each
// run's exit save replaces its own autosave, the previous one kept in .bak.
TEST_F(ExecutableTest, EachCartridgeKeepsStateSlotsOfItsOwn) {
  const std::string sa1 = std::string(MORVEK_SHARED_DIR) + "/roms/sa1/SA1RamProtectionTest.sfc";
  REQUIRE_SHARED_FILE(sa1.c_str());
  ASSERT_EQ(test_system(("cp '" + sa1 + "' sa1.sfc").c_str()), 0);
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  const std::string demo_auto = "saves/saveauto.sav", sa1_auto = own_autosave_file("sa1.sfc");
  const std::string sa1_slot = own_slot_file("sa1.sfc", 0);
  auto slot_files = [&](const std::string &slot) {
    return read(slot) + "|" + read(slot + ".bak") + "|" + read(slot + ".thumb");
  };
  auto sa1_files = [&] { return slot_files(sa1_auto) + slot_files(sa1_slot); };
  auto demo_files = [&] { return slot_files(demo_auto) + slot_files("saves/save0.sav"); };
  const struct {
    const char *rom, *env;
    const std::string &mine;
    bool demo;
  } steps[] = {
      {"demo.sfc", "", demo_auto, true},
      {"demo.sfc", "", demo_auto, true},
      {"sa1.sfc", "MORVEK_OVERLAY_SELFTEST=10 MORVEK_OVERLAY_SELFTEST_SAVEONLY=1", sa1_auto, false},
      {"sa1.sfc", "", sa1_auto, false},
      {"demo.sfc", "", demo_auto, true},
  };
  int step = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(std::to_string(++step) + ": " + s.rom);
    const std::string theirs = s.demo ? sa1_files() : demo_files(), mine = read(s.mine);
    ExeRun r = run(std::string("MORVEK_RUN_FRAMES=30 ") + s.env, std::string("--no-launcher ") + s.rom);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.demo ? sa1_files() : demo_files(), theirs) << "the other cartridge's files as they were";
    EXPECT_FALSE(has(r.out + r.err, s.demo ? sa1_auto : demo_auto)) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading the autosave: " + s.mine + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "*** Saving the autosave: " + s.mine + "\n")) << r.out;
    EXPECT_FALSE(has(r.err, " not loaded: ")) << r.err;
    EXPECT_EQ(read(s.mine).substr(0, 4), "SLTR");
    EXPECT_EQ(read(s.mine + ".thumb").size(), 57396u);
    if (mine != "<missing>") {
      EXPECT_EQ(read(s.mine + ".bak"), mine) << "the exit save keeps the one before";
    }
    if (s.env[0]) {
      EXPECT_TRUE(has(r.err, "[overlay_selftest] pad X (save) only\n")) << r.err;
      EXPECT_EQ(read(sa1_slot).substr(0, 4), "SLTR") << "the browser saved SLOT 01";
    }
  }
}

// A copy of the demo with one byte of its header title changed ("MORVEK DEMO" becomes
// "MORVEK DEMX" at $7FCA): another cartridge to the battery save and the state slots, with
// the demo's 2 KiB of battery RAM, which plays as the demo does.
void write_changed_demo(const std::string &name) {
  std::string image = HostDirTest::read("demo.sfc");
  ASSERT_GT(image.size(), 0x7FCAu);
  ASSERT_EQ(image[0x7FCA], 'O');
  image[0x7FCA] = 'X';
  HostDirTest::write(name, image);
}

// A state of another cartridge, the demo's slot 0 given to a copy of the demo with one
// header byte changed (as that cartridge's autosave slot, or with --resume-state), is
// refused with a line that says whose it is, and the game goes on as if nothing had been
// loaded: the run's state trace is a fresh start's, frame for frame.
TEST_F(ExecutableTest, AStateOfAnotherCartridgeIsRefusedAndTheGameGoesOnAsItWas) {
  ASSERT_NO_FATAL_FAILURE(write_changed_demo("changed.sfc"));
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc").status, 0);
  const std::string demo_state = read("saves/saveauto.sav");
  ASSERT_EQ(demo_state.substr(0, 4), "SLTR");
  // The changed copy's own files: its autosave and its battery save (the demo's
  // "save.srm" stays the demo's), none of them there before each run.
  const std::string slot = own_autosave_file("changed.sfc"), battery = own_battery_file("changed.sfc");
  auto forget_changed = [&] {
    for (const std::string &f : {slot, slot + ".bak", slot + ".thumb", battery, battery + ".bak"})
      std::filesystem::remove(f);
  };
  const std::string env = "MORVEK_RUN_FRAMES=120 MORVEK_STATE_TRACE=trace.csv";
  forget_changed();
  ExeRun fresh = run(env, "--no-launcher changed.sfc");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  const std::string fresh_trace = read("trace.csv");
  ASSERT_EQ(std::count(fresh_trace.begin(), fresh_trace.end(), '\n'), 120);

  const std::string refusal = " not loaded: a state of another cartridge (header \"MORVEK DEMO\"";
  const std::string whose = "; CRC-32 " + rom_crc("demo.sfc") + "); this cartridge is header \"MORVEK DEMX\"";
  const struct {
    const char *how, *args;
    std::string line;
  } cases[] = {
      {"its autosave", "--no-launcher changed.sfc", ""},
      {"--resume-state", "--resume-state theirs.sav --no-launcher changed.sfc",
       "resume state " + dir_ + "/theirs.sav: FAILED to load (kept): a state of another cartridge (header "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    forget_changed();
    if (!c.line.empty()) write("theirs.sav", demo_state);
    else write(slot, demo_state);
    std::filesystem::remove("trace.csv");
    ExeRun r = run(env, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] " + (c.line.empty() ? slot : dir_ + "/theirs.sav") + refusal)) << r.err;
    EXPECT_TRUE(has(r.err, whose)) << r.err;
    EXPECT_TRUE(has(r.err, host_log_text(c.line))) << r.err;
    EXPECT_EQ(read("trace.csv"), fresh_trace) << "the refused state changed the game";
    if (!c.line.empty()) {
      EXPECT_EQ(read("theirs.sav"), demo_state) << "kept";
    }
  }
  EXPECT_EQ(read("saves/saveauto.sav"), demo_state) << "the demo's own autosave as it was";
}

// The sealed tag of a state file (252 bytes: "SCID", its size, the SHA-256, CRC-32 and
// header of the cartridge, the CRC-32 of every byte before it, the size, "SCID") as the
// build before sealed tags wrote it: the same without the checksum (248 bytes).
std::string with_plain_tag(const std::string &sealed) {
  const std::string body = sealed.substr(0, sealed.size() - 252), tag = sealed.substr(sealed.size() - 252);
  const char size[4] = {(char)248, 0, 0, 0};
  return body + "SCID" + std::string(size, 4) + tag.substr(8, 232) + std::string(size, 4) + "SCID";
}

// State files of earlier builds still load, each as its autosave would: the demo's
// autosave as this build writes it (sealed tag), as the build before wrote it (the tag
// without a checksum), as a build before tags wrote it (none), and that last one as
// saves/save0.sav, where builds before the autosave had a file of its own kept it, with
// no saves/saveauto.sav yet. Each start has the state trace of the start from the sealed
// file, which is not a fresh start's.
TEST_F(ExecutableTest, AStateFileOfAnEarlierBuildStillLoads) {
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=60", "--no-launcher demo.sfc").status, 0);
  const std::string sealed = read("saves/saveauto.sav"), srm = read("saves/save.srm"), id = read("saves/save.srm.id");
  ASSERT_GT(sealed.size(), 252u);
  const std::string tag = sealed.substr(sealed.size() - 252);
  EXPECT_EQ(tag.substr(0, 4), "SCID");
  EXPECT_EQ((u8)tag[4] | (u8)tag[5] << 8, 252);
  EXPECT_EQ(tag.substr(248), "SCID");
  EXPECT_TRUE(has(tag, rom_crc("demo.sfc"))) << "the tag names the demo";
  EXPECT_TRUE(has(tag, "header \"MORVEK DEMO\""));
  const u32 sum = (u8)tag[240] | (u8)tag[241] << 8 | (u8)tag[242] << 16 | (u32)(u8)tag[243] << 24;
  EXPECT_EQ(sum, crc32_compute(sealed.data(), sealed.size() - 12)) << "the checksum of every byte before it";
  const std::string untagged = sealed.substr(0, sealed.size() - 252);
  const struct {
    const char *what, *file, *loading;
    std::string state;
  } cases[] = {
      {"sealed tag", "saves/saveauto.sav", "*** Loading the autosave: saves/saveauto.sav\n", sealed},
      {"the tag without a checksum", "saves/saveauto.sav", "*** Loading the autosave: saves/saveauto.sav\n",
       with_plain_tag(sealed)},
      {"without the tag", "saves/saveauto.sav", "*** Loading the autosave: saves/saveauto.sav\n", untagged},
      {"as slot 0, no autosave file", "saves/save0.sav", "*** Loading slot 0: saves/save0.sav\n", untagged},
      {"fresh start", "", "*** Loading the autosave: saves/saveauto.sav\n", ""},
  };
  std::vector<std::string> traces;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    ASSERT_EQ(platform_make_dirs("saves"), 1);
    write("saves/save.srm", srm);
    write("saves/save.srm.id", id);
    if (c.file[0]) write(c.file, c.state);
    std::filesystem::remove("trace.csv");
    ExeRun r = run("MORVEK_RUN_FRAMES=20 MORVEK_STATE_TRACE=trace.csv", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, " not loaded: ")) << r.err;
    EXPECT_TRUE(has(r.out, c.loading)) << r.out;
    traces.push_back(read("trace.csv"));
    EXPECT_EQ(std::count(traces.back().begin(), traces.back().end(), '\n'), 20);
    if (c.file[0] && strcmp(c.file, "saves/saveauto.sav") != 0) {
      EXPECT_EQ(read(c.file), c.state) << "the earlier build's file as it was";
      EXPECT_TRUE(has(r.err, "[saves] no autosave in saves/saveauto.sav yet: loading slot 0 (saves/save0.sav), "
                             "where earlier builds kept it\n"))
          << r.err;
      EXPECT_EQ(read("saves/saveauto.sav").substr(0, 4), "SLTR") << "the exit saved the autosave's own file";
    }
  }
  for (size_t i = 1; i + 1 < traces.size(); i++) EXPECT_EQ(traces[i], traces[0]) << cases[i].what;
  EXPECT_NE(traces.back(), traces[0]) << "the load made the match";
}

// The autosave beside the player's own save of SLOT 01 (the browser's X, as the player
// saves it) over three exits with Autosave = 1: the first start saves the slot, every exit
// saves the autosave in a file of its own, saves/saveauto.sav, and no exit touches the
// player's saves/save0.sav (its bytes, .bak and .thumb stay). Each start loads the
// autosave: its state trace is that of a start from a copy of the same file given with
// --resume-state.
TEST_F(ExecutableTest, TheAutosaveKeepsAFileOfItsOwnBesideThePlayersSlot) {
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  ExeRun r = run("MORVEK_RUN_FRAMES=40 MORVEK_OVERLAY_SELFTEST=10 MORVEK_OVERLAY_SELFTEST_SAVEONLY=1",
                 "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(has(r.err, "[overlay_selftest] pad X (save) only\n")) << r.err;
  const std::string players =
      read("saves/save0.sav") + "|" + read("saves/save0.sav.bak") + "|" + read("saves/save0.sav.thumb");
  ASSERT_EQ(read("saves/save0.sav").substr(0, 4), "SLTR");
  ASSERT_EQ(read("saves/saveauto.sav").substr(0, 4), "SLTR");
  EXPECT_TRUE(has(r.out, "*** Saving the autosave: saves/saveauto.sav\n")) << r.out;
  for (int exit = 2; exit <= 3; exit++) {
    SCOPED_TRACE(exit);
    const std::string autosave = read("saves/saveauto.sav");
    write("copy.sav", autosave);
    std::filesystem::remove("trace.csv");
    r = run("MORVEK_RUN_FRAMES=30 MORVEK_STATE_TRACE=trace.csv", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading the autosave: saves/saveauto.sav\n")) << r.out;
    EXPECT_FALSE(has(r.out, "slot 0")) << r.out;
    EXPECT_EQ(read("saves/save0.sav") + "|" + read("saves/save0.sav.bak") + "|" + read("saves/save0.sav.thumb"),
              players)
        << "the player's SLOT 01 as it was";
    EXPECT_EQ(read("saves/saveauto.sav.bak"), autosave) << "the exit replaced the autosave";
    const std::string loaded = read("trace.csv");
    write("config.ini", "[General]\nAutosave = 0\nDisableFrameDelay = 1\n");
    std::filesystem::remove("trace.csv");
    ExeRun ref =
        run("MORVEK_RUN_FRAMES=30 MORVEK_STATE_TRACE=trace.csv", "--resume-state copy.sav --no-launcher demo.sfc");
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_TRUE(has(ref.err, host_log_text("resume state " + dir_ + "/copy.sav: loaded") + "\n")) << ref.err;
    EXPECT_EQ(loaded, read("trace.csv")) << "the start loaded the autosave";
    write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  }
}

// A player's folder where "save.srm" changes hands: the demo saves SLOT 01 and its
// autosave; save.srm is deleted (the player starts the game over) and a copy of the demo
// with one header byte changed takes it, so the plain slot names become that cartridge's.
// Its first run refuses the demo's autosave with a line, and its saves (the autosave at
// exit, SLOT 01 from the browser) first move the demo's states, with their .thumb, to the
// demo's own names, saves/saveauto-<CRC-32>.sav and saves/save0-<CRC-32>.sav, and say so;
// its second run loads its own autosave. The demo's next run loads its autosave from its
// own name, and leaves the other cartridge's as they were, which that cartridge loads
// again.
TEST_F(ExecutableTest, ACartridgeThatTakesOverSaveSrmKeepsTheOtherCartridgesStatesForIt) {
  ASSERT_NO_FATAL_FAILURE(write_changed_demo("changed.sfc"));
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  const std::string save_one = "MORVEK_OVERLAY_SELFTEST=10 MORVEK_OVERLAY_SELFTEST_SAVEONLY=1 ";
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=40 " + save_one, "--no-launcher demo.sfc").status, 0);
  const std::string demo_auto_state = read("saves/saveauto.sav");
  const std::string demo_auto = demo_auto_state + "|" + read("saves/saveauto.sav.thumb");
  const std::string demo_slot = read("saves/save0.sav") + "|" + read("saves/save0.sav.thumb");
  ASSERT_EQ(read("saves/saveauto.sav").substr(0, 4), "SLTR");
  ASSERT_EQ(read("saves/save0.sav").substr(0, 4), "SLTR");
  std::filesystem::remove("saves/save.srm");
  const std::string crc = rom_crc("demo.sfc");
  const std::string demo_auto_file = "saves/saveauto-" + crc + ".sav", demo_slot_file = "saves/save0-" + crc + ".sav";
  auto files = [&](const std::string &f) { return read(f) + "|" + read(f + ".thumb"); };
  const std::string theirs =
      "a state of another cartridge (header \"MORVEK DEMO\" v1.0, North America; CRC-32 " + crc + ")";

  ExeRun r = run("MORVEK_RUN_FRAMES=40 " + save_one, "--no-launcher changed.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[saves] saves/saveauto.sav not loaded: " + theirs)) << r.err;
  EXPECT_TRUE(has(r.err, "[saves] saves/saveauto.sav is " + theirs + ": kept for it as " + demo_auto_file + "\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "[saves] saves/save0.sav is " + theirs + ": kept for it as " + demo_slot_file + "\n"))
      << r.err;
  EXPECT_EQ(files(demo_auto_file), demo_auto);
  EXPECT_EQ(files(demo_slot_file), demo_slot);
  EXPECT_FALSE(exists(demo_auto_file + ".bak"));
  EXPECT_FALSE(exists("saves/saveauto.sav.bak")) << "nothing of the demo's rotated into the other's .bak";

  for (int again = 0; again < 2; again++) {
    SCOPED_TRACE(again);
    const std::string changed_auto = read("saves/saveauto.sav"), changed_slot = files("saves/save0.sav");
    if (again == 1) {
      r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(has(r.out, "*** Loading the autosave: " + demo_auto_file + "\n")) << r.out;
      EXPECT_FALSE(has(r.err, " not loaded: ")) << r.err;
      EXPECT_TRUE(read(demo_auto_file + ".bak") == demo_auto_state) << "the demo's autosave replaced its own";
      EXPECT_EQ(files(demo_slot_file), demo_slot);
      EXPECT_EQ(read("saves/saveauto.sav"), changed_auto) << "the other cartridge's autosave as it was";
    }
    r = run("MORVEK_RUN_FRAMES=30", "--no-launcher changed.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading the autosave: saves/saveauto.sav\n")) << r.out;
    EXPECT_FALSE(has(r.err, " not loaded: ")) << r.err;
    EXPECT_FALSE(has(r.err, "kept for it")) << r.err;
    EXPECT_EQ(read("saves/saveauto.sav.bak"), changed_auto);
    EXPECT_EQ(files("saves/save0.sav"), changed_slot);
    EXPECT_EQ(files(demo_slot_file), demo_slot);
  }
}

// A damaged state is refused with a line and changes nothing, whoever's it is: the demo's
// autosave (another cartridge's) and a state of the changed copy's own, each cut by one
// byte, grown, with one byte of each tag field changed, or with one byte of the machine
// state flipped, given to the changed copy with --resume-state (the cut one also as its
// autosave, and as its slot 0 loaded by an input script). Each run's state trace is a fresh start's, the file is kept, and the battery
// saves are as a fresh start leaves them: no byte of the damaged state reached them.
TEST_F(ExecutableTest, ADamagedStateIsRefusedAndNothingChanges) {
  ASSERT_NO_FATAL_FAILURE(write_changed_demo("changed.sfc"));
  write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=60", "--no-launcher demo.sfc").status, 0);
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=60", "--no-launcher changed.sfc").status, 0);
  const std::string demo_state = read("saves/saveauto.sav"), own_file = own_autosave_file("changed.sfc");
  const std::string own_state = read(own_file), battery = own_battery_file("changed.sfc");
  ASSERT_GT(demo_state.size(), 252u);
  ASSERT_EQ(own_state.size(), demo_state.size());
  const std::string srm = read("saves/save.srm"), changed_srm = read(battery);
  ASSERT_EQ(changed_srm.size(), 2048u);
  // Every run starts from the same files: the changed copy's battery save, no autosave.
  auto start_over = [&] {
    for (const std::string &f : {own_file, own_file + ".bak", own_file + ".thumb", battery + ".bak"})
      std::filesystem::remove(f);
    write(battery, changed_srm);
    std::filesystem::remove("trace.csv");
  };
  const std::string env = "MORVEK_RUN_FRAMES=60 MORVEK_STATE_TRACE=trace.csv";
  start_over();
  ASSERT_EQ(run(env, "--no-launcher changed.sfc").status, 0);
  const std::string fresh_trace = read("trace.csv"), fresh_srm = read(battery);
  ASSERT_EQ(std::count(fresh_trace.begin(), fresh_trace.end(), '\n'), 60);

  const size_t n = demo_state.size(), tag = n - 252;
  const struct {
    const char *what;
    std::string (*damage)(const std::string &, size_t);
    size_t at;
  } damages[] = {
      {"cut by one byte", [](const std::string &s, size_t) { return s.substr(0, s.size() - 1); }, 0},
      {"grown by one byte", [](const std::string &s, size_t) { return s + std::string(1, '\0'); }, 0},
      {"grown by a whole tag", [](const std::string &s, size_t) { return s + s.substr(s.size() - 252); }, 0},
      {"the first SCID", nullptr, tag},
      {"the first size", nullptr, tag + 4},
      {"the SHA-256", nullptr, tag + 8},
      {"the CRC-32", nullptr, tag + 72},
      {"the header", nullptr, tag + 80},
      {"the checksum", nullptr, tag + 240},
      {"the second size", nullptr, tag + 244},
      {"the last SCID", nullptr, tag + 248},
      {"a byte of the machine state", nullptr, n / 2},
  };
  const struct {
    const char *whose;
    const std::string &state;
  } states[] = {{"the demo's", demo_state}, {"its own", own_state}};
  for (const auto &st : states) {
    for (const auto &d : damages) {
      SCOPED_TRACE(std::string(st.whose) + ", " + d.what);
      std::string bad = st.state;
      if (d.damage) bad = d.damage(bad, 0);
      else bad[d.at] = (char)(bad[d.at] ^ 0x01);
      ASSERT_NE(bad, st.state);
      start_over();
      write("bad.sav", bad);
      ExeRun r = run(env, "--resume-state bad.sav --no-launcher changed.sfc");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(has(r.err, "[saves] " + dir_ + "/bad.sav not loaded: a damaged state (")) << r.err;
      EXPECT_TRUE(has(r.err, host_log_text("resume state " + dir_ + "/bad.sav: FAILED to load (kept): a damaged state (")))
          << r.err;
      EXPECT_EQ(read("trace.csv"), fresh_trace) << "the refused state changed the game";
      EXPECT_EQ(read(battery), fresh_srm) << "the refused state's battery RAM was saved";
      EXPECT_EQ(read("bad.sav"), bad);
      EXPECT_EQ(read("saves/save.srm"), srm) << "the demo's battery save as it was";
    }
  }
  // The cut one as the changed copy's own autosave file: refused, and the exit's autosave
  // of the fresh game replaces it, the damaged file kept in .bak.
  SCOPED_TRACE("the cut one as its autosave");
  start_over();
  const std::string cut = demo_state.substr(0, n - 1);
  write(own_file, cut);
  ExeRun r = run(env, "--no-launcher changed.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[saves] " + own_file + " not loaded: a damaged state (251 bytes after the machine state "
                         "are not a whole cartridge tag); the game goes on unchanged\n"))
      << r.err;
  EXPECT_EQ(read("trace.csv"), fresh_trace);
  EXPECT_EQ(read(battery), fresh_srm);
  EXPECT_EQ(read(own_file + ".bak"), cut);

  // And as its slot 0, loaded by an input script's "loadstate 0" at frame 10.
  start_over();
  const std::string slot = own_slot_file("changed.sfc", 0);
  write(slot, cut);
  write("load.txt", "wait 10\nloadstate 0\n");
  r = run(env, "--script load.txt changed.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "*** Loading slot 0: " + slot + "\n")) << r.out;
  EXPECT_TRUE(has(r.err, "[saves] " + slot + " not loaded: a damaged state (251 bytes after the machine state are "
                         "not a whole cartridge tag); the game goes on unchanged\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "loadstate 0: not loaded (a damaged state (251 bytes after the machine state are not a "
                         "whole cartridge tag)); the script goes on\n"))
      << r.err;
  EXPECT_EQ(read("trace.csv"), fresh_trace);
  EXPECT_EQ(read(battery), fresh_srm);
  EXPECT_EQ(read(slot), cut);
}

// The demo's state files that an earlier build wrote as its autosave (the state fuzz
// target's seeds, untagged) still load: with --resume-state, and as saves/save0.sav in a
// folder of that build, where the start loads them while saves/saveauto.sav does not
// exist; both starts have the same state trace, and the exit saves the autosave's own
// file, leaving save0.sav as it was.
TEST_F(ExecutableTest, TheStateFilesAnEarlierBuildWroteStillLoad) {
  const char *const seeds[] = {"demo_slot0_frame60.sav", "demo_slot0_frame600.sav"};
  for (const char *seed : seeds) {
    SCOPED_TRACE(seed);
    const std::string old = read(std::string(MORVEK_TEST_SOURCE_DIR) + "/snapshot/fuzz/corpus_state/" + seed);
    ASSERT_GT(old.size(), 8u);
    std::filesystem::remove_all("saves");
    write("config.ini", "[General]\nAutosave = 0\nDisableFrameDelay = 1\n");
    write("old.sav", old);
    std::filesystem::remove("trace.csv");
    ExeRun r =
        run("MORVEK_RUN_FRAMES=20 MORVEK_STATE_TRACE=trace.csv", "--resume-state old.sav --no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, host_log_text("resume state " + dir_ + "/old.sav: loaded") + "\n")) << r.err;
    const std::string resumed = read("trace.csv");

    std::filesystem::remove_all("saves");
    ASSERT_EQ(platform_make_dirs("saves"), 1);
    write("saves/save0.sav", old);
    write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
    std::filesystem::remove("trace.csv");
    r = run("MORVEK_RUN_FRAMES=20 MORVEK_STATE_TRACE=trace.csv", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading slot 0: saves/save0.sav\n")) << r.out;
    EXPECT_FALSE(has(r.err, " not loaded: ")) << r.err;
    EXPECT_EQ(read("trace.csv"), resumed);
    EXPECT_TRUE(read("saves/save0.sav") == old) << "the earlier build's file as it was";
    EXPECT_EQ(read("saves/saveauto.sav").substr(0, 4), "SLTR");
  }
}

// An earlier build's battery file of 2,048 bytes with no record of its cartridge is taken
// by the first cartridge with that much battery RAM (here a copy of the demo with one
// header byte changed), by its length alone, so it may be another cartridge's: before it
// is, a copy goes to saves/save-other-1.srm, which the log names and which no later write
// replaces. After two runs of that cartridge, when neither save.srm nor its .bak holds
// the original any more, the copy does; the second run makes no second copy.
TEST_F(ExecutableTest, ASaveSrmThatNothingVouchesForIsCopiedBeforeACartridgeTakesIt) {
  ASSERT_NO_FATAL_FAILURE(write_changed_demo("changed.sfc"));
  std::string original(2048, '\0');
  const u16 words[3] = {0x564D, 41, (u16)~41};
  for (int i = 0; i < 3; i++) original[2 * i] = (char)(words[i] & 0xFF), original[2 * i + 1] = (char)(words[i] >> 8);
  const struct {
    const char *file; /* where the earlier build left it */
  } cases[] = {{"saves/save.srm"}, {"saves/save.srm.bak"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all("saves");
    ASSERT_EQ(platform_make_dirs("saves"), 1);
    write(c.file, original);
    const std::string copied = std::string("[saves] ") + c.file +
                               " names no cartridge and is taken as this cartridge's by its length alone; a copy of "
                               "it that stays is saves/save-other-1.srm\n";
    for (int boots = 42; boots <= 43; boots++) {
      ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher changed.sfc");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(has(r.err, copied), boots == 42) << r.err;
      EXPECT_EQ(demo_boots(read("saves/save.srm")), boots) << r.err;
    }
    EXPECT_EQ(demo_boots(read("saves/save.srm.bak")), 42) << "the original is gone from save.srm and its .bak";
    EXPECT_EQ(read("saves/save-other-1.srm"), original);
    EXPECT_FALSE(exists("saves/save-other-2.srm"));
    EXPECT_TRUE(has(read("saves/save.srm.id"), "crc32 = " + rom_crc("changed.sfc") + "\n"));
  }
}

// A battery save that cannot be written at exit ("saves" is a file here) is said in the
// log, and the run ends as it would (status 0). The error box a player's run shows on a
// desktop, and that a run that ends by itself never shows, are looked at under Xvfb
// (battery_box_window.py).
TEST_F(ExecutableTest, ABatterySaveThatCannotBeWrittenAtExitIsReported) {
  write("saves", "not a folder");
  ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = "saves: the battery save could not be written: saves/save.srm: Not a directory\n";
  EXPECT_TRUE(has(r.err, line)) << r.err;
}

// A ROM that is not a regular file ends the start with status 1 and a line that names
// it, at once (refused before anything loads, no fatal error); a FIFO as the settings, the overlay or the key bindings is refused with
// its line and the game starts with the defaults, leaving the FIFOs where they were.
TEST_F(ExecutableTest, OutsideFilesThatAreNotRegularAreRefusedByName) {
  struct Odd {
    const char *what, *make;
    const char *kind_text;
  } odds[] = {
      {"FIFO", "mkfifo game.sfc", "is a FIFO, not a regular file"},
      {"folder", "mkdir game.sfc", "is a directory, not a file"},
      {"link to /dev/zero", "ln -s /dev/zero game.sfc", "is a device, not a regular file"},
  };
  const std::string abs = dir_ + "/game.sfc";
  for (const Odd &o : odds) {
    SCOPED_TRACE(o.what);
    ASSERT_EQ(test_system(o.make), 0);
    ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher game.sfc");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "[Launcher] ROM unreadable: '" + abs + "'\n[Launcher] This file could not be read: it " +
                               o.kind_text + ".\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, "Error: ")) << r.err;
    ASSERT_EQ(test_system("rm -rf game.sfc"), 0);
  }

  ASSERT_EQ(test_system("rm -f config.ini* keybinds.ini && mkfifo config.ini config.local.ini keybinds.ini"), 0);
  ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *name : {"config.ini", "config.local.ini"}) {
    EXPECT_TRUE(has(r.err, std::string("Warning: ") + name + " is a FIFO, not a regular file; not reading it\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, std::string("Warning: Unable to read config file ") + name + "\n")) << r.err;
  }
  EXPECT_TRUE(has(r.out, "[Keybinds] " + dir_ + "/keybinds.ini is a FIFO, not a regular file; using the default keys\n"))
      << r.out;
  EXPECT_FALSE(has(r.err + r.out, "Generated")) << r.err;
  EXPECT_EQ(test_system("test -p config.ini && test -p config.local.ini && test -p keybinds.ini"), 0);
}

// A binary PPM's pixels as 0xRRGGBB.
struct Ppm {
  int w = 0, h = 0;
  std::string bytes;
  size_t off = 0;
  bool load(const std::string &data) {
    bytes = data;
    int n = 0;
    if (sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &n) != 2 || n <= 0) return false;
    off = (size_t)n;
    return data.size() == off + (size_t)w * h * 3;
  }
  u32 at(int x, int y) const {
    const size_t i = off + 3 * ((size_t)y * w + x);
    return (u32)(u8)bytes[i] << 16 | (u32)(u8)bytes[i + 1] << 8 | (u8)bytes[i + 2];
  }
};

// The on-screen display in the real executable's picture: the FPS strip halved at the
// top left and the volume bar (the volume demo at frame 60 drops it to 95: 61 steps)
// halved at the right edge, in the screenshot of frame 61, the first picture after the
// volume step, and neither without the two switches. The bar lives 1500 ms: it is looked
// at in the picture presented right after it came up, which a loaded machine makes later
// by one frame's time, not by the bar's life.
TEST_F(ExecutableTest, OnScreenDisplayInTheScreenshot) {
  const std::string shot_at = "MORVEK_RUN_FRAMES=63 MORVEK_SCREENSHOT=shot.ppm MORVEK_SCREENSHOT_FRAME=61";
  Ppm p;
  {
    ExeRun r = run(shot_at + " MORVEK_OSD_FPS=1 MORVEK_VOLUME_DEMO=60", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(p.load(read("shot.ppm"))) << r.err;
    ASSERT_EQ(p.w, 256);
    ASSERT_EQ(p.h, 224);
    EXPECT_TRUE(has(read("config.ini"), "Volume = 95")) << read("config.ini");
  }
  // The strip at 4 / 2: its background at (3, 3), the text (pixel rows 4-19 of the strip)
  // in rows 4-11 and nowhere else.
  EXPECT_EQ(p.at(3, 3), 0x202020u);
  EXPECT_EQ(p.at(2, 2), 0x202020u);
  // "NN FPS" makes a strip of 104 x 24, 52 x 12 on the picture from (2, 2).
  int text_rows = 0;
  for (int y = 2; y < 14; y++) {
    bool white = false;
    for (int x = 2; x < 54; x++) white |= p.at(x, y) == 0xFFFFFFu;
    EXPECT_TRUE(!white || (y >= 4 && y <= 11)) << "row " << y;
    text_rows += white;
  }
  EXPECT_GE(text_rows, 6);
  bool top_row = false;
  for (int x = 2; x < 54; x++) top_row |= p.at(x, 4) == 0xFFFFFFu;
  EXPECT_TRUE(top_row) << "the glyphs' top rows on row 4";
  // The bar: 30 x 80 at (256 - 2 - 30, (224 - 80) / 2); the level's 122 rows 10-131 of the
  // bar image land on rows 77-137, its columns 22-37 on 235-242.
  for (int y = 77; y <= 137; y++)
    for (int x = 235; x <= 242; x++) ASSERT_EQ(p.at(x, y), 0xFFFFFFu) << x << "," << y;
  for (int y : {76, 138}) EXPECT_NE(p.at(238, y), 0xFFFFFFu) << y;
  EXPECT_EQ(p.at(238, 74), 0x505050u) << "the empty track above the level";
  for (int x : {234, 243}) EXPECT_NE(p.at(x, 100), 0xFFFFFFu) << x;

  std::filesystem::remove("shot.ppm");
  ExeRun r = run(shot_at, "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(p.load(read("shot.ppm"))) << r.err;
  EXPECT_NE(p.at(3, 3), 0x202020u) << "no strip";
  int white = 0;
  for (int y = 77; y <= 137; y++) white += p.at(238, y) == 0xFFFFFFu;
  EXPECT_LT(white, 61) << "no bar";
}

// A descriptor check or command-line error ends before anything is written.
TEST_F(ExecutableTest, CommandLineErrorsWriteNothing) {
  ExeRun r = run("", "--no-launcher --bogus demo.sfc");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "unknown option: --bogus")) << r.err;
  EXPECT_FALSE(exists("config.ini"));
  r = run("", "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "usage: ")) << r.out;
  EXPECT_FALSE(exists("config.ini"));
}

// Run-ahead in the executable: the same 300 real frames at every depth, each run in a
// fresh folder of its own (the demo counts its boots in the battery save). The state trace
// is byte-identical; the sound written without run-ahead begins every other recording (the
// speculative frames after the last real one add the end of its sound); and the picture
// presented after frame i with N frames ahead is the one presented after frame i + N
// without run-ahead (no input: the pad holds still throughout).
TEST_F(ExecutableTest, RunAheadPlaysTheSameGameAndShowsItAhead) {
  // Paced, as a player runs it: the back-pressure wait keeps the sound ring from
  // overflowing, so the recorded sound does not depend on how fast the audio device drains.
  // The five runs go side by side.
  std::string all;
  for (int n = 0; n <= 4; n++) {
    const std::string dir = "ahead" + std::to_string(n);
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file("morvek", dir + "/morvek");
    std::filesystem::copy_file("demo.sfc", dir + "/demo.sfc");
    write(dir + "/config.ini", "[Graphics]\nNewRenderer = 1\n");
    all += "(cd " + dir + " && env -u MORVEK_RUN_FRAMES SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
           "MORVEK_RUN_FRAMES=300 MORVEK_RUNAHEAD=" + std::to_string(n) +
           " MORVEK_STATE_TRACE=trace.csv MORVEK_DSPOUT=dsp.raw MORVEK_PRESENT_LOG=present.csv"
           " ./morvek --no-launcher demo.sfc >out.txt 2>err.txt; echo $? >status.txt) & ";
  }
  all += "wait";
  ASSERT_EQ(test_system(all.c_str()), 0);
  std::string trace[5], sound[5];
  std::vector<std::string> crcs[5];
  for (int n = 0; n <= 4; n++) {
    SCOPED_TRACE(n);
    const std::string dir = "ahead" + std::to_string(n);
    const std::string err = read(dir + "/err.txt");
    ASSERT_EQ(read(dir + "/status.txt"), "0\n") << err;
    ASSERT_TRUE(has(err, "exit: RUN_FRAMES reached after 300 frames\n")) << err;
    if (n) {
      EXPECT_TRUE(has(err, "[runahead] " + std::to_string(n) + " frame(s)\n")) << err;
    }
    EXPECT_FALSE(has(err, "FAILED")) << err;
    EXPECT_FALSE(has(err, "snapshot failed")) << err;
    trace[n] = read(dir + "/trace.csv");
    sound[n] = read(dir + "/dsp.raw");
    const std::string log = read(dir + "/present.csv");
    size_t at = log.find('\n') + 1;
    while (at < log.size()) {
      const size_t end = log.find('\n', at);
      const std::string row = log.substr(at, end - at); /* present,frame,alpha,crc32,luma */
      size_t c = 0;
      for (int k = 0; k < 3; k++) c = row.find(',', c) + 1;
      crcs[n].push_back(row.substr(c, 8));
      at = end + 1;
    }
    EXPECT_EQ(crcs[n].size(), 300u);
  }
  EXPECT_EQ(std::count(trace[0].begin(), trace[0].end(), '\n'), 300);
  ASSERT_GT(sound[0].size(), 250000u) << "the tune plays";
  for (int n = 1; n <= 4; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(trace[n], trace[0]);
    ASSERT_GE(sound[n].size(), sound[0].size());
    EXPECT_EQ(sound[n].compare(0, sound[0].size(), sound[0]), 0);
    EXPECT_LE(sound[n].size() - sound[0].size(), 2u * 534 * 4) << "at most the last real frame's samples";
    for (size_t i = 0; i + (size_t)n < crcs[0].size() && i < crcs[n].size(); i++)
      ASSERT_EQ(crcs[n][i], crcs[0][i + (size_t)n]) << "presentation " << i;
  }
}

// Window lines that ask for more (or less) than the display holds still start the game: the
// window opens within the usable area of the display (SDL's dummy and offscreen drivers
// report one), and the log says what was lowered. A window that fits is made as asked,
// without such a line. A WindowScale past 10 is said by the reader as written, and the
// window's line names the 10 it said is used, not the byte the setting keeps.
TEST_F(ExecutableTest, WindowLinesBeyondTheDisplayStartTheGameInAWindowThatFits) {
  struct {
    const char *driver, *lines, *said; /* said: the start of the log's line, null for none */
    const char *read = nullptr;        /* the reader's line, when it says one */
  } cases[] = {
      {"dummy", "WindowSize = 100000x100000\n",
       "window: WindowSize 100000x100000 does not fit the display's usable area ("},
      {"dummy", "WindowSize = 4000x300\n", "window: WindowSize 4000x300 does not fit the display's usable area ("},
      {"dummy", "WindowSize = -5x-7\n", "window: WindowSize -5x-7 does not fit the display's usable area ("},
      {"dummy", "WindowScale = 258\n", "window: WindowScale 10 lowered to ",
       "config.ini:2: WindowScale = 258 is outside 0..10; 10 is used\n"},
      {"dummy", "WindowScale = 10\nWindowSize = Auto\n", "window: WindowScale 10 lowered to "},
      {"offscreen", "OutputMethod = OpenGL\nWindowSize = 100000x100000\n",
       "window: WindowSize 100000x100000 does not fit the display's usable area ("},
      {"dummy", "WindowSize = 640x480\n", nullptr},
      {"dummy", "WindowScale = 1\n", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    write("config.ini", std::string("[Graphics]\n") + c.lines + "[Sound]\nEnableAudio = 0\n");
    const ExeRun r = run(std::string("SDL_VIDEODRIVER=") + c.driver + " MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 5 frames\n")) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "SDL_CreateWindow FAILED")) << r.out << r.err;
    if (c.read) {
      EXPECT_TRUE(has(r.err, c.read)) << r.err;
    }
    int w = 0, h = 0;
    const size_t made = r.err.find("] window created: ");
    ASSERT_NE(made, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + made, "] window created: %dx%d", &w, &h), 2) << r.err;
    const size_t said = c.said ? r.err.find(c.said) : r.err.find("window: Window");
    if (!c.said) {
      EXPECT_EQ(said, std::string::npos) << r.err;
      EXPECT_TRUE((w == 640 && h == 480) || (w == 320 && h == 240)) << w << "x" << h;
      continue;
    }
    ASSERT_NE(said, std::string::npos) << r.err;
    // The display's usable area as the line gives it; the window's client area fits it.
    const size_t area = r.err.find("usable area (", said);
    ASSERT_NE(area, std::string::npos) << r.err;
    int uw = 0, uh = 0;
    ASSERT_EQ(sscanf(r.err.c_str() + area, "usable area (%dx%d)", &uw, &uh), 2) << r.err;
    EXPECT_GE(w, 1);
    EXPECT_GE(h, 1);
    EXPECT_LE(w, uw);
    EXPECT_LE(h, uh);
    char tail[64];
    snprintf(tail, sizeof tail, "the window is %dx%d\n", w, h);
    EXPECT_NE(r.err.find(tail, said), std::string::npos) << r.err;
  }
}

// OpenGL asked for with "Renderer = auto" (the writer's word for an empty Renderer) runs
// on OpenGL (Mesa's offscreen driver), through the shipped crt-soft preset. Where no
// OpenGL window can be had (the dummy driver) the game still runs, on the SDL renderer,
// after one line that says why; the preset is then refused with its own message, and the
// exit's rewrite leaves OutputMethod as the player wrote it.
TEST_F(ExecutableTest, OpenGLWithRendererAutoAndWithoutOpenGL) {
  std::filesystem::create_directories("assets/shaders");
  for (const char *name : {"crt-soft.glslp", "crt-soft.glsl"})
    std::filesystem::copy_file(std::string(MORVEK_TEST_SOURCE_DIR) + "/../assets/shaders/" + name,
                               std::string("assets/shaders/") + name);
  write("config.ini", "[Graphics]\nOutputMethod = OpenGL\nRenderer = auto\nShader = assets/shaders/crt-soft.glslp\n"
                      "[Sound]\nVolume = 80\n");
  ExeRun r = run("SDL_VIDEODRIVER=offscreen MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "] renderer initialized: opengl\n")) << r.err;
  EXPECT_FALSE(has(r.out + r.err, "Unable to read file")) << r.out << r.err;
  EXPECT_FALSE(has(r.out + r.err, "compiling")) << r.out << r.err;

  r = run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string why = "] [video] OpenGL is not available (";
  const size_t at = r.err.find(why);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(why, at + 1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("); playing through the SDL renderer\n", at), std::string::npos) << r.err;
  EXPECT_TRUE(has(r.err, "] renderer initialized: sdl\n")) << r.err;
  EXPECT_TRUE(has(r.err, "Warning: Shaders are supported only with the OpenGL backend\n")) << r.err;
  const std::string ini = read("config.ini");
  EXPECT_TRUE(has(ini, "OutputMethod = OpenGL\n")) << ini;
  EXPECT_TRUE(has(ini, "Renderer = auto\n")) << ini;
  EXPECT_TRUE(has(ini, "Volume = 75\n")) << ini;
}

} // namespace
