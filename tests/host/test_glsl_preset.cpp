// Shader presets on Mesa (offscreen driver), from the fixtures in
// tests/host/fixtures/shaders: the pass count's range, the per-pass keys and their
// messages, sources (no version line, includes and their depth, pragmas), the two-pass
// preset with a lookup image and a parameter, previous pictures, output sizes, lookup
// image limits, the file's places and the Shader setting's reloads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/gl_renderer.h"
#include "host/glsl_preset.h"
#include "host/paths.h"
#include "host/present.h"
#include "platform/byte_order.h"
#include "platform/hash.h"

namespace {

void write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Loads path with standard error captured into *err.
GlslPreset *load(const std::string &path, std::string *err) {
  testing::internal::CaptureStderr();
  GlslPreset *p = glsl_preset_load(path.c_str());
  *err = testing::internal::GetCapturedStderr();
  return p;
}

std::string passes(int n, const char *shader = "copy.glsl") {
  std::string text = "shaders = " + std::to_string(n) + "\n";
  for (int i = 0; i < n; i++) text += "shader" + std::to_string(i) + " = " + shader + "\n";
  return text;
}

TEST_F(GlFixture, ThePassCountLiesIn1To20AndComesFirst) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  struct Case {
    std::string text;
    int passes; /* 0: the load fails */
    const char *message;
  } cases[] = {
      {"shaders = 0\n", 0, "Unable to read file 'p.glslp'\n"},
      // The file reads: it is the count that is refused, and the message says so.
      {passes(21), 0, "More than 20 passes in file 'p.glslp'\n"},
      {"shaders = 021\n", 0, "More than 20 passes in file 'p.glslp'\n"},
      {"shaders = 99999999999999999999\n", 0, "More than 20 passes in file 'p.glslp'\n"},
      {"shaders = 21abc\n", 0, "Unable to read file 'p.glslp'\n"},
      {"shaders = -21\n", 0, "Unable to read file 'p.glslp'\n"},
      {"shaders = 0020\n" + passes(20).substr(passes(20).find('\n') + 1), 20, ""},
      {passes(20), 20, ""},
      {"# a comment first\n\n" + passes(1), 1, ""},
      {"scale0 = 2\n" + passes(1), 0, "p.glslp:1: Expecting 'shaders'\nUnable to read file 'p.glslp'\n"},
      {"", 0, "Unable to read file 'p.glslp'\n"},
  };
  for (const Case &c : cases) {
    write_text("p.glslp", c.text);
    std::string err;
    GlslPreset *p = load("p.glslp", &err);
    EXPECT_EQ(p ? p->pass_count : 0, c.passes) << c.text;
    EXPECT_EQ(err, c.message) << c.text;
    glsl_preset_free(p);
  }
  std::string err;
  EXPECT_EQ(load("absent.glslp", &err), nullptr);
  EXPECT_EQ(err, "Unable to read file 'absent.glslp'\n");
}

TEST_F(GlFixture, PerPassKeysSetTheirPassAndTheLastPassFillsTheViewport) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  write_text("p.glslp",
             passes(2) +
                 "scale_type0 = Viewport\nscale0 = 2\nwrap_mode0 = REPEAT\nfilter_linear1 = true\n"
                 "frame_count_mod1 = 3\nfloat_framebuffer0 = yes\nsrgb_framebuffer1 = on\nmipmap_input1 = 1\n"
                 "alias0 = first\nscale_type_y1 = absolute\nscale_y1 = 100\n"
                 "shader3 = copy.glsl\nshader0\n");
  std::string err;
  GlslPreset *p = load("p.glslp", &err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(err, "p.glslp:15: Unknown key 'shader3'\np.glslp:16: Expecting key=value\n");
  const GlslPass *a = &p->pass[1], *b = &p->pass[2];
  EXPECT_EQ(a->scale_type_x, GLSL_SCALE_VIEWPORT);
  EXPECT_EQ(a->scale_type_y, GLSL_SCALE_VIEWPORT);
  EXPECT_EQ(a->scale_x, 2.0f);
  EXPECT_EQ(a->scale_y, 2.0f);
  EXPECT_EQ(a->wrap_mode, (u32)GL_REPEAT);
  EXPECT_EQ(a->float_framebuffer, 1);
  EXPECT_EQ(a->filter, 0u) << "unset";
  EXPECT_EQ(b->filter, (u32)GL_LINEAR);
  EXPECT_EQ(b->wrap_mode, (u32)GL_CLAMP_TO_BORDER) << "the default";
  EXPECT_EQ(b->frame_count_mod, 3u);
  EXPECT_EQ(b->srgb_framebuffer, 1);
  EXPECT_EQ(b->mipmap_input, 1);
  EXPECT_EQ(b->scale_type_x, GLSL_SCALE_UNSET);
  EXPECT_EQ(b->scale_type_y, GLSL_SCALE_ABSOLUTE);
  GlPicture pic = g_gl_renderer.picture;
  present(1);
  pic = g_gl_renderer.picture;
  glsl_preset_render(p, &pic, 0, 0, GL_TEST_W, GL_TEST_H);
  EXPECT_EQ(a->width, 2 * GL_TEST_W);
  EXPECT_EQ(a->height, 2 * GL_TEST_H);
  EXPECT_EQ(b->width, GL_TEST_W) << "no scale type: exactly the viewport";
  EXPECT_EQ(b->height, 100);
  glsl_preset_free(p);
}

