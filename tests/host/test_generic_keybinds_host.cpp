// The launcher library's generic keybinds file against the host's own keybinds.ini
// reader: resetting and saving one player of an eight-player file leaves what the host
// reads for every other player, and the host reads the reset player's defaults as the
// library wrote them.
#include <cstdio>
#include <string>

#include "host/settings/settings.h"
#include "keybinds_bound.h"
#include "host_test_dir.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"

namespace {

class GenericKeybindsHost : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    tolv_keybinds_reset_table();
  }
  void TearDown() override {
    tolv_keybinds_reset_table();
    HostDirTest::TearDown();
  }
  void host_load() {
    testing::internal::CaptureStdout();
    keybinds_load("./morvek");
    testing::internal::GetCapturedStdout();
  }
};

const char *const k_buttons[KEYBINDS_BUTTONS] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                 "start", "select", "up", "down", "left", "right"};
// The library's own defaults, which its reset writes and the host then reads as written
// (its Select is Right Shift; the host's own default Select is Space).
const int k_defaults[KEYBINDS_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
// Key names of scancodes 4-29 (the letters), a different one for every player and button.
std::string letter(int player, int button) { return std::string(1, (char)('A' + (player * 5 + button) % 26)); }

TEST_F(GenericKeybindsHost, ResettingPlayerTwoKeepsEveryOtherPlayersKeys) {
  std::string text = "# an eight-player file\n";
  for (int p = 1; p <= KEYBINDS_PLAYERS; p++) {
    text += "[player" + std::to_string(p) + "]\n";
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) text += std::string(k_buttons[b]) + " = " + letter(p, b) + "\n";
    if (p == 1) text += "turbo = T   ; a line of the user's\n";
    text += "\n";
  }
  write("keybinds.ini", text);
  host_load();
  for (int b = 0; b < KEYBINDS_BUTTONS; b++) ASSERT_EQ(keybinds_bound(5, b), 4 + (5 * 5 + b) % 26);

  tolv_keybinds_reset(2);
  testing::internal::CaptureStdout();
  tolv_keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
  host_load();
  for (int p = 1; p <= KEYBINDS_PLAYERS; p++)
    for (int b = 0; b < KEYBINDS_BUTTONS; b++)
      EXPECT_EQ(keybinds_bound(p, b), p == 2 ? k_defaults[b] : 4 + (p * 5 + b) % 26) << p << " " << k_buttons[b];
  const std::string after = read("keybinds.ini");
  EXPECT_NE(after.find("turbo = T   ; a line of the user's\n"), std::string::npos);
  EXPECT_EQ(after.substr(0, text.find("[player2]")), text.substr(0, text.find("[player2]")));
  EXPECT_EQ(after.substr(after.find("[player3]")), text.substr(text.find("[player3]")));
}

TEST_F(GenericKeybindsHost, PlayersSectionsInAnyLetterCaseTakeTheLibrarysBinds) {
  for (const char *header : {"Player1", "PLAYER1"}) {
    SCOPED_TRACE(header);
    tolv_keybinds_reset_table();
    write("keybinds.ini", std::string("[") + header + "]\na = Q\nb = W\n\n[Player2]\nx = E\n\n[PLAYER5]\ny = R\n");
    host_load();
    EXPECT_EQ(keybinds_bound(1, 0), 20);
    EXPECT_EQ(keybinds_bound(2, 2), 8);
    EXPECT_EQ(keybinds_bound(5, 3), 21);
    EXPECT_EQ(tolv_keybinds_get(1, 0), 20) << "the library reads what the host reads";
    g_tolv_keybinds[0][0] = 44; /* a: Space */
    testing::internal::CaptureStdout();
    tolv_keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
    host_load();
    EXPECT_EQ(keybinds_bound(1, 0), 44);
    EXPECT_EQ(keybinds_bound(1, 1), 26);
    EXPECT_EQ(keybinds_bound(5, 3), 21);
    EXPECT_EQ(read("keybinds.ini").find("[player1]"), std::string::npos) << "no second section for player 1";
  }
}

TEST_F(GenericKeybindsHost, FileWrittenByTheLibraryReadsAsItsTable) {
  EXPECT_EQ(tolv_keybinds_get(1, 0), 27); /* filled from the missing file: the defaults */
  g_tolv_keybinds[0][0] = 44;             /* a: Space */
  g_tolv_keybinds[1][7] = 0;              /* select: unbound */
  testing::internal::CaptureStdout();
  tolv_keybinds_save();
  testing::internal::GetCapturedStdout();
  host_load();
  EXPECT_EQ(keybinds_bound(1, 0), 44);
  EXPECT_EQ(keybinds_bound(2, 7), 0);
  for (int b = 1; b < KEYBINDS_BUTTONS; b++) EXPECT_EQ(keybinds_bound(1, b), k_defaults[b]) << k_buttons[b];
  EXPECT_EQ(keybinds_bound(3, 0), 0);
}

} // namespace
