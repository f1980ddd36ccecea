// Shared by the presentation tests: a title descriptor without hooks, the memory
// back-end with a 1,024 x 896 output, clean dump switches, and a fixture frame.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/settings/settings.h"
#include "host/title.h"
#include "platform/types.h"

struct PresentFixture : testing::Test {
  TitleDescriptor desc = {};
  const TitleDescriptor *saved_title = nullptr;
  HostSettings saved_settings = {};
  void SetUp() override;
  void TearDown() override;
};

// Fills the frame buffer's w x h picture (rows of stride pixels) with a pattern that
// differs per pixel and per seed.
void fill_fixture_frame(int w, int h, int stride, u32 seed = 0);
std::string out_path(const char *name); /* under the test output folder */
std::string read_file(const std::string &path);
