// What the executable writes, where something other than a regular file or room for it
// is found: a FIFO or a device in the place of a file it replaces whole (the battery
// save, its identity record, a slot, its picture, the post-mortem report) or of a
// diagnostic file a switch names, a ROM larger than any cartridge, and a frame dump on a
// full or read-only disk. Every FIFO, device node and small disk is made in the test's
// own folder (device nodes and mounts only as root; those cases are skipped otherwise).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "exe_fixture.h"
#include "platform/hash.h"
#include "support/test_command.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

bool is_root() { return geteuid() == 0; }

// What lies at a name, without following a link: 'f' regular file, 'p' FIFO, 'c' device,
// 'l' link, 'd' folder, '-' nothing.
char kind_at(const std::string &name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return '-';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISFIFO(st.st_mode)) return 'p';
  if (S_ISCHR(st.st_mode)) return 'c';
  if (S_ISLNK(st.st_mode)) return 'l';
  return S_ISDIR(st.st_mode) ? 'd' : '?';
}

// A small tmpfs mounted over a folder of the test for as long as the object lives.
class SmallDisk {
public:
  // options: "ro" for a read-only one, else tmpfs's own ("size=256k").
  SmallDisk(const std::string &dir, const char *options) : dir_(dir) {
    fs::create_directories(dir);
    const bool ro = strcmp(options, "ro") == 0;
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", ro ? MS_RDONLY : 0, ro ? "size=64k" : options) == 0;
  }
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

private:
  std::string dir_;
  bool mounted_ = false;
};

class OutsideWrites : public ExecutableTest {
protected:
  void SetUp() override {
    ExecutableTest::SetUp();
    const std::string cp = std::string("cp '") + MORVEK_TEST_ROM_DIR + "/sram_counter.sfc' counter.sfc";
    ASSERT_EQ(test_system(cp.c_str()), 0);
  }
  // The names under saves/ of the files the first run wrote, by their ending.
  std::string saved(const std::string &ending) const {
    for (const auto &e : fs::recursive_directory_iterator("saves")) {
      const std::string p = e.path().string();
      if (p.size() >= ending.size() && p.compare(p.size() - ending.size(), ending.size(), ending) == 0) return p;
    }
    return "";
  }
};

// Each file the run replaces whole, with a FIFO or (through a link) a device node in its
// place: the run goes on to its end with status 0, says which file it left alone and
// why, and the node is still what it was, with no ".bak" and no temporary file beside it.
// The slot read at start from a FIFO says so too.
TEST_F(OutsideWrites, ReplacedFilesThatAreFifosOrDevicesAreLeftAsTheyAre) {
  write("config.ini", "[General]\nAutosave = 1\n");
  ExeRun first = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
  ASSERT_EQ(first.status, 0) << first.err;
  struct Case {
    const char *what;
    const char *ending; /* the file, found by its ending among the saves; or a name in the folder */
    char node;          /* 'p' a FIFO at the name, 'c' a link to a device node */
    std::vector<std::string> said;
  } cases[] = {
      {"a FIFO as the slot", "save0.sav", 'p',
       {"is a FIFO, not a regular file; nothing loaded\n", ": it is a FIFO, not a regular file; nothing written\n",
        "Failed fopen for save: "}},
      {"a FIFO as the slot's picture", "save0.sav.thumb", 'p',
       {".thumb: it is a FIFO, not a regular file; no picture kept for the slot\n"}},
      {"a FIFO as the battery save", "save.srm", 'p', {": it is a FIFO, not a regular file; nothing written\n"}},
      {"a link to a device as the battery save's record", "save.srm.id", 'c',
       {": it leads to a device, not a regular file ("}},
      {"a link to a device as the slot", "save0.sav", 'c', {": it leads to a device, not a regular file ("}},
      {"a link to a device as the post-mortem report", "last_run_report.json", 'c',
       {"[post_mortem] cannot write last_run_report.json: it leads to a device, not a regular file\n"}},
      {"a FIFO as the post-mortem report", "last_run_report.json", 'p',
       {"[post_mortem] cannot write last_run_report.json: it is a FIFO, not a regular file\n"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.node == 'c' && !is_root()) continue; /* making a device node needs root */
    const bool in_saves = std::string(c.ending) != "last_run_report.json";
    const std::string name = in_saves ? saved(c.ending) : c.ending;
    ASSERT_FALSE(name.empty()) << "the first run wrote no file ending in " << c.ending;
    fs::remove(name);
    fs::remove(name + ".bak");
    std::string node = name;
    if (c.node == 'p') {
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0) << strerror(errno);
    } else {
      node = dir_ + "/node" + std::to_string(n++);
      ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);
      fs::create_symlink(node, name);
    }
    ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &s : c.said) EXPECT_TRUE(has(r.err + r.out, s)) << s << "\n" << r.err << r.out;
    EXPECT_EQ(kind_at(node), c.node) << "the node is still a node";
    EXPECT_EQ(kind_at(name + ".bak"), '-') << "no .bak of the node";
    EXPECT_EQ(kind_at(node + ".bak"), '-') << "no .bak beside the node";
    for (const auto &e : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << "left behind: " << e.path();
    }
    // The next case starts from a run that writes everything again.
    fs::remove(name);
    if (node != name) fs::remove(node);
    ASSERT_EQ(run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc").status, 0);
  }
}

