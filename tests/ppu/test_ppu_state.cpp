// The "PPU0" state block, the run-ahead extras and the render target.
#include "ppu_fixture.h"

#include "snapshot/state_stream.h"

#include <vector>

namespace {

static std::vector<u8> save_block(Ppu *p) {
  std::vector<u8> blob(PPU_STATE_BLOCK_SIZE + 16);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  EXPECT_EQ(ppu_saveload(p, &w), 1);
  EXPECT_EQ(w.pos, PPU_STATE_BLOCK_SIZE);
  blob.resize(w.pos);
  return blob;
}

static int load_block(Ppu *p, const std::vector<u8> &blob, StateStream *out = nullptr) {
  StateStream r = state_stream_mem_reader(blob.data(), blob.size(), 0);
  int ok = ppu_saveload(p, &r);
  if (out) *out = r;
  return ok;
}

TEST(PpuState, LayoutOfTheBlock) {
  Ppu *p = ppu_new();
  p->inidisp = 0x8F;
  p->bgmode = 0x09;
  p->hscroll[1] = 0x0123;
  p->windowsel = 0x00ABCDEF;
  p->cgwsel = 0x42;
  p->cgram[0] = 0x7FFF;
  p->oam_hi[31] = 0x55;
  p->vram[32767] = 0xBEEF;
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  ppu_saveload(p, &q);
  EXPECT_EQ(q.pos, 66664u) << "size query";
  std::vector<u8> b = save_block(p);
  EXPECT_EQ(memcmp(b.data(), "PPU0", 4), 0);
  EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24, 66656);
  EXPECT_EQ(b[8], 0x8F);
  EXPECT_EQ(b[12], 0x09);
  EXPECT_EQ(b[24] | b[25] << 8, 0x0123);
  EXPECT_EQ(b[56] | b[57] << 8 | b[58] << 16, 0xABCDEF);
  EXPECT_EQ(b[71], 0x42);
  EXPECT_EQ(b[72] | b[73] << 8, 0x7FFF);
  EXPECT_EQ(b[1096 + 31], 0x55);
  EXPECT_EQ(b[66662] | b[66663] << 8, 0xBEEF);
  free(p);
}

TEST(PpuState, ChangeCountersAndPortState) {
  Ppu *p = ppu_new();
  p->vram[100] = 1;
  std::vector<u8> a = save_block(p);
  EXPECT_EQ(p->vram_changes, 0u);
  ASSERT_EQ(load_block(p, a), 1);
  EXPECT_EQ(p->vram_changes, 0u) << "same VRAM";
  EXPECT_EQ(p->oam_changes, 0u);
  p->vram[100] = 2;
  p->oam_hi[3] = 9;
  ASSERT_EQ(load_block(p, a), 1);
  EXPECT_EQ(p->vram[100], 1);
  EXPECT_EQ(p->vram_changes, 1u);
  EXPECT_EQ(p->oam_changes, 1u);
  // Between the two bytes of a CGRAM word the port keeps its address, latch and flip-flop.
  ppu_write(p, 0x21, 0x20);
  ppu_write(p, 0x22, 0x34);
  ASSERT_EQ(load_block(p, a), 1);
  ppu_write(p, 0x22, 0x12);
  EXPECT_EQ(p->cgram[0x20], 0x1234);
  free(p);
}

TEST(PpuState, ForeignBlockIsRefused) {
  struct Case { const char *name; int off; u8 value; } cases[] = {
      {"tag", 0, 'Q'}, {"size", 4, 0x00}, {"size_high", 7, 0x01},
  };
  for (const Case &c : cases) {
    Ppu *src = ppu_new();
    src->bgmode = 3;
    src->vram[0] = 0x1111;
    std::vector<u8> b = save_block(src);
    b[c.off] = c.value;
    Ppu *p = ppu_new();
    p->bgmode = 1;
    StateStream r;
    EXPECT_EQ(load_block(p, b, &r), 0) << c.name;
    EXPECT_EQ(r.error, 1) << c.name;
    EXPECT_EQ(p->bgmode, 1) << c.name << ": nothing applied";
    EXPECT_EQ(p->vram[0], 0) << c.name;
    free(src);
    free(p);
  }
  // A validation pass checks the header too, and moves past a good block changing nothing.
  {
    Ppu *src = ppu_new();
    src->bgmode = 3;
    std::vector<u8> good = save_block(src);
    Ppu *p = ppu_new();
    StateStream v = state_stream_skip_reader(good.data(), good.size(), 0);
    EXPECT_EQ(ppu_saveload(p, &v), 1);
    EXPECT_EQ(v.pos, PPU_STATE_BLOCK_SIZE);
    EXPECT_EQ(p->bgmode, 0);
    good[0] = 'X';
    StateStream bad = state_stream_skip_reader(good.data(), good.size(), 0);
    EXPECT_EQ(ppu_saveload(p, &bad), 0);
    EXPECT_EQ(bad.error, 1);
    free(src);
    free(p);
  }
  // A file stream is read, then checked.
  {
    Ppu *src = ppu_new();
    src->bgmode = 3;
    std::vector<u8> b = save_block(src);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    rewind(f);
    Ppu *p = ppu_new();
    StateStream r = state_stream_file_writer(f);
    r.write = 0;
    EXPECT_EQ(ppu_saveload(p, &r), 1);
    EXPECT_EQ(p->bgmode, 3);
    fclose(f);
    free(src);
    free(p);
  }
  // A short stream fails through the stream's own error.
  Ppu *p = ppu_new();
  std::vector<u8> b = save_block(p);
  b.resize(100);
  StateStream r;
  EXPECT_EQ(load_block(p, b, &r), 0);
  EXPECT_EQ(r.error, 1);
  free(p);
}

