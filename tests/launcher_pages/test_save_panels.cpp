// The save panel's memory-card tiles, the Transfer Pak cards and the identity panel.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/save_panels.h"
#include "page_probe.h"
#include "pages_fixture.h"

// The save panel of a console (its descriptor a copy the test may change), two frames a draw.
struct SavePanel : PageRun {
  // The context points at this member, so a test can change a field such as memcard_count between
  // draws without touching the shared descriptor. The panel must not be copied, since the copy's
  // context would still point here.
  TolvConsoleDesc desc;
  explicit SavePanel(const char *console = "psx", float width = 800.0f) : PageRun(tolv_panel_save_draw, width) {
    settle = 2;
    // The lookup result is dereferenced at once, so the console name has to be one that the lookup
    // knows.
    desc = *tolv_console_desc_find(console);
    ctx.console = &desc;
  }
};

TEST(MemoryCards, ThreeCardsInTheDescriptorGiveTwoTilesAndTheQuickModsTileAThird) {
  SavePanel p;
  p.desc.memcard_count = 3;
  p.draw();
  EXPECT_NE(child_window("mcp0"), nullptr);
  EXPECT_NE(child_window("mcp1"), nullptr);
  EXPECT_EQ(child_window("mcp2"), nullptr);
  EXPECT_EQ(probe_find("Browse", TOLV_PROBE_BUTTON).size(), 2u);
  p.desc.memcard_count = 1;
  p.draw();
  EXPECT_EQ(probe_find("Browse", TOLV_PROBE_BUTTON).size(), 1u);
  // With one card the Quick Mods tile takes the next index, so the child window mcp1 checked below
  // is this tile and not a second card.
  p.ctx.quick_mods_tile = 1;
  p.draw();
  EXPECT_EQ(probe_find("Quick Mods", TOLV_PROBE_TEXT).size(), 1u);
  ASSERT_NE(child_window("mcp1"), nullptr);
  EXPECT_FLOAT_EQ(child_window("mcp1")->Size.y, 250.0f);
}

TEST(MemoryCards, CardNames) {
  char out[64];
  // A path that ends in a separator has no file part, so the name falls back to the slot number
  // counted from 1, as it does for an empty path. Slot 0 gives "Memory Card 1".
  tolv_memcard_name("/cards/", 0, out, sizeof out);
  EXPECT_STREQ(out, "Memory Card 1");
  tolv_memcard_name("", 1, out, sizeof out);
  EXPECT_STREQ(out, "Memory Card 2");
  // The backslash counts as a separator on every platform, so a Windows path is cut down to its
  // file name too.
  tolv_memcard_name("C:\\saves\\slot.mcd", 0, out, sizeof out);
  EXPECT_STREQ(out, "slot.mcd");
  // 38 ASCII bytes and a two-byte character: cut before the character, not inside it.
  std::string name(38, 'a');
  // The name holds at most 39 bytes. The 38 letters fit, but the two-byte character would end at
  // byte 40, so it is dropped whole and 38 bytes remain. Cutting at 39 would leave half a
  // character, which is invalid UTF-8. The plain ASCII name below does reach 39.
  name += "\xC3\xA9.mcd";
  tolv_memcard_name(("/x/" + name).c_str(), 0, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(38, 'a'));
  std::string ascii(45, 'b');
  tolv_memcard_name(ascii.c_str(), 0, out, sizeof out);
  EXPECT_EQ(strlen(out), 39u);

  SavePanel p;
  strcpy(p.ctx.settings.memcard_paths[0], "/cards/");
  p.ctx.settings.memcard_enabled[0] = 1;
  p.draw();
  auto n = probe_find("Memory Card 1", TOLV_PROBE_TEXT);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].colour, probe_colour(p.f.layout().color_value)) << "enabled: the value colour";
  EXPECT_EQ(probe_find("Memory Card 2", TOLV_PROBE_TEXT)[0].colour, 0x808080FFu);
}

TEST(MemoryCards, ADisabledSlotIsFadedAndItsButtonsStayUsable) {
  SavePanel p;
  p.ctx.settings.memcard_enabled[0] = 1;
  p.draw();
  auto browse = probe_find("Browse", TOLV_PROBE_BUTTON);
  ASSERT_EQ(browse.size(), 2u);
  // Colours are packed with alpha in the lowest byte, so masking with 0xFF compares the fading
  // alone: 40 % of 255 is 102.
  EXPECT_EQ(browse[0].colour & 0xFF, 0xFFu) << "slot 1 enabled";
  EXPECT_EQ(browse[1].colour & 0xFF, 102u) << "slot 2 at 40 %";
  // The fading is only a matter of alpha. The button must still take clicks, so that a card can be
  // chosen before its slot is switched on.
  EXPECT_EQ(browse[1].enabled, 1);
  EXPECT_EQ(probe_find("New", TOLV_PROBE_BUTTON)[1].colour & 0xFF, 102u);
  // Each set bit of a mask is one used block: 0x25 is 100101 in binary, three bits, and 0x09 is
  // 1001, two bits.
  auto blocks = probe_find("2 / 15", TOLV_PROBE_TEXT);
  EXPECT_EQ(blocks.size(), 1u) << "the preview masks 0x25 and 0x09: 3 and 2 used";
  EXPECT_EQ(probe_find("3 / 15", TOLV_PROBE_TEXT).size(), 1u);
  auto enabled = probe_find("Enabled", TOLV_PROBE_CHECK);
  ASSERT_EQ(enabled.size(), 2u);
  p.click(enabled[1]);
  EXPECT_EQ(p.ctx.settings.memcard_enabled[1], 1);
}

