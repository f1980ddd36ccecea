// The setting-row widgets, seen through the probe.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher_lib/pages/widgets.h"
#include "pages_fixture.h"

// Draws the setting-row widgets in frames run by PagesFixture and checks their return values,
// their probe items and the settings they change. Calls that measure text or lay out widgets need
// a live frame, so they sit in lambdas passed to f.frame; most probe lookups follow after the
// frame has ended. Interactive tests reuse a draw lambda across frames and clicks, which keeps the
// widget ids the same while the pointer moves. Non-ASCII text is written as UTF-8 bytes, since
// several tests depend on the difference between bytes and characters.
static const char k_ellipsis[] = "\xE2\x80\xA6";

// Steps from lead byte to lead byte and requires the right number of continuation bytes (10xxxxxx)
// after each. It checks this structure only, not the code points, which is what shows a character
// cut in half. An empty string is valid.
static bool valid_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE3 >> 4 is
    // 14, so three. A continuation byte such as 0x82 matches no case and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Zero means the character starts with a byte that cannot lead, as after a cut at the front;
    // the second test catches a character cut off at the end of the string.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(Text, NullIsEmpty) {
  EXPECT_STREQ(tolv_text(nullptr), "");
  const char *t = "Volume";
  // Compares addresses, not contents: a non-null string must come back as the same pointer.
  EXPECT_EQ(tolv_text(t), t);
}

TEST(FitText, ShortensFromTheFrontByWholeCharacters) {
  PagesFixture f;
  // The widths measured below depend on this font, so the test stops here without it.
  ASSERT_TRUE(f.font_merged()) << "the pages' font is missing from assets/fonts/";
  f.frame([&] {
    char out[512];
    // A path that fits comes back unchanged; a long name in a tiny width is "…" alone.
    EXPECT_STREQ(tolv_fit_text("/roms/game.sfc", 1000.0f, out, sizeof out), "/roms/game.sfc");
    EXPECT_STREQ(tolv_fit_text("a_very_long_file_name_of_a_game.sfc", 4.0f, out, sizeof out), k_ellipsis);
    EXPECT_STREQ(tolv_fit_text(nullptr, 10.0f, out, sizeof out), "");

    // A shortened path keeps its end.
    const char *path = "/home/player/games/super/collection/title.sfc";
    // 60% of the path's own width, so it cannot fit whatever the font's metrics are.
    float w = ImGui::CalcTextSize(path).x * 0.6f;
    std::string got = tolv_fit_text(path, w, out, sizeof out);
    ASSERT_EQ(got.compare(0, 3, k_ellipsis), 0) << got;
    // The ellipsis takes three bytes, so substr(3) is the kept part, which must occur unchanged in
    // the path.
    EXPECT_NE(std::string(path).find(got.substr(3)), std::string::npos);
    EXPECT_LE(ImGui::CalcTextSize(got.c_str()).x, w);
    EXPECT_EQ(got.substr(got.size() - 9), "title.sfc");

    // A Japanese name is cut between characters, never inside one.
    const char *jp = "\xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80\xE3\x81\xAE\xE4\xBC\x9D\xE8\xAA\xAC "
                     "\xE7\xA5\x9E\xE3\x80\x85\xE3\x81\xAE\xE3\x83\x88\xE3\x83\xA9\xE3\x82\xA4.sfc";
    // Small steps move the cut through many positions in the name. The loop ends below the full
    // width, so the name never fits and the ellipsis is expected at each width.
    for (float width = 10.0f; width < ImGui::CalcTextSize(jp).x; width += 3.0f) {
      std::string r = tolv_fit_text(jp, width, out, sizeof out);
      EXPECT_TRUE(valid_utf8(r)) << "width " << width;
      EXPECT_EQ(r.compare(0, 3, k_ellipsis), 0);
    }

    // A path longer than the fitter's scratch in a wide box shows "…" and its end, file
    // name included, not a cut middle.
    std::string longp = "/media/" + std::string(380, 'd') + "/final_name.sfc";
    // Room for the last 300 bytes and a little more, while the whole path has 7 + 380 + 15 = 402.
    // The assertion below confirms that it still has to be shortened.
    float wide = ImGui::CalcTextSize(longp.c_str() + longp.size() - 300).x + 40.0f;
    ASSERT_LT(wide, ImGui::CalcTextSize(longp.c_str()).x);
    std::string r = tolv_fit_text(longp.c_str(), wide, out, sizeof out);
    EXPECT_EQ(r.compare(0, 3, k_ellipsis), 0);
    EXPECT_EQ(r.substr(r.size() - 14), "final_name.sfc") << r;
    // What follows the ellipsis must be exactly the path's tail: a result of 303 bytes, for
    // example, has to match from offset 402 - 300 = 102 to the end.
    EXPECT_EQ(longp.compare(longp.size() - (r.size() - 3), std::string::npos, r.substr(3)), 0);
    EXPECT_LT(r.size(), (size_t)TOLV_FIT_SCRATCH_SIZE);

    // The copy into a small buffer stops before a character that does not fit.
    char small[5];
    // Three characters of two bytes each need 7 bytes with the terminator. Five bytes hold two of
    // them and the terminator, with no half character left over.
    tolv_fit_text("\xC3\xA9\xC3\xA9\xC3\xA9", 1000.0f, small, sizeof small);
    EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9");
    char tiny[3];
    tolv_fit_text("abcdefghijklmnop", 4.0f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "") << "the ellipsis does not fit three bytes";
  });
}

