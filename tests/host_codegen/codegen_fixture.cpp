#include "codegen_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_tree.h"
#include "platform/process.h"
#include "support/test_files.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif
#ifndef MORVEK_PYTHON3
#define MORVEK_PYTHON3 "python3"
#endif

// Everything the driver reads or sets in the environment.
static const char *const k_env[] = {"PATH",           "FENWRIT_TOOLCHAIN_DIR", "FENWRIT_TOOLCHAIN_CACHE",
                                    "FENWRIT_DATA_HOME", "LOCALAPPDATA",       "XDG_DATA_HOME",
                                    "HOME",           "CMAKE",                 "PYTHON",
                                    "CC",             "CXX",                   "SDL3_DIR",
                                    "ZLIB_ROOT",      "PYTHONNOUSERSITE",      "FAKEGEN_RECORD",
                                    "FAKEGEN_LINES",  "FAKEGEN_STATUS",        "FAKEGEN_SIGNAL",
                                    "MORVEK_PROJECT_ROOT", "MORVEK_BUILD_DIR",  "MORVEK_FORCE_SETUP"};

// An ASSERT here only returns from this helper: the calling test is marked failed but runs on.
void CodegenTest::write(const std::string &path, const std::string &text) {
  make_dirs_for(path);
  ASSERT_TRUE(test_file_write(path, text)) << path;
}

std::string CodegenTest::read(const std::string &path) { return test_file_read(path); }

// lstat does not follow links, so a symbolic link whose target is missing still counts as
// existing.
bool CodegenTest::exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Unlike exists, this follows links: a link to a folder is a folder here.
bool CodegenTest::is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For "/a/b/c" this makes "/a/b". A bare name, or a file directly below "/", has no folder to
// make.
void CodegenTest::make_dirs_for(const std::string &path) {
  const size_t cut = path.rfind('/');
  if (cut != std::string::npos && cut > 0) make_dirs(path.substr(0, cut).c_str());
}

