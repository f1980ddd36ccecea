// File picking services: pickers, extension check, runner, builders, start location and
// the built-in browser with its window.
#include "launcher_lib/pages/file_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_lib/disc_bios.h"
#include "launcher_lib/game_file.h"
#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/panels.h"
#include "platform/file_chooser.h"
#include "platform/sdl_layer.h"

namespace fs = std::filesystem;

// Lets the user choose a file or folder and hands the resulting path to a callback. A request goes
// first to the desktop's dialog, which has answered by the time the runner returns; when that
// cannot be used, the request moves into one process-wide browser state, drawn frame by frame
// until it is accepted or cancelled. Both routes leave the path in the same buffer, so a callback
// must use or copy it before another pick overwrites it. Entering a folder in the browser just
// marks the listing stale, and the next draw reads it again.
char g_tolv_dialog_path[TOLV_DIALOG_PATH_SIZE]; /* owner: this file */
TolvFileBrowser g_tolv_file_browser;            /* owner: this file */

static const char k_refused_type[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";
// The 511 is TOLV_DIALOG_PATH_SIZE less the terminating zero, so this text must change together
// with that constant.
static const char k_refused_length[] =
    "That path is too long for this picker.\nPlease choose a file whose full path has at most 511 characters.";

static const char *or_default(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

static void warn(const char *title, const char *message) {
  sdl_layer_show_simple_message_box(SDL_LAYER_MESSAGEBOX_WARNING, or_default(title, "Select file"), message);
}

// Copies src into a buffer of size; false (and out empty) when it does not fit whole.
static bool copy_whole(char *out, size_t size, const char *src) {
  size_t n = strlen(src);
  // The terminator counts: a buffer of 512 takes 511 characters, and a 512-character path is
  // refused.
  if (n + 1 > size) {
    out[0] = 0;
    return false;
  }
  memcpy(out, src, n + 1);
  return true;
}

// The patterns as the pickers take them: pointers into the strings (valid while they live).
static std::vector<const char *> pattern_pointers(const std::vector<std::string> &filters) {
  std::vector<const char *> pats;
  for (const std::string &f : filters) pats.push_back(f.c_str());
  return pats;
}

// ---- pickers ---------------------------------------------------------------------------

bool tolv_native_pickers_present(void) { return platform_file_chooser_present() != 0; }

bool tolv_picker_patterns_accept(const char *const *patterns, int count, const char *path) {
  if (!patterns || count < 1) return true;
  if (!path || !path[0]) return false;
  // The dot is looked for in the last component, so a dot in a folder name is not taken for an
  // extension. Since the search finds the last dot, "game.tar.gz" yields ".gz", and a pattern such
  // as "*.tar.gz" would not match it.
  const char *ext = strrchr(tolv_last_component(path), '.');
  for (int i = 0; i < count; i++) {
    const char *p = patterns[i];
    if (!p || !p[0]) continue;
    if (strcmp(p, "*") == 0 || strcmp(p, "*.*") == 0) return true;
    // Both from their dot, whole, without regard to case ("*.gb" is not "*.gbc").
    if (p[0] == '*' && p[1] == '.' && p[2] && ext && tolv_text_equal_nocase(p + 1, ext)) return true;
  }
  return false;
}

// Unlike the silent pattern test, this one warns the user and empties the path, so a caller that
// ignores the result is not left with a refused name. An empty or null path is refused too, once
// there are patterns to satisfy.
int tolv_picker_filter_check(const char *title, const char *const *patterns, int count, char *path) {
  if (!patterns || count < 1) return 0;
  if (path && path[0] && tolv_picker_patterns_accept(patterns, count, path)) return 0;
  warn(title, k_refused_type);
  if (path) path[0] = 0;
  return 1;
}

// Runs one desktop dialog into out: 1 chosen, 0 cancelled (or refused for its length),
// TOLV_PICKER_NOT_RUN when it could not run.
static int pick(int kind, const char *title, const char *const *patterns, int count, const char *description,
                const char *start, char *out, size_t size) {
  // Emptied before anything can fail, so each result other than 1 leaves an empty string in out.
  out[0] = 0;
  char joined[1024] = "";
  size_t n = 0;
  for (int i = 0; patterns && i < count; i++) {
    if (!patterns[i] || !patterns[i][0]) continue;
    // Builds one semicolon-separated list, skipping empty patterns: "*.bin" and "*.cue" give n =
    // 5, then "*.bin;*.cue" with n = 11. The separator depends on n rather than on i, so a skipped
    // first pattern leaves no leading semicolon.
    int w = snprintf(joined + n, sizeof joined - n, "%s%s", n ? ";" : "", patterns[i]);
    if (w < 0 || (size_t)w >= sizeof joined - n) break;
    n += (size_t)w;
  }
  FileChooserFilter filter = {or_default(description, joined), joined};
  // With no usable pattern the filter count is 0, so the empty filter is not offered to the
  // dialog.
  FileChooserRequest rq = {kind, title, &filter, n ? 1 : 0, start};
  char answer[PATH_MAX + 1];
  FileChooserResult r = platform_choose(&rq, answer, sizeof answer);
  // A dialog that could not run is kept apart from one the user cancelled: the runner answers the
  // first by opening the built-in browser, and the second by calling back with null.
  if (r == FILE_CHOOSER_FAILED || r == FILE_CHOOSER_NONE) return TOLV_PICKER_NOT_RUN;
  if (r != FILE_CHOOSER_CHOSEN) return 0;
  // The answer buffer is larger than the callers' 512 bytes, so a long path arrives whole and is
  // refused here by its true length. Returning 0 makes the runner treat it as nothing chosen
  // instead of asking again in the browser.
  if (!copy_whole(out, size, answer)) {
    warn(title, k_refused_length);
    return 0;
  }
  return 1;
}

int tolv_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                   size_t size) {
  if (!out || size == 0) return -1;
  title = or_default(title, "Select file");
  int r = pick(FILE_CHOOSER_OPEN, title, count > 0 ? patterns : nullptr, count, description, nullptr, out, size);
  if (r != 1) return r;
  // The extension is tested again after the dialog, as its filter is not relied on to restrict the
  // choice. A refusal has already warned and emptied out, so it is reported as 0, just like a
  // cancel.
  return tolv_picker_filter_check(title, patterns, count, out) == 0 ? 1 : 0;
}

int tolv_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                        char *out, size_t size) {
  if (!out || size == 0) return -1;
  return pick(FILE_CHOOSER_SAVE, or_default(title, "Save file"), count > 0 ? patterns : nullptr, count, description,
              nullptr, out, size);
}

