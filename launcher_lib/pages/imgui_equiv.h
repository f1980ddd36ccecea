// Dear ImGui calls of the launcher pages, written once for the ImGui this machine has
// (1.86). The pages are laid out for the calls of a later ImGui; each call 1.86 lacks has
// its equivalent here, and this is the one file that knows the version:
//
//   auto-height bordered children (ImGuiChildFlags_AutoResizeY, 1.90): the child's content
//     height of the last frame kept in ImGui's storage and passed as its size
//     (tolv_begin_child_auto_y / tolv_end_child_auto_y);
//   the child-flags form of BeginChild (1.90): the bool-border form (tolv_begin_child);
//   delayed tooltips (SetItemTooltip, ImGuiHoveredFlags_DelayNormal, 1.89): a hover timer of
//     our own (tolv_item_tooltip), with AllowWhenDisabled where a tooltip explains a
//     disabled control;
//   SeparatorText (1.89): separator, text, separator (tolv_separator_text);
//   IsKeyPressed(ImGuiKey) with repeat (1.87): IsKeyPressed(GetKeyIndex(key), true)
//     (tolv_key_pressed), and key and mouse input handed to ImGui through io.KeysDown,
//     io.MousePos and io.MouseDown in place of the io.Add*Event calls (tolv_imgui_key,
//     tolv_imgui_mouse);
//   opening a folder (Platform_OpenInShellFn, 1.91): xdg-open through posix_spawnp with an
//     argument vector, only on a desktop (tolv_open_folder);
//   ImTextureID is void * (tolv_texture_id turns an OpenGL texture name into one);
//   an item's disabled state (ImGuiItemFlags_Disabled in g.LastItemData.InFlags).
//
// The probe: with g_tolv_probe.on set (the page harness sets it), every text the pages draw
// is recorded with its colour and every control with its label, rectangle and enabled
// state, one frame at a time; the page frame records each column and, before the items a
// panel draws, the panel with the rectangle it takes. Off, each wrapper costs one branch. The pages draw their
// texts and controls through the wrappers below so that the probe sees them.
//
// [SECTION] version
// [SECTION] probe
// [SECTION] texts and controls
// [SECTION] children, tooltips, separators, keys
// [SECTION] input for a driver of the pages (the harness)
// [SECTION] folders and textures
#pragma once
#include <imgui.h>

#include "platform/types.h"

// ---- [SECTION] version -----------------------------------------------------------------

#if !defined(IMGUI_VERSION_NUM) || IMGUI_VERSION_NUM < 18600 || IMGUI_VERSION_NUM >= 18700
#error "the launcher pages' ImGui equivalents are written for Dear ImGui 1.86"
#endif

// ---- [SECTION] probe -------------------------------------------------------------------

enum TolvProbeKind : u8 {
  TOLV_PROBE_TEXT = 0,
  TOLV_PROBE_BUTTON = 1, /* buttons and selectable rows */
  TOLV_PROBE_CHECK = 2,
  TOLV_PROBE_COMBO = 3,
  TOLV_PROBE_SLIDER = 4,
  TOLV_PROBE_INPUT = 5,
  TOLV_PROBE_IMAGE = 6,
  TOLV_PROBE_PANEL = 7,  /* a panel the page frame drew: the rectangle it takes in its column */
  TOLV_PROBE_COLUMN = 8, /* a column of the page frame: its visible rectangle */
};

enum : i32 {
  TOLV_PROBE_MAX_ITEMS = 2048,
  TOLV_PROBE_LABEL_SIZE = 160, /* longer labels are cut at a character boundary */
};

struct TolvProbeItem {
  u8 kind;    /* TolvProbeKind */
  u8 enabled; /* 0 inside a disabled block */
  u8 cut;     /* 1: not all of it can be seen: it leaves the visible width of a window it stands in
                 (or the height of one that cannot scroll), or its text does not fit its own box */
  char label[TOLV_PROBE_LABEL_SIZE];
  float x, y, w, h; /* screen rectangle */
  u32 colour;     /* text colour as 0xRRGGBBAA (style alpha applied); 0 for images */
};

struct TolvProbe {
  u8 on;
  u8 overflowed; /* a frame held more than TOLV_PROBE_MAX_ITEMS items */
  i32 count;
  TolvProbeItem items[TOLV_PROBE_MAX_ITEMS];
};
extern TolvProbe g_tolv_probe; /* owner: launcher_lib/pages/imgui_equiv.cpp; the driver turns it on */

void tolv_probe_begin_frame(void); /* forgets the last frame's items */
// Records the last ImGui item (its rectangle and enabled state) with a label and colour.
void tolv_probe_record(int kind, const char *label, u32 colour_abgr);
// Records a text drawn through a draw list, which is no item: its rectangle is given.
void tolv_probe_record_rect(int kind, const char *label, u32 colour_abgr, ImVec2 min, ImVec2 max);
const char *tolv_probe_kind_name(int kind);
// Marks the last item cut when its text (the part before "##") is wider than room.
void tolv_probe_text_fits(const char *text, float room);
// Records an item whose rectangle is known only later (a panel, recorded before the items
// it holds); its index for tolv_probe_set_rect, or -1 when the probe is off or full.
i32 tolv_probe_reserve(int kind, const char *label);
void tolv_probe_set_rect(i32 index, ImVec2 min, ImVec2 max);

static inline void tolv_probe_last(int kind, const char *label, u32 colour_abgr) {
  if (g_tolv_probe.on) tolv_probe_record(kind, label, colour_abgr);
}
static inline u32 tolv_text_colour(void) { return ImGui::GetColorU32(ImGuiCol_Text); }

// ---- [SECTION] texts and controls ------------------------------------------------------

