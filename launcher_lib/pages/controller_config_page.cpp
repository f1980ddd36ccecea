// The controller configuration page: the source block with the profile buttons and
// rename editors, the accessory, mouse, motion and camera blocks, the grid, the Zapper
// block and the shortcut block.
#include "launcher_lib/pages/controller_config_page.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher_lib/input_bridge.h"
#include "launcher_lib/pages/binding_grids.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/shortcut_block.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

// Draws one seat's controller settings anew each frame from the launcher state. The page function
// picks the seat and console once, then draws its blocks from top to bottom, each only when its
// condition holds. Widgets work on local copies of the settings, and a reported change goes out
// through a setter, while a click on a camera key only starts a capture that the capture feed
// completes later. The rename editors and the save notice live in statics between frames, so they
// belong to the console type and not to a seat.
static ImVec4 col(const TolvColor &c) { return tolv_vec4(c); }

// The rename editors (SNES, Nintendo 64, PlayStation) and the Nintendo 64 notice.
// Owner: this file.
struct RenameEditor {
  // Outlives the ImGui popup state: while it is set, rename_popup opens the modal again whenever
  // it finds it closed.
  bool open;
  // Holds at most 63 bytes of name plus the NUL; longer names are cut by the snprintf that fills
  // it.
  char buffer[64];
};
// The first three values index s_rename and the input ids in rename_popup. CONSOLE_OTHER is 3, one
// past both arrays, so it must stay last and be turned away before either is indexed.
enum Console { CONSOLE_SNES, CONSOLE_N64, CONSOLE_PSX, CONSOLE_OTHER };
static RenameEditor s_rename[3];
// The ImGui time, in seconds, at which the notice stops showing. It starts at 0, so nothing shows
// before the first save.
static double s_n64_saved_until;

static const char *const k_mouse_rows[3] = {"Left click", "Right click", "Middle click"};
// The position is the row number used by camera_labels, camera_capture_row and the stored camera
// keys, so moving a text here would put it beside another action's key.
static const char *const k_camera_actions[TOLV_CAMERA_ROWS] = {
    "Look up",   "Look down", "Look left", "Look right",      "Roll left",  "Roll right",
    "Zoom in",   "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Display text only, parallel to k_camera_actions; a "-" marks a row with no gamepad default.
static const char *const k_camera_pad_defaults[TOLV_CAMERA_ROWS] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-",
    "-",              "-",                "-",                "-"};

// A missing console or key counts as CONSOLE_OTHER, which leaves out the profile buttons and the
// rename editor.
static Console console_of(const TolvContext *ctx) {
  const char *key = ctx->console ? ctx->console->key : nullptr;
  if (!key) return CONSOLE_OTHER;
  if (strcmp(key, "snes") == 0) return CONSOLE_SNES;
  if (strcmp(key, "n64") == 0) return CONSOLE_N64;
  if (strcmp(key, "psx") == 0) return CONSOLE_PSX;
  return CONSOLE_OTHER;
}

// Scales the rate by 128 and the sensitivity, flips its sign and clamps the result to the output
// range. For example, a rate of 0.5 at sensitivity 1.0 gives -64, and a rate of -1.0 at
// sensitivity 2.0 gives 256.
float tolv_gyro_output(float rate, float sensitivity) {
  const float u = -rate * 128.0f * sensitivity;
  // Only a NaN differs from itself. Both clamp comparisons below are false for a NaN, so without
  // this test it would be returned and reach the meter's coordinates.
  if (!(u == u)) return 0.0f;
  return u < -(float)TOLV_GYRO_OUTPUT_MAX ? -(float)TOLV_GYRO_OUTPUT_MAX
         : u > (float)TOLV_GYRO_OUTPUT_MAX ? (float)TOLV_GYRO_OUTPUT_MAX
                                           : u;
}

