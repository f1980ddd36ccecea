// The one replace of the files that must not be lost: its steps in order with the folder
// committed after the rename, the outcome a quiet caller reports from, the move, and the
// start-up clean-up of the temporary files that killed writers left (dead process ids
// only, regular files only, the exact naming only).
#include "platform/atomic_file.h"
#include "platform/atomic_file_internal.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/file_size_limit.h"
#include "support/test_files.h"
#include "support/test_pids.h"

namespace {

namespace fs = std::filesystem;

class AtomicFile_ : public testing::Test {
protected:
  void SetUp() override {
    dir_ = test_temp_dir("atomic_file");
    ASSERT_FALSE(dir_.empty()) << strerror(errno);
    g_atomic_file_ops = k_atomic_file_ops_real;
    s_log.clear();
  }
  void TearDown() override {
    g_atomic_file_ops = k_atomic_file_ops_real;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;

public:
  static std::vector<std::string> s_log;
};
std::vector<std::string> AtomicFile_::s_log;

const char *const k_step_names[] = {"created", "written", "synced", "bak linked", "bak kept", "published", "dir synced"};

void log_step(AtomicStep step, const char *) { AtomicFile_::s_log.push_back(k_step_names[step]); }
int log_dir_commit(const char *dir) {
  AtomicFile_::s_log.push_back(std::string("commit ") + fs::path(dir).filename().string());
  return 1;
}

TEST_F(AtomicFile_, StepsInOrderWithTheFolderCommittedAfterTheRename) {
  g_atomic_file_ops.step = log_step;
  g_atomic_file_ops.dir_commit = log_dir_commit;
  const std::string file = path("save.srm");
  const std::string folder = fs::path(dir_).filename().string();
  struct {
    const char *name;
    bool old_file;
    unsigned options;
    std::vector<std::string> steps;
  } cases[] = {
      {"first write", false, 0, {"created", "written", "synced", "published", "commit " + folder, "dir synced"}},
      {"replace",
       true,
       0,
       {"created", "written", "synced", "bak linked", "bak kept", "published", "commit " + folder, "dir synced"}},
      {"no .bak", true, ATOMIC_NO_BAK, {"created", "written", "synced", "published", "commit " + folder, "dir synced"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::remove(file + ".bak");
    if (c.old_file) {
      ASSERT_TRUE(test_file_write(file, "old"));
    }
    s_log.clear();
    AtomicFile w;
    ASSERT_EQ(snes_file_replace(file.c_str(), "new", 3, c.options, &w), 1);
    EXPECT_EQ(s_log, c.steps);
    EXPECT_EQ(w.failed, ATOMIC_FAIL_NONE);
    EXPECT_EQ(test_file_read(file), "new");
    EXPECT_EQ(test_file_read(file + ".bak"), c.old_file && !c.options ? "old" : "<missing>");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"save.srm"})) << "no temporary or second name is left";
}

// A dead process with this id, killed right after linking the old file, left the second
// name this write wants: it goes, and the old file is still linked, never moved away.
TEST_F(AtomicFile_, AStaleSecondNameOfThisIdIsReplaced) {
  static std::string s_file;
  s_file = path("save0.sav");
  ASSERT_TRUE(test_file_write(s_file, "old"));
  g_atomic_file_ops.open = [](const char *p, const char *mode) -> FILE * {
    std::string stage = p;
    stage.replace(stage.find(".tmp."), 5, ".bak.tmp.");
    test_file_write(stage, "stale");
    return fopen(p, mode);
  };
  g_atomic_file_ops.rename = [](const char *from, const char *to) {
    EXPECT_NE(s_file, from) << "the old file is not moved away";
    return rename(from, to);
  };
  EXPECT_EQ(snes_file_write_atomic(s_file.c_str(), "new", 3), 1);
  EXPECT_EQ(test_file_read(s_file), "new");
  EXPECT_EQ(test_file_read(s_file + ".bak"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"save0.sav", "save0.sav.bak"}));
}

TEST_F(AtomicFile_, AFileInTheWorkingFolderCommitsThatFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  static std::string s_dir;
  s_dir.clear();
  g_atomic_file_ops.dir_commit = [](const char *dir) {
    s_dir = dir;
    return 1;
  };
  EXPECT_EQ(snes_file_write_atomic("config.ini", "x", 1), 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(s_dir, ".");
}

// A quiet caller (the mod state, the coverage manifest) prints nothing and reads where
// the replace failed and why; the old file stays and no temporary file is left.
TEST_F(AtomicFile_, AQuietReplaceReportsTheFailedStepAndItsError) {
  const std::string file = path("state.toml");
  struct {
    const char *name;
    void (*arrange)();
    int failed, error;
  } cases[] = {
      {"open",
       [] {
         g_atomic_file_ops.open = [](const char *, const char *) -> FILE * {
           errno = EROFS;
           return nullptr;
         };
       },
       ATOMIC_FAIL_OPEN, EROFS},
      {"commit",
       [] {
         g_atomic_file_ops.commit = [](FILE *) {
           errno = EIO;
           return 0;
         };
       },
       ATOMIC_FAIL_WRITE, EIO},
      {"publish",
       [] {
         g_atomic_file_ops.rename = [](const char *, const char *) {
           errno = EACCES;
           return -1;
         };
       },
       ATOMIC_FAIL_PUBLISH, EACCES},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test_file_write(file, "old"));
    g_atomic_file_ops = k_atomic_file_ops_real;
    c.arrange();
    AtomicFile w;
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_file_replace(file.c_str(), "new", 3, ATOMIC_NO_BAK | ATOMIC_QUIET, &w), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_atomic_file_ops = k_atomic_file_ops_real;
    EXPECT_EQ(w.failed, c.failed);
    EXPECT_EQ(w.error, c.error);
    EXPECT_EQ(w.path, nullptr) << "released";
    EXPECT_EQ(test_file_read(file), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"state.toml"}));
  }
  // A quiet open that fails keeps the temporary name for the caller's message.
  g_atomic_file_ops.open = [](const char *, const char *) -> FILE * {
    errno = EACCES;
    return nullptr;
  };
  AtomicFile w;
  EXPECT_EQ(snes_file_atomic_open(&w, file.c_str(), ATOMIC_QUIET), nullptr);
  ASSERT_NE(w.tmp, nullptr);
  EXPECT_EQ(std::string(w.tmp).rfind(file + ".tmp." + std::to_string((long)getpid()) + ".", 0), 0u) << w.tmp;
  EXPECT_EQ(snes_file_atomic_end(&w, 0), 0);
  EXPECT_EQ(w.tmp, nullptr);
}

