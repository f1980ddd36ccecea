// The launcher's content: the fonts and the theme, the left banner, the right panel with
// its header, tabs, the four pages ("Play", "Picture", "Controls", "Audio") and the
// footer. Every size is a base value times the UI scale s. What a control changes goes
// through the plain functions of live_launcher.h.
//
// [SECTION] fonts and theme
// [SECTION] the probe
// [SECTION] drawing helpers
// [SECTION] rows
// [SECTION] pages
// [SECTION] banner, header and footer
#include <imgui_internal.h> /* ClosePopupToLevel */
#include <stb_truetype.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher/launcher_internal.h"
#include "host/settings/settings.h" /* the Volume row's range */
#include "launcher_lib/pages/file_dialogs.h"
#include "platform/outside_file.h"
#include "platform/process.h"

// ---- [SECTION] fonts and theme ----------------------------------------------------------

// The launcher's glyph ranges in ImGui's character type.
static_assert(sizeof(ImWchar) == sizeof(u16), "ImGui's characters are 16 bits, as the glyph ranges");
// ImGui keeps this pointer, not a copy of the ranges, until the atlas is built, so the table has
// to outlive every atlas given it.
static const ImWchar *glyph_ranges(void) { return (const ImWchar *)k_launcher_glyph_ranges; }

// The argument of build_trial_atlas, passed through a void pointer. It borrows the font bytes and
// the sizes, which must stay valid until the isolated call returns.
struct FontTrial {
  const u8 *data;
  u64 len;
  const float *pixels;
  int count;
};

// Builds a throwaway atlas from the same bytes, sizes and glyph ranges as the real one. It returns
// 0 on success and 1 on failure, the result launcher_font_builds tests for. The atlas is a local
// object and needs no ImGui context.
static int build_trial_atlas(void *arg) {
  const FontTrial *t = (const FontTrial *)arg;
  ImFontAtlas atlas;
  ImFontConfig cfg;
  // The bytes belong to the caller. With the default setting the atlas's destructor would free
  // them at the end of this function, and read_font would then hand out or free a dead block.
  cfg.FontDataOwnedByAtlas = false;
  for (int i = 0; i < t->count; i++)
    atlas.AddFontFromMemoryTTF((void *)t->data, (int)t->len, t->pixels[i], &cfg, glyph_ranges());
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels is what makes ImGui rasterise the glyphs; before this call the fonts are
  // just queued. The texture belongs to the atlas and goes with it.
  atlas.GetTexDataAsAlpha8(&px, &w, &h);
  return px && atlas.IsBuilt() ? 0 : 1;
}

// True when an atlas with this font at all the given sizes builds in the isolated call. Any result
// but 0 counts as a font that does not build, so the caller moves on to its next candidate.
bool launcher_font_builds(const u8 *data, u64 len, const float *pixels, int count) {
  // ImGui takes the length as an int, so anything above 0x7FFFFFFF would turn negative in the cast
  // in build_trial_atlas.
  if (!data || len > 0x7FFFFFFF || count < 1) return false;
  FontTrial t = {data, len, pixels, count};
  return platform_call_isolated(build_trial_atlas, &t, 30000) == 0;
}

// The first of the paths that holds a font that fits (launcher_font_fits), that
// stb_truetype accepts and whose atlas builds at the given sizes (launcher_font_builds),
// read whole (the atlas would stop the program on a file it cannot read); null when none
// does.
static u8 *read_font(const char *const *paths, int count, const float *pixels, int sizes, int *size) {
  for (int i = 0; i < count; i++) {
    u64 len = 0;
    u8 *data = platform_read_regular(paths[i], 32u << 20, &len, nullptr);
    if (!data) continue;
    stbtt_fontinfo info;
    // The order matters: stb_truetype is given no length and cannot check its reads against one,
    // so launcher_font_fits looks at the bytes first. The trial build, the costliest test, comes
    // last. Index 0 is the first font where the file is a collection.
    if (launcher_font_fits(data, len) && stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)) &&
        launcher_font_builds(data, len, pixels, sizes)) {
      *size = (int)len;
      // The caller now owns the block and releases it with free. The size is written on this path
      // alone, so it means nothing after a null result.
      return data;
    }
    free(data);
  }
  return nullptr;
}

// Queues one size of a font in the current context's atlas. The same bytes may be added several
// times, once for each size, and the returned handle belongs to the atlas.
static ImFont *add_font(u8 *data, int size, float pixels) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false; /* the bytes stay in LauncherFonts until the atlas is gone */
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, size, pixels, &cfg, glyph_ranges());
}

// A font's places: beside the executable first (what ships with it is found from any
// working folder), then the relative places below the working folder. count places in
// out, whose texts live in store.
static int font_places(const char *file, char store[][LAUNCHER_PATH_SIZE], const char **out) {
  // These are tried after the executable's own folder, in this order. With that first place they
  // make at most four, so store and out need four entries.
  static const char *const k_relative[] = {"assets/fonts/", "tolvane/assets/common/fonts/", "../assets/fonts/"};
  int n = 0;
  char name[64];
  snprintf(name, sizeof name, "assets/fonts/%s", file);
  // A place counts only when the path could be made. Otherwise n stays 0 and the first relative
  // path takes the same slot, so the list has three entries and no gap.
  if (launcher_exe_relative_path(name, store[n], LAUNCHER_PATH_SIZE)) out[n] = store[n], n++;
  for (const char *dir : k_relative) {
    snprintf(store[n], LAUNCHER_PATH_SIZE, "%s%s", dir, file);
    out[n] = store[n];
    n++;
  }
  return n;
}

