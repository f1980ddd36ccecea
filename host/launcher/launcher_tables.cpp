// The launcher's built-in tables and what its controls do to LauncherState: the title
// table with its ROM candidates, publisher lines and key table, the key table's texts,
// the preset cards, the effects of the rows, the banner's sizes and crop, the scale, and
// when the loop draws.
//
// [SECTION] the title table
// [SECTION] the key table's texts
// [SECTION] cards and rows
// [SECTION] sizes
// [SECTION] pacing
#include <cstdio>
#include <cstring>

#include "host/launcher/live_launcher.h"
#include "host/settings/settings.h" /* WindowScale's row */

// ---- [SECTION] the title table ----------------------------------------------------------

// This build's publisher, named in its row's publisher line.
const char *const k_launcher_publisher = "Elvarin Games";

// The general key table: each action with the pad buttons (or the command) that do it, in
// the console's roles: B confirms, A cancels, X and Y open the menus, L, R and Select
// change the leader and the row, Start opens the main menu.
static const LauncherKeyRow k_general_keys[LAUNCHER_KEY_ROWS] = {
    {"Mover personaje", {LAUNCHER_SHOWS_DIRECTIONS, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
    {"Confirmar / Hablar / Acción", {LAUNCHER_BIND_B, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
    {"Cancelar / Correr / Volver", {LAUNCHER_BIND_A, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
    {"Menú de Objetos / Magia", {LAUNCHER_BIND_X, LAUNCHER_BIND_Y, LAUNCHER_SHOWS_NONE}},
    {"Cambiar líder / Fila", {LAUNCHER_BIND_L, LAUNCHER_BIND_R, LAUNCHER_BIND_SELECT}},
    {"Menú Principal / Pausa", {LAUNCHER_BIND_START, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
    {"Pantalla Completa", {LAUNCHER_BIND_FULLSCREEN, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
    {"Salir del Juego", {LAUNCHER_SHOWS_CLOSE, LAUNCHER_SHOWS_NONE, LAUNCHER_SHOWS_NONE}},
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

// ---- [SECTION] the key table's texts -----------------------------------------------------

static const char k_unbound[] = "Sin asignar";

// Appends text to out (size bytes) after sep when out is not empty; a text that does not
// fit is left out whole.
static void append(char *out, size_t size, const char *sep, const char *text) {
  const size_t n = strlen(out);
  const int w = snprintf(out + n, size - n, "%s%s", n ? sep : "", text);
  if (w < 0 || (size_t)w >= size - n) out[n] = 0;
}

void launcher_key_text(const LauncherKey *k, char *out, size_t size) {
  const char *name = !strcmp(k->name, "Return") ? "Enter" : !strcmp(k->name, "Space") ? "Espacio" : k->name;
  snprintf(out, size, "%s%s%s%s", k->ctrl ? "Ctrl + " : "", k->shift ? "Shift + " : "", k->alt ? "Alt + " : "", name);
}

// The gamepad's buttons in SDL's numbering, with the PlayStation names of the face and
// menu buttons.
static const char *const k_pad_names[LAUNCHER_PAD_BUTTONS] = {
    "A (Cruz)",
    "B (Círculo)",
    "X (Cuadrado)",
    "Y (Triángulo)",
    "Back / Select",
    "Guía",
    "Start / Options",
    "L3",
    "R3",
    "LB (L1)",
    "RB (R1)",
    "D-Pad arriba",
    "D-Pad abajo",
    "D-Pad izquierda",
    "D-Pad derecha",
    "LT (L2)",
    "RT (R2)",
};

static const char *pad_name(i32 button) {
  return button >= 0 && button < LAUNCHER_PAD_BUTTONS ? k_pad_names[button] : "?";
}

void launcher_chord_text(const LauncherChord *c, char *out, size_t size) {
  out[0] = 0;
  for (i32 b = 0; b < LAUNCHER_PAD_BUTTONS; b++)
    if (c->companions & (1u << b) && b != c->button) append(out, size, " + ", pad_name(b));
  append(out, size, " + ", pad_name(c->button));
}

// Every key (or chord) of a binding row, joined by " / ".
static void binding_keys(const LauncherBinding *row, char *out, size_t size) {
  char one[LAUNCHER_KEY_TEXT];
  for (i32 i = 0; i < row->key_count; i++) {
    launcher_key_text(&row->keys[i], one, sizeof one);
    append(out, size, " / ", one);
  }
}
static void binding_chords(const LauncherBinding *row, char *out, size_t size) {
  char one[LAUNCHER_KEY_TEXT];
  for (i32 i = 0; i < row->chord_count; i++) {
    launcher_chord_text(&row->chords[i], one, sizeof one);
    append(out, size, " / ", one);
  }
}

// Whether the binding row holds exactly this one key without modifiers, or this one
// chord without companions.
static bool only_key(const LauncherBinding *row, const char *name) {
  const LauncherKey &k = row->keys[0];
  return row->key_count == 1 && !k.ctrl && !k.shift && !k.alt && !strcmp(k.name, name);
}
static bool only_button(const LauncherBinding *row, i32 button) {
  return row->chord_count == 1 && row->chords[0].button == button && row->chords[0].companions == 0;
}

static void directions(const LauncherBindings *b, LauncherKeyText *t) {
  static const char *const k_arrows[4] = {"Up", "Down", "Left", "Right"};
  static const i32 k_dpad[4] = {11, 12, 13, 14};
  bool arrows = true, dpad = true;
  for (i32 d = 0; d < 4; d++) {
    arrows = arrows && only_key(&b->rows[LAUNCHER_BIND_UP + d], k_arrows[d]);
    dpad = dpad && only_button(&b->rows[LAUNCHER_BIND_UP + d], k_dpad[d]);
  }
  if (arrows) {
    append(t->keyboard, sizeof t->keyboard, "", "Flechas de dirección");
  } else {
    for (i32 d = 0; d < 4; d++) {
      char one[LAUNCHER_KEY_TEXT] = "";
      binding_keys(&b->rows[LAUNCHER_BIND_UP + d], one, sizeof one);
      append(t->keyboard, sizeof t->keyboard, " / ", one[0] ? one : k_unbound);
    }
  }
  // The left stick moves as the d-pad does, whatever the map says.
  if (dpad) {
    append(t->gamepad, sizeof t->gamepad, "", "D-Pad y Stick Izquierdo");
    return;
  }
  for (i32 d = 0; d < 4; d++) binding_chords(&b->rows[LAUNCHER_BIND_UP + d], t->gamepad, sizeof t->gamepad);
  append(t->gamepad, sizeof t->gamepad, " y ", "Stick Izquierdo");
}

void launcher_key_texts(const LauncherKeyRow *rows, const LauncherBindings *bindings,
                        LauncherKeyText out[LAUNCHER_KEY_ROWS]) {
  static const LauncherBindings k_none = {};
  const LauncherBindings *b = bindings ? bindings : &k_none;
  for (i32 r = 0; r < LAUNCHER_KEY_ROWS; r++) {
    LauncherKeyText *t = &out[r];
    t->action = rows[r].action;
    t->keyboard[0] = t->gamepad[0] = 0;
    for (i32 i = 0; i < LAUNCHER_KEY_SHOWS; i++) {
      const i32 shows = rows[r].shows[i];
      if (shows == LAUNCHER_SHOWS_DIRECTIONS) {
        directions(b, t);
      } else if (shows == LAUNCHER_SHOWS_CLOSE) {
        append(t->keyboard, sizeof t->keyboard, " / ", "Cerrar la ventana");
      } else if (shows >= 0 && shows < LAUNCHER_BIND_ROWS) {
        binding_keys(&b->rows[shows], t->keyboard, sizeof t->keyboard);
        binding_chords(&b->rows[shows], t->gamepad, sizeof t->gamepad);
      }
    }
    if (!t->keyboard[0]) append(t->keyboard, sizeof t->keyboard, "", k_unbound);
    if (!t->gamepad[0]) append(t->gamepad, sizeof t->gamepad, "", k_unbound);
  }
}

// ---- [SECTION] cards and rows -----------------------------------------------------------

// The values a card sets, in the order of k_card_fields.
static i32 LauncherState::*const k_card_fields[LAUNCHER_CARD_FIELDS] = {
    &LauncherState::fullscreen, &LauncherState::window_scale,    &LauncherState::display_aspect,
    &LauncherState::widescreen, &LauncherState::filter,          &LauncherState::vsync,
    &LauncherState::integer_scaling, &LauncherState::colours,    &LauncherState::refresh,
};
// What each card says and what it sets: the click sets these values, the highlight asks
// for all of them, and the description's refresh is the one the card sets.
static const LauncherCard k_cards[LAUNCHER_CARD_COUNT] = {
    {"Recomendado", "Moderna", "1920x1080 (16:9)", "FOV Panorámico, Suave", {1, 3, 1, 1, 1, 1, 0, 1, 0}},
    {nullptr, "Steam Deck", "1280x800 (16:10)", "FOV 16:10 Nativo", {1, 2, 2, 1, 1, 1, 0, 1, 60}},
    {nullptr, "Original 1994", "1280x960 (4:3)", "Píxel Nítido / Retro", {0, 3, 0, 0, 0, 1, 1, 1, 60}},
    {nullptr, "Personalizado", "Ajustable", "Configura en Picture o Play", {}},
};

const LauncherCard *launcher_card(i32 card) {
  return card >= 0 && card < LAUNCHER_CARD_COUNT ? &k_cards[card] : nullptr;
}

void launcher_card_description(i32 card, char *out, size_t size) {
  if (!out || size == 0) return;
  const LauncherCard *c = launcher_card(card);
  if (!c) out[0] = 0;
  else if (card == LAUNCHER_PRESET_CUSTOM) snprintf(out, size, "%s", c->sets);
  else if (c->values[LAUNCHER_CARD_REFRESH] == 0) snprintf(out, size, "Auto, %s", c->sets);
  else snprintf(out, size, "%d Hz, %s", c->values[LAUNCHER_CARD_REFRESH], c->sets);
}

void launcher_apply_card(LauncherState *st, i32 card) {
  if (card < 0 || card >= LAUNCHER_CARD_COUNT) return;
  st->preset = card;
  if (card == LAUNCHER_PRESET_CUSTOM) return; /* "Personalizado" changes nothing else */
  for (int i = 0; i < LAUNCHER_CARD_FIELDS; i++) st->*k_card_fields[i] = k_cards[card].values[i];
}

bool launcher_card_matches(const LauncherState *st, i32 card) {
  if (card < 0 || card >= LAUNCHER_PRESET_CUSTOM) return false;
  for (int i = 0; i < LAUNCHER_CARD_FIELDS; i++) {
    const i32 have = st->*k_card_fields[i], want = k_cards[card].values[i];
    // Fullscreen and vsync are on or off, whatever number says on.
    const bool flag = k_card_fields[i] == &LauncherState::fullscreen || k_card_fields[i] == &LauncherState::vsync;
    if (flag ? (have != 0) != (want != 0) : have != want) return false;
  }
  return true;
}

i32 launcher_highlighted_card(const LauncherState *st) {
  return st->preset >= 0 && st->preset < LAUNCHER_PRESET_CUSTOM && launcher_card_matches(st, st->preset)
             ? st->preset
             : LAUNCHER_PRESET_CUSTOM;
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

// The combo's last item: the scales 1..5 are the combo's part of WindowScale's range (the
// row's 0..10, where 0 plays as 2), its top held to the row's maximum.
static i32 last_scale_item(void) {
  const i32 top = CONFIG_ROW(window_scale)->range.max;
  return (top < LAUNCHER_SCALE_ITEMS ? top : LAUNCHER_SCALE_ITEMS) - 1;
}

void launcher_choose_scale_item(LauncherState *st, i32 item) {
  const i32 last = last_scale_item();
  st->window_scale = (item < 0 ? 0 : item > last ? last : item) + 1;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_set_flag(LauncherState *st, i32 *field, i32 value) {
  *field = value;
  st->preset = LAUNCHER_PRESET_CUSTOM;
}

void launcher_set_volume(LauncherState *st, i32 volume) {
  st->volume = (i32)config_key_hold(*CONFIG_ROW(volume), volume); /* the Volume row's range */
}

i32 launcher_scale_item(const LauncherState *st) {
  const i32 item = st->window_scale - 1, last = last_scale_item();
  return item < 0 ? 0 : item > last ? last : item;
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

float launcher_fit_scale(float width, float height) {
  const float s = launcher_ui_scale(height);
  float by_width = width / 1650.0f;
  if (by_width < 0.8f) by_width = 0.8f;
  float fit = by_width < s ? by_width : s;
  // A window smaller than 1280 x 720 (a desktop's panels take part of a 1280 x 720
  // screen) shows the 1280 x 720 layout made smaller, so that it fits as that one does.
  const float by_width_small = 0.8f * width / 1280.0f, by_height_small = 0.8f * height / 720.0f;
  const float small = by_width_small < by_height_small ? by_width_small : by_height_small;
  if (small < fit) fit = small;
  return fit < LAUNCHER_MIN_SCALE ? LAUNCHER_MIN_SCALE : fit;
}

// ---- [SECTION] pacing -------------------------------------------------------------------

double launcher_frame_wait_ms(double now_ms, double last_ms, double period_ms, bool busy) {
  if (last_ms < 0) return 0;
  const double due = last_ms + (busy ? period_ms : (double)LAUNCHER_IDLE_MS);
  return due > now_ms ? due - now_ms : 0;
}

// ---- [SECTION] input batches ------------------------------------------------------------

void launcher_batch_start(LauncherBatch *b) {
  b->taken = 0;
  for (i32 i = 0; i < LAUNCHER_BUTTONS; i++) b->pressed[i] = false, b->button_seen[i] = 0;
  b->clicked = b->dragged = false;
  b->key_count = 0;
}

static bool batch_has_key(const LauncherBatch *b, i32 code) {
  for (i32 i = 0; i < b->key_count; i++)
    if (b->keys[i] == code) return true;
  return false;
}

// Whether in would hide an event of the batch from ImGui.
static bool batch_refuses(const LauncherBatch *b, const LauncherInput &in) {
  if (b->taken == 0) return false;
  switch (in.kind) {
  case LAUNCHER_INPUT_KEY_DOWN:
  case LAUNCHER_INPUT_KEY_UP:
    return batch_has_key(b, in.code) || b->key_count >= LAUNCHER_BATCH_KEYS;
  case LAUNCHER_INPUT_BUTTON_DOWN:
  case LAUNCHER_INPUT_BUTTON_UP: {
    if (in.code < 0 || in.code >= LAUNCHER_BUTTONS) return false;
    if (b->clicked && (in.x != b->cx || in.y != b->cy)) return true;
    // One event of a button per batch: a press and its release together would show the
    // release only in the next frame, wherever the pointer is then; a release then a
    // press, as the button held throughout. A drag's release waits for a frame that shows
    // the button held where it was dragged.
    return b->button_seen[in.code] != 0 || (in.kind == LAUNCHER_INPUT_BUTTON_UP && b->dragged && b->held[in.code]);
  }
  case LAUNCHER_INPUT_MOTION:
    return b->clicked && (in.x != b->cx || in.y != b->cy);
  case LAUNCHER_INPUT_LEAVE:
    return b->clicked;
  default:
    return false;
  }
}

bool launcher_batch_take(LauncherBatch *b, const LauncherInput &in) {
  if (batch_refuses(b, in)) return false;
  b->taken++;
  switch (in.kind) {
  case LAUNCHER_INPUT_KEY_DOWN:
  case LAUNCHER_INPUT_KEY_UP:
    if (!batch_has_key(b, in.code) && b->key_count < LAUNCHER_BATCH_KEYS) b->keys[b->key_count++] = in.code;
    break;
  case LAUNCHER_INPUT_BUTTON_DOWN:
  case LAUNCHER_INPUT_BUTTON_UP: {
    b->x = in.x, b->y = in.y, b->at_known = true;
    if (in.code < 0 || in.code >= LAUNCHER_BUTTONS) break;
    const bool down = in.kind == LAUNCHER_INPUT_BUTTON_DOWN;
    b->held[in.code] = down;
    if (down) b->pressed[in.code] = true;
    b->button_seen[in.code] = (u8)(b->button_seen[in.code] | (down ? 1 : 2));
    b->clicked = true, b->cx = in.x, b->cy = in.y;
    break;
  }
  case LAUNCHER_INPUT_MOTION:
    b->x = in.x, b->y = in.y, b->at_known = true;
    for (i32 i = 0; i < LAUNCHER_BUTTONS; i++)
      if (b->held[i]) b->dragged = true;
    break;
  case LAUNCHER_INPUT_LEAVE:
    b->at_known = false;
    break;
  default:
    break;
  }
  return true;
}

bool launcher_batch_button_down(const LauncherBatch *b, i32 button) {
  if (button < 0 || button >= LAUNCHER_BUTTONS) return false;
  return b->pressed[button] || b->held[button];
}
