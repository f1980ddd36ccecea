// DMA and HDMA: transfer patterns and address steps, size 0, channel order, cost, HDMA
// line counters, indirect mode, HDMAEN mid-frame, the write-source marks, the registers
// and the saved forms.
#include <gtest/gtest.h>
#include "core/beam.h"
#include "core/bus.h"
#include "runtime/guest_bus.h"
#include "support/bus_fixture.h"

namespace {

// Channel set-up through the registers, as a game does it.
void setup_channel(SnesMachine *m, int ch, u8 dmap, u8 bbad, u32 src, u16 size) {
  // Channel registers sit 16 bytes apart, so channel 5 starts at $4350. HDMA tests use the same
  // helper: there src is the table address and, in indirect mode, the size registers are taken
  // over by the data address read from the table.
  u16 r = (u16)(0x4300 | ch << 4);
  snes_write(m, r + 0, dmap);
  snes_write(m, r + 1, bbad);
  snes_write(m, r + 2, (u8)src);
  snes_write(m, r + 3, (u8)(src >> 8));
  snes_write(m, r + 4, (u8)(src >> 16));
  snes_write(m, r + 5, (u8)size);
  snes_write(m, r + 6, (u8)(size >> 8));
}

// One general DMA run and the B-bus writes it must make, in order. Only the first n entries of the
// two arrays count, so a run can have at most eight bytes; end_aadr is the A-bus address left in
// the channel afterwards.
struct PatternCase {
  const char *name;
  u8 dmap;
  u16 size;
  u16 src;
  u16 want_addr[8];
  u8 want_value[8];
  int n;
  u16 end_aadr;
};

// Source bytes at $7E:1000 + i are $10 + (i & $FF); the APU ports record each byte.
const PatternCase kPatterns[] = {
    {"mode 0", 0x00, 3, 0x1000, {0x2140, 0x2140, 0x2140}, {0x10, 0x11, 0x12}, 3, 0x1003},
    {"mode 1 odd count ends on the first register", 0x01, 3, 0x1000, {0x2140, 0x2141, 0x2140}, {0x10, 0x11, 0x12}, 3,
     0x1003},
    {"mode 2", 0x02, 3, 0x1000, {0x2140, 0x2140, 0x2140}, {0x10, 0x11, 0x12}, 3, 0x1003},
    {"mode 3", 0x03, 6, 0x1000, {0x2140, 0x2140, 0x2141, 0x2141, 0x2140, 0x2140}, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15},
     6, 0x1006},
    {"mode 4", 0x04, 5, 0x1000, {0x2140, 0x2141, 0x2142, 0x2143, 0x2140}, {0x10, 0x11, 0x12, 0x13, 0x14}, 5, 0x1005},
    {"mode 5", 0x05, 4, 0x1000, {0x2140, 0x2141, 0x2140, 0x2141}, {0x10, 0x11, 0x12, 0x13}, 4, 0x1004},
    {"mode 7 repeats mode 3", 0x07, 4, 0x1000, {0x2140, 0x2140, 0x2141, 0x2141}, {0x10, 0x11, 0x12, 0x13}, 4, 0x1004},
    {"fixed address", 0x08, 3, 0x1000, {0x2140, 0x2140, 0x2140}, {0x10, 0x10, 0x10}, 3, 0x1000},
    {"decrement", 0x10, 3, 0x1002, {0x2140, 0x2140, 0x2140}, {0x12, 0x11, 0x10}, 3, 0x0FFF},
    {"decrement wraps within the bank", 0x10, 2, 0x0000, {0x2140, 0x2140}, {0xAA, 0xBB}, 2, 0xFFFE},
};

