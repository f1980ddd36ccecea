// The panel table, the option tables, the page state, the panel callbacks of the game,
// controller, input, hotkeys and controller-configuration panels, the verdict mark, the
// identifier check, the path resolution and the page frame.
#include "launcher_lib/pages/panels.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_lib/pages/file_dialogs.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_bodies.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"

// The page state. Owner: this file; the frame publishes the layout and the page height,
// the launcher around it the textures and the pads, the pages their own fields.
const TolvPageLayout *g_tolv_layout;
TolvTexture g_tolv_box_art;
TolvTexture g_tolv_pad_pictures[3];
TolvTexture g_tolv_verdict_icons[4];
TolvPadEntry g_tolv_pads[TOLV_PAD_ENTRIES];
i32 g_tolv_pad_count;
float g_tolv_page_height;
u8 g_tolv_game_fill;
u8 g_tolv_save_fill;
i32 g_tolv_seat_tab;
u8 g_tolv_picker_failed;
u8 g_tolv_panel_below;

// ---- panel table -----------------------------------------------------------------------

const TolvPanel g_tolv_panels[TOLV_PANEL_COUNT + 1] = {
    {"game", 0, 0, nullptr, tolv_panel_game_draw},
    {"controller", 0, 1, nullptr, tolv_panel_controller_draw},
    {"identity", 0, 1, tolv_panel_identity_visible, tolv_panel_identity_draw},
    {"save", 0, 2, tolv_panel_save_visible, tolv_panel_save_draw},
    {"tpak", 0, 1, tolv_panel_tpak_visible, tolv_panel_tpak_draw},
    {"video", 1, 0, nullptr, tolv_panel_video_draw},
    {"audio", 1, 1, nullptr, tolv_panel_audio_draw},
    {"input", 1, 1, tolv_panel_input_visible, tolv_panel_input_draw},
    {"system", 1, 1, tolv_panel_system_visible, tolv_panel_system_draw},
    {"solar", 1, 1, tolv_panel_solar_visible, tolv_panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, tolv_panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, tolv_panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const TolvPanel *tolv_panel_find(const char *id) {
  if (!id) return nullptr;
  // The loop ends at the row with a null id, so that row must stay last in the table.
  for (const TolvPanel *p = g_tolv_panels; p->id; p++)
    if (strcmp(p->id, id) == 0) return p;
  return nullptr;
}

// ---- option tables ---------------------------------------------------------------------

const TolvOption g_tolv_vsync_options[TOLV_VSYNC_OPTION_COUNT] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
const TolvOption g_tolv_window_scale_options[TOLV_WINDOW_SCALE_OPTION_COUNT] = {
    {1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const TolvOption g_tolv_fullscreen_options[TOLV_FULLSCREEN_OPTION_COUNT] = {
    {0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const TolvOption g_tolv_run_ahead_options[TOLV_RUN_AHEAD_OPTION_COUNT] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

// ---- panel callbacks -------------------------------------------------------------------

void tolv_panel_game_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_page_game(ctx, layout, g_tolv_game_fill);
}

void tolv_panel_controller_draw(TolvContext *ctx, const TolvPageLayout *layout) { tolv_page_players(ctx, layout); }

i32 tolv_panel_input_visible(const TolvContext *ctx) {
  return tolv_multitap_offered(ctx) || tolv_multitap_sticks_offered(ctx) || tolv_stylus_offered(ctx) ? 1 : 0;
}

void tolv_panel_input_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (tolv_begin_child_auto_y("input", 0.0f)) tolv_page_input(ctx, layout);
  tolv_end_child_auto_y();
}

void tolv_panel_hotkeys_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (tolv_begin_child_auto_y("hotkeys", 0.0f)) tolv_page_hotkeys(ctx, layout);
  tolv_end_child_auto_y();
}

void tolv_panel_controller_config_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  tolv_page_controller_config(ctx, layout);
}

// ---- verdict mark, identifiers, paths ----------------------------------------------------

static ImU32 layout_colour(const TolvColor &c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

// The strokes are fractions of the font size, so the mark scales with the text. With a null layout
// the space is still reserved but stays blank.
void tolv_draw_verdict_mark(bool ok, const TolvPageLayout *layout) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float s = ImGui::GetFontSize(), x = p.x, cy = p.y + s * 0.5f;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (layout) {
    if (ok) {
      ImU32 c = layout_colour(layout->color_ok);
      // At font size 20 with the cursor at (0, 0), cy is 10: the short stroke runs from (3.2, 10)
      // to (8, 15.2), the long one on to (16.8, 4.8).
      dl->AddLine(ImVec2(x + 0.16f * s, cy), ImVec2(x + 0.40f * s, cy + 0.26f * s), c, 2.0f);
      dl->AddLine(ImVec2(x + 0.40f * s, cy + 0.26f * s), ImVec2(x + 0.84f * s, cy - 0.26f * s), c, 2.0f);
    } else {
      ImU32 c = layout_colour(layout->color_warn);
      dl->AddLine(ImVec2(x + 0.22f * s, cy - 0.24f * s), ImVec2(x + 0.78f * s, cy + 0.24f * s), c, 2.0f);
      dl->AddLine(ImVec2(x + 0.78f * s, cy - 0.24f * s), ImVec2(x + 0.22f * s, cy + 0.24f * s), c, 2.0f);
    }
  }
  // Draw-list lines neither move the layout cursor nor count as an item, so this empty item is
  // what takes up the square.
  ImGui::Dummy(ImVec2(s, s));
  tolv_probe_last(TOLV_PROBE_IMAGE, ok ? "tick" : "cross", 0);
}

int tolv_config_seat(const TolvContext *ctx) {
  const int s = ctx->config_seat;
  return s < 0 ? 0 : s >= TOLV_SEATS ? TOLV_SEATS - 1 : s;
}

// Storing the id plus one leaves 0 free to mean none: a stored 1 gives instance 0. seat indexes
// the array directly, so it must be in range.
bool tolv_seat_stored_pad(const TolvContext *ctx, int seat, i32 *instance_id) {
  const i32 saved = ctx->settings.saved_pad_instance[seat];
  if (saved == 0) return false;
  *instance_id = (i32)((u32)saved - 1u);
  return true;
}

bool tolv_console_key_is(const TolvContext *ctx, const char *key) {
  return ctx && key && ctx->console && ctx->console->key && strcmp(ctx->console->key, key) == 0;
}

bool tolv_id_valid(const char *text) {
  if (!text) return false;
  size_t n = strlen(text);
  // The leading dot test rules out "." and "..", and the set below has no slash, so an accepted
  // text is a single path component. 64 bytes pass, 65 do not.
  if (n < 1 || n > 64 || text[0] == '.') return false;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

// Copies src into out with backslashes made slashes; false when it does not fit.
static bool copy_slashed(char *out, size_t out_size, size_t at, const char *src) {
  size_t n = strlen(src);
  // The extra 1 is the closing NUL: 3 characters placed at 5 need 9 bytes, so a size of 8 is
  // refused. Nothing has been written by then, so out keeps what it held.
  if (at + n + 1 > out_size) return false;
  for (size_t i = 0; i < n; i++) out[at + i] = src[i] == '\\' ? '/' : src[i];
  out[at + n] = 0;
  return true;
}

int tolv_resolve_path(const char *text, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  if (!text) text = "";
  // The order of the tests keeps the reads inside short texts: "C" stops at text[1], its NUL.
  // "C:x" has no slash after the colon, so it counts as relative and is joined to the base folder.
  bool drive = ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':' &&
               (text[2] == '/' || text[2] == '\\');
  if (text[0] == '/' || text[0] == '\\' || drive) {
    if (copy_slashed(out, out_size, 0, text)) return 1;
    out[0] = 0;
    return 0;
  }
  const char *base = sdl_layer_get_base_path();
  if (!base) base = "";
  if (!copy_slashed(out, out_size, 0, base)) {
    out[0] = 0;
    return 0;
  }
  size_t at = strlen(out);
  // No slash is added after an empty base, where "a/b" would become the root path "/a/b", after a
  // base that already ends in one, or before an empty text, which yields the base folder alone.
  if (at > 0 && text[0] && out[at - 1] != '/') {
    if (at + 2 > out_size) {
      out[0] = 0;
      return 0;
    }
    out[at++] = '/';
    out[at] = 0;
  }
  if (!copy_slashed(out, out_size, at, text)) {
    // The refused copy leaves the base folder in out, so it must be emptied here or the caller
    // would find a half-built path.
    out[0] = 0;
    return 0;
  }
  return 1;
}

// ---- the page frame --------------------------------------------------------------------

enum : i32 { FRAME_MAX_PANELS = 32 }; /* a list longer than this is drawn up to here */

// Works in two passes: the first collects the visible panels and marks their columns, the second
// draws column by column. The width of a column depends on how many are in use, so that count must
// be known before the first one opens.
void tolv_page_frame_draw(TolvContext *ctx, const TolvPageLayout *layout, int page) {
  g_tolv_layout = layout;
  g_tolv_page_height = ImGui::GetContentRegionAvail().y;
  tolv_file_browser_draw(); /* the built-in file browser, modal over the page while open */
  // Stands after the file browser call, so an open browser is still drawn when there is no console
  // or page to show.
  if (!ctx || !ctx->console || !layout || page < 0 || page >= TOLV_PAGES) return;
  const char *const *list = ctx->console->page_panels[page];
  if (!list) return;

  const TolvPanel *shown[FRAME_MAX_PANELS];
  i32 count = 0;
  bool used[TOLV_COLUMNS] = {false, false, false};
  for (i32 i = 0; list[i] && count < FRAME_MAX_PANELS; i++) {
    const TolvPanel *p = tolv_panel_find(list[i]);
    if (!p || p->page != page || p->column < 0 || p->column >= TOLV_COLUMNS || !p->draw) continue;
    if (p->visible && !p->visible(ctx)) continue;
    shown[count++] = p;
    used[p->column] = true;
  }
  i32 columns = (i32)used[0] + (i32)used[1] + (i32)used[2];
  if (columns == 0) return;

  ImVec2 avail = ImGui::GetContentRegionAvail();
  float gap = layout->item_spacing > 0.0f ? layout->item_spacing : ImGui::GetStyle().ItemSpacing.x;
  // An available width of 1000 with a gap of 10 gives two columns 495 each, since only the one gap
  // between them is taken off.
  float width = (avail.x - gap * (float)(columns - 1)) / (float)columns;
  // Dear ImGui reads a zero child size as the remaining width and a negative one as a distance
  // from the right edge, so a narrow window must produce neither.
  if (width < 1.0f) width = 1.0f;
  bool first = true;
  for (i32 c = 0; c < TOLV_COLUMNS; c++) {
    if (!used[c]) continue;
    if (!first) ImGui::SameLine(0.0f, gap);
    first = false;
    char id[16];
    snprintf(id, sizeof id, "##column%d", (int)c);
    // A column's background is the layout's second frame colour; the panels' own children
    // keep the style's.
    const TolvColor &bg = layout->color_frame_b;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(bg.r, bg.g, bg.b, bg.a));
    bool open = tolv_begin_child(id, ImVec2(width, avail.y), false);
    ImGui::PopStyleColor();
    if (open) {
      ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      // id + 2 skips the "##" that hides a label, so the probe gets "column0".
      tolv_probe_set_rect(tolv_probe_reserve(TOLV_PROBE_COLUMN, id + 2), at, ImVec2(at.x + size.x, at.y + size.y));
      for (i32 i = 0; i < count; i++) {
        if (shown[i]->column != c) continue;
        g_tolv_panel_below = 0;
        // With three visible panels in this column the flag is 1, 1, then 0. Hidden panels do not
        // count, as shown holds only visible ones.
        for (i32 j = i + 1; j < count; j++) g_tolv_panel_below |= shown[j]->column == c;
        // A group around the panel gives the rectangle it takes in the column (its own
        // child's, for a panel that draws into one) for the probe.
        i32 probe = tolv_probe_reserve(TOLV_PROBE_PANEL, shown[i]->id);
        // Scopes the panel's widget ids, so equal labels in two panels of one column do not
        // collide.
        ImGui::PushID(shown[i]->id);
        ImGui::BeginGroup();
        shown[i]->draw(ctx, layout);
        ImGui::EndGroup();
        ImGui::PopID();
        // The item rectangle is that of the last item, here the group, so no other item may be
        // submitted between EndGroup and this call.
        tolv_probe_set_rect(probe, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
      g_tolv_panel_below = 0;
    }
    // Called even when open is false, which Dear ImGui requires for every child begun.
    ImGui::EndChild();
  }
}
