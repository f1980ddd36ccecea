// Program-module registry, compiled-entry lookup with its mirrors, and the RAM guard.
#include "test_bridge_support.h"

#include <string>

namespace {

int g_body_calls;
u8 g_body_kind;
i32 body_ret0(CpuState *c) {
  g_body_calls++;
  g_body_kind = c->call_kind;
  return 0;
}
i32 body_ret7(CpuState *) { return 7; }

// ---- Registry ----------------------------------------------------------------------

// The "main" module as the title glue's placeholder registers it in a build without a
// tree (host/title_program/; the runtime alone registers none): two rows without bodies
// and the guard sentinel.
const CompiledEntry k_placeholder_entries[2] = {
    {0x000113u, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x000117u, {nullptr, nullptr, nullptr, nullptr}, 0},
};
const RamGuard k_placeholder_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const ProgramModule k_test_main = {"main", "", k_placeholder_entries, 2, k_placeholder_guards, 1, 0x80000u, {0}, "", ""};
const ProgramModule *registered_main() {
  if (!program_module_find("main")) program_module_register(&k_test_main);
  return program_module_find("main");
}

// Before a "main" module is registered no row is searched; once it is, its tables are,
// with no further call; an active module's tables take their place until it is put back.
TEST(ProgramModuleRegistry, LookupsSearchTheMainModulesTables) {
  program_module_set_active(nullptr);
  if (!program_module_find("main")) {
    EXPECT_EQ(aot_find_entry(0x000113), nullptr);
    EXPECT_EQ(ram_guard_find(0xFFFFFFFFu), nullptr);
    EXPECT_STREQ(aot_entry_policy(0x000113, 0), "missing_entry");
  }
  const ProgramModule *m = registered_main();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(aot_find_entry(0x000113), &m->entries[0]);
  EXPECT_EQ(aot_find_entry(0x000117), &m->entries[1]);
  EXPECT_EQ(ram_guard_find(0xFFFFFFFFu), &m->guards[0]);
  static const CompiledEntry other_rows[1] = {{0x000200u, {nullptr, nullptr, nullptr, nullptr}, 0}};
  static const ProgramModule other = {"other-tree", "", other_rows, 1, nullptr, 0, 0, {0}, "", ""};
  {
    ActiveModule active(&other);
    EXPECT_EQ(program_module_active(), &other);
    EXPECT_EQ(aot_find_entry(0x000113), nullptr);
    EXPECT_EQ(aot_find_entry(0x000200), &other_rows[0]);
    EXPECT_EQ(ram_guard_find(0xFFFFFFFFu), nullptr);
  }
  EXPECT_EQ(aot_find_entry(0x000113), &m->entries[0]);
  EXPECT_EQ(program_module_find(nullptr), nullptr);
  EXPECT_EQ(program_module_find("no-such-module"), nullptr);
  EXPECT_EQ(program_module_active(), nullptr);
}

TEST(ProgramModuleRegistry, RefusesBadModulesWithTheirMessages) {
  static const ProgramModule no_id = {nullptr, "", nullptr, 0, nullptr, 0, 0, {0}, "", ""};
  static const ProgramModule empty_id = {"", "", nullptr, 0, nullptr, 0, 0, {0}, "", ""};
  static const ProgramModule dup = {"main", "", nullptr, 0, nullptr, 0, 0, {0}, "", ""};
  struct Case {
    const ProgramModule *m;
    const char *message;
  } cases[] = {
      {nullptr, "[program-module] refusing a module with no id\n"},
      {&no_id, "[program-module] refusing a module with no id\n"},
      {&empty_id, "[program-module] refusing a module with no id\n"},
      {&dup, "[program-module] duplicate module id 'main' -- two generated trees claim the same "
             "identity; the second is ignored\n"},
  };
  const ProgramModule *first = registered_main();
  for (const Case &c : cases) {
    u32 before = program_module_count();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(program_module_register(c.m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(program_module_count(), before);
  }
  EXPECT_EQ(program_module_find("main"), first); /* the first one stays */
}

TEST(ProgramModuleRegistry, FullRegistryDropsTheSeventeenth) {
  static char ids[PROGRAM_MODULE_MAX + 1][16];
  static ProgramModule mods[PROGRAM_MODULE_MAX + 1];
  u32 n = 0;
  while (program_module_count() < PROGRAM_MODULE_MAX) {
    snprintf(ids[n], sizeof ids[n], "fill-%u", n);
    mods[n] = {ids[n], "", nullptr, 0, nullptr, 0, 0, {0}, "", ""};
    ASSERT_TRUE(program_module_register(&mods[n]));
    n++;
  }
  snprintf(ids[n], sizeof ids[n], "one-too-many");
  mods[n] = {ids[n], "", nullptr, 0, nullptr, 0, 0, {0}, "", ""};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(program_module_register(&mods[n]));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[program-module] registry full (16); module 'one-too-many' dropped\n");
  EXPECT_EQ(program_module_find("one-too-many"), nullptr);
  if (n) {
    EXPECT_EQ(program_module_find(ids[0]), &mods[0]);
  }
}

// ---- The placeholder's tables: no bodies ----------------------------------------------------

TEST(ProgramModuleLookup, BuildTablesHaveNoBodies) {
  program_module_set_active(nullptr);
  registered_main();
  CpuState c = g_cpu;
  const u32 addrs[] = {0x000113, 0x000117, 0x008000, 0x808000, 0x7E2000, 0xC01234, 0xFFFFFF};
  for (u32 a : addrs) {
    for (u8 mx = 0; mx < 4; mx++) {
      c.m = mx >> 1;
      c.x = mx & 1;
      EXPECT_FALSE(aot_has_entry(&c, a)) << std::hex << a;
      EXPECT_EQ(aot_lookup_body(&c, a), nullptr);
      EXPECT_EQ(aot_call_entry(&c, a, AOT_CALL_JSL), 0);
    }
  }
  EXPECT_NE(aot_find_entry(0x000113), nullptr);
  EXPECT_STREQ(aot_entry_policy(0x000113, 0), "missing_exact_variant");
  EXPECT_STREQ(aot_entry_policy(0x000117, 3), "missing_exact_variant");
  EXPECT_STREQ(aot_entry_policy(0x8000, 0), "missing_entry");
  EXPECT_EQ(ram_guard_find(0x7E0000), nullptr);
}

// ---- A test module ---------------------------------------------------------------------

// WRAM routine guarded at $7E:2000 (4 bytes) and one at $7F:3000 without a guard row.
const u8 k_ram_routine[4] = {0xE8, 0xC8, 0xEA, 0x6B}; /* INX INY NOP RTL */

CompiledEntry g_entries[] = {
    {0x008000, {body_ret0, body_ret0, body_ret0, body_ret0}, 0},
    {0x009000, {nullptr, nullptr, nullptr, body_ret7}, 2}, /* only m=1 x=1 */
    {0x401234, {body_ret7, body_ret7, body_ret7, body_ret7}, 1},
    {0x7E2000, {body_ret0, body_ret0, body_ret0, body_ret0}, 0},
    {0x7F3000, {body_ret0, body_ret0, body_ret0, body_ret0}, 0},
};
RamGuard g_guards[] = {{0x7E2000, 4, 0}};
const ProgramModule g_test_module = {"test-lookup", "", g_entries, 5, g_guards, 1, 0, {0}, "", ""};

class ProgramModuleTestModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard reads through the guest bus, which needs a machine.
    if (!g_machine) {
      ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
    }
    g_guards[0].fnv = aot_fnv1a(k_ram_routine, 4);
    memcpy(&g_ram[0x2000], k_ram_routine, 4);
    program_module_set_active(&g_test_module);
    g_body_calls = 0;
    cpu = g_cpu;
    cpu.m = 1;
    cpu.x = 1;
  }
  void TearDown() override { program_module_set_active(nullptr); }
  CpuState cpu;
};

TEST_F(ProgramModuleTestModule, LoRomBank80MirrorFindsTheBank00Entry) {
  static const u8 nop = 0xEA;
  CodePatch p[] = {{0x008000, &nop, 1}};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, p, 1));
  program_module_set_active(&g_test_module);
  cpu = g_cpu;
  EXPECT_TRUE(aot_mirror_same_rom(0x808000));
  EXPECT_TRUE(aot_has_entry(&cpu, 0x808000));
  EXPECT_EQ(aot_find_entry(0x808000), nullptr); /* the exact table has no such row */
  EXPECT_EQ(aot_call_entry(&cpu, 0x808000, AOT_CALL_JSR), 0);
  EXPECT_EQ(g_body_calls, 1);
  EXPECT_EQ(g_body_kind, AOT_CALL_JSR);
  EXPECT_STREQ(aot_entry_policy(0x808000, 3), "compiled_entry_available_check_policy");
  // Below $8000 of a LoROM bank there is no ROM: no mirror.
  EXPECT_FALSE(aot_mirror_same_rom(0x801234));
  // On LoROM the HiROM rule does not hold.
  EXPECT_FALSE(aot_mirror_same_rom(0xC01234));
  EXPECT_FALSE(aot_has_entry(&cpu, 0xC01234));
}

