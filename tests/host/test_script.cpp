// The input-script runner over scripts given as text: a table of scripts with the pad
// word, the messages and the end state of every step, the button lists, the pokes at the
// edge of work RAM, turbo and the renderer, and the file loader's refusals.
#include "host/script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "host/commands.h"
#include "host/present.h"
#include "host_test_dir.h"

namespace {

// RUNS is the zero value and the default of Step::end, so a row names its end just where the
// script stops. FAILED covers an until that ran out as well as a line such as `turbo maybe` that
// the loader could not accept.
enum End : u8 { RUNS = 0, QUIT = 1, FAILED = 2 };
// Offset 0 is a valid work-RAM byte, so "nothing watched" needs a value past the last offset,
// 1FFFF.
enum : u32 { NO_WATCH = 0xFFFFFFFFu };

// What one call of script_step must answer. The defaults let a plain row give just the pad word
// and the messages.
struct Step {
  u32 pad;
  const char *err; /* the step's messages, exactly */
  End end = RUNS;
  // An int, so that -1 stays apart from the byte values 0 to 255; 0 is itself an expected value,
  // as after a single poke has been overwritten.
  int watched = -1; /* the watched byte after the step; -1: not looked at */
  const char *reason = nullptr; /* the end's reason; null: "script quit" or "script until timed out" */
};

// One script with its expected load messages and steps. The steps need not reach the script's end:
// the case of the two largest waits looks at three steps and stops.
struct ScriptCase {
  const char *what;
  std::string text;
  std::string load_err; /* the loader's messages, exactly */
  std::vector<Step> steps;
  u32 watch = NO_WATCH;     /* a work-RAM byte the game sets before every step */
  // Must not be empty, because the last index is taken as size() - 1. With {0, 0, 0x34} the first
  // two steps see 0 and every later one 0x34, so `until 10 == 34` holds at f=2.
  std::vector<u8> game = {0}; /* what it sets there before step k (the last one repeats) */
};

// The script, work RAM, frame counter and turbo flag are globals, so they are cleared on both
// sides of each test. g_render_flags is not among them: a test that changes it has to put it back
// itself.
class ScriptTest : public testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    script_unload();
    memset(g_ram, 0, sizeof g_ram);
    g_frame_counter = 0;
    g_turbo = false;
  }
  // Loads text as the script "case"; its messages.
  static std::string load(const std::string &text) {
    // The capture has to start before the load, since the loader reports bad lines to stderr while
    // it reads.
    testing::internal::CaptureStderr();
    // The name "case" is the one loaded() expects in its message.
    script_load_text(text.data(), text.size(), "case");
    return testing::internal::GetCapturedStderr();
  }
};

// n counts accepted entries, not lines: `wait 3` and `press a 2` make one entry, as a wait just
// delays what follows. Refused lines are not counted, and a script with no entry at all prints no
// such line, as the `renderer flip` case shows.
std::string loaded(int n) { return "script: loaded " + std::to_string(n) + " entries from 'case'\n"; }

