// The game page's part of the page harness.
#include "harness_game.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/game_file.h"
#include "launcher_lib/pages/cover_gallery.h"
#include "launcher_lib/pages/file_dialogs.h"
#include "launcher_lib/pages/panels.h"

// The options keep pointers into the argument text, not copies, so those strings must live until
// harness_game_finish has run. Null means that the option was not given.
static const char *s_select, *s_report, *s_box_art; /* owner: this file (the harness's options) */
static TolvDisc s_discs[TOLV_MAX_DISCS];
static int s_disc_count;

// A subchannel hook that selects the disc itself.
static int harness_sbi(const char *disc, const char *, char *out, size_t out_size, char *, size_t) {
  snprintf(out, out_size, "%s", disc ? disc : "");
  return 1;
}

int harness_game_option(TolvContext *ctx, const char *option, const char *value) {
  if (strcmp(option, "--select") == 0) {
    s_select = value;
  } else if (strcmp(option, "--report") == 0) {
    s_report = value;
  } else if (strcmp(option, "--box-art") == 0) {
    s_box_art = value;
  } else if (strcmp(option, "--cover-dir") == 0) {
    ctx->cover_dir = value;
  } else if (strcmp(option, "--sbi-hook") == 0) {
    ctx->sbi_hook = strcmp(value, "1") == 0 ? harness_sbi : nullptr;
  } else if (strcmp(option, "--disc") == 0) {
    // The count is tested before the write, so a disc beyond TOLV_MAX_DISCS is refused with -1 and
    // the discs already listed stay as they are.
    if (s_disc_count >= TOLV_MAX_DISCS) return -1;
    // The first field counts from 1 while the slots count from 0: the first --disc goes into slot
    // 0 with number 1.
    s_discs[s_disc_count] = {s_disc_count + 1, nullptr, value};
    s_disc_count++;
    ctx->disc_list = s_discs;
    ctx->disc_count = s_disc_count;
  } else if (strcmp(option, "--build-crc32") == 0) {
    char *end = nullptr;
    unsigned long v = strtoul(value, &end, 16);
    // An empty value, trailing text or a number above 32 bits is refused: "12G" stops at the G, so
    // *end is not 0.
    if (!*value || *end || v > 0xFFFFFFFFul) return -1;
    ctx->build_crc32 = (u32)v;
    ctx->has_build_crc32 = 1;
  } else {
    return 0;
  }
  return 1;
}

void harness_game_start(TolvContext *ctx, bool have_gl) {
  // The harness never leaves rom.cfg and its siblings beside itself.
  ctx->no_selection_files = 1;
  if (s_box_art && have_gl) g_tolv_box_art = tolv_texture_load(s_box_art);
  // The selection comes last, with no_selection_files already set in the context it is given.
  if (s_select) tolv_select_game_file(ctx, s_select);
}

// A value on one line: line breaks become "\n".
static void put(FILE *f, const char *key, const char *value) {
  fprintf(f, "%s=", key);
  for (const char *c = value ? value : ""; *c; c++) {
    if (*c == '\n') fputs("\\n", f);
    else fputc(*c, f);
  }
  fputc('\n', f);
}

int harness_game_finish(const TolvContext *ctx) {
  if (!s_report) return 1;
  FILE *f = fopen(s_report, "w");
  if (!f) return 0;
  put(f, "rom_path", ctx->rom_path);
  put(f, "rom_file_name", ctx->rom_file_name);
  // ImGui's clipboard call needs a current context; without one the line is written with an empty
  // value.
  put(f, "clipboard", ImGui::GetCurrentContext() ? ImGui::GetClipboardText() : "");
  fprintf(f, "picker_failed=%d\n", g_tolv_picker_failed);
  fprintf(f, "browser_open=%d\n", g_tolv_file_browser.open);
  put(f, "browser_folder", g_tolv_file_browser.folder);
  fprintf(f, "msu1_patch_offered=%d\n", ctx->msu1_patch_offered);
  put(f, "password_text", ctx->password_text);
  std::string files;
  // The separator goes between names, since the accumulated text is empty just for the first: a
  // and b become "a;b".
  for (const std::string &c : g_tolv_cover_gallery.files) files += (files.empty() ? "" : ";") + c;
  put(f, "cover_files", files.c_str());
  unsigned loaded = 0;
  for (const TolvTexture &t : g_tolv_cover_gallery.textures) loaded += t.texture != 0;
  fprintf(f, "cover_textures=%u\n", loaded);
  bool ok = !ferror(f);
  // The error flag is read before closing because the stream is gone afterwards. fclose stands
  // first in the condition so that the file is closed even after a failed write, and a failed
  // final flush still counts.
  return fclose(f) == 0 && ok;
}
