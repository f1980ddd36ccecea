// The game page: the cover, the verdict, the file's details, the file choice, the BIOS
// warning, the notice, the MSU-1 offer and the saves block.
//
// [SECTION] helpers
// [SECTION] game page
// [SECTION] disc block
// [SECTION] saves block
#include "launcher_lib/pages/game_page.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_lib/disc_bios.h"
#include "launcher_lib/game_file.h"
#include "launcher_lib/ips_patch.h"
#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/cover_gallery.h"
#include "launcher_lib/pages/file_dialogs.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/save_media.h"

// Draws one launcher panel anew each frame from TolvContext, with tolv_page_game as the entry. It
// first estimates the height of the blocks below the cover, gives the cover what is left, then
// draws the verdict, details, file choice, warnings and offers downwards. Small predicates decide
// whether a block is shown, and the estimate and the drawing share several of them so that they
// agree. Clicks go out to launcher operations with the context. What lasts between frames here is
// the password editor's flag and text buffer.
bool g_tolv_password_editing;                       /* owner: this file */
// The text under edit, apart from ctx->password_text until Save is pressed. password_row fills it
// when Edit is pressed, so its content means something only while g_tolv_password_editing is true.
char g_tolv_password_edit[TOLV_PASSWORD_EDIT_SIZE]; /* owner: this file */

static const char k_dash[] = "\xE2\x80\x94";     /* "—": a missing value */
// Kept as an array, not a pointer: fit_name uses sizeof on it to count its three bytes and the
// ending zero.
static const char k_ellipsis[] = "\xE2\x80\xA6"; /* "…" */
static const ImVec4 k_failed_red(0.945f, 0.322f, 0.322f, 1.0f);

// ---- [SECTION] helpers -----------------------------------------------------------------

static bool given(const char *s) { return s && s[0]; }

// Dummy is an ordinary item, so ImGui adds its item spacing around it: the visible distance is
// larger than h.
static void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A text wrapped at w from the cursor.
static void wrapped(const ImVec4 &col, const char *text, float w) {
  // The wrap position is an x inside the window, not a width, hence the cursor's x is added. The
  // push must be matched by the pop, or later texts would wrap here too.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  tolv_ui_text_colored(col, tolv_text(text));
  ImGui::PopTextWrapPos();
}

// Measures without drawing, so that height_estimate can count a text before it is placed. The
// false keeps any part after "##" in the measurement.
static float wrapped_height(const char *text, float w) { return ImGui::CalcTextSize(text, nullptr, false, w).y; }

// The context's noun, else the console's, else "ROM".
static const char *media_noun(const TolvContext *ctx) {
  // An empty string counts as not given, so it falls through to the console's noun just as null
  // does.
  if (given(ctx->media_noun)) return ctx->media_noun;
  return ctx->console && given(ctx->console->media_noun) ? ctx->console->media_noun : "ROM";
}

// The game-file patterns: the context's override, else the descriptor's, else none.
static void game_patterns(const TolvContext *ctx, const char *const **pats, int *count, const char **desc) {
  *pats = nullptr, *count = 0, *desc = nullptr;
  // Patterns, count and description are taken together from one source. An override without a
  // description therefore yields a null description, not the descriptor's, and an override with a
  // count of 0 is passed over.
  if (ctx->game_patterns && ctx->game_pattern_count >= 1) {
    *pats = ctx->game_patterns, *count = ctx->game_pattern_count, *desc = ctx->game_pattern_description;
  } else if (ctx->console && ctx->console->extensions && ctx->console->extension_count >= 1) {
    *pats = ctx->console->extensions, *count = ctx->console->extension_count, *desc = ctx->console->picker_description;
  }
}

// Without a console this is false, so the page then takes the cartridge branches.
static bool is_disc_console(const TolvContext *ctx) { return ctx->console && ctx->console->media_kind == TOLV_MEDIA_DISC; }

// Used by both height_estimate and tolv_page_game, so that room is reserved exactly when the
// warning is drawn. The name is tested first because bios_warning prints it.
static bool bios_warning_shown(const TolvContext *ctx) { return given(ctx->bios_name) && tolv_bios_required_banner(ctx); }