// Step k runs before frame k, with the console's frame counter at k - 1; after the
// "frame" the loop writes the permanent pokes.
TEST_F(ScriptTest, StepsAnswerTheirWordsAndMessages) {
  // "wait 1", these 250 spaces and "quit" make 260 characters. A reader that cut the line at 255
  // would see a wait and then a quit; skipping it whole leaves `press b` in the first step.
  const std::string spaces250(250, ' ');
  // A press takes its frames plus one empty step before the next entry: `press a 2` fills f=0 and
  // f=1, f=2 is empty, and the quit comes at f=3. An until that holds costs no step, so a quit
  // after it runs in the same one. An until with limit 5 is tested at f=0 to f=5 and fails at the
  // sixth test.
  const ScriptCase cases[] = {
      {"wait 3 then press a 2", "wait 3\npress a 2\n", loaded(1), {{0, ""}, {0, ""}, {0, ""}, {0x100, ""}, {0x100, ""}, {0, ""}, {0, ""}}},
      {"waits add up", "wait 1\nwait 2\npress a\n", loaded(1), {{0, ""}, {0, ""}, {0, ""}, {0x100, ""}, {0, ""}}},
      {"a wait without a whole number is reported and adds nothing",
       "wait x\nwait -3\nwait 2.5\nwait 99999999999\nwait -99999999999\nwait\nwait abc\nwait 0\npress a\n",
       "script: bad wait line: wait x (the frame count is no whole number)\n"
       "script: bad wait line: wait -3 (the frame count is negative)\n"
       "script: bad wait line: wait 2.5 (the frame count is no whole number)\n"
       "script: bad wait line: wait 99999999999 (the frame count is larger than 2147483647)\n"
       "script: bad wait line: wait -99999999999 (the frame count is negative)\n"
       "script: bad wait line: wait (no frame count)\n"
       "script: bad wait line: wait abc (the frame count is no whole number)\n" +
           loaded(1),
       {{0x100, ""}, {0, ""}}},
      {"the largest wait is one count, and waits past it stop there",
       "wait 2147483647\nwait 2147483647\npress a\n", loaded(1), {{0, ""}, {0, ""}, {0, ""}}},
      {"player 2's Start and player 1's Left", "press p2:start+left\n", loaded(1), {{0x8040, ""}, {0, ""}}},
      {"an empty part empties the list", "press a+\n", loaded(1), {{0, ""}, {0, ""}}},
      {"press a 0 holds nothing and moves on", "press a 0\npress b\n", loaded(2), {{0, ""}, {0x1, ""}, {0, ""}}},
      {"two presses are one empty frame apart", "press a\npress b\n", loaded(2), {{0x100, ""}, {0, ""}, {0x1, ""}, {0, ""}}},
      {"an unknown button adds nothing", "press zz+a\n", "script: unknown button 'zz'\n" + loaded(1), {{0x100, ""}}},
      {"a quit after a press comes one step after it", "press a 2\nquit\n", loaded(2),
       {{0x100, ""}, {0x100, ""}, {0, ""}, {0, "script f=3 quit\n", QUIT}}},
      {"quit alone ends at the first step", "quit\n", loaded(1), {{0, "script f=0 quit\n", QUIT}, {0, "", QUIT}}},
      {"comments and blank lines", "# a script\n\n   \t\npress a # hold A\n#quit\n", loaded(1), {{0x100, ""}, {0, ""}}},
      {"poke writes once", "poke 10 AB\n", loaded(1), {{0, "", RUNS, 0xAB}, {0, "", RUNS, 0}}, 0x10},
      {"pokefor 10 AB 3 writes in three frames", "pokefor 10 AB 3\n", loaded(1),
       {{0, "", RUNS, 0xAB}, {0, "", RUNS, 0xAB}, {0, "", RUNS, 0xAB}, {0, "", RUNS, 0}, {0, "", RUNS, 0}}, 0x10},
      {"a pokefor below one frame writes in one", "pokefor 0x10 AB 0\n", loaded(1),
       {{0, "", RUNS, 0xAB}, {0, "", RUNS, 0}}, 0x10},
      {"forcepoke writes before every later frame", "forcepoke 10 AB\n", loaded(1),
       {{0, "", RUNS, 0}, {0, "", RUNS, 0xAB}, {0, "", RUNS, 0xAB}, {0, "", RUNS, 0xAB}}, 0x10},
      {"malformed pokes are reported with their fault and skipped",
       "poke 100 ABC\npoke 1FFFF 0102\npoke 10 0xAB\npoke 20000 00\npoke 10\npoke x 00\npokefor 10 AB x\n"
       "poke 1FFFF 0\npoke 1FFFF 0g\npoke -1 00\nforcepoke 1FFFE 123456\npress a\n",
       "script: bad poke line: poke 100 ABC (the bytes are not pairs of hex digits)\n"
       "script: bad poke line: poke 1FFFF 0102 (the bytes run past the end of work RAM)\n"
       "script: bad poke line: poke 10 0xAB (the bytes are not pairs of hex digits)\n"
       "script: bad poke line: poke 20000 00 (the address is no work-RAM offset)\n"
       "script: bad poke line: poke 10 (no bytes)\n"
       "script: bad poke line: poke x 00 (the address is no work-RAM offset)\n"
       "script: bad pokefor line: pokefor 10 AB x (the frame count is no whole number)\n"
       "script: bad poke line: poke 1FFFF 0 (the bytes are not pairs of hex digits)\n"
       "script: bad poke line: poke 1FFFF 0g (the bytes are not pairs of hex digits)\n"
       "script: bad poke line: poke -1 00 (the address is no work-RAM offset)\n"
       "script: bad forcepoke line: forcepoke 1FFFE 123456 (the bytes run past the end of work RAM)\n" +
           loaded(1),
       {{0x100, "", RUNS, 0}, {0, "", RUNS, 0}}, 0x10},
      {"until 10 == 1 5 fails at the sixth frame", "until 10 == 1 5\n", loaded(1),
       {{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, "script f=5 until 00010 timed out after 5 frames\n", FAILED},
        {0, "", FAILED}},
       0x10},
      {"an until that holds goes straight on", "until 10 != 1\nquit\n", loaded(2),
       {{0, "script f=0 until 00010 ok after 0 frames\nscript f=0 quit\n", QUIT}}, 0x10},
      {"until16 reads the word little-endian", "until16 10 == 0034\nuntil16 10 == 3400 1\n", loaded(2),
       {{0, "script f=0 until 00010 ok after 0 frames\n"}, {0, "script f=1 until 00010 timed out after 1 frames\n", FAILED}},
       0x10, {0x34}},
      {"an until waits while its byte does not match", "until 10 == 34\nquit\n", loaded(2),
       {{0, ""}, {0, ""}, {0, "script f=2 until 00010 ok after 2 frames\nscript f=2 quit\n", QUIT}}, 0x10,
       {0, 0, 0x34}},
      {"until lines that cannot hold",
       "until 7E0010 == 1\nuntil 10 == 100\nuntil16 1FFFF == 1\nuntil 10 = 1\nuntil 10 == 1 x\nuntil 10 == 1 -1\n"
       "until 10 ==\nuntil\nuntil16 1FFFE == FFFF 0\nuntil 1FFFF == FF 0\n",
       "script: bad until line: until 7E0010 == 1\nscript: bad until line: until 10 == 100\n"
       "script: bad until16 line: until16 1FFFF == 1\nscript: bad until line: until 10 = 1\n"
       "script: bad until line: until 10 == 1 x\nscript: bad until line: until 10 == 1 -1\n"
       "script: bad until line: until 10 ==\nscript: bad until line: until\n" +
           loaded(2),
       {{0, "script f=0 until 1FFFE timed out after 0 frames\n", FAILED}}},
      {"an unknown command is skipped", "jump 3\nPress a\npress a\n",
       "script: unknown command 'jump'\nscript: unknown command 'Press'\n" + loaded(1), {{0x100, ""}}},
      {"a line over 255 characters is skipped whole", "wait 1" + spaces250 + "quit\npress b\n",
       "script: line 1 too long\n" + loaded(1), {{0x1, ""}, {0, ""}, {0, ""}}},
      {"255 characters and a CR fit, 256 do not",
       "press a" + std::string(249, ' ') + "\npress b" + std::string(248, ' ') + "\r\n",
       "script: line 1 too long\n" + loaded(1), {{0x1, ""}, {0, ""}}},
      {"turbo maybe fails the run at its first frame", "turbo maybe\npress a\n",
       "script: expected 'turbo on' or 'turbo off': turbo maybe\n" + loaded(1),
       {{0, "", FAILED, -1, "script line 1 failed (expected 'turbo on' or 'turbo off': turbo maybe)"},
        {0, "", FAILED, -1, "script line 1 failed (expected 'turbo on' or 'turbo off': turbo maybe)"}}},
      {"renderer without toggle fails the run", "renderer flip\n",
       "script: expected 'renderer toggle': renderer flip\n",
       {{0, "", FAILED, -1, "script line 1 failed (expected 'renderer toggle': renderer flip)"}}},
      // The run ends for the first failing line, an until line or not: the reason names it.
      {"the first failing line is the reason", "until 10 == 1 5\n# a comment\n\nturbo\t \nrenderer on\nquit\n",
       "script: expected 'turbo on' or 'turbo off': turbo\t \nscript: expected 'renderer toggle': renderer on\n" +
           loaded(2),
       {{0, "", FAILED, -1, "script line 4 failed (expected 'turbo on' or 'turbo off': turbo\t )"}}},
      {"turbo on acts in the step its delay ends", "wait 1\nturbo on\npress a\n", loaded(2),
       {{0, ""}, {0x100, "script f=1 turbo on\n"}, {0, ""}}},
      {"slots past the quick slot", "loadstate 13\nloadstate 15\nloadstate -1\nloadstate x\nloadstate\n",
       "script: bad loadstate line: loadstate 13\nscript: bad loadstate line: loadstate 15\n"
       "script: bad loadstate line: loadstate -1\nscript: bad loadstate line: loadstate x\n"
       "script: bad loadstate line: loadstate\n",
       {{0, ""}}},
      {"dump labels that would leave the folder",
       "dump ../x\ndump a/b\ndump a\\b\ndump ..\ndump\ndump " + std::string(64, 'l') + "\n",
       "script: bad dump line: dump ../x\nscript: bad dump line: dump a/b\nscript: bad dump line: dump a\\b\n"
       "script: bad dump line: dump ..\nscript: bad dump line: dump\nscript: bad dump line: dump " +
           std::string(64, 'l') + "\n",
       {{0, ""}}},
  };
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one test body, so SetUp does not run between them; poked bytes or turbo left
    // by one case would reach the next.
    reset();
    EXPECT_EQ(load(c.text), c.load_err);
    // Holds even where every line was refused, as in the loadstate and dump cases: a loaded script
    // without entries is still active.
    EXPECT_TRUE(script_active());
    for (size_t k = 0; k < c.steps.size(); k++) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      const Step &want = c.steps[k];
      // The game's write comes before the step, so a byte poked in the step before is gone again.
      // That is how `poke` shows 0xAB once and then 0, while `pokefor 10 AB 3` shows it three
      // times.
      if (c.watch != NO_WATCH) g_ram[c.watch] = c.game[k < c.game.size() ? k : c.game.size() - 1];
      g_frame_counter = (u32)k;
      testing::internal::CaptureStderr();
      const ScriptStep got = script_step((u32)k);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), want.err);
      EXPECT_EQ(got.pad, want.pad);
      EXPECT_EQ(got.finished, want.end != RUNS);
      // Set for every failed end, also for one caused by a bad line and not by an until.
      EXPECT_EQ(got.timed_out, want.end == FAILED);
      if (got.finished) {
        // A reason given in the row wins; otherwise the end picks the text, so the rows for bad
        // turbo and renderer lines must spell theirs out.
        EXPECT_STREQ(got.reason, want.reason ? want.reason : want.end == QUIT ? "script quit" : "script until timed out");
      }
      // Looked at before host_apply_pokes, so the byte shows what script_step itself has written.
      if (want.watched >= 0) {
        EXPECT_EQ(g_ram[c.watch], want.watched);
      }
      // The next pass overwrites the watched byte before its step, so the 0xAB that the forcepoke
      // case expects from its second step on must be written by script_step again, not left over
      // from here.
      host_apply_pokes();
    }
  }
  g_turbo = false;
}

