// The panel table, the option tables, the identifier check, the path resolution, the
// verdict mark and the page frame.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/panels.h"
#include "pages_fixture.h"
#include "platform/sdl_layer.h"

// The consoles whose page lists are checked below; a console that is not named here goes
// unchecked, so a new one needs its key added.
static const char *const k_console_keys[] = {"snes", "psx", "gba", "n64", "nes", "genesis", "gbc"};

TEST(PanelTable, EveryListedIdExistsOnTheSamePageAndTheZeroRowEndsTheTable) {
  // Counting stops at the first null id, so a zero row in the middle would give too small a count.
  // The array therefore holds TOLV_PANEL_COUNT panels plus the end row at that index.
  int rows = 0;
  while (g_tolv_panels[rows].id) rows++;
  EXPECT_EQ(rows, TOLV_PANEL_COUNT);
  const TolvPanel &end = g_tolv_panels[TOLV_PANEL_COUNT];
  EXPECT_TRUE(end.id == nullptr && end.page == 0 && end.column == 0 && !end.visible && !end.draw);
  // A panel must have a draw function, while a null visible is allowed and means that the panel is
  // shown.
  for (int i = 0; i < rows; i++) EXPECT_NE(g_tolv_panels[i].draw, nullptr) << g_tolv_panels[i].id;

  for (const char *key : k_console_keys) {
    const TolvConsoleDesc *d = tolv_console_desc_find(key);
    ASSERT_NE(d, nullptr) << key;
    for (int page = 0; page < 3; page++)
      for (const char *const *id = d->page_panels[page]; *id; id++) {
        // The page frame skips an unknown id or a panel of another page without a word, so a wrong
        // entry in a console's list would simply not appear; here it fails with the console's key
        // and the id.
        const TolvPanel *p = tolv_panel_find(*id);
        ASSERT_NE(p, nullptr) << key << " lists " << *id;
        EXPECT_EQ(p->page, page) << key << " " << *id;
        EXPECT_STRNE(*id, "identity") << key;
      }
  }
  EXPECT_EQ(tolv_panel_find("bogus"), nullptr);
  EXPECT_EQ(tolv_panel_find(nullptr), nullptr);
}

TEST(OptionTables, RowsInTheirOrder) {
  // The stored value is not the row number: row 0, "Off", has value 2 and row 1, "On", has value
  // 1. Both arrays hold three entries, so another option needs an entry in each.
  const char *vsync[] = {"Off", "On", "Adaptive"};
  const int vsync_values[] = {2, 1, 3};
  for (int i = 0; i < TOLV_VSYNC_OPTION_COUNT; i++) {
    EXPECT_STREQ(g_tolv_vsync_options[i].label, vsync[i]);
    EXPECT_EQ(g_tolv_vsync_options[i].value, vsync_values[i]);
  }
  // The scale rows are checked at two points, row 0 with value 1 and row 5 labelled "6x", which
  // pins the scale to the row number plus one there.
  EXPECT_STREQ(g_tolv_window_scale_options[5].label, "6x");
  EXPECT_EQ(g_tolv_window_scale_options[0].value, 1);
  EXPECT_STREQ(g_tolv_fullscreen_options[2].label, "Exclusive");
  EXPECT_STREQ(g_tolv_run_ahead_options[1].label, "1 frame");
  EXPECT_EQ(g_tolv_run_ahead_options[4].value, 4);
}

