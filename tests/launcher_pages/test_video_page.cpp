// The video page: the region and its layouts, through the page harness's probe and with
// the page drawn in a test context.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_lib/pages/video_page.h"
#include "launcher_lib/pages/widgets.h"
#include "harness_run.h"
#include "page_probe.h"
#include "pages_fixture.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
// Runs the video settings panel through PageRun and checks it by looking up the probe items of the
// drawn frame. The usual cycle is to set capability flags or settings on p.ctx, draw, find an item
// by label and kind, click it, and read p.ctx.settings back. A change to the context reaches the
// probe only with the next draw, so lookups are repeated after one. One test runs the harness
// instead and reads its probe records from a TSV file.
static const unsigned k_muted = 0x808080FFu; /* the fixture's color_muted */

// The video panel over a zero-filled context; labels() draws and reads the row labels.
struct VideoPage : PageRun {
  VideoPage() : PageRun(tolv_panel_video_draw) {}
  // Picks texts by colour alone, so any other text in the muted colour is returned too, in probe
  // order. It draws a frame first, so callers may change the context just before the call.
  std::vector<std::string> labels() {
    draw();
    return probe_texts_in(k_muted);
  }
};

TEST(VideoPage, NoCapabilityShowsThreeRowsInAFilledRegionThatDoesNotScroll) {
  VideoPage p;
  EXPECT_EQ(p.labels(), (std::vector<std::string>{"Window scale", "Fullscreen", "Linear filtering"}));
  EXPECT_FALSE(tolv_video_extended(&p.ctx));
  EXPECT_EQ(probe_find("DISPLAY", TOLV_PROBE_TEXT).size(), 1u);
  ImGuiWindow *w = child_window("disp");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoScrollbar);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoScrollWithMouse);
  EXPECT_GT(w->WindowBorderSize, 0.0f);
  EXPECT_GT(w->Size.y, 500.0f) << "fills the panel's remaining height";
  // Any optional row makes the region follow its content instead.
  p.ctx.has_frame_blend = 1;
  // Drawn twice because ImGui measures a region's content during one frame and applies the size in
  // the next.
  p.draw();
  p.draw();
  EXPECT_LT(child_window("disp")->Size.y, 300.0f);
  EXPECT_EQ(probe_texts_in(k_muted),
            (std::vector<std::string>{"Window scale", "Fullscreen", "Linear filtering", "Frame blending"}));
  // no_linear_filter drops the filter row.
  p.ctx.no_linear_filter = 1;
  // has_frame_blend is still set from above, so only the filter row disappears and the order of
  // the rest holds.
  EXPECT_EQ(p.labels(), (std::vector<std::string>{"Window scale", "Fullscreen", "Frame blending"}));
}

// Every capability set through the harness: the row labels of the video column in the
// extended layout's order.
TEST(VideoPage, HarnessShowsTheExtendedLayoutInItsOrder) {
  const fs::path dir = pages_test_dir("video_page");
  std::string sets;
  // Capabilities alone do not bring out each row: frame interpolation also needs a renderer index
  // other than 0, and "Presentation target" needs frame interpolation switched on.
  for (const char *s :
       {"has_window_size=1", "has_integer_scaling=1", "has_renderer_choice=1", "has_internal_resolution=1",
        "has_fractional_scaling=1", "has_frame_blend=1", "has_antialiasing=1", "has_fmv_filter=1",
        "has_affine_smoothing=1", "has_shaders=1", "has_screen_model=1", "has_scanlines=1",
        "has_frame_interpolation=1", "has_vsync_modes=1", "has_skip_fmvs=1", "has_rewind=1", "has_run_ahead=1",
        "has_hd_textures=1", "aspect_mask=7", "settings.renderer_index=1", "settings.scanlines=1",
        "settings.frame_interpolation=1", "settings.antialiasing=2"})
    sets += std::string(" --set ") + s;
  // A failed run ends the test here with the harness's stderr in the message, and the directory
  // stays on disk because the removal comes later.
  ASSERT_EQ(harness_run(dir.string(), "--console snes --page 1 --size 1600x1000" + sets + " --probe probe.tsv"), 0)
      << test_file_read((dir / "stderr.txt").string());
  auto rows = probe_file_read((dir / "probe.tsv").string());
  fs::remove_all(dir);
  // The huge start value means "not found": if no row is labelled AUDIO it is unchanged and the
  // assertion below fails, instead of the filter silently accepting all columns.
  float column_end = 1e9f;
  for (const ProbeLine &r : rows)
    if (r.label == "AUDIO") column_end = r.x - 10.0f; /* a header's title starts 10 pixels in */
  ASSERT_LT(column_end, 1e9f);
  unsigned muted = probe_colour({0.60f, 0.62f, 0.67f, 1.0f});
  std::vector<std::string> labels;
  // Alpha is the lowest byte, so setting it to FF compares only red, green and blue: 0x80808040
  // and 0x808080FF would count as the same colour. The x limit keeps out muted texts from the
  // audio column onwards.
  for (const ProbeLine &r : rows)
    if (r.kind == "text" && (r.colour | 0xFF) == muted && r.x < column_end) labels.push_back(r.label); /* any alpha */
  // The comparison is exact in content and order. "(none selected)" belongs to it because the
  // filter goes by colour and position, not by whether a text names a row.
  EXPECT_EQ(labels, (std::vector<std::string>{"Window size", "Integer scaling", "Renderer", "Supersampling",
                                              "Fullscreen", "Aspect ratio", "Scaling filter", "Frame blending",
                                              "Antialiasing", "FMV filtering", "Affine background smoothing",
                                              "Shader", "Screen model", "Scanlines", "Scanline strength",
                                              "Frame interpolation", "Presentation target", "VSync", "Skip FMVs",
                                              "Rewind", "Rewind buffer", "Rewind interval", "Run-ahead",
                                              "(none selected)"}));
}

