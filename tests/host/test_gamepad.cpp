// Gamepads and gestures: the trigger band, the stick's sectors against atan2, slots of
// virtual controllers under SDL's dummy drivers (hot-plug, remembered pads, removal with a
// held command, bindings reloaded while a button is held), the gesture texts and the
// window hit test.
#include "host/gamepad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/settings/settings.h"
#include "host_test_dir.h"
#include "platform/sdl_layer.h"

namespace {

// An event through the pad handler, and the commands it decided run as the frame loop
// runs them.
bool pad_event(const SdlLayerEvent *e) {
  PadCommands c;
  const bool taken = host_handle_pad_event(e, &c);
  // Runs in the order the handler listed them, with pressed 0 for a release, and after the handler
  // has returned.
  for (int i = 0; i < c.count; i++) host_command(c.id[i], c.pressed[i]);
  return taken;
}

// A pad with no SDL device behind it, enough for the functions that take a HostPad directly.
// Zeroing it means no button starts out held.
HostPad pad_in_slot0() {
  HostPad p{};
  p.instance = 1;
  p.player = 0;
  return p;
}

// The key map, the pad bits and the turbo flag are globals, so they are cleared before and after
// each test to keep one test's bindings and held buttons out of the next.
class PadRuleTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    keymap_pad_clear();
    g_gamepad_pads = 0;
    g_turbo = false;
  }
  void TearDown() override {
    keymap_pad_clear();
    g_gamepad_pads = 0;
    g_turbo = false;
    HostDirTest::TearDown();
  }
};

TEST_F(PadRuleTest, TriggerBandAgainstChatter) {
  keymap_pad_add(16, 0, CMD_CONTROLS + 11); /* right trigger -> player 1 R (pad bit 11) */
  HostPad p = pad_in_slot0();
  const struct {
    i16 value;
    // The order matters, as each step starts from the state the last one left. Released, 15999 is
    // still too little and 16000 presses; held, 13000 keeps the button down and 11999 lets go. The
    // gap between the two limits stops a trigger resting near one value from flickering.
    bool held;
  } steps[] = {{0, false}, {14000, false}, {16000, true}, {13000, true}, {11999, false}, {15999, false}, {32767, true}};
  PadCommands none = {};
  for (const auto &s : steps) {
    host_pad_axis(&p, 5, s.value, &none);
    // The axis acts as button 16 of the pad: its held bit in the pad and the mapped player bit
    // must change together.
    EXPECT_EQ((g_gamepad_pads >> 11) & 1u, s.held ? 1u : 0u) << s.value;
    EXPECT_EQ((p.buttons >> 16) & 1u, s.held ? 1u : 0u) << s.value;
  }
}

// The result has one bit per direction: 0x80 right, 0x40 left, 0x20 down, 0x10 up. A diagonal sets
// two, so 20000,-20000 gives 0x80 + 0x10 = 0x90. A stick inside the dead zone, such as 3000
// against 3277, gives 0.
TEST(StickTest, SectorTable) {
  const struct {
    i32 x, y, deadzone;
    u8 bits;
  } cases[] = {
      {10000, 0, 16000, 0x00},     {20000, -20000, 16000, 0x90}, {32767, 0, 16000, 0x80},
      {-32768, 0, 16000, 0x40},    {0, -32768, 16000, 0x10},     {0, 32767, 16000, 0x20},
      {20000, 20000, 16000, 0xA0}, {-20000, 20000, 16000, 0x60}, {-20000, -20000, 16000, 0x50},
      {-32768, -32768, 3277, 0x50}, /* x*x + y*y passes 2^31 at the corner */
      {32767, 32767, 3277, 0xA0},  {3000, 0, 3277, 0x00},
  };
  for (const auto &c : cases) EXPECT_EQ(host_stick_dpad(c.x, c.y, c.deadzone), c.bits) << c.x << "," << c.y;
}