// A FIFO, a device or a socket at the path, or where its links lead, is refused before
// anything is written: the node stays what it was, no ".bak" and no temporary file appear,
// and every form of the replace (bytes, stream, the crash handler's descriptor form) says
// why. The device is made here, with the numbers of the null device, and never opened.
TEST_F(AtomicFile_, ANodeThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  const bool root = geteuid() == 0;
  struct Case {
    const char *what;
    const char *name;    /* the name written */
    const char *node;    /* the node made (the name itself, or a link's target) */
    char kind;           /* 'p' FIFO, 'c' device, 's' socket */
    const char *reason;
  } cases[] = {
      {"a FIFO", "slot.sav", "slot.sav", 'p', "it is a FIFO, not a regular file"},
      {"a link to a FIFO", "link.sav", "fifo", 'p', "it leads to a FIFO, not a regular file"},
      {"a device", "dev.srm", "dev.srm", 'c', "it is a device, not a regular file"},
      {"a link to a device", "save.srm.id", "null", 'c', "it leads to a device, not a regular file"},
      {"a link to a link to a device", "report.json", "null2", 'c', "it leads to a device, not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == 'c' && !root) { /* making a device node needs root */
      fprintf(stderr, "[skip] %s: making a device node needs root\n", c.what);
      continue;
    }
    const std::string node = path(c.node), name = path(c.name);
    if (c.kind == 'p') ASSERT_EQ(mkfifo(node.c_str(), 0600), 0) << strerror(errno);
    else ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);
    if (node != name) {
      if (std::string(c.name) == "report.json") {
        ASSERT_EQ(symlink(c.node, path("hop").c_str()), 0);
        ASSERT_EQ(symlink("hop", name.c_str()), 0);
      } else {
        ASSERT_EQ(symlink(c.node, name.c_str()), 0);
      }
    }
    const std::vector<std::string> before = names();
    for (unsigned options : {0u, (unsigned)ATOMIC_NO_BAK | ATOMIC_QUIET}) {
      AtomicFile w;
      testing::internal::CaptureStderr();
      EXPECT_EQ(snes_file_replace(name.c_str(), "new", 3, options, &w), 0);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(w.failed, ATOMIC_FAIL_NOT_REGULAR);
      EXPECT_STREQ(snes_file_atomic_reason(&w), c.reason);
      if (options & ATOMIC_QUIET) {
        EXPECT_EQ(err, "");
      } else {
        std::string said = "Unable to write " + name + ": " + c.reason;
        if (node != name) said += " (" + node + ")";
        EXPECT_EQ(err, said + "; nothing written\n");
      }
    }
    // The stream form.
    AtomicFile w;
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_file_atomic_begin(&w, name.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.reason), std::string::npos);
    // The crash handler's form: the names in its storage, the target named in w.path.
    static char names_buf[ATOMIC_NAMES_SIZE];
    EXPECT_EQ(snes_file_atomic_open_fd(&w, name.c_str(), 0, names_buf, sizeof names_buf), -1);
    EXPECT_EQ(w.failed, ATOMIC_FAIL_NOT_REGULAR);
    EXPECT_STREQ(snes_file_atomic_reason(&w), c.reason);
    ASSERT_NE(w.path, nullptr);
    EXPECT_EQ(std::string(w.path), node);
    EXPECT_EQ(names(), before) << "no .bak, no temporary file";
    struct stat st;
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(c.kind == 'p' ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << "the node is still a node";
  }
  // A socket is refused too.
  const std::string sock = path("sock");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (sock.size() < sizeof addr.sun_path) {
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(fd, (const sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    AtomicFile w;
    EXPECT_EQ(snes_file_replace(sock.c_str(), "new", 3, ATOMIC_QUIET, &w), 0);
    EXPECT_EQ(w.failed, ATOMIC_FAIL_NOT_REGULAR);
    EXPECT_STREQ(snes_file_atomic_reason(&w), "it is not a regular file");
  }
  close(fd);
  // A regular file through the same kind of link is still replaced.
  ASSERT_TRUE(test_file_write(path("plain"), "old"));
  ASSERT_EQ(symlink("plain", path("to-plain").c_str()), 0);
  EXPECT_EQ(snes_file_write_atomic(path("to-plain").c_str(), "new", 3), 1);
  EXPECT_EQ(test_file_read(path("plain")), "new");
}

TEST_F(AtomicFile_, MoveRenamesAndCommitsBothFolders) {
  ASSERT_TRUE(fs::create_directory(path("sub")));
  ASSERT_TRUE(test_file_write(path("a.json"), "A"));
  ASSERT_TRUE(test_file_write(path("sub/b.json"), "B"));
  g_atomic_file_ops.dir_commit = log_dir_commit;
  EXPECT_EQ(snes_file_move_atomic(path("a.json").c_str(), path("sub/b.json").c_str()), 1);
  const std::string folder = fs::path(dir_).filename().string();
  EXPECT_EQ(s_log, (std::vector<std::string>{"commit sub", "commit " + folder}));
  EXPECT_EQ(test_file_read(path("sub/b.json")), "A");
  EXPECT_FALSE(fs::exists(path("a.json")));
  // A failed move leaves both names as they were.
  EXPECT_EQ(snes_file_move_atomic(path("missing").c_str(), path("sub/b.json").c_str()), 0);
  EXPECT_EQ(test_file_read(path("sub/b.json")), "A");
}

TEST(AtomicTempNames, OnlyTheExactNamingGivesAProcessId) {
  const struct {
    const char *name;
    const char *only;
    long pid;
  } cases[] = {
      {"save0.sav.tmp.4242.1", nullptr, 4242},
      {"save.srm.bak.tmp.17.30", nullptr, 17}, /* the old file's second name on its way to .bak */
      {"config.ini.tmp.99.7", "config.ini", 99},
      {"config.ini.bak.tmp.99.7", "config.ini", 99},
      {"other.ini.tmp.99.7", "config.ini", 0},  /* another file's, beside the settings */
      {"xconfig.ini.tmp.99.7", "config.ini", 0},
      {"config.ini.bak2.tmp.99.7", "config.ini", 0},
      {"a.tmp.5.tmp.6.7", nullptr, 6},
      {".tmp.12.1", nullptr, 0},                /* no name before it */
      {"save.srm.tmp", nullptr, 0},             /* the older single name */
      {"save.srm.tmp.12", nullptr, 0},
      {"save.srm.tmp.12.", nullptr, 0},
      {"save.srm.tmp..1", nullptr, 0},
      {"save.srm.tmp.12a.1", nullptr, 0},
      {"save.srm.tmp.12.1b", nullptr, 0},
      {"save.srm.tmp.-12.1", nullptr, 0},
      {"save.srm.tmp.0.1", nullptr, 0},         /* 0 is no process */
      {"save.srm.tmp.2147483647.1", nullptr, 2147483647},
      {"save.srm.tmp.2147483648.1", nullptr, 0}, /* larger than any process id */
      {"save.srm.tmp.99999999999999999999.1", nullptr, 0},
      {"save.srm.TMP.12.1", nullptr, 0},
      {"save.srm.tmp.12.1.bak", nullptr, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(snes_file_atomic_temp_pid(c.name, c.only), c.pid) << c.name;
}

enum Kind { KIND_FILE, KIND_LINK, KIND_FOLDER };

TEST_F(AtomicFile_, CleanUpRemovesOnlyTheRegularTemporaryFilesOfEndedProcesses) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  TestLiveChild live;
  ASSERT_GT(live.pid(), 0);
  const std::string d = std::to_string(dead), l = std::to_string(live.pid());
  const std::string data(317555, 'S');
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } entries[] = {
      {"save0.sav.tmp." + d + ".1", KIND_FILE, true},
      {"save.srm.bak.tmp." + d + ".2", KIND_FILE, true},
      {"save0.sav.tmp." + l + ".1", KIND_FILE, false},       /* a running copy's */
      {"save0.sav.tmp." + std::to_string(getpid()) + ".9", KIND_FILE, false}, /* this process's */
      {"link.tmp." + d + ".3", KIND_LINK, false},
      {"folder.tmp." + d + ".4", KIND_FOLDER, false},
      {"save0.sav.tmp." + d, KIND_FILE, false},
      {"save0.sav.tmp." + d + ".1.old", KIND_FILE, false},
      {"save0.sav", KIND_FILE, false},
      {"save0.sav.bak", KIND_FILE, false},
  };
  for (const auto &e : entries) {
    const std::string p = path(e.name);
    if (e.kind == KIND_FILE) {
      ASSERT_TRUE(test_file_write(p, data));
    } else if (e.kind == KIND_LINK) {
      ASSERT_EQ(symlink("save0.sav", p.c_str()), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(p));
    }
  }
  EXPECT_EQ(snes_file_atomic_clean_dir(dir_.c_str(), nullptr), 2);
  for (const auto &e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(path(e.name))), !e.removed) << e.name;
  EXPECT_EQ(test_file_read(path("save0.sav")).size(), data.size()) << "the link's target stays";
  EXPECT_EQ(snes_file_atomic_clean_dir(dir_.c_str(), nullptr), 0) << "nothing more to do";
  EXPECT_EQ(snes_file_atomic_clean_dir(path("missing").c_str(), nullptr), 0);
}