// Stops at the first feature that is both enabled and marked as a camera feature. No context, no
// provider or a missing callback gives 0, which hides the camera block.
int tolv_camera_feature_enabled(const TolvContext *ctx) {
  const TolvModProvider *p = ctx ? ctx->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get) return 0;
  const int n = p->feature_count(p->context);
  for (int i = 0; i < n; i++) {
    TolvModFeatureInfo info;
    // Cleared on each pass, so a field the provider does not fill reads as off instead of keeping
    // the previous feature's value.
    memset(&info, 0, sizeof info);
    if (!p->feature_get(p->context, i, &info)) continue;
    if (info.enabled && info.camera_feature) return 1;
  }
  return 0;
}

// ---- source block ----------------------------------------------------------------------

static void tooltip_if(bool enabled, const char *text) {
  // Callers pass the state of the button just drawn, so a greyed-out button gets no tooltip.
  if (enabled) tolv_item_tooltip(text, false);
}

static const char k_store_tip[] =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

// Only sets the flag and fills in the seat's current name. source_block calls rename_popup right
// after the buttons, so the modal opens in the same frame.
static void open_rename(TolvContext *ctx, Console c, int s) {
  s_rename[c].open = true;
  snprintf(s_rename[c].buffer, sizeof s_rename[c].buffer, "%s", ctx->pad_name[s]);
}

