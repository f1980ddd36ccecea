// The pages' font. ImGui's built-in font has no "…", "—", "✓", "→", "×", "·" or "²", which
// the pages draw; DejaVu Sans has them. The build copies DejaVuSans.ttf and its copyright
// file into assets/fonts/ beside the executable.
#pragma once
#include <imgui.h>

// The code points the pages draw beyond ImGui's built-in font, as a zero-ended ImGui
// range list.
const ImWchar *tolv_pages_font_extra_ranges(void);

// Adds "assets/fonts/DejaVuSans.ttf" (found beside the executable) to the atlas at size
// pixels. merge: only the extra code points, merged into the font added last (a launcher's
// own font); else a font of its own with Basic Latin, Latin-1 and the extra code points.
// The font added; null when the file is missing or the atlas refuses it.
ImFont *tolv_pages_font_add(ImFontAtlas *atlas, float size, bool merge);