TEST_F(AtomicFile_, CleanUpBesideOneFileTouchesOnlyThatFilesNames) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  for (const char *name : {"config.ini", "config.ini.bak", "notes.txt"})
    ASSERT_TRUE(test_file_write(path(std::string(name) + ".tmp." + d + ".1"), "x"));
  EXPECT_EQ(snes_file_atomic_clean_dir(dir_.c_str(), "config.ini"), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt.tmp." + d + ".1"}));
}

// [SECTION] links

// The names holding ".tmp." under root, at any depth.
std::string temp_names_under(const std::string &root) {
  std::string found;
  for (const auto &e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().find(".tmp.") != std::string::npos) found += e.path().string() + " ";
  return found;
}

// A replace through a link writes the file the link leads to, with its temporary file and
// .bak beside that file, and leaves the link a link; a link that leads nowhere a file can
// be written is refused with a message, and everything stays as it was.
TEST_F(AtomicFile_, AReplaceWritesThroughALinkToItsTargetInTheTargetsFolder) {
  const bool root = geteuid() == 0; /* permissions do not stop root */
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links; /* link name, what it reads */
    const char *target;   /* the file written (null: none) */
    const char *old_text; /* the target's content before (null: none) */
    const char *message;  /* printed on a refusal (null: the replace succeeds) */
    bool read_only = false;
  };
  const std::string abs_target = path("elsewhere/real.srm");
  const Case cases[] = {
      {"relative link to a file in another folder", {{"saves/save.srm", "../elsewhere/real.srm"}}, "elsewhere/real.srm", "old", nullptr},
      {"absolute link", {{"saves/save.srm", abs_target}}, "elsewhere/real.srm", "old", nullptr},
      {"a link to a link", {{"saves/save.srm", "../mid/hop"}, {"mid/hop", "../elsewhere/real.srm"}}, "elsewhere/real.srm", "old", nullptr},
      {"a link to a file not made yet", {{"saves/save.srm", "../elsewhere/first.srm"}}, "elsewhere/first.srm", nullptr, nullptr},
      {"a link into a missing folder", {{"saves/save.srm", "../gone/x.srm"}}, nullptr, nullptr, "Unable to write "},
      {"a loop", {{"saves/save.srm", "../mid/hop"}, {"mid/hop", "../saves/save.srm"}}, nullptr, nullptr,
       "Unable to write %s: Too many levels of symbolic links"},
      {"a link to a folder", {{"saves/save.srm", "../elsewhere"}}, nullptr, nullptr, "Unable to write %s: Is a directory"},
      {"a link into a read-only folder", {{"saves/save.srm", "../ro/real.srm"}}, "ro/real.srm", "old", "Unable to write ", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only && root) {
      fprintf(stderr, "[skip] %s: a read-only folder does not stop root\n", c.name);
      continue;
    }
    std::error_code ec;
    fs::permissions(path("ro"), fs::perms::owner_all, ec);
    for (const char *d : {"saves", "elsewhere", "mid", "ro"}) {
      fs::remove_all(path(d), ec);
      ASSERT_TRUE(fs::create_directory(path(d)));
    }
    ASSERT_TRUE(test_file_write(path("elsewhere/keep.txt"), "keep"));
    if (c.old_text) {
      ASSERT_TRUE(test_file_write(path(c.target), c.old_text));
    }
    for (const auto &l : c.links) ASSERT_EQ(symlink(l.second.c_str(), path(l.first).c_str()), 0);
    if (c.read_only) fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string file = path("saves/save.srm");
    testing::internal::CaptureStderr();
    AtomicFile w;
    const int placed = snes_file_replace(file.c_str(), "new", 3, 0, &w);
    const std::string err = testing::internal::GetCapturedStderr();
    fs::permissions(path("ro"), fs::perms::owner_all, ec);
    for (const auto &l : c.links) EXPECT_TRUE(test_link_reads(path(l.first), l.second)) << l.first << " is still the link";
    EXPECT_EQ(temp_names_under(dir_), "");
    EXPECT_EQ(test_file_read(path("elsewhere/keep.txt")), "keep");
    if (!c.message) {
      EXPECT_EQ(placed, 1) << err;
      EXPECT_EQ(err, "");
      EXPECT_EQ(test_file_read(path(c.target)), "new");
      EXPECT_EQ(test_file_read(path(c.target) + ".bak"), c.old_text ? c.old_text : "<missing>") << ".bak beside the target";
      EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".bak"))) << "no .bak beside the link";
      continue;
    }
    EXPECT_EQ(placed, 0);
    char want[PATH_MAX + 128];
    snprintf(want, sizeof want, c.message, file.c_str());
    EXPECT_NE(err.find(want), std::string::npos) << err;
    if (c.target) {
      EXPECT_EQ(test_file_read(path(c.target)), c.old_text ? c.old_text : "<missing>");
    }
    EXPECT_EQ(test_file_read(file + ".bak"), "<missing>");
  }
}

