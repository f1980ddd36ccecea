// Mod state file: the golden layout, round trips (also through Python's TOML reader), the
// lenient reader's cases, and the atomic replace under injected failures.
#include "mod_registry_support.h"
#include "mods/mod_state.h"
#include "platform/atomic_file_internal.h"
#include "support/test_pids.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Builds an explicit feature state, the form the reader produces for a stored feature, so that it
// can be compared with one read back.
ModFeatureState feature(bool enabled, std::map<std::string, std::string> values = {},
                        std::map<std::string, std::string> paths = {}) {
  return ModFeatureState{enabled, true, values, paths};
}

// Two packages, a shared path, option values and a resource with an empty path.
void fill_two_packages(ModRegistry &r) {
  // Covers the cases where the writer has to decide: an empty option value, which is stored, and
  // an empty resource path, which is not.
  r.shared_resource_paths["msu"] = "/music";
  r.package_states["alpha"].selected_version = "1.0";
  r.package_states["alpha"].features["main"] = feature(true, {{"speed", "3"}, {"style", ""}}, {{"rom", "/roms/a.sfc"}});
  r.package_states["beta"].selected_version = "2.0";
  r.package_states["beta"].features["look"] = feature(false, {}, {{"empty", ""}});
}

// The order is fixed: shared resources, then the packages, then each feature followed by its own
// values and resources. The feature "look" has neither a values table nor a resource, because its
// only path is empty, while the empty "style" value is written.
const char *const k_golden = "format_version = 1\n"
                             "\n[[shared_resource]]\nid = \"msu\"\npath = \"/music\"\n"
                             "\n[[package]]\nid = \"alpha\"\nversion = \"1.0\"\n"
                             "\n[[package]]\nid = \"beta\"\nversion = \"2.0\"\n"
                             "\n[[feature]]\npackage_id = \"alpha\"\nid = \"main\"\nenabled = true\n"
                             "\n[feature.values]\nspeed = \"3\"\nstyle = \"\"\n"
                             "\n[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"main\"\nid = \"rom\"\n"
                             "path = \"/roms/a.sfc\"\n"
                             "\n[[feature]]\npackage_id = \"beta\"\nid = \"look\"\nenabled = false\n";

std::string state_file(const fs::path &mods) { return test_file_read((mods / "state.toml").string()); }

// Compares the written bytes first and the values read back second, so a writer and reader that
// share the same mistake cannot hide it from the golden text.
TEST(ModState, GoldenFileAndRoundTrip) {
  fs::path mods = reg_reset("state_golden");
  ModRegistry &r = mod_registry_get();
  fill_two_packages(r);
  r.package_states["alpha"].features["main"].is_explicit = false; // not stored: every read feature is explicit
  std::string err;
  ASSERT_TRUE(mod_state_write(&err)) << err;
  EXPECT_EQ(state_file(mods), k_golden);
  EXPECT_FALSE(test_dir_has_prefix(mods.string(), "state.toml.tmp"));
  // Reads into the registry that was just written from, so the expectation has to be built
  // separately in want.
  ASSERT_TRUE(mod_state_read(&err)) << err;
  ModRegistry want;
  fill_two_packages(want);
  want.package_states["beta"].features["look"].resource_paths.clear(); // the empty path was left out
  EXPECT_EQ(r.shared_resource_paths, want.shared_resource_paths);
  // Checked before the loop, because the [] lookup on package_states below would quietly create a
  // missing package.
  ASSERT_EQ(r.package_states.size(), 2u);
  for (const auto &pkg : want.package_states) {
    const ModPackageState &got = r.package_states[pkg.first];
    EXPECT_EQ(got.selected_version, pkg.second.selected_version);
    ASSERT_EQ(got.features.size(), pkg.second.features.size());
    for (const auto &f : pkg.second.features) {
      // at() throws for a missing feature, where [] would insert a default one and blur the
      // comparison.
      const ModFeatureState &g = got.features.at(f.first);
      EXPECT_EQ(g.enabled, f.second.enabled) << f.first;
      EXPECT_TRUE(g.is_explicit) << f.first;
      EXPECT_EQ(g.option_values, f.second.option_values) << f.first;
      EXPECT_EQ(g.resource_paths, f.second.resource_paths) << f.first;
    }
  }
}