TEST(Dma, TransferPatternsAndAddressSteps) {
  for (const PatternCase &c : kPatterns) {
    SnesMachine *m = bus_machine(CART_LOROM);
    for (int i = 0; i < 16; i++) g_ram[0x1000 + i] = (u8)(0x10 + i);
    // These two bytes sit at opposite ends of bank $7E for the wrapping case: decrementing from
    // $0000 must read $AA and then $BB at $7E:FFFF. A borrow into the bank would read $7D:FFFF
    // instead. Two steps down from $0000 leave $FFFE.
    g_ram[0x0000] = 0xAA;
    g_ram[0xFFFF] = 0xBB;
    setup_channel(m, 2, c.dmap, 0x40, 0x7E0000 | c.src, c.size);
    port_log_start();
    // Bit 2 starts channel 2, and the whole transfer runs inside this register write, which is why
    // the log can be stopped on the next line.
    snes_write(m, 0x420B, 0x04);
    port_log_stop();
    ASSERT_EQ(g_port_log.count, c.n) << c.name;
    for (int i = 0; i < c.n; i++) {
      EXPECT_EQ(g_port_log.addr[i], c.want_addr[i]) << c.name << " byte " << i;
      EXPECT_EQ(g_port_log.value[i], c.want_value[i]) << c.name << " byte " << i;
      EXPECT_EQ(g_port_log.source[i], 1) << c.name << ": written as dma";
    }
    const DmaChannel *ch = &m->dma->channels[2];
    EXPECT_EQ(ch->aAdr, c.end_aadr) << c.name;
    EXPECT_EQ(ch->aBank, 0x7E) << c.name << ": the bank never changes";
    EXPECT_EQ(ch->size, 0) << c.name;
    // Matters for sizes that end inside a unit: mode 4 with 5 bytes stops one byte into its second
    // group of four, and a kept offset would make the next transfer begin at $2141.
    EXPECT_EQ(ch->unitPos, 0) << c.name << ": the next transfer starts at offset 0";
    // The mark must be back at 0 (cpu) once the transfer ends, or later CPU writes would be logged
    // as DMA.
    EXPECT_EQ(g_ppu_write_source, 0) << c.name;
  }
}

TEST(Dma, SizeZeroMoves65536BytesAndCostsItsTime) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // Mixing in the high byte makes neighbouring pages differ: offset $0001 holds $01 but $0101
  // holds $00. A plain i would repeat every 256 bytes and hide a copy that is off by whole pages.
  for (u32 i = 0; i < 0x10000; i++) g_ram[i] = (u8)(i ^ (i >> 8));
  snes_write(m, 0x2181, 0x00);
  snes_write(m, 0x2182, 0x00);
  snes_write(m, 0x2183, 0x01); /* WRAM port at $7F:0000 */
  // B-bus address $80 is the WRAM data port $2180, so the copy goes from bank $7E to bank $7F
  // through the port address set above. The size registers hold 0, which stands for 65536.
  setup_channel(m, 0, 0x00, 0x80, 0x7E0000, 0);
  g_cpu.master_cycles = 0;
  snes_write(m, 0x420B, 0x01);
  // Eight master cycles for each of the 65536 bytes plus 20 that do not depend on the size: 524308
  // in all. The counter was cleared just before the start, so nothing else is included.
  EXPECT_EQ(g_cpu.master_cycles, 12u + 65536 * 8 + 8);
  EXPECT_EQ(memcmp(g_ram, g_ram + 0x10000, 0x10000), 0);
  // The port address is 17 bits wide: it started at $10000 and moved on by 65536, so it wraps from
  // $1FFFF to 0.
  EXPECT_EQ(m->wram_port, 0u);
  EXPECT_EQ(m->clock_stamp, g_cpu.master_cycles) << "the beam has run through the transfer's time";
}

TEST(Dma, ChannelsRunLowestFirst) {
  SnesMachine *m = bus_machine(CART_LOROM);
  for (int i = 0; i < 8; i++) g_ram[0x100 + i] = (u8)(0x60 + i);
  // Channel 5 is set up before channel 1, so an order taken from the set-up would fail. Both sizes
  // are odd in a two-register mode, so channel 5 must also start on its own first register
  // although channel 1 stopped halfway through a unit.
  setup_channel(m, 5, 0x01, 0x42, 0x7E0104, 3); /* mode 1 to $2142/$2143 */
  setup_channel(m, 1, 0x01, 0x40, 0x7E0100, 3); /* mode 1 to $2140/$2141 */
  port_log_start();
  snes_write(m, 0x420B, 0x22);
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 6);
  struct { u16 addr; u8 value; } want[] = {{0x2140, 0x60}, {0x2141, 0x61}, {0x2140, 0x62},
                                           {0x2142, 0x64}, {0x2143, 0x65}, {0x2142, 0x66}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(g_port_log.addr[i], want[i].addr) << i;
    EXPECT_EQ(g_port_log.value[i], want[i].value) << i;
  }
}

