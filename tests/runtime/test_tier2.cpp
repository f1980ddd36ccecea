// Coverage capture: which source turns it on, where its files go, what the tables hold,
// and that the files stay whole when writing fails or the process is killed.
#include "core/cpu/cpu65816.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "platform/atomic_file_internal.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/tier2.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"
#include "support/test_command.h"
#include "support/test_pids.h"

#include <climits>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// sources() unsets these by walking the list. A variable that a test sets but that is not listed
// here would carry over into the tests after it.
const char *const k_vars[] = {"MORVEK_TIER2_CAPTURE", "MORVEK_TIER2", "MORVEK_TIER2_JOURNAL",
                              "MORVEK_TIER2_MANIFEST", "MORVEK_COVERAGE_DIR", "MORVEK_TIER2_VERBOSE"};

std::string out_path(const char *name) { return std::string(MORVEK_TEST_OUT_DIR) + "/tier2_" + name; }

// A null value removes the variable, while "" leaves it set but empty. The resolution table needs
// both, since an empty capture variable has a case of its own.
void set_env(const char *name, const char *value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

// Clears every source and variable, then applies the given ones. Files of captures that
// are switched off along the way go to the test folder.
void sources(i32 title_default, i32 mod, i32 config, i32 launch) {
  for (const char *v : k_vars) unsetenv(v);
  // This has to be set before tier2_configure() below, because turning a running capture off there
  // can still write files.
  setenv("MORVEK_COVERAGE_DIR", out_path("dir").c_str(), 1);
  // The switches are reset after the variables change and before tier2_configure() resolves them,
  // so the resolution works from the new environment.
  env_switch_reset_all();
  tier2_set_title_default(title_default);
  tier2_set_mod_request(mod);
  // For config and launch, -1 means the source has no say, while 0 and 1 force the capture off or
  // on. The title default and mod request set above stay in force through later tier2_configure()
  // calls, which the resolution test relies on.
  tier2_configure(0, config, launch);
}

// Re-resolves after a test has changed variables directly. The title, mod, config and launch
// values keep what was last set, so the environment is the one thing that differs.
void refresh(void) {
  env_switch_reset_all();
  tier2_resolve();
}

// The capture on, with one variable naming where its files go, under a new identity.
void capture_to(const char *name, const std::string &value, const char *rom_sha256 = "00") {
  set_env(name, value.c_str());
  // The environment outranks the config, mod and title sources, and the fixture leaves launch at
  // -1, so this is enough to turn the capture on.
  set_env("MORVEK_TIER2", "1");
  refresh();
  tier2_set_identity(rom_sha256, "main", "", "lorom");
}

// A fresh capture: the tables empty and the paths prepared again at the next use.
void fresh_capture(void) {
  // The reset comes before the identity, so the identity set here belongs to the new, empty
  // capture.
  tier2_reset_capture();
  tier2_set_identity("00", "main", "", "lorom");
}

// Gives each test the same start: no source turned on, empty tables and a known identity. The
// capture state is global to the process, so without this the results would depend on the order of
// the tests.
class Tier2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switching off comes before emptying the tables, because a capture that is still on is closed
    // at this point and its shutdown hook runs.
    sources(0, 0, -1, -1);
    fresh_capture();
  }
  void TearDown() override {
    // The real file operations return before the capture is switched off, so that anything written
    // at that moment does not go through a test's failing stub.
    g_atomic_file_ops = k_atomic_file_ops_real;
    sources(0, 0, -1, -1);
  }
};

// Runs the sha256sum tool and cuts its output down to the digest. The path is put between single
// quotes for the shell, so it must not contain one itself. A failed command gives a string that
// matches no digest.
std::string sha256_file(const std::string &path) {
  std::string cmd = "sha256sum '" + path + "'";
  FILE *p = test_popen(cmd.c_str(), "r");
  char buf[128] = {0};
  if (p) {
    if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
    pclose(p);
  }
  // 256 bits are 64 hex digits, and the tool prints the file name after them. On an empty buffer
  // substr gives "".
  return std::string(buf).substr(0, 64);
}

// What a writer puts into a stream.
std::string written_by(void (*writer)(FILE *)) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  writer(f);
  // open_memstream sets buf and len reliably on a flush or close, so the stream is closed before
  // they are read. The buffer then belongs to the caller, hence the free() below.
  fclose(f);
  std::string text(buf, len);
  free(buf);
  return text;
}

