// Frame step and host-facing setters (being filled in).
#include "core/frame.h"

u8 g_skip_output = 0;
SnesFrameCallback g_frame_callback = nullptr;
f64 g_audio_output_rate = 32040.0;

void snes_run_frame(u32) {}
u32 snes_filter_opposites(u32 input) {
  if ((input & 0x30) == 0x30) input &= ~0x30u;
  if ((input & 0xC0) == 0xC0) input &= ~0xC0u;
  if ((input & 0x30000) == 0x30000) input &= ~0x30000u;
  if ((input & 0xC0000) == 0xC0000) input &= ~0xC0000u;
  return input;
}
void snes_set_pad(int, u32) {}
void snes_set_output_rate(i32 hz) {
  if (hz >= 8000 && hz <= 192000) g_audio_output_rate = hz;
}
f64 snes_get_output_rate(void) { return g_audio_output_rate; }
void snes_set_skip_output(u8 flag) { g_skip_output = flag; }
u64 snes_get_machine_generation(void) { return 0; }
u32 snes_dsp_get_output_pos(void) { return 0; }
void snes_dsp_set_output_pos(u32) {}
void snes_set_backpressure_callback(SnesBackpressureFn) {}
void snes_run_backpressure_callback(void) {}
void snes_frame_apply_multitap(const char *) {}
