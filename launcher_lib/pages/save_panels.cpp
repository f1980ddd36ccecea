// The save panel's memory-card tiles, the Transfer Pak cards and the identity panel.
#include "launcher_lib/pages/save_panels.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/page_bodies.h"
#include "launcher_lib/pages/quick_mods.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/save_media.h"
#include "launcher_lib/settings_ops.h"

// The pictures. Owner: this file; the page frame's launcher fills them.
TolvTexture g_tolv_memcard_picture;
TolvTexture g_tolv_cart_picture;
TolvTexture g_tolv_cart_icons[5];

// Used twice: as the fixed width of a save tile, which shrinks only when the panel is narrower,
// and as the least width that decides how many Transfer Pak cards fit in a row.
constexpr float TILE_W = 300.0f;
constexpr float QUICK_TILE_H = 250.0f;
// With exactly this much height left, or less, a fill request is dropped and the card tiles use
// their measured heights.
constexpr float FILL_MIN_H = 180.0f;
constexpr int NAME_MAX = 39; /* bytes of a card name */

// ---- save panel ----------------------------------------------------------------------------

i32 tolv_panel_save_visible(const TolvContext *ctx) {
  if (!ctx || !ctx->console) return 0;
  if (ctx->console->save_kind == TOLV_SAVE_MEMCARDS) return 1;
  // A battery console shows the panel only when the context also sets sram_panel; a memory-card
  // console needs no such flag.
  if (ctx->console->save_kind == TOLV_SAVE_BATTERY) return ctx->sram_panel ? 1 : 0;
  return 0;
}

// A null path, or one whose last component is empty, gives the numbered fallback; slot counts from
// 0, so slot 1 reads "Memory Card 2". A null or zero-sized out is left untouched.
void tolv_memcard_name(const char *path, int slot, char *out, size_t out_size) {
  if (!out || out_size == 0) return;
  const char *name = path ? tolv_last_component(path) : "";
  if (!name || !name[0]) {
    tolv_format(out, out_size, "%s %d", tolv_text("Memory Card"), slot + 1);
    return;
  }
  // The cap is the smaller of 39 bytes and what out holds besides its terminator. If the cut falls
  // on a UTF-8 continuation byte, n moves back to that character's first byte, which is then left
  // out too: a two-byte character at bytes 38 and 39 makes n go from 39 to 38.
  size_t n = strlen(name), cap = out_size - 1 < (size_t)NAME_MAX ? out_size - 1 : (size_t)NAME_MAX;
  if (n > cap) {
    n = cap;
    while (n > 0 && ((u8)name[n] & 0xC0) == 0x80) n--; /* never inside a character */
  }
  memcpy(out, name, n);
  out[n] = 0;
}

// GetColorU32 multiplies in the current style alpha, so block squares drawn straight to the draw
// list fade with a disabled slot just as the widgets do.
static ImU32 colour_u32(const TolvColor &c) { return ImGui::GetColorU32(tolv_vec4(c)); }

