// The generator run with a stand-in generator in Python: the argument vector (paths that a
// shell would split or run arrive unchanged), the progress stream and its line splitter,
// the rebuild log, the error ring and the failure messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "codegen_fixture.h"

namespace {

// One callback call. The text is copied, and has_text keeps a null text apart from an empty one.
struct Call {
  float fraction;
  bool has_text;
  std::string text;
};

// Collects the calls of one or more runs. The callback is a static function, so the object itself
// travels through the user pointer.
struct Calls {
  std::vector<Call> list;
  static void fn(void *user, float f, const char *text) {
    static_cast<Calls *>(user)->list.push_back({f, text != nullptr, text ? text : ""});
  }
  // The calls other than the driver's own steps and the echo of the arguments.
  std::vector<Call> stream() const {
    // Filtered by the text alone, so that tests can count just the events their own lines caused.
    std::vector<Call> out;
    for (const Call &c : list)
      if (c.text != "Starting morvek generate…" && c.text != "Generate complete" && c.text.rfind("args ", 0) != 0)
        out.push_back(c);
    return out;
  }
};

class GenerateTest : public CodegenTest {
protected:
  void SetUp() override {
    // Has to run first: it creates dir_ and finds python_, and it clears the very variables that
    // are set below.
    CodegenTest::SetUp();
    // The blank in the name would split the path if it ever went through a shell unquoted.
    root_ = dir_ + "/project root";
    make_dirs(root_.c_str());
    g_codegen.project_available = 1;
    snprintf(g_codegen.project_root, sizeof g_codegen.project_root, "%s", root_.c_str());
    snprintf(g_codegen.cli_script, sizeof g_codegen.cli_script, "%s", MORVEK_TEST_SOURCE_DIR "/host_codegen/fake_generator.py");
    snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s/build", root_.c_str());
    g_codegen.funcs_h_flag = 1;
    g_codegen.cfg_roots_flag = 1;
    // A full path, because bin/, the whole PATH, holds no Python.
    setenv("PYTHON", python_.c_str(), 1);
    // An empty file is enough to pass for cmake in these runs. It lies outside bin/, so unsetting
    // CMAKE leaves no cmake to be found.
    write(dir_ + "/tools/cmake", "");
    setenv("CMAKE", (dir_ + "/tools/cmake").c_str(), 1);
    program("cc", "exit 0");
    setenv("FAKEGEN_RECORD", (dir_ + "/record").c_str(), 1);
  }
  // Runs the generate hook with the stand-in printing lines and ending with status.
  int generate(const std::string &lines, int status = 0, const char *rom = nullptr) {
    // calls_ is not cleared between runs: a second generate in the same test adds to the first
    // one's calls.
    write(dir_ + "/lines", lines);
    setenv("FAKEGEN_LINES", (dir_ + "/lines").c_str(), 1);
    setenv("FAKEGEN_STATUS", std::to_string(status).c_str(), 1);
    // The default ROM is only a name: nothing creates the file, and runs with it still succeed.
    const std::string rom_path = rom ? rom : dir_ + "/game.sfc";
    return codegen_generate(rom_path.c_str(), out_, sizeof out_, err_, sizeof err_, Calls::fn, &calls_);
  }
  // The items end with a zero byte, since arguments may hold any other character: "a", 0, "bc", 0
  // gives {"a", "bc"}. Bytes after the last zero are dropped. The first item is the generator's
  // working folder, then come the script and its arguments.
  std::vector<std::string> record() {
    std::vector<std::string> items;
    const std::string bytes = read(dir_ + "/record");
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); i++)
      if (bytes[i] == 0) {
        items.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    return items;
  }
  std::string log_path() const { return root_ + "/build/morvek_rebuild.log"; }

  std::string root_;
  char out_[1024] = "";
  char err_[1024] = "";
  Calls calls_;
};

