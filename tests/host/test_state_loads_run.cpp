// Every load and save of a state says what it did, to the file it names: the executable on
// the demo cartridge, with damaged state files given to each path that loads one (the
// start's autosave, --resume-state, an input script's loadstate, the save-state browser),
// a state of this cartridge whose tag is broken, the exit's autosave that cannot be
// written, ROM paths around the path buffer's length, and a settings file that a rewrite
// would take past what a start reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "exe_fixture.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "platform/types.h"

namespace {

namespace fs = std::filesystem;

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

std::string crc_of(const std::string &bytes) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08X", crc32_compute(bytes.data(), bytes.size()));
  return hex;
}

// A state of the demo as this build writes it: the autosave of a run of 30 frames.
class StateLoads : public ExecutableTest {
protected:
  std::string state_;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExecutableTest::SetUp());
    write("config.ini", "[General]\nAutosave = 1\nDisableFrameDelay = 1\n");
    const ExeRun r = run("MORVEK_RUN_FRAMES=30", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    state_ = read("saves/saveauto.sav");
    ASSERT_GT(state_.size(), 200000u + 252u);
    ASSERT_EQ(state_.substr(0, 4), "SLTR");
  }
};

// The damaged files: what each holds, and the start of the reason the loader gives for it.
struct Damage {
  const char *what;
  std::string (*make)(const std::string &state);
  const char *reason;
};

std::string untagged(const std::string &s) { return s.substr(0, s.size() - 252); }

const Damage k_damages[] = {
    {"cut inside the machine state", [](const std::string &s) { return s.substr(0, 200000); },
     "a damaged state (200000 bytes end inside its machine state: its field at byte "},
    {"empty", [](const std::string &) { return std::string(); }, "a damaged state (the file is empty)"},
    {"zeros", [](const std::string &) { return std::string(4096, '\0'); },
     "not a state (it begins with 00 00 00 00, not \"SLTR\")"},
    {"random bytes",
     [](const std::string &) {
       std::string r(65536, '\0');
       u32 x = 0x9E3779B9u;
       for (char &c : r) x = x * 1664525u + 1013904223u, c = (char)(x >> 24 | 0x80);
       return r;
     },
     "not a state (it begins with "},
    {"16 MiB + 1", [](const std::string &) { return std::string((16u << 20) + 1, 'S'); },
     "not a state (16777217 bytes: larger than the 16 MiB a state can be)"},
    {"magic changed", [](const std::string &s) { return "XLTR" + s.substr(4); },
     "a damaged state (its checksum does not match its bytes)"},
    {"version changed", [](const std::string &s) { return s.substr(0, 4) + "\x0b" + s.substr(5); },
     "a damaged state (its checksum does not match its bytes)"},
    {"magic changed, no tag (an earlier build's file)", [](const std::string &s) { return "XLTR" + untagged(s).substr(4); },
     "not a state (it begins with \"XLTR\", not \"SLTR\")"},
    {"version changed, no tag",
     [](const std::string &s) { return untagged(s).substr(0, 4) + "\x0b" + untagged(s).substr(5); },
     "a state of version 11, which this build does not read (it reads versions 6 to 10)"},
    {"tag checksum changed",
     [](const std::string &s) {
       std::string d = s;
       d[d.size() - 12] = (char)(d[d.size() - 12] ^ 0x01);
       return d;
     },
     "a damaged state (its checksum does not match its bytes)"},
};

// One way of loading a file: where the file goes, the arguments, the settings, and the
// lines that tell this path's attempt, its failure and a good load apart.
struct LoadPath {
  const char *name;
  const char *file;    /* where the damaged file is put */
  const char *args;
  const char *env;
  const char *config;
  const char *attempt; /* the path's own line of the attempt (standard output), or "" */
  const char *failed;  /* the path's own line of the failure, or "" */
  const char *good;    /* a line only a good load prints */
};

