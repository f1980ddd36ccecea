// The harness's inputs for the settings, save and mod pages, and the parts' helpers.
#include "harness_settings.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/pages/save_panels.h"
#include "launcher_lib/pages/shader_presets.h"

namespace {

// Lists split from one argument; the harness runs once, so they live for the process.
enum { LIST_MAX = 16 };
// The items point into the same object's text, so a copy of a List would still refer to the
// original's characters. The context is handed the items array itself.
struct List {
  char text[1024];
  const char *items[LIST_MAX];
  int count;
};
List s_languages, s_devices; /* owner: this file */

// Cuts the copied text in place: "A,B" becomes two strings at offsets 0 and 2. An empty value
// gives no items, "A,,B" gives an empty middle item, a trailing comma adds nothing, and items past
// the sixteenth are dropped.
bool split(List *l, const char *value) {
  // A value that does not fit is refused before count changes, so an earlier list stays usable.
  if (!harness_text(l->text, sizeof l->text, value)) return false;
  l->count = 0;
  for (char *p = l->text; p && *p && l->count < LIST_MAX;) {
    l->items[l->count++] = p;
    p = strchr(p, ',');
    if (p) *p++ = 0;
  }
  return true;
}

// A provider of n quick features in one package; the first is enabled.
int s_quick_count; /* owner: this file */
TolvModProvider s_provider;
int quick_count(void *) { return s_quick_count; }
int quick_get(void *, int i, TolvModFeatureInfo *out) {
  // Clearing comes before the range check, so a caller with a bad index gets an empty record along
  // with the 0.
  memset(out, 0, sizeof *out);
  if (i < 0 || i >= s_quick_count) return 0;
  snprintf(out->package_id, sizeof out->package_id, "harness");
  snprintf(out->feature_id, sizeof out->feature_id, "feature%d", i);
  snprintf(out->name, sizeof out->name, "Quick feature %d", i + 1);
  out->enabled = i == 0;
  out->quick_mod = 1;
  return 1;
}
// Reports success but stores nothing: quick_get works out enabled from the index, so feature 0
// still reads as enabled after a toggle.
int quick_enable(void *, const char *, const char *, int) { return 1; }

void no_hook(void) {}

// The pictures' files, by record: the memory card, the cartridge, then the five icons.
enum { PICTURES = 7 };
const char *s_picture_files[PICTURES]; /* owner: this file; point into the arguments */
TolvTexture *picture_record(int i) {
  // Records 2 to 6 are the icons 0 to 4, which is why cart_icon[i] is stored at 2 + i.
  return i == 0 ? &g_tolv_memcard_picture : i == 1 ? &g_tolv_cart_picture : &g_tolv_cart_icons[i - 2];
}

void pictures_free(ImGuiContext *, ImGuiContextHook *) {
  for (int i = 0; i < PICTURES; i++) {
    tolv_texture_free(picture_record(i));
    *picture_record(i) = TolvTexture{0, 0, 0};
  }
}

} // namespace

bool harness_number(const char *s, long lo, long hi, long *out) {
  if (!s || !*s) return false;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool harness_text(char *out, size_t size, const char *value) {
  // The terminator needs a place too: a size of 4 takes "abc" and refuses "abcd".
  if (strlen(value) >= size) return false;
  memcpy(out, value, strlen(value) + 1);
  return true;
}

// Indexed names are tried first, then any remaining index is refused, then the plain names follow.
// A known name with a bad value matches no branch and ends at a false return.
bool harness_extra_set(TolvContext *ctx, const char *name, long index, const char *value) {
  long v = 0;
  bool seat = index >= 0 && index < TOLV_TPAK_SEATS;
  if (strcmp(name, "tpak_info_valid") == 0 && seat && harness_number(value, 0, 1, &v)) {
    ctx->tpak_info_valid[index] = (u8)v;
    return true;
  }
  if (strcmp(name, "tpak_icon") == 0 && seat && harness_number(value, 0, 9, &v)) {
    ctx->tpak_info[index].icon_kind = (i32)v;
    return true;
  }
  if (strcmp(name, "tpak_title") == 0 && seat) return harness_text(ctx->tpak_info[index].title, sizeof ctx->tpak_info[index].title, value);
  if (strcmp(name, "tpak_game") == 0 && seat) return harness_text(ctx->tpak_info[index].game_name, sizeof ctx->tpak_info[index].game_name, value);
  if (strcmp(name, "tpak_id") == 0 && seat) return harness_text(ctx->tpak_info[index].id, sizeof ctx->tpak_info[index].id, value);
  if (strcmp(name, "cart_icon") == 0 && index >= 0 && index < 5) {
    s_picture_files[2 + index] = value;
    return true;
  }
  // The names below take no index, so languages[0]=A is refused here instead of being read as
  // languages=A.
  if (index >= 0) return false;
  if (strcmp(name, "memcard_picture") == 0 || strcmp(name, "cart_picture") == 0) {
    // The two names differ in their first letter: m picks record 0, c picks record 1.
    s_picture_files[name[0] == 'm' ? 0 : 1] = value;
    return true;
  }
  if (strcmp(name, "fmv_optimize_hook") == 0 && harness_number(value, 0, 1, &v)) {
    ctx->fmv_optimize_hook = v ? no_hook : nullptr;
    return true;
  }
  if (strcmp(name, "languages") == 0 && split(&s_languages, value)) {
    ctx->language_labels = s_languages.items;
    ctx->language_count = s_languages.count;
    return true;
  }
  if (strcmp(name, "audio_devices") == 0 && split(&s_devices, value)) {
    ctx->audio_device_names = s_devices.items;
    ctx->audio_device_count = s_devices.count;
    return true;
  }
  if (strcmp(name, "quick_mods") == 0 && harness_number(value, 0, 64, &v)) {
    s_quick_count = (int)v;
    // Members other than the three callbacks set below stay zero, also when the option is given
    // twice.
    memset(&s_provider, 0, sizeof s_provider);
    s_provider.feature_count = quick_count;
    s_provider.feature_get = quick_get;
    s_provider.feature_enable = quick_enable;
    ctx->mod_provider = &s_provider;
    return true;
  }
  if (strcmp(name, "shader_folder") == 0) {
    tolv_shader_set_folder_for_tests(value);
    return true;
  }
  return false;
}

void harness_pictures_start(bool have_gl) {
  if (!have_gl) return;
  for (int i = 0; i < PICTURES; i++)
    if (s_picture_files[i]) *picture_record(i) = tolv_texture_load(s_picture_files[i]);
  // ImGui copies the hook into its context, so this local may go out of scope.
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = pictures_free;
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
}
