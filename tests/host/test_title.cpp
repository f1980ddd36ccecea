// The title descriptor of this build and its glue: display-mode hooks, the GameInfo
// wrappers, the program module registered before main, the digest parser, the battery
// save's cartridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/snes.h"
#include "host/settings/settings.h"
#include "host/title.h"
#include "platform/hash.h"
#include "snapshot/sram.h"
#include "support/cart_builder.h"
#include "ppu/ppu.h"
#include "runtime/floor.h"
#include "runtime/program_module.h"

namespace {

// Each mode's proportions fitted into the output; IgnoreAspectRatio fills the output in
// every mode, as the stretched mode does.
TEST(TitleViewport, AspectFitsAndStretch) {
  struct {
    u8 aspect, ignore;
    i32 ow, oh;
    TitleRect want;
  } cases[] = {
      {1, 0, 800, 600, {0, 75, 800, 450}},
      {0, 0, 1280, 720, {160, 0, 960, 720}},
      {2, 0, 1280, 720, {64, 0, 1152, 720}},
      {0, 0, 640, 480, {0, 0, 640, 480}},
      {3, 0, 1280, 720, {0, 0, 1280, 720}},
      {3, 0, 0, -5, {0, 0, 1, 1}},
      {0, 0, 0, 480, {0, 0, 0, 0}},
      {1, 0, 1, 1000, {0, 499, 1, 1}}, /* each size at least 1 */
      {0, 1, 800, 400, {0, 0, 800, 400}},
      {1, 1, 800, 400, {0, 0, 800, 400}},
      {2, 1, 1280, 1024, {0, 0, 1280, 1024}},
      {3, 1, 800, 400, {0, 0, 800, 400}},
      {1, 1, 0, -5, {0, 0, 1, 1}},
  };
  for (const auto &c : cases) {
    g_host_settings.display_aspect = c.aspect;
    g_host_settings.ignore_aspect = c.ignore;
    TitleRect r = {9, 9, 9, 9};
    g_title_descriptor.viewport(256, 224, c.ow, c.oh, &r);
    const std::string what = std::to_string(c.aspect) + (c.ignore ? " ignoring the aspect " : " ") +
                             std::to_string(c.ow) + "x" + std::to_string(c.oh);
    EXPECT_EQ(r.x, c.want.x) << what;
    EXPECT_EQ(r.y, c.want.y) << what;
    EXPECT_EQ(r.w, c.want.w) << what;
    EXPECT_EQ(r.h, c.want.h) << what;
  }
  g_host_settings.display_aspect = 0;
  g_host_settings.ignore_aspect = 0;
}

TEST(TitleDisplayMode, RenderSizeAndSideSpace) {
  struct {
    u8 aspect, ignore;
    i32 width;
    int max_margin;
  } cases[] = {
      {0, 0, 256, 0},
      {1, 0, 384, 64},
      {2, 0, 352, 48},
      {3, 0, 256, 0},
      // Stretched over the window, the wide modes keep their frame: the game in the middle.
      {0, 1, 256, 0},
      {1, 1, 384, 64},
      {2, 1, 352, 48},
      {3, 1, 256, 0},
  };
  Ppu *ppu = ppu_new();
  ASSERT_NE(ppu, nullptr);
  Ppu *saved = g_ppu;
  g_ppu = ppu;
  for (const auto &c : cases) {
    g_host_settings.display_aspect = c.aspect;
    g_host_settings.ignore_aspect = c.ignore;
    i32 w = 0, h = 0;
    g_title_descriptor.render_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, 224);
    ppu->max_margin = 99;
    ppu->pal = 1;
    g_title_descriptor.frame_end(1);
    EXPECT_EQ(ppu->max_margin, c.max_margin) << (int)c.aspect << (int)c.ignore;
    EXPECT_EQ(ppu->pal, 0);
  }
  g_ppu = nullptr;
  title_apply_display_mode(2); /* no PPU: nothing happens */
  g_ppu = saved;
  free(ppu);
  g_host_settings.display_aspect = 0;
  g_host_settings.ignore_aspect = 0;
}

