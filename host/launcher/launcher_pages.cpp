// The launcher's content: the fonts and the theme, the left banner, the right panel with
// its header, tabs, the four pages ("Play", "Picture", "Controls", "Audio") and the
// footer. Every size is a base value times the UI scale s. What a control changes goes
// through the plain functions of live_launcher.h.
//
// [SECTION] fonts and theme
// [SECTION] drawing helpers
// [SECTION] rows
// [SECTION] pages
// [SECTION] banner, header and footer
#include <stb_truetype.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher/launcher_internal.h"
#include "platform/outside_file.h"

// ---- [SECTION] fonts and theme ----------------------------------------------------------

// The first of the paths that holds a font that fits (launcher_font_fits) and that
// stb_truetype accepts, read whole (the atlas would stop the program on a file it cannot
// read); null when none does.
static u8 *read_font(const char *const *paths, int count, int *size) {
  for (int i = 0; i < count; i++) {
    u64 len = 0;
    u8 *data = platform_read_regular(paths[i], 32u << 20, &len, nullptr);
    if (!data) continue;
    stbtt_fontinfo info;
    if (launcher_font_fits(data, len) && stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) {
      *size = (int)len;
      return data;
    }
    free(data);
  }
  return nullptr;
}

static ImFont *add_font(u8 *data, int size, float pixels) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false; /* the bytes stay in LauncherFonts until the atlas is gone */
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, size, pixels, &cfg);
}

void launcher_fonts_load(LauncherFonts *f, float s) {
  static const char *const k_bold[] = {"assets/fonts/LatoLatin-Bold.ttf",
                                       "tolvane/assets/common/fonts/LatoLatin-Bold.ttf",
                                       "../assets/fonts/LatoLatin-Bold.ttf"};
  static const char *const k_regular[] = {"assets/fonts/LatoLatin-Regular.ttf",
                                          "tolvane/assets/common/fonts/LatoLatin-Regular.ttf",
                                          "../assets/fonts/LatoLatin-Regular.ttf"};
  memset(f, 0, sizeof *f);
  int size = 0;
  if ((f->data[0] = read_font(k_bold, 3, &size))) {
    f->title = add_font(f->data[0], size, 40.0f * s);
    f->heading = add_font(f->data[0], size, 28.0f * s);
    f->subheading = add_font(f->data[0], size, 22.0f * s);
  }
  if ((f->data[1] = read_font(k_regular, 3, &size))) {
    f->body = add_font(f->data[1], size, 19.0f * s);
    f->small = add_font(f->data[1], size, 15.0f * s);
  }
  if (!f->body) ImGui::GetIO().Fonts->AddFontDefault();
}

void launcher_fonts_free(LauncherFonts *f) {
  free(f->data[0]);
  free(f->data[1]);
  memset(f, 0, sizeof *f);
}

static ImVec4 rgb(float r, float g, float b, float a = 1.0f) { return ImVec4(r, g, b, a); }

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

// ---- [SECTION] drawing helpers ----------------------------------------------------------

// The page colours.
static const ImVec4 k_chosen = rgb(1.0f, 0.45f, 0.0f, 0.95f);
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
  bool pushed;
  explicit FontScope(ImFont *f) : pushed(f != nullptr) {
    if (f) ImGui::PushFont(f);
  }
  ~FontScope() {
    if (pushed) ImGui::PopFont();
  }
};

static void coloured(ImFont *font, const ImVec4 &colour, const char *text) {
  FontScope fs(font);
  ImGui::TextColored(colour, "%s", text);
}

static void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

static void draw_text(ImDrawList *dl, ImFont *font, ImVec2 pos, ImU32 colour, const char *text) {
  if (!font) font = ImGui::GetFont();
  dl->AddText(font, font->FontSize, pos, colour, text);
}

// A button drawn in one colour whatever the pointer does.
static void still_button(const char *label, ImVec2 size, const ImVec4 &colour) {
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
  ImGui::Button(label, size);
  ImGui::PopStyleColor(3);
}

// ---- [SECTION] rows ---------------------------------------------------------------------

struct Choice {
  const char *label;
  i32 value;
  float width; /* base width */
};

typedef void (*ChooseFn)(LauncherState *st, i32 value);