TEST(IdValid, SerialsPassAndUnsafeNamesFail) {
  // The cases keep pointers into these two strings, which must outlive them. They mark the length
  // limit: 64 characters pass and 65 fail.
  std::string longest(64, 'a'), too_long(65, 'a');
  struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"SLUS-00000", true}, {"a", true},      {longest.c_str(), true}, {"x.y_z-1", true},
      {"", false},          {".cover", false}, {too_long.c_str(), false}, {"a b", false},
      {"a/b", false},       {"a\\b", false},  {"..", false},             {nullptr, false},
      {"caf\xC3\xA9", false},
  };
  // A dot is accepted inside a name, as in "x.y_z-1", but not at its start, which refuses ".." as
  // well. Blanks, both kinds of slash, bytes outside ASCII, an empty text and null fail too.
  for (const auto &c : cases) EXPECT_EQ(tolv_id_valid(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST(ResolvePath, AbsoluteTextsStandAndOthersJoinTheBaseWithOneSlash) {
  char out[1024];
  struct {
    const char *text, *want;
  } absolute[] = {{"/x", "/x"}, {"\\x", "/x"}, {"C:\\x", "C:/x"}, {"d:/games", "d:/games"}};
  // A text counts as absolute when it starts with either slash or with a drive letter, a colon and
  // a slash. Backslashes come out as forward slashes, so "C:\x" becomes "C:/x".
  for (const auto &c : absolute) {
    ASSERT_EQ(tolv_resolve_path(c.text, out, sizeof out), 1) << c.text;
    EXPECT_STREQ(out, c.want);
  }
  const char *base = sdl_layer_get_base_path();
  ASSERT_NE(base, nullptr);
  std::string b = base;
  // The expected paths below are plain concatenations, which have exactly one slash at the joint
  // only if the base already ends in one.
  ASSERT_EQ(b.back(), '/');
  ASSERT_EQ(tolv_resolve_path("assets/shaders", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b + "assets/shaders");
  ASSERT_EQ(tolv_resolve_path("assets\\shaders\\crt", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b + "assets/shaders/crt");
  // "C:" without a separator is relative; a null text is the base itself.
  ASSERT_EQ(tolv_resolve_path("C:x", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b + "C:x");
  ASSERT_EQ(tolv_resolve_path(nullptr, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b);
  // A result that does not fit is refused whole.
  char small[4];
  // Four bytes hold three characters and the closing zero. The refused call leaves an empty text,
  // not the start of a path that could be mistaken for a real one.
  EXPECT_EQ(tolv_resolve_path("assets/shaders", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // An absolute text is measured too: "/long" needs six bytes.
  EXPECT_EQ(tolv_resolve_path("/long", small, sizeof small), 0);
}

TEST(VerdictMark, TickAndCrossEachReserveASquareOfTheFontSize) {
  PagesFixture f;
  for (bool ok : {true, false}) {
    // The text is put on the mark's line, so its position tells how much room the mark took in the
    // layout, which its drawn size alone would not show.
    f.frame([&] {
      tolv_draw_verdict_mark(ok, &f.layout());
      ImGui::SameLine();
      tolv_ui_text("after");
    });
    auto mark = probe_find(ok ? "tick" : "cross");
    auto text = probe_find("after", TOLV_PROBE_TEXT);
    ASSERT_EQ(mark.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    float s = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(mark[0].w, s);
    EXPECT_FLOAT_EQ(mark[0].h, s);
    // With a mark at x 10, a font size of 20 and a spacing of 8, the text would start at 38.
    EXPECT_FLOAT_EQ(text[0].x, mark[0].x + s + ImGui::GetStyle().ItemSpacing.x);
  }
}

// A descriptor of the test's own: a copy of the PlayStation's with other page lists.
struct FrameCase {
  TolvConsoleDesc desc;
  std::unique_ptr<TolvContext> ctx;
  // The list is kept as a pointer, so the array must outlive the case; the tests pass static ones.
  // The context points at desc in the same object, so a FrameCase must stay where it was built.
  explicit FrameCase(const char *const *page1) : ctx(new TolvContext()) {
    desc = *tolv_console_desc_find("psx");
    desc.page_panels[1] = page1;
    // Zeroing switches the has_ flags off, so a test turns on just those it needs. The console
    // pointer is set afterwards because this would clear it.
    memset(ctx.get(), 0, sizeof(TolvContext));
    ctx->console = &desc;
  }
};

TEST(PageFrame, WalksTheListSkippingUnknownAndHiddenPanels) {
  // Each entry takes another path: "hotkeys" is drawn, "bogus" is unknown, "game" is on another
  // page, "input" is hidden at first, and "audio" lies behind the null that ends the list.
  static const char *const list[] = {"hotkeys", "bogus", "game", "input", nullptr, "audio"};
  FrameCase c(list);
  PagesFixture f;
  // Several frames are drawn because ImGui sizes an auto-sized window from the content it measured
  // in the frame before.
  f.frames(3, [&] { tolv_page_frame_draw(c.ctx.get(), &f.layout(), 1); });
  EXPECT_EQ(g_tolv_layout, &f.layout());
  EXPECT_NE(child_window("hotkeys"), nullptr) << "a null visible is drawn";
  EXPECT_EQ(child_window("input"), nullptr) << "input is hidden without multitap or stylus";
  // "game" belongs to page 0 and "audio" stands after the list's end: one column only.
  EXPECT_NE(child_window("##column2"), nullptr);
  EXPECT_EQ(child_window("##column1"), nullptr);
  EXPECT_EQ(child_window("##column0"), nullptr);
  // The 800 wide window loses its padding on both sides: with a padding of 8 the column would be
  // 784 wide.
  EXPECT_NEAR(child_window("##column2")->Size.x, 800.0f - 2 * ImGui::GetStyle().WindowPadding.x, 0.5f)
      << "one column takes the whole width";

  // Visibility is asked again on each draw, so setting the flag between frames is enough to bring
  // in the panel and, with it, its column.
  c.ctx->has_virtual_stylus = 1;
  f.frames(3, [&] { tolv_page_frame_draw(c.ctx.get(), &f.layout(), 1); });
  ASSERT_NE(child_window("input"), nullptr) << "the stylus offers the input panel";
  EXPECT_NE(child_window("##column1"), nullptr);
}

TEST(PageFrame, ColumnsShareTheWidthAndAColumnStacksItsPanelsInListOrder) {
  static const char *const list[] = {"hotkeys", "video", "system", "input", "solar", nullptr};
  FrameCase c(list);
  // Without this flag "input" would stay hidden, and the checks on its window at the end would
  // have nothing to look at.
  c.ctx->has_virtual_stylus = 1;
  c.ctx->has_solar_sensor = 1;
  PagesFixture f(900.0f, 500.0f);
  f.frames(3, [&] { tolv_page_frame_draw(c.ctx.get(), &f.layout(), 1); });
  ImGuiWindow *col[3] = {child_window("##column0"), child_window("##column1"), child_window("##column2")};
  for (ImGuiWindow *w : col) ASSERT_NE(w, nullptr);
  float gap = f.layout().item_spacing;
  EXPECT_NEAR(col[0]->Size.x, col[1]->Size.x, 0.5f);
  EXPECT_NEAR(col[1]->Size.x, col[2]->Size.x, 0.5f);
  EXPECT_NEAR(col[1]->Pos.x, col[0]->Pos.x + col[0]->Size.x + gap, 0.5f);
  // With columns 290 wide and a gap of 10, the second starts 300 after the first and the third
  // ends at 890. The tolerance is wider here because the rounding of three widths can add up.
  EXPECT_NEAR(col[2]->Pos.x + col[2]->Size.x, col[0]->Pos.x + 3 * col[0]->Size.x + 2 * gap, 1.0f);
  EXPECT_GT(g_tolv_page_height, 400.0f);
  // In column 1, "input" stands where the list puts it: before nothing else drawn there
  // (system and solar draw nothing yet), at the column's top.
  ImGuiWindow *input = child_window("input");
  ASSERT_NE(input, nullptr);
  EXPECT_NEAR(input->Pos.x, col[1]->Pos.x + col[1]->WindowPadding.x, 0.5f);
  // The auto-height child follows its content (the header and the stylus box).
  EXPECT_GT(input->ContentSize.y, ImGui::GetFontSize());
  // The height is the content plus the padding above and below, so the panel neither fills the
  // column nor cuts its content.
  EXPECT_NEAR(input->Size.y, input->ContentSize.y + 2 * input->WindowPadding.y, 1.0f);

}

TEST(PageFrame, NoConsoleOrABadPageDrawsNothing) {
  TolvContext *ctx = new TolvContext();
  memset(ctx, 0, sizeof *ctx);
  PagesFixture f;
  f.frames(2, [&] {
    // The console is still null here in both frames, since the context starts zeroed and the last
    // line of the lambda resets the pointer.
    tolv_page_frame_draw(ctx, &f.layout(), 1);
    tolv_page_frame_draw(nullptr, &f.layout(), 1);
    // With a valid console set, the page number alone decides the next two calls; 3 and -1 lie
    // just outside the pages 0 to 2.
    ctx->console = tolv_console_desc_find("snes");
    tolv_page_frame_draw(ctx, &f.layout(), 3);
    tolv_page_frame_draw(ctx, &f.layout(), -1);
    ctx->console = nullptr;
  });
  EXPECT_EQ(child_window("##column0"), nullptr);
  EXPECT_EQ(child_window("##column2"), nullptr);
  delete ctx;
}
