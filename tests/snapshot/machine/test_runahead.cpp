// Run-ahead on a running machine: the frames it runs and the phases it calls, with a
// counting capture and title hooks that count and fail on demand; its settings and
// messages; the same game under run-ahead 0 to 4 (the real frames identical, the picture
// shown N frames ahead); and an interlaced cartridge whose shown rows are the plain run's
// rows N frames later.
#include "snapshot_test_support.h"

#include <functional>
#include <string>

#include "runtime/floor.h"
#include "core/frame.h"
#include "snapshot/runahead.h"
#include "snapshot/services.h"
#include "snapshot/state_file.h"
#include "snapshot/state_stream.h"
#include "support/machine_fixture.h"

namespace {

// What the title hooks and the capture saw.
struct Counts {
  int run_frames;
  std::vector<int> skip_render; /* the machine's flag at each frame */
  std::vector<int> phases;
  int refuse_snapshots; /* snapshot_extra_size answers 0 this many more times */
  bool fail_extra_save, fail_extra_load;
  bool refuse_state_when_ahead; /* the title refuses state access from the first speculative frame */
  bool state_refused;
};
Counts g_counts;

void counting_run_frame(void) {
  g_counts.run_frames++;
  if (g_counts.refuse_state_when_ahead && g_skip_output) g_counts.state_refused = true;
  g_counts.skip_render.push_back(g_machine->skip_render);
  floor_run_frame();
}
size_t counting_extra_size(void) {
  if (g_counts.refuse_snapshots > 0) {
    g_counts.refuse_snapshots--;
    return 0;
  }
  return floor_snapshot_extra_size();
}
size_t counting_extra_save(u8 *buf, size_t cap) { return g_counts.fail_extra_save ? 0 : floor_snapshot_save(buf, cap); }
bool counting_extra_load(const u8 *buf, size_t n) { return !g_counts.fail_extra_load && floor_snapshot_load(buf, n); }
bool counting_state_allowed(void) { return !g_counts.state_refused; }
// The host's capture without the host: phase 0 renders the real frame, phase 1 renders the
// frame to show.
void counting_capture(void *, int phase) {
  g_counts.phases.push_back(phase);
  g_game_info->render();
}

class RunaheadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(5, 0, true);
    g_counts = Counts{};
    g_game_info->run_frame = counting_run_frame;
    g_game_info->snapshot_extra_size = counting_extra_size;
    g_game_info->snapshot_save = counting_extra_save;
    g_game_info->snapshot_load = counting_extra_load;
    g_game_info->state_allowed = counting_state_allowed;
    runahead_set_capture(counting_capture, nullptr);
    quiet_set(0);
  }
  void TearDown() override {
    quiet_set(0);
    runahead_set_capture(nullptr, nullptr);
    runahead_free();
  }
  static void quiet_set(int n) {
    testing::internal::CaptureStderr();
    runahead_set_frames(n);
    testing::internal::GetCapturedStderr();
  }
  // One call; returns what it printed.
  static std::string call(int *result) {
    testing::internal::CaptureStderr();
    *result = runahead_run_frame(0);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(RunaheadTest, FramesAndPhasesByDepth) {
  struct Case {
    int frames;
    int result, run_frames;
    std::vector<int> phases, skip_render;
  } cases[] = {
      {0, 0, 0, {}, {}},
      {1, 1, 2, {0, 1}, {0, 0}},
      {2, 1, 3, {0, 1}, {0, 1, 0}},
      {4, 1, 5, {0, 1}, {0, 1, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    quiet_set(c.frames);
    g_counts = Counts{};
    const u32 counter = g_frame_counter;
    int r;
    const std::string err = call(&r);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(g_counts.run_frames, c.run_frames);
    EXPECT_EQ(g_counts.phases, c.phases);
    EXPECT_EQ(g_counts.skip_render, c.skip_render);
    EXPECT_EQ(g_frame_counter, counter + (c.frames ? 1 : 0)) << "one real frame";
    EXPECT_EQ(g_machine->skip_render, 0);
    EXPECT_EQ(g_skip_output, 0);
    EXPECT_EQ(runahead_frames(), c.frames);
  }
}

TEST_F(RunaheadTest, SettingsClampAndAnnounceChanges) {
  struct Case {
    int set, want;
    const char *printed;
  } cases[] = {
      {7, 4, "[runahead] 4 frame(s)\n"}, {4, 4, ""},  {-2, 0, "[runahead] 0 frame(s) (off)\n"},
      {0, 0, ""},                         {2, 2, "[runahead] 2 frame(s)\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    runahead_set_frames(c.set);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.set;
    EXPECT_EQ(runahead_frames(), c.want);
  }
  struct Env {
    const char *value;
    int want;
  } envs[] = {{"3", 3}, {"", 3}, {"9", 4}, {"-1", 0}, {"lots", 0}, {"99999999999999999999", 4}};
  for (const Env &e : envs) {
    setenv("MORVEK_RUNAHEAD", e.value, 1);
    testing::internal::CaptureStderr();
    runahead_apply_env();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runahead_frames(), e.want) << e.value;
  }
  unsetenv("MORVEK_RUNAHEAD");
  testing::internal::CaptureStderr();
  runahead_apply_env();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // runahead_is_active follows the frames (the APU touch accounting asks it).
  quiet_set(1);
  EXPECT_TRUE(runahead_is_active());
  quiet_set(0);
  EXPECT_FALSE(runahead_is_active());
}

TEST_F(RunaheadTest, RefusalsSwitchOffOnlyAfter120InARow) {
  quiet_set(2);
  int r;
  g_counts.refuse_snapshots = 119;
  for (int i = 0; i < 119; i++) {
    g_counts.phases.clear();
    ASSERT_EQ(call(&r), "");
    ASSERT_EQ(r, 1);
    ASSERT_EQ(g_counts.phases, std::vector<int>{1}) << "a refused frame is shown normally";
  }
  g_counts.run_frames = 0;
  EXPECT_EQ(call(&r), "[runahead] snapshot buffer is 1067220 bytes\n");
  EXPECT_EQ(g_counts.run_frames, 3) << "a success runs ahead";
  EXPECT_EQ(runahead_frames(), 2);
  // The count starts again: 119 more keep it on, the 120th in a row switches it off.
  g_counts.refuse_snapshots = 120;
  for (int i = 0; i < 119; i++) call(&r);
  EXPECT_EQ(runahead_frames(), 2);
  EXPECT_EQ(call(&r), "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(runahead_frames(), 0);
  EXPECT_EQ(call(&r), "");
  EXPECT_EQ(r, 0) << "off until the host sets the frames again";
}

// Phase 1 runs once per call that ran the real frame, whichever way the call ends.
TEST_F(RunaheadTest, EveryEndingShowsTheFrameOnce) {
  quiet_set(3);
  int r;
  call(&r);

  // The title's extra failing: the snapshot fails, said once.
  g_counts = Counts{};
  g_counts.fail_extra_save = true;
  EXPECT_EQ(call(&r), "[runahead] snapshot failed; running normally\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_counts.phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(g_counts.run_frames, 1);
  EXPECT_EQ(call(&r), "") << "only the first time";
  EXPECT_EQ(runahead_frames(), 3) << "still on";

  // The rollback refused outright (the title stops allowing state access): switched off,
  // and the machine with its frame counter stays where the speculative frames left it.
  const char *failed = "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra frame(s))\n";
  g_counts = Counts{};
  g_counts.refuse_state_when_ahead = true;
  u32 counter = g_frame_counter;
  u64 master = g_cpu.master_cycles;
  EXPECT_EQ(call(&r), failed);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_counts.phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(g_counts.run_frames, 4);
  EXPECT_EQ(g_frame_counter, counter + 4);
  EXPECT_GE(g_cpu.master_cycles, master + 4 * 357368 - 1364) << "the machine is four frames on";
  EXPECT_EQ(runahead_frames(), 0);
  EXPECT_EQ(g_skip_output, 0);

  // The title's extra refused after the blob was applied: also a failed rollback, but the
  // trailer came back with the blob, so the machine and its counter are at the real frame.
  quiet_set(3);
  g_counts = Counts{};
  g_counts.fail_extra_load = true;
  counter = g_frame_counter;
  EXPECT_EQ(call(&r), failed);
  EXPECT_EQ(g_counts.phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(g_frame_counter, counter + 1);
  EXPECT_EQ(runahead_frames(), 0);

  // No capture: the host runs the frame; said once.
  quiet_set(1);
  runahead_set_capture(nullptr, nullptr);
  g_counts = Counts{};
  EXPECT_EQ(call(&r), "[runahead] host provided no frame capture; disabling run-ahead\n");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g_counts.run_frames, 0);
  EXPECT_TRUE(g_counts.phases.empty());
  EXPECT_EQ(runahead_frames(), 0);
  runahead_set_capture(counting_capture, nullptr);
  runahead_free();
  EXPECT_EQ(runahead_buffer_size(), 0u);
}

// A title whose state is larger than the snapshot's fixed blob room: the buffer grows
// once from a size query and run-ahead goes on (instead of failing every frame).
u8 g_bulk[1100000];
void bulky_save(StateStream *s) {
  floor_extra_state_save(s);
  state_xfer(s, g_bulk, sizeof g_bulk);
}
void bulky_load(StateStream *s, u32 version) {
  floor_extra_state_load(s, version);
  state_xfer(s, g_bulk, sizeof g_bulk);
}

TEST_F(RunaheadTest, ABlobPastTheRoomGrowsTheBufferOnce) {
  g_game_info->extra_state_save = bulky_save;
  g_game_info->extra_state_load = bulky_load;
  const u64 blob = snes_state_serialize(nullptr, 0);
  ASSERT_GT(blob, (u64)SNAPSHOT_BLOB_ROOM);
  const size_t need = (size_t)blob + floor_snapshot_extra_size() + SNAPSHOT_TAIL_SIZE;
  quiet_set(2);
  int r;
  EXPECT_EQ(call(&r), "[runahead] snapshot buffer is 1067220 bytes\n[runahead] snapshot buffer is " +
                          std::to_string(need) + " bytes\n");
  EXPECT_EQ(g_counts.run_frames, 3);
  EXPECT_EQ(runahead_buffer_size(), need);
  const u32 counter = g_frame_counter;
  g_counts.run_frames = 0;
  EXPECT_EQ(call(&r), "") << "the grown buffer serves the next frames";
  EXPECT_EQ(g_counts.run_frames, 3);
  EXPECT_EQ(g_frame_counter, counter + 1);
  EXPECT_EQ(runahead_frames(), 2);
}

// The demo under an input table with run-ahead 0 to 4: the real frames are the same at
// every depth (memories, registers, clocks, the samples drained after each call), and
// where the input holds still the picture shown after a call is that of the frame N ahead.
struct DemoRun {
  std::vector<FrameDigest> frames; /* after each host frame */
};

void show_picture(void *, int phase) {
  g_game_info->render();
  (void)phase;
}

// Runs count host frames of the loaded cartridge at run-ahead depth (0 = plain), host frame
// i with input(i), the picture shown as the host shows it; after each host frame,
// after_frame() takes what the test compares.
void run_host_frames(int depth, int count, u32 (*input)(int), const std::function<void()> &after_frame) {
  testing::internal::CaptureStderr();
  runahead_set_frames(depth);
  runahead_set_capture(show_picture, nullptr);
  for (int i = 1; i <= count; i++) {
    if (!runahead_run_frame(input(i))) {
      snes_run_frame(input(i));
      g_game_info->render();
    }
    after_frame();
  }
  runahead_set_frames(0);
  runahead_set_capture(nullptr, nullptr);
  testing::internal::GetCapturedStderr();
}

DemoRun run_demo(int depth, int count) {
  DemoRun run;
  EXPECT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM));
  run_host_frames(depth, count, demo_input, [&] { run.frames.push_back(frame_digest()); });
  return run;
}

TEST(RunaheadDemo, SameInputSameGameAtEveryDepth) {
  const int count = 300;
  const DemoRun plain = run_demo(0, count);
  for (int depth = 1; depth <= 4; depth++) {
    SCOPED_TRACE(depth);
    const DemoRun ahead = run_demo(depth, count);
    for (int i = 0; i < count; i++) {
      FrameDigest a = ahead.frames[(size_t)i], p = plain.frames[(size_t)i];
      const u32 picture = a.picture;
      a.picture = p.picture = 0;
      ASSERT_EQ(a, p) << "frame " << i + 1;
      // Frame i + 1 ran with demo_input(i + 1); the speculative frames with the same.
      bool still = i + depth < count;
      for (int k = 1; still && k <= depth; k++) still = demo_input(i + 1 + k) == demo_input(i + 1);
      if (still) {
        ASSERT_EQ(picture, plain.frames[(size_t)(i + depth)].picture) << "frame " << i + 1;
      }
    }
  }
  runahead_free();
}

// The interlaced mode-5 cartridge (tests/roms/interlace_scene.s): BG and OBJ interlace, so
// every shown row depends on the interlace field, and a picture that moves every frame.
// The field follows the frames run, the silent speculative frames of run-ahead included, so
// at every depth the picture shown after a host frame is, row for row, the one the plain run
// shows N frames later.
typedef std::vector<u32> Picture; /* 256 x 224, row after row */

Picture picture_now(void) {
  Picture p((size_t)256 * 224);
  for (int y = 0; y < 224; y++) memcpy(&p[(size_t)y * 256], machine_fixture_frame_row(y), 256 * 4);
  return p;
}

bool row_equal(const Picture &a, const Picture &b, int y) {
  return memcmp(&a[(size_t)y * 256], &b[(size_t)y * 256], 256 * 4) == 0;
}

int rows_differing(const Picture &a, const Picture &b) {
  int n = 0;
  for (int y = 0; y < 224; y++) n += !row_equal(a, b, y);
  return n;
}

u32 no_input(int) { return 0; }

// The picture shown after each of count host frames at run-ahead depth (0 = plain).
std::vector<Picture> run_interlaced(int depth, int count) {
  std::vector<Picture> shown;
  EXPECT_TRUE(machine_fixture_load_test_rom("interlace_scene"));
  run_host_frames(depth, count, no_input, [&] { shown.push_back(picture_now()); });
  return shown;
}

TEST(RunaheadInterlace, EveryShownRowIsThePlainRunsNFramesLater) {
  const int count = 48;
  const std::vector<Picture> plain = run_interlaced(0, count);
  // The cartridge shows what the comparison needs: interlaced mode 5, a picture that changes
  // on every row from one frame to the next, and rows that all change with the field (the
  // last frame drawn again in its own field is the same picture, in the other one it differs
  // on every row).
  const Ppu *ppu = g_machine->ppu;
  ASSERT_EQ(ppu->bgmode & 7, 5);
  ASSERT_EQ(ppu->setini & 3, 3);
  for (int i = 10; i + 1 < count; i++) ASSERT_EQ(rows_differing(plain[(size_t)i], plain[(size_t)i + 1]), 224) << i;
  g_game_info->render();
  EXPECT_EQ(rows_differing(picture_now(), plain.back()), 0) << "a frame drawn again keeps its field";
  g_machine->ppu->field ^= 1;
  g_game_info->render();
  EXPECT_EQ(rows_differing(picture_now(), plain.back()), 224) << "the other field differs on every row";

  for (int depth = 1; depth <= 4; depth++) {
    SCOPED_TRACE(depth);
    const std::vector<Picture> ahead = run_interlaced(depth, count);
    int rows = 0, matched = 0, first_bad = -1;
    for (int i = 0; i + depth < count; i++)
      for (int y = 0; y < 224; y++) {
        rows++;
        const bool same = row_equal(ahead[(size_t)i], plain[(size_t)(i + depth)], y);
        matched += same;
        if (!same && first_bad < 0) first_bad = i + 1;
      }
    EXPECT_EQ(matched, rows) << "rows matching the plain run " << depth << " frames later; first host frame off: "
                             << first_bad;
  }
  runahead_free();
}

// A state carries the field: loaded back, the frames after it draw the pictures (and so the
// fields) they drew the first time.
TEST(RunaheadInterlace, AStateLoadedBackDrawsTheSameFields) {
  ASSERT_TRUE(machine_fixture_load_test_rom("interlace_scene"));
  machine_fixture_run_frames(21, 0, true);
  u8 *blob = nullptr;
  const size_t size = machine_fixture_save(&blob);
  ASSERT_GT(size, 0u);
  const u8 field = g_machine->ppu->field;
  std::vector<Picture> first, again;
  for (int i = 0; i < 5; i++) {
    machine_fixture_run_frames(1, 0, true);
    first.push_back(picture_now());
  }
  ASSERT_EQ(machine_fixture_load(blob, size), 1);
  EXPECT_EQ(g_machine->ppu->field, field);
  for (int i = 0; i < 5; i++) {
    machine_fixture_run_frames(1, 0, true);
    again.push_back(picture_now());
  }
  free(blob);
  for (int i = 0; i < 5; i++) EXPECT_EQ(rows_differing(first[(size_t)i], again[(size_t)i]), 0) << "frame " << i + 1;
  EXPECT_EQ(g_machine->ppu->field, field ^ 1) << "five frames on";
}

}  // namespace
