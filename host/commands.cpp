// The host commands carried out so far (see commands.h).
#include "host/commands.h"

#include "host/frameblend.h"
#include "host/keymap.h"
#include "host/title.h"

bool g_paused; /* owner: this file */
bool g_turbo;
u8 g_pacer_resync;
u32 g_command_pads;
u16 g_command_pads_p3_p8[6];

void host_command(u16 command, int pressed) {
  if (!pressed) return;
  if (command == CMD_PAUSE || command == CMD_PAUSE_DIMMED) g_paused = !g_paused;
  else if (command == CMD_TURBO) g_turbo = !g_turbo;
}

void host_after_state_load(void) {
  if (g_title && g_title->after_load) g_title->after_load();
  frameblend_reset();
  g_pacer_resync = 1;
}
