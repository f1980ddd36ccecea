// Capture of display-register writes, the line replay and the PPU write log, driven as the
// beam and the render pass drive them, on a PPU that stands in as the machine's.
#include "ppu_fixture.h"

#include "core/snes.h"
#include "core/dma.h"
#include "snapshot/state_stream.h"

#include <vector>

namespace {

struct CaptureFixture : PpuFixture {
  SnesMachine m{};
  SnesMachine *saved_machine = nullptr;
  Ppu *saved_ppu = nullptr;
  void SetUp() override {
    PpuFixture::SetUp();
    saved_machine = g_machine;
    saved_ppu = g_ppu;
    m.ppu = p;
    g_machine = &m;
    g_ppu = p;
    g_ppu_write_source = 0;
    ppu_capture_reset();
  }
  void TearDown() override {
    ppu_capture_reset();
    g_machine = saved_machine;
    g_ppu = saved_ppu;
    PpuFixture::TearDown();
  }
  void at_line(int line) {
    if (m.vpos < 225 && line >= 225) {
      m.vpos = 225;
      ppu_capture_swap();
    }
    m.vpos = (u16)line;
  }
  // The CPU part of a frame starts at line 225 (the frame runner's frame start).
  void frame_start() {
    ppu_capture_frame_start(p);
    m.vpos = 225;
  }
  // The render pass without HDMA: returns `field` as each line 1-224 saw it.
  std::vector<int> render_seen(u8 Ppu::*field) {
    std::vector<int> seen(225, -1);
    ppu_replay_begin(p);
    ppu_run_line(p, 0);
    for (int l = 1; l <= 224; l++) {
      ppu_replay_to_line(p, l - 1);
      seen[l] = p->*field;
      ppu_run_line(p, l);
    }
    ppu_replay_end(p);
    return seen;
  }
};

TEST_F(CaptureFixture, WriteOnLine100TakesEffectFromLine101) {
  frame_start();
  ppu_write(p, 0x05, 0); /* vblank, key 0 */
  at_line(0);
  at_line(100);
  ppu_write(p, 0x05, 3);
  at_line(225); /* swap: the frame's buffer is complete */
  std::vector<int> seen = render_seen(&Ppu::bgmode);
  EXPECT_EQ(seen[1], 0);
  EXPECT_EQ(seen[100], 0);
  EXPECT_EQ(seen[101], 3);
  EXPECT_EQ(seen[224], 3);
  EXPECT_EQ(p->bgmode, 3);
}

TEST_F(CaptureFixture, PortsAndDataAreNeverReplayed) {
  frame_start();
  at_line(50);
  ppu_write(p, 0x15, 0x80);
  ppu_write(p, 0x21, 0x00);
  ppu_write(p, 0x22, 0x1F);
  ppu_write(p, 0x22, 0x00);
  ppu_write(p, 0x04, 0x12);
  ppu_write(p, 0x18, 0x34);
  ppu_write(p, 0x2C, 0x11);
  at_line(225);
  const PpuCaptureBuffer &b = g_ppu_capture.buf[g_ppu_capture.current ^ 1];
  ASSERT_EQ(b.count, 1);
  EXPECT_EQ(b.writes[0].addr, 0x212C);
  EXPECT_EQ(b.writes[0].line_key, 50 + 37);
  // Replay leaves CGRAM alone: a change made after the capture survives the render.
  p->cgram[0] = 0x7C00;
  render_seen(&Ppu::tm);
  EXPECT_EQ(p->cgram[0], 0x7C00);
  EXPECT_EQ(p->tm, 0x11);
}

// A full buffer replays its first 4096 writes; the live registers keep the later ones,
// which were applied live: TM ends as the 5000th write left it, $87, not as the 4096th.
TEST_F(CaptureFixture, OverflowKeepsTheFirst4096AndTheLiveState) {
  frame_start();
  at_line(10);
  for (int i = 0; i < 5000; i++) ppu_write(p, 0x2C, (u8)i);
  ppu_write(p, 0x0D, 0x34); /* a scroll pair past the limit: latch and value stay live */
  ppu_write(p, 0x0D, 0x01);
  at_line(225);
  ASSERT_EQ(p->tm, 0x87);
  const PpuCaptureBuffer &b = g_ppu_capture.buf[g_ppu_capture.current ^ 1];
  EXPECT_EQ(b.count, 4096);
  EXPECT_EQ(b.overflow, 906); /* 904 TM writes and the scroll pair */
  u32 before = g_ppu_wlog_count;
  render_seen(&Ppu::tm);
  u32 replayed = 0;
  for (u32 k = before; k < g_ppu_wlog_count; k++)
    if (g_ppu_wlog[k % PPU_WLOG_SIZE].source == 3 && g_ppu_wlog[k % PPU_WLOG_SIZE].addr == 0x212C) replayed++;
  EXPECT_EQ(replayed, 4096u);
  EXPECT_EQ(p->tm, 0x87) << "the live TM after the render";
  EXPECT_EQ(p->hscroll[0], 0x134);
  EXPECT_EQ(p->scroll_latch, 0x01);
}

// The writes of line 224 come after the last line replay; the live registers keep them.
TEST_F(CaptureFixture, Line224WritesSurviveTheRender) {
  frame_start();
  at_line(224);
  ppu_write(p, 0x05, 5);
  ppu_write(p, 0x21, 0x00);
  at_line(225);
  at_line(230);
  ppu_write(p, 0x2D, 0x04); /* a vblank write of the next frame */
  std::vector<int> seen = render_seen(&Ppu::bgmode);
  EXPECT_EQ(seen[224], 0) << "line 224 is drawn before its own writes";
  EXPECT_EQ(p->bgmode, 5);
  EXPECT_EQ(p->ts, 0x04);
}

TEST_F(CaptureFixture, BeforeTheFirstVblankReplaysTheCurrentBuffer) {
  ppu_write(p, 0x05, 1);
  ppu_capture_frame_start(p); /* snapshot: mode 1 */
  m.vpos = 20;
  ppu_write(p, 0x05, 2);
  std::vector<int> seen = render_seen(&Ppu::bgmode);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[21], 2) << "written on line 20";
  EXPECT_EQ(p->bgmode, 2);
}

