/*
 * Drives ImGui without a window or renderer: each frame feeds the stored pointer state, clears the
 * probe, draws the page and leaves its items in the probe for the test to read. PageRun adds a
 * context and a page on top, and its clicks and keys are sequences of such frames. The probe and
 * the current layout are globals, so one fixture at a time can use them.
 */
#include "pages_fixture.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "launcher_lib/pages/pages_font.h"

PagesFixture::PagesFixture(float width, float height) {
  context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // Without these names ImGui neither reads nor leaves settings and log files in the working
  // directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.Fonts->AddFontDefault();
  // The default font is added first because merging needs a font to merge into.
  merged_ = tolv_pages_font_add(io.Fonts, 13.0f, true) != nullptr;
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the atlas, which ImGui needs before its first frame when no
  // renderer does it; the pixels themselves go unused.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  tolv_imgui_identity_key_map();
  memset(&layout_, 0, sizeof layout_);
  layout_.color_accent = {1.0f, 0.5f, 0.0f, 1.0f};
  layout_.color_muted = {0.5f, 0.5f, 0.5f, 1.0f};
  layout_.color_ok = {0.0f, 1.0f, 0.0f, 1.0f};
  layout_.color_warn = {1.0f, 0.0f, 0.0f, 1.0f};
  layout_.item_spacing = 8.0f;
  layout_.label_gap = 12.0f;
  g_tolv_probe.on = 1;
}

PagesFixture::~PagesFixture() {
  g_tolv_probe.on = 0;
  // The global points into this object's layout_, so it must not outlive it.
  g_tolv_layout = nullptr;
  ImGui::DestroyContext(context);
}

void PagesFixture::frame(const std::function<void()> &draw) {
  ImGuiIO &io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  // Input goes in before NewFrame, which is where ImGui takes it up for the frame.
  tolv_imgui_mouse(mx_, my_, left_, false);
  tolv_probe_begin_frame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  g_tolv_layout = &layout_;
  draw();
  ImGui::End();
  ImGui::Render();
}

// The first frame just hovers, so ImGui knows the item under the pointer before the press; a
// normal button then fires in the release frame.
void PagesFixture::click(const TolvProbeItem &item, const std::function<void()> &draw) {
  float x = item.x + item.w * 0.5f, y = item.y + item.h * 0.5f;
  pointer(x, y);
  frame(draw);
  pointer(x, y, true);
  frame(draw);
  pointer(x, y);
  frame(draw);
}

PageRun::PageRun(Page drawn, float width, float height) : f(width, height), page(std::move(drawn)) {
  memset(&ctx, 0, sizeof ctx);
}

void PageRun::draw(int n) {
  f.frames(n, [&] { page(&ctx, &f.layout()); });
}

void PageRun::click(const std::string &label, int kind) {
  draw();
  std::vector<TolvProbeItem> it = probe_find(label, kind);
  // The assertion leaves this function alone, so the calling test goes on after a missing label,
  // with the failure recorded.
  ASSERT_FALSE(it.empty()) << label;
  click(it[0]);
}

void PageRun::click(const TolvProbeItem &item) {
  f.click(item, [&] { page(&ctx, &f.layout()); });
}

void PageRun::type(const char *text) {
  ImGui::GetIO().AddInputCharactersUTF8(text);
  draw(1);
}

void PageRun::key(ImGuiKey k) {
  tolv_imgui_key(k, true);
  draw(1);
  tolv_imgui_key(k, false);
  draw(1);
}

void PageRun::hover(const TolvProbeItem &item) {
  f.pointer(item.x + 2, item.y + 2);
  // Forty frames of 1/60 s hold the pointer still for about 0.67 s.
  draw(40);
}

std::vector<TolvProbeItem> probe_items(int kind) {
  std::vector<TolvProbeItem> out;
  for (int i = 0; i < g_tolv_probe.count; i++)
    if (kind < 0 || g_tolv_probe.items[i].kind == kind) out.push_back(g_tolv_probe.items[i]);
  return out;
}

std::vector<TolvProbeItem> probe_find(const std::string &label, int kind) {
  std::vector<TolvProbeItem> out;
  for (const TolvProbeItem &it : probe_items(kind))
    if (label == it.label) out.push_back(it);
  return out;
}

ImGuiWindow *child_window(const std::string &name) {
  // ImGui names a child after its parent, as in "##test/list_1A2B3C4D". The last match must have
  // no later slash, so a window nested inside the list is not taken for the list itself.
  std::string needle = "/" + name + "_";
  for (ImGuiWindow *w : GImGui->Windows) {
    std::string n = w->Name;
    size_t at = n.rfind(needle);
    if (at == std::string::npos || n.find('/', at + 1) != std::string::npos) continue;
    std::string tail = n.substr(at + needle.size());
    if (!tail.empty() && tail.find_first_not_of("0123456789ABCDEF") == std::string::npos) return w;
  }
  return nullptr;
}

std::string pages_test_dir(const std::string &prefix) {
  // The process id keeps tests running in parallel apart. The name comes from the running test, so
  // a call outside a test would find no test info.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              (prefix + "_" + std::to_string(getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A folder left by an earlier run with the same process id is emptied first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}
