// Interpreter-floor frame runner (being filled in).
#include "core/floor.h"
#include "core/snes.h"
#include <cstring>

// Fills a game record with this unit's frame, render and reset hooks. Two process-wide values
// start at zero, and both reset hooks return them to zero.
u32 g_floor_resume_pc = 0;
u8 g_floor_cpu_waiting = 0;

void floor_run_frame(void) {}
void floor_render_frame(void) {}
void floor_reset(void) {
  g_floor_resume_pc = 0;
  g_floor_cpu_waiting = 0;
}
void floor_take_interrupt(u16, u64) {}
bool floor_irq_asserted(void) { return false; }
void floor_extra_state_save(StateStream *) {}
void floor_extra_state_load(StateStream *, u32) {}
size_t floor_snapshot_extra_size(void) { return 0; }
size_t floor_snapshot_save(u8 *, size_t) { return 0; }
bool floor_snapshot_load(const u8 *, size_t) { return true; }
void floor_after_reset(void) { floor_reset(); }
void floor_game_info_fill(GameInfo *gi, const char *name) {
  // Clearing first leaves each hook not assigned below null; snes_run_frame tests input_filter and
  // post_frame for null before it calls them.
  memset(gi, 0, sizeof *gi);
  gi->name = name;
  gi->run_frame = floor_run_frame;
  gi->render = floor_render_frame;
  gi->floor_reset = floor_reset;
  gi->after_reset = floor_after_reset;
  gi->save_prefix = "save";
}
