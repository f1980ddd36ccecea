// Host tests that read and write settings files run inside a fresh folder of their own
// (the host writes config.ini, config.local.ini and keybinds.ini where it runs), with the
// settings, key tables and log forgotten before each test, and the module's path a test
// named forgotten after it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/settings/settings.h"
#include "host/host_log.h"

class HostDirTest : public testing::Test {
public:
  // Writes text to a file of the test folder (bytes as given).
  static void write(const std::string &name, const std::string &text);
  // The file's bytes, or "<missing>".
  static std::string read(const std::string &name);
  static bool exists(const std::string &name);

protected:
  void SetUp() override;
  void TearDown() override;
  // The executable "lives" in bin/ of the test folder (the host keeps rom.cfg and the
  // anchored files beside it): makes bin/ and names bin/morvek the module's path.
  void exe_in_bin();
  std::string dir_;

private:
  std::string old_cwd_;
};

// The text as the host log writes it: cut to HOST_LOG_MSG_SIZE - 1 characters, so a
// line that names a path of the test folder is found at any depth of folder.
std::string host_log_text(const std::string &text);

// The bytes of a file under tests/host/fixtures.
std::string host_fixture(const char *name);

// A flush that fails as one on a full disk does (ENOSPC), for the atomic replace's fault
// seam (AtomicFileOps.flush).
int host_test_full_disk_flush(FILE *f);

// The settings as bytes, for telling whether two are the same: every field but the
// buffer of the last file read (config_text), which a re-read replaces.
std::string host_settings_bytes(const HostSettings &s);
