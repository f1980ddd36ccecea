// The video page: the panel region, the basic and extended layouts and their rows.
#include "launcher_lib/pages/video_page.h"

#include <imgui.h>

#include <cstring>

#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/shader_presets.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

// Draws the video settings as a column of ImGui rows. tolv_panel_video_draw hands tolv_page_video
// to the settings region, and the page chooses between a basic and an extended layout by asking
// tolv_video_extended about the context's capability flags. The two layouts share many row
// functions, and flags decide which rows appear. Rows read ctx->settings on each draw and pass
// changes to setters or toggles, except the render thread group, which writes its fields directly.
// No state is kept here between frames, so the order of the calls in a layout is the order on
// screen.
constexpr float THREAD_CONTROL_W = 150.0f;
constexpr float BROWSE_W = 78.0f;
constexpr float BUTTON_H = 30.0f;
constexpr float FOLDER_GAP = 14.0f;
constexpr float SLIDER_W = 150.0f;

static const char k_frame_blend_tip[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
static const char k_vsync_tip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
// For the extended layout's combo, whose text also covers Adaptive; the basic layout has a plain
// checkbox and uses k_vsync_tip.
static const char k_vsync_modes_tip[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
static const char k_run_ahead_tip[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";
static const char k_resolution_tip[] =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
    "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
    "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
    "players are unaffected.";

bool tolv_video_extended(const TolvContext *ctx) {
  if (!ctx) return false;
  // A renderer choice counts unless a list of ids is present but has no entries. With renderer_ids
  // null the flag alone decides.
  bool renderer = ctx->has_renderer_choice && !(ctx->renderer_ids && ctx->renderer_count < 1);
  // One of these flags is enough to move the whole page to the extended layout, including the rows
  // that both layouts share.
  return ctx->has_window_size || renderer || ctx->has_internal_resolution || ctx->has_antialiasing ||
         ctx->has_texture_filter || ctx->has_screen_model || ctx->has_scanlines || ctx->has_fmv_filter ||
         ctx->has_frame_interpolation || ctx->has_skip_fmvs || ctx->has_rewind;
}

// Rows beyond the basic three: the region then follows its content's height.
static bool has_optional_rows(const TolvContext *ctx) {
  // Starting from tolv_video_extended makes every extended page qualify; the other terms cover
  // optional rows of the basic layout. The aspect terms accept labels or a mask, the same two
  // sources tolv_aspect_row accepts.
  return tolv_video_extended(ctx) || (ctx->aspect_labels && ctx->aspect_count >= 1) || ctx->aspect_mask ||
         ctx->has_shaders || ctx->has_fractional_scaling || ctx->has_affine_smoothing || ctx->has_frame_blend ||
         ctx->has_vsync_modes || ctx->has_run_ahead || ctx->layout_count >= 1 || ctx->has_integer_scaling ||
         ctx->has_hd_textures;
}

void tolv_panel_video_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  // has_optional_rows reads the context before the page function gets to run its own null check,
  // so the check is needed here too.
  if (!ctx) return;
  tolv_settings_region(ctx, layout, "disp", has_optional_rows(ctx), tolv_page_video);
}

// ---- combos over tables --------------------------------------------------------------------

// A combo of width over option rows with the given preview; the value picked this frame
// into *picked.
static bool table_combo(const char *id, const TolvOption *rows, int count, i32 current, const char *preview,
                        float width, i32 *picked) {
  // Becomes true just on the frame of a click, and *picked is left untouched otherwise. Clicking
  // the row that is already current counts as a pick too, so the caller's setter then runs with an
  // unchanged value.
  bool chose = false;
  ImGui::SetNextItemWidth(width);
  if (tolv_ui_begin_combo(id, tolv_text(preview))) {
    for (int i = 0; i < count; i++) {
      // Keeps the ids of two options with the same label apart.
      ImGui::PushID(i);
      if (tolv_ui_selectable(tolv_text(rows[i].label), rows[i].value == current)) {
        *picked = rows[i].value;
        chose = true;
      }
      ImGui::PopID();
    }
    // ImGui wants EndCombo only after a begin that returned true, hence its place inside the if.
    ImGui::EndCombo();
  }
  return chose;
}

// Lets name_combo serve both the renderer list and the resolution list; the index it is called
// with is the one handed back through *picked.
typedef const char *(*NameFn)(const TolvContext *ctx, int index);

// A combo row over a context's list of names (empty names skipped); the index picked into
// *picked. The width fits the widest name.
static bool name_combo(TolvContext *ctx, const char *label, const TolvPageLayout *layout, const char *id, NameFn name,
                       int count, int selected, const char *preview, int *picked) {
  // Measured over the whole list, not the current name, so the control keeps its width when the
  // selection changes.
  float widest = 0.0f;
  for (int i = 0; i < count; i++) tolv_measure_text(name(ctx, i), &widest);
  float width = tolv_control_width(label, layout, widest, true);
  tolv_setting_label(label, layout, width);
  ImGui::SetNextItemWidth(width);
  bool chose = false;
  if (tolv_ui_begin_combo(id, tolv_text(preview))) {
    for (int i = 0; i < count; i++) {
      const char *n = name(ctx, i);
      // Skipping does not renumber the rest: with the names "A", "" and "C", picking "C" gives
      // index 2, which the setter needs.
      if (!n || !n[0]) continue;
      ImGui::PushID(i);
      if (tolv_ui_selectable(tolv_text(n), i == selected)) {
        *picked = i;
        chose = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return chose;
}

// ---- row functions -------------------------------------------------------------------------

void tolv_fullscreen_row(TolvContext *ctx, const TolvPageLayout *layout) {
  float widest = 0.0f;
  for (const TolvOption &o : g_tolv_fullscreen_options) tolv_measure_text(o.label, &widest);
  float width = tolv_control_width("Fullscreen", layout, widest, true);
  tolv_setting_label("Fullscreen", layout, width);
  // A placeholder that is read only after table_combo has returned true and filled it in.
  i32 picked = 0;
  if (table_combo("##fullscreen", g_tolv_fullscreen_options, TOLV_FULLSCREEN_OPTION_COUNT,
                  ctx->settings.fullscreen_mode, tolv_fullscreen_label(ctx), width, &picked))
    tolv_set_fullscreen_mode(ctx, picked);
}

void tolv_run_ahead_row(TolvContext *ctx, const TolvPageLayout *layout) {
  i32 v = tolv_combo_row("Run-ahead", layout, "##run_ahead", g_tolv_run_ahead_options, TOLV_RUN_AHEAD_OPTION_COUNT,
                         ctx->settings.run_ahead);
  tolv_item_tooltip(k_run_ahead_tip, false);
  // Runs on each draw of the row with whatever the combo returned, without the comparison
  // window_scale_row makes before its setter.
  tolv_set_run_ahead(ctx, v);
}

void tolv_aspect_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The row needs a source of choices, either a non-empty label list or a mask; with neither it
  // draws nothing, so both layouts can call it without a test.
  if (!((ctx->aspect_labels && ctx->aspect_count > 0) || ctx->aspect_mask)) return;
  const char *label = ctx->aspect_row_label && ctx->aspect_row_label[0] ? ctx->aspect_row_label : "Aspect ratio";
  float widest = 0.0f;
  tolv_option_measure(ctx, tolv_aspect_next, tolv_aspect_label, tolv_measure_text, &widest);
  float width = tolv_control_width(label, layout, widest, false);
  float placed = width;
  // The reserved width has to include the badge and the gap before it, or the badge would fall
  // outside the space the label leaves. A button of 120 and a badge text of 90 reserve 120 + 90 +
  // 8 = 218; the 8 must match the SameLine gap below.
  if (ctx->aspect_experimental) placed += ImGui::CalcTextSize(tolv_text("EXPERIMENTAL")).x + 8.0f;
  tolv_setting_label(label, layout, placed);
  // The button's label is the current ratio, so the pushed name keeps its id from clashing with
  // another button that happens to show the same text.
  ImGui::PushID("aspect_ratio");
  if (tolv_ui_button(tolv_text(tolv_aspect_label(ctx)), ImVec2(width, BUTTON_H))) tolv_aspect_next(ctx);
  ImGui::PopID();
  if (ctx->aspect_experimental) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::AlignTextToFramePadding();
    tolv_ui_text_colored(tolv_vec4(layout->color_warn), tolv_text("EXPERIMENTAL"));
  }
  if (ctx->aspect_help && ctx->aspect_help[0]) tolv_item_tooltip(tolv_text(ctx->aspect_help), false);
}

bool tolv_vsync_override_row(TolvContext *ctx, const TolvPageLayout *layout) {
  const char *name = tolv_vsync_override_feature(ctx);
  // The result tells the caller whether the VSync row has been drawn: false means no feature
  // overrides it and the caller must draw its own.
  if (!name) return false;
  float width = tolv_vsync_combo_width(layout);
  tolv_setting_label("VSync", layout, width);
  ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(width);
  // Shows "Off" whatever vsync_mode holds and leaves the setting alone, so the player's choice is
  // back once the override ends. The begin and end calls stay paired even though a disabled combo
  // does not open.
  if (tolv_ui_begin_combo("##vsync_overridden", tolv_text("Off"))) ImGui::EndCombo();
  ImGui::EndDisabled();
  char note[256];
  tolv_wrapped_text(layout->color_muted, tolv_format(note, sizeof note, "%s %s", tolv_text("Off while this mod is on:"), name));
  return true;
}

// ---- rows of both layouts ------------------------------------------------------------------

static void window_scale_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // A scale below 1 is shown as 1. The comparison below is with this adjusted value, so a stored 0
  // is not rewritten by drawing the row.
  i32 current = ctx->settings.window_scale < 1 ? 1 : ctx->settings.window_scale;
  i32 v = tolv_combo_row("Window scale", layout, "##window_scale", g_tolv_window_scale_options,
                         TOLV_WINDOW_SCALE_OPTION_COUNT, current);
  if (v != current) tolv_set_window_scale(ctx, v);
}

static void screen_layout_row(TolvContext *ctx, const TolvPageLayout *layout) {
  if (ctx->layout_count > 0)
    tolv_cycle_row(ctx, "Screen layout", layout, tolv_screen_layout_next, tolv_screen_layout_label, "screen_layout");
}

static void integer_scaling_row(TolvContext *ctx, const TolvPageLayout *layout) {
  if (ctx->has_integer_scaling)
    tolv_check_row(ctx, "Integer scaling", layout, "##intscale", ctx->settings.integer_scaling != 0,
                   tolv_toggle_integer_scaling);
}

static void linear_filter_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The flag is a negative one: a context that leaves it at zero gets the row.
  if (!ctx->no_linear_filter)
    tolv_check_row(ctx, "Linear filtering", layout, "##filter", ctx->settings.linear_filter != 0,
                   tolv_toggle_linear_filter);
}

static void scaling_filter_row(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_cycle_row(ctx, "Scaling filter", layout, tolv_scaling_filter_next, tolv_scaling_filter_label, nullptr);
}

static void affine_row(TolvContext *ctx, const TolvPageLayout *layout) {
  if (ctx->has_affine_smoothing)
    tolv_check_row(ctx, "Affine background smoothing", layout, "##affine_filter", ctx->settings.affine_smoothing != 0,
                   tolv_toggle_affine_smoothing);
}

static void frame_blend_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // Returns before the tooltip as well, which would otherwise attach to whatever item the previous
  // row drew last.
  if (!ctx->has_frame_blend) return;
  tolv_check_row(ctx, "Frame blending", layout, "##frame_blend", ctx->settings.frame_blend != 0,
                 tolv_toggle_frame_blend);
  tolv_item_tooltip(k_frame_blend_tip, false);
}