TEST(Dma, FromBReadsTheBBusAndWritesTheABus) {
  SnesMachine *m = bus_machine(CART_LOROM);
  for (int i = 0; i < 4; i++) g_ram[0x500 + i] = (u8)(0xD0 + i);
  snes_write(m, 0x2181, 0x00);
  snes_write(m, 0x2182, 0x05);
  snes_write(m, 0x2183, 0x00);
  // DMAP bit 7 turns the transfer round: $2180 is read, starting at the WRAM address $00500 set
  // above, and the A-bus address $7E:0900 becomes the destination.
  setup_channel(m, 0, 0x80, 0x80, 0x7E0900, 4); /* WMDATA -> $7E:0900 */
  snes_write(m, 0x420B, 0x01);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_ram[0x900 + i], 0xD0 + i) << i;
}

// HDMA line steps on channel 0, mode 0, to $2140; returns the values sent per step
// (-1 = nothing sent on that step).
void run_hdma(SnesMachine *m, int steps, int *sent) {
  // The log is restarted for every step so that a silent line can be told from a sending one. Only
  // the first byte of a step is kept, which is enough for mode 0 with one channel; sent needs room
  // for steps entries.
  for (int s = 0; s < steps; s++) {
    port_log_start();
    dma_hdma_line(m->dma);
    port_log_stop();
    sent[s] = g_port_log.count ? g_port_log.value[0] : -1;
    if (g_port_log.count) {
      EXPECT_EQ(g_port_log.source[0], 2) << "hdma writes are tagged hdma";
    }
  }
}

// An HDMA table and what each line step must send. Table bytes not listed are zero, and sent has
// room for six steps, the same as the buffer in the test that runs these cases.
struct HdmaCase {
  const char *name;
  u8 table[8];
  int steps;
  int sent[6];
  int entry_step; /* 1-based step after which the next entry is loaded; 0 none */
};

// Bit 7 of a line count means a new unit on every line; without it one unit is sent and the
// remaining lines pass in silence. Both first entries last three lines: $83 sends A1, A2, A3,
// while $03 sends A1 and then nothing twice. In both, B1 follows on step 4 and the $00 after it
// ends the table.
const HdmaCase kHdma[] = {
    {"$83 sends on three steps", {0x83, 0xA1, 0xA2, 0xA3, 0x01, 0xB1, 0x00}, 5, {0xA1, 0xA2, 0xA3, 0xB1, -1}, 3},
    {"$03 sends once and waits three", {0x03, 0xA1, 0x01, 0xB1, 0x00}, 5, {0xA1, -1, -1, 0xB1, -1}, 3},
    {"$00 ends the table at once", {0x00, 0xA1}, 3, {-1, -1, -1}, 0},
};

TEST(Hdma, LineCountersRepeatAndTableEnd) {
  for (const HdmaCase &c : kHdma) {
    SnesMachine *m = bus_machine(CART_LOROM);
    memcpy(g_ram + 0x2000, c.table, sizeof c.table);
    setup_channel(m, 0, 0x00, 0x40, 0x7E2000, 0);
    snes_write(m, 0x420C, 0x01);
    dma_hdma_frame_init(m->dma);
    // No start may be left pending after the frame initialisation, because a pending channel
    // spends its next line loading its first entry instead of sending.
    EXPECT_EQ(m->dma->hdma_pending, 0) << c.name;
    EXPECT_EQ(m->dma->channels[0].hdmaDone, c.table[0] == 0) << c.name;
    int sent[6];
    run_hdma(m, c.steps, sent);
    for (int s = 0; s < c.steps; s++) EXPECT_EQ(sent[s], c.sent[s]) << c.name << " step " << s + 1;
  }
}

