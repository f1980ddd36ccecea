// The bridge's bus callbacks inside a level serve work RAM and the listed ROM pages in
// place. Every access there must leave exactly what the same access leaves outside a
// level, where it goes through the guest bus: the value, the open-bus byte, the
// last-access address, the cycle accounting, the loop detectors' counters and poll table,
// the write generation and work RAM. A word the callback declines is what the core then
// does: two byte accesses, low first (high first for a read-modify-write write-back).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/bridge_internal.h"
#include "runtime/guest_bus.h"
#include "support/bus_fixture.h"
#include "support/test_files.h"

namespace {

enum Op { READ8, WRITE8, READ16, WRITE16, WRITE16_RMW };
const char *const k_op_names[] = {"read8", "write8", "read16", "write16", "write16 rmw"};

// What an access leaves behind.
struct Seen {
  u32 value;
  u8 mdr;
  u32 last_access;
  u64 cycles, accesses, vol, rgen, wgen, io;
  PollEntry poll[IBR_POLL_ENTRIES];
  u8 ram[0x20000];
};

void start_state(void) {
  for (u32 i = 0; i < 0x20000; i++) g_ram[i] = (u8)(i * 13 + (i >> 11));
  memset(g_ibr_poll_table, 0, sizeof g_ibr_poll_table);
  g_cpu.mdr = 0x5C;
  g_machine->cart->last_access = 0;
  g_ibr_step_bus_cycles = 0;
  g_ibr_step_bus_accesses = 0;
  g_ibr_volatile_reads = g_ibr_read_generation = g_ibr_write_generation = g_ibr_io_reads = 0;
}

void run_op(Op op, u32 lo, u32 hi, u16 v, Seen *s) {
  start_state();
  g_ibr_step_accounting = 1;
  u16 w = 0;
  switch (op) {
  case READ8: s->value = ibr_bus_read8(&g_cpu, lo); break;
  case WRITE8: ibr_bus_write8(&g_cpu, lo, (u8)v); break;
  case READ16:
    if (!ibr_bus_read16(&g_cpu, lo, hi, &w)) w = (u16)(ibr_bus_read8(&g_cpu, lo) | ibr_bus_read8(&g_cpu, hi) << 8);
    s->value = w;
    break;
  case WRITE16:
    if (!ibr_bus_write16(&g_cpu, lo, hi, v, 0)) {
      ibr_bus_write8(&g_cpu, lo, (u8)v);
      ibr_bus_write8(&g_cpu, hi, (u8)(v >> 8));
    }
    break;
  case WRITE16_RMW:
    if (!ibr_bus_write16(&g_cpu, lo, hi, v, 1)) {
      ibr_bus_write8(&g_cpu, hi, (u8)(v >> 8));
      ibr_bus_write8(&g_cpu, lo, (u8)v);
    }
    break;
  }
  g_ibr_step_accounting = 0;
  s->mdr = g_cpu.mdr;
  s->last_access = g_machine->cart->last_access;
  s->cycles = g_ibr_step_bus_cycles;
  s->accesses = g_ibr_step_bus_accesses;
  s->vol = g_ibr_volatile_reads;
  s->rgen = g_ibr_read_generation;
  s->wgen = g_ibr_write_generation;
  s->io = g_ibr_io_reads;
  memcpy(s->poll, g_ibr_poll_table, sizeof s->poll);
  memcpy(s->ram, g_ram, sizeof s->ram);
}

// The same access outside a level and inside one.
void expect_same_in_a_level(Op op, u32 lo, u32 hi, const std::string &what) {
  static Seen out, in;
  memset(&out, 0, sizeof out);
  memset(&in, 0, sizeof in);
  const u16 v = 0xA55A;
  run_op(op, lo, hi, v, &out);
  g_ibr_depth = 1;
  ibr_bus_level_begin();
  run_op(op, lo, hi, v, &in);
  g_ibr_depth = 0;
  const std::string at = what + " " + k_op_names[op];
  EXPECT_EQ(in.value, out.value) << at;
  EXPECT_EQ(in.mdr, out.mdr) << at;
  EXPECT_EQ(in.last_access, out.last_access) << at;
  EXPECT_EQ(in.cycles, out.cycles) << at;
  EXPECT_EQ(in.accesses, out.accesses) << at;
  EXPECT_EQ(in.vol, out.vol) << at;
  EXPECT_EQ(in.rgen, out.rgen) << at;
  EXPECT_EQ(in.wgen, out.wgen) << at;
  EXPECT_EQ(in.io, out.io) << at;
  EXPECT_EQ(memcmp(in.poll, out.poll, sizeof in.poll), 0) << at;
  EXPECT_EQ(memcmp(in.ram, out.ram, sizeof in.ram), 0) << at;
}

struct AddrCase {
  const char *name;
  u32 lo, hi;
};

const AddrCase k_addrs[] = {
    {"rom $00:8000", 0x008000, 0x008001},
    {"rom $80:FFFF (memsel)", 0x80FFFE, 0x80FFFF},
    {"rom $C0:1234", 0xC01234, 0xC01235},
    {"rom $40:0000", 0x400000, 0x400001},
    {"rom word over a page edge", 0x009FFF, 0x00A000},
    {"rom word over a bank edge", 0x00FFFF, 0x010000},
    {"wram $7E:0010", 0x7E0010, 0x7E0011},
    {"wram $7E:2100 (register offsets)", 0x7E2100, 0x7E2101},
    {"wram $7E:FFFF to $7F:0000", 0x7EFFFF, 0x7F0000},
    {"wram $7F:FFFF", 0x7FFFFE, 0x7FFFFF},
    {"low mirror $00:0010", 0x000010, 0x000011},
    {"low mirror $80:1FFE", 0x801FFE, 0x801FFF},
    {"low mirror $3F:0000, direct-page wrap", 0x3F00FF, 0x3F0000},
    {"low mirror into I/O", 0x001FFF, 0x002000},
    {"sram $70:0010", 0x700010, 0x700011},
    {"sram $20:6000", 0x206000, 0x206001},
    {"i/o $00:2134", 0x002134, 0x002135},
    {"open bus $00:6000", 0x006000, 0x006001},
    {"rom $7D:FFFF to wram", 0x7DFFFF, 0x7E0000},
};

TEST(BridgeBusInPlace, EveryAccessLeavesWhatTheGuestBusLeaves) {
  struct Board {
    const char *name;
    u8 type;
    u32 rom_size, sram_size;
  } boards[] = {
      {"lorom", CART_LOROM, 0x20000, 0},       {"lorom with sram", CART_LOROM, 0x20000, 0x2000},
      {"hirom", CART_HIROM, 0x40000, 0x2000},  {"dsp-1", CART_DSP1, 0x20000, 0x800},
      {"sdd-1", CART_SDD1, 0x20000, 0x2000},   {"sa-1", CART_SA1, 0x20000, 0x2000},
  };
  for (const Board &b : boards) {
    for (u8 fastrom : {0, 1}) {
      bus_machine(b.type, b.rom_size, b.sram_size);
      g_fastrom = fastrom;
      for (const AddrCase &c : k_addrs)
        for (Op op : {READ8, WRITE8, READ16, WRITE16, WRITE16_RMW})
          expect_same_in_a_level(op, c.lo, c.hi, std::string(b.name) + (fastrom ? " fast " : " ") + c.name);
      g_fastrom = 0;
    }
  }
}

// A level built its pages for one cartridge: the next cartridge's first level must not
// serve the old one's pages.
TEST(BridgeBusInPlace, PagesFollowTheCartridge) {
  bus_machine(CART_HIROM, 0x40000, 0);
  g_ibr_depth = 1;
  ibr_bus_level_begin();
  g_ibr_depth = 0;
  bus_machine(CART_LOROM, 0x20000, 0);
  for (const AddrCase &c : k_addrs) expect_same_in_a_level(READ8, c.lo, c.hi, std::string("after hirom ") + c.name);
}

// The register-write line names every write at offsets $2100-$43FF, in any bank: inside a
// level too, also where the write lands in work RAM.
TEST(BridgeBusInPlace, RegisterWriteLineSeesWorkRamAtRegisterOffsets) {
  bus_machine(CART_LOROM);
  for (bool on : {true, false}) {
    platform_setenv("MORVEK_REGWRITE_DIAG", on ? "1" : nullptr);
    env_switch_reset_all();
    g_ibr_depth = 1;
    ibr_bus_level_begin();
    testing::internal::CaptureStderr();
    ibr_bus_write8(&g_cpu, 0x7E2100, 0x5A);
    ibr_bus_write8(&g_cpu, 0x7F43FF, 0x11);
    ibr_bus_write8(&g_cpu, 0x7E0100, 0x22);
    if (!ibr_bus_write16(&g_cpu, 0x7E2180, 0x7E2181, 0x3344, 0)) { /* the core's two byte writes */
      ibr_bus_write8(&g_cpu, 0x7E2180, 0x44);
      ibr_bus_write8(&g_cpu, 0x7E2181, 0x33);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    g_ibr_depth = 0;
    EXPECT_EQ(g_ram[0x2100], 0x5A);
    EXPECT_EQ(g_ram[0x143FF], 0x11);
    EXPECT_EQ(g_ram[0x0100], 0x22);
    EXPECT_EQ(g_ram[0x2180] | g_ram[0x2181] << 8, 0x3344);
    if (on) {
      EXPECT_EQ(err,
                "[regwrite] -> $2100 = 5A\n[regwrite]    $2100 done\n"
                "[regwrite] -> $43FF = 11\n[regwrite]    $43FF done\n"
                "[regwrite] -> $2180 = 44\n[regwrite]    $2180 done\n"
                "[regwrite] -> $2181 = 33\n[regwrite]    $2181 done\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
  platform_setenv("MORVEK_REGWRITE_DIAG", nullptr);
  env_switch_reset_all();
}

} // namespace
