// The ImGui equivalents' state: the probe's frame, the hover timer, the heights of the
// auto-height children, and the folder opener's children.
#include "launcher_lib/pages/imgui_equiv.h"

#include <imgui_internal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/platform.h"

extern char **environ;

TolvProbe g_tolv_probe; /* owner: this file; the harness turns it on and writes it out */

// ---- probe -----------------------------------------------------------------------------

void tolv_probe_begin_frame(void) {
  g_tolv_probe.count = 0;
  g_tolv_probe.overflowed = 0;
}

static u32 probe_rgba(u32 abgr) {
  u32 r = abgr & 0xFF, g = (abgr >> 8) & 0xFF, b = (abgr >> 16) & 0xFF, a = abgr >> 24;
  return (r << 24) | (g << 16) | (b << 8) | a;
}

// Copies a label, cut before a character that does not fit, with tabs and line ends
// turned into spaces so that the item stays one line of the probe file.
static void probe_copy_label(char *out, const char *label) {
  size_t n = 0;
  if (label) {
    size_t len = strlen(label);
    n = len < (size_t)TOLV_PROBE_LABEL_SIZE - 1 ? len : (size_t)TOLV_PROBE_LABEL_SIZE - 1;
    if (n < len)
      while (n > 0 && ((u8)label[n] & 0xC0) == 0x80) n--;
    memcpy(out, label, n);
  }
  out[n] = 0;
  for (size_t i = 0; i < n; i++)
    if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

// The part of a window that can be seen when nothing around it cuts it off: its inner
// rectangle less the margin ImGui clips at (half the padding, at least the border).
static ImRect probe_visible_rect(const ImGuiWindow *w) {
  float side = ImMax(ImFloor(w->WindowPadding.x * 0.5f), w->WindowBorderSize);
  return ImRect(ImFloor(0.5f + w->InnerRect.Min.x + side), ImFloor(0.5f + w->InnerRect.Min.y + w->WindowBorderSize),
                ImFloor(0.5f + w->InnerRect.Max.x - side), ImFloor(0.5f + w->InnerRect.Max.y - w->WindowBorderSize));
}

// Whether a rectangle drawn in the current window can be seen whole, as far as the windows
// it stands in go: inside the visible width of each, and inside the visible height of each
// that cannot scroll (a scrolling window brings the rest into view). Popups and tooltips
// are windows of their own.
static bool probe_rect_seen(ImVec2 min, ImVec2 max) {
  const float slack = 0.5f;
  const ImGuiWindowFlags floating = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
  if (GImGui->CurrentWindow && (GImGui->CurrentWindow->Flags & floating)) return true; /* placed by ImGui */
  for (const ImGuiWindow *w = GImGui->CurrentWindow; w; w = w->ParentWindow) {
    ImRect r = probe_visible_rect(w);
    if (min.x < r.Min.x - slack || max.x > r.Max.x + slack) return false;
    bool scrolls = !(w->Flags & ImGuiWindowFlags_NoScrollbar) || !(w->Flags & ImGuiWindowFlags_NoScrollWithMouse);
    if (!scrolls && (min.y < r.Min.y - slack || max.y > r.Max.y + slack)) return false;
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow) || (w->Flags & floating)) break;
  }
  return true;
}

