// The save-state menu on a running machine: the Select+R gesture and the masking of held
// buttons, moving with its auto-repeat on a fake clock, the keys, the slot actions with
// their messages and toasts, the thumbnail files (written beside every slot save, read
// back only when whole and 128 x 112), the image's pixels, the redraw only when something
// changed, and the netplay branches behind a test table.
#include "save_dir_fixture.h"
#include "state_test_support.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

#include "platform/byte_order.h"
#include "platform/hash.h"
#include "snapshot/osd.h"
#include "snapshot/overlay.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/sram.h"
#include "support/machine_fixture.h"

namespace {

// Each constant is one pad bit, so the tests build held combinations with OR and compare the
// masked result as a whole word: kSelect | kR | kA filtered down to kA means that exactly two bits
// were taken out.
constexpr u32 kB = SAVESTATE_PAD_B, kSelect = SAVESTATE_PAD_SELECT, kUp = SAVESTATE_PAD_UP,
              kDown = SAVESTATE_PAD_DOWN, kA = SAVESTATE_PAD_A, kX = SAVESTATE_PAD_X, kR = SAVESTATE_PAD_R;
// Full 32-bit colours with alpha 0xFF on top. The pixel tests compare whole words, so an image
// drawn with the right colour but another alpha would fail as well.
constexpr u32 kBg = 0xFF0F1118u, kBar = 0xFF171B25u, kCardOn = 0xFF2B2830u, kCardOff = 0xFF191D27u;

// The OSD's time stands still at 0 in these tests, so a toast cannot age between the action that
// raised it and the check that reads it. The menu's auto-repeat does not depend on this clock: its
// time is the second argument of savestate_menu_pad.
u64 fake_ticks(void) { return 0; }
u64 fake_counter(void) { return 0; }
u64 fake_frequency(void) { return 1000; }
const OsdClock kClock = {fake_ticks, fake_counter, fake_frequency};

// A frame whose every pixel tells where it is.
u32 frame_pixel(int x, int y) { return (u32)(x * 131 + y * 7) & 0x00FFFFFFu; }
// Pixels are stored row after row with the top byte 0, so the 0xFF alpha that a thumbnail must
// have can only come from the code under test. One step in x adds 131 and one in y adds 7: pixel
// (2, 1) is 2 * 131 + 7 = 269.
std::vector<u32> test_frame(int w, int h) {
  std::vector<u32> f((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[(size_t)y * w + x] = frame_pixel(x, y);
  return f;
}

// The identity a thumbnail carries of the state file bytes: "STID", the length, the SHA-256.
std::string state_identity(const std::string &state) {
  // Filled by offset: 4 bytes of tag, 4 of little-endian length, then the 32-byte digest from byte
  // 8. A change of a single bit in the state changes the digest, so two saves of equal length
  // still get different identities.
  std::string id(SAVESTATE_THUMB_ID_BYTES, '\0');
  memcpy(&id[0], "STID", 4);
  le_put32((u8 *)&id[4], (u32)state.size());
  sha256_digest(state.data(), state.size(), (u8 *)&id[8]);
  return id;
}

// A thumbnail file: header, pixels, then the identity given (none: the layout before
// thumbnails carried one).
std::string thumb_file(u32 magic_w, u32 magic_h, const char *magic = "STHB", size_t pixels = SAVESTATE_THUMB_PIXELS,
                       const std::string &identity = "") {
  // The header takes 12 bytes and each pixel 4, so the default 128 x 112 picture without an
  // identity is 12 + 14336 * 4 = 57356 bytes. The header's size and the pixel count are separate
  // arguments, so a case can change one without the other.
  std::string b(12 + pixels * 4, '\0');
  memcpy(&b[0], magic, 4);
  le_put32((u8 *)&b[4], magic_w);
  le_put32((u8 *)&b[8], magic_h);
  // Pixel i is 0x00123456 + i, with a zero top byte even for the last pixel of a 256 x 224
  // picture. A reader that forces alpha therefore has to turn pixel 5 into 0xFF12345B.
  for (size_t i = 0; i < pixels; i++) le_put32((u8 *)&b[12 + 4 * i], 0x00123456u + (u32)i);
  return b + identity;
}

// Fixture for the menu tests: a running cartridge inside SaveDirTest's setup, with the menu and
// the OSD reset before and after each test because both keep their state in globals. The helpers
// drive the menu through its public calls and read back its image, message and toast. The derived
// SetUp runs after the base one, and TearDown undoes things before handing over to the base.
class MenuTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(4, 0, false);
    savestate_menu_reset();
    osd_reset();
    osd_set_clock(&kClock);
  }
  void TearDown() override {
    // Undoes the made-up cartridge that one test selects; left in place, it would change the slot
    // file names and the ownership checks of the tests that follow.
    snes_sram_set_cartridge(nullptr);
    savestate_menu_reset();
    osd_set_clock(nullptr);
    osd_reset();
    SaveDirTest::TearDown();
  }
  // The gesture opens on the press that completes it, so the pad is first reported empty: buttons
  // still counted as held from an earlier close would otherwise keep it from opening. The closing
  // pad call reports the release, so the next button is a fresh press.
  static void open_menu(void) {
    savestate_menu_open_gesture(0);
    ASSERT_EQ(savestate_menu_open_gesture(kSelect | kR), 1);
    savestate_menu_pad(0, 0); /* both released */
  }
  // Press and release both happen at time 0, so no auto-repeat can fire and the button acts once.
  // The release matters: without it a second press of the same button would look like a hold.
  static void press(u32 button) {
    savestate_menu_pad(button, 0);
    savestate_menu_pad(0, 0);
  }
  // Fetches the menu's image, which also redraws it when something has changed, and checks the
  // fixed 512 x 448 size. Pixel (x, y) is px[y * 512 + x].
  static const u32 *image(void) {
    const u32 *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(savestate_menu_get_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return px;
  }
  // The menu image holds exactly this text (font A) over bg at (x, y).
  static bool shows(int x, int y, const char *text, u32 colour, u32 bg, int scale = 1) {
    // The expected box is drawn separately, 8 * scale pixels per character, and compared row by
    // row, background included. "SAVE STATES" at scale 2 gives a box of 176 x 16. Nothing to the
    // right of the last character is looked at, so a longer text with the same beginning would
    // also match.
    const int w = 8 * scale * (int)strlen(text), h = 8 * scale;
    std::vector<u32> want((size_t)w * h, bg);
    overlay_draw_text(want.data(), w, h, 0, 0, text, colour, scale);
    const u32 *px = image();
    for (int r = 0; r < h; r++)
      if (memcmp(px + (size_t)(y + r) * 512 + x, want.data() + (size_t)r * w, (size_t)w * 4) != 0) return false;
    return true;
  }
  static std::string message(void) { return g_savestate_menu.message; }
  // A toast that is switched off reads as empty, so text left in the buffer is not mistaken for a
  // toast on screen.
  static std::string toast(void) { return g_osd.toast_on ? g_osd.toast : ""; }
};

// Runs the gesture through both orders of pressing, then through closing. The last part covers
// masking: a button held when the menu closes stays hidden from the game until it has been seen
// released once.
TEST_F(MenuTest, GestureOpensOnThePressThatCompletesSelectPlusR) {
  struct {
    u32 pad;
    int opened;
  } steps[] = {{kR, 0}, {kR | kSelect, 1}, {kR | kSelect, 0}};
  for (const auto &s : steps) EXPECT_EQ(savestate_menu_open_gesture(s.pad), s.opened) << s.pad;
  EXPECT_TRUE(savestate_menu_is_open());
  // Select+R still held: the menu's pad sees no press and stays open.
  savestate_menu_pad(kR | kSelect, 0);
  EXPECT_TRUE(savestate_menu_is_open());
  // R goes up while Select stays down, so that the next call carries a new press of R. That edge
  // with Select held is what closes the menu, not the combination merely being held.
  savestate_menu_pad(kSelect, 0);
  savestate_menu_pad(kSelect | kR, 0);
  EXPECT_FALSE(savestate_menu_is_open()) << "pressing R again with Select held closes";

  // Holding both after the close opens nothing, and the game sees neither until released.
  EXPECT_EQ(savestate_menu_open_gesture(kSelect | kR), 0);
  // Select and R were down at the close and are masked, while A was not and passes. The next call
  // lacks Select, which ends Select's mask but not R's, and the empty pad after it ends R's too.
  EXPECT_EQ(savestate_menu_filter_pad(kSelect | kR | kA), kA);
  EXPECT_EQ(savestate_menu_filter_pad(kR), 0u) << "R is still held since the close";
  EXPECT_EQ(savestate_menu_filter_pad(0), 0u);
  EXPECT_EQ(savestate_menu_filter_pad(kR | kSelect), kR | kSelect) << "released once, then pressed anew";

  // Select first, then R; B closes.
  savestate_menu_open_gesture(0);
  savestate_menu_open_gesture(kSelect);
  EXPECT_EQ(savestate_menu_open_gesture(kSelect | kR), 1);
  savestate_menu_pad(0, 0);
  savestate_menu_pad(kB, 0);
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(savestate_menu_filter_pad(kB), 0u) << "B held at the close";
}

// Slots 0 to 11 are SLOT 01 to SLOT 12 and slot 12 is QUICK, so a move wraps over 13 entries.
// Three rows are visible and the selection sits in the middle one except at the two ends, where
// the window stops: slot 0 shows 01-03, slot 5 shows 05-07 and slot 12 shows 11-13.
TEST_F(MenuTest, MovesWrapAndTheRowsFollowTheSelection) {
  open_menu();
  EXPECT_TRUE(shows(20, 42, "01-03 / 13", 0xFF7F8796u, kBg));
  EXPECT_FALSE(shows(20, 42, "01-03 / 12", 0xFF7F8796u, kBg)) << "the comparison sees a wrong character";
  savestate_menu_move(-1);
  EXPECT_EQ(g_savestate_menu.slot, 12) << "up from SLOT 01 is QUICK";
  const char *labels[] = {"SLOT 11", "SLOT 12", "QUICK"};
  // Cards are 112 pixels apart from y = 52, with the label 14 below the card's top, so the QUICK
  // label is at 52 + 224 + 14 = 290. At the end of the list the selected card is the bottom one.
  for (int r = 0; r < 3; r++) {
    const bool sel = r == 2;
    EXPECT_TRUE(shows(32, 52 + 112 * r + 14, labels[r], sel ? 0xFFFFD24Du : 0xFFE2E5EBu, sel ? kCardOn : kCardOff))
        << labels[r];
  }
  EXPECT_TRUE(shows(20, 42, "11-13 / 13", 0xFF7F8796u, kBg));
  savestate_menu_move(1);
  EXPECT_EQ(g_savestate_menu.slot, 0) << "down from QUICK is SLOT 01";
  for (int i = 0; i < 5; i++) savestate_menu_move(1);
  EXPECT_TRUE(shows(20, 42, "05-07 / 13", 0xFF7F8796u, kBg));
  EXPECT_TRUE(shows(32, 52 + 112 + 14, "SLOT 06", 0xFFFFD24Du, kCardOn)) << "the selected slot in the middle row";
}

// Down at 0 moves at once, again at 350, then at 440 and 530. The release at 540 makes 541 a new
// press, whose first repeat is due at 891. Adding Up at 600 neither moves nor restarts the wait,
// and Down keeps winning. When only Up is left at 900 the direction changes, which moves at once
// and starts a new wait until 1250.
TEST_F(MenuTest, HeldDirectionRepeatsAfter350ThenEvery90Milliseconds) {
  struct {
    u32 start;
  } clocks[] = {{0}, {0xFFFFFF00u}}; /* the second crosses the 32-bit wrap */
  // From 0xFFFFFF00 the 32-bit time passes through 0 after 256 ms, in the middle of the first
  // wait: the step at 349 ms arrives as 93. The same slots are expected, so elapsed time has to be
  // an unsigned difference and not a comparison of times.
  for (const auto &c : clocks) {
    // Back to slot 0 as well; the table's slots are absolute, and the first clock's run ends on
    // slot 4.
    savestate_menu_reset();
    open_menu();
    struct {
      u32 pad, t;
      int slot;
    } steps[] = {
        {kDown, 0, 1},   {kDown, 100, 1}, {kDown, 349, 1}, {kDown, 350, 2},      {kDown, 439, 2},
        {kDown, 440, 3}, {kDown, 529, 3}, {kDown, 530, 4}, {0, 540, 4},          {kDown, 541, 5},
        {kDown | kUp, 600, 5}, {kDown | kUp, 891, 6}, {kUp, 900, 5}, {kUp, 1249, 5}, {kUp, 1250, 4},
    };
    for (const auto &s : steps) {
      savestate_menu_pad(s.pad, c.start + s.t);
      EXPECT_EQ(g_savestate_menu.slot, s.slot) << "at " << s.t << " ms from " << c.start;
    }
  }
}

// The key table is read in order, since a key that does nothing must leave the slot of the row
// before it: 81 keeps the 11 that '=' selected, while 'q' goes to 12. The digits map '1' to slot 0
// up to '0' for slot 9. The auto-repeated '5', and 'x' and 's', leave slot 10 as '-' set it.
TEST_F(MenuTest, KeysSelectSlotsAndNeverSave) {
  open_menu();
  struct {
    u32 key;
    int repeat;
    int slot;
  } keys[] = {{'=', 0, 11}, {81, 0, 11}, {'q', 0, 12}, {'1', 0, 0}, {'9', 0, 8}, {'0', 0, 9},
              {'-', 0, 10}, {'5', 1, 10}, {'x', 0, 10}, {'s', 0, 10}};
  for (const auto &k : keys) {
    savestate_menu_key(k.key, k.repeat);
    EXPECT_EQ(g_savestate_menu.slot, k.slot) << "key " << k.key;
  }
  EXPECT_FALSE(file_exists("saves")) << "selecting wrote nothing";
  EXPECT_TRUE(savestate_menu_is_open());
  savestate_menu_key(27, 1);
  EXPECT_TRUE(savestate_menu_is_open()) << "an auto-repeated Escape";
  // Both 27 and 8 close on a first press. The slot stays 10 through the ignored '3', the close and
  // the reopening, which is why the second round can expect the same number.
  for (u32 close : {27u, 8u}) {
    savestate_menu_key(close, 0);
    EXPECT_FALSE(savestate_menu_is_open()) << close;
    savestate_menu_key('3', 0);
    EXPECT_EQ(g_savestate_menu.slot, 10) << "keys while closed";
    open_menu();
  }
}

// One slot goes through its whole life in each case: empty, saved, loaded, unreadable, not
// writable. The numbered slot and the quick slot have differently worded texts, so each is spelled
// out instead of being built from the slot number.
TEST_F(MenuTest, SlotActionsShowTheirMessagesAndToasts) {
  struct {
    int slot;
    const char *file;
    const char *empty, *empty_toast, *saved, *saved_toast, *loaded_toast, *load_failed, *save_failed;
  } cases[] = {
      {4, "saves/save4.sav", "SLOT 05 IS EMPTY", "Slot 5 empty", "SAVED SLOT 05", "Slot 5 saved", "Slot 5 loaded",
       "LOAD FAILED: SLOT 05", "SAVE FAILED: SLOT 05"},
      {12, "saves/savequick.sav", "QUICK SLOT IS EMPTY", "Quick slot is empty", "QUICK STATE SAVED",
       "Quick state saved", "Quick state loaded", "QUICK LOAD FAILED", "QUICK SAVE FAILED"},
  };
  for (const auto &c : cases) {
    savestate_menu_reset();
    osd_reset();
    open_menu();
    g_savestate_menu.slot = c.slot;
    press(kA);
    EXPECT_EQ(message(), c.empty);
    EXPECT_EQ(toast(), c.empty_toast);
    EXPECT_TRUE(savestate_menu_is_open());
    EXPECT_TRUE(shows(20, 436, c.empty, 0xFFFFD24Du, kBar));

    press(kX);
    EXPECT_EQ(message(), c.saved);
    EXPECT_EQ(toast(), c.saved_toast);
    EXPECT_TRUE(file_exists(c.file));
    EXPECT_TRUE(savestate_slot_exists(c.slot));
    // No frame has run since the save, so this is the state the slot should hold. The frames that
    // follow must change it, which is asserted, or else the comparison after the load would pass
    // even if the load restored nothing.
    const Blob saved = serialize_now();
    machine_fixture_run_frames(3, 0, false);
    ASSERT_NE(serialize_now(), saved);

    press(kA);
    EXPECT_EQ(toast(), c.loaded_toast);
    EXPECT_FALSE(savestate_menu_is_open()) << "a successful load closes";
    EXPECT_EQ(serialize_now(), saved);

    // A file that is not a state: the load fails and the menu stays.
    write_file(c.file, "not a state");
    open_menu();
    press(kA);
    EXPECT_EQ(message(), c.load_failed);
    EXPECT_TRUE(savestate_menu_is_open());
    // The state file cannot be created.
    g_atomic_file_ops.open = [](const char *, const char *) -> FILE * { return nullptr; };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    press(kX);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The file operations are a global table, so the real ones go back before the checks;
    // otherwise every later save in the process would fail to open its file.
    g_atomic_file_ops = k_atomic_file_ops_real;
    EXPECT_EQ(message(), c.save_failed);
    EXPECT_TRUE(savestate_menu_is_open());
    // Moving clears the message.
    savestate_menu_move(1);
    EXPECT_EQ(message(), "");
  }
}

// The Load and Save hotkeys' way: the same outcomes as the browser, every one a toast
// (a failure with the browser's message line), and one host log line that says what
// happened, with the file and, for a failure, why.
TEST_F(MenuTest, SlotHotkeysSayWhatTheBrowserSays) {
  // One hotkey press and what must come of it. before prepares the slot's file and may be empty,
  // and save is 1 for the Save hotkey and 0 for Load. The steps of a case share one saves folder,
  // so each one starts from the file the step before left behind.
  struct Step {
    const char *what;
    std::function<void()> before;
    int save;
    SaveStateOutcome outcome;
    const char *toast, *log; /* the log line holds this */
  };
  struct Case {
    int slot;
    const char *file;
    std::vector<Step> steps;
  };
  // Returns a closure to be run later, just before its step. The path pointer is captured by copy
  // because the parameter is gone by then; the string literals it points to stay.
  auto not_a_state = [](const char *file) { return [file] { write_file(file, "not a state"); }; };
  // The earlier steps left a regular file under this name, and mkdir would fail while it exists. A
  // failed ASSERT here leaves only the closure, so the loop below asks HasFatalFailure itself.
  auto folder_in_place = [](const char *file) {
    return [file] {
      std::remove(file);
      ASSERT_EQ(mkdir(file, 0755), 0);
    };
  };
  // Takes away the whole folder and every slot file in it, then puts a plain file under its name.
  // It has to be the last step of a case, since nothing can be saved afterwards until that file is
  // removed.
  auto saves_a_file = [] {
    std::filesystem::remove_all("saves");
    write_file("saves", "a file where the folder goes");
  };
  const Case cases[] = {
      {4,
       "saves/save4.sav",
       {{"empty", nullptr, 0, SAVESTATE_EMPTY, "Slot 5 empty", "savestate load: Slot 5 empty (saves/save4.sav holds no state)"},
        {"saved", nullptr, 1, SAVESTATE_SAVED, "Slot 5 saved", "savestate save: Slot 5 saved (saves/save4.sav)"},
        {"loaded", nullptr, 0, SAVESTATE_LOADED, "Slot 5 loaded", "savestate load: Slot 5 loaded (saves/save4.sav)"},
        {"not a state", not_a_state("saves/save4.sav"), 0, SAVESTATE_LOAD_FAILED, "LOAD FAILED: SLOT 05",
         "savestate load: LOAD FAILED: SLOT 05 (saves/save4.sav): not a state (it begins with \"not \", not "
         "\"SLTR\"); the game goes on unchanged"},
        {"a folder in its place: no state, as the browser counts it", folder_in_place("saves/save4.sav"), 0,
         SAVESTATE_EMPTY, "Slot 5 empty", "savestate load: Slot 5 empty (saves/save4.sav holds no state)"},
        {"saves is a file", saves_a_file, 1, SAVESTATE_SAVE_FAILED, "SAVE FAILED: SLOT 05",
         "savestate save: SAVE FAILED: SLOT 05 (saves/save4.sav): saves is not a folder"}}},
      {12,
       "saves/savequick.sav",
       {{"empty", nullptr, 0, SAVESTATE_EMPTY, "Quick slot is empty",
         "savestate load: Quick slot is empty (saves/savequick.sav holds no state)"},
        {"saved", nullptr, 1, SAVESTATE_SAVED, "Quick state saved", "savestate save: Quick state saved (saves/savequick.sav)"},
        {"loaded", nullptr, 0, SAVESTATE_LOADED, "Quick state loaded",
         "savestate load: Quick state loaded (saves/savequick.sav)"},
        {"not a state", not_a_state("saves/savequick.sav"), 0, SAVESTATE_LOAD_FAILED, "QUICK LOAD FAILED",
         "savestate load: QUICK LOAD FAILED (saves/savequick.sav): not a state (it begins with \"not \", not "
         "\"SLTR\"); the game goes on unchanged"},
        {"saves is a file", saves_a_file, 1, SAVESTATE_SAVE_FAILED, "QUICK SAVE FAILED",
         "savestate save: QUICK SAVE FAILED (saves/savequick.sav): saves is not a folder"}}},
  };
  for (const Case &c : cases) {
    // Removes a file called "saves" just as well as a folder, so each case starts with no slot at
    // all, whatever was there before.
    std::filesystem::remove_all("saves");
    Blob saved;
    for (const Step &st : c.steps) {
      SCOPED_TRACE(std::string(c.file) + ": " + st.what);
      osd_reset();
      if (st.before) st.before();
      if (HasFatalFailure()) return;
      // Taken after the step's preparation and before the hotkey. It serves twice: after a save it
      // is the state the slot must hold, and after a refusal or an empty slot the machine must
      // still equal it byte for byte.
      const Blob before = serialize_now();
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_EQ(savestate_slot_hotkey(c.slot, st.save), st.outcome);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(toast(), st.toast);
      EXPECT_NE(err.find(st.log), std::string::npos) << err;
      if (st.outcome == SAVESTATE_SAVED) {
        saved = before;
        // Moves the machine away from the saved state, so that the load step that follows has
        // something to bring back.
        machine_fixture_run_frames(3, 0, false);
      } else if (st.outcome == SAVESTATE_LOADED) {
        EXPECT_EQ(serialize_now(), saved);
      } else {
        EXPECT_EQ(serialize_now(), before) << "the game goes on as it was";
      }
      // The empty outcome has to come from looking for the file, not from a failed attempt to read
      // it: neither the loader's message nor its log line, which would start with the path, may
      // appear. The hotkey's own line has the slot's name in that place and does not match.
      if (st.outcome == SAVESTATE_EMPTY) {
        EXPECT_EQ(out.find("*** Loading"), std::string::npos) << "an empty slot is not read: " << out;
        EXPECT_EQ(err.find("savestate load: saves/"), std::string::npos) << err;
      }
    }
    std::filesystem::remove_all("saves");
  }
}

// [SECTION] thumbnails

std::vector<u32> read_thumb(const char *path) {
  bool ok = false;
  std::string b = read_file(path, &ok);
  EXPECT_TRUE(ok) << path;
  EXPECT_EQ(b.size(), (size_t)SAVESTATE_THUMB_FILE_BYTES) << path;
  // EXPECT does not stop the function, so a file of the wrong size is turned away here before the
  // fixed offsets below are read. The caller then gets an empty picture, which fails its size
  // check.
  if (b.size() != (size_t)SAVESTATE_THUMB_FILE_BYTES) return {};
  const u8 *p = (const u8 *)b.data();
  EXPECT_EQ(memcmp(p, "STHB", 4), 0);
  EXPECT_EQ(le_get32(p + 4), 128u);
  EXPECT_EQ(le_get32(p + 8), 112u);
  // It carries the identity of the state file beside it.
  std::string state = path;
  // "saves/save2.sav.thumb" loses its last 6 characters and becomes "saves/save2.sav". The state
  // is hashed as it is on disk now, so every thumbnail read through here is also proved to belong
  // to its state.
  state.resize(state.size() - strlen(".thumb"));
  EXPECT_EQ(b.substr(SAVESTATE_THUMB_PICTURE_BYTES), state_identity(read_file(state.c_str()))) << path;
  std::vector<u32> px(SAVESTATE_THUMB_PIXELS);
  for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++) px[i] = le_get32(p + 12 + 4 * i);
  return px;
}

// Every thumbnail pixel (x, y) is the frame's (step x, step y) with alpha 0xFF.
void expect_thumb_of_frame(const std::vector<u32> &thumb, int step) {
  ASSERT_EQ(thumb.size(), (size_t)SAVESTATE_THUMB_PIXELS);
  // Mismatches are counted and reported once, not once for each of the 14336 pixels. With step 2
  // the last thumbnail pixel (127, 111) is the frame's (254, 222); with step 4 on a 512 x 448
  // frame it is (508, 444).
  int wrong = 0;
  for (int y = 0; y < 112; y++)
    for (int x = 0; x < 128; x++) wrong += thumb[y * 128 + x] != (0xFF000000u | frame_pixel(step * x, step * y));
  EXPECT_EQ(wrong, 0);
}

// The source is a plain function without a context argument, so its answers and its call count
// live in statics that each case sets before saving.
static int s_source_w, s_source_h, s_source_answer, s_source_calls;
static std::vector<u32> s_source_frame;
// The copy happens only when the case answers 1 and the whole frame fits the capacity. The size
// reported is the case's own and need not match what was copied, which is how a source with an
// impossible size is imitated.
int test_source(u32 *dst, size_t capacity, int *w, int *h) {
  s_source_calls++;
  if (s_source_answer == 1 && (size_t)s_source_frame.size() <= capacity)
    memcpy(dst, s_source_frame.data(), s_source_frame.size() * 4);
  *w = s_source_w;
  *h = s_source_h;
  return s_source_answer;
}

// The step between sampled pixels tells where a thumbnail came from: 2 for the captured 256 x 224
// frame, 4 for the source's 512 x 448 one. The picture offered while the menu is open has one flat
// colour and would match neither.
TEST_F(MenuTest, SavesWriteTheThumbnailOfTheLastFrameOrOfTheSource) {
  // No source and no frame since start: no thumbnail file, and a stale one goes.
  snes_saves_mkdirs();
  write_file("saves/save2.sav.thumb", thumb_file(128, 112));
  ASSERT_EQ(savestate_menu_save_slot(2), 1);
  EXPECT_FALSE(file_exists("saves/save2.sav.thumb"));

  // The last frame captured while closed; a frame captured while open does not count.
  const std::vector<u32> frame = test_frame(256, 224), other(256 * 224, 0x00FF00FFu);
  savestate_menu_capture(frame.data(), 256, 224);
  open_menu();
  savestate_menu_capture(other.data(), 256, 224);
  ASSERT_EQ(savestate_menu_save_slot(2), 1);
  expect_thumb_of_frame(read_thumb("saves/save2.sav.thumb"), 2);
  EXPECT_EQ(g_savestate_menu.thumb_valid[2], 1) << "the save re-read the thumbnails";

  // A source's picture wins; a source that declines, or answers a size that does not fit
  // (65536 x 65536 wraps to 0 in 32 bits), leaves the last frame.
  savestate_menu_set_thumb_source(test_source);
  s_source_frame = test_frame(512, 448);
  // Only the first case is usable. The second declines; the others accept but report sizes that
  // must be turned down: a product that wraps to 0, 1,000,000 pixels where the source's frame has
  // 229,376, and a width of 0.
  struct {
    int w, h, answer;
    int step; /* of the thumbnail written */
  } cases[] = {{512, 448, 1, 4}, {256, 224, 0, 2}, {65536, 65536, 1, 2}, {1000, 1000, 1, 2}, {0, 448, 1, 2}};
  for (const auto &c : cases) {
    // The menu was opened above, where captured frames are ignored, so the picture is put in
    // directly. Doing it for each case keeps the first case's source picture from being taken for
    // the fallback.
    savestate_menu_take_thumb(frame.data(), 256, 224);
    s_source_w = c.w;
    s_source_h = c.h;
    s_source_answer = c.answer;
    s_source_calls = 0;
    ASSERT_EQ(savestate_menu_save_slot(3), 1);
    EXPECT_EQ(s_source_calls, 1);
    expect_thumb_of_frame(read_thumb("saves/save3.sav.thumb"), c.step);
  }
}

// A slot saved outside the menu (a hotkey, the exit autosave) gets the current picture
// beside it, never keeps an older save's, and a failed save keeps the old pair.
TEST_F(MenuTest, SlotSavesOutsideTheMenuKeepTheirThumbnailWithTheirState) {
  snes_saves_mkdirs();
  const std::vector<u32> frame = test_frame(256, 224);
  testing::internal::CaptureStdout();
  savestate_menu_capture(frame.data(), 256, 224);
  ASSERT_TRUE(snes_state_slot(1, 0));
  expect_thumb_of_frame(read_thumb("saves/save0.sav.thumb"), 2);

  // The same slot saved again after the picture is gone: no thumbnail, not the old one.
  savestate_menu_reset();
  ASSERT_TRUE(snes_state_slot(1, 0));
  EXPECT_FALSE(file_exists("saves/save0.sav.thumb"));

  // A failed save leaves the previous state and its thumbnail.
  savestate_menu_capture(frame.data(), 256, 224);
  ASSERT_TRUE(snes_state_slot(1, 1));
  g_atomic_file_ops.open = [](const char *, const char *) -> FILE * { return nullptr; };
  testing::internal::CaptureStderr();
  std::vector<u32> other(256 * 224, 0x00445566u);
  // A new picture is ready when the save fails. Had it been written anyway, the last check would
  // find this flat colour, or an identity that no longer fits the state file left in place.
  savestate_menu_capture(other.data(), 256, 224);
  EXPECT_FALSE(snes_state_slot(1, 1));
  testing::internal::GetCapturedStderr();
  g_atomic_file_ops = k_atomic_file_ops_real;
  testing::internal::GetCapturedStdout();
  expect_thumb_of_frame(read_thumb("saves/save1.sav.thumb"), 2);
}

// A picture is shown only beside the state it was taken with: the identity it carries
// must be that of the slot's state file as it is now.
TEST_F(MenuTest, ThumbnailFilesAreReadOnlyWhenWholeAnd128By112AndOfTheirState) {
  snes_saves_mkdirs();
  const std::string state = "a state file's bytes", other = "another save's bytes";
  const std::string id = state_identity(state);
  std::string flipped = id;
  flipped[20] ^= 1;
  // Each case takes the slot of its own index, so a single load of all the thumbnails judges them
  // together. Apart from the first, each file departs from a valid one in one respect, so a case
  // that is accepted names the check that let it through.
  struct {
    const char *label;
    int kind; /* 0 bytes, 1 folder, 2 FIFO, 3 none */
    std::string bytes;
    int valid;
    bool no_state = false;
  } cases[] = {
      {"a whole thumbnail of its state", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, id), 1},
      {"header of 256 x 224", 0, thumb_file(256, 224, "STHB", 256 * 224, id), 0},
      {"another magic", 0, thumb_file(128, 112, "STHC", SAVESTATE_THUMB_PIXELS, id), 0},
      {"one byte short", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, id).substr(0, SAVESTATE_THUMB_FILE_BYTES - 1), 0},
      {"one byte more", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, id) + "x", 0},
      {"a folder", 1, "", 0},
      {"a FIFO (not waited on)", 2, "", 0},
      {"no file", 3, "", 0},
      {"the picture of another save", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, state_identity(other)), 0},
      {"an identity off by one bit", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, flipped), 0},
      {"no identity (57,356 bytes)", 0, thumb_file(128, 112), 0},
      {"a picture without its state file", 0, thumb_file(128, 112, "STHB", SAVESTATE_THUMB_PIXELS, id), 0, true},
  };
  const int n = (int)(sizeof cases / sizeof cases[0]);
  ASSERT_LE(n, SAVESTATE_SLOTS);
  for (int i = 0; i < n; i++) {
    char path[64];
    snes_state_slot_path(i, path, sizeof path);
    if (!cases[i].no_state) {
      ASSERT_TRUE(write_file(path, state));
    }
    snprintf(path + strlen(path), sizeof path - strlen(path), ".thumb");
    if (cases[i].kind == 0) {
      ASSERT_TRUE(write_file(path, cases[i].bytes));
    }
    if (cases[i].kind == 1) {
      ASSERT_EQ(mkdir(path, 0777), 0);
    }
    if (cases[i].kind == 2) {
      // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
      // loader that opened it without looking at its type would hang the test instead of failing
      // it.
      ASSERT_EQ(mkfifo(path, 0666), 0);
    }
  }
  savestate_menu_load_thumbs();
  for (int i = 0; i < n; i++) EXPECT_EQ(g_savestate_menu.thumb_valid[i], cases[i].valid) << cases[i].label;
  // Case 0 sits in slot 0. Its pixels were written with a zero top byte, so the 0xFF seen here was
  // added while reading.
  EXPECT_EQ(g_savestate_menu.thumbs[0][5], 0xFF123456u + 5) << "alpha forced on a read picture";
  EXPECT_EQ(g_savestate_menu.thumbs_loaded, 1);

  // The state replaced by hand (a copy from elsewhere): its old picture is no longer shown.
  ASSERT_TRUE(write_file("saves/save0.sav", other));
  savestate_menu_load_thumbs();
  EXPECT_EQ(g_savestate_menu.thumb_valid[0], 0);
}

