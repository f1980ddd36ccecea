// The binding grids: the PlayStation gamepad and keyboard grids, the other consoles' grid
// with Auto Map, and the texts of pad binding codes.
#include "launcher_lib/pages/binding_grids.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_lib/input_bridge.h"
#include "launcher_lib/key_names.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"
#include "platform/text_append.h"

const int g_tolv_psx_grid_order[TOLV_PSX_GRID_BUTTONS] = {0, 1, 2,  3,  16, 17, 18, 19, 6, 5,  7,  4,
                                                          20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
TolvAutoMap g_tolv_auto_map = {-1, -1};

// The "Input Profile Saved!" deadlines of the PlayStation pad and keyboard grids (seconds
// of the UI clock). Owner: this file.
static double s_psx_pad_saved_until, s_psx_keys_saved_until;

enum : i32 { PSX_COLUMNS = 3 }; /* the PlayStation grids: three columns of eight where they fit */

// ---- pad code texts --------------------------------------------------------------------

const char *tolv_pad_button_name(int button) {
  const char *name = sdl_layer_gamepad_button_name(button);
  if (!name || !name[0]) return "button";
  static const struct {
    const char *sdl, *shown;
  } k_names[] = {{"back", "select"},     {"leftstick", "l3"},    {"rightstick", "r3"},
                 {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto &n : k_names)
    if (strcmp(name, n.sdl) == 0) return n.shown;
  return name;
}

void tolv_pad_code_text(i32 code, char *out, size_t out_size) {
  if (!out || out_size == 0) return;
  char text[TOLV_PAD_CODE_TEXT_SIZE] = "";
  if (code <= 0) {
    snprintf(text, sizeof text, "(unbound)");
  } else if (code < 100) {
    snprintf(text, sizeof text, "%s", tolv_pad_button_name(code - 1));
  } else if (code < 1000) {
    const char *axis = sdl_layer_gamepad_axis_name((code - 100) / 2);
    snprintf(text, sizeof text, "%s%c", axis && axis[0] ? axis : "axis", code % 2 ? '+' : '-');
  } else {
    const u32 mask = (u32)((i64)code - 1000);
    for (int b = 0; b < 32; b++)
      if (mask & (1u << b)) text_appendf(text, sizeof text, "%s%s", text[0] ? " + " : "", tolv_pad_button_name(b));
    if (!text[0]) snprintf(text, sizeof text, "(unbound)");
  }
  snprintf(out, out_size, "%s", text);
}

// ---- shared pieces ---------------------------------------------------------------------

static ImVec4 col(const TolvColor &c) { return tolv_vec4(c); }

static const char *button_name(const TolvContext *ctx, int row) {
  const TolvConsoleDesc *c = ctx->console;
  if (!c || !c->buttons || row < 0 || row >= c->button_count) return "?";
  return tolv_text(c->buttons[row].name);
}

bool tolv_seat_pad_at_rest(const TolvContext *ctx, int seat) {
  i32 id;
  return !tolv_seat_stored_pad(ctx, seat, &id) || tolv_gamepad_at_rest(id);
}

// A row listens for a pad input, or for a key (and, for two keys, that key).
static bool listens_pad(const TolvContext *ctx, int row) {
  return ctx->capture_active && ctx->capture_pad && !ctx->capture_assist && ctx->capture_row == row;
}
static bool listens_key(const TolvContext *ctx, int row) {
  return ctx->capture_active && !ctx->capture_pad && !ctx->capture_assist && ctx->capture_row == row;
}

// The cell label: the name in color_muted; the cell's buttons follow at the label width.
static void cell_label(const char *name, const TolvPageLayout *layout, float label_width) {
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(col(layout->color_muted), name);
  float gap = label_width - ImGui::CalcTextSize(name).x;
  ImGui::SameLine(0.0f, gap > 6.0f ? gap : 6.0f);
}

// The prompt of a listening cell of width: the given one, or the short "[ press... ]" when
// the given one does not fit the button.
static const char *listening_caption(const char *prompt, float width) {
  return ImGui::CalcTextSize(prompt).x + ImGui::GetStyle().FramePadding.x <= width ? prompt : "[ press... ]";
}

// A button on a color_value face (a listening cell).
static bool listening_button(const char *label, ImVec2 size, const TolvPageLayout *layout) {
  ImGui::PushStyleColor(ImGuiCol_Button, col(layout->color_value));
  bool r = tolv_ui_button(label, size);
  ImGui::PopStyleColor();
  return r;
}

// The label column of a grid: its rows' widest button name and 20 pixels, at least least.
static float label_column(const TolvContext *ctx, int rows, float least) {
  float w = 0.0f;
  for (int r = 0; r < rows; r++) tolv_measure_text(button_name(ctx, r), &w);
  return w + 20.0f < least ? least : w + 20.0f;
}

// The button of cell i of a table filled row by row, columns wide, whose order table lists
// the buttons column by column, order_rows to a column; -1 for a cell past the list's end
// (a grid of fewer columns than the table has more rows, its last column shorter).
static int ordered_row(const int *order, int count, int columns, int order_rows, int i) {
  const int at = i / columns + (i % columns) * order_rows;
  return at < count ? order[at] : -1;
}

// How a grid's cells fit the width: a cell holds a label column of L and buttons of
// buttons pixels (16 spare), in a table whose cells have the style's padding on both sides.
// The grid takes as many columns as fit, at most most; when not even one fits, its
// buttons shrink by scale so that the one column does.
struct GridFit {
  int columns;
  float scale; /* of every button's width */
  float cell;  /* a column's width */
};
static GridFit grid_fit(float L, float buttons, int most) {
  const float pad = 2.0f * ImGui::GetStyle().CellPadding.x, avail = ImGui::GetContentRegionAvail().x;
  const float cell = L + buttons + 16.0f;
  GridFit f = {(int)(avail / (cell + pad)), 1.0f, cell};
  if (f.columns > most) f.columns = most;
  if (f.columns >= 1) return f;
  f.columns = 1;
  const float room = avail - pad - L - 16.0f;
  f.scale = buttons > 0.0f && room > 0.0f ? room / buttons : 0.0f;
  if (f.scale < 0.25f) f.scale = 0.25f;
  f.cell = L + buttons * f.scale + 16.0f;
  return f;
}

// The rows of a grid of count cells in columns columns.
static int grid_rows(int count, int columns) { return columns > 0 ? (count + columns - 1) / columns : count; }

// A status line, wrapped at the content's right edge.
static void text_warn(const TolvPageLayout *layout, const char *text) { tolv_wrapped_text(layout->color_warn, text); }

// A cell's caption with the row's name after "##", so a driver of the pages (and ImGui's
// ids) can tell the cells apart while the visible text stays the binding's.
static const char *cell_caption(char *out, size_t size, const char *text, const char *row_name, int key) {
  if (key >= 0)
    snprintf(out, size, "%s##%s.%d", text, row_name, key);
  else
    snprintf(out, size, "%s##%s", text, row_name);
  return out;
}

static const char *map_all_suffix(const TolvContext *ctx) { return ctx->capture_map_all ? " \xe2\x80\x94 Map All" : ""; }

// ---- PlayStation -----------------------------------------------------------------------

// The buttons under a PlayStation grid: "Map All Bindings" (true when it was clicked, after
// it started the run), "Reset to Defaults", and at the right edge "Save Profile", which
// saves through save and sets the deadline of the grid's saved note.
static bool psx_grid_buttons(TolvContext *ctx, int s, void (*save)(TolvContext *ctx, int player), double *saved_until) {
  ImGui::Spacing();
  const bool map_all = tolv_ui_button("Map All Bindings");
  if (map_all) tolv_map_all_bindings(ctx);
  ImGui::SameLine();
  if (tolv_ui_button("Reset to Defaults")) tolv_bindings_reset_player(ctx, s + 1);
  if (tolv_edge_button("Save Profile", 120.0f)) {
    save(ctx, s + 1);
    *saved_until = ImGui::GetTime() + 2.5;
  }
  return map_all;
}

// "Input Profile Saved!" until the grid's deadline.
static void psx_saved_note(const TolvPageLayout *layout, double saved_until) {
  if (ImGui::GetTime() < saved_until) tolv_ui_text_colored(col(layout->color_accent), "Input Profile Saved!");
}

// Starts a pad capture and waits for the release when the pad is still held.
static void psx_pad_capture_started(TolvContext *ctx, int s) {
  if (ctx->capture_active && !tolv_seat_pad_at_rest(ctx, s)) ctx->capture_release = 1;
}

static void psx_pad_grid(TolvContext *ctx, const TolvPageLayout *layout, int s) {
  char title[64];
  snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", s + 1);
  tolv_ui_text_colored(col(layout->color_accent), title);
  ImGui::Spacing();
  const float L = label_column(ctx, TOLV_PSX_GRID_BUTTONS, 90.0f);
  // Three columns of eight where they fit; else two of twelve or one of 24, the order kept
  // column by column.
  const GridFit fit = grid_fit(L, 140.0f, PSX_COLUMNS);
  const int rows = grid_rows(TOLV_PSX_GRID_BUTTONS, fit.columns);
  if (ImGui::BeginTable("psx_pad_binds", fit.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < fit.columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, fit.cell);
    for (int i = 0; i < rows * fit.columns; i++) {
      ImGui::TableNextColumn();
      const int row = ordered_row(g_tolv_psx_grid_order, TOLV_PSX_GRID_BUTTONS, fit.columns, rows, i);
      if (row < 0) continue;
      ImGui::PushID(row);
      cell_label(button_name(ctx, row), layout, L);
      bool clicked;
      char caption[96];
      const char *name = button_name(ctx, row);
      if (listens_pad(ctx, row))
        clicked = listening_button(
            cell_caption(caption, sizeof caption,
                         ctx->capture_release ? "[ release button... ]" : "[ press a button... ]", name, -1),
            ImVec2(140.0f * fit.scale, 0.0f), layout);
      else
        clicked = tolv_ui_button(
            cell_caption(caption, sizeof caption, ctx->pad_labels[s][row][0] ? ctx->pad_labels[s][row] : "(unbound)",
                         name, -1),
            ImVec2(140.0f * fit.scale, 0.0f));
      if (clicked) {
        ctx->capture_map_all = 0;
        ctx->capture_release = 0;
        tolv_capture_pad(ctx, row);
        psx_pad_capture_started(ctx, s);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (psx_grid_buttons(ctx, s, tolv_psx_pad_profile_save, &s_psx_pad_saved_until)) psx_pad_capture_started(ctx, s);
  if (ctx->capture_active && ctx->capture_pad && !ctx->capture_assist) {
    char status[192];
    if (ctx->capture_release)
      snprintf(status, sizeof status, "Release Button (Esc cancels, Backspace unbinds)%s", map_all_suffix(ctx));
    else
      snprintf(status, sizeof status, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
               ctx->capture_row > 23 ? "?" : button_name(ctx, ctx->capture_row), map_all_suffix(ctx));
    text_warn(layout, status);
  }
  psx_saved_note(layout, s_psx_pad_saved_until);
}

static bool label_unbound(const char *label) { return !label[0] || strcmp(label, "(unbound)") == 0; }

// The rows of the seat whose primary or alternate label equals the label, this very key
// excluded, joined by ", " and cut at 160 bytes; the number of other keys bound to it.
static int psx_duplicates(const TolvContext *ctx, int s, int row, int key, const char *label, char *out,
                          size_t size) {
  if (out && size) out[0] = 0;
  int count = 0;
  for (int r = 0; r < TOLV_PSX_GRID_BUTTONS; r++)
    for (int k = 0; k < 2; k++) {
      if (r == row && k == key) continue;
      const char *other = k ? ctx->key_labels_alt[s][r] : ctx->key_labels[s][r];
      if (strcmp(other, label) != 0) continue;
      count++;
      if (!out) continue;
      // The row once, however many of its keys match.
      if (k == 1 && r != row && strcmp(ctx->key_labels[s][r], label) == 0) continue;
      text_appendf(out, size, "%s%s", out[0] ? ", " : "", button_name(ctx, r));
    }
  return count;
}

static void psx_key_cell(TolvContext *ctx, const TolvPageLayout *layout, int s, int row, int key, float width) {
  ImGui::PushID(key);
  const char *label = key ? ctx->key_labels_alt[s][row] : ctx->key_labels[s][row];
  const bool listening = listens_key(ctx, row) && ctx->capture_alt == key;
  bool clicked;
  char caption[96];
  if (listening) {
    clicked = listening_button(cell_caption(caption, sizeof caption, "[ press... ]", button_name(ctx, row), key),
                               ImVec2(width, 0.0f), layout);
  } else {
    const bool unbound = label_unbound(label);
    char others[160];
    const bool dup = !unbound && psx_duplicates(ctx, s, row, key, label, others, sizeof others) > 0;
    const char *shown = unbound ? (key ? "-" : "(unbound)") : label;
    const bool coloured = dup || (unbound && key);
    if (coloured) ImGui::PushStyleColor(ImGuiCol_Text, col(dup ? layout->color_warn : layout->color_muted));
    clicked = tolv_ui_button(cell_caption(caption, sizeof caption, shown, button_name(ctx, row), key),
                             ImVec2(width, 0.0f));
    if (coloured) ImGui::PopStyleColor();
    if (!unbound && !ctx->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
      tolv_bindings_set_key(ctx, s + 1, row, key, 0);
    char tip[320];
    const char *which = key ? "Alternate" : "Primary";
    if (dup)
      snprintf(tip, sizeof tip,
               "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear", which,
               shown, others);
    else
      snprintf(tip, sizeof tip, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
               shown);
    tolv_item_tooltip(tip, false);
  }
  if (clicked) {
    ctx->capture_map_all = 0;
    tolv_capture_key_alt(ctx, row, key);
  }
  ImGui::PopID();
}

static void psx_key_grid(TolvContext *ctx, const TolvPageLayout *layout, int s) {
  char title[64];
  snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", s + 1);
  tolv_ui_text_colored(col(layout->color_accent), title);
  tolv_same_line_text(layout->color_muted, "  (click to rebind, right-click to clear; yellow = bound more than once)");
  const float L = label_column(ctx, TOLV_PSX_GRID_BUTTONS, 90.0f);
  // As the pad grid: three columns of eight where they fit, else fewer and longer ones.
  const GridFit fit = grid_fit(L, 224.0f + 6.0f, PSX_COLUMNS);
  const int rows = grid_rows(TOLV_PSX_GRID_BUTTONS, fit.columns);
  if (ImGui::BeginTable("psx_key_binds", fit.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < fit.columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, fit.cell);
    for (int i = 0; i < rows * fit.columns; i++) {
      ImGui::TableNextColumn();
      const int row = ordered_row(g_tolv_psx_grid_order, TOLV_PSX_GRID_BUTTONS, fit.columns, rows, i);
      if (row < 0) continue;
      ImGui::PushID(row);
      cell_label(button_name(ctx, row), layout, L);
      psx_key_cell(ctx, layout, s, row, 0, 112.0f * fit.scale);
      ImGui::SameLine(0.0f, 6.0f);
      psx_key_cell(ctx, layout, s, row, 1, 112.0f * fit.scale);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  psx_grid_buttons(ctx, s, tolv_bindings_save_keys, &s_psx_keys_saved_until);
  if (ctx->capture_active && !ctx->capture_pad && !ctx->capture_assist) {
    char status[192];
    snprintf(status, sizeof status, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
             ctx->capture_alt ? "an alternate key / mouse button" : "a key",
             ctx->capture_row > 23 ? "?" : button_name(ctx, ctx->capture_row), map_all_suffix(ctx));
    text_warn(layout, status);
  }
  psx_saved_note(layout, s_psx_keys_saved_until);
}

// ---- other consoles --------------------------------------------------------------------

struct GridShape {
  int rows;            /* R */
  int cells;           /* N */
  int columns;         /* table columns */
  const int *order;    /* the order table when it lays the grid out, else null */
  int order_rows;      /* r of the order table */
  bool pad_mode, code_mode;
  int keys;            /* k */
};

static int cell_row(const GridShape &g, int i) {
  if (!g.order) return i < g.cells ? i : -1;
  return ordered_row(g.order, g.cells, g.columns, g.order_rows, i);
}

static void auto_map_stop(void) { g_tolv_auto_map = {-1, -1}; }

// One Auto Map step before its button; the row order is the order table's when it lays
// the grid out.
static void auto_map_step(TolvContext *ctx, const GridShape &g, int s) {
  if (tolv_key_pressed(ImGuiKey_Escape)) {
    auto_map_stop();
    return;
  }
  if (ctx->capture_active) return;
  if (g.pad_mode && !tolv_seat_pad_at_rest(ctx, s)) return;
  if (g_tolv_auto_map.next >= g.cells) {
    auto_map_stop();
    return;
  }
  const int i = g_tolv_auto_map.next++;
  const int row = g.order ? g.order[i] : i;
  if (g.pad_mode)
    tolv_capture_pad(ctx, row);
  else
    tolv_capture_key(ctx, row);
}

static void auto_map_status(const TolvContext *ctx, const TolvPageLayout *layout, const GridShape &g, int s) {
  char text[160];
  if (g.pad_mode && !ctx->capture_active && !tolv_seat_pad_at_rest(ctx, s)) {
    text_warn(layout, "Auto Map - release the controller to continue");
    return;
  }
  const int last = g_tolv_auto_map.next - 1;
  int row = 0;
  if (last >= 0 && last < g.cells) row = g.order ? g.order[last] : last;
  else if (g.order) row = g.order[0];
  snprintf(text, sizeof text, "Auto Map %d/%d - press %s%s", g_tolv_auto_map.next, g.cells, button_name(ctx, row),
           g.pad_mode ? " on the controller" : "");
  tolv_ui_text_colored(col(layout->color_value), text);
}

static void grid_cell(TolvContext *ctx, const TolvPageLayout *layout, const GridShape &g, int s, int row, float L,
                      float B, float first_w) {
  ImGui::PushID(row);
  const char *name = button_name(ctx, row);
  char caption[TOLV_PAD_CODE_TEXT_SIZE + 48];
  cell_label(name, layout, L);
  if (g.keys == 1 && g.pad_mode) {
    ImGui::PushID("pad");
    char text[TOLV_PAD_CODE_TEXT_SIZE];
    bool clicked;
    if (listens_pad(ctx, row)) {
      clicked = listening_button(cell_caption(caption, sizeof caption, listening_caption("[ press a button... ]", B),
                                              name, -1),
                                 ImVec2(B, 0.0f), layout);
    } else {
      if (g.code_mode)
        tolv_pad_code_text(ctx->settings.pad_codes[s][row], text, sizeof text);
      else
        snprintf(text, sizeof text, "%s", ctx->pad_labels[s][row][0] ? ctx->pad_labels[s][row] : "(unbound)");
      clicked = tolv_ui_button(cell_caption(caption, sizeof caption, text, name, -1), ImVec2(B, 0.0f));
    }
    if (clicked) tolv_capture_pad(ctx, row);
    ImGui::PopID();
  } else if (g.keys == 1) {
    bool clicked;
    if (listens_key(ctx, row)) {
      clicked = listening_button(cell_caption(caption, sizeof caption, listening_caption("[ press a key... ]", B), name,
                                              -1),
                                 ImVec2(B, 0.0f), layout);
    } else {
      const char *label;
      if (g.code_mode)
        label = ctx->settings.key_codes[s][row] <= 0 ? "(unbound)" : tolv_key_label(ctx->settings.key_codes[s][row]);
      else
        label = ctx->key_labels[s][row];
      clicked = tolv_ui_button(cell_caption(caption, sizeof caption, label, name, -1), ImVec2(B, 0.0f));
    }
    if (clicked) tolv_capture_key(ctx, row);
  } else {
    for (int k = 0; k < 2; k++) {
      if (k) ImGui::SameLine(0.0f, 6.0f);
      ImGui::PushID(k);
      const float w = k ? B : first_w;
      bool clicked;
      if (listens_key(ctx, row) && ctx->capture_alt == k)
        clicked = listening_button(cell_caption(caption, sizeof caption, listening_caption("[ press a key... ]", w), name, k),
                                   ImVec2(w, 0.0f), layout);
      else
        clicked = tolv_ui_button(
            cell_caption(caption, sizeof caption, k ? ctx->key_labels_alt[s][row] : ctx->key_labels[s][row], name, k),
            ImVec2(w, 0.0f));
      if (clicked) tolv_capture_key_alt(ctx, row, k);
      ImGui::PopID();
    }
  }
  ImGui::PopID();
}

static void other_grid(TolvContext *ctx, const TolvPageLayout *layout, int s) {
  const TolvConsoleDesc *c = ctx->console;
  GridShape g = {};
  g.code_mode = ctx->keybinds_in_settings != 0;
  g.keys = g.code_mode ? 1 : (c && c->keys_per_row > 1 ? c->keys_per_row : 1);
  if (g.keys > 2) g.keys = 2;
  // The labels follow the files every time the grid is drawn.
  tolv_bindings_refresh_all(ctx);
  const bool pad_grid = c && c->grid_has_pad_bindings;
  g.pad_mode = (pad_grid || g.code_mode) && ctx->settings.input_source[s] == 2;
  char title[64];
  snprintf(title, sizeof title, "%s - PLAYER %d", pad_grid || g.code_mode ? "INPUT BINDINGS" : "KEYBOARD BINDINGS",
           s + 1);
  tolv_ui_text_colored(col(layout->color_accent), title);
  ImGui::Spacing();
  g.rows = tolv_binding_row_count(ctx, s);
  g.cells = g.rows;
  const float L = label_column(ctx, g.rows, 70.0f);
  const float B0 = g.keys == 1 ? 160.0f : 118.0f;
  const float buttons = g.keys == 1 ? B0 : 118.0f + 6.0f + B0;
  // The order table lays the grid out with its columns where they fit, else with as many
  // as fit (its buttons still listed column by column); without one, up to four columns.
  const bool ordered =
      c && c->grid_order && c->grid_columns > 0 && c->grid_rows > 0 && c->grid_columns * c->grid_rows == g.rows;
  const GridFit fit = grid_fit(L, buttons, ordered ? c->grid_columns : 4);
  g.columns = fit.columns;
  if (ordered) {
    g.order = c->grid_order;
    g.order_rows = grid_rows(g.rows, g.columns);
  }
  const float B = B0 * fit.scale, first_w = 118.0f * fit.scale, cell = fit.cell;
  const bool running = g_tolv_auto_map.next >= 0 && g_tolv_auto_map.seat == s;
  if (running) auto_map_step(ctx, g, s);
  if (g.rows > 0 && ImGui::BeginTable("binds", g.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int k = 0; k < g.columns; k++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    const int shown = g.order ? g.order_rows * g.columns : g.cells;
    for (int i = 0; i < shown; i++) {
      ImGui::TableNextColumn();
      const int row = cell_row(g, i);
      if (row >= 0) grid_cell(ctx, layout, g, s, row, L, B, first_w);
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  const bool still = g_tolv_auto_map.next >= 0 && g_tolv_auto_map.seat == s;
  if (!still) {
    if (tolv_ui_button("Auto Map All")) g_tolv_auto_map = {0, s};
  } else if (tolv_ui_button("Cancel Auto Map")) {
    auto_map_stop();
  }
  ImGui::SameLine();
  if (tolv_ui_button("Reset to Defaults")) {
    if (g.code_mode)
      tolv_reset_seat_codes(ctx, s);
    else
      tolv_bindings_reset_player(ctx, s + 1);
  }
  if (g_tolv_auto_map.next >= 0 && g_tolv_auto_map.seat == s)
    auto_map_status(ctx, layout, g, s);
  else if (ctx->capture_active)
    text_warn(layout, "Listening... (Esc cancels, Backspace unbinds)");
}

void tolv_binding_grid(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout || !ctx->console) return;
  const int s = tolv_config_seat(ctx);
  if (!tolv_console_key_is(ctx, "psx")) {
    other_grid(ctx, layout, s);
    return;
  }
  if (ctx->settings.input_source[s] == 2 && ctx->settings.pad_guid[s][0])
    psx_pad_grid(ctx, layout, s);
  else
    psx_key_grid(ctx, layout, s);
}