TEST_F(ProgramModuleTestModule, HiRomC0AndBank40AreTheSameEntry) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_HIROM, nullptr, 0));
  program_module_set_active(&g_test_module);
  cpu = g_cpu;
  EXPECT_TRUE(aot_mirror_same_rom(0xC01234));
  EXPECT_TRUE(aot_mirror_same_rom(0x401234));
  EXPECT_TRUE(aot_has_entry(&cpu, 0xC01234));
  EXPECT_TRUE(aot_has_entry(&cpu, 0x401234));
  EXPECT_EQ(aot_call_entry(&cpu, 0xC01234, AOT_CALL_JSL), 7);
  EXPECT_EQ(aot_entry_inline_bytes(0xC01234), 1);
  EXPECT_EQ(aot_entry_inline_bytes(0x401234), 1);
  // Banks $7E/$7F are WRAM, never a ROM mirror, and $FE/$FF lie outside the rule.
  EXPECT_FALSE(aot_mirror_same_rom(0xFE1234));
}

TEST_F(ProgramModuleTestModule, BodyIsChosenByTheMxFlags) {
  for (u8 mx = 0; mx < 4; mx++) {
    cpu.m = mx >> 1;
    cpu.x = mx & 1;
    bool want = mx == 3;
    EXPECT_EQ(aot_has_entry(&cpu, 0x009000), want) << "mx=" << (int)mx;
    EXPECT_STREQ(aot_entry_policy(0x009000, mx), want ? "compiled_entry_available_check_policy"
                                                      : "missing_exact_variant");
  }
  EXPECT_EQ(aot_entry_inline_bytes(0x009000), 2);
  EXPECT_EQ(aot_entry_inline_bytes(0x009001), 0);
}

