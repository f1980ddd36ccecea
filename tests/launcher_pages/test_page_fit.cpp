// Every control stays inside its panel: every page of every console, at 800 × 600,
// 1024 × 600 and 1280 × 720, over a zero context, one with every capability, one with
// gamepads, seats and accessories, and one with long names and paths (plus the editing,
// listening and mapping states a click opens), run through the page harness. Its probe
// gives each column, each panel and each item with the mark "cut" (an item that cannot be
// seen whole where it stands); the check finds items outside their panel or cut, panels
// outside their column, and texts drawn over a control. Also: the GBA's System and Solar
// panels show under a short Audio panel without scrolling, the check itself finds each
// fault in a made-up probe, and the probe's cut mark in a drawn window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_lib/pages/imgui_equiv.h"
#include "harness_run.h"
#include "page_probe.h"
#include "pages_fixture.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// ---- the check ---------------------------------------------------------------------------

bool is_control(const ProbeLine &r) {
  return r.kind == "button" || r.kind == "check" || r.kind == "combo" || r.kind == "slider" || r.kind == "input";
}

bool inside(const ProbeLine &in, const ProbeLine &of) {
  const float slack = 0.5f;
  return in.x >= of.x - slack && in.y >= of.y - slack && in.x + in.w <= of.x + of.w + slack &&
         in.y + in.h <= of.y + of.h + slack;
}

std::string where(const ProbeLine &r) {
  char buf[96];
  snprintf(buf, sizeof buf, " at %.0f,%.0f %.0fx%.0f", r.x, r.y, r.w, r.h);
  return r.kind + " \"" + r.label + "\"" + buf;
}

// What is wrong with the page the probe shows: an item outside the panel it follows, an
// item marked cut, a panel that leaves its column's width or starts above it, a text drawn
// over a control of its panel (a text recorded over a control's own box, a combo's preview
// or a slider's value, is the control's).
std::vector<std::string> layout_faults(const std::vector<ProbeLine> &rows) {
  std::vector<std::string> faults;
  const ProbeLine *column = nullptr, *panel = nullptr;
  std::vector<const ProbeLine *> items; /* of the current panel */
  auto overlaps = [&] {
    for (const ProbeLine *t : items)
      for (const ProbeLine *c : items) {
        if (t->kind != "text" || !is_control(*c)) continue;
        if (t->x == c->x && t->y == c->y && t->w == c->w && t->h == c->h) continue;
        float ox = std::min(t->x + t->w, c->x + c->w) - std::max(t->x, c->x);
        float oy = std::min(t->y + t->h, c->y + c->h) - std::max(t->y, c->y);
        if (ox > 1.0f && oy > 1.0f) faults.push_back(where(*t) + " is drawn over " + where(*c));
      }
    items.clear();
  };
  for (const ProbeLine &r : rows) {
    if (r.kind == "column") {
      overlaps();
      column = &r, panel = nullptr;
      continue;
    }
    if (r.kind == "panel") {
      overlaps();
      panel = &r;
      if (!column) {
        faults.push_back("panel " + r.label + " outside any column");
      } else if (r.x < column->x - 0.5f || r.x + r.w > column->x + column->w + 0.5f || r.y < column->y - 0.5f) {
        faults.push_back("panel " + where(r) + " leaves column " + where(*column));
      }
      continue;
    }
    if (r.cut) faults.push_back(where(r) + " cannot be seen whole (cut)" + (panel ? " in panel " + panel->label : ""));
    if (!panel)
      faults.push_back(where(r) + " outside any panel");
    else if (!inside(r, *panel))
      faults.push_back(where(r) + " leaves panel " + where(*panel));
    items.push_back(&r);
  }
  overlaps();
  return faults;
}

// ---- the runs ----------------------------------------------------------------------------

const char *const k_consoles[] = {"snes", "psx", "gba", "n64", "nes", "genesis", "gbc"};
const char *const k_sizes[] = {"800x600", "1024x600", "1280x720"};

