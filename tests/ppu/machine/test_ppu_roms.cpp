// The public picture test cartridges, run headless on the interpreter floor: each frame
// buffer is written as a PNG under MORVEK_TEST_OUT_DIR "/ppu_roms" for inspection, and each
// cartridge's picture is checked for what its description, its name or its photo says it
// must show. Where this renderer is known not to draw the console's picture, the case names
// the reason and the check must still fail: a listed case that starts to match fails the
// test, so the list stays true.
#include "support/machine_fixture.h"
#include "support/shared_files.h"

#include "core/beam.h"
#include "core/dma.h"
#include "ppu/ppu.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

enum {
  CHECK_COLOR_MATH,   /* the output stage agrees with a per-pixel model of colour math */
  CHECK_BRIGHTNESS,   /* brightness-steps: every level of its INIDISP ramp, then force blank */
  CHECK_PHOTO,        /* the picture matches the console's photo beside the ROM (arg) */
  CHECK_LAYERS,       /* every pixel agrees with a per-pixel model of BG tiles, OBJ and windows */
  CHECK_SAME_AS,      /* the picture equals that of the cartridge arg after as many frames */
  CHECK_TEXT,         /* n character cells hold the text colour (the brightest in the frame) */
  CHECK_WINDOW_RUNS,  /* a single-window shape: each line has at most one run of the shape */
  CHECK_SYMMETRIC,    /* as above, and every run is centred on one column */
  CHECK_SCROLLS,      /* the next frame is this one moved by a few pixels along axis n (0 x, 1 y) */
  CHECK_ENABLED_LATE, /* the display comes on mid-frame: black lines on top, then the picture */
  CHECK_FADES,        /* over the frames the picture passes through black and n brightness levels */
  CHECK_SETTLED,      /* no description of a moving picture: it holds still from one frame to the next */
};

// The per-pixel model the picture must also agree with, whatever the check says: it tells
// whether this renderer draws what it means to draw, where the check tells whether that is
// the console's picture.
enum {
  MODEL_NONE,       /* none: the check is a model itself, or no model covers the scene (BG mode 2) */
  MODEL_LAYERS,     /* the layer model of CHECK_LAYERS */
  MODEL_COLOR_MATH, /* the colour-math model of CHECK_COLOR_MATH */
};

struct RomCase {
  const char *name; /* test name */
  const char *rel;  /* path under the shared folder */
  int frames;
  int check;         /* CHECK_* above */
  int model;         /* MODEL_* above */
  const char *arg;   /* photo or cartridge to compare with */
  int n;             /* count or axis of the check */
  const char *known; /* why this renderer does not draw the console's picture; null: it must */
};

#define CM "roms/ppu/neser-colormath-tests/"
#define OBJ "roms/ppu/neser-obj-tests/"
#define BG "roms/ppu/undisbeliever-ppu-bg/"
#define WIN "roms/ppu/undisbeliever-ppu-window/"
#define INI "roms/ppu/undisbeliever-inidisp/"

static const char kRect[] = "the console's rectangular sprite sizes (OBSEL 6 and 7: 16x32/32x64, 16x32/32x32) are not "
                            "drawn: this renderer's size table keeps every sprite square";
static const char kGlitch[] =
    "the photo shows the console's INIDISP/data-bus glitch (torn sprites, stray lines), which "
    "is not modelled: the clean picture is drawn";

