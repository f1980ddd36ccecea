// The audio page: volume bounds, the sample-rate cycle, the device list, the rows the
// context hides, and the language row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/audio_page.h"
#include "page_probe.h"
#include "pages_fixture.h"

// The audio panel over a zero-filled context.
struct AudioPage : PageRun {
  // PageRun clears ctx after taking the page, so each test starts from zeros and sets just the
  // fields it is about.
  AudioPage() : PageRun(tolv_panel_audio_draw) {}
};

TEST(AudioPage, VolumeStaysWithinItsBounds) {
  AudioPage p;
  // Both ends are tried from the bound itself: a step of 5 down from 0 or up from 100 must change
  // nothing, while the step back inward gives 5 and 95.
  p.ctx.settings.volume = 0;
  p.click("-");
  EXPECT_EQ(p.ctx.settings.volume, 0);
  p.click("+");
  EXPECT_EQ(p.ctx.settings.volume, 5);
  // One more frame is drawn so that the probe holds the percentage after the click has changed it.
  p.draw();
  EXPECT_EQ(probe_find("5%", TOLV_PROBE_TEXT).size(), 1u);
  p.ctx.settings.volume = 100;
  p.click("+");
  EXPECT_EQ(p.ctx.settings.volume, 100);
  p.click("-");
  EXPECT_EQ(p.ctx.settings.volume, 95);
}

TEST(AudioPage, AnUnlistedRateShowsItsNumberAndStepsTo32000) {
  AudioPage p;
  p.ctx.settings.audio_rate = 22050;
  // The button's label is the current rate, so finding it by "22050 Hz" already proves that the
  // unlisted number is shown.
  p.click("22050 Hz");
  EXPECT_EQ(p.ctx.settings.audio_rate, 32000);
  p.click("32000 Hz");
  EXPECT_EQ(p.ctx.settings.audio_rate, 44100);
}

TEST(AudioPage, ADeviceNoLongerListedStillShowsAsThePreview) {
  AudioPage p;
  // The empty name sits in the middle, so skipping it must not end the list before Headphones.
  const char *const devices[] = {"Speakers", "", "Headphones"};
  p.ctx.audio_device_names = devices;
  p.ctx.audio_device_count = 3;
  strcpy(p.ctx.settings.audio_device, "USB Dock");
  p.draw();
  TolvProbeItem preview;
  // The first text after the row's label is the combo's preview, which still carries the stored
  // name although no listed device matches it.
  ASSERT_TRUE(probe_after("Output device", TOLV_PROBE_TEXT, &preview));
  EXPECT_STREQ(preview.label, "USB Dock");
  p.click("##audiodev", TOLV_PROBE_COMBO);
  p.f.pointer(-1, -1);
  p.draw();
  std::vector<std::string> items;
  // The volume and rate buttons are filtered out to leave the open list's entries. The rate reads
  // "0 Hz" because the context is zero-filled.
  for (const auto &it : probe_items(TOLV_PROBE_BUTTON))
    if (std::string(it.label) != "-" && std::string(it.label) != "+" && std::string(it.label) != "0 Hz")
      items.push_back(it.label);
  EXPECT_EQ(items, (std::vector<std::string>{"(system default)", "Speakers", "Headphones"})) << "empty names skipped";
  // The entry is clicked by item, not by label, so no extra frame is drawn first. The item is a
  // copy, which stays valid while the click's frames refill the probe.
  p.click(probe_find("Headphones", TOLV_PROBE_BUTTON)[0]);
  EXPECT_STREQ(p.ctx.settings.audio_device, "Headphones");
  p.click("##audiodev", TOLV_PROBE_COMBO);
  p.f.pointer(-1, -1);
  p.draw();
  p.click(probe_find("(system default)", TOLV_PROBE_BUTTON)[0]);
  // The system default is stored as an empty name.
  EXPECT_STREQ(p.ctx.settings.audio_device, "");
}

TEST(AudioPage, RowsFollowTheContext) {
  AudioPage p;
  p.draw();
  // The fixture's muted grey of 0.5 becomes 128, or 0x80, in each colour byte, so this colour
  // picks out the row labels.
  EXPECT_EQ(probe_texts_in(0x808080FFu), (std::vector<std::string>{"Sample rate", "Volume"}));
  // The description is copied so that the flag can be changed without touching the shared entry.
  TolvConsoleDesc desc = *tolv_console_desc_find("psx");
  desc.no_sample_rate = 1;
  p.ctx.console = &desc;
  p.ctx.has_hq_spu = 1;
  p.ctx.has_msu1 = 1;
  p.draw();
  EXPECT_EQ(probe_texts_in(0x808080FFu), (std::vector<std::string>{"Volume", "High-quality SPU", "(not set)"}));
  EXPECT_EQ(probe_find("Enable MSU-1 music", TOLV_PROBE_CHECK).size(), 1u);
  EXPECT_EQ(probe_find("Browse", TOLV_PROBE_BUTTON).size(), 1u);
  p.click("##spuhq", TOLV_PROBE_CHECK);
  EXPECT_EQ(p.ctx.settings.hq_spu, 1);
  p.click("Enable MSU-1 music", TOLV_PROBE_CHECK);
  EXPECT_EQ(p.ctx.settings.msu1_enabled, 1);
}

TEST(AudioPage, OneLanguageKeepsShowingWhenClicked) {
  AudioPage p;
  const char *const one[] = {"English"};
  p.ctx.language_labels = one;
  p.ctx.language_count = 1;
  p.draw();
  EXPECT_EQ(probe_find("LOCALIZATION", TOLV_PROBE_TEXT).size(), 1u);
  // With one language the step wraps back to index 0; with two, the same click further down moves
  // on to Deutsch.
  p.click("English");
  p.draw();
  EXPECT_EQ(probe_find("English", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(p.ctx.settings.language_index, 0);
  const char *const two[] = {"English", "Deutsch"};
  p.ctx.language_labels = two;
  p.ctx.language_count = 2;
  p.click("English");
  p.draw();
  EXPECT_EQ(probe_find("Deutsch", TOLV_PROBE_BUTTON).size(), 1u);
}