// The built-in browser is offered after the desktop picker has failed or when there is none, but
// not while the selection is locked, since file_choice then shows no buttons at all.
static bool browser_offer_shown(const TolvContext *ctx) {
  return !ctx->selection_locked && (g_tolv_picker_failed || !tolv_native_pickers_present());
}

// ---- [SECTION] game page ---------------------------------------------------------------

// The page's height apart from the cover.
static float height_estimate(const TolvContext *ctx, float w) {
  // Fixed allowances in pixels, not measurements: a base for the blocks that are always there,
  // then one amount per optional block. A cartridge with just the battery row gives 198 + 96 =
  // 294. A block added to the page or made taller needs its amount changed here, or the cover
  // takes room the block needs.
  float e = is_disc_console(ctx) ? 372.0f : 198.0f;
  if (ctx->disc_count >= 2) e += 62.0f;
  if (ctx->sram_panel) e += 96.0f;
  if (given(ctx->password_text_path) || given(ctx->password_save_path)) e += 96.0f;
  if (bios_warning_shown(ctx)) e += 110.0f;
  if (ctx->msu1_patch_offered) e += 198.0f;
  if (browser_offer_shown(ctx)) e += 84.0f;
  if (ctx->notice[0]) e += wrapped_height(ctx->notice, w) + ImGui::GetStyle().ItemSpacing.y;
  // Only cartridge_verdict draws rom_message, so discs are left out. The extra 40 goes with the
  // message, which brings a gap and the copy button along.
  if (!is_disc_console(ctx) && ctx->rom_message[0]) e += wrapped_height(ctx->rom_message, w) + 40.0f;
  return e;
}

static void cartridge_verdict(TolvContext *ctx, const TolvPageLayout *layout, float w) {
  bool verified = tolv_rom_verified(ctx);
  char line[64];
  tolv_rom_status_line(ctx, line, sizeof line);
  // The width of mark, gap and text together, counting the mark as one font size wide. The 6 must
  // match the SameLine spacing below, or the line sits off centre.
  float whole = ImGui::GetFontSize() + 6.0f + ImGui::CalcTextSize(line).x;
  // Shifts the cursor by half the spare width: with w 300 and a line of 180 it moves 60. A line
  // wider than w gets a shift of 0 instead of starting left of the panel.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((w - whole) * 0.5f, 0.0f));
  tolv_draw_verdict_mark(verified, layout);
  ImGui::SameLine(0.0f, 6.0f);
  tolv_ui_text_colored(tolv_vec4(verified ? layout->color_ok : layout->color_warn), line);
  if (!ctx->rom_message[0]) return;
  gap(4.0f);
  wrapped(tolv_vec4(layout->color_muted), ctx->rom_message, w);
  // The click is kept and handled after the next two calls, because the tooltip asks ImGui about
  // the last item and so has to follow the button before anything else is drawn.
  bool copy = ImGui::SmallButton(tolv_text("Copy details"));
  tolv_probe_last(TOLV_PROBE_BUTTON, "Copy details", tolv_text_colour());
  tolv_item_tooltip(tolv_text("Copy this file's checksums and the required ROM"), false);
  if (copy) {
    static char details[2048];
    tolv_rom_details(ctx, details, sizeof details);
    ImGui::SetClipboardText(details);
  }
}

static void meta_table(const TolvContext *ctx, const TolvPageLayout *layout) {
  // When BeginTable returns false EndTable must not be called, hence the return here.
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  // Discs show their region in the checklist of tolv_page_disc, so this row is for the others.
  if (!is_disc_console(ctx) && given(ctx->region)) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("Region"));
    ImGui::TableSetColumnIndex(1);
    tolv_ui_text(ctx->region);
  }
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("File"));
  ImGui::TableSetColumnIndex(1);
  // A name wider than its cell is shortened from the front (the end tells dumps apart),
  // the whole name on hover.
  char shown[TOLV_FIT_SCRATCH_SIZE];
  // Must run after column 1 is entered, since the available width is then that cell's and not the
  // whole table's.
  tolv_fit_text(ctx->rom_file_name, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  tolv_ui_text(shown);
  // A difference between the two strings is how a shortened name is recognised; a name shown whole
  // gets no tooltip.
  if (strcmp(shown, ctx->rom_file_name) != 0) tolv_item_tooltip(ctx->rom_file_name, false);
  ImGui::EndTable();
}