// The same for a writer of the post-mortem report, through its signal-safe writer.
std::string written_by(void (*writer)(SafeOut *)) {
  char buf[4096];
  SafeOut o;
  safe_out_init(&o, -1, buf, sizeof buf);
  writer(&o);
  // The string is built from the recorded length, so the buffer needs no terminating null.
  return std::string(buf, o.len);
}

// A Python script's output over the manifest and the journal.
std::string run_python(const std::string &script, const std::string &manifest, const std::string &journal) {
  // The manifest becomes argv[1] and the journal argv[2]. Standard error is merged into the
  // output, so a Python traceback ends up in the compared text and shows in the failure message.
  std::string cmd = "python3 '" + script + "' '" + manifest + "' '" + journal + "' 2>&1";
  FILE *p = test_popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  // The exit status is dropped. Callers detect a failed script by its text, which then differs
  // from the line they expect.
  if (p) pclose(p);
  return out;
}

// Runs a Python check over the manifest and the journal; its output (one line) or "".
std::string python_check(const std::string &manifest, const std::string &journal) {
  std::string script = out_path("check.py");
  // The hook adds to each JSON object a list of its keys in file order, so the script can tell
  // which key comes last in the manifest. Every journal line is parsed too, and one bad line
  // raises an error. On success it prints the last key, the ROM hash, the build digest and the
  // number of journal lines.
  test_file_write(script,
                  "import json, sys\n"
                  "m = json.load(open(sys.argv[1]), object_pairs_hook=lambda kv: dict(kv, _order=[k for k, _ in kv]))\n"
                  "last = m['_order'][-1]\n"
                  "lines = open(sys.argv[2]).read().splitlines()\n"
                  "for l in lines: json.loads(l)\n"
                  "print(last, m['identity']['rom_sha256'], m['identity']['build_digest'], len(lines))\n");
  return run_python(script, manifest, journal);
}

}  // namespace

// ---- enablement ---------------------------------------------------------------------------

struct ResolveCase {
  const char *name;
  // The title default and mod request are plain 0 or 1. For config and launch, -1 stands for not
  // given, because 0 there is an explicit off.
  i32 title_default, mod, config, launch;
  // nullptr leaves the variable unset; "" sets it to an empty value.
  const char *capture_var, *tier2_var, *journal_var;
  i32 on;
  const char *source;
  const char *message; /* expected on standard error, or "" for none */
};

