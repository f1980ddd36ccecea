// Input scripts through the executable on the demo cartridge, headless: `--script` skips
// the launcher, the script's end sets the exit status, MORVEK_RUN_FRAMES=600 guards every
// run against a script that would not end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exe_fixture.h"

namespace {

class ScriptRun : public ExecutableTest {
protected:
  void SetUp() override {
    ExecutableTest::SetUp();
    write("config.ini", "[General]\nDisableFrameDelay = 1\n");
  }
  // Runs the script text from s.txt; the demo's battery save is removed first, so every
  // run starts from the same power-on.
  ExeRun run_script(const std::string &text, const std::string &env = "") {
    write("s.txt", text);
    std::filesystem::remove_all("saves");
    return run("MORVEK_RUN_FRAMES=600 " + env, "--script s.txt demo.sfc");
  }
  // The lines that start with prefix.
  static std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(ScriptRun, QuitAloneEndsBeforeTheFirstFrame) {
  const ExeRun r = run_script("quit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "\nscript f=0 quit\n")) << r.err;
  EXPECT_TRUE(has(r.err, "exit: script quit after 0 frames\n")) << r.err;
  EXPECT_FALSE(has(r.err, "launcher: opening GUI")) << r.err;
}

// The exit line names the failing line and its fault, not an until it does not have.
TEST_F(ScriptRun, TurboMaybeFailsWithoutRunningAFrame) {
  const ExeRun r = run_script("# check\nturbo maybe\n");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(has(r.err, "script: expected 'turbo on' or 'turbo off': turbo maybe\n")) << r.err;
  EXPECT_TRUE(has(r.err, "exit: script line 2 failed (expected 'turbo on' or 'turbo off': turbo maybe) after 0 frames\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "until")) << r.err;
}

// Pokes that cannot be read are reported and skipped; the rest of the script runs, and the
// exit status is that of its end.
TEST_F(ScriptRun, BadPokesAreReportedAndTheRunGoesOn) {
  const ExeRun r = run_script("poke 1FFFF 0\npoke 1FFFF 0g\npoke -1 00\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *line : {"script: bad poke line: poke 1FFFF 0 (the bytes are not pairs of hex digits)\n",
                           "script: bad poke line: poke 1FFFF 0g (the bytes are not pairs of hex digits)\n",
                           "script: bad poke line: poke -1 00 (the address is no work-RAM offset)\n",
                           "script: loaded 1 entries from ", "exit: script quit after 0 frames\n"})
    EXPECT_TRUE(has(r.err, line)) << line << r.err;
}

// Waits that cannot be read are reported like the bad pokes and add no frames; the one
// that can still delays the quit by its three frames.
TEST_F(ScriptRun, BadWaitsAreReportedAndAGoodOneStillWaits) {
  const ExeRun r = run_script("wait 99999999999\nwait -5\nwait abc\nwait 3\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *line : {"script: bad wait line: wait 99999999999 (the frame count is larger than 2147483647)\n",
                           "script: bad wait line: wait -5 (the frame count is negative)\n",
                           "script: bad wait line: wait abc (the frame count is no whole number)\n",
                           "script: loaded 1 entries from ", "\nscript f=3 quit\n",
                           "exit: script quit after 3 frames\n"})
    EXPECT_TRUE(has(r.err, line)) << line << r.err;
}

// The first force-poke is in place from the frame after its step, so its until holds at
// once (the third step, frame counter 2). The second until starts two steps later (the
// force-poke's step and the step that moves on) and fails in the sixth step after that.
TEST_F(ScriptRun, UntilHoldsOrTimesOutAtThePredictedFrame) {
  const ExeRun r = run_script("forcepoke 1F000 AB\nuntil 1F000 == AB 5\nforcepoke 1F001 00\nuntil 1F001 == 5A 5\n");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(lines_with(r.err, "script f="),
            (std::vector<std::string>{"script f=2 until 1F000 ok after 0 frames",
                                      "script f=9 until 1F001 timed out after 5 frames"}))
      << r.err;
  EXPECT_TRUE(has(r.err, "exit: script until timed out after 9 frames\n")) << r.err;
}

// Start held in frames 101 and 102: the state trace matches a run without the press
// through frame 100 and differs after it, where the demo answers Start.
TEST_F(ScriptRun, APressChangesTheGameFromItsFrameOn) {
  const ExeRun a = run_script("wait 100\npress start 2\nwait 60\nquit\n", "MORVEK_STATE_TRACE=pressed.csv");
  const ExeRun b = run_script("wait 163\nquit\n", "MORVEK_STATE_TRACE=plain.csv");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(has(a.err, "exit: script quit after 163 frames\n")) << a.err;
  const std::vector<std::string> pressed = lines_with(read("pressed.csv"), ""), plain = lines_with(read("plain.csv"), "");
  ASSERT_EQ(pressed.size(), 163u);
  ASSERT_EQ(plain.size(), 163u);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(pressed[i], plain[i]) << "frame " << i + 1;
  EXPECT_FALSE(std::equal(pressed.begin() + 100, pressed.end(), plain.begin() + 100)) << "the demo reacts to Start";
}

// A dump line writes the state dump set into MORVEK_DUMP_DIR; a label that would leave it
// is refused when the script is read.
TEST_F(ScriptRun, DumpWritesItsFilesIntoTheDumpFolder) {
  std::filesystem::create_directory("dumps");
  const ExeRun r = run_script("wait 30\ndump x\ndump ../y\nquit\n", "MORVEK_DUMP_DIR=dumps");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "script: bad dump line: dump ../y\n")) << r.err;
  EXPECT_TRUE(has(r.err, "script f=30 dump x ok\n")) << r.err;
  for (const char *suffix : {".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin", ".fb.bgrx", ".fb.bmp", ".info.json"})
    EXPECT_TRUE(exists(std::string("dumps/x") + suffix)) << suffix;
  EXPECT_EQ(std::filesystem::file_size("dumps/x.wram.bin"), 131072u);
  EXPECT_EQ(std::filesystem::file_size("dumps/x.fb.bgrx"), 256u * 224u * 4u);
  EXPECT_FALSE(exists("y.info.json"));
}

// The same script prints the same lines in two runs.
TEST_F(ScriptRun, TwoRunsPrintTheSameLines) {
  const std::string script = "wait 20\npress start\nuntil 1F000 == 0 10\nturbo on\nwait 30\nturbo off\n"
                             "pokefor 1F002 0102 3\nuntil16 1F002 == 0201 3\nrenderer toggle\nreset\nwait 5\nquit\n";
  const ExeRun a = run_script(script), b = run_script(script);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::vector<std::string> first = lines_with(a.err, "script f=");
  EXPECT_EQ(first.size(), 6u) << a.err;
  EXPECT_EQ(first, lines_with(b.err, "script f="));
}

// A script that cannot be read ends the start-up with status 1 before the loop, so an
// automated run cannot pass without it.
TEST_F(ScriptRun, AMissingScriptEndsTheStartUp) {
  const ExeRun r = run("MORVEK_RUN_FRAMES=600", "--script missing.txt demo.sfc");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.err, "script: cannot open '" + dir_ + "/missing.txt'\n")) << r.err;
  EXPECT_FALSE(has(r.err, "entering main loop")) << r.err;
}

} // namespace
