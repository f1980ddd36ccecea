// Fuzz target of the input-script runner: the input is a script's text, loaded as the
// file loader loads it and then stepped for a few hundred frames with the game writing
// over work RAM in between. No line may make the runner read or write outside work RAM
// (AddressSanitizer guards the array), invoke undefined behaviour, answer pad bits above
// player 2's or keep a step from returning. The host and console services the steps call
// are stand-ins here that only count their calls; the test runs it with its standard error
// closed (-close_fd_mask=2), as the runner reports every line it skips.
#include "host/script.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "host/commands.h"
#include "host/host_log.h"
#include "host/present.h"
#include "host/title.h"
#include "platform/platform.h"
#include "ppu/ppu.h"
#include "snapshot/framedump.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"

// The stand-ins of what the runner calls.
u8 g_ram[SNES_WRAM_SIZE];
u32 g_frame_counter;
bool g_turbo;
u32 g_render_flags;
i32 g_render_width = 256, g_render_height = 224, g_side_margin;
const TitleDescriptor *g_title;
u32 g_frame_buffer[PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT];
static unsigned s_calls;
void host_command(u32 id, int pressed) { s_calls += id + (unsigned)pressed; }
void host_after_state_load(void) { s_calls++; }
void host_console_reset(void) { g_frame_counter = 0; }
bool snes_state_slot(int op, int slot) {
  if (op != 0 || slot < 0 || slot > STATE_SLOT_QUICK) abort(); /* the loader let a bad slot through */
  return false;
}
const char *snes_state_refusal(void) { return "there is no such file"; }
int state_dump(const char *dir, const char *name, const u32 *, int pitch, int, int, u32) {
  if (!dir || !name || !name[0] || strchr(name, '/') || strchr(name, '\\') || strstr(name, "..") || pitch < 1024)
    abort(); /* a label that leaves the folder */
  return 0;
}
void host_fatal_error(const char *) { abort(); }
const char *platform_getenv(const char *) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  memset(g_ram, 0, sizeof g_ram);
  g_frame_counter = 0;
  script_load_text((const char *)data, size, "fuzz");
  for (u32 k = 0; k < 400; k++) {
    const ScriptStep s = script_step(k);
    if (s.pad & ~0xFFFFFFu) abort();
    if (s.finished) break;
    g_ram[k * 331 % SNES_WRAM_SIZE] ^= (u8)k; /* the game writes between the steps */
    g_frame_counter++;
    host_apply_pokes();
  }
  script_unload();
  return 0;
}