static void profile_buttons(TolvContext *ctx, const TolvPageLayout *layout, Console c, int s) {
  if (c == CONSOLE_OTHER) return;
  // The profile is tied to the stored gamepad's GUID, so without that source and a GUID there is
  // nothing to save, rename or forget. The result is kept in a const because a button below may
  // change the settings, and BeginDisabled and EndDisabled must still pair up.
  const bool enabled = ctx->settings.input_source[s] == 2 && ctx->settings.pad_guid[s][0] != 0;
  if (!enabled) ImGui::BeginDisabled();
  ImGui::SameLine();
  if (c == CONSOLE_SNES) {
    if (tolv_ui_button("Save Profile")) tolv_snes_pad_profile_save(ctx, s + 1);
    tooltip_if(enabled, k_store_tip);
    ImGui::SameLine();
    if (tolv_ui_button("Rename")) open_rename(ctx, c, s);
    if (tolv_edge_button("Delete Profile", 130.0f)) tolv_snes_pad_profile_forget(ctx, s + 1);
    tooltip_if(enabled, "Forget this controller's saved profile. The mapping in use is not changed.");
  } else if (c == CONSOLE_N64) {
    if (tolv_ui_button("Save Profile")) {
      tolv_n64_pad_profile_save(ctx, s + 1);
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    tooltip_if(enabled, k_store_tip);
    ImGui::SameLine();
    if (tolv_ui_button("Rename Gamepad")) open_rename(ctx, c, s);
    if (tolv_edge_button("Delete Gamepad", 130.0f)) tolv_n64_pad_profile_forget(ctx, s + 1);
    tooltip_if(enabled, "Forget this controller's saved mapping, name and deadzone.");
  } else {
    // PlayStation is the only case left here. It gets no save button because a captured pad
    // binding is written to the profile at once.
    if (tolv_ui_button("Rename Gamepad")) open_rename(ctx, c, s);
    if (tolv_edge_button("Delete Gamepad", 130.0f)) tolv_psx_pad_profile_forget(ctx, s + 1);
  }
  if (!enabled) ImGui::EndDisabled();
  // Drawn after EndDisabled so that the notice is not dimmed. A save at time 10.0 shows it until
  // 12.5, even if the page changes to another seat meanwhile.
  if (c == CONSOLE_N64 && ImGui::GetTime() < s_n64_saved_until)
    tolv_ui_text_colored(col(layout->color_accent), "Input Profile Saved!");
}

static void rename_popup(TolvContext *ctx, Console c, int s) {
  if (c == CONSOLE_OTHER) return;
  // Taken only after the CONSOLE_OTHER check, since index 3 lies outside the array.
  RenameEditor &e = s_rename[c];
  const char *title = c == CONSOLE_SNES ? "Rename Controller" : "Rename Gamepad";
  if (!e.open) return;
  if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  // Applied only when the popup appears, with the pivot at its middle, so it starts centred and
  // can then be moved.
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The modal's close button clears e.open through the pointer. When this returns false EndPopup
  // must not be called, hence the direct return.
  if (!ImGui::BeginPopupModal(title, &e.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  tolv_ui_text(c == CONSOLE_SNES ? "Display name for this controller:" : "Display name for this gamepad:");
  static const char *const k_ids[3] = {"##snes_rename_pad", "##n64_rename_pad", "##rename_pad"};
  ImGui::SetNextItemWidth(320.0f);
  const bool enter =
      tolv_ui_input_text(k_ids[c], e.buffer, sizeof e.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  bool done = false;
  if (tolv_ui_button("Cancel", ImVec2(120.0f, 0.0f))) done = true;
  ImGui::SameLine();
  // Read after the input field, so it reflects this frame's typing.
  const bool empty = e.buffer[0] == 0;
  if (empty) ImGui::BeginDisabled();
  const bool ok = tolv_ui_button("OK", ImVec2(120.0f, 0.0f));
  if (empty) ImGui::EndDisabled();
  // Enter in the text field does not pass through the disabled OK button, so the empty name has to
  // be ruled out here as well.
  if ((ok || enter) && !empty) {
    char name[64];
    snprintf(name, sizeof name, "%s", e.buffer);
    if (c == CONSOLE_SNES) tolv_snes_pad_profile_rename(ctx, s + 1, name);
    if (c == CONSOLE_N64) tolv_n64_pad_profile_rename(ctx, s + 1, name);
    if (c == CONSOLE_PSX) tolv_psx_pad_profile_rename(ctx, s + 1, name);
    done = true;
  }
  // Both steps are needed: closing the popup alone would leave the flag set, and the next frame
  // would open it again.
  if (done) {
    e.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

static void source_block(TolvContext *ctx, const TolvPageLayout *layout, Console c, int s) {
  char title[48];
  snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", s + 1);
  tolv_ui_text_colored(col(layout->color_accent), title);
  ImGui::Spacing();
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(col(layout->color_muted), "Input source");
  ImGui::SameLine(0.0f, layout->label_gap);
  ImGui::SetNextItemWidth(200.0f);
  char source[TOLV_FIT_SCRATCH_SIZE]; /* a long gamepad name shortened from its front */
  // The room for text is the combo's 200 pixels less the padding on both sides and the square
  // arrow button. With a padding of 4 and a frame height of 22 that leaves 170.
  tolv_fit_text(tolv_input_source_text(ctx, s), 200.0f - 2.0f * ImGui::GetStyle().FramePadding.x - ImGui::GetFrameHeight(),
                source, sizeof source);
  if (tolv_ui_begin_combo("##csrc", source)) {
    tolv_input_source_items(ctx, s);
    ImGui::EndCombo();
  }
  profile_buttons(ctx, layout, c, s);
  rename_popup(ctx, c, s);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(col(layout->color_muted), "Deadzone");
  ImGui::SameLine(0.0f, layout->label_gap);
  int dz = ctx->settings.deadzone[s];
  ImGui::SetNextItemWidth(240.0f);
  // The slider normally ends at 50, but a stored value above that widens it to 100, so a deadzone
  // of 60 stays within range. Once the value drops to 50 or less, the next frame is back to 0..50.
  const int top = dz > 50 ? 100 : 50;
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) tolv_set_deadzone(ctx, s, dz);
  char bound[16];
  // Puts the current range into the probe's label, for example "##dz 0..50".
  snprintf(bound, sizeof bound, "##dz 0..%d", top);
  tolv_probe_last(TOLV_PROBE_SLIDER, bound, tolv_text_colour());
}

// ---- other blocks ----------------------------------------------------------------------

static void mouse_block(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_section_header("MOUSE");
  tolv_row_label("Sensitivity", layout, 0.0f);
  float sens = ctx->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (tolv_ui_slider_float("##msens", &sens, 0.01f, 0.5f, "%.2f")) tolv_set_mouse_sensitivity(ctx, sens);
  // The checkboxes change only these copies. The toggle calls take no value, so they must run only
  // when a checkbox reports a click.
  bool x = ctx->settings.mouse_invert_x != 0, y = ctx->settings.mouse_invert_y != 0;
  if (tolv_ui_checkbox("Invert X", &x)) tolv_toggle_mouse_invert_x(ctx);
  ImGui::SameLine();
  if (tolv_ui_checkbox("Invert Y", &y)) tolv_toggle_mouse_invert_y(ctx);
  const TolvConsoleDesc *c = ctx->console;
  for (int i = 0; i < 3; i++) {
    // The three combos share the label "##mbtn", so the row number is needed to give each its own
    // ImGui id.
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    tolv_ui_text_colored(col(layout->color_muted), k_mouse_rows[i]);
    ImGui::SameLine(0.0f, layout->label_gap);
    // An index into the console's button list, negative for none. The preview checks both ends, so
    // an index beyond a shorter list shows "None" instead of reading past it.
    const i32 mapped = ctx->settings.mouse_buttons[i];
    const char *preview = "None";
    if (c && c->buttons && mapped >= 0 && mapped < c->button_count) preview = tolv_text(c->buttons[mapped].name);
    ImGui::SetNextItemWidth(200.0f);
    if (tolv_ui_begin_combo("##mbtn", preview)) {
      if (tolv_ui_selectable("None", mapped < 0)) tolv_set_mouse_button(ctx, i, -1);
      for (i32 b = 0; c && c->buttons && b < c->button_count; b++) {
        // Keeps the ids of two buttons with the same name apart.
        ImGui::PushID((int)b);
        if (tolv_ui_selectable(tolv_text(c->buttons[b].name), mapped == b)) tolv_set_mouse_button(ctx, i, (int)b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

// The seat's gamepad entry for the meter: by the stored instance, else by GUID.
static const TolvPadEntry *gyro_entry(const TolvContext *ctx, int s) {
  const LauncherSettings &st = ctx->settings;
  if (st.input_source[s] != 2) return nullptr;
  i32 id = 0;
  const bool stored = tolv_seat_stored_pad(ctx, s, &id);
  // Bounded by the table size as well as the count, so a count larger than the table cannot read
  // past it.
  for (i32 i = 0; i < g_tolv_pad_count && i < TOLV_PAD_ENTRIES; i++) {
    const TolvPadEntry &p = g_tolv_pads[i];
    // The first entry in table order that passes either test is returned. An empty GUID on either
    // side matches nothing, so pads without one are found only by instance.
    if ((stored && p.instance_id == id) || (p.guid[0] && st.pad_guid[s][0] && strcmp(p.guid, st.pad_guid[s]) == 0))
      return &p;
  }
  return nullptr;
}

static void gyro_meter(TolvContext *ctx, const TolvPageLayout *layout, int s) {
  const TolvPadEntry *e = gyro_entry(ctx, s);
  // With no pad or no gyro the rate is 0, which leaves the needle at the centre and draws no bar.
  const float t = e && e->has_gyro ? e->gyro_rate : 0.0f;
  const float O = tolv_gyro_output(t, ctx->settings.gyro_sensitivity);
  tolv_ui_text(e ? (e->has_gyro ? e->name : "Selected controller has no gyro sensor") : "No gyro controller detected");
  // The meter fills the available width up to 360 pixels. The lower bound of 1 matters because
  // InvisibleButton does not accept a zero width.
  float P = ImGui::GetContentRegionAvail().x;
  if (P > 360.0f) P = 360.0f;
  if (P < 1.0f) P = 1.0f;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the meter's area in the layout. The draw list shapes below do not move the cursor, so
  // without it the text would land on top of them.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(P, 26.0f));
  tolv_probe_last(TOLV_PROBE_IMAGE, "gyro_meter", 0);
  const ImVec2 b(a.x + P, a.y + 26.0f);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  auto u32c = [](const TolvColor &c) { return ImGui::GetColorU32(tolv_vec4(c)); };
  dl->AddRectFilled(a, b, u32c(layout->color_fill), layout->rounding);
  dl->AddRect(a, b, u32c(layout->color_border), layout->rounding, 0, 1.0f);
  const float cx = a.x + P * 0.5f;
  // Five marks, a fifth of the width apart: at 360 pixels they stand at -144, -72, 0, 72 and 144
  // from the centre, and the middle one is thicker.
  for (int i = -2; i <= 2; i++) {
    const float x = cx + (float)i * 0.2f * P;
    dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), u32c(i == 0 ? layout->color_muted : layout->color_border),
                i == 0 ? 2.0f : 1.0f);
  }
  // Full output reaches the meter's edge. At 360 pixels wide, half of the maximum puts the needle
  // 90 pixels right of the centre, and a negative output puts it to the left.
  const float x = cx + P * (O / (float)TOLV_GYRO_OUTPUT_MAX) * 0.5f;
  if (O != 0.0f) {
    // The corners are ordered by x, because for a negative output the needle is left of the centre
    // and the rectangle would otherwise be inverted.
    const ImVec2 lo(x < cx ? x : cx, a.y + 9.0f), hi(x < cx ? cx : x, b.y - 9.0f);
    dl->AddRectFilled(lo, hi, u32c(layout->color_value), 3.0f);
    tolv_probe_record_rect(TOLV_PROBE_IMAGE, "gyro_bar", 0, lo, hi);
  }
  // Drawn after the bar so that it stays on top, and also at zero output, where there is no bar.
  dl->AddLine(ImVec2(x, a.y + 3.0f), ImVec2(x, b.y - 3.0f), u32c(e && e->has_gyro ? layout->color_ok : layout->color_warn),
              3.0f);
  char text[96];
  // The scale is written out as text and not built from TOLV_GYRO_OUTPUT_MAX, so a change of that
  // constant has to be repeated here.
  snprintf(text, sizeof text, "Output %+.0f / 1536   Sensor %+.2f rad/s", (double)O, (double)t);
  tolv_ui_text(text);
  ImGui::PushTextWrapPos(0.0f);
  tolv_ui_text_colored(col(layout->color_muted), "A compatible controller motion sensor is used automatically. Mouse "
                                                 "drag remains available as a fallback.");
  ImGui::PopTextWrapPos();
}

static void motion_block(TolvContext *ctx, const TolvPageLayout *layout, int s) {
  tolv_section_header("MOTION");
  tolv_row_label("Gyro sensitivity", layout, 0.0f);
  float g = ctx->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200.0f);
  if (tolv_ui_slider_float("##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) tolv_set_gyro_sensitivity(ctx, g);
  // The meter takes the sensitivity from the settings, not from the slider's copy, so it has to
  // come after the setter.
  gyro_meter(ctx, layout, s);
}

static void camera_block(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_section_header("3D CAMERA");
  tolv_wrapped_text(layout->color_muted, "Active while the enabled Voxel mod is running. Right-stick look is the "
                                         "gamepad default; keyboard actions use the numpad.");
  ImGui::Spacing();
  // EndTable may be called only when BeginTable returned true, so it sits inside this branch.
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int r = 0; r < TOLV_CAMERA_ROWS; r++) {
      // Several rows can show the same button text, such as "(unbound)", so the row number keeps
      // their ids apart.
      ImGui::PushID(r);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      tolv_ui_text(k_camera_actions[r]);
      ImGui::TableNextColumn();
      bool clicked;
      // Only the listening row gets the prompt and the highlight. feed_camera clears
      // camera_capture once it has taken a key, and the row then shows its label again.
      if (ctx->camera_capture && ctx->camera_capture_row == r) {
        ImGui::PushStyleColor(ImGuiCol_Button, col(layout->color_value));
        clicked = tolv_ui_button("[ press a key... ]", ImVec2(-1.0f, 0.0f));
        ImGui::PopStyleColor();
      } else {
        clicked = tolv_ui_button(ctx->camera_labels[r][0] ? ctx->camera_labels[r] : "(unbound)", ImVec2(-1.0f, 0.0f));
      }
      // A click only marks the row as listening; the key arrives later through tolv_capture_feed.
      // Clicking the listening row asks for the same row again.
      if (clicked) tolv_capture_camera(ctx, r);
      ImGui::TableNextColumn();
      tolv_ui_text_colored(col(layout->color_muted), k_camera_pad_defaults[r]);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (tolv_ui_button("Reset Camera Bindings")) tolv_bindings_camera_reset(ctx);
  if (ctx->camera_capture)
    tolv_ui_text_colored(col(layout->color_warn), "Listening... (Esc cancels, Backspace unbinds)");
}

static void zapper_block(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_ui_text_colored(col(layout->color_value), "ZAPPER (LIGHT GUN)");
  ImGui::Spacing();
  tolv_ui_text_colored(col(layout->color_muted), "The mouse is the Zapper: move to aim, left-click to fire.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  bool mouse = ctx->zapper_mouse != 0, cross = ctx->zapper_crosshair != 0;
  if (tolv_ui_checkbox("Mouse acts as the Zapper", &mouse)) tolv_toggle_zapper_mouse(ctx);
  if (tolv_ui_checkbox("Show crosshair (hides the OS cursor)", &cross)) tolv_toggle_zapper_crosshair(ctx);
}

// ---- the page --------------------------------------------------------------------------

void tolv_page_controller_config(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  const int s = tolv_config_seat(ctx);
  const Console c = console_of(ctx);
  // A reference, not a copy, so an input source changed in the source block already decides
  // further down whether the mouse block shows.
  const LauncherSettings &st = ctx->settings;
  // Asks for the names only while a PlayStation seat has a stored gamepad without a display name.
  // It runs before the source block, which shows that name and copies it into the rename editor.
  if (c == CONSOLE_PSX && st.input_source[s] == 2 && st.pad_guid[s][0] && !ctx->pad_name[s][0])
    tolv_psx_pad_names_refresh(ctx);

  if (tolv_begin_child_auto_y("cfg_src", 0.0f)) source_block(ctx, layout, c, s);
  // Called whether or not the begin call returned true, as ImGui does with its own child windows;
  // the other blocks of the page follow the same pattern.
  tolv_end_child_auto_y();

  // Seats at or beyond the player limit get no pak block. With a limit of 2, only seats 0 and 1
  // have one.
  if (s < tolv_player_limit(ctx)) {
    if (tolv_begin_child_auto_y("cfg_pak", 0.0f)) {
      tolv_section_header("CONTROLLER PAK");
      ImGui::PushID(s);
      tolv_pak_combo(ctx, s, ImGui::GetContentRegionAvail().x);
      ImGui::PopID();
      // Looked up after the combo, so the panel below follows the kind stored at that point. A
      // kind without its own panel has a null draw.
      const TolvPakKind *kind = tolv_pak_kind_row(tolv_pak_kind_of(ctx, s));
      if (kind->draw) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        kind->draw(ctx, layout, s);
      }
    }
    tolv_end_child_auto_y();
  }

  if (ctx->has_mouse && st.input_source[s] == 1) {
    if (tolv_begin_child_auto_y("cfg_mouse", 0.0f)) mouse_block(ctx, layout);
    tolv_end_child_auto_y();
  }

  // The motion and camera blocks appear only on the first seat's page.
  if (s == 0) {
    if (ctx->has_gyro) {
      if (tolv_begin_child_auto_y("cfg_motion", 0.0f)) motion_block(ctx, layout, s);
      tolv_end_child_auto_y();
    }
    if (tolv_camera_feature_enabled(ctx)) {
      // Refreshes the labels before the block draws them as its key buttons.
      tolv_bindings_camera_labels(ctx);
      if (tolv_begin_child_auto_y("cfg_camera", 0.0f)) camera_block(ctx, layout);
      tolv_end_child_auto_y();
    }
  }

  // Leaves out the Zapper and shortcut blocks as well as the grid, so a block that must stay
  // visible when bindings are hidden belongs above this line.
  if (ctx->hide_bindings) return;

  if (tolv_begin_child_auto_y("cfg_binds", 0.0f)) tolv_binding_grid(ctx, layout);
  tolv_end_child_auto_y();

  if (ctx->has_zapper_options) {
    if (tolv_begin_child_auto_y("cfg_zapper", 0.0f)) zapper_block(ctx, layout);
    tolv_end_child_auto_y();
  }

  // The shortcut block needs both capture rows and assist labels; without either it is left out.
  if (ctx->capture_row_count > 0 && ctx->assist_labels) {
    if (tolv_begin_child_auto_y("cfg_assist_binds", 0.0f)) tolv_assist_shortcuts(ctx, layout);
    tolv_end_child_auto_y();
  }
}
