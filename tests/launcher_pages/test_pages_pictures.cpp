// Pictures of the settings and save pages under Xvfb: the SNES video and audio page, the
// PlayStation system page and memory-card tiles, and the Nintendo 64 Transfer Pak panel.
// Run by the ctest entry launcher_pages_pictures_under_xvfb (MORVEK_PAGES_XVFB set);
// MORVEK_PAGES_KEEP names a folder that receives copies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace fs = std::filesystem;

class PagesPictures : public ::testing::Test {
protected:
  void SetUp() override {
    if (!getenv("MORVEK_PAGES_XVFB")) GTEST_SKIP() << "run by launcher_pages_pictures_under_xvfb";
    dir = fs::temp_directory_path() / ("pages_pictures_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "shaders" / "crt");
    fs::create_directories(dir / "shaders" / "_wip");
    for (const char *p : {"crt/crt-royale.glslp", "crt/crt-lottes.glsl", "sharp-bilinear.glslp", "_wip/x.glsl"})
      ASSERT_TRUE(test_file_write((dir / "shaders" / p).string(), "//\n"));
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // One picture; its colour count (the pages' text is drawn without smoothing, so a page
  // holds few colours).
  int picture(const std::string &name, const std::string &args) {
    fs::path png = dir / (name + ".png");
    std::string cmd = "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy '" MORVEK_PAGES_HARNESS "' " + args +
                      " --frames 6 --size 1600x900 --screenshot '" + png.string() + "' 2>'" +
                      (dir / "stderr.txt").string() + "'";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << name << ": " << test_file_read((dir / "stderr.txt").string());
    FILE *p = popen(("identify -format %k '" + png.string() + "'").c_str(), "r");
    if (!p) return 0;
    char buf[32] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    if (const char *keep = getenv("MORVEK_PAGES_KEEP"))
      fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
    return n ? atoi(buf) : 0;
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
