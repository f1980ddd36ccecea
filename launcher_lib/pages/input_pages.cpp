// The input and hotkeys pages.
#include "launcher_lib/pages/input_pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>

#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

static ImVec4 col(const TolvColor &c) { return tolv_vec4(c); }

// A tooltip wrapped at 320 pixels once the check box has been hovered for the normal
// delay (ImGui's hover timer of the item).
static void wrapped_tooltip(const char *text) {
  if (!ImGui::IsItemHovered() || GImGui->HoveredIdTimer * 1000.0f < (float)TOLV_TOOLTIP_DELAY_MS) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320.0f);
  tolv_ui_text(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// One switch: when offered, after a gap of item_spacing when a switch stands above, a
// check box showing the switch's state; a click that changes it toggles the switch.
struct InputSwitch {
  const char *label;
  int (*offered)(const TolvContext *ctx);
  int (*on)(const TolvContext *ctx);
  void (*toggle)(TolvContext *ctx);
  const char *tooltip; /* or null */
};

static const InputSwitch k_switches[3] = {
    {"Multitap", tolv_multitap_offered, tolv_multitap_on, tolv_toggle_multitap,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {"Multitap analog (hack)", tolv_multitap_sticks_offered, tolv_multitap_sticks_on, tolv_toggle_multitap_sticks,
     "Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many titles expect digital taps). Saved "
     "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {"Virtual Stylus", tolv_stylus_offered, tolv_stylus_on, tolv_toggle_stylus, nullptr},
};

void tolv_page_input(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  tolv_section_header("INPUT");
  bool above = false;
  for (const InputSwitch &sw : k_switches) {
    if (!sw.offered(ctx)) continue;
    if (above) ImGui::Dummy(ImVec2(0.0f, layout->item_spacing));
    bool on = sw.on(ctx) != 0;
    if (tolv_ui_checkbox(sw.label, &on) && on != (sw.on(ctx) != 0)) sw.toggle(ctx);
    if (sw.tooltip) wrapped_tooltip(sw.tooltip);
    above = true;
  }
}

u32 tolv_hotkey_mask(const TolvContext *ctx) {
  if (!ctx) return 0;
  u32 m = ctx->console ? (u32)ctx->console->hotkey_mask : 2047u;
  if (ctx->has_solar_sensor) m |= 0x3800u;
  if (ctx->has_launcher_hotkey) m |= 0x10000u;
  return m;
}

int tolv_hotkey_columns(float width) {
  const int n = (int)std::floor(width / 280.0f);
  return n < 1 ? 1 : n > 3 ? 3 : n;
}

void tolv_page_hotkeys(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  tolv_section_header("HOTKEYS");
  const float W = ImGui::GetContentRegionAvail().x;
  const u32 mask = tolv_hotkey_mask(ctx);
  float w = 0.0f;
  for (int r = 0; r < TOLV_HOTKEY_ROWS; r++)
    if (mask & (1u << r)) tolv_measure_text(tolv_text(tolv_hotkey_name(r)), &w);
  // The widest caption a button shows this frame, for the fitting below.
  float captions = 0.0f;
  tolv_measure_text("(unbound)", &captions);
  for (int r = 0; r < TOLV_HOTKEY_ROWS; r++) {
    if (!(mask & (1u << r))) continue;
    const bool listening = ctx->hotkey_capture && ctx->hotkey_capture_row == r;
    tolv_measure_text(listening ? "[ press... ]" : ctx->hotkey_labels[r], &captions);
  }
  captions += 2.0f * ImGui::GetStyle().FramePadding.x;
  if (!ImGui::BeginTable("hk", tolv_hotkey_columns(W))) return;
  // The cells share the width equally. A button stands beside its label, 130 wide, or
  // narrower down to its widest caption; in a cell too narrow for that every button goes
  // under its label, so that all of a column still line up.
  float button_w = 130.0f;
  bool under = false;
  bool first = true;
  for (int r = 0; r < TOLV_HOTKEY_ROWS; r++) {
    if (!(mask & (1u << r))) continue;
    ImGui::TableNextColumn();
    if (first) {
      const float cell = ImGui::GetContentRegionAvail().x, beside = cell - w - 16.0f;
      under = beside < (captions < button_w ? captions : button_w);
      button_w = under ? (cell < button_w ? cell : button_w) : (beside < button_w ? beside : button_w);
      first = false;
    }
    ImGui::PushID(r);
    const char *label = tolv_text(tolv_hotkey_name(r));
    ImGui::AlignTextToFramePadding();
    tolv_ui_text_colored(col(layout->color_muted), label);
    if (!under) ImGui::SameLine(0.0f, w + 16.0f - ImGui::CalcTextSize(label).x);
    const bool listening = ctx->hotkey_capture && ctx->hotkey_capture_row == r;
    bool clicked;
    if (listening) {
      ImGui::PushStyleColor(ImGuiCol_Button, col(layout->color_value));
      clicked = tolv_ui_button("[ press... ]", ImVec2(button_w, 0.0f));
      ImGui::PopStyleColor();
    } else {
      char caption[TOLV_FIT_SCRATCH_SIZE]; /* a key name longer than the button is shortened */
      tolv_fit_text(ctx->hotkey_labels[r][0] ? ctx->hotkey_labels[r] : "(unbound)",
                    button_w - 2.0f * ImGui::GetStyle().FramePadding.x, caption, sizeof caption);
      clicked = tolv_ui_button(caption, ImVec2(button_w, 0.0f));
    }
    if (clicked) tolv_capture_hotkey(ctx, r);
    ImGui::PopID();
  }
  ImGui::EndTable();
}