TEST(SectionHeader, DrawsWholeCharactersInTheAccentColour) {
  PagesFixture f;
  const char *title = "\xC3\x89QUIPE"; /* "ÉQUIPE": a two-byte character first */
  f.frame([&] { tolv_section_header(title); });
  auto t = probe_find(title, TOLV_PROBE_TEXT);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].colour, 0xFF8000FFu);
  float want = 0.0f;
  f.frame([&] {
    const char *chars[] = {"\xC3\x89", "Q", "U", "I", "P", "E"};
    // The header advances by each character's width plus 2.2 pixels, the last one included.
    // Stepping by bytes would add a seventh gap, far outside the 0.01 tolerance.
    for (const char *c : chars) want += ImGui::CalcTextSize(c).x + 2.2f;
  });
  EXPECT_NEAR(t[0].w, want, 0.01f) << "six characters, not seven bytes";
}

TEST(ImageFit, ScalesIntoTheBoxOrReservesIt) {
  PagesFixture f;
  ImVec2 reserved;
  f.frame([&] {
    // The smaller of the two ratios applies: 50/100 = 0.5 against 50/50 = 1, so the image is drawn
    // at 50 by 25.
    tolv_image_fit(TolvTexture{7, 100, 50}, 50.0f, 50.0f);
    tolv_image_fit(TolvTexture{0, 100, 50}, 40.0f, 30.0f);
    // Must directly follow the call it measures, because ImGui reports the size of the last item
    // submitted.
    reserved = ImGui::GetItemRectSize();
    tolv_image_fit(TolvTexture{7, 0, 50}, 40.0f, 30.0f);
  });
  auto images = probe_items(TOLV_PROBE_IMAGE);
  ASSERT_EQ(images.size(), 1u) << "a zero name or size draws nothing";
  EXPECT_FLOAT_EQ(images[0].w, 50.0f);
  EXPECT_FLOAT_EQ(images[0].h, 25.0f);
  EXPECT_FLOAT_EQ(reserved.x, 40.0f);
  EXPECT_FLOAT_EQ(reserved.y, 30.0f);
}

TEST(SettingLabel, TooltipOnlyForLabelsInTheTableAfterTheHoverDelay) {
  PagesFixture f;
  auto draw = [&] {
    tolv_setting_label("Volume", &f.layout(), 150.0f);
    tolv_ui_button("##control", ImVec2(150, 20));
    tolv_setting_label("Brightness", &f.layout(), 150.0f);
    tolv_ui_button("##control2", ImVec2(150, 20));
  };
  const std::string tip = "Adjust output volume without changing game speed.";
  f.frame(draw);
  auto vol = probe_find("Volume", TOLV_PROBE_TEXT);
  ASSERT_EQ(vol.size(), 1u);
  EXPECT_EQ(vol[0].colour, 0x808080FFu) << "labels are muted";
  f.pointer(vol[0].x + 2, vol[0].y + 2);
  // Five frames are too few for the delay; the 30 that follow with the pointer unmoved take it
  // past.
  f.frames(5, draw);
  EXPECT_TRUE(probe_find(tip).empty()) << "not before the hover delay";
  f.frames(30, draw);
  EXPECT_EQ(probe_find(tip, TOLV_PROBE_TEXT).size(), 1u);

  auto other = probe_find("Brightness", TOLV_PROBE_TEXT);
  ASSERT_EQ(other.size(), 1u);
  f.pointer(other[0].x + 2, other[0].y + 2);
  // More frames than were enough for "Volume", so a missing tooltip cannot be put down to the
  // delay.
  f.frames(40, draw);
  EXPECT_TRUE(probe_find(tip).empty());
  // Only the two labels count as texts here; a tooltip would be a third.
  EXPECT_EQ(probe_items(TOLV_PROBE_TEXT).size(), 2u) << "a label outside the table has no tooltip";
  EXPECT_EQ(tolv_setting_tooltip("VSync") != nullptr, true);
  EXPECT_EQ(tolv_setting_tooltip("vsync"), nullptr) << "the exact label only";
}