TEST_F(ProgramModuleTestModule, LookupMissNeverDereferencesAnything) {
  // Addresses between, before and after the rows, with every flag state.
  const u32 misses[] = {0x000000, 0x008001, 0x7E1FFF, 0x7E2001, 0xFFFFFF, 0x00FFFF};
  for (u32 a : misses) {
    for (u8 mx = 0; mx < 4; mx++) {
      cpu.m = mx >> 1;
      cpu.x = mx & 1;
      EXPECT_EQ(aot_lookup_body(&cpu, a), nullptr) << std::hex << a;
    }
  }
}

TEST_F(ProgramModuleTestModule, GuardAcceptsUnmodifiedRoutineAndRefusesAfterAChange) {
  EXPECT_FALSE(ram_guard_check(&cpu, 0x7E2000));
  EXPECT_NE(aot_lookup_body(&cpu, 0x7E2000), nullptr);
  EXPECT_STREQ(aot_entry_policy(0x7E2000, 3), "compiled_entry_available_check_policy");

  g_ram[0x2002] ^= 0xFF; /* the routine was patched at run time */
  u32 got = aot_fnv1a(&g_ram[0x2000], 4);
  char expect_line[256];
  std::string all;
  std::string want;
  for (int n = 1; n <= 9; n++) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ram_guard_check(&cpu, 0x7E2000));
    all += testing::internal::GetCapturedStderr();
    if (n == 1 || n == 2 || n == 4 || n == 8) {
      snprintf(expect_line, sizeof expect_line,
               "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot "
               "(expected FNV %08X, got %08X); running interpreter floor [x%d]\n",
               (unsigned)g_guards[0].fnv, (unsigned)got, n);
      want += expect_line;
    }
  }
  EXPECT_EQ(all, want);
  EXPECT_EQ(aot_lookup_body(&cpu, 0x7E2000), nullptr);
  EXPECT_FALSE(aot_has_entry(&cpu, 0x7E2000));
  EXPECT_STREQ(aot_entry_policy(0x7E2000, 3), "ram_guard_mismatch");
  g_ram[0x2002] ^= 0xFF;
  EXPECT_FALSE(ram_guard_check(&cpu, 0x7E2000)); /* restored bytes are trusted again */
}