// [SECTION] the image

TEST_F(MenuTest, ImageOfEmptyAndSavedSlots) {
  // The slot dates are drawn in local time, while the file times below are set with timegm, which
  // is UTC. Fixing the zone makes the text the same on every machine, and tzset makes the C
  // library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  open_menu();
  const u32 *px = image();
  // One sample point for each flat area, chosen clear of text. Cards start at x = 20, y = 52 and
  // every 112 rows below, so (20, 52) is the first card's outline and (25, 55) its inside.
  struct {
    int x, y;
    u32 colour;
    const char *what;
  } pixels[] = {
      {5, 45, kBg, "background"},
      {5, 5, kBar, "title bar"},
      {25, 55, kCardOn, "selected card"},
      {20, 52, 0xFFFFD24Du, "selected card outline"},
      {25, 170, kCardOff, "card"},
      {20, 164, 0xFF303746u, "card outline"},
      {110, 58, 0xFF242A35u, "empty thumbnail box"},
      {108, 55, 0xFF3A4352u, "its outline"},
      {5, 390, kBar, "legend bar"},
      {20 + 9, 398, 0xFF6BE06Bu, "A badge"},
      {116 + 9, 398, 0xFF5FA8FFu, "X badge"},
      {212 + 9, 398, 0xFFFF6B6Bu, "B badge"},
  };
  for (const auto &p : pixels) EXPECT_EQ(px[p.y * 512 + p.x], p.colour) << p.what;
  struct {
    int x, y;
    const char *text;
    u32 colour, bg;
    int scale;
  } texts[] = {
      {20, 12, "SAVE STATES", 0xFFFFD24Du, kBar, 2},
      {384, 16, "SELECT+R MENU", 0xFFB8BDC8u, kBar, 1},
      {142, 52 + 46, "NEW", 0xFF707887u, 0xFF242A35u, 1},
      {242, 52 + 42, "NEW SLOT", 0xFFFFFFFFu, kCardOn, 1},
      {242, 164 + 42, "NEW SLOT", 0xFFB2B8C2u, kCardOff, 1},
      {420, 52 + 84, "SELECT", 0xFFFFD24Du, kCardOn, 1},
      {44, 402, "LOAD", 0xFFE2E5EBu, kBar, 1},
      {140, 402, "SAVE", 0xFFE2E5EBu, kBar, 1},
      {236, 402, "BACK", 0xFFE2E5EBu, kBar, 1},
      {316, 402, "UP DOWN SLOT", 0xFF7F8796u, kBar, 1},
      {20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8u, kBar, 1},
  };
  for (const auto &t : texts) EXPECT_TRUE(shows(t.x, t.y, t.text, t.colour, t.bg, t.scale)) << t.text;
  EXPECT_EQ(px[436 * 512 + 20], kBar) << "no message line";

  // SLOT 01 saved with a picture, SLOT 02 saved without one; both dated.
  const std::vector<u32> frame = test_frame(256, 224);
  savestate_menu_capture(frame.data(), 256, 224); /* ignored: open */
  savestate_menu_close();
  savestate_menu_capture(frame.data(), 256, 224);
  open_menu();
  press(kX);
  // The reset also forgets the captured picture, so the save into SLOT 02 writes no thumbnail and
  // its box has to fall back to the word "SAVED". The slot is set after the reset, which would
  // have put it back to 0.
  savestate_menu_reset();
  g_savestate_menu.slot = 1;
  open_menu();
  press(kX);
  struct tm when = {};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 are March 2021, and the card has to
  // read 2021-03-04 05:06.
  when.tm_year = 121, when.tm_mon = 2, when.tm_mday = 4, when.tm_hour = 5, when.tm_min = 6;
  const struct utimbuf times = {timegm(&when), timegm(&when)};
  ASSERT_EQ(utime("saves/save0.sav", &times), 0);
  ASSERT_EQ(utime("saves/save1.sav", &times), 0);
  // A move by 0 leaves SLOT 02 selected, which the brighter date on kCardOn below relies on. The
  // file times were changed without the menu's knowledge, and an image is only drawn again after a
  // change it knows of.
  savestate_menu_move(0);
  px = image();
  EXPECT_TRUE(shows(242, 52 + 42, "2021-03-04 05:06", 0xFFB2B8C2u, kCardOff));
  EXPECT_TRUE(shows(242, 164 + 42, "2021-03-04 05:06", 0xFFFFFFFFu, kCardOn));
  EXPECT_TRUE(shows(142, 164 + 46, "SAVED", 0xFF9AA3B2u, 0xFF242A35u));
  // SLOT 01's picture: 128 x 112 into 116 x 100 at (108, 55).
  int wrong = 0;
  // The box is filled by nearest pixel with integer division: box column 58 takes thumbnail column
  // 128 * 58 / 116 = 64, which is frame column 128, and row 50 takes row 56, frame row 112. The
  // outermost pixel on each side is the outline, drawn over the picture.
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 116; x++)
      wrong += px[(55 + y) * 512 + 108 + x] != (x == 0 || y == 0 || x == 115 || y == 99
                                                    ? 0xFF3A4352u
                                                    : 0xFF000000u | frame_pixel(2 * (128 * x / 116), 2 * (112 * y / 100)));
  EXPECT_EQ(wrong, 0);
  unsetenv("TZ");
  tzset();
}