TEST(TitleDescriptor, ThisBuildsValues) {
  const TitleDescriptor &t = g_title_descriptor;
  EXPECT_STREQ(t.display_name, "Elvarin: Vandry");
  EXPECT_STREQ(t.window_title, "Elvarin: Vandry Recompiled");
  EXPECT_STREQ(t.rom_file_name, "Elvarin - Sabrevane (ESP).sfc");
  EXPECT_STREQ(t.save_path, "saves/save.srm");
  EXPECT_EQ(t.widescreen, 1);
  EXPECT_EQ(t.display_mode_count, 4);
  EXPECT_STREQ(t.display_modes[3], "Pantalla Completa (Estirado)");
  // The accepted dump's digests are unknown for this build: absent, and no mod target.
  EXPECT_TRUE(!t.rom_sha256_hex || !t.rom_sha256_hex[0]);
  EXPECT_TRUE(!t.rom_crc32_hex || !t.rom_crc32_hex[0]);
  EXPECT_EQ(t.mod_target_id, nullptr);
}

TEST(TitleGlue, GameInfoSendsTheCoreToTheFloor) {
  const GameInfo *gi = g_title_descriptor.game_info;
  ASSERT_NE(gi, nullptr);
  EXPECT_EQ(gi->run_frame, title_hook_run_frame);
  EXPECT_EQ(gi->render, title_hook_render);
  EXPECT_EQ(gi->floor_reset, title_hook_reset);
  EXPECT_STREQ(gi->save_prefix, "save");
  EXPECT_STREQ(gi->name, "elvarin");
  // The floor's own state block and console-reset hook stay wired.
  EXPECT_EQ(gi->extra_state_save, floor_extra_state_save);
  EXPECT_EQ(gi->snapshot_load, floor_snapshot_load);
  EXPECT_EQ(gi->after_reset, floor_after_reset);
  g_floor_resume_pc = 0x008123;
  gi->floor_reset();
  EXPECT_EQ(g_floor_resume_pc, 0u);
}

// Without a tree the build links the placeholder module: two rows without bodies and the
// guard sentinel, which the lookups search.
TEST(TitleGlue, MainModuleIsRegisteredBeforeMain) {
  const ProgramModule *m = program_module_find("main");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->aux_id, "");
  ASSERT_EQ(m->entry_count, 2u);
  EXPECT_EQ(m->entries[0].pc24, 0x000113u);
  EXPECT_EQ(m->entries[1].pc24, 0x000117u);
  for (u32 i = 0; i < 2; i++) {
    EXPECT_EQ(m->entries[i].inline_bytes, 0);
    for (CompiledBody b : m->entries[i].body) EXPECT_EQ(b, nullptr);
  }
  ASSERT_EQ(m->guard_count, 1u);
  EXPECT_EQ(m->guards[0].pc24, 0xFFFFFFFFu);
  EXPECT_EQ(m->guards[0].length, 0u);
  EXPECT_EQ(aot_find_entry(0x000113), &m->entries[0]);
  EXPECT_EQ(m->rom_size, 0x80000u);
  EXPECT_EQ(strlen(m->program_digest), 64u);
  EXPECT_EQ(strlen(m->generation_digest), 64u);
  static const u8 zero[32] = {};
  EXPECT_EQ(memcmp(m->rom_sha256, zero, 32), 0); /* no accepted dump known */
}