TEST(ModState, HardBytesComeBackAndPythonReadsTheSame) {
  fs::path mods = reg_reset("state_bytes");
  ModRegistry &r = mod_registry_get();
  // Holds the characters a basic TOML string must escape here: backslashes, one of them right
  // before a quote, the quotes, a tab, a carriage return and a newline.
  const std::string hard = "C:\\games\\\"q\"\tx\ry\nz";
  r.shared_resource_paths["k"] = hard;
  r.package_states["p"].selected_version = "1";
  r.package_states["p"].features["f"] = feature(true, {{"o", hard}}, {{"rom", hard}});
  std::string err;
  ASSERT_TRUE(mod_state_write(&err)) << err;
  ASSERT_TRUE(mod_state_read(&err)) << err;
  EXPECT_EQ(r.shared_resource_paths["k"], hard);
  EXPECT_EQ(r.package_states["p"].features["f"].option_values["o"], hard);
  EXPECT_EQ(r.package_states["p"].features["f"].resource_paths["rom"], hard);
  // Pins the escaped form itself: a backslash followed by a quote becomes two backslashes and then
  // an escaped quote, so the string does not end early.
  EXPECT_EQ(mod_toml_quote(hard), "\"C:\\\\games\\\\\\\"q\\\"\\tx\\ry\\nz\"");

  // An independent TOML reader finds the same values in the written file.
  fs::path script = mods / "check.py";
  // The script's text is unescaped twice, once by C++ and once by Python, hence the doubled
  // backslashes. It compares whole lists of tables, so an extra key or entry fails as much as a
  // wrong value does.
  test_file_write(script.string(),
                  "import sys, tomllib\n"
                  "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                  "hard = 'C:\\\\games\\\\\"q\"\\tx\\ry\\nz'\n"
                  "assert d['format_version'] == 1\n"
                  "assert d['shared_resource'] == [{'id': 'k', 'path': hard}], d\n"
                  "assert d['package'] == [{'id': 'p', 'version': '1'}], d\n"
                  "assert d['feature'] == [{'package_id': 'p', 'id': 'f', 'enabled': True, 'values': {'o': hard}}], d\n"
                  "assert d['resource'] == [{'package_id': 'p', 'feature_id': 'f', 'id': 'rom', 'path': hard}], d\n");
  // A failed assert or a parse error makes Python exit with a nonzero status. tomllib is in the
  // standard library from Python 3.11 on.
  EXPECT_EQ(run("python3 " + script.string() + " " + (mods / "state.toml").string()), 0);
}

// One state file and the registry expected from it. The check gets the live registry, and its []
// lookups insert default entries, so sizes and counts have to be tested before such lookups.
struct ReadCase {
  const char *name;
  std::string text;
  std::function<void(ModRegistry &)> check;
};