TEST(SettingLabel, DisabledRowStillExplains) {
  PagesFixture f;
  auto draw = [&] {
    // ImGui does not report a disabled item as hovered by default, so the label has to allow for
    // that or the row could not explain why it is off.
    ImGui::BeginDisabled();
    tolv_setting_label("FMV filtering", &f.layout(), 150.0f);
    tolv_ui_button("Nearest", ImVec2(150, 20));
    ImGui::EndDisabled();
  };
  f.frame(draw);
  auto label = probe_find("FMV filtering", TOLV_PROBE_TEXT);
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].enabled, 0);
  EXPECT_EQ(probe_find("Nearest", TOLV_PROBE_BUTTON)[0].enabled, 0);
  f.pointer(label[0].x + 2, label[0].y + 2);
  f.frames(40, draw);
  EXPECT_EQ(probe_find("Choose how original video frames are scaled. This does not add video detail.").size(), 1u);
}

TEST(ComboRow, RightAlignedInAWidePanelAndUnderItsLabelInANarrowOne) {
  PagesFixture f;
  struct {
    float panel;
    bool narrow;
  } cases[] = {{600.0f, false}, {120.0f, true}};
  // Both panels hold the same row with a least width of 150. At 600 it fits beside the label; at
  // 120 even the control alone is too wide.
  for (const auto &c : cases) {
    f.frame([&] {
      ImGui::BeginChild("panel", ImVec2(c.panel, 200));
      tolv_combo_row("VSync", &f.layout(), "##vsync", g_tolv_vsync_options, TOLV_VSYNC_OPTION_COUNT, 1);
      ImGui::EndChild();
    });
    auto label = probe_find("VSync", TOLV_PROBE_TEXT);
    auto combo = probe_find("##vsync", TOLV_PROBE_COMBO);
    auto preview = probe_find("On", TOLV_PROBE_TEXT);
    ASSERT_EQ(label.size(), 1u);
    ASSERT_EQ(combo.size(), 1u);
    ASSERT_EQ(preview.size(), 1u);
    if (c.narrow) {
      // No room beside the label for the least width: the combo takes the next line, as
      // wide as the panel and inside it.
      EXPECT_FLOAT_EQ(combo[0].w, c.panel);
      EXPECT_NEAR(combo[0].x, label[0].x, 0.01f);
      EXPECT_GE(combo[0].y, label[0].y + label[0].h);
      EXPECT_EQ(combo[0].cut, 0);
    } else {
      // The right edge is expected at the host window's left padding plus 600, since the child
      // starts at that padding.
      EXPECT_FLOAT_EQ(combo[0].w, 150.0f) << "the choices are narrower than the least width";
      // A child without a border has no padding: its content ends at its own right edge.
      EXPECT_NEAR(combo[0].x + combo[0].w, ImGui::GetStyle().WindowPadding.x + c.panel, 0.5f);
    }
  }
}

