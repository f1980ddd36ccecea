// The cover gallery: scan, order, texture budget, drawing and the large view.
#include "launcher_lib/pages/cover_gallery.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/panels.h"
#include "launcher_lib/pages/widgets.h"

namespace fs = std::filesystem;

// files holds every path the scan accepted, textures just those that loaded within the pixel
// budget, so index counts into textures and must not be used on files. key is the serial the state
// was built for.
TolvCoverGallery g_tolv_cover_gallery;                              /* owner: this file */
TolvCoverLoader g_tolv_cover_loader = {tolv_texture_load, tolv_texture_free}; /* owner: this file */

std::string tolv_lowercase(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

// The tests run in order on the lower-cased file name without its folders, so the first word found
// decides: front_back.png is class 0.
int tolv_cover_class(const std::string &path) {
  std::string name = tolv_lowercase(tolv_last_component(path.c_str()));
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

bool tolv_cover_order(const std::string &a, const std::string &b) {
  int ca = tolv_cover_class(a), cb = tolv_cover_class(b);
  if (ca != cb) return ca < cb;
  return a < b; /* std::string compares as unsigned bytes, the shorter first on a prefix */
}

// ".png", ".jpg", ".jpeg" or ".tga", from the last dot of the name (a name whose only dot
// is its first character has no extension).
static bool image_extension(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = tolv_lowercase(name.substr(dot));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

std::vector<std::string> tolv_cover_scan(const std::string &folder, const std::string &id) {
  std::vector<std::string> out;
  // The id becomes a folder name, so it is checked before it is joined to the path; a rejected id
  // gives an empty list.
  if (!tolv_id_valid(id.c_str())) return out;
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(folder) / id, ec).lexically_normal();
  if (ec) return out;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate code for each entry: a file that cannot be examined is skipped, while ec stays
    // reserved for the listing as a whole.
    std::error_code e;
    // symlink_status: a link is never followed, whatever it points at.
    fs::file_status st = it->symlink_status(e);
    if (e || fs::is_symlink(st) || !fs::is_regular_file(st)) continue;
    if (!image_extension(it->path().filename().string())) continue;
    uintmax_t size = it->file_size(e);
    if (e || size > (uintmax_t)TOLV_COVER_MAX_FILE_BYTES) continue;
    out.push_back(it->path().string());
  }
  if (ec) out.clear(); /* a listing that failed part way shows nothing */
  std::sort(out.begin(), out.end(), tolv_cover_order);
  return out;
}

void tolv_cover_gallery_reset(void) {
  TolvCoverGallery &g = g_tolv_cover_gallery;
  for (TolvTexture &t : g.textures)
    if (g_tolv_cover_loader.free) g_tolv_cover_loader.free(&t);
  g.textures.clear();
  g.files.clear();
  g.key.clear();
  g.index = 0;
  g.open = false;
}

// The folder that holds the per-serial folders: cover_dir, else "artwork" beside the
// executable.
static std::string cover_root(const TolvContext *ctx) {
  if (ctx->cover_dir && ctx->cover_dir[0]) return ctx->cover_dir;
  char base[1024];
  if (!tolv_resolve_path("", base, sizeof base)) return "artwork";
  // Drops trailing separators before /artwork is added, but keeps at least one character:
  // /opt/app/ gives /opt/app/artwork.
  size_t n = strlen(base);
  while (n > 1 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[--n] = 0;
  return std::string(base) + "/artwork";
}

static void gallery_build(const TolvContext *ctx, const char *serial) {
  TolvCoverGallery &g = g_tolv_cover_gallery;
  tolv_cover_gallery_reset();
  // Set before the scan, so that a folder with no usable pictures is remembered too and not
  // scanned again on every frame. The serial must not point into key, which the reset has just
  // emptied.
  g.key = serial;
  g.files = tolv_cover_scan(cover_root(ctx), g.key);
  i64 pixels = 0;
  for (const std::string &f : g.files) {
    TolvTexture t = g_tolv_cover_loader.load ? g_tolv_cover_loader.load(f.c_str()) : TolvTexture{0, 0, 0};
    if (t.texture == 0) continue;
    i64 area = (i64)t.width * (i64)t.height;
    // The budget is for the sum of all kept pictures. One that would exceed it is not kept, but
    // the loop goes on, so a smaller one may still fit: with a budget of 100, areas of 60, 50 and
    // 30 keep the first and third.
    if (t.width > 0 && t.height > 0 && pixels + area <= TOLV_COVER_MAX_PIXELS) {
      g.textures.push_back(t);
      pixels += area;
    } else if (g_tolv_cover_loader.free) {
      g_tolv_cover_loader.free(&t);
    }
  }
}

static ImU32 colour_of(const TolvColor &c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

bool tolv_cover_draw_fitted(const TolvTexture &tex, float box_width, float box_height, const char *id) {
  ImVec2 fit(0.0f, 0.0f);
  if (box_width > 0.0f && box_height > 0.0f) fit = tolv_fit_size(tex, box_width, box_height);
  const float w = fit.x, h = fit.y;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - w) * 0.5f);
  // ImGui does not accept an invisible button of zero size, so a box or picture too small to show
  // leaves here.
  if (w < 1.0f || h < 1.0f) return false; /* nothing to draw or to click */
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddImage(tolv_texture_id(tex.texture), p, ImVec2(p.x + w, p.y + h));
  // The image was painted without moving the cursor, so this button lies exactly over it, takes
  // the layout space and is the item the caller's hover test refers to.
  bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  if (g_tolv_probe.on) {
    char label[48];
    snprintf(label, sizeof label, "texture %u", (unsigned)tex.texture);
    tolv_probe_record(TOLV_PROBE_IMAGE, label, 0);
    tolv_probe_record(TOLV_PROBE_BUTTON, id, tolv_text_colour());
  }
  return clicked;
}

void tolv_box_art(const TolvTexture &tex, float box_height, float box_width) {
  // Stands in when no layout is set; its zeroed colours are transparent, but sizes and positions
  // stay the same.
  static const TolvPageLayout k_none = {};
  const TolvPageLayout &l = g_tolv_layout ? *g_tolv_layout : k_none;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (tex.texture && tex.width > 0 && tex.height > 0) {
    // Fills the height first and falls back to the width if that is too wide: a 200 by 100 picture
    // in a box 100 wide and 80 high would be 160 wide, so it becomes 100 by 50.
    float w = box_height * (float)tex.width / (float)tex.height, h = box_height;
    if (w > box_width) w = box_width, h = box_width * (float)tex.height / (float)tex.width;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - w) * 0.5f);
    ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + w, p.y + h);
    dl->AddImageRounded(tolv_texture_id(tex.texture), p, q, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(p, q, colour_of(l.color_border), 4.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
    tolv_probe_last(TOLV_PROBE_IMAGE, "box art", 0);
    return;
  }
  // The cartridge: a body, its label window with three contacts above, and the label face.
  float d = std::min(box_width, 0.72f * box_height), bh = box_height;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - d) * 0.5f);
  ImVec2 p = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(p, ImVec2(p.x + d, p.y + bh), colour_of(l.color_panel), 6.0f);
  dl->AddRect(p, ImVec2(p.x + d, p.y + bh), colour_of(l.color_border), 6.0f, 0, 1.0f);
  float w = 0.52f * d, h = 1.04f * w;
  float left = p.x + (d - w) * 0.5f, top = p.y + (bh - h) * 0.5f, right = left + w, bottom = top + h;
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), colour_of(l.color_inset), 0.1f * w);
  for (int i = 0; i < 3; i++) {
    // The contacts start at 0.20, 0.44 and 0.68 of the window's width and are 0.12 wide, so the
    // last ends at 0.80 and the margins match.
    float x = left + (0.2f + 0.24f * (float)i) * w;
    dl->AddRectFilled(ImVec2(x, top - 0.05f * h), ImVec2(x + 0.12f * w, top + 0.1f * h), colour_of(l.color_value),
                      0.03f * w);
  }
  dl->AddRectFilled(ImVec2(left + 0.16f * w, top + 0.3f * h), ImVec2(right - 0.16f * w, bottom - 0.16f * h),
                    colour_of(l.color_face), 0.04f * w);
  ImGui::Dummy(ImVec2(std::max(d, 1.0f), std::max(bh, 1.0f)));
  tolv_probe_last(TOLV_PROBE_IMAGE, "cartridge", 0);
}

