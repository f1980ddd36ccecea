// The executable and the files a player or developer puts beside it for the cartridge chips
// and the coverage capture: where the Cx4's data-ROM dump is looked for and how a wrong one
// is refused, what the capture's switches print, and what two runs leave of one named
// manifest. Each run is a copy of `morvek` in the test's fresh folder, which becomes its
// working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exe_fixture.h"
#include "platform/platform.h"
#include "support/test_command.h"
#include "support/test_files.h"

namespace {

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// The value of the first "capture_id" in a manifest or journal text, or "".
std::string capture_id_in(const std::string &text) {
  const std::string key = "\"capture_id\":\"";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t end = text.find('"', at + key.size());
  return end == std::string::npos ? "" : text.substr(at + key.size(), end - at - key.size());
}

// Every line in the text, each after the one before.
void expect_in_order(const std::string &text, const std::vector<std::string> &lines) {
  size_t at = 0;
  for (const std::string &line : lines) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << text;
    if (found != std::string::npos) at = found + line.size();
  }
}

const char *const k_synthesized =
    "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is required)\n";

// A Cx4 cartridge in romdir/ with the working folder elsewhere: the dump is looked for where
// the variable names it and in the working folder, not beside the ROM; a file of another
// size, or a folder, under a searched name is refused with its reason and the next name is
// tried; a dump that differs is used, and said so.
TEST_F(ExecutableTest, Cx4DataRomDumpIsLookedForInTheWorkingFolderAndAWrongOneIsRefused) {
  ASSERT_EQ(test_system(std::string("mkdir -p romdir && cp '") + MORVEK_TEST_ROM_DIR + "/cx4_e2e.sfc' romdir/"), 0);
  ASSERT_EQ(test_system(std::string(MORVEK_PYTHON3) + " '" MORVEK_TEST_SOURCE_DIR "/test_cx4_datarom.py' good.rom"), 0);
  const std::string good = read("good.rom");
  ASSERT_EQ(good.size(), 3072u);
  std::string changed = good;
  changed[15] = (char)(changed[15] ^ 1); /* entry 5's low byte */

  struct File {
    const char *path, *bytes; /* "good", "changed", "short", "long" or "folder" */
  };
  struct Case {
    const char *name;
    std::vector<File> files;
    const char *env;
    std::vector<std::string> lines; /* in standard error, in this order */
  } cases[] = {
      {"beside the ROM only", {{"romdir/cx4.rom", "good"}}, "", {k_synthesized}},
      {"beside the ROM, named by the variable",
       {{"romdir/cx4.rom", "good"}},
       "MORVEK_CX4_ROM=romdir/cx4.rom",
       {"[cx4] data ROM synthesis VERIFIED bit-exact against romdir/cx4.rom (1024/1024)\n"}},
      {"in the working folder",
       {{"cx4.rom", "good"}},
       "",
       {"[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n"}},
      {"a short one, then firmware/",
       {{"cx4.rom", "short"}, {"firmware/cx4.rom", "good"}},
       "",
       {"[cx4] cx4.rom is 3071 bytes, expected 3072 \xe2\x80\x94 ignoring\n",
        "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n"}},
      {"a long one refused whole",
       {{"cx4.rom", "long"}},
       "",
       {"[cx4] cx4.rom is 3073 bytes, expected 3072 \xe2\x80\x94 ignoring\n", k_synthesized}},
      {"a folder under the name, then cx4.data.rom",
       {{"cx4.rom", "folder"}, {"cx4.data.rom", "good"}},
       "",
       {"[cx4] cx4.rom is a directory, not a file \xe2\x80\x94 ignoring\n",
        "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n"}},
      {"one entry differs: the file is used",
       {{"cx4.rom", "changed"}},
       "",
       {"[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] 1 of 1024 synthesized entries differ from cx4.rom (first at 5:\n",
        "Trusting the FILE and continuing.\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test_system("rm -rf cx4.rom cx4.data.rom firmware romdir/cx4.rom"), 0);
    for (const File &f : c.files) {
      const std::string kind = f.bytes;
      if (std::string(f.path).rfind("firmware/", 0) == 0) {
        ASSERT_EQ(test_system("mkdir -p firmware"), 0);
      }
      if (kind == "folder") {
        ASSERT_EQ(test_system(std::string("mkdir -p ") + f.path), 0);
      } else if (kind == "good") write(f.path, good);
      else if (kind == "changed") write(f.path, changed);
      else if (kind == "short") write(f.path, good.substr(0, 3071));
      else if (kind == "long") write(f.path, good + "x");
    }
    ExeRun r = run(std::string("MORVEK_RUN_FRAMES=5 ") + c.env, "--no-launcher romdir/cx4_e2e.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "-> cartType=4")) << r.err;
    expect_in_order(r.err, c.lines);
    EXPECT_EQ(count_of(r.err, "[cx4] data ROM synthes") + count_of(r.err, "SYNTHESIS MISMATCH"), 1u)
        << "one verdict: " << r.err;
  }
}

// What the capture's switches print through a whole run: nothing while the capture is off
// (no folder made either), a word it does not know once however often the capture is
// resolved at start-up, and the file it writes once when it is on.
TEST_F(ExecutableTest, CoverageCapturePrintsItsDecisionOnceAndNothingWhenOff) {
  struct Case {
    const char *name, *env, *args;
    std::vector<std::string> lines; /* every "[coverage]" line, in order */
    bool folder;                    /* the coverage folder is made */
  } cases[] = {
      {"nothing set", "", "", {}, false},
      {"off by the variable", "MORVEK_TIER2=0", "", {}, false},
      {"on by the variable, off by the command line", "MORVEK_TIER2_CAPTURE=1", "--coverage-capture=off ", {}, false},
      {"a word it does not know", "MORVEK_TIER2_CAPTURE=maybe", "",
       {"[coverage] invalid boolean 'maybe'; override ignored\n"}, false},
      {"a word it does not know in the short variable", "MORVEK_TIER2=Sure", "",
       {"[coverage] invalid boolean 'sure'; override ignored\n"}, false},
      {"on", "MORVEK_TIER2=yes", "", {"[coverage] enabled (environment); export: cov/"}, true},
      {"on by the command line over an unknown word", "MORVEK_TIER2=maybe", "--coverage-capture=on ",
       {"[coverage] invalid boolean 'maybe'; override ignored\n", "[coverage] enabled (launch); export: cov/"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test_system("rm -rf cov"), 0);
    ExeRun r = run(std::string("MORVEK_RUN_FRAMES=10 MORVEK_COVERAGE_DIR=cov ") + c.env,
                   std::string("--no-launcher ") + c.args + "demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "[coverage]"), c.lines.size()) << r.err;
    expect_in_order(r.err, c.lines);
    EXPECT_EQ(exists("cov"), c.folder);
  }
}

// MORVEK_TIER2_MANIFEST names one file for every run: each run's manifest replaces the one
// before, whole, and no archive is made beside it; the journal beside it is appended to, so
// it holds both runs' discoveries, each line with its run's capture id.
TEST_F(ExecutableTest, TwoRunsWithOneManifestNameEachWriteTheirOwnAndTheJournalKeepsBoth) {
  std::string ids[2];
  for (int i = 0; i < 2; i++) {
    ExeRun r = run("MORVEK_RUN_FRAMES=30 MORVEK_TIER2=1 MORVEK_TIER2_MANIFEST=cov.json", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "[coverage] enabled (environment); export: cov.json\n"), 1u) << r.err;
    const std::string manifest = read("cov.json");
    ids[i] = capture_id_in(manifest);
    ASSERT_FALSE(ids[i].empty()) << manifest.substr(0, 300);
    EXPECT_TRUE(has(manifest, "\"checkpoint_complete\":true}\n")) << manifest.substr(0, 300);
    EXPECT_TRUE(has(manifest, "\"distinct_sites\":")) << manifest.substr(0, 300);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_FALSE(has(read("cov.json"), ids[0]));
  EXPECT_FALSE(exists("cov.json." + ids[0] + ".previous.json"));
  EXPECT_FALSE(exists("cov.json.tmp"));
  const std::string journal = read("cov.jsonl");
  EXPECT_EQ(capture_id_in(journal), ids[0]);
  EXPECT_GT(count_of(journal, "\"capture_id\":\"" + ids[0] + "\""), 0u);
  EXPECT_GT(count_of(journal, "\"capture_id\":\"" + ids[1] + "\""), 0u);
  EXPECT_EQ(count_of(journal, "\n"), count_of(journal, "{\"schema\":\"morvek tier2 discovery v2\""));
}

}  // namespace
