// Environment switches read once and cached.
#include "platform/env_switch.h"

#include "platform/platform.h"

u32 g_env_switch_generation = 1; /* owner: this file */

void env_switch_read(EnvSwitch *sw) {
  sw->value = platform_getenv(sw->name);
  sw->generation = g_env_switch_generation;
}

void env_switch_reset_all(void) {
  g_env_switch_generation++;
  if (!g_env_switch_generation) g_env_switch_generation = 1; /* 0 means never read */
}