// ---- the basic layout ------------------------------------------------------------------------

static void render_thread_rows(TolvContext *ctx, const TolvPageLayout *layout) {
  // v is reused as the checkbox's working copy for the three settings in turn, so it must be
  // reloaded before each one. The fields are stored as 0 or 1.
  bool v = ctx->settings.render_thread != 0;
  if (tolv_check_placed("Render thread", layout, THREAD_CONTROL_W, "##render_thread", &v))
    ctx->settings.render_thread = v ? 1 : 0;
  tolv_item_tooltip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you "
                    "see stutter or glitches. Applies at next launch.",
                    false);
  // Asked after the checkbox above has stored its value, so that a change there can grey out or
  // free the two dependent rows in the same frame. Their own settings are kept while they are
  // disabled.
  bool on = tolv_render_thread_on(ctx) != 0;
  ImGui::BeginDisabled(!on);
  v = ctx->settings.present_thread != 0;
  if (tolv_check_placed("Present thread", layout, THREAD_CONTROL_W, "##present_thread", &v))
    ctx->settings.present_thread = v ? 1 : 0;
  tolv_item_tooltip("Shows finished frames from another thread so waiting for the display never stalls "
                    "drawing.\nNeeds Render thread. Applies at next launch.",
                    true);
  v = ctx->settings.smooth_motion != 0;
  if (tolv_check_placed("Smooth motion", layout, THREAD_CONTROL_W, "##frame_generation", &v))
    ctx->settings.smooth_motion = v ? 1 : 0;
  tolv_item_tooltip("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up "
                    "to one frame of delay. Needs Render thread. Applies at next launch.",
                    true);
  ImGui::EndDisabled();
}

