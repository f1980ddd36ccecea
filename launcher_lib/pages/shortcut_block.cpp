// The shortcut block and the fast-forward controls.
#include "launcher_lib/pages/shortcut_block.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher_lib/key_names.h"
#include "launcher_lib/pages/binding_grids.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/widgets.h"

// Draws the fast-forward controls and the shortcut table for one ImGui frame, reading and writing
// the TolvContext it is given. The fast-forward controls write ctx->settings at once, while a
// click on a binding button just starts a capture through tolv_capture_assist; later frames read
// the capture fields back through listens to mark the waiting cell. tolv_assist_pad_available is
// asked once per frame, and the column count, the header, the cells and the closing note follow
// that one answer.
static ImVec4 col(const TolvColor &c) { return tolv_vec4(c); }

int tolv_assist_row_count(const TolvContext *ctx) {
  // The clamp keeps row indexes inside the settings' code arrays: a capture_row_count of 12 gives
  // 8 rows, and a null context or a negative count gives none.
  if (!ctx || ctx->capture_row_count <= 0) return 0;
  return ctx->capture_row_count > TOLV_ASSIST_ROWS ? TOLV_ASSIST_ROWS : ctx->capture_row_count;
}

bool tolv_assist_pad_available(const TolvContext *ctx) {
  if (!ctx) return false;
  // Off the PlayStation the column is offered even with no pad connected, so the checks below
  // apply to that console alone.
  if (!tolv_console_key_is(ctx, "psx")) return true;
  const LauncherSettings &st = ctx->settings;
  if (st.input_source[0] != 2) return false;
  i32 id = 0;
  const bool stored = tolv_seat_stored_pad(ctx, 0, &id);
  // Bounded by the array's capacity as well as by the count, so a count above TOLV_PAD_ENTRIES
  // cannot read past the table.
  for (i32 i = 0; i < g_tolv_pad_count && i < TOLV_PAD_ENTRIES; i++) {
    const TolvPadEntry &p = g_tolv_pads[i];
    if (stored && p.instance_id != 0 && p.instance_id == id) return true;
    // The GUID is the second way to match, for a pad whose instance id does not fit. The test for
    // an empty GUID stops an entry without one from equalling an empty setting.
    if (p.guid[0] && strcmp(p.guid, st.pad_guid[0]) == 0) return true;
  }
  return false;
}

void tolv_assist_chord_note(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout || !tolv_console_key_is(ctx, "psx")) return;
  const int n = tolv_assist_row_count(ctx);
  for (int i = 0; i < n; i++) {
    const i32 code = ctx->settings.assist_pad_codes[i];
    // The same 1..999 range makes tolv_assist_shortcuts write "select + " before a code, so the
    // two tests must change together. The return keeps the note to one copy however many rows
    // qualify.
    if (code >= 1 && code <= 999) {
      tolv_ui_text_colored(col(layout->color_muted), "Single-button shortcuts fire with Select held; capture two "
                                                     "buttons together for a chord without Select.");
      return;
    }
  }
}

// The stored speed for a typed or dragged one: clamped into lo..hi, in ff_base units,
// rounded half away from zero.
static void store_speed(TolvContext *ctx, double v, double lo, double hi) {
  // A NaN compares false with both limits and would pass the clamps unchanged, leaving lround
  // without a defined result.
  if (!std::isfinite(v)) return;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  // With an ff_base of 10, a typed 2.26 becomes 22.6 units and is stored as 23, which the controls
  // then show as 2.3x.
  const double units = (double)ctx->ff_base * v;
  ctx->settings.ff_value = (i32)std::lround(units);
}