// The autosave is no slot: while Autosave is on the browser names its file under the
// title bar, right-aligned; without it nothing is drawn there.
TEST_F(MenuTest, TheBrowserNamesTheAutosavesFileWhileAutosaveIsOn) {
  const char *line = "AUTOSAVE: SAVES/SAVEAUTO.SAV";
  // Right-aligned to column 492: 28 characters of 8 pixels take 224, so the line starts at x =
  // 268. The range text on the same rows ends at x = 100, so the two do not meet.
  const int x = 492 - (int)strlen(line) * 8;
  // Counts the pixels that differ from the background in just the box the line would fill, 8 rows
  // high. It catches any text drawn there, not only this one.
  auto blank = [&] {
    const u32 *px = image();
    int drawn = 0;
    for (int col = x; col < 492; col++)
      for (int row = 42; row < 50; row++) drawn += px[row * 512 + col] != kBg;
    return drawn == 0;
  };
  open_menu();
  EXPECT_TRUE(blank());
  savestate_menu_set_autosave(1);
  image();
  EXPECT_TRUE(shows(x, 42, line, 0xFF7F8796u, kBg));
  EXPECT_TRUE(shows(20, 42, "01-03 / 13", 0xFF7F8796u, kBg)) << "the range text stays";
  savestate_menu_reset();
  open_menu();
  EXPECT_TRUE(blank()) << "a reset forgets it";
}

