// An ImGui context for the pages' tests: the default font with the pages' font merged,
// the atlas built, no renderer, 1/60 s frames, the probe on. A frame runs a drawing
// function inside one full-screen window; the probe then holds that frame's items.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/panels.h"

struct ImGuiWindow;

class PagesFixture {
public:
  PagesFixture(float width = 800.0f, float height = 600.0f);
  ~PagesFixture();
  PagesFixture(const PagesFixture &) = delete;
  PagesFixture &operator=(const PagesFixture &) = delete;

  void frame(const std::function<void()> &draw);
  void frames(int n, const std::function<void()> &draw) {
    for (int i = 0; i < n; i++) frame(draw);
  }
  // Moves the pointer (and holds the left button) for the next frames.
  void pointer(float x, float y, bool left = false) { mx_ = x, my_ = y, left_ = left; }
  // Presses and releases the left button over the centre of an item over three frames.
  void click(const TolvProbeItem &item, const std::function<void()> &draw);

  const TolvPageLayout &layout() const { return layout_; }
  bool font_merged() const { return merged_; }

  ImGuiContext *context;

private:
  TolvPageLayout layout_;
  float mx_ = -1.0f, my_ = -1.0f;
  bool left_ = false, merged_ = false;
};

// One page or panel drawn in a fixture over a zero-filled context, as the pages' tests
// drive it: draw() runs `settle` frames (or n), click(label) draws, then clicks the first
// item of that label and kind; hover() holds the pointer on an item long enough for its
// tooltip.
struct PageRun {
  using Page = std::function<void(TolvContext *, const TolvPageLayout *)>;
  explicit PageRun(Page drawn, float width = 800.0f, float height = 600.0f);
  PageRun(const PageRun &) = delete;
  PageRun &operator=(const PageRun &) = delete;

  void draw() { draw(settle); }
  void draw(int n);
  void click(const std::string &label, int kind = TOLV_PROBE_BUTTON);
  void click(const TolvProbeItem &item);
  void type(const char *text); /* the text typed, one frame */
  void key(ImGuiKey k);        /* held one frame, released the next */
  void hover(const TolvProbeItem &item);

  PagesFixture f;
  TolvContext ctx;
  Page page;
  int settle = 1;
};

// The probe's items of one kind (any kind for -1) whose label is exactly label.
std::vector<TolvProbeItem> probe_find(const std::string &label, int kind = -1);
std::vector<TolvProbeItem> probe_items(int kind = -1);
// The window whose name ends in "/" + name + "_" and a hexadecimal id (a child), or null.
ImGuiWindow *child_window(const std::string &name);
// A fresh, empty folder for the running test: the temporary folder's prefix_PID_TESTNAME.
// The test removes it.
std::string pages_test_dir(const std::string &prefix);