TEST_F(GlFixture, APassWithoutAShaderFails) {
  write_text("p.glslp", "shaders = 2\nshader1 = copy.glsl\n");
  std::string err;
  EXPECT_EQ(load("p.glslp", &err), nullptr);
  EXPECT_EQ(err, "shader0 attribute missing\n");
}

TEST_F(GlFixture, SourcesThatFailSayWhy) {
  write_text("empty.glsl", "");
  write_text("bad.glsl", "this is not glsl\n");
  write_text("self.glsl", "#include \"self.glsl\"\n");
  // Each level includes the next twice: 1,023 files in all.
  for (int i = 0; i < 9; i++)
    write_text("tree" + std::to_string(i) + ".glsl",
               "#include tree" + std::to_string(i + 1) + ".glsl\n#include \"tree" + std::to_string(i + 1) + ".glsl\"\n");
  write_text("tree9.glsl", "// leaf\n");
  struct Case {
    const char *path, *message;
  } cases[] = {
      {"missing.glsl", "Unable to read file 'missing.glsl'\n"},
      {"empty.glsl", "Couldn't read shader in file 'empty.glsl'\n"},
      {"bad.glsl", "Error compiling vertex shader in file 'bad.glsl':\n"},
      // Each level opens the file again; without a depth limit the stack overflowed.
      {"self.glsl", "Includes nested more than 16 deep in file 'self.glsl'\n"},
      {"tree0.glsl", "More than 256 files included for the shader in file 'tree"},
  };
  for (const Case &c : cases) {
    std::string err;
    EXPECT_EQ(load(c.path, &err), nullptr) << c.path;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.path << ": " << err;
  }
}

