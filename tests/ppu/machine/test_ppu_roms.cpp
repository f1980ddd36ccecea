// The public picture test cartridges, run headless on the interpreter floor: each frame
// buffer is written as a PNG under MORVEK_TEST_OUT_DIR "/ppu_roms" for inspection, and the
// pixels that the cartridges' descriptions fix are checked.
#include "support/machine_fixture.h"
#include "support/shared_files.h"

#include "ppu/ppu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

struct RomCase {
  const char *name;  /* test name */
  const char *rel;   /* path under the shared folder */
  int frames;
  const char *photo; /* photo of the console's picture beside the ROM, or null */
  int check;         /* CHECK_* below */
};

enum {
  CHECK_SOME_PICTURE = 0, /* the frame is not of one colour */
  CHECK_BLANK = 1,        /* the console shows black */
  CHECK_COLOR_MATH = 2,   /* the output stage agrees with a per-pixel model of colour math */
};

static const RomCase kRoms[] = {
    {"cm_add_clamp", "roms/ppu/neser-colormath-tests/cm-add-clamp.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_sub_floor", "roms/ppu/neser-colormath-tests/cm-sub-floor.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_add_half", "roms/ppu/neser-colormath-tests/cm-add-half.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_sub_half", "roms/ppu/neser-colormath-tests/cm-sub-half.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_fixed_add", "roms/ppu/neser-colormath-tests/cm-fixed-add.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_fixed_sub_half", "roms/ppu/neser-colormath-tests/cm-fixed-sub-half.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_sub_backdrop", "roms/ppu/neser-colormath-tests/cm-sub-backdrop.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_obj_palettes", "roms/ppu/neser-colormath-tests/cm-obj-palettes.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"cm_window_clip", "roms/ppu/neser-colormath-tests/cm-window-clip.sfc", 20, nullptr, CHECK_COLOR_MATH},
    {"win_layer_masks", "roms/ppu/neser-colormath-tests/win-layer-masks.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"brightness_steps_n8", "roms/ppu/neser-colormath-tests/brightness-steps.sfc", 64 * 8 + 32, nullptr, CHECK_COLOR_MATH},
    {"obj_size_grid_0", "roms/ppu/neser-obj-tests/obj-size-grid-0.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_size_grid_3", "roms/ppu/neser-obj-tests/obj-size-grid-3.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_size_grid_5", "roms/ppu/neser-obj-tests/obj-size-grid-5.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_size_grid_6", "roms/ppu/neser-obj-tests/obj-size-grid-6.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_palettes", "roms/ppu/neser-obj-tests/obj-palettes.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_priority", "roms/ppu/neser-obj-tests/obj-priority.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"oam_x8", "roms/ppu/neser-obj-tests/oam-x8.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_bg_priority", "roms/ppu/neser-obj-tests/obj-bg-priority.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"first_sprite_rotation", "roms/ppu/neser-obj-tests/first-sprite-rotation.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"obj_y_wrap", "roms/ppu/neser-obj-tests/obj-y-wrap.sfc", 20, nullptr, CHECK_SOME_PICTURE},
    {"object_dropout", "roms/ppu/undisbeliever-ppu-obj/object-dropout-test.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"textbuffer_hello", "roms/ppu/undisbeliever-ppu-bg/textbuffer-hello-world.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"vmain_2bpp_remap", "roms/ppu/undisbeliever-ppu-bg/vmain-2bpp-with-remapping.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vmain_4bpp_remap", "roms/ppu/undisbeliever-ppu-bg/vmain-4bpp-with-remapping.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vmain_8bpp_remap", "roms/ppu/undisbeliever-ppu-bg/vmain-8bpp-with-remapping.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vmain_1bpp_tiles_0", "roms/ppu/undisbeliever-ppu-bg/vmain-1bpp-tiles-0.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vmain_hscroll", "roms/ppu/undisbeliever-ppu-bg/vmain-horizontal-scrolling.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vmain_vscroll", "roms/ppu/undisbeliever-ppu-bg/vmain-vertical-scrolling.sfc", 200, nullptr, CHECK_SOME_PICTURE},
    {"vram_writes_no_dma", "roms/ppu/undisbeliever-ppu-bg/vram-writes-without-dma.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"window_shapes_single", "roms/ppu/undisbeliever-ppu-window/window-shapes-single.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"window_mask_logic", "roms/ppu/undisbeliever-ppu-window/window-mask-logic.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"window_precalc_single", "roms/ppu/undisbeliever-ppu-window/window-precalculated-single.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"window_precalc_symmetrical", "roms/ppu/undisbeliever-ppu-window/window-precalculated-symmetrical.sfc", 30, nullptr, CHECK_SOME_PICTURE},
    {"inidisp_fadein_fadeout", "roms/ppu/undisbeliever-ppu-window/inidisp_fadein_fadeout.sfc", 30, nullptr, CHECK_SOME_PICTURE},
#define INIDISP_DIR "roms/ppu/undisbeliever-inidisp/"
    {"inidisp_hammer_0f", INIDISP_DIR "inidisp_hammer_0f.sfc", 30, INIDISP_DIR "inidisp_hammer_0f.jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_0f00", INIDISP_DIR "inidisp_hammer_0f00.sfc", 30, INIDISP_DIR "inidisp_hammer_0f00.jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_0f0f", INIDISP_DIR "inidisp_hammer_0f0f.sfc", 30, INIDISP_DIR "inidisp_hammer_0f0f (does not glitch).jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_0f8f", INIDISP_DIR "inidisp_hammer_0f8f.sfc", 30, INIDISP_DIR "inidisp_hammer_0f8f.jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_0f8f_fast", INIDISP_DIR "inidisp_hammer_0f8f_fast.sfc", 30, INIDISP_DIR "inidisp_hammer_0f8f_fast.jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_0f_long", INIDISP_DIR "inidisp_hammer_0f_long.sfc", 30, INIDISP_DIR "inidisp_hammer_0f_long.jpeg", CHECK_SOME_PICTURE},
    {"inidisp_hammer_8f0f", INIDISP_DIR "inidisp_hammer_8f0f.sfc", 30, INIDISP_DIR "inidisp_hammer_8f0f.jpeg", CHECK_BLANK},
    {"inidisp_d7_glitch", INIDISP_DIR "inidisp_d7_glitch_test.sfc", 30, INIDISP_DIR "inidisp_d7_glitch_test.jpeg", CHECK_SOME_PICTURE},
    {"hdma_2100_glitch", INIDISP_DIR "hdma-2100-glitch.sfc", 30, INIDISP_DIR "hdma-2100-glitch.jpeg", CHECK_SOME_PICTURE},
    {"hdma_2100_glitch_2ch_0a", INIDISP_DIR "hdma-2100-glitch-2ch-0a.sfc", 30, INIDISP_DIR "hdma-2100-glitch-2ch-0a (does not glitch).jpeg", CHECK_SOME_PICTURE},
    {"hdma_2100_glitch_2ch_81", INIDISP_DIR "hdma-2100-glitch-2ch-81.sfc", 30, INIDISP_DIR "hdma-2100-glitch-2ch-81.jpeg", CHECK_SOME_PICTURE},
    {"hdma_21ff_2100_0f_glitch", INIDISP_DIR "hdma-21ff-2100-0f-glitch.sfc", 30, INIDISP_DIR "hdma-21ff-2100-0f-glitch.jpeg", CHECK_SOME_PICTURE},
    {"hdma_21ff_2100_glitch", INIDISP_DIR "hdma-21ff-2100-glitch.sfc", 30, INIDISP_DIR "hdma-21ff-2100-glitch.jpeg", CHECK_SOME_PICTURE},
    {"hdma_21ff_glitch", INIDISP_DIR "hdma-21ff-glitch.sfc", 30, INIDISP_DIR "hdma-21ff-glitch (does not glitch).jpeg", CHECK_SOME_PICTURE},
};

static u32 fb_px(int x, int y) { return g_frame_buffer[(size_t)y * (PPU_FB_MIN_PITCH / 4) + g_machine->ppu->max_margin + x]; }

static void write_png(const char *name) {
  char dir[512], path[600];
  snprintf(dir, sizeof dir, "%s/ppu_roms", MORVEK_TEST_OUT_DIR);
  mkdir(dir, 0777);
  snprintf(path, sizeof path, "%s/%s.png", dir, name);
  std::vector<u8> rgb(256 * 224 * 3);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      u32 p = fb_px(x, y);
      u8 *o = &rgb[(size_t)(y * 256 + x) * 3];
      o[0] = (u8)(p >> 16);
      o[1] = (u8)(p >> 8);
      o[2] = (u8)p;
    }
  EXPECT_NE(stbi_write_png(path, 256, 224, 3, rgb.data(), 256 * 3), 0) << path;
}

// The photo beside a ROM, scaled to 256 pixels wide, as a PNG next to the rendered picture.
static void write_photo_png(const char *name, const char *rel) {
  char path[512], out[600];
  snprintf(path, sizeof path, "%s/%s", MORVEK_SHARED_DIR, rel);
  int w = 0, h = 0, n = 0;
  u8 *img = stbi_load(path, &w, &h, &n, 3);
  if (!img) return;
  int ow = 256, oh = h * 256 / w;
  std::vector<u8> o((size_t)ow * oh * 3);
  for (int y = 0; y < oh; y++)
    for (int x = 0; x < ow; x++)
      memcpy(&o[((size_t)y * ow + x) * 3], &img[((size_t)(y * h / oh) * w + (size_t)(x * w / ow)) * 3], 3);
  snprintf(out, sizeof out, "%s/ppu_roms/%s_photo.png", MORVEK_TEST_OUT_DIR, name);
  stbi_write_png(out, ow, oh, 3, o.data(), ow * 3);
  stbi_image_free(img);
}

// Colour window at screen x: windows 1 and 2 per the colour-window nibble of W34SEL/WOBJSEL
// and the logic of WOBJLOG, evaluated pixel by pixel.
static int model_color_window(const Ppu *p, int x) {
  int nib = (int)((p->windowsel >> 20) & 15);
  int in1 = x >= p->window[0] && x <= p->window[1];
  int in2 = x >= p->window[2] && x <= p->window[3];
  if (nib & 1) in1 = !in1;
  if (nib & 4) in2 = !in2;
  int e1 = (nib >> 1) & 1, e2 = (nib >> 3) & 1;
  if (e1 && e2) {
    switch ((p->wbgobjlog >> 10) & 3) {
    case 0: return in1 | in2;
    case 1: return in1 & in2;
    case 2: return in1 ^ in2;
    default: return !(in1 ^ in2);
    }
  }
  return e1 ? in1 : e2 ? in2 : 0;
}

static int model_region(int v, int inside) { return v == 0 ? 1 : v == 1 ? inside : v == 2 ? !inside : 0; }

// Redraws every line and checks each pixel against the colour math of the console: add
// with a clamp at 31, subtract with a floor at 0, halving after the operation except where
// the sub screen is transparent (fixed colour) or the main colour was clipped to black,
// palettes 0-3 of OBJ never blended, and the brightness scale last.
static void check_color_math(const char *name) {
  Ppu *p = g_machine->ppu;
  int mism = 0;
  for (int line = 1; line <= 224; line++) {
    ppu_run_line(p, line);
    int sub_used = (p->cgwsel & 2) != 0;
    for (int x = 0; x < 256; x++) {
      u16 w = p->main_line[PPU_LINE_ORIGIN + x];
      int id = (w >> 8) & 15;
      int inside = model_color_window(p, x);
      int show = model_region((p->cgwsel >> 6) & 3, inside);
      int math = model_region((p->cgwsel >> 4) & 3, inside) && id <= 5 && ((p->cgadsub >> id) & 1);
      u16 c = show ? p->cgram[w & 0xFF] : 0;
      int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
      if (math) {
        u16 a = p->fixed_color;
        int half = (p->cgadsub >> 6) & 1;
        if (sub_used) {
          u16 sw = p->sub_line[PPU_LINE_ORIGIN + x];
          if (sw & 0xFF) a = p->cgram[sw & 0xFF];
          else half = 0;
        }
        if (!show) half = 0;
        int ar = a & 31, ag = (a >> 5) & 31, ab = (a >> 10) & 31;
        if (p->cgadsub & 0x80) {
          r = r > ar ? r - ar : 0;
          g = g > ag ? g - ag : 0;
          b = b > ab ? b - ab : 0;
        } else {
          r += ar;
          g += ag;
          b += ab;
        }
        if (half) {
          r >>= 1;
          g >>= 1;
          b >>= 1;
        }
        r = r > 31 ? 31 : r;
        g = g > 31 ? 31 : g;
        b = b > 31 ? 31 : b;
      }
      int br = p->inidisp & 15;
      auto e = [&](int v) { return (u32)(br * ((v << 3) | (v >> 2)) / 15); };
      u32 want = (p->inidisp & 0x80) ? 0 : (e(r) << 16) | (e(g) << 8) | e(b);
      u32 got = fb_px(x, line - 1);
      if (got != want && mism++ < 5)
        ADD_FAILURE() << name << ": line " << line << " x " << x << " got " << std::hex << got << " want " << want
                      << " main " << w << " sub " << p->sub_line[PPU_LINE_ORIGIN + x];
    }
  }
  EXPECT_EQ(mism, 0) << name;
}

class PpuPublicRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(PpuPublicRom, RunsAndWritesItsPicture) {
  const RomCase &c = GetParam();
  char path[512];
  machine_fixture_shared_path(c.rel, path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_EQ(machine_fixture_load_file(path), 1) << path;
  machine_fixture_run_frames(c.frames, 0, true);
  write_png(c.name);
  if (c.photo) write_photo_png(c.name, c.photo);
  u32 first = fb_px(0, 0);
  int differs = 0;
  for (int y = 0; y < 224 && !differs; y++)
    for (int x = 0; x < 256; x++)
      if (fb_px(x, y) != first) {
        differs = 1;
        break;
      }
  if (c.check == CHECK_BLANK) {
    EXPECT_TRUE(!differs && first == 0) << c.name << ": the console shows black";
  } else {
    EXPECT_TRUE(differs) << c.name << ": the picture is one colour " << std::hex << first;
  }
  if (c.check == CHECK_COLOR_MATH) check_color_math(c.name);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PpuPublicRom, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase> &i) { return std::string(i.param.name); });

} // namespace