// Fills f with two faces at five sizes. The memset drops the pointers f held without freeing them,
// so a set already loaded must go through launcher_fonts_free first. A face that is not found
// leaves its handles null, and FontScope and draw_text then use the current font.
void launcher_fonts_load(LauncherFonts *f, float s) {
  // Room for both faces' four candidate paths. The pointers in bold and regular lead into it, so
  // it has to stay unchanged until read_font is done with them.
  static char store[2][4][LAUNCHER_PATH_SIZE];
  const char *bold[4], *regular[4];
  const int bold_n = font_places("LatoLatin-Bold.ttf", store[0], bold);
  const int regular_n = font_places("LatoLatin-Regular.ttf", store[1], regular);
  memset(f, 0, sizeof *f);
  int size = 0;
  // The sizes tried in the trial build must be the ones passed to add_font below, or a font could
  // pass the trial and still fail in the real atlas. At s = 1.5 they are 60, 42 and 33 pixels for
  // bold, 28.5 and 22.5 for regular.
  const float bold_px[3] = {40.0f * s, 28.0f * s, 22.0f * s}, regular_px[2] = {19.0f * s, 15.0f * s};
  // The assignment inside the condition keeps the block in f, where launcher_fonts_free finds it,
  // and tests it for null in one step. The variable size is shared with the regular face, so it is
  // used before the next read_font overwrites it.
  if ((f->data[0] = read_font(bold, bold_n, bold_px, 3, &size))) {
    f->title = add_font(f->data[0], size, 40.0f * s);
    f->heading = add_font(f->data[0], size, 28.0f * s);
    f->subheading = add_font(f->data[0], size, 22.0f * s);
  }
  if ((f->data[1] = read_font(regular, regular_n, regular_px, 2, &size))) {
    f->body = add_font(f->data[1], size, 19.0f * s);
    f->small = add_font(f->data[1], size, 15.0f * s);
  }
  // Without the regular face ImGui's built-in font is added, so the atlas holds at least one font
  // even when neither file could be used.
  if (!f->body) ImGui::GetIO().Fonts->AddFontDefault();
}

// Call it once the atlas no longer needs the bytes, since the atlas was told not to own them. The
// font handles are the atlas's and are just forgotten here. Clearing the struct makes a second
// call harmless, as it then frees null pointers.
void launcher_fonts_free(LauncherFonts *f) {
  free(f->data[0]);
  free(f->data[1]);
  memset(f, 0, sizeof *f);
}

static ImVec4 rgb(float r, float g, float b, float a = 1.0f) { return ImVec4(r, g, b, a); }

// Every size is assigned as base times s instead of multiplying what the style holds, so calling
// it again with another scale does not compound. At s = 1.5 the frame padding becomes 18 x 12.
// StyleColorsDark goes first because it overwrites the whole colour table.
void launcher_theme(float s) {
  ImGuiStyle &st = ImGui::GetStyle();
  ImGui::StyleColorsDark(&st);
  ImVec4 *c = st.Colors;
  c[ImGuiCol_Text] = rgb(0.95f, 0.96f, 0.98f);
  c[ImGuiCol_TextDisabled] = rgb(0.5f, 0.58f, 0.68f);
  c[ImGuiCol_WindowBg] = c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] =
      rgb(0.047f, 0.071f, 0.122f);
  c[ImGuiCol_ChildBg] = rgb(0.063f, 0.094f, 0.157f);
  c[ImGuiCol_Border] = rgb(0.141f, 0.2f, 0.314f);
  c[ImGuiCol_FrameBg] = rgb(0.09f, 0.133f, 0.22f);
  c[ImGuiCol_FrameBgHovered] = rgb(0.125f, 0.18f, 0.29f);
  c[ImGuiCol_FrameBgActive] = rgb(0.16f, 0.224f, 0.353f);
  c[ImGuiCol_Button] = rgb(0.094f, 0.141f, 0.231f);
  c[ImGuiCol_ButtonHovered] = rgb(0.137f, 0.2f, 0.322f);
  c[ImGuiCol_ButtonActive] = rgb(0.18f, 0.259f, 0.412f);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = rgb(1.0f, 0.463f, 0.0f);
  c[ImGuiCol_SliderGrabActive] = rgb(1.0f, 0.6f, 0.2f);
  // The three header states share one orange and differ in opacity alone, from 0.25 at rest to 0.6
  // while pressed.
  c[ImGuiCol_Header] = rgb(1.0f, 0.463f, 0.0f, 0.25f);
  c[ImGuiCol_HeaderHovered] = rgb(1.0f, 0.463f, 0.0f, 0.4f);
  c[ImGuiCol_HeaderActive] = rgb(1.0f, 0.463f, 0.0f, 0.6f);
  st.WindowRounding = 0.0f;
  st.FramePadding = ImVec2(12.0f * s, 8.0f * s);
  st.FrameRounding = 6.0f * s;
  st.ItemSpacing = ImVec2(12.0f * s, 12.0f * s);
  st.ItemInnerSpacing = ImVec2(10.0f * s, 8.0f * s);
  st.ScrollbarRounding = 4.0f * s;
  st.GrabRounding = 5.0f * s;
}

// ---- [SECTION] the probe ----------------------------------------------------------------

// The label as drawn: up to its "##" part.
static void shown_label(const char *label, char *out, size_t size) {
  // "Off##fs_off" gives "Off", and "##vol_slider" gives an empty text. A label longer than the
  // buffer is cut by snprintf and still ends in a zero.
  const char *end = strstr(label, "##");
  const size_t n = end ? (size_t)(end - label) : strlen(label);
  snprintf(out, size, "%.*s", (int)n, label);
}

// Takes the next free entry and fills in its texts; the caller adds the rectangle and the text
// width. The caller has already checked that v->probe is set. When the table is full, the overflow
// is flagged, count stays at its limit and null comes back.
static LauncherProbeItem *probe_next(LauncherView *v, const char *kind, const char *panel, const char *label) {
  LauncherProbe *p = v->probe;
  if (p->count >= LAUNCHER_PROBE_ITEMS) {
    p->overflowed = true;
    return nullptr;
  }
  LauncherProbeItem *it = &p->items[p->count++];
  snprintf(it->kind, sizeof it->kind, "%s", kind);
  snprintf(it->panel, sizeof it->panel, "%s", panel ? panel : "");
  shown_label(label, it->label, sizeof it->label);
  return it;
}