static void select_game(TolvContext *ctx, const char *path) {
  // A null path leaves the current selection as it is.
  if (path) tolv_select_game_file(ctx, path);
}

static void file_choice(TolvContext *ctx, const TolvPageLayout *layout, float w) {
  // While locked, the explanation replaces every button, so nothing below can change the file.
  if (ctx->selection_locked) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    tolv_ui_text_colored(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled],
                         tolv_text("This disc was chosen before the game started. To change it, quit and start again."));
    ImGui::PopTextWrapPos();
    return;
  }
  const char *noun = media_noun(ctx);
  // 0 means that no number is shown. With two or more discs the number belongs to the selected
  // disc, so the button names the one being replaced, such as "Browse For Disc 2" for the noun
  // "Disc".
  int n = tolv_disc_count(ctx) >= 2 ? tolv_disc_number(ctx, tolv_disc_selected(ctx)) : 0;
  char label[48];
  if (n >= 1) snprintf(label, sizeof label, "%s %s %d", "Browse For", noun, n);
  else snprintf(label, sizeof label, "%s %s", "Browse For", noun);
  if (ctx->sbi_hook) {
    size_t at = strlen(label);
    // Appends behind the existing text, with the size reduced by what is already used, so a long
    // noun cuts the suffix short and does not overrun label.
    snprintf(label + at, sizeof label - at, " / SBI");
  }
  const char *const *pats;
  int count;
  const char *desc;
  game_patterns(ctx, &pats, &count, &desc);
  // The button is drawn even when the browser offer below is shown too, so the desktop picker can
  // be tried again.
  if (tolv_ui_button(label, ImVec2(w, 34.0f))) {
    char title[64];
    if (n >= 1) snprintf(title, sizeof title, "Select %s %d", noun, n);
    else snprintf(title, sizeof title, "Select %s%s", noun, ctx->sbi_hook ? " / SBI" : "");
    tolv_pick_game_file(ctx, title, pats, count, desc, 0);
  }
  if (!browser_offer_shown(ctx)) return;
  wrapped(tolv_vec4(layout->color_muted),
          g_tolv_picker_failed ? "The desktop file picker could not run." : "No desktop file picker (zenity/kdialog) found.",
          w);
  char builtin[64];
  snprintf(builtin, sizeof builtin, "%s %s (built-in)", "Browse For", noun);
  if (tolv_ui_button(builtin, ImVec2(w, 28.0f))) {
    char title[64];
    snprintf(title, sizeof title, "Select %s", noun);
    TolvDialogRequest rq = tolv_game_file_request(ctx, title, pats, count, desc, 0);
    // The callback holds the context's pointer and not a copy, so the context must still exist
    // when the dialog answers.
    rq.callback = [ctx](const char *path) { select_game(ctx, path); };
    tolv_dialog_fallback(ctx, std::move(rq));
  }
}

static void bios_warning(const TolvContext *ctx, const TolvPageLayout *layout, float w) {
  gap(10.0f);
  char line[160];
  snprintf(line, sizeof line, "%s %s", ctx->bios_name, tolv_text("required"));
  wrapped(tolv_vec4(layout->color_warn), line, w);
  // The status line is optional; when it is empty the settings hint follows the first line
  // directly.
  if (ctx->bios_status[0]) wrapped(tolv_vec4(layout->color_muted), ctx->bios_status, w);
  wrapped(tolv_vec4(layout->color_muted), "Select it in Settings > System.", w);
}