// Each direction covers 45 degrees around its axis (SDL's y grows downward).
TEST(StickTest, SectorsAgreeWithAtan2AwayFromTheEdges) {
  // Clockwise from up, in the order the sector number counts below.
  static const u8 k_bits[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  int checked = 0;
  for (int tenth = 0; tenth < 3600; tenth += 5) {
    const double deg = tenth / 10.0; /* clockwise from up */
    // Adding 22.5 puts the sector edges on multiples of 45. Angles within 3 degrees of an edge are
    // left out, since rounding to whole stick units or a slightly different edge may decide them
    // either way: 22.5 gives 0 and is skipped, 0 gives 22.5 and is kept.
    const double from_edge = fmod(deg + 22.5, 45.0);
    if (from_edge < 3.0 || from_edge > 42.0) continue;
    // The remainder folds the last half sector back onto up: 350 + 22.5 = 372.5, divided by 45 is
    // 8, which becomes 0.
    const int sector = (int)((deg + 22.5) / 45.0) % 8;
    const double rad = deg * M_PI / 180.0;
    const i32 x = (i32)lround(30000 * sin(rad)), y = (i32)lround(-30000 * cos(rad));
    EXPECT_EQ(host_stick_dpad(x, y, 3277), k_bits[sector]) << deg << " degrees";
    checked++;
  }
  // Shows that the filter above did not skip nearly everything; 79 angles in each of the eight
  // sectors pass it, 632 in all.
  EXPECT_GT(checked, 500);
}

// A button keeps the command of its press until its release.
TEST_F(PadRuleTest, ReleaseUsesTheCommandOfThePress) {
  keymap_pad_add(0, 0, CMD_CONTROLS + 7); /* south -> player 1 B (bit 0) */
  HostPad p = pad_in_slot0();
  PadCommands none = {};
  host_pad_button(&p, 0, true, &none);
  EXPECT_EQ(g_gamepad_pads, 0x1u);
  // The binding changes while the button is down. Looking the release up in the new map would
  // clear bit 8 and leave bit 0 stuck.
  keymap_pad_clear();
  keymap_pad_add(0, 0, CMD_CONTROLS + 6); /* now A (bit 8) */
  host_pad_button(&p, 0, false, &none);
  EXPECT_EQ(g_gamepad_pads, 0u) << "B released, A never touched";
  // A release with no press before it must change nothing.
  host_pad_button(&p, 0, false, &none);
  EXPECT_EQ(g_gamepad_pads, 0u);
}

// The pad code decides a host command and leaves it to the caller: a Turbo button lists
// its press and its release and sets nothing itself.
TEST_F(PadRuleTest, HostCommandsAreListedForTheCaller) {
  keymap_pad_add(0, 0, CMD_TURBO);
  keymap_pad_add(1, 0, CMD_CONTROLS + 7);
  HostPad p = pad_in_slot0();
  PadCommands c = {};
  host_pad_button(&p, 0, true, &c);
  host_pad_button(&p, 1, true, &c);
  EXPECT_FALSE(g_turbo);
  ASSERT_EQ(c.count, 1) << "the pad bit is applied, not listed";
  EXPECT_EQ(c.id[0], CMD_TURBO);
  EXPECT_EQ(c.pressed[0], 1);
  EXPECT_EQ(g_gamepad_pads, 0x1u);
  // Emptied so that the count below covers the releases alone.
  c = {};
  // Both buttons are still held here. The Turbo release comes back in the list, while the player
  // bit is cleared directly.
  host_pad_release_all(&p, &c);
  ASSERT_EQ(c.count, 1);
  EXPECT_EQ(c.id[0], CMD_TURBO);
  EXPECT_EQ(c.pressed[0], 0);
  EXPECT_EQ(g_gamepad_pads, 0u);
}

// [SECTION] controllers under SDL
class SlotTest : public PadRuleTest {
protected:
  void SetUp() override {
    PadRuleTest::SetUp();
    ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_GAMEPAD)) << sdl_layer_get_error();
    gamepads_reset_slots();
    memset(g_remembered_pads, 0, sizeof g_remembered_pads);
    for (int i = 0; i < HOST_MAX_PLAYERS; i++) g_host_settings.enable_gamepad[i] = 1;
    // Takes in events left from starting SDL, so each test sees the ones it causes itself.
    drain();
  }
  void TearDown() override {
    // Pads are closed while their devices still exist, and the devices are detached before SDL
    // shuts down. Detaching runs from the highest index down because a removal shifts the indexes
    // above it.
    gamepads_close_all();
    for (int d = sdl_layer_num_joysticks() - 1; d >= 0; d--) sdl_layer_detach_virtual_joystick(d);
    memset(g_remembered_pads, 0, sizeof g_remembered_pads);
    sdl_layer_quit();
    PadRuleTest::TearDown();
  }
  // Every pending event through the pad handler, the printed lines returned.
  static std::string drain() {
    // GoogleTest allows one stdout capture at a time, so this must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStdout();
    SdlLayerEvent e;
    // Repeated so that events queued while earlier ones are being handled are taken too.
    for (int i = 0; i < 3; i++) {
      sdl_layer_pump_events();
      while (sdl_layer_poll_event(&e)) pad_event(&e);
    }
    return testing::internal::GetCapturedStdout();
  }
  // Returns a device index, which can shift when devices go. Tests that need a lasting handle turn
  // it into an instance id.
  static int attach(int type, const char *name) {
    const int d = sdl_layer_attach_virtual_joystick(type, 6, 15, name);
    EXPECT_GE(d, 0) << sdl_layer_get_error();
    return d;
  }
  static int count(const std::string &s, const char *what) {
    int n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at++) n++;
    return n;
  }
};