// Must directly follow the control it describes, because ImGui's item rectangle is that of the
// last item submitted. The text is measured in the current font, so the call also belongs inside
// the same FontScope as the drawing.
void launcher_probe_item(LauncherView *v, const char *kind, const char *label) {
  if (!v->probe) return;
  LauncherProbeItem *it = probe_next(v, kind, v->panel, label);
  if (!it) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  it->x = a.x, it->y = a.y, it->w = b.x - a.x, it->h = b.y - a.y;
  it->text_w = ImGui::CalcTextSize(label, nullptr, true).x;
  // Controls need the frame padding on both sides of their text. At s = 1 a button whose label is
  // 80 pixels wide records 104, and a test can compare that with w to see whether the label fits.
  if (strcmp(kind, "text") != 0) it->text_w += 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Reads the position and size of the current window, so it is called between that window's Begin
// and End. The name serves as both the label and the panel.
void launcher_probe_panel(LauncherView *v, const char *name) {
  if (!v->probe) return;
  LauncherProbeItem *it = probe_next(v, "panel", name, name);
  if (!it) return;
  const ImVec2 a = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  it->x = a.x, it->y = a.y, it->w = size.x, it->h = size.y;
  it->text_w = 0;
}

// Follows the cell's text item directly. Because w is the column's width and not the text's, a
// text_w above w means that the text does not fit its column.
void launcher_probe_cell(LauncherView *v, const char *text, float column_w) {
  if (!v->probe) return;
  LauncherProbeItem *it = probe_next(v, "cell", "KeymapTable", text);
  if (!it) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  // The column's width: the cell's own rectangle, whatever the text needs.
  it->x = a.x, it->y = a.y, it->w = column_w, it->h = b.y - a.y;
  it->text_w = ImGui::CalcTextSize(text).x;
}

// ---- [SECTION] drawing helpers ----------------------------------------------------------

// The page colours.
static const ImVec4 k_chosen = rgb(1.0f, 0.45f, 0.0f, 0.95f);
// The chosen \"Off\" side of a two-state row: muted blue, so that orange stands for the \"On\"
// side.
static const ImVec4 k_chosen_off = rgb(0.2f, 0.28f, 0.42f, 0.95f);
static const ImVec4 k_heading = rgb(0.9f, 0.93f, 0.98f);
static const ImVec4 k_rom_heading = rgb(0.78f, 0.84f, 0.92f);
static const ImVec4 k_subhead = rgb(1.0f, 0.5f, 0.05f);
static const ImVec4 k_play_label = rgb(0.75f, 0.8f, 0.9f);
static const ImVec4 k_unselected = rgb(0.7f, 0.76f, 0.85f);
static const ImVec4 k_note = rgb(0.55f, 0.63f, 0.74f);
static const ImVec4 k_good = rgb(0.2f, 0.88f, 0.45f);
static const ImVec4 k_header_warning = rgb(1.0f, 0.65f, 0.15f);
static const ImVec4 k_play_warning = rgb(1.0f, 0.45f, 0.2f);
static const ImVec4 k_key_last_row = rgb(1.0f, 0.45f, 0.0f);

// A font for the scope; an absent one keeps the current font.
struct FontScope {
  // Remembers whether the constructor pushed a font, so that the destructor pops exactly when
  // there is something to pop. The scope must close before the window it was opened in ends, or
  // ImGui's font stack would not balance.
  bool pushed;
  explicit FontScope(ImFont *f) : pushed(f != nullptr) {
    if (f) ImGui::PushFont(f);
  }
  ~FontScope() {
    if (pushed) ImGui::PopFont();
  }
};

// The text goes through "%s", so a percent sign in a file path or a gamepad name is drawn and not
// read as a format.
static void text(LauncherView *v, const ImVec4 &colour, const char *t) {
  ImGui::TextColored(colour, "%s", t);
  launcher_probe_item(v, "text", t);
}

static void plain_text(LauncherView *v, const char *t) {
  ImGui::TextUnformatted(t);
  launcher_probe_item(v, "text", t);
}

// The probe call inside text() runs while the font is still pushed, so the recorded width matches
// what was drawn.
static void coloured(LauncherView *v, ImFont *font, const ImVec4 &colour, const char *t) {
  FontScope fs(font);
  text(v, colour, t);
}

// The gap seen is larger than h, because ImGui adds the vertical item spacing both before and
// after the empty item. At s = 1, space(16) leaves 16 + 12 + 12 = 40 pixels between two items.
static void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Paints straight into the draw list at a screen position. It creates no item, so the layout
// cursor and the last item's rectangle stay as they were; preset_card relies on that for its probe
// entry. The null test comes first because the size is read from the font.
static void draw_text(ImDrawList *dl, ImFont *font, ImVec2 pos, ImU32 colour, const char *text) {
  if (!font) font = ImGui::GetFont();
  dl->AddText(font, font->FontSize, pos, colour, text);
}

// A button's width: its base width times the scale, or wider where its label needs it.
static float fit_width(LauncherView *v, const char *label, float base) {
  // The padding is already scaled by the theme and the text by its font, so only the base is
  // multiplied by s. At s = 1 with base 75, a 40 pixel label needs 64 and gets 75, while an 80
  // pixel label gets 104. Call it under the font the button will be drawn with.
  const float need = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  const float w = base * v->s;
  return need > w ? need : w;
}

static bool button(LauncherView *v, const char *label, ImVec2 size) {
  const bool pressed = ImGui::Button(label, size);
  launcher_probe_item(v, "button", label);
  return pressed;
}

// A button drawn in one colour whatever the pointer does.
static void still_button(LauncherView *v, const char *label, ImVec2 size, const ImVec4 &colour) {
  // All three states get the same colour, so the button does not react to the pointer. It stays a
  // real button with the same size and place in the row, and its press result is dropped.
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
  button(v, label, size);
  ImGui::PopStyleColor(3);
}

// ---- [SECTION] rows ---------------------------------------------------------------------

struct Choice {
  // The full label, with its "##" part, is the button's ImGui identity, so it must be unique
  // within its window. The pointer is borrowed and has to last until the row is drawn.
  const char *label;
  i32 value;
  float width; /* base width */
};

typedef void (*ChooseFn)(LauncherState *st, i32 value);

// A choice row: the chosen button in the chosen colour does nothing; any other sets the
// value (and the preset to custom). chosen -1: none is drawn chosen. choose_value maps a
// button's value to the value chosen (null: the same).
static void choice_row(LauncherView *v, const Choice *choices, int count, i32 chosen, float height, ChooseFn choose,
                       const i32 *choose_value = nullptr) {
  // chosen is compared with each choice's value, not with its position. It was passed by value, so
  // a press in the middle of the row does not change how the remaining buttons are drawn in this
  // frame. choose_value, when given, runs parallel to choices and needs count entries.
  for (int i = 0; i < count; i++) {
    if (i) ImGui::SameLine(0.0f, 8.0f * v->s);
    const ImVec2 size(fit_width(v, choices[i].label, choices[i].width), height * v->s);
    if (choices[i].value == chosen) still_button(v, choices[i].label, size, k_chosen);
    else if (button(v, choices[i].label, size)) choose(v->st, choose_value ? choose_value[i] : choices[i].value);
  }
}

// An "Off"/"On" pair on a value: the state it is in is drawn chosen and does nothing.
static void two_state_row(LauncherView *v, i32 *field, const char *off, float off_w, const char *on, float on_w,
                          float height) {
  const float s = v->s;
  // Read once before either button, so both halves of the pair are drawn from the same state even
  // when the first one changes the field. Any value but 0 counts as on.
  const bool is_on = *field != 0;
  const ImVec2 off_size(fit_width(v, off, off_w), height * s), on_size(fit_width(v, on, on_w), height * s);
  if (is_on) {
    if (button(v, off, off_size)) launcher_set_flag(v->st, field, 0);
  } else {
    still_button(v, off, off_size, k_chosen_off);
  }
  ImGui::SameLine(0.0f, 8.0f * s);
  if (is_on) still_button(v, on, on_size, k_chosen);
  else if (button(v, on, on_size)) launcher_set_flag(v->st, field, 1);
}

// A row's label, with its controls starting at x = 320s.
static void row_label(LauncherView *v, const char *label, const ImVec4 *colour) {
  // Lowers the text to the baseline of the framed controls that follow on the line; without it the
  // label would sit higher than the button texts.
  ImGui::AlignTextToFramePadding();
  if (colour) text(v, *colour, label);
  else plain_text(v, label);
  ImGui::SameLine(320.0f * v->s);
}

// Both the Play and the Picture page draw this row, and id keeps their buttons apart: "60
// Hz##hz_60" on one, "60 Hz##hz_pic_60" on the other. A stored rate that is not in the list, such
// as 120, leaves every button unchosen.
static void refresh_row(LauncherView *v, const char *id, float height) {
  static const i32 k_hz[4] = {60, 144, 240, 360};
  // Choice holds pointers into these buffers, so they must stay in scope until choice_row returns.
  char labels[5][48];
  Choice choices[5];
  for (int i = 0; i < 4; i++) {
    snprintf(labels[i], sizeof labels[i], "%d Hz##%s_%d", k_hz[i], id, k_hz[i]);
    choices[i] = {labels[i], k_hz[i], 75.0f};
  }
  snprintf(labels[4], sizeof labels[4], "Auto (%d Hz)##%s_auto", v->display_hz, id);
  // The value 0 stands for Auto, so a refresh setting of 0 draws this button as chosen. The rate
  // in its label is for display and is not what gets stored.
  choices[4] = {labels[4], 0, 140.0f};
  choice_row(v, choices, 5, v->st->refresh, height, launcher_choose_refresh);
}

// ---- [SECTION] pages --------------------------------------------------------------------

static void preset_card(LauncherView *v, i32 card) {
  const LauncherCard &c = *launcher_card(card);
  char description[96];
  launcher_card_description(card, description, sizeof description);
  const float s = v->s;
  // Each card uses the same "##card_btn" label, so the card number on the ID stack is what tells
  // them apart.
  ImGui::PushID(card);
  // Taken before the button, which moves the layout cursor on. Everything painted below is placed
  // from this corner.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(210.0f * s, 135.0f * s);
  // The invisible button supplies the click, the hover and the space in the layout; the card's
  // look is then painted over its rectangle.
  if (ImGui::InvisibleButton("##card_btn", size)) launcher_apply_card(v->st, card);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Asked after the click has been applied, so the card is drawn from the state that the click
  // left. Chosen takes precedence over hovered in the fill and the border below.
  const bool chosen = launcher_highlighted_card(v->st) == card;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, chosen ? IM_COL32(20, 34, 58, 255) : hovered ? IM_COL32(22, 32, 52, 255)
                                                                     : IM_COL32(15, 23, 38, 255), 8.0f * s);
  if (chosen) dl->AddRect(p, q, IM_COL32(255, 115, 0, 255), 8.0f * s, 0, 2.5f * s);
  else if (hovered) dl->AddRect(p, q, IM_COL32(255, 150, 40, 255), 8.0f * s, 0, 2.0f * s);
  else dl->AddRect(p, q, IM_COL32(40, 58, 90, 255), 8.0f * s, 0, 1.0f);
  const float x = p.x + 14.0f * s;
  if (c.tag) draw_text(dl, v->fonts.small, ImVec2(x, p.y + 12.0f * s), IM_COL32(255, 120, 0, 255), c.tag);
  // A card without a tag moves its texts up into the free space. At s = 1 the name, resolution and
  // description start at 38, 68 and 92 with a tag, and at 20, 50 and 74 without one, on a card 135
  // high.
  const float name_y = p.y + (c.tag ? 38.0f : 20.0f) * s;
  draw_text(dl, v->fonts.subheading, ImVec2(x, name_y), IM_COL32(255, 255, 255, 255), c.name);
  draw_text(dl, v->fonts.body, ImVec2(x, name_y + 30.0f * s), IM_COL32(148, 163, 184, 255), c.resolution);
  draw_text(dl, v->fonts.small, ImVec2(x, name_y + 54.0f * s), IM_COL32(100, 116, 139, 255), description);
  if (v->probe) {
    launcher_probe_item(v, "card", c.name);
    // What the card's texts need: the widest of them and the margin on both sides.
    float need = 0;
    const struct {
      ImFont *font;
      const char *t;
    } texts[4] = {{v->fonts.small, c.tag},
                  {v->fonts.subheading, c.name},
                  {v->fonts.body, c.resolution},
                  {v->fonts.small, description}};
    for (const auto &t : texts) {
      if (!t.t) continue;
      ImFont *f = t.font ? t.font : ImGui::GetFont();
      // A wrap width of 0 and a very large limit measure the text on one line, in the font and
      // size that draw_text used for it.
      const float w = f->CalcTextSizeA(f->FontSize, 1e9f, 0.0f, t.t).x;
      if (w > need) need = w;
    }
    // Replaces the width launcher_probe_item worked out from the name alone. 28s is the 14s left
    // margin counted on both sides.
    if (v->probe->count > 0) v->probe->items[v->probe->count - 1].text_w = need + 28.0f * s;
  }
  ImGui::PopID();
}