static void hd_pack_basic_row(TolvContext *ctx, const TolvPageLayout *layout) {
  bool v = ctx->settings.hd_textures != 0;
  if (tolv_ui_checkbox(tolv_text("HD texture pack"), &v)) tolv_toggle_hd_textures(ctx);
  ImGui::SameLine(0.0f, FOLDER_GAP);
  const char *folder = ctx->settings.hd_pack_folder[0] ? ctx->settings.hd_pack_folder : tolv_text("(not set)");
  if (tolv_path_and_button(layout, folder, layout->color_muted, "Browse", BROWSE_W, BUTTON_H))
    tolv_page_pick_folder(ctx, "Select HD pack folder (contains hires.txt)", [ctx](const char *path) {
      // The callback holds the context pointer, so the context must still exist whenever the
      // picker calls back. A null path leaves the present folder as it is.
      if (path) tolv_set_hd_pack_folder(ctx, path);
    });
}

static void basic_layout(TolvContext *ctx, const TolvPageLayout *layout) {
  window_scale_row(ctx, layout);
  if (tolv_render_thread_offered(ctx)) render_thread_rows(ctx, layout);
  tolv_fullscreen_row(ctx, layout);
  screen_layout_row(ctx, layout);
  tolv_aspect_row(ctx, layout);
  integer_scaling_row(ctx, layout);
  // One filter row or the other is shown: a context with fractional scaling gets the scaling
  // filter in place of the linear filter checkbox.
  if (ctx->has_fractional_scaling)
    scaling_filter_row(ctx, layout);
  else
    linear_filter_row(ctx, layout);
  affine_row(ctx, layout);
  frame_blend_row(ctx, layout);
  if (ctx->has_run_ahead) tolv_run_ahead_row(ctx, layout);
  // The override row is drawn as part of this condition. Testing has_vsync_modes first means that
  // nothing is drawn without it, and a true result from the override suppresses the checkbox, so
  // VSync never appears twice.
  if (ctx->has_vsync_modes && !tolv_vsync_override_row(ctx, layout)) {
    tolv_setting_label("VSync", layout, ImGui::GetFrameHeight());
    // Mode 2 alone leaves the box empty; any other stored mode, a third one included, shows as
    // ticked.
    bool v = ctx->settings.vsync_mode != 2;
    if (tolv_ui_checkbox("##vsync", &v)) tolv_toggle_vsync(ctx);
    tolv_item_tooltip(k_vsync_tip, false);
  }
  tolv_shader_row(ctx, layout, 0.0f);
  if (ctx->has_hd_textures) hd_pack_basic_row(ctx, layout);
}

