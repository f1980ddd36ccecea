// The launcher's built-in tables and what its controls do to LauncherState: the title
// table with its ROM candidates, publisher lines and key table, the preset cards, the
// effects of the rows, and the banner's sizes and crop.
//
// [SECTION] the title table
// [SECTION] cards and rows
// [SECTION] sizes
#include <cstdio>
#include <cstring>

#include "host/launcher/live_launcher.h"

// ---- [SECTION] the title table ----------------------------------------------------------

// This build's publisher, named in its row's publisher line.
const char *const k_launcher_publisher = "Elvarin Games";

static const LauncherKeyRow k_general_keys[LAUNCHER_KEY_ROWS] = {
    {"Mover personaje", "Flechas de dirección / W A S D", "D-Pad y Stick Izquierdo"},
    {"Confirmar / Hablar / Acción", "Z  /  Espacio", "Botón A (PlayStation Cruz)"},
    {"Cancelar / Correr / Volver", "X", "Botón B (PlayStation Círculo)"},
    {"Menú de Objetos / Magia", "C  /  V", "Botón Y (PlayStation Triángulo)"},
    {"Cambiar líder / Fila", "A  /  Shift", "Gatillos LB / RB (L / R)"},
    {"Menú Principal / Pausa", "Enter / Intro", "Botón Start / Options"},
    {"Pantalla Completa", "Alt + Enter  /  F11", "Guía / Touchpad"},
    {"Salir del Juego", "Escape (Esc)", "Botón Back / Select"},
};

static const char *const k_title_rom_words[] = {"Sabrevane", "Vandry", nullptr};
static const char *const k_title_candidates[] = {"Elvarin - Sabrevane (ESP).smc", "Elvarin - Sabrevane (ESP).sfc",
                                                 "Elvarin - Vandry.sfc", nullptr};
static const char *const k_title_banner_words[] = {"Elvarin", nullptr};
static const char *const k_no_candidates[] = {nullptr};

static const LauncherTitleRow k_title_rows[] = {
    {k_title_rom_words, k_title_candidates, k_title_banner_words, k_launcher_publisher, k_general_keys},
};
static const LauncherTitleRow k_default_row = {nullptr, k_no_candidates, nullptr, nullptr, k_general_keys};

static bool holds_a_word(const char *text, const char *const *words) {
  for (; words && *words; words++)
    if (strstr(text, *words)) return true;
  return false;
}

const LauncherTitleRow *launcher_rom_row(const char *text) {
  for (const LauncherTitleRow &row : k_title_rows)
    if (holds_a_word(text ? text : "", row.rom_words)) return &row;
  return &k_default_row;
}

const LauncherTitleRow *launcher_banner_row(const char *text) {
  for (const LauncherTitleRow &row : k_title_rows)
    if (holds_a_word(text ? text : "", row.banner_words)) return &row;
  return &k_default_row;
}

i32 launcher_rom_candidates(const LauncherTitleRow *row, const char **out, i32 cap) {
  i32 n = 0;
  for (const char *const *c = row->candidates; *c && n < cap; c++) out[n++] = *c;
  if (n < cap) out[n++] = "rom.sfc";
  if (n < cap) out[n++] = "rom.smc";
  return n;
}

void launcher_publisher_line(const LauncherTitleRow *row, char *out, size_t size) {
  if (row->publisher) snprintf(out, size, "Super Nintendo | %s [Español]", row->publisher);
  else snprintf(out, size, "Super Nintendo - PAL/ESP");
}

const char *launcher_banner_title(const LauncherProfile *profile) {
  return profile && profile->title_name && profile->title_name[0] ? profile->title_name : "Super Nintendo";
}

// ---- [SECTION] cards and rows -----------------------------------------------------------

// The values a card sets, in the order of k_card_fields.
enum { CARD_FIELDS = 9 };
static i32 LauncherState::*const k_card_fields[CARD_FIELDS] = {
    &LauncherState::fullscreen, &LauncherState::window_scale,    &LauncherState::display_aspect,
    &LauncherState::widescreen, &LauncherState::filter,          &LauncherState::vsync,
    &LauncherState::integer_scaling, &LauncherState::colours,    &LauncherState::refresh,
};
static const i32 k_cards[3][CARD_FIELDS] = {
    {1, 3, 1, 1, 1, 1, 0, 1, 0},  /* "Moderna" */
    {1, 2, 2, 1, 1, 1, 0, 1, 60}, /* "Steam Deck" */
    {0, 3, 0, 0, 0, 1, 1, 1, 60}, /* "Original 1994" */
};

void launcher_apply_card(LauncherState *st, i32 card) {
  if (card < 0 || card >= LAUNCHER_CARD_COUNT) return;
  st->preset = card;
  if (card == LAUNCHER_PRESET_CUSTOM) return; /* "Personalizado" changes nothing else */
  for (int i = 0; i < CARD_FIELDS; i++) st->*k_card_fields[i] = k_cards[card][i];
}

void launcher_choose_aspect(LauncherState *st, i32 aspect) {
  st->display_aspect = aspect;
  st->widescreen = aspect == 1 || aspect == 2 ? 1 : 0;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_choose_filter(LauncherState *st, i32 filter) {
  st->filter = filter;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_choose_refresh(LauncherState *st, i32 hz) {
  st->refresh = hz;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_choose_scale_item(LauncherState *st, i32 item) {
  st->window_scale = (item < 0 ? 0 : item > 4 ? 4 : item) + 1;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_set_flag(LauncherState *st, i32 *field, i32 value) {
  *field = value;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_set_volume(LauncherState *st, i32 volume) { st->volume = volume < 0 ? 0 : volume > 100 ? 100 : volume; }

i32 launcher_scale_item(const LauncherState *st) {
  const i32 item = st->window_scale - 1;
  return item < 0 ? 0 : item > 4 ? 4 : item;
}

i32 launcher_panorama_choice(const LauncherState *st) {
  switch (st->display_aspect) {
  case 1: return 0;
  case 2: return 1;
  case 3: return -1;
  default: return 2;
  }
}

// ---- [SECTION] sizes --------------------------------------------------------------------

float launcher_ui_scale(float height) {
  const float s = height / 1080.0f;
  return s < 0.8f ? 0.8f : s > 2.5f ? 2.5f : s;
}

float launcher_banner_width(float width, float s) {
  float b = 0.32f * width;
  if (b < 380.0f * s) b = 380.0f * s;
  if (b > 640.0f * s) b = 640.0f * s;
  return b;
}

void launcher_banner_crop(float tex_w, float tex_h, float bw, float bh, float uv0[2], float uv1[2]) {
  uv0[0] = uv0[1] = 0.0f;
  uv1[0] = uv1[1] = 1.0f;
  if (tex_w <= 0 || tex_h <= 0 || bw <= 0 || bh <= 0) return;
  const float r = tex_w / tex_h, p = bw / bh;
  if (r > p) {
    uv0[0] = (1.0f - p / r) / 2.0f;
    uv1[0] = 1.0f - uv0[0];
  } else {
    uv0[1] = (1.0f - r / p) / 2.0f;
    uv1[1] = 1.0f - uv0[1];
  }
}
