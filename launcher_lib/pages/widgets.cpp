// Setting-row widgets: section header, text and image fitters, labels with their
// tooltips, control width, and the combo, cycle-button and check-box rows.
#include "launcher_lib/pages/widgets.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/pages/imgui_equiv.h"

// Draws the pieces of a settings page into the current ImGui window: headers, fitted text and
// images, and rows that pair a label with a control. A row measures its widest choice, turns that
// into a width with tolv_control_width, and gives the same width to tolv_setting_label, which
// leaves the cursor where the control must start. That order matters, because the width is
// computed from the space left at the row's start, before the label moves the cursor. Rows keep no
// setting themselves: a pick leaves through the return value or a callback.
const char *tolv_text(const char *text) { return text ? text : ""; }

// The byte after the UTF-8 character that starts at text[i] (a stray continuation byte
// counts as a character of its own).
static size_t next_char(const char *text, size_t i) {
  // At the terminator the index stays put. tolv_fit_text relies on this for an empty text, where
  // the result 0 equals the length and its loop does not run.
  if (!text[i]) return i;
  // Continuation bytes have the form 10xxxxxx. For "é" (C3 A9) the index goes from 0 to 2. The
  // terminator is not of that form, so a sequence cut short at the end of the string still stops
  // there.
  i++;
  while (((u8)text[i] & 0xC0) == 0x80) i++;
  return i;
}

// Copies text into out, cut before the first character that does not fit.
static void copy_whole_chars(char *out, size_t out_size, const char *text) {
  size_t n = strlen(text);
  // out_size must be at least 1, or the subtraction would wrap. With out_size 4 and "abé" (4
  // bytes), n starts at 3, which is a continuation byte, steps back to 2, and only "ab" is copied.
  if (n >= out_size) {
    n = out_size - 1;
    while (n > 0 && ((u8)text[n] & 0xC0) == 0x80) n--;
  }
  // memcpy needs separate buffers, so out must not overlap text.
  memcpy(out, text, n);
  out[n] = 0;
}

// ---- section header --------------------------------------------------------------------

void tolv_section_header(const char *title) {
  title = tolv_text(title);
  ImVec2 p = ImGui::GetCursorScreenPos();
  float f = ImGui::GetFontSize();
  // Opaque white stands in until a layout is published.
  TolvColor accent = g_tolv_layout ? g_tolv_layout->color_accent : TolvColor{1, 1, 1, 1};
  ImU32 col = ImGui::GetColorU32(tolv_vec4(accent));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * f), ImVec2(p.x + 3.0f, p.y + 0.9f * f), col, 1.5f);
  float pen = p.x + 10.0f;
  // ImGui's AddText has no letter spacing, so each character is drawn as its own run from byte i
  // up to j.
  for (size_t i = 0; title[i];) {
    size_t j = next_char(title, i);
    dl->AddText(ImVec2(pen, p.y), col, title + i, title + j);
    pen += ImGui::CalcTextSize(title + i, title + j).x + 2.2f;
    i = j;
  }
  tolv_probe_record_rect(TOLV_PROBE_TEXT, title, col, ImVec2(p.x + 10.0f, p.y), ImVec2(pen, p.y + f));
  // Draw-list calls do not move the layout cursor, so this item reserves the space. Its width
  // covers the 10 pixels before the title and the gap after its last character.
  ImGui::Dummy(ImVec2(pen - p.x, f));
  ImGui::Spacing();
}

// ---- text and image fitters --------------------------------------------------------------

char *tolv_fit_text(const char *text, float width, char *out, size_t out_size) {
  if (!out || out_size == 0) return out;
  text = tolv_text(text);
  // Fitting the width does not mean fitting the buffer, so the copy may still shorten the text.
  if (ImGui::CalcTextSize(text).x <= width) {
    copy_whole_chars(out, out_size, text);
    return out;
  }
  static const char ellipsis[] = "\xE2\x80\xA6"; /* "…" */
  const size_t ell = sizeof ellipsis - 1;
  size_t len = strlen(text);
  char scratch[TOLV_FIT_SCRATCH_SIZE];
  // Tails are tried from longest to shortest, so the first that fits is the longest. The search
  // starts at the second character because the whole text was already too wide.
  for (size_t i = next_char(text, 0); i < len; i = next_char(text, i)) {
    size_t tail = len - i;
    // The 3 ellipsis bytes and the NUL leave room for a tail of at most 316 bytes in the 320-byte
    // scratch.
    if (ell + tail + 1 > sizeof scratch) continue; /* never a cut candidate: try a shorter tail */
    memcpy(scratch, ellipsis, ell);
    memcpy(scratch + ell, text + i, tail + 1);
    if (ImGui::CalcTextSize(scratch).x <= width) {
      copy_whole_chars(out, out_size, scratch);
      return out;
    }
  }
  // Also reached for a single character that is too wide. The ellipsis is returned even when it is
  // itself wider than width.
  copy_whole_chars(out, out_size, ellipsis);
  return out;
}