// The interpreter itself: MORVEK_PYTHON3 may be a launcher script (a pyenv shim) that
// needs the PATH the tests take away, so it is asked once for its real executable.
static std::string real_python() {
  // Kept for the whole process, so the interpreter is started for this question once, not for
  // every test.
  static std::string found;
  if (!found.empty()) return found;
  const char *argv[] = {MORVEK_PYTHON3, "-c", "import sys; sys.stdout.write(sys.executable)", nullptr};
  PlatformSpawn spawn = {argv, nullptr, 1, 1, 0, 0, nullptr};
  PlatformProcess proc;
  // A failed start is not remembered: the next test asks again.
  if (!platform_process_start(&spawn, &proc)) return MORVEK_PYTHON3;
  char buf[512];
  long n;
  std::string out;
  while ((n = platform_process_read(&proc, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  // Starts as a failure, so only a wait that reports 0 lets the output count. The loop above has
  // read the output to its end first, so the child cannot block on a full pipe.
  int code = 1;
  platform_process_wait(&proc, &code);
  found = code == 0 && !out.empty() ? out : MORVEK_PYTHON3;
  return found;
}

void CodegenTest::SetUp() {
  // Must come before PATH is replaced below: the configured name may need the original PATH to be
  // found.
  python_ = real_python();
  ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
  std::string base = MORVEK_TEST_OUT_DIR;
  // dir_ has to be absolute, since a relative one would point elsewhere once the working folder
  // changes.
  if (base[0] != '/') {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    base = std::string(cwd) + "/" + base;
  }
  // The process number keeps test processes running at the same time apart. A folder left by an
  // earlier failed run under the same number is removed first.
  dir_ = base + "/codegen_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(getpid());
  platform_remove_tree(dir_.c_str());
  bin_ = dir_ + "/bin";
  serve_ = dir_ + "/serve";
  home_ = dir_ + "/home";
  make_dirs(bin_.c_str());
  make_dirs(serve_.c_str());
  make_dirs(home_.c_str());
  saved_.clear();
  // The flag records whether the variable was set at all, so TearDown can tell an empty value from
  // an unset one.
  for (const char *name : k_env) {
    const char *v = getenv(name);
    saved_.push_back({name, {v != nullptr, v ? v : ""}});
  }
  // Taken before the variables are cleared; real_program searches this copy later.
  old_path_ = getenv("PATH") ? getenv("PATH") : "";
  for (const char *name : k_env) unsetenv(name);
  setenv("PATH", bin_.c_str(), 1);
  setenv("HOME", home_.c_str(), 1);
  codegen_state_reset();
  // curl stand-in: logs its arguments, fails with the status in curl_status when there
  // is one, else copies serve/<last part of the URL> to the -o file (22, curl's status
  // for an HTTP error, when there is no such file).
  program("curl", "PATH=/usr/bin:/bin\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir_ + "/curl_log'\n"
                  "echo -- >> '" + dir_ + "/curl_log'\n"
                  "if [ -f '" + dir_ + "/curl_status' ]; then exit \"$(cat '" + dir_ + "/curl_status')\"; fi\n"
                  "out=; url=\n"
                  "while [ $# -gt 0 ]; do\n"
                  "  case \"$1\" in\n"
                  "    -o) out=\"$2\"; shift 2 ;;\n"
                  "    --retry|--retry-delay|--connect-timeout|--max-time) shift 2 ;;\n"
                  "    -*) shift ;;\n"
                  "    *) url=\"$1\"; shift ;;\n"
                  "  esac\n"
                  "done\n"
                  "f='" + serve_ + "'/\"${url##*/}\"\n"
                  "[ -f \"$f\" ] || exit 22\n"
                  "cp \"$f\" \"$out\"\n");
  // Linked from the original PATH, since bin/ is all that programs started from here on can
  // search.
  real_program("tar");
  real_program("unzip");
}

void CodegenTest::TearDown() {
  codegen_state_reset();
  // Leaves the test's folder before it is removed below.
  EXPECT_EQ(chdir(old_cwd_), 0);
  for (auto &kv : saved_) {
    if (kv.second.first)
      setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
    else
      unsetenv(kv.first.c_str());
  }
  saved_.clear();
  // A failed test keeps its folder, so its files can be looked at.
  if (!HasFailure()) platform_remove_tree(dir_.c_str());
}

// The script inherits a PATH of bin/ alone. A body that calls programs such as cat or cp must set
// its own PATH first, as the curl script does.
void CodegenTest::program(const std::string &name, const std::string &body) {
  const std::string path = bin_ + "/" + name;
  write(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

void CodegenTest::real_program(const char *name) {
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", old_path_.c_str(), 1);
  char found[1024];
  const int ok = platform_find_program(name, found, sizeof found);
  // Put back before the assertions, so that a missing program does not leave the original PATH in
  // force.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(ok) << name << " is not installed";
  ASSERT_EQ(symlink(found, (bin_ + "/" + name).c_str()), 0) << name;
}

static std::string json_text(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

void CodegenTest::build_zip(const std::string &path, const std::vector<ZipMember> &members, bool zip64,
                            const std::string &digest_path) {
  std::string request = "{\"out\": " + json_text(path) + ", \"members\": [";
  for (size_t i = 0; i < members.size(); i++) {
    const ZipMember &m = members[i];
    // The mode is written in decimal, as JSON has no octal numbers: 0755 goes out as 493.
    request += (i ? ", " : "") + std::string("{\"name\": ") + json_text(m.name) + ", \"data\": " + json_text(m.data) +
               ", \"mode\": " + std::to_string(m.mode) + ", \"link\": " + (m.link ? "true" : "false") + "}";
  }
  request += std::string("], \"zip64\": ") + (zip64 ? "true" : "false");
  // Without a digest path the key is left out of the request altogether.
  if (!digest_path.empty()) request += ", \"digest\": " + json_text(digest_path);
  request += "}";
  const std::string request_path = dir_ + "/zip_request.json";
  write(request_path, request);
  make_dirs_for(path);
  const char *argv[] = {python_.c_str(), MORVEK_TEST_SOURCE_DIR "/host_codegen/make_zip.py", request_path.c_str(),
                        nullptr};
  int status = -1;
  ASSERT_TRUE(run_command_wait(argv, &status));
  ASSERT_EQ(status, 0) << "make_zip.py failed for " << path;
}

void CodegenTest::serve_pack(const std::string &version) {
  build_zip(served_zip(), pack_members(version), false, served_digest());
}

std::vector<ZipMember> CodegenTest::pack_members(const std::string &version, const std::string &prefix) {
  const std::string tool = "#!/bin/sh\nexit 0\n";
  return {
      {prefix + "bin/cmake", tool, 0755, false},
      {prefix + "bin/clang", tool, 0755, false},
      {prefix + "bin/clang++", tool, 0755, false},
      {prefix + "python/bin/python3", tool, 0755, false},
      {prefix + "fenwrit-toolchain.json", "{\"name\":\"cmake-clang-v1\",\"version\":\"" + version + "\"}", 0644, false},
  };
}

void CodegenTest::lay_pack(const std::string &folder, const std::string &version) {
  for (const ZipMember &m : pack_members(version)) {
    write(folder + "/" + m.name, m.data);
    chmod((folder + "/" + m.name).c_str(), (mode_t)m.mode);
  }
}