TEST(ComboRow, AValueInNoRowHasAnEmptyPreviewAndEveryRowIsOffered) {
  PagesFixture f;
  int chosen = 7;
  // The row returns the value it was given when nothing is picked, so chosen stays 7 while the
  // popup is only opened.
  auto draw = [&] { chosen = tolv_combo_row("VSync", &f.layout(), "##vsync", g_tolv_vsync_options, 3, 7); };
  f.frame(draw);
  auto combo = probe_find("##vsync", TOLV_PROBE_COMBO);
  ASSERT_EQ(combo.size(), 1u);
  auto texts = probe_items(TOLV_PROBE_TEXT);
  ASSERT_EQ(texts.size(), 2u); /* the label and the preview */
  EXPECT_STREQ(texts[1].label, "");
  f.click(combo[0], draw);
  f.frame(draw); /* a popup's first frame only measures it */
  EXPECT_EQ(chosen, 7);
  for (const char *row : {"Off", "On", "Adaptive"}) EXPECT_EQ(probe_find(row, TOLV_PROBE_BUTTON).size(), 1u) << row;
  TolvProbeItem adaptive = probe_find("Adaptive", TOLV_PROBE_BUTTON)[0];
  int got = 7;
  // A pick is returned in a single frame. The value passed in stays 7, so later frames of the
  // click return 7 again, and got must keep the pick instead of being overwritten.
  auto pick = [&] {
    int v = tolv_combo_row("VSync", &f.layout(), "##vsync", g_tolv_vsync_options, 3, 7);
    if (v != 7) got = v;
  };
  f.click(adaptive, pick);
  // The result is the option's stored value, not its position: "Adaptive" is the third row, index
  // 2, but gives 3.
  EXPECT_EQ(got, 3);
}

TEST(ControlWidth, NeededRoomAndTheLeastWidth) {
  PagesFixture f;
  f.frame([&] {
    const ImGuiStyle &s = ImGui::GetStyle();
    float avail = ImGui::GetContentRegionAvail().x;
    EXPECT_FLOAT_EQ(tolv_control_width("L", &f.layout(), 10.0f, false), 150.0f);
    // With the last argument true the width also covers the combo's arrow, a square of the frame
    // height, besides the text and the padding on both sides.
    EXPECT_FLOAT_EQ(tolv_control_width("L", &f.layout(), 300.0f, true),
                    2 * s.FramePadding.x + 300.0f + ImGui::GetFrameHeight());
    float room = avail - ImGui::CalcTextSize("L").x - f.layout().label_gap;
    // Asking for the whole line is more than what remains after the label and its gap, so the
    // width is limited to that room.
    EXPECT_FLOAT_EQ(tolv_control_width("L", &f.layout(), avail, false), room);
    EXPECT_FLOAT_EQ(tolv_vsync_combo_width(&f.layout()), 150.0f);
    // In a line narrower than the least width the control is as wide as the line.
    ImGui::BeginChild("narrow", ImVec2(100.0f, 50.0f));
    EXPECT_FLOAT_EQ(tolv_control_width("L", &f.layout(), 10.0f, false), 100.0f);
    ImGui::EndChild();
  });
}

TEST(CycleAndCheckRows, ClickAdvancesAndToggles) {
  PagesFixture f;
  std::unique_ptr<TolvContext> ctx(new TolvContext());
  memset(ctx.get(), 0, sizeof(TolvContext));
  ctx->settings.audio_rate = 32040;
  ctx->settings.rewind_enabled = 0;
  ctx->has_rewind = 1;
  // The lambda reads rewind_enabled afresh in each frame, so a click's change shows in the next
  // one. The cycle row takes one function for the next value and one for its text; the check row
  // takes the current state and a function that toggles it.
  auto draw = [&] {
    tolv_cycle_row(ctx.get(), "Sample rate", &f.layout(), tolv_audio_rate_next, tolv_audio_rate_label, "rate");
    tolv_check_row(ctx.get(), "Rewind", &f.layout(), "rewind", ctx->settings.rewind_enabled != 0, tolv_toggle_rewind);
  };
  f.frame(draw);
  auto button = probe_find("32040 Hz", TOLV_PROBE_BUTTON);
  ASSERT_EQ(button.size(), 1u);
  EXPECT_FLOAT_EQ(button[0].h, 30.0f);
  EXPECT_GE(button[0].w, 150.0f);
  f.click(button[0], draw);
  EXPECT_EQ(ctx->settings.audio_rate, 32000);
  // The button's text is looked up after a further frame, drawn with the new rate.
  f.frame(draw);
  EXPECT_EQ(probe_find("32000 Hz", TOLV_PROBE_BUTTON).size(), 1u);

  // The check row's id argument "rewind" appears in the probe with "##" in front.
  auto check = probe_find("##rewind", TOLV_PROBE_CHECK);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_FLOAT_EQ(check[0].w, ImGui::GetFrameHeight());
  f.click(check[0], draw);
  EXPECT_NE(ctx->settings.rewind_enabled, 0);
}
