// The deferred rebuild helper run for real by /bin/sh against stand-ins: a cmake that
// records every call (each argument in a file of its own, so any byte shows) and an
// executable that records how it was started; and the relaunch that starts the helper
// or the executable and ends the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "codegen_fixture.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "support/test_files.h"

namespace {

// Polls until done() holds, with a generous deadline; a loaded machine only makes it
// slower.
template <typename Done> bool wait_until(Done done, int seconds = 120) {
  for (int i = 0; i < seconds * 20; i++) {
    if (done()) return true;
    usleep(50 * 1000);
  }
  return done();
}

// Waits for path to exist.
bool wait_for(const std::string &path) {
  return wait_until([&] {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  });
}

class HelperTest : public CodegenTest {
protected:
  void SetUp() override {
    CodegenTest::SetUp();
    calls_ = dir_ + "/calls";
    started_ = dir_ + "/started";
    // The helper's own tools (find, touch, sleep) after the stand-ins.
    setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }
  // The stand-in cmake: each call in calls/N/ (argument I in file I, its folder in pwd,
  // FROM_PACK in env); a configure makes the cache, a build fails when dir_/fail_build
  // exists and otherwise prints a line.
  std::string cmake_body() const {
    return "PATH=/usr/bin:/bin\n"
           "d='" + calls_ + "'; mkdir -p \"$d\"\n"
           "n=$(( $(ls \"$d\" | wc -l) + 1 )); mkdir \"$d/$n\"\n"
           "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$d/$n/$i\"; done\n"
           "pwd > \"$d/$n/pwd\"; printf '%s' \"$FROM_PACK\" > \"$d/$n/env\"\n"
           "if [ \"$1\" = -S ]; then\n"
           "  [ -f '" + dir_ + "/fail_configure' ] && { echo 'CMake Error: no compiler'; exit 1; }\n"
           "  mkdir -p \"$4\" && : > \"$4/CMakeCache.txt\"; echo configured; exit 0\n"
           "fi\n"
           "[ -f '" + dir_ + "/fail_build' ] && { echo 'error: compile failed'; exit 2; }\n"
           "echo 'build line'\n";
  }
  // The stand-in executable at path: its arguments and folder in started/.
  void stand_in_exe(const std::string &path) {
    write(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nd='" + started_ + ".tmp'; mkdir -p \"$d\"\n"
                "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$d/$i\"; done\n"
                "pwd > \"$d/pwd\"; set -- $(cat /proc/$$/stat); echo \"$1 $6\" > \"$d/session\"\n"
                "echo 'stand-in started'\n"
                "mv \"$d\" '" + started_ + "'\n");
    chmod(path.c_str(), 0755);
  }
  // The state a set-up leaves, over the given tree.
  void lay_state(const std::string &root, const std::string &build, const std::string &exe, const char *target,
                 const char *display, const std::string &cmake, const std::string &pack = "") {
    snprintf(g_codegen.project_root, sizeof g_codegen.project_root, "%s", root.c_str());
    snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s", build.c_str());
    snprintf(g_codegen.exe_path, sizeof g_codegen.exe_path, "%s", exe.c_str());
    snprintf(g_codegen.build_target, sizeof g_codegen.build_target, "%s", target);
    snprintf(g_codegen.display_name, sizeof g_codegen.display_name, "%s", display);
    snprintf(g_codegen.cmake, sizeof g_codegen.cmake, "%s", cmake.c_str());
    snprintf(g_codegen.pack_dir, sizeof g_codegen.pack_dir, "%s", pack.c_str());
    make_dirs(root.c_str());
    make_dirs(build.c_str());
  }
  // Writes the helper from a child process that has ended (and been reaped) before the
  // helper runs, so the parent it waits for is gone.
  void write_helper_from_ended_child() {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char err[512];
      _exit(codegen_write_rebuild_helper(err, sizeof err) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(path_join(g_codegen.helper_path, sizeof g_codegen.helper_path, g_codegen.build_dir, CODEGEN_HELPER_NAME), 1);
  }
  // 1 when sh -n accepts the helper.
  int helper_parses() {
    const char *check[] = {"/bin/sh", "-n", g_codegen.helper_path, nullptr};
    int code = -1;
    return platform_process_run(check, nullptr, &code) == 1 && code == 0;
  }
  // Starts the helper; its output goes to dir_/helper_out.
  bool start_helper(PlatformProcess *proc) {
    const char *argv[] = {"/bin/sh", g_codegen.helper_path, nullptr};
    const std::string out = dir_ + "/helper_out";
    PlatformSpawn spawn = {argv, dir_.c_str(), 1, 0, 0, 0, out.c_str()};
    return platform_process_start(&spawn, proc) == 1;
  }
  // Runs the helper to its end. The exit status.
  int run_helper() {
    PlatformProcess proc;
    if (!start_helper(&proc)) return -1;
    int code = -1;
    platform_process_wait(&proc, &code);
    return code;
  }
  // Waits for text to appear in file.
  bool wait_for_text(const std::string &file, const std::string &text) {
    return wait_until([&] { return read(file).find(text) != std::string::npos; });
  }
  std::string arg(int call, int i) { return read(calls_ + "/" + std::to_string(call) + "/" + std::to_string(i)); }
  int call_count() {
    int n = 0;
    while (exists(calls_ + "/" + std::to_string(n + 1))) n++;
    return n;
  }
  static std::string line(const std::string &text) { /* text without its final line feed */
    return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
  }

  std::string calls_, started_;
};

TEST_F(HelperTest, ConfiguresOnceBuildsAndStartsTheNewExecutable) {
  const std::string root = dir_ + "/proj", build = root + "/build";
  program("cmake", cmake_body());
  const std::string pack = dir_ + "/pack";
  write(pack + "/env.sh", "FROM_PACK=sourced; export FROM_PACK\n");
  lay_state(root, build, build + "/game", "game", "Sky Quest", "cmake", pack);
  stand_in_exe(build + "/game");
  // A source dated in the future is set to now before the first configure; a file of the
  // build folder keeps its date.
  const time_t future = time(nullptr) + 86400 * 30;
  write(root + "/src/main.c", "int main(void) { return 0; }\n");
  write(build + "/stamp", "x");
  struct utimbuf ut = {future, future};
  ASSERT_EQ(utime((root + "/src/main.c").c_str(), &ut), 0);
  ASSERT_EQ(utime((build + "/stamp").c_str(), &ut), 0);
  write_helper_from_ended_child();

  const std::string text = read(g_codegen.helper_path);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(g_codegen.helper_path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(helper_parses(), 1) << "sh -n refuses the helper";

  ASSERT_EQ(run_helper(), 0) << read(build + "/" CODEGEN_REBUILD_LOG);
  ASSERT_EQ(call_count(), 2);
  const char *configure[] = {"-S", nullptr, "-B", nullptr, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"};
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(arg(1, i + 1), configure[i] ? configure[i] : (i == 1 ? root : build)) << "configure argument " << i;
  EXPECT_FALSE(exists(calls_ + "/1/8"));
  const char *build_args[] = {"--build", nullptr, "--parallel", "--target", "game"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(arg(2, i + 1), build_args[i] ? build_args[i] : build) << "build argument " << i;
  EXPECT_EQ(line(read(calls_ + "/1/pwd")), root);
  EXPECT_EQ(read(calls_ + "/2/env"), "sourced"); /* the pack's env.sh was sourced */
  ASSERT_TRUE(wait_for(started_));
  EXPECT_EQ(read(started_ + "/1"), "--launcher");
  EXPECT_FALSE(exists(started_ + "/2"));
  EXPECT_EQ(line(read(started_ + "/pwd")), root);
  const std::string log = read(build + "/" CODEGEN_REBUILD_LOG);
  EXPECT_NE(log.find("configured"), std::string::npos) << log;
  EXPECT_NE(log.find("build line"), std::string::npos) << log;
  ASSERT_EQ(stat((root + "/src/main.c").c_str(), &st), 0);
  EXPECT_LT(st.st_mtime, future - 86400);
  ASSERT_EQ(stat((build + "/stamp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, future);

  // With CMakeCache.txt in place the next run only builds.
  platform_remove_tree(started_.c_str());
  ASSERT_EQ(run_helper(), 0);
  ASSERT_EQ(call_count(), 3);
  EXPECT_EQ(arg(3, 1), "--build");
  EXPECT_TRUE(wait_for(started_));
}

TEST_F(HelperTest, ValuesArriveLiterallyAndRunNothing) {
  // Every value holds shell text that would run a command, or break a quote, if it were
  // pasted into the script; each would leave a pwned_* file in the folder it ran in.
  auto hostile = [](const std::string &tag) {
    return "a'b\"c %PATH% $HOME ${X} $(touch pwned_" + tag + ") `touch pwned_tick_" + tag + "` ; touch pwned_semi_" +
           tag + " \n line two '\\''";
  };
  const std::string root = dir_ + "/" + hostile("root");
  const std::string build = root + "/b " + hostile("build");
  const std::string exe = build + "/" + hostile("exe");
  const std::string target = hostile("target");
  const std::string display = "Q'uest $(touch pwned_name) `touch pwned_tick_name`\n%x%";
  const std::string tools = dir_ + "/" + hostile("tools");
  const std::string pack = dir_ + "/" + hostile("pack");
  write(tools + "/cmake", "#!/bin/sh\n" + cmake_body());
  chmod((tools + "/cmake").c_str(), 0755);
  write(pack + "/env.sh", "FROM_PACK=sourced; export FROM_PACK\n");
  lay_state(root, build, exe, target.c_str(), display.c_str(), tools + "/cmake", pack);
  stand_in_exe(exe);
  write_helper_from_ended_child();

  EXPECT_EQ(helper_parses(), 1) << "sh -n refuses the helper";
  ASSERT_EQ(run_helper(), 0) << read(build + "/" CODEGEN_REBUILD_LOG);
  ASSERT_EQ(call_count(), 2);
  EXPECT_EQ(arg(1, 2), root);
  EXPECT_EQ(arg(1, 4), build);
  EXPECT_EQ(arg(2, 2), build);
  EXPECT_EQ(arg(2, 5), target);
  EXPECT_EQ(read(calls_ + "/2/env"), "sourced");
  ASSERT_TRUE(wait_for(started_));
  EXPECT_EQ(read(started_ + "/1"), "--launcher");
  EXPECT_EQ(line(read(started_ + "/pwd")), root);
  EXPECT_NE(read(dir_ + "/helper_out").find("Waiting for " + display + " to exit..."), std::string::npos);
  ASSERT_EQ(std::string(g_codegen.build_target), target);
  ASSERT_EQ(std::string(g_codegen.display_name), display);
  for (const std::string &folder : {dir_, root, build}) /* the helper runs in the first two */
    for (const char *tag : {"root", "build", "exe", "target", "tools", "pack", "name"}) {
      EXPECT_FALSE(exists(folder + "/pwned_" + tag)) << tag;
      EXPECT_FALSE(exists(folder + "/pwned_tick_" + tag)) << tag;
      EXPECT_FALSE(exists(folder + "/pwned_semi_" + tag)) << tag;
    }
}

TEST_F(HelperTest, AFailedStepStartsNothingAndLeavesItsOutputInTheLog) {
  struct {
    const char *marker, *tool_line, *message;
    int calls;
  } cases[] = {
      {"fail_configure", "CMake Error: no compiler", "Configure failed. Fix the errors above, then retry.", 1},
      {"fail_build", "error: compile failed", "Build failed. Fix the errors above, then rebuild manually.", 2},
  };
  for (const auto &c : cases) {
    const std::string root = dir_ + "/proj_" + c.marker, build = root + "/build";
    platform_remove_tree(calls_.c_str());
    program("cmake", cmake_body());
    lay_state(root, build, build + "/game", "game", "Game", "cmake");
    stand_in_exe(build + "/game");
    write(dir_ + "/" + c.marker, "x");
    write_helper_from_ended_child();
    EXPECT_EQ(run_helper(), 1) << c.marker;
    EXPECT_EQ(call_count(), c.calls) << c.marker;
    const std::string log = read(build + "/" CODEGEN_REBUILD_LOG);
    EXPECT_NE(log.find(c.tool_line), std::string::npos) << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(exists(started_)) << c.marker;
    EXPECT_FALSE(exists(started_ + ".tmp")) << c.marker;
    unlink((dir_ + "/" + c.marker).c_str());
  }
  // The built program missing after a build that succeeded.
  const std::string root = dir_ + "/noexe", build = root + "/build";
  lay_state(root, build, build + "/game", "game", "Game", "cmake");
  write_helper_from_ended_child();
  EXPECT_EQ(run_helper(), 1);
  EXPECT_NE(read(build + "/" CODEGEN_REBUILD_LOG).find("The rebuilt program is missing."), std::string::npos);
}

TEST_F(HelperTest, WaitsWhileTheParentLives) {
  const std::string root = dir_ + "/proj", build = root + "/build";
  program("cmake", cmake_body());
  // The helper's sleep between two polls of its parent, counted.
  const std::string polls = dir_ + "/polls";
  program("sleep", "PATH=/usr/bin:/bin\necho poll >> '" + polls + "'\nexec sleep \"$@\"");
  lay_state(root, build, build + "/game", "game", "Game", "cmake");
  stand_in_exe(build + "/game");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) { /* the program that wrote the helper, still running */
    char err[512];
    const char ok = codegen_write_rebuild_helper(err, sizeof err) ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');
  ASSERT_EQ(path_join(g_codegen.helper_path, sizeof g_codegen.helper_path, build.c_str(), CODEGEN_HELPER_NAME), 1);
  PlatformProcess helper;
  ASSERT_TRUE(start_helper(&helper));
  ASSERT_TRUE(wait_for_text(dir_ + "/helper_out", "Waiting for Game to exit..."));
  // Its second pause after finding the parent alive: it still waits, nothing was
  // configured or built.
  ASSERT_TRUE(wait_for_text(polls, "poll\npoll\n"));
  EXPECT_EQ(call_count(), 0);
  EXPECT_EQ(waitpid((pid_t)helper.pid, nullptr, WNOHANG), 0) << "the helper ended while its parent lived";
  kill(parent, SIGKILL);
  ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
  int code = -1;
  ASSERT_EQ(platform_process_wait(&helper, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(call_count(), 2);
  EXPECT_TRUE(wait_for(started_));
}

// The relaunch ends the process; each case runs it in a death-test child.
class RelaunchTest : public HelperTest {};

TEST_F(RelaunchTest, WithoutAStoredPathItExitsWithOne) {
  EXPECT_EXIT(codegen_relaunch("/roms/game.sfc"), testing::ExitedWithCode(1),
              "morvek-codegen: relaunch requested but no path");
}

std::string g_rom_cfg_file; /* where the stand-in rom.cfg writer puts the path */
int write_rom_cfg(const char *path) { return test_file_write(g_rom_cfg_file, path) ? 1 : 0; }

TEST_F(RelaunchTest, StartsTheExecutableOrTheHelperInTheProjectRootAndEndsWithZero) {
  const std::string root = dir_ + "/proj", build = root + "/build";
  lay_state(root, build, build + "/game", "game", "Game", "cmake");
  stand_in_exe(build + "/game");
  g_rom_cfg_file = dir_ + "/rom.cfg";
  static const CodegenHostCalls calls = {nullptr, nullptr, write_rom_cfg};
  codegen_set_host_calls(&calls);

  // No rebuild scheduled: the executable again, with --launcher, in its own session.
  ASSERT_EQ(launcher_relaunch_store((build + "/game").c_str()), 1);
  EXPECT_EXIT(codegen_relaunch("/roms/game.sfc"), testing::ExitedWithCode(0),
              "morvek-codegen: relaunching " + build + "/game");
  ASSERT_TRUE(wait_for(started_));
  EXPECT_EQ(read(started_ + "/1"), "--launcher");
  EXPECT_FALSE(exists(started_ + "/2"));
  EXPECT_EQ(line(read(started_ + "/pwd")), root);
  const std::string session = line(read(started_ + "/session"));
  const size_t blank = session.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(session.substr(0, blank), session.substr(blank + 1)) << "the child leads a session of its own";
  EXPECT_EQ(read(g_rom_cfg_file), "/roms/game.sfc");
  EXPECT_TRUE(wait_for(build + "/" CODEGEN_REBUILD_LOG));
  EXPECT_TRUE(wait_for_text(build + "/" CODEGEN_REBUILD_LOG, "stand-in started"));

  // A scheduled rebuild: /bin/sh runs the stored helper.
  platform_remove_tree(started_.c_str());
  write(dir_ + "/helper.sh", "exec '" + build + "/game' from-helper \"$0\"\n");
  ASSERT_EQ(launcher_relaunch_store((dir_ + "/helper.sh").c_str()), 1);
  g_codegen.rebuild_scheduled = 1;
  EXPECT_EXIT(codegen_relaunch(""), testing::ExitedWithCode(0), "morvek-codegen: starting deferred rebuild helper");
  ASSERT_TRUE(wait_for(started_));
  EXPECT_EQ(read(started_ + "/1"), "from-helper");
  EXPECT_EQ(read(started_ + "/2"), dir_ + "/helper.sh");
  EXPECT_EQ(line(read(started_ + "/pwd")), root);

  // A path that cannot be started.
  g_codegen.rebuild_scheduled = 0;
  ASSERT_EQ(launcher_relaunch_store((dir_ + "/missing").c_str()), 1);
  EXPECT_EXIT(codegen_relaunch(""), testing::ExitedWithCode(1), "morvek-codegen: posix_spawn failed");
}

} // namespace
