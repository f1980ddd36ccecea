// The controller panel: seat tabs, the seat card with its input source, controller type,
// status and accessory combo, the accessory card frame, and the netplay local seat.
#include "launcher_lib/pages/controller_panel.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_lib/input_bridge.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_bodies.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/save_media.h"
#include "launcher_lib/settings_ops.h"

// ---- accessory table -------------------------------------------------------------------

const TolvPakKind g_tolv_pak_kinds[TOLV_PAK_KIND_COUNT] = {
    {TOLV_PAK_NONE, "None", nullptr},
    {TOLV_PAK_TRANSFER, "Transfer Pak", tolv_tpak_card},
};

// The kind is worked out from the Transfer Pak switch on each call and not stored, so it can't go
// out of step with that switch. A null context counts as no accessory.
int tolv_pak_kind_of(const TolvContext *ctx, int seat) {
  return ctx && tolv_tpak_enabled(ctx, seat) ? TOLV_PAK_TRANSFER : TOLV_PAK_NONE;
}

// Rows are indexed by kind, so a new row must stand in the table at the position of its enum
// value. The result is never null, which lets callers read label and draw without a check.
const TolvPakKind *tolv_pak_kind_row(int kind) {
  return kind >= 0 && kind < TOLV_PAK_KIND_COUNT ? &g_tolv_pak_kinds[kind] : &g_tolv_pak_kinds[0];
}

bool tolv_pak_kind_has_card(int kind) { return tolv_pak_kind_row(kind)->draw != nullptr; }

// ---- netplay ---------------------------------------------------------------------------

int tolv_netplay_local_seat(const TolvContext *ctx) {
  const TolvNetplay *np = ctx ? ctx->netplay : nullptr;
  if (!np || !np->handle) return 0;
  void *h = np->handle();
  if (!h) return 0;
  if (np->status) {
    TolvNetplayStatus st;
    memset(&st, 0, sizeof st);
    if (np->status(h, &st) && st.active && st.local_seat >= 0) return st.local_seat;
  }
  char name[64];
  const char *local = ctx->settings.local_player_name;
  if (!local[0] && np->default_name) local = np->default_name(h);
  // The copy holds 63 bytes at most, as does a roster name once its last byte is set to 0 below,
  // so a name too long for either is cut at the same place and still compares equal.
  snprintf(name, sizeof name, "%s", local ? local : "");
  if (np->roster_count && np->roster_row && name[0]) {
    const i32 n = np->roster_count(h);
    for (i32 i = 0; i < n; i++) {
      TolvNetplayPeer peer;
      memset(&peer, 0, sizeof peer);
      if (!np->roster_row(h, i, &peer)) continue;
      peer.name[sizeof peer.name - 1] = 0;
      // A matched peer with no seat yet is placed by its roster position: row 2 with seat -1 gives
      // seat 2.
      if (strcmp(peer.name, name) == 0) return peer.seat >= 0 ? peer.seat : i;
    }
  }
  // Reached with an empty name, no roster operations or no match. The refresh cannot change this
  // call's answer, which is 0, but a later call may then find the player.
  if (np->refresh) np->refresh(h);
  return 0;
}

// ---- helpers ---------------------------------------------------------------------------

static ImVec4 col(const TolvColor &c) { return tolv_vec4(c); }

// A button in the given face, hover, press and text colours.
static bool coloured_button(const char *label, ImVec2 size, const TolvColor &face, const TolvColor &hover,
                            const TolvColor &press, const TolvColor &text) {
  ImGui::PushStyleColor(ImGuiCol_Button, col(face));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(press));
  ImGui::PushStyleColor(ImGuiCol_Text, col(text));
  bool r = tolv_ui_button(label, size);
  ImGui::PopStyleColor(4);
  return r;
}

// A child fitting its content's height with no background, border or padding: it only
// places what it holds. Ended with tolv_end_child_auto_y whatever it returns.
static bool bare_child(const char *id, float width) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool open = tolv_begin_child_auto_y(id, width);
  // The child takes its padding, border and background when it begins, so the overrides are
  // dropped here and the widgets placed inside draw with the normal style.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  return open;
}

