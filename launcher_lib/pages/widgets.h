// Setting-row widgets: the shared pieces the launcher pages are built from. A section
// header, a text fitter that shortens paths and names from the front, an image fitter,
// and the setting row: a muted label on the left with its tooltip, and its control
// aligned to the right edge (a check box, a combo over an option table, or a cycle button
// that steps a setting through its choices). Every visible text passes through tolv_text.
// They draw into the current ImGui window, every frame, and allocate nothing.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher_lib/pages/panels.h"
#include "launcher_lib/settings_ops.h"

enum : i32 {
  TOLV_CONTROL_MIN_WIDTH = 150,
  TOLV_CYCLE_BUTTON_HEIGHT = 30,
  TOLV_FIT_SCRATCH_SIZE = 320, /* the longest candidate the text fitter builds, NUL included */
};

// The text every visible label passes through: its argument, "" for null.
const char *tolv_text(const char *text);

static inline ImVec4 tolv_vec4(const TolvColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A bar and the title in the published layout's color_accent, one character at a time
// with 2.2 pixels between characters; advances the cursor.
void tolv_section_header(const char *title);

// The text into out when it fits width, else "…" and the shortest tail of whole
// characters that fits (a tail too long for the fitter's scratch is never cut, the next
// shorter one is tried), else "…" alone. The copy into out is cut at a character
// boundary. Returns out.
char *tolv_fit_text(const char *text, float width, char *out, size_t out_size);

// The texture's size scaled, its aspect kept, to fit the box; 0 by 0 when the texture has
// no size.
ImVec2 tolv_fit_size(const TolvTexture &tex, float box_width, float box_height);
// The image scaled to fit the box, or, without a texture or a size, the box reserved.
void tolv_image_fit(const TolvTexture &tex, float box_width, float box_height);

// A muted label aligned to the frame padding; the cursor then stands on the same line at
// the label's start plus column_width, or after label_gap when column_width is 0.
void tolv_row_label(const char *label, const TolvPageLayout *layout, float column_width);

// The tooltip of a setting label; null for a label outside the table.
const char *tolv_setting_tooltip(const char *label);

// A muted label with its tooltip (delayed, shown on a disabled row too); the cursor then
// stands so that a control of control_width ends at the content's right edge: on the
// label's line when the control fits there at least label_gap after the label, else on
// the next line.
void tolv_setting_label(const char *label, const TolvPageLayout *layout, float control_width);

// The width of a row's control for the widest choice (with the drop-down arrow's frame
// height when arrow): at least 150, cut to the room the label leaves but never below 150,
// and never wider than the whole line (a control that does not fit beside its label goes
// under it). Measured at the row's start, before the label is drawn.
float tolv_control_width(const char *label, const TolvPageLayout *layout, float widest, bool arrow);

// A setting label and a combo over rows; the value picked this frame, else current. A
// current value in no row shows an empty preview.
i32 tolv_combo_row(const char *label, const TolvPageLayout *layout, const char *combo_id, const TolvOption *rows,
                   i32 count, i32 current);

// A TolvMeasureFn: raises *(float *)max_width to the text's width.
void tolv_measure_text(const char *text, void *max_width);

float tolv_vsync_combo_width(const TolvPageLayout *layout);

// A cycle-button row: the label, and a 30-pixel-high button as wide as the widest of the
// setting's choices whose caption is its current label; a click advances the setting.
// scope (or null) is an id scope that keeps two rows with one caption apart.
void tolv_cycle_row(TolvContext *ctx, const char *label, const TolvPageLayout *layout, TolvAdvanceFn advance,
                    TolvLabelFn current_label, const char *scope);

// A check-box row: the label, and a check box with a hidden label ("##" and the id, or the
// id itself when it already begins "##"); a click calls toggle.
void tolv_check_row(TolvContext *ctx, const char *label, const TolvPageLayout *layout, const char *check_id, bool on,
                    TolvAdvanceFn toggle);