TEST(PpuState, ExtrasRoundTrip) {
  Ppu *p = ppu_new();
  p->oam_addr = 0x44;
  p->oam_high = 1;
  p->oam_second = 1;
  p->oam_latch = 0x99;
  p->tracker_line = 17;
  p->prev_x[127] = -5;
  p->attrs[3] = 0x01020304;
  p->seen[15] = 0x80;
  p->motion[0] = 4;
  PpuExtras e;
  memset(&e, 0xCC, sizeof e);
  ppu_save_extras(p, &e);
  Ppu *q = ppu_new();
  e.oam_high = 5; /* stored as 0 or 1 */
  ppu_load_extras(q, &e);
  EXPECT_EQ(q->oam_addr, 0x44);
  EXPECT_EQ(q->oam_high, 1);
  EXPECT_EQ(q->oam_second, 1);
  EXPECT_EQ(q->oam_latch, 0x99);
  EXPECT_EQ(q->tracker_line, 17);
  EXPECT_EQ(q->prev_x[127], -5);
  EXPECT_EQ(q->attrs[3], 0x01020304u);
  EXPECT_EQ(q->seen[15], 0x80);
  EXPECT_EQ(q->motion[0], 4);
  const u8 *raw = (const u8 *)&e;
  EXPECT_EQ(raw[262], 0);
  EXPECT_EQ(raw[263], 0);
  ppu_save_extras(nullptr, &e);
  ppu_load_extras(q, nullptr);
  free(p);
  free(q);
}

// The ports through their byte form: every field of a port state set by register writes
// comes back, and bytes no writer made are refused.
TEST(PpuState, PortsRoundTripThroughTheirBytes) {
  Ppu *p = ppu_new();
  ppu_reset(p);
  ppu_write(p, 0x15, 0x8E); /* high-byte step, remap 3, increment 128 */
  ppu_write(p, 0x16, 0x21);
  ppu_write(p, 0x17, 0x7A);
  ppu_write(p, 0x21, 0xC3);
  ppu_write(p, 0x22, 0x4D); /* first byte latched */
  ppu_write(p, 0x0D, 0x5E); /* scroll and mode-7 latches */
  p->field = 1;
  p->h_latch = 0x1AB;
  p->v_latch = 0x105;
  p->ophct_second = 1;
  p->counter_latched = 1;
  p->range_over = 1;
  PpuPorts a, b;
  ppu_save_ports(p, &a);
  u8 bytes[PPU_PORTS_BYTES];
  ppu_ports_pack(&a, bytes);
  ASSERT_TRUE(ppu_ports_unpack(bytes, &b));
  EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
  Ppu *q = ppu_new();
  ppu_reset(q);
  ppu_load_ports(q, &b);
  PpuPorts c;
  ppu_save_ports(q, &c);
  EXPECT_EQ(0, memcmp(&a, &c, sizeof a));
  EXPECT_EQ(q->vram_addr, 0x7A21);
  EXPECT_EQ(q->vram_increment, 128);
  EXPECT_EQ(q->vram_remap, 3);
  EXPECT_EQ(q->cg_second, 1);
  EXPECT_EQ(q->cg_latch, 0x4D);
  EXPECT_EQ(q->m7_latch, 0x5E);

  for (int at : {2, 11, 13, 14}) {
    u8 bad[PPU_PORTS_BYTES];
    memcpy(bad, bytes, sizeof bad);
    bad[at] |= at == 2 ? 0x10 : 0x80;
    PpuPorts untouched = a;
    EXPECT_FALSE(ppu_ports_unpack(bad, &untouched)) << at;
    EXPECT_EQ(0, memcmp(&untouched, &a, sizeof a));
  }
  u8 step3[PPU_PORTS_BYTES];
  memcpy(step3, bytes, sizeof step3);
  step3[2] |= 3; /* never written: VMAIN steps 2 and 3 both pack as 128, code 2 */
  EXPECT_FALSE(ppu_ports_unpack(step3, &b));
  free(p);
  free(q);
}

