// Row pieces shared by the settings pages.
#include "launcher_lib/pages/page_rows.h"

#include <cstdarg>
#include <cstdio>

#include "launcher_lib/pages/imgui_equiv.h"

void tolv_cycle_row_tip(TolvContext *ctx, const char *label, const TolvPageLayout *layout, TolvAdvanceFn advance,
                        TolvLabelFn current_label, const char *scope, const char *tooltip) {
  tolv_cycle_row(ctx, label, layout, advance, current_label, scope);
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
  float avail = ImGui::GetContentRegionAvail().x;
  float edge = ImGui::GetCursorPosX() + avail; /* the content's right edge */
  float room = avail - button_width - layout->item_spacing;
  char fitted[TOLV_FIT_SCRATCH_SIZE];
  tolv_fit_text(text, room > 50.0f ? room : 50.0f, fitted, sizeof fitted);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(tolv_vec4(colour), fitted);
  ImGui::SameLine(0.0f, layout->item_spacing);
  if (edge - button_width > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge - button_width);
  return tolv_ui_button(tolv_text(button), ImVec2(button_width, button_height));
}

void tolv_same_line_right(float width, float gap) {
  ImGui::SameLine(0.0f, gap);
  float edge = ImGui::GetWindowContentRegionMax().x;
  if (edge - width > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge - width);
}

bool tolv_edge_button(const char *label, float width) {
  ImGui::SameLine();
  const float room = ImGui::GetContentRegionAvail().x;
  if (room > width) ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + room - width);
  return tolv_ui_button(label, ImVec2(width, 0.0f));
}

bool tolv_slider_row_int(const char *id, float width, int *value, int lo, int hi, const char *format) {
  ImGui::SetNextItemWidth(width);
  bool changed = tolv_ui_slider_int(id, value, lo, hi, format);
  if (g_tolv_probe.on) {
    char shown[64];
    snprintf(shown, sizeof shown, format, *value);
    tolv_probe_record_rect(TOLV_PROBE_TEXT, shown, tolv_text_colour(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  return changed;
}

void tolv_settings_region(TolvContext *ctx, const TolvPageLayout *layout, const char *id, bool fit,
                          void (*page)(TolvContext *ctx, const TolvPageLayout *layout)) {
  if (fit) {
    if (tolv_begin_child_auto_y(id, 0.0f)) page(ctx, layout);
    tolv_end_child_auto_y();
    return;
  }
  if (tolv_begin_child(id, ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    page(ctx, layout);
  ImGui::EndChild();
}

void tolv_tile_gap(int i, int columns, float gap) {
  if (i <= 0) return;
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
  if (n < 0 || (size_t)n >= size) out[0] = 0;
  return out;
}
