// A folder of its own for every driver test, with the working folder and the environment the driver reads and
// writes saved and restored, a bin/ folder that becomes the whole PATH, a stand-in curl
// that serves files from serve/ (or fails with the status written to curl_status), and
// toolchain zips built with Python's zipfile. No test reaches the network.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/codegen/codegen.h"

// One member of a zip built for a test.
struct ZipMember {
  std::string name;
  std::string data;   /* the file's bytes, or a link's target */
  int mode = 0644;    /* Unix mode bits of a file */
  bool link = false;  /* a symbolic link member */
};

class CodegenTest : public testing::Test {
public:
  static void write(const std::string &path, const std::string &text);
  static std::string read(const std::string &path);
  static bool exists(const std::string &path);
  static bool is_dir(const std::string &path);
  static void make_dirs_for(const std::string &path);

protected:
  void SetUp() override;
  void TearDown() override;

  // An executable /bin/sh script bin/name with the given body.
  void program(const std::string &name, const std::string &body);
  // bin/name as a link to the real program found on the PATH the test started with.
  void real_program(const char *name);
  // A zip at path with the members given (its end in the ZIP64 form when zip64); the pack
  // members below are the usual ones.
  void build_zip(const std::string &path, const std::vector<ZipMember> &members, bool zip64 = false,
                 const std::string &digest_path = "");
  // The release's pack in serve/ with its published digest beside it, as the stand-in
  // curl serves them.
  void serve_pack(const std::string &version);
  std::string served_zip() const { return serve_ + "/" CODEGEN_PACK_ASSET; }
  std::string served_digest() const { return served_zip() + CODEGEN_DIGEST_SUFFIX; }
  // The members of a pack: executable stand-ins for bin/cmake, bin/clang, bin/clang++ and
  // python/bin/python3, and fenwrit-toolchain.json with version; all below prefix.
  static std::vector<ZipMember> pack_members(const std::string &version, const std::string &prefix = "");
  // Lays a pack out as plain files below folder.
  void lay_pack(const std::string &folder, const std::string &version = "1.0");
  // The stand-in curl's arguments of every call so far, one a line, calls ended by "--".
  std::string curl_log() { return read(dir_ + "/curl_log"); }
  void curl_fails_with(int status) { write(dir_ + "/curl_status", std::to_string(status)); }

  std::string dir_;    /* the test's own folder (absolute) */
  std::string bin_;    /* dir_/bin, the whole PATH */
  std::string serve_;  /* what the stand-in curl serves, by the URL's last part */
  std::string home_;   /* dir_/home, HOME */
  std::string python_; /* the Python 3 executable, usable without PATH */

private:
  char old_cwd_[1024] = "";
  std::string old_path_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};
