// The system and solar pages.
#include "launcher_lib/pages/system_pages.h"

#include <imgui.h>

#include <cstring>

#include "launcher_lib/disc_bios.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

// Draws two settings panels, one for the console's BIOS file and one for a cartridge's solar
// sensor. Each panel function opens an auto-height child and runs its page inside it. The system
// page branches on ctx->bios_name: with a name it shows tolv_bios_row alone, otherwise a row whose
// wording and extra buttons depend on the console key. Changes go out through setters and pickers,
// and the pages redraw from ctx->settings. The postal code and country rows also keep unsaved text
// in two static SolarEdit records, which last across frames until an edit ends or
// tolv_solar_edit_reset clears them.
constexpr float BROWSE_W = 96.0f;
constexpr float SELECT_W = 120.0f;
constexpr float ROW_H = 34.0f;
constexpr float SOLAR_BUTTON_W = 96.0f;
constexpr float SOLAR_BUTTON_H = 28.0f;
constexpr float EDIT_BUTTON_W = 78.0f;
constexpr float SLIDER_W = 200.0f;
constexpr float GAP = 4.0f;

// ---- system page -------------------------------------------------------------------------

i32 tolv_panel_system_visible(const TolvContext *ctx) { return ctx && tolv_bios_panel_visible(ctx) ? 1 : 0; }

void tolv_panel_system_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (tolv_begin_child_auto_y("system", 0.0f)) tolv_page_system(ctx, layout);
  // Called whether or not the begin call returned true, the way ImGui pairs BeginChild with
  // EndChild.
  tolv_end_child_auto_y();
}

void tolv_bios_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The name goes into the picker's title, the status line and the tooltip, so without one there
  // is nothing to draw.
  if (!ctx || !layout || !ctx->bios_name) return;
  const char *path = ctx->settings.bios_path;
  bool set = path[0] != 0;
  tolv_row_label("BIOS", layout, 0.0f);
  const char *value = set ? path : ctx->bios_ok ? tolv_text("Found automatically") : tolv_text("Not selected");
  char title[192];
  // The precision caps the name so the title fits: 7 characters of "Select ", up to 159 of the
  // name and the terminator make 167 of the 192 bytes.
  tolv_format(title, sizeof title, "Select %.159s", ctx->bios_name);
  if (tolv_path_and_button(layout, value, set ? layout->color_text : layout->color_muted, "Select BIOS...", SELECT_W,
                           ROW_H))
    tolv_page_pick_bios(ctx, title);
  char status[TOLV_STATUS_SIZE + 16];
  // A status text in the context takes precedence; the composed "name OK" or "name required" is
  // the fallback when it is empty.
  const char *line = ctx->bios_status[0]
                         ? ctx->bios_status
                         : tolv_format(status, sizeof status, "%s %s", ctx->bios_name,
                                       ctx->bios_ok ? tolv_text("OK") : tolv_text("required"));
  // Both conditions are needed for the ok colour: a usable BIOS together with a rejected one still
  // shows as a warning.
  tolv_wrapped_text(ctx->bios_ok && !ctx->bios_rejected ? layout->color_ok : layout->color_warn, line);
  if (!set) return;
  // Clearing is selecting the empty path, the same state that makes set false when the row is next
  // drawn.
  if (tolv_ui_button(tolv_text("Clear"), ImVec2(0.0f, ROW_H))) tolv_select_bios(ctx, "");
  char tip[256];
  tolv_item_tooltip(tolv_format(tip, sizeof tip,
                                "Forget this file and look for %s automatically (beside the game, then in bios/).",
                                ctx->bios_name),
                    false);
}