// A choice row: the chosen button in the chosen colour does nothing; any other sets the
// value (and the preset to custom). chosen -1: none is drawn chosen.
static void choice_row(LauncherView *v, const Choice *choices, int count, i32 chosen, float height, ChooseFn choose) {
  for (int i = 0; i < count; i++) {
    if (i) ImGui::SameLine(0.0f, 8.0f * v->s);
    const ImVec2 size(choices[i].width * v->s, height * v->s);
    if (choices[i].value == chosen) still_button(choices[i].label, size, k_chosen);
    else if (ImGui::Button(choices[i].label, size)) choose(v->st, choices[i].value);
  }
}

// An "Off"/"On" pair on a value: the state it is in is drawn chosen and does nothing.
static void two_state_row(LauncherView *v, i32 *field, const char *off, float off_w, const char *on, float on_w,
                          float height) {
  const float s = v->s;
  const bool is_on = *field != 0;
  if (is_on) {
    if (ImGui::Button(off, ImVec2(off_w * s, height * s))) launcher_set_flag(v->st, field, 0);
  } else {
    still_button(off, ImVec2(off_w * s, height * s), k_chosen_off);
  }
  ImGui::SameLine(0.0f, 8.0f * s);
  if (is_on) still_button(on, ImVec2(on_w * s, height * s), k_chosen);
  else if (ImGui::Button(on, ImVec2(on_w * s, height * s))) launcher_set_flag(v->st, field, 1);
}

// A row's label, with its controls starting at x = 320s.
static void row_label(LauncherView *v, const char *label, const ImVec4 *colour) {
  ImGui::AlignTextToFramePadding();
  if (colour) ImGui::TextColored(*colour, "%s", label);
  else ImGui::TextUnformatted(label);
  ImGui::SameLine(320.0f * v->s);
}

static void refresh_row(LauncherView *v, const char *id, float height) {
  static const i32 k_hz[4] = {60, 144, 240, 360};
  char labels[5][48];
  Choice choices[5];
  for (int i = 0; i < 4; i++) {
    snprintf(labels[i], sizeof labels[i], "%d Hz##%s_%d", k_hz[i], id, k_hz[i]);
    choices[i] = {labels[i], k_hz[i], 75.0f};
  }
  snprintf(labels[4], sizeof labels[4], "Auto (%d Hz)##%s_auto", v->display_hz, id);
  choices[4] = {labels[4], 0, 140.0f};
  choice_row(v, choices, 5, v->st->refresh, height, launcher_choose_refresh);
}

// ---- [SECTION] pages --------------------------------------------------------------------

static void preset_card(LauncherView *v, i32 card) {
  struct Card {
    const char *tag, *name, *resolution, *description;
  };
  static const Card k_cards[LAUNCHER_CARD_COUNT] = {
      {"Recomendado", "Moderna", "1920x1080 (16:9)", "144 Hz, FOV Panorámico, Suave"},
      {nullptr, "Steam Deck", "1280x800 (16:10)", "60 Hz, FOV 16:10 Nativo"},
      {nullptr, "Original 1994", "1280x960 (4:3)", "60 Hz, Píxel Nítido / Retro"},
      {nullptr, "Personalizado", "Ajustable", "Configura en Picture o Play"},
  };
  const float s = v->s;
  const Card &c = k_cards[card];
  ImGui::PushID(card);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(210.0f * s, 135.0f * s);
  if (ImGui::InvisibleButton("##card_btn", size)) launcher_apply_card(v->st, card);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const bool chosen = v->st->preset == card;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, chosen ? IM_COL32(20, 34, 58, 255) : hovered ? IM_COL32(22, 32, 52, 255)
                                                                     : IM_COL32(15, 23, 38, 255), 8.0f * s);
  if (chosen) dl->AddRect(p, q, IM_COL32(255, 115, 0, 255), 8.0f * s, 0, 2.5f * s);
  else if (hovered) dl->AddRect(p, q, IM_COL32(255, 150, 40, 255), 8.0f * s, 0, 2.0f * s);
  else dl->AddRect(p, q, IM_COL32(40, 58, 90, 255), 8.0f * s, 0, 1.0f);
  const float x = p.x + 14.0f * s;
  if (c.tag) draw_text(dl, v->fonts.small, ImVec2(x, p.y + 12.0f * s), IM_COL32(255, 120, 0, 255), c.tag);
  const float name_y = p.y + (c.tag ? 38.0f : 20.0f) * s;
  draw_text(dl, v->fonts.subheading, ImVec2(x, name_y), IM_COL32(255, 255, 255, 255), c.name);
  draw_text(dl, v->fonts.body, ImVec2(x, name_y + 30.0f * s), IM_COL32(148, 163, 184, 255), c.resolution);
  draw_text(dl, v->fonts.small, ImVec2(x, name_y + 54.0f * s), IM_COL32(100, 116, 139, 255), c.description);
  ImGui::PopID();
}