static void page_play(LauncherView *v, float panel_w) {
  const float s = v->s;
  LauncherState *st = v->st;
  coloured(v, v->fonts.subheading, k_rom_heading, "Archivo ROM de Super Nintendo:");
  const float browse_w = fit_width(v, "Examinar...", 120.0f);
  // The field and the button on one line inside the panel's content (40s narrower than the
  // panel, as the tab line): the field takes what the button leaves.
  float field = panel_w - 40.0f * s - browse_w - ImGui::GetStyle().ItemSpacing.x;
  // A second limit on the field; the smaller one wins. With s = 1, a panel of 800 and a button of
  // 120, the line leaves 800 - 40 - 120 - 12 = 628, this gives 620, and the field is 620 wide.
  const float spec_field = panel_w - 180.0f * s;
  if (spec_field < field) field = spec_field;
  ImGui::SetNextItemWidth(field > 300.0f ? field : 300.0f);
  // Read-only: the path can be selected and copied here but not typed. The page itself leaves a
  // request in v->pick instead of changing the path.
  ImGui::InputText("##snes_rom_path", st->rom_path, sizeof st->rom_path, ImGuiInputTextFlags_ReadOnly);
  launcher_probe_item(v, "input", st->rom_path);
  if (v->probe && v->probe->count > 0) v->probe->items[v->probe->count - 1].text_w = 0; /* scrolls */
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.12f, 0.18f, 0.3f));
  ImGui::PushStyleColor(ImGuiCol_Border, rgb(1.0f, 0.46f, 0.0f, 0.8f));
  // The border colour pushed above shows only with a border size above 0, so both are set for this
  // one button and popped after it.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  if (button(v, "Examinar...", ImVec2(browse_w, 0.0f))) v->pick = LAUNCHER_PICK_BROWSE;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  if (v->rom_ok) {
    // The 64 extra bytes hold the fixed words around the path, so even a path that fills its
    // buffer is shown whole.
    char line[LAUNCHER_PATH_SIZE + 64];
    snprintf(line, sizeof line, "ROM detectada y verificada: %s [OK]", st->rom_path);
    text(v, k_good, line);
  } else {
    text(v, k_play_warning, "Aviso: Copia tu ROM (.sfc/.smc) en la carpeta del juego o pulsa Examinar.");
  }
  space(16.0f * s);
  coloured(v, v->fonts.subheading, k_heading, "Aspecto (Presets recomendados):");
  for (i32 card = 0; card < LAUNCHER_CARD_COUNT; card++) {
    if (card) ImGui::SameLine(0.0f, 16.0f * s);
    preset_card(v, card);
  }
  space(18.0f * s);
  coloured(v, v->fonts.subheading, k_heading, "Mejoras del Motor:");
  row_label(v, "Modo Panorámico (FOV Real):", &k_play_label);
  static const Choice k_panorama[3] = {{"16:9 (PC/TV)", 0, 130.0f}, {"16:10 (Deck)", 1, 130.0f},
                                       {"4:3 Original", 2, 110.0f}};
  // What each button sets, in the order of k_panorama: pressing 16:9 sends aspect 1, 16:10 sends 2
  // and 4:3 sends 0, the same numbers the Picture page's aspect row uses. Reordering one table
  // means reordering the other.
  static const i32 k_panorama_aspect[3] = {1, 2, 0};
  choice_row(v, k_panorama, 3, launcher_panorama_choice(st), 36.0f, launcher_choose_aspect, k_panorama_aspect);
  text(v, k_note,
       "Extiende el campo de visión de la cámara a 16:9 o 16:10 nativo sin deformar sprites ni estirar la imagen.");
  space(6.0f * s);
  row_label(v, "Tasa de Refresco (Hz):", &k_play_label);
  refresh_row(v, "hz", 36.0f);
  char note[192];
  snprintf(note, sizeof note,
           "Sincronización de cámara y cuadros: 60Hz clásico, 144/240/360Hz gaming, o Auto (%d Hz de tu pantalla).",
           v->display_hz);
  text(v, k_note, note);
}

