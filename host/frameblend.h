// Frame blending: the shown picture mixed with the previous one. Interim: not built; the
// FrameBlend setting is kept but pictures are shown as rendered.
#pragma once

void host_frame_blend_apply(void);
void frameblend_reset(void);
void frameblend_free(void);