int tolv_pick_folder(const char *title, const char *default_folder, char *out, size_t size) {
  if (!out || size == 0) return -1;
  return pick(FILE_CHOOSER_FOLDER, or_default(title, "Select folder"), nullptr, 0, nullptr,
              default_folder ? default_folder : "", out, size);
}

// ---- requests --------------------------------------------------------------------------

void tolv_dialog_run(TolvContext *ctx, TolvDialogRequest request) {
  // Without desktop dialogs the browser is the picker; nothing failed.
  if (!tolv_native_pickers_present()) {
    tolv_dialog_fallback(ctx, std::move(request));
    return;
  }
  // These pointers, like title and desc below, point into the request's own strings, so the
  // request must not be moved until the picker has returned.
  std::vector<const char *> pats = pattern_pointers(request.filters);
  const char *title = request.title.empty() ? nullptr : request.title.c_str();
  const char *desc = request.filter_description.empty() ? nullptr : request.filter_description.c_str();
  const char *const *p = pats.empty() ? nullptr : pats.data();
  int count = (int)pats.size();
  // A kind that matches none of the branches keeps this value and therefore ends in the built-in
  // browser.
  int r = TOLV_PICKER_NOT_RUN;
  if (request.kind == TOLV_DIALOG_OPEN)
    r = tolv_pick_file(title, p, count, desc, g_tolv_dialog_path, sizeof g_tolv_dialog_path);
  else if (request.kind == TOLV_DIALOG_SAVE)
    r = tolv_pick_save_file(title, p, count, desc, g_tolv_dialog_path, sizeof g_tolv_dialog_path);
  else if (request.kind == TOLV_DIALOG_FOLDER)
    r = tolv_pick_folder(title, request.default_path.empty() ? nullptr : request.default_path.c_str(),
                         g_tolv_dialog_path, sizeof g_tolv_dialog_path);
  if (r == 1 || r == 0) {
    // The callback runs before this function returns and receives the shared buffer itself. A
    // callback that starts another picker loses the path it was given unless it copied it first.
    if (request.callback) request.callback(r == 1 ? g_tolv_dialog_path : nullptr);
    return;
  }
  g_tolv_picker_failed = 1;
  tolv_dialog_fallback(ctx, std::move(request));
}

