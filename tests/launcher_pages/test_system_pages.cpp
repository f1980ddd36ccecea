// The system and solar pages: the BIOS rows of the PlayStation, the Game Boy Advance and a
// named BIOS, the FMV rebuild button, and the solar page's edit modes and sliders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/system_pages.h"
#include "page_probe.h"
#include "pages_fixture.h"

// Sets up a context for the system page or the solar page, draws it, and checks the texts, buttons
// and colours that the probe recorded. Items are looked up by label and kind, and their recorded
// positions are then used to hover, click or drag, after which the tests check the settings or
// request flags. The probe holds what was last drawn, so a changed context field shows only after
// another draw. The colours are packed as red, green, blue and alpha: grey for placeholders, red
// for warnings and green for success.
static const unsigned k_muted = 0x808080FFu, k_warn = 0xFF0000FFu, k_ok = 0x00FF00FFu;

// The system page, or the solar page with its edit state as at start.
struct SystemPage : PageRun {
  SystemPage() : PageRun(tolv_page_system) {}
};
struct SolarPage : PageRun {
  // The edit state lives outside the context, so a new context does not clear it. Without the
  // reset, a field left open by one test would still be open in the next, and its Edit button
  // would be missing.
  SolarPage() : PageRun(tolv_page_solar) { tolv_solar_edit_reset(); }
};

TEST(SystemPage, PlayStationWithoutBiosShowsOpenBiosAndADisabledButtonThatExplains) {
  SystemPage p;
  p.ctx.console = tolv_console_desc_find("psx");
  p.draw();
  auto open = probe_find("OpenBIOS", TOLV_PROBE_TEXT);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].colour, k_muted);
  auto use = probe_find("Use OpenBIOS", TOLV_PROBE_BUTTON);
  ASSERT_EQ(use.size(), 1u);
  EXPECT_EQ(use[0].enabled, 0);
  EXPECT_FLOAT_EQ(use[0].h, 34.0f);
  // The button is disabled, yet hovering it must still bring up the explanation, which the probe
  // records as ordinary text.
  p.hover(use[0]);
  EXPECT_EQ(probe_find("OpenBIOS is already selected.", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_TRUE(probe_find("Clear", TOLV_PROBE_BUTTON).empty());
}

TEST(SystemPage, OtherConsolesTexts) {
  SystemPage p;
  p.ctx.console = tolv_console_desc_find("gba");
  p.draw();
  EXPECT_EQ(probe_find("Retail GBA BIOS required", TOLV_PROBE_TEXT).size(), 1u);
  strcpy(p.ctx.settings.bios_path, "/bios/gba_bios.bin");
  p.draw();
  auto path = probe_find("/bios/gba_bios.bin", TOLV_PROBE_TEXT);
  ASSERT_EQ(path.size(), 1u);
  // A chosen path is a real value, so it must not have the muted colour that marks a placeholder.
  EXPECT_NE(path[0].colour, k_muted);
  EXPECT_EQ(probe_find("Clear", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_TRUE(probe_find("Use OpenBIOS").empty());
}

TEST(SystemPage, AFailedNamedBiosShowsNotSelectedAndRequiredInTheWarningColour) {
  SystemPage p;
  p.ctx.console = tolv_console_desc_find("psx");
  // Setting a BIOS name switches the page to the named row, even on a console that otherwise
  // offers OpenBIOS. bios_ok is not set yet, so the status says the file is required.
  p.ctx.bios_name = "scph5501.bin";
  p.draw();
  auto value = probe_find("Not selected", TOLV_PROBE_TEXT);
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0].colour, k_muted);
  auto status = probe_find("scph5501.bin required", TOLV_PROBE_TEXT);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].colour, k_warn);
  EXPECT_EQ(probe_find("Select BIOS...", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_TRUE(probe_find("Use OpenBIOS").empty()) << "the named row and nothing more";
  p.ctx.bios_ok = 1;
  p.draw();
  EXPECT_EQ(probe_find("Found automatically", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("scph5501.bin OK", TOLV_PROBE_TEXT)[0].colour, k_ok);
  // bios_ok stays 1 here, so this also shows that a rejection outranks it: the status text and the
  // warning colour replace the green OK.
  p.ctx.bios_rejected = 1;
  strcpy(p.ctx.bios_status, "Not a BIOS image");
  p.draw();
  EXPECT_EQ(probe_find("Not a BIOS image", TOLV_PROBE_TEXT)[0].colour, k_warn);
}

TEST(SystemPage, OptimizeFmvPlaybackStaysDisabledWhileTheSizeIsUnknown) {
  SystemPage p;
  p.ctx.console = tolv_console_desc_find("psx");
  // The hook does nothing, because the click is judged by fmv_optimize_requested alone.
  p.ctx.fmv_optimize_hook = [] {};
  p.ctx.rom_selected = 1;
  strcpy(p.ctx.rom_path, "/games/disc.cue");
  // The disc is selected and its path is set, so the "--" that stands for an unknown size is the
  // only thing holding the button back. Once a size is filled in below, the same button works.
  strcpy(p.ctx.rom_size_text, "--");
  p.draw();
  auto b = probe_find("Optimize FMV Playback", TOLV_PROBE_BUTTON);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].enabled, 0);
  p.hover(b[0]);
  EXPECT_EQ(probe_find("Select a disc image first.", TOLV_PROBE_TEXT).size(), 1u);
  p.f.pointer(-1, -1);
  strcpy(p.ctx.rom_size_text, "700 MB");
  p.click("Optimize FMV Playback");
  EXPECT_EQ(p.ctx.fmv_optimize_requested, 1);
  // The disc is still valid, so the button is now disabled for another reason, and the explanation
  // has to change with it.
  p.ctx.build_busy = 1;
  p.draw();
  b = probe_find("Optimize FMV Playback", TOLV_PROBE_BUTTON);
  EXPECT_EQ(b[0].enabled, 0);
  p.hover(b[0]);
  EXPECT_EQ(probe_find("A build job is already running.", TOLV_PROBE_TEXT).size(), 1u);
}