// Long parameter lists: names are found by a hash, so thousands load at once, and a
// preset or a shader that names more than GLSL_MAX_PARAMETERS (a list of 200,000 names,
// 100,000 pragmas) is refused with a message instead of stalling the start for minutes.
TEST_F(GlFixture, ParameterListsLoadUpToTheLimitAndAreRefusedPastIt) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  auto names = [](int from, int n) {
    std::string list;
    for (int i = from; i < from + n; i++) list += (list.empty() ? "P" : ";P") + std::to_string(i);
    return list;
  };
  auto pragmas = [](int n, bool same) {
    std::string text;
    for (int i = 0; i < n; i++)
      text += "#pragma parameter P" + std::to_string(same ? 7 : i) + " \"P\" 0.5 0.0 1.0 0.1\n";
    return text;
  };
  const std::string copy = "#include \"copy.glsl\"\n";
  write_text("pragmas_limit.glsl", pragmas(GLSL_MAX_PARAMETERS, false) + copy);
  write_text("pragmas_many.glsl", pragmas(100000, false) + copy);
  write_text("pragmas_same.glsl", pragmas(100000, true) + copy);
  struct Case {
    const char *what;
    std::string preset;
    int params; /* -1: the load fails */
    const char *message;
  } cases[] = {
      {"the limit, set by name", passes(1) + "parameters = " + names(0, GLSL_MAX_PARAMETERS) + "\nP4095 = 0.25\nP0 = 2\n",
       GLSL_MAX_PARAMETERS, ""},
      {"names given twice are one", passes(1) + "parameters = " + names(0, 3) + ";P1;P0\nparameters = P2;P3\n", 4, ""},
      {"200,000 names", passes(1) + "parameters = " + names(0, 200000) + "\n", -1,
       "More than 4096 parameters in file 'p.glslp'\nUnable to read file 'p.glslp'\n"},
      {"one past the limit over two lines",
       passes(1) + "parameters = " + names(0, 4000) + "\nparameters = " + names(3990, 107) + "\n", -1,
       "More than 4096 parameters in file 'p.glslp'\nUnable to read file 'p.glslp'\n"},
      {"the limit in pragmas", passes(1, "pragmas_limit.glsl"), GLSL_MAX_PARAMETERS, ""},
      {"100,000 pragmas", passes(1, "pragmas_many.glsl"), -1, "More than 4096 parameters in file 'pragmas_many.glsl'\n"},
      {"100,000 pragmas of one name", passes(1, "pragmas_same.glsl"), 1, ""},
      {"the preset's names and the pragmas together", passes(1, "pragmas_limit.glsl") + "parameters = Q\n", -1,
       "More than 4096 parameters in file 'pragmas_limit.glsl'\n"},
  };
  for (const Case &c : cases) {
    write_text("p.glslp", c.preset);
    std::string err;
    GlslPreset *p = load("p.glslp", &err);
    EXPECT_EQ(p ? p->param_count : -1, c.params) << c.what;
    EXPECT_EQ(err, c.message) << c.what;
    if (p && c.params == GLSL_MAX_PARAMETERS && c.preset.find("P4095 = 0.25") != std::string::npos) {
      EXPECT_STREQ(p->param[4095].name, "P4095");
      EXPECT_TRUE(p->param[4095].given);
      EXPECT_FALSE(p->param[4094].given);
      EXPECT_TRUE(p->param[0].given);
    }
    glsl_preset_free(p);
  }
}

TEST_F(GlFixture, TheTwoPassPresetInvertsAndTakesTheClampedParameter) {
  copy_fixtures({"two_pass.glslp", "invert.glsl", "lut_param.glsl", "vertex.inc", "lut.png"}, "presets");
  std::string err;
  GlslPreset *p = load("presets/two_pass.glslp", &err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(p->param_count, 1);
  EXPECT_STREQ(p->param[0].name, "GAIN");
  EXPECT_TRUE(p->param[0].given);
  EXPECT_EQ(p->param[0].value, 0.5f) << "the preset's 0.75 beats the pragma's 0.25, clamped to its 0.5";
  EXPECT_EQ(p->param[0].minimum, 0.0f);
  EXPECT_EQ(p->param[0].maximum, 0.5f);
  ASSERT_EQ(p->texture_count, 1);
  EXPECT_STREQ(p->texture[0].path, "lut.png");
  glsl_preset_free(p);

  g_host_settings.shader = "presets/two_pass.glslp";
  gl_renderer_reload_shader();
  ASSERT_NE(g_gl_renderer.preset, nullptr);
  present(1);
  const std::vector<u32> px = read_window();
  int bad = 0;
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++) {
      const u32 want = ((0xFFFFFF - expected(x, y, 1)) & 0xFFFF00) | 50; /* blue: the lookup pixel's 50 */
      bad += px[(size_t)y * GL_TEST_W + x] != want;
    }
  EXPECT_EQ(bad, 0) << std::hex << px[0] << " " << expected(0, 0, 1);
}

// A single ".glsl" file is its own one-pass preset; a path in a folder is used as given
// (it was joined to its own folder again, "sub/sub/invert.glsl").
TEST_F(GlFixture, ASingleGlslFileInAFolderInvertsThePicture) {
  copy_fixtures({"invert.glsl"}, "sub");
  g_host_settings.shader = "sub/invert.glsl";
  gl_renderer_reload_shader();
  ASSERT_NE(g_gl_renderer.preset, nullptr);
  EXPECT_EQ(g_gl_renderer.preset->pass_count, 1);
  present(1);
  const std::vector<u32> px = read_window();
  int bad = 0;
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++) bad += px[(size_t)y * GL_TEST_W + x] != (0xFFFFFF - expected(x, y, 1));
  EXPECT_EQ(bad, 0);
}

