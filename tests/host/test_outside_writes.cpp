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
// The autosave read at start from a FIFO says so too.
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
      {"a FIFO as the autosave", "saveauto.sav", 'p',
       {" not loaded: it is a FIFO, not a regular file; the game goes on unchanged\n",
        ": it is a FIFO, not a regular file; nothing written\n", "Failed fopen for save: "}},
      {"a FIFO as the autosave's picture", "saveauto.sav.thumb", 'p',
       {".thumb is a FIFO, not a regular file; it stays as it is, and no picture is kept for the slot\n"}},
      {"a FIFO as the battery save", "save.srm", 'p', {": it is a FIFO, not a regular file; nothing written\n"}},
      {"a link to a device as the battery save's record", "save.srm.id", 'c',
       {": it leads to a device, not a regular file ("}},
      {"a link to a device as the autosave", "saveauto.sav", 'c', {": it leads to a device, not a regular file ("}},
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

// A ".bak" name beside a file the run replaces that holds a folder, a FIFO or a link to a
// FIFO: every writer still writes its file whole (the battery save, the exit's state, the
// settings that the dead-zone migration rewrites at start, keybinds.ini made anew), the
// thing at ".bak" stays what it was, and each writer that keeps a backup says in one line
// which name it left and why. keybinds.ini keeps no backup, so its ".bak" is never looked at.
TEST_F(OutsideWrites, ABackupNameThatIsNoRegularFileStaysAndTheFileIsStillWritten) {
  const std::string settings = "[General]\nAutosave = 1\n[GamepadMap]\nGamepadDeadzone = 10000\n";
  write("config.ini", settings);
  ExeRun first = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
  ASSERT_EQ(first.status, 0) << first.err;
  struct Writer {
    const char *what;
    std::string name;  /* relative to the test's folder */
    const char *holds; /* a text the new file holds; null: its length is the first run's */
    bool keeps_bak;
  } writers[] = {
      {"the battery save", saved(".srm"), nullptr, true},
      {"the exit's state", saved(".sav"), nullptr, true},
      {"config.ini", "config.ini", "GamepadDeadzone = 3277", true},
      {"keybinds.ini", "keybinds.ini", "[player1]", false},
  };
  std::vector<uintmax_t> first_size;
  for (const Writer &w : writers) {
    ASSERT_FALSE(w.name.empty()) << w.what << ": the first run wrote no such file";
    first_size.push_back(fs::file_size(w.name));
  }
  struct Node {
    const char *what;
    char kind;          /* 'd' a folder with a file in it, 'p' a FIFO, 'l' a link to a FIFO */
    const char *reason; /* the end of the line that names the .bak */
  } nodes[] = {
      {"a folder", 'd', "it is a folder, not a regular file"},
      {"a FIFO", 'p', "it is a FIFO, not a regular file"},
      {"a link to a FIFO", 'l', "it leads to a FIFO, not a regular file"},
  };
  const std::string fifo = dir_ + "/elsewhere.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  for (const Node &n : nodes) {
    SCOPED_TRACE(n.what);
    for (const Writer &w : writers) {
      const std::string bak = w.name + ".bak";
      fs::remove_all(bak);
      if (n.kind == 'd') {
        fs::create_directory(bak);
        write(bak + "/inside", "kept");
      } else if (n.kind == 'p') {
        ASSERT_EQ(mkfifo(bak.c_str(), 0600), 0) << strerror(errno);
      } else {
        fs::create_symlink(fifo, bak);
      }
    }
    write("config.ini", settings); /* rewritten at start by the migration */
    fs::remove("keybinds.ini");    /* made anew */
    ExeRun r = run("MORVEK_RUN_FRAMES=5", "--no-launcher counter.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "Unable to rotate")) << r.err;
    EXPECT_FALSE(has(r.err, "could not be written")) << r.err;
    for (size_t i = 0; i < sizeof writers / sizeof writers[0]; i++) {
      const Writer &w = writers[i];
      SCOPED_TRACE(w.what);
      const std::string bak = w.name + ".bak";
      EXPECT_EQ(kind_at(w.name), 'f');
      if (w.holds) {
        EXPECT_TRUE(has(read(w.name), w.holds)) << read(w.name);
      } else {
        EXPECT_EQ(fs::file_size(w.name), first_size[i]) << "written whole";
      }
      EXPECT_EQ(kind_at(bak), n.kind) << "the thing at .bak is what it was";
      if (n.kind == 'd') {
        EXPECT_EQ(read(bak + "/inside"), "kept");
      }
      if (n.kind == 'l') {
        EXPECT_TRUE(test_link_reads(bak, fifo));
      }
      const std::string line =
          w.name + " is written without a backup: " + bak + ": " + n.reason + ", and stays as it is\n";
      EXPECT_EQ(has(r.err, line), w.keeps_bak) << line << "\n" << r.err;
    }
    EXPECT_EQ(kind_at(fifo), 'p');
    for (const auto &e : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << "left behind: " << e.path();
    }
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
      {"MORVEK_PRESENT_LOG=%s", "present log: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_APURAM_TRACE_FILE=%s", "MORVEK_APURAM_TRACE_FILE: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_DSPREG_TRACE_FILE=%s", "MORVEK_DSPREG_TRACE_FILE: cannot write '%s': it is a %s, not a regular file"},
      {"MORVEK_DSPOUT=%s", "MORVEK_DSPOUT: cannot write '%s': it is a %s, not a regular file"},
      // Read, not written: at the bridge's first call, once the game runs.
      {"MORVEK_LLE_INTERP_TARGET_FILE=%s",
       "[ibr] MORVEK_LLE_INTERP_TARGET_FILE: '%s' is a %s, not a regular file; no callee list read\n"},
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

// Where a run can meet a full disk: a small tmpfs over a folder of the test, mounted in a
// mount namespace of that run alone (unshare -m as root; as another user unshare -rm, a
// user namespace of its own, where the system allows one), tried at run time; else, for a
// user whom permissions stop, a folder the run may not write; else none.
enum class FullDisk { Tmpfs, ReadOnlyFolder, None };

class DiskRuns : public OutsideWrites {
protected:
  void SetUp() override {
    OutsideWrites::SetUp();
    unshare_ = is_root() ? "unshare -m" : "unshare -rm";
    fs::create_directories("probe");
    const std::string probe = unshare_ + " sh -c 'mount -t tmpfs -o size=4k tmpfs probe' >/dev/null 2>&1";
    disk_ = test_system(probe) == 0 ? FullDisk::Tmpfs : is_root() ? FullDisk::None : FullDisk::ReadOnlyFolder;
    // The script the namespace runs: the disk mounted and filled to the room asked for,
    // the command, then what the disk holds copied out to seen/ (the disk goes with the
    // namespace).
    write("small_disk.sh", "size=$1 room=$2; shift 2\n"
                           "mount -t tmpfs -o size=${size}k tmpfs disk || exit 97\n"
                           "fill=$((size * 1024 - room))\n"
                           "if [ $fill -gt 0 ]; then head -c $fill filler > disk/fill 2>/dev/null; fi\n"
                           "\"$@\"; s=$?\n"
                           "rm -f disk/fill; cp -R disk/. seen/\n"
                           "exit $s\n");
    write("filler", std::string(1 << 20, 'x'));
  }
  // The executable on a disk of size_kib with room bytes free (tmpfs), or on a folder it
  // may not write; what the disk held afterwards is in seen/.
  ExeRun run_on_disk(const std::string &env, const std::string &args, int size_kib, int room) {
    fs::remove_all("disk");
    fs::remove_all("seen");
    fs::create_directories("disk");
    fs::create_directories("seen");
    if (disk_ == FullDisk::Tmpfs) {
      char wrap[128];
      snprintf(wrap, sizeof wrap, " %s sh small_disk.sh %d %d", unshare_.c_str(), size_kib, room);
      return run(env + wrap, args);
    }
    chmod("disk", 0555);
    ExeRun r = run(env, args);
    chmod("disk", 0755);
    fs::remove_all("seen");
    fs::rename("disk", "seen");
    return r;
  }
  static size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
  std::string unshare_;
  FullDisk disk_ = FullDisk::None;
};

// Each diagnostic file on a disk that fills: the writer says once that it could not write
// it (and why), claims nothing it did not write whole, and the run goes on to its end. A
// picture cut short is removed; a trace or log stops at its first failed write. Where no
// small disk can be had, the same writers in a folder they may not write say that.
TEST_F(DiskRuns, DiagnosticFilesOnAFullDiskSayWhatTheyCouldNotWrite) {
  if (disk_ == FullDisk::None)
    GTEST_SKIP() << "no tmpfs can be mounted here (unshare -m failed) and, as root, "
                    "no folder refuses a write";
  if (disk_ == FullDisk::ReadOnlyFolder)
    fprintf(stderr, "[note] no tmpfs can be mounted here: the writers meet a folder they may not write\n");
  struct Case {
    const char *what;
    const char *env;
    const char *args; /* after --no-launcher */
    int size_kib, room;
    const char *full;      /* said once on the full disk */
    const char *read_only; /* said once in the folder it may not write */
    const char *claim;     /* what must not be said */
    const char *gone;      /* a name the disk must not hold afterwards */
  } cases[] = {
      {"the screenshot", "MORVEK_SCREENSHOT=disk/shot.ppm MORVEK_SCREENSHOT_FRAME=3", "demo.sfc", 64, 16384,
       "screenshot: cannot write disk/shot.ppm (No space left on device); the cut file is removed\n",
       "screenshot: cannot open disk/shot.ppm (cannot be written: Permission denied)\n", "screenshot: wrote",
       "shot.ppm"},
      {"the screenshot series", "MORVEK_SCREENSHOT_DIR=disk", "demo.sfc", 64, 16384,
       "screenshot: cannot write disk/present_000000.ppm (No space left on device); the cut file is removed, and so "
       "is every picture of the series that cannot be written whole, without another line\n",
       "present log: cannot write 'disk/presents.csv': it cannot be written: Permission denied\n", nullptr,
       "present_000000.ppm"},
      {"the state trace", "MORVEK_STATE_TRACE=disk/trace.csv", "demo.sfc", 64, 0,
       "state trace: cannot write disk/trace.csv (No space left on device); the file holds only part of the trace\n",
       "state trace: cannot open disk/trace.csv (cannot be written: Permission denied)\n", nullptr, nullptr},
      {"the present log", "MORVEK_PRESENT_LOG=disk/presents.csv", "demo.sfc", 64, 0,
       "present log: cannot write 'disk/presents.csv' (No space left on device); the log stops at present 0\n",
       "present log: cannot write 'disk/presents.csv': it cannot be written: Permission denied\n", nullptr, nullptr},
      {"the work RAM trace", "MORVEK_WRAM_TRACE_FILE=disk/wram.jsonl", "demo.sfc", 64, 16384,
       "MORVEK_WRAM_TRACE_FILE: cannot write 'disk/wram.jsonl': No space left on device; the file is incomplete and "
       "no more is written to it\n",
       "MORVEK_WRAM_TRACE_FILE: cannot write 'disk/wram.jsonl': it cannot be written: Permission denied\n", nullptr,
       nullptr},
      {"the sound output", "MORVEK_DSPOUT=disk/out.raw", "demo.sfc", 64, 0,
       "MORVEK_DSPOUT: cannot write 'disk/out.raw': No space left on device; the file is incomplete",
       "MORVEK_DSPOUT: cannot write 'disk/out.raw': it cannot be written: Permission denied\n", nullptr, nullptr},
      // Room for frame 0's work RAM and its JSON, not for its picture or VRAM: the frame
      // was not dumped whole.
      {"the frame dump's present files", "MORVEK_FRAMEDUMP_PIXELS=1 MORVEK_FRAMEDUMP_VIDEO=1 MORVEK_FRAMEDUMP_END=0",
       "--framedump disk demo.sfc", 160, 160 * 1024, "/disk'; 2 files could not be written\n",
       "/disk'; 5 files could not be written\n", "framedump: 1 frame dumped", "frame_000000_vram.bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExeRun r = run_on_disk(std::string("MORVEK_RUN_FRAMES=10 ") + c.env, std::string("--no-launcher ") + c.args,
                           c.size_kib, c.room);
    ASSERT_NE(r.status, 97) << "the tmpfs that mounted for the probe did not mount for the run";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 10 frames\n")) << r.err;
    const std::string said = disk_ == FullDisk::Tmpfs ? c.full : c.read_only;
    EXPECT_EQ(count(r.err, said), 1u) << said << "\n" << r.err;
    if (c.claim) {
      EXPECT_FALSE(has(r.err, c.claim)) << r.err;
    }
    if (c.gone && disk_ == FullDisk::Tmpfs) {
      EXPECT_FALSE(fs::exists(std::string("seen/") + c.gone));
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