// The reader is lenient: in these cases the read succeeds, and lines it cannot use are dropped
// without losing the rest of the file.
TEST(ModState, ReaderCases) {
  const ReadCase cases[] = {
      {"enabled_before_id_ignored",
       "[[feature]]\npackage_id = \"p\"\nenabled = true\nid = \"f\"\n",
       [](ModRegistry &r) {
         // The enabled line came before the id, when there was no feature to apply it to, so the
         // feature keeps its defaults.
         EXPECT_FALSE(r.package_states["p"].features["f"].enabled);
         EXPECT_FALSE(r.package_states["p"].features["f"].is_explicit);
       }},
      {"values_before_any_feature_ignored", "[feature.values]\no = \"1\"\n[[package]]\nid = \"p\"\n",
       [](ModRegistry &r) {
         // The size is tested first. The only package is "p", which shows that the values without
         // a feature created nothing.
         EXPECT_EQ(r.package_states.size(), 1u);
         EXPECT_TRUE(r.package_states["p"].features.empty());
       }},
      {"capital_header_keeps_section",
       "[[package]]\nid = \"p\"\n[[Package]]\nid = \"q\"\nversion = \"9\"\n",
       [](ModRegistry &r) {
         // The keys after the unknown header still belong to [[package]].
         EXPECT_EQ(r.package_states.size(), 2u);
         // The unknown header is skipped, so id = "q" simply switches the current package and the
         // version goes to "q", leaving the one of "p" empty.
         EXPECT_EQ(r.package_states["q"].selected_version, "9");
         EXPECT_EQ(r.package_states["p"].selected_version, "");
       }},
      {"format_version_any_value", "format_version = 7\n[[package]]\nid = \"p\"\nversion = \"1\"\n",
       [](ModRegistry &r) { EXPECT_EQ(r.package_states["p"].selected_version, "1"); }},
      {"crlf_comments_and_wrong_forms",
       "[[feature]]\r\npackage_id = \"p\" # note\r\nid = \"f\"\r\nenabled = \"true\"\r\n[[feature]]\r\n"
       "package_id = \"p\"\r\nid = \"g\"\r\nenabled = true\r\nbogus line\r\n",
       [](ModRegistry &r) {
         // The quoted "true" is a string and not a boolean, so it counts as no choice at all. The
         // feature "g" after it still reads correctly despite the CRLF endings and the bogus line.
         EXPECT_FALSE(r.package_states["p"].features["f"].is_explicit);
         EXPECT_TRUE(r.package_states["p"].features["g"].enabled);
         EXPECT_TRUE(r.package_states["p"].features["g"].is_explicit);
       }},
      {"resource_without_feature_id_attaches_to_first_declaring",
       "[[resource]]\npackage_id = \"demo\"\nid = \"rom\"\npath = \"/a.sfc\"\n",
       [](ModRegistry &r) {
         EXPECT_TRUE(r.package_states["demo"].features["first"].resource_paths.empty());
         // Both "second" and "third" declare "rom" in the manifest; without a feature_id the path
         // goes to the earlier one alone.
         EXPECT_EQ(r.package_states["demo"].features["second"].resource_paths["rom"], "/a.sfc");
         // count() looks without inserting, unlike [].
         EXPECT_EQ(r.package_states["demo"].features.count("third"), 0u);
       }},
      {"resource_nobody_declares_not_stored",
       "[[resource]]\npackage_id = \"demo\"\nid = \"other\"\npath = \"/a\"\n"
       "[[resource]]\npackage_id = \"gone\"\nid = \"rom\"\npath = \"/b\"\n",
       [](ModRegistry &r) {
         // "demo" is installed but none of its features declares "other", and "gone" is not
         // installed, so there is no declaration to attach either path to.
         EXPECT_TRUE(r.package_states["demo"].features.empty());
         EXPECT_TRUE(r.package_states["gone"].features.empty());
       }},
      {"uninstalled_package_kept",
       "[[package]]\nid = \"gone\"\nversion = \"3\"\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\nenabled = true\n",
       [](ModRegistry &r) {
         // A choice for a package that is not installed stays in the registry, so that a later
         // write does not lose it.
         EXPECT_EQ(r.package_states["gone"].selected_version, "3");
         EXPECT_TRUE(r.package_states["gone"].features["f"].enabled);
       }},
      {"shared_key_survives_resource_header",
       "[[shared_resource]]\nid = \"k\"\n[[shared_resource]]\npath = \"/lost\"\n[[shared_resource]]\nid = \"m\"\n"
       "path = \"/kept\"\n",
       [](ModRegistry &r) {
         // Each header starts a new entry: "/lost" has no id of its own and is not filed under the
         // earlier "k", and "k" without a path leaves nothing behind.
         EXPECT_EQ(r.shared_resource_paths, (std::map<std::string, std::string>{{"m", "/kept"}}));
       }},
  };
  for (const ReadCase &c : cases) {
    fs::path mods = reg_reset(std::string("state_read_") + c.name);
    // The three features differ in what they declare: "first" nothing, "second" and "third" a
    // resource called "rom". The two resource cases rely on that order.
    reg_install(mods, "demo", "1",
                reg_manifest("demo", "1",
                             reg_feature("first") + reg_feature("second") + reg_feature("third") +
                                 "[[resource]]\nfeature = \"second\"\nid = \"rom\"\nlabel = \"ROM\"\n"
                                 "[[resource]]\nfeature = \"third\"\nid = \"rom\"\nlabel = \"ROM\"\n"));
    std::string err;
    // The scan must come before the read, since a resource without a feature_id is placed by
    // looking at the installed manifests.
    ASSERT_TRUE(mod_registry_scan(&err)) << err;
    test_file_write((mods / "state.toml").string(), c.text);
    ASSERT_TRUE(mod_state_read(&err)) << c.name << ": " << err;
    SCOPED_TRACE(c.name);
    c.check(mod_registry_get());
  }
}

TEST(ModState, MissingFileAndFolderInItsPlace) {
  fs::path mods = reg_reset("state_missing");
  // Leaves a package in memory, so the read has to clear old state even when there is no file to
  // replace it.
  mod_registry_get().package_states["x"];
  std::string err;
  EXPECT_TRUE(mod_state_read(&err));
  EXPECT_EQ(err, "");
  EXPECT_TRUE(mod_registry_get().package_states.empty());
  // A missing file counts as an empty state, but something that exists and cannot be read is an
  // error.
  fs::create_directories(mods / "state.toml");
  EXPECT_FALSE(mod_state_read(&err));
  EXPECT_EQ(err, "cannot read mod state");
}