TEST_F(GlFixture, AssetsShaderPathsAreFoundBelowTheExecutable) {
  copy_fixtures({"invert.glsl"}, "exe/assets/shaders");
  std::filesystem::create_directories("elsewhere");
  host_set_module_path((dir + "/exe/morvek").c_str());
  ASSERT_EQ(chdir("elsewhere"), 0);
  std::string err;
  GlslPreset *p = load("assets/shaders/invert.glsl", &err);
  host_set_module_path(nullptr);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(std::string(p->pass[1].shader_path), dir + "/exe/assets/shaders/invert.glsl");
  glsl_preset_free(p);
}

TEST_F(GlFixture, APassReadingPrevShowsTheFrameBefore) {
  copy_fixtures({"prev.glsl", "vertex.inc"});
  g_host_settings.shader = "prev.glsl";
  gl_renderer_reload_shader();
  ASSERT_NE(g_gl_renderer.preset, nullptr);
  EXPECT_EQ(g_gl_renderer.preset->prev_count, 1);
  present(1);
  for (u32 seed = 2; seed <= 4; seed++) {
    present(seed);
    const std::vector<u32> px = read_window();
    int bad = 0;
    for (int y = 0; y < GL_TEST_H; y += 3)
      for (int x = 0; x < GL_TEST_W; x += 3) bad += px[(size_t)y * GL_TEST_W + x] != expected(x, y, seed - 1);
    EXPECT_EQ(bad, 0) << "frame " << seed;
  }
}

// A scale's whole value must be a number as a C reader takes one (decimal, exponent,
// hexadecimal, inf); any other text was read as 0 and drew the pass at 1 x 1. It is
// refused as "nan" is, for every pass, the last one's too.
TEST_F(GlFixture, ScalesThatAreNoNumbersAreRefused) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  const std::string no_number = "Pass 0 in file 'p.glslp' has a scale that is not a number\n";
  struct Case {
    std::string keys;
    int passes;
    float scale_x; /* pass 1's, when the preset loads */
    std::string message;
  } cases[] = {
      {"scale0 = 2.5\n", 2, 2.5f, ""},
      {"scale0 = 25e-1\n", 2, 2.5f, ""},
      {"scale0 = 0x2\n", 2, 2.0f, ""},
      {"scale0 = .5\n", 2, 0.5f, ""},
      {"scale0 = \"3 \"\n", 2, 3.0f, ""},
      {"scale_x0 = 1\nscale_y0 = 2 # a comment\n", 2, 1.0f, ""},
      {"scale0 = abc\n", 2, 0, no_number},
      {"scale0 = 2abc\n", 2, 0, no_number},
      {"scale0 = 1e\n", 2, 0, no_number},
      {"scale0 = 2 2\n", 2, 0, no_number},
      {"scale0 =\n", 2, 0, no_number},
      {"scale0 = \"\"\n", 2, 0, no_number},
      {"scale_type0 = absolute\nscale_y0 = abc\n", 2, 0, no_number},
      {"scale0 = nan\n", 2, 0, no_number},
      {"scale0 = abc\n", 1, 0, no_number},
      {"scale_x1 = abc\n", 2, 0, "Pass 1 in file 'p.glslp' has a scale that is not a number\n"},
      {"scale0 = abc\nscale0 = 2\n", 2, 2.0f, ""},
  };
  for (const Case &c : cases) {
    write_text("p.glslp", passes(c.passes) + c.keys);
    std::string err;
    GlslPreset *p = load("p.glslp", &err);
    EXPECT_EQ(err, c.message) << c.keys;
    EXPECT_EQ(p != nullptr, c.message.empty()) << c.keys;
    if (p) {
      EXPECT_EQ(p->pass[1].scale_x, c.scale_x) << c.keys;
    }
    glsl_preset_free(p);
  }
}

// The largest side a pass can render on this GL: a texture's and a framebuffer
// attachment's.
int gl_largest_side() {
  GLint texture = 0, render = 0;
  g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  g_gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &render);
  return render > 0 && render < texture ? render : texture;
}