const std::vector<std::string> k_every_capability = {
    "has_msu1=1", "sram_panel=1", "has_solar_sensor=1", "has_launcher_hotkey=1", "has_integer_scaling=1",
    "has_hd_textures=1", "has_zapper_options=1", "has_render_threads=1", "has_mouse=1", "has_gyro=1",
    "has_fractional_scaling=1", "has_affine_smoothing=1", "has_frame_blend=1", "has_run_ahead=1", "has_shaders=1",
    "has_window_size=1", "has_renderer_choice=1", "has_internal_resolution=1", "has_antialiasing=1",
    "has_texture_filter=1", "has_fmv_filter=1", "has_screen_model=1", "has_scanlines=1",
    "has_frame_interpolation=1", "has_hq_spu=1", "has_rewind=1", "has_vsync_modes=1", "has_skip_fmvs=1",
    "uses_bios=1", "has_identity=1", "quick_mods_tile=1", "languages=English,Deutsch",
    "audio_devices=Speakers,Headphones with a long name", "settings.renderer_index=1",
    "settings.memcard_paths[0]=/home/someone/cards/a_memory_card_with_a_really_long_file_name_here.mcd",
    "settings.bios_path=/home/someone/bios/scph1001.bin", "pak_panel=1", "settings.pak_kind[0]=1",
    "settings.shader_path=/home/someone/shaders/crt-royale-fake-long-name.glslp"};

const std::vector<std::string> k_gamepads = {
    "max_ports=4", "port_count=4", "pad=A Gamepad With A Rather Long Product Name,030000005e0400008e02000014017801,3",
    "pad=PadTwo,GUID2,4", "settings.input_source[0]=2", "settings.pad_guid[0]=030000005e0400008e02000014017801",
    "pad_name[0]=A Gamepad With A Rather Long Product Name", "settings.input_source[1]=1", "camera_mod=1",
    "has_gyro=1", "has_mouse=1", "has_zapper_options=1", "stylus_or_multitap_a=1", "stylus_or_multitap_b=1",
    "ff_base=10", "ff_min=10", "ff_max=50", "capture_row_count=4",
    "assist_labels=Quick save,Quick load,Toggle turbo with a long name,Screenshot", "assist_tools=1",
    "has_launcher_hotkey=1", "has_solar_sensor=1", "multitap_mode=1", "settings.multitap=1", "pak_panel=1",
    "settings.pak_kind[0]=1", "settings.pak_kind[1]=1",
    "settings.tpak_cart_paths[0]=/games/gb/Pokemon - Red Version (USA, Europe) (SGB Enhanced).gb",
    "tpak_info_valid[0]=1", "tpak_title[0]=POKEMON RED", "tpak_game[0]=Pokemon Red Version With Long Name",
    "tpak_id[0]=0x1234ABCD", "settings.tpak_save_paths[0]=/games/gb/saves/Pokemon - Red Version (USA, Europe).srm"};

const std::vector<std::string> k_long_texts = {
    "title_name=The Legend of Something: A Very Long Subtitle Of The Game (USA) (Rev 1)", "region=USA",
    "rom_file_name=The Legend of Something - A Very Long Subtitle Of The Game (USA) (Rev 1) [!].sfc", "rom_selected=1",
    "rom_path=/home/someone/a/very/long/folder/name/for/roms/The Legend of Something (USA).sfc",
    "notice=Something happened that the launcher wants to say in a rather long sentence that needs wrapping.",
    "rom_message=The file does not match any known dump of this game; the checksums are shown below for reference.",
    "sram_panel=1", "sram_path=/home/someone/saves/The Legend of Something - A Very Long Subtitle (USA).srm",
    "password_text_path=/nonexistent/pw.txt", "password_label=Password for the game with a long label",
    "settings.msu1_folder=/home/someone/music/msu1/the-legend-of-something-very-long", "has_msu1=1",
    "msu1_offer_text=An MSU-1 pack is available.", "msu1_patch_offered=1", "uses_bios=1", "bios_name=scph5501.bin",
    "bios_status=The BIOS file was found but its checksum does not match any known good dump.",
    "settings.bios_path=/home/someone/bios/a/very/long/path/scph5501.bin", "has_identity=1",
    "identity_note=The name is shown to other players in online games and lobbies.", "settings.player_name=Someone",
    "settings.hd_pack_folder=/home/someone/hd/packs/the-legend-of-something", "has_hd_textures=1",
    "has_solar_sensor=1", "settings.solar_postal_code=12345-6789", "settings.solar_country=us",
    "fmv_optimize_hook=1", "quick_mods_tile=1", "quick_mods=5",
    "settings.memcard_paths[1]=/x/Memory Card With A Long Name 2.mcr", "settings.memcard_enabled[0]=1"};