TEST_F(CaptureFixture, HdmaenBecomesPendingBeforeItsNextLine) {
  frame_start();
  at_line(50);
  ppu_capture_write(0x420C, 50, 0x81);
  ppu_capture_write(0x2119, 50, 0x00); /* not a captured register */
  at_line(225);
  ppu_replay_begin(p);
  u8 v = 0;
  ppu_replay_to_line(p, -1);
  ppu_replay_to_line(p, 49);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 0);
  ppu_replay_to_line(p, 50);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 1);
  EXPECT_EQ(v, 0x81);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 0);
  ppu_replay_end(p);
  EXPECT_EQ(g_ppu_capture.buf[g_ppu_capture.current ^ 1].count, 1);
}

TEST_F(CaptureFixture, NothingIsCapturedWhileReplayingOrFromReplaySource) {
  frame_start();
  at_line(10);
  g_ppu_write_source = 3;
  ppu_write(p, 0x2C, 1);
  g_ppu_write_source = 0;
  ppu_replay_begin(p);
  ppu_write(p, 0x2C, 2);
  ppu_replay_end(p);
  EXPECT_EQ(g_ppu_capture.buf[g_ppu_capture.current].count, 0);
  // A PPU that is not the machine's is never captured.
  Ppu *other = ppu_new();
  ppu_write(other, 0x2C, 3);
  EXPECT_EQ(g_ppu_capture.buf[g_ppu_capture.current].count, 0);
  free(other);
}