TEST_F(GlFixture, OutputSizesStayWithinTheTextureLimitWithOneMessage) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  // The driver's largest side, lowered so that the test draws no gigabyte texture.
  const int driver_max = gl_largest_side();
  const int max_side = 600;
  struct Case {
    const char *keys;
    int w, h;
    const char *limit; /* the pass's largest target as the load worked it out, within max_side */
  } cases[] = {
      {"scale_type0 = absolute\nscale_x0 = 0\nscale_y0 = -5\n", 1, 1, "1x1"},
      {"scale_type0 = source\nscale0 = 3\n", max_side, max_side, "600x600"},
      {"scale_type0 = absolute\nscale_x0 = 0.5\nscale_y0 = 700\n", 1, max_side, "1x600"},
  };
  for (const Case &c : cases) {
    write_text("p.glslp", passes(2) + c.keys);
    std::string err;
    GlslPreset *p = load("p.glslp", &err);
    ASSERT_NE(p, nullptr) << err;
    EXPECT_EQ(p->max_texture_size, driver_max);
    p->max_texture_size = max_side;
    present(1);
    GlPicture pic = g_gl_renderer.picture;
    testing::internal::CaptureStderr();
    glsl_preset_render(p, &pic, 0, 0, GL_TEST_W, GL_TEST_H);
    glsl_preset_render(p, &pic, 0, 0, GL_TEST_W, GL_TEST_H);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p->pass[1].width, c.w) << c.keys;
    EXPECT_EQ(p->pass[1].height, c.h) << c.keys;
    EXPECT_EQ(err, std::string("[shader] pass 0: output size out of range; kept within 1x1..") + c.limit + "\n")
        << c.keys;
    glsl_preset_free(p);
  }
}

int s_textures_made;
PFNGLGENTEXTURESPROC s_real_gen_textures;
void count_gen_textures(GLsizei n, GLuint *names) {
  s_textures_made += n;
  s_real_gen_textures(n, names);
}

// Targets are sized when the preset loads, for the largest output the window can have
// (which the back-end works out from the displays) and the largest picture: a scale that
// would make a target past the GL's largest side (1e30, inf, 0x7fffffff: once clamped to
// 16,384 a side, a gigabyte a pass), one that is not a number, a pass past its budget and
// passes past the budget together are refused with a message before any texture exists,
// and the picture is drawn without a preset.
TEST_F(GlFixture, PresetsWhoseTargetsPassTheLimitsAreRefusedBeforeAnyTexture) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  int lw = 0, lh = 0;
  gl_largest_output(&lw, &lh);
  EXPECT_GE(lw, GLSL_LARGEST_OUTPUT_MIN_W);
  EXPECT_GE(lh, GLSL_LARGEST_OUTPUT_MIN_H);
  const int side = gl_largest_side();
  const u64 pass_budget = (u64)lw * (u64)lh * GLSL_PASS_BUDGET;
  const u64 total_budget = (u64)lw * (u64)lh * GLSL_TOTAL_BUDGET;
  const auto mib = [](u64 bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); };
  const std::string past_side = " needs a target past " + std::to_string(side) + " pixels a side\n";
  // A float target one row taller than the pass budget holds at the largest side.
  const int tall = (int)(pass_budget / ((u64)side * 16)) + 1;
  ASSERT_LE(tall, side) << "a display this large needs other sizes";
  // Three 8-bit targets of 90% of the pass budget each: 2.7 budgets, past the 2 of all
  // passes together.
  const int high = (int)(pass_budget * 9 / 10 / ((u64)side * 4));
  ASSERT_LE(high, side);
  const std::string absolute = "scale_type0 = absolute\nscale_type1 = absolute\nscale_type2 = absolute\n";
  const std::string fill = "scale_x0 = " + std::to_string(side) + "\nscale_y0 = " + std::to_string(high) +
                           "\nscale_x1 = " + std::to_string(side) + "\nscale_y1 = " + std::to_string(high) +
                           "\nscale_x2 = " + std::to_string(side) + "\nscale_y2 = " + std::to_string(high) + "\n";
  const u64 high_bytes = (u64)side * (u64)high * 4;
  struct Case {
    const char *what;
    std::string preset, message;
  } cases[] = {
      {"scale 1e30", passes(2) + "scale_type0 = source\nscale0 = 1e30\n", "Pass 0 in file 'p0.glslp'" + past_side},
      {"scale inf, no scale type", passes(2) + "scale0 = inf\n", "Pass 0 in file 'p1.glslp'" + past_side},
      {"absolute 0x7fffffff", passes(2) + "scale_type0 = absolute\nscale0 = 0x7fffffff\n",
       "Pass 0 in file 'p2.glslp'" + past_side},
      {"a second pass at 1e300 of the viewport", passes(3) + "scale_type1 = viewport\nscale_x1 = 1e300\n",
       "Pass 1 in file 'p3.glslp'" + past_side},
      {"one more than the side", passes(2) + "scale_type0 = absolute\nscale_x0 = " + std::to_string(side + 1) + "\n",
       "Pass 0 in file 'p4.glslp'" + past_side},
      {"nan", passes(2) + "scale_type0 = viewport\nscale_y0 = nan\n",
       "Pass 0 in file 'p5.glslp' has a scale that is not a number\n"},
      {"one float pass past its budget",
       passes(2) + "scale_type0 = absolute\nfloat_framebuffer0 = true\nscale_x0 = " + std::to_string(side) +
           "\nscale_y0 = " + std::to_string(tall) + "\n",
       "Pass 0 in file 'p6.glslp' needs a " + std::to_string(side) + "x" + std::to_string(tall) + " target of " +
           mib((u64)side * tall * 16) + " MiB; at most " + std::to_string(pass_budget >> 20) + " MiB a pass\n"},
      {"three passes past the budget together", passes(4) + absolute + fill,
       "The passes in file 'p7.glslp' need " + mib(3 * high_bytes) + " MiB of targets; at most " +
           std::to_string(total_budget >> 20) + " MiB together\n"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "p" + std::to_string(n++) + ".glslp";
    write_text(name, c.preset);
    s_textures_made = 0;
    s_real_gen_textures = g_gl.GenTextures;
    g_gl.GenTextures = count_gen_textures;
    g_host_settings.shader = name.c_str();
    testing::internal::CaptureStderr();
    g_renderer.apply_vsync(1);
    const std::string err = testing::internal::GetCapturedStderr();
    g_gl.GenTextures = s_real_gen_textures;
    EXPECT_EQ(g_gl_renderer.preset, nullptr);
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(s_textures_made, 0);
    // Drawn without the preset: the plain picture, scaled two by two.
    present(1);
    EXPECT_EQ(read_window()[(size_t)20 * GL_TEST_W + 30], expected(30, 20, 1));
  }
  g_host_settings.shader = nullptr;
}

