// The audio page: the body of the "audio" panel under "AUDIO" (sample rate, volume,
// output device, the high-quality SPU, MSU-1 music with its folder) and, under
// "LOCALIZATION", the launcher language. Values change through the setting operations.
#pragma once
#include "launcher_lib/pages/panels.h"

// The bordered child "audio" (its content's height when the page has a device list, the
// SPU switch or languages, else the panel's remaining space without scrolling).
void tolv_panel_audio_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_audio(TolvContext *ctx, const TolvPageLayout *layout);