TEST_F(ProgramModuleTestModule, WramBodyWithoutGuardRowIsRefused) {
  std::string all;
  for (int n = 1; n <= 8; n++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(aot_lookup_body(&cpu, 0x7F3000), nullptr);
    all += testing::internal::GetCapturedStderr();
  }
  std::string line =
      "[ram-guard] $7F3000 has an AOT body but no guard record; refusing to bounce, running "
      "interpreter floor [x";
  EXPECT_EQ(all, line + "1]\n" + line + "2]\n" + line + "4]\n" + line + "8]\n");
  EXPECT_STREQ(aot_entry_policy(0x7F3000, 0), "ram_guard_missing");
}

TEST(ProgramModuleGuard, GuardHashWrapsWithinTheBank) {
  // A routine that straddles $7E:FFFF continues at $7E:0000, not in bank $7F.
  static RamGuard guards[] = {{0x7EFFFE, 4, 0}};
  static CompiledEntry entries[] = {{0x7EFFFE, {body_ret0, body_ret0, body_ret0, body_ret0}, 0}};
  static const ProgramModule mod = {"test-wrap", "", entries, 1, guards, 1, 0, {0}, "", ""};
  if (!g_machine) {
    ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  }
  g_ram[0xFFFE] = 1;
  g_ram[0xFFFF] = 2;
  g_ram[0x0000] = 3;
  g_ram[0x0001] = 4;
  g_ram[0x10000] = 0x55; /* bank $7F must not be read */
  const u8 bytes[4] = {1, 2, 3, 4};
  guards[0].fnv = aot_fnv1a(bytes, 4);
  ActiveModule active(&mod);
  CpuState c = g_cpu;
  EXPECT_FALSE(ram_guard_check(&c, 0x7EFFFE));
  EXPECT_STREQ(aot_entry_policy(0x7EFFFE, 0), "compiled_entry_available_check_policy");
}

TEST(ProgramModuleGuard, MissCountersFillThirtyTwoSlotsThenShareSlotZero) {
  // Earlier tests may already hold slots; fill the rest with fresh addresses.
  u32 base = 0x7F8000;
  u64 first = ram_guard_count_miss(base);
  for (u32 i = 1; i < 40; i++) ram_guard_count_miss(base + i);
  // Whatever address slot 0 holds, a fresh address now counts into it: its count keeps
  // growing instead of starting at 1.
  u64 a = ram_guard_count_miss(0x7F9001);
  u64 b = ram_guard_count_miss(0x7F9002);
  EXPECT_GT(a, 1u);
  EXPECT_EQ(b, a + 1);
  EXPECT_GE(first, 1u);
}

TEST(ProgramModuleGuard, Fnv1aKnownValues) {
  struct Case {
    const char *text;
    u32 fnv;
  } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
  for (const Case &c : cases) EXPECT_EQ(aot_fnv1a((const u8 *)c.text, (u32)strlen(c.text)), c.fnv) << c.text;
}

} // namespace