// Every real preset still loads: the shipped one, and passes at the largest scales that
// make sense (a float target at twice the output, an 8-bit one at four times, the picture
// four times over in float, a twelve-pass chain with six float passes at the output's
// size), each within the budget. A viewport larger than the output the preset was sized
// for does not grow its targets.
TEST_F(GlFixture, RealPresetsLoadWithinTheBudget) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  std::string twelve = passes(12);
  for (int i = 0; i < 11; i++) {
    const std::string k = std::to_string(i);
    twelve += i % 2 ? "scale_type" + k + " = source\nscale" + k + " = 1\n"
                    : "scale_type" + k + " = viewport\nscale" + k + " = 1\nfloat_framebuffer" + k + " = true\n";
  }
  struct Case {
    const char *what;
    std::string path, preset;
  } cases[] = {
      {"the shipped crt-soft", std::string(MORVEK_TEST_SOURCE_DIR) + "/../assets/shaders/crt-soft.glslp", ""},
      {"float at twice the viewport", "a.glslp",
       passes(2) + "scale_type0 = viewport\nscale0 = 2\nfloat_framebuffer0 = true\nmipmap_input1 = true\n"},
      {"8-bit at four times the viewport", "b.glslp", passes(2) + "scale_type0 = viewport\nscale0 = 4\n"},
      {"the picture four times in float, then twice", "c.glslp",
       passes(3) + "scale_type0 = source\nscale0 = 4\nfloat_framebuffer0 = true\nscale1 = 0.5\n"},
      {"twelve passes", "d.glslp", twelve},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.preset.empty()) write_text(c.path, c.preset);
    g_host_settings.shader = c.path.c_str();
    testing::internal::CaptureStderr();
    g_renderer.apply_vsync(1);
    const std::string err = testing::internal::GetCapturedStderr();
    const GlslPreset *p = g_gl_renderer.preset;
    ASSERT_NE(p, nullptr) << err;
    EXPECT_EQ(err, "");
    EXPECT_LE(p->target_bytes, p->total_budget);
    present(1);
  }
  // "float at twice the viewport" again, drawn into a viewport four times the output it
  // was sized for: its target stays at twice that output.
  g_host_settings.shader = "a.glslp";
  g_renderer.apply_vsync(1);
  GlslPreset *p = g_gl_renderer.preset;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pass[1].max_width, 2 * p->largest_output_w);
  EXPECT_EQ(p->pass[1].max_height, 2 * p->largest_output_h);
  GlPicture pic = g_gl_renderer.picture;
  testing::internal::CaptureStderr();
  glsl_preset_render(p, &pic, 0, 0, 4 * p->largest_output_w, 4 * p->largest_output_h);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p->pass[1].width, p->pass[1].max_width);
  EXPECT_EQ(p->pass[1].height, p->pass[1].max_height);
  EXPECT_EQ(err, "[shader] pass 0: output size out of range; kept within 1x1.." + std::to_string(p->pass[1].max_width) +
                     "x" + std::to_string(p->pass[1].max_height) + "\n");
  g_host_settings.shader = nullptr;
}

