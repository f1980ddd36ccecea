// Shader presets: the scan of a fixture folder (hidden components, capitals, links), the
// display names, matching, and the row's preview, items, stored paths and buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher_lib/pages/shader_presets.h"
#include "launcher_lib/pages/widgets.h"
#include "pages_fixture.h"
#include "platform/sdl_layer.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

// A shaders folder of its own per test, pointed at by the row; removed afterwards.
class ShaderFolder : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("shader_presets_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    root = dir / "assets" / "shaders";
    fs::create_directories(root);
    tolv_shader_set_folder_for_tests(root.c_str());
  }
  void TearDown() override {
    tolv_shader_set_folder_for_tests(nullptr);
    g_tolv_shader_presets.clear();
    fs::remove_all(dir);
  }
  void add(const std::string &rel) {
    fs::create_directories((root / rel).parent_path());
    ASSERT_TRUE(test_file_write((root / rel).string(), "// preset\n"));
  }
  std::vector<std::string> names() {
    tolv_shader_scan();
    std::vector<std::string> out;
    for (const TolvShaderPreset &p : g_tolv_shader_presets) out.push_back(p.name);
    return out;
  }
  fs::path dir, root;
};

TEST(ShaderNames, DisplayNamesAndHiddenPaths) {
  struct {
    const char *rel, *name;
  } cases[] = {
      {"crt/crt-royale.glslp", "Crt Crt Royale"},
      {"D.GLSLP", "D"},
      {"sharp_bilinear.glsl", "Sharp Bilinear"},
      {"a/b/c-d.e.glsl", "A B C D.e"},
      {"noext", "Noext"},
      {"dir.v1/name", "Dir.v1 Name"},
  };
  for (const auto &c : cases) EXPECT_EQ(tolv_shader_display_name(c.rel), c.name) << c.rel;
  EXPECT_TRUE(tolv_path_hidden("_x/a.glsl"));
  EXPECT_TRUE(tolv_path_hidden(".y/b.glsl"));
  EXPECT_TRUE(tolv_path_hidden("_c.glsl"));
  EXPECT_TRUE(tolv_path_hidden("ok\\_c.glsl"));
  EXPECT_FALSE(tolv_path_hidden("crt/crt_royale.glslp")) << "only the start of a component counts";
  EXPECT_FALSE(tolv_path_hidden(nullptr));
}

TEST_F(ShaderFolder, ScanSkipsHiddenComponentsTakesCapitalsAndSorts) {
  add("_x/a.glsl");
  add(".y/b.glsl");
  add("_c.glsl");
  add("D.GLSLP");
  add("crt/crt-royale.glslp");
  add("crt/readme.txt");
  add("Zed.glsl");
  add("deep/er/still.glsl");
  EXPECT_EQ(names(), (std::vector<std::string>{"Crt Crt Royale", "D", "Deep Er Still", "Zed"}));
  for (const TolvShaderPreset &p : g_tolv_shader_presets) {
    EXPECT_EQ(p.path[0], '/') << "full paths";
    EXPECT_EQ(p.path.find('\\'), std::string::npos);
  }
}

TEST_F(ShaderFolder, LinksAreNotFollowedOutOfTheFolder) {
  fs::path outside = dir / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(test_file_write((outside / "far.glsl").string(), "x"));
  fs::create_directory_symlink(outside, root / "linked");
  fs::create_symlink(outside / "far.glsl", root / "file_link.glsl");
  add("inner/real.glsl");
  fs::create_symlink(root / "inner" / "real.glsl", root / "alias.glsl");
  // A link to a folder is never walked, and a file whose real path lies outside is skipped;
  // a link to a preset inside lists under the real file's name.
  EXPECT_EQ(names(), (std::vector<std::string>{"Inner Real", "Inner Real"}));
}

TEST_F(ShaderFolder, MissingFolderGivesAnEmptyList) {
  fs::remove_all(root);
  EXPECT_TRUE(names().empty());
  tolv_shader_set_folder_for_tests((dir / "a_file").c_str());
  ASSERT_TRUE(test_file_write((dir / "a_file").string(), "x"));
  EXPECT_TRUE(names().empty()) << "a file in the folder's place";
}

TEST_F(ShaderFolder, MatchingNeedsOneExistingFile) {
  add("crt/crt-royale.glslp");
  std::string full = (root / "crt" / "crt-royale.glslp").string();
  std::string dotted = (root / "crt" / ".." / "crt" / "crt-royale.glslp").string();
  EXPECT_TRUE(tolv_shader_matches(full.c_str(), dotted.c_str()));
  EXPECT_FALSE(tolv_shader_matches(full.c_str(), ""));
  EXPECT_FALSE(tolv_shader_matches(full.c_str(), (root / "missing.glsl").c_str()));
  EXPECT_FALSE(tolv_shader_matches((root / "gone.glsl").c_str(), (root / "gone.glsl").c_str()));
}

// The row drawn for a context; the combo opened and read back.
struct ShaderRow : PageRun {
  ShaderRow() : PageRun([](TolvContext *c, const TolvPageLayout *l) { tolv_shader_row(c, l, 0.0f); }) {
    ctx.has_shaders = 1;
  }
  std::string preview() {
    draw();
    auto items = probe_items();
    for (size_t i = 0; i + 1 < items.size(); i++)
      if (std::string(items[i].label) == "##shader_preset") return items[i + 1].label;
    return "<no combo>";
  }
  void open() {
    draw();
    auto c = probe_find("##shader_preset", TOLV_PROBE_COMBO);
    ASSERT_EQ(c.size(), 1u);
    click(c[0]);
    f.pointer(-1, -1);
    draw();
  }
  // An item of the open list, clicked without a frame before.
  void pick(const std::string &label) {
    auto it = probe_find(label, TOLV_PROBE_BUTTON);
    ASSERT_FALSE(it.empty()) << label;
    click(it[0]);
  }
};