// "Controller" in place of an empty name or the placeholder "Gamepad".
static const char *shown_pad_name(const char *name) {
  return name && name[0] && strcmp(name, "Gamepad") != 0 ? name : "Controller";
}

// ---- tabs ------------------------------------------------------------------------------

void tolv_seat_tabs(TolvContext *ctx, const TolvPageLayout *layout, int seat_count) {
  if (!ctx || !layout || seat_count < 1) return;
  // One row of tabs while each keeps room for its caption, else as many rows as that
  // needs, the tabs shared out evenly among them.
  const float avail = ImGui::GetContentRegionAvail().x;
  char widest[48];
  // The highest seat number has the most digits, so measuring this one caption is enough to size
  // the tabs.
  snprintf(widest, sizeof widest, "%s %d", "PLAYER", seat_count);
  const float least = ImGui::CalcTextSize(widest).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  // Solves n * least + (n - 1) * 4 <= avail for n, 4 being the gap between tabs. With avail 300
  // and least 80 this is 304 / 84, so 3 tabs per row.
  int per_row = (int)((avail + 4.0f) / (least + 4.0f));
  if (per_row < 1) per_row = 1;
  if (per_row > seat_count) per_row = seat_count;
  const int rows = (seat_count + per_row - 1) / per_row;
  // Both divisions round up. The second one evens the rows out: 8 seats with room for 5 per row
  // need 2 rows, which then hold 4 and 4 rather than 5 and 3.
  per_row = (seat_count + rows - 1) / rows;
  float w = (avail - (float)(per_row - 1) * 4.0f) / (float)per_row;
  if (w > 120.0f) w = 120.0f;
  if (w < 1.0f) w = 1.0f;
  for (int s = 0; s < seat_count; s++) {
    if (s % per_row != 0) ImGui::SameLine(0.0f, 4.0f);
    char label[48];
    snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", s + 1, s);
    bool shown = s == g_tolv_seat_tab;
    bool clicked;
    if (shown)
      clicked = coloured_button(label, ImVec2(w, 30.0f), layout->color_value, layout->color_value, layout->color_value,
                                layout->color_value_text);
    else
      clicked = coloured_button(label, ImVec2(w, 30.0f), layout->color_fill, layout->color_fill_hover,
                                layout->color_value,
                                ctx->settings.input_source[s] != 0 ? layout->color_text : layout->color_muted);
    if (clicked) g_tolv_seat_tab = s;
  }
}

// ---- input-source items ----------------------------------------------------------------

struct Candidate {
  // The texts are held by value, so an entry stays usable when the pad list or the settings it
  // came from change. The GUID is the key that keeps entries unique.
  char guid[40];
  char name[64];
  i32 instance_id;
  bool connected;
};
enum : i32 { MAX_CANDIDATES = 32 };

// Returns a pointer into the shared pad list, or null for an empty or unlisted GUID. If two
// connected pads have the same GUID, the first one answers.
static const TolvPadEntry *connected_pad(const char *guid) {
  if (!guid || !guid[0]) return nullptr;
  for (i32 i = 0; i < g_tolv_pad_count && i < TOLV_PAD_ENTRIES; i++)
    if (strcmp(g_tolv_pads[i].guid, guid) == 0) return &g_tolv_pads[i];
  return nullptr;
}

static bool has_candidate(const Candidate *c, int n, const char *guid) {
  for (int i = 0; i < n; i++)
    if (strcmp(c[i].guid, guid) == 0) return true;
  return false;
}

// The first entry for a GUID wins and later ones are dropped silently, as are empty GUIDs and
// whatever comes after the list is full. The order of the calls therefore decides which name and
// instance the user sees.
static void add_candidate(Candidate *c, int *n, const char *guid, const char *name, i32 instance, bool connected) {
  if (*n >= MAX_CANDIDATES || !guid[0] || has_candidate(c, *n, guid)) return;
  Candidate &d = c[(*n)++];
  snprintf(d.guid, sizeof d.guid, "%s", guid);
  snprintf(d.name, sizeof d.name, "%s", shown_pad_name(name));
  d.instance_id = instance;
  d.connected = connected;
}