// Injected failures, one per step.
size_t fail_write(const void *, size_t, size_t, FILE *) { return 0; }
// Closes the stream for real before reporting failure, so the test leaks no handle.
int fail_close(FILE *f) {
  fclose(f);
  return EOF;
}
// Sets errno because the message for this step includes its text: EACCES gives "Permission
// denied".
int fail_rename(const char *, const char *) {
  errno = EACCES;
  return -1;
}
FILE *fail_open(const char *, const char *) { return nullptr; }

// The state goes through the program's one replace (platform/atomic_file): its fault seam
// makes each step fail in turn.
TEST(ModState, FailedStepsLeaveTheOldFile) {
  struct Row {
    const char *name;
    AtomicFileOps ops;
    const char *message;
  };
  // Each set starts as a copy of the real operations and has one step replaced below, so the steps
  // before the failing one really run.
  AtomicFileOps w = k_atomic_file_ops_real, c = w, n = w, o = w, s = w;
  w.write = fail_write;
  c.close = fail_close;
  n.rename = fail_rename;
  o.open = fail_open;
  // For the commit step 0 means failure.
  s.commit = [](FILE *) { return 0; };
  const Row rows[] = {
      {"open", o, "cannot write mod state"},
      {"write", w, "cannot finish writing mod state"},
      {"commit", s, "cannot finish writing mod state"},
      {"close", c, "cannot finish writing mod state"},
      {"rename", n, "cannot publish mod state: Permission denied"},
  };
  for (const Row &row : rows) {
    fs::path mods = reg_reset(std::string("state_fail_") + row.name);
    const std::string old = "format_version = 1\n\n[[package]]\nid = \"old\"\nversion = \"1\"\n";
    test_file_write((mods / "state.toml").string(), old);
    fill_two_packages(mod_registry_get());
    // The operations are global, so they are swapped only around the one write and restored before
    // the checks.
    g_atomic_file_ops = row.ops;
    std::string err;
    testing::internal::CaptureStderr();
    bool ok = mod_state_write(&err);
    const std::string printed = testing::internal::GetCapturedStderr();
    g_atomic_file_ops = k_atomic_file_ops_real;
    EXPECT_FALSE(ok) << row.name;
    EXPECT_EQ(err, row.message) << row.name;
    EXPECT_EQ(printed, "") << row.name << ": the mod system reports through its error text alone";
    // Whichever step failed, the old text must still be there in full, since the new state is
    // built in a temporary file and replaces the old one only by the rename.
    EXPECT_EQ(state_file(mods), old) << row.name;
    EXPECT_FALSE(test_dir_has_prefix(mods.string(), "state.toml.tmp")) << row.name;
    // The next write publishes over the old file.
    err.clear();
    EXPECT_TRUE(mod_state_write(&err)) << row.name << ": " << err;
    EXPECT_EQ(state_file(mods), k_golden) << row.name;
    EXPECT_FALSE(test_dir_has_prefix(mods.string(), "state.toml.tmp")) << row.name;
    EXPECT_FALSE(fs::exists(mods / "state.toml.bak")) << row.name << ": the state keeps no .bak";
  }
}

// The folder is committed after the rename, so the new name survives a power cut.
TEST(ModState, TheFolderIsCommittedAfterThePublish) {
  fs::path mods = reg_reset("state_dir_commit");
  fill_two_packages(mod_registry_get());
  // Static, so the lambdas can reach it without a capture; cleared because it outlives a single
  // run of the test.
  static std::string s_seen;
  s_seen.clear();
  g_atomic_file_ops.step = [](AtomicStep step, const char *) {
    if (step == ATOMIC_STEP_PUBLISHED) s_seen += "published ";
  };
  // Stands in for the real folder commit and returns 1 for success. Only the last part of the path
  // is recorded, which keeps the text independent of where the scratch folder lies.
  g_atomic_file_ops.dir_commit = [](const char *dir) {
    s_seen += std::string("commit ") + fs::path(dir).filename().string();
    return 1;
  };
  std::string err;
  const bool ok = mod_state_write(&err);
  // Restored before the ASSERT, which returns from the test on failure and would otherwise leave
  // the recording operations in place for later tests.
  g_atomic_file_ops = k_atomic_file_ops_real;
  ASSERT_TRUE(ok) << err;
  // Both events go into one string, so the comparison proves their order as well as that each
  // happened once.
  EXPECT_EQ(s_seen, "published commit " + mods.filename().string());
}