TEST(TitleGlue, RomDigestParser) {
  const char *sha = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
  struct {
    const char *sha256, *crc32;
    int ok;
    u32 crc;
  } cases[] = {
      {sha, "DEADbeef", 1, 0xDEADBEEFu},
      {sha, "deadbeeg", 0, 0},   /* a letter beyond F */
      {sha, "deadbee", 0, 0},    /* 7 digits */
      {sha + 1, "deadbeef", 0, 0}, /* 63 digits */
      {nullptr, "deadbeef", 0, 0},
      {"", "", 0, 0},
  };
  for (const auto &c : cases) {
    TitleDescriptor t = g_title_descriptor;
    t.rom_sha256_hex = c.sha256;
    t.rom_crc32_hex = c.crc32;
    u8 out[32] = {};
    u32 crc = 0;
    EXPECT_EQ(title_parse_rom_digests(&t, out, &crc), c.ok) << c.crc32;
    EXPECT_EQ(crc, c.crc);
    if (c.ok) {
      EXPECT_EQ(out[0], 0x00);
      EXPECT_EQ(out[15], 0xFF);
      EXPECT_EQ(out[16], 0xFF);
      EXPECT_EQ(out[31], 0x00);
    }
  }
}

// The battery save's cartridge: the image's digests with a copier header skipped (a
// headered copy is the same cartridge), its header in words, and whether it is the
// title's own by the accepted SHA-256 (none named: decided by the save's record).
TEST(TitleGlue, BatteryCartridge) {
  CartDesc d = cart_desc_default(CART_LAYOUT_LOROM, 0x8000);
  d.title = "BATTERY TEST";
  CartImage plain = cart_build(&d);
  d.copier_header = 1;
  CartImage headered = cart_build(&d);
  u8 digest[32];
  sha256_digest(plain.data, plain.size, digest);
  char sha[65];
  for (int i = 0; i < 32; i++) snprintf(sha + 2 * i, 3, "%02x", digest[i]);
  char crc[9];
  snprintf(crc, sizeof crc, "%08X", crc32_compute(plain.data, plain.size));
  const std::string other(64, 'e');
  struct {
    const CartImage *image;
    const char *accepted;
    int ownership;
  } cases[] = {
      {&plain, sha, SRAM_TITLE_OWN},
      {&headered, sha, SRAM_TITLE_OWN},
      {&plain, other.c_str(), SRAM_TITLE_OTHER},
      {&plain, nullptr, SRAM_TITLE_UNNAMED},
      {&headered, "", SRAM_TITLE_UNNAMED},
  };
  for (const auto &c : cases) {
    SramCartridge out;
    memset(&out, 0x7F, sizeof out);
    title_battery_cartridge(c.image->data, c.image->size, c.accepted, &out);
    SCOPED_TRACE(std::string(c.accepted ? c.accepted : "(none)") + (c.image == &headered ? " headered" : ""));
    EXPECT_STREQ(out.sha256, sha);
    EXPECT_STREQ(out.crc32, crc);
    EXPECT_EQ(std::string(out.about).rfind("header \"BATTERY TEST\" v1.0", 0), 0u) << out.about;
    EXPECT_EQ(out.ownership, c.ownership);
  }
  SramCartridge none;
  title_battery_cartridge(nullptr, 0, sha, &none);
  EXPECT_STREQ(none.sha256, "") << "no bytes: no cartridge to name";
  cart_image_free(&plain);
  cart_image_free(&headered);
}

TEST(TitleGlue, TextStateIsInert) {
  static_assert(std::is_same_v<decltype(&title_vram_write_notify), PpuVramWordFn>, "registrable with the PPU");
  TitleTextState *s = title_text_state();
  EXPECT_EQ(s, title_text_state());
  EXPECT_STREQ(s->language, "en");
  EXPECT_STREQ(s->mode, "off");
  EXPECT_EQ(s->enabled, 0);
  s->dirty = 0;
  title_vram_write_notify(0x0800);
  EXPECT_EQ(s->dirty, 0);
  s->enabled = 1;
  title_vram_write_notify(0x0800);
  EXPECT_EQ(s->dirty, 1);
  s->enabled = 0;
}

} // namespace
