// The audio page.
#include "launcher_lib/pages/audio_page.h"

#include <imgui.h>

#include <cstring>

#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

// Draws the launcher's audio settings as a column of rows, rebuilt from ctx on each call. The
// panel function hands tolv_page_audio to tolv_settings_region as the body, and that body draws
// each optional row only when the matching flag, count or list in ctx allows it. The rows keep no
// state between frames: they read ctx->settings and pass a click or a choice on to a setting
// operation.
constexpr float VOLUME_CONTROL_W = 150.0f;
constexpr float VOLUME_BUTTON_W = 32.0f;
constexpr float VOLUME_SLOT_W = 74.0f;
constexpr float BUTTON_H = 30.0f;
constexpr float BROWSE_W = 78.0f;
constexpr float GAP = 6.0f;
constexpr float FOLDER_GAP = 14.0f;
constexpr float OFFER_WRAP = 360.0f;

void tolv_panel_audio_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx) return;
  // Without these rows the region fills its column, unless a panel stands below it.
  bool fit = ctx->has_hq_spu || ctx->language_count > 0 || ctx->audio_device_count > 0;
  tolv_settings_region(ctx, layout, "audio", fit, tolv_page_audio);
}

static void volume_row(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_setting_label("Volume", layout, VOLUME_CONTROL_W);
  int shown = ctx->settings.volume; /* read before this frame's clicks */
  ImGui::PushID("vol");
  bool minus = tolv_ui_button("-", ImVec2(VOLUME_BUTTON_W, BUTTON_H));
  ImGui::SameLine(0.0f, GAP);
  char text[16];
  tolv_format(text, sizeof text, "%d%s", shown, "%");
  // Centres the number in a fixed slot so that "+" stays put as the text goes from "5%" to "100%".
  // A text 30 pixels wide starts (74 - 30) / 2 = 22 pixels into the slot.
  float slot_x = ImGui::GetCursorPosX();
  float w = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(slot_x + (VOLUME_SLOT_W - w) * 0.5f);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text(text);
  // A nonzero first argument to SameLine is a position in the window, not a gap after the last
  // item, so "+" is placed from slot_x whatever the text's width.
  ImGui::SameLine(slot_x + VOLUME_SLOT_W + GAP);
  bool plus = tolv_ui_button("+", ImVec2(VOLUME_BUTTON_W, BUTTON_H));
  tolv_item_tooltip(tolv_text("Adjust the game's output volume."), false);
  ImGui::PopID();
  // Runs after the row is drawn, so a click shows its new number on the next frame.
  if (plus)
    tolv_volume_step(ctx, 5);
  else if (minus)
    tolv_volume_step(ctx, -5);
}

static void device_row(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_row_label("Output device", layout, 0.0f);
  // The combo takes the rest of the line, or the next line when the rest is too short for
  // the device's name; a name longer than the whole line is shortened from its front.
  const ImGuiStyle &style = ImGui::GetStyle();
  // The part of a combo that the name can't use: the padding on both sides and the square arrow
  // button, as wide as the frame is high. Padding 8 and height 30 give 46.
  const float chrome = 2.0f * style.FramePadding.x + ImGui::GetFrameHeight();
  const char *device = tolv_text(tolv_audio_device_label(ctx));
  if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(device).x + chrome) ImGui::NewLine();
  // Measured again because NewLine may have moved the cursor to a fresh line.
  const float width = ImGui::GetContentRegionAvail().x;
  char preview[TOLV_FIT_SCRATCH_SIZE];
  tolv_fit_text(device, width - chrome, preview, sizeof preview);
  ImGui::SetNextItemWidth(width);
  // EndCombo may only be called when the combo is open, so a closed one returns here.
  if (!tolv_ui_begin_combo("##audiodev", preview)) return;
  // An empty stored name stands for the system default.
  if (tolv_ui_selectable(tolv_text("(system default)"), ctx->settings.audio_device[0] == 0))
    tolv_set_audio_device(ctx, nullptr);
  for (i32 i = 0; i < ctx->audio_device_count; i++) {
    const char *name = ctx->audio_device_names[i];
    // An empty name would also compare equal to the default's empty setting and show as selected.
    if (!name || !name[0]) continue;
    // The index keeps ImGui's ids distinct when two devices share a name.
    ImGui::PushID((int)i);
    if (tolv_ui_selectable(name, strcmp(name, ctx->settings.audio_device) == 0)) tolv_set_audio_device(ctx, name);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

static void msu1_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The checkbox flips only this copy; the setting itself changes through tolv_toggle_msu1.
  bool v = ctx->settings.msu1_enabled != 0;
  if (tolv_ui_checkbox(tolv_text("Enable MSU-1 music"), &v)) tolv_toggle_msu1(ctx);
  if (ctx->msu1_offer_text && ctx->msu1_offer_text[0]) {
    ImGui::SameLine(0.0f, GAP);
    ImGui::AlignTextToFramePadding();
    tolv_ui_text_colored(tolv_vec4(layout->color_value), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      // A tooltip sizes itself to its content, so long text needs an explicit wrap position.
      ImGui::PushTextWrapPos(OFFER_WRAP);
      tolv_ui_text(tolv_text(ctx->msu1_offer_text));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::SameLine(0.0f, FOLDER_GAP);
  const char *folder = ctx->settings.msu1_folder[0] ? ctx->settings.msu1_folder : tolv_text("(not set)");
  if (tolv_path_and_button(layout, folder, layout->color_muted, "Browse", BROWSE_W, BUTTON_H))
    tolv_page_pick_folder(ctx, "Select MSU-1 music folder", [ctx](const char *path) {
      if (path) tolv_set_msu1_folder(ctx, path);
    });
}

void tolv_page_audio(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  tolv_section_header("AUDIO");
  // With no console selected the row is still drawn; only a console that sets no_sample_rate hides
  // it.
  if (!(ctx->console && ctx->console->no_sample_rate)) {
    tolv_cycle_row(ctx, "Sample rate", layout, tolv_audio_rate_next, tolv_audio_rate_label, nullptr);
    tolv_item_tooltip(tolv_text("Choose the host audio output sample rate. Game and music speed stay unchanged."),
                      false);
  }
  volume_row(ctx, layout);
  if (ctx->audio_device_count > 0 && ctx->audio_device_names) device_row(ctx, layout);
  if (ctx->has_hq_spu) {
    tolv_check_row(ctx, "High-quality SPU", layout, "##spuhq", ctx->settings.hq_spu != 0, tolv_toggle_hq_spu);
    tolv_item_tooltip(tolv_text("Enhance supported SPU voices after verification. CD/XA movie audio immediately "
                                "uses the full original mix; other unsupported mixes fall back after verification. "
                                "No extra delay is added."),
                      false);
  }
  if (ctx->has_msu1) msu1_row(ctx, layout);
  if (ctx->language_count >= 1) {
    ImGui::Dummy(ImVec2(0.0f, GAP));
    tolv_section_header("LOCALIZATION");
    tolv_cycle_row(ctx, "Language", layout, tolv_language_next, tolv_language_label, nullptr);
  }
}
