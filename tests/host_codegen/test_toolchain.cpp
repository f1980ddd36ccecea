// The toolchain pack: where it is found, what activation exports to children, the tool
// probe, the three install modes with a stand-in curl, the zip checks and the staged
// swap that keeps the installed pack when a new one is refused, and the update check.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codegen_fixture.h"

namespace {

// Begins with a slash because it is appended straight to home_, which has no trailing one; the
// result is the cache used when HOME is the sole setting that names a place.
const char *const k_cache_rel = "/.local/share/fenwrit/toolchains/cmake-clang-v1";
// Compared in full with the URL in curl's log, and again with ".sha256" appended for the digest,
// so a change of host path or asset name in the code under test shows up here.
const char *const k_download_url =
    "https://github.com/Ostrel/fenwrit-toolchains/releases/latest/download/cmake-clang-v1-linux-x64.zip";
const char *const k_release_url = "https://api.github.com/repos/Ostrel/fenwrit-toolchains/releases/latest";

// Records progress calls in order. The callback is a plain function pointer, so fn is static and
// gets its Progress back through the user pointer; the caller must pass the object's address
// beside Progress::fn.
struct Progress {
  std::vector<std::pair<float, std::string>> calls;
  // A null text is stored as "(null)", since building a std::string from a null pointer is
  // undefined.
  static void fn(void *user, float f, const char *text) {
    static_cast<Progress *>(user)->calls.push_back({f, text ? text : "(null)"});
  }
  // Joins the texts one per line, so a single comparison checks wording, order and the absence of
  // extra calls.
  std::string texts() const {
    std::string s;
    for (const auto &c : calls) s += c.second + "\n";
    return s;
  }
};

// Adds the default cache path and a look at a child's environment to the shared fixture. Tests
// place packs under cache() or dir_ and then call the toolchain functions, whose results land in
// g_codegen and in the process environment.
class ToolchainTest : public CodegenTest {
protected:
  std::string cache() const { return home_ + k_cache_rel; }
  // The env of a child, as the child sees it.
  std::string child_env() {
    // After -c and the script, sh takes the next argument as $0. The output path travels that way
    // instead of being pasted into the script, so spaces or quotes in it need no escaping. env is
    // named by its full path because PATH holds only bin_ and the pack folders here.
    const std::string out = dir_ + "/env.txt";
    const char *argv[] = {"/bin/sh", "-c", "/usr/bin/env > \"$0\"", out.c_str(), nullptr};
    // Starts at -1 so that a status left unset fails the check for 0.
    int status = -1;
    EXPECT_TRUE(run_command_wait(argv, &status));
    EXPECT_EQ(status, 0);
    return read(out);
  }
};

TEST_F(ToolchainTest, ToolchainDirWithLatestActivatesThatFolderForChildren) {
  const std::string tc = dir_ + "/tc";
  lay_pack(tc + "/latest");
  // An empty header and an empty folder are enough: ZLIB_ROOT and SDL3_DIR are expected below on
  // the strength of these paths existing, not of their content.
  write(tc + "/latest/deps/include/zlib.h", "");
  make_dirs((tc + "/latest/deps/lib/cmake/SDL3").c_str());
  // The variable names the parent folder, while the pack sits in its latest subfolder. Activation
  // must find it there and then export the pack's own folder under the same variable, so later
  // activations start from the pack itself.
  setenv("FENWRIT_TOOLCHAIN_DIR", tc.c_str(), 1);
  const std::string pack = tc + "/latest";
  EXPECT_EQ(std::string(toolchain_activate()), pack);
  EXPECT_EQ(std::string(g_codegen.pack_dir), pack);
  // The last folder put in front comes first: python, then python/bin, then bin.
  const std::string path = pack + "/python:" + pack + "/python/bin:" + pack + "/bin:" + bin_;
  const std::string env = child_env();
  // The newlines on both sides make this a whole-line match: CC=…/bin/clang cannot be satisfied by
  // a longer value, nor by the tail of another variable's line.
  for (const std::string &line : {"PATH=" + path, "CC=" + pack + "/bin/clang", "CXX=" + pack + "/bin/clang++",
                                  std::string("PYTHONNOUSERSITE=1"), "FENWRIT_TOOLCHAIN_DIR=" + pack,
                                  "SDL3_DIR=" + pack + "/deps/lib/cmake/SDL3", "ZLIB_ROOT=" + pack + "/deps"})
    EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << line << "\n" << env;
  // Every probe activates again: PATH does not grow.
  char msg[256];
  // By now FENWRIT_TOOLCHAIN_DIR holds the pack and PATH already starts with its folders, so both
  // probes run on the result of an earlier activation.
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 1) << msg;
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 1) << msg;
  EXPECT_EQ(std::string(getenv("PATH")), path);
  EXPECT_EQ(std::string(g_codegen.cmake), pack + "/bin/cmake");
  EXPECT_EQ(std::string(g_codegen.interpreter), pack + "/python/bin/python3");
}