// Whether another seat within the seat count uses a gamepad of that GUID.
static bool guid_taken(const TolvContext *ctx, int seat, const char *guid) {
  const int n = tolv_seat_tab_count(ctx);
  for (int s = 0; s < n && s < TOLV_SEATS; s++)
    if (s != seat && ctx->settings.input_source[s] == 2 && strcmp(ctx->settings.pad_guid[s], guid) == 0) return true;
  return false;
}

static void refresh_if_psx(TolvContext *ctx) {
  if (tolv_console_key_is(ctx, "psx")) tolv_bindings_refresh_all(ctx);
}

void tolv_input_source_items(TolvContext *ctx, int seat) {
  if (!ctx || seat < 0 || seat >= TOLV_SEATS) return;
  const int s = seat;
  LauncherSettings &st = ctx->settings;
  const i32 source = st.input_source[s];
  if (tolv_ui_selectable("None", source == 0)) {
    tolv_set_input_source(ctx, s, 0, 0, nullptr, nullptr);
    refresh_if_psx(ctx);
  }
  // With a mouse, seat 1 gets two keyboard items that differ in the mouse flag. For the other
  // seats, or without a mouse, the single item is drawn while the else-if condition is evaluated,
  // so the call must stay there.
  if (s == 0 && ctx->has_mouse) {
    if (tolv_ui_selectable("Keyboard + Mouse", source == 1 && st.mouse_for_keyboard)) tolv_set_keyboard_mouse(ctx, 1);
    if (tolv_ui_selectable("Keyboard", source == 1 && !st.mouse_for_keyboard)) tolv_set_keyboard_mouse(ctx, 0);
  } else if (tolv_ui_selectable("Keyboard", source == 1)) {
    tolv_set_input_source(ctx, s, 1, 0, nullptr, nullptr);
    refresh_if_psx(ctx);
  }

  // This console lists connected pads one by one by instance and returns before the GUID-merged
  // list below. Two pads with equal GUIDs thus stay separate entries, and pads used by other seats
  // can be picked too.
  if (tolv_console_key_is(ctx, "nes")) {
    if (g_tolv_pad_count <= 0) {
      ImGui::BeginDisabled();
      tolv_ui_selectable("(no gamepad connected)", false);
      ImGui::EndDisabled();
      return;
    }
    for (i32 i = 0; i < g_tolv_pad_count && i < TOLV_PAD_ENTRIES; i++) {
      const TolvPadEntry &p = g_tolv_pads[i];
      const i32 stored = st.saved_pad_instance[s];
      // The saved instance is compared with the pad's instance plus one, which leaves 0 free to
      // mean that none is saved: instance 0 matches a stored 1. With 0 stored, the GUID decides.
      bool selected = source == 2 && (stored != 0 ? stored == p.instance_id + 1 : strcmp(p.guid, st.pad_guid[s]) == 0);
      ImGui::PushID((int)i);
      if (tolv_ui_selectable(p.name, selected)) tolv_set_input_source(ctx, s, 2, p.instance_id, p.name, p.guid);
      ImGui::PopID();
    }
    return;
  }

  Candidate c[MAX_CANDIDATES];
  int n = 0;
  // The list is filled in three passes: psx profiles, the seat's own pad, then connected pads. As
  // add_candidate keeps the first entry for a GUID, a profile's name takes precedence over the
  // plain device entry.
  if (tolv_console_key_is(ctx, "psx")) {
    const int count = tolv_psx_pad_profile_count();
    for (int i = 0; i < count; i++) {
      char guid[40], label[64];
      if (!tolv_psx_pad_profile_at(i, guid, sizeof guid, label, sizeof label) || !guid[0]) continue;
      const TolvPadEntry *p = connected_pad(guid);
      const char *name = label;
      if (p && !tolv_psx_pad_profile_is_custom(guid) && p->name[0] && strcmp(p->name, "Gamepad") != 0) name = p->name;
      add_candidate(c, &n, guid, name, p ? p->instance_id : 0, p != nullptr);
    }
  }
  // Keeps the seat's chosen pad in the list while it is unplugged, so the combo can still show it
  // as selected and mark it disconnected.
  if (source == 2 && st.pad_guid[s][0]) {
    const TolvPadEntry *p = connected_pad(st.pad_guid[s]);
    add_candidate(c, &n, st.pad_guid[s], ctx->pad_name[s], p ? p->instance_id : ctx->pad_instance[s], p != nullptr);
  }
  for (i32 i = 0; i < g_tolv_pad_count && i < TOLV_PAD_ENTRIES; i++)
    add_candidate(c, &n, g_tolv_pads[i].guid, g_tolv_pads[i].name, g_tolv_pads[i].instance_id, true);
  if (n == 0) {
    ImGui::BeginDisabled();
    tolv_ui_selectable("(no gamepad connected)", false);
    ImGui::EndDisabled();
    return;
  }
  for (int i = 0; i < n; i++) {
    char label[96];
    if (c[i].connected)
      snprintf(label, sizeof label, "%s", c[i].name);
    else
      snprintf(label, sizeof label, "%s %s", c[i].name, "(disconnected)");
    const bool selected = source == 2 && strcmp(c[i].guid, st.pad_guid[s]) == 0;
    const bool taken = guid_taken(ctx, s, c[i].guid);
    ImGui::PushID(i);
    if (taken) ImGui::BeginDisabled();
    const bool picked = tolv_ui_selectable(label, selected);
    if (taken) ImGui::EndDisabled();
    ImGui::PopID();
    if (!picked || taken) continue;
    // Copies first: the candidate's texts must outlive the context's change.
    Candidate pick = c[i];
    tolv_set_input_source(ctx, s, 2, pick.instance_id, pick.name, pick.guid);
    const bool psx = tolv_console_key_is(ctx, "psx"), snes = tolv_console_key_is(ctx, "snes");
    // The profile is applied after the source is set, since the call is given the seat and no
    // GUID; the bindings are refreshed last so that they reflect both. The psx call counts the
    // seat from 0, the snes call from 1.
    if (psx) tolv_psx_pad_profile_apply(ctx, s);
    if (snes) tolv_snes_pad_profile_apply(ctx, s + 1);
    if (psx || snes || tolv_console_key_is(ctx, "n64")) tolv_bindings_refresh_all(ctx);
  }
}

