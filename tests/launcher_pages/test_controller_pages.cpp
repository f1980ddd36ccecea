// The controller pages drawn directly in a test's ImGui context: the pad code texts, the
// fast-forward controls and the shortcut table, the grids' layouts and duplicates, the
// accessory card's placement, the dead-zone bound, the hotkeys' columns, the input
// switches, and the capture feed's rules that need no window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/binding_grids.h"
#include "launcher_lib/pages/capture.h"
#include "launcher_lib/pages/controller_config_page.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/input_pages.h"
#include "launcher_lib/pages/shortcut_block.h"
#include "launcher_lib/settings_ops.h"
#include "page_probe.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

// A zeroed context of a console, drawn in a folder of its own (the grids read the binding
// files of the working directory).
class Pages : public ::testing::Test {
protected:
  // The context belongs to one test, but the pad count, the seat tab and the auto-map state are
  // globals that outlive it, so they are put back here or one test's pads would show in the next.
  // The folder change comes after the old path is saved, as TearDown needs that path.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = pages_test_dir("controller_units");
    fs::current_path(dir_);
    ctx_.reset(new TolvContext());
    // Clears every byte, whatever the constructor has set, so a test can rely on zero for each
    // field it does not write.
    memset(ctx_.get(), 0, sizeof *ctx_);
    g_tolv_pad_count = 0;
    g_tolv_seat_tab = 0;
    g_tolv_auto_map = {-1, -1};
  }
  void TearDown() override {
    // Leave the folder before removing it: some platforms refuse to delete the working directory,
    // and elsewhere the process would be left in a folder that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
    g_tolv_pad_count = 0;
  }
  // Swaps only the descriptor. Settings, labels and flags stay as they were, and the pointer is
  // the same for every call in a test, so a second call changes the console under the first
  // caller's pointer too. The fixture keeps ownership.
  TolvContext *console(const char *key) {
    ctx_->console = tolv_console_desc_find(key);
    return ctx_.get();
  }
  TolvContext *ctx() { return ctx_.get(); }

  std::unique_ptr<TolvContext> ctx_;
  fs::path dir_, old_;
};

// The buttons of the binding cells ("NAME##ROW.COLUMN" or "NAME##ROW"), without the
// profile buttons.
std::vector<TolvProbeItem> grid_cells() {
  std::vector<TolvProbeItem> cells;
  for (const TolvProbeItem &it : probe_items(TOLV_PROBE_BUTTON))
    if (strstr(it.label, "##") && !strstr(it.label, "Profile")) cells.push_back(it);
  return cells;
}

// A child of exactly the given content width (no padding) to draw a piece in.
void in_width(float width, const std::function<void()> &draw) {
  // BeginChild reads the padding when it opens the window, so the style is popped right after it
  // and before draw(); windows opened inside draw() then get their normal padding.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("exact", ImVec2(width, 560.0f), false);
  ImGui::PopStyleVar();
  draw();
  ImGui::EndChild();
}

// ---- pad code texts --------------------------------------------------------------------