TEST(VideoPage, FmvFilteringWithoutAntialiasingIsADisabledNearestThatExplains) {
  VideoPage p;
  p.ctx.has_antialiasing = p.ctx.has_fmv_filter = 1;
  // A value whose label is not "Nearest", so the test can tell a button that ignores the setting
  // from one that shows it. The check after antialiasing is turned on relies on this 2 still being
  // stored.
  p.ctx.settings.fmv_filter = 2;
  p.draw();
  TolvProbeItem b;
  ASSERT_TRUE(probe_after("FMV filtering", TOLV_PROBE_BUTTON, &b));
  EXPECT_STREQ(b.label, "Nearest");
  EXPECT_EQ(b.enabled, 0);
  p.click(b);
  EXPECT_EQ(p.ctx.settings.fmv_filter, 2) << "cannot be clicked";
  p.f.pointer(b.x + 4, b.y + 4);
  // Enough frames with a still pointer for the hover delay to run out, so the explanation appears
  // even though the button is disabled.
  for (int i = 0; i < 40; i++) p.draw();
  EXPECT_EQ(probe_find("Antialiasing is off, so video is presented with hard pixels.", TOLV_PROBE_TEXT).size(), 1u);
  // With antialiasing on the button shows the setting and steps it.
  p.ctx.settings.antialiasing = 4;
  p.f.pointer(-1, -1);
  p.draw();
  // Looked up again because b is a copy from an earlier frame, with the old label and enabled
  // state.
  ASSERT_TRUE(probe_after("FMV filtering", TOLV_PROBE_BUTTON, &b));
  EXPECT_STRNE(b.label, "Nearest");
  EXPECT_EQ(b.enabled, 1);
}

TEST(VideoPage, RewindRowsStayDisabledWhileRewindIsOffAndCyclingReachesThirty) {
  VideoPage p;
  p.ctx.has_rewind = 1;
  // Starting at 15 puts the largest step first and the wrap-around second.
  p.ctx.settings.rewind_interval = 15;
  p.draw();
  TolvProbeItem buffer, interval, check;
  ASSERT_TRUE(probe_after("Rewind buffer", TOLV_PROBE_BUTTON, &buffer));
  ASSERT_TRUE(probe_after("Rewind interval", TOLV_PROBE_BUTTON, &interval));
  EXPECT_EQ(buffer.enabled, 0);
  EXPECT_EQ(interval.enabled, 0);
  ASSERT_TRUE(probe_after("Rewind", TOLV_PROBE_CHECK, &check));
  p.click(check);
  EXPECT_EQ(p.ctx.settings.rewind_enabled, 1);
  p.draw();
  // The first copy was taken while rewind was off, so the enabled state has to come from the new
  // frame.
  ASSERT_TRUE(probe_after("Rewind interval", TOLV_PROBE_BUTTON, &interval));
  EXPECT_EQ(interval.enabled, 1);
  std::vector<std::string> seen;
  // Each click changes the setting but the button keeps its place, so one probe item serves all
  // six. They make a full round: 15 to 30, wrap to 1, then 4, 8, 12 and back to 15.
  for (int i = 0; i < 6; i++) {
    p.click(interval);
    seen.push_back(std::to_string(p.ctx.settings.rewind_interval));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"30", "1", "4", "8", "12", "15"}));
}