// ---- the extended layout ---------------------------------------------------------------------

static const char *renderer_name_at(const TolvContext *ctx, int i) { return tolv_renderer_name(ctx, i); }
static const char *resolution_name_at(const TolvContext *ctx, int i) { return tolv_resolution_name(ctx, i); }

static void renderer_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // Replaced by the list index when name_combo returns true; -1 never reaches the setter.
  int picked = -1;
  if (name_combo(ctx, "Renderer", layout, "##renderer", renderer_name_at, tolv_renderer_count(ctx),
                 ctx->settings.renderer_index, tolv_renderer_label(ctx), &picked))
    tolv_set_renderer(ctx, picked);
  tolv_item_tooltip(tolv_text(tolv_renderer_label(ctx)), false);
  // Fetched after the setter has had its chance to run, so the note is asked for with the new
  // choice in place. A null or empty note adds no line.
  const char *note = tolv_renderer_note(ctx);
  if (note && note[0]) tolv_wrapped_text(layout->color_muted, note);
}

static void resolution_rows(TolvContext *ctx, const TolvPageLayout *layout) {
  // The list of resolutions comes first; supersampling is the fallback for a context that has the
  // capability but is offered no list. With neither, no row is drawn.
  if (tolv_resolution_offered(ctx)) {
    int picked = -1;
    if (name_combo(ctx, "Internal resolution", layout, "##internal_resolution", resolution_name_at,
                   tolv_resolution_count(ctx), tolv_resolution_index(ctx), tolv_resolution_label(ctx), &picked))
      tolv_set_resolution(ctx, picked);
    tolv_item_tooltip(k_resolution_tip, false);
    const char *help = tolv_resolution_help(ctx);
    if (help && help[0]) tolv_wrapped_text(layout->color_muted, help);
  } else if (ctx->has_internal_resolution) {
    tolv_cycle_row_tip(ctx, "Supersampling", layout, tolv_supersampling_next, tolv_supersampling_label,
                       "supersampling",
                       "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                       "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
}

static void fmv_filter_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The normal row is used when the context has no antialiasing option or when antialiasing is on.
  // With the option present and set to 0, the fixed row below is drawn and the stored FMV filter
  // is left alone.
  if (!(ctx->has_antialiasing && ctx->settings.antialiasing == 0)) {
    tolv_cycle_row(ctx, "FMV filtering", layout, tolv_fmv_filter_next, tolv_fmv_filter_label, "fmv_filter");
    return;
  }
  // Without antialiasing video is shown with hard pixels whatever the setting says.
  float widest = 0.0f;
  // Measured over the real filter options, not just the word "Nearest", so the disabled button has
  // room for the same labels as a live one.
  tolv_option_measure(ctx, tolv_fmv_filter_next, tolv_fmv_filter_label, tolv_measure_text, &widest);
  float width = tolv_control_width("FMV filtering", layout, widest, false);
  tolv_setting_label("FMV filtering", layout, width);
  ImGui::PushID("fmv_filter");
  ImGui::BeginDisabled();
  // The result is ignored because a disabled button cannot be clicked.
  tolv_ui_button(tolv_text("Nearest"), ImVec2(width, BUTTON_H));
  ImGui::EndDisabled();
  ImGui::PopID();
  tolv_item_tooltip(tolv_text("Antialiasing is off, so video is presented with hard pixels."), true);
}

static void scanline_rows(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_row_label("Scanlines", layout, 0.0f);
  bool v = ctx->settings.scanlines != 0;
  if (tolv_ui_checkbox("##scanlines", &v)) tolv_toggle_scanlines(ctx);
  tolv_item_tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                    "pitch; cleanest when the\nwindow is at least twice the console's line count tall.",
                    false);
  // Read again after the checkbox, so the strength row can appear or vanish in the frame of the
  // click.
  if (!ctx->settings.scanlines) return;
  tolv_row_label("Scanline strength", layout, 0.0f);
  ImGui::PushID("scanline_strength");
  int s = ctx->settings.scanline_strength;
  // Values outside 1..100 are shown as the middle value: a stored 0 or 130 puts the slider at 50.
  // The setting itself changes only when the slider reports a change.
  if (s < 1 || s > 100) s = 50;
  if (tolv_slider_row_int("##scanline_strength", SLIDER_W, &s, 1, 100, "%d%%")) tolv_set_scanline_strength(ctx, s);
  ImGui::PopID();
}