static void msu1_offer(TolvContext *ctx, const TolvPageLayout *layout, float w) {
  gap(10.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, tolv_vec4(layout->color_panel));
  ImGui::PushStyleColor(ImGuiCol_Border, tolv_vec4(layout->color_warn));
  bool open = tolv_begin_child_auto_y("msu1_patch_block", w);
  // ImGui draws a child's background and border when the child begins, so both colours are popped
  // at once and do not reach windows begun inside it.
  ImGui::PopStyleColor(2);
  if (open) {
    // Measured again inside the child, whose padding makes it narrower than w.
    float cw = ImGui::GetContentRegionAvail().x;
    tolv_ui_text_colored(tolv_vec4(layout->color_warn), tolv_text("MSU-1 patch available"));
    wrapped(tolv_vec4(layout->color_muted),
            given(ctx->msu1_offer_text) ? ctx->msu1_offer_text
                                        : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                          "original is never modified)?",
            cw);
    gap(8.0f);
    if (tolv_ui_button(tolv_text("Patch ROM"), ImVec2(cw, 32.0f))) tolv_write_msu1_patched_rom(ctx);
    gap(layout->button_gap);
    if (tolv_ui_button(tolv_text("Skip (Play Unpatched)"), ImVec2(cw, 32.0f))) tolv_skip_msu1_patch(ctx);
  }
  tolv_end_child_auto_y();
}

void tolv_page_game(TolvContext *ctx, const TolvPageLayout *layout, u8 fill) {
  if (!ctx || !layout) return;
  // The two ways to begin need different ends. The auto-height one pushes a storage key that its
  // own end takes back to save the measured height for the next frame, so the choice at the bottom
  // must follow the same fill.
  bool open = fill ? tolv_begin_child("game", ImVec2(0.0f, 0.0f), true) : tolv_begin_child_auto_y("game", 0.0f);
  if (open) {
    const float w = ImGui::GetContentRegionAvail().x;
    const bool disc = is_disc_console(ctx);
    // What the page height leaves after padding and the other blocks, at most 368. With padding 8
    // and an estimate of 198, a page of 600 gives 386, cut to 368; a page of 300 gives 86, which
    // is below 96, so no cover is drawn.
    float h = std::min(g_tolv_page_height - 2.0f * ImGui::GetStyle().WindowPadding.y - height_estimate(ctx, w),
                       (float)TOLV_COVER_BOX_MAX);
    if (h >= (float)TOLV_COVER_BOX_MIN) {
      if (disc) tolv_cover_gallery(ctx, h, w);
      else tolv_box_art(g_tolv_box_art, h, w);
      gap(10.0f);
    }
    if (disc) tolv_page_disc(ctx, layout, w);
    else cartridge_verdict(ctx, layout, w);
    gap(10.0f);
    meta_table(ctx, layout);
    gap(12.0f);
    file_choice(ctx, layout, w);
    if (bios_warning_shown(ctx)) bios_warning(ctx, layout, w);
    if (ctx->notice[0]) {
      // A wrap position of 0 means the right edge of the content region.
      ImGui::PushTextWrapPos(0.0f);
      tolv_ui_text_colored(tolv_vec4(layout->color_warn), ctx->notice);
      ImGui::PopTextWrapPos();
    }
    if (ctx->msu1_patch_offered) msu1_offer(ctx, layout, w);
    // The same three conditions that tolv_page_saves tests, repeated here so that no separator is
    // drawn above an empty block.
    if (ctx->sram_panel || given(ctx->password_text_path) || given(ctx->password_save_path)) {
      gap(8.0f);
      ImGui::PushStyleColor(ImGuiCol_Separator, tolv_vec4(layout->color_border));
      ImGui::Separator();
      ImGui::PopStyleColor();
      gap(6.0f);
      tolv_page_saves(ctx, layout);
    }
  }
  // The child is ended even when begin returned false, as ImGui requires for child windows.
  if (fill) ImGui::EndChild();
  else tolv_end_child_auto_y();
}

// ---- [SECTION] disc block --------------------------------------------------------------