// A ".bak" name that holds no regular file (a folder, a FIFO, a device, a socket, or a
// link to one) does not stop the replace: the file is written whole without a backup,
// the thing at ".bak" stays what it was (a link stays a link, a folder keeps its files,
// an empty folder is not removed where there are no hard links), and one line names it
// and why; a quiet caller and the descriptor form read it from bak_refused. A link at
// ".bak" that leads to a regular file, or nowhere, is rotated over as before.
TEST_F(AtomicFile_, ABakNameThatHoldsNoRegularFileStaysAndTheFileIsWrittenWithoutABackup) {
  const bool root = geteuid() == 0;
  struct Case {
    const char *what;
    char node;          /* at the node's name: 'd' folder, 'e' empty folder, 'p' FIFO, 'c' device, 'f' file */
    bool linked;        /* ".bak" is a link to the node, else the node itself */
    bool no_links;      /* the file system has no hard links */
    int bak_refused;    /* 0: rotated */
    const char *reason; /* the line's reason */
  } cases[] = {
      {"a folder", 'd', false, false, ATOMIC_NODE_FOLDER, "it is a folder, not a regular file"},
      {"an empty folder, no hard links", 'e', false, true, ATOMIC_NODE_FOLDER, "it is a folder, not a regular file"},
      {"a FIFO", 'p', false, false, ATOMIC_NODE_FIFO, "it is a FIFO, not a regular file"},
      {"a FIFO, no hard links", 'p', false, true, ATOMIC_NODE_FIFO, "it is a FIFO, not a regular file"},
      {"a link to a FIFO", 'p', true, false, ATOMIC_NODE_FIFO | ATOMIC_NODE_LINKED,
       "it leads to a FIFO, not a regular file"},
      {"a link to a folder", 'd', true, false, ATOMIC_NODE_FOLDER | ATOMIC_NODE_LINKED,
       "it leads to a folder, not a regular file"},
      {"a device", 'c', false, false, ATOMIC_NODE_DEVICE, "it is a device, not a regular file"},
      {"a link to a device", 'c', true, false, ATOMIC_NODE_DEVICE | ATOMIC_NODE_LINKED,
       "it leads to a device, not a regular file"},
      {"a link to a file", 'f', true, false, 0, nullptr},
      {"a link that leads nowhere", '-', true, false, 0, nullptr},
  };
  const std::string file = path("save.srm"), bak = file + ".bak";
  for (const Case &c : cases) {
    if (c.node == 'c' && !root) continue; /* making a device node needs root */
    enum Form { BYTES, QUIET, DESCRIPTOR };
    for (Form form : {BYTES, QUIET, DESCRIPTOR}) {
      SCOPED_TRACE(std::string(c.what) + (form == DESCRIPTOR ? ", descriptor form" : form == QUIET ? ", quiet" : ""));
      std::error_code ec;
      fs::remove_all(path("node"), ec);
      fs::remove_all(bak, ec); /* a link: only the link */
      g_atomic_file_ops = k_atomic_file_ops_real;
      ASSERT_TRUE(test_file_write(file, "old"));
      const std::string node = c.linked ? path("node") : bak;
      if (c.node == 'd' || c.node == 'e') {
        ASSERT_TRUE(fs::create_directory(node));
        if (c.node == 'd') {
          ASSERT_TRUE(test_file_write(node + "/inside", "kept"));
        }
      } else if (c.node == 'p') {
        ASSERT_EQ(mkfifo(node.c_str(), 0600), 0) << strerror(errno);
      } else if (c.node == 'c') {
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);
      } else if (c.node == 'f') {
        ASSERT_TRUE(test_file_write(node, "elsewhere"));
      }
      if (c.linked) {
        ASSERT_EQ(symlink("node", bak.c_str()), 0);
      }
      if (c.no_links)
        g_atomic_file_ops.link = [](const char *, const char *) {
          errno = EPERM;
          return -1;
        };
      AtomicFile w;
      testing::internal::CaptureStderr();
      int placed;
      if (form == DESCRIPTOR) {
        static char names_buf[ATOMIC_NAMES_SIZE];
        const int fd = snes_file_atomic_open_fd(&w, file.c_str(), 0, names_buf, sizeof names_buf);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new", 3), 3);
        placed = snes_file_atomic_end_fd(&w, 1);
      } else {
        placed = snes_file_replace(file.c_str(), "new", 3, form == QUIET ? ATOMIC_QUIET : 0, &w);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(placed, 1) << err;
      EXPECT_EQ(test_file_read(file), "new") << "written whole";
      EXPECT_EQ(w.bak_refused, c.bak_refused);
      EXPECT_EQ(temp_names_under(dir_), "");
      if (!c.bak_refused) {
        EXPECT_EQ(snes_file_atomic_bak_reason(&w), nullptr);
        EXPECT_EQ(err, "");
        EXPECT_EQ(test_file_read(bak), "old") << "rotated over the link";
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(bak)));
        if (c.node == 'f') {
          EXPECT_EQ(test_file_read(path("node")), "elsewhere") << "nothing written through the link";
        }
        continue;
      }
      ASSERT_NE(snes_file_atomic_bak_reason(&w), nullptr);
      EXPECT_STREQ(snes_file_atomic_bak_reason(&w), c.reason);
      if (form == BYTES) {
        EXPECT_EQ(err, file + " is written without a backup: " + bak + ": " + c.reason + ", and stays as it is\n");
      } else {
        EXPECT_EQ(err, "");
      }
      struct stat st;
      ASSERT_EQ(lstat(node.c_str(), &st), 0);
      EXPECT_TRUE(c.node == 'p'   ? S_ISFIFO(st.st_mode)
                  : c.node == 'c' ? S_ISCHR(st.st_mode)
                                  : S_ISDIR(st.st_mode))
          << "the node is what it was";
      if (c.node == 'd') {
        EXPECT_EQ(test_file_read(node + "/inside"), "kept");
      }
      if (c.linked) {
        EXPECT_TRUE(test_link_reads(bak, "node")) << "the link stays a link";
      }
    }
  }
}