TEST_F(SlotTest, ASecondPadWithPlayerTwoDisabledStaysUnassigned) {
  g_host_settings.enable_gamepad[1] = 0;
  attach(SDL_LAYER_VIRTUAL_GAMEPAD, "pad one");
  std::string out = drain();
  EXPECT_EQ(count(out, "Found controller 'pad one' assigning to player 1"), 1) << out;
  const int second = attach(SDL_LAYER_VIRTUAL_GAMEPAD, "pad two");
  out = drain();
  EXPECT_EQ(count(out, "Found controller"), 0) << out;
  EXPECT_FALSE(gamepad_slot_assigned(1));
  // It is held open (so removal closes it) and removal closes it.
  const i32 inst = sdl_layer_joystick_instance_for_index(second);
  EXPECT_TRUE(sdl_layer_joystick_is_open(inst));
  // The instance id was taken before this, as the index no longer names the pad afterwards.
  sdl_layer_detach_virtual_joystick(second);
  drain();
  EXPECT_FALSE(sdl_layer_joystick_is_open(inst)) << "an unassigned pad is closed on removal";
}

TEST_F(SlotTest, ARememberedPadKeepsItsSlot) {
  // With player 1 off, the newcomer could get no slot but the one being kept for the other pad.
  g_host_settings.enable_gamepad[0] = 0;
  const int b = attach(SDL_LAYER_VIRTUAL_GAMEPAD, "remembered");
  const i32 b_inst = sdl_layer_joystick_instance_for_index(b);
  // Stored plus one, so that the zeroed table from SetUp means no pad is remembered, even where an
  // instance id is 0.
  g_remembered_pads[1] = b_inst + 1;
  const int a = attach(SDL_LAYER_VIRTUAL_GAMEPAD, "newcomer");
  testing::internal::CaptureStdout();
  gamepad_open(a); /* the newcomer arrives first */
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "Found controller"), 0) << out;
  EXPECT_TRUE(gamepad_slot_reserved(1, sdl_layer_joystick_instance_for_index(a)));
  EXPECT_FALSE(gamepad_slot_reserved(1, b_inst));
  testing::internal::CaptureStdout();
  // Opened by hand, like the newcomer, instead of through drain, so the test decides the order of
  // arrival.
  gamepad_open(b);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "Found controller 'remembered' assigning to player 2"), 1) << out;
  EXPECT_EQ(g_host_pads[1].instance, b_inst);
}