const std::vector<std::string> k_eight_seats = {"max_ports=8", "port_count=8", "seat_tab=7",
                                                "settings.input_source[7]=2", "pad=Some Pad,G1,3"};

struct PageRunCase {
  const char *name;
  const std::vector<std::string> *sets;
  const char *script; /* null: none; a run whose script names an item the page lacks is skipped */
};

const std::vector<std::string> k_none;
const PageRunCase k_runs[] = {
    {"a zero context", &k_none, nullptr},
    {"every capability", &k_every_capability, nullptr},
    {"gamepads, seats and accessories", &k_gamepads, nullptr},
    {"long names and paths", &k_long_texts, nullptr},
    {"eight seats", &k_eight_seats, nullptr},
    {"a password or postal code being edited", &k_long_texts, "frames 2\nclick Edit\nframes 3\n"},
    {"the country being edited", &k_long_texts, "frames 2\nclick Edit##cc\nframes 3\n"},
    {"a hotkey listening", &k_every_capability, "frames 2\nclick (unbound)\nframes 3\n"},
    {"Map All running", &k_none, "frames 2\nclick Map All Bindings\nframes 3\n"},
    {"Map All running for a gamepad", &k_gamepads, "frames 2\nclick Map All Bindings\nframes 3\n"},
    {"Auto Map running", &k_none, "frames 2\nclick Auto Map All\nframes 3\n"},
    {"Auto Map running for a gamepad", &k_gamepads, "frames 2\nclick Auto Map All\nframes 3\n"},
};

class PageFit : public ::testing::Test {
protected:
  void SetUp() override { dir = pages_test_dir("page_fit"); }
  void TearDown() override { fs::remove_all(dir); }
  // The probe of a page after a few frames; the harness's exit status into *status.
  std::vector<ProbeLine> probe(const std::string &console, int page, const std::string &size,
                               const std::vector<std::string> &sets, const char *script, int *status) {
    std::string args = "--console " + console + " --page " + std::to_string(page) + " --size " + size +
                       " --frames 6 --probe probe.tsv";
    for (const std::string &s : sets) args += " --set '" + s + "'";
    if (script) {
      test_file_write((dir / "script.txt").string(), script);
      args += " --script script.txt";
    }
    fs::remove(dir / "probe.tsv");
    *status = harness_run(dir.string(), args);
    return probe_file_read((dir / "probe.tsv").string());
  }
  std::string errors() const { return test_file_read((dir / "stderr.txt").string()); }
  fs::path dir;
};

TEST_F(PageFit, EveryItemOfEveryPageStaysInsideItsPanel) {
  int checked = 0;
  for (const char *console : k_consoles)
    for (int page = 0; page < 3; page++)
      for (const char *size : k_sizes)
        for (const PageRunCase &run : k_runs) {
          SCOPED_TRACE(std::string(console) + " page " + std::to_string(page) + " at " + size + " with " + run.name);
          int status = -1;
          std::vector<ProbeLine> rows = probe(console, page, size, *run.sets, run.script, &status);
          if (run.script && status == 1) continue; /* the page has no such item */
          ASSERT_EQ(status, 0) << errors();
          ASSERT_FALSE(rows.empty());
          std::vector<std::string> faults = layout_faults(rows);
          for (size_t i = 0; i < faults.size() && i < 12; i++) ADD_FAILURE() << faults[i];
          if (faults.size() > 12) ADD_FAILURE() << faults.size() - 12 << " more";
          checked++;
        }
  // Every run without a script, and some with one, drew a page.
  EXPECT_GE(checked, (int)(sizeof k_consoles / sizeof *k_consoles) * 3 * 3 * 5);
}