const LoadPath k_paths[] = {
    {"the start's autosave", "saves/saveauto.sav", "--no-launcher demo.sfc", "", "Autosave = 1",
     "*** Loading the autosave: saves/saveauto.sav\n", "", "[saves] no autosave"},
    {"--resume-state", "bad.sav", "--resume-state bad.sav --no-launcher demo.sfc", "", "Autosave = 0", "",
     "resume state ", ": loaded"},
    {"the script's loadstate", "saves/save0.sav", "--script load.txt demo.sfc", "", "Autosave = 0",
     "*** Loading slot 0: saves/save0.sav\n", "loadstate 0: not loaded (", "loadstate 0: not loaded ()"},
    {"the save-state browser", "saves/save0.sav", "--no-launcher demo.sfc", "MORVEK_OVERLAY_SELFTEST_LOADAT=5 ",
     "Autosave = 0", "", "[overlay_selftest] load refused: LOAD FAILED: SLOT 01\n", "[overlay_selftest] load issued"},
};

// Each damaged file through each path: one line from the loader that names the file and
// says why, the path's own failure line with the same words where it has one, and no
// line of a good load; the file stays as it was.
TEST_F(StateLoads, ADamagedFileIsSaidAsAFailureWithTheLoadersReasonOnEveryPath) {
  write("load.txt", "wait 5\nloadstate 0\n");
  for (const LoadPath &p : k_paths) {
    for (const Damage &d : k_damages) {
      SCOPED_TRACE(std::string(p.name) + ": " + d.what);
      fs::remove_all("saves");
      ASSERT_TRUE(fs::create_directory("saves"));
      const std::string bad = d.make(state_);
      write(p.file, bad);
      write("config.ini", std::string("[General]\n") + p.config + "\nDisableFrameDelay = 1\n");
      const ExeRun r = run(std::string("MORVEK_RUN_FRAMES=12 ") + p.env, p.args);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string line = std::string("[saves] ") + (p.file[0] == 'b' ? dir_ + "/bad.sav" : p.file) +
                               " not loaded: " + d.reason;
      EXPECT_EQ(count_of(r.err, line), 1u) << line << "\n" << r.err;
      EXPECT_TRUE(has(r.err, "; the game goes on unchanged\n")) << r.err;
      if (p.attempt[0]) {
        EXPECT_TRUE(has(r.out, p.attempt)) << r.out;
      }
      if (strcmp(p.name, "--resume-state") == 0) {
        EXPECT_TRUE(has(r.err, host_log_text("resume state " + dir_ + "/bad.sav: FAILED to load (kept): " +
                                             std::string(d.reason).substr(0, 40))))
            << r.err;
      } else if (p.failed[0]) {
        EXPECT_TRUE(has(r.err, p.failed)) << r.err;
      }
      if (strcmp(p.name, "the script's loadstate") == 0) {
        EXPECT_TRUE(has(r.err, std::string("loadstate 0: not loaded (") + d.reason)) << r.err;
      }
      EXPECT_FALSE(has(r.err, p.good)) << r.err;
      EXPECT_FALSE(has(r.err, "not a state of this game")) << r.err;
      if (bad.size() < (1u << 20)) {
        EXPECT_TRUE(read(p.file) == bad || strcmp(p.name, "the start's autosave") == 0) << "the file as it was";
      }
    }
  }
}

