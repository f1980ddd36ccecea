// Row pieces the settings pages share beyond the setting-row widgets: a cycle row with a
// tooltip or a fixed caption, a check box placed for a control of a given width, a muted
// wrapped note, a path text with a button at the right edge, and fixed-size formatting.
#pragma once
#include <cstddef>

#include "launcher_lib/pages/widgets.h"

// A cycle-button row (as tolv_cycle_row) whose button shows tooltip (when not null) on
// hover, also while the row is disabled.
void tolv_cycle_row_tip(TolvContext *ctx, const char *label, const TolvPageLayout *layout, TolvAdvanceFn advance,
                        TolvLabelFn current_label, const char *scope, const char *tooltip);

// The setting label placed for a control of control_width, then a check box with a hidden
// id; true when it was clicked (*value is the new state).
bool tolv_check_placed(const char *label, const TolvPageLayout *layout, float control_width, const char *check_id,
                       bool *value);

// A text wrapped at the content's right edge, in colour.
void tolv_wrapped_text(const TolvColor &colour, const char *text);

// On the current line: the text fitted to room - button_width - item_spacing in colour,
// then a button of button_width by button_height at the right edge. When the rest of the
// line leaves the text less than 50 pixels, the two start the next line; when a whole line
// is too short for both, the text takes its own line and the button the next (cut to the
// line's width). True when the button was clicked.
bool tolv_path_and_button(const TolvPageLayout *layout, const char *text, const TolvColor &colour,
                          const char *button, float button_width, float button_height);

// The fitting of a row's controls to the width they stand in. After an item, a strip of
// count items of widths[i], gap apart, placed so that it ends at the content's right edge:
// on the item's line (at least lead on) when it fits there, else on the next line; when
// even a whole line is too short, the widths shrink in proportion to fit it. out[i] gets the width to draw item i with (out may be
// widths); the cursor stands where item 0 goes, and the caller puts each further item on
// the same line gap on.
void tolv_strip_right(const float *widths, int count, float gap, float lead, float *out);

// A strip of one item (tolv_strip_right): the width to draw it with.
float tolv_same_line_right(float width, float gap);

// After an item: a button of width whose right edge is the content's edge, on the same
// line at least the style's spacing on, or at the right edge of the next line when the
// line is too short (cut to a line's width). True when it was clicked.
bool tolv_edge_button(const char *label, float width);

// After an item: the text in colour on the same line when it fits there, else on the next
// line, wrapped at the content's right edge.
void tolv_same_line_text(const TolvColor &colour, const char *text);

// An integer slider of width with the value shown through format; for the probe the
// shown text is recorded over the slider as well. True when the value changed.
bool tolv_slider_row_int(const char *id, float width, int *value, int lo, int hi, const char *format);

// A settings panel's bordered child: its content's height when fit is set or another
// panel stands below it in its column (g_tolv_panel_below), else the column's remaining
// space without scrolling as long as the content fits there (tolv_begin_child_fill_y);
// page draws the body while it is visible.
void tolv_settings_region(TolvContext *ctx, const TolvPageLayout *layout, const char *id, bool fit,
                          void (*page)(TolvContext *ctx, const TolvPageLayout *layout));

// Before tile i of a grid of columns: on the same line gap on, or a new row under a dummy
// of height gap (nothing before the first).
void tolv_tile_gap(int i, int columns, float gap);

// snprintf into out; an empty out when the text does not fit. Returns out.
char *tolv_format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
