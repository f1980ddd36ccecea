// Shared by the OpenGL tests: one 512 x 448 window with the OpenGL back-end on Mesa's
// offscreen driver (made once per process, as the back-end keeps its context), the
// settings of an exact two-by-two picture, a folder of the test's own as the working
// directory, and the GL function table restored after each test.
#pragma once
#include <string>
#include <vector>

#include "host/gl_functions.h"
#include "host/renderer.h"
#include "present_fixture.h"

enum { GL_TEST_W = 512, GL_TEST_H = 448 };

struct GlFixture : PresentFixture {
  GlFunctions saved_gl = {};
  std::string dir, old_cwd;
  void SetUp() override;
  void TearDown() override;
  // The window's pixels as 0x00RRGGBB, top row first.
  static std::vector<u32> read_window();
  // A fixture frame of the seed presented through the present path.
  static void present(u32 seed);
  // What the fixture frame of the seed shows at a window pixel with square pixels
  // scaled two by two.
  static u32 expected(int x, int y, u32 seed);
  // The path of a file under tests/host/fixtures/shaders.
  static std::string shader_fixture(const char *name);
  // Copies fixture files into the test folder.
  static void copy_fixtures(const std::vector<const char *> &names, const std::string &to = ".");
};

extern RendererOps g_gl_test_ops; /* the OpenGL back-end's table, as installed */
