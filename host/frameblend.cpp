// Frame blending's entry points (see frameblend.h).
#include "host/frameblend.h"

#include "host/present.h"

void host_frame_blend_apply(void) {}
void frameblend_reset(void) { g_blend_frame = 0; }
void frameblend_free(void) {}