// A message wins over the phase name as the text. The number in pct is passed on as it stands,
// neither scaled nor limited (42 stays 42, -3e1 gives -30), and a missing or non-numeric one
// becomes -1. An empty message, an unknown event or a line that is no event makes no call.
TEST(CodegenProgressLine, EventsReachTheCallback) {
  struct {
    const char *line;
    int calls;
    float fraction;
    const char *text; /* null: a null text */
  } cases[] = {
      {R"({"event":"phase","phase":"decode","pct":42})", 1, 42.0f, "decode"},
      {R"({"event":"phase"})", 1, -1.0f, nullptr},
      {R"({"event":"phase","phase":"p","message":"Decoding banks","pct": 12.5})", 1, 12.5f, "Decoding banks"},
      {R"({"event":"phase","message":"m","pct":-3e1})", 1, -30.0f, "m"},
      {R"({"event":"phase","phase":"p","pct":"soon"})", 1, -1.0f, "p"},
      {R"({"event":"phase","phase":"p","pct":nan})", 1, -1.0f, "p"},
      {R"({"event":"log","message":"hello"})", 1, -1.0f, "hello"},
      {R"({"event":"error","message":"broken"})", 1, -1.0f, "broken"},
      {R"({"event":"log","message":""})", 0, 0, nullptr},
      {R"({"event":"progress","message":"x"})", 0, 0, nullptr},
      {R"({"message":"x"})", 0, 0, nullptr},
      {"plain text", 0, 0, nullptr},
      {"", 0, 0, nullptr},
  };
  for (const auto &c : cases) {
    Calls calls;
    // Captured only to keep what the line handler prints out of the test's output.
    testing::internal::CaptureStderr();
    codegen_progress_line(c.line, Calls::fn, &calls);
    testing::internal::GetCapturedStderr();
    // Stops the test on a wrong count, since list[0] is read below.
    ASSERT_EQ((int)calls.list.size(), c.calls) << c.line;
    if (!c.calls) continue;
    EXPECT_FLOAT_EQ(calls.list[0].fraction, c.fraction) << c.line;
    EXPECT_EQ(calls.list[0].has_text, c.text != nullptr) << c.line;
    if (c.text) {
      EXPECT_EQ(calls.list[0].text, c.text) << c.line;
    }
  }
  // Nothing to compare: a null line and a null callback pass if both calls return.
  codegen_progress_line(nullptr, Calls::fn, nullptr);
  codegen_progress_line(R"({"event":"log","message":"no callback"})", nullptr, nullptr);
}