TEST(Hdma, Count80SendsOnceAndLoadsTheNextEntry127StepsLater) {
  SnesMachine *m = bus_machine(CART_LOROM);
  const u8 table[] = {0x80, 0xA1, 0x81, 0xB1, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  setup_channel(m, 0, 0x00, 0x40, 0x7E2000, 0);
  snes_write(m, 0x420C, 0x01);
  dma_hdma_frame_init(m->dma);
  int sent[130];
  run_hdma(m, 130, sent);
  EXPECT_EQ(sent[0], 0xA1);
  // $80 is counted down as a whole byte: the first line makes it $7F, which clears the repeat bit,
  // and 127 more lines bring it to 0. The entry thus lasts 128 lines with one transfer, and $B1
  // goes out on step 129, index 128.
  for (int s = 1; s < 128; s++) EXPECT_EQ(sent[s], -1) << "step " << s + 1;
  EXPECT_EQ(sent[128], 0xB1) << "the next entry was loaded at step 128";
  EXPECT_EQ(sent[129], -1);
  // The $81 entry lasts a single line, so the terminating $00 is read at the end of that same
  // step.
  EXPECT_EQ(m->dma->channels[0].hdmaDone, 1);
}

TEST(Hdma, IndirectModeReadsDataAddressesAndAdvancesSize) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // Each indirect entry is a count and a 16-bit address, low byte first: $82 with $3000, then $01
  // with $3010, then the end mark. Mode 1 sends two bytes a line, so the entries use four bytes
  // and two bytes.
  const u8 table[] = {0x82, 0x00, 0x30, 0x01, 0x10, 0x30, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  const u8 first[] = {0xC1, 0xC2, 0xC3, 0xC4}, second[] = {0xD1, 0xD2};
  memcpy(g_ram + 0x3000, first, sizeof first);
  memcpy(g_ram + 0x3010, second, sizeof second);
  setup_channel(m, 0, 0x41, 0x40, 0x7E2000, 0); /* indirect, mode 1 */
  // The table holds no bank for the data; it comes from $4307.
  snes_write(m, 0x4307, 0x7E);
  snes_write(m, 0x420C, 0x01);
  dma_hdma_frame_init(m->dma);
  // In indirect mode the size field holds the current data address. Loading the first entry has
  // read three table bytes, which moves lineAdr from $2000 to $2003.
  EXPECT_EQ(m->dma->channels[0].size, 0x3000);
  EXPECT_EQ(m->dma->channels[0].lineAdr, 0x2003);
  port_log_start();
  dma_hdma_line(m->dma);
  EXPECT_EQ(m->dma->channels[0].size, 0x3002) << "sending advances the indirect address";
  EXPECT_EQ(m->dma->channels[0].lineAdr, 0x2003) << "and not the table address";
  dma_hdma_line(m->dma); /* second line of the repeat, then the next entry */
  // The second line finished the $82 entry, so the next count and address have already been read:
  // size jumps from $3004 to $3010 and lineAdr moves three bytes on.
  EXPECT_EQ(m->dma->channels[0].size, 0x3010);
  EXPECT_EQ(m->dma->channels[0].lineAdr, 0x2006);
  dma_hdma_line(m->dma);
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 6);
  const u8 want[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(g_port_log.value[i], want[i]) << i;
    EXPECT_EQ(g_port_log.addr[i], 0x2140 + (i & 1)) << i;
  }
  EXPECT_EQ(m->dma->channels[0].hdmaDone, 1);
}

TEST(Hdma, HdmaenMidFrameStartsNewChannelsAtTheirNextLineOnly) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // Channel 0 needs three sending lines, so a restart by the second HDMAEN write would show up as
  // a repeated $A1 in the log.
  const u8 t0[] = {0x83, 0xA1, 0xA2, 0xA3, 0x00};
  const u8 t1[] = {0x81, 0xB1, 0x00};
  memcpy(g_ram + 0x2000, t0, sizeof t0);
  memcpy(g_ram + 0x2100, t1, sizeof t1);
  setup_channel(m, 0, 0x00, 0x40, 0x7E2000, 0);
  setup_channel(m, 1, 0x00, 0x41, 0x7E2100, 0);
  snes_write(m, 0x420C, 0x01);
  dma_hdma_frame_init(m->dma);
  port_log_start();
  dma_hdma_line(m->dma); /* ch0 sends A1 */
  snes_write(m, 0x420C, 0x03); /* ch0 already on: not restarted; ch1 new */
  // Only a bit that goes from 0 to 1 becomes pending. Channel 0 was already enabled, so it keeps
  // its place in the table.
  EXPECT_EQ(m->dma->hdma_pending, 0x02);
  dma_hdma_line(m->dma); /* ch0 sends A2; ch1 loads its first entry, no transfer */
  dma_hdma_line(m->dma); /* ch0 sends A3; ch1 sends B1 */
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 4);
  struct { u16 addr; u8 value; } want[] = {{0x2140, 0xA1}, {0x2140, 0xA2}, {0x2140, 0xA3}, {0x2141, 0xB1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_port_log.addr[i], want[i].addr) << i;
    EXPECT_EQ(g_port_log.value[i], want[i].value) << i;
  }
  // Disabling forgets a pending start.
  snes_write(m, 0x420C, 0x07);
  // The write before this one made channel 2 pending; taking its bit away before any line has run
  // must drop the start. Channels 0 and 1 stay enabled, so they add no pending bit.
  snes_write(m, 0x420C, 0x03);
  EXPECT_EQ(m->dma->hdma_pending, 0x00);
  EXPECT_EQ(m->dma->channels[2].hdmaActive, 0);
}