TEST_F(MenuTest, ImageIsRedrawnOnlyWhenSomethingChanged) {
  const u32 *px;
  int w, h;
  EXPECT_EQ(savestate_menu_get_image(&px, &w, &h), 0) << "closed";
  EXPECT_EQ(px, nullptr);
  open_menu();
  image();
  u32 *img = g_savestate_menu.image;
  // A marker painted straight into the menu's buffer at (0, 0), inside the title bar. It survives
  // as long as the menu hands out the old image, and a redraw replaces it with kBar.
  img[0] = 0x12345678u;
  image();
  EXPECT_EQ(img[0], 0x12345678u) << "nothing changed: the old image";
  savestate_menu_key('2', 0);
  image();
  EXPECT_EQ(img[0], kBar) << "a selection redraws";
}

// [SECTION] netplay

struct FakeNetplay {
  int in_game, may_drive, ready, accept;
  int saves, loads, closes, last_slot;
};
FakeNetplay s_np;
const SaveStateNetplay kFakeNetplay = {
    [] { return s_np.in_game; },
    [] { return s_np.may_drive; },
    [] { return s_np.ready; },
    [](int slot) {
      s_np.saves++;
      s_np.last_slot = slot;
      return s_np.accept;
    },
    [](int slot) {
      s_np.loads++;
      s_np.last_slot = slot;
      return s_np.accept;
    },
    [] { s_np.closes++; },
};