TEST_F(GenerateTest, ArgumentsArriveUnchangedInTheProjectRoot) {
  // Quotes, a command substitution in both forms, separators and a final backslash: a shell
  // anywhere on the way would change the name or run touch.
  const std::string rom = dir_ + "/My \"Game\" 'v1' $(touch pwned) `id` ; & | \\";
  write(rom, "rom");
  ASSERT_EQ(generate("", 0, rom.c_str()), 1) << err_;
  // The first entry is the working folder, so this also checks that the generator runs in the
  // project root. The cfg and out folders are the defaults, as the test has not set those fields
  // yet.
  const std::vector<std::string> want = {root_,
                                         MORVEK_TEST_SOURCE_DIR "/host_codegen/fake_generator.py",
                                         "generate",
                                         "--project-root",
                                         root_,
                                         "--rom",
                                         rom,
                                         "--cfg-dir",
                                         "recomp",
                                         "--out-dir",
                                         "src/gen",
                                         "--funcs-h",
                                         "recomp/funcs.h",
                                         "--cfg-roots",
                                         "--json-progress"};
  EXPECT_EQ(record(), want);
  // On success the ROM's path comes back in the output buffer.
  EXPECT_EQ(std::string(out_), rom);
  // A command run by a shell would have left its file in the folder it ran in, so both likely ones
  // are checked.
  EXPECT_FALSE(exists(root_ + "/pwned"));
  EXPECT_FALSE(exists(dir_ + "/pwned"));
  // The echoed arguments came back through the stream as a log event.
  ASSERT_GE(calls_.list.size(), 3u);
  EXPECT_EQ(calls_.list[0].text, "Starting morvek generate…");
  EXPECT_FLOAT_EQ(calls_.list[0].fraction, 0.02f);
  EXPECT_NE(calls_.list[1].text.find("--rom | " + rom + " | --cfg-dir"), std::string::npos) << calls_.list[1].text;
  EXPECT_EQ(calls_.list.back().text, "Generate complete");
  EXPECT_FLOAT_EQ(calls_.list.back().fraction, 1.0f);
  // The description's digests and the fields' own values, without the optional flags.
  CodegenDesc desc = {};
  desc.expected_crc32 = "1234ABCD";
  // The blank shows that the value arrives as one argument.
  desc.expected_sha256 = "ab cd";
  // Only the address is stored, so desc has to live until the run below is over.
  g_codegen.desc = &desc;
  // With the flags off, --funcs-h goes together with its value, and --cfg-roots goes too.
  g_codegen.funcs_h_flag = 0;
  g_codegen.cfg_roots_flag = 0;
  snprintf(g_codegen.cfg_dir, sizeof g_codegen.cfg_dir, "cfg dir");
  snprintf(g_codegen.out_dir, sizeof g_codegen.out_dir, "out");
  ASSERT_EQ(generate("", 0, rom.c_str()), 1) << err_;
  const std::vector<std::string> want2 = {root_, MORVEK_TEST_SOURCE_DIR "/host_codegen/fake_generator.py",
                                          "generate", "--project-root", root_, "--rom", rom, "--cfg-dir", "cfg dir",
                                          "--out-dir", "out", "--expected-crc32", "1234ABCD", "--expected-sha256",
                                          "ab cd", "--json-progress"};
  EXPECT_EQ(record(), want2);
}

TEST_F(GenerateTest, TheStreamIsSplitIntoLines) {
  // 5,000 characters, far beyond the 1,023 a line may keep.
  const std::string long_line = "x" + std::string(4999, 'y');
  ASSERT_EQ(generate("{\"event\":\"phase\",\"phase\":\"a\",\"pct\":1}\r\n"
                     "\n"
                     "plain line\r\n" +
                     long_line + "\n"
                     "{\"event\":\"phase\",\"phase\":\"b\",\"pct\":2}"),
            1)
      << err_;
  const std::vector<Call> s = calls_.stream();
  // The plain and the overlong line are no events: they reach the log but not the callback.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text, "a"); /* no carriage return left */
  EXPECT_FLOAT_EQ(s[0].fraction, 1.0f);
  EXPECT_EQ(s[1].text, "b"); /* the last line had no line feed */
  const std::string log = read(log_path());
  EXPECT_NE(log.find("\nplain line\n"), std::string::npos);
  EXPECT_NE(log.find("\nx" + std::string(1022, 'y') + "\n"), std::string::npos); /* cut to 1,023 */
  // The cut-off rest is dropped, not logged as further lines: 5,000 - 1,023 = 3,977 characters y
  // would contain this run.
  EXPECT_EQ(log.find(std::string(1023, 'y')), std::string::npos);
}

TEST_F(GenerateTest, ErrorEventsGoToStandardErrorTheLogAndTheCallback) {
  testing::internal::CaptureStderr();
  // An error event alone does not fail the run; the exit status of 0 decides.
  ASSERT_EQ(generate("{\"event\":\"error\",\"message\":\"bank 3: bad \\\"opcode\\\"\"}\n"), 1) << err_;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("morvek-codegen: ==== morvek generate ====\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n  bank 3: bad \"opcode\"\n"), std::string::npos) << err;
  const std::vector<Call> s = calls_.stream();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FLOAT_EQ(s[0].fraction, -1.0f);
  EXPECT_EQ(s[0].text, "bank 3: bad \"opcode\"");
  // The log holds the header of each run, appended.
  ASSERT_EQ(generate(""), 1);
  const std::string log = read(log_path());
  EXPECT_EQ(log.rfind("\n==== morvek generate ====\n", 0), 0u) << log;
  EXPECT_NE(log.find("bank 3: bad \"opcode\"\n"), std::string::npos);
  // The search starts at 10, past the beginning of the first header at 0, so it can only find the
  // second run's.
  EXPECT_NE(log.find("\n==== morvek generate ====\n", 10), std::string::npos);
}