static void fmv_optimize_block(TolvContext *ctx, const TolvPageLayout *layout, float indent) {
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  ImGui::SetCursorPosX(indent);
  tolv_wrapped_text(layout->color_muted,
                    "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                    "netplay \xE2\x80\x94 each peer may optimize independently.");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::SetCursorPosX(indent);
  bool no_game = !ctx->rom_selected || !ctx->rom_path[0];
  // A size text of "--" blocks the button just as a missing disc does, even when a path is
  // present.
  bool disabled = no_game || strcmp(ctx->rom_size_text, "--") == 0 || ctx->build_busy;
  ImGui::BeginDisabled(disabled);
  if (tolv_ui_button(tolv_text("Optimize FMV Playback"), ImVec2(0.0f, ROW_H))) tolv_request_fmv_optimize(ctx);
  ImGui::EndDisabled();
  // A running build is tested before the disc, so with both obstacles the tooltip names the build.
  const char *tip = !disabled ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                "existing generated C (no setup wizard)."
                    : ctx->build_busy ? "A build job is already running."
                                      : "Select a disc image first.";
  // The tooltip has to explain a greyed-out button, which ImGui does not report as hovered by
  // default; true is passed here as for the other items that can be disabled.
  tolv_item_tooltip(tolv_text(tip), true);
}

void tolv_page_system(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  tolv_section_header("SYSTEM");
  // Pushed for the whole page, so each way out after this point needs its own PopStyleVar; the
  // branch for a named BIOS pops before it returns.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
  if (ctx->bios_name) {
    tolv_bios_row(ctx, layout);
    ImGui::PopStyleVar();
    return;
  }
  bool gba = tolv_console_key_is(ctx, "gba"), psx = tolv_console_key_is(ctx, "psx");
  const char *path = ctx->settings.bios_path;
  bool set = path[0] != 0;
  float row_x = ImGui::GetCursorPosX();
  tolv_row_label("BIOS", layout, 0.0f);
  float value_x = ImGui::GetCursorPosX();
  const char *value = set ? path : gba ? tolv_text("Retail GBA BIOS required") : tolv_text("OpenBIOS");
  if (tolv_path_and_button(layout, value, set ? layout->color_text : layout->color_muted, "Browse", BROWSE_W, ROW_H))
    tolv_page_pick_bios(ctx, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file");
  // Lines the buttons below up with the value instead of the label. With row_x 8 and value_x 150
  // they start at 150; if the label leaves the cursor no further right, they start at row_x.
  float indent = value_x > row_x ? value_x : row_x;
  if (psx) {
    ImGui::SetCursorPosX(indent);
    // The PlayStation keeps its button in place and greys it out when no path is set, while the
    // other consoles show Clear just when there is a path to remove.
    ImGui::BeginDisabled(!set);
    if (tolv_ui_button(tolv_text("Use OpenBIOS"), ImVec2(0.0f, ROW_H))) tolv_select_bios(ctx, "");
    ImGui::EndDisabled();
    tolv_item_tooltip(tolv_text(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."),
                      true);
    if (ctx->fmv_optimize_hook) fmv_optimize_block(ctx, layout, indent);
  } else if (set) {
    ImGui::SetCursorPosX(indent);
    if (tolv_ui_button(tolv_text("Clear"), ImVec2(0.0f, ROW_H))) tolv_select_bios(ctx, "");
    tolv_item_tooltip(tolv_text(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                    : "Stop using this BIOS and go back to the one included with this build."),
                      false);
  }
  ImGui::PopStyleVar();
}

// ---- solar page --------------------------------------------------------------------------

// One editable text of the solar page. Owner: this file (process-wide, one edit at a time).
struct SolarEdit {
  // Meaningful while editing is true; opening an edit fills it afresh from the saved value. It
  // must be at least as large as the biggest SolarField capacity that uses it.
  char buffer[16];
  bool editing;
};
static SolarEdit s_postal; /* 16-byte buffer */
static SolarEdit s_country; /* 8 bytes used */

void tolv_solar_edit_reset(void) {
  // Zeroing the records ends both edits and drops their unsaved text without calling a setter.
  memset(&s_postal, 0, sizeof s_postal);
  memset(&s_country, 0, sizeof s_country);
}

i32 tolv_panel_solar_visible(const TolvContext *ctx) { return ctx && ctx->has_solar_sensor ? 1 : 0; }

void tolv_panel_solar_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (tolv_begin_child_auto_y("solar", 0.0f)) tolv_page_solar(ctx, layout);
  tolv_end_child_auto_y();
}

typedef void (*SolarSetter)(TolvContext *ctx, const char *text);

struct SolarField {
  // Both rows can be in edit mode together, so their ids must differ: "Save" and "Save##cc" look
  // alike, since ImGui hides what follows "##" but still counts it in the id.
  const char *label, *input_id, *save_id, *cancel_id, *edit_id, *placeholder;
  float min_width;
  size_t capacity; /* the edit buffer's bytes */
  SolarEdit *edit;
  SolarSetter store;
};

static void solar_text_row(TolvContext *ctx, const TolvPageLayout *layout, const SolarField &f, const char *value) {
  ImGui::Dummy(ImVec2(0.0f, GAP));
  tolv_row_label(f.label, layout, 0.0f);
  float spacing = layout->item_spacing;
  // The row has two forms: a field with Save and Cancel while editing, or the saved value with an
  // Edit button. The switch shows on the next frame, because the form is chosen before the buttons
  // are read.
  if (f.edit->editing) {
    // The field takes what the two buttons leave of the line, at least its least width;
    // the three go to the next line, and shrink there, when the line is too short.
    float width = ImGui::GetContentRegionAvail().x - 2.0f * EDIT_BUTTON_W - 2.0f * spacing;
    // With spacing 8, a line of 400 leaves 400 - 156 - 16 = 228 for the field; a line of 200
    // leaves 28, which is raised to min_width.
    if (width < f.min_width) width = f.min_width;
    const float wanted[3] = {width, EDIT_BUTTON_W, EDIT_BUTTON_W};
    float w[3];
    tolv_strip_right(wanted, 3, spacing, layout->label_gap, w);
    ImGui::SetNextItemWidth(w[0]);
    // The flag makes the field return true on Enter instead of on each change, so typing alone
    // stores nothing.
    bool enter = tolv_ui_input_text(f.input_id, f.edit->buffer, f.capacity, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0.0f, spacing);
    bool save = tolv_ui_button(f.save_id, ImVec2(w[1], SOLAR_BUTTON_H));
    ImGui::SameLine(0.0f, spacing);
    bool cancel = tolv_ui_button(f.cancel_id, ImVec2(w[2], SOLAR_BUTTON_H));
    if (enter || save) {
      f.store(ctx, f.edit->buffer);
      f.edit->editing = false;
    } else if (cancel) {
      f.edit->editing = false;
    }
    return;
  }
  if (tolv_path_and_button(layout, value[0] ? value : tolv_text(f.placeholder),
                           value[0] ? layout->color_text : layout->color_muted, f.edit_id, EDIT_BUTTON_W,
                           SOLAR_BUTTON_H)) {
    size_t n = strlen(value);
    // Cuts a longer value to leave room for the terminator; the country field, with a capacity of
    // 8, takes 7 bytes at most.
    if (n >= f.capacity) n = f.capacity - 1;
    memcpy(f.edit->buffer, value, n);
    f.edit->buffer[n] = 0;
    f.edit->editing = true;
  }
}

void tolv_page_solar(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  LauncherSettings &s = ctx->settings;
  float spacing = layout->item_spacing;
  tolv_section_header("SOLAR SENSOR");
  tolv_row_label("Light source", layout, 0.0f);
  const float wanted[2] = {SOLAR_BUTTON_W, SOLAR_BUTTON_W};
  float w[2];
  tolv_strip_right(wanted, 2, spacing, layout->label_gap, w);
  // Read before the buttons, so a click changes the ticks and the rows below from the next frame
  // on.
  bool fixed = s.solar_fixed != 0;
  if (tolv_ui_button(tolv_text(fixed ? "Live" : "Live \xE2\x9C\x93"), ImVec2(w[0], SOLAR_BUTTON_H)))
    tolv_set_solar_fixed(ctx, 0);
  tolv_item_tooltip(tolv_text("Read the current sunlight where you are."), false);
  ImGui::SameLine(0.0f, spacing);
  if (tolv_ui_button(tolv_text(fixed ? "Fixed \xE2\x9C\x93" : "Fixed"), ImVec2(w[1], SOLAR_BUTTON_H)))
    tolv_set_solar_fixed(ctx, 1);
  tolv_item_tooltip(tolv_text("Hold a chosen level. Makes no network request."), false);

  // A fixed level uses no location or irradiance, so those rows are left out, though their
  // settings stay as they were.
  if (fixed) {
    ImGui::Dummy(ImVec2(0.0f, GAP));
    tolv_row_label("Level", layout, 0.0f);
    const float slider = tolv_same_line_right(SLIDER_W, layout->label_gap);
    int level = s.solar_level;
    if (tolv_slider_row_int("##solarlevel", slider, &level, 0, 8, "%d / 8")) tolv_set_solar_level(ctx, level);
    return;
  }
  static const SolarField postal = {"Postal code", "##solarzip", "Save", "Cancel", "Edit",
                                    "(not set \xE2\x80\x94 sensor stays dark)", 80.0f, 16, &s_postal,
                                    tolv_set_solar_postal_code};
  static const SolarField country = {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", "us", 60.0f, 8,
                                     &s_country, tolv_set_solar_country};
  solar_text_row(ctx, layout, postal, s.solar_postal_code);
  solar_text_row(ctx, layout, country, s.solar_country);

  ImGui::Dummy(ImVec2(0.0f, GAP));
  tolv_row_label("Full sun", layout, 0.0f);
  const float slider = tolv_same_line_right(SLIDER_W, layout->label_gap);
  // A value below 1 counts as unset and shows as 900; that figure is not stored unless the slider
  // reports a change.
  int watts = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
  if (tolv_slider_row_int("##solarfullsun", slider, &watts, 300, 1200, "%d W/m\xC2\xB2"))
    tolv_set_solar_full_sun(ctx, watts);
  tolv_item_tooltip(tolv_text("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."), false);
}