void tolv_fast_forward_section(TolvContext *ctx) {
  // This guard also keeps the divisions by base below away from zero.
  if (!ctx || ctx->ff_base < 2) return;
  tolv_separator_text("FAST FORWARD");
  const double base = (double)ctx->ff_base;
  const double lo = (double)ctx->ff_min / base, hi = (double)ctx->ff_max / base;
  float v = (float)((double)ctx->settings.ff_value / base);
  bool changed = false;
  ImGui::SetNextItemWidth(220.0f);
  changed |= tolv_ui_slider_float("##ff_slider", &v, (float)lo, (float)hi, "%.1fx");
  tolv_item_tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
                    "original speed.",
                    false);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  const bool typed = ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
  tolv_probe_last(TOLV_PROBE_INPUT, "Speed", tolv_text_colour());
  changed |= typed;
  tolv_item_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.", false);
  // The slider and the number field share v, so one store serves both. Without the test, just
  // showing the page would clamp a stored speed lying outside ff_min..ff_max.
  if (changed) store_speed(ctx, (double)v, lo, hi);
  for (int n = 2; n <= 5; n++) {
    if (n > 2) ImGui::SameLine();
    char label[8];
    snprintf(label, sizeof label, "%dx", n);
    if (tolv_ui_button(label)) ctx->settings.ff_value = ctx->ff_base * n;
    tolv_item_tooltip("Select this fast-forward speed preset.", false);
  }
  static const char *const k_modes[2] = {"Hold", "Toggle"};
  const int mode = ctx->settings.ff_toggle ? 1 : 0;
  if (tolv_ui_begin_combo("Shortcut mode", k_modes[mode])) {
    for (int i = 0; i < 2; i++)
      if (tolv_ui_selectable(k_modes[i], i == mode)) ctx->settings.ff_toggle = i;
    ImGui::EndCombo();
  }
  tolv_item_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.", false);
  ImGui::PushTextWrapPos(0.0f);
  tolv_ui_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle "
               "always switches on/off independently.");
  ImGui::PopTextWrapPos();
}

static bool listens(const TolvContext *ctx, int row, bool pad) {
  // True for a single cell at most: row and device must both match, and capture_assist rules out
  // captures that belong to other bindings.
  return ctx->capture_active && ctx->capture_assist && (ctx->capture_pad != 0) == pad && ctx->capture_row == row;
}

void tolv_assist_shortcuts(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  tolv_ui_text_colored(col(layout->color_accent), ctx->assist_tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  tolv_ui_text_colored(col(layout->color_muted),
                       ctx->assist_tools ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  tolv_fast_forward_section(ctx);
  const bool pad = tolv_assist_pad_available(ctx);
  const int rows = tolv_assist_row_count(ctx);
  const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
  if (ImGui::BeginTable("controller_assist_binds", pad ? 3 : 2, flags)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    // The header row, drawn cell by cell so the probe sees each column's title.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    static const char *const k_titles[3] = {"Action", "Keyboard", "Controller"};
    for (int c = 0; c < (pad ? 3 : 2); c++) {
      ImGui::TableSetColumnIndex(c);
      ImGui::TableHeader(k_titles[c]);
      tolv_probe_last(TOLV_PROBE_TEXT, k_titles[c], tolv_text_colour());
    }
    for (int i = 0; i < rows; i++) {
      // ImGui derives a button's id from its label, and several rows can read "(unbound)". The row
      // index separates the rows, and "key" and "pad" separate the two cells within one.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      tolv_ui_text(tolv_text(ctx->assist_labels[i]));
      ImGui::TableNextColumn();
      ImGui::PushID("key");
      const i32 key = ctx->settings.assist_key_codes[i];
      // Listening wins over the stored code, so a cell that is already bound still shows that it
      // waits for input.
      const char *key_text = listens(ctx, i, false) ? "[ key... ]" : key <= 0 ? "(unbound)" : tolv_key_label(key);
      if (tolv_ui_button(key_text, ImVec2(-1.0f, 0.0f))) tolv_capture_assist(ctx, i, 0);
      ImGui::PopID();
      if (pad) {
        ImGui::TableNextColumn();
        ImGui::PushID("pad");
        // The 16 spare bytes leave room for the nine characters of "select + " before a
        // full-length code text.
        char text[TOLV_PAD_CODE_TEXT_SIZE + 16];
        if (listens(ctx, i, true)) {
          snprintf(text, sizeof text, "[ button... ]");
        } else {
          char code_text[TOLV_PAD_CODE_TEXT_SIZE];
          const i32 code = ctx->settings.assist_pad_codes[i];
          tolv_pad_code_text(code, code_text, sizeof code_text);
          if (tolv_console_key_is(ctx, "psx") && code >= 1 && code <= 999)
            snprintf(text, sizeof text, "select + %s", code_text);
          else
            snprintf(text, sizeof text, "%s", code_text);
        }
        if (tolv_ui_button(text, ImVec2(-1.0f, 0.0f))) tolv_capture_assist(ctx, i, 1);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (pad)
    tolv_assist_chord_note(ctx, layout);
  else
    tolv_ui_text_colored(col(layout->color_muted), ctx->settings.input_source[0] == 2
                                                       ? "Controller shortcuts hidden: Player 1's gamepad is not "
                                                         "connected."
                                                       : "Controller shortcuts hidden: set Player 1's input source "
                                                         "to a gamepad.");
  if (ctx->capture_active && ctx->capture_assist)
    tolv_ui_text_colored(col(layout->color_warn), "Listening... (Esc cancels, Backspace unbinds)");
}