TEST_F(ShaderFolder, RowPreviewItemsAndStoredPaths) {
  add("crt/crt-royale.glslp");
  add("D.GLSLP");
  ShaderRow r;
  EXPECT_EQ(r.preview(), "None");
  auto clear = probe_find("Clear", TOLV_PROBE_BUTTON);
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_EQ(clear[0].enabled, 0) << "Clear is disabled without a shader";
  EXPECT_EQ(probe_find("Shader", TOLV_PROBE_TEXT)[0].colour, 0x808080FFu);

  // On the SNES a pick stores "assets/shaders/" and the path inside the folder, and picks
  // the OpenGL renderer.
  r.ctx.console_name = "SUPER NINTENDO";
  r.open();
  EXPECT_EQ(probe_find("None", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("Crt Crt Royale", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("D", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_TRUE(probe_find("Custom", TOLV_PROBE_BUTTON).empty());
  r.pick("Crt Crt Royale");
  EXPECT_STREQ(r.ctx.settings.shader_path, "assets/shaders/crt/crt-royale.glslp");
  EXPECT_EQ(r.ctx.settings.renderer_index, 1);

  // The stored relative path matches through the folder's resolution only when the
  // folder is the resolved "assets/shaders"; the absolute path always does.
  std::string full = (root / "D.GLSLP").string();
  strcpy(r.ctx.settings.shader_path, full.c_str());
  EXPECT_EQ(r.preview(), "D");
  clear = probe_find("Clear", TOLV_PROBE_BUTTON);
  EXPECT_EQ(clear[0].enabled, 1);

  // "None" in the list empties the path, as "Clear" does.
  r.open();
  r.pick("None");
  EXPECT_STREQ(r.ctx.settings.shader_path, "");
  strcpy(r.ctx.settings.shader_path, full.c_str());
  r.draw();
  r.click(probe_find("Clear", TOLV_PROBE_BUTTON)[0]);
  EXPECT_STREQ(r.ctx.settings.shader_path, "");

  // Another console stores the path relative to the current directory.
  r.ctx.console_name = "PLAYSTATION";
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  r.open();
  r.pick("D");
  fs::current_path(cwd);
  EXPECT_STREQ(r.ctx.settings.shader_path, "assets/shaders/D.GLSLP");
}

TEST_F(ShaderFolder, AFileOutsideShowsCustomAndADisabledCustomItem) {
  add("a.glsl");
  fs::path outside = dir / "mine.glslp";
  ASSERT_TRUE(test_file_write(outside.string(), "x"));
  ShaderRow r;
  strcpy(r.ctx.settings.shader_path, outside.c_str());
  EXPECT_EQ(r.preview(), "Custom");
  r.open();
  auto items = probe_items(TOLV_PROBE_BUTTON);
  std::vector<std::string> list;
  for (const auto &it : items) list.push_back(it.label);
  auto custom = probe_find("Custom", TOLV_PROBE_BUTTON);
  ASSERT_EQ(custom.size(), 1u);
  EXPECT_EQ(custom[0].enabled, 0);
  // The list is None, the presets, then Custom; the row's buttons follow the popup.
  auto at = std::find(list.begin(), list.end(), "Custom");
  ASSERT_NE(at, list.end());
  EXPECT_EQ(*(at - 1), "A");
  EXPECT_EQ(*(at - 2), "None");
}

// A relative path names one file from the working folder and another from the
// executable's folder: the row shows the preset when either of them is one. (It once took
// the second only when the first did not exist, and showed "Custom".)
TEST_F(ShaderFolder, ARelativePathMatchesThroughTheExecutablesFolderToo) {
  add("D.GLSLP");
  const char *base = sdl_layer_get_base_path();
  ASSERT_NE(base, nullptr);
  // From the executable's folder the relative path climbs to a shared ancestor and comes
  // down to the preset.
  fs::path rel = fs::relative(root / "D.GLSLP", fs::path(base));
  size_t ups = 0;
  fs::path down;
  for (const fs::path &part : rel) {
    if (part == "..") ups++;
    else down /= part;
  }
  // A working folder with as many levels below dir/w: the same text names dir/w/<down>,
  // another existing file.
  fs::path cwd = dir / "w";
  for (size_t i = 0; i < ups; i++) cwd /= "l";
  fs::create_directories(cwd);
  fs::create_directories((dir / "w" / down).parent_path());
  ASSERT_TRUE(test_file_write((dir / "w" / down).string(), "// another\n"));
  ASSERT_FALSE(fs::equivalent(cwd / rel, root / "D.GLSLP")) << "the fixture needs two files";
  fs::path old = fs::current_path();
  fs::current_path(cwd);
  ShaderRow r;
  strcpy(r.ctx.settings.shader_path, rel.c_str());
  std::string shown = r.preview();
  fs::current_path(old);
  EXPECT_EQ(shown, "D");
}

TEST(ShaderRowOffer, NothingWithoutTheCapability) {
  ShaderRow r;
  r.ctx.has_shaders = 0;
  r.draw();
  EXPECT_EQ(g_tolv_probe.count, 0);
}
