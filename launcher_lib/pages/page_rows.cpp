// Row pieces shared by the settings pages.
#include "launcher_lib/pages/page_rows.h"

#include <cstdarg>
#include <cstdio>

#include "launcher_lib/pages/imgui_equiv.h"

void tolv_cycle_row_tip(TolvContext *ctx, const char *label, const TolvPageLayout *layout, TolvAdvanceFn advance,
                        TolvLabelFn current_label, const char *scope, const char *tooltip) {
  tolv_cycle_row(ctx, label, layout, advance, current_label, scope);
  // Must directly follow the row, since the tooltip belongs to the last item drawn.
  if (tooltip) tolv_item_tooltip(tolv_text(tooltip), true);
}

bool tolv_check_placed(const char *label, const TolvPageLayout *layout, float control_width, const char *check_id,
                       bool *value) {
  tolv_setting_label(label, layout, control_width);
  return tolv_ui_checkbox(check_id, value);
}

void tolv_wrapped_text(const TolvColor &colour, const char *text) {
  ImGui::PushTextWrapPos(0.0f);
  tolv_ui_text_colored(tolv_vec4(colour), tolv_text(text));
  ImGui::PopTextWrapPos();
}

bool tolv_path_and_button(const TolvPageLayout *layout, const char *text, const TolvColor &colour,
                          const char *button, float button_width, float button_height) {
  const float spacing = layout->item_spacing, least_text = 50.0f;
  // At the start of a line a break would gain no width and only leave an empty line, so it is
  // tried just after another item.
  if (!tolv_at_line_start() && ImGui::GetContentRegionAvail().x < least_text + spacing + button_width)
    ImGui::NewLine();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float edge = ImGui::GetCursorPosX() + avail; /* the content's right edge */
  // With a spacing of 8 and a button of 100, the two stack below 158: at 150 the text gets all
  // 150, at 300 it gets 192.
  const bool stacked = avail < least_text + spacing + button_width;
  const float room = stacked ? avail : avail - button_width - spacing;
  char fitted[TOLV_FIT_SCRATCH_SIZE];
  tolv_fit_text(text, room > 1.0f ? room : 1.0f, fitted, sizeof fitted);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(tolv_vec4(colour), fitted);
  if (!stacked) ImGui::SameLine(0.0f, spacing);
  const float width = button_width < avail ? button_width : avail;
  // The cursor only ever moves right, so the button cannot be pulled back over the text.
  if (edge - width > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge - width);
  return tolv_ui_button(tolv_text(button), ImVec2(width, button_height));
}

void tolv_strip_right(const float *widths, int count, float gap, float lead, float *out) {
  if (!widths || !out || count < 1) return;
  float sum = 0.0f;
  for (int i = 0; i < count; i++) sum += widths[i];
  const float gaps = gap * (float)(count - 1);
  // Joins the item's line first so that the width left after lead can be measured; NewLine then
  // gives that line up if the strip is too wide.
  ImGui::SameLine(0.0f, lead);
  if (ImGui::GetContentRegionAvail().x < sum + gaps) ImGui::NewLine();
  const float line = ImGui::GetContentRegionAvail().x;
  // Gaps keep their size and only the widths shrink: 100 and 200 with a gap of 10 on a line of 250
  // scale by 240 / 300 = 0.8 to 80 and 160.
  const float scale = sum + gaps > line && sum > 0.0f ? (line - gaps > 0.0f ? line - gaps : 0.0f) / sum : 1.0f;
  float total = gaps;
  for (int i = 0; i < count; i++) {
    // out may be widths because sum is complete by now and each width is read before its slot is
    // written.
    out[i] = widths[i] * scale;
    if (out[i] < 1.0f) out[i] = 1.0f;
    total += out[i];
  }
  const float x = ImGui::GetCursorPosX(), edge = x + line;
  // total is summed from the final widths, and the one-pixel minimum can push it past the line;
  // the strip then starts at x instead of further left.
  if (edge - total > x) ImGui::SetCursorPosX(edge - total);
}

float tolv_same_line_right(float width, float gap) {
  float out = width;
  tolv_strip_right(&width, 1, 0.0f, gap, &out);
  return out;
}

bool tolv_edge_button(const char *label, float width) {
  const float w = tolv_same_line_right(width, ImGui::GetStyle().ItemSpacing.x);
  return tolv_ui_button(label, ImVec2(w, 0.0f));
}

void tolv_same_line_text(const TolvColor &colour, const char *text) {
  text = tolv_text(text);
  ImGui::SameLine();
  if (ImGui::CalcTextSize(text).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
  tolv_wrapped_text(colour, text);
}

bool tolv_slider_row_int(const char *id, float width, int *value, int lo, int hi, const char *format) {
  ImGui::SetNextItemWidth(width);
  bool changed = tolv_ui_slider_int(id, value, lo, hi, format);
  if (g_tolv_probe.on) {
    char shown[64];
    // Formatted after the slider ran, so the recorded text shows the value as changed this frame.
    snprintf(shown, sizeof shown, format, *value);
    tolv_probe_record_rect(TOLV_PROBE_TEXT, shown, tolv_text_colour(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  return changed;
}

void tolv_settings_region(TolvContext *ctx, const TolvPageLayout *layout, const char *id, bool fit,
                          void (*page)(TolvContext *ctx, const TolvPageLayout *layout)) {
  // A panel with another below it in its column never fills the column, which would hide
  // that one.
  bool open = fit || g_tolv_panel_below ? tolv_begin_child_auto_y(id, 0.0f) : tolv_begin_child_fill_y(id);
  if (open) page(ctx, layout);
  // Runs even when the child is not open; only the page body depends on open.
  tolv_end_child_auto_y();
}

void tolv_tile_gap(int i, int columns, float gap) {
  if (i <= 0) return;
  // With 3 columns, tiles 1 and 2 join the line and tile 3 starts a row. Testing columns < 1 first
  // avoids a division by zero and gives one tile per row.
  if (columns < 1 || i % columns == 0)
    ImGui::Dummy(ImVec2(0.0f, gap));
  else
    ImGui::SameLine(0.0f, gap);
}

char *tolv_format(char *out, size_t size, const char *format, ...) {
  if (!out || size == 0) return out;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(out, size, format, ap);
  va_end(ap);
  // n leaves out the terminator, so a size of 8 holds 7 characters; a text of 8 is emptied, not
  // cut.
  if (n < 0 || (size_t)n >= size) out[0] = 0;
  return out;
}