// Each row sets the sources and checks the result, the name of the winning source and the message.
// For example, config 1 with MORVEK_TIER2=off gives 0 from "environment", because the environment
// outranks config. With "maybe" the value is reported and skipped, so the title default of 1 still
// decides.
TEST_F(Tier2, ResolutionTakesTheStrongestValidSource) {
  const ResolveCase cases[] = {
      {"nothing", 0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", ""},
      {"title default", 1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", ""},
      {"mod request", 0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", ""},
      {"config beats title and mod", 1, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config", ""},
      {"Yes, any case", 0, 0, -1, -1, nullptr, "Yes", nullptr, 1, "environment", ""},
      {"environment beats config", 0, 0, 1, -1, nullptr, "off", nullptr, 0, "environment", ""},
      {"maybe keeps weaker sources", 1, 0, -1, -1, nullptr, "maybe", nullptr, 1, "default",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {"eight characters ignored silently", 0, 0, 0, -1, nullptr, "disabled", nullptr, 0, "config", ""},
      {"capture variable before the short one", 0, 0, -1, -1, "no", "1", nullptr, 0, "environment", ""},
      {"empty capture variable falls through", 0, 0, -1, -1, "", "on", nullptr, 1, "environment", ""},
      {"journal 0 neither enables", 0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", ""},
      {"journal path enables", 0, 0, -1, -1, nullptr, nullptr, "j.jsonl", 1, "journal environment", ""},
      {"valid environment skips the journal", 0, 0, -1, -1, nullptr, "0", "j.jsonl", 0, "environment", ""},
      {"launch off beats capture variable", 0, 0, -1, 0, "1", nullptr, nullptr, 0, "launch", ""},
      {"launch on beats everything", 0, 0, 0, 1, "off", nullptr, nullptr, 1, "launch", ""},
  };
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Config and launch stay at -1 here, so the row's own values first take effect in the
    // tier2_configure() call whose standard error is captured.
    sources(c.title_default, c.mod, -1, -1);
    set_env("MORVEK_TIER2_CAPTURE", c.capture_var);
    set_env("MORVEK_TIER2", c.tier2_var);
    set_env("MORVEK_TIER2_JOURNAL", c.journal_var);
    env_switch_reset_all();
    // Capturing starts after the previous row has been cleared away, so c.message is compared with
    // the output of this one resolution.
    testing::internal::CaptureStderr();
    tier2_configure(0, c.config, c.launch);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_enabled(), c.on);
    EXPECT_STREQ(tier2_enable_source(), c.source);
    EXPECT_EQ(err, c.message);
  }
}

TEST_F(Tier2, SwitchingOffWritesTheLastCheckpoint) {
  // The hook is a plain function pointer, so the lambda can capture nothing and needs a static to
  // count in. It is set to zero below because a static would keep its count if the test ran twice
  // in one process.
  static int calls;
  calls = 0;
  tier2_set_shutdown_hook([] { calls++; });
  // Config 1 turns the capture on. The hook belongs to the change from on to off, so the count
  // must still be 0.
  sources(0, 0, 1, -1);
  EXPECT_EQ(calls, 0);
  tier2_configure(0, 0, -1);
  EXPECT_EQ(calls, 1);
  tier2_configure(0, 0, -1); /* off stays off: no second call */
  EXPECT_EQ(calls, 1);
  // The hook is removed before TearDown switches sources again, so later tests do not call into
  // this one.
  tier2_set_shutdown_hook(nullptr);
}

// ---- paths --------------------------------------------------------------------------------

TEST_F(Tier2, JournalNameFollowsTheManifestName) {
  // A manifest name ending in .json has that ending turned into .jsonl, and another name gets
  // .jsonl appended, so cov.txt gives cov.txt.jsonl. A journal variable of "0" is no path and
  // leaves the derived name in place; another value is used as it stands.
  struct Case {
    const char *manifest, *journal_var, *journal;
  } cases[] = {
      {"cov.json", nullptr, "cov.jsonl"},
      {"cov.txt", nullptr, "cov.txt.jsonl"},
      {"cov.json", "0", "cov.jsonl"},
      {"cov.json", "other.log", "other.log"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.manifest);
    set_env("MORVEK_TIER2_MANIFEST", c.manifest);
    set_env("MORVEK_TIER2_JOURNAL", c.journal_var);
    refresh();
    tier2_set_identity("00", "main", "", "lorom");
    EXPECT_STREQ(tier2_manifest_path("t"), c.manifest);
    EXPECT_STREQ(tier2_journal_path("t"), c.journal);
  }
}

TEST_F(Tier2, TitleIsSanitisedInNamesButKeptInTheManifest) {
  std::string dir = out_path("names");
  // The quote and the backslash in this hash would break the JSON text if written raw. The
  // manifest is expected to hold ab_c_d.
  capture_to("MORVEK_COVERAGE_DIR", dir, "ab\"c\\d");
  std::string manifest = tier2_manifest_path("Foo: Bar");
  std::string id = tier2_capture_id();
  char expect_id[64];
  snprintf(expect_id, sizeof expect_id, "_p%ld_s", platform_process_id());
  // rfind with position 0 tests for a prefix. In "Foo: Bar" the colon and the space each become an
  // underscore, giving Foo__Bar, and one more underscore separates the title from the rest of the
  // id.
  EXPECT_EQ(id.rfind("Foo__Bar_", 0), 0u) << id;
  EXPECT_NE(id.find(expect_id), std::string::npos) << id;
  EXPECT_EQ(manifest, dir + "/Foo__Bar/" + id + ".json");
  struct stat st;
  // The title folder already exists here, before a manifest is written: asking for the path
  // creates it.
  EXPECT_EQ(stat((dir + "/Foo__Bar").c_str(), &st), 0);

  tier2_write_run_manifest("Foo: Bar");
  std::string text = test_file_read(manifest);
  EXPECT_NE(text.find("\"rom_title\":\"Foo: Bar\""), std::string::npos);
  EXPECT_NE(text.find("\"rom_sha256\":\"ab_c_d\""), std::string::npos);
  EXPECT_NE(text.find("\"schema\":\"morvek tier2 coverage v2\""), std::string::npos);
}

TEST_F(Tier2, BaseFolderThatIsAFileDisablesTheFilesButNotTheGame) {
  std::string file = out_path("plainfile");
  test_file_write(file, "x");
  capture_to("MORVEK_COVERAGE_DIR", file);
  testing::internal::CaptureStderr();
  // Asking for the path is what prepares the files. A folder cannot be made below a plain file, so
  // the path comes back empty and the journal counts as failed.
  EXPECT_STREQ(tier2_manifest_path("t"), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot create capture directory/path\n"), std::string::npos);
  EXPECT_EQ(tier2_journal_failed(), 1);
  EXPECT_EQ(tier2_open_journal("t"), nullptr);
  EXPECT_GE(tier2_record_fallback_site(0x8000, 0x9000, 2, 3, 1), 0); /* recording goes on */
  tier2_write_run_manifest("t");                                    /* nothing to write to */
}

// ---- checkpoint and journal failures ------------------------------------------------------

// The checkpoint goes through the program's one replace; its fault seam makes the move
// fail: the previous export stays and the temporary file is removed.
TEST_F(Tier2, FailedMoveKeepsThePreviousExport) {
  std::string manifest = out_path("keep.json");
  // Removes the export of an earlier run, so the text read back below can only come from this one.
  remove(manifest.c_str());
  capture_to("MORVEK_TIER2_MANIFEST", manifest);
  tier2_write_run_manifest("t");
  std::string before = test_file_read(manifest);
  ASSERT_NE(before.find("\"checkpoint_complete\":true}\n"), std::string::npos);

  // One more site makes the next checkpoint differ from the first. Otherwise the comparison with
  // the earlier text could not tell a kept file from a replaced one.
  tier2_record_fallback_site(0x8000, 0x9000, 2, 3, 1);
  g_atomic_file_ops.rename = [](const char *, const char *) {
    errno = EACCES;
    return -1;
  };
  testing::internal::CaptureStderr();
  tier2_write_run_manifest("t");
  std::string err = testing::internal::GetCapturedStderr();
  // The real operations go back in before the checks, so the stub affects just the one checkpoint.
  g_atomic_file_ops = k_atomic_file_ops_real;
  EXPECT_EQ(err, "[coverage] checkpoint failed; previous export retained: " + manifest + "\n");
  EXPECT_EQ(test_file_read(manifest), before);
  // This process's temporary names (a build folder may hold an older run's leftovers).
  EXPECT_FALSE(test_dir_has_prefix(MORVEK_TEST_OUT_DIR, "tier2_keep.json.tmp." + std::to_string((long)getpid()) + "."));

  // A temporary file that cannot be created is named in the message.
  g_atomic_file_ops.open = [](const char *, const char *) -> FILE * {
    errno = EACCES;
    return nullptr;
  };
  testing::internal::CaptureStderr();
  tier2_write_run_manifest("t");
  err = testing::internal::GetCapturedStderr();
  g_atomic_file_ops = k_atomic_file_ops_real;
  // The name goes on with a further part after the process id, so the comparison stops at the dot
  // and checks a prefix.
  EXPECT_EQ(err.rfind("[coverage] cannot write checkpoint: " + manifest + ".tmp." + std::to_string((long)getpid()) + ".", 0),
            0u)
      << err;
  EXPECT_EQ(test_file_read(manifest), before);
}

// A new capture removes the temporary checkpoints that killed captures left beside its
// manifest (its own folder, or the named manifest's), never a running process's.
TEST_F(Tier2, PreparationRemovesTheTemporaryCheckpointsOfEndedProcesses) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  // The child must outlive the checks below, because its process id is what protects the second
  // temporary file.
  TestLiveChild live;
  ASSERT_GT(live.pid(), 0);
  const std::string d = std::to_string(dead), l = std::to_string(live.pid());

  std::string manifest = out_path("stale.json");
  // A temporary name is the manifest name, then .tmp., the writer's process id and a number. These
  // two differ in the process id alone, so one is removed and the other kept purely by whether
  // that process still runs.
  const std::string gone = manifest + ".tmp." + d + ".1", kept = manifest + ".tmp." + l + ".1";
  // Its process has ended as well, but it belongs to another manifest. Beside a manifest named by
  // variable, the folder may be shared, so this one must stay.
  const std::string other = out_path(("other.json.tmp." + d + ".1").c_str()); /* another file beside it */
  for (const std::string &p : {gone, kept, other}) ASSERT_TRUE(test_file_write(p, "{\"torn"));
  capture_to("MORVEK_TIER2_MANIFEST", manifest);
  tier2_write_run_manifest("t");
  EXPECT_FALSE(platform_file_exists(gone.c_str()));
  EXPECT_TRUE(platform_file_exists(kept.c_str()));
  EXPECT_TRUE(platform_file_exists(other.c_str()));
  for (const std::string &p : {kept, other, manifest}) remove(p.c_str());

  // The title folder under the coverage folder is the capture's own: every such file goes.
  std::string base = out_path("stale_dir");
  ASSERT_EQ(platform_make_dirs((base + "/t").c_str()), 1);
  // The name carries another capture's id, so it does not match the new manifest. It must go all
  // the same, unlike other.json above, because this folder is not shared.
  const std::string old_capture = base + "/t/t_1_p" + d + "_s1.json.tmp." + d + ".3";
  ASSERT_TRUE(test_file_write(old_capture, "{\"torn"));
  // The explicit manifest name has to go, so that the coverage folder decides where the files are
  // placed.
  set_env("MORVEK_TIER2_MANIFEST", nullptr);
  capture_to("MORVEK_COVERAGE_DIR", base);
  tier2_write_run_manifest("t");
  EXPECT_FALSE(platform_file_exists(old_capture.c_str()));
  EXPECT_NE(test_file_read(tier2_manifest_path("t")).find("checkpoint_complete"), std::string::npos);
}

TEST_F(Tier2, JournalThatCannotOpenIsCountedAsFailedRows) {
  std::string manifest = out_path("nojournal.json");
  set_env("MORVEK_TIER2_JOURNAL", "/nonexistent-folder/x.jsonl");
  capture_to("MORVEK_TIER2_MANIFEST", manifest);
  testing::internal::CaptureStderr();
  // The site still gets its index: a journal that cannot be opened costs the row, not the record
  // in the table.
  EXPECT_GE(tier2_record_fallback_site(0x8000, 0x9000, 2, 3, -1), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot open journal: /nonexistent-folder/x.jsonl"), std::string::npos);
  EXPECT_EQ(tier2_counts().journal_row_failures, 1u);
  tier2_write_run_manifest("t");
  // The manifest's figure is 2 although the row counter above stands at 1, so the two must not be
  // taken for the same count.
  EXPECT_NE(test_file_read(manifest).find("\"journal_write_failures\":2"), std::string::npos);
}

// ---- tables -------------------------------------------------------------------------------

TEST_F(Tier2, SiteTableStopsAt65536Records) {
  set_env("MORVEK_TIER2_MANIFEST", out_path("full.json").c_str());
  set_env("MORVEK_TIER2", "1");
  refresh();
  fresh_capture();
  // Indexes are handed out in order of first appearance, from 0 to 65535. ASSERT stops at the
  // first mismatch, which would otherwise be repeated for the rest of the loop.
  for (u32 i = 0; i < 65536; i++) ASSERT_EQ(tier2_record_fallback_site(0x808000, i, 2, 3, 1), (i32)i);
  // Both targets are new, so neither fits. Each refusal returns -1 and adds one to
  // overflowed_tuples, while distinct_sites stays at 65536.
  EXPECT_EQ(tier2_record_fallback_site(0x808000, 70000, 2, 3, 1), -1);
  EXPECT_EQ(tier2_record_fallback_site(0x808000, 70001, 2, 3, 1), -1);
  EXPECT_EQ(tier2_counts().overflowed_tuples, 2u);
  EXPECT_EQ(tier2_counts().distinct_sites, 65536);
  // A known site is still found once the table is full.
  EXPECT_EQ(tier2_record_fallback_site(0x808000, 12345, 2, 3, 1), 12345);
  // Each key field makes a record of its own; negative target bits hash without fault.
  fresh_capture();
  // All four leading arguments are part of the key. Changing the third from 7 to 6 gives record 1
  // and changing the fourth from 4 to 3 gives record 2, while repeating the first call finds
  // record 0 again.
  EXPECT_EQ(tier2_record_fallback_site(0xFFFFFF, 0xFFFFFF, 7, 4, 1), 0);
  EXPECT_EQ(tier2_record_fallback_site(0xFFFFFF, 0xFFFFFF, 6, 4, 1), 1);
  EXPECT_EQ(tier2_record_fallback_site(0xFFFFFF, 0xFFFFFF, 7, 3, 1), 2);
  EXPECT_EQ(tier2_record_fallback_site(0xFFFFFF, 0xFFFFFF, 7, 4, 1), 0);
}

TEST_F(Tier2, CountingCallJournalsOncePerSite) {
  std::string manifest = out_path("count.json"), journal = out_path("count.jsonl");
  // A journal left by an earlier run could add lines to the count below.
  remove(journal.c_str());
  set_env("MORVEK_TIER2_MANIFEST", manifest.c_str());
  set_env("MORVEK_TIER2", "1");
  refresh();
  fresh_capture();
  // The three calls share one key, so each returns index 0 and the hits add up to 3, yet the
  // journal receives one line.
  for (int i = 0; i < 3; i++) EXPECT_EQ(tier2_record_fallback_site(0x808000, 0x7E2000, 2, 3, -1), 0);
  EXPECT_EQ(tier2_site(0)->pending_hits, 3u);
  // Rows may still be buffered, so they are pushed out before the file is read.
  tier2_flush_journal();
  std::string text = test_file_read(journal);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("\"schema\":\"morvek tier2 discovery v2\""), std::string::npos);
}

TEST_F(Tier2, CostSamplesKeyOnPcFlagsAndProcessor) {
  set_env("MORVEK_TIER2", "1");
  refresh();
  fresh_capture();
  tier2_record_cost_sample(0, 0xC08000, 2, 0, 3);
  tier2_record_cost_sample(0, 0xC08000, 2, 0, 4); /* same key: counted in the same slot */
  EXPECT_EQ(tier2_counts().cost_slots_used, 1);
  // The third argument packs the flags as m * 2 + x, so 2 is M1X0 and 3 is M1X1. The changed x bit
  // opens a second slot.
  tier2_record_cost_sample(0, 0xC08000, 3, 0, 3); /* x differs */
  EXPECT_EQ(tier2_counts().cost_slots_used, 2);
  tier2_record_cost_sample(1, 0xC08000, 2, 0, 3); /* the SA-1 */
  EXPECT_EQ(tier2_counts().cost_slots_used, 3);
  tier2_record_cost_sample(0, 0xFFFFFF, 2, 1, 2); /* the top PC hashes without fault */
  EXPECT_EQ(tier2_counts().cost_slots_used, 4);

  std::string text = written_by(tier2_write_costs);
  // The two samples with the same key are merged: two instructions, and 3 + 4 = 7 cycles.
  EXPECT_NE(text.find("\"processor\":\"snes_cpu\",\"target_pc24\":\"0xC08000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                      "\"interpreted_instructions\":2,\"guest_cycles\":7}"),
            std::string::npos);
  EXPECT_NE(text.find("\"processor\":\"sa1\""), std::string::npos);
  // The section must end in exactly these two characters. The comma joins it to whatever the
  // manifest writes next.
  EXPECT_EQ(text.rfind("],"), text.size() - 2);

  sources(0, 0, -1, -1); /* off: nothing recorded */
  fresh_capture();
  tier2_record_cost_sample(0, 0xC08000, 2, 0, 3);
  EXPECT_EQ(tier2_counts().cost_slots_used, 0);
  EXPECT_EQ(tier2_record_fallback_site(0x8000, 0x9000, 2, 3, 1), -1);
}

TEST_F(Tier2, ExecutionShareIsTheInterpretersPartOfTheCpuCycles) {
  ASSERT_TRUE(machine_fixture_load_test_rom("smoke_nop"));
  machine_fixture_run_frames(1, 0, false);
  u64 interp = cpu_total_cycles();
  // With a total of zero the rows below would all collapse into the zero case and prove nothing.
  ASSERT_GT(interp, 0u);
  // The share is the interpreter's cycles over cpu_cycles, so four times as many CPU cycles give
  // 25 and 75 percent. A CPU count smaller than the interpreter's is held at 100 instead of 200,
  // and a count of zero gives 0 for both parts rather than a division by zero.
  struct Case {
    u64 cpu_cycles;
    const char *pcts;
  } cases[] = {
      {interp, "\"interp_cycle_pct\": 100.0000, \"aot_cycle_pct\": 0.0000}"},
      {interp * 4, "\"interp_cycle_pct\": 25.0000, \"aot_cycle_pct\": 75.0000}"},
      {interp / 2, "\"interp_cycle_pct\": 100.0000, \"aot_cycle_pct\": 0.0000}"},
      {0, "\"interp_cycle_pct\": 0.0000, \"aot_cycle_pct\": 0.0000}"},
  };
  // g_cpu is shared by the whole test program, so its cycle count is put back after the loop.
  u64 saved = g_cpu.cpu_cycles;
  for (const Case &c : cases) {
    g_cpu.cpu_cycles = c.cpu_cycles;
    std::string text = written_by(tier2_report_execution_share);
    EXPECT_EQ(text.rfind("  \"execution_share\": {\"frame\": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.pcts), std::string::npos) << text;
  }
  g_cpu.cpu_cycles = saved;
}

// ---- whole captures -----------------------------------------------------------------------

TEST_F(Tier2, SecondMachineArchivesTheFirstManifest) {
  std::string manifest = out_path("cov.json");
  set_env("MORVEK_TIER2_MANIFEST", manifest.c_str());
  set_env("MORVEK_TIER2", "1");
  refresh();
  ASSERT_TRUE(machine_fixture_load_test_rom("smoke_nop"));
  // The result is not needed; the call prepares the capture, so that the id read on the next line
  // is the one its files use.
  tier2_manifest_path(snes_title_name());
  std::string first_id = tier2_capture_id();
  // The ROM is the same, yet loading it starts a new capture with a new id. The manifest of the
  // first one moves to a name built from its own id, which leaves the configured name free.
  ASSERT_TRUE(machine_fixture_load_test_rom("smoke_nop"));
  std::string archive = manifest + "." + first_id + ".previous.json";
  EXPECT_NE(test_file_read(archive).find("\"capture_id\":\"" + first_id + "\""), std::string::npos);
  EXPECT_FALSE(platform_file_exists(manifest.c_str()));
  tier2_write_run_manifest(snes_title_name());
  std::string second = test_file_read(manifest);
  EXPECT_EQ(second.find(first_id), std::string::npos);
  EXPECT_NE(second.find("\"capture_id\":\"" + std::string(tier2_capture_id()) + "\""), std::string::npos);
  // The archive name contains the process id, so later runs would not overwrite it and copies
  // would pile up.
  remove(archive.c_str());
}

TEST_F(Tier2, CallIntoWorkRamIsRecordedOnce) {
  std::string manifest = out_path("jsl.json"), journal = out_path("jsl.jsonl");
  remove(manifest.c_str());
  remove(journal.c_str());
  set_env("MORVEK_TIER2_MANIFEST", manifest.c_str());
  set_env("MORVEK_TIER2", "1");
  refresh();
  ASSERT_TRUE(machine_fixture_load_test_rom("tier2_jsl"));
  machine_fixture_run_frames(4, 0, false);

  Tier2Counts n = tier2_counts();
  // The later checks read site 0, so the test stops here if there is none.
  ASSERT_EQ(n.distinct_sites, 1);
  const FallbackSite *s = tier2_site(0);
  EXPECT_EQ(s->site_pc, 0xC08000u);
  EXPECT_EQ(s->target_pc, 0x7E2000u);
  EXPECT_EQ(s->entry_mx, 2); /* native, m = 1, x = 0 */
  EXPECT_EQ(s->kind, 3);
  EXPECT_GE(s->observed_hits, 3u);
  EXPECT_GT(n.cost_slots_used, 0);
  ASSERT_EQ(n.ram_routines, 1);
  const RamRoutine *rr = tier2_ram_routine(0);
  EXPECT_EQ(rr->first_caller, 0xC08000u);
  // $7E:2000 is offset 0x2000 in g_ram. The stored bytes must equal the routine as it stands in
  // work RAM before the change made below.
  for (u32 i = 0; i < TIER2_RAM_ROUTINE_BYTES; i++) ASSERT_EQ(rr->bytes[i], g_ram[0x2000 + i]) << i;
  EXPECT_EQ(rr->bytes[8], 0x6B);
  EXPECT_EQ(rr->nondeterministic, 0);

  g_ram[0x2005] = 0x18; /* CLC in place of a NOP */
  machine_fixture_run_frames(1, 0, false);
  // The next call finds different bytes at the same address. The existing record is marked in
  // place, so rr needs no new lookup, and no second site appears.
  EXPECT_EQ(rr->nondeterministic, 1);
  EXPECT_EQ(tier2_counts().distinct_sites, 1);

  tier2_write_run_manifest(snes_title_name());
  std::string text = test_file_read(manifest);
  EXPECT_NE(text.find("\"site_kind\":\"call_gap\""), std::string::npos);
  EXPECT_NE(text.find("\"entry_mx\":\"M1X0\",\"emulation\":0"), std::string::npos);
  // The sixth byte is still EA here, not the 18 written above, so the record keeps the bytes it
  // saw first and just carries the mark.
  EXPECT_NE(text.find("\"nondeterministic\":true,\"bytes\":\"EAEAEAEAEAEAEAEA6B"), std::string::npos);

  char exe[PATH_MAX];
  ASSERT_TRUE(platform_module_path(exe, sizeof exe));
  char rom[PATH_MAX];
  snprintf(rom, sizeof rom, "%s/tier2_jsl.sfc", MORVEK_TEST_ROM_DIR);
  // The expected line is worked out separately from the files on disk: the ROM's hash, this
  // executable's hash as the build digest, and one journal line for the one site.
  std::string expect = "checkpoint_complete " + sha256_file(rom) + " " + sha256_file(exe) + " 1\n";
  EXPECT_EQ(python_check(manifest, journal), expect);
}

// Forks a child with the capture on and its files (removed first) at the given names, its
// standard error into err when given. The child's pid in the parent, 0 in the child.
pid_t fork_capture(const std::string &manifest, const std::string &journal, const char *err) {
  remove(manifest.c_str());
  remove(journal.c_str());
  // Text still waiting in stdio buffers would be copied into the child and could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  // The parent also leaves here with -1 when the fork fails, which is why callers check the pid
  // before going on.
  if (pid != 0) return pid;
  // _exit skips the exit handlers, so a child that fails this early writes no capture files. The
  // status 3 differs from the 2 used for a ROM that does not load.
  if (err && !freopen(err, "w", stderr)) _exit(3);
  setenv("MORVEK_TIER2_MANIFEST", manifest.c_str(), 1);
  setenv("MORVEK_TIER2", "1", 1);
  refresh();
  return 0;
}

// A capture killed at a random moment leaves no manifest yet or a whole one, and a
// journal whose lines all parse but perhaps the last.
TEST_F(Tier2, KilledCaptureLeavesWholeFiles) {
  std::string manifest = out_path("killed.json"), journal = out_path("killed.jsonl");
  std::string script = out_path("killed.py");
  // Splitting at newlines leaves a last element that is empty after a complete line, or holds the
  // torn rest of one. The script skips that element and parses the others. Either file may be
  // missing if the kill came early.
  test_file_write(script,
                  "import json, os, sys\n"
                  "if os.path.exists(sys.argv[1]):\n"
                  "    m = json.load(open(sys.argv[1]))\n"
                  "    assert m['checkpoint_complete'] is True\n"
                  "lines = open(sys.argv[2]).read().split('\\n') if os.path.exists(sys.argv[2]) else []\n"
                  "for l in lines[:-1]: json.loads(l)\n"
                  "print('ok')\n");
  // A fixed seed repeats the same delays in each run, though the point the child reaches in that
  // time still varies.
  srand(1234);
  for (int run = 0; run < 8; run++) {
    pid_t pid = fork_capture(manifest, journal, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      tier2_set_identity("00", "main", "", "lorom");
      // The child never leaves this loop by itself; the signal ends it. The growing target makes
      // each record a new site until the table is full, and a checkpoint is written on every 256th
      // round, so the kill can land during either kind of write.
      for (u32 i = 0;; i++) {
        tier2_record_fallback_site(0x808000 + (i & 0xFFF), 0x7E0000 + i, 2, 3, -1);
        if ((i & 255) == 0) tier2_write_run_manifest("killed");
      }
    }
    // Waits between 5 and just under 65 milliseconds.
    usleep(5000 + (useconds_t)(rand() % 60000));
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting ensures the child is gone before its files are read, and it also clears the ended
    // process.
    waitpid(pid, &status, 0);
    EXPECT_EQ(run_python(script, manifest, journal), "ok\n") << "run " << run;
  }
}

// At exit the last checkpoint is written while the journal is still open, then the journal
// is closed: the manifest holds every site and nothing reports a failed flush or close.
TEST_F(Tier2, ExitWritesTheCheckpointThenClosesTheJournal) {
  std::string manifest = out_path("exit.json"), journal = out_path("exit.jsonl"), err = out_path("exit.err");
  pid_t pid = fork_capture(manifest, journal, err.c_str());
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!machine_fixture_load_test_rom("smoke_nop")) _exit(2);
    tier2_record_fallback_site(0x808000, 0x7E2000, 2, 3, -1);
    tier2_record_fallback_site(0x808004, 0x7E3000, 2, 3, -1);
    // exit() runs the exit handlers, which _exit() would skip, and those are what this test is
    // about. Returning instead would let the child carry on with the remaining tests.
    exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text = test_file_read(manifest);
  // The child never asked for a checkpoint itself, so both sites can only have reached the
  // manifest through the one written on the way out.
  EXPECT_NE(text.find("\"distinct_sites\":2"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"checkpoint_complete\":true}\n"));
  std::string lines = test_file_read(journal);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  // The child's standard error went to this file, so a failed flush or close would show up here as
  // text.
  std::string log = test_file_read(err);
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}