TEST_F(SlotTest, UnpluggingAPadHoldingTurboClearsIt) {
  keymap_pad_add(0, 0, CMD_TURBO);
  const int d = attach(SDL_LAYER_VIRTUAL_GAMEPAD, "turbo pad");
  drain();
  ASSERT_TRUE(gamepad_slot_assigned(0));
  const i32 inst = g_host_pads[0].instance;
  // Built by hand and given straight to the handler without passing through SDL's queue. It names
  // the pad by instance id, not by device index.
  SdlLayerEvent press{};
  press.type = SDL_LAYER_EVENT_GAMEPAD_BUTTON_DOWN;
  press.which = inst;
  press.index = 0;
  ASSERT_TRUE(pad_event(&press));
  EXPECT_TRUE(g_turbo);
  sdl_layer_detach_virtual_joystick(d);
  // The removal event makes the pad code list a Turbo release, and pad_event runs it; without that
  // release turbo would stay on with no button left to end it.
  drain();
  EXPECT_FALSE(g_turbo);
  EXPECT_FALSE(gamepad_slot_assigned(0));
  EXPECT_FALSE(sdl_layer_joystick_is_open(inst)) << "the removed pad is closed";
}

TEST_F(SlotTest, RawJoysticksTakeASlotAndTheirEvents) {
  keymap_pad_add(2, 0, CMD_CONTROLS + 8); /* button 2 -> player 1 X (bit 9) */
  attach(SDL_LAYER_VIRTUAL_UNKNOWN, "raw stick");
  const std::string out = drain();
  EXPECT_EQ(count(out, "Found unmapped raw joystick 'raw stick' assigning to player 1"), 1) << out;
  ASSERT_TRUE(gamepad_slot_assigned(0));
  EXPECT_EQ(g_host_pads[0].raw, 1);
  SdlLayerEvent e{};
  e.type = SDL_LAYER_EVENT_JOYSTICK_BUTTON_DOWN;
  e.which = g_host_pads[0].instance;
  e.index = 2;
  pad_event(&e);
  EXPECT_EQ(g_gamepad_pads, 1u << 9);
  e.type = SDL_LAYER_EVENT_JOYSTICK_AXIS;
  // The same event is reused, so index now means the axis: 0 is horizontal, and full right gives
  // the 0x80 of the sector table.
  e.index = 0;
  e.value = 32767;
  pad_event(&e);
  EXPECT_EQ(gamepad_stick_bits(0), 0x80);
}

TEST_F(SlotTest, RescanClosesAndReopens) {
  attach(SDL_LAYER_VIRTUAL_GAMEPAD, "pad");
  // The second pad gets no slot, yet the scan must still count it.
  g_host_settings.enable_gamepad[1] = 0;
  attach(SDL_LAYER_VIRTUAL_GAMEPAD, "spare");
  drain();
  const i32 first = g_host_pads[0].instance;
  testing::internal::CaptureStdout();
  gamepads_rescan();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "[Gamepad] SDL reports 2 joystick(s)"), 1) << out;
  // An instance id belongs to the connected device, so closing and reopening the pad keeps it.
  EXPECT_EQ(g_host_pads[0].instance, first);
  gamepads_close_all();
  EXPECT_FALSE(sdl_layer_joystick_is_open(first));
}

// With no controller the scan says what to do on this system, and a controller plugged in
// afterwards is taken as it connects, as the line promises.
TEST_F(SlotTest, NoControllerSaysWhatToDoHere) {
  testing::internal::CaptureStdout();
  gamepads_rescan();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Gamepad] No joysticks detected. A controller plugged in later is found when it connects; if it is not, "
            "check that this user may read /dev/input/event* (the input group or a udev rule).\n");
  attach(SDL_LAYER_VIRTUAL_GAMEPAD, "late pad");
  const std::string out = drain();
  EXPECT_EQ(count(out, "Found controller 'late pad' assigning to player 1"), 1) << out;
  EXPECT_TRUE(gamepad_slot_assigned(0));
}