// A folder made at ".bak" after the replace looked there (the rename of the old file's
// second name over it fails with EISDIR): the folder stays, the file is written.
TEST_F(AtomicFile_, AFolderThatAppearsAtBakDuringTheReplaceStays) {
  static std::string s_bak;
  const std::string file = path("config.ini");
  s_bak = file + ".bak";
  ASSERT_TRUE(test_file_write(file, "old"));
  g_atomic_file_ops.link = [](const char *from, const char *to) {
    mkdir(s_bak.c_str(), 0700);
    return link(from, to);
  };
  AtomicFile w;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_file_replace(file.c_str(), "new", 3, 0, &w), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.bak_refused, ATOMIC_NODE_FOLDER);
  EXPECT_NE(err.find(s_bak + ": it is a folder, not a regular file"), std::string::npos) << err;
  EXPECT_EQ(test_file_read(file), "new");
  EXPECT_TRUE(fs::is_directory(s_bak));
  EXPECT_EQ(temp_names_under(dir_), "");
}

TEST(AtomicReplaceTarget, FollowsLinksWithinItsBounds) {
  char out[64];
  // Not a link (or nothing there): the name itself.
  ASSERT_EQ(snes_file_replace_target("no/such/file", out, sizeof out), 1);
  EXPECT_STREQ(out, "no/such/file");
  errno = 0;
  EXPECT_EQ(snes_file_replace_target(std::string(80, 'a').c_str(), out, sizeof out), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(snes_file_replace_target("", out, sizeof out), 0);
  EXPECT_EQ(snes_file_replace_target(nullptr, out, sizeof out), 0);
}

TEST_F(AtomicFile_, ALongChainOfLinksIsRefusedAndANameTooLongForTheTarget) {
  // ATOMIC_LINK_HOPS links are followed; one more is refused as a loop would be.
  for (int i = 0; i <= ATOMIC_LINK_HOPS; i++) {
    const std::string next = i == ATOMIC_LINK_HOPS ? "end" : "l" + std::to_string(i + 1);
    ASSERT_EQ(symlink(next.c_str(), path("l" + std::to_string(i)).c_str()), 0);
  }
  char out[4096];
  ASSERT_EQ(snes_file_replace_target(path("l1").c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), path("end"));
  errno = 0;
  EXPECT_EQ(snes_file_replace_target(path("l0").c_str(), out, sizeof out), 0);
  EXPECT_EQ(errno, ELOOP);
  // A target that does not fit the caller's room.
  ASSERT_EQ(symlink(std::string(200, 'x').c_str(), path("long").c_str()), 0);
  errno = 0;
  EXPECT_EQ(snes_file_replace_target(path("long").c_str(), out, dir_.size() + 100), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// [SECTION] the signal-safe form

// The descriptor form used by the crash handlers: the same steps and the same link rule,
// in the caller's storage, printing nothing; a write that does not fit leaves the old
// file and says why in the record.
TEST_F(AtomicFile_, TheDescriptorFormReplacesThroughALinkAndKeepsTheOldFileOnAFullDisk) {
  ASSERT_TRUE(fs::create_directory(path("elsewhere")));
  ASSERT_TRUE(test_file_write(path("elsewhere/report.json"), "old"));
  ASSERT_EQ(symlink("elsewhere/report.json", path("report.json").c_str()), 0);
  g_atomic_file_ops.step = log_step;
  static char names[ATOMIC_NAMES_SIZE];
  const std::string file = path("report.json");
  AtomicFile w;
  testing::internal::CaptureStderr();
  int fd = snes_file_atomic_open_fd(&w, file.c_str(), ATOMIC_NO_BAK, names, sizeof names);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::string(w.path), path("elsewhere/report.json"));
  ASSERT_EQ(write(fd, "new", 3), 3);
  EXPECT_EQ(snes_file_atomic_end_fd(&w, 1), 1);
  EXPECT_EQ(s_log, (std::vector<std::string>{"created", "written", "synced", "published", "dir synced"}));
  EXPECT_EQ(test_file_read(file), "new");
  EXPECT_TRUE(test_link_reads(file, "elsewhere/report.json"));

  // Full: the write fails part-way, the old file stays, the temporary file goes.
  const std::string big(8192, 'B');
  fd = snes_file_atomic_open_fd(&w, file.c_str(), ATOMIC_NO_BAK, names, sizeof names);
  ASSERT_GE(fd, 0);
  bool wrote;
  {
    TestFileSizeLimit full(1024);
    wrote = write(fd, big.data(), big.size()) == (ssize_t)big.size() &&
            write(fd, big.data(), big.size()) == (ssize_t)big.size();
  }
  EXPECT_FALSE(wrote);
  EXPECT_EQ(snes_file_atomic_end_fd(&w, wrote ? 1 : 0), 0);
  EXPECT_EQ(w.failed, ATOMIC_FAIL_WRITE);
  EXPECT_EQ(test_file_read(file), "new");
  EXPECT_EQ(temp_names_under(dir_), "");
  // No room for the names, and a folder in the file's place: refused before anything.
  fd = snes_file_atomic_open_fd(&w, file.c_str(), 0, names, 16);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(w.error, ENAMETOOLONG);
  fd = snes_file_atomic_open_fd(&w, path("elsewhere").c_str(), 0, names, sizeof names);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(w.error, EISDIR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the descriptor form prints nothing";
}

// The clean-up of a folder stays in it: a link there, to a file or to a folder elsewhere,
// does not take it to the target's folder, whose temporary-looking files are not its own
// (a regression: the links of saves/ were followed, and a file beside a linked notes.txt
// was removed).
TEST_F(AtomicFile_, CleanUpLeavesTheFoldersOfLinkTargetsAlone) {
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  ASSERT_TRUE(fs::create_directory(path("saves")));
  ASSERT_TRUE(fs::create_directory(path("cloud")));
  ASSERT_TRUE(test_file_write(path("cloud/battery.srm"), "sram"));
  ASSERT_EQ(symlink("../cloud/battery.srm", path("saves/save.srm").c_str()), 0);
  ASSERT_EQ(symlink("../cloud", path("saves/folder").c_str()), 0);
  ASSERT_EQ(symlink("../cloud/battery.srm", path("saves/save0.sav.tmp." + d + ".9").c_str()), 0);
  const std::string there[] = {"battery.srm.tmp." + d + ".1", "battery.srm.bak.tmp." + d + ".2",
                               "other.txt.tmp." + d + ".3"};
  for (const std::string &name : there) ASSERT_TRUE(test_file_write(path("cloud/" + name), "x"));
  ASSERT_TRUE(test_file_write(path("saves/save1.sav.tmp." + d + ".4"), "x"));
  EXPECT_EQ(snes_file_atomic_clean_dir(path("saves").c_str(), nullptr), 1) << "only the folder's own file";
  for (const std::string &name : there) EXPECT_TRUE(fs::exists(path("cloud/" + name))) << name;
  EXPECT_FALSE(fs::exists(path("saves/save1.sav.tmp." + d + ".4")));
  EXPECT_TRUE(test_link_reads(path("saves/save0.sav.tmp." + d + ".9"), "../cloud/battery.srm")) << "a link stays";
  EXPECT_EQ(test_file_read(path("cloud/battery.srm")), "sram");
  EXPECT_TRUE(test_link_reads(path("saves/save.srm"), "../cloud/battery.srm"));
}

TEST(PlatformProcess, RunningTellsLiveFromEnded) {
  EXPECT_EQ(platform_process_running(platform_process_id()), 1);
  TestLiveChild live;
  ASSERT_GT(live.pid(), 0);
  EXPECT_EQ(platform_process_running(live.pid()), 1);
  EXPECT_EQ(platform_process_running(1), 1) << "init runs (EPERM for another user's process counts as running)";
  const long dead = test_dead_pid();
  ASSERT_GT(dead, 0);
  EXPECT_EQ(platform_process_running(dead), 0);
  EXPECT_EQ(platform_process_running(0), 1) << "not one process: kept";
  EXPECT_EQ(platform_process_running(-5), 1);
}

} // namespace