// A target is refused only when its rows cannot hold what the frame draws,
// 2 x max_margin + 256 pixels: 1,024 bytes without margins, 1,536 with 64, 3,200 with 272.
TEST(PpuRenderTarget, RefusesOnlyTargetsWhoseRowsCannotHoldTheFrame) {
  Ppu *p = ppu_new();
  static u32 buf[PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT];
  struct Case { int margin; u32 *fb; i32 pitch; int ok; } cases[] = {
      {0, buf, 1024, 1},   {0, buf, 1020, 0},  {0, buf, 1536, 1},  {0, buf, PPU_FB_MIN_PITCH, 1},
      {0, buf, 1026, 0},   {0, buf, -1024, 0}, {0, buf, 0, 0},     {0, nullptr, 1024, 0},
      {64, buf, 1536, 1},  {64, buf, 1532, 0}, {64, buf, 1024, 0}, {272, buf, 3200, 1},
      {272, buf, 3196, 0}, {272, buf, 4096, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "margin " << c.margin << ", pitch " << c.pitch);
    ppu_set_side_space(p, c.margin);
    p->fb = nullptr;
    p->fb_pitch = 0;
    EXPECT_EQ(ppu_set_render_target(p, c.fb, c.pitch, 1), c.ok);
    EXPECT_EQ(p->fb, c.ok ? c.fb : nullptr);
    EXPECT_EQ(p->fb_pitch, c.ok ? c.pitch : 0);
  }
  EXPECT_EQ(ppu_set_render_target(nullptr, buf, PPU_FB_MIN_PITCH, 1), 0);
  free(p);
}

// Red backdrop on every line, whole-line path.
static void red_frame(Ppu *p) {
  p->cgram[0] = 0x001F;
  ppu_write(p, 0x00, 0x0F);
  for (int l = 0; l <= 224; l++) ppu_run_line(p, l);
}

// A 256-pixel target of exactly 224 rows of 1,024 bytes gets the whole picture; margins
// that outgrow it, set through the side-space setters or standing in the record when a
// line is drawn, drop the target instead of drawing past its rows (the buffer is exactly
// that size, so the address sanitizer sees any stray write).
TEST(PpuRenderTarget, NarrowTargetGetsThePictureAndWiderMarginsDropIt) {
  Ppu *p = ppu_new();
  const size_t words = 224 * 256;
  u32 *fb = (u32 *)malloc(words * 4);
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(ppu_set_render_target(p, fb, 1024, PPU_RENDER_WHOLE_LINE), 1);
  red_frame(p);
  const u32 red = fx_rgb(0x001F);
  EXPECT_EQ(fb[0], red);
  EXPECT_EQ(fb[255], red);
  EXPECT_EQ(fb[words - 1], red) << "the last pixel of row 223";

  struct Case { const char *what; int via_setter, max_margin, side_max; } cases[] = {
      {"ppu_set_side_space(8)", 1, 8, 0},
      {"ppu_set_side_space_max(8)", 1, 8, 1},
      {"max_margin 8 in the record at render time", 0, 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ppu_set_side_space(p, 0);
    ASSERT_EQ(ppu_set_render_target(p, fb, 1024, PPU_RENDER_WHOLE_LINE), 1);
    memset(fb, 0xEE, words * 4);
    if (c.via_setter && c.side_max) ppu_set_side_space_max(p, c.max_margin);
    else if (c.via_setter) ppu_set_side_space(p, c.max_margin);
    else p->max_margin = (u16)c.max_margin;
    if (c.via_setter) {
      EXPECT_EQ(p->fb, nullptr) << "dropped when the margins changed";
    }
    red_frame(p);
    EXPECT_EQ(p->fb, nullptr);
    EXPECT_EQ(p->fb_pitch, 0);
    EXPECT_EQ(fb[0], 0xEEEEEEEEu) << "nothing drawn into a target that cannot hold the rows";
    EXPECT_EQ(ppu_set_render_target(p, fb, 1024, PPU_RENDER_WHOLE_LINE), 0) << "still too narrow";
  }
  // Margins that fit keep the target: 1,536 bytes hold 64 on each side.
  ppu_set_side_space(p, 0);
  ASSERT_EQ(ppu_set_render_target(p, fb, 1536, PPU_RENDER_WHOLE_LINE), 1);
  ppu_set_side_space(p, 64);
  EXPECT_EQ(p->fb, fb);
  free(fb);
  free(p);
}

// A frame with no target draws nothing and does not fault.
TEST(PpuRenderTarget, NoTargetRendersSafely) {
  Ppu *p = ppu_new();
  p->render_flags = 1;
  ppu_write(p, 0x2C, 0x1F);
  for (int l = 0; l <= 224; l++) ppu_run_line(p, l);
  ppu_write(p, 0x00, 0x80);
  for (int l = 0; l <= 224; l++) ppu_run_line(p, l);
  free(p);
}

} // namespace