TEST(Hdma, FromBChannelStillWritesTheBBus) {
  SnesMachine *m = bus_machine(CART_LOROM);
  const u8 table[] = {0x01, 0xE5, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  // DMAP bit 7 reverses a general DMA, but HDMA must ignore it: $E5 still goes from the table to
  // $2140. Channel 3 is enabled by HDMAEN bit 3.
  setup_channel(m, 3, 0x80, 0x40, 0x7E2000, 0);
  snes_write(m, 0x420C, 0x08);
  dma_hdma_frame_init(m->dma);
  port_log_start();
  dma_hdma_line(m->dma);
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 1);
  EXPECT_EQ(g_port_log.value[0], 0xE5);
  EXPECT_EQ(g_ram[0x2000], 0x01) << "the table is not overwritten";
}

TEST(Hdma, PreviewSendsTheFirstUnitAndRestoresTheChannel) {
  SnesMachine *m = bus_machine(CART_LOROM);
  const u8 table[] = {0x02, 0xA1, 0x01, 0xB1, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  setup_channel(m, 0, 0x00, 0x40, 0x7E2000, 0);
  snes_write(m, 0x420C, 0x01);
  dma_hdma_frame_init(m->dma);
  // The channel is copied after its first entry has been loaded. The preview must send $A1 yet
  // leave the line counter and table address as they were, so that the real first line can send
  // the same unit again.
  DmaChannel before = m->dma->channels[0];
  port_log_start();
  dma_hdma_preview(m->dma);
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 1);
  EXPECT_EQ(g_port_log.value[0], 0xA1);
  EXPECT_EQ(g_port_log.source[0], 2);
  EXPECT_EQ(memcmp(&before, &m->dma->channels[0], sizeof before), 0);
}

TEST(Hdma, BeamRunsHdmaAtDot1024AndInitialisesAtFrameStart) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // The repeat count of six outlasts the test: two lines send before the beam's HDMA is switched
  // off, so the silence on the following three cannot come from the table having ended.
  const u8 table[] = {0x86, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  setup_channel(m, 0, 0x00, 0x40, 0x7E2000, 0);
  snes_write(m, 0x420C, 0x01);
  m->vpos = 261;
  m->hpos = 1363;
  snes_run_cycles(m, 1); /* frame wrap: initialisation */
  EXPECT_EQ(m->dma->hdma_pending, 0);
  port_log_start();
  snes_run_cycles(m, 1023);
  EXPECT_EQ(g_port_log.count, 0);
  snes_run_cycles(m, 1);
  EXPECT_EQ(g_port_log.count, 1);
  snes_run_cycles(m, 1364);
  EXPECT_EQ(g_port_log.count, 2);
  snes_set_beam_hdma(m, 0);
  snes_run_cycles(m, 1364 * 3);
  port_log_stop();
  EXPECT_EQ(g_port_log.count, 2) << "switched off, the beam leaves HDMA to the render pass";
}