TEST_F(PageFit, TheGbaSystemAndSolarPanelsShowUnderAShortAudioPanelWithoutScrolling) {
  for (const char *size : k_sizes) {
    SCOPED_TRACE(size);
    int status = -1;
    // No HQ SPU, languages or devices: the audio panel's short form.
    std::vector<ProbeLine> rows = probe("gba", 1, size, {"uses_bios=1", "has_solar_sensor=1"}, nullptr, &status);
    ASSERT_EQ(status, 0) << errors();
    const ProbeLine *column = nullptr, *audio = nullptr, *system = nullptr, *solar = nullptr, *in_column = nullptr;
    for (const ProbeLine &r : rows) {
      if (r.kind == "column") in_column = &r;
      if (r.kind != "panel") continue;
      if (r.label == "audio") audio = &r, column = in_column;
      if (r.label == "system") system = &r;
      if (r.label == "solar") solar = &r;
    }
    ASSERT_TRUE(column && audio && system && solar);
    EXPECT_LT(audio->h, column->h * 0.5f) << "the audio panel takes the height it needs";
    for (const ProbeLine *p : {system, solar}) {
      EXPECT_GE(p->y, audio->y + audio->h) << p->label << " stands under the audio panel";
      EXPECT_LE(p->y + p->h, column->y + column->h + 0.5f) << p->label << " shows without scrolling";
    }
    EXPECT_TRUE(layout_faults(rows).empty());
    bool browse = false;
    for (const ProbeLine &r : rows) browse = browse || (r.kind == "button" && r.label == "Browse" && inside(r, *system));
    EXPECT_TRUE(browse) << "the BIOS row's Browse button";
  }
}

TEST(PageFitCheck, FindsEachFaultInAMadeUpProbe) {
  auto line = [](const char *kind, const char *label, float x, float y, float w, float h, int cut = 0) {
    return ProbeLine{kind, label, x, y, w, h, 1, 0, cut};
  };
  const std::vector<ProbeLine> good = {
      line("column", "column0", 0, 0, 300, 400), line("panel", "video", 0, 0, 300, 200),
      line("text", "Label", 10, 10, 50, 13),     line("combo", "##c", 100, 8, 150, 19),
      line("text", "1x", 100, 8, 150, 19), /* the combo's preview */
  };
  EXPECT_TRUE(layout_faults(good).empty());
  struct {
    const char *fault;
    std::vector<ProbeLine> rows;
    const char *said;
  } cases[] = {
      {"an item past the panel's edge",
       {line("column", "column0", 0, 0, 300, 400), line("panel", "video", 0, 0, 300, 200),
        line("button", "Clear", 280, 10, 64, 30)},
       "leaves panel"},
      {"an item marked cut", {line("column", "c", 0, 0, 300, 400), line("panel", "p", 0, 0, 300, 200),
                              line("button", "(unbound)", 10, 10, 60, 19, 1)}, "cut"},
      {"a panel past its column",
       {line("column", "column0", 0, 0, 300, 400), line("panel", "tiles", 0, 0, 340, 200)}, "leaves column"},
      {"a text over a button",
       {line("column", "c", 0, 0, 300, 400), line("panel", "saves", 0, 0, 300, 200),
        line("text", "no save yet", 90, 10, 70, 13), line("button", "Import", 100, 5, 84, 30)},
       "drawn over"},
      {"an item before any panel", {line("column", "c", 0, 0, 300, 400), line("text", "x", 0, 0, 5, 5)}, "any panel"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> faults = layout_faults(c.rows);
    ASSERT_FALSE(faults.empty()) << c.fault;
    EXPECT_NE(faults[0].find(c.said), std::string::npos) << c.fault << ": " << faults[0];
  }
}

// The probe's cut mark where the items are drawn: past the width of a window, below a
// window that cannot scroll (not below one that can), and a caption wider than its button.
TEST(PageFitCheck, TheProbeMarksWhatCannotBeSeenWhole) {
  PagesFixture f;
  f.frame([&] {
    ImGui::BeginChild("fixed", ImVec2(200, 60), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    tolv_ui_button("inside", ImVec2(100, 19));
    ImGui::SameLine();
    tolv_ui_button("edge", ImVec2(100, 19));
    ImGui::Dummy(ImVec2(10, 40));
    tolv_ui_button("below", ImVec2(100, 19));
    ImGui::EndChild();
    ImGui::BeginChild("scrolls", ImVec2(200, 60), true);
    ImGui::Dummy(ImVec2(10, 80));
    tolv_ui_button("scrolled", ImVec2(100, 19));
    tolv_ui_button("a caption far wider than its button", ImVec2(60, 19));
    ImGui::EndChild();
  });
  const struct {
    const char *label;
    int cut;
  } want[] = {{"inside", 0}, {"edge", 1}, {"below", 1}, {"scrolled", 0},
              {"a caption far wider than its button", 1}};
  for (const auto &w : want) {
    std::vector<TolvProbeItem> items = probe_find(w.label, TOLV_PROBE_BUTTON);
    ASSERT_EQ(items.size(), 1u) << w.label;
    EXPECT_EQ(items[0].cut, w.cut) << w.label;
  }
}

} // namespace