void tolv_page_memory_cards(TolvContext *ctx, const TolvPageLayout *layout, int slot) {
  if (!ctx || !layout || slot < 0 || slot >= TOLV_MEMCARD_SLOTS) return;
  // memory_card_tiles settles this flag before it draws the tiles and clears it afterwards, so the
  // body must be drawn between those two points to get the fill layout.
  bool fill = g_tolv_save_fill != 0;
  ImGui::PushID(slot);
  // Bit b stands for block b, and the mask drops bit 15 so that just the 15 drawn blocks are
  // counted. A mask of 0x0013 has bits 0, 1 and 4 set and shows "3 / 15".
  u16 mask = tolv_memcard_blocks(ctx, slot) & 0x7FFF;
  int used = 0;
  for (int b = 0; b < 15; b++) used += (mask >> b) & 1;
  bool enabled = ctx->settings.memcard_enabled[slot] != 0;

  ImVec2 start = ImGui::GetCursorPos();
  // Adding the padding back on both sides turns the content width into the tile's full width,
  // which matches the full window height taken below.
  float tile_w = ImGui::GetContentRegionAvail().x + 2.0f * ImGui::GetStyle().WindowPadding.x;
  float tile_h = ImGui::GetWindowHeight();
  float ph = 108.0f;
  if (fill) {
    // by_width is the height at which a picture of the default proportions covers half the tile:
    // 300 wide gives about 166 high and 150 wide. by_height leaves 110 for the blocks and buttons.
    // The smaller wins, then is held within 92 to 200; a tile 250 high gives 140.
    float by_width = 0.5f * 1.1081081f * tile_w, by_height = tile_h - 110.0f;
    float h = by_width < by_height ? by_width : by_height;
    ph = h < 92.0f ? 92.0f : h;
    if (ph > 200.0f) ph = 200.0f;
  }
  const TolvTexture &pic = g_tolv_memcard_picture;
  // The picture's own proportions set the width. Without a texture or with a zero size the default
  // ratio is used, which also avoids dividing by a zero height.
  float pw = pic.texture && pic.width > 0 && pic.height > 0 ? (float)pic.width * ph / (float)pic.height
                                                             : 0.902439f * ph;
  tolv_image_fit(pic, pw, ph);

  float text_x = start.x + pw + 14.0f;
  ImGui::SetCursorPos(ImVec2(text_x, start.y));
  bool v = enabled;
  // v is a scratch copy for the checkbox; the change goes through tolv_toggle_memcard. enabled was
  // read earlier, so the rest of this tile keeps the former state's colours until the next frame.
  if (tolv_ui_checkbox(tolv_text("Enabled"), &v)) tolv_toggle_memcard(ctx, slot);
  ImGui::SetCursorPos(ImVec2(text_x, start.y + ImGui::GetFrameHeight() + 10.0f));
  char name[64], shown[TOLV_FIT_SCRATCH_SIZE];
  tolv_memcard_name(ctx->settings.memcard_paths[slot], slot, name, sizeof name);
  // A name wider than the room right of the picture is shortened with "…", not cut off.
  tolv_fit_text(name, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  tolv_ui_text_colored(tolv_vec4(enabled ? layout->color_value : layout->color_muted), shown);
  ImGui::SetCursorPos(
      ImVec2(text_x, start.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetFontSize() + 6.0f));
  char blocks[24];
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_format(blocks, sizeof blocks, "%d / 15", used));

  // From the blocks on, a disabled slot is drawn faded; its buttons still work.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + ph + 14.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, enabled ? 1.0f : 0.4f);
  // Fifteen squares have 14 gaps of 4 between them, hence the 56. A content width of 266 gives
  // squares of 14; the limits stop them growing past 18 or turning negative in a very narrow tile.
  float w = (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f;
  if (w > 18.0f) w = 18.0f;
  if (w < 1.0f) w = 1.0f;
  // The draw list works in screen coordinates, unlike the window-relative positions given to
  // SetCursorPos above.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int b = 0; b < 15; b++) {
    ImVec2 a(p.x + (float)b * (w + 4.0f), p.y), z(a.x + w, a.y + w);
    dl->AddRectFilled(a, z, colour_u32((mask >> b) & 1 ? layout->color_value : layout->color_fill), 3.0f);
    dl->AddRect(a, z, colour_u32(layout->color_border), 3.0f, 0, 1.0f);
  }
  // Draw list shapes do not move the layout cursor, so this item reserves their area; without it
  // the buttons would be placed over the blocks.
  ImGui::Dummy(ImVec2(15.0f * w + 56.0f, w));
  tolv_probe_last(TOLV_PROBE_IMAGE, "blocks", 0);
  float gap = 16.0f;
  if (fill) {
    // In the fill layout the gap takes all the height left except the buttons' 32, which puts them
    // at the tile's bottom edge. With 100 left the gap is 68.
    float rest = ImGui::GetContentRegionAvail().y - 32.0f;
    if (rest > gap) gap = rest;
  }
  // ImGui adds its own vertical item spacing after this item, so that much is taken off first,
  // never going below zero.
  ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y > 0.0f ? gap - ImGui::GetStyle().ItemSpacing.y
                                                                          : 0.0f));
  float bw = (ImGui::GetContentRegionAvail().x - layout->item_spacing) * 0.5f;
  static const char *const patterns[] = {"*.mcd", "*.mcr", "*.mc"};
  // The callback holds its own copies of ctx and slot, so it does not depend on this call's
  // locals. A null path leaves the slot as it was.
  if (tolv_ui_button(tolv_text("Browse"), ImVec2(bw, 32.0f)))
    tolv_page_pick_file(ctx, "Select memory card image", patterns, 3, "PS1 memory card (.mcd .mcr .mc)",
                        [ctx, slot](const char *path) {
                          if (path) tolv_memcard_set_path(ctx, slot, path);
                        });
  ImGui::SameLine(0.0f, layout->item_spacing);
  if (tolv_ui_button(tolv_text("New"), ImVec2(bw, 32.0f)))
    tolv_page_pick_save_file(ctx, "Create new memory card", patterns, 3, "PS1 memory card (.mcd)",
                             [ctx, slot](const char *path) {
                               if (path) tolv_memcard_new(ctx, slot, path);
                             });
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// The height a tile's outer child takes: its inner child's of the frame before.
static ImGuiID tile_height_key(int i) {
  char id[24];
  snprintf(id, sizeof id, "##tile_height%d", i);
  // The ID depends on the window that is current, so the key must be formed before the outer child
  // begins; inside the child the same text would give another key.
  return ImGui::GetID(id);
}