// [SECTION] gestures and the hit test
TEST(GestureTest, Texts) {
  // Buttons of the console pad and stick clicks go into separate masks. Empty and null texts take
  // the default silently; a single button or an unknown name takes it with a message; "none" in
  // any case turns the gesture off. Names may be parted by a plus sign or a space.
  const struct {
    const char *text;
    bool enabled;
    u32 pad_bits, clicks;
    const char *message;
  } cases[] = {
      {"", true, 0x4, 1u << 8, nullptr},
      {nullptr, true, 0x4, 1u << 8, nullptr},
      {"Select+R3", true, 0x4, 1u << 8, nullptr},
      {"start + l3", true, 0x8, 1u << 7, nullptr},
      {"B Y", true, 0x3, 0, nullptr},
      {"None", false, 0, 0, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)"},
      {"Select", true, 0x4, 1u << 8, "[rewind] \"Select\" is not a usable gesture; using Select+R3"},
      {"Select+Foo", true, 0x4, 1u << 8, "[rewind] unknown button \"Foo\" in [Controller] RewindGesture"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    PadGesture g;
    testing::internal::CaptureStderr();
    host_parse_gesture(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.enabled, c.enabled);
    EXPECT_EQ(g.pad_bits, c.pad_bits);
    EXPECT_EQ(g.stick_clicks, c.clicks);
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
  PadGesture g;
  host_parse_gesture(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  // Further buttons may be down as well, here 0x100, but both the pad button and the stick click
  // are required, as the next two lines show.
  EXPECT_TRUE(pad_gesture_held(&g, 0x4 | 0x100, 1u << 8));
  EXPECT_FALSE(pad_gesture_held(&g, 0x4, 0));
  EXPECT_FALSE(pad_gesture_held(&g, 0, 1u << 8));
}

TEST(HitTest, Window640x480) {
  // The border is 20 pixels wide: at width 640, x = 19 is the left edge and 20 is not, while 619
  // is inside and 620 is the right edge. Ctrl outranks the border, so even a corner drags the
  // window, and fullscreen outranks both.
  const struct {
    int x, y;
    bool fullscreen, ctrl;
    int result;
  } cases[] = {
      {0, 0, false, false, SDL_LAYER_HITTEST_RESIZE_TOPLEFT},
      {639, 0, false, false, SDL_LAYER_HITTEST_RESIZE_TOPRIGHT},
      {0, 479, false, false, SDL_LAYER_HITTEST_RESIZE_BOTTOMLEFT},
      {639, 479, false, false, SDL_LAYER_HITTEST_RESIZE_BOTTOMRIGHT},
      {320, 19, false, false, SDL_LAYER_HITTEST_RESIZE_TOP},
      {320, 460, false, false, SDL_LAYER_HITTEST_RESIZE_BOTTOM},
      {19, 240, false, false, SDL_LAYER_HITTEST_RESIZE_LEFT},
      {620, 240, false, false, SDL_LAYER_HITTEST_RESIZE_RIGHT},
      {20, 20, false, false, SDL_LAYER_HITTEST_NORMAL},
      {619, 459, false, false, SDL_LAYER_HITTEST_NORMAL},
      {320, 240, false, false, SDL_LAYER_HITTEST_NORMAL},
      {320, 240, false, true, SDL_LAYER_HITTEST_DRAGGABLE},
      {0, 0, false, true, SDL_LAYER_HITTEST_DRAGGABLE},
      {0, 0, true, false, SDL_LAYER_HITTEST_NORMAL},
      {320, 240, true, true, SDL_LAYER_HITTEST_NORMAL},
  };
  for (const auto &c : cases)
    EXPECT_EQ(host_hit_test_at(c.x, c.y, 640, 480, c.fullscreen, c.ctrl), c.result)
        << c.x << "," << c.y << " fullscreen=" << c.fullscreen << " ctrl=" << c.ctrl;
}

} // namespace