void tolv_checklist_row(const char *label, const char *value, const TolvPageLayout *layout, bool show_mark, bool ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text(label));
  ImGui::TableSetColumnIndex(1);
  tolv_ui_text(tolv_text(value));
  ImGui::TableSetColumnIndex(2);
  if (show_mark) tolv_draw_verdict_mark(ok, layout);
}

// Draws the status line, the disc list when there is a choice, and the checklist. Without a
// selected disc the fields of the last probe are ignored: the values become dashes and the marks
// are left out.
void tolv_page_disc(TolvContext *ctx, const TolvPageLayout *layout, float w) {
  if (!ctx || !layout) return;
  const bool sel = ctx->rom_selected != 0;
  const char *status = "No disc selected";
  ImVec4 col = tolv_vec4(layout->color_muted);
  // Indexes g_tolv_verdict_icons: 0 verified, 1 verified with warnings, 2 failed, 3 for both not
  // recognised and nothing selected.
  int icon = 3;
  if (sel) {
    switch (ctx->disc_state) {
    case 1: status = "Disc verified", col = tolv_vec4(layout->color_ok), icon = 0; break;
    case 2: status = "Disc verified (warnings)", col = tolv_vec4(layout->color_warn), icon = 1; break;
    case 3: status = "Disc verification failed", col = k_failed_red, icon = 2; break;
    default: status = "Disc not recognized", col = tolv_vec4(layout->color_warn), icon = 3; break;
    }
  }
  // Translated before the width is measured, so the centring fits the text that is really drawn.
  status = tolv_text(status);
  const TolvTexture &tex = g_tolv_verdict_icons[icon];
  float f = 1.35f * ImGui::GetFontSize(), iw = f;
  // Keeps the picture's proportions at height f: a 64 by 32 icon is drawn twice as wide as high.
  // Without a texture or with height 0 the width stays f, which also avoids a division by zero.
  if (tex.texture && tex.height > 0) iw = f * (float)tex.width / (float)tex.height;
  float whole = iw + 6.0f + ImGui::CalcTextSize(status).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((w - whole) * 0.5f, 0.0f));
  // Without a texture a selected disc gets the drawn mark, and with no selection an empty space of
  // the same size keeps the text in its centred place.
  if (tex.texture) tolv_ui_image(tolv_texture_id(tex.texture), ImVec2(iw, f), "verdict icon");
  else if (sel) tolv_draw_verdict_mark(ctx->disc_state == 1, layout);
  else ImGui::Dummy(ImVec2(iw, f));
  ImGui::SameLine(0.0f, 6.0f);
  tolv_ui_text_colored(col, status);
  gap(8.0f);

  if (!ctx->selection_locked && tolv_disc_count(ctx) >= 2) {
    tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("Disc Selection"));
    gap(4.0f);
    int cur = tolv_disc_selected(ctx);
    ImGui::SetNextItemWidth(w);
    if (tolv_ui_begin_combo("##disc_selection", cur >= 0 ? tolv_disc_label(ctx, cur) : "")) {
      // The choice is only noted in the loop and applied after EndCombo, so the labels and the
      // count are not changed while the list is being drawn.
      int picked = -1;
      for (int i = 0; i < tolv_disc_count(ctx); i++) {
        // The index goes into the ImGui id, so two discs with the same label remain separate
        // items.
        ImGui::PushID(i);
        if (tolv_ui_selectable(tolv_disc_label(ctx, i), i == cur)) picked = i;
        if (i == cur) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
      if (picked >= 0) tolv_select_disc(ctx, picked);
    }
    gap(10.0f);
  }

  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(ImGui::CalcTextSize("ISO header").x + 18.0f, 96.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    tolv_checklist_row("Serial", sel && ctx->disc_serial[0] ? ctx->disc_serial : k_dash, layout, sel,
                       ctx->disc_serial[0] != 0);
    tolv_checklist_row("Region", sel && ctx->disc_region[0] ? ctx->disc_region : k_dash, layout, sel,
                       ctx->disc_region[0] != 0);
    tolv_checklist_row("ISO header", sel ? (ctx->disc_identified ? "OK" : "Mismatch") : k_dash, layout, sel,
                       ctx->disc_identified != 0);
    const int sbi = ctx->disc_probe_a;
    // The state 0 shows "N/A" with no mark, as there is nothing to pass or fail; 1 shows "Missing"
    // with the failed mark and 2 "OK" with the good one.
    tolv_checklist_row("SBI File", sel ? (sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A") : k_dash, layout,
                       sel && sbi != 0, sbi == 2);
    // The row appears in online mode when there is a count or a track message. With a message but
    // no count the value is a dash, and the mark still tells the result of the check.
    if (ctx->online_mode && sel && (ctx->disc_probe_b > 0 || ctx->disc_tracks[0])) {
      char tracks[16];
      if (ctx->disc_probe_b > 0) snprintf(tracks, sizeof tracks, "%d", (int)ctx->disc_probe_b);
      else snprintf(tracks, sizeof tracks, "%s", k_dash);
      tolv_checklist_row("Tracks", tracks, layout, true, ctx->disc_probe_c != 0);
    }
    ImGui::EndTable();
  }
  // disc_tracks is explained below the table only when the track check did not pass.
  if (ctx->online_mode && sel && ctx->disc_tracks[0] && !ctx->disc_probe_c) {
    gap(4.0f);
    wrapped(tolv_vec4(layout->color_warn), ctx->disc_tracks, w);
  }
}

