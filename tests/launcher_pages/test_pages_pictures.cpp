// Pictures of the settings and save pages under Xvfb: the SNES video and audio page, the
// PlayStation system page and memory-card tiles, and the Nintendo 64 Transfer Pak panel;
// then the pictures the page frame supplies to the save panels, made by ImageMagick.
// Run by the ctest entry launcher_pages_pictures_under_xvfb (MORVEK_PAGES_XVFB set);
// MORVEK_PAGES_KEEP names a folder that receives copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

#include "harness_run.h"
#include "page_probe.h"
#include "pages_fixture.h"
#include "support/test_command.h"

namespace fs = std::filesystem;

class PagesPictures : public ::testing::Test {
protected:
  void SetUp() override {
    if (!getenv("MORVEK_PAGES_XVFB")) GTEST_SKIP() << "run by launcher_pages_pictures_under_xvfb";
    dir = pages_test_dir("pages_pictures");
    fs::create_directories(dir / "shaders" / "crt");
    fs::create_directories(dir / "shaders" / "_wip");
    for (const char *p : {"crt/crt-royale.glslp", "crt/crt-lottes.glsl", "sharp-bilinear.glslp", "_wip/x.glsl"})
      ASSERT_TRUE(test_file_write((dir / "shaders" / p).string(), "//\n"));
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Runs the harness into NAME.png (and the probe into NAME.tsv); true when it ran.
  bool shoot(const std::string &name, const std::string &args) {
    fs::path png = dir / (name + ".png");
    bool ran = harness_run(dir.string(),
                           args + " --frames 6 --size 1600x900 --screenshot '" + png.string() + "' --probe '" +
                               (dir / (name + ".tsv")).string() + "'",
                           "SDL_VIDEODRIVER=x11") == 0;
    EXPECT_TRUE(ran) << name << ": " << test_file_read((dir / "stderr.txt").string());
    if (ran) picture_keep(png.string());
    return ran;
  }
  // What ImageMagick prints for a picture of the last run, or "" when it fails.
  std::string magick(const std::string &name, const std::string &format) {
    FILE *p = test_popen(("convert '" + (dir / (name + ".png")).string() + "' -format '" + format + "' info:").c_str(), "r");
    if (!p) return "";
    char buf[64] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    return std::string(buf, n);
  }
  // One picture; its colour count (the pages' text is drawn without smoothing, so a page
  // holds few colours).
  int picture(const std::string &name, const std::string &args) {
    if (!shoot(name, args)) return 0;
    return picture_colours((dir / (name + ".png")).string());
  }
  // The colour (RRGGBB) of one pixel of a picture.
  std::string pixel(const std::string &name, float x, float y) {
    char at[64];
    snprintf(at, sizeof at, "%%[hex:p{%d,%d}]", (int)x, (int)y);
    return magick(name, at).substr(0, 6);
  }
  // The probe's pictures of one size, left to right.
  std::vector<ProbeLine> images(const std::string &name, float w, float h) {
    std::vector<ProbeLine> out;
    for (const ProbeLine &it : probe_file_read((dir / (name + ".tsv")).string()))
      if (it.kind == "image" && std::fabs(it.w - w) < 0.6f && std::fabs(it.h - h) < 0.6f) out.push_back(it);
    std::sort(out.begin(), out.end(), [](const ProbeLine &a, const ProbeLine &b) { return a.x < b.x; });
    return out;
  }
  fs::path dir;
};

TEST_F(PagesPictures, SettingsAndSavePages) {
  std::string shaders = (dir / "shaders").string();
  EXPECT_GT(picture("snes_video_audio",
                    "--console snes --page 1 --set console_name='SUPER NINTENDO' --set has_shaders=1 "
                    "--set has_frame_blend=1 --set has_run_ahead=1 --set has_vsync_modes=1 --set has_integer_scaling=1 "
                    "--set has_hd_textures=1 --set aspect_mask=7 --set has_msu1=1 --set settings.volume=80 "
                    "--set settings.audio_rate=48000 --set languages=English,Deutsch --set settings.run_ahead=1 "
                    "--set 'shader_folder=" +
                        shaders + "' --set 'settings.shader_path=" + shaders + "/crt/crt-royale.glslp'"),
            4);
  EXPECT_GT(picture("psx_system", "--console psx --page 1 --set uses_bios=1 --set has_hq_spu=1 --set fmv_optimize_hook=1 --set rom_selected=1 "
                                  "--set rom_path=/games/disc.cue --set rom_size_text=--"),
            4);
  EXPECT_GT(picture("psx_cards", "--console psx --page 0 --set settings.memcard_enabled[0]=1 "
                                 "--set settings.memcard_paths[0]=/cards/epsxe000.mcd --set quick_mods_tile=1 "
                                 "--set quick_mods=3"),
            4);
  EXPECT_GT(picture("n64_tpak", "--console n64 --page 0 --set pak_panel=1 --set max_ports=4 --set port_count=4 "
                                "--set settings.pak_kind[0]=1 --set settings.pak_kind[1]=1 "
                                "--set settings.tpak_cart_paths[1]=/carts/red.gb --set tpak_info_valid[1]=1 "
                                "--set tpak_title[1]='POKEMON RED' --set tpak_game[1]=Red --set tpak_id[1]=0A1B "
                                "--set tpak_icon[1]=2"),
            4);
}

// The memory-card picture, the cartridge picture and the five icons, each one plain colour,
// loaded by the harness: the memory-card tile and the Transfer Pak cards draw them in their
// boxes (the icon by the seat's icon kind, icon 0 for a seat without cartridge); with no
// pictures, or with files that are missing, the same boxes stay empty.
TEST_F(PagesPictures, SavePanelsDrawTheFramesPictures) {
  struct Picture {
    const char *set, *colour, *size;
  } pictures[] = {
      {"memcard_picture", "FF00FF", "37x41"}, /* the empty box's shape, so both runs lay out alike */
      {"cart_picture", "00FFFF", "88x112"},  {"cart_icon[0]", "FFFF00", "28x28"},
      {"cart_icon[1]", "FF0000", "28x28"},   {"cart_icon[2]", "00FF00", "28x28"},
      {"cart_icon[3]", "0000FF", "28x28"},   {"cart_icon[4]", "FF8000", "28x28"},
  };
  std::string given, missing;
  for (const Picture &p : pictures) {
    std::string file = (dir / (std::string(p.set) + ".png")).string();
    ASSERT_EQ(test_system(("convert -size " + std::string(p.size) + " 'xc:#" + p.colour + "' '" + file + "'").c_str()),
              0);
    given += " --set '" + std::string(p.set) + "=" + file + "'";
    missing += " --set '" + std::string(p.set) + "=" + (dir / "none" / (std::string(p.set) + ".png")).string() + "'";
  }

  const std::string cards = "--console psx --page 0 --set settings.memcard_enabled[0]=1 "
                            "--set settings.memcard_paths[0]=/cards/epsxe000.mcd";
  ASSERT_TRUE(shoot("cards_pictures", cards + given));
  std::vector<ProbeLine> card = images("cards_pictures", 37.0f * 108.0f / 41.0f, 108.0f);
  ASSERT_EQ(card.size(), 2u) << "one picture in each memory-card tile";
  for (const ProbeLine &it : card) EXPECT_EQ(pixel("cards_pictures", it.x + it.w / 2, it.y + it.h / 2), "FF00FF");
  ASSERT_TRUE(shoot("cards_none", cards));
  EXPECT_TRUE(images("cards_none", card[0].w, card[0].h).empty());
  for (const ProbeLine &it : card) EXPECT_NE(pixel("cards_none", it.x + it.w / 2, it.y + it.h / 2), "FF00FF");

  const std::string tpak = "--console n64 --page 0 --set pak_panel=1 --set max_ports=4 --set port_count=4 "
                           "--set settings.pak_kind[0]=1 --set settings.pak_kind[1]=1 "
                           "--set settings.tpak_cart_paths[1]=/carts/red.gb --set tpak_info_valid[1]=1 "
                           "--set tpak_title[1]='POKEMON RED' --set tpak_icon[1]=2";
  ASSERT_TRUE(shoot("tpak_pictures", tpak + given));
  std::vector<ProbeLine> carts = images("tpak_pictures", 88.0f, 112.0f), icons = images("tpak_pictures", 28.0f, 28.0f);
  ASSERT_EQ(carts.size(), 2u) << "a cartridge picture on each card";
  ASSERT_EQ(icons.size(), 2u) << "an icon on each card";
  for (const ProbeLine &it : carts) EXPECT_EQ(pixel("tpak_pictures", it.x + it.w / 2, it.y + it.h / 2), "00FFFF");
  EXPECT_EQ(pixel("tpak_pictures", icons[0].x + 14, icons[0].y + 14), "FFFF00") << "no cartridge: icon 0";
  EXPECT_EQ(pixel("tpak_pictures", icons[1].x + 14, icons[1].y + 14), "00FF00") << "icon kind 2";
  ASSERT_TRUE(shoot("tpak_missing", tpak + missing));
  EXPECT_TRUE(images("tpak_missing", 88.0f, 112.0f).empty());
  EXPECT_TRUE(images("tpak_missing", 28.0f, 28.0f).empty());
  for (const ProbeLine &it : icons) {
    std::string c = pixel("tpak_missing", it.x + 14, it.y + 14);
    EXPECT_TRUE(c != "FFFF00" && c != "00FF00") << c;
  }
  for (const ProbeLine &it : carts) EXPECT_NE(pixel("tpak_missing", it.x + it.w / 2, it.y + it.h / 2), "00FFFF");
}
