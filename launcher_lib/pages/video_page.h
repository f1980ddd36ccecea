// The video page: the body of the "video" panel, the display settings under "DISPLAY".
// The context's capability fields decide which rows appear: a context offering few of
// them gets the basic layout (window scale, fullscreen, aspect, filters, VSync, shader,
// HD pack), one offering window size, renderer, resolution, antialiasing, texture
// filtering, screen model, scanlines, FMV filtering, frame interpolation, FMV skipping or
// rewind gets the extended layout. Every value lives in the context's settings copy and
// changes through the setting operations.
#pragma once
#include "launcher_lib/pages/panels.h"

// The panel body: the bordered child "disp" (its content's height when the page has
// optional rows, else the panel's whole remaining space without scrolling) and the page.
void tolv_panel_video_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_video(TolvContext *ctx, const TolvPageLayout *layout);
// True when the context offers a row only the extended layout has.
bool tolv_video_extended(const TolvContext *ctx);

void tolv_fullscreen_row(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_run_ahead_row(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_aspect_row(TolvContext *ctx, const TolvPageLayout *layout);
// The "VSync" row turned into a disabled "Off" while an enabled mod feature turns VSync
// off; true when it drew that row.
bool tolv_vsync_override_row(TolvContext *ctx, const TolvPageLayout *layout);
