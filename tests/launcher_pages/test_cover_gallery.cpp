// The cover gallery with a counting loader in place of OpenGL: the folder scan and its
// limits, the gallery order, the pixel budget, the arrows and counter, the large view and
// the placeholder. Images are made by ImageMagick; the loader reads their size from the
// header, or takes it from a table where a test names sizes too large to make quickly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher_lib/pages/cover_gallery.h"
#include "launcher_lib/pages/game_page.h"
#include "pages_fixture.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace fs = std::filesystem;

namespace {

// Handles count up from 1 in the order of successful loads, so a test can read a handle as a load
// position, and 0 stays free to mean no texture. A failed load is still listed in `loaded` but
// uses up no number.
struct CountingLoader {
  std::vector<std::string> loaded;
  std::vector<u32> freed;
  std::map<std::string, std::pair<int, int>> sizes; /* by file name; else the header's */
  u32 next = 1;
};
// The loader hooks are plain functions without a user pointer, so they reach the fixture's loader
// through this global. It must be set before a hook can run and stay set until the last free.
CountingLoader *g_loader;

TolvTexture counting_load(const char *path) {
  g_loader->loaded.push_back(path);
  std::string name = fs::path(path).filename().string();
  int w = 0, h = 0, c = 0;
  auto it = g_loader->sizes.find(name);
  // The table wins over the file's contents, so a file holding a single byte can pass for a 4096 ×
  // 4096 image. Without an entry stb_image has to find a readable header.
  if (it != g_loader->sizes.end()) w = it->second.first, h = it->second.second;
  else if (!stbi_info(path, &w, &h, &c)) return {0, 0, 0};
  return {g_loader->next++, w, h};
}

// Clearing the handle makes a second free of the same texture do nothing, so `freed` does not list
// it twice.
void counting_free(TolvTexture *t) {
  if (!t->texture) return;
  g_loader->freed.push_back(t->texture);
  t->texture = 0;
}

class GalleryTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = pages_test_dir("tolv_covers");
    g_loader = &loader_;
    // The loader is one global for the whole program, so the real one is kept here and put back in
    // TearDown.
    saved_ = g_tolv_cover_loader;
    g_tolv_cover_loader = {counting_load, counting_free};
    tolv_cover_gallery_reset();
    g_tolv_box_art = {0, 0, 0};
    // `ctx_` holds only a pointer to the characters, so the string has to be a member that
    // outlives every draw; a temporary would leave the pointer dangling.
    cover_dir_ = dir_.string();
    ctx_.cover_dir = cover_dir_.c_str();
  }
  void TearDown() override {
    // The reset comes first, while the counting hooks and `g_loader` are still in place: the
    // handles are made-up numbers that the saved loader must not be asked to free.
    tolv_cover_gallery_reset();
    g_tolv_cover_loader = saved_;
    g_loader = nullptr;
    fs::remove_all(dir_);
  }
  // ImageMagick picks the format from the name's extension. The assertion only leaves this helper,
  // so the test itself runs on after a failed conversion.
  void image(const std::string &serial, const std::string &name, const char *size = "64x96") {
    fs::create_directories(dir_ / serial);
    std::string cmd = std::string("convert -size ") + size + " xc:red '" + (dir_ / serial / name).string() + "'";
    ASSERT_EQ(test_system(cmd.c_str()), 0) << cmd;
  }
  void serial(const char *s) { snprintf(ctx_.disc_serial, sizeof ctx_.disc_serial, "%s", s); }
  // The height comes before the width: the box is 200 high and 300 wide.
  void draw() { tolv_cover_gallery(&ctx_, 200.0f, 300.0f); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const std::string &f : g_tolv_cover_gallery.files) out.push_back(fs::path(f).filename().string());
    return out;
  }
  bool shows(const std::string &label) { return !probe_find(label).empty(); }
  fs::path dir_;
  std::string cover_dir_;
  CountingLoader loader_;
  TolvCoverLoader saved_;
  TolvContext ctx_{};
  PagesFixture ui_{800.0f, 600.0f};
};

TEST(CoverOrder, ClassesThenPathBytes) {
  // The name holds both words, and front wins over back.
  EXPECT_EQ(tolv_cover_class("/x/Back_front.png"), 0);
  EXPECT_EQ(tolv_cover_class("/front/back.png"), 1) << "only the file name counts";
  EXPECT_EQ(tolv_cover_class("DISC.jpg"), 2);
  EXPECT_EQ(tolv_cover_class("c:\\covers\\art.tga"), 3);
  // The class is compared before the path: by bytes alone aa_back.png would come first, but front
  // is class 0 and back is class 1.
  EXPECT_TRUE(tolv_cover_order("/a/zz_front.png", "/a/aa_back.png"));
  EXPECT_TRUE(tolv_cover_order("/a/x.png", "/a/x.png2"));
  // Equal paths must give false, since std::sort needs a strict order.
  EXPECT_FALSE(tolv_cover_order("/a/x.png", "/a/x.png"));
  // Only ASCII letters change; the bytes of a UTF-8 letter pass through as they are.
  EXPECT_EQ(tolv_lowercase("AbC-Ä"), "abc-Ä");
}

