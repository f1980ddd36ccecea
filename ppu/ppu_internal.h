// Private to ppu/: the shared pieces of the register ports, the capture and the renderer.
#pragma once
#include "ppu/ppu.h"

// The write log and capture steps that run before a register write takes effect.
void ppu_write_observe(Ppu *ppu, u8 reg, u8 value);

// Builds color_table for brightness b (0-15).
void ppu_build_color_table(Ppu *ppu, int b);
// Builds mosaic_map for a block size of size_plus_one pixels.
void ppu_build_mosaic_map(Ppu *ppu, int size_plus_one);
// Render position for the write log: the line being drawn plus 1 and its frame.
void ppu_wlog_set_render_pos(int line_plus_one, u32 frame);
// Reads MORVEK_LAYER_MASK into g_ppu_layer_mask (unset or empty keeps the mask).
void ppu_read_layer_mask(void);
// 1 when the render target's rows hold 2 x max_margin + 256 pixels; else drops the target
// (said once a process) and returns 0. Nothing is drawn without a target.
int ppu_check_render_target(Ppu *ppu);