static void page_play(LauncherView *v, float panel_w) {
  const float s = v->s;
  LauncherState *st = v->st;
  coloured(v->fonts.subheading, k_rom_heading, "Archivo ROM de Super Nintendo:");
  const float field = panel_w - 180.0f * s;
  ImGui::SetNextItemWidth(field > 300.0f ? field : 300.0f);
  ImGui::InputText("##snes_rom_path", st->rom_path, sizeof st->rom_path, ImGuiInputTextFlags_ReadOnly);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.12f, 0.18f, 0.3f));
  ImGui::PushStyleColor(ImGuiCol_Border, rgb(1.0f, 0.46f, 0.0f, 0.8f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  if (ImGui::Button("Examinar...", ImVec2(120.0f * s, 0.0f))) v->pick = LAUNCHER_PICK_BROWSE;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  if (v->rom_ok) ImGui::TextColored(k_good, "ROM detectada y verificada: %s [OK]", st->rom_path);
  else
    ImGui::TextColored(k_play_warning, "%s",
                       "Aviso: Copia tu ROM (.sfc/.smc) en la carpeta del juego o pulsa Examinar.");
  space(16.0f * s);
  coloured(v->fonts.subheading, k_heading, "Aspecto (Presets recomendados):");
  for (i32 card = 0; card < LAUNCHER_CARD_COUNT; card++) {
    if (card) ImGui::SameLine(0.0f, 16.0f * s);
    preset_card(v, card);
  }
  space(18.0f * s);
  coloured(v->fonts.subheading, k_heading, "Mejoras del Motor:");
  row_label(v, "Modo Panorámico (FOV Real):", &k_play_label);
  static const Choice k_panorama[3] = {{"16:9 (PC/TV)", 0, 130.0f}, {"16:10 (Deck)", 1, 130.0f},
                                       {"4:3 Original", 2, 110.0f}};
  static const i32 k_panorama_aspect[3] = {1, 2, 0};
  const i32 chosen = launcher_panorama_choice(st);
  for (int i = 0; i < 3; i++) {
    if (i) ImGui::SameLine(0.0f, 8.0f * s);
    const ImVec2 size(k_panorama[i].width * s, 36.0f * s);
    if (k_panorama[i].value == chosen) still_button(k_panorama[i].label, size, k_chosen);
    else if (ImGui::Button(k_panorama[i].label, size)) launcher_choose_aspect(st, k_panorama_aspect[i]);
  }
  ImGui::TextColored(k_note, "%s",
                     "Extiende el campo de visión de la cámara a 16:9 o 16:10 nativo sin deformar sprites ni "
                     "estirar la imagen.");
  space(6.0f * s);
  row_label(v, "Tasa de Refresco (Hz):", &k_play_label);
  refresh_row(v, "hz", 36.0f);
  ImGui::TextColored(k_note,
                     "Sincronización de cámara y cuadros: 60Hz clásico, 144/240/360Hz gaming, o Auto (%d Hz de tu "
                     "pantalla).",
                     v->display_hz);
}

static void page_picture(LauncherView *v) {
  const float s = v->s;
  LauncherState *st = v->st;
  coloured(v->fonts.heading, k_heading, "Ajustes de Pantalla (Display & Motion)");
  space(6.0f * s);
  coloured(v->fonts.subheading, k_subhead, "Display");
  row_label(v, "Fullscreen (Pantalla completa):", nullptr);
  two_state_row(v, &st->fullscreen, "Off##fs_off", 75.0f, "On##fs_on", 75.0f, 30.0f);
  row_label(v, "VSync (Sincronización vertical):", nullptr);
  two_state_row(v, &st->vsync, "Off##vs_off", 75.0f, "On##vs_on", 75.0f, 30.0f);
  row_label(v, "Modo de Pantalla / Aspecto:", nullptr);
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
  static const char *const k_scales[5] = {"1x (256x224)", "2x (720p)", "3x (1080p)", "4x (1440p 2K)",
                                          "5x (2160p 4K)"};
  int item = launcher_scale_item(st);
  ImGui::SetNextItemWidth(200.0f * s);
  if (ImGui::Combo("##win_scale", &item, k_scales, 5)) launcher_choose_scale_item(st, item);
  space(8.0f * s);
  coloured(v->fonts.subheading, k_subhead, "Motion");
  row_label(v, "Refresh Rate / High Frame Rate:", nullptr);
  refresh_row(v, "hz_pic", 30.0f);
  ImGui::TextColored(k_note, "La opción Auto sincroniza a la tasa de refresco detectada de tu monitor (%d Hz).",
                     v->display_hz);
}

static void page_controls(LauncherView *v) {
  const float s = v->s;
  coloured(v->fonts.heading, k_heading, "Mapeo de Mandos y Teclado");
  space(8.0f * s);
  if (v->gamepad_name) ImGui::TextColored(k_good, "Mando detectado: %s", v->gamepad_name);
  else
    ImGui::TextColored(k_unselected, "%s",
                       "Teclado activo (Conecta cualquier mando Xbox, PlayStation o Switch por USB/Bluetooth).");
  space(10.0f * s);
  if (ImGui::BeginTable("KeymapTable", 3,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner | ImGuiTableFlags_BordersOuter)) {
    ImGui::TableSetupColumn("Acción en el Juego", ImGuiTableColumnFlags_WidthFixed, 240.0f * s);
    ImGui::TableSetupColumn("Teclado", ImGuiTableColumnFlags_WidthFixed, 300.0f * s);
    ImGui::TableSetupColumn("Gamepad (Xbox / PlayStation / Switch)", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    for (i32 r = 0; r < LAUNCHER_KEY_ROWS; r++) {
      const LauncherKeyRow &k = v->row->keys[r];
      const bool last = r == LAUNCHER_KEY_ROWS - 1;
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (last) ImGui::TextColored(k_key_last_row, "%s", k.action);
      else ImGui::TextUnformatted(k.action);
      ImGui::TableNextColumn();
      if (last) ImGui::TextColored(k_key_last_row, "%s", k.keyboard);
      else ImGui::TextUnformatted(k.keyboard);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(k.gamepad);
    }
    ImGui::EndTable();
  }
  space(10.0f * s);
  ImGui::TextColored(k_note, "%s",
                     "Consejo: Pulsa la tecla Escape (Esc) en cualquier momento del juego para salir "
                     "instantáneamente.");
}

static void page_audio(LauncherView *v) {
  const float s = v->s;
  coloured(v->fonts.heading, k_heading, "Ajustes de Sonido");
  space(12.0f * s);
  ImGui::TextUnformatted("Volumen Maestro:");
  int volume = v->st->volume;
  ImGui::SetNextItemWidth(450.0f * s);
  if (ImGui::SliderInt("##vol_slider", &volume, 0, 100, "%d%%")) launcher_set_volume(v->st, volume);
  space(14.0f * s);
  ImGui::TextColored(k_unselected, "%s",
                     "Salida de audio: 48.000 Hz / 16-bit Estéreo (SNES S-DSP + SPC700 Nativo).");
  ImGui::TextColored(k_note, "%s", "Mezcla y síntesis de audio x64 en tiempo real con latencia mínima.");
}

// ---- [SECTION] banner, header and footer ------------------------------------------------

static void banner(LauncherView *v, float bw) {
  const float s = v->s, h = v->height;
  ImGui::SetCursorPos(ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("LeftBanner", ImVec2(bw, h), false, ImGuiWindowFlags_NoScrollbar |
                                                            ImGuiWindowFlags_NoScrollWithMouse);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetWindowPos(), q(p.x + bw, p.y + h);
  if (v->art) {
    float uv0[2], uv1[2];
    launcher_banner_crop(v->art_w, v->art_h, bw, h, uv0, uv1);
    dl->AddImage(v->art, p, q, ImVec2(uv0[0], uv0[1]), ImVec2(uv1[0], uv1[1]));
  } else {
    dl->AddRectFilledMultiColor(p, q, IM_COL32(14, 24, 45, 255), IM_COL32(20, 38, 70, 255),
                                IM_COL32(10, 15, 28, 255), IM_COL32(5, 8, 16, 255));
  }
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
  const float x0 = p.x + panel_w - 110.0f * s, y0 = p.y;
  auto at = [&](float x, float y) { return ImVec2(x0 + x * s, y0 + y * s); };
  const ImU32 one = IM_COL32(255, 115, 0, 230), two = IM_COL32(255, 140, 0, 230);
  dl->AddTriangleFilled(at(-12, 60), at(12, 60), at(48, 0), one);
  dl->AddTriangleFilled(at(-12, 60), at(48, 0), at(24, 0), one);
  dl->AddTriangleFilled(at(24, 60), at(48, 60), at(84, 0), two);
  dl->AddTriangleFilled(at(24, 60), at(84, 0), at(60, 0), two);
}

static void tabs(LauncherView *v) {
  static const char *const k_tabs[4] = {"Play", "Picture", "Controls", "Audio"};
  const float s = v->s;
  FontScope fs(v->fonts.heading);
  for (i32 i = 0; i < 4; i++) {
    if (i) ImGui::SameLine(0.0f, 24.0f * s);
    const bool selected = v->st->page == i;
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? k_subhead : k_unselected);
    if (ImGui::Button(k_tabs[i], ImVec2(0.0f, 36.0f * s))) v->st->page = i;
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
  ImGui::SetCursorPosY(h - 110.0f * s);
  coloured(v->fonts.small, k_note,
           "Los ajustes se guardan automáticamente al pulsar Jugar. Puedes pulsar Alt+Enter o F11 para alternar "
           "ventana.");
  ImGui::SetCursorPosY(h - 85.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f * s);
  ImGui::PushStyleColor(ImGuiCol_Text, rgb(1.0f, 1.0f, 1.0f));
  {
    FontScope fs(v->fonts.heading);
    if (v->rom_ok) {
      ImGui::PushStyleColor(ImGuiCol_Button, rgb(1.0f, 0.463f, 0.0f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(1.0f, 0.58f, 0.15f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0.85f, 0.38f, 0.0f));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.18f, 0.4f, 0.7f));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0.25f, 0.5f, 0.85f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0.12f, 0.3f, 0.6f));
    }
    if (ImGui::Button(v->rom_ok ? "  JUGAR (Play)  " : "  SELECCIONAR ROM  ", ImVec2(240.0f * s, 56.0f * s))) {
      if (v->rom_ok) {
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
    ImGui::PushStyleColor(ImGuiCol_Button, rgb(0.12f, 0.16f, 0.25f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0.18f, 0.24f, 0.36f));
    if (ImGui::Button("Salir", ImVec2(130.0f * s, 56.0f * s))) {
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
  const float s = v->s, panel_w = v->width - bw - 54.0f * s;
  ImGui::SameLine(bw + 36.0f * s, 0.0f);
  ImGui::BeginChild("RightPanel", ImVec2(panel_w, v->height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  panel_content(v, panel_w);
  ImGui::EndChild();
}

// The panel's header, tabs, page and footer, in the body font unless said.
static void panel_content(LauncherView *v, float panel_w) {
  const float s = v->s;
  FontScope body(v->fonts.body);
  mark(v, panel_w);
  space(14.0f * s);
  coloured(v->fonts.title, ImVec4(1, 1, 1, 1), v->title_text);
  if (v->rom_ok) ImGui::TextColored(k_good, "%s", "Listo para jugar. Pulsa el botón Jugar o la tecla Intro (Enter).");
  else
    ImGui::TextColored(k_header_warning, "%s",
                       "Aviso: Selecciona tu archivo ROM (.sfc/.smc) pulsando Examinar o Jugar.");
  space(10.0f * s);
  tabs(v);
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x, c.y + 8.0f * s), ImVec2(c.x + panel_w - 40.0f * s, c.y + 8.0f * s),
                                      IM_COL32(36, 51, 80, 255), 1.5f);
  space(18.0f * s);
  switch (v->st->page) {
  case 1: page_picture(v); break;
  case 2: page_controls(v); break;
  case 3: page_audio(v); break;
  default: page_play(v, panel_w); break;
  }
  footer(v);
}

void launcher_layout(LauncherView *v) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(v->width, v->height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("SNESLauncherMain", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar(2);
  const float bw = launcher_banner_width(v->width, v->s);
  banner(v, bw);
  right_panel(v, bw);
  ImGui::End();
}
