// Quick Mods and the mod resource prompts.
#include "launcher_lib/pages/quick_mods.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_lib/disc_bios.h"
#include "launcher_lib/launcher_files.h"
#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/page_pickers.h"
#include "launcher_lib/pages/widgets.h"

// Lists a provider's quick mods as checkboxes, switches them on or off, and asks for the files or
// folders a newly enabled one needs. The list is read from the provider again on each draw. A
// click goes to the toggle, which on a successful enable starts the resource prompt at index 0.
// The prompt opens one picker at a time, and the picker's callback resumes it at the next index,
// so the chain runs through callbacks. Outcomes go to the context's status message, which the list
// also shows as a tooltip.
static const char k_failed[] = "The mod operation failed.";

// The provider's last failure, or the general message.
static void report_failure(TolvContext *ctx, const TolvModProvider *p) {
  // A null provider, a missing error callback and a null or empty error text all fall back to
  // k_failed.
  const char *e = p && p->error ? p->error(p->context) : nullptr;
  tolv_copy_text(ctx->status_message, sizeof ctx->status_message, e && e[0] ? e : k_failed, (size_t)-1);
}

// A record's text field may lack its NUL when a provider broke the table's contract.
template <size_t N> static void terminate(char (&field)[N]) { field[N - 1] = 0; }

// Must run before the fields reach strcmp or a text draw; a text that fills its whole field loses
// its last byte.
static void terminate_feature(TolvModFeatureInfo *f) {
  terminate(f->feature_id), terminate(f->package_id), terminate(f->name), terminate(f->group), terminate(f->status);
}

// A locked feature that is switched on stays listed, so it can still be switched off, unless the
// provider hides locked ones.
bool tolv_mod_feature_visible(const TolvModProvider *provider, const TolvModFeatureInfo *info) {
  if (!info) return false;
  if (!info->locked) return true;
  if (provider && provider->hide_locked) return false;
  return info->enabled != 0;
}

// Compares bytes, so capitals sort before small letters. The ids settle rows of the same group and
// name; equal rows give false, as std::stable_sort requires.
bool tolv_mod_feature_order(const TolvModListRow &a, const TolvModListRow &b) {
  int c = strcmp(a.info.group, b.info.group);
  if (c == 0) c = strcmp(a.info.name, b.info.name);
  if (c == 0) c = strcmp(a.info.package_id, b.info.package_id);
  if (c == 0) c = strcmp(a.info.feature_id, b.info.feature_id);
  return c < 0;
}

bool tolv_mod_resource_is_folder(const TolvModResourceInfo *resource) {
  return resource && (strcmp(resource->format, "directory") == 0 || strcmp(resource->format, "folder") == 0);
}

// A field of " *.bin , ,*.rom" yields "*.bin" and "*.rom" and returns 2: blanks around a pattern
// are trimmed and empty entries dropped.
int tolv_mod_resource_patterns(const TolvModResourceInfo *resource, char (*out)[128], int max) {
  if (!resource || !out || max < 1) return 0;
  int count = 0;
  const char *p = resource->file_patterns;
  const char *end = p + strnlen(p, sizeof resource->file_patterns);
  while (p < end && count < max) {
    const char *comma = (const char *)memchr(p, ',', (size_t)(end - p));
    const char *stop = comma ? comma : end;
    const char *a = p, *b = stop;
    while (a < b && (*a == ' ' || *a == '\t')) a++;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t')) b--;
    // A pattern of 128 bytes or more is left out rather than cut, since a shortened one could
    // match other files.
    if (b > a && (size_t)(b - a) < sizeof out[0]) {
      memcpy(out[count], a, (size_t)(b - a));
      out[count][b - a] = 0;
      count++;
    }
    p = comma ? comma + 1 : end;
  }
  return count;
}

void tolv_mod_resource_pick(TolvContext *ctx, const char *package_id, const char *feature_id,
                            const TolvModResourceInfo *resource, TolvResourceDone done) {
  const TolvModProvider *p = ctx ? ctx->mod_provider : nullptr;
  if (!p || !p->feature_resource_set_path || !resource || !package_id || !feature_id) return;
  // Owned copies, so the callback does not depend on the caller's strings or on the prompt's
  // static record, which the next prompt overwrites. ctx and the provider are held as plain
  // pointers and must outlive the picker.
  std::string package = package_id, feature = feature_id;
  std::string id(resource->id, strnlen(resource->id, sizeof resource->id));
  std::string label(resource->label, strnlen(resource->label, sizeof resource->label));
  auto chosen = [ctx, p, package, feature, id, label, done](const char *path) {
    bool accepted = false;
    // A null path means nothing was chosen: no status is written here, and done gets accepted as
    // false.
    if (path) {
      if (p->feature_resource_set_path(p->context, package.c_str(), feature.c_str(), id.c_str(), path)) {
        char msg[TOLV_STATUS_SIZE];
        snprintf(msg, sizeof msg, "%s verified. Changes apply on PLAY.", label.c_str());
        tolv_copy_text(ctx->status_message, sizeof ctx->status_message, msg, sizeof msg);
        accepted = true;
      } else {
        report_failure(ctx, p);
      }
    }
    if (done) done(path, accepted);
  };
  if (tolv_mod_resource_is_folder(resource)) {
    tolv_page_pick_folder(ctx, label.c_str(), chosen);
    return;
  }
  enum { MAX_PATTERNS = 32 };
  char patterns[MAX_PATTERNS][128];
  int count = tolv_mod_resource_patterns(resource, patterns, MAX_PATTERNS);
  const char *list[MAX_PATTERNS];
  for (int i = 0; i < count; i++) list[i] = patterns[i];
  std::string description(resource->file_description,
                          strnlen(resource->file_description, sizeof resource->file_description));
  tolv_page_pick_file(ctx, label.c_str(), count ? list : nullptr, count,
                      description.empty() ? nullptr : description.c_str(), chosen);
}