// ---- [SECTION] saves block -------------------------------------------------------------

// The name shortened to width, one UTF-8 character at a time from its end, with "…".
static void fit_name(const char *name, float width, char *out, size_t out_size) {
  snprintf(out, out_size, "%s", name);
  // The full copy made above is the result when the name fits. A width of 0 or less also returns
  // it uncut, so a caller without room has to pass a small positive width.
  if (width <= 0.0f || ImGui::CalcTextSize(name).x <= width) return;
  size_t len = strlen(name);
  // Leaves room in out for the ellipsis and the ending zero: with 132 bytes at most 128 are
  // considered.
  if (len > out_size - sizeof k_ellipsis) len = out_size - sizeof k_ellipsis;
  while (len > 0) {
    // Steps back one byte, then on over UTF-8 continuation bytes, so the cut falls before a whole
    // character. For the bytes 61 C3 A9 ("aé") len goes from 3 to 2 to 1 and leaves "a".
    do len--;
    while (len > 0 && ((unsigned char)name[len] & 0xC0) == 0x80);
    snprintf(out, out_size, "%.*s%s", (int)len, name, k_ellipsis);
    if (ImGui::CalcTextSize(out).x <= width) return;
  }
  snprintf(out, out_size, "%s", k_ellipsis);
}

static void password_row(TolvContext *ctx, const TolvPageLayout *layout) {
  const char *label =
      given(ctx->password_label) ? ctx->password_label : given(ctx->password_label_alt) ? ctx->password_label_alt : "Password";
  const float bw = (float)TOLV_SAVES_BUTTON_W, bh = (float)TOLV_SAVES_BUTTON_H, sp = layout->item_spacing;
  char shown[TOLV_FIT_SCRATCH_SIZE]; /* a label wider than the panel shortened */
  tolv_fit_text(tolv_text(label), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), shown);
  ImGui::SameLine(0.0f, layout->label_gap_wide);
  if (g_tolv_password_editing) {
    // The field, Save and Cancel: beside the label, or on the next line (shrunk to it)
    // when the rest of the label's line is too short.
    const float wanted[3] = {std::max(80.0f, ImGui::GetContentRegionAvail().x - 2.0f * bw - 2.0f * sp), bw, bw};
    float w3[3];
    // Turns the wanted widths into those that fit. With 300 available and a spacing of 8 the field
    // asks for 300 - 168 - 16 = 116; with 200 it would get 16, so it asks for its minimum of 80
    // and the strip no longer fits on the line.
    tolv_strip_right(wanted, 3, sp, layout->label_gap_wide, w3);
    ImGui::SetNextItemWidth(w3[0]);
    tolv_ui_input_text("##pwedit", g_tolv_password_edit, sizeof g_tolv_password_edit);
    ImGui::SameLine(0.0f, sp);
    if (tolv_ui_button(tolv_text("Save"), ImVec2(w3[1], bh))) {
      tolv_password_save(ctx, g_tolv_password_edit);
      g_tolv_password_editing = false;
    }
    ImGui::SameLine(0.0f, sp);
    // Only the flag is cleared. The abandoned text stays in the buffer until the next Edit
    // overwrites it.
    if (tolv_ui_button(tolv_text("Cancel"), ImVec2(w3[2], bh))) g_tolv_password_editing = false;
    return;
  }
  const bool has_text = ctx->password_text[0] != 0;
  if (tolv_path_and_button(layout, has_text ? ctx->password_text : tolv_text("(Not set)"),
                           has_text ? layout->color_text : layout->color_muted, "Edit", bw, bh)) {
    // The editor starts from the stored password, cut to 127 bytes if longer. The flag set next
    // makes the following frame draw the field in place of this row.
    snprintf(g_tolv_password_edit, sizeof g_tolv_password_edit, "%s", ctx->password_text);
    g_tolv_password_editing = true;
  }
}

