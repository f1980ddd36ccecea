// Image textures in a real OpenGL context (SDL's offscreen driver over EGL): the pixel and
// texture-size limits checked on the header before any decode, the decoded size held to
// the measured one, the colour key, and freeing. The PNGs are written by
// tools/make_png.py with Python's zlib.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_lib/texture.h"
#include "pages_fixture.h"
#include "support/test_command.h"

namespace fs = std::filesystem;

class TextureTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    window_ = SDL_CreateWindow("textures", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_) gl_ = SDL_GL_CreateContext(window_);
    if (gl_) SDL_GL_MakeCurrent(window_, gl_);
  }
  static void TearDownTestSuite() {
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
    gl_ = nullptr, window_ = nullptr;
  }
  void SetUp() override {
    if (!gl_) {
      if (getenv("CI")) FAIL() << "no OpenGL context from the offscreen driver: " << SDL_GetError();
      GTEST_SKIP() << "no OpenGL context from the offscreen driver";
    }
    dir_ = pages_test_dir("tolv_texture");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string png(const std::string &name, const std::string &args) {
    std::string out = (dir_ / name).string();
    std::string cmd = "'" MORVEK_PYTHON3 "' '" MORVEK_TEST_SOURCE_DIR "/launcher_pages/tools/make_png.py' '" + out +
                      "' " + args;
    EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
    return out;
  }
  static GLint max_size() {
    GLint m = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
    return m;
  }
  // The texture's pixels read back (RGBA).
  static std::vector<unsigned char> pixels(const TolvTexture &t) {
    std::vector<unsigned char> px((size_t)t.width * (size_t)t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
  }
  fs::path dir_;
  static SDL_Window *window_;
  static SDL_GLContext gl_;
};
SDL_Window *TextureTest::window_;
SDL_GLContext TextureTest::gl_;

TEST_F(TextureTest, TheLimitsHoldOnTheHeaderBeforeAnyDecode) {
  // 4096 × 4096 is exactly the pixel limit.
  ASSERT_GE(max_size(), 4096);
  TolvTexture t = tolv_texture_load(png("square.png", "4096 4096 --fill 9,9,9").c_str());
  EXPECT_NE(t.texture, 0u);
  EXPECT_EQ(t.width, 4096);
  EXPECT_EQ(t.height, 4096);
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  tolv_texture_free(&t);

  // One column more over data cut off after the header: refused without a decode.
  struct {
    const char *what;
    std::string args;
  } refused[] = {
      {"4097 x 4096, truncated", "4097 4096 --truncate 200"},
      {"wider than GL_MAX_TEXTURE_SIZE", std::to_string(max_size() + 1) + " 1"},
      {"a header cut inside IHDR", "16 16 --truncate 20"},
  };
  for (const auto &c : refused) {
    u64 decodes = g_tolv_texture_decodes;
    TolvTexture r = tolv_texture_load(png("refused.png", c.args).c_str());
    EXPECT_EQ(r.texture, 0u) << c.what;
    EXPECT_EQ(r.width, 0) << c.what;
    EXPECT_EQ(r.height, 0) << c.what;
    EXPECT_EQ(g_tolv_texture_decodes, decodes) << c.what << ": decoded before the refusal";
  }

  // A header that passes over pixel data that ends early fails in the decode.
  TolvTexture cut = tolv_texture_load(png("cut.png", "64 64 --truncate 60").c_str());
  EXPECT_EQ(cut.texture, 0u);
}

TEST_F(TextureTest, MissingFilesAndOtherKindsAreRefusedWithoutWaiting) {
  TolvTexture t = tolv_texture_load((dir_ / "none.png").c_str());
  EXPECT_EQ(t.texture, 0u);
  EXPECT_STREQ(stbi_failure_reason(), "can't fopen");
  EXPECT_EQ(tolv_texture_load(nullptr).texture, 0u);
  EXPECT_EQ(tolv_texture_load(dir_.c_str()).texture, 0u); /* a folder */
  std::string fifo = (dir_ / "pipe.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(tolv_texture_load(fifo.c_str()).texture, 0u); /* returns: nothing waits for a writer */
}

TEST_F(TextureTest, TheColourKeyTakesTheFirstPixelsColourWithinTheTolerance) {
  std::string path = png("key.png", "4 1 --row 10,20,30 10,20,30 11,20,30 12,22,33");
  struct {
    int tolerance;
    int alpha[4];
  } cases[] = {
      {-1, {255, 255, 255, 255}},
      {0, {0, 0, 255, 255}},
      {1, {0, 0, 0, 255}},
      {3, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    TolvTexture t = tolv_texture_load_keyed(path.c_str(), c.tolerance);
    ASSERT_NE(t.texture, 0u) << c.tolerance;
    std::vector<unsigned char> px = pixels(t);
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[(size_t)i * 4 + 3], c.alpha[i]) << "tolerance " << c.tolerance << " pixel " << i;
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[4 * 3 + 2], 33); /* colours stay as decoded */
    tolv_texture_free(&t);
  }
}

TEST_F(TextureTest, ASecondFreeDeletesNothing) {
  std::string path = png("a.png", "8 8");
  TolvTexture a = tolv_texture_load(path.c_str());
  ASSERT_NE(a.texture, 0u);
  u32 name = a.texture;
  tolv_texture_free(&a);
  EXPECT_EQ(a.texture, 0u);
  EXPECT_EQ(a.width, 8); /* the size stays */
  EXPECT_FALSE(glIsTexture(name));
  // The freed name is given out again; freeing the stale record must not delete it.
  TolvTexture b = tolv_texture_load(path.c_str());
  ASSERT_NE(b.texture, 0u);
  TolvTexture stale = a;
  tolv_texture_free(&stale);
  tolv_texture_free(&a);
  tolv_texture_free(nullptr);
  EXPECT_TRUE(glIsTexture(b.texture));
  tolv_texture_free(&b);
}

TEST_F(TextureTest, UploadsOfOtherDecodersKeepTheSameLimits) {
  std::vector<unsigned char> px(16 * 4, 200);
  TolvTexture t = tolv_texture_upload_rgba(px.data(), 4, 4);
  EXPECT_NE(t.texture, 0u);
  tolv_texture_free(&t);
  EXPECT_EQ(tolv_texture_upload_rgba(px.data(), 0, 4).texture, 0u);
  EXPECT_EQ(tolv_texture_upload_rgba(px.data(), 4097, 4096).texture, 0u); /* never read: refused on the size */
  EXPECT_EQ(tolv_texture_upload_rgba(px.data(), max_size() + 1, 1).texture, 0u);
  EXPECT_EQ(tolv_texture_upload_rgba(nullptr, 4, 4).texture, 0u);
}
