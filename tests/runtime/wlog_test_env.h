// A fixture for the write-log and call-tracking tests: every variable they read cleared,
// the logs closed and the name stack emptied before and after each test.
#pragma once
#include "platform/env_switch.h"
#include "runtime/bridge.h"
#include "runtime/recomp_calls.h"
#include "runtime/wlog.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

class WlogEnvTest : public ::testing::Test {
protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean(void) {
    static const char *const vars[] = {"MORVEK_WLOG_ADDR",      "MORVEK_WLOG_ADDR_CAP", "MORVEK_WLOG_STATE",
                                       "MORVEK_WLOG_ADDR_HALT", "MORVEK_WLOG",          "MORVEK_WLOG_MAXCALLS",
                                       "MORVEK_WLOG_FUNC_PREFIX", "MORVEK_STACK_CAP_ABORT"};
    for (const char *v : vars) unsetenv(v);
    apply_env();
    recomp_calls_reset();
    g_post_mortem_dump = nullptr;
  }
  // The variables set since are read again at the next write.
  static void apply_env(void) {
    env_switch_reset_all();
    wlog_reset();
  }
  static std::string out_path(const char *name) { return std::string(MORVEK_TEST_OUT_DIR) + "/" + name; }
};