static void vsync_modes_row(TolvContext *ctx, const TolvPageLayout *layout) {
  // The same width helper as in tolv_vsync_override_row, so the control keeps its size when an
  // override takes the row's place.
  float width = tolv_vsync_combo_width(layout);
  tolv_setting_label("VSync", layout, width);
  i32 picked = 0;
  if (table_combo("##vsync_mode", g_tolv_vsync_options, TOLV_VSYNC_OPTION_COUNT, ctx->settings.vsync_mode,
                  tolv_vsync_label(ctx), width, &picked))
    tolv_set_vsync_mode(ctx, picked);
  tolv_item_tooltip(k_vsync_modes_tip, false);
}

static void rewind_rows(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_check_row(ctx, "Rewind", layout, "##rewind_enabled", ctx->settings.rewind_enabled != 0, tolv_toggle_rewind);
  tolv_item_tooltip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears "
                    "the stored history.",
                    false);
  // Evaluated after the Rewind checkbox, so both detail rows follow a click at once. They stay
  // visible but disabled, with their stored values untouched.
  ImGui::BeginDisabled(!ctx->settings.rewind_enabled);
  tolv_cycle_row_tip(ctx, "Rewind buffer", layout, tolv_rewind_buffer_next, tolv_rewind_buffer_label, nullptr,
                     "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
                     "memory.\nTakes effect on the next launch.");
  tolv_cycle_row_tip(ctx, "Rewind interval", layout, tolv_rewind_interval_next, tolv_rewind_interval_label, nullptr,
                     "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control "
                     "when choosing a moment.\nTakes effect on the next launch.");
  ImGui::EndDisabled();
}