// Calls the parser without a script. An empty part anywhere, or a name of 32 characters, makes the
// whole list 0 without a message; a shorter unknown name is reported and the other buttons still
// count.
TEST_F(ScriptTest, ButtonLists) {
  const struct {
    const char *text;
    // Player 2's buttons sit 12 bits above player 1's. A prefix covers just its own button: in
    // `p2:start+left`, start is 0x8 << 12 = 0x8000 and left stays player 1's 0x40, which gives
    // 0x8040.
    u32 bits;
    const char *err;
  } cases[] = {
      {"a", 0x100, ""},
      {"start", 0x8, ""},
      {"b+y+select+start+up+down+left+right+a+x+l+r", 0xFFF, ""},
      {"p2:start+left", 0x8040, ""},
      {"p1:r", 0x800, ""},
      {"p2:b|p2:r", 0x801000, ""},
      {"a,b|x", 0x301, ""},
      {"a+", 0, ""},
      {"+a", 0, ""},
      {"a++b", 0, ""},
      {"", 0, ""},
      {nullptr, 0, ""},
      {"A", 0, "script: unknown button 'A'\n"},
      {"p3:a+b", 0x1, "script: unknown button 'p3:a'\n"},
      {"p2:", 0, "script: unknown button 'p2:'\n"},
      {"a+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, ""}, /* 32 characters */
      {"a+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0x100, "script: unknown button 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_parse_buttons(c.text), c.bits);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

// The frame loop marks a controller connected when any press uses its buttons.
TEST_F(ScriptTest, PressesMarkTheirControllersConnected) {
  const struct {
    const char *text;
    bool p1, p2;
  } cases[] = {
      {"press a\n", true, false},      {"press p2:a\n", false, true}, {"wait 9\npress a+p2:b 0\n", true, true},
      {"press a+\npoke 0 00\n", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Replaces the script of the row before without an unload, so the marks must start afresh: the
    // second row expects p1 false right after a script that set it.
    load(c.text);
    // The first step is enough, because the marks come from the whole script: in the third row the
    // press is still behind `wait 9` and holds for 0 frames, yet both players are marked.
    const ScriptStep s = script_step(0);
    EXPECT_EQ(s.connect_p1, c.p1);
    EXPECT_EQ(s.connect_p2, c.p2);
  }
}

// A force-poke of two bytes at 1FFFE writes both and nothing beyond work RAM (run under
// AddressSanitizer); one that would pass the end is reported and never made.
TEST_F(ScriptTest, PokesAtTheEndOfWorkRam) {
  // A value neither poke writes, in the byte just below the force-poke. It must end as 0x56, which
  // shows that the last line ran and stayed within its one byte.
  g_ram[SNES_WRAM_SIZE - 3] = 0x77;
  EXPECT_EQ(load("forcepoke 1FFFE 1234\nforcepoke 1FFFF 1234\npoke 1FFFD 56\n"),
            "script: bad forcepoke line: forcepoke 1FFFF 1234 (the bytes run past the end of work RAM)\n" + loaded(2));
  // The force-poke uses its own step and one to move on, so the plain poke is reached in the third
  // pass; four passes cover it.
  for (int k = 0; k < 4; k++) {
    script_step(0);
    host_apply_pokes();
  }
  // Poke bytes land in the order written, 12 at 1FFFE and 34 at 1FFFF, unlike the value of an
  // until16, which is read little-endian.
  EXPECT_EQ(g_ram[SNES_WRAM_SIZE - 2], 0x12);
  EXPECT_EQ(g_ram[SNES_WRAM_SIZE - 1], 0x34);
  EXPECT_EQ(g_ram[SNES_WRAM_SIZE - 3], 0x56);
}

// A poke line carries as many hex digits as a line holds, more than any 63-character
// field.
TEST_F(ScriptTest, ALongPokeWritesAllItsBytes) {
  std::string hex;
  // "poke 0 " has 7 characters and 124 bytes take 248 digits, 255 together. Byte i gets i + 1, so
  // none of the expected values is the 0 that reset() left.
  for (int i = 0; i < 124; i++) {
    char two[3];
    snprintf(two, sizeof two, "%02X", i + 1);
    hex += two;
  }
  const std::string line = "poke 0 " + hex; /* 255 characters */
  // One character more and the loader would skip the line whole, so the length is pinned before
  // the load.
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(load(line + "\n"), loaded(1));
  script_step(0);
  for (int i = 0; i < 124; i++) ASSERT_EQ(g_ram[i], i + 1) << i;
  // The first byte after the poke keeps its cleared value, so nothing was written past the 124.
  EXPECT_EQ(g_ram[124], 0);
}

// Turbo follows its lines; the renderer line toggles the whole-line renderer through the
// host command and says which one runs now.
TEST_F(ScriptTest, TurboAndRendererLines) {
  // reset() leaves the render flags alone, so they are saved here and restored in the last line.
  // The checks between are EXPECTs, which do not leave the test early and skip that.
  const u32 flags = g_render_flags;
  // Bit 0 set is the renderer the messages call "new"; the first toggle clears it and reports
  // "reference".
  g_render_flags = 1;
  // Turbo and renderer lines use up no step, while each press takes one and an empty one after it.
  // So the lines act at f=0, f=2 and f=4, the last two of them together.
  load("turbo on\npress a\nrenderer toggle\npress a\nturbo off\nrenderer toggle\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool turbo[] = {true, true, true, true, false};
  const u32 renderer[] = {1, 1, 0, 0, 1};
  for (int k = 0; k < 5; k++) {
    g_frame_counter = (u32)k;
    // The argument stays 0 while the messages show f=0, 2 and 4: the printed frame is
    // g_frame_counter, and the script moves on with each call.
    script_step(0);
    EXPECT_EQ(g_turbo, turbo[k]) << k;
    EXPECT_EQ(g_render_flags & 1u, renderer[k]) << k;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script f=0 turbo on\nscript f=2 renderer=reference\nscript f=4 turbo off\nscript f=4 renderer=new\n");
  testing::internal::GetCapturedStdout();
  g_render_flags = flags;
}

// Without a script nothing runs; a finished script answers 0 for ever.
TEST_F(ScriptTest, NoScriptAndAFinishedScript) {
  // Has to come before any load, since even the empty text below makes a script active.
  EXPECT_FALSE(script_active());
  EXPECT_EQ(script_step(0).pad, 0u);
  EXPECT_FALSE(script_step(0).finished);
  EXPECT_EQ(load(""), "");
  EXPECT_TRUE(script_active());
  load("press a\n");
  // The press, its empty step and one step past the last entry; the call below is then well beyond
  // the end. Running out of entries does not count as finished.
  for (int k = 0; k < 3; k++) script_step(0);
  const ScriptStep s = script_step(0);
  EXPECT_EQ(s.pad, 0u);
  EXPECT_FALSE(s.finished);
}

class ScriptFileTest : public HostDirTest {
protected:
  // The loaded script is a global that would outlive the test, so it is dropped here; the override
  // must still call the base class for its own clean-up.
  void TearDown() override {
    script_unload();
    HostDirTest::TearDown();
  }
};

// Only a regular file of at most 1 MiB is read; a refused file leaves the script that
// was loaded before.
TEST_F(ScriptFileTest, FilesThatCannotBeReadAreRefused) {
  // Button b gives 0x1 and the a of exact.txt gives 0x100, so the pad word tells which script is
  // loaded.
  write("s.txt", "press b\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(script_load("s.txt"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: loaded 1 entries from 's.txt'\n");
  // An ASSERT, because a folder that was not made would give the same "cannot open" message as a
  // missing file, and its row would pass without testing anything. The same goes for the pipe.
  ASSERT_EQ(mkdir("folder", 0777), 0);
  // A plain blocking open of a FIFO waits for a writer, and there is none here, so a loader that
  // tried it would hang instead of refusing.
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  // One byte over the limit and nothing but blank lines, so the size is the sole ground for
  // refusal.
  write("big.txt", std::string(SCRIPT_FILE_MAX_BYTES + 1, '\n'));
  const struct {
    const char *path;
    const char *err;
  } cases[] = {
      {"missing.txt", "script: cannot open 'missing.txt'\n"},
      {"folder", "script: cannot open 'folder'\n"},
      {"pipe", "script: cannot open 'pipe'\n"},
      {"big.txt", "script: 'big.txt' is larger than 1048576 bytes\nscript: cannot open 'big.txt'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_load(c.path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_EQ(script_step(0).pad, 0x1u) << "the script read first";
  // "press a\n" is 8 bytes, so the file is exactly 1048576 bytes, the largest accepted. The press
  // stands at the very end, so the pad word below also shows that the file was read to its last
  // line.
  write("exact.txt", std::string(SCRIPT_FILE_MAX_BYTES - 8, '\n') + "press a\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(script_load("exact.txt"), 1);
  testing::internal::GetCapturedStderr();
  // The new script starts at its own first entry, although the one it replaced had already been
  // stepped.
  EXPECT_EQ(script_step(0).pad, 0x100u);
}

} // namespace