static TolvDialogRequest request_of(i32 kind, const char *title, std::vector<std::string> patterns,
                                    const char *description, TolvDialogCallback callback) {
  TolvDialogRequest rq;
  rq.kind = kind;
  // A std::string cannot be built from a null pointer, so null texts become empty ones, which the
  // pickers later replace with their defaults.
  rq.title = title ? title : "";
  rq.filters = std::move(patterns);
  rq.filter_description = description ? description : "";
  rq.option = 0;
  rq.callback = std::move(callback);
  return rq;
}

void tolv_dialog_open_file(TolvContext *ctx, const char *title, std::vector<std::string> patterns,
                           const char *description, TolvDialogCallback callback) {
  tolv_dialog_run(ctx, request_of(TOLV_DIALOG_OPEN, title, std::move(patterns), description, std::move(callback)));
}

void tolv_dialog_save_file(TolvContext *ctx, const char *title, std::vector<std::string> patterns,
                           const char *description, TolvDialogCallback callback) {
  tolv_dialog_run(ctx, request_of(TOLV_DIALOG_SAVE, title, std::move(patterns), description, std::move(callback)));
}

void tolv_dialog_pick_folder(TolvContext *ctx, const char *title, TolvDialogCallback callback) {
  tolv_dialog_run(ctx, request_of(TOLV_DIALOG_FOLDER, title, {}, nullptr, std::move(callback)));
}

static bool is_file(const std::string &p) {
  // The error_code overload keeps a missing or unreadable path from throwing; it simply counts as
  // no file. Symbolic links are followed, so a link to a regular file is accepted.
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
static bool is_folder(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

TolvDialogRequest tolv_game_file_request(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                                         const char *description, u8 option) {
  std::vector<std::string> pats;
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) pats.push_back(patterns[i]);
  TolvDialogRequest rq = request_of(TOLV_DIALOG_OPEN, or_default(title, "Select game file"), std::move(pats),
                                    description, nullptr);
  rq.option = option;
  const char *hint = getenv("TOLVANE_DISC_HINT");
  // This default serves the built-in browser: the desktop open dialog is given no start path. The
  // selected ROM wins over the environment hint, and a hint that names no regular file is ignored.
  if (ctx && is_file(ctx->rom_path)) rq.default_path = ctx->rom_path;
  else if (hint && is_file(hint)) rq.default_path = hint;
  return rq;
}

void tolv_pick_game_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                         const char *description, u8 option) {
  TolvDialogRequest rq = tolv_game_file_request(ctx, title, patterns, count, description, option);
  // The context is captured as a plain pointer, and with the built-in browser the callback runs
  // many frames later, so the context must outlive the open browser. A null path leaves the
  // current selection as it is.
  rq.callback = [ctx](const char *path) {
    if (path) tolv_select_game_file(ctx, path);
  };
  tolv_dialog_run(ctx, std::move(rq));
}

void tolv_pick_bios_file(TolvContext *ctx, const char *title, u8 option) {
  std::vector<std::string> pats;
  const char *desc = "BIOS image (.bin .rom)";
  // The console's patterns replace the two defaults entirely. They are copied into strings because
  // the request may stay in the browser after this call has returned.
  if (ctx && ctx->bios_patterns && ctx->bios_pattern_count > 0) {
    for (int i = 0; i < ctx->bios_pattern_count; i++)
      if (ctx->bios_patterns[i]) pats.push_back(ctx->bios_patterns[i]);
    desc = ctx->bios_description ? ctx->bios_description : "BIOS image";
  } else {
    pats = {"*.bin", "*.rom"};
  }
  TolvDialogRequest rq = request_of(TOLV_DIALOG_OPEN, or_default(title, "Select BIOS file"), std::move(pats), desc,
                                    [ctx](const char *path) {
                                      if (path) tolv_select_bios(ctx, path);
                                    });
  rq.option = option;
  // The path is not tested for existence here; tolv_dialog_start_path skips it when it names
  // neither a file nor a folder.
  if (ctx && ctx->settings.bios_path[0]) rq.default_path = ctx->settings.bios_path;
  tolv_dialog_run(ctx, std::move(rq));
}