static inline void tolv_ui_text(const char *text) {
  ImGui::TextUnformatted(text);
  tolv_probe_last(TOLV_PROBE_TEXT, text, tolv_text_colour());
}
static inline void tolv_ui_text_colored(const ImVec4 &col, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col);
  ImGui::TextUnformatted(text);
  tolv_probe_last(TOLV_PROBE_TEXT, text, tolv_text_colour());
  ImGui::PopStyleColor();
}
static inline bool tolv_ui_button(const char *label, const ImVec2 &size = ImVec2(0, 0)) {
  bool r = ImGui::Button(label, size);
  if (g_tolv_probe.on) {
    tolv_probe_record(TOLV_PROBE_BUTTON, label, tolv_text_colour());
    // The caption starts after the frame padding and is clipped at the button's edge.
    tolv_probe_text_fits(label, ImGui::GetItemRectSize().x - ImGui::GetStyle().FramePadding.x);
  }
  return r;
}
static inline bool tolv_ui_checkbox(const char *label, bool *v) {
  bool r = ImGui::Checkbox(label, v);
  tolv_probe_last(TOLV_PROBE_CHECK, label, tolv_text_colour());
  return r;
}
static inline bool tolv_ui_selectable(const char *label, bool selected) {
  bool r = ImGui::Selectable(label, selected);
  tolv_probe_last(TOLV_PROBE_BUTTON, label, tolv_text_colour());
  return r;
}
// Records a combo about to be drawn (its box worked out as ImGui will lay it out, so that
// an open combo, whose popup is the current window after it, is recorded in its own
// window) and its preview as a text over the same box.
void tolv_probe_combo(const char *label, const char *preview, ImGuiComboFlags flags);
// The combo is recorded under its label, and its preview as a text over the same box.
static inline bool tolv_ui_begin_combo(const char *label, const char *preview, ImGuiComboFlags flags = 0) {
  if (g_tolv_probe.on) tolv_probe_combo(label, preview, flags);
  return ImGui::BeginCombo(label, preview, flags);
}
static inline bool tolv_ui_slider_int(const char *label, int *v, int lo, int hi, const char *format = "%d") {
  bool r = ImGui::SliderInt(label, v, lo, hi, format);
  tolv_probe_last(TOLV_PROBE_SLIDER, label, tolv_text_colour());
  return r;
}
static inline bool tolv_ui_slider_float(const char *label, float *v, float lo, float hi, const char *format = "%.2f") {
  bool r = ImGui::SliderFloat(label, v, lo, hi, format);
  tolv_probe_last(TOLV_PROBE_SLIDER, label, tolv_text_colour());
  return r;
}
static inline bool tolv_ui_input_text(const char *label, char *buf, size_t size, ImGuiInputTextFlags flags = 0) {
  bool r = ImGui::InputText(label, buf, size, flags);
  tolv_probe_last(TOLV_PROBE_INPUT, label, tolv_text_colour());
  return r;
}
static inline void tolv_ui_image(ImTextureID id, const ImVec2 &size, const char *label) {
  ImGui::Image(id, size);
  tolv_probe_last(TOLV_PROBE_IMAGE, label, 0);
}

// ---- [SECTION] children, tooltips, separators, keys ------------------------------------

static inline bool tolv_begin_child(const char *id, const ImVec2 &size, bool border, ImGuiWindowFlags flags = 0) {
  return ImGui::BeginChild(id, size, border, flags);
}
// A bordered child as wide as given (0: the whole width) whose height follows its content:
// the first frame sizes it to one line, every later one to the content of the frame
// before. Always pair with tolv_end_child_auto_y, whatever the result.
bool tolv_begin_child_auto_y(const char *id, float width);
// A bordered child as wide as the window that fills the rest of the window's height, with
// no scrolling, while its content (of the frame before) fits there, and grows to the
// content's height when it does not (the window around it then scrolls), so nothing of it
// is ever out of reach. Pair with tolv_end_child_auto_y as well.
bool tolv_begin_child_fill_y(const char *id);
void tolv_end_child_auto_y(void);

// Whether the cursor stands at the start of a line (no item before it on the line), in a
// window, a group or a table cell alike.
bool tolv_at_line_start(void);

// Shows text as the last item's tooltip once the pointer has rested on it for the normal
// hover delay (0.40 s of ImGui's frame time); allow_disabled also on a disabled item.
void tolv_item_tooltip(const char *text, bool allow_disabled);
enum : i32 { TOLV_TOOLTIP_DELAY_MS = 400 };

void tolv_separator_text(const char *text);

// Pressed this frame, key repeat included.
static inline bool tolv_key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// ---- [SECTION] input for a driver of the pages (the harness) ---------------------------

// Makes io.KeyMap name each ImGuiKey by its own number (a driver without a platform
// back-end), so tolv_imgui_key can press it.
void tolv_imgui_identity_key_map(void);
void tolv_imgui_key(ImGuiKey key, bool down);
void tolv_imgui_mouse(float x, float y, bool left, bool right);
// The ImGuiKey for a name ("Escape", "Enter", "Tab", "Backspace", "Space", "Up", "Down",
// "Left", "Right", "Home", "End", "Delete"); -1 for any other.
int tolv_imgui_key_by_name(const char *name);

// ---- [SECTION] folders and textures ----------------------------------------------------

// Opens a folder in the desktop's file manager: xdg-open with the path as its one
// argument, never through a shell. 0 without a desktop, without the path or when the
// program cannot start.
int tolv_open_folder(const char *path);

static inline ImTextureID tolv_texture_id(u32 gl_name) { return (ImTextureID)(uintptr_t)gl_name; }