void tolv_probe_combo(const char *label, const char *preview, ImGuiComboFlags flags) {
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 at = ImGui::GetCursorScreenPos(), label_size = ImGui::CalcTextSize(label, nullptr, true);
  const float arrow = ImGui::GetFrameHeight();
  const float w = (flags & ImGuiComboFlags_NoPreview) ? arrow : ImGui::CalcItemWidth();
  ImVec2 max(at.x + w, at.y + label_size.y + 2.0f * style.FramePadding.y);
  if (label_size.x > 0.0f) max.x += style.ItemInnerSpacing.x + label_size.x;
  const u32 colour = tolv_text_colour();
  tolv_probe_record_rect(TOLV_PROBE_COMBO, label, colour, at, max);
  tolv_probe_record_rect(TOLV_PROBE_TEXT, preview, colour, at, max);
  tolv_probe_text_fits(preview, w - style.FramePadding.x - ((flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : arrow));
}

void tolv_probe_text_fits(const char *text, float room) {
  if (!g_tolv_probe.on || g_tolv_probe.count <= 0 || g_tolv_probe.overflowed || !text) return;
  if (ImGui::CalcTextSize(text, nullptr, true).x > room + 0.5f) g_tolv_probe.items[g_tolv_probe.count - 1].cut = 1;
}

void tolv_probe_record_rect(int kind, const char *label, u32 colour_abgr, ImVec2 min, ImVec2 max) {
  if (!g_tolv_probe.on) return;
  if (g_tolv_probe.count >= TOLV_PROBE_MAX_ITEMS) {
    g_tolv_probe.overflowed = 1;
    return;
  }
  TolvProbeItem *it = &g_tolv_probe.items[g_tolv_probe.count++];
  it->kind = (u8)kind;
  it->enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) ? 0 : 1;
  probe_copy_label(it->label, label);
  it->x = min.x;
  it->y = min.y;
  it->w = max.x - min.x;
  it->h = max.y - min.y;
  it->colour = kind >= TOLV_PROBE_IMAGE ? 0 : probe_rgba(colour_abgr);
  it->cut = kind < TOLV_PROBE_PANEL && !probe_rect_seen(min, max);
}

void tolv_probe_record(int kind, const char *label, u32 colour_abgr) {
  if (!g_tolv_probe.on) return;
  const ImGuiLastItemData &d = GImGui->LastItemData;
  tolv_probe_record_rect(kind, label, colour_abgr, d.Rect.Min, d.Rect.Max);
  if (g_tolv_probe.count > 0 && !g_tolv_probe.overflowed)
    g_tolv_probe.items[g_tolv_probe.count - 1].enabled = (d.InFlags & ImGuiItemFlags_Disabled) ? 0 : 1;
}

const char *tolv_probe_kind_name(int kind) {
  static const char *const names[] = {"text", "button", "check", "combo", "slider", "input", "image", "panel", "column"};
  return kind >= 0 && kind < (int)IM_ARRAYSIZE(names) ? names[kind] : "?";
}

i32 tolv_probe_reserve(int kind, const char *label) {
  if (!g_tolv_probe.on) return -1;
  ImVec2 at = ImGui::GetCursorScreenPos();
  tolv_probe_record_rect(kind, label, 0, at, at);
  return g_tolv_probe.overflowed ? -1 : g_tolv_probe.count - 1;
}

void tolv_probe_set_rect(i32 index, ImVec2 min, ImVec2 max) {
  if (index < 0 || index >= g_tolv_probe.count) return;
  TolvProbeItem *it = &g_tolv_probe.items[index];
  it->x = min.x;
  it->y = min.y;
  it->w = max.x - min.x;
  it->h = max.y - min.y;
}

// ---- auto-height children ----------------------------------------------------------------

enum : i32 { AUTO_Y_DEPTH = 16 };
static ImGuiID s_auto_y_keys[AUTO_Y_DEPTH]; /* owner: this file; the open children's storage keys */
static i32 s_auto_y_depth;