static void battery_row(TolvContext *ctx, const TolvPageLayout *layout) {
  const char *path = ctx->sram_path ? ctx->sram_path : "";
  const char *name = tolv_last_component(path);
  // Measured with stat, not opened: a FIFO put in its place must not stall the frame.
  struct stat st;
  // The order matters: st is filled only when stat succeeds, so the file type is tested last. A
  // directory or a device at the path counts as no save.
  const bool has_save = name[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
  const float bw = (float)TOLV_SAVES_BUTTON_W, bh = (float)TOLV_SAVES_BUTTON_H, sp = layout->item_spacing;

  float row_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("Save"));
  // Starts the value 76 from the row's start, the same label width as in meta_table.
  ImGui::SameLine(row_x + 76.0f);
  if (!has_save) {
    tolv_ui_text_colored(tolv_vec4(layout->color_muted), tolv_text("no save yet"));
  } else {
    // Fitted beside the buttons ("…" alone when no more fits there).
    char shown[132];
    // The room left once both buttons, the spacing between them and the label gap are taken off:
    // with 400 available, spacing 8 and gap 10 it is 400 - 176 - 10 = 214.
    const float beside = ImGui::GetContentRegionAvail().x - (sp + 2.0f * bw) - layout->label_gap;
    // Raised to at least 1 because fit_name returns the name uncut for a width of 0 or less.
    fit_name(name, beside > 1.0f ? beside : 1.0f, shown, sizeof shown);
    tolv_ui_text(shown);
  }
  // Import and Clear at the right edge, after the name, or on the next line when the name
  // leaves no room for them.
  const float wanted[2] = {bw, bw};
  float w2[2];
  tolv_strip_right(wanted, 2, sp, layout->label_gap, w2);
  // Import stays enabled without a save, as it is the way to bring one in. The file is imported
  // later from the dialog's callback, where a null path does nothing.
  if (tolv_ui_button("Import", ImVec2(w2[0], bh)))
    tolv_dialog_open_file(ctx, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                          [ctx](const char *chosen) {
                            if (chosen) tolv_sram_import(ctx, chosen);
                          });
  ImGui::SameLine(0.0f, sp);
  // Clear is greyed out when there is no file to clear. BeginDisabled is called in either case
  // with the condition as its argument, so EndDisabled is always matched.
  ImGui::BeginDisabled(!has_save);
  if (tolv_ui_button(tolv_text("Clear"), ImVec2(w2[1], bh))) tolv_sram_clear(ctx);
  ImGui::EndDisabled();
}

void tolv_page_saves(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout) return;
  // Either path is enough for the password row. The small gap is added only when the battery row
  // follows.
  if (given(ctx->password_text_path) || given(ctx->password_save_path)) {
    password_row(ctx, layout);
    if (!ctx->sram_panel) return;
    gap(4.0f);
  }
  if (ctx->sram_panel) battery_row(ctx, layout);
}