static void page_picture(LauncherView *v) {
  const float s = v->s;
  LauncherState *st = v->st;
  coloured(v, v->fonts.heading, k_heading, "Ajustes de Pantalla (Display & Motion)");
  space(6.0f * s);
  coloured(v, v->fonts.subheading, k_subhead, "Display");
  row_label(v, "Fullscreen (Pantalla completa):", nullptr);
  // The "##" endings keep this page's several \"Off\" and \"On\" buttons distinct. With equal
  // labels they would share one identity, and ImGui could not tell which was pressed.
  two_state_row(v, &st->fullscreen, "Off##fs_off", 75.0f, "On##fs_on", 75.0f, 30.0f);
  row_label(v, "VSync (Sincronización vertical):", nullptr);
  two_state_row(v, &st->vsync, "Off##vs_off", 75.0f, "On##vs_on", 75.0f, 30.0f);
  row_label(v, "Modo de Pantalla / Aspecto:", nullptr);
  // The values are the aspect numbers themselves, so this row needs no translation table. Value 3,
  // the stretched picture, has no button on the Play page.
  static const Choice k_aspects[4] = {{"4:3 Clásico", 0, 120.0f}, {"16:9 Panorámico", 1, 165.0f},
                                      {"16:10 Steam Deck", 2, 150.0f}, {"Estirado Completo", 3, 120.0f}};
  choice_row(v, k_aspects, 4, st->display_aspect, 30.0f, launcher_choose_aspect);
  row_label(v, "Filtro Gráfico:", nullptr);
  static const Choice k_filters[3] = {{"Sharp (Nítido)", 0, 120.0f}, {"Smooth (Suave)", 1, 120.0f},
                                      {"CRT Scanlines", 2, 140.0f}};
  choice_row(v, k_filters, 3, st->filter, 30.0f, launcher_choose_filter);
  row_label(v, "Integer scaling (Escalado entero):", nullptr);
  two_state_row(v, &st->integer_scaling, "Off##is_off", 75.0f, "On##is_on", 75.0f, 30.0f);
  row_label(v, "Colours (Paleta de color):", nullptr);
  two_state_row(v, &st->colours, "Raw (Original)##col_raw", 130.0f, "As on a TV (Cálido)##col_tv", 165.0f, 30.0f);
  row_label(v, "Internal Resolution / Scale:", nullptr);
  static const char *const k_scales[LAUNCHER_SCALE_ITEMS] = {"1x (256x224)", "2x (720p)", "3x (1080p)",
                                                             "4x (1440p 2K)", "5x (2160p 4K)"};
  // A local copy for ImGui to write to; the state changes through launcher_choose_scale_item
  // alone, when the combo reports a new choice. The item is also used as an index into k_scales,
  // so it must lie between 0 and LAUNCHER_SCALE_ITEMS - 1.
  int item = launcher_scale_item(st);
  ImGui::SetNextItemWidth(200.0f * s);
  if (ImGui::Combo("##win_scale", &item, k_scales, LAUNCHER_SCALE_ITEMS)) launcher_choose_scale_item(st, item);
  // The item is asked for again here, so that after a choice the probe records the scale now in
  // the state.
  launcher_probe_item(v, "combo", k_scales[launcher_scale_item(st)]);
  space(8.0f * s);
  coloured(v, v->fonts.subheading, k_subhead, "Motion");
  row_label(v, "Refresh Rate / High Frame Rate:", nullptr);
  refresh_row(v, "hz_pic", 30.0f);
  char note[128];
  snprintf(note, sizeof note, "La opción Auto sincroniza a la tasa de refresco detectada de tu monitor (%d Hz).",
           v->display_hz);
  text(v, k_note, note);
}