static void memory_card_tiles(TolvContext *ctx, const TolvPageLayout *layout) {
  // A count other than 1 or 2 is treated as 2. Tiles numbered below cards are memory-card slots,
  // and the one after them, if present, is Quick Mods.
  int cards = ctx->console->memcard_count == 1 || ctx->console->memcard_count == 2 ? ctx->console->memcard_count : 2;
  int tiles = cards + (ctx->quick_mods_tile ? 1 : 0);
  float W = ImGui::GetContentRegionAvail().x, H = ImGui::GetContentRegionAvail().y, S = layout->item_spacing;
  // A row of n tiles has n - 1 gaps, so one S is added to W before dividing: W 700 and S 16 give
  // 716 / 316, two columns. When W is under 300 the single tile shrinks to W and the count is
  // worked out again from that width.
  int columns = (int)((W + S) / (TILE_W + S));
  if (columns < 1) columns = 1;
  float tile_w = TILE_W;
  if ((columns == 1 || tiles == 1) && W < TILE_W) tile_w = W;
  columns = (int)((W + S) / (tile_w + S));
  if (columns > tiles) columns = tiles;
  if (columns < 1) columns = 1;
  // The incoming flag is a request, and it holds only if there is enough height. The result is
  // written back because tolv_page_memory_cards reads the flag rather than taking a parameter.
  bool fill = g_tolv_save_fill && H > FILL_MIN_H;
  g_tolv_save_fill = fill ? 1 : 0;

  ImGuiStorage *storage = ImGui::GetStateStorage();
  for (int i = 0; i < tiles; i++) {
    tolv_tile_gap(i, columns, S);
    bool quick = i >= cards;
    ImGuiID key = tile_height_key(i);
    float inner_h = quick ? QUICK_TILE_H : fill ? H : storage->GetFloat(key, 0.0f);
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "mcc%d", i);
    snprintf(inner, sizeof inner, "mcp%d", i);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    bool outer_open = tolv_begin_child(outer, ImVec2(tile_w, inner_h > 0.0f ? inner_h : ImGui::GetFrameHeight()), false,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Popped before the inner child begins, so the transparent background applies to the outer
    // child alone.
    ImGui::PopStyleColor();
    if (outer_open) {
      if (quick) {
        if (tolv_begin_child(inner, ImVec2(0.0f, QUICK_TILE_H), true)) tolv_quick_mods(ctx);
        // ImGui needs EndChild after every BeginChild, even one that returned false, so it stays
        // outside the condition.
        ImGui::EndChild();
      } else if (fill) {
        if (tolv_begin_child(inner, ImVec2(0.0f, H), true,
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
          tolv_page_memory_cards(ctx, layout, i);
        ImGui::EndChild();
      } else {
        if (tolv_begin_child_auto_y(inner, 0.0f)) tolv_page_memory_cards(ctx, layout, i);
        tolv_end_child_auto_y();
      }
    }
    // This must be read before the outer EndChild, which would make the outer child the last item
    // and feed its own old height back into the storage.
    float drawn = ImGui::GetItemRectSize().y;
    ImGui::EndChild();
    if (!quick && !fill) storage->SetFloat(key, drawn);
  }
  // The request lasts for one draw; whoever wants the fill layout has to set it again before the
  // next one.
  g_tolv_save_fill = 0;
}

void tolv_panel_save_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !ctx->console || !layout) return;
  if (ctx->console->save_kind == TOLV_SAVE_MEMCARDS) {
    memory_card_tiles(ctx, layout);
    return;
  }
  if (tolv_begin_child_auto_y("save", 0.0f)) {
    tolv_section_header("SAVES");
    tolv_page_saves(ctx, layout);
  }
  tolv_end_child_auto_y();
}