TEST_F(CaptureFixture, StateLoadResetsTheCapture) {
  frame_start();
  at_line(10);
  ppu_write(p, 0x05, 1);
  std::vector<u8> blob(PPU_STATE_BLOCK_SIZE);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  ASSERT_EQ(ppu_saveload(p, &w), 1);
  at_line(20);
  ppu_write(p, 0x05, 3);
  StateStream r = state_stream_mem_reader(blob.data(), blob.size(), 0);
  ASSERT_EQ(ppu_saveload(p, &r), 1);
  EXPECT_EQ(p->bgmode, 1);
  EXPECT_EQ(g_ppu_capture.enabled, 0);
  // The next frame starts from the loaded registers, not from the old capture.
  frame_start();
  std::vector<int> seen = render_seen(&Ppu::bgmode);
  EXPECT_EQ(seen[30], 1);
  EXPECT_EQ(p->bgmode, 1);
}

// ---- Write log ------------------------------------------------------------------------

TEST(PpuWriteLog, LogsDisplayWritesWithSource) {
  Ppu *p = ppu_new();
  u32 before = g_ppu_wlog_count;
  g_ppu_write_source = 1;
  ppu_write(p, 0x2C, 0x13);
  g_ppu_write_source = 0;
  ppu_write(p, 0x04, 1); /* data ports are not logged */
  ppu_write(p, 0x18, 1);
  ppu_write(p, 0x19, 1);
  ppu_write(p, 0x22, 1);
  ppu_write(p, 0x40, 1);
  ppu_write(p, 0x21, 0x05);
  ppu_wlog_append(0x420C, 0x01);
  ASSERT_EQ(g_ppu_wlog_count - before, 3u);
  const PpuWriteLogEntry &a = g_ppu_wlog[before % PPU_WLOG_SIZE];
  EXPECT_EQ(a.addr, 0x212C);
  EXPECT_EQ(a.value, 0x13);
  EXPECT_EQ(a.source, 1);
  EXPECT_EQ(g_ppu_wlog[(before + 1) % PPU_WLOG_SIZE].addr, 0x2121);
  EXPECT_EQ(g_ppu_wlog[(before + 2) % PPU_WLOG_SIZE].addr, 0x420C);
  free(p);
}

TEST(PpuWriteLog, QueryFrameAndEviction) {
  u32 saved = g_frame_counter;
  std::vector<PpuWriteLogEntry> items(PPU_WLOG_SIZE);
  int evicted = -1;
  // Frame 1000: one early write (line 0 by the render position) and one late (line 230).
  g_frame_counter = 1000;
  ppu_wlog_set_render_pos(230, 999);
  ppu_wlog_append(0x2100, 1);
  ppu_wlog_set_render_pos(230, 1000);
  ppu_wlog_append(0x2101, 2);
  g_frame_counter = 1001;
  ppu_wlog_set_render_pos(10, 1001);
  ppu_wlog_append(0x2102, 3);
  u32 n = ppu_wlog_query(1001, items.data(), (u32)items.size(), &evicted);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(items[n - 2].addr, 0x2101);
  EXPECT_EQ(items[n - 2].line, -1);
  EXPECT_EQ(items[n - 2].frame, 1001u);
  EXPECT_EQ(items[n - 1].addr, 0x2102);
  EXPECT_EQ(items[n - 1].line, 10);
  EXPECT_EQ(ppu_wlog_query(1001, items.data(), 1, nullptr), 1u);
  // Overwrite the ring with frame 2000: frame 1001 is wholly lost.
  g_frame_counter = 2000;
  for (u32 i = 0; i < PPU_WLOG_SIZE; i++) ppu_wlog_append(0x2100, 0);
  EXPECT_EQ(ppu_wlog_query(1001, items.data(), (u32)items.size(), &evicted), 0u);
  EXPECT_EQ(evicted, 1);
  EXPECT_EQ(ppu_wlog_query(2000, items.data(), (u32)items.size(), &evicted), PPU_WLOG_SIZE);
  EXPECT_EQ(evicted, 1);
  g_frame_counter = 2001;
  ppu_wlog_append(0x2100, 0);
  ppu_wlog_query(2001, items.data(), (u32)items.size(), &evicted);
  EXPECT_EQ(evicted, 0) << "the oldest entry is of frame 2000 at line 0";
  g_frame_counter = saved;
  ppu_wlog_set_render_pos(225, (u32)-1);
}

} // namespace