// One cell of the key table, with its column's width for the probe.
static void key_cell(LauncherView *v, const char *t, const ImVec4 *colour) {
  ImGui::TableNextColumn();
  // At the start of a cell the space available is the column's inner width, which is what the
  // probe compares the text with.
  const float column_w = ImGui::GetContentRegionAvail().x;
  if (colour) ImGui::TextColored(*colour, "%s", t);
  else ImGui::TextUnformatted(t);
  launcher_probe_cell(v, t, column_w);
}

static void page_controls(LauncherView *v) {
  const float s = v->s;
  coloured(v, v->fonts.heading, k_heading, "Mapeo de Mandos y Teclado");
  space(8.0f * s);
  if (v->gamepad_name) {
    char line[256];
    // A very long gamepad name is cut to fit the line's 256 bytes.
    snprintf(line, sizeof line, "Mando detectado: %s", v->gamepad_name);
    text(v, k_good, line);
  } else {
    text(v, k_unselected, "Teclado activo (Conecta cualquier mando Xbox, PlayStation o Switch por USB/Bluetooth).");
  }
  space(10.0f * s);
  // ImGui wants EndTable only after a BeginTable that returned true, so the rows, EndTable and the
  // probe call all stay inside this block.
  if (ImGui::BeginTable("KeymapTable", 3,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner | ImGuiTableFlags_BordersOuter)) {
    // The first two columns keep 240s and 300s and the gamepad column takes the rest, so a narrow
    // panel squeezes that one first.
    ImGui::TableSetupColumn("Acción en el Juego", ImGuiTableColumnFlags_WidthFixed, 240.0f * s);
    ImGui::TableSetupColumn("Teclado", ImGuiTableColumnFlags_WidthFixed, 300.0f * s);
    ImGui::TableSetupColumn("Gamepad (Xbox / PlayStation / Switch)", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    for (i32 r = 0; r < LAUNCHER_KEY_ROWS; r++) {
      const LauncherKeyText &k = v->keys[r];
      // The last row's action and keyboard texts are drawn in orange; its gamepad cell keeps the
      // normal colour.
      const bool last = r == LAUNCHER_KEY_ROWS - 1;
      ImGui::TableNextRow();
      key_cell(v, k.action, last ? &k_key_last_row : nullptr);
      key_cell(v, k.keyboard, last ? &k_key_last_row : nullptr);
      key_cell(v, k.gamepad, nullptr);
    }
    ImGui::EndTable();
    // Taken after EndTable, when the last item is the table as a whole and no longer its last
    // cell.
    launcher_probe_item(v, "table", "KeymapTable");
  }
  space(10.0f * s);
  text(v, k_note, "Consejo: las teclas del mando se cambian en keybinds.ini y los atajos en [KeyMap] de config.ini.");
}

static void page_audio(LauncherView *v) {
  const float s = v->s;
  coloured(v, v->fonts.heading, k_heading, "Ajustes de Sonido");
  space(12.0f * s);
  plain_text(v, "Volumen Maestro:");
  // The slider edits this copy. The state is written through launcher_set_volume in the frames
  // where the slider reports a change, which while dragging can be many.
  int volume = v->st->volume;
  ImGui::SetNextItemWidth(450.0f * s);
  const ConfigRange &range = CONFIG_ROW(volume)->range;
  if (ImGui::SliderInt("##vol_slider", &volume, range.min, range.max, "%d%%")) launcher_set_volume(v->st, volume);
  launcher_probe_item(v, "slider", "##vol_slider");
  space(14.0f * s);
  text(v, k_unselected, "Salida de audio: 48.000 Hz / 16-bit Estéreo (SNES S-DSP + SPC700 Nativo).");
  text(v, k_note, "Mezcla y síntesis de audio x64 en tiempo real con latencia mínima.");
}

// ---- [SECTION] banner, header and footer ------------------------------------------------

static void banner(LauncherView *v, float bw) {
  const float s = v->s, h = v->height;
  // Starts the banner at the window's top left corner, whatever the cursor was. right_panel then
  // continues on this same line.
  ImGui::SetCursorPos(ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("LeftBanner", ImVec2(bw, h), false, ImGuiWindowFlags_NoScrollbar |
                                                            ImGuiWindowFlags_NoScrollWithMouse);
  launcher_probe_panel(v, "LeftBanner");
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetWindowPos(), q(p.x + bw, p.y + h);
  if (v->art) {
    // The two corners pick the part of the artwork that is stretched over the bw x h rectangle,
    // computed from the sizes of both.
    float uv0[2], uv1[2];
    launcher_banner_crop(v->art_w, v->art_h, bw, h, uv0, uv1);
    dl->AddImage(v->art, p, q, ImVec2(uv0[0], uv0[1]), ImVec2(uv1[0], uv1[1]));
  } else {
    dl->AddRectFilledMultiColor(p, q, IM_COL32(14, 24, 45, 255), IM_COL32(20, 38, 70, 255),
                                IM_COL32(10, 15, 28, 255), IM_COL32(5, 8, 16, 255));
  }
  // Both ends have the same red, green and blue and differ in opacity alone, so the shade fades in
  // without changing its tint. The corners run clockwise from the top left, which puts clear above
  // and shade below. It covers the lowest 165s, where all three text lines stand, and so must be
  // drawn after the artwork and before them.
  const ImU32 clear = IM_COL32(12, 19, 32, 0), shade = IM_COL32(12, 19, 32, 250);
  dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + h - 165.0f * s), q, clear, clear, shade, shade);
  const float x = p.x + 28.0f * s;
  draw_text(dl, v->fonts.heading, ImVec2(x, p.y + h - 135.0f * s), IM_COL32(255, 255, 255, 255), v->title_text);
  draw_text(dl, v->fonts.subheading, ImVec2(x, p.y + h - 90.0f * s), IM_COL32(255, 130, 0, 255), v->publisher);
  draw_text(dl, v->fonts.body, ImVec2(x, p.y + h - 52.0f * s), IM_COL32(148, 163, 184, 230),
            "PC Native Recompilation | Auto / 60 / 144 / 240 / 360 Hz");
  ImGui::EndChild();
}