// Reading the state at start removes what killed writers left: a temporary file of the
// state whose process has ended goes, a running process's and other names stay.
TEST(ModState, ReadRemovesTheTemporaryFilesOfEndedWriters) {
  fs::path mods = reg_reset("state_clean");
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  // Keeps a second process running while the read decides what to remove; its pid must count as
  // alive.
  TestLiveChild live;
  ASSERT_GT(live.pid(), 0);
  const std::string gone = "state.toml.tmp." + std::to_string(dead) + ".1";
  // Each name misses one condition for removal: the first has a running pid, the second belongs to
  // another file, and the third carries no pid.
  const std::string kept[] = {"state.toml.tmp." + std::to_string(live.pid()) + ".1",
                              "other.toml.tmp." + std::to_string(dead) + ".1", "state.toml.tmp"};
  test_file_write((mods / gone).string(), "half a state");
  for (const std::string &k : kept) test_file_write((mods / k).string(), "x");
  std::string err;
  // There is no state.toml here, so the clean-up has to happen even when the read finds nothing to
  // load.
  EXPECT_TRUE(mod_state_read(&err)) << err;
  EXPECT_FALSE(fs::exists(mods / gone));
  for (const std::string &k : kept) EXPECT_TRUE(fs::exists(mods / k)) << k;
}

TEST(ModState, AStateFileThatIsNotRegularIsRefusedWithoutWaiting) {
  fs::path mods = reg_reset("state_fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // reader that did not check the file type would hang the test.
  ASSERT_EQ(mkfifo((mods / "state.toml").c_str(), 0600), 0);
  std::string err;
  EXPECT_FALSE(mod_state_read(&err));
  EXPECT_EQ(err, "cannot read mod state");
}

TEST(ModState, StaleTempFileIsLeftAlone) {
  fs::path mods = reg_reset("state_stale_tmp");
  // A temporary file another process left (or is writing) is never written into.
  const std::string stale = (mods / ("state.toml.tmp." + std::to_string((long)getpid()) + ".1")).string();
  test_file_write(stale, std::string(5000, 'z'));
  fill_two_packages(mod_registry_get());
  std::string err;
  ASSERT_TRUE(mod_state_write(&err)) << err;
  EXPECT_EQ(state_file(mods), k_golden);
  // The 5000 bytes must be unchanged, neither truncated nor removed, while the state is still
  // published correctly.
  EXPECT_EQ(test_file_read(stale), std::string(5000, 'z'));
}

TEST(ModState, WritesIntoAMissingModsFolder) {
  fs::path mods = reg_reset("state_newdir");
  // Neither "a" nor "b" exists, so the write has to create both levels before it can open its
  // temporary file.
  mod_registry_get().mods_dir = mods / "a" / "b";
  fill_two_packages(mod_registry_get());
  std::string err;
  ASSERT_TRUE(mod_state_write(&err)) << err;
  EXPECT_EQ(state_file(mods / "a" / "b"), k_golden);
}

TEST(ModState, SavedStatesTakeTheLivePaths) {
  fs::path mods = reg_reset("state_saved");
  ModRegistry &r = mod_registry_get();
  // With this set, the saved copy supplies the version and the enabled flag, while resource paths
  // still come from the live state.
  r.use_saved_states = true;
  r.saved_package_states["p"].selected_version = "1";
  r.saved_package_states["p"].features["f"] = feature(true, {}, {{"rom", "/old"}});
  r.package_states["p"].features["f"] = feature(false, {}, {{"rom", "/new"}});
  // Present only in the live state, so it is written from there, with an empty version because
  // none was selected.
  r.package_states["q"].features["g"] = feature(false, {}, {{"rom", "/q"}});
  std::string err;
  ASSERT_TRUE(mod_state_write(&err)) << err;
  // "p" shows the mix: enabled = true is the saved value, where the live one is false, and "/new"
  // is the live path in place of the saved "/old".
  EXPECT_EQ(state_file(mods), "format_version = 1\n"
                              "\n[[package]]\nid = \"p\"\nversion = \"1\"\n"
                              "\n[[package]]\nid = \"q\"\nversion = \"\"\n"
                              "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
                              "\n[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\nid = \"rom\"\npath = \"/new\"\n"
                              "\n[[feature]]\npackage_id = \"q\"\nid = \"g\"\nenabled = false\n"
                              "\n[[resource]]\npackage_id = \"q\"\nfeature_id = \"g\"\nid = \"rom\"\npath = \"/q\"\n");
}

} // namespace
