// The executable's folder and the names built on it, the working-directory anchoring
// (the probe never remains; a folder that refuses the probe leaves the working directory)
// and host_getenv's two prefixes.
#include "host/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/title.h"
#include "host_test_dir.h"

namespace {

// Feeds made-up module paths, variables and folders to the functions of host/paths.h and compares
// the exact strings, return values and messages. The tests work on state of the whole process: the
// module path set with host_set_module_path, the working directory, the environment and g_title. A
// test that depends on one of these sets it first, and the step that gives up user rights runs in
// a forked child. The fixture's dir_ is the folder that relative names resolve against.
class PathsTest : public HostDirTest {};

// A failing getcwd gives an empty string, which matches no expected folder, so the comparison
// fails instead of building a string from null.
std::string cwd_now() {
  char buf[1024];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(PathsTest, ExecutableFolderAndNames) {
  struct {
    const char *module; /* null = the test binary itself */
    const char *dir, *base, *rel;
  } cases[] = {
      {"/opt/game/Morvek.EXE", "/opt/game/", "Morvek", "/opt/game/rom.cfg"},
      {"/opt/game/morvek", "/opt/game/", "morvek", "/opt/game/rom.cfg"},
      {"C:\\Games\\morvek.exe", "C:\\Games\\", "morvek", "C:\\Games\\rom.cfg"},
      {"/opt/.exe", "/opt/", ".exe", "/opt/rom.cfg"}, /* not longer than 4: kept */
      {"morvek", "./", "morvek", nullptr},             /* no separator: no folder known */
      {"./morvek", "./", "morvek", nullptr},
      {"/opt/game/", "/opt/game/", nullptr, "/opt/game/rom.cfg"},
  };
  // Both separators count, and .EXE is dropped as .exe is. A path ending in a separator has a
  // folder but no base name. For "morvek" and "./morvek" the folder reads "./", yet the relative
  // path is refused.
  for (const auto &c : cases) {
    host_set_module_path(c.module);
    char dir[1024], base[256], rel[1024] = "untouched";
    host_exe_dir(dir, sizeof dir);
    EXPECT_STREQ(dir, c.dir) << c.module;
    int has_base = host_exe_base_name(base, sizeof base);
    EXPECT_EQ(has_base, c.base != nullptr) << c.module;
    // The buffer is compared only after a reported success; base has no initial value, so a
    // refused call may leave nothing readable in it.
    if (c.base && has_base) {
      EXPECT_STREQ(base, c.base) << c.module;
    }
    int has_rel = host_exe_relative_path("rom.cfg", rel, sizeof rel);
    EXPECT_EQ(has_rel, c.rel != nullptr) << c.module;
    if (c.rel && has_rel) {
      EXPECT_STREQ(rel, c.rel) << c.module;
    }
  }
  // Results that do not fit are refused, not cut.
  host_set_module_path("/opt/game/morvek");
  // "/opt/game/morvek" needs 17 bytes with its terminator and "/opt/game/rom.cfg" needs 18, so
  // neither fits in 12.
  char small[12];
  EXPECT_EQ(host_exe_relative_path("rom.cfg", small, sizeof small), 0);
  EXPECT_EQ(host_module_path(small, sizeof small), 0);
  char full[64];
  EXPECT_EQ(host_module_path(full, sizeof full), 1);
  EXPECT_STREQ(full, "/opt/game/morvek");

  // The process's own name.
  host_set_module_path(nullptr);
  char self[1024], real[1024];
  // readlink writes no terminator, so one byte is held back for the zero stored at real[n].
  ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
  ASSERT_GT(n, 0);
  real[n] = 0;
  ASSERT_EQ(host_module_path(self, sizeof self), 1);
  EXPECT_STREQ(self, real);
  char dir[1024];
  host_exe_dir(dir, sizeof dir);
  EXPECT_EQ(std::string(dir), std::string(real).substr(0, std::string(real).rfind('/') + 1));
}

TEST_F(PathsTest, MakeAbsoluteLeavesOutAloneWhenItCannot) {
  // The buffers start with known text, so a refused call that wrote even part of a result would
  // show.
  char out[1024] = "untouched";
  EXPECT_EQ(host_make_absolute("", out, sizeof out), 0);
  EXPECT_STREQ(out, "untouched");
  char small[8] = "keep";
  EXPECT_EQ(host_make_absolute("a-long-name.sfc", small, sizeof small), 0);
  EXPECT_STREQ(small, "keep");
  ASSERT_EQ(host_make_absolute("sub/../game.sfc", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/game.sfc");
}

TEST_F(PathsTest, AnchoringMovesIntoAWritableFolderAndLeavesNoProbe) {
  // A fatal assertion inside a helper ends only the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(exe_in_bin());
  const std::string bin = dir_ + "/bin/";
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_anchor_to_exe_dir(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Config/saves anchored to '" + bin + "'.\n");
  EXPECT_EQ(cwd_now(), dir_ + "/bin");
  EXPECT_FALSE(exists(bin + ".morvek_write_probe"));

  // No real folder known: nothing happens and nothing is said.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // A bare name yields just "./" as its folder, which does not count as a place to anchor to.
  host_set_module_path("morvek");
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cwd_now(), dir_);
}

// The anchoring over a read-only folder, run as an unprivileged user (root writes into
// any folder), in a child process whose standard error goes to a file.
TEST_F(PathsTest, AReadOnlyFolderLeavesTheWorkingDirectory) {
  ASSERT_EQ(mkdir("ro", 0777), 0);
  ASSERT_EQ(mkdir("stay", 0777), 0);
  // The mode given to mkdir is cut by the umask; chmod sets exactly these bits.
  ASSERT_EQ(chmod("ro", 0555), 0);
  ASSERT_EQ(chmod("stay", 0777), 0);
  std::string ro = dir_ + "/ro/";
  std::string err_path = dir_ + "/stderr.txt";
  // A process that gives up root with setuid cannot take it back, so only the child does so.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FILE *err = freopen(err_path.c_str(), "w", stderr);
    if (!err || chdir((dir_ + "/stay").c_str()) != 0) _exit(10);
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(11);
    host_set_module_path((ro + "morvek").c_str());
    int anchored = host_anchor_to_exe_dir();
    // _exit does not flush stdio, so the message is written out before it.
    fflush(stderr);
    _exit(anchored ? 12 : cwd_now() == dir_ + "/stay" ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 set-up, 11 no unprivileged user, 12 anchored, 13 moved";
  EXPECT_EQ(read("stderr.txt"), "[Launcher] Executable directory '" + ro +
                                    "' is not writable; config and saves stay in the current directory.\n");
  EXPECT_FALSE(exists(ro + ".morvek_write_probe"));
  chmod("ro", 0777);
}

TEST_F(PathsTest, GetenvLooksUnderBothPrefixesAndEmptyIsUnset) {
  TitleDescriptor t = g_title_descriptor;
  t.env_prefix = "ABC";
  // The prefix is read through g_title at the time of the call: changing t.env_prefix further down
  // changes the next lookup.
  g_title = &t;
  struct {
    const char *morvek, *abc; /* null = unset */
    const char *want;
  } cases[] = {
      {"5", "7", "5"}, {nullptr, "7", "7"}, {"", "7", "7"}, {"", "", nullptr}, {nullptr, nullptr, nullptr},
      {"5", nullptr, "5"},
  };
  for (const auto &c : cases) {
    c.morvek ? setenv("MORVEK_RUN_FRAMES", c.morvek, 1) : unsetenv("MORVEK_RUN_FRAMES");
    c.abc ? setenv("ABC_RUN_FRAMES", c.abc, 1) : unsetenv("ABC_RUN_FRAMES");
    const char *v = host_getenv("RUN_FRAMES");
    if (c.want) {
      EXPECT_STREQ(v, c.want);
    } else {
      EXPECT_EQ(v, nullptr);
    }
  }
  // Without a title prefix only MORVEK_ is looked at.
  t.env_prefix = nullptr;
  unsetenv("MORVEK_RUN_FRAMES");
  // The title's variable does hold a value here, so a null result shows that it was not consulted.
  setenv("ABC_RUN_FRAMES", "7", 1);
  EXPECT_EQ(host_getenv("RUN_FRAMES"), nullptr);
  unsetenv("ABC_RUN_FRAMES");
  // t is a local, so g_title must stop pointing at it before the test returns.
  g_title = &g_title_descriptor;
}

} // namespace