// A diagnostic file a switch names that is a FIFO (or, as root, a device node) is refused
// at once with a line that names it, and the game runs its frames: nothing waits for a
// reader on the other end.
TEST_F(OutsideWrites, DiagnosticFilesThatAreFifosOrDevicesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  if (is_root()) {
    ASSERT_EQ(mknod("dev", S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);
  }
  struct Case {
    const char *env;
    const char *said; /* %s: the file's name */
  } cases[] = {
      {"MORVEK_SCREENSHOT=%s MORVEK_SCREENSHOT_FRAME=2", "screenshot: cannot open %s (is a %s, not a regular file)"},
      {"MORVEK_STATE_TRACE=%s", "state trace: cannot open %s (is a %s, not a regular file)"},
      {"MORVEK_WLOG=%s MORVEK_WLOG_FUNC_PREFIX=x", "[wlog] MORVEK_WLOG: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_WRAM_TRACE_FILE=%s", "MORVEK_WRAM_TRACE_FILE: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_AUDIO_STATS=%s", "[audio] MORVEK_AUDIO_STATS: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_FRAME_TIMING=%s", "frame timing: cannot write '%s': it is a %s, not a regular file"},
  };
  for (const char *node : {"fifo", "dev"}) {
    if (std::string(node) == "dev" && !is_root()) continue;
    const char *kind = std::string(node) == "fifo" ? "FIFO" : "device";
    for (const Case &c : cases) {
      char env[256], said[256];
      snprintf(env, sizeof env, c.env, node);
      snprintf(said, sizeof said, c.said, node, kind);
      SCOPED_TRACE(env);
      ExeRun r = run(std::string("MORVEK_RUN_FRAMES=10 ") + env, "--no-launcher demo.sfc");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 10 frames\n")) << r.err;
      EXPECT_TRUE(has(r.err, said)) << said << "\n" << r.err;
      EXPECT_EQ(kind_at(node), std::string(node) == "fifo" ? 'p' : 'c');
    }
  }
}

// A file larger than the largest cartridge image the loader maps (16 MiB of ROM and a
// 512-byte copier header) is refused with its size and the limit before it is read, on
// the command line and from rom.cfg alike, and no frame runs; a file of exactly that size
// still starts.
TEST_F(OutsideWrites, RomsLargerThanAnyCartridgeAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char *what;
    long long size;
    bool remembered; /* named in rom.cfg rather than on the command line */
  } cases[] = {
      {"1 GiB on the command line", 1ll << 30, false},
      {"one byte over the limit", 16777728ll + 1, false},
      {"1 GiB remembered in rom.cfg", 1ll << 30, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(test_system("cp demo.sfc big.sfc"), 0);
    fs::resize_file("big.sfc", (uintmax_t)c.size); /* sparse: no disk is filled */
    const std::string abs = dir_ + "/big.sfc";
    if (c.remembered) write("rom.cfg", abs + "\n");
    ExeRun r = run("MORVEK_RUN_FRAMES=3", c.remembered ? "--no-launcher" : "--no-launcher big.sfc");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string reason = "This file is too large to be a ROM: " + std::to_string(c.size) +
                               " bytes, where the largest cartridge image is 16,777,728 bytes";
    EXPECT_TRUE(has(r.err, reason)) << r.err;
    if (c.remembered) {
      EXPECT_TRUE(has(r.err, "[Launcher] Forgetting the remembered ROM " + abs + ": " + reason)) << r.err;
      EXPECT_FALSE(exists("rom.cfg"));
    } else {
      EXPECT_TRUE(has(r.err, "[Launcher] Not a playable ROM: '" + abs + "'\n")) << r.err;
    }
    EXPECT_FALSE(has(r.err, "SnesInit")) << "the console never started";
    EXPECT_FALSE(has(r.err, "RUN_FRAMES reached")) << "no frame ran";
    fprintf(stderr, "[figure] %s refused in %.2f s\n", c.what, r.seconds);
  }
  ASSERT_EQ(test_system("cp demo.sfc big.sfc"), 0);
  fs::resize_file("big.sfc", 16777728u);
  ExeRun r = run("MORVEK_RUN_FRAMES=3", "--no-launcher big.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
}

// The frame dump says what it could not write: on a disk that fills, in a folder that
// cannot be written, and (for contrast) where everything fits. A work RAM file it could
// not write whole is not left, nor described by a JSON; every JSON left describes a
// whole work RAM file (its CRC-32 matches); the first failure is said with its reason and
// the run's last line counts the frames dumped.
TEST_F(OutsideWrites, TheFrameDumpSaysWhatItCouldNotWrite) {
  struct Case {
    const char *what;
    const char *mount; /* tmpfs options, or null for a plain folder */
    const char *reason;
    const char *last; /* the run's last line, after "framedump: " */
  } cases[] = {
      {"everything fits", nullptr, nullptr, "21 frames dumped to '%s'\n"},
      {"a disk that fills", "size=256k", "cannot be written: No space left on device", nullptr},
      {"a read-only folder", "ro", "cannot be written: Read-only file system", "0 frames dumped to '%s'; 21 files could not be written\n"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/dump" + std::to_string(n++);
    if (c.mount && !is_root()) { /* a read-only folder does not stop root: a read-only mount, as root only */
      fprintf(stderr, "[skip] %s: mounting a small disk needs root\n", c.what);
      continue;
    }
    fs::create_directories(folder);
    std::unique_ptr<SmallDisk> disk(c.mount ? new SmallDisk(folder, c.mount) : nullptr);
    if (disk && !disk->mounted()) {
      fprintf(stderr, "[skip] %s: tmpfs cannot be mounted here\n", c.what);
      continue;
    }
    ExeRun r = run("MORVEK_RUN_FRAMES=25 MORVEK_FRAMEDUMP_END=20", "--no-launcher --framedump " + folder + " demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "framedump: writing to '" + folder + "' frames 0..20\n")) << r.err;
    if (c.reason) {
      const std::string said = std::string(c.reason) + "; such files are left out and counted at the end\n";
      EXPECT_TRUE(has(r.err, said)) << r.err;
      EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << "said once";
    } else {
      EXPECT_FALSE(has(r.err, "could not be written")) << r.err;
    }
    const std::string tail = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    if (c.last) {
      char last[1024];
      snprintf(last, sizeof last, c.last, folder.c_str());
      EXPECT_EQ(tail, std::string("framedump: ") + last);
    } else {
      EXPECT_EQ(tail.rfind("framedump: ", 0), 0u) << tail;
      EXPECT_TRUE(has(tail, " could not be written\n")) << tail;
    }
    // Every JSON describes a whole work RAM file; no cut work RAM file is left.
    int jsons = 0;
    for (const auto &e : fs::directory_iterator(folder)) {
      const std::string p = e.path().string();
      if (p.size() > 9 && p.compare(p.size() - 9, 9, "_wram.bin") == 0) {
        EXPECT_EQ(fs::file_size(p), 131072u) << p;
        continue;
      }
      if (p.size() < 5 || p.compare(p.size() - 5, 5, ".json") != 0) continue;
      jsons++;
      const std::string wram = test_file_read(p.substr(0, p.size() - 5) + "_wram.bin", "");
      ASSERT_EQ(wram.size(), 131072u) << p << " describes a work RAM file that is not there whole";
      char crc[32];
      snprintf(crc, sizeof crc, "\"crc32_wram\": \"0x%08X\"", crc32_compute(wram.data(), wram.size()));
      EXPECT_TRUE(has(test_file_read(p), crc)) << p;
    }
    if (c.last && !c.reason) {
      EXPECT_EQ(jsons, 21);
    }
    if (c.reason && !c.last) {
      char count[64];
      snprintf(count, sizeof count, "framedump: %d frame%s dumped", jsons, jsons == 1 ? "" : "s");
      EXPECT_EQ(tail.rfind(count, 0), 0u) << tail << " (" << jsons << " JSON files)";
    }
  }
}

// A slot that cannot be saved for want of room says why: the save folder is a disk too
// small for a state.
TEST_F(OutsideWrites, ASlotThatCannotBeSavedSaysWhy) {
  if (!is_root()) GTEST_SKIP() << "mounting a small disk needs root";
  write("config.ini", "[General]\nAutosave = 1\n");
  SmallDisk disk(dir_ + "/saves", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("Save write error: saves/");
  ASSERT_NE(at, std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at).rfind(".sav: No space left on device"),
            r.out.find('\n', at) - at - strlen(".sav: No space left on device"))
      << r.out;
  for (const auto &e : fs::directory_iterator("saves"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << "left behind: " << e.path();
}

} // namespace