// The mark of two slanted stripes at the panel's top right.
static void mark(LauncherView *v, float panel_w) {
  const float s = v->s;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetWindowPos();
  // The corner the stripes are measured from. With s = 1 and a panel of 800 it lies at 690: the
  // first stripe spans 678 to 738, the second 714 to 774, both 60 high.
  const float x0 = p.x + panel_w - 110.0f * s, y0 = p.y;
  auto at = [&](float x, float y) { return ImVec2(x0 + x * s, y0 + y * s); };
  const ImU32 one = IM_COL32(255, 115, 0, 230), two = IM_COL32(255, 140, 0, 230);
  // Each stripe is a parallelogram made of two triangles that share a diagonal. They go into the
  // draw list and take no space; panel_content draws them first, so the title comes out on top
  // where they meet.
  dl->AddTriangleFilled(at(-12, 60), at(12, 60), at(48, 0), one);
  dl->AddTriangleFilled(at(-12, 60), at(48, 0), at(24, 0), one);
  dl->AddTriangleFilled(at(24, 60), at(48, 60), at(84, 0), two);
  dl->AddTriangleFilled(at(24, 60), at(84, 0), at(60, 0), two);
}

static void tabs(LauncherView *v) {
  // A tab's position is the page number that the switch in panel_content selects by, so the two
  // must keep the same order.
  static const char *const k_tabs[4] = {"Play", "Picture", "Controls", "Audio"};
  const float s = v->s;
  FontScope fs(v->fonts.heading);
  for (i32 i = 0; i < 4; i++) {
    if (i) ImGui::SameLine(0.0f, 24.0f * s);
    // Kept from before the button, so the text colour and the underline agree within a frame.
    // After a click the new page's content appears in the same frame, since panel_content reads
    // the page afterwards, and the underline follows in the next.
    const bool selected = v->st->page == i;
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? k_subhead : k_unselected);
    if (button(v, k_tabs[i], ImVec2(0.0f, 36.0f * s))) v->st->page = i;
    ImGui::PopStyleColor();
    if (selected) {
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y + 2.0f), ImVec2(b.x, b.y + 2.0f),
                                          IM_COL32(255, 120, 0, 255), 3.0f * s);
    }
  }
}