void tolv_mod_resource_prompt(TolvContext *ctx, const char *package_id, const char *feature_id, int start) {
  const TolvModProvider *p = ctx ? ctx->mod_provider : nullptr;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  if (!package_id || !feature_id || start < 0) return;
  int n = p->feature_resource_count(p->context, package_id, feature_id);
  for (int i = start; i < n; i++) {
    static TolvModResourceInfo r; /* owner: this function; large, kept off the stack */
    // Clears the previous resource's data, so fields the provider leaves alone read as empty or
    // not required.
    memset(&r, 0, sizeof r);
    if (!p->feature_resource_get(p->context, package_id, feature_id, i, &r)) continue;
    terminate(r.path), terminate(r.label), terminate(r.id);
    if (!r.required || r.path[0]) continue;
    std::string package = package_id, feature = feature_id, label = r.label;
    tolv_mod_resource_pick(ctx, package_id, feature_id, &r, [ctx, package, feature, i, label](const char *path,
                                                                                            bool accepted) {
      // With resource 0 already set and required resources 1 and 2 missing, the first call prompts
      // for 1 and an accepted path resumes at 2. A cancelled pick ends the chain with a hint; a
      // refused path ends it too and leaves the failure message standing.
      if (accepted) {
        tolv_mod_resource_prompt(ctx, package.c_str(), feature.c_str(), i + 1);
      } else if (!path) {
        char msg[TOLV_STATUS_SIZE];
        snprintf(msg, sizeof msg, "%s not selected. Select it under Files before PLAY.", label.c_str());
        tolv_copy_text(ctx->status_message, sizeof ctx->status_message, msg, sizeof msg);
      }
    });
    return; /* one resource at a time */
  }
}

void tolv_mod_feature_toggle(TolvContext *ctx, const TolvModFeatureInfo *info, bool enable) {
  if (!ctx) return;
  const TolvModProvider *p = ctx->mod_provider;
  // feature_enable comes last, so the provider is called only when the game is ready and the
  // feature is one the list may show.
  bool ok = info && p && p->feature_enable && tolv_game_ready(ctx) && tolv_mod_feature_visible(p, info) &&
            p->feature_enable(p->context, info->package_id, info->feature_id, enable ? 1 : 0);
  if (!ok)
    report_failure(ctx, p);
  else if (enable)
    tolv_mod_resource_prompt(ctx, info->package_id, info->feature_id, 0);
  // A mod may change what the console needs of its BIOS.
  if (ctx->uses_bios && ctx->bios_check_ex_hook) tolv_bios_verify(ctx);
}

void tolv_quick_mods(TolvContext *ctx) {
  tolv_section_header("Quick Mods");
  const TolvModProvider *p = ctx ? ctx->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  std::vector<TolvModListRow> rows;
  int n = p->feature_count(p->context);
  for (int i = 0; i < n; i++) {
    TolvModListRow row;
    memset(&row, 0, sizeof row);
    row.index = i;
    if (!p->feature_get(p->context, i, &row.info)) continue;
    terminate_feature(&row.info);
    if (row.info.quick_mod && tolv_mod_feature_visible(p, &row.info)) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(), tolv_mod_feature_order);

  ImGui::BeginDisabled(!tolv_game_ready(ctx));
  if (tolv_begin_child("##quick_mod_list", ImVec2(0.0f, 0.0f), false)) {
    for (const TolvModListRow &row : rows) {
      // Both ids are pushed because the rows share the label "##enabled" and a feature id alone
      // could repeat in another package.
      ImGui::PushID(row.info.package_id);
      ImGui::PushID(row.info.feature_id);
      bool on = row.info.enabled != 0;
      bool changed = tolv_ui_checkbox("##enabled", &on);
      bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      ImGui::SameLine();
      ImGui::PushTextWrapPos(0.0f);
      tolv_ui_text(row.info.name);
      ImGui::PopTextWrapPos();
      hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      if (!changed && ImGui::IsItemClicked()) { /* never while disabled */
        on = !on;
        changed = true;
      }
      // A row that needs attention shows its own status; the others show the context's current
      // status message.
      const char *tip = row.info.needs_attention ? row.info.status : ctx->status_message;
      if (hovered && tip[0]) {
        ImGui::BeginTooltip();
        tolv_ui_text(tip);
        ImGui::EndTooltip();
      }
      // row.info still holds the old state while on is the wanted one; the next draw shows what
      // the provider then reports.
      if (changed) tolv_mod_feature_toggle(ctx, &row.info, on);
      ImGui::PopID();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}
