// Controller ports: latch and serial order, the live line while latched, the multitap's
// seats and presence bits, the auto-joypad registers and the seat setters.
#include <gtest/gtest.h>
#include "core/bus.h"
#include "support/bus_fixture.h"

namespace {

// Each button's bit number is also its place in the serial stream: B at bit 0 comes out first, R
// at bit 11 twelfth.
enum : u16 { B = 1 << 0, Y = 1 << 1, SEL = 1 << 2, START = 1 << 3, UP = 1 << 4, DOWN = 1 << 5,
             LEFT = 1 << 6, RIGHT = 1 << 7, A = 1 << 8, X = 1 << 9, L = 1 << 10, R = 1 << 11 };

// The fall from 1 to 0 captures the buttons and starts the serial reads from the first bit again.
void latch(SnesMachine *m) {
  snes_write_reg(m, 0x4016, 1);
  snes_write_reg(m, 0x4016, 0);
}

TEST(Joypad, SerialOrderIsBYSelStartUDLRAXLRThenZerosThenOnes) {
  SnesMachine *m = bus_machine(CART_LOROM);
  static const u16 buttons[12] = {B, Y, SEL, START, UP, DOWN, LEFT, RIGHT, A, X, L, R};
  // Holding one button at a time proves each position by itself. With A held (bit 8), read 8 gives
  // 1, the other reads up to 15 give 0, and reads 16-19 give 1.
  for (int held = 0; held < 12; held++) {
    m->pad1 = buttons[held];
    latch(m);
    for (int i = 0; i < 20; i++) {
      u8 want = i < 12 ? (i == held) : i < 16 ? 0 : 1;
      EXPECT_EQ(snes_read_reg(m, 0x4016), want) << "button " << held << " read " << i;
    }
  }
}

TEST(Joypad, WhileLatchedEveryReadIsTheLiveBButtonAndDoesNotAdvance) {
  SnesMachine *m = bus_machine(CART_LOROM);
  m->pad1 = B | A;
  snes_write_reg(m, 0x4016, 1);
  for (int i = 0; i < 5; i++) EXPECT_EQ(snes_read_reg(m, 0x4016), 1);
  m->pad1 = A; /* the host changes the pad while the latch is high */
  EXPECT_EQ(snes_read_reg(m, 0x4016), 0);
  snes_write_reg(m, 0x4016, 0);
  EXPECT_EQ(snes_read_reg(m, 0x4016), 0); /* B of the falling-edge latch */
  // The six reads made while the latch was high did not count; only the one after it fell did.
  EXPECT_EQ(m->port_read_count[0], 1);
}

TEST(Joypad, MultitapOnPort2ServesSeatPairsBySelectLine) {
  SnesMachine *m = bus_machine(CART_LOROM);
  joypad_set_multitap(1, 1);
  // One seat on port 1 plus four on the multitap.
  EXPECT_EQ(joypad_seat_count(), 5);
  joypad_set_pad(0, B);
  joypad_set_pad(1, Y);     /* select high, data line 1 */
  joypad_set_pad(2, SEL);   /* select high, data line 2 */
  joypad_set_pad(3, START); /* select low, data line 1 */
  joypad_set_pad(4, UP);    /* select low, data line 2 */
  // Bit 7 of $4201 is port 2's select line: 0xC0 holds it high and 0x40 low. The single latch
  // below serves both seat pairs, because each select level keeps its own read position; the low
  // pair still starts at its first bit after 18 reads of the high pair.
  snes_write_reg(m, 0x4201, 0xC0);
  latch(m);
  struct { u8 wrio; int bit_line1, bit_line2; } pairs[] = {{0xC0, 1, 2}, {0x40, 3, 4}};
  for (auto &p : pairs) {
    snes_write_reg(m, 0x4201, p.wrio);
    for (int i = 0; i < 16; i++) {
      u8 v = snes_read_reg(m, 0x4017);
      EXPECT_EQ(v & 1, i == p.bit_line1) << "wrio " << int(p.wrio) << " read " << i;
      EXPECT_EQ(v >> 1 & 1, i == p.bit_line2) << "wrio " << int(p.wrio) << " read " << i;
    }
    EXPECT_EQ(snes_read_reg(m, 0x4017), 3) << "17th read reports both seats present";
    EXPECT_EQ(snes_read_reg(m, 0x4017), 3) << "then 1s";
  }
  // Port 1 without a multitap still gives seat 0 on data line 1 only.
  EXPECT_EQ(snes_read_reg(m, 0x4016), 1);
  // Seat 0's B came out on the first read, so the many reads of port 2 did not move port 1's
  // position.
  EXPECT_EQ(snes_read_reg(m, 0x4016), 0);
}

TEST(Joypad, MultitapWhileLatchedReadsLine2HighLine1Low) {
  SnesMachine *m = bus_machine(CART_LOROM);
  joypad_set_multitap(1, 1);
  joypad_set_pad(1, B);
  snes_write_reg(m, 0x4016, 1);
  EXPECT_EQ(snes_read_reg(m, 0x4017), 2);
}

TEST(Joypad, MultitapOnPort1PutsSeat4OnPort2) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // The multitap takes seats 0-3 for port 1, which pushes the plain pad on port 2 to seat 4. Its Y
  // is the second bit out, so the reads give 0 and then 1.
  joypad_set_multitap(0, 1);
  EXPECT_EQ(joypad_seat_count(), 5);
  joypad_set_pad(4, Y);
  joypad_set_pad(1, B); /* on port 1's line 2, not on port 2 */
  latch(m);
  EXPECT_EQ(snes_read_reg(m, 0x4017), 0);
  EXPECT_EQ(snes_read_reg(m, 0x4017), 1);
  joypad_set_multitap(1, 1);
  EXPECT_EQ(joypad_seat_count(), 8);
}