TEST_F(GalleryTest, FilesShowFrontThenBackThenDisc) {
  image("SLUS-00001", "disc.png");
  image("SLUS-00001", "back.jpg");
  image("SLUS-00001", "Front.PNG");
  image("SLUS-00001", "notes.txt", "4x4"); /* a PNG under another name is no cover */
  serial("SLUS-00001");
  ui_.frame([&] { draw(); });
  // The files were made in the reverse of this order, and Front.PNG also shows that case matters
  // neither for the extension nor for the class.
  EXPECT_EQ(names(), (std::vector<std::string>{"Front.PNG", "back.jpg", "disc.png"}));
  ASSERT_EQ(loader_.loaded.size(), 3u) << "each cover is decoded once";
  EXPECT_EQ(fs::path(loader_.loaded[0]).filename(), "Front.PNG");
  ui_.frames(3, [&] { draw(); });
  EXPECT_EQ(loader_.loaded.size(), 3u) << "not again on later frames";
  EXPECT_TRUE(shows("1 / 3"));
  EXPECT_TRUE(shows("texture 1"));

  // Left from the first shows the last; right comes back.
  std::vector<TolvProbeItem> prev = probe_find("##cover_previous", TOLV_PROBE_BUTTON);
  ASSERT_EQ(prev.size(), 1u);
  // Going left from index 0 wraps to index 2, which the counter shows as 3 / 3.
  ui_.click(prev[0], [&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_TRUE(shows("3 / 3"));
  EXPECT_TRUE(shows("texture 3"));
  ui_.click(probe_find("##cover_next", TOLV_PROBE_BUTTON).at(0), [&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_TRUE(shows("1 / 3"));

  // A new serial frees every texture and builds again.
  serial("SLUS-00002");
  // SLUS-00002 has no folder, so the rebuilt gallery is empty and only the frees of the old one
  // are left to see.
  ui_.frame([&] { draw(); });
  EXPECT_EQ(loader_.freed, (std::vector<u32>{1, 2, 3}));
  EXPECT_TRUE(g_tolv_cover_gallery.files.empty());
}

TEST_F(GalleryTest, BadSerialsAndEmptyFoldersShowThePlaceholder) {
  image("x", "front.png");
  // The folder must exist because the system resolves "inner/.." through it; the next image
  // therefore lands in x as well.
  fs::create_directories(dir_ / "inner");
  image("inner/../x", "back.png");
  // None of these may reach x, the one folder that holds covers. EMPTY is an ordinary name whose
  // folder was never made.
  for (const char *s : {"", "../x", ".hidden", "a/b", "x y", "EMPTY"}) {
    tolv_cover_gallery_reset();
    serial(s);
    ui_.frame([&] { draw(); });
    ui_.frame([&] { draw(); });
    EXPECT_TRUE(g_tolv_cover_gallery.files.empty()) << s;
    EXPECT_TRUE(shows("cartridge")) << s;
    EXPECT_TRUE(shows("No readable cover images in this folder.")) << s;
  }
  EXPECT_TRUE(loader_.loaded.empty());
  // With box art the box art shows instead, without the sentence.
  g_tolv_box_art = {77, 40, 50};
  ui_.frame([&] { draw(); });
  EXPECT_TRUE(shows("texture 77"));
  EXPECT_FALSE(shows("No readable cover images in this folder."));
  g_tolv_box_art = {0, 0, 0};
}

TEST_F(GalleryTest, LargeFilesLinksAndOtherKindsAreSkippedBeforeLoading) {
  image("S1", "front.png");
  fs::path big = dir_ / "S1" / "cover.TGA";
  { std::ofstream(big.string()).put('x'); }
  // 40 << 20 is 41943040 bytes. Growing the file by its size alone avoids writing that much data.
  fs::resize_file(big, 40u << 20); /* 40 MiB */
  fs::path edge = dir_ / "S1" / "edge.tga";
  { std::ofstream(edge.string()).put('x'); }
  fs::resize_file(edge, 32u << 20); /* exactly the limit: considered */
  // The target is a good cover and the link's name is a good cover name, so only being a link
  // keeps it out.
  fs::create_symlink(dir_ / "S1" / "front.png", dir_ / "S1" / "link_back.png");
  fs::create_directories(dir_ / "S1" / "folder.png");
  test_file_write((dir_ / "S1" / ".png").string(), "x"); /* its only dot is its first character */
  EXPECT_EQ(tolv_cover_scan(dir_.string(), "S1").size(), 2u);
  serial("S1");
  ui_.frame([&] { draw(); });
  std::vector<std::string> n = names();
  EXPECT_EQ(n, (std::vector<std::string>{"front.png", "edge.tga"}));
  EXPECT_EQ(loader_.loaded.size(), 2u);
  // A file that passes the scan stays in `files` even when its load fails, so the two lists can
  // differ in length: here 2 files and 1 texture.
  EXPECT_EQ(g_tolv_cover_gallery.textures.size(), 1u) << "edge.tga has no readable header";
  // A folder that cannot be listed.
  EXPECT_TRUE(tolv_cover_scan((dir_ / "missing").string(), "S1").empty());
}

TEST_F(GalleryTest, ThePixelBudgetKeepsWhatFitsInGalleryOrder) {
  fs::create_directories(dir_ / "S2");
  const char *files[] = {"1.png", "2.png", "3.png", "4.png"};
  for (const char *f : files) test_file_write((dir_ / "S2" / f).string(), "x");
  // In pixels: 16777216 + 12288000 = 29065216 fits, adding 8192000 gives 37257216 and does not,
  // but adding 1048576 to the first two gives 30113792 and does. A cover that is too large is thus
  // passed over without ending the loop.
  loader_.sizes = {{"1.png", {4096, 4096}}, {"2.png", {4096, 3000}}, {"3.png", {4096, 2000}}, {"4.png", {1024, 1024}}};
  serial("S2");
  ui_.frame([&] { draw(); });
  ASSERT_EQ(g_tolv_cover_gallery.textures.size(), 3u);
  EXPECT_EQ(g_tolv_cover_gallery.textures[0].texture, 1u);
  EXPECT_EQ(g_tolv_cover_gallery.textures[1].texture, 2u);
  EXPECT_EQ(g_tolv_cover_gallery.textures[2].texture, 4u);
  // The third cover had to be loaded before its size was known, so it used handle 3 and the fourth
  // got 4.
  EXPECT_EQ(loader_.freed, (std::vector<u32>{3})) << "the one over the budget is freed at once";
}

TEST_F(GalleryTest, OneCoverHasNoArrowsAndAClickOpensTheLargeView) {
  image("S3", "front.png");
  serial("S3");
  ui_.frames(2, [&] { draw(); });
  EXPECT_TRUE(probe_find("##cover_previous").empty());
  EXPECT_TRUE(probe_find("##cover_next").empty());
  EXPECT_FALSE(shows("1 / 1"));
  EXPECT_FALSE(shows("Cover gallery"));
  std::vector<TolvProbeItem> cover = probe_find("##enlarge_cover", TOLV_PROBE_BUTTON);
  ASSERT_EQ(cover.size(), 1u);
  // The drawn size keeps the image's shape inside the 300 × 200 box, centred.
  EXPECT_FLOAT_EQ(cover[0].h, 200.0f);
  // 300 / 64 is about 4.69 and 200 / 96 about 2.08; the smaller scale applies, giving about 133.3
  // × 200.
  EXPECT_NEAR(cover[0].w, 200.0f * 64.0f / 96.0f, 0.01f);
  ui_.pointer(cover[0].x + 5, cover[0].y + 5);
  ui_.frame([&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_TRUE(shows("Click to enlarge"));
  ui_.click(cover[0], [&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_TRUE(g_tolv_cover_gallery.open);
  EXPECT_TRUE(shows("Cover gallery"));
  EXPECT_FALSE(probe_find("##large_cover", TOLV_PROBE_BUTTON).empty());
  ui_.click(probe_find("Close", TOLV_PROBE_BUTTON).at(0), [&] { draw(); });
  ui_.frame([&] { draw(); });
  EXPECT_FALSE(g_tolv_cover_gallery.open);
  EXPECT_FALSE(shows("Cover gallery"));
}

TEST(BoxArt, FitsTheBoxOrDrawsTheCartridge) {
  PagesFixture ui(800.0f, 600.0f);
  ui.frame([] { tolv_box_art(TolvTexture{5, 200, 100}, 100.0f, 120.0f); });
  std::vector<TolvProbeItem> art = probe_find("box art", TOLV_PROBE_IMAGE);
  ASSERT_EQ(art.size(), 1u);
  // The box is 100 high and 120 wide. The scales are 120 / 200 = 0.6 and 100 / 100 = 1, so 200 ×
  // 100 becomes 120 × 60.
  EXPECT_FLOAT_EQ(art[0].w, 120.0f); /* wider than the box: fitted to its width */
  EXPECT_FLOAT_EQ(art[0].h, 60.0f);
  // A side of 0 gives no shape to fit, so the cartridge is drawn although the handle is not 0.
  ui.frame([] { tolv_box_art(TolvTexture{5, 0, 100}, 100.0f, 120.0f); });
  std::vector<TolvProbeItem> cart = probe_find("cartridge", TOLV_PROBE_IMAGE);
  ASSERT_EQ(cart.size(), 1u);
  EXPECT_FLOAT_EQ(cart[0].w, 72.0f);
  EXPECT_FLOAT_EQ(cart[0].h, 100.0f);
  // The false result tells the caller that nothing was drawn, which leaves room for a placeholder.
  ui.frame([] { EXPECT_FALSE(tolv_cover_draw_fitted(TolvTexture{5, 0, 0}, 100.0f, 100.0f, "##x")); });
  EXPECT_TRUE(probe_find("##x").empty());
}

} // namespace
