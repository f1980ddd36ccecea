// The command line: a table of argument lists with what each leaves in HostOptions and
// in argv, and the messages of the refused ones.
#include "host/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host_test_dir.h"
#include "runtime/tier2.h"

namespace {

// argv as main gets it: the program name, the arguments, a null.
struct Argv {
  explicit Argv(std::vector<const char *> args) {
    store.push_back("morvek");
    for (const char *a : args) store.push_back(a ? a : "\x01null");
    for (auto &s : store) ptrs.push_back(s == "\x01null" ? nullptr : s.data());
    ptrs.push_back(nullptr);
    argc = (int)store.size();
    argv = ptrs.data();
  }
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  int argc;
  char **argv;
};

std::string cwd_join(const char *rel) {
  char buf[1024];
  EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
  return std::string(buf) + "/" + rel;
}

using CmdlineTest = HostDirTest;

TEST_F(CmdlineTest, ArgumentTable) {
  struct Case {
    std::vector<const char *> args;
    int ok;
    const char *rom;      /* relative to the folder, null = none */
    i32 paused, launcher, no_launcher, expose, capture, help;
    std::vector<std::string> left; /* argv after the program name */
    const char *err;               /* part of standard error, "" = nothing */
  } cases[] = {
      {{"--rom", "--paused"}, 1, "--paused", 0, 0, 0, 0, -1, 0, {}, ""},
      {{"game.sfc"}, 1, "game.sfc", 0, 0, 0, 0, -1, 0, {}, ""},
      {{"a.sfc", "b.sfc", "-"}, 1, "a.sfc", 0, 0, 0, 0, -1, 0, {"b.sfc", "-"}, ""},
      {{"--rom", "x.sfc", "y.sfc"}, 1, "x.sfc", 0, 0, 0, 0, -1, 0, {},
       "overrides the positional ROM y.sfc\n"},
      {{"--rom", "x.sfc", "x.sfc"}, 1, "x.sfc", 0, 0, 0, 0, -1, 0, {}, ""},
      {{"--paused", "--launcher", "--expose-coverage-mod"}, 1, nullptr, 1, 1, 0, 1, -1, 0, {}, ""},
      {{"--no-launcher", "--coverage-capture=off"}, 1, nullptr, 0, 0, 1, 0, 0, 0, {}, ""},
      {{"--coverage-capture=on"}, 1, nullptr, 0, 0, 0, 0, 1, 0, {}, ""},
      {{"--coverage-capture=ON"}, 0, nullptr, 0, 0, 0, 0, 1, 0, {}, "--coverage-capture requires on or off\n"},
      {{"--coverage-capture="}, 0, nullptr, 0, 0, 0, 0, 1, 0, {}, "--coverage-capture requires on or off\n"},
      {{"--Paused", "", nullptr, "-x"}, 1, nullptr, 0, 0, 0, 0, -1, 0, {"--Paused", "", "-x"}, ""},
      {{"--help", "--bogus"}, 1, nullptr, 0, 0, 0, 0, -1, 1, {"--bogus"}, ""},
      {{"-h"}, 1, nullptr, 0, 0, 0, 0, -1, 1, {}, ""},
      {{"--help", "--rom"}, 0, nullptr, 0, 0, 0, 0, -1, 1, {}, "--rom requires a path\n\nusage: morvek"},
      {{"--script"}, 0, nullptr, 0, 0, 0, 0, -1, 0, {}, "--script requires a path\n\nusage: morvek"},
      {{"--launcher", "--no-launcher"}, 0, nullptr, 0, 1, 1, 0, -1, 0, {},
       "--launcher and --no-launcher are mutually exclusive\n\nusage: morvek"},
  };
  for (const auto &c : cases) {
    std::string name;
    for (const char *a : c.args) name += std::string(a ? a : "(null)") + " ";
    Argv av(c.args);
    HostOptions o;
    testing::internal::CaptureStderr();
    int ok = host_parse_args(&av.argc, &av.argv, &o);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << name;
    if (c.err[0]) {
      EXPECT_NE(err.find(c.err), std::string::npos) << name << err;
    } else {
      EXPECT_EQ(err, "") << name;
    }
    if (!ok) continue;
    EXPECT_EQ(o.paused, c.paused) << name;
    EXPECT_EQ(o.launcher, c.launcher) << name;
    EXPECT_EQ(o.no_launcher, c.no_launcher) << name;
    EXPECT_EQ(o.expose_coverage_mod, c.expose) << name;
    EXPECT_EQ(o.coverage_capture, c.capture) << name;
    EXPECT_EQ(o.help, c.help) << name;
    if (!c.rom) {
      EXPECT_EQ(o.rom, nullptr) << name;
    } else if (c.help) {
      EXPECT_STREQ(o.rom, c.rom) << name; /* help: the paths stay as given */
    } else {
      ASSERT_NE(o.rom, nullptr) << name;
      EXPECT_EQ(std::string(o.rom), cwd_join(c.rom)) << name;
    }
    ASSERT_EQ(av.argc, (int)c.left.size() + 1) << name;
    EXPECT_STREQ(av.argv[0], "morvek");
    for (size_t i = 0; i < c.left.size(); i++) EXPECT_EQ(std::string(av.argv[i + 1]), c.left[i]) << name;
    EXPECT_EQ(av.argv[av.argc], nullptr) << name;
  }
}

TEST_F(CmdlineTest, PathsAreAbsoluteBeforeTheWorkingDirectoryMoves) {
  Argv av({"--script", "in/run.txt", "--framedump", "frames", "--resume-state", "/tmp/../tmp/s.state",
           "--config", "my.ini"});
  HostOptions o;
  ASSERT_EQ(host_parse_args(&av.argc, &av.argv, &o), 1);
  ASSERT_EQ(chdir("/"), 0); /* what the anchoring does next */
  EXPECT_EQ(std::string(o.script), dir_ + "/in/run.txt");
  EXPECT_EQ(o.script, o.script_buf);
  EXPECT_EQ(std::string(o.framedump), dir_ + "/frames"); /* need not exist */
  EXPECT_STREQ(o.resume_state, "/tmp/s.state");
  EXPECT_EQ(std::string(o.config), dir_ + "/my.ini");
  EXPECT_EQ(o.rom, nullptr);
}

// An absolute path too long for its buffer keeps the argument (it names its file from any
// folder; its user keeps it whole or refuses it). A relative one whose absolute form does
// not fit is refused: after the working directory moves it would name another file.
TEST_F(CmdlineTest, APathTooLongForItsBufferKeepsTheArgumentOnlyWhenAbsolute) {
  std::string longname = "/" + std::string(1100, 'r');
  Argv av({"--rom", longname.c_str()});
  HostOptions o;
  ASSERT_EQ(host_parse_args(&av.argc, &av.argv, &o), 1);
  EXPECT_EQ(std::string(o.rom), longname);
  EXPECT_EQ(o.rom, av.store[2].data());

  // A working folder deep enough that "run.txt" in it takes more than 1,023 characters.
  std::string deep = dir_;
  while (deep.size() < 1100) {
    deep += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const std::string whole = std::to_string(deep.size() + 1 + strlen("run.txt"));
  const struct {
    const char *option, *said;
  } cases[] = {
      {nullptr, "[Launcher] ROM: the path is too long ("},
      {"--config", "--config: the path is too long ("},
      {"--script", "--script: the path is too long ("},
      {"--framedump", "--framedump: the path is too long ("},
      {"--resume-state", "--resume-state: the path is too long ("},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.said);
    Argv rel(c.option ? std::vector<const char *>{c.option, "run.txt"} : std::vector<const char *>{"run.txt"});
    HostOptions ro;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_parse_args(&rel.argc, &rel.argv, &ro), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.said) + whole + " characters from the working folder; at most 1023): run.txt"),
              std::string::npos)
        << err;
  }
}

