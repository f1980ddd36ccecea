/*
 * Gives each binding test its own folder and resets the library's globals around it. SetUp derives
 * the folder from the running test and the process id, and the file helpers resolve their names
 * inside it through path(). Golden comparisons read the produced file from there and the expected
 * bytes from the source tree.
 */
#include "binding_test_dir.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher_lib/bindings/gb_bindings_internal.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"
#include "launcher_lib/bindings/genesis_input_internal.h"
#include "launcher_lib/bindings/n64_input_internal.h"
#include "launcher_lib/bindings/nes_keybinds_internal.h"
#include "launcher_lib/bindings/pad_binds_internal.h"
#include "launcher_lib/bindings/psx_keybinds_internal.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/input_bridge.h"
#include "platform/atomic_file_internal.h"
#include "support/test_files.h"
#include "support/test_command.h"

static void reset_library_state() {
  // Cleared without freeing: the pointer may refer to a string that the test owns.
  g_tolv_config_path = nullptr;
  g_tolv_bindings_path = nullptr;
  memset(g_tolv_gamepad_slots, 0, sizeof g_tolv_gamepad_slots);
  tolv_pad_binds_reset_stores();
  tolv_psx_keybinds_reset_table();
  tolv_keybinds_reset_table();
  tolv_nes_keybinds_reset_table();
  tolv_genesis_input_reset_table();
  tolv_gb_prefs_reset_table();
  tolv_n64_input_reset_table();
  g_atomic_file_ops = k_atomic_file_ops_real;
}

void BindingDirTest::SetUp() {
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  // Suite Foo, test Bar in process 42 gets launcher_Foo_Bar_42, so concurrent processes do not
  // share a folder.
  dir_ = std::string(MORVEK_TEST_OUT_DIR) + "/launcher_" + ti->test_suite_name() + "_" + ti->name() + "_" +
         std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir_ + "'";
  ASSERT_EQ(test_system(cmd.c_str()), 0);
  // mkdir creates one level only, so MORVEK_TEST_OUT_DIR must already exist.
  ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
  reset_library_state();
}

void BindingDirTest::TearDown() {
  reset_library_state();
  // A failed test keeps its folder, so its files can be inspected.
  if (!HasFailure()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!test_system(cmd.c_str());
  }
}

void BindingDirTest::write(const std::string &name, const std::string &text) const {
  // A failed ASSERT returns from this helper only; the calling test runs on, marked as failed.
  ASSERT_TRUE(test_file_write(path(name), text)) << name;
}

std::string BindingDirTest::read(const std::string &name) const { return test_file_read(path(name)); }

bool BindingDirTest::exists(const std::string &name) const {
  struct stat st;
  return stat(path(name).c_str(), &st) == 0;
}

bool BindingDirTest::is_dir(const std::string &name) const {
  struct stat st;
  return stat(path(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string fixture_path(const std::string &name) {
  return std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_lib/fixtures/" + name;
}

std::string binding_fixture(const std::string &name) {
  return test_file_read(fixture_path(name), "<missing fixture " + name + ">");
}

void BindingDirTest::expect_golden(const std::string &name, const std::string &golden) const {
  const char *w = getenv("MORVEK_WRITE_GOLDEN");
  // Only the exact value "1" rewrites the golden file; "0" or "true" still compares.
  if (w && std::string(w) == "1") {
    ASSERT_TRUE(test_file_write(fixture_path(golden), read(name))) << golden;
    return;
  }
  EXPECT_EQ(read(name), binding_fixture(golden)) << "golden " << golden;
}