// The fake table is never installed here, so save, load and close must all take the local way. Its
// counters, all starting at 0, would show any call that reached it.
TEST_F(MenuTest, WithoutNetplayNoQueryRuns) {
  s_np = {0, 0, 0, 0, 0, 0, 0, 0};
  open_menu();
  savestate_menu_key('5', 0);
  press(kX);
  press(kA);
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(s_np.saves + s_np.loads + s_np.closes, 0);
  EXPECT_EQ(g_savestate_menu.netplay_locked, 0);
}

TEST_F(MenuTest, NetplayGameHidesTheQuickSlotAndSendsRequests) {
  savestate_menu_set_netplay(&kFakeNetplay);
  s_np = {1, 1, 1, 1, 0, 0, 0, -1};
  // Set before opening, so that the opening itself has to move the selection off the slot that a
  // netplay game does not offer. With 12 slots left, a move up from slot 0 lands on 11.
  g_savestate_menu.slot = 12;
  open_menu();
  EXPECT_EQ(g_savestate_menu.slot, 0) << "the quick slot is hidden";
  EXPECT_EQ(message(), "PAUSING EVERY PEER ON ONE FRAME...");
  EXPECT_TRUE(shows(20, 42, "01-03 / 12", 0xFF7F8796u, kBg));
  savestate_menu_move(-1);
  EXPECT_EQ(g_savestate_menu.slot, 11);
  EXPECT_TRUE(shows(20, 42, "10-12 / 12", 0xFF7F8796u, kBg));
  savestate_menu_move(1);
  EXPECT_EQ(g_savestate_menu.slot, 0);
  savestate_menu_key('q', 0);
  EXPECT_EQ(g_savestate_menu.slot, 0) << "q selects nothing";
  savestate_menu_key('5', 0);

  // The rows run in order on slot 4. The row with exists set writes the state file, which stays
  // from then on, so the empty-slot load has to come before it. Not being ready and an empty slot
  // are settled without sending a request; a refusal comes from a request that was sent.
  struct {
    const char *label;
    u32 button;
    int ready, accept, exists;
    const char *message;
    int saves, loads;
  } cases[] = {
      {"save accepted", kX, 1, 1, 0, "SAVING SLOT 05 ON EVERY PEER", 1, 0},
      {"save refused", kX, 1, 0, 0, "BUSY - TRY AGAIN: SLOT 05", 1, 0},
      {"save while not ready", kX, 0, 1, 0, "BUSY - TRY AGAIN: SLOT 05", 0, 0},
      {"load of an empty slot", kA, 1, 1, 0, "SLOT 05 IS EMPTY", 0, 0},
      {"load accepted", kA, 1, 1, 1, "LOADING SLOT 05 ON EVERY PEER", 0, 1},
      {"load refused", kA, 1, 0, 1, "BUSY - TRY AGAIN: SLOT 05", 0, 1},
  };
  for (const auto &c : cases) {
    s_np.saves = s_np.loads = 0;
    s_np.ready = c.ready;
    s_np.accept = c.accept;
    if (c.exists) {
      snes_saves_mkdirs();
      write_file("saves/save4.sav", "a peer's state");
    }
    press(c.button);
    EXPECT_EQ(message(), c.message) << c.label;
    EXPECT_EQ(s_np.saves, c.saves) << c.label;
    EXPECT_EQ(s_np.loads, c.loads) << c.label;
    // Checked only when a request went out: before the first one last_slot is -1, and a row that
    // sends nothing leaves the previous row's value.
    if (c.saves + c.loads) {
      EXPECT_EQ(s_np.last_slot, 4) << c.label;
    }
    EXPECT_TRUE(savestate_menu_is_open()) << c.label;
    if (!c.exists) {
      EXPECT_FALSE(file_exists("saves/save4.sav")) << c.label << ": nothing saved here";
    }
  }
  // The text is no valid state, so a local load would have ended in a load failure and a local
  // save would have replaced it. Unchanged, it shows that both were left to the netplay side.
  EXPECT_EQ(read_file("saves/save4.sav"), "a peer's state") << "nothing loaded or saved locally";
  press(kB);
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(s_np.closes, 1) << "the close is forwarded";
}

