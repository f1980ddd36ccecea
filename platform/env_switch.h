// Environment switches (debug and tuning variables such as MORVEK_FPS) read once and
// cached. A switch is a static EnvSwitch naming its variable: the first query reads the
// environment, later ones answer from the record, so a query costs a compare on a hot
// path. env_switch_reset_all makes every switch read again at its next query, for tests
// that change the environment.
#pragma once
#include "platform/types.h"

struct EnvSwitch {
  const char *name;  /* the variable */
  u32 generation;    /* g_env_switch_generation when last read; 0 = never */
  const char *value; /* the value then, or null when unset */
};

// A switch for the variable NAME, not read yet: static EnvSwitch s_fps = ENV_SWITCH("MORVEK_FPS");
#define ENV_SWITCH(name) {name, 0, nullptr}

extern u32 g_env_switch_generation; /* owner: platform/env_switch.cpp; starts at 1 */

void env_switch_read(EnvSwitch *sw);
void env_switch_reset_all(void);

// 1 when this call (re)read the variable: a caller that derives a number from the value
// recomputes it then.
static inline bool env_switch_refresh(EnvSwitch *sw) {
  if (sw->generation == g_env_switch_generation) return false;
  env_switch_read(sw);
  return true;
}

// The value, or null when unset.
static inline const char *env_switch_value(EnvSwitch *sw) {
  env_switch_refresh(sw);
  return sw->value;
}
// Set at all, even to the empty string.
static inline bool env_switch_present(EnvSwitch *sw) { return env_switch_value(sw) != nullptr; }
// Set to something not empty.
static inline bool env_switch_set(EnvSwitch *sw) {
  const char *v = env_switch_value(sw);
  return v && v[0];
}
// Set to something not empty that does not start with '0'.
static inline bool env_switch_on(EnvSwitch *sw) {
  const char *v = env_switch_value(sw);
  return v && v[0] && v[0] != '0';
}
// Starts with '0': a switch that defaults to on is turned off this way.
static inline bool env_switch_zero(EnvSwitch *sw) {
  const char *v = env_switch_value(sw);
  return v && v[0] == '0';
}