TEST(MemoryCards, ANarrowPanelHoldsOneFullWidthTileAndFillModeTakesTheHeight) {
  SavePanel p("psx", 280.0f);
  p.draw();
  ImGuiWindow *t0 = child_window("mcc0"), *t1 = child_window("mcc1");
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t1, nullptr);
  // The tile fills the panel's width less the window padding on both sides; a padding of 8, for
  // example, would leave 264 of the 280.
  float avail = 280.0f - 2.0f * ImGui::GetStyle().WindowPadding.x;
  EXPECT_NEAR(t0->Size.x, avail, 1.0f);
  EXPECT_GT(t1->Pos.y, t0->Pos.y + t0->Size.y) << "one column";
  SavePanel wide("psx", 800.0f);
  wide.draw();
  EXPECT_FLOAT_EQ(child_window("mcc0")->Size.x, 300.0f);
  EXPECT_FLOAT_EQ(child_window("mcc1")->Pos.y, child_window("mcc0")->Pos.y) << "two columns";
  // The flag lasts for one pass: the panel clears it once the tiles are drawn. The height has to
  // be read from a frame that still saw it set.
  g_tolv_save_fill = 1;
  wide.draw(1);
  EXPECT_EQ(g_tolv_save_fill, 0) << "cleared after the tiles";
  EXPECT_GT(child_window("mcp0")->Size.y, 500.0f);
}

struct TpakPanel : SavePanel {
  TpakPanel() : SavePanel("n64", 1400.0f) {
    // The base constructor has installed the save panel; this replaces the page and keeps the
    // base's descriptor copy and frame count.
    page = tolv_panel_tpak_draw;
    ctx.pak_panel = 1;
    ctx.max_ports = ctx.port_count = 4;
  }
};

TEST(TransferPak, AnEmptySeatAndRemoveKeepingTheCard) {
  TpakPanel p;
  EXPECT_EQ(tolv_panel_tpak_visible(&p.ctx), 0) << "no seat has a pak";
  p.ctx.settings.pak_kind[0] = 1;
  EXPECT_EQ(tolv_panel_tpak_visible(&p.ctx), 1);
  p.draw();
  EXPECT_EQ(probe_find("Empty", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("No cartridge", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("Insert cartridge...", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_TRUE(probe_find("Remove").empty());
  EXPECT_TRUE(probe_find("Battery save").empty());

  // A seat whose pak follows its cartridge: after Remove the card stays, empty.
  p.ctx.settings.pak_kind[0] = 0;
  // The seat has no pak kind now, only a cartridge path, and that alone keeps its card on the
  // page. The title, game name and ID come from the info record filled in by hand below, with its
  // valid flag set.
  strcpy(p.ctx.settings.tpak_cart_paths[0], "/carts/red.gb");
  strcpy(p.ctx.tpak_info[0].title, "POKEMON RED");
  strcpy(p.ctx.tpak_info[0].game_name, "Red");
  strcpy(p.ctx.tpak_info[0].id, "0A1B");
  p.ctx.tpak_info_valid[0] = 1;
  p.draw();
  EXPECT_EQ(probe_find("POKEMON RED", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("Red  \xC2\xB7  ID 0A1B", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("Change cartridge...", TOLV_PROBE_BUTTON).size(), 1u);
  EXPECT_EQ(probe_find("Default (runtime chooses)", TOLV_PROBE_TEXT).size(), 1u);
  p.click("Remove");
  EXPECT_STREQ(p.ctx.settings.tpak_cart_paths[0], "");
  // Remove has to store the pak kind as well as empty the path. With kind 0 and no cartridge the
  // seat would have nothing left to show a card for, and the card would vanish under the user.
  EXPECT_EQ(p.ctx.settings.pak_kind[0], 1);
  p.draw();
  EXPECT_EQ(probe_find("Empty", TOLV_PROBE_TEXT).size(), 1u);
}

TEST(TransferPak, AtMostFourCards) {
  TpakPanel p;
  // Five ports are one more than the page shows, so the count of 4 comes from the page's own limit
  // and not from the number of ports.
  p.ctx.max_ports = p.ctx.port_count = 5;
  for (int s = 0; s < TOLV_TPAK_SEATS; s++) p.ctx.settings.pak_kind[s] = 1;
  p.draw();
  EXPECT_EQ(probe_find("Insert cartridge...", TOLV_PROBE_BUTTON).size(), 4u);
}

TEST(Identity, ThePlayerNameFieldAndTheNote) {
  SavePanel p;
  p.page = tolv_panel_identity_draw;
  p.ctx.has_identity = 1;
  EXPECT_EQ(tolv_panel_identity_visible(&p.ctx), 1);
  p.ctx.identity_note = "Shown to other players.";
  p.draw();
  EXPECT_EQ(probe_find("ONLINE", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("Player name", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_EQ(probe_find("Shown to other players.", TOLV_PROBE_TEXT)[0].colour, 0x808080FFu);
  // The click gives the field the keyboard focus. The characters queued next reach the setting
  // only when the following draw processes them.
  p.click("##identity_name", TOLV_PROBE_INPUT);
  ImGui::GetIO().AddInputCharactersUTF8("Ann");
  p.draw();
  EXPECT_STREQ(p.ctx.settings.player_name, "Ann");
}