TEST(Dma, RegistersReadBackAndTheFreeByte) {
  SnesMachine *m = bus_machine(CART_LOROM);
  const u8 vals[16] = {0xE5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x9A, 0xBC, 0xDE, 0x83, 0x44, 0x55, 0x66, 0x77, 0x99};
  for (int r = 0; r < 16; r++) snes_write(m, 0x4370 + r, vals[r]);
  // $437B and $437F are one storage byte: $44 goes in first, $99 overwrites it through the other
  // address, and both read $99. $437C to $437E keep nothing and read 0.
  const u8 want[16] = {0xE5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x9A, 0xBC, 0xDE, 0x83, 0x99, 0, 0, 0, 0x99};
  for (int r = 0; r < 16; r++) EXPECT_EQ(snes_read(m, 0x4370 + r), want[r]) << "$437" << std::hex << r;
  const DmaChannel *c = &m->dma->channels[7];
  // DMAP $E5 is 1110 0101 in binary: bits 7, 6 and 5 set fromB, indirect and spareBit, bit 4
  // leaves dec clear, and the low three bits give mode 5.
  EXPECT_EQ(c->mode, 5);
  EXPECT_EQ(c->dec, 0);
  EXPECT_EQ(c->spareBit, 1);
  EXPECT_EQ(c->indirect, 1);
  EXPECT_EQ(c->fromB, 1);
  EXPECT_EQ(c->size, 0x5678);
  // Reset values.
  dma_reset(m->dma);
  EXPECT_EQ(snes_read(m, 0x4300), 0xFF);
  EXPECT_EQ(snes_read(m, 0x4305), 0xFF);
  EXPECT_EQ(m->dma->channels[0].unitPos, 0);
}

