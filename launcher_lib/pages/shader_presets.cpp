// Shader presets: the scan of the shaders folder, display names, matching, and the row.
#include "launcher_lib/pages/shader_presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/page_rows.h"
#include "launcher_lib/pages/widgets.h"
#include "launcher_lib/settings_ops.h"

std::vector<TolvShaderPreset> g_tolv_shader_presets; /* owner: this file */

constexpr int SCAN_MAX_DEPTH = 32; /* folders nested deeper than this are not walked */
constexpr float BROWSE_W = 78.0f;
constexpr float FOLDER_W = 72.0f;
constexpr float CLEAR_W = 64.0f;
constexpr float ROW_BUTTON_H = 30.0f;
constexpr float COMBO_MIN_W = 120.0f;

// ---- the folder --------------------------------------------------------------------------

static char s_folder[PATH_MAX];      /* owner: this file; resolved once */
static bool s_folder_done;           /* s_folder holds the resolved folder */
static char s_test_folder[PATH_MAX]; /* owner: this file; the tests' folder, else empty */

const char *tolv_shader_folder(void) {
  if (s_test_folder[0]) return s_test_folder;
  if (!s_folder_done) {
    if (!tolv_resolve_path("assets/shaders", s_folder, sizeof s_folder)) s_folder[0] = 0;
    s_folder_done = true;
  }
  return s_folder;
}

void tolv_shader_set_folder_for_tests(const char *folder) {
  s_test_folder[0] = 0;
  if (folder && strlen(folder) < sizeof s_test_folder) memcpy(s_test_folder, folder, strlen(folder) + 1);
}

// ---- names and matching --------------------------------------------------------------------

bool tolv_path_hidden(const char *relative_path) {
  if (!relative_path) return false;
  bool start = true;
  for (const char *p = relative_path; *p; p++) {
    if (*p == '/' || *p == '\\') {
      start = true;
      continue;
    }
    if (start && (*p == '_' || *p == '.')) return true;
    start = false;
  }
  return false;
}