TEST_F(MenuTest, NetplayPeerThatMayNotDriveFollowsTheHost) {
  savestate_menu_set_netplay(&kFakeNetplay);
  s_np = {1, 0, 1, 1, 0, 0, 0, -1};
  savestate_menu_open_gesture(0);
  EXPECT_EQ(savestate_menu_open_gesture(kSelect | kR), 0) << "only a peer that may drive opens it";
  EXPECT_FALSE(savestate_menu_is_open());

  // Open while driving, then the right passes to the host.
  s_np.may_drive = 1;
  open_menu();
  s_np.may_drive = 0;
  EXPECT_TRUE(shows(20, 422, "NETPLAY: THE HOST CONTROLS THIS MENU", 0xFFB8BDC8u, kBar));
  EXPECT_EQ(g_savestate_menu.netplay_locked, 1);
  // With the right to drive gone, the pad and the keys are both dead, including the two ways to
  // close. The menu was opened on slot 0 and must still be there after Down and '3'.
  press(kB);
  press(kDown);
  savestate_menu_key(27, 0);
  savestate_menu_key('3', 0);
  EXPECT_TRUE(savestate_menu_is_open());
  EXPECT_EQ(g_savestate_menu.slot, 0);
  EXPECT_EQ(s_np.saves + s_np.loads, 0);
  // The picture stays current for the host's save.
  const std::vector<u32> frame = test_frame(256, 224);
  // Cleared first, so the flag can only come from the capture below. An open menu normally ignores
  // frames; one locked by netplay takes them.
  g_savestate_menu.pending_valid = 0;
  savestate_menu_capture(frame.data(), 256, 224);
  EXPECT_EQ(g_savestate_menu.pending_valid, 1);
  // A direct call still closes the locked menu, unlike the buttons, and it too is passed on to the
  // netplay table.
  savestate_menu_close();
  EXPECT_EQ(s_np.closes, 1);
}

