// Register ports: scripts of writes and reads through ppu_write/ppu_read, with the field
// checks the ports cannot show.
#include "ppu_fixture.h"

namespace {

// Ids that an 'f' op carries in its reg slot in place of a register. An id without a case in
// field_of, F_NONE included, reads as 0.
enum Field { F_NONE, F_VRAM_ADDR, F_FIXED, F_HSCROLL1, F_VSCROLL1, F_M7HOFS, F_OAM_ADDR, F_OAM_HIGH };
struct Op {
  char kind; /* 'w' write, 'r' read and expect, 'f' field and expect */
  u8 reg;    /* register low byte, or a Field for 'f' */
  u16 value;
};
struct Script {
  const char *name;
  // Entries left out of an initializer are zero, so the first op with kind 0 ends the script. A
  // script may fill all 24 slots, as the loop also stops on the index.
  Op ops[24];
};

static u16 field_of(const Ppu *p, int f) {
  switch (f) {
  case F_VRAM_ADDR: return p->vram_addr;
  case F_FIXED: return p->fixed_color;
  case F_HSCROLL1: return p->hscroll[0];
  case F_VSCROLL1: return p->vscroll[0];
  // The cast gives the 16-bit pattern, so the value compares directly with the unsigned Op.value.
  case F_M7HOFS: return (u16)p->m7matrix[6];
  case F_OAM_ADDR: return p->oam_addr;
  case F_OAM_HIGH: return p->oam_high;
  default: return 0;
  }
}

// Op order matters, since reads also move addresses and latches. In the multiply script M7A is
// 0x1000 and the last M7B byte 0x80 counts as -128: the product -0x80000 is 0xF80000 in 24 bits,
// read low byte first as 00, 00, F8. In the COLDATA script bits 5, 6 and 7 select the components
// that take the low five bits, so 0x1F alone changes nothing and 0x3F sets just the lowest
// component to 31.
static const Script kScripts[] = {
    {"vmain_increment_3_is_128",
     {{'w', 0x15, 0x03}, {'w', 0x16, 0x00}, {'w', 0x17, 0x00}, {'w', 0x18, 0xAA}, {'f', F_VRAM_ADDR, 128},
      {'w', 0x19, 0xBB}, {'f', F_VRAM_ADDR, 128}, {'w', 0x16, 0x00}, {'w', 0x17, 0x00}, {'r', 0x39, 0xAA},
      {'w', 0x16, 0x80}, {'w', 0x17, 0x00}, {'r', 0x3A, 0xBB}}},
    {"vmain_increment_2_is_128",
     {{'w', 0x15, 0x02}, {'w', 0x16, 0x00}, {'w', 0x17, 0x00}, {'w', 0x18, 0x01}, {'f', F_VRAM_ADDR, 128}}},
    {"vmain_increment_32_on_high",
     {{'w', 0x15, 0x81}, {'w', 0x16, 0x10}, {'w', 0x17, 0x00}, {'w', 0x18, 0x01}, {'f', F_VRAM_ADDR, 0x10},
      {'w', 0x19, 0x02}, {'f', F_VRAM_ADDR, 0x30}}},
    {"vram_read_prefetch",
     {{'w', 0x15, 0x80}, {'w', 0x16, 0x05}, {'w', 0x17, 0x00}, {'w', 0x18, 0x34}, {'w', 0x19, 0x12},
      {'f', F_VRAM_ADDR, 6}, {'w', 0x16, 0x05}, {'w', 0x17, 0x00}, {'r', 0x39, 0x34}, {'r', 0x39, 0x34},
      {'f', F_VRAM_ADDR, 5}, {'r', 0x3A, 0x12}, {'f', F_VRAM_ADDR, 6}}},
    {"cgram_ff_ff_reads_ff_7f",
     {{'w', 0x21, 0x10}, {'w', 0x22, 0xFF}, {'w', 0x22, 0xFF}, {'w', 0x21, 0x10}, {'r', 0x3B, 0xFF},
      {'r', 0x3B, 0x7F}, {'r', 0x3B, 0x00}}},
    {"coldata_each_component",
     {{'w', 0x32, 0xE0 | 0x0A}, {'f', F_FIXED, (10 << 10) | (10 << 5) | 10}, {'w', 0x32, 0x1F},
      {'f', F_FIXED, (10 << 10) | (10 << 5) | 10}, {'w', 0x32, 0x20 | 0x1F},
      {'f', F_FIXED, (10 << 10) | (10 << 5) | 31}, {'w', 0x32, 0x80 | 0x01}, {'f', F_FIXED, (1 << 10) | (10 << 5) | 31}}},
    {"slhv_then_stat78_once",
     {{'r', 0x37, 0x00}, {'r', 0x3F, 0x43}, {'r', 0x3F, 0x03}}},
    {"mpy_m7a_1000_m7b_80",
     {{'w', 0x1B, 0x00}, {'w', 0x1B, 0x10}, {'w', 0x1C, 0x34}, {'w', 0x1C, 0x80}, {'r', 0x34, 0x00},
      {'r', 0x35, 0x00}, {'r', 0x36, 0xF8}}},
    {"stat77_idle", {{'r', 0x3E, 0x01}}},
    {"bg_scroll_latches",
     {{'w', 0x0D, 0x23}, {'w', 0x0D, 0x01}, {'f', F_HSCROLL1, 0x123}, {'f', F_M7HOFS, 0x123},
      {'w', 0x0E, 0x45}, {'w', 0x0E, 0x03}, {'f', F_VSCROLL1, 0x345}}},
    {"unmapped_reads_zero", {{'r', 0x00, 0}, {'r', 0x33, 0}, {'r', 0x40, 0}, {'r', 0xFF, 0}}},
    {"oamadd_reload",
     {{'w', 0x02, 0x40}, {'w', 0x03, 0x01}, {'f', F_OAM_ADDR, 0x40}, {'f', F_OAM_HIGH, 1}, {'w', 0x03, 0x00},
      {'f', F_OAM_HIGH, 0}}},
};

class PpuRegScript : public ::testing::TestWithParam<Script> {};

// Each script gets its own Ppu, so no latch or address carries over from another. EXPECT failures
// do not stop the loop, and one bad op can make later ones fail too; look at the lowest op number
// first.
TEST_P(PpuRegScript, Runs) {
  Ppu *p = ppu_new();
  ASSERT_NE(p, nullptr);
  const Script &sc = GetParam();
  for (int i = 0; i < 24 && sc.ops[i].kind; i++) {
    const Op &op = sc.ops[i];
    if (op.kind == 'w') ppu_write(p, op.reg, (u8)op.value);
    else if (op.kind == 'r') EXPECT_EQ(ppu_read(p, op.reg), op.value) << "op " << i << " read $21" << std::hex << (int)op.reg;
    else EXPECT_EQ(field_of(p, op.reg), op.value) << "op " << i;
  }
  free(p);
}

// The script name becomes part of the test name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ports, PpuRegScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script> &i) { return std::string(i.param.name); });

// VMAIN remap: the word the data port writes, by translation mode.
TEST(PpuRegs, VramRemapModes) {
  // Mode 1 on 0x0021: the upper three of the low 8 bits are 001 and the lower five 00001, giving
  // 00001 001, or 0x0009. Modes 2 and 3 rotate 9 and 10 bits the same way. 0x03FF is all ones
  // within its 10 bits, so rotation leaves it unchanged.
  struct Case { u8 remap; u16 addr; u16 expect; } cases[] = {
      {0, 0x1234, 0x1234},
      {1, 0x0021, 0x0009}, /* low 8 bits rotated by 3: aaaaaaaa bbbccccc -> ...ccccc bbb */
      {2, 0x0041, 0x0009},
      {3, 0x0081, 0x0009},
      {1, 0xFF21, 0x7F09}, /* the top bits stay; the write is masked to 15 bits */
      {3, 0x03FF, 0x03FF},
  };
  for (const Case &c : cases) {
    Ppu *p = ppu_new();
    // The mode sits in bits 2 and 3. Bit 7 stays clear, so the address steps after the low byte.
    ppu_write(p, 0x15, (u8)(c.remap << 2));
    ppu_write(p, 0x16, (u8)c.addr);
    ppu_write(p, 0x17, (u8)(c.addr >> 8));
    ppu_write(p, 0x18, 0x5A);
    EXPECT_EQ(p->vram[c.expect] & 0xFF, 0x5A) << "remap " << (int)c.remap << " addr " << std::hex << c.addr;
    // Setting the address must not count as a change; the single data write does.
    EXPECT_EQ(p->vram_changes, 1u);
    free(p);
  }
}

// The registered notice sees the remapped word of each VMDATA byte; unregistered, nothing is called.
static u32 s_notified[4];
static int s_notify_count;
// Counting goes on after the array is full, so surplus calls still show up in the count without
// writing out of bounds.
static void record_vram_word(u32 word_index) {
  if (s_notify_count < 4) s_notified[s_notify_count] = word_index;
  s_notify_count++;
}

TEST(PpuRegs, VramWordNoticeSeesEachDataWrite) {
  Ppu *p = ppu_new();
  // The counter is static and would keep its value if the test ran again in the same process.
  s_notify_count = 0;
  ppu_set_vram_word_notify(record_vram_word);
  ppu_write(p, 0x15, 0x80 | (1 << 2)); /* increment after the high byte, remap 1 */
  ppu_write(p, 0x16, 0x21);
  ppu_write(p, 0x17, 0x00);
  ppu_write(p, 0x18, 0x11);
  ppu_write(p, 0x19, 0x22);
  // The setter takes no Ppu, so the callback must be cleared here or it could outlive this test.
  // The write that follows must leave the count at 2.
  ppu_set_vram_word_notify(nullptr);
  ppu_write(p, 0x18, 0x33);
  EXPECT_EQ(s_notify_count, 2);
  EXPECT_EQ(s_notified[0], 0x0009u);
  EXPECT_EQ(s_notified[1], 0x0009u);
  free(p);
}

// 512 low-table bytes leave the port on the high table; the high table mirrors every 16
// words until the address wraps back to the low table.
TEST(PpuRegs, OamWalkLowHighMirror) {
  Ppu *p = ppu_new();
  ppu_write(p, 0x02, 0);
  ppu_write(p, 0x03, 0);
  // The pattern repeats every 256 bytes, but bytes 480 apart differ by 32, so the last mirror pass
  // can be told from the first. val(0) is 3 and val(1) is 10, making word 0 equal 0x0A03.
  auto val = [](int t) { return (u8)(t * 7 + 3); };
  int t = 0;
  for (; t < 512; t++) ppu_write(p, 0x04, val(t));
  EXPECT_EQ(p->oam_high, 1);
  EXPECT_EQ(p->oam_addr, 0);
  EXPECT_EQ(p->oam[0], (u16)(val(0) | (val(1) << 8)));
  EXPECT_EQ(p->oam[255], (u16)(val(510) | (val(511) << 8)));
  for (; t < 544; t++) ppu_write(p, 0x04, val(t));
  for (int k = 0; k < 32; k++) EXPECT_EQ(p->oam_hi[k], val(512 + k));
  EXPECT_EQ(p->oam_high, 1);
  // These 480 bytes are 15 more passes over the 32-byte high table; the last pass, t from 992 to
  // 1023, is what remains in it.
  for (; t < 1024; t++) ppu_write(p, 0x04, val(t));
  EXPECT_EQ(p->oam_high, 0);
  EXPECT_EQ(p->oam_addr, 0);
  for (int k = 0; k < 32; k++) EXPECT_EQ(p->oam_hi[k], val(512 + 480 + k)) << k;
  // Reading walks the same way: from the low table at 0.
  ppu_write(p, 0x02, 0);
  EXPECT_EQ(ppu_read(p, 0x38), val(0));
  EXPECT_EQ(ppu_read(p, 0x38), val(1));
  // The address counts words, so two byte reads move it by one.
  EXPECT_EQ(p->oam_addr, 1);
  free(p);
}

TEST(PpuRegs, ResetKeepsTargetFlagsAndPal) {
  Ppu *p = ppu_new();
  // Only the pointer value is compared; nothing is drawn into this small buffer, whatever the
  // pitch says.
  u32 buf[4];
  p->fb = buf;
  p->fb_pitch = 3200;
  p->render_flags = 9;
  p->pal = 7;
  p->vram[5] = 1;
  p->bgmode = 3;
  ppu_reset(p);
  EXPECT_EQ(p->fb, buf);
  EXPECT_EQ(p->fb_pitch, 3200);
  EXPECT_EQ(p->render_flags, 9);
  // The setting survives reset as a flag: 7 comes back as 1.
  EXPECT_EQ(p->pal, 1);
  EXPECT_EQ(p->vram[5], 0);
  EXPECT_EQ(p->bgmode, 0);
  EXPECT_EQ(p->vram_increment, 1);
  EXPECT_EQ(p->tracker_line, -1);
  // Bit 4 reports the kept pal flag on top of the 0x03 that the STAT78 script reads without it.
  EXPECT_EQ(ppu_read(p, 0x3F), 0x13);
  free(p);
}

} // namespace