// All three packs are on disk from the start. Setting project_root and then exe_dir brings in
// places of higher rank one at a time, so each step shows the new place winning over those already
// found. The packs also lie at different depths: directly in toolchain, in a subfolder such as
// offline, and in a zip's top folder under latest.
TEST_F(ToolchainTest, PackSearchOrder) {
  // The executable's folder, then the project's, then the caches.
  lay_pack(dir_ + "/exe/toolchain/offline");
  lay_pack(dir_ + "/root/toolchain");
  lay_pack(cache() + "/latest/cmake-clang-v1"); /* a zip's top folder */
  char out[CODEGEN_PATH_SIZE];
  ASSERT_EQ(toolchain_find(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), cache() + "/latest/cmake-clang-v1");
  snprintf(g_codegen.project_root, sizeof g_codegen.project_root, "%s/root", dir_.c_str());
  ASSERT_EQ(toolchain_find(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/root/toolchain");
  // The trailing slash is deliberate: the expected path below has a single slash before toolchain,
  // so joining must not double it.
  snprintf(g_codegen.exe_dir, sizeof g_codegen.exe_dir, "%s/exe/", dir_.c_str());
  ASSERT_EQ(toolchain_find(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/exe/toolchain/offline");
  // Folders starting with '.' (a staging folder left behind) are never taken.
  lay_pack(dir_ + "/other/.latest.staging");
  EXPECT_EQ(toolchain_pack_locate((dir_ + "/other").c_str(), out, sizeof out), 0);
  // With a normally named folder beside the hidden one, the same search succeeds, which shows that
  // the name was the reason for the refusal above.
  lay_pack(dir_ + "/other/some");
  ASSERT_EQ(toolchain_pack_locate((dir_ + "/other").c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/other/some");
  EXPECT_EQ(toolchain_pack_locate((dir_ + "/missing").c_str(), out, sizeof out), 0);
  // An empty folder name gives no pack; joined blindly with a subfolder it would turn into a path
  // from the filesystem root.
  EXPECT_EQ(toolchain_pack_locate("", out, sizeof out), 0);
}

// Checks the order of the cache candidates and how each is built: FENWRIT_TOOLCHAIN_CACHE is taken
// as it stands, FENWRIT_DATA_HOME gets /toolchains/cmake-clang-v1, and the general data folders
// get a fenwrit level as well.
TEST_F(ToolchainTest, CacheCandidatesSkipWhatDoesNotFit) {
  // The value has 1381 characters and /toolchains/cmake-clang-v1 adds 26, making 1407. The
  // candidate is dropped rather than cut short, and the ones after it move up, so slot 0 holds the
  // LOCALAPPDATA path.
  setenv("FENWRIT_DATA_HOME", ("/" + std::string(1380, 'd')).c_str(), 1); /* + the pack folder > 1400 */
  setenv("LOCALAPPDATA", "/lad", 1);
  setenv("XDG_DATA_HOME", "/xdg", 1);
  char slots[CODEGEN_CACHE_MAX][CODEGEN_SLOT_SIZE];
  ASSERT_EQ(toolchain_cache_candidates(slots, CODEGEN_CACHE_MAX), 3);
  EXPECT_STREQ(slots[0], "/lad/fenwrit/toolchains/cmake-clang-v1");
  EXPECT_STREQ(slots[1], "/xdg/fenwrit/toolchains/cmake-clang-v1");
  EXPECT_EQ(std::string(slots[2]), cache());
  setenv("FENWRIT_TOOLCHAIN_CACHE", "/c", 1);
  setenv("FENWRIT_DATA_HOME", "/d", 1);
  // The limit of 2 stops the list after the two highest-ranking places, though LOCALAPPDATA,
  // XDG_DATA_HOME and HOME still have candidates to offer.
  ASSERT_EQ(toolchain_cache_candidates(slots, 2), 2);
  EXPECT_STREQ(slots[0], "/c");
  EXPECT_STREQ(slots[1], "/d/toolchains/cmake-clang-v1");
  setenv("FENWRIT_TOOLCHAIN_CACHE", "", 1); /* empty counts as unset */
  ASSERT_EQ(toolchain_cache_candidates(slots, 1), 1);
  EXPECT_STREQ(slots[0], "/d/toolchains/cmake-clang-v1");
}

// Adds one tool at a time. The probe reports the first thing missing, in the order cmake, Python,
// C compiler, so each message also proves that the earlier tools were accepted.
TEST_F(ToolchainTest, ProbeWithoutAPackSearchesPathAndNamesWhatIsMissing) {
  char msg[256];
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "cmake was not found (no toolchain pack, none on PATH).");
  program("cmake", "exit 0");
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "python3 was not found (no toolchain pack, none on PATH).");
  // The cmake found is stored even though the probe as a whole failed; for a tool found on PATH
  // that is its bare name, not a full path.
  EXPECT_STREQ(g_codegen.cmake, "cmake");
  write(bin_ + "/python3", "not executable"); /* a file without the x bit is no program */
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 0);
  // python is accepted when no runnable python3 exists, so the complaint moves on to the compiler.
  program("python", "exit 0");
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "No C compiler found (toolchain pack incomplete?).");
  EXPECT_STREQ(g_codegen.interpreter, "python");
  program("gcc", "exit 0");
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 1) << msg;
  // CMAKE and PYTHON name files; a folder does not count.
  write(dir_ + "/tools/my-cmake", "");
  setenv("CMAKE", (dir_ + "/tools/my-cmake").c_str(), 1);
  // Names the folder that holds my-cmake, so the probe must pass over it and fall back to the
  // python on PATH.
  setenv("PYTHON", (dir_ + "/tools").c_str(), 1);
  EXPECT_EQ(codegen_probe_tools(msg, sizeof msg), 1) << msg;
  EXPECT_EQ(std::string(g_codegen.cmake), dir_ + "/tools/my-cmake");
  EXPECT_STREQ(g_codegen.interpreter, "python");
  EXPECT_EQ(codegen_tool_check(), 1);
}

// Mode 0 without a zip may only look. The error wraps the probe's own message in brackets, no
// progress is reported, and the absent curl log shows that nothing was fetched.
TEST_F(ToolchainTest, ModeZeroWithNothingInstalledReportsTheProbe) {
  char err[512];
  Progress p;
  EXPECT_EQ(codegen_ensure_toolchain(0, nullptr, err, sizeof err, Progress::fn, &p), 0);
  EXPECT_STREQ(err, "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                    "FENWRIT_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(curl_log(), "<missing>");
  // Without HOME no cache candidate is left, which gives its own error instead of the probe's. The
  // null callback also shows that progress reporting is optional.
  unsetenv("HOME");
  EXPECT_EQ(codegen_ensure_toolchain(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No writable toolchain cache (set FENWRIT_TOOLCHAIN_CACHE).");
}

TEST_F(ToolchainTest, ModeOneDownloadsIntoLatestAndTheProbeThenPasses) {
  serve_pack("1.2");
  char err[512];
  Progress p;
  ASSERT_EQ(codegen_ensure_toolchain(1, nullptr, err, sizeof err, Progress::fn, &p), 1) << err;
  EXPECT_EQ(p.texts(), "Downloading portable cmake/clang (this is large; one time per machine)…\n"
                       "Unpacking toolchain…\nChecking toolchain…\nToolchain ready\n");
  // Must be an ASSERT: the lines below index four entries and would read past the end if fewer
  // calls had come in.
  ASSERT_EQ(p.calls.size(), 4u);
  EXPECT_FLOAT_EQ(p.calls[0].first, 0.05f);
  EXPECT_FLOAT_EQ(p.calls[1].first, 0.7f);
  EXPECT_FLOAT_EQ(p.calls[2].first, 0.95f);
  EXPECT_FLOAT_EQ(p.calls[3].first, 1.0f);
  const std::string dl = cache() + "/dl/cmake-clang-v1-linux-x64.zip";
  // The pack, then the digest its release publishes beside it.
  const std::string curl_args = "-fsSL\n--retry\n3\n--retry-delay\n2\n-o\n";
  EXPECT_EQ(curl_log(), curl_args + dl + "\n" + k_download_url + "\n--\n" + curl_args + dl + ".sha256\n" +
                            k_download_url + ".sha256\n--\n");
  EXPECT_FALSE(exists(dl)); /* the download is removed once unpacked */
  EXPECT_FALSE(exists(dl + ".sha256"));
  EXPECT_EQ(std::string(g_codegen.pack_dir), cache() + "/latest");
  EXPECT_EQ(std::string(g_codegen.cmake), cache() + "/latest/bin/cmake");
  struct stat st;
  ASSERT_EQ(stat((cache() + "/latest/bin/cmake").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR); /* the stand-ins stay executable */
  EXPECT_EQ(codegen_tool_check(), 1);
  // Installed and usable: mode 1 does not download again.
  const std::string before = curl_log();
  EXPECT_EQ(codegen_ensure_toolchain(1, nullptr, err, sizeof err, nullptr, nullptr), 1);
  EXPECT_EQ(curl_log(), before);
}

// Mode 2 installs again where mode 1 would return at once. The usable 1.0 pack laid first makes
// that difference visible, and the version file tells which pack is in place afterwards.
TEST_F(ToolchainTest, ModeTwoReinstallsWhenEverythingIsUsable) {
  lay_pack(cache() + "/latest", "1.0");
  char err[512];
  ASSERT_EQ(codegen_tool_check(), 1);
  serve_pack("2.0");
  Progress p;
  ASSERT_EQ(codegen_ensure_toolchain(2, nullptr, err, sizeof err, Progress::fn, &p), 1) << err;
  ASSERT_FALSE(p.calls.empty());
  EXPECT_EQ(p.calls[0].second, "Downloading toolchain update…");
  EXPECT_NE(read(cache() + "/latest/fenwrit-toolchain.json").find("\"2.0\""), std::string::npos);
  // Both helper folders of the swap are hidden siblings named after the target, here latest. After
  // a successful install neither the staging copy nor the old pack set aside may remain.
  EXPECT_FALSE(exists(cache() + "/.latest.staging"));
  EXPECT_FALSE(exists(cache() + "/.latest.old"));
}

// A failed download must end before the installed pack is touched, with curl's exit status carried
// into the message.
TEST_F(ToolchainTest, CurlFailureKeepsTheInstalledPack) {
  lay_pack(cache() + "/latest", "1.0");
  curl_fails_with(6);
  char err[512];
  EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Toolchain download failed (curl exit 6). Check your network, or pick a cmake-clang-v1 zip "
                    "you downloaded.");
  EXPECT_TRUE(exists(cache() + "/latest/bin/cmake"));
  // curl that cannot start at all counts as exit 1.
  unlink((bin_ + "/curl").c_str());
  EXPECT_EQ(codegen_ensure_toolchain(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Toolchain download failed (curl exit 1). Check your network, or pick a cmake-clang-v1 zip "
                    "you downloaded.");
  // A download that never arrives: nothing served (the stand-in's HTTP error).
  EXPECT_EQ(toolchain_download("https://h/none.zip", (dir_ + "/x/none.zip").c_str(), err, sizeof err), 0);
  // The target's parent folder is made by toolchain_download itself and stays even though the
  // transfer fails.
  EXPECT_TRUE(is_dir(dir_ + "/x"));
}

// A downloaded pack holds programs that will run: it is unpacked only when its SHA-256
// matches the digest published beside it, and a refused download keeps the installed pack.
TEST_F(ToolchainTest, ADownloadIsUnpackedOnlyWhenItMatchesItsPublishedDigest) {
  lay_pack(cache() + "/latest", "1.0");
  const std::string dl = cache() + "/dl/cmake-clang-v1-linux-x64.zip";
  serve_pack("2.0");
  // Starts with 64 hex digits followed by the file name, as sha256sum prints it. The variants
  // below are derived from this text, so they match or miss the real zip for a known reason.
  const std::string good = read(served_digest());
  std::string upper = good;
  for (size_t i = 0; i < 64; i++) upper[i] = (char)toupper((unsigned char)upper[i]);
  std::string flipped = good;
  // Swaps one hex digit for another, so the digest stays well formed and fails as a mismatch, not
  // as unreadable.
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  struct {
    const char *what;
    std::string digest; /* "": none published */
    const char *error;  /* null: installed */
  } cases[] = {
      {"no digest", "", "Could not fetch the toolchain's SHA-256 digest (cmake-clang-v1-linux-x64.zip.sha256); the "
                        "download was not used."},
      {"another digest", flipped, "The toolchain zip does not match its SHA-256 digest ("},
      {"not a digest", "0123abc  cmake-clang-v1-linux-x64.zip\n", "The toolchain's SHA-256 digest is not readable."},
      {"empty file", "\n", "The toolchain's SHA-256 digest is not readable."},
      {"upper case, bare", upper.substr(0, 64), nullptr},
      {"as sha256sum writes it", good, nullptr},
  };
  for (const auto &c : cases) {
    // Laid anew in each round: an accepted case leaves 2.0 behind, and without the reset the next
    // one could pass without installing anything.
    lay_pack(cache() + "/latest", "1.0");
    if (c.digest.empty())
      unlink(served_digest().c_str());
    else
      write(served_digest(), c.digest);
    char err[512];
    Progress p;
    const int ok = codegen_ensure_toolchain(2, nullptr, err, sizeof err, Progress::fn, &p);
    EXPECT_EQ(ok, c.error ? 0 : 1) << c.what << ": " << err;
    const std::string version = read(cache() + "/latest/fenwrit-toolchain.json");
    if (c.error) {
      // rfind with position 0 tests for a prefix. The mismatch message goes on after the bracket
      // with details that are not compared.
      EXPECT_EQ(std::string(err).rfind(c.error, 0), 0u) << c.what << ": " << err;
      EXPECT_NE(version.find("\"1.0\""), std::string::npos) << c.what;
      EXPECT_EQ(p.texts().find("Unpacking toolchain…"), std::string::npos) << c.what; /* nothing unpacked */
    } else {
      EXPECT_NE(version.find("\"2.0\""), std::string::npos) << c.what;
    }
    // The zip and its digest are removed on both outcomes, so a refused download cannot be picked
    // up again later.
    EXPECT_FALSE(exists(dl)) << c.what;
    EXPECT_FALSE(exists(dl + ".sha256")) << c.what;
  }
}

TEST_F(ToolchainTest, APickedZipInstallsIntoOffline) {
  // The space, apostrophe and double quotes would break the path apart if it were ever pasted
  // unescaped into a shell command.
  const std::string zip = dir_ + "/my pack's \"copy\".zip";
  // The prefix puts the members under a top folder, which is why the pack is found one level down,
  // in offline/cmake-clang-v1. No digest lies beside this zip, and a picked zip, unlike a
  // download, is accepted without one.
  build_zip(zip, pack_members("1.5", "cmake-clang-v1/"));
  char err[512];
  Progress p;
  ASSERT_EQ(codegen_ensure_toolchain(0, zip.c_str(), err, sizeof err, Progress::fn, &p), 1) << err;
  EXPECT_EQ(p.texts(), "Installing toolchain from zip…\nChecking toolchain…\nToolchain ready\n");
  EXPECT_EQ(std::string(g_codegen.pack_dir), cache() + "/offline/cmake-clang-v1");
  EXPECT_TRUE(exists(zip)); /* the player's zip stays */
  EXPECT_EQ(curl_log(), "<missing>");
  // A digest file beside the picked zip must match it (mode 2: the tools are usable now).
  write(zip + ".sha256", std::string(64, 'a') + "  pack.zip\n");
  EXPECT_EQ(codegen_ensure_toolchain(2, zip.c_str(), err, sizeof err, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(err).rfind("The toolchain zip does not match its SHA-256 digest (", 0), 0u) << err;
  // Room for 64 hex digits and the terminating zero.
  char hex[65];
  ASSERT_EQ(toolchain_file_sha256(zip.c_str(), hex), 1);
  write(zip + ".sha256", std::string(hex) + "\n");
  EXPECT_EQ(codegen_ensure_toolchain(2, zip.c_str(), err, sizeof err, nullptr, nullptr), 1) << err;
  // A zip whose name starts with '-' is still a file to the unpackers, not an option.
  const std::string dash_dir = dir_ + "/dash";
  make_dirs(dash_dir.c_str());
  build_zip(dash_dir + "/-q.zip", pack_members("1.6"));
  // The bare name has to start with '-', and an absolute path would start with a slash. Hence the
  // change of folder, which stays in force for the rest of the test.
  ASSERT_EQ(chdir(dash_dir.c_str()), 0);
  const int ok = toolchain_extract_zip("-q.zip", (dir_ + "/dash_out").c_str(), err, sizeof err);
  EXPECT_EQ(ok, 1) << err;
  EXPECT_TRUE(exists(dir_ + "/dash_out/bin/cmake"));
  // unzip reads brackets in an archive's name as a pattern: pack[1].zip would match the
  // decoy pack1.zip, whose members were never checked.
  build_zip(dir_ + "/pack[1].zip", pack_members("1.7"));
  build_zip(dir_ + "/pack1.zip", {{"decoy.txt", "x", 0644, false}});
  ASSERT_EQ(toolchain_extract_zip((dir_ + "/pack[1].zip").c_str(), (dir_ + "/bracket_out").c_str(), err, sizeof err),
            1)
      << err;
  EXPECT_NE(read(dir_ + "/bracket_out/fenwrit-toolchain.json").find("\"1.7\""), std::string::npos);
  EXPECT_FALSE(exists(dir_ + "/bracket_out/decoy.txt"));
  // The hidden sibling archive that belongs to this target must be gone after unpacking as well.
  EXPECT_FALSE(exists(dir_ + "/.bracket_out.staging.zip"));
}

// Each case appends one bad member to an otherwise good 2.0 pack. Because it comes last, unpacking
// while checking would already have written the good members; the untouched 1.0 pack and the
// absent staging folder show that all names are checked first.
TEST_F(ToolchainTest, UnsafeArchivesAreRefusedBeforeAnythingIsWritten) {
  const std::string dest = dir_ + "/installed";
  lay_pack(dest, "1.0");
  struct {
    ZipMember member;
    const char *error;
  } cases[] = {
      {{"../escaped", "x", 0644, false}, "member \"../escaped\" climbs out of its folder (\"..\")."},
      {{"bin/../../escaped", "x", 0644, false}, "member \"bin/../../escaped\" climbs out of its folder (\"..\")."},
      {{"bin\\..\\..\\escaped", "x", 0644, false}, "climbs out of its folder"},
      {{"/tmp/escaped", "x", 0644, false}, "member \"/tmp/escaped\" has an absolute path."},
      {{"C:\\escaped", "x", 0644, false}, "has an absolute path."},
      {{"bin/python", "/usr/bin/python3", 0777, true}, "member \"bin/python\" is a link."},
      {{"bin/up", "../..", 0777, true}, "member \"bin/up\" is a link."},
  };
  for (const auto &c : cases) {
    std::vector<ZipMember> members = pack_members("2.0");
    members.push_back(c.member);
    const std::string zip = dir_ + "/bad.zip";
    build_zip(zip, members);
    char err[512];
    EXPECT_EQ(toolchain_extract_zip(zip.c_str(), dest.c_str(), err, sizeof err), 0) << c.member.name;
    EXPECT_NE(std::string(err).find(c.error), std::string::npos) << err;
    EXPECT_EQ(std::string(err).rfind("Refusing the toolchain zip: ", 0), 0u) << err;
    // Where a climbing member would land: both the target and its staging folder lie directly in
    // dir_, so one step out of either ends here.
    EXPECT_FALSE(exists(dir_ + "/escaped"));
    EXPECT_FALSE(exists(dir_ + "/.installed.staging"));
    EXPECT_NE(read(dest + "/fenwrit-toolchain.json").find("\"1.0\""), std::string::npos) << c.member.name;
  }
  // The ZIP64 end records of a large pack are read too.
  std::vector<ZipMember> members = pack_members("3.0");
  // The last argument asks for ZIP64 end records. A fatal failure inside a helper only leaves the
  // helper, so the wrapper is needed to stop this test as well.
  ASSERT_NO_FATAL_FAILURE(build_zip(dir_ + "/big.zip", members, true));
  char err64[512];
  ASSERT_EQ(toolchain_extract_zip((dir_ + "/big.zip").c_str(), (dir_ + "/big").c_str(), err64, sizeof err64), 1)
      << err64;
  EXPECT_TRUE(exists(dir_ + "/big/bin/cmake"));
  // With the same records but a climbing member at the end, the check must still object, so the
  // ZIP64 directory is really walked and not merely tolerated.
  members.push_back({"../escaped", "x", 0644, false});
  ASSERT_NO_FATAL_FAILURE(build_zip(dir_ + "/big.zip", members, true));
  EXPECT_EQ(toolchain_zip_check((dir_ + "/big.zip").c_str(), err64, sizeof err64), 0);
  EXPECT_NE(std::string(err64).find("\"../escaped\" climbs"), std::string::npos) << err64;
  // Not a zip at all.
  write(dir_ + "/text.zip", "just text, no archive");
  char err[512];
  EXPECT_EQ(toolchain_extract_zip((dir_ + "/text.zip").c_str(), dest.c_str(), err, sizeof err), 0);
  EXPECT_STREQ(err, "The toolchain zip is not a readable zip archive.");
  EXPECT_EQ(toolchain_extract_zip((dir_ + "/none.zip").c_str(), dest.c_str(), err, sizeof err), 0);
  EXPECT_EQ(std::string(err), "Toolchain zip not found: " + dir_ + "/none.zip");
  EXPECT_TRUE(exists(dest + "/bin/cmake"));
}

TEST_F(ToolchainTest, ABadUpdateLeavesTheInstalledPack) {
  const std::string dest = dir_ + "/installed";
  lay_pack(dest, "1.0");
  char err[512];
  // No pack inside.
  build_zip(dir_ + "/nopack.zip", {{"readme.txt", "hello", 0644, false}});
  EXPECT_EQ(toolchain_extract_zip((dir_ + "/nopack.zip").c_str(), dest.c_str(), err, sizeof err), 0);
  EXPECT_STREQ(err, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  EXPECT_TRUE(exists(dest + "/bin/cmake"));
  EXPECT_FALSE(exists(dest + "/readme.txt"));
  // A damaged member: both unpackers fail.
  build_zip(dir_ + "/damaged.zip", pack_members("2.0"));
  std::string bytes = read(dir_ + "/damaged.zip");
  // The name bin/cmake is 9 bytes long and its first occurrence is in the member's local header,
  // directly before the data; 4 more bytes move into that data.
  const size_t at = bytes.find("bin/cmake") + 9 + 4; /* inside the first member's data */
  // XOR with a nonzero value changes each byte it touches, so the content is sure to differ, while
  // the names and the directory stay intact. The archive therefore passes the member check and
  // fails only at unpacking.
  for (size_t i = at; i < at + 8 && i < bytes.size(); i++) bytes[i] = (char)(bytes[i] ^ 0x5a);
  write(dir_ + "/damaged.zip", bytes);
  EXPECT_EQ(toolchain_extract_zip((dir_ + "/damaged.zip").c_str(), dest.c_str(), err, sizeof err), 0);
  EXPECT_STREQ(err, "Failed to extract the toolchain zip (tar/unzip).");
  EXPECT_NE(read(dest + "/fenwrit-toolchain.json").find("\"1.0\""), std::string::npos);
  EXPECT_FALSE(exists(dir_ + "/.installed.staging"));
  // A good one replaces it whole: files of the old pack do not linger.
  write(dest + "/old-only.txt", "old");
  build_zip(dir_ + "/good.zip", pack_members("2.0"));
  ASSERT_EQ(toolchain_extract_zip((dir_ + "/good.zip").c_str(), dest.c_str(), err, sizeof err), 1) << err;
  EXPECT_NE(read(dest + "/fenwrit-toolchain.json").find("\"2.0\""), std::string::npos);
  EXPECT_FALSE(exists(dest + "/old-only.txt"));
  EXPECT_FALSE(exists(dir_ + "/.installed.old"));
}

// The check gives 1 only when the installed version is older than the served tag; equal, newer,
// unknown and failed all give 0. The installed version is 1.2 throughout.
TEST_F(ToolchainTest, UpdateCheckComparesThePackWithTheServedTag) {
  char installed[64], latest[64];
  EXPECT_EQ(codegen_update_check(installed, sizeof installed, latest, sizeof latest), 0); /* no pack */
  EXPECT_STREQ(installed, "");
  lay_pack(cache() + "/latest", "1.2");
  // Versions compare number by number: 1.10 is newer than 1.2 because 10 > 2, though as text it
  // would sort before it. A leading v is ignored in the comparison but kept in the tag handed
  // back, and an answer without a tag gives an empty one.
  struct {
    const char *answer;
    int older;
    const char *latest;
  } cases[] = {
      {R"({"url":"x","tag_name":"v1.2.1","name":"r"})", 1, "v1.2.1"},
      {R"({"tag_name":"1.2"})", 0, "1.2"},
      {R"({"tag_name":"v1.10"})", 1, "v1.10"},
      {R"({"tag_name":"0.9"})", 0, "0.9"},
      {R"({"message":"Not Found"})", 0, ""},
  };
  for (const auto &c : cases) {
    // The release URL ends in /latest, the name under which the answer is served.
    write(serve_ + "/latest", c.answer);
    EXPECT_EQ(codegen_update_check(installed, sizeof installed, latest, sizeof latest), c.older) << c.answer;
    EXPECT_STREQ(installed, "1.2");
    EXPECT_STREQ(latest, c.latest);
    EXPECT_FALSE(exists(cache() + "/dl/latest.json"));
  }
  const std::string log = curl_log();
  // Keeps the first logged call with its closing "--" line, 3 characters including the newline.
  // Options such as --max-time do not end the cut early, as their dashes are not followed by a
  // newline.
  const std::string first = log.substr(0, log.find("--\n") + 3);
  // Unlike the pack download, this query has time limits and no retries: 5 seconds to connect and
  // 15 in all.
  EXPECT_EQ(first, "-fsSL\n--connect-timeout\n5\n--max-time\n15\n-o\n" + cache() + "/dl/latest.json\n" +
                       k_release_url + "\n--\n");
  curl_fails_with(28);
  EXPECT_EQ(codegen_update_check(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_STREQ(latest, "");
  // The release hosts are settings.
  ::unlink((dir_ + "/curl_status").c_str());
  ::unlink((dir_ + "/curl_log").c_str());
  // The status file was removed so that curl works again, and the log so that the search below
  // sees just this query. The second argument is the API host, the one an update check asks.
  codegen_set_release_hosts("dl.example.test", "api.example.test");
  write(serve_ + "/latest", R"({"tag_name":"9"})");
  EXPECT_EQ(codegen_update_check(installed, sizeof installed, latest, sizeof latest), 1);
  EXPECT_NE(curl_log().find("https://api.example.test/repos/Ostrel/fenwrit-toolchains/releases/latest\n"),
            std::string::npos);
  // A pack without its version file gives 0 before any query.
  ::unlink((cache() + "/latest/fenwrit-toolchain.json").c_str());
  ::unlink((dir_ + "/curl_log").c_str());
  EXPECT_EQ(codegen_update_check(installed, sizeof installed, latest, sizeof latest), 0);
  // The log was deleted just before the call, so its absence proves that curl was not run.
  EXPECT_EQ(curl_log(), "<missing>");
}

} // namespace