static void footer(LauncherView *v) {
  const float s = v->s, h = v->height;
  LauncherState *st = v->st;
  // Placed from the window's bottom and not after the page, so the footer stays put whichever page
  // is shown. At s = 1 the buttons start 85 above the bottom and, being 56 tall, end 29 above it.
  ImGui::SetCursorPosY(h - 110.0f * s);
  coloured(v, v->fonts.small, k_note,
           "Los ajustes se guardan automáticamente al pulsar Jugar. Puedes pulsar Alt+Enter o F11 para alternar "
           "ventana.");
  ImGui::SetCursorPosY(h - 85.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f * s);
  ImGui::PushStyleColor(ImGuiCol_Text, rgb(1.0f, 1.0f, 1.0f));
  {
    FontScope fs(v->fonts.heading);
    // Both branches push exactly three colours, which the single PopStyleColor(3) below depends
    // on.
    if (v->rom_ok) {
      ImGui::PushStyleColor(ImGuiCol_Button, rgb(1.0f, 0.463f, 0.0f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(1.0f, 0.58f, 0.15f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0.85f, 0.38f, 0.0f));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.18f, 0.4f, 0.7f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0.25f, 0.5f, 0.85f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0.12f, 0.3f, 0.6f));
    }
    // Measured by fit_width inside the heading font's scope, so the button is sized for the font
    // it is drawn in. The spaces in the label are part of its width.
    const char *label = v->rom_ok ? "  JUGAR (Play)  " : "  SELECCIONAR ROM  ";
    if (button(v, label, ImVec2(fit_width(v, label, 240.0f), 56.0f * s))) {
      if (v->rom_ok) {
        // Clearing running and setting the result is all that happens here; the frame is still
        // drawn to its end. The Salir button works the same way with the other result.
        st->running = 0;
        st->result = LAUNCHER_RESULT_PLAY;
      } else {
        v->pick = LAUNCHER_PICK_PLAY;
      }
    }
    ImGui::PopStyleColor(3);
  }
  ImGui::SameLine(0.0f, 20.0f * s);
  {
    FontScope fs(v->fonts.subheading);
    // Two colours are pushed here, not three, and two are popped; while pressed, this button shows
    // the theme's active colour.
    ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.12f, 0.16f, 0.25f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0.18f, 0.24f, 0.36f));
    if (button(v, "Salir", ImVec2(fit_width(v, "Salir", 130.0f), 56.0f * s))) {
      st->running = 0;
      st->result = LAUNCHER_RESULT_QUIT;
    }
    ImGui::PopStyleColor(2);
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

static void panel_content(LauncherView *v, float panel_w);

static void right_panel(LauncherView *v, float bw) {
  // The panel starts 36s right of the banner and leaves 18s free at the window's right edge. With
  // s = 1, a window of 1280 and a banner of 400 it is 826 wide, from 436 to 1262.
  const float s = v->s, panel_w = v->width - bw - 54.0f * s;
  // Returns to the line the banner was put on, so the panel starts at the top of the window. It
  // therefore has to follow banner() with no item in between.
  ImGui::SameLine(bw + 36.0f * s, 0.0f);
  ImGui::BeginChild("RightPanel", ImVec2(panel_w, v->height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  launcher_probe_panel(v, "RightPanel");
  // The probe files the items that follow under this panel, until the name is set back after
  // EndChild.
  v->panel = "RightPanel";
  panel_content(v, panel_w);
  ImGui::EndChild();
  v->panel = "SNESLauncherMain";
}

// The panel's header, tabs, page and footer, in the body font unless said.
static void panel_content(LauncherView *v, float panel_w) {
  // The body font stays pushed until this function returns, so each heading's own scope falls back
  // to it when it closes.
  const float s = v->s;
  FontScope body(v->fonts.body);
  mark(v, panel_w);
  space(14.0f * s);
  coloured(v, v->fonts.title, ImVec4(1, 1, 1, 1), v->title_text);
  // A refusal comes before the other two messages: even with a usable path in the field, the
  // player first sees why the last offered file was turned down.
  if (v->st->rom_refused[0]) {
    // A ROM that was offered and cannot be played: why, where it shows above the browser.
    char line[LAUNCHER_REFUSAL_SIZE + 32];
    snprintf(line, sizeof line, "No se puede usar %s", v->st->rom_refused);
    // The reason can be longer than the panel, so it wraps 40s short of the panel's width, in line
    // with the separator below the tabs. The wrap position is in window coordinates, hence the
    // cursor's x added to it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + panel_w - 40.0f * s);
    text(v, k_play_warning, line);
    ImGui::PopTextWrapPos();
  } else if (v->rom_ok) {
    text(v, k_good, "Listo para jugar. Pulsa el botón Jugar o la tecla Intro (Enter).");
  } else {
    text(v, k_header_warning, "Aviso: Selecciona tu archivo ROM (.sfc/.smc) pulsando Examinar o Jugar.");
  }
  space(10.0f * s);
  tabs(v);
  // The separator is painted 8s below the cursor and takes no space itself; the 18s gap after it
  // keeps the page clear of it.
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x, c.y + 8.0f * s), ImVec2(c.x + panel_w - 40.0f * s, c.y + 8.0f * s),
                                      IM_COL32(36, 51, 80, 255), 1.5f);
  space(18.0f * s);
  // Page 0 has no case of its own: it and any number outside 1 to 3 show the Play page.
  switch (v->st->page) {
  case 1: page_picture(v); break;
  case 2: page_controls(v); break;
  case 3: page_audio(v); break;
  default: page_play(v, panel_w); break;
  }
  footer(v);
}

void launcher_layout(LauncherView *v) {
  // Position and size apply to the next Begin, so they are set first. Setting them in every frame
  // keeps the window filling the display when its size changes.
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(v->width, v->height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("SNESLauncherMain", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
  // Begin has taken the zero padding and border for this window by now. Popping them here gives
  // the child windows and pages the normal style back.
  ImGui::PopStyleVar(2);
  v->panel = "SNESLauncherMain";
  launcher_probe_panel(v, "SNESLauncherMain");
  const float bw = launcher_banner_width(v->width, v->s);
  // The banner goes first, because right_panel places itself on the line the banner leaves.
  banner(v, bw);
  right_panel(v, bw);
  // The built-in file browser, while a ROM is being chosen with it, over everything.
  {
    FontScope body(v->fonts.body);
    tolv_file_browser_draw();
  }
  // A browser closed from outside its window (Escape) leaves its modal popup open, which
  // would block every click: it is closed here.
  if (!g_tolv_file_browser.open && ImGui::IsPopupOpen("###tolv_file_browser")) ImGui::ClosePopupToLevel(0, true);
  ImGui::End();
}
