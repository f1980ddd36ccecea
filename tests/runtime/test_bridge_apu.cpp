// The bridge's payment of the APU without a guest clock: the cycles its progress points
// take are run before a port access can see the APU.
#include <gtest/gtest.h>

#include <vector>

#include "apu/apu.h"
#include "core/apu_clock.h"
#include "test_bridge_support.h"

namespace {

const f64 k_apu_per_master = 0.0478162566318193; /* the flush's APU cycles per master cycle */

struct Seen {
  int calls;
  u64 apu_cycles, master;
  u64 left_owed; /* what running the owed cycles still ran then */
};
Seen g_seen;

void see(void) {
  g_seen.calls++;
  g_seen.apu_cycles = g_machine->apu->cycles;
  g_seen.master = g_cpu.master_cycles;
  snes_apu_pay_owed();
  g_seen.left_owed = g_machine->apu->cycles - g_seen.apu_cycles;
}
i32 see_write(u16, u8) { return see(), 0; }
i32 see_read(u16, u8 *) { return see(), 0; }

// 200 passes of a store to work RAM (a progress point each) before the port access: by
// then the APU has run what they took, and nothing is left owed.
TEST(BridgeApu, WhatProgressPointsTookRunsBeforeAPortAccess) {
  struct Case {
    const char *what;
    std::vector<u8> access;
    bool write;
  } cases[] = {
      {"LDA $2140", {0xAD, 0x40, 0x21}, false},
      {"STA $2141", {0x8D, 0x41, 0x21}, true},
  };
  for (const Case &c : cases) {
    // LDX #0; loop: STA $0100,X; INX; CPX #$C8; BNE loop; the access; BRA self
    std::vector<u8> code = {0xA2, 0x00, 0x9D, 0x00, 0x01, 0xE8, 0xE0, 0xC8, 0xD0, 0xF8};
    code.insert(code.end(), c.access.begin(), c.access.end());
    code.push_back(0x80);
    code.push_back(0xFE);
    CodePatch p = {0x008000, code.data(), (u32)code.size()};
    ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
    bridge_cpu_native();
    snes_timing_reset(); /* no guest clock: the APU runs from owed cycles */
    g_seen = {};
    if (c.write) {
      g_apu_port_write_filters[g_apu_port_write_filter_count++] = see_write;
    } else {
      g_apu_port_read_filters[g_apu_port_read_filter_count++] = see_read;
    }
    const u64 m0 = g_cpu.master_cycles, apu0 = g_machine->apu->cycles;
    ibr_set_deadline(m0 + 60000); /* a scheduler level: its writes are progress points */
    ibr_run_scheduled(&g_cpu, 0x008000);
    ibr_set_deadline(0);
    if (c.write) g_apu_port_write_filter_count--;
    else g_apu_port_read_filter_count--;
    ASSERT_EQ(g_seen.calls, 1) << c.what;
    EXPECT_GT((f64)(g_seen.master - m0) * k_apu_per_master, 800.0) << c.what << ": time for many progress points";
    EXPECT_GT(g_seen.apu_cycles - apu0, 800u) << c.what;
    EXPECT_EQ(g_seen.left_owed, 0u) << c.what;
  }
}

// While the guest clock drives the APU, a port read (byte or word) finds the APU run up to
// the read's guest time, the queued write before it delivered, and the step's debt settled.
struct ReadSeen {
  int calls;
  bool synced; /* nothing was left to run at the read */
};
ReadSeen g_read_seen;
i32 see_synced(u16, u8 *) {
  g_read_seen.calls++;
  g_read_seen.synced = apu_sync_to_cpu_time(g_machine->apu, snes_guest_apu_clock(), 0);
  return 0;
}

TEST(BridgeApu, PortReadsUnderTheGuestClockSeeTheApuAtTheirTime) {
  for (bool word : {false, true}) {
    ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
    bridge_cpu_native();
    snes_timing_reset();
    const GuestClock saved = g_guest_clock;
    snes_guest_clock_frame_start();
    g_guest_clock.continuous = 1;
    snes_apu_port_write(0x2140, 0x5A); /* queued: anchors the APU's time */
    ASSERT_TRUE(g_machine->apu->base_valid);
    g_cpu.master_cycles += 20000; /* what the step ran and owes */
    g_apu_pending_cycles = 20000;
    g_read_seen = {};
    g_apu_port_read_filters[g_apu_port_read_filter_count++] = see_synced;
    if (word) {
      u16 v;
      EXPECT_TRUE(ibr_bus_read16(&g_cpu, 0x002140, 0x002141, &v));
    } else {
      ibr_bus_read8(&g_cpu, 0x002140);
    }
    g_apu_port_read_filter_count--;
    EXPECT_GE(g_read_seen.calls, 1) << word;
    EXPECT_TRUE(g_read_seen.synced) << word;
    EXPECT_EQ(g_machine->apu->queue_read, g_machine->apu->queue_write) << word << ": the write was delivered";
    EXPECT_EQ(g_apu_pending_cycles, 0u) << word;
    EXPECT_EQ(g_apu_touch.stamp, g_cpu.master_cycles) << word;
    g_guest_clock = saved;
    snes_timing_reset();
  }
}

}  // namespace