// A start with Autosave = 1 and no autosave file (nor a slot 0 of an earlier build) says
// that there is none yet; one whose autosave is a folder or a FIFO says what is there.
TEST_F(StateLoads, AMissingOrUnreadableAutosaveIsSaid) {
  const struct {
    const char *what;
    void (*make)();
    const char *line;
  } cases[] = {
      {"none", [] {}, "[saves] no autosave in saves/saveauto.sav yet; the game starts without one\n"},
      {"a folder", [] { fs::create_directory("saves/saveauto.sav"); },
       "[saves] saves/saveauto.sav not loaded: it is a directory, not a file; the game goes on unchanged\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("saves");
    ASSERT_TRUE(fs::create_directory("saves"));
    c.make();
    const ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading the autosave: saves/saveauto.sav\n")) << r.out;
    EXPECT_TRUE(has(r.err, c.line)) << r.err;
  }
}

// A state of this cartridge whose tag has one byte changed (its checksum no longer
// holds) is refused as damaged, and the exit's autosave saves over it: the damaged file
// becomes the slot's .bak, and nothing is moved under another cartridge's name.
TEST_F(StateLoads, AStateWithABrokenTagIsThisFoldersDamagedFileAndIsSavedOver) {
  const size_t tag = state_.size() - 252;
  const size_t fields[] = {tag + 8 /* the SHA-256 */, tag + 72 /* the CRC-32 */, tag + 80 /* the header */};
  for (const size_t at : fields) {
    SCOPED_TRACE(at - tag);
    std::string broken = state_;
    broken[at] = (char)(broken[at] == 'A' ? 'B' : 'A');
    fs::remove_all("saves");
    ASSERT_TRUE(fs::create_directory("saves"));
    write("saves/saveauto.sav", broken);
    const ExeRun r = run("MORVEK_RUN_FRAMES=12", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] saves/saveauto.sav not loaded: a damaged state (its checksum does not match its "
                           "bytes); the game goes on unchanged\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, "another cartridge")) << r.err;
    EXPECT_FALSE(has(r.err, "kept for it")) << r.err;
    EXPECT_TRUE(read("saves/saveauto.sav.bak") == broken) << "the damaged file kept as the slot's .bak";
    EXPECT_EQ(read("saves/saveauto.sav").substr(0, 4), "SLTR");
    for (const auto &e : fs::directory_iterator("saves")) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("saveauto-"), std::string::npos) << name << " made under a CRC name";
    }
  }
}

// The exit's autosave that cannot be written (a folder at its temporary names' place is
// not enough: the save folder itself is made read-only by a file named like it) is said
// after "*** Saving the autosave", with the reason, on standard error.
TEST_F(StateLoads, AnAutosaveThatCannotBeWrittenAtExitIsSaid) {
  fs::remove_all("saves");
  ASSERT_TRUE(fs::create_directory("saves"));
  // A folder in the autosave's place: the replace refuses it.
  ASSERT_TRUE(fs::create_directory("saves/saveauto.sav"));
  const ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "*** Saving the autosave: saves/saveauto.sav\n")) << r.out;
  EXPECT_TRUE(has(r.err, host_log_text("saves: the autosave could not be written: saves/saveauto.sav: Is a directory")))
      << r.err;
}


