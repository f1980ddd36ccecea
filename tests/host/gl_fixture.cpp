// The OpenGL tests' fixture.
#include "gl_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "host/settings/settings.h"
#include "host/gl_renderer.h"
#include "host/present.h"
#include "platform/sdl_layer.h"
#include "ppu/ppu.h"

RendererOps g_gl_test_ops;
static SdlLayerWindow *s_window; /* lives as long as the process, as the context does */

// Opens the shared window on the first test that asks and hands the same one to later tests.
// s_window is set only after the back-end's init succeeds, so a failed attempt is made again by
// the next test.
static bool make_window(void) {
  if (s_window) return true;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // SDL picks its video driver when the video subsystem starts, so one that is already up is shut
  // down first; otherwise the variable set above would have no effect.
  sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO);
  if (!sdl_layer_init(SDL_LAYER_INIT_VIDEO)) return false;
  gl_renderer_install(&g_gl_test_ops);
  SdlLayerWindow *w = sdl_layer_create_window("morvek gl test", GL_TEST_W, GL_TEST_H, SDL_LAYER_WINDOW_OPENGL);
  if (!w || !g_gl_test_ops.init(w)) return false;
  s_window = w;
  return true;
}

void GlFixture::SetUp() {
  PresentFixture::SetUp();
  ASSERT_TRUE(make_window()) << "no OpenGL window on the offscreen driver: " << sdl_layer_get_error();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd = cwd;
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  dir = std::string(MORVEK_TEST_OUT_DIR) + "/gl_" + ti->name() + "_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  HostSettings *s = &g_host_settings;
  s->display_aspect = 1;
  s->ignore_aspect = 0;
  s->linear_filtering = 0;
  s->output_method = 2;
  s->frame_blend = 0;
  s->disable_frame_delay = 0;
  s->shader = nullptr;
  g_window = s_window;
  g_renderer = g_gl_test_ops;
  GlRenderer *r = &g_gl_renderer;
  r->screenshot_pending = false;
  r->flash_start = -1.0;
  r->last_request = -1.0;
  r->viewport = nullptr;
  gl_renderer_reload_shader();
  // Taken once the shader reload is done, so the copy holds the table as the test body first sees
  // it.
  saved_gl = g_gl;
}

void GlFixture::TearDown() {
  // The table goes back before the shader reload below, which would otherwise run through entries
  // a test had replaced.
  g_gl = saved_gl;
  gl_functions_set_lookup(nullptr);
  gl_renderer_set_clock(nullptr);
  g_host_settings.shader = nullptr;
  gl_renderer_reload_shader();
  g_gl_renderer.viewport = nullptr;
  g_window = nullptr;
  if (!old_cwd.empty()) (void)!chdir(old_cwd.c_str());
  // A failed test keeps its folder for inspection. The working directory has already moved out of
  // it by now.
  if (!HasFailure()) std::filesystem::remove_all(dir);
  PresentFixture::TearDown();
}

std::vector<u32> GlFixture::read_window() {
  std::vector<u8> raw((size_t)GL_TEST_W * GL_TEST_H * 4);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(0, 0, GL_TEST_W, GL_TEST_H, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
  std::vector<u32> px((size_t)GL_TEST_W * GL_TEST_H);
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++) {
      // OpenGL returns the bottom row first, so picture row 0 comes from raw row 447. Each pixel's
      // bytes are blue, green, red, alpha; the alpha is dropped.
      const u8 *p = &raw[((size_t)(GL_TEST_H - 1 - y) * GL_TEST_W + x) * 4];
      px[(size_t)y * GL_TEST_W + x] = (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    }
  return px;
}

void GlFixture::present(u32 seed) {
  fill_fixture_frame(256, 224, 256, seed);
  host_present();
}

u32 GlFixture::expected(int x, int y, u32 seed) {
  // Halving maps each two-by-two block to one frame pixel. Window pixel (5, 9) with seed 3 is
  // frame pixel (2, 4): red 2*7 + 3*13 = 53, green 4*5 = 20, blue (2^4) + 3 = 9, giving 0x351409.
  const int fx = x / 2, fy = y / 2;
  return ((u32)(fx * 7 + seed * 13) & 0xFF) << 16 | ((u32)(fy * 5) & 0xFF) << 8 | ((u32)((fx ^ fy) + seed) & 0xFF);
}

std::string GlFixture::shader_fixture(const char *name) {
  return std::string(MORVEK_TEST_SOURCE_DIR) + "/host/fixtures/shaders/" + name;
}

void GlFixture::copy_fixtures(const std::vector<const char *> &names, const std::string &to) {
  std::filesystem::create_directories(to);
  for (const char *n : names)
    std::filesystem::copy_file(shader_fixture(n), to + "/" + n, std::filesystem::copy_options::overwrite_existing);
}
