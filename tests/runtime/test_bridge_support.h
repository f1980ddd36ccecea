// Shared by the bridge and program-module tests: a tiny cartridge with code placed at
// guest addresses, a machine brought up over it, a native-mode CPU, and a fake program
// module of hand-written bodies that a test makes active for the lookups.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/beam.h"
#include "core/cart.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/bridge.h"
#include "runtime/guest_bus.h"
#include "runtime/program_module.h"
#include "support/cart_builder.h"
#include "support/machine_fixture.h"

struct CodePatch {
  u32 addr;
  const u8 *bytes;
  u32 len;
};

// Brings a machine up over a cartridge of the layout (128 KiB unless told), with the
// patches copied to their guest addresses. Returns 1 on success.
static inline int bridge_load_cart(CartLayout layout, const CodePatch *p, int n, u32 rom_size = 128 * 1024) {
  CartDesc desc = cart_desc_default(layout, rom_size);
  CartImage img = cart_build(&desc);
  for (int i = 0; i < n; i++)
    if (!cart_image_put(&img, layout, p[i].addr, p[i].bytes, p[i].len)) {
      cart_image_free(&img);
      return 0;
    }
  cart_image_fix_checksum(&img, layout);
  int ok = machine_fixture_load_bytes(img.data, img.size);
  cart_image_free(&img);
  return ok;
}

// Native mode, 8-bit A and index, I set, stack at $01FF, clocks kept; the bridge's
// process-wide state cleared so that each test starts from a quiet bridge.
static inline void bridge_cpu_native(void) {
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 1;
  g_cpu.I = 1;
  g_cpu.Dflag = 0;
  g_cpu.C = g_cpu.Z = g_cpu.N = g_cpu.V = 0;
  g_cpu.A = g_cpu.X = g_cpu.Y = 0;
  g_cpu.S = 0x01FF;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.PB = 0;
  g_ibr_deadline = 0;
  g_ibr_yielded = 0;
  g_ibr_unwind_armed = 0;
  g_ibr_unwind_owner = 0;
  g_apu_pending_cycles = 0;
  g_fastrom = 0;
  if (g_machine) g_machine->irq_flag = 0;
  snes_refresh_set_state(0, g_cpu.master_cycles);
}

// The last resume-log record, or a record with reason 255 when there is none.
static inline IbrResumeRecord bridge_last_resume(void) {
  IbrResumeRecord r;
  memset(&r, 0, sizeof r);
  r.reason = 255;
  u64 n = ibr_resume_log_count();
  if (n) ibr_resume_log_get(n - 1, &r);
  return r;
}

// Makes a module active for the lookups for the life of the object.
struct ActiveModule {
  explicit ActiveModule(const ProgramModule *m) { program_module_set_active(m); }
  ~ActiveModule() { program_module_set_active(nullptr); }
};

// Loads one code block at addr of a cartridge of the layout; native CPU, clock moved on.
// The bytes stay alive until the next call.
static inline void bridge_load_code(CartLayout layout, u32 addr, const std::vector<u8> &code,
                                    u32 rom_size = 128 * 1024) {
  static std::vector<u8> keep;
  keep = code;
  CodePatch p = {addr, keep.data(), (u32)keep.size()};
  ASSERT_TRUE(bridge_load_cart(layout, &p, 1, rom_size));
  g_cpu.master_cycles += 1000;
  snes_catch_up(g_machine, g_cpu.master_cycles);
  bridge_cpu_native();
}

// Sets (value) or unsets (null) a variable and makes every switch read it again.
static inline void bridge_set_switch(const char *name, const char *value) {
  platform_setenv(name, value);
  env_switch_reset_all();
}
