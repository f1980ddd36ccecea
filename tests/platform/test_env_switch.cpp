// Environment switches: what each query says of a value, and that a switch answers from
// its cache until the reset.
#include "platform/env_switch.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Each row of the first test sets or unsets one variable of the process environment and puts the
// four queries to a switch built for that row, while the second test keeps a single switch through
// changes of the same variable. Both tests unset it when done, so the next one does not inherit a
// value.
TEST(EnvSwitch, QueriesReadTheValueTheirWay) {
  struct Case {
    const char *value; /* null = unset */
    bool present, set, on, zero;
  } cases[] = {
      {nullptr, false, false, false, false},
      {"", true, false, false, false},
      {"1", true, true, true, false},
      {"yes", true, true, true, false},
      {"0", true, true, false, true},
      {"0x10", true, true, false, true},
  };
  for (const Case &c : cases) {
    if (c.value) setenv("MORVEK_TEST_SWITCH", c.value, 1);
    else unsetenv("MORVEK_TEST_SWITCH");
    // A new switch has nothing cached, so each row's value is read without a reset.
    EnvSwitch sw = ENV_SWITCH("MORVEK_TEST_SWITCH");
    const char *shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(env_switch_present(&sw), c.present) << shown;
    EXPECT_EQ(env_switch_set(&sw), c.set) << shown;
    EXPECT_EQ(env_switch_on(&sw), c.on) << shown;
    EXPECT_EQ(env_switch_zero(&sw), c.zero) << shown;
  }
  unsetenv("MORVEK_TEST_SWITCH");
}

TEST(EnvSwitch, AnswersFromTheCacheUntilTheReset) {
  unsetenv("MORVEK_TEST_SWITCH");
  EnvSwitch sw = ENV_SWITCH("MORVEK_TEST_SWITCH");
  EXPECT_TRUE(env_switch_refresh(&sw)) << "the first query reads";
  EXPECT_FALSE(env_switch_refresh(&sw));
  setenv("MORVEK_TEST_SWITCH", "1", 1);
  EXPECT_FALSE(env_switch_on(&sw)) << "read once: a later change is not seen";
  env_switch_reset_all();
  // The "1" set before the reset is read only now.
  EXPECT_TRUE(env_switch_refresh(&sw));
  EXPECT_TRUE(env_switch_on(&sw));
  unsetenv("MORVEK_TEST_SWITCH");
  env_switch_reset_all();
}