TEST(PadCodeText, ButtonsAxesChordsAndUnbound) {
  // The rows cover the code ranges. Buttons count from 1, so code 5 is button 4, "select". Axes
  // are 100 + 2 * axis, plus 1 for the positive direction, so 111 is axis 5, positive. From 1000
  // on, the rest is a mask of buttons: 1003 has bits 0 and 1, "a + b", while 1000 has none and
  // reads as unbound. 99 lies just below the axes and gets the generic name.
  const struct {
    i32 code;
    const char *text;
  } cases[] = {
      {5, "select"},   {1, "a"},       {2, "b"},           {8, "l3"},          {10, "l1"},
      {11, "r1"},      {100, "leftx-"}, {101, "leftx+"},   {111, "righttrigger+"}, {1003, "a + b"},
      {1000, "(unbound)"}, {0, "(unbound)"}, {-4, "(unbound)"}, {99, "button"},  {1000 + (1 << 4) + (1 << 9), "select + l1"},
  };
  for (const auto &c : cases) {
    char out[TOLV_PAD_CODE_TEXT_SIZE];
    tolv_pad_code_text(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // Five bytes hold four characters and the terminator, so "a + b" loses its last letter.
  char small[5];
  tolv_pad_code_text(1003, small, sizeof small);
  EXPECT_STREQ(small, "a + ") << "cut to the buffer";
  char all[TOLV_PAD_CODE_TEXT_SIZE];
  // 26 bits set make a very long chord; the text has to end with its terminator inside the buffer
  // even so.
  tolv_pad_code_text(1000 + 0x3FFFFFF, all, sizeof all);
  EXPECT_LT(strlen(all), (size_t)TOLV_PAD_CODE_TEXT_SIZE);
  EXPECT_STREQ(tolv_pad_button_name(4), "select");
  EXPECT_STREQ(tolv_pad_button_name(7), "l3");
  EXPECT_STREQ(tolv_pad_button_name(8), "r3");
  EXPECT_STREQ(tolv_pad_button_name(-1), "button");
  EXPECT_STREQ(tolv_pad_button_name(24), "button") << "a button SDL2 has no name for";
}

// ---- fast forward and the shortcut table ------------------------------------------------

TEST_F(Pages, FastForwardTypedSpeedsAreClampedAndRoundedAndPresetsStoreTheirUnits) {
  TolvContext *c = console("snes");
  // Speeds are stored in units of 1/ff_base, so with base 10 the range 10 to 50 stands for 1x to
  // 5x and the starting 20 for 2x.
  c->ff_base = 10, c->ff_min = 10, c->ff_max = 50;
  c->settings.ff_value = 20;
  PagesFixture f(900, 600);
  auto draw = [&] { tolv_fast_forward_section(c); };
  f.frames(2, draw);
  ASSERT_EQ(probe_find("Speed", TOLV_PROBE_INPUT).size(), 1u);
  // Typed speed times 10, rounded, then held in 10 to 50: 7.3 gives 73 and is cut to 50, 1.25
  // gives 12.5 and rounds up to 13, 0.2 gives 2 and is raised to 10, 2.44 gives 24.4 and rounds
  // down to 24.
  const struct {
    const char *typed;
    i32 stored;
  } cases[] = {{"7.3", 50}, {"1.25", 13}, {"0.2", 10}, {"2.44", 24}};
  for (const auto &k : cases) {
    const TolvProbeItem speed = probe_find("Speed", TOLV_PROBE_INPUT)[0];
    // The field's text box, left of its step buttons.
    TolvProbeItem box = speed;
    box.w = 40.0f;
    f.click(box, draw);
    ImGui::GetIO().AddInputCharactersUTF8(k.typed);
    f.frame(draw);
    // Press and release go in separate frames after the characters have had a frame of their own,
    // so the field has the whole text before Enter commits it.
    tolv_imgui_key(ImGuiKey_Enter, true);
    f.frame(draw);
    tolv_imgui_key(ImGuiKey_Enter, false);
    f.frames(2, draw);
    EXPECT_EQ(c->settings.ff_value, k.stored) << k.typed;
  }
  f.click(probe_find("3x", TOLV_PROBE_BUTTON)[0], draw);
  EXPECT_EQ(c->settings.ff_value, 30);
  f.click(probe_find("5x", TOLV_PROBE_BUTTON)[0], draw);
  EXPECT_EQ(c->settings.ff_value, 50);
  EXPECT_EQ(probe_find("FAST FORWARD").size(), 1u);

  c->ff_base = 1;
  // From here the whole shortcut block is drawn instead of the section alone, as the block is what
  // leaves the section out and still draws the table.
  f.frames(2, [&] { tolv_assist_shortcuts(c, &f.layout()); });
  EXPECT_TRUE(probe_find("FAST FORWARD").empty()) << "ff_base 1 hides the controls";
  EXPECT_TRUE(probe_find("Speed").empty());
  EXPECT_EQ(probe_find("Action").size(), 1u) << "the table stays";
}

// Walks one context through the states that decide the pad column: keyboard chosen, gamepad chosen
// but absent, gamepad present, then another console. Each state builds on the settings left by the
// one before, so the order of the blocks matters.
TEST_F(Pages, ShortcutTableColumnsNotesAndPadTexts) {
  // The context keeps only a pointer to this array, so it has to outlive every draw; static
  // storage ensures that.
  static const char *const labels[3] = {"Rewind", "Pause", "Save"};
  TolvContext *c = console("psx");
  c->capture_row_count = 3;
  c->assist_labels = labels;
  c->settings.input_source[0] = 1;
  PagesFixture f(900, 600);
  auto draw = [&] { tolv_assist_shortcuts(c, &f.layout()); };
  f.frames(2, draw);
  EXPECT_EQ(probe_find("Keyboard").size(), 1u);
  // The search has to match whole texts: the note expected next starts with the same word and must
  // not count as the column header.
  EXPECT_TRUE(probe_find("Controller").empty()) << "PSX with Player 1 on the keyboard: two columns";
  EXPECT_EQ(probe_find("Controller shortcuts hidden: set Player 1's input source to a gamepad.").size(), 1u);
  c->settings.input_source[0] = 2;
  snprintf(c->settings.pad_guid[0], sizeof c->settings.pad_guid[0], "G1");
  f.frames(2, draw);
  EXPECT_EQ(probe_find("Controller shortcuts hidden: Player 1's gamepad is not connected.").size(), 1u);

  // The chosen pad counts as connected once an entry within g_tolv_pad_count has the same GUID as
  // the setting. The entry is filled before the count makes it visible.
  g_tolv_pads[0] = {};
  snprintf(g_tolv_pads[0].guid, sizeof g_tolv_pads[0].guid, "G1");
  g_tolv_pad_count = 1;
  // Codes 3 and 7 are the single buttons x and start, which the PlayStation table shows with the
  // Select prefix; 1003 is already a chord of a and b and is shown as it is.
  c->settings.assist_pad_codes[0] = 3;
  c->settings.assist_pad_codes[1] = 7;
  c->settings.assist_pad_codes[2] = 1003;
  f.frames(2, draw);
  EXPECT_EQ(probe_find("Controller").size(), 1u) << "a connected gamepad: three columns";
  EXPECT_EQ(probe_find("select + x", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("select + start", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("a + b", TOLV_PROBE_BUTTON).size(), 1u) << "a chord has no prefix";
  EXPECT_EQ(probe_find("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                       "without Select.")
                .size(),
            1u)
      << "the note once";

  // This is the same context as c, so the draw lambda, which captured c, now draws the SNES table
  // with the three labels set above.
  TolvContext *s = console("snes");
  g_tolv_pad_count = 0;
  s->settings.input_source[0] = 1;
  s->settings.assist_pad_codes[0] = 3;
  f.frames(2, draw);
  EXPECT_EQ(probe_find("Controller").size(), 1u) << "other consoles: the column without a gamepad";
  EXPECT_EQ(probe_find("x", TOLV_PROBE_BUTTON).size(), 1u) << "no select prefix";
}

// Twelve rows are announced but the settings hold eight codes, so both the table and the feed have
// to stop at eight. Row 7 is the last one that stores, row 10 stands for those beyond.
TEST_F(Pages, TheShortcutTableShowsAtMostEightRowsAndTheFeedNeverWritesPastThem) {
  static const char *const labels[12] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};
  TolvContext *c = console("snes");
  c->capture_row_count = 12;
  c->assist_labels = labels;
  PagesFixture f(900, 900);
  f.frames(2, [&] { tolv_assist_shortcuts(c, &f.layout()); });
  EXPECT_EQ(probe_find("r7", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_TRUE(probe_find("r8").empty());
  EXPECT_EQ(tolv_assist_row_count(c), 8);
  // The settings are compared byte by byte, so a write that misses its array and lands in a
  // neighbouring field shows up as well.
  const LauncherSettings before = c->settings;
  // A capture can be started for a row out of range. The feed still takes the key, returns 1 and
  // ends the capture, so the page does not stay listening; only the store is skipped.
  tolv_capture_assist(c, 10, 0);
  ASSERT_TRUE(c->capture_active);
  TolvCaptureEvent key = {TOLV_CAPTURE_KEY, 14, 0, 0};
  EXPECT_EQ(tolv_capture_feed(c, &key), 1);
  EXPECT_EQ(memcmp(&before, &c->settings, sizeof before), 0) << "a row past the eight codes stores nothing";
  EXPECT_FALSE(c->capture_active);
  tolv_capture_assist(c, 7, 0);
  EXPECT_EQ(tolv_capture_feed(c, &key), 1);
  EXPECT_EQ(c->settings.assist_key_codes[7], 14);
  EXPECT_EQ(c->settings.assist_pad_codes[0], 0) << "the pad codes after the key codes stay";
}

// ---- grids -----------------------------------------------------------------------------

TEST_F(Pages, PlayStationDuplicateKeysAreWarnedWithTheOtherRowNamed) {
  TolvContext *c = console("psx");
  c->settings.input_source[0] = 1;
  // All primary labels differ (K0 to K23), so the pair set below is the only real duplicate. The
  // alternates all share the unbound text, which must not count as a clash: the Up alternate is
  // expected muted, not in the warning colour.
  for (int r = 0; r < 24; r++) {
    snprintf(c->key_labels[0][r], TOLV_LABEL_SIZE, "K%d", r);
    snprintf(c->key_labels_alt[0][r], TOLV_LABEL_SIZE, "(unbound)");
  }
  // One bind sits in the primary column and the other in the alternate one, so this only passes if
  // duplicates are searched across both columns.
  snprintf(c->key_labels[0][6], TOLV_LABEL_SIZE, "K");     /* Cross, primary */
  snprintf(c->key_labels_alt[0][5], TOLV_LABEL_SIZE, "K"); /* Circle, alternate */
  PagesFixture f(1600, 900);
  auto draw = [&] { tolv_binding_grid(c, &f.layout()); };
  f.frames(2, draw);
  const u32 warn = probe_colour(f.layout().color_warn);
  auto cross = probe_find("K##Cross.0", TOLV_PROBE_BUTTON), circle = probe_find("K##Circle.1", TOLV_PROBE_BUTTON);
  ASSERT_EQ(cross.size(), 1u);
  ASSERT_EQ(circle.size(), 1u);
  EXPECT_EQ(cross[0].colour, warn);
  EXPECT_EQ(circle[0].colour, warn);
  EXPECT_NE(probe_find("K0##Up.0", TOLV_PROBE_BUTTON)[0].colour, warn);
  EXPECT_EQ(probe_find("-##Up.1", TOLV_PROBE_BUTTON)[0].colour, probe_colour(f.layout().color_muted));
  // Each duplicate's tooltip names the other row. (The probe keeps a tooltip's lines on
  // one line.)
  const struct {
    TolvProbeItem cell;
    const char *tooltip;
  } hovers[] = {
      {cross[0], "Primary bind: K Also bound to: Circle Click to rebind (key or mouse button), right-click to clear"},
      {circle[0], "Alternate bind: K Also bound to: Cross Click to rebind (key or mouse button), right-click to clear"},
  };
  for (const auto &h : hovers) {
    // The cells were copied out of the probe, so their positions stay usable while new frames are
    // drawn. The pointer then rests for many frames, which leaves room for a tooltip that opens
    // with a delay.
    f.pointer(h.cell.x + 5, h.cell.y + 5);
    f.frames(40, draw);
    EXPECT_EQ(probe_find(h.tooltip).size(), 1u) << h.cell.label;
  }
}

// The cells' row names in reading order (by line, then left to right).
std::vector<std::string> cell_order(const std::vector<TolvProbeItem> &cells) {
  // Sorts a copy. Tops at most 2 pixels apart count as one line, so small vertical offsets do not
  // break a line up; real lines have to lie further apart than that.
  std::vector<TolvProbeItem> v = cells;
  std::sort(v.begin(), v.end(), [](const TolvProbeItem &a, const TolvProbeItem &b) {
    return a.y + 2.0f < b.y || (std::abs(a.y - b.y) <= 2.0f && a.x < b.x);
  });
  std::vector<std::string> names;
  for (const TolvProbeItem &it : v) {
    std::string l = it.label;
    // Every label needs the double hash, as the cells from grid_cells() have. What follows it is
    // the row name.
    size_t at = l.find("##");
    std::string name = l.substr(at + 2);
    // Drops a one-digit column suffix: "Circle.1" becomes "Circle", while "L1", which has no dot,
    // stays whole.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 2 == name.size()) name = name.substr(0, dot);
    names.push_back(name);
  }
  return names;
}

// The number of different left edges is the number of columns. Rounding to whole pixels keeps tiny
// layout differences from adding false columns.
std::set<float> distinct_x(const std::vector<TolvProbeItem> &cells) {
  std::set<float> xs;
  for (const TolvProbeItem &it : cells) xs.insert(std::round(it.x));
  return xs;
}

TEST_F(Pages, ThePlayStationPadGridIsEightRowsByThreeColumnsInItsFixedOrder) {
  TolvContext *c = console("psx");
  c->settings.input_source[0] = 2;
  // The pad list stays empty, so this also shows that the grid is drawn for a gamepad that is
  // chosen but not connected.
  snprintf(c->settings.pad_guid[0], sizeof c->settings.pad_guid[0], "G1");
  PagesFixture f(1600, 900);
  f.frames(2, [&] { tolv_binding_grid(c, &f.layout()); });
  EXPECT_EQ(probe_find("GAMEPAD BINDINGS - PLAYER 1").size(), 1u);
  std::vector<TolvProbeItem> cells = grid_cells();
  ASSERT_EQ(cells.size(), 24u);
  EXPECT_EQ(distinct_x(cells).size(), 3u);
  // Read across the lines: "Up", "Cross", "L1" is the first of eight lines, so each column runs
  // through every third name.
  const std::vector<std::string> expected = {
      "Up",          "Cross",          "L1",   "Down",         "Circle",        "L2",
      "Left",        "Square",         "R1",   "Right",        "Triangle",      "R2",
      "L-Stick Up",  "R-Stick Up",     "Start", "L-Stick Down", "R-Stick Down",  "Select",
      "L-Stick Left", "R-Stick Left",  "L3",   "L-Stick Right", "R-Stick Right", "R3"};
  EXPECT_EQ(cell_order(cells), expected);
}

TEST_F(Pages, TheSnesGridFollowsItsOrderTableAndAnotherRowCountFallsBack) {
  TolvContext *c = console("snes");
  c->settings.input_source[0] = 1;
  PagesFixture f(1600, 900);
  f.frames(2, [&] { tolv_binding_grid(c, &f.layout()); });
  std::vector<TolvProbeItem> cells = grid_cells();
  ASSERT_EQ(cells.size(), 12u);
  EXPECT_EQ(distinct_x(cells).size(), 3u);
  const std::vector<std::string> by_table = {"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y",
                                             "Select"};
  EXPECT_EQ(cell_order(cells), by_table);

  // The same console with ten rows: the table no longer fits; row order, up to 4 columns.
  TolvConsoleDesc ten = *c->console;
  // The copy keeps the shared descriptor unchanged for other tests. It lives on the stack and the
  // context points at it, so nothing may draw with this context once the test body ends.
  ten.button_count = 10;
  c->console = &ten;
  f.frames(2, [&] { tolv_binding_grid(c, &f.layout()); });
  cells = grid_cells();
  ASSERT_EQ(cells.size(), 10u);
  EXPECT_EQ(distinct_x(cells).size(), 4u);
  // Ten cells in four columns fill two lines of four and one of two. Start and Select are missing
  // because they are the last two of the twelve rows.
  const std::vector<std::string> by_row = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R"};
  EXPECT_EQ(cell_order(cells), by_row);
  // A narrow page: one column.
  f.frames(2, [&] { in_width(200.0f, [&] { tolv_binding_grid(c, &f.layout()); }); });
  EXPECT_EQ(distinct_x(grid_cells()).size(), 1u);
}

// ---- controller panel and configuration page ------------------------------------------

TEST_F(Pages, TheAccessoryCardStandsBesideTheSeatCardFromLabelGapPlus600) {
  TolvContext *c = console("n64");
  c->max_ports = 4;
  c->port_count = 4;
  c->settings.pak_kind[0] = 1;
  PagesFixture f(1400, 900);
  // The gap is read from the layout, so the limit follows the style in use instead of a fixed
  // number.
  const float g = f.layout().label_gap;
  for (float width : {g + 600.0f, g + 599.0f}) {
    f.frames(3, [&] { in_width(width, [&] { tolv_page_players(c, &f.layout()); }); });
    ImGuiWindow *pc = child_window("pc"), *pk = child_window("pk0");
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(pk, nullptr);
    if (width >= g + 600.0f) {
      EXPECT_NEAR(pc->Size.x, 300.0f, 0.5f);
      EXPECT_NEAR(pk->Pos.x, pc->Pos.x + 300.0f + g, 0.5f) << "beside";
      EXPECT_NEAR(pk->Pos.y, pc->Pos.y, 0.5f);
    } else {
      EXPECT_NEAR(pc->Size.x, width, 0.5f);
      EXPECT_NEAR(pk->Pos.x, pc->Pos.x, 0.5f) << "below";
      EXPECT_GT(pk->Pos.y, pc->Pos.y + pc->Size.y);
    }
  }
  EXPECT_EQ(probe_find("PLAYER 1 - TRANSFER PAK").size(), 1u);
}

TEST_F(Pages, ADeadZoneAboveFiftyWidensTheSliderUntilItIsDraggedBack) {
  TolvContext *c = console("snes");
  // Above the usual bound of 50, so the slider has to open with 0..100 or it could not show the
  // stored value.
  c->settings.deadzone[0] = 60;
  PagesFixture f(1200, 900);
  auto draw = [&] { tolv_page_controller_config(c, &f.layout()); };
  f.frames(3, draw);
  auto slider = probe_find("##dz 0..100", TOLV_PROBE_SLIDER);
  ASSERT_EQ(slider.size(), 1u);
  // Drag the grab to 40 of 0..100: the slider's usable track runs between half a grab
  // from each end, inside the frame padding.
  const ImGuiStyle &st = ImGui::GetStyle();
  // Follows ImGui's integer slider: 101 steps share the width less 2 pixels at each end, and the
  // grab is never smaller than GrabMinSize. With a width of 206 and a minimum of 12, the step is
  // 2, the grab 12 and the track 190, so 40 lies 8 + 76 = 84 pixels from the left edge.
  const float grab = std::max(st.GrabMinSize, (slider[0].w - 2.0f * 2.0f) / 101.0f);
  const float left = slider[0].x + 2.0f + grab * 0.5f, track = slider[0].w - 4.0f - grab;
  const float y = slider[0].y + slider[0].h * 0.5f;
  // Hover for a frame, then press near the current 60. The press has to keep the value above 50,
  // or the slider would narrow before the drag.
  f.pointer(slider[0].x + slider[0].w * 0.6f, y);
  f.frame(draw);
  f.pointer(slider[0].x + slider[0].w * 0.6f, y, true);
  f.frame(draw);
  // One frame held at 40 (a second one would read the position against the new bound),
  // then the release.
  f.pointer(left + track * 0.40f, y, true);
  f.frame(draw);
  f.pointer(left + track * 0.40f, y);
  f.frame(draw);
  EXPECT_NEAR(c->settings.deadzone[0], 40, 1);
  f.frame(draw);
  EXPECT_EQ(probe_find("##dz 0..50", TOLV_PROBE_SLIDER).size(), 1u) << "the next frame bounds it at 50";
}

// ---- hotkeys and input ------------------------------------------------------------------

TEST_F(Pages, HotkeyColumnsFollowTheWidthAndAnEmptyMaskShowsTheHeader) {
  // The limits are multiples of 280: two columns from 560, three from 840. The result never leaves
  // 1 to 3, however narrow or wide the page is.
  EXPECT_EQ(tolv_hotkey_columns(559.0f), 1);
  EXPECT_EQ(tolv_hotkey_columns(560.0f), 2);
  EXPECT_EQ(tolv_hotkey_columns(839.0f), 2);
  EXPECT_EQ(tolv_hotkey_columns(840.0f), 3);
  EXPECT_EQ(tolv_hotkey_columns(4000.0f), 3);
  EXPECT_EQ(tolv_hotkey_columns(10.0f), 1);
  TolvContext *c = console("snes");
  // Bits 0 to 10 (0x7FF) together with bits 14 and 15 (0xC000); each bit is one hotkey row.
  EXPECT_EQ(tolv_hotkey_mask(c), 0xC7FFu);
  PagesFixture f(1400, 900);
  const struct {
    float width;
    size_t columns;
  } widths[] = {{559.0f, 1}, {560.0f, 2}, {839.0f, 2}, {840.0f, 3}};
  for (const auto &w : widths) {
    f.frames(2, [&] { in_width(w.width, [&] { tolv_page_hotkeys(c, &f.layout()); }); });
    // No hotkey has a label in the zeroed context, so every row draws an unbound button, and the
    // different left edges of those buttons give the columns. The 13 rows of this mask are enough
    // to fill three.
    EXPECT_EQ(distinct_x(probe_find("(unbound)", TOLV_PROBE_BUTTON)).size(), w.columns) << w.width;
  }
  TolvContext *n = console("n64");
  EXPECT_EQ(tolv_hotkey_mask(n), 0u);
  f.frames(2, [&] { tolv_page_hotkeys(n, &f.layout()); });
  EXPECT_EQ(probe_find("HOTKEYS").size(), 1u);
  EXPECT_TRUE(probe_items(TOLV_PROBE_BUTTON).empty());
  EXPECT_NE(ImGui::FindWindowByName("##test"), nullptr);
  n->has_solar_sensor = 1;
  n->has_launcher_hotkey = 1;
  // The two flags together add bits 11, 12, 13 and 16, although the descriptor itself gives no
  // rows.
  EXPECT_EQ(tolv_hotkey_mask(n), 0x13800u);
  // A missing descriptor is a valid state: the mask falls back to bits 0 to 10 and keeps the four
  // bits from the flags, 0x7FF + 0x13800 = 0x13FFF.
  n->console = nullptr;
  EXPECT_EQ(tolv_hotkey_mask(n), 0x13FFFu) << "rows 0 to 10 without a descriptor";
}

TEST_F(Pages, InputPanelHidesWithoutASwitchAndAStylusAloneHasNoGap) {
  TolvContext *c = console("psx");
  EXPECT_EQ(tolv_panel_input_visible(c), 0);
  c->has_virtual_stylus = 1;
  EXPECT_EQ(tolv_panel_input_visible(c), 1);
  PagesFixture f(900, 600);
  f.frames(2, [&] { tolv_page_input(c, &f.layout()); });
  auto stylus = probe_find("Virtual Stylus", TOLV_PROBE_CHECK);
  ASSERT_EQ(stylus.size(), 1u);
  // Kept as a number because the stylus list is replaced later. It is compared with the multitap
  // drawn as the only switch, so both stand first under the header.
  const float alone = stylus[0].y;
  c->has_virtual_stylus = 0;
  c->max_ports = 3; /* the multitap */
  c->multitap_mode = 2;
  f.frames(2, [&] { tolv_page_input(c, &f.layout()); });
  auto multitap = probe_find("Multitap", TOLV_PROBE_CHECK);
  ASSERT_EQ(multitap.size(), 1u);
  EXPECT_NEAR(alone, multitap[0].y, 0.5f) << "the first switch stands right under the header";
  // With both switches on, the multitap keeps its place above, so its position from the previous
  // draw still serves to measure the gap.
  c->has_virtual_stylus = 1;
  f.frames(2, [&] { tolv_page_input(c, &f.layout()); });
  stylus = probe_find("Virtual Stylus", TOLV_PROBE_CHECK);
  ASSERT_EQ(stylus.size(), 1u);
  EXPECT_GT(stylus[0].y, multitap[0].y + multitap[0].h + f.layout().item_spacing - 0.5f) << "a gap under a switch";
}

// ---- the capture feed -------------------------------------------------------------------

TEST_F(Pages, TheFeedCancelsOnEscapeAndIgnoresWhatTheRowCannotTake) {
  // The feed returns 1 when it has used an event and 0 when it leaves it alone. An event the row
  // cannot take does not end the capture, so the next one is still fed to the same row.
  TolvContext *c = console("snes");
  EXPECT_EQ(tolv_capture_feed(c, nullptr), 0);
  TolvCaptureEvent k = {TOLV_CAPTURE_KEY, 14, 0, 0};
  EXPECT_EQ(tolv_capture_feed(c, &k), 0) << "nothing listens";
  tolv_capture_hotkey(c, 3);
  TolvCaptureEvent pad = {TOLV_CAPTURE_PAD_BUTTON, 0, 0, 5};
  EXPECT_EQ(tolv_capture_feed(c, &pad), 0) << "a hotkey takes keys only";
  EXPECT_TRUE(c->hotkey_capture);
  TolvCaptureEvent esc = {TOLV_CAPTURE_KEY, TOLV_SCANCODE_ESCAPE, 0, 0};
  EXPECT_EQ(tolv_capture_feed(c, &esc), 1);
  EXPECT_FALSE(c->hotkey_capture);
  EXPECT_STREQ(c->hotkey_labels[3], "");
  tolv_capture_hotkey(c, 3);
  EXPECT_EQ(tolv_capture_feed(c, &k), 1);
  EXPECT_STREQ(c->hotkey_labels[3], "K");

  // With this flag on, the captured codes are read back from the settings, as the checks below do.
  c->keybinds_in_settings = 1;
  c->settings.input_source[0] = 2;
  tolv_capture_pad(c, 4);
  EXPECT_EQ(tolv_capture_feed(c, &k), 0) << "a pad row ignores keys";
  TolvCaptureEvent axis = {TOLV_CAPTURE_PAD_AXIS, 1, -1, 5};
  EXPECT_EQ(tolv_capture_feed(c, &axis), 1);
  // 100 + 2 * axis 1, with nothing added for the negative direction, gives 102, the same scheme
  // the code texts use.
  EXPECT_EQ(c->settings.pad_codes[0][4], 102) << "left y, negative";
  tolv_capture_key(c, 2);
  EXPECT_EQ(tolv_capture_feed(c, &k), 1);
  EXPECT_EQ(c->settings.key_codes[0][2], 14);
  tolv_capture_key(c, 2);
  TolvCaptureEvent mouse = {TOLV_CAPTURE_MOUSE, 1, 0, 0};
  EXPECT_EQ(tolv_capture_feed(c, &mouse), 0) << "only the PlayStation's keys take mouse buttons";
  // The refused mouse button left the row listening, so Backspace goes to that same capture. It
  // clears the 14 stored before to 0 and ends the capture.
  TolvCaptureEvent back = {TOLV_CAPTURE_KEY, TOLV_SCANCODE_BACKSPACE, 0, 0};
  EXPECT_EQ(tolv_capture_feed(c, &back), 1);
  EXPECT_EQ(c->settings.key_codes[0][2], 0);
  EXPECT_FALSE(tolv_capture_listening(c));
}

TEST_F(Pages, PlayStationMapAllOfKeysWalksTheGridOrderAndTakesMouseButtons) {
  TolvContext *c = console("psx");
  c->settings.input_source[0] = 1;
  // Started once only: each accepted event moves the capture on to the next row of the order
  // table, and the 24th ends it.
  tolv_map_all_bindings(c);
  ASSERT_TRUE(c->capture_active);
  for (int step = 0; step < 24; step++) {
    ASSERT_TRUE(c->capture_active) << step;
    EXPECT_EQ(c->capture_row, g_tolv_psx_grid_order[step]) << step;
    // Key codes run from 4 to 27, the scancodes of A to X, so no step meets Escape or Backspace,
    // which would cancel or clear. Step 3 sends mouse button 2 instead.
    TolvCaptureEvent e = {step == 3 ? TOLV_CAPTURE_MOUSE : TOLV_CAPTURE_KEY, step == 3 ? 2 : 4 + step, 0, 0};
    EXPECT_EQ(tolv_capture_feed(c, &e), 1);
  }
  EXPECT_FALSE(c->capture_active);
  EXPECT_FALSE(c->capture_map_all);
  EXPECT_STREQ(c->key_labels[0][3], "Mouse2") << "Right took the mouse's second button";
  EXPECT_STREQ(c->key_labels[0][0], "A");
}

TEST_F(Pages, GyroOutputAndTheCameraFeature) {
  // The output falls by 128 for each unit of rate times sensitivity, so -1 at 2 gives 256. 20 at 1
  // would give -2560 and is held at -1536. A negative zero would pass the third check, as it
  // compares equal to 0.
  EXPECT_EQ(tolv_gyro_output(20.0f, 1.0f), -1536.0f);
  EXPECT_EQ(tolv_gyro_output(-1.0f, 2.0f), 256.0f);
  EXPECT_EQ(tolv_gyro_output(0.0f, 4.0f), 0.0f);
  EXPECT_EQ(tolv_camera_feature_enabled(console("nes")), 0) << "no provider";
}

} // namespace