TEST_F(GenerateTest, WrongDumpGivesItsOwnMessageOnly) {
  testing::internal::CaptureStderr();
  // Status 3 stands for a wrong dump: its fixed text replaces the usual headline, and neither the
  // printed error line nor the log's path is added.
  EXPECT_EQ(generate("error: checksum mismatch\n", 3), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(err_, "ROM verification failed (wrong dump).");
  EXPECT_EQ(err.find("failed (exit"), std::string::npos);
}

TEST_F(GenerateTest, FailureKeepsTheLastSixLinesAndShowsTheNewestTwo) {
  std::string lines;
  // Seven errors for a ring of six: "error 1" falls out and 2 to 7 remain, oldest first. The note
  // that follows is not taken for an error and pushes nothing out.
  for (int i = 1; i <= 7; i++) lines += "error " + std::to_string(i) + "\n";
  lines += "just a note\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate(lines, 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // Stops here on a wrong count, since the loop below reads six entries.
  ASSERT_EQ(g_codegen.error_count, 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(std::string(g_codegen.error_lines[i]), "error " + std::to_string(i + 2));
  // The message for the user lists the newest error first and only two of them, while standard
  // error below gets all six in the order they came.
  EXPECT_EQ(std::string(err_), "morvek generate failed (exit 1).\nerror 7\nerror 6\nLog: " + log_path());
  EXPECT_NE(err.find("morvek-codegen: morvek generate failed (exit 1)\n"
                     "morvek-codegen:   error 2\nmorvek-codegen:   error 3\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("morvek-codegen:   error 7\nmorvek-codegen: full log: " + log_path() + "\n"),
            std::string::npos);
  // A new run starts with an empty ring.
  ASSERT_EQ(generate(""), 1);
  EXPECT_EQ(g_codegen.error_count, 0);
}

TEST_F(GenerateTest, FutureDatesGiveTheHint) {
  testing::internal::CaptureStderr();
  // The hint goes between the headline and the error line, which is still shown.
  EXPECT_EQ(generate("ninja: error: manifest 'build.ninja' still dirty after 100 tries\n", 2), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(err_),
            "morvek generate failed (exit 2).\nFiles in this folder are dated in the future (zip from another time "
            "zone). In this folder run: find . -exec touch {} +\nninja: error: manifest 'build.ninja' still dirty "
            "after 100 tries\nLog: " +
                log_path());
}

TEST_F(GenerateTest, FailureTextIsCutToItsBuffer) {
  // The ring is filled by hand, oldest entry first, so the 150-character line is the newest and is
  // shown first, cut to 120.
  g_codegen.error_count = 2;
  snprintf(g_codegen.error_lines[0], sizeof g_codegen.error_lines[0], "older error");
  snprintf(g_codegen.error_lines[1], sizeof g_codegen.error_lines[1], "%s", std::string(150, 'e').c_str());
  // The headline has 18 characters. Size 60 leaves 59 for text: 18, a line feed and 40 of the e's.
  // Size 27 leaves 26: 18, a line feed and 7. At size 10 the headline itself is cut to 9.
  struct {
    size_t size;
    std::string want;
  } cases[] = {
      {200, "x failed (exit 5).\n" + std::string(120, 'e') + "\nolder error"},
      {60, ("x failed (exit 5).\n" + std::string(120, 'e')).substr(0, 59)},
      {26, "x failed (exit 5)."}, /* 18 + 8 is not below 26: no room for a line */
      {27, "x failed (exit 5).\n" + std::string(7, 'e')},
      {10, "x failed "},
  };
  for (const auto &c : cases) {
    // Larger than every size in the table, so the size passed is what limits the text.
    char out[256];
    testing::internal::CaptureStderr();
    codegen_format_failure(out, c.size, "x", 5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(out), c.want) << c.size;
  }
}

TEST_F(GenerateTest, AGeneratorKilledByASignalFails) {
  setenv("FAKEGEN_SIGNAL", "9", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate("", 0), 0);
  testing::internal::GetCapturedStderr();
  // A death by signal is reported as 128 plus its number, as shells do: 128 + 9 = 137. With no
  // error lines, the log's path follows the headline directly.
  EXPECT_EQ(std::string(err_), "morvek generate failed (exit 137).\nLog: " + log_path());
}

TEST_F(GenerateTest, RefusalsBeforeTheRun) {
  char err[256];
  EXPECT_EQ(codegen_generate("", out_, sizeof out_, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No ROM selected.");
  EXPECT_EQ(codegen_generate(nullptr, out_, sizeof out_, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No ROM selected.");
  // The PATH holds no cmake either, so neither source can supply one.
  unsetenv("CMAKE");
  EXPECT_EQ(codegen_generate("rom.sfc", out_, sizeof out_, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "cmake was not found (no toolchain pack, none on PATH).");
  // CMAKE is still unset here, so this message also shows that the project is checked before
  // cmake.
  g_codegen.project_available = 0;
  EXPECT_EQ(codegen_generate("rom.sfc", out_, sizeof out_, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Local codegen tools are not available.");
  // An interpreter that does not exist cannot be started.
  g_codegen.project_available = 1;
  setenv("CMAKE", (dir_ + "/tools/cmake").c_str(), 1);
  // Spawning is called directly here, with the interpreter field naming a path that was never
  // created.
  snprintf(g_codegen.interpreter, sizeof g_codegen.interpreter, "%s/none/python3", dir_.c_str());
  EXPECT_EQ(codegen_spawn_generator("rom.sfc", nullptr, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Failed to spawn morvek generate.");
  EXPECT_FALSE(exists(dir_ + "/record"));
}

// A pipe that cannot be made (no descriptor left under the process's limit) is named as
// this system's call; nothing is started.
TEST_F(GenerateTest, APipeThatCannotBeMadeIsSaid) {
  // A working interpreter, so that the start can fail on the pipe alone.
  snprintf(g_codegen.interpreter, sizeof g_codegen.interpreter, "%s", python_.c_str());
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup gives the lowest free number, which is what the limit needs: it is one above the highest
  // number allowed. If 5 is free, a limit of 5 leaves 0 to 4, all taken, and the next descriptor
  // is refused.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit none_left = saved;
  none_left.rlim_cur = (rlim_t)lowest_free; /* every descriptor below it is in use */
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  char err[256];
  const int started = codegen_spawn_generator("rom.sfc", nullptr, nullptr, err, sizeof err);
  // Raised again before anything is checked, since reporting and clean-up may need descriptors.
  // Only the soft limit was lowered, so no privilege is needed to restore it.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(started, 0);
  EXPECT_STREQ(err, "pipe() failed.");
  EXPECT_FALSE(exists(dir_ + "/record"));
}

TEST_F(GenerateTest, WithoutABuildFolderThereIsNoLog) {
  // An empty build folder turns the log off: the message ends after the error line with no path,
  // and no folder is created for it.
  g_codegen.build_dir[0] = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(generate("error: one\n", 4), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(err_, "morvek generate failed (exit 4).\nerror: one");
  EXPECT_FALSE(exists(root_ + "/build"));
}

} // namespace