TEST(Joypad, SwitchingMultitapOffKeepsPresenceUntilReset) {
  bus_machine(CART_LOROM);
  joypad_set_multitap(0, 1);
  joypad_set_multitap(1, 1);
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 0);
  EXPECT_EQ(joypad_seat_count(), 2);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_joypads.seat_present[i], 1) << i;
  // The reset brings presence back to the plain two-pad setup: seat 2 is gone, seat 1 stays.
  joypad_reset();
  EXPECT_EQ(g_joypads.seat_present[2], 0);
  EXPECT_EQ(g_joypads.seat_present[1], 1);
}

TEST(Joypad, AutoRegistersFollowLivePadsWithoutMultitapAndFreezeWithOne) {
  SnesMachine *m = bus_machine(CART_LOROM);
  m->pad1 = B | R; /* B is the first bit out: $4219 bit 7; R lands in $4218 bit 4 */
  EXPECT_EQ(snes_read_reg(m, 0x4219), 0x80);
  EXPECT_EQ(snes_read_reg(m, 0x4218), 0x10);
  // The registers hold the serial stream with its first bit on top, so button bit n lands in bit
  // 15 - n. A is bit 8 and lands in bit 7, the top of the low byte at $421A.
  m->pad2 = A;
  EXPECT_EQ(snes_read_reg(m, 0x421A), 0x80);
  EXPECT_EQ(snes_read_reg(m, 0x421C), 0);

  // From here on, port 1's registers too serve stored words, even though the multitap is on port
  // 2.
  joypad_set_multitap(1, 1);
  joypad_set_pad(0, B);
  joypad_set_pad(2, Y); /* port 2 data line 2 with select high */
  snes_write_reg(m, 0x4201, 0xC0);
  EXPECT_EQ(snes_read_reg(m, 0x4219), 0) << "0 before the first auto-joypad read";
  joypad_auto_read(m);
  // Released after the automatic read; a live register would now show 0.
  joypad_set_pad(0, 0);
  EXPECT_EQ(snes_read_reg(m, 0x4219), 0x80) << "frozen at the auto-joypad read";
  EXPECT_EQ(snes_read_reg(m, 0x421F), 0x40) << "port 2 line 2 word, high byte";
  // The automatic read clocks the port 16 times, so a game that reads by hand afterwards is
  // already past the buttons.
  EXPECT_EQ(m->port_read_count[0], 16);
}

TEST(Joypad, SetPadIgnoresSeatsOutOfRangeAndKeeps12Bits) {
  bus_machine(CART_LOROM);
  JoypadState before = g_joypads;
  joypad_set_pad(8, 0xFFFF);
  joypad_set_pad(-1, 0xFFFF);
  EXPECT_EQ(memcmp(&before, &g_joypads, sizeof before), 0);
  joypad_set_pad(3, 0xFFFF);
  // Only the width is cut here; opposite directions are kept, unlike in snes_set_pad.
  EXPECT_EQ(g_joypads.pads[3], 0xFFF);
  // There is no port 2 (ports count from 0) and no machine in the next call; both read as 1.
  EXPECT_EQ(joypad_read_serial(g_machine, 2), 1);
  EXPECT_EQ(joypad_read_serial(nullptr, 0), 1);
}

TEST(Joypad, RdioShowsTheSelectLines) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // Only bits 6 and 7 come back, so 0xFF reads as 0xC0.
  struct { u8 wrio, rdio; } cases[] = {{0x00, 0x00}, {0x40, 0x40}, {0x80, 0x80}, {0xFF, 0xC0}};
  for (auto &c : cases) {
    snes_write_reg(m, 0x4201, c.wrio);
    EXPECT_EQ(snes_read_reg(m, 0x4213), c.rdio) << int(c.wrio);
  }
}

TEST(Joypad, SavedBlockIs58BytesAndRoundTrips) {
  SnesMachine *m = bus_machine(CART_LOROM);
  joypad_set_multitap(1, 1);
  joypad_set_pad(3, 0x123);
  m->pad1 = 0x456;
  latch(m);
  // Moves the read position off zero, so the block holds more than default values.
  snes_read_reg(m, 0x4016);
  u8 blob[64];
  StateStream w = state_stream_mem_writer(blob, sizeof blob, 0);
  joypad_saveload(&w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(w.pos, 58u);
  JoypadState saved = g_joypads;
  // Wipes the live state first, so a match afterwards can only come from the loaded block.
  joypad_reset();
  StateStream r = state_stream_mem_reader(blob, 58, 0);
  joypad_saveload(&r);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(memcmp(&saved, &g_joypads, sizeof saved), 0);
  // The latched words start at offset 28 with two bytes each, low byte first: 0x123 is stored as
  // 0x23, 0x01.
  EXPECT_EQ(blob[28 + 2 * 3], 0x23) << "latched[3] at offset 34";
  // A null stream must be accepted without a crash.
  joypad_saveload(nullptr);
}

} // namespace