TEST(SolarPage, PostalCodesAreStoredTrimmedAndBlanksShowThePlaceholder) {
  SolarPage p;
  p.ctx.has_solar_sensor = 1;
  strcpy(p.ctx.settings.solar_postal_code, " \t10115\t ");
  // Nothing is typed between Edit and Save, so the stored text itself goes through the trimming:
  // the blanks and tabs around 10115 are removed.
  p.click("Edit");
  p.click("Save");
  EXPECT_STREQ(p.ctx.settings.solar_postal_code, "10115");
  p.ctx.settings.solar_postal_code[0] = 0;
  p.click("Edit");
  p.click("##solarzip", TOLV_PROBE_INPUT);
  p.type("   ");
  p.click("Save");
  EXPECT_STREQ(p.ctx.settings.solar_postal_code, "");
  p.draw();
  EXPECT_EQ(probe_find("(not set \xE2\x80\x94 sensor stays dark)", TOLV_PROBE_TEXT).size(), 1u);
  // Cancel keeps the stored code.
  p.click("Edit");
  p.click("##solarzip", TOLV_PROBE_INPUT);
  p.type("  999 ");
  p.click("Cancel");
  EXPECT_STREQ(p.ctx.settings.solar_postal_code, "");
  // Editing again after Cancel must start from the stored empty code. If the draft "999" had
  // survived, the saved text would not be exactly 75001.
  p.click("Edit");
  p.click("##solarzip", TOLV_PROBE_INPUT);
  p.type("  75001 ");
  p.click("Save");
  EXPECT_STREQ(p.ctx.settings.solar_postal_code, "75001");
}

TEST(SolarPage, EnterInTheCountryFieldStoresIt) {
  SolarPage p;
  p.ctx.has_solar_sensor = 1;
  p.draw();
  // No country has been stored yet, so "us" appears in the muted colour as the fallback.
  EXPECT_EQ(probe_find("us", TOLV_PROBE_TEXT)[0].colour, k_muted);
  // In ImGui the part after ## is not displayed but belongs to the item's ID, which keeps this
  // button apart from the postal code's Edit.
  p.click("Edit##cc");
  p.click("##solarcc", TOLV_PROBE_INPUT);
  p.type("de");
  p.key(ImGuiKey_Enter);
  EXPECT_STREQ(p.ctx.settings.solar_country, "de");
  p.draw();
  EXPECT_TRUE(probe_find("##solarcc").empty()) << "editing ended";
  EXPECT_EQ(probe_find("de", TOLV_PROBE_TEXT).size(), 1u);
}

TEST(SolarPage, FullSunOfZeroShowsNineHundredAndTheFixedModeHasALevel) {
  SolarPage p;
  p.ctx.has_solar_sensor = 1;
  p.draw();
  EXPECT_EQ(probe_find("900 W/m\xC2\xB2", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(p.ctx.settings.solar_full_sun, 0) << "until the user moves it";
  EXPECT_EQ(probe_find("Live \xE2\x9C\x93", TOLV_PROBE_BUTTON).size(), 1u);
  // The active mode's label carries a check mark, so the button is plain "Fixed" before the click
  // and has to be looked up with the mark afterwards.
  p.click("Fixed");
  EXPECT_EQ(p.ctx.settings.solar_fixed, 1);
  p.draw();
  EXPECT_EQ(probe_find("Fixed \xE2\x9C\x93", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("0 / 8", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_TRUE(probe_find("Postal code").empty());
  // Dragging the level to the right end stores 8.
  auto s = probe_find("##solarlevel", TOLV_PROBE_SLIDER);
  ASSERT_EQ(s.size(), 1u);
  // The drag needs a frame for each stage: the pointer arrives, the button goes down near the left
  // end, and the pointer moves while held. Pressing and moving within one frame would not show
  // ImGui where the drag began.
  p.f.pointer(s[0].x + 2, s[0].y + s[0].h / 2);
  p.draw();
  p.f.pointer(s[0].x + 2, s[0].y + s[0].h / 2, true);
  p.draw();
  // The pointer goes 40 pixels past the right end, so the level must also be clamped to its
  // maximum of 8.
  p.f.pointer(s[0].x + s[0].w + 40, s[0].y + s[0].h / 2, true);
  p.draw();
  p.draw();
  p.f.pointer(-1, -1);
  p.draw();
  EXPECT_EQ(p.ctx.settings.solar_level, 8);
}