static void hd_textures_extended_row(TolvContext *ctx, const TolvPageLayout *layout) {
  bool v = ctx->settings.hd_textures != 0;
  if (tolv_ui_checkbox(tolv_text("HD textures"), &v)) tolv_toggle_hd_textures(ctx);
  ImGui::SameLine(0.0f, FOLDER_GAP);
  const char *folder = ctx->settings.hd_pack_folder;
  // The last non-empty component of the folder.
  char last[TOLV_PATH_SIZE];
  // Stays empty if no component is found or if it does not fit, and the text below then falls back
  // to "(none selected)".
  last[0] = 0;
  // Trailing separators are dropped first, then start walks back to the one before the name. For
  // "/packs/hires//", end stops at 12 and start at 7, giving "hires"; for "/" both end at 0 and
  // the result is empty. Both slash styles count as separators.
  size_t end = strlen(folder);
  while (end > 0 && (folder[end - 1] == '/' || folder[end - 1] == '\\')) end--;
  size_t start = end;
  while (start > 0 && folder[start - 1] != '/' && folder[start - 1] != '\\') start--;
  // The strict comparison keeps one byte of last free for the terminator written below.
  if (end > start && end - start < sizeof last) {
    memcpy(last, folder + start, end - start);
    last[end - start] = 0;
  }
  char fitted[TOLV_FIT_SCRATCH_SIZE];
  // The available width is taken after SameLine, so it is what the checkbox and the gap leave of
  // the line; measured earlier, the text could run over the edge.
  tolv_fit_text(last[0] ? last : tolv_text("(none selected)"), ImGui::GetContentRegionAvail().x, fitted,
                sizeof fitted);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), fitted);
  // The row shows just the last component, so the tooltip carries the whole path. Unlike the basic
  // layout's row, this one has no button to change the folder.
  if (folder[0]) tolv_item_tooltip(folder, false);
}