ImVec2 tolv_fit_size(const TolvTexture &tex, float box_width, float box_height) {
  if (tex.width <= 0 || tex.height <= 0) return ImVec2(0.0f, 0.0f);
  float sx = box_width / (float)tex.width, sy = box_height / (float)tex.height;
  // The smaller scale keeps both sides inside the box: a 200 by 100 texture in a 100 by 100 box
  // gets min(0.5, 1) and becomes 100 by 50. Small textures are enlarged the same way.
  float s = sx < sy ? sx : sy;
  return ImVec2((float)tex.width * s, (float)tex.height * s);
}

// A drawn image is given only its fitted size, while the fallback takes the full box, so items
// that follow can sit differently in the two cases.
void tolv_image_fit(const TolvTexture &tex, float box_width, float box_height) {
  if (tex.texture && tex.width > 0 && tex.height > 0) {
    tolv_ui_image(tolv_texture_id(tex.texture), tolv_fit_size(tex, box_width, box_height), "image");
    return;
  }
  ImGui::Dummy(ImVec2(box_width, box_height));
}

// ---- labels ------------------------------------------------------------------------------

static ImVec4 muted(const TolvPageLayout *layout) {
  return layout ? tolv_vec4(layout->color_muted) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
}
static float label_gap(const TolvPageLayout *layout) { return layout ? layout->label_gap : 0.0f; }

// start is read before the label moves the cursor. SameLine counts a nonzero offset from the
// window's left edge, so start must be added for the column to follow an indented row.
void tolv_row_label(const char *label, const TolvPageLayout *layout, float column_width) {
  float start = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(muted(layout), tolv_text(label));
  if (column_width > 0.0f)
    ImGui::SameLine(start + column_width);
  else
    ImGui::SameLine(0.0f, label_gap(layout));
}

// Labels here must equal the row labels byte for byte, case included; renaming a row without its
// entry drops the tooltip silently.
static const struct {
  const char *label, *tooltip;
} k_tooltips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

const char *tolv_setting_tooltip(const char *label) {
  if (!label) return nullptr;
  for (const auto &t : k_tooltips)
    if (strcmp(t.label, label) == 0) return t.tooltip;
  return nullptr;
}

// The space left of the line after label and control becomes the spacing between them. With 400
// available, a label of 100 and a control of 150, offset is 150 and the control spans 250 to 400.
// The half pixel of tolerance absorbs float rounding when tolv_control_width returned exactly the
// room beside the label.
void tolv_setting_label(const char *label, const TolvPageLayout *layout, float control_width) {
  const char *text = tolv_text(label);
  const float avail = ImGui::GetContentRegionAvail().x;
  float room = avail - ImGui::CalcTextSize(text).x;
  ImGui::AlignTextToFramePadding();
  tolv_ui_text_colored(muted(layout), text);
  if (const char *tip = tolv_setting_tooltip(label)) tolv_item_tooltip(tolv_text(tip), true);
  float gap = label_gap(layout), offset = room - control_width;
  if (offset >= gap - 0.5f) {
    ImGui::SameLine(0.0f, offset);
    return;
  }
  // No room beside the label: the control takes the next line, still ending at the right
  // edge, so that it stays inside the panel.
  if (control_width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - control_width);
}