// ---- controller type -------------------------------------------------------------------

void tolv_controller_type_switch(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width) {
  if (!ctx || !layout || seat < 0 || seat >= TOLV_SEATS) return;
  static const TolvPadType k_default_types[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const TolvConsoleDesc *c = ctx->console;
  const bool listed = c && c->pad_types && c->pad_type_count > 0;
  const TolvPadType *types = listed ? c->pad_types : k_default_types;
  // At most eight buttons share the row. With two types and a width of 204, each gets (204 - 4) /
  // 2 = 100.
  int count = listed ? c->pad_type_count : 2;
  if (count > 8) count = 8;
  const float w = (width - (float)(count - 1) * 4.0f) / (float)count;
  const bool keyboard = ctx->settings.input_source[seat] == 1;
  for (int i = 0; i < count; i++) {
    if (i > 0) ImGui::SameLine(0.0f, 4.0f);
    ImGui::PushID(i);
    const char *name = tolv_text(types[i].name);
    if (!listed && keyboard && types[i].id == 1) {
      ImGui::BeginDisabled();
      coloured_button(name, ImVec2(w, 28.0f), layout->color_fill, layout->color_fill, layout->color_fill,
                      layout->color_muted);
      ImGui::EndDisabled();
    } else {
      const bool current = ctx->settings.controller_type[seat] == types[i].id;
      bool clicked = current ? coloured_button(name, ImVec2(w, 28.0f), layout->color_value, layout->color_value,
                                               layout->color_value, layout->color_value_text)
                             : coloured_button(name, ImVec2(w, 28.0f), layout->color_fill, layout->color_fill_hover,
                                               layout->color_value, layout->color_text);
      if (clicked) tolv_set_controller_type(ctx, seat, types[i].id);
    }
    ImGui::PopID();
  }
}

// ---- accessory combo and card ----------------------------------------------------------

void tolv_pak_combo(TolvContext *ctx, int seat, float width) {
  if (!ctx || seat < 0 || seat >= TOLV_SEATS) return;
  // Read once, so both items below judge the same state. After a pick of None has toggled the pak
  // off, the second test still sees the old kind and cannot toggle it back on.
  const int kind = tolv_pak_kind_of(ctx, seat);
  ImGui::PushID("pak");
  ImGui::SetNextItemWidth(width);
  if (tolv_ui_begin_combo("##pakkind", tolv_pak_kind_row(kind)->label)) {
    // The operation used here is a toggle, so picking the item that is already current must do
    // nothing; otherwise choosing None on an empty seat would switch the Transfer Pak on.
    if (tolv_ui_selectable("None", kind != TOLV_PAK_TRANSFER) && kind != TOLV_PAK_NONE) tolv_tpak_toggle(ctx, seat);
    if (tolv_ui_selectable("Transfer Pak", kind == TOLV_PAK_TRANSFER) && kind != TOLV_PAK_TRANSFER)
      tolv_tpak_toggle(ctx, seat);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void tolv_pak_card_header(int seat, const char *kind_label) {
  char text[64];
  snprintf(text, sizeof text, "%s %d - %s", "PLAYER", seat + 1, tolv_text(kind_label));
  for (char *p = text; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  tolv_section_header(text); /* in g_tolv_layout's color_accent */
}

void tolv_pak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width) {
  if (!ctx || seat < 0 || seat >= TOLV_SEATS) return;
  const TolvPakKind *row = tolv_pak_kind_row(tolv_pak_kind_of(ctx, seat));
  if (!row->draw) return;
  char outer[16], inner[16];
  snprintf(outer, sizeof outer, "pk%d", seat);
  snprintf(inner, sizeof inner, "pak%d", seat);
  // The outer child gives the card its place in the layout, the inner one draws the frame. Each
  // begin needs its end even when it returns false, which is why the end calls stand outside the
  // conditions.
  const bool open = bare_child(outer, width);
  if (open) {
    if (tolv_begin_child_auto_y(inner, width)) {
      ImGui::PushID(seat);
      tolv_pak_card_header(seat, row->label);
      row->draw(ctx, layout, seat);
      ImGui::PopID();
    }
    tolv_end_child_auto_y();
  }
  tolv_end_child_auto_y();
}

// ---- seat card -------------------------------------------------------------------------

// The pad picture of the seat: 0 standard, 1 analog, 2 digital.
static int pad_picture(const TolvContext *ctx, int s) {
  const TolvConsoleDesc *c = ctx->console;
  if (!c || !c->pad_picture_analog) return 0;
  const bool listed = c->pad_types && c->pad_type_count > 0;
  // A keyboard on the built-in types is shown as digital whatever type is stored, in line with the
  // type switch, which disables Analog for it. Type id 2 is digital for listed types as well.
  if ((ctx->settings.input_source[s] == 1 && !listed) || ctx->settings.controller_type[s] == 2) return 2;
  return 1;
}

static void seat_status(const TolvPageLayout *layout, bool connected, float width) {
  const char *text = connected ? "connected" : "not assigned";
  const float f = ImGui::GetFontSize();
  const float unit = ImGui::CalcTextSize(text).x + 18.0f;
  float x = ImGui::GetCursorPosX() + (width - unit) * 0.5f;
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  // Centres the line on the 32 high Configure button beside it: a 16 high font moves down by 8.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - f) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const TolvColor &c = connected ? layout->color_ok : layout->color_muted;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(p.x + 5.0f, p.y + f * 0.5f);
  if (connected)
    dl->AddCircleFilled(centre, 5.0f, ImGui::GetColorU32(col(c)));
  else
    dl->AddCircle(centre, 5.0f, ImGui::GetColorU32(col(c)), 0, 1.5f);
  ImGui::Dummy(ImVec2(10.0f, f));
  ImGui::SameLine(0.0f, 8.0f);
  tolv_ui_text_colored(col(c), text);
}

void tolv_seat_card(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width) {
  if (!ctx || !layout || seat < 0 || seat >= TOLV_SEATS) return;
  const int s = seat;
  char id[16];
  snprintf(id, sizeof id, "player%d", s);
  if (tolv_begin_child_auto_y(id, width)) {
    ImGui::PushID(s);
    const float w = ImGui::GetContentRegionAvail().x;
    char header[64];
    // Online, the heading shows the seat held in the netplay game while the controls below still
    // edit local seat 0. A netplay seat of 2 reads PLAYER 3 / NETPLAY.
    if (s == 0 && ctx->online_mode)
      snprintf(header, sizeof header, "%s %d / %s", "PLAYER", tolv_netplay_local_seat(ctx) + 1, "NETPLAY");
    else
      snprintf(header, sizeof header, "%s %d", "PLAYER", s + 1);
    tolv_section_header(header);

    static const char *const k_picture_names[3] = {"pad_standard", "pad_analog", "pad_digital"};
    const int pic = pad_picture(ctx, s);
    const TolvTexture &tex = g_tolv_pad_pictures[pic];
    // The size tolv_image_fit takes: the fitted picture, or the whole box without one.
    ImVec2 box(120.0f, 78.0f);
    if (tex.texture && tex.width > 0 && tex.height > 0) box = tolv_fit_size(tex, 120.0f, 78.0f);
    const float box_w = box.x, box_h = box.y;
    const float indent = (w - box_w) * 0.5f;
    if (indent > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    tolv_image_fit(tex, 120.0f, 78.0f);
    tolv_probe_record_rect(TOLV_PROBE_IMAGE, k_picture_names[pic], 0, at, ImVec2(at.x + box_w, at.y + box_h));
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    if (ctx->stylus_or_multitap_a && ctx->stylus_or_multitap_b) {
      tolv_controller_type_switch(ctx, layout, s, w);
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
    }

    ImGui::SetNextItemWidth(w);
    if (tolv_ui_begin_combo("##src", tolv_input_source_text(ctx, s))) {
      tolv_input_source_items(ctx, s);
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const float half = (w - layout->item_spacing) * 0.5f;
    if (tolv_ui_button("Configure", ImVec2(half, 32.0f))) tolv_open_controller_config(ctx, s);
    ImGui::SameLine(0.0f, layout->item_spacing);
    // Any chosen source counts as connected, a keyboard included; the list of gamepads is not
    // consulted.
    seat_status(layout, ctx->settings.input_source[s] != 0, half);
    if (s < tolv_player_limit(ctx)) {
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
      tolv_pak_combo(ctx, s, w);
    }
    ImGui::PopID();
  }
  tolv_end_child_auto_y();
}

// ---- panel -----------------------------------------------------------------------------

void tolv_page_players(TolvContext *ctx, const TolvPageLayout *layout) {
  if (!ctx || !layout || ctx->pak_panel) return;
  int n = tolv_seat_tab_count(ctx);
  n = n < 1 ? 1 : n > TOLV_SEATS ? TOLV_SEATS : n;
  // The tab index outlives a change of seat count, so one that is now out of range falls back to
  // the first seat.
  if (g_tolv_seat_tab < 0 || g_tolv_seat_tab >= n) g_tolv_seat_tab = 0;
  const int s = g_tolv_seat_tab;
  if (n > 1) {
    tolv_seat_tabs(ctx, layout, n);
    ImGui::Dummy(ImVec2(0.0f, layout->item_spacing));
  }
  const float W = ImGui::GetContentRegionAvail().x, g = layout->label_gap;
  const int limit = tolv_player_limit(ctx);
  // The two-column form needs at least 300 for each card: with a gap of 16 it starts at W = 616.
  // It depends on the seat and not on the accessory, so the seat card keeps its width when the pak
  // is switched.
  const bool wide = s < limit && W >= g + 600.0f;
  const float card = wide ? (W - g) * 0.5f : W;
  // Taken before the seat card is drawn. If its combo switches the pak on, the accessory card
  // appears on the next frame; if off, tolv_pak_card checks the kind again and draws nothing.
  const bool pak = s < limit && tolv_pak_kind_has_card(tolv_pak_kind_of(ctx, s));

  const bool open = bare_child("pc", card);
  if (open) tolv_seat_card(ctx, layout, s, card);
  tolv_end_child_auto_y();
  if (!pak) return;
  if (wide)
    ImGui::SameLine(0.0f, g);
  else
    ImGui::Dummy(ImVec2(0.0f, g));
  tolv_pak_card(ctx, layout, s, card);
}