bool tolv_begin_child_auto_y(const char *id, float width) {
  ImGui::PushID(id);
  ImGuiID key = ImGui::GetID("##content_height");
  ImGui::PopID();
  float h = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
  if (h <= 0.0f) h = ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().WindowPadding.y;
  if (s_auto_y_depth < AUTO_Y_DEPTH) s_auto_y_keys[s_auto_y_depth] = key;
  s_auto_y_depth++;
  return ImGui::BeginChild(id, ImVec2(width, h), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

bool tolv_begin_child_fill_y(const char *id) {
  ImGui::PushID(id);
  ImGuiID key = ImGui::GetID("##content_height");
  ImGui::PopID();
  float h = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
  float height = h > ImGui::GetContentRegionAvail().y ? h : 0.0f; /* 0: the rest of the window */
  if (s_auto_y_depth < AUTO_Y_DEPTH) s_auto_y_keys[s_auto_y_depth] = key;
  s_auto_y_depth++;
  return ImGui::BeginChild(id, ImVec2(0.0f, height), true,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void tolv_end_child_auto_y(void) {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  float h = w->DC.CursorMaxPos.y - w->Pos.y + w->Scroll.y + w->WindowPadding.y;
  ImGui::EndChild();
  IM_ASSERT(s_auto_y_depth > 0 && "tolv_end_child_auto_y without its begin");
  s_auto_y_depth--;
  if (s_auto_y_depth < AUTO_Y_DEPTH) ImGui::GetStateStorage()->SetFloat(s_auto_y_keys[s_auto_y_depth], ImFloor(h));
}

bool tolv_at_line_start(void) {
  const ImGuiWindow *w = ImGui::GetCurrentWindow();
  return w->DC.CursorPos.x <= IM_FLOOR(w->Pos.x + w->DC.Indent.x + w->DC.ColumnsOffset.x) + 0.5f;
}

// ---- tooltips, separators ----------------------------------------------------------------

struct HoverTimer {
  ImGuiID key; /* the hovered item: its id, its window and its rectangle */
  i32 frame;   /* the frame it was last seen hovered */
  float seconds; /* hovered without a break */
};
static HoverTimer s_hover; /* owner: this file */

void tolv_item_tooltip(const char *text, bool allow_disabled) {
  if (!ImGui::IsItemHovered(allow_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None)) return;
  const ImGuiLastItemData &d = GImGui->LastItemData;
  ImGuiID key = ImHashData(&d.Rect, sizeof d.Rect, ImGui::GetCurrentWindow()->ID ^ d.ID);
  i32 frame = ImGui::GetFrameCount();
  if (s_hover.key == key && s_hover.frame == frame - 1)
    s_hover.seconds += ImGui::GetIO().DeltaTime;
  else if (!(s_hover.key == key && s_hover.frame == frame))
    s_hover.seconds = 0.0f;
  s_hover.key = key;
  s_hover.frame = frame;
  if (s_hover.seconds * 1000.0f < (float)TOLV_TOOLTIP_DELAY_MS) return;
  ImGui::BeginTooltip();
  tolv_ui_text(text ? text : "");
  ImGui::EndTooltip();
}

void tolv_separator_text(const char *text) {
  ImGui::Separator();
  tolv_ui_text(text ? text : "");
  ImGui::Separator();
}

// ---- input for a driver ------------------------------------------------------------------

void tolv_imgui_identity_key_map(void) {
  ImGuiIO &io = ImGui::GetIO();
  for (int k = 0; k < ImGuiKey_COUNT; k++) io.KeyMap[k] = k;
}

void tolv_imgui_key(ImGuiKey key, bool down) {
  ImGuiIO &io = ImGui::GetIO();
  if (key < 0 || key >= ImGuiKey_COUNT) return;
  int index = io.KeyMap[key];
  if (index < 0 || index >= (int)IM_ARRAYSIZE(io.KeysDown)) return;
  io.KeysDown[index] = down;
}

void tolv_imgui_mouse(float x, float y, bool left, bool right) {
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  io.MouseDown[0] = left;
  io.MouseDown[1] = right;
}

int tolv_imgui_key_by_name(const char *name) {
  static const struct {
    const char *name;
    int key;
  } keys[] = {
      {"Escape", ImGuiKey_Escape}, {"Enter", ImGuiKey_Enter},   {"Tab", ImGuiKey_Tab},
      {"Backspace", ImGuiKey_Backspace}, {"Space", ImGuiKey_Space}, {"Up", ImGuiKey_UpArrow},
      {"Down", ImGuiKey_DownArrow}, {"Left", ImGuiKey_LeftArrow}, {"Right", ImGuiKey_RightArrow},
      {"Home", ImGuiKey_Home},     {"End", ImGuiKey_End},       {"Delete", ImGuiKey_Delete},
  };
  if (!name) return -1;
  for (const auto &k : keys)
    if (strcmp(k.name, name) == 0) return k.key;
  return -1;
}

// ---- folders -----------------------------------------------------------------------------

enum : i32 { OPENER_CHILDREN = 8 };
static pid_t s_opener_pids[OPENER_CHILDREN]; /* owner: this file; xdg-open runs not yet reaped */

int tolv_open_folder(const char *path) {
  for (pid_t &p : s_opener_pids)
    if (p > 0 && waitpid(p, nullptr, WNOHANG) == p) p = 0;
  if (!path || !path[0] || !platform_desktop_present()) return 0;
  char program[] = "xdg-open";
  char *argv[] = {program, const_cast<char *>(path), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
  for (pid_t &p : s_opener_pids)
    if (p == 0) {
      p = pid;
      return 1;
    }
  waitpid(pid, nullptr, 0); /* every slot busy: wait for this one rather than leave it */
  return 1;
}