// With 400 available, a label of 80 and a gap of 20, room is 300: a need of 360 is cut to 300 and
// stays beside the label. If room were 120, the result would be 150 and the control would drop to
// the next line.
float tolv_control_width(const char *label, const TolvPageLayout *layout, float widest, bool arrow) {
  float needed = 2.0f * ImGui::GetStyle().FramePadding.x + widest + (arrow ? ImGui::GetFrameHeight() : 0.0f);
  if (needed < (float)TOLV_CONTROL_MIN_WIDTH) needed = (float)TOLV_CONTROL_MIN_WIDTH;
  const float avail = ImGui::GetContentRegionAvail().x;
  float room = avail - ImGui::CalcTextSize(tolv_text(label)).x - label_gap(layout);
  float width = needed;
  if (needed > room) width = room > (float)TOLV_CONTROL_MIN_WIDTH ? room : (float)TOLV_CONTROL_MIN_WIDTH;
  // A control narrower than the least width beside its label goes under it (see
  // tolv_setting_label), and is never wider than the line.
  return width < avail ? width : (avail > 1.0f ? avail : 1.0f);
}

// ---- rows --------------------------------------------------------------------------------

void tolv_measure_text(const char *text, void *max_width) {
  if (!max_width) return;
  float *m = (float *)max_width, w = ImGui::CalcTextSize(tolv_text(text)).x;
  if (w > *m) *m = w;
}

// Takes the same measuring steps as tolv_combo_row, so both give one width for these options at
// the same cursor position.
float tolv_vsync_combo_width(const TolvPageLayout *layout) {
  float widest = 0.0f;
  for (const TolvOption &o : g_tolv_vsync_options) tolv_measure_text(o.label, &widest);
  return tolv_control_width("VSync", layout, widest, true);
}

i32 tolv_combo_row(const char *label, const TolvPageLayout *layout, const char *combo_id, const TolvOption *rows,
                   i32 count, i32 current) {
  // A null table or negative count becomes an empty list, so rows is not read.
  if (!rows || count < 0) count = 0;
  const char *preview = "";
  float widest = 0.0f;
  // If two rows share the current value, the later one supplies the preview.
  for (i32 i = 0; i < count; i++) {
    if (rows[i].value == current) preview = tolv_text(rows[i].label);
    tolv_measure_text(rows[i].label, &widest);
  }
  float width = tolv_control_width(label, layout, widest, true);
  tolv_setting_label(label, layout, width);
  ImGui::SetNextItemWidth(width);
  i32 result = current;
  if (tolv_ui_begin_combo(tolv_text(combo_id), preview)) {
    for (i32 i = 0; i < count; i++) {
      bool selected = rows[i].value == current;
      // The index as id keeps rows with equal labels apart.
      ImGui::PushID((int)i);
      if (tolv_ui_selectable(tolv_text(rows[i].label), selected)) result = rows[i].value;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return result;
}

// Sizing for the widest choice keeps the button from changing width as the setting steps.
void tolv_cycle_row(TolvContext *ctx, const char *label, const TolvPageLayout *layout, TolvAdvanceFn advance,
                    TolvLabelFn current_label, const char *scope) {
  float widest = 0.0f;
  tolv_option_measure(ctx, advance, current_label, tolv_measure_text, &widest);
  float width = tolv_control_width(label, layout, widest, false);
  tolv_setting_label(label, layout, width);
  if (scope) ImGui::PushID(scope);
  // The caption is read before advance runs, so a click shows its new choice on the next frame.
  const char *caption = current_label ? tolv_text(current_label(ctx)) : "";
  if (tolv_ui_button(caption, ImVec2(width, (float)TOLV_CYCLE_BUTTON_HEIGHT)) && advance) advance(ctx);
  if (scope) ImGui::PopID();
}

void tolv_check_row(TolvContext *ctx, const char *label, const TolvPageLayout *layout, const char *check_id, bool on,
                    TolvAdvanceFn toggle) {
  tolv_setting_label(label, layout, ImGui::GetFrameHeight());
  char id[96];
  check_id = tolv_text(check_id);
  // An id of up to 93 characters fits with "##" and the NUL; a longer one is replaced by a fixed
  // id rather than cut.
  if (strncmp(check_id, "##", 2) != 0) {
    int n = snprintf(id, sizeof id, "##%s", check_id);
    if (n < 0 || (size_t)n >= sizeof id) snprintf(id, sizeof id, "##check");
    check_id = id;
  }
  // The check box edits a local copy; the setting itself changes only through toggle.
  bool v = on;
  if (tolv_ui_checkbox(check_id, &v) && toggle) toggle(ctx);
}