TEST(VideoPage, FrameInterpolationNeedsARendererOtherThanTheFirst) {
  VideoPage p;
  p.ctx.has_frame_interpolation = 1;
  auto labels = p.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Frame interpolation"), 0);
  // The setting alone brings the row out; has_renderer_choice stays 0 throughout.
  p.ctx.settings.renderer_index = 1;
  labels = p.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Frame interpolation"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Presentation target"), 0) << "only while it is on";
}

// A provider of one feature that turns VSync off while enabled.
static int one_feature(void *) { return 1; }
static int vsync_feature(void *, int index, TolvModFeatureInfo *out) {
  // Clearing the whole struct first leaves zero in the fields not set below, also when the index
  // is out of range and 0 is returned.
  memset(out, 0, sizeof *out);
  if (index != 0) return 0;
  strcpy(out->name, "Widescreen Hack");
  out->enabled = 1;
  out->vsync_off = 1;
  return 1;
}

// Both layouts are covered: has_rewind switches to the extended one, where the normal VSync
// control has the id "##vsync_mode" instead of "##vsync". The overriding row has the same id in
// both.
TEST(VideoPage, AModThatTurnsVSyncOffDisablesTheRowAndNamesItself) {
  for (int extended = 0; extended < 2; extended++) {
    VideoPage p;
    TolvModProvider prov;
    memset(&prov, 0, sizeof prov);
    prov.feature_count = one_feature;
    prov.feature_get = vsync_feature;
    p.ctx.mod_provider = &prov;
    p.ctx.has_vsync_modes = 1;
    p.ctx.has_rewind = (u8)extended;
    p.draw();
    auto combo = probe_find("##vsync_overridden", TOLV_PROBE_COMBO);
    ASSERT_EQ(combo.size(), 1u) << extended;
    EXPECT_EQ(combo[0].enabled, 0);
    TolvProbeItem preview;
    ASSERT_TRUE(probe_after("VSync", TOLV_PROBE_TEXT, &preview));
    EXPECT_STREQ(preview.label, "Off");
    EXPECT_EQ(probe_find("Off while this mod is on: Widescreen Hack", TOLV_PROBE_TEXT).size(), 1u);
    // Searched without a kind, so neither normal control may be present in any form beside the
    // disabled one.
    EXPECT_TRUE(probe_find("##vsync").empty() && probe_find("##vsync_mode").empty());
    // Without the provider the normal row is back.
    p.ctx.mod_provider = nullptr;
    p.draw();
    EXPECT_EQ(probe_find(extended ? "##vsync_mode" : "##vsync").size(), 1u);
  }
}

TEST(VideoPage, CombosAndChecksChangeTheirSettings) {
  VideoPage p;
  p.ctx.has_vsync_modes = 1;
  p.ctx.has_integer_scaling = 1;
  p.draw();
  p.click(probe_find("##intscale", TOLV_PROBE_CHECK)[0]);
  EXPECT_EQ(p.ctx.settings.integer_scaling, 1);
  // The checkbox is tried from 1 and must leave 2, not 0.
  p.ctx.settings.vsync_mode = 1;
  p.draw();
  p.click(probe_find("##vsync", TOLV_PROBE_CHECK)[0]);
  EXPECT_EQ(p.ctx.settings.vsync_mode, 2);
  // The window-scale combo: a stored 0 shows as 1x and stays until a pick.
  p.draw();
  TolvProbeItem preview;
  ASSERT_TRUE(probe_after("Window scale", TOLV_PROBE_TEXT, &preview));
  EXPECT_STREQ(preview.label, "1x");
  EXPECT_EQ(p.ctx.settings.window_scale, 0);
  p.click(probe_find("##window_scale", TOLV_PROBE_COMBO)[0]);
  // The click opened the popup. Moving the pointer away and drawing once more gets past the
  // popup's first frame, which only measures it, so its rows can be found as buttons.
  p.f.pointer(-1, -1);
  p.draw();
  auto three = probe_find("3x", TOLV_PROBE_BUTTON);
  ASSERT_EQ(three.size(), 1u);
  p.click(three[0]);
  EXPECT_EQ(p.ctx.settings.window_scale, 3);
}