// A made-up cartridge that "save.srm" is not (another dump than the build's): SHA-256 64
// times the letter id, CRC-32 8 times its capital, no header words.
SramCartridge other_cartridge(char id) {
  // The strings are built from one hexadecimal letter: 'c' gives 64 times 'c' and, by the shift
  // from lower to upper case, "CCCCCCCC", the suffix expected in the file names. id therefore has
  // to be lower case.
  SramCartridge c = {};
  memset(c.sha256, id, 64);
  memset(c.crc32, id - 'a' + 'A', 8);
  c.ownership = SRAM_TITLE_OTHER;
  return c;
}

// For such a cartridge the browser's slots and the slot hotkeys' are that cartridge's own
// files ("saves/save4-CCCCCCCC.sav", "saves/savequick-CCCCCCCC.sav"): the title
// cartridge's slot file beside them counts as no state of the slot, is not loaded, and
// stays as it was through the slot's saves. Another cartridge's state copied into a slot
// is refused, and the hotkey's line says whose it is.
TEST_F(MenuTest, TheBrowserAndTheHotkeysUseOnlyThisCartridgesSlots) {
  const SramCartridge c = other_cartridge('c'), d = other_cartridge('d');
  struct {
    int slot;
    const char *title_file, *own_file, *d_file, *empty, *saved, *failed;
  } cases[] = {
      {4, "saves/save4.sav", "saves/save4-CCCCCCCC.sav", "saves/save4-DDDDDDDD.sav", "SLOT 05 IS EMPTY",
       "SAVED SLOT 05", "savestate load: LOAD FAILED: SLOT 05 (saves/save4-DDDDDDDD.sav): a state of another "
                        "cartridge (CRC-32 CCCCCCCC); this cartridge is CRC-32 DDDDDDDD; the game goes on unchanged"},
      {12, "saves/savequick.sav", "saves/savequick-CCCCCCCC.sav", "saves/savequick-DDDDDDDD.sav",
       "QUICK SLOT IS EMPTY", "QUICK STATE SAVED",
       "savestate load: QUICK LOAD FAILED (saves/savequick-DDDDDDDD.sav): a state of another cartridge (CRC-32 "
       "CCCCCCCC); this cartridge is CRC-32 DDDDDDDD; the game goes on unchanged"},
  };
  std::filesystem::create_directories("saves");
  for (const auto &k : cases) {
    SCOPED_TRACE(k.slot);
    // Selected again in every round, because the round before ended on cartridge d. The title's
    // file is in place before the slot is first looked at, so finding the slot empty means that
    // file was passed over.
    snes_sram_set_cartridge(&c);
    write_file(k.title_file, "the title cartridge's state");
    savestate_menu_reset();
    open_menu();
    g_savestate_menu.slot = k.slot;
    EXPECT_FALSE(savestate_slot_exists(k.slot));
    press(kA);
    EXPECT_EQ(message(), k.empty);
    press(kX);
    EXPECT_EQ(message(), k.saved);
    EXPECT_TRUE(file_exists(k.own_file));
    EXPECT_TRUE(savestate_slot_exists(k.slot));
    savestate_menu_close();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_slot_hotkey(k.slot, 1), SAVESTATE_SAVED);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(k.title_file), "the title cartridge's state");

    snes_sram_set_cartridge(&d);
    // The copy has the name that cartridge d looks for, but its content still records cartridge c.
    // The refusal therefore rests on what the state says and not on the file's name.
    write_file(k.d_file, read_file(k.own_file));
    const Blob before = serialize_now();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_slot_hotkey(k.slot, 0), SAVESTATE_LOAD_FAILED);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(k.failed), std::string::npos) << err;
    EXPECT_EQ(serialize_now(), before) << "the game goes on as it was";
  }
}

}  // namespace
