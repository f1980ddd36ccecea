// The project set-up in temporary trees (the root search, the profile's hooks and texts,
// the build folder and the needs-setup flags) and the rebuild hook, with the host's calls
// replaced by stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codegen_fixture.h"
#include "launcher_lib/profile.h"

namespace {

std::string g_fake_exe_dir; /* "" makes the executable's folder unknown */
const char *g_fake_exe_name = "mygame";

// snprintf returns the length it wanted to write, so w < size holds just when the whole name
// fitted; a cut name is reported as 0, the same as an unknown one (g_fake_exe_name null).
int fake_base_name(char *out, size_t size) {
  if (!g_fake_exe_name) return 0;
  const int w = snprintf(out, size, "%s", g_fake_exe_name);
  return w > 0 && (size_t)w < size;
}
// Joins the fake folder and name with a slash under the same rule: 1 for a complete path, 0 for a
// cut one or when the folder is unknown.
int fake_relative(const char *name, char *out, size_t size) {
  if (g_fake_exe_dir.empty()) return 0;
  const int w = snprintf(out, size, "%s/%s", g_fake_exe_dir.c_str(), name);
  return w > 0 && (size_t)w < size;
}
// Reports success and writes nothing, so a set-up that reaches this call leaves no file behind.
int fake_rom_cfg(const char *) { return 1; }

// Gives every test the same start: the base fixture's set-up runs first, then the two fake host
// values are put back, because tests change them and they are globals that outlive a test.
class ProjectTest : public CodegenTest {
protected:
  void SetUp() override {
    CodegenTest::SetUp();
    g_fake_exe_dir.clear();
    g_fake_exe_name = "mygame";
    // Static, so the pointer handed over stays valid after SetUp has returned.
    static const CodegenHostCalls calls = {fake_base_name, fake_relative, fake_rom_cfg};
    codegen_set_host_calls(&calls);
    // memset rather than member-wise initialisation: profile_empty compares raw bytes, and padding
    // left with old stack or heap contents would make an untouched profile look changed.
    memset(&profile_, 0, sizeof profile_);
    memset(&desc_, 0, sizeof desc_);
    // The smallest description these tests install from. The other fields stay null, which is what
    // lets the defaults show; a test that wants its own text sets the field afterwards.
    desc_.build_target = "mygame";
    desc_.exe_name = "mygame";
  }
  void TearDown() override {
    codegen_set_host_calls(nullptr);
    CodegenTest::TearDown();
  }
  // A project tree: the CLI script and the check file.
  void make_project(const std::string &root) {
    write(root + "/morvek/morvek_cli.py", "print('gen')\n");
    write(root + "/recomp/bank00.cfg", "bank 0\n");
  }
  // The ASSERT ends just this function, not the calling test: after a failed chdir the failure is
  // recorded but the caller carries on in the old folder.
  void enter(const std::string &folder) {
    make_dirs(folder.c_str());
    ASSERT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  // True when no byte of p differs from zero, padding included, so it catches a write to a field
  // that no test names. It holds only for profiles cleared with memset.
  static bool profile_empty(const LauncherProfile &p) {
    LauncherProfile zero;
    memset(&zero, 0, sizeof zero);
    return memcmp(&p, &zero, sizeof p) == 0;
  }
  LauncherProfile profile_;
  CodegenDesc desc_;
};

// Builds a nested suffix: levels(3) is "/d1/d2/d3", and levels(0) is empty.
std::string levels(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += "/d" + std::to_string(i);
  return s;
}

// The start folder counts as the first one tested. From p/d1/.../d7 the climb tests d7 down to d1
// and then p, the eighth; from nine levels down p would be the tenth and is not reached.
TEST_F(ProjectTest, TheRootSearch) {
  const std::string p = dir_ + "/p";
  make_project(p);
  make_project(dir_ + "/q");
  write(dir_ + "/half/morvek/morvek_cli.py", "x\n"); /* no recomp/bank00.cfg */
  write(dir_ + "/dirs/morvek/morvek_cli.py", "x\n");
  make_dirs((dir_ + "/dirs/recomp/bank00.cfg").c_str()); /* a folder in place of the file */
  struct {
    const char *what;
    // An empty env means the variable is unset, an empty exe_dir means that start is unknown, and
    // an empty want means the search must fail.
    std::string cwd, env, exe_dir, want;
  } cases[] = {
      {"three levels above the current folder", p + levels(3), "", "", p},
      {"seven levels above: the eighth folder tested", p + levels(7), "", "", p},
      {"nine levels above: past the search", p + levels(9), "", "", ""},
      {"the variable without the check file is ignored", p + "/a", dir_ + "/half", "", p},
      {"the variable's project comes first", p + "/a", dir_ + "/q", "", dir_ + "/q"},
      {"a check file that is a folder", dir_ + "/dirs/x", "", "", ""},
      {"the executable's folder is the second start", dir_ + "/elsewhere", "", p + "/build", p},
      {"a relative variable comes out absolute", p + "/a", "../../q", "", dir_ + "/q"},
  };
  // The current folder, the variable and exe_dir belong to the whole process, so each round sets
  // all three and no case depends on the one before. For the relative variable, "../../q" seen
  // from p/a goes up to p, then to dir_, and ends at dir_/q.
  for (const auto &c : cases) {
    enter(c.cwd);
    if (c.env.empty())
      unsetenv("MORVEK_PROJECT_ROOT");
    else
      setenv("MORVEK_PROJECT_ROOT", c.env.c_str(), 1);
    snprintf(g_codegen.exe_dir, sizeof g_codegen.exe_dir, "%s", c.exe_dir.c_str());
    // The buffer starts with text so that a failed search is seen to empty it: a case with an
    // empty want compares root with "".
    char root[CODEGEN_ROOT_SIZE] = "junk";
    EXPECT_EQ(codegen_find_project_root(root, sizeof root), c.want.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(root, c.want) << c.what;
  }
  // The check looks at the given folder alone: the half project fails for want of its check file,
  // and an empty path is refused rather than taken as the current folder.
  EXPECT_EQ(project_root_check(p.c_str()), 1);
  EXPECT_EQ(project_root_check((dir_ + "/half").c_str()), 0);
  EXPECT_EQ(project_root_check(""), 0);
}

TEST_F(ProjectTest, WithoutAProjectTheProfileGetsNothing) {
  enter(dir_ + "/empty");
  codegen_install(&profile_, &desc_);
  EXPECT_TRUE(profile_empty(profile_));
  EXPECT_EQ(g_codegen.project_available, 0);
  // A description without a target or an executable name does nothing either.
  make_project(dir_ + "/empty");
  // The current folder is now a valid project, so the empty target is the one reason left for the
  // profile to stay untouched.
  CodegenDesc no_target = desc_;
  no_target.build_target = "";
  codegen_install(&profile_, &no_target);
  EXPECT_TRUE(profile_empty(profile_));
  // There is no profile to inspect after this call; coming back from it is the check.
  codegen_install(nullptr, &desc_);
  codegen_install(&profile_, nullptr);
  EXPECT_TRUE(profile_empty(profile_));
}

TEST_F(ProjectTest, AProjectGetsTheHooksTextsAndTheRebuild) {
  const std::string p = dir_ + "/p";
  make_project(p);
  // One level below the root, so the paths expected below also show that the root found by
  // climbing is used, not the current folder.
  enter(p + "/sub");
  codegen_install(&profile_, &desc_);
  EXPECT_EQ(g_codegen.project_available, 1);
  EXPECT_EQ(std::string(g_codegen.project_root), p);
  EXPECT_EQ(std::string(g_codegen.cli_script), p + "/morvek/morvek_cli.py");
  // The flags are 0 or 1, so a sum of 3 means that all three are set.
  EXPECT_EQ(profile_.codegen_offered + profile_.codegen_offered_2 + profile_.codegen_offered_3, 3);
  EXPECT_EQ(profile_.codegen_tool_check, &codegen_tool_check);
  EXPECT_EQ(profile_.codegen_ensure_toolchain, &codegen_ensure_toolchain);
  EXPECT_EQ(profile_.codegen_update_check, &codegen_update_check);
  EXPECT_EQ(profile_.codegen_generate, &codegen_generate);
  EXPECT_EQ(profile_.codegen_rebuild, &codegen_rebuild);
  EXPECT_STREQ(profile_.codegen_step_label, "2. Generate C sources & rebuild");
  EXPECT_STREQ(profile_.codegen_status_busy, "Generating sources…");
  EXPECT_STREQ(profile_.codegen_status_ready, "Sources ready — building…");
  EXPECT_STREQ(profile_.codegen_action_label, "Generate & rebuild…");
  EXPECT_EQ(profile_.codegen_rebuild_offered + profile_.codegen_rebuild_offered_2, 2);
  EXPECT_STREQ(profile_.codegen_status_scheduling, "Scheduling rebuild…");
  EXPECT_STREQ(profile_.codegen_status_exit,
               "Exiting for rebuild — a shell script will finish the build (log: morvek_rebuild.log)…");
  EXPECT_STREQ(profile_.codegen_description,
               "Regenerates sources with the local morvek SDK, then quits and rebuilds via a shell script, so the program "
               "is not replaced while it runs. You must legally own this ROM.");
  // The test creates no build folder: without MORVEK_BUILD_DIR the path comes from the root, and a
  // folder that is still absent does not turn the rebuild off.
  EXPECT_EQ(std::string(g_codegen.build_dir), p + "/build");
  EXPECT_EQ(std::string(g_codegen.exe_path), p + "/build/mygame"); /* no ".exe" */
  // The defaults of the generator's fields.
  EXPECT_STREQ(g_codegen.display_name, "Game");
  EXPECT_STREQ(g_codegen.cfg_dir, "recomp");
  EXPECT_STREQ(g_codegen.out_dir, "src/gen");
  EXPECT_STREQ(g_codegen.funcs_h, "recomp/funcs.h");
  EXPECT_EQ(g_codegen.funcs_h_flag, 1);
  EXPECT_EQ(g_codegen.cfg_roots_flag, 0);
  // No src/gen/dispatch_v2.c yet: the project needs its first generation.
  EXPECT_EQ(profile_.codegen_needs_setup + profile_.codegen_needs_setup_2, 2);
  // Installing offers the rebuild but schedules none; the flag is raised by codegen_rebuild.
  EXPECT_EQ(g_codegen.rebuild_scheduled, 0);

  // The description's own texts and an empty functions header.
  memset(&profile_, 0, sizeof profile_);
  desc_.rebuild_text = "Own rebuild text.";
  // Empty is not the same as null here. The null field above gave "recomp/funcs.h" with the flag
  // at 1; an empty string turns the flag off.
  desc_.funcs_h = "";
  desc_.display_name = "Sky Quest";
  codegen_install(&profile_, &desc_);
  EXPECT_STREQ(profile_.codegen_description, "Own rebuild text.");
  EXPECT_EQ(g_codegen.funcs_h_flag, 0);
  EXPECT_STREQ(g_codegen.display_name, "Sky Quest");
}

TEST_F(ProjectTest, TheBuildFolderAndTheNeedsSetupFlags) {
  const std::string p = dir_ + "/p";
  make_project(p);
  enter(p);
  // A path string that is never created on disk; its length alone makes the set-up fall back to
  // generating without a rebuild.
  const std::string long_dir = dir_ + "/" + std::string(1200, 'b');
  struct {
    const char *what;
    const char *build_var; /* null: unset */
    bool dispatch;
    const char *force;     /* null: unset */
    std::string want_exe;  /* "" : generate-only */
    int needs_setup;
  } cases[] = {
      {"MORVEK_BUILD_DIR names a folder that does not exist", "/nowhere/bd", true, nullptr, "/nowhere/bd/mygame", 0},
      {"no dispatch file, forced setup off", nullptr, false, "0", p + "/build/mygame", 1},
      {"dispatch file, forced setup off", nullptr, true, "0", p + "/build/mygame", 0},
      {"dispatch file, forced setup on", nullptr, true, "1", p + "/build/mygame", 1},
      {"dispatch file, forced setup empty", nullptr, true, "", p + "/build/mygame", 0},
      {"a build folder too long to form: generate only", long_dir.c_str(), true, nullptr, "", 0},
  };
  // Setup is needed when the dispatch file is absent or when MORVEK_FORCE_SETUP holds a value
  // other than "0" or empty. So "0" does not cancel the need caused by a missing file, as the
  // second case shows.
  for (const auto &c : cases) {
    // The fifth case leaves codegen_rebuild set; without this clear the null expected in the sixth
    // could not be told from a leftover value.
    memset(&profile_, 0, sizeof profile_);
    if (c.build_var)
      setenv("MORVEK_BUILD_DIR", c.build_var, 1);
    else
      unsetenv("MORVEK_BUILD_DIR");
    if (c.force)
      setenv("MORVEK_FORCE_SETUP", c.force, 1);
    else
      unsetenv("MORVEK_FORCE_SETUP");
    if (c.dispatch)
      write(p + "/src/gen/dispatch_v2.c", "/* generated */\n");
    else
      unlink((p + "/src/gen/dispatch_v2.c").c_str());
    codegen_install(&profile_, &desc_);
    EXPECT_EQ(std::string(g_codegen.exe_path), c.want_exe) << c.what;
    EXPECT_EQ(profile_.codegen_needs_setup, c.needs_setup) << c.what;
    EXPECT_EQ(profile_.codegen_needs_setup_2, c.needs_setup) << c.what;
    EXPECT_EQ(profile_.codegen_generate, &codegen_generate) << c.what;
    // An empty exe_path marks generate-only mode: generation is still offered, but the rebuild
    // hook, its flag and the exit text must stay unset and the texts must tell the user to build
    // by hand.
    if (c.want_exe.empty()) {
      EXPECT_STREQ(profile_.codegen_action_label, "Generate sources…") << c.what;
      EXPECT_STREQ(profile_.codegen_status_ready, "Sources generated. Rebuild manually, then relaunch.") << c.what;
      EXPECT_STREQ(profile_.codegen_description,
                   "Regenerates sources with the local morvek SDK. CMake/build dir not found — rebuild manually with "
                   "cmake --build, then relaunch.")
          << c.what;
      EXPECT_EQ(profile_.codegen_rebuild, nullptr) << c.what;
      EXPECT_EQ(profile_.codegen_rebuild_offered, 0) << c.what;
      EXPECT_EQ(profile_.codegen_status_exit, nullptr) << c.what;
      EXPECT_STREQ(g_codegen.build_dir, "") << c.what;
    } else {
      EXPECT_EQ(profile_.codegen_rebuild, &codegen_rebuild) << c.what;
    }
  }
}

TEST_F(ProjectTest, TheTitleFillsTheDescription) {
  const std::string p = dir_ + "/p";
  make_project(p);
  enter(dir_ + "/elsewhere");
  // The current folder has no project above it, so the root can be found only through
  // fake_relative, whose folder lies one level below p.
  g_fake_exe_dir = p + "/build"; /* found from the executable's folder */
  codegen_install_for_title(nullptr, "Sky Quest");
  codegen_install_for_title(&profile_, "Sky Quest");
  EXPECT_EQ(std::string(g_codegen.exe_dir), p + "/build");
  EXPECT_EQ(std::string(g_codegen.project_root), p);
  EXPECT_STREQ(g_codegen.display_name, "Sky Quest");
  // The target was not passed in: it is the name that fake_base_name supplied.
  EXPECT_STREQ(g_codegen.build_target, "mygame");
  EXPECT_EQ(std::string(g_codegen.exe_path), p + "/build/mygame");
  // Set on this path, whereas codegen_install with the plain description leaves it at 0.
  EXPECT_EQ(g_codegen.cfg_roots_flag, 1);
  EXPECT_EQ(profile_.codegen_rebuild, &codegen_rebuild);
  // Without the executable's name nothing is set up.
  memset(&profile_, 0, sizeof profile_);
  // The first install left project_available at 1; the reset makes the 0 checked at the end speak
  // for the second call alone.
  codegen_state_reset();
  g_fake_exe_name = nullptr;
  codegen_install_for_title(&profile_, "Sky Quest");
  EXPECT_TRUE(profile_empty(profile_));
  EXPECT_EQ(g_codegen.project_available, 0);
}

// Holds its own copy of the text, so a step can be compared after the hook has returned, whatever
// became of the buffer it was given.
struct Step {
  float fraction;
  std::string text;
};
// The user pointer carries the vector that collects the steps. A null text is stored as "", since
// building a std::string from null is undefined.
void record_step(void *user, float fraction, const char *text) {
  static_cast<std::vector<Step> *>(user)->push_back({fraction, text ? text : ""});
}

TEST_F(ProjectTest, TheRebuildHook) {
  char out[CODEGEN_PATH_SIZE] = "junk", err[512] = "";
  std::vector<Step> steps;
  // Before any set-up.
  EXPECT_EQ(codegen_rebuild(nullptr, out, sizeof out, err, sizeof err, record_step, &steps), 0);
  EXPECT_STREQ(err, "Project tree is not available.");

  const std::string p = dir_ + "/p";
  make_project(p);
  enter(p);
  // The tools must be on the path before the hook runs, or it would go off to fetch a toolchain,
  // as the last part of this test shows.
  program("cmake", "exit 0");
  program("python3", "exit 0");
  program("cc", "exit 0");
  codegen_install(&profile_, &desc_);
  ASSERT_EQ(g_codegen.project_available, 1);
  ASSERT_EQ(codegen_rebuild("ignored.sfc", out, sizeof out, err, sizeof err, record_step, &steps), 1) << err;
  // The hook hands back the path of the script that will do the build, not that of a finished
  // executable.
  EXPECT_EQ(std::string(out), p + "/build/" CODEGEN_HELPER_NAME);
  EXPECT_EQ(g_codegen.rebuild_scheduled, 1);
  EXPECT_TRUE(exists(out));
  // The vector was not cleared after the refused first call, so a size of two also shows that the
  // refusal reported no step.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].text, "Scheduling shell-script rebuild after exit…");
  EXPECT_FLOAT_EQ(steps[0].fraction, 0.4f);
  EXPECT_EQ(steps[1].text, "Exiting so the shell script can rebuild safely…");
  EXPECT_FLOAT_EQ(steps[1].fraction, 1.0f);

  // A helper that cannot be written: the build folder is a file. The flag is cleared.
  write(p + "/blocker", "x");
  // A path below a regular file cannot be opened whatever the user's rights, so this fails for
  // root too, which a read-only folder would not. The null callback in the next call must be
  // accepted as well.
  snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s", (p + "/blocker").c_str());
  EXPECT_EQ(codegen_rebuild(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(err), "Failed to write rebuild helper: " + p + "/blocker/" CODEGEN_HELPER_NAME);
  EXPECT_EQ(g_codegen.rebuild_scheduled, 0);

  // Tools missing: the toolchain is fetched, and its failure ends the hook.
  unlink((bin_ + "/cmake").c_str());
  // Puts the usable build folder back, so that the missing cmake is the only cause of failure
  // left.
  snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s", (p + "/build").c_str());
  curl_fails_with(22);
  steps.clear();
  EXPECT_EQ(codegen_rebuild(nullptr, out, sizeof out, err, sizeof err, record_step, &steps), 0);
  // Fatal on purpose: reading steps[0] from an empty vector would be undefined.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0].text, "Toolchain missing — fetching…");
  EXPECT_FLOAT_EQ(steps[0].fraction, 0.02f);
  EXPECT_NE(err[0], 0);
  EXPECT_EQ(g_codegen.rebuild_scheduled, 0);
}

TEST_F(ProjectTest, TheRelaunchPathIsStoredWholeOrNotAtAll) {
  char out[CODEGEN_RELAUNCH_SIZE] = "junk";
  EXPECT_EQ(launcher_relaunch_path(out, sizeof out), 0);
  EXPECT_EQ(launcher_relaunch_store("/a/b/helper.sh"), 1);
  EXPECT_EQ(launcher_relaunch_path(out, sizeof out), 1);
  EXPECT_STREQ(out, "/a/b/helper.sh");
  // Room for four characters and the terminator: reading cuts "/a/b/helper.sh" to "/a/b" and still
  // returns 1. The whole-or-nothing rule applies to storing, not to reading.
  char small[5];
  EXPECT_EQ(launcher_relaunch_path(small, sizeof small), 1);
  EXPECT_STREQ(small, "/a/b");
  EXPECT_EQ(launcher_relaunch_path(nullptr, 10), 0);
  EXPECT_EQ(launcher_relaunch_path(out, 0), 0);
  // As many characters as the buffer size leaves no room for the terminator, so it is refused; one
  // fewer, stored further down, is the longest path that fits.
  EXPECT_EQ(launcher_relaunch_store(std::string(CODEGEN_RELAUNCH_SIZE, 'x').c_str()), 0);
  EXPECT_EQ(launcher_relaunch_path(out, sizeof out), 1);
  EXPECT_STREQ(out, "/a/b/helper.sh"); /* the refused path left the stored one */
  EXPECT_EQ(launcher_relaunch_store(std::string(CODEGEN_RELAUNCH_SIZE - 1, 'x').c_str()), 1);
  // Storing null succeeds and clears the path, after which a read returns 0 as it did at the
  // start.
  EXPECT_EQ(launcher_relaunch_store(nullptr), 1);
  EXPECT_EQ(launcher_relaunch_path(out, sizeof out), 0);
}

} // namespace