TEST(DmaState, SavesTheFixedLayoutAndRoundTrips) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // Register r gets $11 * (r + 1), so each saved field can be traced to its register: $4351 holds
  // $22, $4352 and $4353 hold $33 and $44, and $435A holds $BB.
  for (int r = 0; r < 12; r++) snes_write(m, 0x4350 + r, (u8)(0x11 * (r + 1)));
  m->dma->busyTimer = 0x01020304;
  m->dma->dmaRunning = 1;
  m->dma->hdma_pending = 0x20;
  u8 blob[DMA_STATE_SIZE];
  StateStream w = state_stream_mem_writer(blob, sizeof blob, 0);
  dma_saveload(m->dma, &w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(w.pos, 222u);
  // Each channel takes 26 bytes, so the eight of them fill 208, and the fields of the unit itself
  // come after that.
  const u8 *ch5 = blob + 26 * 5;
  EXPECT_EQ(ch5[0], 0x22) << "bAdr";
  EXPECT_EQ(ch5[2], 0x33) << "aAdr low";
  EXPECT_EQ(ch5[3], 0x44) << "aAdr high";
  EXPECT_EQ(ch5[12], 0xBB) << "lineCount";
  EXPECT_EQ(ch5[16], 0x11 & 7) << "mode";
  // busyTimer is stored low byte first at 210 to 213. Its four bytes all differ, so a swapped
  // order would be noticed.
  EXPECT_EQ(blob[210], 0x04);
  EXPECT_EQ(blob[213], 0x01);
  EXPECT_EQ(blob[214], 1);
  Dma saved = *m->dma;
  dma_reset(m->dma);
  StateStream r = state_stream_mem_reader(blob, sizeof blob, 0);
  dma_saveload(m->dma, &r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(memcmp(saved.channels, m->dma->channels, sizeof saved.channels), 0);
  EXPECT_EQ(m->dma->busyTimer, 0x01020304u);
  EXPECT_EQ(m->dma->dmaRunning, 1);
  EXPECT_EQ(m->dma->hdma_pending, 0) << "the pending byte travels separately";
  // Both accessors must accept a null unit: the getter answers 0 and the setter simply has to
  // return.
  EXPECT_EQ(dma_get_hdma_pending(nullptr), 0);
  dma_set_hdma_pending(nullptr, 1);
}

TEST(DmaState, LegacyFormLoadsWhenThePpuBlockFollows) {
  // The old form is 216 bytes long. The 16 bytes after it hold the start of the next block and
  // leave enough data for the 222-byte form to be read from the same buffer.
  SnesMachine *m = bus_machine(CART_LOROM);
  u8 blob[216 + 16];
  memset(blob, 0, sizeof blob);
  blob[26 * 3 + 0] = 0x18;  /* channel 3 bAdr */
  blob[26 * 3 + 16] = 1;    /* mode */
  blob[208] = 0x40;         /* busyTimer */
  blob[212] = 1;            /* dmaRunning */
  struct { const char *name; u8 next[8]; bool legacy; } cases[] = {
      {"ppu block follows", {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00}, true},
      {"other content", {'P', 'P', 'U', '1', 0x60, 0x04, 0x01, 0x00}, false},
  };
  for (auto &c : cases) {
    memcpy(blob + 216, c.next, 8);
    // Clears what the previous case loaded, so the values checked below come from this load.
    dma_reset(m->dma);
    StateStream r = state_stream_mem_reader(blob, sizeof blob, 0);
    dma_saveload(m->dma, &r);
    ASSERT_FALSE(r.error) << c.name;
    EXPECT_EQ(r.pos, c.legacy ? 216u : 222u) << c.name;
    EXPECT_EQ(m->dma->channels[3].bAdr, 0x18) << c.name;
    // The old form reads the timer from byte 208 and gets $40. The current form reads bytes 210 to
    // 213, where only byte 212 is set, and gets $10000; its dmaRunning is byte 214, which is 0.
    EXPECT_EQ(m->dma->busyTimer, c.legacy ? 0x40u : 0x10000u) << c.name; /* byte 212 is busyTimer's third byte */
    EXPECT_EQ(m->dma->dmaRunning, c.legacy ? 1 : 0) << c.name;
  }
}

TEST(DmaState, ValidationPassLeavesTheUnitAlone) {
  SnesMachine *m = bus_machine(CART_LOROM);
  u8 blob[DMA_STATE_SIZE];
  memset(blob, 0xEE, sizeof blob);
  snes_write(m, 0x4301, 0x22);
  // The skip reader moves through the block without storing: bAdr must keep the $22 written above
  // rather than become $EE.
  StateStream s = state_stream_skip_reader(blob, sizeof blob, 0);
  dma_saveload(m->dma, &s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(m->dma->channels[0].bAdr, 0x22);
  // A damaged block cannot push the transfer pattern out of its table.
  StateStream r = state_stream_mem_reader(blob, sizeof blob, 0);
  dma_saveload(m->dma, &r);
  // Mode and unitPos together select a step in the transfer pattern, eight modes of four steps.
  // The raw $EE in the block is far beyond both limits, so loading must bring the values into
  // range.
  EXPECT_LT(m->dma->channels[0].mode, 8);
  EXPECT_LT(m->dma->channels[0].unitPos, 4);
}

} // namespace

namespace {

// The log is a ring and its count keeps growing: with PPU_WLOG_SIZE + 1 writes the newest entry is
// at index 0. At least one write must have been logged before this is called.
const PpuWriteLogEntry &last_ppu_log(void) { return g_ppu_wlog[(g_ppu_wlog_count - 1) % PPU_WLOG_SIZE]; }

TEST(DmaWriteSource, ThePpuLogSeesCpuDmaAndHdmaWrites) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // The three writers use the same register with different values, $10, $20 and $30, so an entry
  // left by an earlier writer cannot pass for a later one.
  aot_write8(&g_cpu, 0x00, 0x2121, 0x10);
  EXPECT_EQ(last_ppu_log().source, 0) << "cpu";
  g_ram[0x40] = 0x20;
  setup_channel(m, 0, 0x00, 0x21, 0x7E0040, 1);
  snes_write(m, 0x420B, 0x01);
  EXPECT_EQ(last_ppu_log().addr, 0x2121);
  EXPECT_EQ(last_ppu_log().value, 0x20);
  EXPECT_EQ(last_ppu_log().source, 1) << "dma";
  const u8 table[] = {0x01, 0x30, 0x00};
  memcpy(g_ram + 0x2000, table, sizeof table);
  setup_channel(m, 1, 0x00, 0x21, 0x7E2000, 0);
  snes_write(m, 0x420C, 0x02);
  dma_hdma_frame_init(m->dma);
  dma_hdma_line(m->dma);
  EXPECT_EQ(last_ppu_log().value, 0x30);
  EXPECT_EQ(last_ppu_log().source, 2) << "hdma";
  EXPECT_EQ(g_ppu_write_source, 0);
}

} // namespace