TEST_F(CmdlineTest, CoverageChoiceReachesTheCaptureAtOnce) {
  Argv av({"--expose-coverage-mod", "--coverage-capture=on"});
  HostOptions o;
  ASSERT_EQ(host_parse_args(&av.argc, &av.argv, &o), 1);
  EXPECT_EQ(tier2_coverage_mod_exposed(), 1);
  Argv none({});
  ASSERT_EQ(host_parse_args(&none.argc, &none.argv, &o), 1);
  EXPECT_EQ(tier2_coverage_mod_exposed(), 0);
}

TEST_F(CmdlineTest, LeftoverOptionsAndTheUsageText) {
  // What is left after parsing: a word beside the ROM (a second ROM, the rest of an
  // unquoted name with a space) is refused as an unknown option is, named first.
  struct {
    std::vector<const char *> left;
    const char *refused; /* "" when the leftovers pass */
  } cases[] = {{{}, ""},
               {{"-", ""}, ""},
               {{"-", "--frames"}, "unknown option: --frames"},
               {{"-x"}, "unknown option: -x"},
               {{"extra.sfc"}, "unknown argument: extra.sfc"},
               {{"Game.sfc"}, "unknown argument: Game.sfc"},
               {{"", "b.sfc", "--frames"}, "unknown argument: b.sfc"}};
  for (const auto &c : cases) {
    Argv av(c.left);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_check_leftover_options(av.argc, av.argv, "morvek", "\nextra\n"), c.refused[0] ? 0 : 1);
    std::string err = testing::internal::GetCapturedStderr();
    if (!c.refused[0]) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.rfind(std::string(c.refused) + "\n\nusage: morvek [options] [<rom>]\n\n", 0), 0u) << err;
      EXPECT_EQ(err.substr(err.size() - 7), "\nextra\n");
    }
  }
  testing::internal::CaptureStderr();
  host_print_usage(nullptr, "");
  std::string usage = testing::internal::GetCapturedStderr();
  // The same text asked for with --help goes to standard output.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  host_print_help(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);
  EXPECT_EQ(usage.rfind("usage: <game> [options] [<rom>]\n\n  <rom>                 ROM to run.", 0), 0u);
  EXPECT_NE(usage.find("\n  --coverage-capture=on|off override capture for this run.\n"), std::string::npos);
  const std::string last = "  --help, -h            this message.\n";
  EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
  int lines = 0;
  for (char ch : usage) lines += ch == '\n';
  EXPECT_EQ(lines, 20);
}

} // namespace