static const RomCase kRoms[] = {
    {"cm_add_clamp", CM "cm-add-clamp.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_sub_floor", CM "cm-sub-floor.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_add_half", CM "cm-add-half.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_sub_half", CM "cm-sub-half.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_fixed_add", CM "cm-fixed-add.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_fixed_sub_half", CM "cm-fixed-sub-half.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_sub_backdrop", CM "cm-sub-backdrop.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_obj_palettes", CM "cm-obj-palettes.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"cm_window_clip", CM "cm-window-clip.sfc", 20, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"win_layer_masks", CM "win-layer-masks.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"brightness_steps", CM "brightness-steps.sfc", 0, CHECK_BRIGHTNESS, MODEL_NONE, nullptr, 0, nullptr},

    {"obj_size_grid_0", OBJ "obj-size-grid-0.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_1", OBJ "obj-size-grid-1.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_2", OBJ "obj-size-grid-2.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_3", OBJ "obj-size-grid-3.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_4", OBJ "obj-size-grid-4.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_5", OBJ "obj-size-grid-5.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_size_grid_6", OBJ "obj-size-grid-6.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, kRect},
    {"obj_size_grid_7", OBJ "obj-size-grid-7.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, kRect},
    {"obj_palettes", OBJ "obj-palettes.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_priority", OBJ "obj-priority.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"oam_x8", OBJ "oam-x8.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_bg_priority", OBJ "obj-bg-priority.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"first_sprite_rotation", OBJ "first-sprite-rotation.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"obj_y_wrap", OBJ "obj-y-wrap.sfc", 20, CHECK_LAYERS, MODEL_NONE, nullptr, 0, kRect},
    {"object_dropout", "roms/ppu/undisbeliever-ppu-obj/object-dropout-test.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr,
     0, "a sprite at X = 256 is not counted against the 32-sprite and 34-sliver limits as the console counts it"},

    {"textbuffer_hello", BG "textbuffer-hello-world.sfc", 30, CHECK_TEXT, MODEL_LAYERS, nullptr, 15, nullptr},
    {"vram_writes_no_dma", BG "vram-writes-without-dma.sfc", 30, CHECK_TEXT, MODEL_LAYERS, nullptr, 10, nullptr},
    {"vmain_1bpp_tiles_0", BG "vmain-1bpp-tiles-0.sfc", 200, CHECK_TEXT, MODEL_LAYERS, nullptr, 17, nullptr},
    {"vmain_1bpp_tiles_1", BG "vmain-1bpp-tiles-1.sfc", 200, CHECK_TEXT, MODEL_LAYERS, nullptr, 17, nullptr},
    {"vmain_1bpp_remap", BG "vmain-1bpp-with-remapping.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-1bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_2bpp_remap", BG "vmain-2bpp-with-remapping.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-2bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_2bpp_split_remap", BG "vmain-2bpp-split-with-remapping.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-2bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_4bpp_remap", BG "vmain-4bpp-with-remapping.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-4bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_4bpp_remap_word", BG "vmain-4bpp-with-remapping-word.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-4bpp-no-remapping-word.sfc", 0, nullptr},
    {"vmain_4bpp_word", BG "vmain-4bpp-no-remapping-word.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-4bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_8bpp_remap", BG "vmain-8bpp-with-remapping.sfc", 200, CHECK_SAME_AS, MODEL_LAYERS,
     BG "vmain-8bpp-no-remapping.sfc", 0, nullptr},
    {"vmain_hscroll", BG "vmain-horizontal-scrolling.sfc", 200, CHECK_SCROLLS, MODEL_LAYERS, nullptr, 0, nullptr},
    {"vmain_vscroll", BG "vmain-vertical-scrolling.sfc", 200, CHECK_SCROLLS, MODEL_LAYERS, nullptr, 1, nullptr},
    {"vmain_vscroll_2_rows", BG "vmain-vertical-scrolling-2-rows.sfc", 200, CHECK_SCROLLS, MODEL_LAYERS, nullptr, 1,
     nullptr},

    {"window_shapes_single", WIN "window-shapes-single.sfc", 30, CHECK_WINDOW_RUNS, MODEL_COLOR_MATH, nullptr, 0,
     nullptr},
    {"window_precalc_single", WIN "window-precalculated-single.sfc", 30, CHECK_WINDOW_RUNS, MODEL_COLOR_MATH, nullptr,
     0, nullptr},
    {"window_precalc_symmetrical", WIN "window-precalculated-symmetrical.sfc", 30, CHECK_SYMMETRIC, MODEL_COLOR_MATH,
     nullptr, 0, nullptr},
    {"window_mask_logic", WIN "window-mask-logic.sfc", 30, CHECK_COLOR_MATH, MODEL_NONE, nullptr, 0, nullptr},
    {"inidisp_fadein_fadeout", WIN "inidisp_fadein_fadeout.sfc", 0, CHECK_FADES, MODEL_NONE, nullptr, 16, nullptr},

    {"inidisp_hammer_0f", INI "inidisp_hammer_0f.sfc", 30, CHECK_PHOTO, MODEL_LAYERS, INI "inidisp_hammer_0f.jpeg", 0,
     nullptr},
    {"inidisp_hammer_0f00", INI "inidisp_hammer_0f00.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_0f00.jpeg", 0, nullptr},
    {"inidisp_hammer_0f0f", INI "inidisp_hammer_0f0f.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_0f0f (does not glitch).jpeg", 0, nullptr},
    {"inidisp_hammer_0f8f", INI "inidisp_hammer_0f8f.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_0f8f.jpeg", 0, kGlitch},
    {"inidisp_hammer_0f8f_fast", INI "inidisp_hammer_0f8f_fast.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_0f8f_fast.jpeg", 0, nullptr},
    {"inidisp_hammer_0f_long", INI "inidisp_hammer_0f_long.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_0f_long.jpeg", 0, nullptr},
    {"inidisp_hammer_8f0f", INI "inidisp_hammer_8f0f.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_hammer_8f0f.jpeg", 0, nullptr},
    {"inidisp_d7_glitch", INI "inidisp_d7_glitch_test.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "inidisp_d7_glitch_test.jpeg", 0, nullptr},
    {"hdma_2100_glitch", INI "hdma-2100-glitch.sfc", 30, CHECK_PHOTO, MODEL_LAYERS, INI "hdma-2100-glitch.jpeg", 0,
     kGlitch},
    {"hdma_2100_glitch_2ch_0a", INI "hdma-2100-glitch-2ch-0a.sfc", 30, CHECK_PHOTO, MODEL_NONE,
     INI "hdma-2100-glitch-2ch-0a (does not glitch).jpeg", 0, nullptr},
    {"hdma_2100_glitch_2ch_81", INI "hdma-2100-glitch-2ch-81.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "hdma-2100-glitch-2ch-81.jpeg", 0, kGlitch},
    {"hdma_21ff_2100_0f_glitch", INI "hdma-21ff-2100-0f-glitch.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "hdma-21ff-2100-0f-glitch.jpeg", 0, nullptr},
    {"hdma_21ff_2100_glitch", INI "hdma-21ff-2100-glitch.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "hdma-21ff-2100-glitch.jpeg", 0, kGlitch},
    {"hdma_21ff_glitch", INI "hdma-21ff-glitch.sfc", 30, CHECK_PHOTO, MODEL_LAYERS,
     INI "hdma-21ff-glitch (does not glitch).jpeg", 0, nullptr},
    {"inidisp_enable_display_mid_frame", INI "inidisp_enable_display_mid_frame.sfc", 30, CHECK_ENABLED_LATE,
     MODEL_LAYERS, nullptr, 0, nullptr},
    {"hdmaen_latch_test", INI "hdmaen_latch_test.sfc", 30, CHECK_SETTLED, MODEL_LAYERS, nullptr, 0, nullptr},
    {"hdmaen_latch_test_2", INI "hdmaen_latch_test_2.sfc", 30, CHECK_SETTLED, MODEL_LAYERS, nullptr, 0, nullptr},
    {"inidisp_brightness_delay", INI "inidisp_brightness_delay.sfc", 30, CHECK_SETTLED, MODEL_LAYERS, nullptr, 0,
     nullptr},
    {"inidisp_forgot_to_force_blank", INI "inidisp_forgot_to_force_blank.sfc", 30, CHECK_SETTLED, MODEL_LAYERS, nullptr,
     0, nullptr},
    // No description and no photo: the S-CPU-A DMA tests are checked against the layer model
    // only (line 1 changes brightness every fifth frame through the HDMA to INIDISP, so
    // they are not still).
    {"scpu_a_dma_bug_1", INI "scpu-a-dma-bug-1.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_2", INI "scpu-a-dma-bug-2.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_3", INI "scpu-a-dma-bug-3.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_5", INI "scpu-a-dma-bug-5.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_ch0", INI "scpu-a-dma-bug-ch0.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_fix", INI "scpu-a-dma-bug-fix.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_fix2", INI "scpu-a-dma-bug-fix2.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_r2", INI "scpu-a-dma-bug-r2.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_strange", INI "scpu-a-dma-bug-strange.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
    {"scpu_a_dma_bug_two_regs", INI "scpu-a-dma-bug-two-regs.sfc", 30, CHECK_LAYERS, MODEL_NONE, nullptr, 0, nullptr},
};

struct Verdict {
  bool match;
  std::string detail; /* the first difference, or what was seen */
};

static Verdict verdict(bool match, const std::string &detail) { return Verdict{match, detail}; }

static std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char *f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

typedef std::vector<u32> Frame; /* 256 x 224, 0x00RRGGBB */

static u32 fb_px(int x, int y) {
  return g_frame_buffer[(size_t)y * (PPU_FB_MIN_PITCH / 4) + g_machine->ppu->max_margin + x];
}

static Frame grab(void) {
  Frame f(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) f[(size_t)y * 256 + x] = fb_px(x, y);
  return f;
}

static bool load_and_run(const char *rel, int frames) {
  char path[PATH_MAX];
  machine_fixture_shared_path(rel, path, sizeof path);
  if (machine_fixture_load_file(path) != 1) return false;
  machine_fixture_run_frames(frames, 0, true);
  return true;
}

static void write_png(const char *name, const Frame &f) {
  const std::string dir = std::string(MORVEK_TEST_OUT_DIR) + "/ppu_roms", path = dir + "/" + name + ".png";
  mkdir(dir.c_str(), 0777);
  std::vector<u8> rgb(256 * 224 * 3);
  for (size_t i = 0; i < 256 * 224; i++) {
    rgb[i * 3] = (u8)(f[i] >> 16);
    rgb[i * 3 + 1] = (u8)(f[i] >> 8);
    rgb[i * 3 + 2] = (u8)f[i];
  }
  EXPECT_NE(stbi_write_png(path.c_str(), 256, 224, 3, rgb.data(), 256 * 3), 0) << path;
}

// The console's 15-bit colour through the brightness scale, as the video DAC shows it.
static u32 rgb_of(u16 c, int brightness) {
  auto e = [&](int v) { return (u32)(brightness * ((v << 3) | (v >> 2)) / 15); };
  return (e(c & 31) << 16) | (e((c >> 5) & 31) << 8) | e((c >> 10) & 31);
}

// Whether x is inside a layer's window: nib is its 4-bit field (window 1 and 2 enable and
// invert bits), logic combines the two when both are enabled (OR, AND, XOR, XNOR).
static int model_window(const Ppu *p, int nib, int logic, int x) {
  int in1 = x >= p->window[0] && x <= p->window[1];
  int in2 = x >= p->window[2] && x <= p->window[3];
  if (nib & 1) in1 = !in1;
  if (nib & 4) in2 = !in2;
  int e1 = (nib >> 1) & 1, e2 = (nib >> 3) & 1;
  if (e1 && e2) {
    switch (logic & 3) {
    case 0: return in1 | in2;
    case 1: return in1 & in2;
    case 2: return in1 ^ in2;
    default: return !(in1 ^ in2);
    }
  }
  return e1 ? in1 : e2 ? in2 : 0;
}

static int model_color_window(const Ppu *p, int x) {
  return model_window(p, (int)((p->windowsel >> 20) & 15), (p->wbgobjlog >> 10) & 3, x);
}

static int model_region(int v, int inside) { return v == 0 ? 1 : v == 1 ? inside : v == 2 ? !inside : 0; }

// Draws the last frame again line by line as the floor's render hook does (the captured
// register writes replayed up to each line, HDMA run between lines), calling check after
// each line with the registers that line was drawn with. Returns the number of pixels of
// the redrawn frame that differ from f, the frame the hook drew.
typedef void (*LineCheck)(const Ppu *p, int line, void *user);
static int redraw_frame(const Frame &f, LineCheck check, void *user) {
  Ppu *ppu = g_machine->ppu;
  Dma *dma = g_machine->dma;
  snes_set_beam_hdma(g_machine, 0);
  ppu_replay_begin(ppu);
  dma_hdma_frame_init(dma);
  dma_hdma_preview(dma);
  ppu_run_line(ppu, 0);
  for (int line = 1; line <= 224; line++) {
    ppu_replay_to_line(ppu, line - 1);
    u8 hdmaen;
    if (ppu_replay_take_hdmaen(&hdmaen)) dma_start(dma, hdmaen, true);
    ppu_run_line(ppu, line);
    check(ppu, line, user);
    dma_hdma_line(dma);
  }
  ppu_replay_end(ppu);
  int d = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) d += fb_px(x, y) != f[(size_t)y * 256 + x];
  return d;
}

struct Mismatches {
  int count;
  std::string first;
};

static void note_mismatch(Mismatches *m, const std::string &what) {
  if (m->count++ == 0) m->first = what;
}

static Verdict mismatch_verdict(const Mismatches &m, int redraw_diff, const char *against) {
  if (redraw_diff)
    return verdict(false, fmt("the frame drawn again differs from the frame shown in %d pixels", redraw_diff));
  return verdict(m.count == 0,
                 m.count ? fmt("%d pixels differ from %s; first at %s", m.count, against, m.first.c_str()) : "");
}

// Redraws every line and checks each pixel against the colour math of the console: add
// with a clamp at 31, subtract with a floor at 0, halving after the operation except where
// the sub screen is transparent (fixed colour) or the main colour was clipped to black,
// palettes 0-3 of OBJ never blended, and the brightness scale last.
static void color_math_line(const Ppu *p, int line, void *user) {
  Mismatches *m = (Mismatches *)user;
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
        if (sw & 0xFF)
          a = p->cgram[sw & 0xFF];
        else
          half = 0;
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
    u32 want = (p->inidisp & 0x80) ? 0 : rgb_of((u16)(r | (g << 5) | (b << 10)), p->inidisp & 15);
    u32 got = fb_px(x, line - 1);
    if (got != want)
      note_mismatch(m, fmt("line %d x %d: got %06x, want %06x (main word %04x, sub word %04x)", line, x, got, want, w,
                           p->sub_line[PPU_LINE_ORIGIN + x]));
  }
}

static Verdict check_color_math(const Frame &f) {
  Mismatches m = {0, ""};
  int d = redraw_frame(f, color_math_line, &m);
  return mismatch_verdict(m, d, "the colour-math model");
}

// brightness-steps: level N is shown for frames 64N to 64N + 63 (sampled mid-plateau), full
// brightness for frames 1024-1151 and force blank from frame 1152. Each sample is checked
// against the colour-math model, which applies the brightness scale, and the register.
static Verdict check_brightness_steps(const char *rel) {
  char path[PATH_MAX];
  machine_fixture_shared_path(rel, path, sizeof path);
  if (machine_fixture_load_file(path) != 1) return verdict(false, "does not load");
  int done = 0;
  for (int n = 0; n <= 18; n++) {
    int at = n < 16 ? 64 * n + 32 : n == 16 ? 1024 + 64 : 1152 + 32 + 64 * (n - 17);
    machine_fixture_run_frames(at - done, 0, true);
    done = at;
    const Ppu *p = g_machine->ppu;
    int want_blank = n >= 17, want_level = n < 16 ? n : 15;
    if (want_blank ? !(p->inidisp & 0x80) : (p->inidisp & 0x8F) != want_level)
      return verdict(false, fmt("frame %d: INIDISP %02x", at, p->inidisp));
    Frame f = grab();
    bool lit = false;
    for (u32 px : f) lit |= px != 0;
    if (lit == (want_blank || want_level == 0)) return verdict(false, fmt("frame %d: picture lit %d", at, lit));
    Verdict v = check_color_math(f);
    if (!v.match) return verdict(false, fmt("frame %d: %s", at, v.detail.c_str()));
  }
  return verdict(true, "");
}

// The photos are 1920x1080 captures of the console's picture; the 256x224 picture fills the
// rectangle below. The capture's colour response (gain and offset per channel) is fixed; each
// 8x8 block of the picture must agree with the photo's mean colour over the block's area.
static Verdict check_photo(const Frame &f, const char *rel, const char *name) {
  static const double kX0 = 101, kX1 = 1819, kY0 = 35, kY1 = 1045;
  static const double kGain[3] = {0.90, 0.97, 0.77}, kOffset[3] = {9, 1, 8};
  static const double kTolerance = 28; /* clean pictures stay within 22 */
  char path[PATH_MAX];
  machine_fixture_shared_path(rel, path, sizeof path);
  int w = 0, h = 0, n = 0;
  u8 *img = stbi_load(path, &w, &h, &n, 3);
  if (!img) return verdict(false, fmt("cannot read %s", path));
  if (w != 1920 || h != 1080) {
    stbi_image_free(img);
    return verdict(false, fmt("%s is %dx%d, not 1920x1080", path, w, h));
  }
  // The photo's picture area at the frame's size, beside the rendered picture for inspection.
  Frame shot(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      const u8 *q =
          &img[((size_t)(kY0 + (kY1 - kY0) * (y + 0.5) / 224) * w + (size_t)(kX0 + (kX1 - kX0) * (x + 0.5) / 256)) * 3];
      shot[(size_t)y * 256 + x] = (u32)(q[0] << 16 | q[1] << 8 | q[2]);
    }
  write_png((std::string(name) + "_photo").c_str(), shot);
  int bad = 0;
  double worst = 0;
  std::string where;
  for (int by = 0; by < 28; by++)
    for (int bx = 0; bx < 32; bx++) {
      double mine[3] = {0, 0, 0}, photo[3] = {0, 0, 0};
      for (int y = by * 8; y < by * 8 + 8; y++)
        for (int x = bx * 8; x < bx * 8 + 8; x++)
          for (int k = 0; k < 3; k++) mine[k] += (f[(size_t)y * 256 + x] >> (16 - 8 * k)) & 255;
      int px0 = (int)(kX0 + (kX1 - kX0) * bx / 32 + 2), px1 = (int)(kX0 + (kX1 - kX0) * (bx + 1) / 32 - 2);
      int py0 = (int)(kY0 + (kY1 - kY0) * by / 28 + 2), py1 = (int)(kY0 + (kY1 - kY0) * (by + 1) / 28 - 2);
      int cnt = 0;
      for (int y = py0; y < py1; y++)
        for (int x = px0; x < px1; x++, cnt++)
          for (int k = 0; k < 3; k++) photo[k] += img[((size_t)y * w + x) * 3 + k];
      double e = 0;
      for (int k = 0; k < 3; k++) {
        double d = kGain[k] * mine[k] / 64 + kOffset[k] - photo[k] / cnt;
        e += d * d;
      }
      e = sqrt(e / 3);
      if (e > worst) worst = e;
      if (e > kTolerance && bad++ == 0) where = fmt("block (%d, %d) off by %.0f", bx * 8, by * 8, e);
    }
  stbi_image_free(img);
  return verdict(bad == 0, bad ? fmt("%d of 896 blocks differ from the photo; first %s", bad, where.c_str())
                               : fmt("worst block off by %.0f", worst));
}

// ---- Per-pixel model of BG tiles (modes 0 and 1, 8x8 tiles), sprites and layer windows ----

// Sprite sizes (width, height) by OBSEL bits 5-7, small then large, as the console draws them.
static const int kObjW[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};
static const int kObjH[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {32, 64}, {32, 32}};

struct ObjPixel {
  int color; /* CGRAM index, 0 where no sprite shows */
  int prio;
};

// The sprites of screen row y: the first 32 in range in OAM order from the first sprite (a
// sprite at X = 256 counts, although it is not seen), then 8-pixel slivers counted from the
// last listed sprite back, 34 at most, and the sprite listed first in front.
static void model_obj_row(const Ppu *p, int y, ObjPixel out[256]) {
  for (int x = 0; x < 256; x++) out[x] = ObjPixel{0, 0};
  int first = (p->oamadd[1] & 0x80) ? (p->oamadd[0] >> 1) & 127 : 0;
  int sz = (p->obsel >> 5) & 7;
  int list[32], n = 0;
  for (int k = 0; k < 128; k++) {
    int i = (first + k) & 127;
    int hi = (p->oam_hi[i >> 2] >> ((i & 3) * 2)) & 3;
    int w = kObjW[sz][hi >> 1], h = kObjH[sz][hi >> 1];
    int sy = p->oam[i * 2] >> 8, sx = (p->oam[i * 2] & 0xFF) | ((hi & 1) << 8);
    if (((y - sy) & 255) >= h) continue;
    if (sx >= 256) sx -= 512;
    if (!(sx > -w || sx == -256)) continue;
    if (n == 32) break;
    list[n++] = i;
  }
  // Slivers: counted from the last listed sprite; those past 34 are not fetched.
  u8 fetched[32][8];
  memset(fetched, 0, sizeof fetched);
  int slivers = 0;
  for (int j = n - 1; j >= 0 && slivers < 34; j--) {
    int i = list[j];
    int hi = (p->oam_hi[i >> 2] >> ((i & 3) * 2)) & 3;
    int w = kObjW[sz][hi >> 1];
    int sx = (p->oam[i * 2] & 0xFF) | ((hi & 1) << 8);
    if (sx >= 256) sx -= 512;
    for (int c = 0; c < w / 8 && slivers < 34; c++) {
      int x = sx + c * 8;
      if (sx == -256 || (x > -8 && x < 256)) {
        fetched[j][c] = 1;
        slivers++;
      }
    }
  }
  u32 base = (u32)(p->obsel & 7) << 13, gap = (u32)(((p->obsel >> 3) & 3) + 1) << 12;
  for (int j = n - 1; j >= 0; j--) {
    int i = list[j];
    int hi = (p->oam_hi[i >> 2] >> ((i & 3) * 2)) & 3;
    int w = kObjW[sz][hi >> 1], h = kObjH[sz][hi >> 1];
    int sy = p->oam[i * 2] >> 8, sx = (p->oam[i * 2] & 0xFF) | ((hi & 1) << 8);
    if (sx >= 256) sx -= 512;
    int tile = p->oam[i * 2 + 1] & 0xFF, attr = p->oam[i * 2 + 1] >> 8;
    int r = (y - sy) & 255;
    if (attr & 0x80) r = h - 1 - r;
    for (int px = 0; px < w; px++) {
      int x = sx + px;
      if (x < 0 || x >= 256 || !fetched[j][px / 8]) continue;
      int k = (attr & 0x40) ? w - 1 - px : px;
      int t = ((tile & 0xF0) + (r >> 3) * 16 + (((tile & 15) + (k >> 3)) & 15)) & 0xFF;
      u32 a = (base + ((attr & 1) ? gap : 0) + (u32)t * 16 + (u32)(r & 7)) & 0x7FFF;
      int bit = 7 - (k & 7);
      int c = ((p->vram[a] >> bit) & 1) | (((p->vram[a] >> (bit + 8)) & 1) << 1) |
              (((p->vram[(a + 8) & 0x7FFF] >> bit) & 1) << 2) | (((p->vram[(a + 8) & 0x7FFF] >> (bit + 8)) & 1) << 3);
      if (c) out[x] = ObjPixel{128 + ((attr >> 1) & 7) * 16 + c, (attr >> 4) & 3};
    }
  }
}

// BG layer n (0-3) at screen (x, y) with bpp bits per pixel: CGRAM index (0 transparent) and
// the tile's priority bit. The first visible line shows row VOFS + 1 of the map.
static int model_bg_pixel(const Ppu *p, int n, int bpp, int x, int y, int *prio) {
  int px = (x + p->hscroll[n]) & 1023, py = (y + 1 + p->vscroll[n]) & 1023;
  int tx = (px >> 3) & 63, ty = (py >> 3) & 63, sc = p->bgsc[n] & 3;
  u32 map = (u32)(p->bgsc[n] & 0xFC) << 8;
  u32 a = map + (u32)((ty & 31) * 32 + (tx & 31));
  if ((tx & 32) && (sc & 1)) a += 0x400;
  if ((ty & 32) && (sc & 2)) a += (sc & 1) ? 0x800 : 0x400;
  u16 e = p->vram[a & 0x7FFF];
  int r = (e & 0x8000) ? 7 - (py & 7) : py & 7;
  int bit = (e & 0x4000) ? px & 7 : 7 - (px & 7);
  u32 t = ((u32)((p->bg_tile_adr >> (4 * n)) & 15) << 12) + (u32)(e & 0x3FF) * (u32)(bpp * 4) + (u32)r;
  int c = 0;
  for (int plane = 0; plane < bpp; plane += 2) {
    u16 wd = p->vram[(t + (u32)plane * 4) & 0x7FFF];
    c |= (((wd >> bit) & 1) | (((wd >> (bit + 8)) & 1) << 1)) << plane;
  }
  *prio = (e >> 13) & 1;
  if (!c) return 0;
  int pal = (e >> 10) & 7;
  if (bpp == 8) return c;
  return bpp == 4 ? pal * 16 + c : ((p->bgmode & 7) == 0 ? n * 32 : 0) + pal * 4 + c;
}

// The console's layer order in modes 0, 1 and 3 as ranks (lower in front): the bits per pixel
// of each BG, OBJ by priority 0-3, and each BG's low and high priority tiles. Mode 2 needs
// offset-per-tile, which the model does not draw.
struct ModeOrder {
  int layers;
  int bpp[4];
  int obj[4];
  int bg[4][2];
};
static const ModeOrder kOrder[4] = {
    {4, {2, 2, 2, 2}, {9, 6, 3, 0}, {{4, 1}, {5, 2}, {10, 7}, {11, 8}}},
    {3, {4, 4, 2, 0}, {8, 6, 3, 0}, {{4, 1}, {5, 2}, {9, 7}, {0, 0}}},
    {0, {0, 0, 0, 0}, {0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {2, {8, 4, 0, 0}, {6, 4, 2, 0}, {{5, 1}, {7, 3}, {0, 0}, {0, 0}}},
};

// Checks every pixel against the model: layers of TM, hidden where TMW and the layer's
// window say so, in the console's order; no colour math.
static void layers_line(const Ppu *p, int line, void *user) {
  Mismatches *m = (Mismatches *)user;
  int y = line - 1;
  int mode = p->bgmode & 7;
  if (mode == 2 || mode > 3 || ((p->bgmode >> 4) & p->tm & 15) || (p->mosaic & p->tm & 15) || (p->setini & 2) ||
      (mode == 3 && (p->cgwsel & 1))) {
    note_mismatch(m, fmt("line %d: the model draws modes 0, 1 and 3 with 8x8 tiles and palettes only (BGMODE %02x)",
                         line, p->bgmode));
    return;
  }
  if ((p->cgadsub & 0x3F) || (p->cgwsel & 0xC0)) {
    note_mismatch(
        m, fmt("line %d: the model draws no colour math (CGWSEL %02x CGADSUB %02x)", line, p->cgwsel, p->cgadsub));
    return;
  }
  const ModeOrder *o = &kOrder[mode];
  int bg3_top = mode == 1 && (p->bgmode & 8); /* BG3's high tiles in front of everything */
  ObjPixel obj[256];
  {
    model_obj_row(p, y, obj);
    for (int x = 0; x < 256; x++) {
      int best = 99, color = 0;
      for (int n = 0; n < o->layers; n++) {
        if (!((p->tm >> n) & 1)) continue;
        if (((p->tmw >> n) & 1) &&
            model_window(p, (int)((p->windowsel >> (4 * n)) & 15), (p->wbgobjlog >> (2 * n)) & 3, x))
          continue;
        int prio = 0;
        int c = model_bg_pixel(p, n, o->bpp[n], x, y, &prio);
        if (!c) continue;
        int rank = (n == 2 && prio && bg3_top) ? -1 : o->bg[n][prio];
        if (rank < best) best = rank, color = c;
      }
      if ((p->tm & 0x10) && obj[x].color &&
          !((p->tmw & 0x10) && model_window(p, (int)((p->windowsel >> 16) & 15), (p->wbgobjlog >> 8) & 3, x))) {
        int rank = o->obj[obj[x].prio];
        if (rank < best) best = rank, color = obj[x].color;
      }
      u32 want = (p->inidisp & 0x80) ? 0 : rgb_of(p->cgram[color], p->inidisp & 15);
      u32 got = fb_px(x, y);
      if (got != want) note_mismatch(m, fmt("(%d, %d): got %06x, want %06x", x, y, got, want));
    }
  }
}

static Verdict check_layers(const Frame &f) {
  Mismatches m = {0, ""};
  int d = redraw_frame(f, layers_line, &m);
  return mismatch_verdict(m, d, "the layer model");
}

// ---- Properties read off the picture ----

static Verdict check_text(const Frame &f, int cells) {
  u32 text = 0;
  int best = -1;
  for (u32 px : f) {
    int s = (int)((px >> 16) & 255) + (int)((px >> 8) & 255) + (int)(px & 255);
    if (s > best) best = s, text = px;
  }
  int n = 0;
  for (int cy = 0; cy < 28; cy++)
    for (int cx = 0; cx < 32; cx++) {
      bool has = false;
      for (int y = cy * 8; y < cy * 8 + 8 && !has; y++)
        for (int x = cx * 8; x < cx * 8 + 8 && !has; x++) has = f[(size_t)y * 256 + x] == text;
      n += has;
    }
  return verdict(n == cells, fmt("%d character cells hold the text colour %06x, want %d", n, text, cells));
}

// Runs of colour `shape` on row y: their count, the first run's left and the last one's right.
static int runs_on_line(const Frame &f, int y, u32 shape, int *left, int *right) {
  int runs = 0;
  for (int x = 0; x < 256; x++) {
    bool in = f[(size_t)y * 256 + x] == shape;
    bool was = x > 0 && f[(size_t)y * 256 + x - 1] == shape;
    if (in && !was && runs++ == 0) *left = x;
    if (in) *right = x;
  }
  return runs;
}

// A single-window shape over a plain backdrop: two colours, one of them (the inside) in at
// most one run on every line; with `symmetric`, every run not cut by the screen edge is
// centred on the same column.
static Verdict check_window_runs(const Frame &f, bool symmetric) {
  u32 colors[2] = {f[0], f[0]};
  for (u32 px : f) {
    if (px == colors[0] || px == colors[1]) continue;
    if (colors[1] != colors[0])
      return verdict(false, fmt("more than two colours: %06x %06x %06x", colors[0], colors[1], px));
    colors[1] = px;
  }
  if (colors[0] == colors[1]) return verdict(false, fmt("the picture is one colour %06x", colors[0]));
  std::string why;
  for (u32 shape : colors) {
    int lines = 0, centre2 = -1;
    bool single = true;
    for (int y = 0; y < 224 && single; y++) {
      int l = 0, r = 0;
      int runs = runs_on_line(f, y, shape, &l, &r);
      if (runs > 1) {
        single = false;
        why += fmt("%06x: line %d has %d runs; ", shape, y + 1, runs);
        break;
      }
      if (!runs) continue;
      lines++;
      if (symmetric && l > 0 && r < 255) {
        if (centre2 < 0)
          centre2 = l + r;
        else if (abs(l + r - centre2) > 1) {
          single = false;
          why += fmt("%06x: line %d: run %d-%d is not centred on column %.1f; ", shape, y + 1, l, r, centre2 / 2.0);
        }
      }
    }
    if (single && lines >= 8) return verdict(true, fmt("%06x: %d lines of one run each", shape, lines));
    if (single) why += fmt("%06x: only %d lines show it; ", shape, lines);
  }
  return verdict(false, why);
}

static bool shifted_equal(const Frame &a, const Frame &b, int axis, int d) {
  int n = 0, same = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      int sx = axis == 0 ? x + d : x, sy = axis == 1 ? y + d : y;
      if (sx < 0 || sx >= 256 || sy < 0 || sy >= 224) continue;
      n++;
      same += b[(size_t)y * 256 + x] == a[(size_t)sy * 256 + sx];
    }
  return same == n;
}

static Verdict check_scrolls(const Frame &a, int axis) {
  machine_fixture_run_frames(1, 0, true);
  Frame b = grab();
  for (int d = -8; d <= 8; d++)
    if (d && shifted_equal(a, b, axis, d)) return verdict(true, fmt("moved by %d pixels", d));
  return verdict(false, fmt("the next frame is not this one moved by 1-8 pixels along %s", axis ? "y" : "x"));
}

static bool line_black(const Frame &f, int y) {
  for (int x = 0; x < 256; x++)
    if (f[(size_t)y * 256 + x]) return false;
  return true;
}

static Verdict check_enabled_late(const Frame &f) {
  int top = 0;
  while (top < 224 && line_black(f, top)) top++;
  if (top == 0 || top >= 200) return verdict(false, fmt("%d black lines at the top", top));
  for (int y = top; y < 224; y++)
    if (line_black(f, y)) return verdict(false, fmt("line %d is black below the first lit line %d", y, top));
  return verdict(true, fmt("black down to line %d, then the picture", top));
}

// A fade: the sum of all pixels takes at least `levels` distinct values over 400 frames,
// among them 0 (black or force blank), and it rises and falls.
static Verdict check_fades(const char *rel, int levels) {
  char path[PATH_MAX];
  machine_fixture_shared_path(rel, path, sizeof path);
  if (machine_fixture_load_file(path) != 1) return verdict(false, "does not load");
  std::vector<u64> seen;
  int rises = 0, falls = 0;
  u64 prev = 0;
  for (int i = 0; i < 400; i++) {
    machine_fixture_run_frames(1, 0, true);
    Frame f = grab();
    u64 s = 0;
    for (u32 px : f) s += ((px >> 16) & 255) + ((px >> 8) & 255) + (px & 255);
    bool known = false;
    for (u64 v : seen) known |= v == s;
    if (!known) seen.push_back(s);
    if (i) rises += s > prev, falls += s < prev;
    prev = s;
  }
  bool black = false;
  for (u64 v : seen) black |= v == 0;
  bool ok = black && (int)seen.size() >= levels && rises >= levels - 1 && falls >= levels - 1;
  return verdict(ok, fmt("%zu levels, black %d, %d rises, %d falls", seen.size(), black, rises, falls));
}

static Verdict check_settled(const Frame &a) {
  machine_fixture_run_frames(1, 0, true);
  Frame b = grab();
  int d = 0;
  int first = -1;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i] && d++ == 0) first = (int)(i / 256);
  return verdict(d == 0, fmt("%d pixels change in the next frame, the first on line %d", d, first + 1));
}

static void PrintTo(const RomCase &c, std::ostream *os) { *os << c.name; }

class PpuPublicRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(PpuPublicRom, ShowsWhatItsDescriptionSays) {
  const RomCase &c = GetParam();
  char path[PATH_MAX];
  machine_fixture_shared_path(c.rel, path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  if (c.check == CHECK_SAME_AS || c.check == CHECK_PHOTO) {
    char other[PATH_MAX];
    machine_fixture_shared_path(c.arg, other, sizeof other);
    REQUIRE_SHARED_FILE(other);
  }
  Verdict v;
  if (c.check == CHECK_BRIGHTNESS) {
    v = check_brightness_steps(c.rel);
    write_png(c.name, grab());
  } else if (c.check == CHECK_FADES) {
    v = check_fades(c.rel, c.n);
    write_png(c.name, grab());
  } else {
    ASSERT_TRUE(load_and_run(c.rel, c.frames)) << path;
    Frame f = grab();
    write_png(c.name, f);
    if (c.model != MODEL_NONE) {
      Verdict m = c.model == MODEL_LAYERS ? check_layers(f) : check_color_math(f);
      EXPECT_TRUE(m.match) << c.name << ": " << m.detail;
    }
    switch (c.check) {
    case CHECK_COLOR_MATH: v = check_color_math(f); break;
    case CHECK_PHOTO: v = check_photo(f, c.arg, c.name); break;
    case CHECK_LAYERS: v = check_layers(f); break;
    case CHECK_TEXT: v = check_text(f, c.n); break;
    case CHECK_WINDOW_RUNS:
    case CHECK_SYMMETRIC: v = check_window_runs(f, c.check == CHECK_SYMMETRIC); break;
    case CHECK_SCROLLS: v = check_scrolls(f, c.n); break;
    case CHECK_ENABLED_LATE: v = check_enabled_late(f); break;
    case CHECK_SETTLED: v = check_settled(f); break;
    case CHECK_SAME_AS: {
      ASSERT_TRUE(load_and_run(c.arg, c.frames)) << c.arg;
      Frame g = grab();
      int d = 0;
      for (size_t i = 0; i < f.size(); i++) d += f[i] != g[i];
      v = verdict(d == 0, fmt("%d pixels differ from %s", d, c.arg));
      break;
    }
    default: FAIL() << "unknown check " << c.check;
    }
  }
  if (c.known) {
    EXPECT_FALSE(v.match) << c.name << " now shows the console's picture: take it off the list of known differences ("
                          << c.known << ")";
    printf("%s: known difference (%s): %s\n", c.name, c.known, v.detail.c_str());
  } else {
    EXPECT_TRUE(v.match) << c.name << ": " << v.detail;
  }
}

// The per-pixel renderer (render flag bit 0 clear) draws each picture cartridge's frame
// exactly as the whole-line renderer does: none of them uses what the two may draw apart
// (offset-per-tile rows, vertical mosaic alignment, direct colour, hi-res, interlace).
class PpuBothRenderers : public ::testing::TestWithParam<RomCase> {};

TEST_P(PpuBothRenderers, SameFrame) {
  const RomCase &c = GetParam();
  if (c.check == CHECK_BRIGHTNESS || c.check == CHECK_FADES) GTEST_SKIP() << "drives its own frames";
  char path[PATH_MAX];
  machine_fixture_shared_path(c.rel, path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(load_and_run(c.rel, c.frames)) << path;
  Frame whole = grab();
  // The shown frame drawn again from its captured writes, line by line, per pixel.
  ASSERT_EQ(ppu_set_render_target(g_machine->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, 0), 1);
  int d = redraw_frame(whole, [](const Ppu *, int, void *) {}, nullptr);
  EXPECT_EQ(d, 0) << c.name << ": " << d << " pixels of the per-pixel frame differ from the whole-line frame";
}

INSTANTIATE_TEST_SUITE_P(Pictures, PpuBothRenderers, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Pictures, PpuPublicRom, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase> &i) { return std::string(i.param.name); });

} // namespace