void tolv_cover_gallery(TolvContext *ctx, float box_height, float box_width) {
  if (!ctx) return;
  TolvCoverGallery &g = g_tolv_cover_gallery;
  const char *serial = ctx->disc_serial;
  // Bounded by the array's size, so a serial that fills it without a closing zero is not read past
  // its end.
  size_t n_serial = strnlen(serial, sizeof ctx->disc_serial);
  // After a reset key is empty, so a non-empty serial scans anew, while an empty one matches and
  // triggers no scan.
  if (g.key.size() != n_serial || memcmp(g.key.data(), serial, n_serial) != 0)
    gallery_build(ctx, std::string(serial, n_serial).c_str());

  const unsigned n = (unsigned)g.textures.size();
  if (n && g.index >= n) g.index = 0;
  const TolvTexture none = {0, 0, 0};
  const TolvTexture &shown = n ? g.textures[g.index] : g_tolv_box_art.texture ? g_tolv_box_art : none;
  const ImVec4 disabled = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
  if (!shown.texture) {
    tolv_box_art(none, box_height, box_width);
    ImGui::PushTextWrapPos(0.0f);
    tolv_ui_text_colored(disabled, "No readable cover images in this folder.");
    ImGui::PopTextWrapPos();
    return;
  }
  ImVec2 start = ImGui::GetCursorScreenPos();
  ImVec2 local = ImGui::GetCursorPos();
  float frame_h = ImGui::GetFrameHeight();
  // With two or more pictures each side gives up a strip for its arrow: a 300 wide box with 20
  // high frames keeps 300 - 2 * 24 = 252 for the picture.
  float m = n >= 2 ? frame_h + 4.0f : 0.0f;
  ImGui::SetCursorScreenPos(ImVec2(start.x + m, start.y));
  if (tolv_cover_draw_fitted(shown, std::max(box_width - 2.0f * m, 1.0f), box_height, "##enlarge_cover")) {
    g.open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    tolv_ui_text("Click to enlarge");
    ImGui::EndTooltip();
  }
  if (n >= 2) {
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + box_height * 0.5f));
    // Adding n - 1 instead of subtracting 1 avoids unsigned wrap-around: from index 0 of 5 it goes
    // to 4. shown was bound earlier, so the new picture appears on the page in the next frame.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g.index = (g.index + n - 1) % n;
    tolv_probe_last(TOLV_PROBE_BUTTON, "##cover_previous", tolv_text_colour());
    ImGui::SetCursorScreenPos(ImVec2(start.x + box_width - frame_h, start.y + box_height * 0.5f));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g.index = (g.index + 1) % n;
    tolv_probe_last(TOLV_PROBE_BUTTON, "##cover_next", tolv_text_colour());
  }
  // The picture and arrows were placed at absolute positions, so the cursor is put below the full
  // box whatever height the picture took.
  ImGui::SetCursorPos(ImVec2(local.x, local.y + box_height + ImGui::GetStyle().ItemSpacing.y));
  if (n >= 2) {
    char counter[32];
    snprintf(counter, sizeof counter, "%u / %u", g.index + 1, n);
    tolv_ui_text_colored(disabled, counter);
  }

  // The large view.
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
  // The title bar's cross clears g.open through this pointer. EndPopup belongs to the true case
  // alone.
  if (ImGui::BeginPopupModal("Cover gallery", &g.open, ImGuiWindowFlags_NoSavedSettings)) {
    if (g_tolv_probe.on) {
      ImVec2 wp = ImGui::GetWindowPos();
      tolv_probe_record_rect(TOLV_PROBE_TEXT, "Cover gallery", tolv_text_colour(), wp,
                             ImVec2(wp.x + ImGui::GetWindowWidth(), wp.y + frame_h));
    }
    const unsigned nn = (unsigned)g.textures.size();
    const TolvTexture &large = nn ? g.textures[g.index < nn ? g.index : 0] : g_tolv_box_art;
    // Leaves two rows of widget height below the picture, which gives the Close button its room.
    float avail_h = ImGui::GetContentRegionAvail().y - 2.0f * ImGui::GetFrameHeightWithSpacing();
    tolv_cover_draw_fitted(large, ImGui::GetContentRegionAvail().x, std::max(avail_h, 1.0f), "##large_cover");
    // "Close", or a rebuild that cleared open while the window was up.
    if (tolv_ui_button("Close") || !g.open) {
      g.open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}