// A PNG header alone, claiming a size: the limits are checked before decoding.
std::string png_header(u32 w, u32 h) {
  u8 ihdr[17] = {'I', 'H', 'D', 'R'};
  for (int i = 0; i < 4; i++) ihdr[4 + i] = (u8)(w >> (24 - 8 * i)), ihdr[8 + i] = (u8)(h >> (24 - 8 * i));
  ihdr[12] = 8; /* depth */
  ihdr[13] = 6; /* RGBA */
  const u32 crc = crc32_compute(ihdr, sizeof ihdr);
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
  s.append((const char *)ihdr, sizeof ihdr);
  for (int i = 0; i < 4; i++) s.push_back((char)(crc >> (24 - 8 * i)));
  return s;
}

TEST_F(GlFixture, LookupImagesThatCannotBeUsedLeaveTheTextureEmpty) {
  copy_fixtures({"copy.glsl", "vertex.inc"});
  write_text("huge.png", png_header(4097, 4096));
  write_text("wide.png", png_header(70000, 1));
  write_text("junk.png", "not an image");
  // A GIF whose screen is 0 x 0 (its header reads, its picture does not), under the name
  // a preset gives it: undecodable, not "too large (0x0)".
  write_text("LUT.png", std::string("GIF89a\0\0\0\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,"
                                    "\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                                    43));
  write_text("p.glslp", passes(1) +
                            "textures = A;B;C;D;E\nA = huge.png\nB = wide.png\nC = junk.png\nD = absent.png\n"
                            "E = LUT.png\n");
  std::string err;
  GlslPreset *p = load("p.glslp", &err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(err,
            "Image 'huge.png' is too large (4097x4096)\nImage 'wide.png' is too large (70000x1)\n"
            "Unable to read PNG 'junk.png'\nUnable to read PNG 'absent.png'\nUnable to read PNG 'LUT.png'\n");
  EXPECT_EQ(p->texture_count, 5);
  glsl_preset_free(p);
}

// A JPEG of a frame header alone (2 x 3, one component), after the given segments.
std::string jpeg_with(const std::string &segments) {
  static const char k_sof[] = "\xFF\xC0\x00\x0B\x08\x00\x03\x00\x02\x01\x01\x11\x00";
  return std::string("\xFF\xD8", 2) + segments + std::string(k_sof, sizeof k_sof - 1) + "\xFF\xD9";
}

// A Huffman table segment listing `codes` codes, 255 at most of one length, from 9 bits up
// (so up to 512 codes make a table the decoder builds), or from 1 bit for more.
std::string huffman_table(int codes) {
  std::string counts(16, '\0');
  for (int i = codes <= 512 ? 8 : 0, left = codes; i < 16 && left > 0; i++, left -= 255)
    counts[i] = (char)(left > 255 ? 255 : left);
  const int len = 2 + 17 + codes;
  return std::string("\xFF\xC4", 2) + (char)(len >> 8) + (char)len + '\0' + counts + std::string(codes, '\x01');
}

// The check before decoding, over a file in memory (no GL): PNG, JPEG and TGA headers are
// read, every other format the decoder knows is refused on its first bytes (a PNM header
// whose width overflows the decoder's reader among them), a JPEG whose Huffman table lists
// more codes than the decoder's table holds is refused, and the file stays where it was.
TEST(GlslImageCheck, OnlyPngJpegAndTgaHeadersAreReadAndWithinTheLimits) {
  const u8 tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 32, 8};
  const std::string bmp = std::string("BM", 2) + std::string(52, '\0');
  const struct {
    std::string bytes;
    GlslImageVerdict code;
    int w, h;
  } cases[] = {
      {png_header(4, 3), GLSL_IMAGE_USABLE, 4, 3},
      {std::string((const char *)tga, sizeof tga) + std::string(24, '\x7f'), GLSL_IMAGE_USABLE, 2, 3},
      {png_header(5000, 5000), GLSL_IMAGE_TOO_LARGE, 5000, 5000},
      {png_header(70000, 1), GLSL_IMAGE_TOO_LARGE, 70000, 1},
      {jpeg_with(""), GLSL_IMAGE_USABLE, 2, 3},
      {jpeg_with(huffman_table(256)), GLSL_IMAGE_USABLE, 2, 3},
      {jpeg_with(huffman_table(257)), GLSL_IMAGE_UNREADABLE, 0, 0},
      {jpeg_with(huffman_table(12) + huffman_table(4000)), GLSL_IMAGE_UNREADABLE, 0, 0},
      {png_header(8, 8), GLSL_IMAGE_TOO_LARGE, 8, 8}, /* past a largest side of 4 */
      {"P5\n" + std::string(100, '6') + " 2\n255\n\x01\x02", GLSL_IMAGE_UNREADABLE, 0, 0},
      {"P6\n2 2\n255\n" + std::string(12, '\x40'), GLSL_IMAGE_UNREADABLE, 0, 0},
      {bmp, GLSL_IMAGE_UNREADABLE, 0, 0},
      {"GIF89a\x01\x00\x01\x00\x00\x00\x00;", GLSL_IMAGE_UNREADABLE, 0, 0},
      {"not an image", GLSL_IMAGE_UNREADABLE, 0, 0},
      {"", GLSL_IMAGE_UNREADABLE, 0, 0},
  };
  for (const auto &c : cases) {
    std::string bytes = c.bytes.empty() ? std::string(1, '\0') : c.bytes;
    FILE *f = fmemopen(bytes.data(), c.bytes.empty() ? 0 : bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    GlslImageHeader header = {-1, -1, -1};
    const int side = c.w == 8 ? 4 : 16384;
    EXPECT_EQ(glsl_preset_check_image(f, side, &header), c.code) << c.bytes.substr(0, 12);
    EXPECT_EQ(ftell(f), 0);
    EXPECT_EQ(header.width, c.w);
    EXPECT_EQ(header.height, c.h);
    fclose(f);
  }
}

int s_programs;
PFNGLCREATEPROGRAMPROC s_real_create_program;
GLuint count_program() {
  s_programs++;
  return s_real_create_program();
}

TEST_F(GlFixture, TheShaderSettingLoadsOnceAndAnEmptyOneRemovesThePreset) {
  copy_fixtures({"invert.glsl"});
  s_programs = 0;
  s_real_create_program = g_gl.CreateProgram;
  g_gl.CreateProgram = count_program;
  std::string text = "invert.glsl";
  g_host_settings.shader = text.c_str();
  g_renderer.apply_vsync(1);
  EXPECT_EQ(s_programs, 1);
  ASSERT_NE(g_gl_renderer.preset, nullptr);
  std::string same = "invert.glsl"; /* another copy of the same text */
  g_host_settings.shader = same.c_str();
  g_renderer.apply_vsync(1);
  EXPECT_EQ(s_programs, 1);
  g_host_settings.shader = nullptr;
  EXPECT_NE(g_gl_renderer.preset, nullptr) << "until the next application";
  g_renderer.apply_vsync(1);
  EXPECT_EQ(g_gl_renderer.preset, nullptr);
  // A path too long for the remembered text is refused whole, not cut.
  const std::string long_path = std::string(1100, 'a') + ".glsl";
  g_host_settings.shader = long_path.c_str();
  testing::internal::CaptureStderr();
  g_renderer.apply_vsync(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[video] Shader path longer than 1023 characters; no shader loaded\n");
  EXPECT_EQ(g_gl_renderer.preset, nullptr);
  EXPECT_EQ(s_programs, 1);
}

} // namespace