// ---- Transfer Pak ----------------------------------------------------------------------------

constexpr int TPAK_MAX_CARDS = 4;

// The seats whose accessory is a Transfer Pak, in seat order, at most four.
static int tpak_seats(const TolvContext *ctx, int seats[TPAK_MAX_CARDS]) {
  int n = 0, count = tolv_seat_tab_count(ctx);
  // Stopping at four keeps n inside the caller's array. If seats 0 and 2 qualify, seats holds 0, 2
  // and the result is 2.
  for (int s = 0; s < count && s < TOLV_SEATS && n < TPAK_MAX_CARDS; s++)
    if (tolv_pak_kind_has_card(tolv_pak_kind_of(ctx, s))) seats[n++] = s;
  return n;
}

i32 tolv_panel_tpak_visible(const TolvContext *ctx) {
  int seats[TPAK_MAX_CARDS];
  // The order of the tests matters: tpak_seats does not check ctx itself.
  return ctx && ctx->pak_panel && tpak_seats(ctx, seats) > 0 ? 1 : 0;
}

void tolv_panel_tpak_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  int seats[TPAK_MAX_CARDS];
  int n = tpak_seats(ctx, seats);
  if (n == 0) return;
  float W = ImGui::GetContentRegionAvail().x, S = layout->label_gap;
  int columns = (int)((W + S) / (S + TILE_W));
  if (columns > n) columns = n;
  if (columns < 1) columns = 1;
  // Unlike the save tiles, these cards stretch to share the row. W 940 and S 20 allow three
  // columns of 300; with only two cards each gets 460.
  float card_w = (W - (float)(columns - 1) * S) / (float)columns;
  if (card_w < 1.0f) card_w = W;
  for (int i = 0; i < n; i++) {
    tolv_tile_gap(i, columns, S);
    tolv_pak_card(ctx, layout, seats[i], card_w);
  }
}

// The last component of a path, or the path.
static const char *file_name(const char *path) {
  const char *n = tolv_last_component(path);
  return n ? n : path;
}