std::string tolv_shader_display_name(const char *relative_path) {
  std::string s = relative_path ? relative_path : "";
  for (char &c : s)
    if (c == '\\') c = '/';
  size_t slash = s.rfind('/');
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
  bool word_start = true;
  for (char &c : s) {
    if (c == '-' || c == '_' || c == '/') c = ' ';
    bool blank = c == ' ' || c == '\t';
    if (!blank && word_start && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    word_start = blank;
  }
  return s;
}

static TolvFileIdentity identity_of(const struct stat &sb) { return {(u64)sb.st_dev, (u64)sb.st_ino}; }

static bool identity_listed(const TolvFileIdentity &id, const TolvFileIdentity *ids, int count) {
  for (int i = 0; i < count; i++)
    if (ids[i].device == id.device && ids[i].inode == id.inode) return true;
  return false;
}

int tolv_shader_current_identities(const char *current_path, TolvFileIdentity out[2]) {
  if (!current_path || !current_path[0]) return 0;
  int n = 0;
  struct stat sb;
  if (stat(current_path, &sb) == 0) out[n++] = identity_of(sb);
  char absolute[TOLV_PATH_SIZE * 2];
  // An absolute path resolves to itself: no second look.
  if (tolv_resolve_path(current_path, absolute, sizeof absolute) && strcmp(absolute, current_path) != 0 &&
      stat(absolute, &sb) == 0 && !identity_listed(identity_of(sb), out, n))
    out[n++] = identity_of(sb);
  return n;
}

bool tolv_shader_matches(const char *preset_path, const char *current_path) {
  struct stat sb;
  if (!preset_path || !preset_path[0] || stat(preset_path, &sb) != 0) return false;
  TolvFileIdentity current[2];
  return identity_listed(identity_of(sb), current, tolv_shader_current_identities(current_path, current));
}

// ---- the scan ------------------------------------------------------------------------------

// ".glsl" or ".glslp", any case.
static bool preset_extension(const char *name) {
  const char *dot = strrchr(name, '.');
  return dot && (strcasecmp(dot, ".glsl") == 0 || strcasecmp(dot, ".glslp") == 0);
}

struct ScanState {
  char root[PATH_MAX]; /* the canonical folder */
  size_t root_len;
  bool failed; /* a walk error: the walk ends */
};

// Lists the presets under path (root_len bytes of it the root, then the relative part),
// without following directory links. A directory that cannot be opened ends the walk.
static void scan_folder(ScanState *st, char *path, size_t len, int depth) {
  if (st->failed || depth > SCAN_MAX_DEPTH) return;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    st->failed = true;
    return;
  }
  while (struct dirent *e = readdir(dir)) {
    const char *name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // Hidden components are never listed, so their folders need no walk.
    if (name[0] == '_' || name[0] == '.') continue;
    size_t n = strlen(name);
    if (len + 1 + n + 1 > PATH_MAX) continue;
    struct stat sb;
    if (fstatat(dirfd(dir), name, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
    path[len] = '/';
    memcpy(path + len + 1, name, n + 1);
    if (S_ISDIR(sb.st_mode)) {
      scan_folder(st, path, len + 1 + n, depth + 1);
    } else if (S_ISREG(sb.st_mode) && preset_extension(name)) {
      // Inside a canonical folder walked without links, the path is already the real one.
      const char *relative = path + st->root_len + 1;
      if (!tolv_path_hidden(relative))
        g_tolv_shader_presets.push_back({tolv_shader_display_name(relative), std::string(path), identity_of(sb)});
    } else if (S_ISLNK(sb.st_mode) && preset_extension(name)) {
      // A link to a regular file: its real path must lie inside the folder, so that its
      // path relative to the folder can be formed.
      char real[PATH_MAX];
      struct stat rb;
      if (realpath(path, real) && stat(real, &rb) == 0 && S_ISREG(rb.st_mode) &&
          strncmp(real, st->root, st->root_len) == 0 && real[st->root_len] == '/') {
        const char *relative = real + st->root_len + 1;
        if (!tolv_path_hidden(relative))
          g_tolv_shader_presets.push_back({tolv_shader_display_name(relative), std::string(real), identity_of(rb)});
      }
    }
    path[len] = 0;
    if (st->failed) break;
  }
  closedir(dir);
}

void tolv_shader_scan(void) {
  g_tolv_shader_presets.clear();
  const char *folder = tolv_shader_folder();
  static ScanState st; /* owner: this function; kept off the stack */
  if (!folder[0] || !realpath(folder, st.root)) return;
  struct stat sb;
  if (stat(st.root, &sb) != 0 || !S_ISDIR(sb.st_mode)) return;
  st.root_len = strlen(st.root);
  if (st.root_len == 1) st.root_len = 0; /* the root folder itself: "/" + relative */
  st.failed = false;
  static char path[PATH_MAX];
  memcpy(path, st.root, st.root_len + 1);
  scan_folder(&st, path, st.root_len, 0);
  std::stable_sort(g_tolv_shader_presets.begin(), g_tolv_shader_presets.end(),
                   [](const TolvShaderPreset &a, const TolvShaderPreset &b) { return a.name < b.name; });
}

// ---- the row ---------------------------------------------------------------------------------

// The path a picked preset is stored as: "assets/shaders/<relative>" on the SNES, else
// relative to the current directory; as listed when no relative path can be formed.
static std::string stored_path(const TolvContext *ctx, const std::string &preset) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (ctx->console_name && strcmp(ctx->console_name, "SUPER NINTENDO") == 0) {
    fs::path base = fs::weakly_canonical(fs::path(tolv_shader_folder()), ec);
    if (ec) return preset;
    fs::path rel = fs::path(preset).lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return preset;
    return "assets/shaders/" + rel.generic_string();
  }
  fs::path cwd = fs::current_path(ec);
  if (ec) return preset;
  fs::path rel = fs::path(preset).lexically_relative(fs::weakly_canonical(cwd, ec));
  if (ec || rel.empty()) return preset;
  return rel.generic_string();
}

static const char *const k_shader_patterns[] = {"*.glsl", "*.glslp"};

void tolv_shader_row(TolvContext *ctx, const TolvPageLayout *layout, float label_column) {
  if (!ctx || !ctx->has_shaders || !layout) return;
  tolv_row_label("Shader", layout, label_column);
  tolv_shader_scan();

  const char *current = ctx->settings.shader_path;
  bool set = current[0] != 0;
  TolvFileIdentity ids[2];
  const int id_count = tolv_shader_current_identities(current, ids);
  auto matches = [&](const TolvShaderPreset &p) { return identity_listed(p.id, ids, id_count); };
  const TolvShaderPreset *match = nullptr;
  for (const TolvShaderPreset &p : g_tolv_shader_presets)
    if (matches(p)) {
      match = &p;
      break;
    }
  const char *preview = match ? match->name.c_str() : set ? "Custom" : "None";

  // The combo and the three buttons on the label's line when the combo keeps its least
  // width there; else the combo takes the rest of that line (or the next line, when the
  // rest is narrower than its least width) and the buttons go under it.
  float spacing = layout->item_spacing;
  float width = ImGui::GetContentRegionAvail().x - BROWSE_W - FOLDER_W - CLEAR_W - 3.0f * spacing;
  if (width < COMBO_MIN_W) {
    if (ImGui::GetContentRegionAvail().x < COMBO_MIN_W) ImGui::NewLine();
    width = ImGui::GetContentRegionAvail().x;
  }
  ImGui::SetNextItemWidth(width);
  char shown[TOLV_FIT_SCRATCH_SIZE]; /* a long preset name shortened from its front */
  tolv_fit_text(preview, width - 2.0f * ImGui::GetStyle().FramePadding.x - ImGui::GetFrameHeight(), shown, sizeof shown);
  if (tolv_ui_begin_combo("##shader_preset", shown)) {
    tolv_shader_scan(); /* again as the list opens */
    if (tolv_ui_selectable(tolv_text("None"), !set)) tolv_clear_shader(ctx);
    bool matched = false;
    for (size_t i = 0; i < g_tolv_shader_presets.size(); i++) {
      const TolvShaderPreset &p = g_tolv_shader_presets[i];
      bool selected = matches(p);
      matched = matched || selected;
      ImGui::PushID((int)i);
      if (tolv_ui_selectable(p.name.c_str(), selected)) tolv_set_shader(ctx, stored_path(ctx, p.path).c_str());
      tolv_item_tooltip(p.path.c_str(), false);
      ImGui::PopID();
    }
    if (set && !matched) {
      ImGui::BeginDisabled();
      tolv_ui_selectable(tolv_text("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  if (set) tolv_item_tooltip(current, false);

  const float wanted[3] = {BROWSE_W, FOLDER_W, CLEAR_W};
  float w[3];
  tolv_strip_right(wanted, 3, spacing, spacing, w);
  if (tolv_ui_button(tolv_text("Browse"), ImVec2(w[0], ROW_BUTTON_H)))
    tolv_page_pick_file(ctx, "Select GLSL shader", k_shader_patterns, 2, "GLSL shader (.glsl .glslp)",
                        [ctx](const char *path) {
                          if (path) tolv_set_shader(ctx, path);
                        });
  ImGui::SameLine(0.0f, spacing);
  if (tolv_ui_button(tolv_text("Folder"), ImVec2(w[1], ROW_BUTTON_H))) {
    const char *folder = tolv_shader_folder();
    std::error_code ec;
    if (folder[0]) {
      std::filesystem::create_directories(folder, ec);
      tolv_open_folder(folder);
    }
  }
  tolv_item_tooltip(tolv_text("Open assets/shaders to add presets."), false);
  ImGui::SameLine(0.0f, spacing);
  ImGui::BeginDisabled(!set);
  if (tolv_ui_button(tolv_text("Clear"), ImVec2(w[2], ROW_BUTTON_H))) tolv_clear_shader(ctx);
  ImGui::EndDisabled();
}
