// Whole-line renderer (stub, filled in next).
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
void ppu_build_color_table(Ppu *, int) {}
void ppu_build_mosaic_map(Ppu *, int) {}
void ppu_run_line(Ppu *, int) {}
void ppu_draw_line(Ppu *, int) {}
void ppu_draw_bg_layers(Ppu *, int, int) {}
void ppu_line_fill_backdrop(Ppu *, u16 *) {}
int ppu_obj_eval_line(Ppu *, int) { return 0; }
int ppu_obj_screen_x(const Ppu *ppu, int wi) {
  int i = wi >> 1;
  int x = ((ppu->oam_hi[i >> 2] >> ((i & 3) * 2)) & 1) << 8 | (ppu->oam[wi] & 0xFF);
  return x < 256 + ppu->right_margin ? x : x - 512;
}
void ppu_merge_obj_line(Ppu *, int, int, int) {}
void ppu_window_spans(PpuSpans *s, const Ppu *, int, int, int, int) { s->count = 0; s->mask = 0; }