void tolv_tpak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat) {
  if (!ctx || !layout || seat < 0 || seat >= TOLV_TPAK_SEATS) return;
  ImGui::PushID(seat);
  const LauncherSettings &st = ctx->settings;
  const char *cart = st.tpak_cart_paths[seat];
  // Taken before the buttons run, so it describes the card as this frame began. The cartridge
  // details are used only when there is also a path, so leftovers in tpak_info are not shown for
  // an empty card.
  bool has_cart = cart[0] != 0;
  bool valid = has_cart && ctx->tpak_info_valid[seat];
  const TolvTpakInfo &info = ctx->tpak_info[seat];
  float A = ImGui::GetContentRegionAvail().x;
  if (A > 420.0f) A = 420.0f;
  // The text column starts 100 to the right: 88 of picture and 12 of gap. A card 300 wide leaves
  // 200 for it, and it never gets narrower than 80.
  float B = A - 100.0f < 80.0f ? 80.0f : A - 100.0f;

  ImVec2 left = ImGui::GetCursorPos();
  tolv_image_fit(g_tolv_cart_picture, 88.0f, 112.0f);
  float col = left.x + 100.0f, top = left.y;
  ImGui::SetCursorPos(ImVec2(col, top));
  // Kinds outside 1 to 4 fall back to picture 0, which also keeps the index inside the five-entry
  // array.
  int icon = valid && info.icon_kind >= 1 && info.icon_kind <= 4 ? info.icon_kind : 0;
  tolv_image_fit(g_tolv_cart_icons[icon], 28.0f, 28.0f);

  // One buffer serves the title, the subtitle and the save name in turn, so each must be drawn
  // before the next is fitted.
  char fitted[TOLV_FIT_SCRATCH_SIZE];
  const char *title = !has_cart ? tolv_text("Empty")
                      : valid && info.title[0] ? info.title
                                               : file_name(cart);
  ImGui::SetCursorPos(ImVec2(col + 32.0f, top + 2.0f));
  tolv_ui_text_colored(tolv_vec4(has_cart ? layout->color_text : layout->color_muted),
                       tolv_fit_text(title, B - 32.0f, fitted, sizeof fitted));
  char line[128];
  const char *sub = !has_cart                                   ? tolv_text("No cartridge")
                    : valid && info.game_name[0] && info.id[0] ? tolv_format(line, sizeof line, "%s  \xC2\xB7  ID %s",
                                                                               info.game_name, info.id)
                    : valid && info.game_name[0]               ? info.game_name
                                                               : tolv_text("No save data");
  ImGui::SetCursorPos(ImVec2(col + 32.0f, top + 2.0f + ImGui::GetFontSize() + 4.0f));
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_fit_text(sub, B - 32.0f, fitted, sizeof fitted));

  ImGui::SetCursorPos(ImVec2(col, top + 48.0f));
  static const char *const cart_patterns[] = {"*.gb", "*.gbc"};
  if (tolv_ui_button(tolv_text(has_cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(B, 28.0f)))
    tolv_page_pick_file(ctx, "Select Game Boy cartridge", cart_patterns, 2, "Game Boy cartridge (.gb .gbc)",
                        [ctx, seat](const char *path) {
                          if (path) tolv_tpak_set_cart(ctx, seat, path);
                        });
  if (has_cart) {
    ImGui::SetCursorPos(ImVec2(col, top + 80.0f));
    if (tolv_ui_button(tolv_text("Remove"), ImVec2(B, 26.0f))) {
      tolv_tpak_remove(ctx, seat);
      // A pak that followed its cartridge would go with it: the card stays, empty.
      if (!tolv_tpak_enabled(ctx, seat)) tolv_tpak_toggle(ctx, seat);
    }
  }
  // A fixed position 10 below the 112-high picture, so the save part starts at the same place
  // whether or not Remove was drawn.
  ImGui::SetCursorPos(ImVec2(left.x, top + 122.0f));
  // The path is looked at again because Remove may have emptied it in this very frame while
  // has_cart still says true.
  if (!has_cart || !st.tpak_cart_paths[seat][0]) {
    // Moving the cursor does not by itself extend the window's content; this empty item makes the
    // card's full height count.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    // The early return needs its own PopID to balance the PushID at the top.
    ImGui::PopID();
    return;
  }
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("Battery save"));
  const char *save = st.tpak_save_paths[seat];
  tolv_ui_text(tolv_fit_text(save[0] ? file_name(save) : tolv_text("Default (runtime chooses)"), A, fitted,
                             sizeof fitted));
  float bw = (A - layout->item_spacing) * 0.5f;
  static const char *const save_patterns[] = {"*.srm"};
  if (tolv_ui_button(tolv_text("Browse save..."), ImVec2(bw, 26.0f)))
    tolv_page_pick_file(ctx, "Select battery save", save_patterns, 1, "Game Boy battery save (.srm)",
                        [ctx, seat](const char *path) {
                          if (path) tolv_tpak_set_save(ctx, seat, path);
                        });
  ImGui::SameLine(0.0f, layout->item_spacing);
  // An empty save path means the default, and the line above the buttons then shows the default
  // text.
  if (tolv_ui_button(tolv_text("Use default"), ImVec2(bw, 26.0f))) tolv_tpak_set_save(ctx, seat, "");
  ImGui::PopID();
}

// ---- identity ------------------------------------------------------------------------------

i32 tolv_panel_identity_visible(const TolvContext *ctx) { return ctx && ctx->has_identity ? 1 : 0; }

void tolv_panel_identity_draw(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  if (tolv_begin_child_auto_y("identity", 0.0f)) {
    tolv_section_header("ONLINE");
    tolv_ui_text(tolv_text("Player name"));
    ImGui::SetNextItemWidth(-1.0f);
    // ImGui edits the settings buffer in place, so there is no separate step to store the name;
    // the size passed limits the text, terminator included.
    ImGui::InputTextWithHint("##identity_name", tolv_text("console default"), ctx->settings.player_name,
                             sizeof ctx->settings.player_name);
    tolv_probe_last(TOLV_PROBE_INPUT, "##identity_name", tolv_text_colour());
    tolv_item_tooltip(
        tolv_text("The name other players see online (the console nickname). Leave empty for the default."), false);
    // The note is optional: null or empty adds neither the text nor the gap above it.
    if (ctx->identity_note && ctx->identity_note[0]) {
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      tolv_wrapped_text(layout->color_muted, ctx->identity_note);
    }
  }
  tolv_end_child_auto_y();
}