static std::string current_folder(void) {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

// The result may be a file as well as a folder, and the caller has to split it. HOME is returned
// without a test, so the caller must also check that the folder exists.
std::string tolv_dialog_start_path(const TolvContext *ctx, const std::string &default_path) {
  if (!default_path.empty() && (is_file(default_path) || is_folder(default_path))) return default_path;
  if (ctx && is_file(ctx->rom_path)) return ctx->rom_path;
  if (const char *app = getenv("TOLVANE_APPIMAGE_PATH")) {
    // With "/opt/apps/tolvane.AppImage" in the variable, the browser starts in "/opt/apps".
    std::string parent = fs::path(app).parent_path().string();
    if (is_folder(parent)) return parent;
  }
  if (const char *home = getenv("HOME")) return home;
  return current_folder();
}

void tolv_dialog_fallback(TolvContext *ctx, TolvDialogRequest request) {
  TolvFileBrowser &b = g_tolv_file_browser;
  // Assigning a fresh value clears the fields of the previous request, including its typed name,
  // listing and callback. A request still open at this point is replaced without its callback
  // being called.
  b = TolvFileBrowser();
  b.open = 1;
  b.kind = request.kind;
  b.option = request.option;
  b.filters = request.filters;
  b.filter_description = std::move(request.filter_description);
  b.callback = std::move(request.callback);
  // The title is the request's, an empty one left empty (the window shows "Select file").
  snprintf(b.title, sizeof b.title, "%s", request.title.c_str());
  // A cut title may end inside a character: drop its partial bytes.
  size_t tn = strlen(b.title);
  if (request.title.size() > tn)
    while (tn > 0 && ((unsigned char)b.title[tn] & 0xC0) == 0x80) b.title[--tn] = 0;

  std::string start = tolv_dialog_start_path(ctx, request.default_path);
  // A start file is split in two: "/games/a.cue" preselects that full path and lists "/games". A
  // folder request keeps the folder and leaves the file name empty.
  if (is_file(start)) {
    // A path that does not fit the field is left out rather than cut into another name.
    if (request.kind != TOLV_DIALOG_FOLDER) copy_whole(b.file_name, sizeof b.file_name, start.c_str());
    start = fs::path(start).parent_path().string();
  }
  // Last resort for a start that is missing, is no folder or does not fit the field with its
  // terminator. If the current folder cannot be read either, the field stays empty.
  if (start.empty() || !is_folder(start) || start.size() + 1 > sizeof b.folder) start = current_folder();
  copy_whole(b.folder, sizeof b.folder, start.c_str());
  b.refresh = 1;
}

// ---- the built-in browser --------------------------------------------------------------

void tolv_file_browser_list(void) {
  TolvFileBrowser &b = g_tolv_file_browser;
  // Cleared before reading, so a folder that cannot be listed shows as empty instead of being
  // tried again on each frame.
  b.refresh = 0;
  b.entries.clear();
  std::vector<const char *> pats = pattern_pointers(b.filters);
  std::error_code ec;
  fs::directory_iterator it(b.folder, fs::directory_options::skip_permission_denied, ec);
  // An error while advancing ends the loop and keeps the entries found so far. The limit applies
  // before sorting, so in a larger folder the entries kept depend on the order the file system
  // returns them.
  for (; !ec && it != fs::directory_iterator() && b.entries.size() < TOLV_BROWSER_MAX_ENTRIES; it.increment(ec)) {
    std::error_code e2;
    bool folder = it->is_directory(e2);
    std::string name = it->path().filename().string();
    // Folders bypass the patterns, otherwise the user could not navigate through them. Entries
    // that are neither folder nor regular file, such as sockets, are left out, as are those whose
    // type cannot be read.
    if (!folder && (b.kind == TOLV_DIALOG_FOLDER || !it->is_regular_file(e2) ||
                    !tolv_picker_patterns_accept(pats.data(), (int)pats.size(), name.c_str())))
      continue;
    b.entries.push_back({name, folder});
  }
  std::sort(b.entries.begin(), b.entries.end(), [](const TolvBrowserEntry &x, const TolvBrowserEntry &y) {
    if (x.folder != y.folder) return x.folder;
    return x.name < y.name;
  });
}

// folder/name, or false when it does not fit the browser's fields.
static bool joined(const char *folder, const char *name, char *out, size_t size) {
  size_t n = strlen(folder);
  // The slash is added unless the folder already ends in one: "/games" and "a.cue" give
  // "/games/a.cue", while "/" and "a.cue" give "/a.cue".
  int w = snprintf(out, size, "%s%s%s", folder, n && folder[n - 1] == '/' ? "" : "/", name);
  if (w < 0 || (size_t)w >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

void tolv_file_browser_enter(const char *name) {
  TolvFileBrowser &b = g_tolv_file_browser;
  if (!name) return;
  std::string next;
  if (strcmp(name, "..") == 0) {
    next = fs::path(b.folder).parent_path().string();
    if (next.empty()) return;
  } else {
    char path[TOLV_BROWSER_PATH_SIZE];
    // A listing entry is a single component, so a name containing a slash is refused and cannot
    // lead outside the listed folder.
    if (strchr(name, '/') || !joined(b.folder, name, path, sizeof path)) return;
    next = path;
  }
  // The folder is tested before the field is overwritten, so an entry deleted since the listing
  // leaves the browser where it was.
  if (!is_folder(next) || !copy_whole(b.folder, sizeof b.folder, next.c_str())) return;
  // The field may hold a full path from the folder being left. A save request keeps its text, so a
  // typed name can be saved into the folder entered next.
  if (b.kind == TOLV_DIALOG_OPEN) b.file_name[0] = 0;
  b.refresh = 1;
}

void tolv_file_browser_pick(const char *name) {
  TolvFileBrowser &b = g_tolv_file_browser;
  // Stores the full path rather than the bare name, which is why accepting takes such a value as
  // it stands. A path that does not fit empties the field.
  if (name && !strchr(name, '/')) joined(b.folder, name, b.file_name, sizeof b.file_name);
}

// Closes the browser and hands the path (or null) to its callback.
static void browser_finish(const char *path) {
  TolvFileBrowser &b = g_tolv_file_browser;
  // The callback is moved out and the browser closed before the call, because the callback may
  // itself open the browser for a new request. Clearing these fields afterwards would destroy that
  // request.
  TolvDialogCallback cb = std::move(b.callback);
  b.callback = nullptr;
  b.open = 0;
  if (cb) cb(path);
}

void tolv_file_browser_accept(void) {
  TolvFileBrowser &b = g_tolv_file_browser;
  if (!b.open) return;
  // Sized for the worst case: a folder of 1023 characters, a slash, a name of 1023 and the
  // terminator make exactly 2048 bytes.
  char path[TOLV_BROWSER_PATH_SIZE * 2];
  if (b.kind == TOLV_DIALOG_FOLDER) {
    copy_whole(path, sizeof path, b.folder);
  } else {
    if (!b.file_name[0]) return;
    // A name that starts with a slash is already a full path, picked or typed, and must not be
    // joined to the folder again.
    if (b.file_name[0] == '/') copy_whole(path, sizeof path, b.file_name);
    else if (!joined(b.folder, b.file_name, path, sizeof path)) path[0] = 0;
  }
  // The browser's fields hold longer paths than the result buffer, so the 511-character limit is
  // enforced here. The request then ends with null instead of staying open.
  if (!path[0] || !copy_whole(g_tolv_dialog_path, sizeof g_tolv_dialog_path, path)) {
    warn(b.title, k_refused_length);
    browser_finish(nullptr);
    return;
  }
  // Save and folder requests skip these tests: a file to be saved need not exist yet, and its
  // extension is left to the user.
  if (b.kind == TOLV_DIALOG_OPEN) {
    if (!is_file(g_tolv_dialog_path)) return; /* a typed name that is no file: keep browsing */
    std::vector<const char *> pats = pattern_pointers(b.filters);
    if (tolv_picker_filter_check(b.title, pats.data(), (int)pats.size(), g_tolv_dialog_path) != 0) {
      browser_finish(nullptr);
      return;
    }
  }
  browser_finish(g_tolv_dialog_path);
}

void tolv_file_browser_cancel(void) {
  // The open test keeps a repeated cancel from reaching the callback twice.
  if (g_tolv_file_browser.open) browser_finish(nullptr);
}

void tolv_file_browser_draw(void) {
  TolvFileBrowser &b = g_tolv_file_browser;
  if (!b.open) return;
  char name[TOLV_BROWSER_TITLE_SIZE + 32];
  // ImGui derives the window's identity from the part after "###", so the visible title can differ
  // between requests while the popup calls below still refer to the same window.
  int w = snprintf(name, sizeof name, "%.95s###tolv_file_browser", b.title[0] ? b.title : "Select file");
  if (w < 0 || (size_t)w >= sizeof name) return; /* cannot happen: the title holds 95 bytes */
  // The browser's open field decides, not ImGui's popup state: if the popup was closed while a
  // request is pending, it is opened again here.
  if (!ImGui::IsPopupOpen("###tolv_file_browser")) ImGui::OpenPopup("###tolv_file_browser");
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.7f, display.y * 0.7f), ImGuiCond_Appearing);
  // When this returns false, EndPopup must not be called, hence the direct return.
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
  if (b.refresh) tolv_file_browser_list();
  tolv_ui_text(b.folder);
  if (!b.filter_description.empty()) tolv_ui_text(b.filter_description.c_str());
  const ImGuiStyle &st = ImGui::GetStyle();
  // Reserves room under the listing for the button row, plus the file-name row that folder
  // requests do not have.
  float footer = ImGui::GetFrameHeightWithSpacing() * (b.kind == TOLV_DIALOG_FOLDER ? 1.0f : 2.0f) + st.ItemSpacing.y;
  // The action is taken after the listing is drawn, so the listing is not changed under it.
  int enter = -2, pick_at = -1;
  if (tolv_begin_child("##browser_entries", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y - footer, 40.0f)),
                       true)) {
    if (tolv_ui_selectable("..", false)) enter = -1;
    for (size_t i = 0; i < b.entries.size(); i++) {
      const TolvBrowserEntry &e = b.entries[i];
      std::string label = e.folder ? e.name + "/" : e.name;
      // The index serves as the ImGui id, so rows stay distinct whatever their labels contain.
      ImGui::PushID((int)i);
      // Comparing just the last component highlights the row both for a full path and for a bare
      // typed name.
      bool chosen = !e.folder && b.file_name[0] && strcmp(fs::path(b.file_name).filename().c_str(), e.name.c_str()) == 0;
      if (tolv_ui_selectable(label.c_str(), chosen)) {
        if (e.folder) enter = (int)i;
        else pick_at = (int)i;
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  if (b.kind != TOLV_DIALOG_FOLDER) {
    ImGui::SetNextItemWidth(-1.0f);
    tolv_ui_input_text("##browser_file_name", b.file_name, sizeof b.file_name);
  }
  const char *accept = b.kind == TOLV_DIALOG_SAVE ? "Save" : b.kind == TOLV_DIALOG_FOLDER ? "Use this folder" : "Open";
  bool accepted = tolv_ui_button(accept, ImVec2(120.0f, 0.0f));
  ImGui::SameLine();
  bool cancelled = tolv_ui_button("Cancel", ImVec2(120.0f, 0.0f));
  if (enter == -1) tolv_file_browser_enter("..");
  else if (enter >= 0) tolv_file_browser_enter(b.entries[(size_t)enter].name.c_str());
  else if (pick_at >= 0) tolv_file_browser_pick(b.entries[(size_t)pick_at].name.c_str());
  if (accepted) tolv_file_browser_accept();
  else if (cancelled) tolv_file_browser_cancel();
  // Accepting does not necessarily close the browser: an empty name or one that is no file keeps
  // it open, and so does a callback that started a new browser request.
  if (!b.open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