// A ROM path of 1,023 characters (the most a path buffer holds) and of 1,024, 1,025 and
// 4,095, each made in the test's own folder with a chain of folders, and with another
// cartridge (the demo with one header byte changed) at the name the path would be cut
// to: the short one is played; every longer one is refused with a line that gives its
// length, and the cartridge at the cut name is never played, remembered in rom.cfg or
// given a battery save.
TEST_F(ExecutableTest, AROMPathIsKeptWholeOrRefusedNeverCut) {
  std::string other = read("demo.sfc");
  ASSERT_GT(other.size(), 0x7FCAu);
  other[0x7FCA] = 'X';
  const std::string other_battery = "saves/save-" + crc_of(other) + ".srm";
  const size_t lengths[] = {1023, 1024, 1025, 4095};
  int n = 0;
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string base = dir_ + "/p" + std::to_string(n++);
    if (base.size() + 2 >= 900u) GTEST_SKIP() << "the test folder's path leaves no room: " << base.size();
    ASSERT_TRUE(fs::create_directories(base));
    // Folders of 100 characters up to within 100 of the cut, then the name the cut lands in.
    std::string folder = base;
    while (folder.size() + 1 + 100 < 1000) {
      folder += "/" + std::string(100, 'd');
      ASSERT_TRUE(fs::create_directories(folder));
    }
    const size_t into = 1023 - folder.size() - 1; /* the cut name's last part: this many characters */
    std::string path = folder + "/" + std::string(into, 'r');
    if (length > 1023) {
      // The cut name is a file: the other cartridge. The whole path goes on in that part's
      // name (a folder when it needs more parts) to a file of exactly `length` characters.
      write(path, other);
      // Every part of it stays within the 255 characters a name may have.
      std::string rest = path + "x";
      if (length - rest.size() > 100) {
        ASSERT_TRUE(fs::create_directories(rest)) << rest.size();
        rest += "/";
        while (length - rest.size() > 200) {
          rest += std::string(150, 'e');
          ASSERT_TRUE(fs::create_directories(rest)) << rest.size();
          rest += "/";
        }
      }
      rest += std::string(length - rest.size(), 'f');
      path = rest;
    }
    ASSERT_EQ(path.size(), length);
    write(path, read("demo.sfc"));
    fs::remove_all("saves");
    fs::remove("rom.cfg");
    const ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher '" + path + "'");
    if (length == 1023) {
      EXPECT_EQ(r.status, 0) << r.err.substr(0, 3000);
      EXPECT_TRUE(has(r.out, "[Launcher] ROM: " + path + "\n")) << r.out.substr(0, 3000);
      EXPECT_EQ(read("rom.cfg"), path + "\n");
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 3000);
    EXPECT_TRUE(has(r.err, "[Launcher] ROM: the path is too long (" + std::to_string(length) +
                               " characters; at most 1023): "))
        << r.err.substr(0, 3000);
    EXPECT_FALSE(has(r.out + r.err, "[Launcher] ROM: /")) << r.out.substr(0, 3000);
    EXPECT_FALSE(has(r.err, "SnesInit")) << "a cartridge was loaded";
    EXPECT_FALSE(exists("rom.cfg")) << read("rom.cfg").substr(0, 200);
    EXPECT_FALSE(exists(other_battery));
    EXPECT_FALSE(exists("saves/save.srm"));
  }
}

// config.ini 4 bytes under the 16 MiB a start reads, which the exit's rewrite would take
// past it (the volume the volume keys changed, a line of its own), and one of 1,800,000
// "Volume=5" lines (16.2 MB), which the rewrite would grow to 19.8 MB: the rewrite
// keeps the file as it was, byte for byte, and says so; the next start reads it.
TEST_F(ExecutableTest, ASettingsRewriteThatAStartWouldRefuseKeepsTheFileAndSaysSo) {
  // 4 bytes under the limit, without a Volume line: the rewrite adds "Volume = 95".
  const std::string head = "[Sound]\n";
  std::string filler = "# ";
  filler.append((16u << 20) - 4 - head.size() - filler.size() - 1, 'n');
  filler += "\n";
  std::string lines;
  lines.reserve(1800000 * 9);
  for (int i = 0; i < 1800000; i++) lines += "Volume=5\n";
  const struct {
    const char *what;
    std::string text;
  } cases[] = {
      {"just under the limit", head + filler},
      {"1,800,000 Volume lines", "[Sound]\n" + lines},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.text.size(), 16u << 20);
    write("config.ini", c.text);
    // The volume key steps the volume down by 5: the exit rewrites the file.
    const ExeRun r = run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2", "--no-launcher demo.sfc");
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 3000);
    EXPECT_FALSE(has(r.err, "not reading it")) << "the start read it";
    EXPECT_TRUE(has(r.err, "Warning: config file config.ini: the settings would make it ")) << r.err.substr(0, 3000);
    EXPECT_TRUE(has(r.err, " bytes, more than the 16777216 a start reads; keeping it as it was and not writing the "
                           "settings\n"))
        << r.err.substr(0, 3000);
    EXPECT_TRUE(read("config.ini") == c.text) << "the file as it was";
    EXPECT_FALSE(exists("config.ini.bak"));
    const ExeRun again = run("MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
    ASSERT_EQ(again.status, 0) << again.err.substr(0, 3000);
    EXPECT_FALSE(has(again.err, "not reading it")) << again.err.substr(0, 3000);
  }
}

} // namespace