static void extended_layout(TolvContext *ctx, const TolvPageLayout *layout) {
  // A selectable window size takes the place of the scale row, so one of the two is present in
  // this layout.
  if (ctx->has_window_size)
    tolv_cycle_row(ctx, "Window size", layout, tolv_window_width_next, tolv_window_size_label, nullptr);
  else
    window_scale_row(ctx, layout);
  integer_scaling_row(ctx, layout);
  if (tolv_renderer_editable(ctx)) renderer_row(ctx, layout);
  resolution_rows(ctx, layout);
  tolv_fullscreen_row(ctx, layout);
  screen_layout_row(ctx, layout);
  tolv_aspect_row(ctx, layout);
  // An order of precedence: fractional scaling hides the texture filter row even when both flags
  // are set, and the linear filter is the choice when neither is.
  if (ctx->has_fractional_scaling)
    scaling_filter_row(ctx, layout);
  else if (ctx->has_texture_filter)
    tolv_cycle_row(ctx, "Texture filtering", layout, tolv_texture_filter_next, tolv_texture_filter_label, nullptr);
  else
    linear_filter_row(ctx, layout);
  frame_blend_row(ctx, layout);
  if (ctx->has_antialiasing)
    tolv_cycle_row(ctx, "Antialiasing", layout, tolv_antialiasing_next, tolv_antialiasing_label, "antialiasing");
  if (ctx->has_fmv_filter) fmv_filter_row(ctx, layout);
  affine_row(ctx, layout);
  tolv_shader_row(ctx, layout, 0.0f);
  if (ctx->has_screen_model)
    tolv_cycle_row(ctx, "Screen model", layout, tolv_screen_model_next, tolv_screen_model_label, nullptr);
  if (ctx->has_scanlines) scanline_rows(ctx, layout);
  // The row is hidden, not greyed out, while the first renderer in the list is selected, and its
  // setting is kept. The index is read after renderer_row has run, so a new choice of renderer
  // counts in the same frame.
  if (ctx->has_frame_interpolation && ctx->settings.renderer_index != 0) {
    tolv_check_row(ctx, "Frame interpolation", layout, "##fi", ctx->settings.frame_interpolation != 0,
                   tolv_toggle_frame_interpolation);
    // Checked after the toggle above, so the target row appears only while interpolation is on.
    if (ctx->settings.frame_interpolation)
      tolv_cycle_row(ctx, "Presentation target", layout, tolv_presentation_target_next,
                     tolv_presentation_target_label, nullptr);
  }
  // Works as in the basic layout: the override row draws itself inside the condition, and the mode
  // combo is drawn when it returns false.
  if (ctx->has_vsync_modes && !tolv_vsync_override_row(ctx, layout)) vsync_modes_row(ctx, layout);
  if (ctx->has_skip_fmvs)
    tolv_check_row(ctx, "Skip FMVs", layout, "##skipfmv", ctx->settings.skip_fmvs != 0, tolv_toggle_skip_fmvs);
  if (ctx->has_rewind) rewind_rows(ctx, layout);
  if (ctx->has_run_ahead) tolv_run_ahead_row(ctx, layout);
  if (ctx->has_hd_textures) hd_textures_extended_row(ctx, layout);
}

void tolv_page_video(TolvContext *ctx, const TolvPageLayout *layout) {
  // The row functions read both pointers without checking them, so this test guards the whole
  // page.
  if (!ctx || !layout) return;
  tolv_section_header("DISPLAY");
  if (tolv_video_extended(ctx))
    extended_layout(ctx, layout);
  else
    basic_layout(ctx, layout);
}
